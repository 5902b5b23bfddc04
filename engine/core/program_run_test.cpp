// The built engine played for its first frames in a child process, as a
// player starts it, until a timed close: what it leaves on standard error
// and in its log, and how it takes each registry setting at the ends of its
// 32-bit range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/test_support.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace fs = std::filesystem;
namespace pt = platform::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class PlayedProgramTest : public EngineTest {
protected:
    // tarvel30x on the minimal archive, closed at `closeMs` of the test clock
    // after its window was made. The loop polls and never waits: each empty
    // poll lets a millisecond pass, so a frame comes every 16 polls.
    ChildResult Play(uint32_t closeMs, const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        if (!fs::exists(WorkDir() / "resource.map"))
            WriteMinimalArchive(WorkDir());
        const fs::path input = TempDir() / "close.input";
        std::ofstream(input) << closeMs << " close\n";
        pt::SetSetting("clock.idle", "1");
        pt::SetSetting("forms.display", "headless");
        pt::SetSetting("input.tarvel30x", input.string());
        pt::SetSetting("d3d9.record", "1");
        pt::SetSetting("d3d9.report", (TempDir() / "d3d9.report").string());
        ChildOptions options;
        options.program = TARVEL30X_PATH;
        options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        return RunChild(options);
    }

    // The count of frames the log says the run drew at its shutdown; -1
    // when there is none.
    static int FramesDrawn(const std::string& log)
    {
        const size_t at = log.find(" frames drawn\nDestroying Tarvel object...\n");
        if (at == std::string::npos)
            return -1;
        const size_t begin = log.rfind('\n', at) + 1;
        return std::atoi(log.substr(begin, at - begin).c_str());
    }

    // Frames the Direct3D layer saw presented ("frame <n> ..." lines).
    int PresentedFrames()
    {
        std::ifstream in(TempDir() / "d3d9.report");
        int frames = 0;
        for (std::string line; std::getline(in, line);)
            frames += line.find(": frame ") != std::string::npos;
        return frames;
    }
};

// A whole run, start-up to shutdown, leaves nothing on standard error (the
// console of whoever started the engine); its count of frames is in the log.
TEST_F(PlayedProgramTest, RunLeavesStandardErrorEmptyAndCountsItsFramesInTheLog)
{
    const ChildResult child = Play(100);
    ASSERT_TRUE(child.exited) << child.log << child.err;
    EXPECT_EQ(child.exitCode, 0) << child.log << child.err;
    EXPECT_EQ(child.err, "");
    // Written at shutdown: every frame the main loop presented, which is all
    // the device saw but the start screen.
    const int frames = FramesDrawn(child.log);
    EXPECT_GT(frames, 0) << child.log;
    EXPECT_EQ(frames, PresentedFrames() - 1);
}

// ---- The display ------------------------------------------------------------

// A display named in the environment that cannot be opened ends the engine
// with the reason on standard error and in the log (it fell back to SDL's
// off-screen driver and played unseen for ever), also when the player names
// the video driver (any driver counted as none, and the game played without
// a window); no display at all, or a driver that shows nothing, is a
// headless run, which plays.
struct DisplayCase {
    const char* display;
    const char* wayland;
    const char* driver;
    const char* refusal; // null: plays
};

void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << "DISPLAY=\"" << c.display << "\" WAYLAND_DISPLAY=\"" << c.wayland << "\" SDL_VIDEODRIVER=\"" << c.driver
        << "\"";
}

class DisplayTest : public PlayedProgramTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayTest, ADisplayThatCannotBeOpenedEndsTheEngineAndNoneRunsHeadless)
{
    const DisplayCase c = GetParam();
    // Real windows although the test holds the clock.
    pt::SetSetting("window.display", "real");
    const ChildResult child =
        Play(100, {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}, {"SDL_VIDEODRIVER", c.driver}});
    ASSERT_TRUE(child.exited) << child.log << child.err;
    if (!c.refusal) {
        EXPECT_EQ(child.exitCode, 0) << child.log << child.err;
        EXPECT_EQ(child.err, "");
        EXPECT_GT(FramesDrawn(child.log), 0) << child.log;
        return;
    }
    EXPECT_EQ(child.exitCode, 1) << child.log << child.err;
    EXPECT_THAT(child.err, HasSubstr(c.refusal));
    EXPECT_THAT(child.log, HasSubstr(c.refusal));
    EXPECT_EQ(FramesDrawn(child.log), -1) << child.log;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayTest,
    ::testing::Values(DisplayCase{":999", "", "", "The display \":999\" cannot be opened"},
                      DisplayCase{"", "tarvel-no-compositor", "", "The display \"tarvel-no-compositor\" cannot be opened"},
                      DisplayCase{":999", "", "x11", "The display \":999\" cannot be opened"},
                      DisplayCase{":999", "tarvel-no-compositor", "wayland",
                                  "The display \"tarvel-no-compositor\" cannot be opened"},
                      DisplayCase{"", "", "", nullptr}, DisplayCase{":999", "", "dummy", nullptr},
                      DisplayCase{":999", "", "offscreen", nullptr}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) {
        const DisplayCase& c = info.param;
        std::string name = *c.display ? "X" : *c.wayland ? "Wayland" : "None";
        if (*c.driver) name += std::string("Driver_") + c.driver;
        return name;
    });

// ---- Every registry setting at the ends of its range -----------------------

// A hand-edited registry may hold any 32-bit value in any setting. Each one
// is either taken, limited where it becomes a size, a level or a count, and
// the engine plays; or the engine refuses it with its own fatal error. No
// value may trap, wrap into nonsense or make the engine allocate or wait
// without end.
const std::string kSettings[] = {"ScreenRes",    "Antialiasing",   "PerPixelLighting", "PostEffects", "Shadows",
                                 "ShadowFilter", "MusicVolume",    "DialogueVolume",   "SFXVolume",   "Subtitle",
                                 "Gamma",        "Language",       "SoundBuffer"};
const uint32_t kExtremes[] = {0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// Display modes are the adapter's: no extreme of ScreenRes names one, and
// the device refuses it.
const char* RefusalOf(const std::string& setting)
{
    return setting == "ScreenRes" ? "ERROR:\nError in function cTarvelGraphics::cTarvelGraphics\n"
                                    "Direct3D initialization failed.\n"
                                  : nullptr;
}

class RegistryExtremesTest : public PlayedProgramTest,
                             public ::testing::WithParamInterface<std::tuple<std::string, uint32_t>> {};

TEST_P(RegistryExtremesTest, EnginePlaysOrRefusesWithItsMessage)
{
    const auto [setting, value] = GetParam();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brindlewerk\\Kestrelmoor", &key), ERROR_SUCCESS);
    const DWORD data = value;
    ASSERT_EQ(RegSetValueExA(key, setting.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data),
              ERROR_SUCCESS);
    RegCloseKey(key);

    const ChildResult child = Play(100);
    ASSERT_TRUE(child.exited) << child.log << child.err;
    EXPECT_THAT(child.err, Not(HasSubstr("runtime error:")));
    EXPECT_THAT(child.err, Not(HasSubstr("Sanitizer")));
    if (const char* refusal = RefusalOf(setting)) {
        EXPECT_EQ(child.exitCode, 1) << child.log << child.err;
        EXPECT_THAT(child.log, HasSubstr(refusal));
        return;
    }
    EXPECT_EQ(child.exitCode, 0) << child.log << child.err;
    EXPECT_EQ(child.err, "");
    EXPECT_THAT(child.log, Not(HasSubstr("ERROR:")));
    EXPECT_GT(FramesDrawn(child.log), 0) << child.log;
}

INSTANTIATE_TEST_SUITE_P(EveryValue, RegistryExtremesTest,
                         ::testing::Combine(::testing::ValuesIn(kSettings), ::testing::ValuesIn(kExtremes)),
                         [](const ::testing::TestParamInfo<RegistryExtremesTest::ParamType>& info) {
                             char name[48];
                             std::snprintf(name, sizeof name, "%s_%08X", std::get<0>(info.param).c_str(),
                                           unsigned(std::get<1>(info.param)));
                             return std::string(name);
                         });

} // namespace
