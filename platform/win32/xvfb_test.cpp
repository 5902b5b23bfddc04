// The engine's kind of window on a real X server (ctest starts one of its
// own, 1280 x 1024): frames presented while a graphics
// layer's EGL context is current on the thread, a frameless full-screen
// window with the frame scaled onto it and Alt+Enter out of it and back,
// without a window manager, under openbox and under twm, clicks mapped back to
// frame positions, the pointer's place told after Alt+Enter, and presenting
// with vsync; and, on a screen as tall as the game, Alt+Enter's framed
// window with its title bar on the screen.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/present.h"
#include "platform/win32/sdl_window.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

// After the Windows types, whose APIENTRY the GL headers keep.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

// Last: the X headers define words (None, Bool, Status) as macros.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/win32/x_window_manager.h"

// What the X, GL and SDL libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11\nleak:libxcb\nleak:libXext\nleak:libSDL2\nleak:libdbus\nleak:libGLX\nleak:libEGL\n"
         "leak:_dri.so\nleak:libglapi\nleak:libLLVM\n";
}

namespace {

namespace pt = platform::testing;
namespace x = platform::testing::x;

// A frame of 4 x 4 blocks of distinct colours, A8R8G8B8.
std::vector<uint32_t> Blocks(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t bx = static_cast<uint32_t>(x * 4 / width), by = static_cast<uint32_t>(y * 4 / height);
      pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | (40 + bx * 60) << 16 | (40 + by * 60) << 8 | 200;
    }
  }
  return pixels;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class XvfbWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("SDL_VIDEODRIVER");
    char base[] = "/tmp/tarvel-xvfb-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    root_ = base;
    pt::SetPlatformRoot(root_);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XVFB-TEST";
    RegisterClassA(&wc);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X display: run under with_x_server (cmake/with_x_server.cpp)";
    // As a window manager would have it: SDL asks for no decorations only
    // where the display knows the hint's name.
    XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    XSync(display_, False);
    ASSERT_TRUE(platform::sdl::HasDisplay());
    screenW_ = DisplayWidth(display_, DefaultScreen(display_));
    screenH_ = DisplayHeight(display_, DefaultScreen(display_));
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    Pump();
    if (display_) XCloseDisplay(display_);
  }

  // The engine's window: a popup without caption.
  void MakeWindow() {
    hwnd_ = CreateWindowExA(0, "XVFB-TEST", "Tarvel Engine V3.0", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ASSERT_NE(platform::sdl::WindowOf(hwnd_), nullptr);
  }
  Window XWindowOf() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(platform::sdl::WindowOf(hwnd_), &info) ? info.info.x11.window : 0;
  }
  // Handles messages, keeping those that `keep` wants.
  void Pump(std::vector<MSG>* kept = nullptr) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (kept) kept->push_back(msg);
      DispatchMessageA(&msg);
    }
  }
  // Polls for up to 10 s of real time, handling messages between.
  bool Await(const std::function<bool()>& done, std::vector<MSG>* kept = nullptr) {
    for (int i = 0; i < 200; ++i) {
      Pump(kept);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  void Present(const std::vector<uint32_t>& frame, int width, int height) {
    platform::PresentToWindow(hwnd_, reinterpret_cast<const uint8_t*>(frame.data()), width, height, width * 4);
  }

  static std::string root_;
  Display* display_ = nullptr;
  HWND hwnd_ = nullptr;
  int screenW_ = 0, screenH_ = 0;
};
std::string XvfbWindowTest::root_;

// The same, without a window manager and under openbox and twm, which
// frame and place windows and may refuse a move.
class XvfbWindowManagerTest : public XvfbWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    XvfbWindowTest::SetUp();
    if (HasFatalFailure()) return;
    if (!x::Have(GetParam())) GTEST_SKIP() << "no " << GetParam() << ": scripts/install-deps installs it";
    std::string why;
    ASSERT_TRUE(x::StartWindowManager(&wm_, display_, GetParam(), root_, &why)) << why;
  }
  void TearDown() override {
    XvfbWindowTest::TearDown();
    wm_.Stop();
  }
  // What of the window shows, its frame included, read from the server.
  x::Box Whole() {
    x::Box b;
    x::FrameBox(display_, XWindowOf(), &b);
    return b;
  }
  // No frame shows on the screen: a window manager that frames a window
  // covering the screen all the same (twm) keeps its frame off the screen.
  bool Covers(const x::Box& whole) const {
    return whole.x <= 0 && whole.y <= 0 && whole.x + whole.width >= screenW_ && whole.y + whole.height >= screenH_;
  }
  // Presents the frame; whether the window shows it full screen: the
  // window is the screen, and no frame shows.
  bool ShowsFullScreen(const std::vector<uint32_t>& frame, int width, int height) {
    Present(frame, width, height);
    x::Box inside;
    return x::ClientBox(display_, XWindowOf(), &inside) && inside.x == 0 && inside.y == 0 &&
           inside.width == screenW_ && inside.height == screenH_ && Covers(Whole());
  }
  // Presents the frame; whether the window shows it in a window of its
  // size, where `placed` wants the window's inside and all of it.
  bool ShowsFramed(const std::vector<uint32_t>& frame, int width, int height,
                   const std::function<bool(const x::Box& inside, const x::Box& whole)>& placed) {
    Present(frame, width, height);
    x::Box inside;
    return x::ClientBox(display_, XWindowOf(), &inside) && inside.width == width && inside.height == height &&
           placed(inside, Whole());
  }
  std::string Describe() {
    x::Box inside;
    x::ClientBox(display_, XWindowOf(), &inside);
    return "inside " + inside.Describe() + ", shown whole " + Whole().Describe();
  }
  // Alt+Enter, typed to the window.
  void AltEnter() {
    XSetInputFocus(display_, XWindowOf(), RevertToParent, CurrentTime);
    x::PressAltEnter(display_);
  }
  x::WindowManager wm_;
};

std::string WindowManagerName(const ::testing::TestParamInfo<const char*>& info) {
  return x::WindowManagerTestName(info.param);
}

// The graphics layer's context stays current on the thread; the window's
// renderer gets its own GL context there between its calls. (The GL
// dispatch refused the renderer's context while ours was current, and the
// X error ended the program.)
TEST_F(XvfbWindowTest, PresentsWhileAnEglContextIsCurrentAndKeepsItCurrent) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  ASSERT_NE(getPlatformDisplay, nullptr);
  EGLDisplay egl = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  ASSERT_TRUE(eglInitialize(egl, nullptr, nullptr));
  ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(egl, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  ASSERT_NE(context, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, context));

  MakeWindow();
  platform::SetPresentMode(hwnd_, 320, 240, false, false);
  const std::vector<uint32_t> frame = Blocks(320, 240);
  for (int i = 0; i < 3; ++i) Present(frame, 320, 240);
  EXPECT_EQ(eglGetCurrentContext(), context);
  // Still ours to draw with.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  EXPECT_NE(texture, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteTextures(1, &texture);

  // The window shows the frame as it is, where the desktop put it.
  Window child;
  int x = 0, y = 0;
  ASSERT_TRUE(Await([&] {
    XTranslateCoordinates(display_, XWindowOf(), DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return ScreenPixel(x + 10, y + 10) == (frame[0] & 0xFFFFFF) &&
           ScreenPixel(x + 319, y + 239) == (frame.back() & 0xFFFFFF);
  }));
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  EXPECT_EQ(eglGetCurrentContext(), context);
  eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(egl, context);
}

// Full screen at three sizes on the 1280 x 1024 screen: the screen's own
// size first (the display's mode, from a window elsewhere), then 4:3 and
// 16:9 scaled onto the desktop (the display offers no such mode) with
// black bars. The window covers the
// screen without a frame, and the picture is the frame scaled.
TEST_P(XvfbWindowManagerTest, FullScreenCoversTheScreenWithoutAFrameAndScalesKeepingTheAspect) {
  ASSERT_EQ(screenW_, 1280);
  ASSERT_EQ(screenH_, 1024);
  MakeWindow();
  struct Case {
    int width, height;
    SDL_Rect shown;
  } cases[] = {{1280, 1024, {0, 0, 1280, 1024}}, {1024, 768, {0, 32, 1280, 960}}, {1280, 720, {0, 152, 1280, 720}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The engine's order: its window sized with room for a frame, then the
    // device made full screen; and sized again once full screen, which the
    // window ignores.
    MoveWindow(hwnd_, 0, 0, c.width + 6, c.height + 44, TRUE);
    platform::SetPresentMode(hwnd_, c.width, c.height, true, true);
    MoveWindow(hwnd_, 0, 0, c.width + 7, c.height + 44, TRUE);
    const std::vector<uint32_t> frame = Blocks(c.width, c.height);
    XWindowAttributes a{};
    ASSERT_TRUE(Await([&] {
      Present(frame, c.width, c.height);
      Window child;
      int x = -1, y = -1;
      XTranslateCoordinates(display_, XWindowOf(), DefaultRootWindow(display_), 0, 0, &x, &y, &child);
      const x::Box whole = Whole();
      return XGetWindowAttributes(display_, XWindowOf(), &a) && a.map_state == IsViewable && x == 0 && y == 0 &&
             a.width == screenW_ && a.height == screenH_ && Covers(whole);
    })) << "window at " << a.x << "," << a.y << " " << a.width << "x" << a.height << ", shown whole "
        << Whole().Describe();
    EXPECT_EQ(a.border_width, 0);
    // No decorations asked of a window manager.
    const Atom hints = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display_, XWindowOf(), hints, 0, 5, False, AnyPropertyType, &type, &format, &count,
                                 &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(count, 3u);
    const auto* words = reinterpret_cast<unsigned long*>(data);
    EXPECT_TRUE(words[0] & 2) << "decorations not given";
    EXPECT_EQ(words[2], 0u) << "decorations asked for";
    XFree(data);

    SDL_Rect shown{};
    ASSERT_TRUE(platform::sdl::FramePlacement(hwnd_, &shown));
    EXPECT_EQ(shown.x, c.shown.x);
    EXPECT_EQ(shown.y, c.shown.y);
    EXPECT_EQ(shown.w, c.shown.w);
    EXPECT_EQ(shown.h, c.shown.h);
    // The middle of every block, and black bars where the frame is not.
    for (int by = 0; by < 4; ++by) {
      for (int bx = 0; bx < 4; ++bx) {
        const int fx = (2 * bx + 1) * c.width / 8, fy = (2 * by + 1) * c.height / 8;
        const int sx = c.shown.x + fx * c.shown.w / c.width, sy = c.shown.y + fy * c.shown.h / c.height;
        EXPECT_EQ(ScreenPixel(sx, sy), frame[static_cast<size_t>(fy) * c.width + fx] & 0xFFFFFF) << sx << "," << sy;
      }
    }
    if (c.shown.y > 0) {
      EXPECT_EQ(ScreenPixel(640, c.shown.y / 2), 0u);
      EXPECT_EQ(ScreenPixel(640, screenH_ - c.shown.y / 2), 0u);
      EXPECT_NE(ScreenPixel(640, c.shown.y), 0u);
    }
    EXPECT_TRUE(platform::sdl::PresentsWithVsync(hwnd_));
  }
  // The interval made immediate: no more waiting for the refresh.
  platform::SetPresentMode(hwnd_, 1024, 768, true, false);
  EXPECT_FALSE(platform::sdl::PresentsWithVsync(hwnd_));
}

// A click on the screen arrives at the frame position the scaling gives;
// one on a bar lies outside the frame.
TEST_F(XvfbWindowTest, ClicksMapThroughTheScaling) {
  MakeWindow();
  platform::SetPresentMode(hwnd_, 1024, 768, true, false);
  const std::vector<uint32_t> frame = Blocks(1024, 768);
  ASSERT_TRUE(Await([&] {
    Present(frame, 1024, 768);
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, XWindowOf(), &a) && a.map_state == IsViewable && a.width == screenW_;
  }));
  struct Click {
    int x, y;      // on the screen
    int fx, fy;    // in the frame: (screen - bar) * 1024 / 1280
  } clicks[] = {{640, 512, 512, 384}, {0, 32, 0, 0}, {1279, 991, 1023, 767}, {100, 5, 80, -22}};
  for (const Click& c : clicks) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    XTestFakeMotionEvent(display_, -1, c.x, c.y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    std::vector<MSG> got;
    MSG down{};
    ASSERT_TRUE(Await(
        [&] {
          for (const MSG& m : got) {
            if (m.message == WM_LBUTTONDOWN) down = m;
          }
          return down.message == WM_LBUTTONDOWN;
        },
        &got));
    EXPECT_EQ(down.hwnd, hwnd_);
    EXPECT_EQ(static_cast<int16_t>(LOWORD(down.lParam)), c.fx);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(down.lParam)), c.fy);
  }
}

// The window the player sees from the start is the one frames go to: the
// first present does not remake it (a window remade after it was shown is
// placed and focused anew by a window manager, and the keys pressed while
// the game loaded went to the old one).
TEST_F(XvfbWindowTest, TheFirstPresentKeepsTheShownWindow) {
  MakeWindow();
  platform::SetPresentMode(hwnd_, 320, 240, false, false);
  Window shown = 0;
  ASSERT_TRUE(Await([&] {
    shown = XWindowOf();
    x::Box b;
    return x::ClientBox(display_, shown, &b);
  }));
  const std::vector<uint32_t> frame = Blocks(320, 240);
  Present(frame, 320, 240);
  Pump();
  EXPECT_EQ(XWindowOf(), shown);
  x::Box b;
  EXPECT_TRUE(x::ClientBox(display_, shown, &b)) << "the shown window is gone";
}

// The engine's window comes up once, where and as large as it stays: it
// is made shown at the designed size, sized with room for a frame, then
// made full screen by the graphics layer, and showed each of these for a
// moment. Read from the server's own account of the window, in order.
TEST_F(XvfbWindowTest, TheWindowIsFirstShownAtItsPlaceAndSize) {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
  MakeWindow();
  MoveWindow(hwnd_, 0, 0, 1024 + 6, 768 + 44, TRUE);
  platform::SetPresentMode(hwnd_, 1024, 768, true, false);
  const std::vector<uint32_t> frame = Blocks(1024, 768);
  const Window w = XWindowOf();
  x::Box now, atFirstMap;
  bool mapped = false;
  auto read = [&] {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == CreateNotify && e.xcreatewindow.window == w) {
        now = {e.xcreatewindow.x, e.xcreatewindow.y, e.xcreatewindow.width, e.xcreatewindow.height};
      } else if (e.type == ConfigureNotify && e.xconfigure.window == w) {
        now = {e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height};
      } else if (e.type == MapNotify && e.xmap.window == w && !mapped) {
        mapped = true;
        atFirstMap = now;
      }
    }
  };
  x::Box final;
  ASSERT_TRUE(Await([&] {
    Present(frame, 1024, 768);
    read();
    return mapped && x::ClientBox(display_, w, &final) && final.width == screenW_ && final.height == screenH_;
  })) << "shown first as " << atFirstMap.Describe();
  EXPECT_EQ(atFirstMap.Describe(), final.Describe());
  XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
}

// SDL's word for a move is checked with the server: under a window manager
// that frames a window as it is shown, SDL can report a move the window
// never made, and the layer would then make it real.
TEST_F(XvfbWindowTest, AMoveSdlReportsCountsWhereTheServerHasTheWindow) {
  MakeWindow();
  platform::SetPresentMode(hwnd_, 320, 240, false, false);
  x::Box inside;
  ASSERT_TRUE(Await([&] { return x::ClientBox(display_, XWindowOf(), &inside); }));
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MOVED;
  e.window.windowID = SDL_GetWindowID(platform::sdl::WindowOf(hwnd_));
  e.window.data1 = inside.x + 300;
  e.window.data2 = inside.y + 200;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  std::vector<MSG> got;
  Pump(&got);
  RECT r;
  GetWindowRect(hwnd_, &r);
  EXPECT_EQ(r.left, inside.x);
  EXPECT_EQ(r.top, inside.y);
}

// Waiting for a window manager to start must not take the root from it:
// openbox that finds the root's redirection held ends at its start.
// A manager that does not act on SIGTERM (twm ignores it when started with
// it ignored) is killed, so the root is free for the next test's.
TEST_F(XvfbWindowTest, AWindowManagerThatIgnoresItsEndIsEndedAllTheSame) {
  if (!x::Have("twm")) GTEST_SKIP() << "no twm: scripts/install-deps installs it";
  const std::string rc = x::WriteTwmSettings(root_);
  x::WindowManager wm;
  std::string why;
  ASSERT_TRUE(wm.Start(display_, {"/bin/sh", "-c", "trap '' TERM; exec /usr/bin/twm -f \"$0\"", rc}, &why)) << why;
  wm.Stop();  // waited for ever before
  EXPECT_TRUE(x::Await([&] { return !x::RootRedirected(display_); }, 10)) << "the manager still holds the root";
}

TEST_F(XvfbWindowTest, LookingForAWindowManagerLeavesTheRootToIt) {
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_NE(manager, nullptr);
  const Window root = DefaultRootWindow(manager);
  EXPECT_FALSE(x::RootRedirected(display_));
  XSelectInput(manager, root, SubstructureRedirectMask);
  XSync(manager, False);
  EXPECT_TRUE(x::RootRedirected(display_));
  XSelectInput(manager, root, NoEventMask);
  XSync(manager, False);
  EXPECT_FALSE(x::RootRedirected(display_));

  // A manager taking the root again and again while another client looks.
  std::atomic<bool> done{false};
  std::thread looker([&] {
    Display* d = XOpenDisplay(nullptr);
    while (d && !done) x::RootRedirected(d);
    if (d) XCloseDisplay(d);
  });
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    x::QuietErrors errors(manager);
    XSelectInput(manager, root, SubstructureRedirectMask);
    XSync(manager, False);
    if (x::QuietErrors::last == BadAccess) ++refused;
    XSelectInput(manager, root, NoEventMask);
  }
  done = true;
  looker.join();
  XCloseDisplay(manager);
  EXPECT_EQ(refused, 0);
}

// A click reaches a window only where nothing else is over it, through
// the frame that holds it; the empty frame a window manager has not yet
// taken down after its window went takes the click itself.
TEST_F(XvfbWindowTest, AClickReachesAWindowWhereNothingElseCoversIt) {
  const Window root = DefaultRootWindow(display_);
  const Window below = XCreateSimpleWindow(display_, root, 100, 100, 200, 200, 0, 0, 0);
  const Window frame = XCreateSimpleWindow(display_, root, 150, 150, 100, 100, 0, 0, 0);
  const Window inside = XCreateSimpleWindow(display_, frame, 0, 10, 100, 90, 0, 0, 0);
  struct Look {
    int x, y;
    bool below, inside;
  };
  auto check = [&](const char* state, std::initializer_list<Look> looks) {
    XSync(display_, False);
    for (const Look& l : looks) {
      EXPECT_EQ(x::Receives(display_, below, l.x, l.y), l.below) << state << " at " << l.x << "," << l.y;
      EXPECT_EQ(x::Receives(display_, inside, l.x, l.y), l.inside) << state << " at " << l.x << "," << l.y;
    }
  };
  XMapWindow(display_, below);
  check("alone", {{120, 120, true, false}, {200, 200, true, false}, {99, 120, false, false}, {300, 300, false, false}});
  XMapWindow(display_, inside);
  XMapWindow(display_, frame);
  check("framed above", {{120, 120, true, false}, {200, 200, false, true}, {200, 155, false, false}});
  XUnmapWindow(display_, inside);
  check("empty frame", {{120, 120, true, false}, {200, 200, false, false}});
  XUnmapWindow(display_, frame);
  check("frame gone", {{200, 200, true, false}});
  XDestroyWindow(display_, frame);
  XDestroyWindow(display_, below);
  XSync(display_, False);
}

// Alt+Enter takes the full-screen game into a framed window of its own
// size, shown as it is, and back; the game never sees the key.
TEST_P(XvfbWindowManagerTest, AltEnterLeavesFullScreenAndComesBack) {
  MakeWindow();
  platform::SetPresentMode(hwnd_, 1024, 768, true, true);
  const std::vector<uint32_t> frame = Blocks(1024, 768);
  // Full screen: the window is the screen. Framed: the game's size inside,
  // and all of it on the screen.
  auto covers = [&] { return ShowsFullScreen(frame, 1024, 768); };
  auto framed = [&] {
    return ShowsFramed(frame, 1024, 768, [&](const x::Box& inside, const x::Box& whole) {
      return inside.Within(screenW_, screenH_) && whole.Within(screenW_, screenH_);
    });
  };
  ASSERT_TRUE(Await(covers)) << Describe();
  const Atom hints = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  auto decorated = [&] {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool yes = false;
    if (XGetWindowProperty(display_, XWindowOf(), hints, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && count >= 3) {
      yes = reinterpret_cast<unsigned long*>(data)[2] != 0;
    }
    if (data) XFree(data);
    return yes;
  };
  EXPECT_FALSE(decorated());
  std::vector<MSG> got;
  AltEnter();
  ASSERT_TRUE(Await(framed, &got)) << Describe();
  EXPECT_TRUE(decorated());
  SDL_Rect shown{};
  ASSERT_TRUE(platform::sdl::FramePlacement(hwnd_, &shown));
  EXPECT_EQ(shown.x, 0);
  EXPECT_EQ(shown.y, 0);
  EXPECT_EQ(shown.w, 1024);
  EXPECT_EQ(shown.h, 768);
  AltEnter();
  ASSERT_TRUE(Await(covers, &got)) << Describe();
  EXPECT_FALSE(decorated());
  for (const MSG& m : got) EXPECT_FALSE(m.message == WM_KEYDOWN && m.wParam == VK_RETURN) << "the game saw the key";
}

// Only a window framed anew is brought onto the desktop: a framed window
// the player moves partly off its top and left stays where it was put.
TEST_P(XvfbWindowManagerTest, AFramedWindowMovedPartlyOffTheScreenStaysThere) {
  MakeWindow();
  platform::SetPresentMode(hwnd_, 1024, 768, true, false);
  const std::vector<uint32_t> frame = Blocks(1024, 768);
  ASSERT_TRUE(Await([&] { return ShowsFullScreen(frame, 1024, 768); })) << Describe();
  AltEnter();
  ASSERT_TRUE(Await([&] {
    return ShowsFramed(frame, 1024, 768, [&](const x::Box&, const x::Box& whole) {
      return whole.Within(screenW_, screenH_);
    });
  })) << Describe();
  XMoveWindow(display_, XWindowOf(), -60, -40);
  XFlush(display_);
  x::Box inside;
  auto offTheScreen = [&] {
    Pump();
    return x::ClientBox(display_, XWindowOf(), &inside) && inside.x < 0 && inside.y < 0;
  };
  EXPECT_TRUE(x::AwaitSteady(offTheScreen, 10)) << Describe();
}

// After Alt+Enter, either way, the program hears at once where the pointer
// is in the new window, mapped through the scaling: SDL reports no move for
// a window that changes under a pointer standing still, and mapped a move
// it reports through the scaling of the last frame; the game drew its
// cursor away from the pointer until the mouse moved.
TEST_P(XvfbWindowManagerTest, AfterAltEnterTheProgramHearsWhereThePointerIs) {
  MakeWindow();
  platform::SetPresentMode(hwnd_, 1024, 768, true, false);
  const std::vector<uint32_t> frame = Blocks(1024, 768);
  ASSERT_TRUE(Await([&] { return ShowsFullScreen(frame, 1024, 768); })) << Describe();
  // Inside the framed window wherever it goes whole on the screen; moved
  // there, wherever an earlier test left it.
  XTestFakeMotionEvent(display_, -1, 600, 500, CurrentTime);
  XTestFakeMotionEvent(display_, -1, 700, 600, CurrentTime);
  XFlush(display_);
  std::vector<MSG> got;
  POINT last{-1, -1}, want{-2, -2};
  // Whether the program's last move is where the pointer is, by `toFrame`
  // from the pointer's place on the screen.
  auto atPointer = [&](const std::function<POINT(int, int)>& toFrame) {
    for (const MSG& m : got) {
      if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd_) {
        last = {static_cast<int16_t>(LOWORD(m.lParam)), static_cast<int16_t>(HIWORD(m.lParam))};
      }
    }
    got.clear();
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
    want = toFrame(x, y);
    return last.x == want.x && last.y == want.y;
  };
  // Full screen the frame is scaled by 1.25 below a bar of 32 rows.
  auto scaled = [](int x, int y) { return POINT{x * 1024 / 1280, (y - 32) * 768 / 960}; };
  auto fullScreen = [&] { return ShowsFullScreen(frame, 1024, 768) && atPointer(scaled); };
  auto describe = [&] {
    return Describe() + "; last move " + std::to_string(last.x) + "," + std::to_string(last.y) + ", pointer at " +
           std::to_string(want.x) + "," + std::to_string(want.y);
  };
  ASSERT_TRUE(Await(fullScreen, &got)) << describe();

  AltEnter();
  x::Box inside;
  auto framed = [&] {
    return ShowsFramed(frame, 1024, 768,
                       [&](const x::Box& in, const x::Box& whole) {
                         inside = in;
                         return whole.Within(screenW_, screenH_);
                       }) &&
           atPointer([&](int x, int y) { return POINT{x - inside.x, y - inside.y}; });
  };
  ASSERT_TRUE(Await(framed, &got)) << describe();

  AltEnter();
  ASSERT_TRUE(Await(fullScreen, &got)) << describe();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, XvfbWindowManagerTest, ::testing::Values("none", "openbox", "twm"),
                         WindowManagerName);

// On a screen as tall as the game (ctest runs these on a 2560 x 1080 screen
// of their own): Alt+Enter's framed window, taller than the screen with its
// frame, keeps its title bar on the screen (centred, it went above it; kept
// there, a window manager may keep its inside on the screen and its title
// bar above): it is made as large as fits with its frame, the frame scaled
// into it.
class XvfbWideScreenTest : public XvfbWindowManagerTest {};

TEST_P(XvfbWideScreenTest, AFramedWindowAsTallAsTheScreenKeepsItsTitleBarOnIt) {
  ASSERT_EQ(screenW_, 2560);
  ASSERT_EQ(screenH_, 1080);
  MakeWindow();
  platform::SetPresentMode(hwnd_, 1920, 1080, true, false);
  const std::vector<uint32_t> frame = Blocks(1920, 1080);
  ASSERT_TRUE(Await([&] { return ShowsFullScreen(frame, 1920, 1080); })) << Describe();
  AltEnter();
  // The frame inside its border (a window manager's border may stand off
  // the screen; its title bar may not).
  x::Box inside, framed;
  auto titleBarShown = [&] {
    Pump();
    Present(frame, 1920, 1080);
    XWindowAttributes a{};
    const Window top = x::TopLevel(display_, XWindowOf());
    if (!top || !XGetWindowAttributes(display_, top, &a) || !x::ClientBox(display_, XWindowOf(), &inside)) return false;
    framed = {a.x + a.border_width, a.y + a.border_width, a.width, a.height};
    const bool aspect = std::abs(inside.width * 1080 - inside.height * 1920) <= 1920;
    return aspect && inside.height <= 1080 && inside.height > 1000 &&
           (GetParam() == std::string("none") || framed.y < inside.y) && framed.y >= 0 && framed.x >= 0 &&
           framed.x + framed.width <= screenW_;
  };
  EXPECT_TRUE(x::AwaitSteady(titleBarShown, 10)) << "inside " << inside.Describe() << ", frame " << framed.Describe();
  // The frame scaled into the window: its top corners' colours at its top
  // corners (its foot may be below the screen).
  if (inside.width > 0) {
    EXPECT_EQ(ScreenPixel(inside.x + 4, inside.y + 4), frame[0] & 0xFFFFFF);
    EXPECT_EQ(ScreenPixel(inside.x + inside.width - 5, inside.y + 4), frame[1919] & 0xFFFFFF);
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, XvfbWideScreenTest, ::testing::Values("none", "openbox", "twm"),
                         WindowManagerName);

}  // namespace
