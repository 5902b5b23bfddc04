// The real launcher on an X server (one of its own, started by ctest, on a
// screen larger than the headless desktop): the same clicks and keys are
// given first to the launcher in this process, whose pictures are the
// goldens (each window's own pixels: without a compositor the alpha is not
// applied), then through XTest to the real program, whose screen must show
// them. A first run without the settings key: every list of the settings
// dialog opened with the mouse and with the keyboard, every preset, a save,
// the dialog again with the key, and a message box. Then, under window
// managers (twm, openbox) and without one, where the windows come up and
// stay, read from the X server.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/app/frm_launcher.h"
#include "launcher/app/settings_dialog.h"
#include "launcher/app/settings_link.h"
#include "launcher/skin/golden.h"
#include "launcher/skin/sk_titlebar.h"
#include "platform/display_sdl/display_sdl.h"
#include "platform/forms/appevnts.h"
#include "platform/win32/presenter.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"
#include "tools/media_trailer_writer.h"
#include "tools/video_writer.h"

// Last: the X headers define words (None, Bool, Status) as macros.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/win32/x_window_manager.h"

namespace launcher {
namespace {

namespace pt = platform::testing;
namespace x = platform::testing::x;
namespace fs = std::filesystem;
using forms::Application;

constexpr const char* kXml = R"(<?xml version="1.0"?>
<launcherstr><default>
  <main><caption>Kestrelmoor</caption><pathreg>InstallPath</pathreg><exe>tarvel30x.exe</exe>
    <savegame>Kestrelmoor</savegame><startgame>Start</startgame><settings>Settings</settings>
    <addinst>Add-on</addinst><addsetup>addon.exe</addsetup></main>
  <msg><csdef>The add-on was not found.</csdef></msg>
  <settings><caption>Settings</caption><deflang>System language</deflang>
    <vperf>Highest</vperf><vperf>High</vperf><vperf>Medium</vperf><vperf>Low</vperf><vperf>Custom</vperf>
    <aa>Off</aa><aa>2x</aa><aa>4x</aa><sbuf0>Sound buffer size:</sbuf0><sbuf1>(Keep as low as possible)</sbuf1>
    <resrec>recommended</resrec><resstd>standard</resstd></settings>
</default></launcherstr>
)";

struct Shown {
  int x = 0, y = 0;
  pt::Picture picture;
  std::vector<bool> inside;  // pixels of a window (the rest is the desktop's)
};

// One step of the walk: done in this process first, then replayed on the
// real program. Positions are the screen's of this process.
struct Step {
  enum Kind { Move, Click, Key, Shot } kind = Move;
  int x = 0, y = 0;
  WPARAM key = 0;
  std::string name;
  Shown want;
};

Step MakeStep(Step::Kind kind, int x = 0, int y = 0, WPARAM key = 0) {
  Step step;
  step.kind = kind;
  step.x = x;
  step.y = y;
  step.key = key;
  return step;
}

// The headless screen as the X server shows it: every visible top-level
// window's own pixels in their order, bottom first.
Shown Screen() {
  std::vector<platform::TopLevelWindowInfo> shown;
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (HWND h : platform::TopLevelWindowsInZOrder()) {
    platform::TopLevelWindowInfo info;
    if (!platform::GetTopLevelWindowInfo(h, &info) || !info.visible || !info.pixels) continue;
    x0 = std::min(x0, info.x), y0 = std::min(y0, info.y);
    x1 = std::max(x1, info.x + info.width), y1 = std::max(y1, info.y + info.height);
    shown.push_back(info);
  }
  Shown s;
  if (shown.empty()) return s;
  s.x = x0;
  s.y = y0;
  s.picture.width = x1 - x0;
  s.picture.height = y1 - y0;
  const size_t count = static_cast<size_t>(s.picture.width) * static_cast<size_t>(s.picture.height);
  s.picture.pixels.assign(count, 0);
  s.inside.assign(count, false);
  for (const platform::TopLevelWindowInfo& w : shown) {
    for (int y = 0; y < w.height; ++y) {
      for (int x = 0; x < w.width; ++x) {
        if (w.region && !platform::RegionHolds(w.region, x, y)) continue;
        const size_t at = static_cast<size_t>(w.y - y0 + y) * static_cast<size_t>(s.picture.width) + (w.x - x0 + x);
        s.picture.pixels[at] = w.pixels[static_cast<size_t>(y) * static_cast<size_t>(w.width) + x] & 0xFFFFFF;
        s.inside[at] = true;
      }
    }
  }
  return s;
}

// This process shows its windows on the X server while the object lives;
// then the display stops and the video driver setting is as it was.
class OnTheXServer {
 public:
  OnTheXServer() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver) driver_ = driver;
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  ~OnTheXServer() {
    platform::display::Stop();
    if (driver_.empty()) {
      unsetenv("SDL_VIDEODRIVER");
    } else {
      setenv("SDL_VIDEODRIVER", driver_.c_str(), 1);
    }
  }
  OnTheXServer(const OnTheXServer&) = delete;
  OnTheXServer& operator=(const OnTheXServer&) = delete;
  bool Start(std::string* error) { return platform::display::Start(error); }

 private:
  std::string driver_;
};

class LauncherXvfbTest : public pt::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X display: run under with_x_server (cmake/with_x_server.cpp)";
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (HasFailure() && !output_.empty()) std::printf("The launcher's output:\n%s\n", pt::ReadText(output_).c_str());
    if (display_) XCloseDisplay(display_);
    Application->Reset();
    pt::SetProgramPath("");
    PlatformTest::TearDown();
  }

  // The game's folder as the registry names it (C:\Game, with an engine
  // file in it) and an empty folder for the launcher; their paths.
  void InstallGame(std::string* prog, std::string* install) {
    *prog = root_ + "/prog";
    *install = root_ + "/drives/c/Game";
    fs::create_directories(*prog);
    fs::create_directories(*install);
    pt::WriteText(*install + "/tarvel30x", "engine");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kSettingsKey, &key), ERROR_SUCCESS);
    const char folder[] = "C:\\Game";
    RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof folder);
    RegCloseKey(key);
  }

  // The game installed, and the real launcher with its words and no video
  // in the folder `prog`.
  void InstallLauncher(std::string* prog) {
    std::string install;
    ASSERT_NO_FATAL_FAILURE(InstallGame(prog, &install));
    testkit::Bytes program;
    ASSERT_TRUE(testkit::ReadFileBytes(TARVEL_LAUNCHER_PATH, &program));
    ASSERT_TRUE(testkit::WriteFileBytes(*prog + "/launcher", testkit::AppendMediaTrailer(program, {})));
    fs::permissions(*prog + "/launcher", fs::perms::owner_all);
    pt::WriteText(*prog + "/launcher.xml", kXml);
  }

  // Where the middle of a control is on its form.
  static POINT Offset(forms::TControl* control, forms::TCustomForm* on) {
    const forms::TPoint c = control->ClientToScreen(forms::Point(control->Width() / 2, control->Height() / 2));
    return POINT{c.X - on->Left(), c.Y - on->Top()};
  }

  // ---- This process ----
  static void Settle() {
    for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  }
  // The launcher's form and its settings dialog, made and shown here, with
  // no video resumed behind them.
  static TfrmLauncher* ShowLauncher(TfrmSettings** dialog) {
    Application->Reset();
    auto* form = Application->CreateForm<TfrmLauncher>();
    form->resumeVideo = false;
    *dialog = static_cast<TfrmSettings*>(CreateSettingsForm(form));
    form->frmSettings = *dialog;
    form->Show();
    Settle();
    return form;
  }
  // Where injected positions are counted from: the window with the
  // capture, else the active one.
  static POINT InputOrigin() {
    HWND target = GetCapture();
    while (target && GetParent(target)) target = GetParent(target);
    if (!target) target = GetActiveWindow();
    POINT origin{0, 0};
    ClientToScreen(target, &origin);
    return origin;
  }
  void DoMove(int x, int y) {
    steps_.push_back(MakeStep(Step::Move, x, y));
    const POINT o = InputOrigin();
    pt::InjectMouseMove(x - o.x, y - o.y);
    Settle();
  }
  // Recorded only: the caller does in this process what the click does.
  void RecordClick(forms::TControl* control) {
    const forms::TPoint c = control->ClientToScreen(forms::Point(control->Width() / 2, control->Height() / 2));
    steps_.push_back(MakeStep(Step::Click, c.X, c.Y));
  }
  void DoClickAt(int x, int y) {
    steps_.push_back(MakeStep(Step::Click, x, y));
    const POINT o = InputOrigin();
    pt::InjectMouseMove(x - o.x, y - o.y);
    pt::InjectClick(pt::Button::Left, x - o.x, y - o.y);
    Settle();
  }
  void DoClick(forms::TControl* control) {
    const forms::TPoint c = control->ClientToScreen(forms::Point(control->Width() / 2, control->Height() / 2));
    DoClickAt(c.X, c.Y);
  }
  // An item of a dropped-down list.
  void DoClickItem(forms::TCustomComboBox* box, int index) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(box->Handle(), &info));
    ASSERT_NE(info.hwndList, nullptr) << "the list is not down";
    RECT r;
    GetWindowRect(info.hwndList, &r);
    // Near the list's right end: off the save button, whose hover would
    // follow only the headless pointer once the list is gone.
    DoClickAt(r.right - 12, r.top + 1 + index * box->ItemHeight() + box->ItemHeight() / 2);
  }
  void DoKey(WPARAM key) {
    steps_.push_back(MakeStep(Step::Key, 0, 0, key));
    pt::InjectKey(key);
    Settle();
  }
  // A picture the real screen must show; a golden one when named so.
  void DoShot(const std::string& name, bool golden) {
    Settle();
    Step step = MakeStep(Step::Shot);
    step.name = name;
    step.want = Screen();
    ASSERT_GT(step.want.picture.width, 0);
    if (golden) {
      EXPECT_TRUE(skin::testing::MatchesGolden(step.want.picture, "xvfb_" + name));
    }
    steps_.push_back(std::move(step));
  }

  // ---- The real program ----
  pt::Picture Grab(int x, int y, int w, int h) {
    pt::Picture p;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = w;
    p.height = h;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) p.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
  }
  // Whether the screen shows `want` at its place moved by (dx, dy), polled
  // for up to 20 s of real time; the last screenshot is kept beside the
  // test either way.
  ::testing::AssertionResult ScreenShows(const Shown& want, int dx, int dy, const std::string& name) {
    pt::Picture shot;
    int differ = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      shot = Grab(want.x + dx, want.y + dy, want.picture.width, want.picture.height);
      differ = 0;
      for (size_t i = 0; i < shot.pixels.size() && i < want.picture.pixels.size(); ++i) {
        if (want.inside[i] && shot.pixels[i] != want.picture.pixels[i]) ++differ;
      }
      if (!shot.pixels.empty() && differ == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    pt::SavePng(shot, std::string(TARVEL_GOLDEN_OUT) + "/xvfb_" + name + ".screen.png");
    if (!shot.pixels.empty() && differ == 0) return ::testing::AssertionSuccess();
    pt::SavePng(want.picture, std::string(TARVEL_GOLDEN_OUT) + "/xvfb_" + name + ".headless.png");
    std::string windows;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, children[i], &a)) continue;
        windows += " (" + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
                   std::to_string(a.height) + (a.map_state == IsViewable ? " shown)" : " hidden)");
      }
      XFree(children);
    }
    return ::testing::AssertionFailure() << name << ": " << differ << " pixels differ from the headless picture;"
                                         << " windows:" << windows;
  }
  void RealMove(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }
  void RealClick(int x, int y) {
    RealMove(x, y);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  // Clicks at (x, y) on the screen once a click there reaches `w`: a window
  // just closed may still have its window manager's frame over the point.
  ::testing::AssertionResult ClickOn(Window w, int x, int y) {
    if (!x::Await([&] { return x::Receives(display_, w, x, y); }, 20)) {
      return ::testing::AssertionFailure() << "a click at " << x << "," << y << " does not reach window " << w
                                           << "; windows:" << x::DescribeScreen(display_);
    }
    RealClick(x, y);
    return ::testing::AssertionSuccess();
  }
  void RealKey(WPARAM key) {
    KeySym sym = NoSymbol;
    switch (key) {
      case VK_F4: sym = XK_F4; break;
      case VK_UP: sym = XK_Up; break;
      case VK_DOWN: sym = XK_Down; break;
      case VK_RETURN: sym = XK_Return; break;
      case VK_ESCAPE: sym = XK_Escape; break;
      default: break;
    }
    ASSERT_NE(sym, static_cast<KeySym>(NoSymbol)) << key;
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

  // The real launcher of the game folder `prog` on the X server (not SDL's
  // dummy driver), as child_.
  bool SpawnLauncher(const std::string& prog) {
    const std::string bin = fs::path(TARVEL_LAUNCHER_PATH).parent_path().string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("SDL_VIDEODRIVER=", 0) != 0 && v.rfind("LSAN_OPTIONS=", 0) != 0) env.push_back(v);
    }
    env.push_back("LD_LIBRARY_PATH=" + bin);
    env.push_back(std::string("LSAN_OPTIONS=suppressions=") + TARVEL_LSAN_SUPPRESSIONS);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string path = prog + "/launcher";
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // Its own output, not this test's: a pipe it held open would keep the
    // run's reader waiting if this test ended first.
    output_ = root_ + "/launcher-output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const bool spawned = posix_spawn(&child_, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    for (const char* fd : {"/1", "/2"}) {
      std::error_code ignored;
      EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(child_) + "/fd" + fd, ignored),
                fs::read_symlink(std::string("/proc/self/fd") + fd, ignored))
          << "the launcher writes to this test's " << (fd[1] == '1' ? "stdout" : "stderr");
    }
    return spawned;
  }

  Display* display_ = nullptr;
  pid_t child_ = 0;
  std::string output_;  // the launcher's stdout and stderr
  std::vector<Step> steps_;
};

TEST_F(LauncherXvfbTest, ClickedThroughAsAPlayerWouldOnALargerScreen) {
  std::string prog, install;
  ASSERT_NO_FATAL_FAILURE(InstallGame(&prog, &install));
  pt::WriteText(install + "/resource.907", "volume");
  // The real launcher with a video of one frame: the picture stands still.
  testkit::VideoSpec recipe;
  recipe.width = recipe.height = 400;
  recipe.frames = 1;
  recipe.paint = [](int, testkit::Picture& p) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.Set(x, y, x * 255 / p.width, y * 255 / p.height, 96, 255);
  };
  testkit::MediaTrailer media;
  media.video = testkit::BuildVideo(recipe);
  testkit::Bytes program;
  ASSERT_TRUE(testkit::ReadFileBytes(TARVEL_LAUNCHER_PATH, &program));
  ASSERT_TRUE(testkit::WriteFileBytes(prog + "/launcher", testkit::AppendMediaTrailer(program, media)));
  fs::permissions(prog + "/launcher", fs::perms::owner_all);
  pt::WriteText(prog + "/launcher.xml", kXml);
  pt::SetSetting("shell.record", "1");

  // ---- The walk in this process, on the headless 1024 x 768 desktop ----
  pt::SetProgramPath(prog + "/launcher");
  pt::TakeClock(10000);
  TfrmSettings* dialog = nullptr;
  TfrmLauncher* form = ShowLauncher(&dialog);
  ASSERT_NE(form->binkThread, nullptr);
  ASSERT_TRUE(form->binkThread->Step());
  Settle();
  const POINT headlessLauncher{form->Left(), form->Top()};
  EXPECT_EQ(headlessLauncher.x, (1024 - 400) / 2);
  // What the settings button does, without its modal loop.
  auto openSettings = [&] {
    RecordClick(form->btnSettings);
    form->SetButtonsVisible(false);
    dialog->SetBounds(form->Left(), form->Top() + form->Height() - dialog->Height() + 1, form->Width(),
                      dialog->Height());
    dialog->Show();
    Settle();
  };
  auto saveSettings = [&](const std::string& name) {
    DoClick(dialog->btnSave);
    ASSERT_EQ(dialog->ModalResult(), forms::mrOk);
    dialog->Hide();
    ShowWindow(form->Handle(), SW_SHOW);  // active again, as after the modal loop
    form->SetButtonsVisible(true);
    // The launcher with its buttons again, before the next click.
    DoShot(name, false);
  };
  // Where the pointer rests: off every window, and on the dialog where no
  // control reacts to it.
  DoMove(5, 5);
  DoShot("launcher", true);
  HKEY settingsKey = nullptr;
  ASSERT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &settingsKey), ERROR_SUCCESS);
  openSettings();
  const int restX = dialog->Left() + 300, restY = dialog->Top() + 296;
  DoMove(restX, restY);
  DoShot("settings_first", true);

  // Each list with the mouse (a golden picture) and with the keyboard.
  struct List {
    skin::TskComboBox* box;
    const char* name;
    int clicked;
  };
  for (const List& list : {List{dialog->cbLang, "lang", 1}, List{dialog->cbVideoRes, "res", 1}}) {
    DoClick(list.box);
    DoShot(std::string("list_") + list.name, true);
    DoClickItem(list.box, list.clicked);
    EXPECT_EQ(list.box->ItemIndex(), list.clicked);
    DoKey(VK_F4);
    DoShot(std::string("list_") + list.name + "_keys", false);
    EXPECT_TRUE(list.box->DroppedDown());
    DoKey(VK_UP);
    DoKey(VK_RETURN);
    EXPECT_EQ(list.box->ItemIndex(), list.clicked - 1);
    // Closed before the next click, which the list would take.
    DoShot(std::string("list_") + list.name + "_chosen", false);
  }
  // Every preset: the first four with the mouse, the custom one by keys.
  for (int preset = 0; preset < 4; ++preset) {
    DoClick(dialog->cbVideoP);
    if (preset == 0) DoShot("list_perf", true);
    DoClickItem(dialog->cbVideoP, preset);
    DoMove(restX, restY);
    DoShot("preset_" + std::to_string(preset), true);
  }
  DoKey(VK_F4);
  DoShot("list_perf_keys", false);
  DoKey(VK_DOWN);
  DoKey(VK_RETURN);
  ASSERT_EQ(dialog->cbVideoP->ItemIndex(), 4);
  DoShot("preset_4", true);
  // The custom controls now take input.
  DoClick(dialog->cbAA);
  DoShot("list_aa", true);
  DoClickItem(dialog->cbAA, 2);
  DoKey(VK_F4);
  DoShot("list_aa_keys", false);
  DoKey(VK_UP);
  DoKey(VK_RETURN);
  DoShot("list_aa_chosen", false);
  DoClick(dialog->cbPE);
  DoClick(dialog->cbSoundBuffer);
  DoShot("list_sound", true);
  DoClickItem(dialog->cbSoundBuffer, 2);
  DoKey(VK_F4);
  DoShot("list_sound_keys", false);
  DoKey(VK_DOWN);
  DoKey(VK_RETURN);
  DoMove(restX, restY);
  DoShot("settings_chosen", true);
  saveSettings("saved_first");
  // Opened again, from the key the save made.
  openSettings();
  DoMove(restX, restY);
  DoShot("settings_saved", true);
  EXPECT_EQ(dialog->cbVideoP->ItemIndex(), 4);
  EXPECT_EQ(dialog->cbSoundBuffer->ItemIndex(), 3);
  saveSettings("saved_again");
  // A message box: the add-on is on no drive.
  forms::TApplicationEvents events(nullptr);
  events.OnMessage = [&](MSG& msg, bool& handled) {
    if (msg.message != WM_USER + 81) return;
    handled = true;
    // Onto the box's text, off the button that opened it: that button's
    // hover would otherwise show on the screen or not by the timing alone.
    RECT box;
    GetWindowRect(GetActiveWindow(), &box);
    DoMove((box.left + box.right) / 2, box.top + 40);
    DoShot("msgbox", true);
    steps_.push_back(MakeStep(Step::Key, 0, 0, VK_RETURN));
    pt::InjectKey(VK_RETURN);
  };
  Application->HookMessages(&events);
  pt::InjectMessage(WM_USER + 81, 0, 0, timeGetTime() + 200);
  DoClick(form->btnAddInst);
  Application->UnhookMessages(&events);
  ASSERT_EQ(steps_.back().kind, Step::Key);
  RecordClick(form->btnClose);
  delete dialog;
  delete form;
  Application->Reset();
  pt::ReleaseClock();
  pt::SetProgramPath("");
  // The real program starts without the settings key, as this one did.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);

  // ---- The real program, on the X server's larger screen ----
  const int screenW = DisplayWidth(display_, DefaultScreen(display_));
  const int screenH = DisplayHeight(display_, DefaultScreen(display_));
  ASSERT_GT(screenW, 1024) << "the X screen must be larger than the headless desktop";
  // Centred on the real screen: every window moves by the same amount.
  const int dx = (screenW - 400) / 2 - headlessLauncher.x, dy = (screenH - 400) / 2 - headlessLauncher.y;
  ASSERT_TRUE(SpawnLauncher(prog));

  for (const Step& step : steps_) {
    switch (step.kind) {
      case Step::Move: RealMove(step.x + dx, step.y + dy); break;
      case Step::Click: RealClick(step.x + dx, step.y + dy); break;
      case Step::Key: RealKey(step.key); break;
      case Step::Shot: ASSERT_TRUE(ScreenShows(step.want, dx, dy, step.name)); break;
    }
  }
  std::string saved = pt::ReadText(root_ + "/registry/HKEY_CURRENT_USER.reg");
  EXPECT_NE(saved.find("\"Performance\"=dword:00000004"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"Antialiasing\"=dword:00000002"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"PostEffects\"=dword:00000001"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"Shadows\"=dword:00000000"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"SoundBuffer\"=dword:00000005"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\"Language\""), std::string::npos) << saved;

  int status = -1;
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (waitpid(child_, &status, WNOHANG) == child_) {
      child_ = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(child_, 0) << "the launcher did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Under a real window manager (twm): the minimise button of a skinned main
// form iconifies its X window, the application's other window goes too, and
// both come back when the window manager restores it and when the program
// does; it minimises again each time. Only the main window asks for a
// taskbar entry.
TEST_F(LauncherXvfbTest, MinimiseButtonIconifiesUnderAWindowManager) {
  if (access("/usr/bin/twm", X_OK) != 0) GTEST_SKIP() << "no twm: scripts/install-deps installs it";
  // Windows where they ask to be, without title bars.
  const std::string rc = root_ + "/twmrc";
  // The server's built-in font: twm ends when its fonts are missing.
  pt::WriteText(rc,
                "NoTitle\nRandomPlacement\nUsePPosition \"on\"\nBorderWidth 0\nNoGrabServer\n"
                "TitleFont \"fixed\"\nMenuFont \"fixed\"\nIconFont \"fixed\"\nResizeFont \"fixed\"\n"
                "IconManagerFont \"fixed\"\n");
  x::WindowManager twm;
  std::string why;
  ASSERT_TRUE(twm.Start(display_, {"/usr/bin/twm", "-f", rc}, &why)) << why;

  OnTheXServer server;
  // Whatever ends the test: the forms go before the program's end (the
  // application would free the main form after the screen's list), and
  // before the display closes.
  struct Cleanup {
    forms::TForm* forms[2] = {nullptr, nullptr};
    ~Cleanup() {
      for (forms::TForm* f : forms) delete f;
      Application->Reset();
    }
  } cleanup;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  Application->Reset();
  auto* main = Application->CreateForm<forms::TForm>();
  cleanup.forms[1] = main;
  main->BorderStyle = forms::TFormBorderStyle::bsNone;
  main->SetBounds(100, 100, 300, 140);
  auto* bar = new skin::TskTitleBar(main);
  bar->SetParent(main);
  bar->SetUIStyle(skin::TskUIStyle::Ocean);
  auto* other = new forms::TForm(nullptr);
  cleanup.forms[0] = other;
  other->BorderStyle = forms::TFormBorderStyle::bsNone;
  other->SetBounds(500, 100, 120, 80);
  other->Show();
  main->Show();

  auto xWindow = [](forms::TCustomForm* form) -> Window {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* w = platform::display::WindowOf(form->Handle());
    return w && SDL_GetWindowWMInfo(w, &info) ? info.info.x11.window : 0;
  };
  auto viewable = [&](Window w) {
    XWindowAttributes a;
    return w && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  };
  const Atom wmState = XInternAtom(display_, "WM_STATE", False);
  auto iconic = [&](Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool yes = false;
    if (XGetWindowProperty(display_, w, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count >= 1) {
      yes = reinterpret_cast<unsigned long*>(data)[0] == IconicState;
    }
    if (data) XFree(data);
    return yes;
  };
  // Handles messages until the condition holds (20 s of real time at most).
  auto await = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      while (Application->ProcessMessage()) {
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  Window mainX = 0, otherX = 0;
  ASSERT_TRUE(await([&] {
    mainX = xWindow(main), otherX = xWindow(other);
    return viewable(mainX) && viewable(otherX);
  }));
  const Atom netState = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom skip = XInternAtom(display_, "_NET_WM_STATE_SKIP_TASKBAR", False);
  auto skipsTaskbar = [&](Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool yes = false;
    if (XGetWindowProperty(display_, w, netState, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      for (unsigned long i = 0; i < count; ++i) yes |= reinterpret_cast<Atom*>(data)[i] == skip;
    }
    if (data) XFree(data);
    return yes;
  };
  EXPECT_FALSE(skipsTaskbar(mainX));
  EXPECT_TRUE(skipsTaskbar(otherX));

  auto clickMinimise = [&] {
    forms::TRect r;
    for (int i = 0; i < bar->ButtonCount(); ++i) {
      if (bar->Buttons(i)->ButtonType() == skin::TskTitleBarBtnType::skMin) r = bar->ButtonRect(i);
    }
    const forms::TPoint c = bar->ClientToScreen(forms::Point(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    RECT origin;
    GetWindowRect(main->Handle(), &origin);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, mainX, DefaultRootWindow(display_), c.X - origin.left, c.Y - origin.top, &x, &y,
                          &child);
    RealClick(x, y);
  };
  auto minimised = [&] {
    return iconic(mainX) && !viewable(mainX) && !viewable(otherX) && Application->Minimized() &&
           IsIconic(main->Handle());
  };
  auto restored = [&] {
    return !iconic(mainX) && viewable(mainX) && viewable(otherX) && !Application->Minimized() &&
           !IsIconic(main->Handle());
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    clickMinimise();
    ASSERT_TRUE(await(minimised)) << "iconic " << iconic(mainX) << ", main shown " << viewable(mainX)
                                  << ", other shown " << viewable(otherX);
    if (round == 1) {
      Application->Restore();
    } else {
      // Restored by the window manager, as from its icon.
      XMapRaised(display_, mainX);
      XFlush(display_);
    }
    ASSERT_TRUE(await(restored)) << "iconic " << iconic(mainX) << ", main shown " << viewable(mainX)
                                 << ", other shown " << viewable(otherX);
    // The bar settles (the pointer leaves its button) before the next click.
    RealMove(0, 0);
  }
}

// What the window procedure was told of its window's moves.
std::vector<POINT> g_moves;
LRESULT CALLBACK RecordMoves(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOVE) g_moves.push_back(POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))});
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Under openbox, which frames a window when it is shown: the window stays
// where the program put it, and the program hears of no move. (SDL read
// the move made before the window was shown through the new frame, and
// reported the window twice as far from the corner; the layer moved it
// there for real.)
TEST_F(LauncherXvfbTest, AWindowFramedWhenShownStaysWhereItWasPut) {
  if (!x::HaveOpenbox()) GTEST_SKIP() << "no openbox: scripts/install-deps installs it";
  x::WindowManager wm;
  std::string why;
  ASSERT_TRUE(wm.Start(display_, {"/usr/bin/openbox", "--sm-disable"}, &why)) << why;
  OnTheXServer server;
  struct Cleanup {
    HWND window = nullptr;
    ~Cleanup() {
      if (window) DestroyWindow(window);
    }
  } cleanup;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordMoves;
  wc.lpszClassName = "MOVES";
  RegisterClassA(&wc);
  auto pump = [] {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  };
  const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
  // Whether SDL reads the stale move after the frame is made is a matter
  // of timing: a few windows, one after another.
  const POINT places[] = {{300, 200}, {520, 310}, {90, 600}, {700, 140}, {260, 450}, {610, 520}};
  for (const POINT& at : places) {
    SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
    g_moves.clear();
    cleanup.window = CreateWindowExA(0, "MOVES", "Placed", WS_POPUP | WS_VISIBLE, at.x, at.y, 240, 120, nullptr,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(cleanup.window, nullptr);
    // Shown and framed (openbox sets the frame's extents once it manages it).
    auto framed = [&] {
      pump();
      Window w = x::FindShown(display_, "Placed");
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const bool yes = w && XGetWindowProperty(display_, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                               &after, &data) == Success && count == 4;
      if (data) XFree(data);
      return yes;
    };
    ASSERT_TRUE(x::Await(framed, 20));
    // Every event of the showing handled.
    for (int i = 0; i < 10; ++i) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    x::Box inside;
    ASSERT_TRUE(x::ClientBox(display_, x::FindShown(display_, "Placed"), &inside));
    EXPECT_EQ(inside.x, at.x);
    EXPECT_EQ(inside.y, at.y);
    RECT r;
    GetWindowRect(cleanup.window, &r);
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
    for (const POINT& p : g_moves) EXPECT_TRUE(p.x == at.x && p.y == at.y) << "told of a move to " << p.x << "," << p.y;
    DestroyWindow(std::exchange(cleanup.window, nullptr));
    ASSERT_TRUE(x::Await([&] { pump(); return !x::FindShown(display_, "Placed"); }, 20));
  }
}

// The real launcher with and without a window manager: its window comes up
// whole on the screen and centred on it, the settings dialog over its foot
// and the message dialog centred on it, each whole on the screen; where
// each went is read from the X server. (A window shown at one place and
// moved after stays where it was first shown under a window manager.)
class LauncherPlacementTest : public LauncherXvfbTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LauncherPlacementTest, WindowsComeUpWholeOnTheScreenWhereTheyBelong) {
  x::WindowManager wm;
  if (!x::Have(GetParam())) GTEST_SKIP() << "no " << GetParam() << ": scripts/install-deps installs it";
  std::string why;
  ASSERT_TRUE(x::StartWindowManager(&wm, display_, GetParam(), root_, &why)) << why;
  std::string prog;
  ASSERT_NO_FATAL_FAILURE(InstallLauncher(&prog));
  pt::SetSetting("shell.record", "1");

  // Where the buttons are on each window: the same forms, headless.
  pt::SetProgramPath(prog + "/launcher");
  TfrmSettings* dialog = nullptr;
  TfrmLauncher* form = ShowLauncher(&dialog);
  const POINT settingsAt = Offset(form->btnSettings, form), addOnAt = Offset(form->btnAddInst, form);
  const POINT closeAt = Offset(form->btnClose, form);
  dialog->Show();
  Settle();
  const POINT saveAt = Offset(dialog->btnSave, dialog);
  const int dialogHeight = dialog->Height();
  delete dialog;
  delete form;
  Application->Reset();
  pt::SetProgramPath("");

  const int screenW = DisplayWidth(display_, DefaultScreen(display_));
  const int screenH = DisplayHeight(display_, DefaultScreen(display_));
  ASSERT_TRUE(SpawnLauncher(prog));

  // A window's inside and all of it that shows, once shown under `title`
  // with its inside where `placed` wants it.
  struct Placed {
    x::Box inside, whole;
  };
  auto await = [&](const std::string& title, const std::function<bool(const x::Box&)>& placed, Placed* got) {
    return x::Await(
        [&] {
          const Window w = x::FindShown(display_, title);
          return w && x::ClientBox(display_, w, &got->inside) && x::FrameBox(display_, w, &got->whole) &&
                 placed(got->inside) && got->whole.Within(screenW, screenH);
        },
        20);
  };
  Placed launcher;
  const x::Box centred{(screenW - 400) / 2, (screenH - 400) / 2, 400, 400};
  ASSERT_TRUE(await(
      "Kestrelmoor",
      [&](const x::Box& b) {
        return b.x == centred.x && b.y == centred.y && b.width == centred.width && b.height == centred.height;
      },
      &launcher))
      << "the launcher at " << launcher.inside.Describe() << ", shown whole " << launcher.whole.Describe()
      << "; windows:" << x::DescribeScreen(display_);

  // The settings dialog: the launcher's width, its foot a pixel below the
  // launcher's.
  const Window launcherX = x::FindShown(display_, "Kestrelmoor");
  ASSERT_TRUE(ClickOn(launcherX, launcher.inside.x + settingsAt.x, launcher.inside.y + settingsAt.y));
  Placed settings;
  EXPECT_TRUE(await(
      "Settings",
      [&](const x::Box& b) {
        return b.x == launcher.inside.x && b.width == 400 && b.height == dialogHeight &&
               b.y + b.height == launcher.inside.y + 400 + 1;
      },
      &settings))
      << "the settings dialog at " << settings.inside.Describe() << ", shown whole " << settings.whole.Describe()
      << "; windows:" << x::DescribeScreen(display_);
  RealClick(settings.inside.x + saveAt.x, settings.inside.y + saveAt.y);
  ASSERT_TRUE(x::Await([&] { return !x::FindShown(display_, "Settings"); }, 20)) << "the settings dialog stays";

  // The message dialog (the add-on is on no drive), centred on the
  // launcher; Return closes it.
  ASSERT_TRUE(ClickOn(launcherX, launcher.inside.x + addOnAt.x, launcher.inside.y + addOnAt.y));
  Placed message;
  EXPECT_TRUE(await(
      "Error",
      [&](const x::Box& b) {
        return std::abs(b.x + b.width / 2 - (launcher.inside.x + 200)) <= 1 &&
               std::abs(b.y + b.height / 2 - (launcher.inside.y + 200)) <= 1;
      },
      &message))
      << "the message dialog at " << message.inside.Describe() << ", shown whole " << message.whole.Describe()
      << "; windows:" << x::DescribeScreen(display_);
  RealKey(VK_RETURN);
  ASSERT_TRUE(x::Await([&] { return !x::FindShown(display_, "Error"); }, 20)) << "the message dialog stays";

  ASSERT_TRUE(ClickOn(launcherX, launcher.inside.x + closeAt.x, launcher.inside.y + closeAt.y));
  int status = -1;
  ASSERT_TRUE(x::Await([&] { return waitpid(child_, &status, WNOHANG) == child_; }, 30)) << "the launcher did not end";
  child_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, LauncherPlacementTest, ::testing::Values("none", "openbox", "twm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return x::WindowManagerTestName(info.param);
                         });

// The settings dialog as a player uses it under window managers, read
// from the X server: its lists drop down and stay down until a choice is
// clicked (a raise that asked the window manager to activate the launcher
// took the focus from the dialog, and the list closed as it opened); it
// stays above the launcher whatever is clicked (a click on the launcher
// activated it above its modal dialog, and the player was stuck); and
// closed and opened again it comes back where it was (twm put the frame's
// corner where the inside was asked, and the dialog went down by the title
// bar each time).
class LauncherDialogTest : public LauncherXvfbTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The window manager runs, and the launcher is installed in prog_.
  void SetUp() override {
    LauncherXvfbTest::SetUp();
    if (HasFatalFailure()) return;
    if (!x::Have(GetParam())) GTEST_SKIP() << "no " << GetParam() << ": scripts/install-deps installs it";
    std::string why;
    ASSERT_TRUE(x::StartWindowManager(&wm_, display_, GetParam(), root_, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(InstallLauncher(&prog_));
  }
  void TearDown() override {
    LauncherXvfbTest::TearDown();
    wm_.Stop();
  }
  x::WindowManager wm_;
  std::string prog_;
};

TEST_P(LauncherDialogTest, SettingsStaysAboveTheLauncherWhereItWasAndItsListsStayDown) {

  // Where things are on each window: the same forms, headless.
  pt::SetProgramPath(prog_ + "/launcher");
  TfrmSettings* dialog = nullptr;
  TfrmLauncher* form = ShowLauncher(&dialog);
  const POINT settingsAt = Offset(form->btnSettings, form), quitAt = Offset(form->btnClose, form);
  dialog->Show();
  Settle();
  const POINT listAt = Offset(dialog->cbVideoP, dialog), saveAt = Offset(dialog->btnSave, dialog);
  const int itemHeight = dialog->cbVideoP->ItemHeight();
  POINT closeAt{};
  skin::TskTitleBar* bar = dialog->skForm->TitleBar();
  for (int i = 0; i < bar->ButtonCount(); ++i) {
    if (bar->Buttons(i)->ButtonType() != skin::TskTitleBarBtnType::skClose) continue;
    const forms::TRect r = bar->ButtonRect(i);
    const forms::TPoint c = bar->ClientToScreen(forms::Point(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    closeAt = POINT{c.X - dialog->Left(), c.Y - dialog->Top()};
  }
  ASSERT_GT(closeAt.x, 0) << "the dialog has no close button";
  delete dialog;
  delete form;
  Application->Reset();
  pt::SetProgramPath("");
  ASSERT_TRUE(SpawnLauncher(prog_));

  Window launcherX = 0, dialogX = 0;
  x::Box launcher, settings;
  ASSERT_TRUE(x::Await(
      [&] { return (launcherX = x::FindShown(display_, "Kestrelmoor")) && x::ClientBox(display_, launcherX, &launcher); },
      20))
      << "no launcher; windows:" << x::DescribeScreen(display_);
  // Shown above the launcher, and staying there.
  auto dialogAbove = [&] {
    dialogX = x::FindShown(display_, "Settings");
    return dialogX && x::ClientBox(display_, dialogX, &settings) && x::StackedAbove(display_, dialogX, launcherX);
  };
  auto openSettings = [&]() -> ::testing::AssertionResult {
    if (auto clicked = ClickOn(launcherX, launcher.x + settingsAt.x, launcher.y + settingsAt.y); !clicked) {
      return clicked;
    }
    if (!x::AwaitSteady(dialogAbove, 20)) return ::testing::AssertionFailure() << "the click opened nothing";
    return ::testing::AssertionSuccess();
  };
  auto closed = [&] { return x::Await([&] { return !x::FindShown(display_, "Settings"); }, 20); };
  ASSERT_TRUE(openSettings()) << "windows:" << x::DescribeScreen(display_);
  const x::Box first = settings;

  // The performance list, down until an item is clicked: three rounds.
  for (const int item : {3, 1, 2}) {
    SCOPED_TRACE(item);
    RealClick(settings.x + listAt.x, settings.y + listAt.y);
    x::Box list;
    auto down = [&] {
      const std::vector<Window> popups = x::ShownPopups(display_);
      return !popups.empty() && x::ClientBox(display_, popups.front(), &list) && list.y > settings.y + listAt.y &&
             x::StackedAbove(display_, popups.front(), dialogX) && dialogAbove();
    };
    ASSERT_TRUE(x::AwaitSteady(down, 20)) << "the list did not stay down; windows:" << x::DescribeScreen(display_);
    RealClick(list.x + list.width - 12, list.y + 1 + item * itemHeight + itemHeight / 2);
    ASSERT_TRUE(x::Await([&] { return x::ShownPopups(display_).empty(); }, 20))
        << "the list stays after a choice; windows:" << x::DescribeScreen(display_);
  }
  RealClick(settings.x + saveAt.x, settings.y + saveAt.y);
  ASSERT_TRUE(closed()) << "the dialog stays after the save";
  const std::string saved = pt::ReadText(root_ + "/registry/HKEY_CURRENT_USER.reg");
  EXPECT_NE(saved.find("\"Performance\"=dword:00000002"), std::string::npos) << saved;

  // Opened again, closed with its title bar's button, opened again: where
  // it was the first time, above the launcher.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(openSettings()) << "windows:" << x::DescribeScreen(display_);
    EXPECT_EQ(settings.Describe(), first.Describe());
    RealClick(settings.x + closeAt.x, settings.y + closeAt.y);
    ASSERT_TRUE(closed()) << "the dialog stays after its close button";
  }

  // Clicks on the launcher's part above the dialog and on the dialog: the
  // dialog stays above, with the keyboard (twm gives it to whatever window
  // is under the pointer, and the launcher passes it to its dialog).
  ASSERT_TRUE(openSettings()) << "windows:" << x::DescribeScreen(display_);
  Window focus = 0;
  auto dialogActive = [&] {
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    return dialogAbove() && (focus == dialogX || focus == PointerRoot);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RealClick(launcher.x + launcher.width / 2, launcher.y + (settings.y - launcher.y) / 2);
    ASSERT_TRUE(x::AwaitSteady(dialogActive, 20))
        << "focus " << focus << " (dialog " << dialogX << ", launcher " << launcherX << "); windows:" << x::DescribeScreen(display_);
    RealClick(settings.x + settings.width / 2, settings.y + settings.height - 8);
    ASSERT_TRUE(x::AwaitSteady(dialogActive, 20))
        << "focus " << focus << " (dialog " << dialogX << ", launcher " << launcherX << "); windows:" << x::DescribeScreen(display_);
  }
  EXPECT_EQ(settings.Describe(), first.Describe());
  RealClick(settings.x + closeAt.x, settings.y + closeAt.y);
  ASSERT_TRUE(closed()) << "the dialog stays after its close button";

  ASSERT_TRUE(ClickOn(launcherX, launcher.x + quitAt.x, launcher.y + quitAt.y));
  int status = -1;
  ASSERT_TRUE(x::Await([&] { return waitpid(child_, &status, WNOHANG) == child_; }, 30)) << "the launcher did not end";
  child_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The stacking of the root's children as the X server tells it, event by
// event: a restack is seen even when a program undoes it at once, before
// a look at the screen could catch it.
class StackWatch {
 public:
  explicit StackWatch(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    XSelectInput(d_, root_, SubstructureNotifyMask);
    XSync(d_, False);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d_, root_, &root, &parent, &children, &count)) stack_.assign(children, children + count);
    if (children) XFree(children);
  }
  ~StackWatch() {
    XSelectInput(d_, root_, NoEventMask);
    XSync(d_, True);
  }
  StackWatch(const StackWatch&) = delete;
  StackWatch& operator=(const StackWatch&) = delete;

  // Takes in the events received so far, calling `seen` after each.
  void Read(const std::function<void()>& seen) {
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == CreateNotify) {
        Remove(e.xcreatewindow.window);  // the look at the start may have seen it
        stack_.push_back(e.xcreatewindow.window);
      } else if (e.type == DestroyNotify) {
        Remove(e.xdestroywindow.window);
      } else if (e.type == ReparentNotify) {
        Remove(e.xreparent.window);
        if (e.xreparent.parent == root_) stack_.push_back(e.xreparent.window);
      } else if (e.type == CirculateNotify) {
        Remove(e.xcirculate.window);
        stack_.insert(e.xcirculate.place == PlaceOnTop ? stack_.end() : stack_.begin(), e.xcirculate.window);
      } else if (e.type == ConfigureNotify) {
        // Put back at the same place, a window keeps its order (a move or
        // a resize); anywhere else, it was restacked.
        const Window w = e.xconfigure.window;
        const int was = At(w);
        Remove(w);
        const auto above = std::find(stack_.begin(), stack_.end(), e.xconfigure.above);
        stack_.insert(above == stack_.end() ? stack_.begin() : above + 1, w);
        if (At(w) != was) restacked_.push_back(w);
      } else {
        continue;
      }
      seen();
    }
  }
  // Whether `a` is stacked above `b` now, as far as the events have told.
  bool StackedOver(Window a, Window b) const { return At(a) > At(b) && At(b) >= 0; }
  // Whether `w` was moved in the stack.
  bool Restacked(Window w) const { return std::find(restacked_.begin(), restacked_.end(), w) != restacked_.end(); }

 private:
  void Remove(Window w) { stack_.erase(std::remove(stack_.begin(), stack_.end(), w), stack_.end()); }
  int At(Window w) const {
    const auto at = std::find(stack_.begin(), stack_.end(), w);
    return at == stack_.end() ? -1 : static_cast<int>(at - stack_.begin());
  }
  Display* d_;
  Window root_;
  std::vector<Window> stack_;  // bottom first
  std::vector<Window> restacked_;
};

// A modal window is owned by the window it was opened from, and comes back
// above its disabled owner, with the keyboard, whenever the owner is
// raised: the launcher raised over its settings dialog (twm raises a
// window on a click on its title bar, and the player was stuck with a
// launcher that took no input), and the settings dialog raised over the
// box it opened (its owner was the launcher, and openbox raised the dialog
// over it on a click).
TEST_P(LauncherDialogTest, AModalWindowComesBackAboveItsRaisedOwner) {
  pt::SetProgramPath(prog_ + "/launcher");
  TfrmSettings* dialog = nullptr;
  TfrmLauncher* form = ShowLauncher(&dialog);
  const POINT settingsAt = Offset(form->btnSettings, form);
  dialog->Show();
  Settle();
  const POINT saveAt = Offset(dialog->btnSave, dialog);
  delete dialog;
  delete form;
  Application->Reset();
  pt::SetProgramPath("");
  ASSERT_TRUE(SpawnLauncher(prog_));

  Window launcherX = 0;
  x::Box launcher;
  ASSERT_TRUE(x::Await(
      [&] { return (launcherX = x::FindShown(display_, "Kestrelmoor")) && x::ClientBox(display_, launcherX, &launcher); },
      20))
      << "no launcher; windows:" << x::DescribeScreen(display_);
  // `title` shown above `owner`, with the keyboard (twm gives it to the
  // window under the pointer, and the program passes it on).
  Window focus = 0;
  auto activeAbove = [&](const std::string& title, Window owner, Window* shown) {
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    *shown = x::FindShown(display_, title);
    return *shown && x::StackedAbove(display_, *shown, owner) && (focus == *shown || focus == PointerRoot);
  };
  // The owner raised as a player's desktop raises it from under another
  // window: twm raises a frame whoever asks (as on a click on its title
  // bar), openbox a window that a taskbar asks it to activate. The raise
  // must be seen, the owner's frame moved in the stack by the window
  // manager, or the case would pass without reaching what it tests; and
  // whether the owner came above its modal window for a moment is read
  // from the server's events in order, however soon the program answers.
  const bool openbox = std::string(GetParam()) == "openbox";
  int raises = 0, ownerCameAbove = 0;
  auto raise = [&](Window owner, Window modal) {
    ++raises;
    // The other window, in a corner away from the pointer (twm gives the
    // keyboard to the window under it).
    XSizeHints at{};
    at.flags = USPosition | USSize;
    at.x = DisplayWidth(display_, DefaultScreen(display_)) - 80;
    at.y = DisplayHeight(display_, DefaultScreen(display_)) - 80;
    at.width = at.height = 40;
    const Window other =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), at.x, at.y, at.width, at.height, 0, 0, 0);
    XSetWMNormalHints(display_, other, &at);
    XMapWindow(display_, other);
    XSync(display_, False);
    const bool covered = x::Await(
        [&] { return x::TopLevel(display_, other) != other && x::StackedAbove(display_, other, modal); }, 20);
    bool restacked = false;
    if (covered) {
      StackWatch watch(display_);
      const Window frame = x::TopLevel(display_, owner), modalFrame = x::TopLevel(display_, modal);
      if (openbox) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = owner;
        e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // a taskbar's or a pager's: the player's own request
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
      } else {
        XRaiseWindow(display_, frame);
      }
      XFlush(display_);
      bool above = false;
      restacked = x::Await(
          [&] {
            watch.Read([&] { above = above || watch.StackedOver(frame, modalFrame); });
            return watch.Restacked(frame);
          },
          20);
      ownerCameAbove += above;
    }
    XDestroyWindow(display_, other);
    XSync(display_, False);
    if (!covered) {
      return ::testing::AssertionFailure() << "the other window did not come above; windows:"
                                           << x::DescribeScreen(display_);
    }
    if (!restacked) return ::testing::AssertionFailure() << GetParam() << " did not raise the owner";
    return ::testing::AssertionSuccess();
  };
  Window settingsX = 0;
  RealClick(launcher.x + settingsAt.x, launcher.y + settingsAt.y);
  ASSERT_TRUE(x::AwaitSteady([&] { return activeAbove("Settings", launcherX, &settingsX); }, 20))
      << "windows:" << x::DescribeScreen(display_);
  ASSERT_TRUE(raise(launcherX, settingsX));
  ASSERT_TRUE(x::AwaitSteady([&] { return activeAbove("Settings", launcherX, &settingsX); }, 20))
      << "focus " << focus << "; windows:" << x::DescribeScreen(display_);

  // The settings cannot be saved (a folder where the file goes): the box
  // says so, owned by the dialog.
  fs::create_directories(root_ + "/registry/HKEY_CURRENT_USER.reg");
  x::Box settings;
  ASSERT_TRUE(x::ClientBox(display_, settingsX, &settings));
  RealClick(settings.x + saveAt.x, settings.y + saveAt.y);
  Window boxX = 0;
  ASSERT_TRUE(x::AwaitSteady([&] { return activeAbove("Error", settingsX, &boxX); }, 20))
      << "windows:" << x::DescribeScreen(display_);
  Window owner = 0;
  EXPECT_TRUE(XGetTransientForHint(display_, boxX, &owner));
  EXPECT_EQ(owner, settingsX) << "the launcher is " << launcherX;
  ASSERT_TRUE(raise(settingsX, boxX));
  ASSERT_TRUE(x::AwaitSteady([&] { return activeAbove("Error", settingsX, &boxX); }, 20))
      << "focus " << focus << "; windows:" << x::DescribeScreen(display_);
  EXPECT_TRUE(x::StackedAbove(display_, settingsX, launcherX));
  RealKey(VK_RETURN);
  ASSERT_TRUE(x::Await([&] { return !x::FindShown(display_, "Error"); }, 20)) << "the box stays";
  // openbox raises a window's modal windows with it, so nothing was to be
  // brought back there; elsewhere that would be news.
  if (ownerCameAbove == 0) {
    GTEST_SKIP() << (openbox ? "expected: " : "") << GetParam()
                 << " raised no owner above its modal window, so none was brought back";
  }
  EXPECT_EQ(ownerCameAbove, raises) << "some raises did not put the owner above its modal window";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, LauncherDialogTest, ::testing::Values("openbox", "twm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return x::WindowManagerTestName(info.param);
                         });

}  // namespace
}  // namespace launcher
