#include "platform/win32/message_box.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/sdl_window.h"

namespace platform::sdl {
namespace {

// Held by the helper while it talks to the server (and allocates), and by
// a thread that forks: SDL shows its box from a forked child, which hung
// for good in the allocator when the helper held its lock at the fork.
std::mutex g_forkGate;
std::once_flag g_forkGateSet;
void CloseGate() { g_forkGate.lock(); }
void OpenGate() { g_forkGate.unlock(); }

// xcb and not Xlib: an X error (the box gone between two requests) comes
// back as a value here, where Xlib would call the process's one error
// handler, which SDL owns.
class BoxFocus {
 public:
  explicit BoxFocus(std::string title) : title_(std::move(title)) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    netName_ = Intern("_NET_WM_NAME");
    utf8_ = Intern("UTF8_STRING");
    activeWindow_ = Intern("_NET_ACTIVE_WINDOW");
    wmCheck_ = Intern("_NET_SUPPORTING_WM_CHECK");
    // A window of that title already up is not the box.
    Named(root_, 0, &before_);
    std::call_once(g_forkGateSet, [] { pthread_atfork(CloseGate, OpenGate, OpenGate); });
    thread_ = std::thread([this] { Run(); });
    // Running before the box's fork: a thread's start allocates too.
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return started_; });
  }
  ~BoxFocus() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (connection_) xcb_disconnect(connection_);
  }
  BoxFocus(const BoxFocus&) = delete;
  BoxFocus& operator=(const BoxFocus&) = delete;

 private:
  xcb_atom_t Intern(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
  }

  // Shown windows of the title below `from` (a window manager's frame
  // holds the box's window).
  void Named(xcb_window_t from, int depth, std::vector<xcb_window_t>* out) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, from), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(a);
      if (!viewable) continue;
      xcb_get_property_reply_t* p = xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, children[i], netName_, utf8_, 0, 256), nullptr);
      const bool named = p && p->format == 8 &&
                         std::string(static_cast<const char*>(xcb_get_property_value(p)),
                                     static_cast<size_t>(xcb_get_property_value_length(p))) == title_;
      std::free(p);
      if (named) {
        out->push_back(children[i]);
      } else if (depth < 3) {
        Named(children[i], depth + 1, out);
      }
    }
    std::free(tree);
  }

  xcb_window_t Focused() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const xcb_window_t w = r ? r->focus : xcb_window_t{XCB_WINDOW_NONE};
    std::free(r);
    return w;
  }

  bool WindowManagerRuns() {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, wmCheck_, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = p && xcb_get_property_value_length(p) == 4;
    std::free(p);
    return runs;
  }

  void Focus(xcb_window_t box) {
    // Asked of a window manager as an application's request: it raises the
    // box and gives it the focus by its own rules.
    if (WindowManagerRuns()) {
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = box;
      e.type = activeWindow_;
      e.data.data32[0] = 1;
      e.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(connection_, 0, root_,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&e));
    }
    // And taken: without a window manager nobody else gives it.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, box, XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }

  // Until the box has the focus; a few seconds at most, so a window
  // manager that keeps it elsewhere is not fought for ever. The thread
  // then waits for the call's end: it neither starts nor ends while the
  // box's child may be forked.
  void Run() {
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    wake_.notify_all();
    xcb_window_t box = XCB_WINDOW_NONE;
    bool done = false;
    for (int tries = 0; tries < 250 && !done; ++tries) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; })) return;
      }
      std::lock_guard gate(g_forkGate);
      if (xcb_connection_has_error(connection_)) break;
      if (box == XCB_WINDOW_NONE) {
        std::vector<xcb_window_t> shown;
        Named(root_, 0, &shown);
        for (xcb_window_t w : shown) {
          if (std::find(before_.begin(), before_.end(), w) == before_.end()) box = w;
        }
        if (box == XCB_WINDOW_NONE) continue;
      }
      done = Focused() == box;
      if (!done) Focus(box);
    }
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stop_; });
  }

  std::string title_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t netName_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE, activeWindow_ = XCB_ATOM_NONE,
             wmCheck_ = XCB_ATOM_NONE;
  std::vector<xcb_window_t> before_;
  std::mutex mutex_;  // guards started_ and stop_
  std::condition_variable wake_;
  bool started_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace

bool ShowErrorBox(const char* title, const char* message) {
  if (!HasDisplay()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  // Found by its title: an untitled box is left to the display.
  std::optional<BoxFocus> focus;
  if (driver && std::strcmp(driver, "x11") == 0 && title && *title) focus.emplace(title);
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", message ? message : "", nullptr) == 0;
}

}  // namespace platform::sdl
