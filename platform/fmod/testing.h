// Test controls of the sound layer. Failures and the length of non-blocking
// opens are kept in the platform root's "testing.ini"
// (platform/win32/testing.h), so a child process starts with what its
// parent set. What is playing is read from the system created last.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fmod/fmod.h"

namespace platform::testing {

// From now on the call ("System_Create", "init", "createChannelGroup",
// "createSound", "createDSPByType") returns `result` instead of working;
// FMOD_OK lets it work again.
void FailFmodCall(const std::string& call, FMOD_RESULT result);
// Updates a non-blocking open takes before it is ready or failed (from 1).
void SetFmodOpenUpdates(int updates);
// Calls `hook` as each sample starts to decode, on the thread that decodes
// it, so what the test does there happens while the decode runs; null
// calls nothing. `systemLockFree` tells whether the system's mutex could
// be taken by another thread meanwhile.
void OnFmodSampleDecode(std::function<void(bool systemLockFree)> hook);
// Calls `hook` as init starts a system's device (where SDL starts its
// audio, and a library inside it may fork), on the thread that calls init.
void OnFmodDeviceStart(std::function<void(bool systemLockFree)> hook);
// Calls `hook` as a thread of a forked child starts to adopt a system it
// inherited, on that thread.
void OnFmodAdoption(std::function<void(bool systemLockFree)> hook);

struct FmodChannelState {
  const FMOD::Channel* handle = nullptr;
  const FMOD::Sound* sound = nullptr;
  std::string group;          // the group's name; "master" for the master group
  float volume = 0;           // the channel's own
  float audibleVolume = 0;    // times its group's and the master group's
  int priority = 128;
  bool paused = false;
  bool ended = false;         // stopped or at its end, until the next update
  bool loop = false;
  bool is3D = false;
  bool stream = false;
  uint32_t positionMs = 0;
  uint32_t lengthMs = 0;
  FMOD_VECTOR position{};
  float minDistance = 0;
  float maxDistance = 0;
  bool hasCallback = false;
  // What the active geometry took at the last update: 1 - the level left.
  float directOcclusion = 0;
  float reverbOcclusion = 0;
};

struct FmodDspState {
  FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN;
  std::vector<float> params;
  bool active = false;
  std::string group;  // empty when it is on no group
};

struct FmodSystemState {
  bool exists = false;
  bool initialised = false;
  FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
  float dopplerScale = 0, distanceFactor = 0, rolloffScale = 0;
  float maxWorldSize = 0;
  bool dspBufferSet = false;
  uint32_t dspBufferLength = 0;
  int dspBufferCount = 0;
  int hardwareChannels[4] = {};
  int softwareChannels = 0;
  int maxChannels = 0;
  FMOD_INITFLAGS initFlags = 0;
  void* extraDriverData = nullptr;
  void* outputHandle = nullptr;
  FMOD_VECTOR listenerPosition{}, listenerForward{}, listenerUp{};
  std::vector<std::string> groups;  // in creation order, the master group first
  int sounds = 0;                   // not yet released
  int geometries = 0;
  size_t lastGeometrySize = 0;
  size_t lastGeometryPolygons = 0;
};

FmodSystemState FmodSystem();
// Channels in use, in slot order.
std::vector<FmodChannelState> FmodChannels();
std::vector<FmodDspState> FmodDsps();
// Systems created and not yet released, in this process.
int LiveFmodSystems();
// Clears the failures and the open length, stops recording the mix and
// drops the test device.
void ResetFmod();

// ---- The mix -------------------------------------------------------------
// While on, every system mixes what plays into a sink in memory: 44100
// frames a second, interleaved stereo, 16-bit. Without a device the mix
// follows the clock: the mixer thread mixes the time the clock has moved,
// and any call into the layer first brings the mix up to the clock, so a
// change is heard from the moment it is made. (Without a device, a capture
// file or this, nothing is mixed.)
void RecordFmodMix(bool on);
// What the system created last has mixed while recording.
std::vector<int16_t> FmodMix();
void ClearFmodMix();
// Waits for a whole pass of the mixer thread of the system created last,
// begun after this call: what was due is then mixed (up to the clock, or
// a full device ring). The test thread mixes nothing itself here. In a
// forked child, which has no mixer thread, it returns at once.
void WaitFmodMixed();
// Systems initialised while on play to a device that only this test pulls
// from: blocks of the buffer length set by setDSPBufferSize, the count of
// blocks ahead (1024 x 4 unless set). A forked child's copy has no device.
void UseFmodTestDevice(bool on);
// Takes `frames` from that device's ring, as the device's callback would
// (silence where the ring runs dry), and wakes the mixer.
std::vector<int16_t> PullFmodDevice(size_t frames);
// As the device's own thread: takes `frames` at a time from that device
// without pause until `stop`, keeping nothing, counting its pulls in
// `pulls`, and allocating nothing after its first (a thread that pulls
// while another forks must not hold the heap's locks).
void RunFmodDevice(const std::atomic<bool>& stop, size_t frames, std::atomic<uint64_t>* pulls);

}  // namespace platform::testing
