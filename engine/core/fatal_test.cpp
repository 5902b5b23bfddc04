/*
 * Tests the fatal-error text for each kind, what FatalError does to the cursor and window, and the
 * names crash_log gives to exception codes. CatchFatalError returns the text a FatalError call
 * produced, and Log() holds what was printed. ProgramTest then runs the built program as a child
 * process against a minimal archive. These tests check the order of its start-up log, that a
 * failed window creation ends with 255, and that a fatal Direct3D error ends with 1 and passes its
 * text to the crash report.
 */
#include <string>

#include "engine/core/crash_log.h"
#include "engine/core/tarvel.h"
#include "engine/core/test_support.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/dxerr.h"
#include "platform/d3d9/testing.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace pt = platform::testing;

namespace {

class FatalErrorTest : public EngineTest {};

TEST_F(FatalErrorTest, TextOfEveryKind)
{
    // Read from the same error-text service the engine uses, so the expectation does not fix its
    // wording.
    const std::string description = DXGetErrorDescriptionA(D3DERR_INVALIDCALL);
    struct Case {
        int kind;
        uint32_t code;
        std::string expected;
    };
    // Covers kind 0 without and with a code, kind 1 with a known code, an unknown kind 2 that
    // keeps only the file part, and kind 1 with a code the service does not know.
    const Case cases[] = {
        {0, 0, "Error in function cTarvelResource::Read\nFile reading failed.\nFile: .\\source\\class_resource, Line: 588"},
        {0, 0x80004005u,
         "Error in function cTarvelResource::Read\nFile reading failed.\nError code: 0x80004005\n"
         "File: .\\source\\class_resource, Line: 588"},
        {1, 0x8876086Cu,
         "Error in function cTarvelResource::Read\nFile reading failed.\nDirect3D Error code: 0x8876086c, "
         "D3DERR_INVALIDCALL\n" + description + "\nFile: .\\source\\class_resource, Line: 588"},
        {2, 0x1234u, "\nFile: .\\source\\class_resource, Line: 588"},
        // A code the error-text service does not know adds no name or description.
        {1, 0x12345678u,
         "Error in function cTarvelResource::Read\nFile reading failed.\nDirect3D Error code: 0x12345678"
         "\nFile: .\\source\\class_resource, Line: 588"},
    };
    for (const Case& c : cases) {
        std::string text = CatchFatalError([&] {
            gTarvel.FatalError(c.kind, ".\\source\\class_resource", 588, "cTarvelResource::Read",
                               "File reading failed.", c.code);
        });
        EXPECT_EQ(text, c.expected) << "kind " << c.kind;
        // The printed copy must appear in the log behind "ERROR:\n" as well.
        EXPECT_NE(Log().find("ERROR:\n" + c.expected), std::string::npos);
    }
}

TEST_F(FatalErrorTest, DirectErrorAlwaysHasACode)
{
    std::string text = CatchFatalError(
        [] { gTarvel.FatalError(1, "f", 1, "a::b", "m", 0); });
    // rfind(..., 0) == 0 is a prefix test. A zero code still prints for kind 1.
    EXPECT_EQ(text.rfind("Error in function a::b\nm\nDirect3D Error code: 0x00000000", 0), 0u) << text;
}

TEST_F(FatalErrorTest, ShowsTheCursorAndMinimisesTheWindow)
{
    InitEngine();
    // Read after InitEngine, so the +1 measures only FatalError's ShowCursor(TRUE).
    int cursor = pt::CursorCounter();
    CatchFatalError([] { gTarvel.FatalError(0, "f", 1, "a::b", "m", 0); });
    EXPECT_EQ(pt::CursorCounter(), cursor + 1);
    EXPECT_TRUE(pt::GetWindowState(gMainWindow).minimised);
}

TEST(CrashLogTest, ExceptionNames)
{
    // Known codes get a name with its article; an unknown code gets fixed text without one.
    EXPECT_STREQ(ExceptionName(0xC0000005u), "an Access Violation");
    EXPECT_STREQ(ExceptionName(0xC000001Du), "an Illegal Instruction");
    EXPECT_STREQ(ExceptionName(0xC0000094u), "an Integer Divide by Zero");
    EXPECT_STREQ(ExceptionName(0x40010005u), "a Control-C");
    EXPECT_STREQ(ExceptionName(0xE06D7363u), "a Microsoft C++ Exception");
    EXPECT_STREQ(ExceptionName(0x12345678u), "Unknown exception type");
}

// ---- The program as a child process ----------------------------------------

class ProgramTest : public EngineTest {
protected:
    // Frees the test clock, writes the archive into the work directory and runs the built program.
    // The log text in endWhen is the point at which the test ends the child. Leak detection is
    // turned off for the child through ASAN_OPTIONS.
    ChildResult RunProgram(const std::string& endWhen)
    {
        // The child runs on the real clock, so its frames come.
        pt::ReleaseClock();
        WriteMinimalArchive(WorkDir());
        ChildOptions options;
        options.program = TARVEL30X_PATH;
        options.endWhenLogContains = endWhen;
        options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        return RunChild(options);
    }
};

TEST_F(ProgramTest, StartsUpAndReachesTheMainLoop)
{
    ChildResult child = RunProgram("Initializing gameplay...\n");
    EXPECT_TRUE(child.endedByTest);
    // The expected text stops at "Timer period is min " because the two periods depend on the
    // machine.
    EXPECT_EQ(child.log.rfind("-- Tarvel v3.0 runtime started.\n"
                              "Initializing window...\n"
                              "Initializing Tarvel Engine...\n"
                              "Reading configuration...\n"
                              "Timer period is min ",
                              0),
              0u)
        << child.log;
    // Each line is searched from where the previous one was found, so they must come in this
    // order. A missing line leaves `at` where it was, and the later lines are still checked.
    size_t at = 0;
    for (const char* line : {"Initializing resources...\n", "Initializing graphics...\n",
                             "Initializing physics...\n", "Initializing shader library...\n",
                             "Initializing sound...\n", "Initializing gameplay...\n"}) {
        size_t next = child.log.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << child.log;
        at = next == std::string::npos ? at : next;
    }
    EXPECT_EQ(child.log.find("ERROR"), std::string::npos);
}

TEST_F(ProgramTest, WindowThatCannotBeCreatedEndsWithMinusOne)
{
    pt::FailCreateWindow(true);
    ChildResult child = RunProgram("");
    EXPECT_TRUE(child.exited);
    // The -1 in the test's name reads back as 255 in the exit status.
    EXPECT_EQ(child.exitCode, 255);
    EXPECT_EQ(child.log,
              "-- Tarvel v3.0 runtime started.\nInitializing window...\nCreateWindowEx failed.\n"
              "Destroying Tarvel object...\nDestroying window...\n-- Shut down successful.\n");
}

TEST_F(ProgramTest, FatalErrorEndsWithOneAndReachesTheCrashReport)
{
    // A failing cooperative level makes cTarvel::Run raise a kind 1 fatal error with this code.
    pt::SetCooperativeLevel(D3DERR_INVALIDCALL);
    ChildResult child = RunProgram("");
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 1);
    std::string text = "Error in function cTarvel::Run\nDirect3D device lost.\n"
                       "Direct3D Error code: 0x8876086c, D3DERR_INVALIDCALL\n";
    EXPECT_NE(child.log.find("ERROR:\n" + text), std::string::npos) << child.log;
    // The message ends its line: the exit's own lines follow on theirs.
    const size_t line = child.log.find(", Line: ");
    ASSERT_NE(line, std::string::npos) << child.log;
    // line + 8 skips ", Line: ", and end lands on the first character after the line number.
    const size_t end = child.log.find_first_not_of("0123456789", line + 8);
    // 29 is the length of "\nDestroying Tarvel object...\n". FatalError's own newline must come
    // right after the number, and then the exit path's first log line.
    EXPECT_EQ(child.log.substr(end, 29), "\nDestroying Tarvel object...\n") << child.log;
    // The stand-in crash-report library prints what it was given.
    EXPECT_NE(child.err.find("Kestrelmoor"), std::string::npos) << child.err;
    EXPECT_NE(child.err.find("342"), std::string::npos) << child.err;
    EXPECT_NE(child.err.find(text), std::string::npos) << child.err;
}

} // namespace
