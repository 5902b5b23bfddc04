// What the library and the shader compiler program say to each other over
// their socket, both ways length-prefixed, every length checked before
// anything is read into memory. Both ends are one build on one machine, so
// numbers go in the machine's own byte order.
//
//   request:  u32 flags, u32 stage (0 vertex, 1 pixel), u32 n, n bytes of
//             entry name, u32 n, n bytes of HLSL
//   answer:   u32 kind (0 SPIR-V, 1 message), u32 n, then n words of
//             SPIR-V or n bytes of the compiler's message
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::d3dx9::wire {

constexpr uint32_t kMaxEntry = 4096;
constexpr uint32_t kMaxSource = 64u << 20;
constexpr uint32_t kMaxSpirvWords = 16u << 20;
constexpr uint32_t kMaxMessage = 1u << 20;

constexpr uint32_t kSpirv = 0, kMessage = 1;

// Request flag: a source holding kDeathMarker ends the compiler process, as
// a fault of glslang would. Only tests set it.
constexpr uint32_t kFlagDieOnMarker = 1;
constexpr const char* kDeathMarker = "tarvel_shader_compiler_dies_here";

// A time by which an exchange must be done; kNever for none (the program
// waits on its library for as long as the library lives).
using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
constexpr Deadline kNever = Deadline::max();

// Waits until `fd` is ready for `events` (or has closed), or until the
// deadline passes. A signal does not shorten the wait, nor make it longer.
inline bool Await(int fd, short events, Deadline deadline) {
  if (deadline == kNever) return true;  // the call itself blocks
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<decltype(left)>(left, 1 << 30)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// With a deadline the calls do not block: each waits in Await instead.
inline int NoWait(Deadline deadline) { return deadline == kNever ? 0 : MSG_DONTWAIT; }

// No SIGPIPE when the other end has gone: the write fails with EPIPE.
inline bool SendAll(int fd, const void* data, size_t bytes, Deadline deadline = kNever) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    if (!Await(fd, POLLOUT, deadline)) return false;
    const ssize_t put = send(fd, at, bytes, MSG_NOSIGNAL | NoWait(deadline));
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) return false;
    at += put;
    bytes -= static_cast<size_t>(put);
  }
  return true;
}

inline bool ReceiveAll(int fd, void* data, size_t bytes, Deadline deadline = kNever) {
  char* at = static_cast<char*>(data);
  while (bytes > 0) {
    if (!Await(fd, POLLIN, deadline)) return false;
    const ssize_t got = recv(fd, at, bytes, NoWait(deadline));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    at += got;
    bytes -= static_cast<size_t>(got);
  }
  return true;
}

inline bool SendWord(int fd, uint32_t v, Deadline deadline = kNever) { return SendAll(fd, &v, sizeof v, deadline); }
inline bool ReceiveWord(int fd, uint32_t* v, Deadline deadline = kNever) {
  return ReceiveAll(fd, v, sizeof *v, deadline);
}

inline bool SendText(int fd, const std::string& s, Deadline deadline = kNever) {
  return SendWord(fd, static_cast<uint32_t>(s.size()), deadline) && SendAll(fd, s.data(), s.size(), deadline);
}

// False when the stream ends, the deadline passes or the length is over
// `limit`.
inline bool ReceiveText(int fd, uint32_t limit, std::string* s, Deadline deadline = kNever) {
  uint32_t n = 0;
  if (!ReceiveWord(fd, &n, deadline) || n > limit) return false;
  s->resize(n);
  return ReceiveAll(fd, s->data(), n, deadline);
}

inline bool ReceiveWords(int fd, uint32_t limit, std::vector<uint32_t>* words, Deadline deadline = kNever) {
  uint32_t n = 0;
  if (!ReceiveWord(fd, &n, deadline) || n > limit) return false;
  words->resize(n);
  return ReceiveAll(fd, words->data(), static_cast<size_t>(n) * sizeof(uint32_t), deadline);
}

}  // namespace platform::d3dx9::wire
