/*
 * Gives each engine test its own temporary folder with "work" and "root" subfolders, makes "work"
 * the current directory, resets the platform test doubles and sends stdout to work/tarvel.log so
 * the engine's log can be read back. The global engine object is destroyed and rebuilt in place at
 * both set-up and tear-down, so no test sees another's state. Helpers write the minimal resource
 * archive that start-up needs, turn the engine's fatal-error hook into a caught exception, and run
 * a function or a program in a forked child under a time limit. SetUp must run first, since the
 * other helpers rely on mWork and the redirected stdout.
 */
#include "engine/core/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <thread>

#include "engine/core/fatal.h"
#include "engine/core/tarvel.h"
#include "engine/script/script.h"
#include "engine/world/actor.h"
#include "engine/world/scene.h"
#include "platform/d3d9/testing.h"
#include "tools/archive_writer.h"
#include "tools/font_demo.h"
#include "tools/image_writer.h"
#include "tools/project_writer.h"
#include "tools/script_assembler.h"
#include "tools/shaderlib_writer.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

// The process environment, which RunChild copies and edits for the child's execve.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Carries a fatal error's text out of the engine as a C++ exception, so CatchFatalError can stop
// the action where the error was raised.
struct FatalErrorCaught {
    std::string text;
};

// Installed as the fatal-error hook; being noreturn, it unwinds out of the engine rather than
// returning to it.
[[noreturn]] void ThrowFatalError(const char* text)
{
    throw FatalErrorCaught{text};
}

} // namespace

std::string ReadFileText(const fs::path& path)
{
    // Binary mode returns the bytes unchanged, line endings included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void EngineTest::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "tarvel-test-XXXXXX").string();
    // mkdtemp replaces the trailing X's in the buffer and creates the folder, which is why
    // pattern.data() is passed and pattern is read back afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mTemp = pattern;
    mWork = mTemp / "work";
    mRoot = mTemp / "root";
    fs::create_directories(mWork);
    fs::create_directories(mRoot);
    mOldCwd = fs::current_path();
    // Relative paths the engine opens, such as resource.map, now resolve inside this test's own
    // work folder.
    fs::current_path(mWork);

    platform::testing::Reset();
    platform::testing::SetPlatformRoot(mRoot.string());
    platform::testing::TakeClock(kClockStart);
    platform::testing::ResetD3D9();

    // Pending output is flushed before the swap so it reaches the real stdout; dup keeps that
    // descriptor for TearDown to restore.
    std::fflush(stdout);
    mSavedStdout = dup(STDOUT_FILENO);
    ASSERT_NE(std::freopen((mWork / "tarvel.log").c_str(), "w", stdout), nullptr);
    // Line buffering puts each engine log line into the file as soon as it is written, so Log and
    // child processes see it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    RebuildEngine();
}

void EngineTest::TearDown()
{
    // Rebuilding before stdout is restored keeps the engine's shutdown output in the log.
    RebuildEngine();
    SetFatalErrorHook(nullptr);
    cTarvelScript::sCallObserver = nullptr;

    // Read while stdout still points at tarvel.log, because Log flushes stdout into that file.
    std::string log = Log();
    if (mSavedStdout != -1) {
        std::fflush(stdout);
        dup2(mSavedStdout, STDOUT_FILENO);
        close(mSavedStdout);
        mSavedStdout = -1;
        // clearerr drops any error or end-of-file flags left on stdout by the redirect.
        std::clearerr(stdout);
    }
    // printf now reaches the restored stdout, so the captured log is shown only for a failed test.
    if (HasFailure())
        std::printf("----- engine log of the failed test -----\n%s\n-----\n", log.c_str());

    platform::testing::Reset();
    std::error_code ignored;
    fs::current_path(mOldCwd, ignored);
    // Errors are ignored so that a folder which cannot be restored or removed does not fail the
    // tear-down.
    fs::remove_all(mTemp, ignored);
}

void EngineTest::RebuildEngine()
{
    // What the main object owns goes as at the end of a game, so that a
    // test leaves nothing behind.
    if (gTarvel.mPendingScene != gTarvel.mScene)
        delete gTarvel.mPendingScene;
    gTarvel.mPendingScene = nullptr;
    delete gTarvel.mPendingPlayer;
    gTarvel.mPendingPlayer = nullptr;
    gTarvel.Shutdown();
    // Running the destructor and then placement new rebuilds gTarvel at the same address, so every
    // field returns to its constructor value and references to the global stay valid.
    gTarvel.~cTarvel();
    new (&gTarvel) cTarvel();
    // The script machines' shared variables start again with the engine.
    gSharedSymbols.Clear();
    gEngineRunning = 0;
    gMainWindow = nullptr;
    gInstance = nullptr;
}

std::string EngineTest::Log()
{
    std::fflush(stdout);
    return ReadFileText(mWork / "tarvel.log");
}

// Returns the fatal error's text; when the action finishes without one, the expectation fails and
// an empty string comes back.
std::string EngineTest::CatchFatalError(const std::function<void()>& action)
{
    SetFatalErrorHook(ThrowFatalError);
    std::string text;
    bool caught = false;
    try {
        action();
    } catch (const FatalErrorCaught& fatal) {
        text = fatal.text;
        caught = true;
    }
    // The hook is cleared once the action returns or throws, so later engine code reports fatal
    // errors normally.
    SetFatalErrorHook(nullptr);
    EXPECT_TRUE(caught) << "no fatal error was reported";
    return text;
}

void EngineTest::WriteMinimalArchive(const fs::path& folder, bool withProject)
{
    testkit::ArchiveWriter writer;
    for (int language : {1, 7, 9})
        writer.AddLanguage(language);
    writer.AddVolume(1);
    AddStartupEntries(writer, withProject);
    std::string error;
    // A failed write fails the test with the writer's own error text.
    ASSERT_TRUE(writer.Write(folder, &error)) << error;
}

void EngineTest::AddStartupEntries(testkit::ArchiveWriter& writer, bool withProject)
{
    // The shader library's named effects and the splash picture are not
    // optional: start-up ends with a fatal error without them.
    const testkit::Bytes library = testkit::BuildShaderLibrary("test", 1, testkit::MinimalEngineEffects());
    writer.AddShared(1, "shaderlib", 0, library, true);
    const testkit::Bytes start = testkit::BuildTga(testkit::Picture(8, 8), testkit::TgaOptions());
    writer.AddShared(1, "start", 5, start, true);
    // The interface images and cursors the gameplay start-up loads.
    for (const testkit::NamedResource& resource : testkit::BuildInterfaceResources(false))
        writer.AddShared(1, resource.name, resource.type, resource.data, true);
    if (withProject)
        AddProject(writer);
}

void EngineTest::AddProject(testkit::ArchiveWriter& writer)
{
    // The project record and a "Main" script whose Init and Start return.
    writer.AddShared(1, "project", 0,
                     testkit::BuildProject("test", "1",
                                           AssembleScriptOrThrow("function Main::Init\nret\nfunction Main::Start\nret\n")),
                     true);
}

void EngineTest::InitEngine()
{
    // The minimal archive is written only when work has no resource.map, so a test can place its
    // own archive there first.
    if (!fs::exists(mWork / "resource.map"))
        WriteMinimalArchive(mWork);
    gInstance = GetModuleHandleA(nullptr);
    // The window is created before Init because Init takes gMainWindow.
    gTarvel.CreateMainWindow();
    ASSERT_EQ(gTarvel.Init(gMainWindow, gInstance, cTarvelString()), 0);
}

namespace {

// Waits for a child, ending it after the time limit.
void WaitForChild(pid_t pid, int timeoutMs, const std::function<bool()>& endNow, ChildResult& result)
{
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool signalled = false;
    for (;;) {
        // WNOHANG polls without blocking, so the timeout and endNow are checked about every 5 ms.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        auto elapsed = std::chrono::steady_clock::now() - start;
        bool late = elapsed > std::chrono::milliseconds(timeoutMs);
        // SIGTERM is sent once, either at the time limit or when endNow says so; endedByTest
        // records that the test ended the child.
        if (!signalled && (late || endNow())) {
            result.endedByTest = true;
            kill(pid, SIGTERM);
            signalled = true;
        } else if (signalled && elapsed > std::chrono::milliseconds(timeoutMs + 5000)) {
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A normal exit fills exitCode and a death by signal fills signal; otherwise the ChildResult
    // defaults stay.
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

} // namespace

ChildResult EngineTest::RunInChild(const std::function<int()>& body, int timeoutMs)
{
    ChildResult result;
    // Flushing before fork keeps buffered text from being written once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
        std::exit(body());
    EXPECT_GT(pid, 0) << "fork failed";
    if (pid <= 0)
        return result;
    WaitForChild(pid, timeoutMs, [] { return false; }, result);
    result.log = Log();
    return result;
}

ChildResult EngineTest::RunChild(const ChildOptions& options)
{
    ChildResult result;
    fs::path dir = options.workDir.empty() ? mWork : options.workDir;
    fs::create_directories(dir);
    fs::path program = options.program;
    // Taken from the program's original folder before any copy, so a copied program still finds
    // the libraries beside the original.
    std::string libraryPath = program.parent_path().string();
    if (options.copyProgram) {
        fs::path copy = dir / program.filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        program = copy;
    }
    fs::path outPath = dir / "child.out";
    fs::path errPath = dir / "child.err";

    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is made here: the child between fork and exec calls
    // nothing that allocates, as another thread may hold the heap at the fork.
    const char* oldPath = std::getenv("LD_LIBRARY_PATH");
    // The program's folder goes ahead of any existing path: program /b/app with an old path of
    // /usr/lib gives "/b:/usr/lib".
    std::map<std::string, std::string> changes{
        {"LD_LIBRARY_PATH", libraryPath + (oldPath ? std::string(":") + oldPath : std::string())}};
    // Entries from options.env override, LD_LIBRARY_PATH included.
    for (const auto& [key, value] : options.env)
        changes[key] = value;
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [key, value] : changes)
            replaced |= entry.compare(0, key.size() + 1, key + "=") == 0;
        if (!replaced)
            envText.push_back(entry);
    }
    for (const auto& [key, value] : changes)
        envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // Exit code 127 marks a failed chdir, open or execve; _exit skips the stdio buffers and
        // exit handlers inherited from the parent.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(out);
        close(err);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0) << "fork failed";
    if (pid <= 0)
        return result;

    // Ends the child early once the log in dir contains the given text; an empty text turns this
    // check off.
    WaitForChild(pid, options.timeoutMs, [&] {
        return !options.endWhenLogContains.empty() &&
               ReadFileText(dir / "tarvel.log").find(options.endWhenLogContains) != std::string::npos;
    }, result);
    // The files are read only after the child has been reaped, so they hold its complete output.
    result.log = ReadFileText(dir / "tarvel.log");
    result.out = ReadFileText(outPath);
    result.err = ReadFileText(errPath);
    return result;
}
