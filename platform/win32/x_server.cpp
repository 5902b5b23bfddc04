#include "platform/win32/x_server.h"

#include <SDL2/SDL_syswm.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::sdl {
namespace {

// A connection of our own: xcb answers an error as a value, where SDL's
// connection would call the process's one Xlib error handler. A forked
// child opens its own rather than talk on its parent's. Tried once per
// process: a server that cannot be reached may take long to say so.
xcb_connection_t* Connection() {
  static xcb_connection_t* connection = nullptr;
  static pid_t tried = 0;
  if (tried == getpid()) return connection;
  tried = getpid();
  connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    connection = nullptr;
  }
  return connection;
}

// The window's X window and the connection to ask about it; false when it
// has none.
bool OnServer(SDL_Window* window, xcb_connection_t** c, xcb_window_t* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *c = Connection();
  *w = static_cast<xcb_window_t>(info.info.x11.window);
  return *c != nullptr;
}

// Done before SDL's next request: it may read the same property back.
void Wait(xcb_connection_t* c, xcb_void_cookie_t cookie) { std::free(xcb_request_check(c, cookie)); }

}  // namespace

bool ServerPosition(SDL_Window* window, int* x, int* y) {
  xcb_connection_t* c;
  xcb_window_t w;
  if (!OnServer(window, &c, &w)) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t* r =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  if (!r) return false;
  *x = r->dst_x;
  *y = r->dst_y;
  std::free(r);
  return true;
}

bool ServerPointer(SDL_Window* window, int* x, int* y, int* width, int* height) {
  xcb_connection_t* c;
  xcb_window_t w;
  if (!OnServer(window, &c, &w)) return false;
  const xcb_query_pointer_cookie_t pointer = xcb_query_pointer(c, w);
  const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c, w);
  xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c, pointer, nullptr);
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, geometry, nullptr);
  const bool ok = p && g && p->same_screen;
  if (ok) {
    *x = p->win_x;
    *y = p->win_y;
    *width = g->width;
    *height = g->height;
  }
  std::free(p);
  std::free(g);
  return ok;
}

namespace {

// The child of the root that holds `w` (a window manager's frame, or `w`).
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t w) {
  for (int depth = 0; w && depth < 16; ++depth) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!r) return 0;
    const xcb_window_t parent = r->parent, root = r->root;
    std::free(r);
    if (parent == root) return w;
    w = parent;
  }
  return 0;
}

}  // namespace

bool FrameOnServer(SDL_Window* window, SDL_Rect* frame, SDL_Rect* inside) {
  xcb_connection_t* c;
  xcb_window_t w;
  if (!OnServer(window, &c, &w)) return false;
  const xcb_window_t top = TopLevel(c, w);
  if (!top || !ServerPosition(window, &inside->x, &inside->y)) return false;
  xcb_get_geometry_reply_t* f = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  const bool ok = f && g;
  if (ok) {
    *frame = SDL_Rect{f->x + f->border_width, f->y + f->border_width, f->width, f->height};
    inside->w = g->width;
    inside->h = g->height;
  }
  std::free(f);
  std::free(g);
  return ok;
}

void MoveFrame(SDL_Window* window, int x, int y) {
  xcb_connection_t* c;
  xcb_window_t w;
  if (!OnServer(window, &c, &w)) return;
  const uint32_t at[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
  Wait(c, xcb_configure_window_checked(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at));
}

bool StackedAbove(SDL_Window* a, SDL_Window* b) {
  xcb_connection_t* c;
  xcb_window_t wa, wb;
  if (!OnServer(a, &c, &wa) || !OnServer(b, &c, &wb)) return false;
  const xcb_window_t topA = TopLevel(c, wa), topB = TopLevel(c, wb);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t* r = topA && topB ? xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr) : nullptr;
  if (!r) return false;
  // Bottom first.
  const xcb_window_t* children = xcb_query_tree_children(r);
  int atA = -1, atB = -1;
  for (int i = 0, n = xcb_query_tree_children_length(r); i < n; ++i) {
    if (children[i] == topA) atA = i;
    if (children[i] == topB) atB = i;
  }
  std::free(r);
  return atA >= 0 && atB >= 0 && atA > atB;
}

bool ScreenChanged(SDL_Window* shown) {
  xcb_connection_t* c;
  xcb_window_t w;
  if (!OnServer(shown, &c, &w)) return false;
  // The root's children are the shown windows, or the frames that hold them.
  static xcb_connection_t* watching = nullptr;
  bool changed = false;
  if (watching != c) {
    watching = c;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    Wait(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    changed = true;
  }
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    std::free(e);
    changed = true;
  }
  return changed;
}

void Raise(SDL_Window* window) {
  xcb_connection_t* c;
  xcb_window_t w;
  if (!OnServer(window, &c, &w)) return;
  // The client's own window: a window manager that framed it gets this as
  // a request and restacks the frame.
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  Wait(c, xcb_configure_window_checked(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above));
}

void SetOwner(SDL_Window* window, SDL_Window* owner) {
  xcb_connection_t* c;
  xcb_window_t w, o = 0;
  if (!OnServer(window, &c, &w)) return;
  if (owner && !OnServer(owner, &c, &o)) return;
  if (o) {
    Wait(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                                        1, &o));
  } else {
    Wait(c, xcb_delete_property_checked(c, w, XCB_ATOM_WM_TRANSIENT_FOR));
  }
}

void PlaceInside(SDL_Window* window, bool inside) {
  xcb_connection_t* c;
  xcb_window_t w;
  if (!OnServer(window, &c, &w)) return;
  // WM_SIZE_HINTS: 18 words, the flags first and the gravity last. SDL
  // reads the hints back before it changes them, so the gravity stays.
  constexpr uint32_t kWords = 18, kGravityFlag = 1u << 9, kStatic = 10;
  uint32_t hints[kWords] = {};
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kWords), nullptr);
  if (r && r->format == 32) {
    const int length = xcb_get_property_value_length(r);
    std::memcpy(hints, xcb_get_property_value(r), std::min<size_t>(sizeof hints, length > 0 ? length : 0));
  }
  std::free(r);
  if (inside) {
    hints[0] |= kGravityFlag;
    hints[kWords - 1] = kStatic;
  } else {
    hints[0] &= ~kGravityFlag;
    hints[kWords - 1] = 0;
  }
  Wait(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                                      32, kWords, hints));
}

}  // namespace platform::sdl
