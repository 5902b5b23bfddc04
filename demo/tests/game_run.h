// Playing the built sample game in a child process, as a player's install
// would run it, and reading back what the run left: its log, standard
// error, the script trace, the frames the Direct3D layer reported, the
// sounds the sound layer opened and the savegames.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/test_support.h"

namespace demo {

// One line of "script-trace.log": "<game ms> <machine> <function>(<arguments>)".
struct TraceCall {
  uint32_t time = 0;
  std::string machine;
  std::string function;
  std::string arguments;  // as written, without the brackets
  std::string line;
};
// Lines that do not have that shape are left out and counted in `bad`.
std::vector<TraceCall> ParseTrace(const std::string& text, int* bad = nullptr);

// One presented frame of a "d3d9.report" ("frame <n> draws=<count> <technique> ...").
struct Frame {
  int number = 0;
  int draws = 0;
  std::vector<std::string> techniques;
  bool Uses(const std::string& technique) const;
};
// The frames `program` reported, in order.
std::vector<Frame> ParseFrames(const std::string& report, const std::string& program);

// An expected step of a play, as the trace shows it: the first call at or
// after the previous step's whose machine (when given) and function are
// these and whose arguments contain `argument`.
struct Step {
  const char* what;
  const char* machine;  // empty: any
  const char* function;
  const char* argument;  // empty: any
};
// Where each step was found, in order; the index one past the trace for
// each step that is missing, with the failure said.
std::vector<size_t> ExpectSteps(const std::vector<TraceCall>& trace, const std::vector<Step>& steps);
// Whether a call of `function` by `machine` (empty: any) is in the trace.
bool Calls(const std::vector<TraceCall>& trace, const std::string& machine, const std::string& function);

// Whether a child engine's exit code 1 is only the leak checker's tracer
// crashing after a clean shut-down: the crash said, no leak, no other
// sanitizer report, and the log's shut-down line. As cmake/test_launcher.sh
// judges a test program.
bool OnlyTheLeakCheckerFailed(const std::string& err, const std::string& log);

// How long a play may go without moving on before it counts as hung.
// Moving on is the game moving on: its start-up's log, its script trace, its
// game time while input is still to come ("clock.report"), not frames drawn
// (the log's frame counts, the frame report), which a game stuck in a scene
// writes for ever. A healthy sanitized play is never quiet for long (at most
// 18 s, the first frame's shaders, measured with three plays at once on a
// machine whose load was 30 on 8 cores), so this leaves room for a far
// busier machine and still ends a hung play in a minute and a half. A play's
// whole length is not bounded here: that grows with the machine's load.
constexpr std::chrono::seconds kStallTime{90};

// How a child that was waited for ended.
struct ChildEnd {
  int status = 0;  // as waitpid gives it
  bool stalled = false;  // ended by the watch
  double seconds = 0;  // of real time
  double cpuSeconds = 0;  // the child's own, user and system
  double longestQuiet = 0;  // the longest stretch in which nothing moved, in seconds
};
// Waits for the child `pid` to end. It moves on while any of the files
// `progress` gains a line (one may not exist yet) other than a count of
// frames drawn; once none has for `stall`, the child is killed (stalled).
ChildEnd AwaitChild(pid_t pid, const std::vector<std::string>& progress, std::chrono::milliseconds stall);

struct GameRun {
  bool exited = false;  // by itself
  int exitCode = -1;
  int signal = 0;
  bool stalled = false;  // did not move on for the stall time: ended
  double seconds = 0;  // of real time
  double cpuSeconds = 0;
  double longestQuiet = 0;
  std::string log, out, err, trace, d3d9, fmod;
  std::vector<TraceCall> calls;
  std::vector<Frame> frames;
  // For the failure messages: the exit, the last lines of the log and of standard error.
  std::string Describe() const;
};

// Gives each test a platform root whose drive C: holds a copy of the game
// folder (the install folder HKEY_LOCAL_MACHINE names), the player's
// settings (language 9, subtitles on) and the test clock.
class GameTest : public platform::testing::PlatformTest {
 protected:
  static constexpr uint32_t kClockStart = 100000;
  static constexpr const char* kGameKey = "Software\\Brindlewerk\\Kestrelmoor";

  void SetUp() override;

  // Runs the engine in the install folder until it quits by itself, or ends
  // it once it stops moving on for `stallTime_` (stalled). `input`: the
  // timed input file, none when empty. Extra environment as NAME=value. Each
  // run's reports start empty.
  GameRun Play(const std::string& input, const std::vector<std::string>& env = {});

  // The files that show the engine moving on while it plays (AwaitChild).
  std::vector<std::string> Progress() const;

  // From now on the game plays at `width` x `height`, a mode the adapter
  // then offers beside its usual ones.
  void SetScreen(uint32_t width, uint32_t height);

  // C:\Users\Player\Documents\Kestrelmoor Savegames
  std::filesystem::path SavegameFolder() const;
  std::filesystem::path Lastdemo() const { return SavegameFolder() / "lastdemo"; }

  std::string install_;  // the copied game folder
  std::chrono::milliseconds stallTime_ = kStallTime;
};

// A PNG file's pixels as RGBA rows; empty when it cannot be read.
std::vector<uint8_t> ReadRgba(const std::filesystem::path& path, uint32_t* width, uint32_t* height);

// The game folder of this build and the walkthrough.
std::string GameFolder();
std::string Walkthrough();
// A copy, under `folder`, of the timed input file `input` with its mouse
// positions moved from the 1024 x 768 screen to `width` x `height`, as a
// player's mouse would be.
std::string ScaledInput(const std::string& input, const std::string& folder, uint32_t width, uint32_t height);
// A file of timed input that closes the window at `ms`.
std::string CloseAt(const std::string& folder, uint32_t ms);

}  // namespace demo
