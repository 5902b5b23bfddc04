// For the tests on a real X server: a window manager started for a test,
// and where the server (not our layers' bookkeeping) has put a window.
// Include it last: the X headers define words (None, Bool, Status) as
// macros.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform::testing::x {

// Polls `done` every 50 ms for up to `seconds` of real time.
inline bool Await(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Polls `done` every 50 ms until it has held for 10 looks running (half a
// second in which nothing moved it), for up to `seconds` of real time: a
// state a window manager or a program could still undo is seen to stay.
inline bool AwaitSteady(const std::function<bool()>& done, int seconds) {
  int held = 0;
  return Await([&] { return (held = done() ? held + 1 : 0) >= 10; }, seconds);
}

// X errors while windows come and go (a window gone between two requests)
// are answers, not the end of the test program.
class QuietErrors {
 public:
  explicit QuietErrors(Display* display) : display_(display) {
    XSync(display_, False);
    previous_ = XSetErrorHandler(&QuietErrors::Keep);
    last = 0;
  }
  ~QuietErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  static inline int last = 0;

 private:
  static int Keep(Display*, XErrorEvent* e) {
    last = e->error_code;
    return 0;
  }
  Display* display_;
  XErrorHandler previous_ = nullptr;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool Within(int screenWidth, int screenHeight) const {
    return width > 0 && height > 0 && x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
  }
  std::string Describe() const {
    return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) + "," +
           std::to_string(y);
  }
};

// A window's inside on the screen; false when it is not shown.
inline bool ClientBox(Display* d, Window w, Box* box) {
  QuietErrors quiet(d);
  XWindowAttributes a{};
  Window child;
  if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &box->x, &box->y, &child)) return false;
  box->width = a.width;
  box->height = a.height;
  return true;
}

// The top-level window that holds `w`: the window manager's frame around
// it, or `w` itself without one.
inline Window TopLevel(Display* d, Window w) {
  QuietErrors quiet(d);
  const Window rootWindow = DefaultRootWindow(d);
  for (int depth = 0; w && depth < 16; ++depth) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == rootWindow) return w;
    w = parent;
  }
  return 0;
}

// The whole of what shows of `w`, its frame and border included.
inline bool FrameBox(Display* d, Window w, Box* box) {
  const Window top = TopLevel(d, w);
  QuietErrors quiet(d);
  XWindowAttributes a{};
  if (!top || !XGetWindowAttributes(d, top, &a) || a.map_state != IsViewable) return false;
  *box = Box{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
  return true;
}

inline std::string Title(Display* d, Window w) {
  QuietErrors quiet(d);
  std::string title;
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, netName, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  char* plain = nullptr;
  if (title.empty() && XFetchName(d, w, &plain) && plain) title = plain;
  if (plain) XFree(plain);
  return title;
}

// A shown window of that title anywhere below the root (a window manager's
// frame holds the program's window); 0 when there is none.
inline Window FindShown(Display* d, const std::string& title, Window from = 0, int depth = 0) {
  if (!from) from = DefaultRootWindow(d);
  Window root, parent, *children = nullptr, found = 0;
  unsigned count = 0;
  {
    QuietErrors quiet(d);
    if (!XQueryTree(d, from, &root, &parent, &children, &count)) return 0;
  }
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a{};
    bool viewable;
    {
      QuietErrors quiet(d);
      viewable = XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
    }
    if (!viewable) continue;
    if (Title(d, children[i]) == title) {
      found = children[i];
    } else if (depth < 3) {
      found = FindShown(d, title, children[i], depth + 1);
    }
  }
  if (children) XFree(children);
  return found;
}

// Whether a click at (x, y) on the screen goes to `w` (or a window inside
// it): the server finds `w` there through whatever frames hold it. A
// window that has gone may leave its window manager's frame over the
// point for a while: twm takes the frame down only once it has read the
// unmap, and a click meanwhile goes to the empty frame.
inline bool Receives(Display* d, Window w, int x, int y) {
  QuietErrors quiet(d);
  const Window root = DefaultRootWindow(d);
  Window at = root;
  for (int depth = 0; depth < 16; ++depth) {
    if (at == w) return true;
    Window child = 0;
    int inX, inY;
    if (!XTranslateCoordinates(d, root, at, x, y, &inX, &inY, &child) || !child) return false;
    at = child;
  }
  return false;
}

// Whether what holds `a` on the screen is stacked above what holds `b`.
inline bool StackedAbove(Display* d, Window a, Window b) {
  const Window topA = TopLevel(d, a), topB = TopLevel(d, b);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  QuietErrors quiet(d);
  if (!topA || !topB || !XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return false;
  int atA = -1, atB = -1;  // bottom first
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == topA) atA = static_cast<int>(i);
    if (children[i] == topB) atB = static_cast<int>(i);
  }
  if (children) XFree(children);
  return atA >= 0 && atB >= 0 && atA > atB;
}

// The shown windows no window manager handles (drop-down lists, menus) on
// the screen, topmost first (a window manager may keep one of its own off
// the screen).
inline std::vector<Window> ShownPopups(Display* d) {
  std::vector<Window> out;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  QuietErrors quiet(d);
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned i = count; i-- > 0;) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
        a.x + a.width > 0 && a.y + a.height > 0) {
      out.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return out;
}

// The shown top-level windows, for a failure's message.
inline std::string DescribeScreen(Display* d) {
  std::string out;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  QuietErrors quiet(d);
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    out += " (" + Box{a.x, a.y, a.width, a.height}.Describe() + (a.override_redirect ? ", unmanaged)" : ")");
  }
  if (children) XFree(children);
  return out;
}

// Whether a client holds the root's redirection, as a window manager does.
// Read from the masks all clients selected: taking the redirection to see
// whether it is free held it for a moment, and a manager starting then
// found it taken and ended.
inline bool RootRedirected(Display* d) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, DefaultRootWindow(d), &a) && (a.all_event_masks & SubstructureRedirectMask) != 0;
}

// A window manager for one test: started, then awaited until it manages
// the screen; ended with the object.
class WindowManager {
 public:
  WindowManager() = default;
  ~WindowManager() { Stop(); }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // `args` begins with the program's path. False with the reason when it
  // ends, or does not run within a minute (openbox took over 10 s on two
  // busy cores).
  bool Start(Display* d, std::vector<std::string> args, std::string* why) {
    // The manager of the test before holds the root until the server has
    // seen it end; a manager started meanwhile would end.
    if (!Await([&] { return !RootRedirected(d); }, 10)) {
      *why = "another window manager holds the screen";
      return false;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its messages kept aside for a failure: twm warns of every character
    // set the built-in font lacks.
    std::unique_ptr<FILE, int (*)(FILE*)> said(std::tmpfile(), &std::fclose);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    for (const int out : {1, 2}) {
      if (said) {
        posix_spawn_file_actions_adddup2(&quiet, fileno(said.get()), out);
      } else {
        posix_spawn_file_actions_addopen(&quiet, out, "/dev/null", O_WRONLY, 0);
      }
    }
    const int spawned = posix_spawn(&pid_, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
      pid_ = 0;
      *why = "cannot start " + args[0];
      return false;
    }
    // Running once another client holds the root's redirection, and, for
    // a manager of the freedesktop conventions, once it says it runs (a
    // program started before that would take the display for one without
    // a window manager).
    const bool conventions = args[0].find("openbox") != std::string::npos;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    bool ended = false;
    const bool running = Await(
        [&] {
          int status;
          if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            return ended = true;
          }
          const bool redirected = RootRedirected(d);
          if (!redirected || !conventions) return redirected;
          Atom type;
          int format;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          const bool said = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                               &count, &after, &data) == Success &&
                            count == 1;
          if (data) XFree(data);
          return said;
        },
        60);
    if (!running || ended) {
      *why = args[0] + (ended ? " ended at its start" : " did not start") + LastLine(said.get());
      return false;
    }
    if (!FramesAWindow(d)) {
      *why = args[0] + " framed no window";
      return false;
    }
    return true;
  }

  // Saying it runs, a manager may still be starting: a window mapped then
  // stayed unmapped and unframed now and then, and SDL waited for ever for
  // its map. Once a probe window of our own gets a frame, maps are handled.
  static bool FramesAWindow(Display* d) {
    const Window root = DefaultRootWindow(d);
    for (int attempt = 0; attempt < 10; ++attempt) {
      const Window probe = XCreateSimpleWindow(d, root, 0, 0, 8, 8, 0, 0, 0);
      XMapWindow(d, probe);
      XSync(d, False);
      const bool framed = Await(
          [&] {
            const Window top = TopLevel(d, probe);
            return top != 0 && top != probe;
          },
          1);
      XDestroyWindow(d, probe);
      XSync(d, False);
      if (framed) return true;
    }
    return false;
  }

  // The last line a program wrote to `f`, as ": line", or nothing.
  static std::string LastLine(FILE* f) {
    std::string line, last;
    if (!f) return last;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
      } else if (!line.empty()) {
        last = std::move(line);
        line.clear();
      }
    }
    if (!line.empty()) last = std::move(line);
    return last.empty() ? last : ": " + last;
  }

  // Asks the manager to end, and kills it if it has not within 10 s: on a
  // busy machine openbox once sat idle in its main loop for minutes after
  // its SIGTERM, and a wait without end hung the test program.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Await([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10)) {
      std::fprintf(stderr, "the window manager (process %d) did not end within 10 s of SIGTERM; killed\n",
                   static_cast<int>(pid_));
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// The window managers the tests run under: none, openbox (one of the
// freedesktop conventions, as on a player's desktop) and twm (the X
// conventions alone: it frames windows with a border and, unless they are
// shaped, a title bar, puts the frame's corner where a window asks to be
// unless the window says otherwise, gives the keyboard to the window under
// the pointer, and never takes a raise for an activation).
inline bool HaveOpenbox() { return access("/usr/bin/openbox", X_OK) == 0; }
inline bool Have(const std::string& name) {
  return name == "none" || access(("/usr/bin/" + name).c_str(), X_OK) == 0;
}

// Writes twm's settings in `folder` and returns their file: title bars and
// borders as it draws them by default, in the server's built-in font (twm
// ends when its fonts are missing); a window that does not say where it
// goes is placed without asking the user (who would otherwise place it,
// the server grabbed meanwhile).
inline std::string WriteTwmSettings(const std::string& folder) {
  const std::string rc = folder + "/twmrc";
  if (FILE* f = std::fopen(rc.c_str(), "w")) {
    std::fputs("RandomPlacement\nNoGrabServer\nTitleFont \"fixed\"\nMenuFont \"fixed\"\nIconFont \"fixed\"\n"
               "ResizeFont \"fixed\"\nIconManagerFont \"fixed\"\n",
               f);
    std::fclose(f);
  }
  return rc;
}

// Starts the window manager `name` ("none": nothing), with its settings in
// `folder`; false with the reason when it does not run.
inline bool StartWindowManager(WindowManager* wm, Display* d, const std::string& name, const std::string& folder,
                               std::string* why) {
  if (name == "none") return true;
  if (name == "openbox") return wm->Start(d, {"/usr/bin/openbox", "--sm-disable"}, why);
  if (name != "twm") {
    *why = "no window manager called " + name;
    return false;
  }
  return wm->Start(d, {"/usr/bin/twm", "-f", WriteTwmSettings(folder)}, why);
}

inline std::string WindowManagerTestName(const std::string& name) {
  if (name == "none") return "WithoutOne";
  std::string out = name;
  out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Alt+Enter as a player types it, to whichever window has the keyboard.
inline void PressAltEnter(Display* d) {
  const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L), enter = XKeysymToKeycode(d, XK_Return);
  XTestFakeKeyEvent(d, alt, True, CurrentTime);
  XTestFakeKeyEvent(d, enter, True, CurrentTime);
  XTestFakeKeyEvent(d, enter, False, CurrentTime);
  XTestFakeKeyEvent(d, alt, False, CurrentTime);
  XFlush(d);
}

}  // namespace platform::testing::x
