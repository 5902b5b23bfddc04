// The mix: every playing channel, resampled to the mix rate, scaled by its
// volumes (and, for 3-D sounds, by distance and side, pitched by their
// motion, then through the occlusion of the geometry between it and the
// listener), summed per group
// through that group's effect units, then through the master group's.
// Runs on the system's mixer thread (and, under clock pacing, in any call
// that finds the mix behind the clock), always under the system's mutex,
// over buffers made when the system, a group or a stream was made, so no
// block allocates.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include <pthread.h>

#include "platform/fmod/internal.h"
#include "platform/win32/win32.h"

namespace FMOD::detail {
namespace {

std::atomic<bool> g_recordMix{false};
std::atomic<bool> g_testDevice{false};

struct Gains {
  // out left = in left * ll + in right * rl; out right = in left * lr + in right * rr
  float ll, rl, lr, rr;
};

FMOD_VECTOR Sub(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
FMOD_VECTOR Cross(const FMOD_VECTOR& a, const FMOD_VECTOR& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// 2-D sounds play as recorded. A 3-D sound is heard as mono, attenuated
// inversely with distance beyond its minimum (level past its maximum), and
// placed by the balance law: a side at full level while the sound is on it
// or ahead, falling linearly to nothing as the sound moves fully across.
Gains GainsOf(const SystemState& system, const ChannelSlot& slot) {
  float volume = slot.volume;
  if (slot.group) volume *= slot.group->volume;
  if (slot.group && !slot.group->master && !system.groups.empty()) volume *= system.groups.front()->volume;
  if (!slot.sound->Is3D()) return {volume, 0, 0, volume};
  const FMOD_VECTOR* listener = system.listener[0];
  FMOD_VECTOR to = Sub(slot.position, listener[0]);
  float distance = std::sqrt(Dot(to, to));
  float level = 1.0f;
  if (distance > slot.minDistance) {
    float d = std::min(distance, slot.maxDistance);
    level = slot.minDistance / (slot.minDistance + system.rolloffScale * (d - slot.minDistance));
  }
  float pan = 0;
  FMOD_VECTOR right = Cross(listener[3], listener[2]);  // left-handed: up x forward
  float rightLength = std::sqrt(Dot(right, right));
  if (distance > 0 && rightLength > 0) pan = std::clamp(Dot(to, right) / (distance * rightLength), -1.0f, 1.0f);
  float left = volume * level * std::min(1.0f, 1.0f - pan);
  float rightGain = volume * level * std::min(1.0f, 1.0f + pan);
  return {left * 0.5f, left * 0.5f, rightGain * 0.5f, rightGain * 0.5f};
}

// The pitch a 3-D sound is heard at for its and the listener's velocities
// (units a second) along the line between them: sound travels 340 m/s, a
// metre being the distance factor. Speeds are held below that of sound.
double DopplerOf(const SystemState& system, const ChannelSlot& slot) {
  if (!slot.sound->Is3D() || system.dopplerScale <= 0) return 1.0;
  const FMOD_VECTOR* listener = system.listener[0];
  FMOD_VECTOR to = Sub(slot.position, listener[0]);
  float distance = std::sqrt(Dot(to, to));
  if (!(distance > 0)) return 1.0;
  double c = 340.0 * system.distanceFactor;
  double limit = 0.9 * c;
  double towards = std::clamp(system.dopplerScale * double(Dot(listener[1], to)) / distance, -limit, limit);
  double away = std::clamp(system.dopplerScale * double(Dot(slot.velocity, to)) / distance, -limit, limit);
  double pitch = (c + towards) / (c + away);
  return std::isfinite(pitch) ? pitch : 1.0;  // a velocity that is no number
}

// Makes frame `i` of a stream the first of its window, decoding on; false
// when the decoder has no such frame. Without `read` the window is only
// taken from (a stream fed by the caller's thread): false when it does not
// hold the frame, or its next one before the reader's end.
bool FillWindow(SoundState& sound, uint64_t i, bool read) {
  auto channels = static_cast<size_t>(sound.channels);
  size_t capacity = sound.window.size() / channels;
  if (capacity < 2) return false;
  if (i < sound.windowStart) {
    if (!read || !sound.decoder->Seek(i)) return false;
    sound.windowStart = i;
    sound.windowFrames = 0;
  }
  for (;;) {
    uint64_t end = sound.windowStart + sound.windowFrames;
    if (i < end) {
      size_t drop = static_cast<size_t>(i - sound.windowStart);
      if (drop > 0) {
        std::memmove(sound.window.data(), sound.window.data() + drop * channels,
                     (sound.windowFrames - drop) * channels * sizeof(int16_t));
        sound.windowStart = i;
        sound.windowFrames -= drop;
      }
      if (sound.windowFrames >= 2 || sound.windowFrames == capacity) return true;
      if (!read) return sound.fedToEnd;
    } else {
      if (!read) return false;
      sound.windowStart = end;
      sound.windowFrames = 0;
    }
    int64_t got = sound.decoder->Read(sound.window.data() + sound.windowFrames * channels,
                                      capacity - sound.windowFrames);
    if (got <= 0) return i < sound.windowStart + sound.windowFrames;
    sound.windowFrames += static_cast<size_t>(got);
  }
}

// `run` output frames from source frames at `src` (each with its next one
// present), the position's fraction starting at `fraction` (of 2^32).
void MixRun(const int16_t* src, size_t channels, uint64_t fraction, uint64_t step, const Gains& g, float* out,
            size_t run) {
  constexpr float kScale = 1.0f / 32768.0f;
  constexpr float kUnit = 1.0f / 4294967296.0f;
  uint64_t pos = fraction;
  if (channels == 1) {
    for (size_t k = 0; k < run; ++k, pos += step) {
      const int16_t* a = src + (pos >> 32);
      float v = (a[0] + (a[1] - a[0]) * (static_cast<float>(pos & 0xFFFFFFFFu) * kUnit)) * kScale;
      out[2 * k] += v * (g.ll + g.rl);
      out[2 * k + 1] += v * (g.lr + g.rr);
    }
    return;
  }
  for (size_t k = 0; k < run; ++k, pos += step) {
    const int16_t* a = src + (pos >> 32) * channels;
    const int16_t* b = a + channels;
    float frac = static_cast<float>(pos & 0xFFFFFFFFu) * kUnit;
    float l = (a[0] + (b[0] - a[0]) * frac) * kScale;
    float r = (a[1] + (b[1] - a[1]) * frac) * kScale;
    out[2 * k] += l * g.ll + r * g.rl;
    out[2 * k + 1] += l * g.lr + r * g.rr;
  }
}

}  // namespace

double PitchOf(const SystemState& system, const ChannelSlot& slot) { return DopplerOf(system, slot); }

bool RecordingMix() { return g_recordMix.load(std::memory_order_relaxed); }
bool TestDeviceWanted() { return g_testDevice.load(); }

Pacing SystemState::CurrentPacing() const {
  if (!initialised || mixMaster.empty()) return Pacing::kNone;
  if (mixOutput && mixOutput->DevicePaced()) return Pacing::kDevice;
  if (RecordingMix() || (mixOutput && mixOutput->Capturing())) return Pacing::kClock;
  return Pacing::kNone;
}

namespace {

// fork() copies only the calling thread, and libraries fork on any thread
// inside any call (a sound client starting its server inside SDL's audio
// start-up), so no lock is taken around a fork: the child only counts it,
// and each system finds out it is a copy the next time it is locked there.
std::atomic<uint64_t> g_generation{0};
const int forkCounted = pthread_atfork(nullptr, nullptr, [] { g_generation.fetch_add(1, std::memory_order_relaxed); });

// Set beside the generation while a thread of that generation adopts.
constexpr uint64_t kAdoptingBit = uint64_t{1} << 63;

}  // namespace

uint64_t ProcessGeneration() { return g_generation.load(std::memory_order_relaxed); }

std::unique_lock<std::mutex> SystemState::Acquire() {
  const uint64_t generation = ProcessGeneration();
  const uint64_t seen = owner.load(std::memory_order_acquire);
  if (seen != generation) Adopt(seen, generation);
  if (dead) return {};
  return std::unique_lock<std::mutex>(mutex);
}

void SystemState::Adopt(uint64_t seen, uint64_t generation) {
  // One thread of the child adopts; another that comes meanwhile waits for
  // it (a thread of this process, so it finishes).
  const uint64_t adopting = generation | kAdoptingBit;
  if (seen == adopting || !owner.compare_exchange_strong(seen, adopting, std::memory_order_acquire)) {
    while (owner.load(std::memory_order_acquire) != generation) std::this_thread::yield();
    return;
  }
  AdoptionStarts(this);
  inherited = true;
  ++adoptions;
  // The mutex held, or an older generation's adoption under way, is a thread
  // this process does not have, mid-change.
  dead = (seen & kAdoptingBit) != 0 || !mutex.try_lock();
  if (!dead) {
    // The device, its thread, the mixer thread and the capture file stay
    // the parent's, untouched. Waits counted in `passed` are the parent's
    // threads': it is made anew, as nobody of the child waits there yet.
    if (mixOutput) mixOutput->AfterForkInChild();
    new (&passed) std::condition_variable;
    // Opens another thread was decoding never come back here.
    for (SoundState* sound : sounds) {
      if (!sound->opening) continue;
      sound->opening = false;
      sound->openState = FMOD_OPENSTATE_ERROR;
      sound->openError = FMOD_ERR_NOTREADY;
    }
    // The mix starts again from the clock: a one-shot the device was still
    // to hear ends by its clock, at its length over its pitch.
    mixing = false;
    mixMark = timeGetTime();
    mixRemainder = 0;
    for (ChannelSlot& slot : slots) slot.heardBy = 0;
    mutex.unlock();
  }
  owner.store(generation, std::memory_order_release);
}

std::unique_lock<std::mutex> SystemState::Lock() {
  std::unique_lock<std::mutex> lock = Acquire();
  if (lock) CatchUp();
  return lock;
}

void SystemState::CatchUp() {
  switch (CurrentPacing()) {
    case Pacing::kDevice: return;  // the mixer keeps ahead of the device
    case Pacing::kClock: Mix(timeGetTime()); return;
    case Pacing::kNone:
      // Nothing is mixed; the mix picks up from here when something takes it.
      mixMark = timeGetTime();
      mixing = false;
      mixRemainder = 0;
      return;
  }
}

void SystemState::StartMixer() { mixer = std::thread([this] { MixerLoop(); }); }

void SystemState::StopMixer() {
  {
    std::lock_guard<std::mutex> lock(mixerMutex);
    quit = true;
  }
  wake.notify_all();
  if (mixer.joinable()) mixer.join();
}

// What decides the pacing was fixed by init before the thread started (or
// is the test's flag), so a pass looks without the system's mutex and takes
// it only to mix.
void SystemState::MixerPass(std::optional<DWORD>& mixedAt) {
  switch (CurrentPacing()) {
    case Pacing::kDevice: {
      const size_t block = mixOutput->BlockFrames();
      if (mixOutput->Room() < block) return;
      std::lock_guard<std::mutex> lock(mutex);
      while (mixOutput->Room() >= block) MixFrames(block);
      return;
    }
    case Pacing::kClock: {
      // The clock may stand (a test's) while nothing else runs: every call
      // catches up too, so this only matters while the caller is away.
      const DWORD now = timeGetTime();
      if (mixedAt == now) return;
      mixedAt = now;
      std::lock_guard<std::mutex> lock(mutex);
      Mix(timeGetTime());
      return;
    }
    case Pacing::kNone: mixedAt.reset(); return;
  }
}

void SystemState::MixerLoop() {
  std::optional<DWORD> mixedAt;
  // A device wakes us when it drains; otherwise a block's time.
  const uint32_t blockFrames = mixOutput ? mixOutput->BlockFrames() : 1024;
  const auto period = std::max<std::chrono::microseconds>(
      std::chrono::microseconds(uint64_t{blockFrames} * 1000000 / platform::fmod::kMixRate), std::chrono::milliseconds(1));
  std::unique_lock<std::mutex> lock(mixerMutex);
  while (!quit) {
    ++passesBegun;
    lock.unlock();
    MixerPass(mixedAt);
    lock.lock();
    ++passesDone;
    mixerPassed.notify_all();
    if (!quit) wake.wait_for(lock, period);
  }
}

bool SystemState::Mix(DWORD now) {
  DWORD elapsed = now - mixMark;
  mixMark = now;
  if (CurrentPacing() != Pacing::kClock) {
    mixing = false;
    mixRemainder = 0;
    return false;
  }
  uint64_t scaled = uint64_t{elapsed} * platform::fmod::kMixRate + mixRemainder;
  mixRemainder = static_cast<uint32_t>(scaled % 1000);
  MixFrames(scaled / 1000);
  return true;
}

void SystemState::MixFrames(uint64_t frames) {
  if (!mixing) {
    // Picking up where the clock has the channels.
    for (ChannelSlot& slot : slots) {
      slot.mixPos = slot.frame << 32;
      slot.heardBy = 0;
    }
    mixing = true;
  }
  bool recording = RecordingMix();
  while (frames > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(frames, kMixBlock));
    blockStart = mixOutput ? mixOutput->Written() : 0;
    MixBlock(n);
    for (size_t i = 0; i < n * 2; ++i) {
      float v = std::clamp(mixMaster[i], -1.0f, 1.0f) * 32767.0f;
      mixOut[i] = static_cast<int16_t>(std::lrint(v));
    }
    if (mixOutput) mixOutput->Write(mixOut.data(), n);
    if (recording) sink.insert(sink.end(), mixOut.begin(), mixOut.begin() + static_cast<ptrdiff_t>(n * 2));
    frames -= n;
  }
}

// On the caller's thread: streams whose reader must not be called from the
// mixer get what the mix will need next.
void SystemState::FeedStreams() {
  for (ChannelSlot& slot : slots) {
    if (!slot.used || slot.ended || !slot.sound || !slot.sound->readOnCaller) continue;
    SoundState& sound = *slot.sound;
    auto channels = static_cast<size_t>(sound.channels);
    size_t capacity = sound.window.size() / channels;
    uint64_t i = slot.mixPos >> 32;
    uint64_t end = sound.windowStart + sound.windowFrames;
    if (i >= end) {
      // The mix went on without it (a stall): the reader moves to the mix.
      if (i != end && !sound.decoder->Seek(i)) {
        sound.fedToEnd = true;
        continue;
      }
      sound.windowStart = i;
      sound.windowFrames = 0;
    } else if (i > sound.windowStart) {
      auto drop = static_cast<size_t>(i - sound.windowStart);
      std::memmove(sound.window.data(), sound.window.data() + drop * channels,
                   (sound.windowFrames - drop) * channels * sizeof(int16_t));
      sound.windowStart = i;
      sound.windowFrames -= drop;
    }
    while (!sound.fedToEnd && sound.windowFrames < capacity) {
      int64_t got = sound.decoder->Read(sound.window.data() + sound.windowFrames * channels,
                                        capacity - sound.windowFrames);
      if (got <= 0) sound.fedToEnd = true;
      else sound.windowFrames += static_cast<size_t>(got);
    }
  }
}

void SystemState::MixBlock(size_t frames) {
  size_t samples = frames * 2;
  std::fill_n(mixMaster.begin(), samples, 0.0f);
  GroupState* master = Master();
  for (GroupState* group : groups) {
    group->filtering = false;
    if (group == master) continue;
    for (const DspState* dsp : group->dsps) group->filtering |= dsp->active && dsp->effect;
    if (group->filtering) std::fill_n(group->mix.begin(), samples, 0.0f);
  }
  for (ChannelSlot& slot : slots) {
    if (!slot.used || slot.ended || slot.heardBy || slot.paused || !slot.sound) continue;
    GroupState* group = slot.group ? slot.group : master;
    MixChannel(slot, group->filtering ? group->mix.data() : mixMaster.data(), frames);
  }
  for (GroupState* group : groups) {
    if (!group->filtering) continue;
    for (DspState* dsp : group->dsps)
      if (dsp->active && dsp->effect) dsp->effect->Process(group->mix.data(), frames, dsp->params);
    for (size_t i = 0; i < samples; ++i) mixMaster[i] += group->mix[i];
  }
  if (master)
    for (DspState* dsp : master->dsps)
      if (dsp->active && dsp->effect) dsp->effect->Process(mixMaster.data(), frames, dsp->params);
}

void SystemState::MixChannel(ChannelSlot& slot, float* into, size_t frames) {
  SoundState& sound = *slot.sound;
  if (sound.channels < 1 || sound.rate <= 0) return;
  // An occluded channel is mixed on its own, then filtered into the mix.
  const bool occluded = slot.occlusion.Active();
  float* out = occluded ? channelMix.data() : into;
  if (occluded) std::fill_n(out, frames * 2, 0.0f);
  Gains g = GainsOf(*this, slot);
  auto channels = static_cast<size_t>(sound.channels);
  size_t right = channels > 1 ? 1 : 0;
  uint64_t step = (static_cast<uint64_t>(sound.rate) << 32) / platform::fmod::kMixRate;
  if (double doppler = DopplerOf(*this, slot); doppler != 1.0)
    step = std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(step) * doppler));
  uint64_t pos = slot.mixPos;
  bool loops = sound.Loops();
  constexpr float kScale = 1.0f / 32768.0f;
  bool stream = sound.IsStream();
  bool restarted = false;
  bool over = false;       // the data ended before its stated length
  size_t played = frames;  // of this block, up to the channel's last frame
  for (size_t k = 0; k < frames; ++k) {
    uint64_t i = pos >> 32;
    if (sound.frames > 0 && i >= sound.frames && loops) {
      pos %= sound.frames << 32;
      i = pos >> 32;
    }
    const int16_t* a;
    const int16_t* b;
    if (stream) {
      // The window is refilled only when this frame or the next is outside it.
      bool inside = i >= sound.windowStart && i + 1 < sound.windowStart + sound.windowFrames;
      if (!inside && !FillWindow(sound, i, !sound.readOnCaller)) {
        if (sound.readOnCaller && !sound.fedToEnd) {
          // Starved until the caller feeds it: silence, while time goes on.
          pos += step * (frames - k);
          break;
        }
        // The data ended before its stated length, or cannot be read on.
        if (loops && !restarted && i > 0 && !sound.readOnCaller) {
          restarted = true;
          pos = 0;
          --k;
          continue;
        }
        over = true;
        played = k;
        break;
      }
      restarted = false;
    } else if (i >= sound.frames) {
      played = k;
      break;
    }
    // Frames [first, limit) lie at `base`; while the next frame is among
    // them too, a run goes without the checks above.
    const int16_t* base = stream ? sound.window.data() : sound.pcm.data();
    uint64_t first = stream ? sound.windowStart : 0;
    uint64_t limit = stream ? sound.windowStart + sound.windowFrames : sound.frames;
    if (i + 1 < limit && limit < (uint64_t{1} << 31)) {
      uint64_t lastPos = ((limit - 1) << 32) - 1;  // the last position whose next frame is below limit
      auto run = static_cast<size_t>(std::min<uint64_t>(frames - k, (lastPos - pos) / step + 1));
      MixRun(base + (i - first) * channels, channels, pos & 0xFFFFFFFFu, step, g, out + 2 * k, run);
      pos += step * run;
      k += run - 1;
      continue;
    }
    // The last frame of the data: the next is the first again, or itself.
    a = base + (i - first) * channels;
    if (stream) b = a;
    else b = loops ? sound.pcm.data() : a;
    float frac = static_cast<float>(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
    float l = (a[0] + (b[0] - a[0]) * frac) * kScale;
    float r = (a[right] + (b[right] - a[right]) * frac) * kScale;
    out[2 * k] += l * g.ll + r * g.rl;
    out[2 * k + 1] += l * g.lr + r * g.rr;
    pos += step;
  }
  slot.mixPos = pos;
  if (over || (!loops && (pos >> 32) >= sound.frames)) MixedToEnd(slot, played);
  if (occluded) ApplyOcclusion(slot.occlusion, out, into, frames);
}

// A one-shot ends with its last frame, at whatever pitch (not when the
// clock says its length has passed), so it is heard whole: a file or the
// sink has it at once; a device once it has taken that frame, up to a ring
// after the mix (a script waiting for a line to end would start the next
// over its tail). The next update calls its end back.
void SystemState::MixedToEnd(ChannelSlot& slot, size_t played) {
  if (CurrentPacing() == Pacing::kDevice) {
    slot.heardBy = std::max<uint64_t>(1, blockStart + played);
    return;
  }
  slot.ended = true;
  slot.frame = slot.sound->frames;
}

}  // namespace FMOD::detail

namespace platform::testing {

void RecordFmodMix(bool on) { FMOD::detail::g_recordMix.store(on); }

void UseFmodTestDevice(bool on) { FMOD::detail::g_testDevice.store(on); }

std::vector<int16_t> FmodMix() {
  std::unique_lock<std::mutex> lock;
  FMOD::detail::SystemState* system = FMOD::detail::LockNewestSystem(&lock);
  return system ? system->sink : std::vector<int16_t>{};
}

void ClearFmodMix() {
  FMOD::detail::SystemList& list = FMOD::detail::Systems();
  std::lock_guard<std::mutex> guard(list.mutex);
  for (FMOD::detail::SystemState* system : list.systems)
    if (auto lock = system->Acquire()) system->sink.clear();
}

void WaitFmodMixed() {
  FMOD::detail::SystemState* system = nullptr;
  {
    std::unique_lock<std::mutex> lock;
    system = FMOD::detail::LockNewestSystem(&lock);
    // A copy in a forked child has no mixer thread (its handle is the parent's).
    if (!system || system->inherited || !system->mixer.joinable()) return;
  }
  std::unique_lock<std::mutex> lock(system->mixerMutex);
  // The next pass to begin begins after this call.
  const uint64_t target = system->passesBegun + 1;
  system->wake.notify_one();
  system->mixerPassed.wait(lock, [&] { return system->passesDone >= target; });
}

namespace {

platform::fmod::MixOutput* TestDevice() {
  std::unique_lock<std::mutex> lock;
  FMOD::detail::SystemState* system = FMOD::detail::LockNewestSystem(&lock);
  if (!system || !system->mixOutput || !system->mixOutput->DevicePaced()) return nullptr;
  return system->mixOutput.get();
}

}  // namespace

// As a device's thread would: under no lock but the ring's.
std::vector<int16_t> PullFmodDevice(size_t frames) {
  std::vector<int16_t> out;
  if (platform::fmod::MixOutput* device = TestDevice()) {
    out.resize(frames * 2);
    device->Drain(out.data(), frames);
  }
  return out;
}

void RunFmodDevice(const std::atomic<bool>& stop, size_t frames, std::atomic<uint64_t>* pulls) {
  platform::fmod::MixOutput* device = TestDevice();
  if (!device) return;
  std::vector<int16_t> block(frames * 2);
  while (!stop) {
    device->Drain(block.data(), frames);
    if (pulls) ++*pulls;
    // Between pulls the ring is free, as a device's thread leaves it (a
    // thread that only pulled would starve every other user of the ring).
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

}  // namespace platform::testing
