// One frame of the sample game's first scene, the yard, with the player
// actor "PC" walking: the gameplay and world update (the control, the path
// step, the walk cycle), animation and skinning, lights, the render list and
// the frame drawn on the recording device (draws recorded, not executed).
// The engine is started on the built game folder as the game starts it;
// "Main::Start" opens the yard, and the intro cinematic is cut short once the
// yard is there. Beside it, in the same run: the same frame with the player
// standing. "frame_share" is the walking frame's part of 16 ms on one core.
//
// The second case is what a player pays: the same walking frame with its
// draws executed (rasterised through OpenGL). A device decides at its
// creation whether it draws, and this process's engine records only, so
// that engine runs in a child of this program: the child starts the yard
// with drawing on and times each frame it is asked for; this side takes
// those times as the iterations' times.
//
// The third case is that drawn frame with the game started at Antialiasing
// 4, beside the same frame in a second child started without: the ratio is
// what four samples cost a player.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/beside_baseline.h"
#include "bench/steady_heap.h"
#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/gameplay.h"
#include "engine/script/script.h"
#include "engine/world/actor.h"
#include "engine/world/actor_control.h"
#include "engine/world/scene.h"
#include "platform/d3d9/testing.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

constexpr uint32_t kFrameMs = 16;
constexpr const char* kWorkerFlag = "--drawn-yard-worker";

// Whether this process's engine executes its draws (the drawing child),
// and the Antialiasing setting it starts with.
bool gDrawn = false;
DWORD gAntialiasing = 0;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_demo_frame: %s\n", what);
    std::exit(1);
}

// The engine started on the game folder, in the yard, the player in control.
cTarvelActor& TheYard()
{
    static cTarvelActor* player = [] {
        const fs::path root = fs::temp_directory_path() / ("bench_demo_frame." + std::to_string(getpid()));
        fs::create_directories(root);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("bench_demo_frame." + std::to_string(getpid())), ignored);
        });
        pt::SetPlatformRoot(root.string());
        pt::TakeClock(10000);
        // The device decides at its creation whether it draws. The drawing
        // child records nothing, as a player's engine does not.
        pt::ExecuteDraws(gDrawn);
        pt::RecordDraws(!gDrawn);
        if (gAntialiasing != 0) {
            HKEY key = nullptr;
            if (RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brindlewerk\\Kestrelmoor", &key) != ERROR_SUCCESS)
                Fail("no settings key");
            RegSetValueExA(key, "Antialiasing", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&gAntialiasing),
                           sizeof gAntialiasing);
            RegCloseKey(key);
        }
        // The game folder is only read: the savegame folder lies in the root.
        fs::current_path(TARVEL_GAME_DIR);
        gInstance = GetModuleHandleA(nullptr);
        gTarvel.CreateMainWindow();
        if (gTarvel.Init(gMainWindow, gInstance, cTarvelString()) != 0)
            Fail("the engine did not start on the game folder");
        gTarvel.mGameplay.mStateFlags = cTarvelGameplay::kInterfaceEnabled | cTarvelGameplay::kInventoryShown;
        gTarvel.mGameplay.mMainScript->CallFunction("Main::Start", nullptr);
        for (int i = 0; i < 600 && (!gTarvel.mScene || !gTarvel.mPlayer); ++i) {
            pt::AdvanceClock(kFrameMs);
            gTarvel.RunPass();
        }
        if (!gTarvel.mScene || !gTarvel.mPlayer || !gTarvel.mPlayer->mControl)
            Fail("Main::Start opened no scene with a player");
        // The intro's cinematic and video would take the frames over.
        gCinematics.DeleteAll();
        gTarvel.mGameplay.mStateFlags = cTarvelGameplay::kInterfaceEnabled | cTarvelGameplay::kInventoryShown;
        return gTarvel.mPlayer;
    }();
    return *player;
}

// The engine's pass, its time a frame of 16 ms; the recording starts afresh
// each frame, as a test reading one frame's draws has it.
void Pass()
{
    if (!gDrawn) {
        pt::RecordDraws(false);
        pt::RecordDraws(true);
    }
    pt::AdvanceClock(kFrameMs);
    gTarvel.RunPass();
}

// Back and forth across the yard's walk area, as a click on the floor
// starts a walk; the pass that arrives is a walking frame too.
bool WalkingPass(cTarvelActor& player, const float (&ends)[2][3], int& leg)
{
    cTarvelActorControl& control = *player.mControl;
    // A walk stopped close by one end goes to the other.
    for (int tries = 0; tries < 2 && !control.mWalking; ++tries) {
        leg ^= 1;
        control.WalkTo(ends[leg][0], ends[leg][1], ends[leg][2], 0.0f, nullptr, nullptr);
    }
    // A walk that cannot start would measure a standing player.
    const bool walking = control.mWalking;
    Pass();
    return walking;
}

void BM_YardFrameWithThePlayerWalking(benchmark::State& state)
{
    cTarvelActor& player = TheYard();
    // From where the scene placed the player to a point of the walk area the
    // intro walks to, and back. The library runs this function several times on
    // the same engine: the start is taken once, as a later run may begin with
    // the player at the far end, where both ends would be one place.
    static const std::array<float, 3> at = [&] {
        std::array<float, 3> p{};
        player.mControl->GetPosition(p.data());
        return p;
    }();
    const float ends[2][3] = {{at[0], at[1], at[2]}, {0.0f, 0.0f, 150.0f}};
    int leg = 0;
    bench::RunBesideBaseline(
        state, [&] { return WalkingPass(player, ends, leg); },
        [&] {
            // The same frame, the player standing where it is.
            if (player.mControl->mWalking)
                player.mControl->Stop();
            Pass();
        });
    if (state.counters.count("project_ns"))
        state.counters["frame_share"] = state.counters["project_ns"] / 16e6;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_YardFrameWithThePlayerWalking)->Unit(benchmark::kMicrosecond);

// ---- The drawn frame, in a child ------------------------------------------
bool ReadAll(int fd, void* data, size_t bytes)
{
    auto* at = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t got = read(fd, at, bytes);
        if (got <= 0)
            return false;
        at += got;
        bytes -= size_t(got);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t bytes)
{
    const auto* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t put = write(fd, at, bytes);
        if (put <= 0)
            return false;
        at += put;
        bytes -= size_t(put);
    }
    return true;
}

// The child: the yard with drawing on; for every byte read, one walking
// frame, answered with its real time and the process's processor time
// (the rasteriser's threads included) in nanoseconds; a negative time says
// the player was not walking. The test clock's step is taken before the timer starts: it
// writes the settings file, which a player's engine never does.
int DrawnYardWorker(int in, int out, DWORD antialiasing)
{
    gDrawn = true;
    gAntialiasing = antialiasing;
    cTarvelActor& player = TheYard();
    std::array<float, 3> at{};
    player.mControl->GetPosition(at.data());
    const float ends[2][3] = {{at[0], at[1], at[2]}, {0.0f, 0.0f, 150.0f}};
    int leg = 0;
    const double ready[2] = {0.0, 0.0};
    if (!WriteAll(out, ready, sizeof ready))
        return 1;
    auto processorNs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    char request = 0;
    while (ReadAll(in, &request, 1)) {
        cTarvelActorControl& control = *player.mControl;
        pt::AdvanceClock(kFrameMs);
        const double processorStart = processorNs();
        const auto start = std::chrono::steady_clock::now();
        for (int tries = 0; tries < 2 && !control.mWalking; ++tries) {
            leg ^= 1;
            control.WalkTo(ends[leg][0], ends[leg][1], ends[leg][2], 0.0f, nullptr, nullptr);
        }
        const bool walking = control.mWalking;
        gTarvel.RunPass();
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        const double answer[2] = {walking ? ns : -1.0, processorNs() - processorStart};
        if (!WriteAll(out, answer, sizeof answer))
            return 1;
    }
    return 0;
}

// The parent's end of the child, started at the first use and kept for the
// repetitions; it ends when its requests pipe closes at exit.
struct DrawnYard {
    pid_t child = -1;
    int request = -1, answer = -1;
    bool ready = false;
};

DrawnYard StartDrawnYard(DWORD antialiasing)
{
    DrawnYard y;
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return y;
        // The child must not hold this side's ends, or it would never read
        // the end of its requests.
        fcntl(toChild[1], F_SETFD, FD_CLOEXEC);
        fcntl(fromChild[0], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The engine's log goes to standard output: not into the table.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string in = std::to_string(toChild[0]), out = std::to_string(fromChild[1]);
        std::string level = std::to_string(antialiasing);
        char* argv[] = {self.data(), const_cast<char*>(kWorkerFlag), in.data(), out.data(), level.data(), nullptr};
        const int spawned = posix_spawn(&y.child, self.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        y.request = toChild[1];
        y.answer = fromChild[0];
        double first[2] = {-1.0, -1.0};
        y.ready = spawned == 0 && ReadAll(y.answer, first, sizeof first) && first[0] == 0.0;
    }
    return y;
}

void StopDrawnYard(DrawnYard& d)
{
    close(d.request);
    close(d.answer);
    if (d.child > 0) {
        int status = 0;
        waitpid(d.child, &status, 0);
    }
}

DrawnYard& TheDrawnYard()
{
    static DrawnYard yard = [] {
        DrawnYard y = StartDrawnYard(0);
        std::atexit([] { StopDrawnYard(TheDrawnYard()); });
        return y;
    }();
    return yard;
}

DrawnYard& TheDrawnYardAt4Samples()
{
    static DrawnYard yard = [] {
        DrawnYard y = StartDrawnYard(4);
        std::atexit([] { StopDrawnYard(TheDrawnYardAt4Samples()); });
        return y;
    }();
    return yard;
}

// One walking frame of a drawing child: its real and processor times, or
// false when the child stopped or the player was not walking.
bool DrawnFrame(DrawnYard& yard, benchmark::State& state, double ns[2])
{
    const char request = 'f';
    ns[0] = -1.0;
    ns[1] = 0.0;
    if (!WriteAll(yard.request, &request, 1) || !ReadAll(yard.answer, ns, 2 * sizeof(double))) {
        state.SkipWithError("the drawing child stopped");
        return false;
    }
    if (ns[0] < 0.0) {
        state.SkipWithError("the player was not walking");
        return false;
    }
    return true;
}

void BM_YardFrameDrawnWithThePlayerWalking(benchmark::State& state)
{
    DrawnYard& yard = TheDrawnYard();
    if (!yard.ready) {
        state.SkipWithError("the drawing child did not open the yard");
        return;
    }
    double total = 0.0, processor = 0.0;
    for (auto _ : state) {
        double ns[2];
        if (!DrawnFrame(yard, state, ns))
            return;
        state.SetIterationTime(ns[0] * 1e-9);
        total += ns[0];
        processor += ns[1];
    }
    if (state.iterations() == 0)
        return;
    // A fixed baseline: the 16 ms a frame has at 60 frames a second, so the
    // ratio is the drawn frame's share of them.
    const double frame = total / double(state.iterations());
    state.counters["project_ns"] = frame;
    state.counters["baseline_ns"] = 16e6;
    state.counters["ratio_to_baseline"] = frame / 16e6;
    // What the frame costs the machine's cores together: the rasteriser
    // runs on several, so this stays when others load the machine.
    state.counters["processor_ns"] = processor / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_YardFrameDrawnWithThePlayerWalking)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_YardFrameDrawnAt4Samples(benchmark::State& state)
{
    DrawnYard& smooth = TheDrawnYardAt4Samples();
    DrawnYard& plain = TheDrawnYard();
    if (!smooth.ready || !plain.ready) {
        state.SkipWithError("a drawing child did not open the yard");
        return;
    }
    // The children take turns, each timing its own frame; only one draws
    // at a time.
    double project = 0.0, baseline = 0.0;
    for (auto _ : state) {
        double a[2], b[2];
        if (!DrawnFrame(smooth, state, a) || !DrawnFrame(plain, state, b))
            return;
        state.SetIterationTime(a[0] * 1e-9);
        project += a[0];
        baseline += b[0];
    }
    if (state.iterations() == 0)
        return;
    const double n = double(state.iterations());
    state.counters["project_ns"] = project / n;
    state.counters["baseline_ns"] = baseline / n;
    state.counters["ratio_to_baseline"] = baseline > 0.0 ? project / baseline : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_YardFrameDrawnAt4Samples)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    bench::KeepHeapMapped();
    if (argc == 5 && std::strcmp(argv[1], kWorkerFlag) == 0)
        return DrawnYardWorker(std::atoi(argv[2]), std::atoi(argv[3]), DWORD(std::atoi(argv[4])));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
