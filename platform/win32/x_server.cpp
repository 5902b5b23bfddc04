#include "platform/win32/x_server.h"

#include <SDL2/SDL_syswm.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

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

}  // namespace

bool ServerPosition(SDL_Window* window, int* x, int* y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  xcb_connection_t* c = Connection();
  if (!c) return false;
  const xcb_window_t w = static_cast<xcb_window_t>(info.info.x11.window);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t* r =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  if (!r) return false;
  *x = r->dst_x;
  *y = r->dst_y;
  std::free(r);
  return true;
}

}  // namespace platform::sdl
