// The sound layer's own state behind the handles of fmod.h; shared by the
// layer and its test controls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fmod/decoder.h"
#include "platform/fmod/dsp.h"
#include "platform/fmod/geometry.h"
#include "platform/fmod/occlusion.h"
#include "platform/fmod/output.h"
#include "platform/fmod/fmod.h"

namespace FMOD::detail {

// Handles per channel slot: a stale handle is told from the live one until
// a slot has been reused this many times since the handle was given out.
constexpr uint32_t kHandleGenerations = 64;
constexpr int kMaxChannels = 4093;
constexpr int kListeners = 4;

struct GroupState;
struct DspState;

struct SoundState {
  Sound* object = nullptr;
  SystemState* system = nullptr;
  FMOD_MODE mode = 0;
  FMOD_OPENSTATE openState = FMOD_OPENSTATE_READY;
  FMOD_RESULT openError = FMOD_OK;
  int openUpdates = 0;  // updates left before a non-blocking open finishes
  // An update is opening it with the mutex released; release waits for it.
  bool opening = false;
  FMOD_SOUND_TYPE suggested = FMOD_SOUND_TYPE_UNKNOWN;
  // Streams read the caller's block, which must outlive the sound; samples
  // opened without blocking keep a copy until they are decoded.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> copy;
  std::unique_ptr<platform::fmod::Decoder> decoder;  // streams only
  FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  uint64_t frames = 0;
  std::vector<int16_t> pcm;  // samples only
  int streamSlot = -1;       // the channel a stream plays on
  // Given to every channel it plays on; in the system's distance units.
  float minDistance = 1.0f;
  float maxDistance = 10000.0f;
  // Streams being mixed: decoded frames from windowStart on; the decoder
  // stands at windowStart + windowFrames.
  std::vector<int16_t> window;
  uint64_t windowStart = 0;
  size_t windowFrames = 0;
  // Streams over another layer's reader, which is not safe to call off the
  // caller's thread: update reads ahead into the window and the mixer only
  // takes from it. fedToEnd: the reader has no more.
  bool readOnCaller = false;
  bool fedToEnd = false;

  bool IsStream() const { return (mode & FMOD_CREATESTREAM) != 0; }
  bool Loops() const { return (mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0; }
  bool Is3D() const { return (mode & FMOD_3D) != 0; }
};

struct GroupState {
  ChannelGroup* object = nullptr;
  SystemState* system = nullptr;
  std::string name;
  float volume = 1.0f;
  bool master = false;
  std::vector<DspState*> dsps;
  std::vector<float> mix;  // this group's channels, while its units filter them
  bool filtering = false;
};

struct DspState {
  DSP* object = nullptr;
  SystemState* system = nullptr;
  FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN;
  std::vector<float> params;
  bool active = false;
  GroupState* group = nullptr;
  std::unique_ptr<platform::fmod::DspEffect> effect;
};

struct GeometryState {
  Geometry* object = nullptr;
  SystemState* system = nullptr;
  size_t size = 0;  // of the block it was read from
  platform::fmod::OcclusionGeometry shape;
  bool active = true;
};

struct ChannelSlot {
  bool used = false;
  // Stopped, or played to its end: once the device has taken its last frame
  // (heardBy), or the mixer has mixed it into a file or the test sink, else
  // by the clock in update. Reclaimed by the next update.
  bool ended = false;
  // Its end callback is running: the handle still answers there.
  bool callingBack = false;
  // The device has heard the channel's last frame once it has taken this
  // many frames (0: not mixed to its end).
  uint64_t heardBy = 0;
  uint32_t generation = 0;
  SoundState* sound = nullptr;
  GroupState* group = nullptr;
  float volume = 1.0f;
  int priority = 128;
  bool paused = false;
  void* userData = nullptr;
  FMOD_CHANNEL_CALLBACK callback = nullptr;
  int callbackCommand = 0;
  FMOD_VECTOR position{};
  FMOD_VECTOR velocity{};
  float minDistance = 1.0f;
  float maxDistance = 10000.0f;
  uint64_t frame = 0;
  uint32_t remainder = 0;      // of frames times 1000 << 16 not yet counted
  DWORD mark = 0;              // clock time up to which frame is counted
  uint64_t pendingDecode = 0;  // frames a stream has played but not decoded
  uint64_t mixPos = 0;         // frame being mixed, 32.32 fixed point
  OcclusionState occlusion;
};

// How the mix is paced: by an audio device taking blocks (the ring is kept
// full), by the clock (a capture file or the test sink takes what is due),
// or not at all (nothing takes it; streams are only decoded to keep place).
enum class Pacing { kNone, kClock, kDevice };

// Threads: every call into the layer holds the system's mutex (Lock), and
// the mixer thread holds it while it mixes a block, so the mixer sees the
// state between calls, never during one; with nothing to mix (no device
// room, a clock that stands, nothing taking the mix) the mixer does not
// take it. Lock order: the list of systems, a system's mutex, its output's
// ring; the mixer's own mutex is taken under none of them. The mixer thread
// reaches channels through `slots` (MixBlock -> MixChannel), groups and
// units through `groups`, all under that mutex. Decoding is the one slow
// step of a call and never runs under the mutex, or the device would starve
// meanwhile: createSound opens and decodes a sound before it joins
// `sounds`, and update opens the non-blocking ones with the mutex released
// (marked `opening`, so nothing else touches them until it is taken again);
// both count in `unlockedCalls` meanwhile, which release waits out. Nothing
// that may fork (SDL, an end callback, a test hook) runs under it.
//
// Forks: the state belongs to the process that made it (`owner`, a count of
// forks, ProcessGeneration). In a forked child the first call that takes
// the mutex (Lock, Acquire) finds the count changed and adopts the copy: if
// the copy of the mutex is free, no thread of the parent's was changing the
// system at the fork and the copy is whole; it drops the parent's device,
// mixer thread and capture file untouched and plays by its clock from then
// on. If the mutex was held by a thread the child does not have, the copy
// is `dead`: every call answers FMOD_ERR_INTERNAL at once; so is a copy
// forked while another thread adopted it in the parent. Either way its
// release frees nothing (the copy stays reachable from the parent's list).
struct SystemState {
  System* const object;
  // The process generation the state belongs to; with kAdoptingBit while a
  // thread of that generation adopts it.
  std::atomic<uint64_t> owner;
  // An inherited copy (frees nothing at release); `dead` when it was taken
  // mid-change. Both are set once per adoption, before `owner` is published.
  bool inherited = false;
  bool dead = false;
  uint32_t adoptions = 0;
  bool initCalled = false;  // init has begun: settings are fixed
  bool initialised = false;
  FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
  float dopplerScale = 1.0f;
  float distanceFactor = 1.0f;
  float rolloffScale = 1.0f;
  float maxWorldSize = 1000.0f;
  bool dspBufferSet = false;
  uint32_t dspBufferLength = 1024;
  int dspBufferCount = 4;
  int hardwareChannels[4] = {};
  int softwareChannels = 32;
  int maxChannels = 0;
  FMOD_INITFLAGS initFlags = 0;
  void* extraDriverData = nullptr;
  int outputObject = 0;  // its address is the output's native handle
  FMOD_VECTOR listener[kListeners][4] = {};  // position, velocity, forward, up
  std::vector<ChannelSlot> slots;
  std::unique_ptr<Channel[]> handles;
  std::vector<SoundState*> sounds;
  std::vector<GroupState*> groups;  // the master group first
  std::vector<DspState*> dsps;
  std::vector<GeometryState*> geometries;
  std::vector<int16_t> scratch;
  // The mix, made on the mixer thread (and, under clock pacing, brought up
  // to the clock by any call before it changes what is heard).
  std::unique_ptr<platform::fmod::MixOutput> mixOutput;
  std::mutex mutex;
  // Signalled under the mutex when a call done without it comes back (an
  // open, a decode, an end callback).
  std::condition_variable passed;
  // The mixer thread's own: it sleeps on `wake` under `mixerMutex`, which
  // guards `quit` and the count of its passes (begun, done).
  std::mutex mixerMutex;
  std::condition_variable wake;
  std::condition_variable mixerPassed;
  std::thread mixer;
  bool quit = false;
  uint64_t passesBegun = 0;
  uint64_t passesDone = 0;
  bool mixing = false;
  DWORD mixMark = 0;
  uint32_t mixRemainder = 0;
  std::vector<float> mixMaster;
  std::vector<int16_t> mixOut;
  std::vector<float> channelMix;  // an occluded channel, before its filter
  std::vector<int16_t> sink;  // what a recording test reads
  // Calls under way with the mutex released (createSound decoding, update
  // decoding or calling back); release waits for them.
  int unlockedCalls = 0;
  // Where the block being mixed starts among the frames given to the device.
  uint64_t blockStart = 0;

  // Joins the list of live systems, `object` set.
  explicit SystemState(System* object);
  // Waits for the calls under way with the mutex released, then frees all.
  ~SystemState();

  // Takes the mutex; under clock pacing the mix is first brought up to now,
  // so a change is heard from the moment it is made. Empty for a dead copy.
  std::unique_lock<std::mutex> Lock();
  // Takes the mutex as it stands, adopting the copy in a forked child first;
  // empty for a dead copy.
  std::unique_lock<std::mutex> Acquire();
  void Adopt(uint64_t seen, uint64_t generation);
  Pacing CurrentPacing() const;
  void CatchUp();
  void StartMixer();
  void StopMixer();
  void MixerLoop();
  // One pass: mixes what is due, taking the mutex only if something is.
  void MixerPass(std::optional<DWORD>& mixedAt);

  // The slot a handle names while its channel plays (or calls back its
  // end), or null.
  ChannelSlot* Lookup(const Channel* handle);
  // Whether the channel has ended; one the mixer has mixed to its end ends
  // once the device has taken its last frame.
  bool Ended(ChannelSlot& slot);
  // Brings every playing channel's clock up to now: before a change of the
  // listener or the 3-D settings alters their pitch.
  void AdvanceAll();
  Channel* HandleOf(uint32_t slot);
  // Brings a channel's clock position up to `now`, at its pitch.
  void Advance(ChannelSlot& slot, DWORD now);
  void DecodePending(ChannelSlot& slot);
  // Opens a sound's data (a sample is decoded whole). Touches nothing but
  // `sound`, so it runs without the mutex.
  static FMOD_RESULT FinishOpen(SoundState& sound);
  // The non-blocking opens this update finishes, decoded with `lock` released.
  void FinishOpens(std::unique_lock<std::mutex>& lock);
  void FreeSlot(uint32_t index);
  void ReleaseSound(Sound* sound);
  void ReleaseGroup(ChannelGroup* group);
  void DetachDsp(DspState& dsp);
  void ReleaseDsp(DSP* dsp);
  void ReleaseGeometry(Geometry* geometry);
  FMOD_RESULT CreateSound(const char* data, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo,
                          Sound** sound);
  FMOD_RESULT PlaySound(Sound* sound, bool paused, Channel** channel);
  // A 2-D stream over a reader the caller made (platform/fmod/pcm_stream.h).
  FMOD_RESULT AdoptStream(std::unique_ptr<platform::fmod::Decoder> source, Sound** sound);
  FMOD_RESULT Update();
  // Mixes up to `now`; false when nothing takes the mix (then streams are
  // only decoded to keep their place).
  bool Mix(DWORD now);
  // Mixes `frames` and hands them to the output and the sink.
  void MixFrames(uint64_t frames);
  // Tops up the windows of streams read on the caller's thread.
  void FeedStreams();
  void MixBlock(size_t frames);
  void MixChannel(ChannelSlot& slot, float* out, size_t frames);
  // The channel's last frame is `played` frames into the block being mixed.
  void MixedToEnd(ChannelSlot& slot, size_t played);
  GroupState* Master() { return groups.empty() ? nullptr : groups.front(); }
};

// Forks this process descends through: bumped in each child, by a fork
// handler that takes no lock.
uint64_t ProcessGeneration();

// This process's systems not yet released, oldest first, read and changed
// only under `mutex`, which is taken before any system's mutex. A forked
// child starts a list of its own with the copies it inherited (when no
// thread was changing the parent's at the fork); the parent's stays
// reachable from it, untouched.
struct SystemList {
  std::mutex mutex;
  std::vector<SystemState*> systems;
  uint64_t generation = 0;
  SystemList* inherited = nullptr;
};
SystemList& Systems();
// The system created last with its mutex held in `lock` (taken while the list
// is held, so it is not released in between), or null.
SystemState* LockNewestSystem(std::unique_lock<std::mutex>* lock);

// A test setting of the form "fmod_fail_<call>": the result the call gives
// instead of doing its work, or FMOD_OK.
FMOD_RESULT InjectedFailure(const char* call);
// Updates a non-blocking open takes (at least 1).
int OpenUpdates();
// Whether a test records the mix of every system (platform/fmod/testing.h).
bool RecordingMix();
// Whether systems initialised from now on play to a device the test pulls.
bool TestDeviceWanted();
// The pitch a channel plays at: 1, or its doppler shift for a 3-D sound.
double PitchOf(const SystemState& system, const ChannelSlot& slot);
// A sample of `system` starts to decode: a test may act (platform/fmod/testing.h).
void SampleDecodeStarts(SystemState* system);
// The device of `system` starts (where SDL starts its audio): a test may act.
void DeviceStarts(SystemState* system);
// A thread of a forked child starts to adopt `system`: a test may act.
void AdoptionStarts(SystemState* system);
// Frames mixed per block: what every mix buffer holds.
constexpr size_t kMixBlock = 512;
// Frames a stream keeps decoded ahead of its mix.
constexpr size_t kStreamWindow = 4096;
// Frames a stream read on the caller's thread is kept ahead by: enough for
// the time between updates and the device's buffering.
constexpr size_t kFedWindow = 32768;

}  // namespace FMOD::detail
