// Where the mix goes: an SDL2 audio device when one opens (or a device a
// test pulls from), a WAV file when TARVEL_AUDIO_CAPTURE names one, and the
// test sink when a test records. The system's mixer thread keeps the
// device's ring full; the device's callback drains it and wakes the mixer.
// The ring's mutex guards the ring only; the mixer takes it under the
// system's mutex, the device's thread under no other. A forked child's
// copy has neither device nor file: it never takes the ring's mutex (a
// device thread may have held it at the fork) nor calls SDL.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::fmod {

class MixOutput {
 public:
  enum class Device { kNone, kReal, kTest };
  // The device takes blocks of `blockFrames` and is kept `blocks` blocks
  // ahead: the latency the caller asked for. kNone keeps to the file and
  // the sink (a test clock drives the mix, which a real device would not
  // follow); kTest is a device the test pulls from. `drained` is called
  // (on the device's thread) after the device took from the ring.
  MixOutput(Device device, uint32_t blockFrames, int blocks, std::function<void()> drained);
  ~MixOutput();
  MixOutput(const MixOutput&) = delete;
  MixOutput& operator=(const MixOutput&) = delete;

  // Interleaved stereo frames at the mix rate.
  void Write(const int16_t* stereo, size_t frames);
  // Frames given to the device so far (by Write, on the mixer's side), and
  // those it has taken (or were dropped unheard), on any thread.
  uint64_t Written() const { return written_; }
  uint64_t Taken() const { return taken_.load(std::memory_order_acquire); }
  // Whether a device takes the mix at its own pace.
  bool DevicePaced() const { return device_ != 0 || testDevice_; }
  bool Capturing() const { return wav_ != nullptr; }
  bool DeviceOpen() const { return device_ != 0; }
  uint32_t BlockFrames() const { return blockFrames_; }
  // Frames the ring has room for.
  size_t Room();
  // What the device plays next: up to `frames` frames into `stereo`, the
  // rest silence; the mixer is woken to refill.
  void Drain(int16_t* stereo, size_t frames);
  // In a forked child: the device and its thread are the parent's, and so
  // is the capture file; the copy lets go of both untouched, so its mix
  // goes nowhere and its release calls no SDL.
  void AfterForkInChild();

 private:
  static void Callback(void* self, uint8_t* stream, int bytes);
  void OpenDevice();
  void OpenCapture(const std::string& path);
  void FinishWavHeader();

  uint32_t device_ = 0;
  bool testDevice_ = false;
  bool audioInitialised_ = false;
  uint32_t blockFrames_ = 1024;
  std::mutex ringMutex_;
  std::vector<int16_t> ring_;  // interleaved stereo, filled by Write, drained by Drain
  size_t ringRead_ = 0;        // in samples
  size_t ringFill_ = 0;
  uint64_t written_ = 0;
  std::atomic<uint64_t> taken_{0};
  std::function<void()> drained_;
  std::FILE* wav_ = nullptr;
  uint64_t wavBytes_ = 0;
};

}  // namespace platform::fmod
