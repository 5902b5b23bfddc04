// Runs a test program on an X server of its own:
//   with_x_server [--screen <width>x<height>x<depth>] <program> <args...>
// Xvfb picks a free display itself (-displayfd: two runs at once never race
// for a number) and admits only holders of a cookie written to a file of our
// own. Once the server answers, the program runs with DISPLAY and XAUTHORITY
// set; when it has ended, however it ended, the server is ended and reaped,
// and this exits with the program's status alone, unchanged. A server that
// does not start fails with its own words.
//
// The server is ended by a keeper process that sees this one end, so
// killing the starter outright leaves no server behind either. A signal
// to end (ctest's interrupt, a guard at its limit) goes on to the program,
// and the clean-up runs once it has ended.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "child_process.h"

// Last: Xlib defines words (None, Status) as macros.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
constexpr const char* kName = "with_x_server";
constexpr int kStartLimitSeconds = 60;  // Xvfb compiles its keymap at start: slow on two busy cores
constexpr int kEndLimitMilliseconds = 10000;

// Says why and ends with 125: the starter failed, not the program.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
  std::exit(125);
}

void Put16(std::string* out, std::size_t n) {
  out->push_back(static_cast<char>((n >> 8) & 0xff));
  out->push_back(static_cast<char>(n & 0xff));
}

void PutField(std::string* out, const std::string& field) {
  Put16(out, field.size());
  *out += field;
}

// An authority file of one entry for any address (the family "wild"), in
// its file format: big-endian lengths before each field. The server reads
// only the cookies; a client also matches the display's number.
void WriteAuthority(const fs::path& file, const std::string& display, const std::string& cookie) {
  std::string entry;
  Put16(&entry, 0xffff);
  PutField(&entry, "");
  PutField(&entry, display);
  PutField(&entry, "MIT-MAGIC-COOKIE-1");
  PutField(&entry, cookie);
  // The server reads the file again at each reset: it is replaced whole.
  const fs::path next = file.string() + ".new";
  {
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out << entry;
    if (!out.flush()) Fail("cannot write " + next.string());
  }
  std::error_code error;
  fs::rename(next, file, error);
  if (error) Fail("cannot write " + file.string() + ": " + error.message());
}

std::string LastLines(const fs::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::string out;
  for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) out += "\n  " + lines[i];
  return out.empty() ? " (it said nothing)" : ":" + out;
}

// Runs in a child of the starter that execs nothing: starts the server and
// ends it once the starter closes its end of `ends`, or ends itself, which
// comes to the same when the starter is killed outright; then removes the
// server's folder. (A parent-death
// signal set before the server's exec is no use: an exec that changes the
// process's capabilities, as root's does here, clears it.)
[[noreturn]] void KeepServer(const std::vector<std::string>& args, int ends, int ready, const fs::path& folder,
                             const std::string& log) {
  prctl(PR_SET_NAME, "x_server_keeper");
  const pid_t server = test_run::Start(args, [&] {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    // Without close-on-exec: the server writes its display there.
    if (ready == 3) {
      fcntl(3, F_SETFD, 0);
    } else {
      dup2(ready, 3);
    }
  });
  close(ready);
  if (server < 0) _exit(1);
  int status;
  for (;;) {
    pollfd p{ends, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char byte;
      if (read(ends, &byte, 1) <= 0) break;
    }
    if (waitpid(server, &status, WNOHANG) == server) _exit(1);
  }
  kill(server, SIGTERM);
  if (!test_run::Reap(server, &status, kEndLimitMilliseconds)) {
    std::fprintf(stderr, "%s: the X server did not end within %d s of being told to; killed\n", kName,
                 kEndLimitMilliseconds / 1000);
    kill(server, SIGKILL);
    waitpid(server, &status, 0);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  _exit(0);
}

struct Server {
  pid_t keeper = -1;  // ended once the server has
  int ends = -1;      // closed to end the server
  fs::path folder, log;

  bool Ended() {
    int status;
    if (keeper <= 0 || waitpid(keeper, &status, WNOHANG) != keeper) return false;
    keeper = -1;
    return true;
  }

  // Ends and reaps the server, and removes its folder.
  void End() {
    if (ends >= 0) close(ends);
    ends = -1;
    int status;
    if (keeper > 0 && !test_run::Reap(keeper, &status, 2 * kEndLimitMilliseconds)) {
      kill(keeper, SIGKILL);
      waitpid(keeper, &status, 0);
    }
    keeper = -1;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Server StartServer(const std::string& screen, std::string* display) {
  Server server;
  std::string folder = (fs::temp_directory_path() / "with_x_server.XXXXXX").string();
  if (!mkdtemp(folder.data())) Fail("cannot make a folder in " + fs::temp_directory_path().string());
  server.folder = folder;
  server.log = server.folder / "server.log";
  const fs::path authority = server.folder / "authority";
  std::string cookie(16, '\0');
  if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size())) Fail("no random cookie");
  WriteAuthority(authority, "", cookie);

  int ready[2], ends[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(ends, O_CLOEXEC) != 0) Fail("no pipe");
  server.keeper = fork();
  if (server.keeper == 0) {
    close(ready[0]);
    close(ends[1]);
    KeepServer({"Xvfb", "-displayfd", "3", "-auth", authority.string(), "-screen", "0", screen, "-nolisten", "tcp"},
               ends[0], ready[1], server.folder, server.log.string());
  }
  close(ready[1]);
  close(ends[0]);
  server.ends = ends[1];
  if (server.keeper < 0) Fail("cannot start Xvfb");

  // Its display's number and a newline, written once it takes connections;
  // an end of the pipe without one is a server that ended.
  std::string said;
  for (int waited = 0; said.find('\n') == std::string::npos;) {
    pollfd p{ready[0], POLLIN, 0};
    const int n = poll(&p, 1, 100);
    if (n > 0) {
      char buffer[16];
      const ssize_t got = read(ready[0], buffer, sizeof buffer);
      if (got > 0) {
        said.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      const std::string why = "the X server ended before it took connections" + LastLines(server.log);
      server.End();
      Fail(why);
    }
    if (n < 0 && errno != EINTR) Fail("cannot wait for the X server");
    if (n == 0 && (waited += 100) >= kStartLimitSeconds * 1000) {
      const std::string why = "the X server took no connections within " + std::to_string(kStartLimitSeconds) +
                              " s" + LastLines(server.log);
      server.End();
      Fail(why);
    }
  }
  close(ready[0]);
  said.resize(said.find('\n'));
  if (said.empty() || said.find_first_not_of("0123456789") != std::string::npos) {
    server.End();
    Fail("the X server named no display: \"" + said + "\"");
  }
  WriteAuthority(authority, said, cookie);
  *display = ":" + said;
  setenv("DISPLAY", display->c_str(), 1);
  setenv("XAUTHORITY", authority.c_str(), 1);

  // Answering a client of ours with the cookie is what the program needs.
  Display* client = XOpenDisplay(display->c_str());
  if (!client) {
    const std::string why = "the X server at " + *display + " did not let us in" + LastLines(server.log);
    server.End();
    Fail(why);
  }
  XCloseDisplay(client);
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  std::string screen = "1280x1024x24";
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--screen") {
    screen = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--screen <width>x<height>x<depth>] <program> <args...>\n", kName);
    return 125;
  }
  test_run::BlockWaitedSignals();
  std::string display;
  Server server = StartServer(screen, &display);

  const pid_t program = test_run::Start(std::vector<std::string>(argv + first, argv + argc));
  if (program < 0) {
    server.End();
    Fail(std::string("cannot start ") + argv[first]);
  }
  int status = 0;
  for (;;) {
    const int s = test_run::WaitForSignal(1000);
    if (s == SIGTERM || s == SIGINT || s == SIGHUP) kill(program, s);
    if (waitpid(program, &status, WNOHANG) == program) break;
    if (server.Ended()) {
      // The program's status says what that did to it.
      std::fprintf(stderr, "%s: the X server at %s ended while the program ran%s\n", kName, display.c_str(),
                   LastLines(server.log).c_str());
    }
  }
  server.End();
  test_run::EndAs(status);
}
