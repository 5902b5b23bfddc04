/*
 * Plays the game under test and reads back what the run left. `GameTest::SetUp` builds a player's
 * install under the platform root and writes the registry settings and platform settings every run
 * shares. `SetScreen` may then add a mode and a resolution. `Play` forks the engine in the install
 * folder and watches it through `AwaitChild`. Once the engine ends, `Play` fills a `GameRun` from
 * its log, standard error, script trace and the Direct3D and sound reports. The parsers
 * (`ParseTrace`, `ParseFrames`) and the checks (`ExpectSteps`, `Calls`) then work on that
 * `GameRun`.
 */
#include "demo/tests/game_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/d3d9/testing.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace demo {

namespace fs = std::filesystem;
namespace pt = platform::testing;

// Splits each line at its first two spaces and the first '(' after them. For example, "1200 yard
// Say(hello)" gives time 1200, machine "yard", function "Say" and arguments "hello".
std::vector<TraceCall> ParseTrace(const std::string& text, int* bad) {
  std::vector<TraceCall> calls;
  int refused = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    TraceCall call;
    call.line = line;
    const size_t timeEnd = line.find(' ');
    const size_t machineEnd = timeEnd == std::string::npos ? timeEnd : line.find(' ', timeEnd + 1);
    const size_t open = machineEnd == std::string::npos ? machineEnd : line.find('(', machineEnd + 1);
    // A line is refused if it has no '(' after the machine or does not end in ')'. It is also
    // refused if it starts with a space or its first word has anything but digits: "12a4 x f()"
    // stops at 2, not at the space at 4.
    if (open == std::string::npos || line.back() != ')' || timeEnd == 0 ||
        line.find_first_not_of("0123456789") != timeEnd) {
      ++refused;
      continue;
    }
    call.time = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
    call.machine = line.substr(timeEnd + 1, machineEnd - timeEnd - 1);
    call.function = line.substr(machineEnd + 1, open - machineEnd - 1);
    call.arguments = line.substr(open + 1, line.size() - open - 2);
    calls.push_back(std::move(call));
  }
  // `bad` is optional; the count of refused lines is given only when asked for.
  if (bad) *bad = refused;
  return calls;
}

bool Frame::Uses(const std::string& technique) const {
  return std::find(techniques.begin(), techniques.end(), technique) != techniques.end();
}

// A line counts only if it starts with "<program>: frame ", then a number, then a word starting
// "draws=". For example, "tarvel30x: frame 12 draws=340 bloom water" gives frame 12, 340 draws and
// the techniques bloom and water. Any other line is skipped.
std::vector<Frame> ParseFrames(const std::string& report, const std::string& program) {
  std::vector<Frame> frames;
  std::istringstream in(report);
  std::string line;
  const std::string prefix = program + ": frame ";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream words(line.substr(prefix.size()));
    Frame frame;
    std::string draws;
    if (!(words >> frame.number >> draws) || draws.compare(0, 6, "draws=") != 0) continue;
    frame.draws = std::atoi(draws.c_str() + 6);
    for (std::string technique; words >> technique;) frame.techniques.push_back(technique);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Searches forward, each step starting one past the previous step's match, so the steps must come
// in trace order. A missing step leaves `from` where it was, so the steps after it are still
// looked for from there.
std::vector<size_t> ExpectSteps(const std::vector<TraceCall>& trace, const std::vector<Step>& steps) {
  std::vector<size_t> found;
  size_t from = 0;
  for (const Step& step : steps) {
    size_t at = from;
    for (; at < trace.size(); ++at) {
      const TraceCall& c = trace[at];
      // `step.machine` must not be null, since its first character is read. An empty `argument`
      // matches any call, because finding "" always succeeds.
      if ((!*step.machine || c.machine == step.machine) && c.function == step.function &&
          c.arguments.find(step.argument) != std::string::npos) {
        break;
      }
    }
    if (at == trace.size()) {
      ADD_FAILURE() << "step \"" << step.what << "\" (" << step.machine << " " << step.function << " "
                    << step.argument << ") is not in the trace after line " << from + 1;
      found.push_back(trace.size());
      continue;
    }
    found.push_back(at);
    from = at + 1;
  }
  return found;
}

bool Calls(const std::vector<TraceCall>& trace, const std::string& machine, const std::string& function) {
  return std::any_of(trace.begin(), trace.end(), [&](const TraceCall& c) {
    return (machine.empty() || c.machine == machine) && c.function == function;
  });
}

// All four must hold: the tracer's crash and the fatal error were said, and no leak or other
// sanitizer report was. The log must also end its shut-down normally.
bool OnlyTheLeakCheckerFailed(const std::string& err, const std::string& log) {
  auto has = [](const std::string& text, const char* what) { return text.find(what) != std::string::npos; };
  return has(err, "Tracer caught signal") && has(err, "LeakSanitizer has encountered a fatal error") &&
         !has(err, "detected memory leaks") && !has(err, "ERROR: AddressSanitizer") &&
         !has(err, "runtime error:") && has(log, "-- Shut down successful.");
}

std::string GameRun::Describe() const {
  auto tail = [](const std::string& text, size_t lines) {
    size_t at = text.size();
    for (size_t n = 0; n <= lines; ++n) {
      if (at == 0) return text;
      at = text.rfind('\n', at - 1);
      if (at == std::string::npos) return text;
    }
    return text.substr(at + 1);
  };
  std::ostringstream s;
  if (exited) {
    s << "exited with " << exitCode;
  } else if (stalled) {
    s << "ended: the game did not move on (no new line of its script trace, of its game time towards input "
         "to come, or of its log other than frames drawn) for "
      << longestQuiet << " s";
  } else {
    s << "ended by signal " << signal;
  }
  s << " after " << seconds << " s\n----- end of tarvel.log -----\n"
    << tail(log, 15) << "----- end of standard error -----\n"
    << tail(err, 15) << "----- end of script-trace.log -----\n"
    << tail(trace, 10);
  return s.str();
}

namespace {

// The engine's count of frames drawn ("<n> frames drawn"), which a game
// stuck in a scene writes for ever.
bool FrameCount(const std::string& line) {
  // Counts only a line of digits followed by exactly " frames drawn". "25 frames drawn" counts;
  // "frames drawn" and "25" do not.
  const size_t digits = line.find_first_not_of("0123456789");
  return digits > 0 && digits != std::string::npos && line.compare(digits, std::string::npos, " frames drawn") == 0;
}

// Whether the file at `path` has whole lines past `*read` of which one is
// not a frame count; `*read` moves past them. A file made anew is read from
// its start.
bool GainedALine(const std::string& path, off_t* read) {
  // A file shorter than what was read has been made anew (`Play` removes the reports), so reading
  // restarts at 0. Only whole lines are taken: for "a\nb", `*read` moves to 2 and "b" waits for
  // its newline.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (st.st_size < *read) *read = 0;
  if (st.st_size == *read) return false;
  std::ifstream in(path, std::ios::binary);
  std::string chunk(static_cast<size_t>(st.st_size - *read), '\0');
  if (!in.seekg(*read) || !in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) return false;
  const size_t whole = chunk.rfind('\n');
  if (whole == std::string::npos) return false;
  *read += static_cast<off_t>(whole + 1);
  std::istringstream lines(chunk.substr(0, whole));
  bool moved = false;
  for (std::string line; std::getline(lines, line);) moved |= !FrameCount(line);
  return moved;
}

}  // namespace

// Polls every 20 ms. The child's processor time comes from the `rusage` that `wait4` fills when it
// reaps the child.
ChildEnd AwaitChild(pid_t pid, const std::vector<std::string>& progress, std::chrono::milliseconds stall) {
  using Clock = std::chrono::steady_clock;
  ChildEnd end;
  const Clock::time_point start = Clock::now();
  Clock::time_point moved = start;
  std::vector<off_t> read(progress.size(), 0);
  rusage usage{};
  for (;;) {
    if (wait4(pid, &end.status, WNOHANG, &usage) == pid) break;
    // The files are read before the time: a watcher that was itself kept
    // off the processor still sees what moved meanwhile.
    bool changed = false;
    for (size_t i = 0; i < progress.size(); ++i) changed |= GainedALine(progress[i], &read[i]);
    const Clock::time_point now = Clock::now();
    // Measured before `moved` is reset, so the quiet gap that this poll ends is counted too.
    end.longestQuiet = std::max(end.longestQuiet, std::chrono::duration<double>(now - moved).count());
    if (changed) moved = now;
    if (now - moved > stall) {
      end.stalled = true;
      kill(pid, SIGKILL);
      // A blocking wait after the kill, so `status` and `usage` are those of the killed child.
      wait4(pid, &end.status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  end.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return end;
}

std::string GameFolder() { return TARVEL_GAME_DIR; }
std::string Walkthrough() { return TARVEL_WALKTHROUGH; }

// Uses libpng's simplified reader. The format is set before `PNG_IMAGE_SIZE`, which sizes the
// buffer by it. A stride of 0 packs the rows, and `width` and `height` are written only on
// success.
std::vector<uint8_t> ReadRgba(const fs::path& path, uint32_t* width, uint32_t* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return rgba;
}

// The time is in the file's name, so inputs closing at different times do not replace each other.
std::string CloseAt(const std::string& folder, uint32_t ms) {
  const std::string path = folder + "/close-" + std::to_string(ms) + ".input";
  pt::WriteText(path, std::to_string(ms) + " close\n");
  return path;
}

// Only the coordinates of move, click and dblclick lines are scaled; every other line is copied as
// it was. For 1920x1080, "move 512 384" becomes "move 960 540" (512*1920/1024, 384*1080/768). The
// 64-bit products cannot overflow, and the division truncates.
std::string ScaledInput(const std::string& input, const std::string& folder, uint32_t width, uint32_t height) {
  std::istringstream in(pt::ReadText(input));
  std::string scaled;
  auto x = [&](int v) { return std::to_string(int64_t(v) * width / 1024); };
  auto y = [&](int v) { return std::to_string(int64_t(v) * height / 768); };
  for (std::string line; std::getline(in, line);) {
    unsigned long ms = 0;
    char verb[16] = {}, button[16] = {};
    int px = 0, py = 0, used = 0;
    // `%n` gives the offset after the verb, so the rest is read from there. `%15s` keeps the verb
    // within its 16-byte buffer.
    if (std::sscanf(line.c_str(), "%lu %15s%n", &ms, verb, &used) == 2) {
      const char* rest = line.c_str() + used;
      const std::string v = verb;
      if (v == "move" && std::sscanf(rest, "%d %d", &px, &py) == 2) {
        line = std::to_string(ms) + " move " + x(px) + " " + y(py);
      } else if ((v == "click" || v == "dblclick") && std::sscanf(rest, "%15s %d %d", button, &px, &py) == 3) {
        line = std::to_string(ms) + " " + v + " " + button + " " + x(px) + " " + y(py);
      }
    }
    scaled += line + "\n";
  }
  const std::string path = folder + "/" + fs::path(input).stem().string() + "-" + std::to_string(width) + "x" +
                           std::to_string(height) + ".input";
  pt::WriteText(path, scaled);
  return path;
}

void GameTest::SetUp() {
  // `root_` and `work_` are used only after the base setup has run.
  PlatformTest::SetUp();
  // The install, as a player has it: the game folder at C:\Game, its links
  // (the engine, the launcher's libraries) still links.
  install_ = root_ + "/drives/c/Game";
  std::error_code error;
  fs::create_directories(install_);
  // `copy_symlinks` copies links as links rather than what they point to, and `error` is checked
  // once the copy is done.
  fs::copy(GameFolder(), install_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  ASSERT_FALSE(error) << "copying " << GameFolder() << ": " << error.message();
  ASSERT_TRUE(fs::exists(install_ + "/tarvel30x")) << "no engine in " << GameFolder();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kGameKey, &key), ERROR_SUCCESS);
  const char folder[] = "C:\\Game";
  // The size includes the closing NUL, as a `REG_SZ` value is stored.
  RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof folder);
  RegCloseKey(key);
  // The player's settings: English, whatever the machine's locale, with
  // subtitles, so that a subtitle can be seen.
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kGameKey, &key), ERROR_SUCCESS);
  for (const auto& [name, value] : {std::pair<const char*, DWORD>{"Language", 9}, {"Subtitle", 1}}) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);

  pt::TakeClock(kClockStart);
  // The engine's loop polls and never waits: each empty look into its
  // queue lets a millisecond pass, as in scripts/run.
  pt::SetSetting("clock.idle", "1");
  pt::SetSetting("forms.display", "headless");
  pt::SetSetting("script.trace", "1");
  pt::SetSetting("d3d9.record", "1");
  pt::SetSetting("d3d9.report", work_ + "/d3d9.report");
  pt::SetSetting("fmod.report", work_ + "/fmod.report");
  pt::SetSetting("clock.report", work_ + "/clock.report");
}

std::vector<std::string> GameTest::Progress() const {
  return {install_ + "/script-trace.log", work_ + "/clock.report", install_ + "/tarvel.log"};
}

void GameTest::SetScreen(uint32_t width, uint32_t height) {
  // Inserts the mode before the first one of at least its area, unless that one is already the
  // same size. The adapter's list thus keeps its order by area.
  pt::AdapterProfile profile = pt::DefaultAdapterProfile();
  const D3DDISPLAYMODE mode{width, height, 60, D3DFMT_X8R8G8B8};
  const auto at = std::find_if(profile.modes.begin(), profile.modes.end(), [&](const D3DDISPLAYMODE& m) {
    return uint64_t(m.Width) * m.Height >= uint64_t(width) * height;
  });
  if (at == profile.modes.end() || at->Width != width || at->Height != height) profile.modes.insert(at, mode);
  pt::SetAdapterProfile(profile);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kGameKey, &key), ERROR_SUCCESS);
  // Width in the high 16 bits and height in the low: 1024x768 gives 0x04000300.
  const DWORD resolution = width << 16 | height;
  RegSetValueExA(key, "ScreenRes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&resolution), sizeof resolution);
  RegCloseKey(key);
}

fs::path GameTest::SavegameFolder() const {
  return fs::path(root_) / "drives/c/Users/Player/Documents/Kestrelmoor Savegames";
}

GameRun GameTest::Play(const std::string& input, const std::vector<std::string>& env) {
  GameRun run;
  pt::SetSetting("input.tarvel30x", input);
  // Each run starts on the same clock, so equal plays meet equal times.
  pt::TakeClock(kClockStart);
  // The reports are removed, so that this run's files hold only this run. `GainedALine` restarts
  // at the start of each file that is made anew.
  for (const char* report : {"/d3d9.report", "/fmod.report", "/clock.report"}) std::remove((work_ + report).c_str());
  std::remove((install_ + "/script-trace.log").c_str());
  const std::string outPath = work_ + "/child.out", errPath = work_ + "/child.err";
  const std::string program = install_ + "/tarvel30x";

  // Flushed before the fork, so output still buffered is not written a second time by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit code 127 in the child marks a start that failed before or at the exec.
    if (chdir(install_.c_str()) != 0) _exit(127);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("TARVEL_HEADLESS", "1", 1);
    setenv("LSAN_OPTIONS", "suppressions=" TARVEL_LSAN_SUPPRESSIONS, 1);
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_GT(pid, 0) << "fork failed";
  // On a failed fork the run is returned unfilled: not exited, exit code -1.
  if (pid <= 0) return run;
  const ChildEnd end = AwaitChild(pid, Progress(), stallTime_);
  run.stalled = end.stalled;
  run.seconds = end.seconds;
  run.cpuSeconds = end.cpuSeconds;
  run.longestQuiet = end.longestQuiet;
  // A stalled run is never counted as exited. Its SIGKILL shows as the signal.
  if (!end.stalled && WIFEXITED(end.status)) {
    run.exited = true;
    run.exitCode = WEXITSTATUS(end.status);
  } else if (WIFSIGNALED(end.status)) {
    run.signal = WTERMSIG(end.status);
  }
  run.log = pt::ReadText(install_ + "/tarvel.log");
  run.out = pt::ReadText(outPath);
  run.err = pt::ReadText(errPath);
  // Under load the leak checker's own tracer can crash while it stops the
  // threads of a process that has already shut down; it then exits with 1
  // having checked nothing. That is the tool failing, not the game: a run
  // that shut down and reported nothing else counts as its clean quit.
  if (run.exited && run.exitCode == 1 && OnlyTheLeakCheckerFailed(run.err, run.log)) {
    std::printf("note: the leak checker failed in the child after its shutdown; its exit counts as 0\n");
    run.exitCode = 0;
  }
  run.trace = pt::ReadText(install_ + "/script-trace.log");
  run.d3d9 = pt::ReadText(work_ + "/d3d9.report");
  run.fmod = pt::ReadText(work_ + "/fmod.report");
  int bad = 0;
  run.calls = ParseTrace(run.trace, &bad);
  // Every trace line must parse, or the checks would miss calls without saying so.
  EXPECT_EQ(bad, 0) << "trace lines of another shape";
  run.frames = ParseFrames(run.d3d9, "tarvel30x");
  // For whoever times the suite on a loaded machine.
  std::printf("play: %zu frames in %.1f s (%.1f s of processor time), at most %.1f s without moving on\n",
              run.frames.size(), run.seconds, run.cpuSeconds, run.longestQuiet);
  return run;
}

}  // namespace demo
