// The built engine played for its first frames in a child process, as a
// player starts it, until a timed close: what it leaves on standard error
// and in its log.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/test_support.h"
#include "platform/win32/testing.h"

namespace fs = std::filesystem;
namespace pt = platform::testing;
using ::testing::HasSubstr;

namespace {

class PlayedProgramTest : public EngineTest {
protected:
    // tarvel30x on the minimal archive, closed at `closeMs` of the test clock
    // after its window was made. The loop polls and never waits: each empty
    // poll lets a millisecond pass, so a frame comes every 16 polls.
    ChildResult Play(uint32_t closeMs)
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
        options.timeoutMs = 60000;
        return RunChild(options);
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
    const std::string end = " frames drawn\nDestroying Tarvel object...\n";
    const size_t at = child.log.find(end);
    ASSERT_NE(at, std::string::npos) << child.log;
    const size_t begin = child.log.rfind('\n', at) + 1;
    const int frames = std::atoi(child.log.substr(begin, at - begin).c_str());
    EXPECT_GT(frames, 0) << child.log;
    EXPECT_EQ(frames, PresentedFrames() - 1);
}

} // namespace
