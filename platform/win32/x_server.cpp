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
// child opens its own rather than talk on its parent's.
xcb_connection_t* Connection() {
  static xcb_connection_t* connection = nullptr;
  static pid_t owner = 0;
  if (connection && owner == getpid()) return connection;
  connection = xcb_connect(nullptr, nullptr);
  owner = getpid();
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
