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

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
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

// No SIGPIPE when the other end has gone: the write fails with EPIPE.
inline bool SendAll(int fd, const void* data, size_t bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t put = send(fd, at, bytes, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    bytes -= static_cast<size_t>(put);
  }
  return true;
}

inline bool ReceiveAll(int fd, void* data, size_t bytes) {
  char* at = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t got = recv(fd, at, bytes, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    bytes -= static_cast<size_t>(got);
  }
  return true;
}

inline bool SendWord(int fd, uint32_t v) { return SendAll(fd, &v, sizeof v); }
inline bool ReceiveWord(int fd, uint32_t* v) { return ReceiveAll(fd, v, sizeof *v); }

inline bool SendText(int fd, const std::string& s) {
  return SendWord(fd, static_cast<uint32_t>(s.size())) && SendAll(fd, s.data(), s.size());
}

// False when the stream ends or the length is over `limit`.
inline bool ReceiveText(int fd, uint32_t limit, std::string* s) {
  uint32_t n = 0;
  if (!ReceiveWord(fd, &n) || n > limit) return false;
  s->resize(n);
  return ReceiveAll(fd, s->data(), n);
}

inline bool ReceiveWords(int fd, uint32_t limit, std::vector<uint32_t>* words) {
  uint32_t n = 0;
  if (!ReceiveWord(fd, &n) || n > limit) return false;
  words->resize(n);
  return ReceiveAll(fd, words->data(), static_cast<size_t>(n) * sizeof(uint32_t));
}

}  // namespace platform::d3dx9::wire
