// The sample game on a real X server (ctest starts one of its own with a
// 1024 x 768 screen, the game's resolution, without a window manager unless
// a test starts one): the walkthrough played in a full-screen window to its
// quit, with the screen read back at key frames; the launcher's Start
// button clicked on the screen; a fatal error's message box, closed with
// Return, also under openbox; and, on a larger screen under openbox, the
// launcher's Start and Alt+Enter (ctest's demo_xvfb_openbox).
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "demo/tests/game_run.h"
#include "launcher/app/frm_launcher.h"
#include "launcher/app/settings_dialog.h"
#include "launcher/app/settings_link.h"
#include "launcher/skin/sk_button.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

// Last: the X headers define words (None, Bool, Status) as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/win32/x_window_manager.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
namespace x = platform::testing::x;
using forms::Application;

constexpr const char* kEngineTitle = "Tarvel Engine V3.0";

std::vector<uint32_t> ReadRgb(const fs::path& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  std::vector<uint32_t> pixels(rgb.size() / 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<uint32_t>(rgb[3 * i]) << 16 | static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  return pixels;
}

bool WriteRgb(const fs::path& path, const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// The environment of a program started here: this process's, without the
// dummy video driver, with the leak checker's list for the X libraries.
std::vector<std::string> RealDisplayEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("SDL_VIDEODRIVER=", 0) != 0 && v.rfind("LSAN_OPTIONS=", 0) != 0 &&
        v.rfind("TARVEL_HEADLESS=", 0) != 0) {
      env.push_back(v);
    }
  }
  env.push_back(std::string("LSAN_OPTIONS=suppressions=") + TARVEL_DISPLAY_LSAN_SUPPRESSIONS);
  return env;
}

// Starts `program` in `folder` with `env`, its output into `out`.
pid_t Start(const std::string& program, const std::string& folder, const std::vector<std::string>& env,
            const std::string& out) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(127);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    std::vector<char*> envp;
    std::vector<std::string> copy = env;
    for (std::string& v : copy) envp.push_back(v.data());
    envp.push_back(nullptr);
    execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  return pid;
}

class XvfbGameTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X display: run under with_x_server (cmake/with_x_server.cpp)";
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
    screenW_ = DisplayWidth(display_, DefaultScreen(display_));
    screenH_ = DisplayHeight(display_, DefaultScreen(display_));
    if (gameSizedScreen_) {
      ASSERT_EQ(screenW_, 1024);
      ASSERT_EQ(screenH_, 768);
    } else {
      // Where a framed window of the game's size fits whole.
      ASSERT_GT(screenW_, 1024 + 100) << "run on a screen larger than the game (ctest's demo_xvfb_openbox)";
      ASSERT_GT(screenH_, 768 + 100) << "run on a screen larger than the game (ctest's demo_xvfb_openbox)";
    }
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    GameTest::TearDown();
  }

  std::vector<uint32_t> Grab(int x, int y, int w, int h) {
    std::vector<uint32_t> p;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return p;
    p.reserve(static_cast<size_t>(w) * h);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) p.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
  }
  // A shown window of that name; 0 when there is none. (Windows come and
  // go between the questions: the X errors that answers are not fatal.)
  Window Shown(const std::string& name, XWindowAttributes* attributes = nullptr) {
    const Window found = x::FindShown(display_, name);
    if (found && attributes) {
      x::QuietErrors quiet(display_);
      if (!XGetWindowAttributes(display_, found, attributes)) return 0;
    }
    return found;
  }
  static bool Await(const std::function<bool()>& done, int seconds) { return x::Await(done, seconds); }
  // The launcher's own form, made headless here on a desktop of the real
  // screen's size: where its Start button's middle is on the screen and
  // within the form, and its title.
  struct LauncherLayout {
    forms::TPoint start;
    int startX = 0, startY = 0;
    std::string title;
  };
  void ReadLauncherLayout(LauncherLayout* layout) {
    pt::SetProgramPath(install_ + "/launcher");
    Application->Reset();
    auto* form = Application->CreateForm<launcher::TfrmLauncher>();
    form->resumeVideo = false;
    auto* dialog = launcher::CreateSettingsForm(form);
    form->frmSettings = static_cast<launcher::TfrmSettings*>(dialog);
    form->Show();
    Application->ProcessMessages();
    const bool installed = form->installed;
    layout->start =
        form->btnStart->ClientToScreen(forms::Point(form->btnStart->Width() / 2, form->btnStart->Height() / 2));
    layout->startX = layout->start.X - form->Left();
    layout->startY = layout->start.Y - form->Top();
    layout->title = form->Caption();
    delete dialog;
    delete form;
    Application->Reset();
    pt::SetProgramPath("");
    ASSERT_TRUE(installed);
  }
  // The real launcher, with the engine it starts, in real time as a player
  // has them; the engine closes itself `closeAfterMs` in.
  pid_t StartLauncher(uint32_t closeAfterMs) {
    pt::ReleaseClock();
    pt::SetSetting("forms.display", "");
    pt::SetSetting("input.tarvel30x", CloseAt(work_, closeAfterMs));
    std::vector<std::string> env = RealDisplayEnvironment();
    env.push_back("LD_LIBRARY_PATH=" + fs::canonical(install_ + "/tarvel30x").parent_path().string());
    const pid_t launcher = Start(install_ + "/launcher", install_, env, work_ + "/launcher.out");
    if (launcher > 0) children_.push_back(launcher);
    return launcher;
  }
  void Click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  // Whether the child ended by itself within `seconds`; its status.
  bool Ends(pid_t pid, int seconds, int* status) {
    const bool ended = Await([&] { return waitpid(pid, status, WNOHANG) == pid; }, seconds);
    if (ended) std::erase(children_, pid);
    return ended;
  }

  Display* display_ = nullptr;
  std::vector<pid_t> children_;
  bool gameSizedScreen_ = true;
  int screenW_ = 0, screenH_ = 0;
};

// The walkthrough in a real window: the game fills the screen at its
// resolution, the screen shows exactly the frames the engine presented
// (each key frame held until it was read back), and the game quits by
// itself. The play runs on the test clock, so its frames are those of the
// headless runs.
TEST_F(XvfbGameTest, WalkthroughPlaysInARealWindowShowingThePresentedFrames) {
  pt::SetSetting("window.display", "real");
  const std::string shots = work_ + "/shots";
  fs::create_directories(shots);
  struct Check {
    int frame;
    bool seen = false;
    int differ = -1;
  };
  // The start cinematic's line, and the key's verb bar over the inventory.
  std::vector<Check> checks{{150}, {880}};
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      for (Check& c : checks) {
        const std::string base = shots + "/frame-" + std::to_string(c.frame);
        if (c.seen || !fs::exists(base + ".shown")) continue;
        c.seen = true;
        int w = 0, h = 0;
        const std::vector<uint32_t> presented = ReadRgb(base + ".png", &w, &h);
        std::vector<uint32_t> screen;
        if (!presented.empty()) {
          // The window's pixels arrive at the server a moment after the present.
          Await(
              [&] {
                screen = Grab(0, 0, w, h);
                c.differ = 0;
                for (size_t i = 0; i < screen.size() && i < presented.size(); ++i) c.differ += screen[i] != presented[i];
                if (screen.size() != presented.size()) c.differ = -1;
                return c.differ == 0;
              },
              10);
          if (c.differ != 0 && !screen.empty()) {
            WriteRgb(std::string(TARVEL_GOLDEN_OUT) + "/xvfb_frame-" + std::to_string(c.frame) + ".screen.png",
                     screen, w, h);
          }
        }
        fs::remove(base + ".shown");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  GameRun run = Play(Walkthrough(), {"SDL_VIDEODRIVER=", "TARVEL_SCREENSHOTS=150,880", "TARVEL_SCREENSHOT_DIR=" + shots,
                      "TARVEL_SCREENSHOT_HOLD=1",
                      std::string("LSAN_OPTIONS=suppressions=") + TARVEL_DISPLAY_LSAN_SUPPRESSIONS});
  done = true;
  watcher.join();
  EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe();
  EXPECT_NE(run.log.find("Screen resolution is 1024 x 768."), std::string::npos) << run.Describe();
  for (const Check& c : checks) {
    SCOPED_TRACE("frame " + std::to_string(c.frame));
    EXPECT_TRUE(c.seen) << "the frame was not held in the window";
    EXPECT_EQ(c.differ, 0) << "pixels of the screen differ from the presented frame";
  }
}

// The real launcher on the screen, its Start button clicked through XTest:
// the engine it starts shows the game full screen, in real time, and quits
// by itself a few seconds in.
TEST_F(XvfbGameTest, LaunchersStartButtonStartsTheGameInARealWindow) {
  LauncherLayout layout;
  ASSERT_NO_FATAL_FAILURE(ReadLauncherLayout(&layout));
  const forms::TPoint start = layout.start;
  const pid_t launcher = StartLauncher(4000);
  ASSERT_GT(launcher, 0);
  // Clicked once the launcher shows its picture where the button is and a
  // click there reaches it.
  ASSERT_TRUE(Await(
      [&] {
        const Window w = x::FindShown(display_, layout.title);
        if (!w || !x::Receives(display_, w, start.X, start.Y)) return false;
        const std::vector<uint32_t> at = Grab(start.X - 20, start.Y - 5, 40, 10);
        for (uint32_t p : at)
          if (p != 0) return true;
        return false;
      },
      60))
      << "windows:" << x::DescribeScreen(display_) << "\n"
      << pt::ReadText(work_ + "/launcher.out");
  Click(start.X, start.Y);

  XWindowAttributes a{};
  EXPECT_TRUE(Await([&] { return Shown(kEngineTitle, &a) != 0 && a.width == 1024 && a.height == 768; }, 120))
      << pt::ReadText(work_ + "/launcher.out");
  // Something drawn: the yard, not a cleared screen.
  EXPECT_TRUE(Await(
      [&] {
        const std::vector<uint32_t> screen = Grab(0, 0, 1024, 768);
        for (uint32_t p : screen)
          if (p != screen[0]) return true;
        return false;
      },
      60));
  int status = 0;
  EXPECT_TRUE(Ends(launcher, 60, &status)) << "the launcher did not close after starting the game";
  EXPECT_TRUE(Await(
      [&] { return pt::ReadText(install_ + "/tarvel.log").find("-- Shut down successful.") != std::string::npos; },
      120))
      << pt::ReadText(install_ + "/tarvel.log");
  EXPECT_TRUE(Await([&] { return Shown(kEngineTitle) == 0; }, 30));
}

// The launcher and the game under openbox, on a screen larger than the
// game: the launcher comes up centred, its Start button starts the engine,
// whose window covers the screen; Alt+Enter gives a framed window of the
// game's size whole on the screen, and Alt+Enter again the screen. Where
// each window went is read from the X server.
class XvfbGameUnderOpenboxTest : public XvfbGameTest {
 protected:
  XvfbGameUnderOpenboxTest() { gameSizedScreen_ = false; }
};

TEST_F(XvfbGameUnderOpenboxTest, LaunchersStartGivesTheGameTheScreenAndAltEnterAFrame) {
  if (!x::HaveOpenbox()) GTEST_SKIP() << "no openbox: scripts/install-deps installs it";
  x::WindowManager wm;
  std::string why;
  ASSERT_TRUE(wm.Start(display_, {"/usr/bin/openbox", "--sm-disable"}, &why)) << why;
  LauncherLayout layout;
  ASSERT_NO_FATAL_FAILURE(ReadLauncherLayout(&layout));
  const int startX = layout.startX, startY = layout.startY;
  const std::string& title = layout.title;
  // Ends by itself should the test not close it.
  const pid_t launcher = StartLauncher(120000);
  ASSERT_GT(launcher, 0);
  x::Box at;
  ASSERT_TRUE(Await(
      [&] {
        const Window w = x::FindShown(display_, title);
        x::Box whole;
        return w && x::ClientBox(display_, w, &at) && x::FrameBox(display_, w, &whole) &&
               at.x == (screenW_ - 400) / 2 && at.y == (screenH_ - 400) / 2 && whole.Within(screenW_, screenH_);
      },
      60))
      << "the launcher at " << at.Describe() << "; windows:" << x::DescribeScreen(display_) << "\n"
      << pt::ReadText(work_ + "/launcher.out");
  Click(at.x + startX, at.y + startY);

  Window game = 0;
  x::Box inside, whole;
  auto placed = [&] {
    game = x::FindShown(display_, kEngineTitle);
    return game && x::ClientBox(display_, game, &inside) && x::FrameBox(display_, game, &whole);
  };
  auto coversTheScreen = [&] {
    return placed() && inside.x == 0 && inside.y == 0 && inside.width == screenW_ && inside.height == screenH_ &&
           whole.x == 0 && whole.y == 0 && whole.width == screenW_ && whole.height == screenH_;
  };
  auto framed = [&] {
    return placed() && inside.width == 1024 && inside.height == 768 && whole.width > inside.width &&
           whole.height > inside.height && whole.Within(screenW_, screenH_);
  };
  auto describe = [&] {
    return "the game inside " + inside.Describe() + ", shown whole " + whole.Describe() + "; windows:" +
           x::DescribeScreen(display_) + "\n" + pt::ReadText(install_ + "/tarvel.log") + pt::ReadText(work_ + "/launcher.out");
  };
  ASSERT_TRUE(Await(coversTheScreen, 120)) << describe();
  int status = 0;
  EXPECT_TRUE(Ends(launcher, 60, &status)) << "the launcher did not close after starting the game";
  // The keys go to the game's window, as a player's click on it would make them.
  auto altEnter = [&] {
    {
      x::QuietErrors quiet(display_);
      XSetInputFocus(display_, game, RevertToParent, CurrentTime);
    }
    x::PressAltEnter(display_);
  };
  altEnter();
  EXPECT_TRUE(Await(framed, 60)) << describe();
  altEnter();
  EXPECT_TRUE(Await(coversTheScreen, 60)) << describe();

  // Closed as from the window manager: the game ends as it does by itself.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = game;
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  {
    x::QuietErrors quiet(display_);
    XSendEvent(display_, game, False, NoEventMask, &close);
  }
  EXPECT_TRUE(Await(
      [&] { return pt::ReadText(install_ + "/tarvel.log").find("-- Shut down successful.") != std::string::npos; },
      120))
      << pt::ReadText(install_ + "/tarvel.log");
}

// A fatal error (a folder without the game's files) shows its message in a
// box titled with the game's name that stays until OK is pressed; then the
// program ends. The box takes the keys when it appears, with or without a
// window manager: Return presses OK with the pointer off the box.
class XvfbFatalErrorTest : public XvfbGameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(XvfbFatalErrorTest, MessageTakesTheKeysAndStaysUntilOkIsPressed) {
  x::WindowManager wm;
  if (std::string(GetParam()) == "openbox") {
    if (!x::HaveOpenbox()) GTEST_SKIP() << "no openbox: scripts/install-deps installs it";
    std::string why;
    ASSERT_TRUE(wm.Start(display_, {"/usr/bin/openbox", "--sm-disable"}, &why)) << why;
  }
  // Where no window will be: keys go to the focus, not under the pointer.
  XTestFakeMotionEvent(display_, -1, 0, 0, CurrentTime);
  XFlush(display_);
  pt::ReleaseClock();
  const std::string empty = work_ + "/empty";
  fs::create_directories(empty);
  const std::string engine = fs::canonical(install_ + "/tarvel30x").string();
  const pid_t pid = Start(engine, empty, RealDisplayEnvironment(), work_ + "/engine.out");
  ASSERT_GT(pid, 0);
  children_.push_back(pid);
  Window box = 0;
  // The box is a process of its own: a test that fails leaves it to no one.
  struct CloseBox {
    Display* display;
    ~CloseBox() {
      x::QuietErrors quiet(display);
      if (Window w = x::FindShown(display, "Kestrelmoor")) XKillClient(display, w);
    }
  } closeBox{display_};
  ASSERT_TRUE(Await([&] { return (box = x::FindShown(display_, "Kestrelmoor")) != 0; }, 120))
      << pt::ReadText(work_ + "/engine.out");
  const std::string said = pt::ReadText(work_ + "/engine.out");
  EXPECT_NE(said.find("Reading local resource list failed"), std::string::npos) << said;
  auto focused = [&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == box;
  };
  ASSERT_TRUE(Await(focused, 20)) << "the box does not have the focus";
  x::Box where;
  ASSERT_TRUE(x::ClientBox(display_, box, &where));
  EXPECT_TRUE(where.Within(screenW_, screenH_)) << where.Describe();
  // It waits for the player.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended without waiting for OK";
  ASSERT_NE(x::FindShown(display_, "Kestrelmoor"), 0u);

  const KeyCode enter = XKeysymToKeycode(display_, XK_Return);
  XTestFakeKeyEvent(display_, enter, True, CurrentTime);
  XTestFakeKeyEvent(display_, enter, False, CurrentTime);
  XFlush(display_);
  ASSERT_TRUE(Ends(pid, 30, &status)) << "the program did not end after Return";
  // A fatal error ends the program with 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << pt::ReadText(work_ + "/engine.out");
  EXPECT_EQ(x::FindShown(display_, "Kestrelmoor"), 0u);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, XvfbFatalErrorTest, ::testing::Values("none", "openbox"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "none" ? "WithoutOne" : "Openbox";
                         });

}  // namespace
}  // namespace demo
