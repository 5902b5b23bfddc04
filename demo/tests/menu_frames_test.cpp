// The in-game menu of the sample game says what each entry does: its main
// page with an entry pointed at, the options page and the question before
// quitting are compared with golden frames at the default 1024 x 768 and at
// 1280 x 1024, where the menu's 1024 x 768 layout is stretched and filtered
// to the screen. golden/README.md says how to write them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demo/tests/game_run.h"
#include "platform/d3d9/golden_test_support.h"
#include "platform/win32/test_support.h"
#include "platform/win32/win32.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

struct Screen {
  uint32_t width, height;
};

// Escape opens the menu once the intro is over, the mouse rests on
// "Options" (the hand beside it) while the page fades in, then opens it;
// Escape goes back, "Quit" asks, and "yes" ends the game. Positions are on
// the 1024 x 768 layout, scaled to the screen as a player's mouse would be.
struct Input {
  int ms;
  const char* what;
  int x = -1, y = -1;
};
const Input kInput[] = {
    {8000, "key 27"},          {8100, "move", 586, 368},  {9600, "click left", 586, 368},
    {9700, "move", 900, 700},  {10800, "key 27"},         {11000, "move", 477, 445},
    {11200, "click left", 477, 445}, {11300, "move", 900, 700}, {12300, "move", 521, 401},
    {12400, "click left", 521, 401},
};

// The pages' frames (the first presented frame is 1; the test clock makes
// them the same on every machine and at both sizes), each with its number
// of draws, so that a table left behind by a changed play fails by name.
struct Shot {
  const char* name;  // golden/<name>_<width>.png
  int frame;
  int draws;
};
const Shot kShots[] = {
    {"menu_main", 595, 8},      // the backdrop, the page, the close icon, the hand, the pointer
    {"menu_options", 670, 14},  // the options page over the main page, the knobs and the tick
    {"menu_quit", 760, 9},      // the question over the main page, with its two icons
};

class MenuFramesTest : public GameTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(MenuFramesTest, MainOptionsAndQuitPagesMatchTheirGoldenFrames) {
  const Screen screen = GetParam();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kGameKey, &key), ERROR_SUCCESS);
  const DWORD resolution = screen.width << 16 | screen.height;
  RegSetValueExA(key, "ScreenRes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&resolution), sizeof resolution);
  RegCloseKey(key);

  std::string input;
  for (const Input& i : kInput) {
    input += std::to_string(i.ms) + " " + i.what;
    if (i.x >= 0)
      input += " " + std::to_string(i.x * screen.width / 1024) + " " + std::to_string(i.y * screen.height / 768);
    input += "\n";
  }
  const std::string inputPath = work_ + "/menu.input";
  pt::WriteText(inputPath, input);
  std::string list;
  for (const Shot& s : kShots) list += (list.empty() ? "" : ",") + std::to_string(s.frame);
  const std::string shots = work_ + "/shots";
  fs::create_directories(shots);
  const GameRun run = Play(inputPath, {"TARVEL_SCREENSHOTS=" + list, "TARVEL_SCREENSHOT_DIR=" + shots});
  ASSERT_TRUE(run.exited && run.exitCode == 0) << "the question's \"yes\" ends the game\n" << run.Describe();

  const std::string size = std::to_string(screen.width);
  for (const Shot& s : kShots) {
    const std::string name = std::string(s.name) + "_" + size;
    SCOPED_TRACE(name);
    ASSERT_LE(s.frame, static_cast<int>(run.frames.size())) << "the play has fewer frames";
    const Frame& frame = run.frames[s.frame - 1];
    EXPECT_TRUE(frame.Uses("ui_polaroid") && frame.draws == s.draws)
        << "frame " << s.frame << " has " << frame.draws << " draws: the table is stale";
    const std::string path = shots + "/frame-" + std::to_string(s.frame) + ".png";
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> rgba = ReadRgba(path, &width, &height);
    ASSERT_FALSE(rgba.empty()) << "no screenshot of frame " << s.frame;
    EXPECT_EQ(width, screen.width);
    EXPECT_EQ(height, screen.height);
    fs::copy_file(path, fs::path(TARVEL_GOLDEN_OUT) / (name + ".png"), fs::copy_options::overwrite_existing);
    pt::ExpectMatchesGolden(rgba, width, height, fs::path(TARVEL_GOLDEN_DIR) / (name + ".png"));
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, MenuFramesTest, ::testing::Values(Screen{1024, 768}, Screen{1280, 1024}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace demo
