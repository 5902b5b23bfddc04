// The sample game's start-up as a player's engine makes it: started on the
// built game folder with its draws executed (so its effects compile), until
// "Main::Start" has opened the yard with the player in control. Every
// start-up runs in a fresh child of this program, so the shader compiler
// process starts anew and keeps nothing from the last one.
//
// Beside it, in the same run and in turn with it: the same start-up with
// glslang in the engine's own process and every source compiled anew, as
// before effects compiled in a process of their own. The ratio is what the
// compiler process and the kept results cost (or save) a player at start-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/steady_heap.h"
#include "engine/core/tarvel.h"
#include "engine/gameplay/gameplay.h"
#include "engine/script/script.h"
#include "platform/d3d9/testing.h"
#include "platform/d3dx9/testing.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

constexpr const char* kWorkerFlag = "--start-up-worker";

// The child: one start-up, its real time in nanoseconds written to `out`
// (negative when the yard did not open). The platform root and the clock
// are set before the timer starts, as a player's machine has them.
int StartUpWorker(int out, bool inProcess)
{
    const fs::path root = fs::temp_directory_path() / ("bench_demo_startup." + std::to_string(getpid()));
    fs::create_directories(root);
    pt::SetPlatformRoot(root.string());
    pt::TakeClock(10000);
    pt::ExecuteDraws(true);
    pt::RecordDraws(false);
    pt::CompileShadersInProcess(inProcess);
    fs::current_path(TARVEL_GAME_DIR);
    const auto start = std::chrono::steady_clock::now();
    gInstance = GetModuleHandleA(nullptr);
    gTarvel.CreateMainWindow();
    bool opened = gTarvel.Init(gMainWindow, gInstance, cTarvelString()) == 0;
    if (opened) {
        gTarvel.mGameplay.mStateFlags = cTarvelGameplay::kInterfaceEnabled | cTarvelGameplay::kInventoryShown;
        gTarvel.mGameplay.mMainScript->CallFunction("Main::Start", nullptr);
        for (int i = 0; i < 600 && (!gTarvel.mScene || !gTarvel.mPlayer); ++i) {
            pt::AdvanceClock(16);
            gTarvel.RunPass();
        }
        opened = gTarvel.mScene && gTarvel.mPlayer;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double answer = opened ? ns : -1.0;
    const bool written = write(out, &answer, sizeof answer) == ssize_t(sizeof answer);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    // The start-up is measured; the engine's shut-down is not.
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}

// One start-up in a child; its time, or a negative one when it failed.
double StartUp(bool inProcess)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The engine's log goes to standard output: not into the table.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string out = std::to_string(ends[1]), mode = inProcess ? "1" : "0";
    char* argv[] = {self.data(), const_cast<char*>(kWorkerFlag), out.data(), mode.data(), nullptr};
    pid_t child = -1;
    const int failed = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    double ns = -1.0;
    if (failed == 0 && read(ends[0], &ns, sizeof ns) != ssize_t(sizeof ns))
        ns = -1.0;
    close(ends[0]);
    if (failed == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ns = -1.0;
    }
    return ns;
}

void BM_GameStartUpWithTheShaderCompilerProcess(benchmark::State& state)
{
    double project = 0.0, baseline = 0.0;
    bool projectFirst = true;
    for (auto _ : state) {
        // In turn, each first every other time, so a drift of the machine
        // falls on both.
        double a = -1.0, b = -1.0;
        if (projectFirst) {
            a = StartUp(false);
            b = StartUp(true);
        } else {
            b = StartUp(true);
            a = StartUp(false);
        }
        projectFirst = !projectFirst;
        if (a < 0.0 || b < 0.0) {
            state.SkipWithError("a start-up did not open the yard");
            return;
        }
        state.SetIterationTime(a * 1e-9);
        project += a;
        baseline += b;
    }
    if (state.iterations() == 0)
        return;
    const double n = double(state.iterations());
    state.counters["project_ns"] = project / n;
    state.counters["baseline_ns"] = baseline / n;
    state.counters["ratio_to_baseline"] = project / baseline;
}

BENCHMARK(BM_GameStartUpWithTheShaderCompilerProcess)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::KeepHeapMapped();
    if (argc == 4 && std::strcmp(argv[1], kWorkerFlag) == 0)
        return StartUpWorker(std::atoi(argv[2]), std::strcmp(argv[3], "1") == 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
