#include "platform/win32/sdl_window.h"

#include <EGL/egl.h>
#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/win32/internal.h"
#include "platform/win32/present.h"
#include "platform/win32/presenter.h"
#include "platform/win32/screenshots.h"
#include "platform/win32/testing.h"
#include "platform/win32/x_server.h"

namespace platform::sdl {
namespace {

struct RealWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  bool framed = true;        // has a caption, so the desktop frames it
  bool fullScreen = false;   // asked for by the graphics layer
  bool toggledOut = false;   // left full screen with Alt+Enter
  bool vsync = false;        // asked for
  bool rendererVsync = false;
  int modeWidth = 0, modeHeight = 0;
  SDL_Rect shown{0, 0, 0, 0};  // where the last frame went, window positions
  // Shown by the program before the graphics layer said how frames go to
  // it: shown then, once, at its place and size.
  bool modeKnown = false;
  bool showPending = false;
  // Changed by Alt+Enter under a pointer that may stand still: from then
  // on, each change of the window tells the program where the pointer is.
  bool followsPointer = false;
  // A framed window too large for the desktop with its frame is made
  // smaller, the frame scaled into it (0: the frame's own size); and where
  // its frame is wanted and was last asked to go, and how often: a window
  // manager's refusal is not asked again for ever.
  int fitWidth = 0, fitHeight = 0;
  SDL_Point frameWanted{INT32_MIN, INT32_MIN}, frameAsked{0, 0};
  int frameAsks = 0;
  // Framed anew by the program or Alt+Enter: kept on the desktop until its
  // frame first is; a player may move it anywhere after.
  bool placing = false;
};

std::map<HWND, RealWindow> g_real;
platform::WindowPresenter* g_presenter = nullptr;
bool g_keptHeadless = false;

// The graphics layer keeps its EGL context current on the drawing thread,
// and the window's renderer has a GL context of its own (GLX on X): the GL
// dispatch refuses to make a context of one API current on a thread where
// one of the other API is. So the thread's EGL context is given up for the
// renderer's calls, and taken back after with the renderer's released.
class ThreadContextSwap {
 public:
  ThreadContextSwap()
      : display_(eglGetCurrentDisplay()),
        context_(eglGetCurrentContext()),
        draw_(eglGetCurrentSurface(EGL_DRAW)),
        read_(eglGetCurrentSurface(EGL_READ)) {
    if (context_ != EGL_NO_CONTEXT) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  ~ThreadContextSwap() {
    if (context_ == EGL_NO_CONTEXT) return;
    // The renderer makes its context current again itself on its next call.
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
    eglMakeCurrent(display_, draw_, read_, context_);
  }
  ThreadContextSwap(const ThreadContextSwap&) = delete;
  ThreadContextSwap& operator=(const ThreadContextSwap&) = delete;

 private:
  EGLDisplay display_;
  EGLContext context_;
  EGLSurface draw_, read_;
};

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The video driver the player named, lower case; empty when none.
std::string NamedDriver() {
  std::string driver = Set("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
  for (char& c : driver) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return driver;
}

// What the refusal names: the display the driver would open.
std::string DisplayName(const std::string& driver) {
  const bool wayland = driver.rfind("wayland", 0) == 0 || (driver.empty() && !Set("DISPLAY"));
  const char* name = std::getenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
  if (name && *name) return name;
  return wayland ? "wayland-0" : driver;
}

}  // namespace

bool HasDisplay() {
  static const bool display = [] {
    // A presenter makes its own windows; a headless launcher none at all.
    if (g_presenter || g_keptHeadless) return false;
    // No display at all is headless, and so is a driver that shows nothing
    // (the tests' "dummy"); any other driver is the one the player chose.
    const std::string driver = NamedDriver();
    if (driver == "dummy" || driver == "offscreen" || (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))) return false;
    // A test may still ask for real windows ("window.display=real").
    if (platform::testing::ClockTaken() && platform::testing::GetSetting("window.display").value_or("") != "real") {
      return false;
    }
    // Ctrl-C and SIGTERM end the program as they do headless, rather than
    // becoming a quit event the engine never asks for.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that activates the window is a click too, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only a display a person sees: SDL would fall back to its off-screen
    // one, and the game would play unseen for ever.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.empty() ? "x11,wayland,KMSDRM" : driver.c_str(),
                            SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    // A display is named and cannot be opened: the program ends, as it
    // would without its desktop, with the reason on standard error and in
    // the log (standard output, when that is another file).
    const std::string name = DisplayName(driver);
    char message[512];
    std::snprintf(message, sizeof message, "The display \"%s\" cannot be opened (%s).\n", name.c_str(),
                  SDL_GetError());
    std::fputs(message, stderr);
    struct stat out{}, err{};
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0 || out.st_dev != err.st_dev ||
        out.st_ino != err.st_ino) {
      std::fputs(message, stdout);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
  }();
  return display;
}

void OnCreate(HWND hwnd, const std::string& title, int x, int y, int width, int height, DWORD style) {
  // A bad screenshot list is told about at start, not at the first frame.
  platform::screenshots::Prepare();
  if (!HasDisplay()) return;
  (void)x;
  (void)y;
  // Placed by the desktop: a position meant for the designed screen may be
  // off this one.
  const bool framed = (style & WS_CAPTION) == WS_CAPTION;
  // Made for GL from the start: the renderer made at the first present
  // would otherwise remake the window, shown by then, as a new one that a
  // window manager places and focuses anew and that has lost the keys
  // pressed meanwhile. (Loading GL looks at the thread's context: ours
  // is given up meanwhile, as for every renderer call.)
  ThreadContextSwap swap;
  SDL_Window* window = SDL_CreateWindow(
      title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width > 0 ? width : 1, height > 0 ? height : 1,
      SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | (framed ? 0u : static_cast<Uint32>(SDL_WINDOW_BORDERLESS)));
  if (!window) {
    std::fprintf(stderr, "No window could be opened (%s); running without one.\n", SDL_GetError());
    return;
  }
  g_real[hwnd].window = window;
  g_real[hwnd].framed = framed;
}

void OnDestroy(HWND hwnd) {
  if (g_presenter) g_presenter->Destroyed(hwnd);
  auto it = g_real.find(hwnd);
  if (it == g_real.end()) return;
  ThreadContextSwap swap;
  if (it->second.texture) SDL_DestroyTexture(it->second.texture);
  if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
  SDL_DestroyWindow(it->second.window);
  g_real.erase(it);
}

namespace {
void Show(SDL_Window* window) {
  SDL_ShowWindow(window);
  SDL_RestoreWindow(window);
}
}  // namespace

void OnShow(HWND hwnd, bool visible, bool minimised) {
  auto it = g_real.find(hwnd);
  if (it == g_real.end()) return;
  SDL_Window* window = it->second.window;
  // Not yet: it would come up black at the designed size, then at the size
  // with room for a frame, then full screen.
  it->second.showPending = visible && !minimised && !it->second.modeKnown;
  if (it->second.showPending) return;
  if (!visible) {
    SDL_HideWindow(window);
  } else if (minimised) {
    SDL_ShowWindow(window);
    SDL_MinimizeWindow(window);
  } else {
    Show(window);
  }
}

// The size only: where a window goes on this desktop is the desktop's
// choice. Frames presented later size the window to themselves.
void OnMove(HWND hwnd, int, int, int width, int height) {
  SDL_Window* window = WindowOf(hwnd);
  if (!window) return;
  // A full-screen window keeps the screen's size.
  if (g_real[hwnd].fullScreen && !g_real[hwnd].toggledOut) return;
  SDL_SetWindowSize(window, width > 0 ? width : 1, height > 0 ? height : 1);
}

// The engine draws its own cursor and hides the system's.
void OnCursorCounter(int counter) {
  if (HasDisplay()) SDL_ShowCursor(counter >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

SDL_Window* WindowOf(HWND hwnd) {
  auto it = g_real.find(hwnd);
  return it == g_real.end() ? nullptr : it->second.window;
}

HWND HandleOf(uint32_t windowId) {
  if (g_presenter) return g_presenter->WindowOf(windowId);
  for (auto& [hwnd, real] : g_real)
    if (SDL_GetWindowID(real.window) == windowId) return hwnd;
  return nullptr;
}

namespace {

// Where a frame goes in a window of that size: as it is, or, in a window
// of another size (full screen on a desktop of another size, a framed
// window made to fit the desktop), as large as the window allows with the
// frame's aspect, centred, black bars beside it.
SDL_Rect FramePlace(int windowWidth, int windowHeight, int width, int height) {
  SDL_Rect shown{0, 0, width, height};
  if (windowWidth <= 0 || windowHeight <= 0 || width <= 0 || height <= 0 ||
      (windowWidth == width && windowHeight == height)) {
    return shown;
  }
  const long long byWidth = static_cast<long long>(windowWidth) * height;
  const long long byHeight = static_cast<long long>(windowHeight) * width;
  if (byWidth <= byHeight) {
    shown.w = windowWidth;
    shown.h = static_cast<int>(byWidth / width);
  } else {
    shown.w = static_cast<int>(byHeight / height);
    shown.h = windowHeight;
  }
  shown.x = (windowWidth - shown.w) / 2;
  shown.y = (windowHeight - shown.h) / 2;
  return shown;
}

// A window position mapped into a frame shown at `shown`. Floor, so that
// the bars beside a scaled frame fall outside it.
void MapToFrame(const SDL_Rect& shown, int width, int height, int* x, int* y) {
  if (shown.w <= 0 || shown.h <= 0 || width <= 0 || height <= 0) return;
  auto map = [](int at, int start, int shownSize, int frameSize) {
    const long long d = static_cast<long long>(at - start) * frameSize;
    return static_cast<int>(d >= 0 ? d / shownSize : -((-d + shownSize - 1) / shownSize));
  };
  *x = map(*x, shown.x, shown.w, width);
  *y = map(*y, shown.y, shown.h, height);
}

}  // namespace

// As the next frame will be shown in the window as it is now: right after
// Alt+Enter the last frame was shown in the window as it was.
void WindowToFrame(HWND hwnd, int* x, int* y) {
  auto it = g_real.find(hwnd);
  if (it == g_real.end()) return;
  const RealWindow& real = it->second;
  int width = 0, height = 0;
  SDL_GetWindowSize(real.window, &width, &height);
  MapToFrame(FramePlace(width, height, real.textureWidth, real.textureHeight), real.textureWidth, real.textureHeight,
             x, y);
}

bool PointerInFrame(HWND hwnd, int* x, int* y) {
  auto it = g_real.find(hwnd);
  if (it == g_real.end() || !it->second.followsPointer) return false;
  const RealWindow& real = it->second;
  int width = 0, height = 0;
  if (!ServerPointer(real.window, x, y, &width, &height) || *x < 0 || *y < 0 || *x >= width || *y >= height) {
    return false;
  }
  WindowToFrame(hwnd, x, y);
  return true;
}

// Full screen at the frame's size: the display's own mode where it offers
// one of that size (the desktop's refresh first), else the desktop, with the
// frame scaled onto it.
void EnterFullScreen(RealWindow& real) {
  // Out of full screen first: SDL sizes and places only a windowed window.
  if (SDL_GetWindowFlags(real.window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(real.window, 0);
  SDL_SetWindowBordered(real.window, SDL_FALSE);
  const int display = std::max(SDL_GetWindowDisplayIndex(real.window), 0);
  SDL_DisplayMode desktop{}, chosen{};
  SDL_GetDesktopDisplayMode(display, &desktop);
  // A desktop already at that size needs no change of mode.
  const bool desktopFits = desktop.w == real.modeWidth && desktop.h == real.modeHeight;
  bool found = false;
  for (int i = 0, n = desktopFits ? 0 : SDL_GetNumDisplayModes(display); i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w != real.modeWidth || m.h != real.modeHeight) continue;
    if (!found || m.refresh_rate == desktop.refresh_rate) chosen = m;
    found = true;
  }
  // Without a window manager nobody sizes or places the window for the
  // request: it covers the screen as it will be, from the display's corner.
  // A window manager that frames it all the same (twm) puts the frame
  // around the screen rather than its corner at the screen's.
  platform::sdl::PlaceInside(real.window, true);
  SDL_Rect bounds{0, 0, desktop.w, desktop.h};
  SDL_GetDisplayBounds(display, &bounds);
  SDL_SetWindowPosition(real.window, bounds.x, bounds.y);
  if (found) {
    SDL_SetWindowSize(real.window, chosen.w, chosen.h);
    if (SDL_SetWindowDisplayMode(real.window, &chosen) == 0 &&
        SDL_SetWindowFullscreen(real.window, SDL_WINDOW_FULLSCREEN) == 0) {
      return;
    }
  }
  SDL_SetWindowSize(real.window, bounds.w, bounds.h);
  SDL_SetWindowFullscreen(real.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Once more: going full screen on the desktop may have put it back.
  SDL_SetWindowPosition(real.window, bounds.x, bounds.y);
  SDL_SetWindowSize(real.window, bounds.w, bounds.h);
}

void LeaveFullScreen(RealWindow& real) {
  SDL_SetWindowFullscreen(real.window, 0);
  real.fitWidth = real.fitHeight = 0;
  real.frameWanted = {INT32_MIN, INT32_MIN};
  real.placing = true;
  // Framed: SDL places it by the frame's extents itself.
  platform::sdl::PlaceInside(real.window, false);
  SDL_SetWindowBordered(real.window, real.framed || real.toggledOut ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowSize(real.window, real.modeWidth, real.modeHeight);
  SDL_SetWindowPosition(real.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void KeepFrameShown(HWND hwnd) {
  auto it = g_real.find(hwnd);
  if (it == g_real.end()) return;
  RealWindow& real = it->second;
  if (!real.placing || (real.fullScreen && !real.toggledOut) || !(real.framed || real.toggledOut)) return;
  SDL_Rect frame, inside;
  if (!FrameOnServer(real.window, &frame, &inside)) return;
  const int display = std::max(SDL_GetWindowDisplayIndex(real.window), 0);
  SDL_Rect work{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(display, &work) != 0 && SDL_GetDisplayBounds(display, &work) != 0) return;
  if (frame.x >= work.x && frame.y >= work.y) {
    real.placing = false;
    return;
  }
  // Too large with its frame (a window manager may keep such a window's
  // inside on the screen, its title bar above it): as large as fits, with
  // the frame's aspect.
  const int aroundW = frame.w - inside.w, aroundH = frame.h - inside.h;
  const int width = real.fitWidth ? real.fitWidth : real.modeWidth;
  const int height = real.fitHeight ? real.fitHeight : real.modeHeight;
  if (width > 0 && height > 0 && (width + aroundW > work.w || height + aroundH > work.h)) {
    const SDL_Rect fit = FramePlace(work.w - aroundW, work.h - aroundH, width, height);
    real.fitWidth = fit.w;
    real.fitHeight = fit.h;
    SDL_SetWindowSize(real.window, fit.w, fit.h);
    inside.w = fit.w, inside.h = fit.h;
  }
  // Centred on the desktop's free part, its corner on it. A window manager
  // may take the place asked for as the frame's or as the inside's: asked
  // again once, by how far the frame went from where it was wanted.
  const SDL_Point at{work.x + std::max((work.w - inside.w - aroundW) / 2, 0),
                     work.y + std::max((work.h - inside.h - aroundH) / 2, 0)};
  if (at.x != real.frameWanted.x || at.y != real.frameWanted.y) {
    real.frameWanted = at;
    real.frameAsked = at;
    real.frameAsks = 0;
  } else if (real.frameAsks < 2) {
    real.frameAsked.x += at.x - frame.x;
    real.frameAsked.y += at.y - frame.y;
  } else {
    real.placing = false;
    return;
  }
  ++real.frameAsks;
  MoveFrame(real.window, real.frameAsked.x, real.frameAsked.y);
}

bool ToggleFullScreen(HWND hwnd) {
  auto it = g_real.find(hwnd);
  if (it == g_real.end() || !it->second.fullScreen) return false;
  RealWindow& real = it->second;
  real.toggledOut = !real.toggledOut;
  real.followsPointer = true;
  if (real.toggledOut) {
    LeaveFullScreen(real);
  } else {
    EnterFullScreen(real);
  }
  return true;
}

bool FramePlacement(HWND hwnd, SDL_Rect* shown) {
  auto it = g_real.find(hwnd);
  if (it == g_real.end()) return false;
  *shown = it->second.shown;
  return true;
}

bool PresentsWithVsync(HWND hwnd) {
  auto it = g_real.find(hwnd);
  if (it == g_real.end() || !it->second.renderer) return false;
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(it->second.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
}

}  // namespace platform::sdl

namespace platform {

void SetWindowPresenter(WindowPresenter* presenter) { sdl::g_presenter = presenter; }
WindowPresenter* CurrentWindowPresenter() { return sdl::g_presenter; }
void KeepWindowsHeadless() { sdl::g_keptHeadless = true; }

void SetPresentMode(HWND hwnd, int width, int height, bool fullScreen, bool vsync) {
  auto it = sdl::g_real.find(hwnd);
  if (it == sdl::g_real.end()) return;
  sdl::RealWindow& real = it->second;
  const bool wasFull = real.fullScreen && !real.toggledOut;
  const bool sized = real.modeWidth != width || real.modeHeight != height;
  real.modeWidth = width;
  real.modeHeight = height;
  real.vsync = vsync;
  real.fullScreen = fullScreen;
  if (!fullScreen) real.toggledOut = false;
  if (!fullScreen && (!real.modeKnown || sized)) real.placing = true;
  if (sized) real.fitWidth = real.fitHeight = 0;
  if (fullScreen && !real.toggledOut && (!wasFull || sized)) {
    sdl::EnterFullScreen(real);
  } else if (!fullScreen && wasFull) {
    sdl::LeaveFullScreen(real);
  }
  if (real.renderer && real.rendererVsync != vsync) {
    sdl::ThreadContextSwap swap;
    if (SDL_RenderSetVSync(real.renderer, vsync ? 1 : 0) == 0) real.rendererVsync = vsync;
  }
  real.modeKnown = true;
  if (std::exchange(real.showPending, false)) sdl::Show(real.window);
}

void PresentToWindow(HWND hwnd, const uint8_t* pixels, int width, int height, int pitch) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) return;
  const uint64_t shot = platform::screenshots::OnPresent(pixels, width, height, pitch);
  detail::KeepPresentedFrame(hwnd, pixels, width, height, pitch);
  auto it = sdl::g_real.find(hwnd);
  if (it == sdl::g_real.end()) return;
  sdl::RealWindow& real = it->second;
  // Presented to without a mode: shown at the frame's size.
  real.modeKnown = true;
  if (std::exchange(real.showPending, false)) {
    if (!real.fullScreen) SDL_SetWindowSize(real.window, width, height);
    sdl::Show(real.window);
  }
  sdl::ThreadContextSwap swap;
  if (!real.renderer) {
    // Batched: what window events ask of the renderer between frames waits
    // for the next present, inside the swap above.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    // A scaled frame is filtered, not blocky.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    real.renderer =
        SDL_CreateRenderer(real.window, -1, real.vsync ? static_cast<Uint32>(SDL_RENDERER_PRESENTVSYNC) : 0u);
    if (!real.renderer) return;
    real.rendererVsync = real.vsync;
  }
  // A texture is made again only when the frame's size changes.
  if (!real.texture || real.textureWidth != width || real.textureHeight != height) {
    if (real.texture) SDL_DestroyTexture(real.texture);
    // A8R8G8B8 in memory is ARGB8888 read as 32-bit words.
    real.texture = SDL_CreateTexture(real.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
    real.textureWidth = width;
    real.textureHeight = height;
    if (!real.texture) return;
  }
  // A window not full screen is the frame, pixel for pixel (or made to fit
  // the desktop with its frame), so the mouse's positions are the frame's.
  // (The engine sizes its window with room for a frame and caption that
  // this window does not have inside.)
  int shownWidth = 0, shownHeight = 0;
  SDL_GetWindowSize(real.window, &shownWidth, &shownHeight);
  const bool full = real.fullScreen && !real.toggledOut;
  const int wantWidth = real.fitWidth ? real.fitWidth : width, wantHeight = real.fitHeight ? real.fitHeight : height;
  if (!full && (shownWidth != wantWidth || shownHeight != wantHeight)) {
    SDL_SetWindowSize(real.window, wantWidth, wantHeight);
    shownWidth = wantWidth, shownHeight = wantHeight;
  }
  real.shown = sdl::FramePlace(shownWidth, shownHeight, width, height);
  // The renderer counts in its output's pixels, which a scaled desktop
  // makes differ from the window's.
  int outWidth = shownWidth, outHeight = shownHeight;
  SDL_GetRendererOutputSize(real.renderer, &outWidth, &outHeight);
  SDL_Rect target = real.shown;
  if (shownWidth > 0 && shownHeight > 0 && (outWidth != shownWidth || outHeight != shownHeight)) {
    target = {real.shown.x * outWidth / shownWidth, real.shown.y * outHeight / shownHeight,
              real.shown.w * outWidth / shownWidth, real.shown.h * outHeight / shownHeight};
  }
  SDL_UpdateTexture(real.texture, nullptr, pixels, pitch);
  SDL_SetRenderDrawColor(real.renderer, 0, 0, 0, 255);
  SDL_RenderClear(real.renderer);
  SDL_RenderCopy(real.renderer, real.texture, nullptr, &target);
  SDL_RenderPresent(real.renderer);
  platform::screenshots::HoldShown(shot);
}

}  // namespace platform
