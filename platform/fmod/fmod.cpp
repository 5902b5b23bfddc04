/*
 * Implements an FMOD-style sound system: the public System, Sound, Channel, ChannelGroup, DSP and
 * Geometry objects each point through state_ to a state that one SystemState owns and guards with
 * a single mutex. The setters run before init, init builds the channel slots and starts the output
 * device and mixer, and then createSound, playSound and update do the work. Channels are handles
 * into a fixed array of slots, and each slot has a generation counter so that a handle left from
 * an earlier use of the slot is refused. Advance moves each channel's frame along by the clock.
 * Update finishes nonblocking opens, decodes streams when no mixer runs, and calls end callbacks
 * with the mutex released; it counts itself in unlockedCalls so that the destructor waits for it.
 * A process-wide list of systems, rebuilt for each process generation, lets other layers find a
 * live system by its handle.
 */
#include "platform/fmod/fmod.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fmod/internal.h"
#include "platform/fmod/pcm_stream.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

using FMOD::detail::ChannelSlot;
using FMOD::detail::DspState;
using FMOD::detail::GeometryState;
using FMOD::detail::GroupState;
using FMOD::detail::SoundState;
using FMOD::detail::SystemState;

namespace {

// Parameters of the DSP units the layer offers: count, range, default.
struct DspParam {
  // DSP::setParameter refuses any value outside [min, max], and createDSPByType starts each new
  // unit's parameter at initial.
  float min;
  float max;
  float initial;
};
// The position of a parameter in params is the index callers pass to setParameter and
// getParameter, and the length of params is what getNumParameters reports.
struct DspKind {
  FMOD_DSP_TYPE type;
  std::vector<DspParam> params;
};

// The table is built once, on the first call, as a function-local static. createDSPByType refuses
// any type that is not listed here.
const std::vector<DspKind>& DspKinds() {
  static const std::vector<DspKind> kinds = {
      {FMOD_DSP_TYPE_LOWPASS, {{10, 22000, 5000}, {1, 10, 1}}},         // cutoff, resonance
      {FMOD_DSP_TYPE_HIGHPASS, {{1, 22000, 5000}, {1, 10, 1}}},         // cutoff, resonance
      {FMOD_DSP_TYPE_ECHO, {{10, 5000, 500}, {0, 1, 0.5f}, {0, 16, 0}, {0, 1, 1}, {0, 1, 1}}},
      {FMOD_DSP_TYPE_FLANGE, {{0, 1, 0.45f}, {0, 1, 0.55f}, {0.01f, 1, 1}, {0, 20, 0.1f}}},
      {FMOD_DSP_TYPE_CHORUS,
       {{0, 1, 0.5f}, {0, 1, 0.5f}, {0, 1, 0.5f}, {0, 1, 0.5f}, {0.1f, 100, 40}, {0, 20, 0.8f},
        {0, 1, 0.03f}}},
      {FMOD_DSP_TYPE_REVERB,
       {{0, 1, 0.5f}, {0, 1, 0.5f}, {0, 1, 0.33f}, {0, 1, 0.66f}, {0, 1, 1}, {0, 1, 0}}},
  };
  return kinds;
}

// Linear search that returns nullptr for an unknown type. DSP::setParameter uses the result
// without a check; every DspState's type was found here when it was created.
const DspKind* FindDspKind(FMOD_DSP_TYPE type) {
  for (const DspKind& kind : DspKinds())
    if (kind.type == type) return &kind;
  return nullptr;
}

// DecodePending reads at most this many frames per decoder call into scratch, so a stereo stream
// needs 8192 int16 samples of scratch.
constexpr size_t kDecodeChunkFrames = 4096;
// Far more than any real encoding packs into a byte (Vorbis at its lowest
// quality gives about 8); a sample that packs more grows as it decodes.
constexpr uint64_t kLikelyFramesPerByte = 64;
// When FinishOpen's buffer fills, room grows to max(room × 2, room + 65536), capped at the claimed
// length. For example, 1000 grows to 66536 and then to 133072.
constexpr uint64_t kGrowFrames = 65536;

}  // namespace

namespace FMOD::detail {

namespace {

// Never destroyed: a system released by a destructor at exit still finds it.
// Made on first use without a guard of its own, which a fork could copy held.
std::atomic<SystemList*> g_systems{nullptr};

}  // namespace

// Returns the list for the current process generation. If the stored list belongs to another
// generation, after a fork, a new list is made that keeps the old one in inherited and copies its
// systems only if the old mutex is free. compare_exchange publishes the new list; a thread that
// loses the race deletes its own list and checks the winner's.
SystemList& Systems() {
  const uint64_t generation = ProcessGeneration();
  SystemList* list = g_systems.load(std::memory_order_acquire);
  // Loops until the stored list exists and belongs to this generation.
  while (!list || list->generation != generation) {
    auto* own = new SystemList;
    own->generation = generation;
    // Keeps the old list reachable. No list is ever deleted once published.
    own->inherited = list;
    // Free, no thread of the parent's was changing it at the fork.
    if (list && list->mutex.try_lock()) {
      own->systems = list->systems;
      list->mutex.unlock();
    }
    // On failure compare_exchange_strong loads the current pointer into list, so the loop
    // condition tests the list another thread published.
    if (g_systems.compare_exchange_strong(list, own, std::memory_order_acq_rel)) return *own;
    delete own;  // another thread made it first
  }
  return *list;
}

// Picks the system added last. Its mutex is taken while the list mutex is still held, so the
// system cannot leave the list in between. Returns nullptr, with the lock empty, when there is no
// system or Acquire fails.
SystemState* LockNewestSystem(std::unique_lock<std::mutex>* lock) {
  SystemList& list = Systems();
  std::lock_guard<std::mutex> guard(list.mutex);
  if (list.systems.empty()) return nullptr;
  SystemState* system = list.systems.back();
  *lock = system->Acquire();
  return *lock ? system : nullptr;
}

// The master group is made here, before init, so getMasterChannelGroup works at any time, and
// ChannelGroup::release refuses to free it. Listener 0 starts facing +z with +y up, in the order
// pos, vel, forward, up that set3DListenerAttributes uses.
SystemState::SystemState(System* object) : object(object), owner(ProcessGeneration()) {
  auto* master = new GroupState;
  master->object = new ChannelGroup;
  master->object->state_ = master;
  master->name = "master";
  master->master = true;
  master->system = this;
  master->mix.assign(kMixBlock * 2, 0.0f);
  groups.push_back(master);
  listener[0][2] = {0, 0, 1};
  listener[0][3] = {0, 1, 0};
  SystemList& list = Systems();
  std::lock_guard<std::mutex> guard(list.mutex);
  // Appended last, so LockNewestSystem finds the most recently constructed system.
  list.systems.push_back(this);
}

// Only for a system of this process: a copy in a forked child is never freed.
SystemState::~SystemState() {
  // A call still decoding or calling back takes the mutex again when done.
  {
    // CreateSound and Update raise unlockedCalls while they work with the mutex released. Each
    // notifies passed when it brings the count back to zero.
    std::unique_lock<std::mutex> lock(mutex);
    passed.wait(lock, [this] { return unlockedCalls == 0; });
  }
  // Off the list first, then the mixer, then the device that wakes it.
  {
    // Once removed, StateOf, SystemOfOutput and LockNewestSystem no longer find this system.
    SystemList& list = Systems();
    std::lock_guard<std::mutex> guard(list.mutex);
    list.systems.erase(std::remove(list.systems.begin(), list.systems.end(), this), list.systems.end());
  }
  StopMixer();
  mixOutput.reset();
  // Each state owns its public object. Sound, DSP, group and geometry handles the caller still
  // holds point at freed memory after this.
  for (SoundState* sound : sounds) {
    delete sound->object;
    delete sound;
  }
  for (DspState* dsp : dsps) {
    delete dsp->object;
    delete dsp;
  }
  for (GroupState* group : groups) {
    delete group->object;
    delete group;
  }
  for (GeometryState* geometry : geometries) {
    delete geometry->object;
    delete geometry;
  }
}

// The handles array keeps kHandleGenerations Channel objects per slot, and the generation picks
// one of them. For example, with 4 per slot, slot 2 at generation 5 uses handles[2×4+1] =
// handles[9], so the next use of a freed slot gets a different pointer.
Channel* SystemState::HandleOf(uint32_t slot) {
  return &handles[slot * kHandleGenerations + slots[slot].generation % kHandleGenerations];
}

// Refuses null, a handle of another system, a slot index out of range, an unused slot, and a
// generation that does not match, which means the slot has been reused. An ended channel is still
// found while its end callback runs, so the callback can query it.
ChannelSlot* SystemState::Lookup(const Channel* handle) {
  if (!handle || handle->system_ != this || handle->slot_ >= slots.size()) return nullptr;
  ChannelSlot& slot = slots[handle->slot_];
  if (!slot.used || slot.generation != handle->generation_) return nullptr;
  if (Ended(slot) && !slot.callingBack) return nullptr;
  return &slot;
}

// A nonzero heardBy is a point in the output's stream. Once mixOutput->Taken() reaches it, the
// channel has been heard to its end: it is marked ended and its frame is put at the sound's last
// frame. Lookup, Update and PlaySound all call this, so the check also changes the slot.
bool SystemState::Ended(ChannelSlot& slot) {
  if (slot.heardBy && mixOutput && mixOutput->Taken() >= slot.heardBy) {
    slot.heardBy = 0;
    slot.ended = true;
    if (slot.sound) slot.frame = slot.sound->frames;
  }
  return slot.ended;
}

// Only used slots that have a sound are advanced, and all of them with the same timestamp.
void SystemState::AdvanceAll() {
  DWORD now = timeGetTime();
  for (ChannelSlot& slot : slots)
    if (slot.used && slot.sound) Advance(slot, now);
}

// Frames added = elapsed ms × rate × pitch (as a 16.16 number) + remainder, divided by 1000·65536,
// and the leftover is carried to the next call. For example, 10 ms at 44100 Hz and pitch 1 gives
// 441 frames with nothing left over. At pitch 1.5 (98304) it gives 661 frames with 32768000
// carried, half a frame.
void SystemState::Advance(ChannelSlot& slot, DWORD now) {
  DWORD elapsed = now - slot.mark;  // wraps as the clock does
  slot.mark = now;
  // mark moves on before this return, so time spent paused or ended is dropped and is not counted
  // when play resumes.
  if (slot.ended || slot.paused || elapsed == 0) return;
  const SoundState& sound = *slot.sound;
  // The sound's frames go by at its rate times the channel's pitch (a 3-D
  // sound moving away plays longer), in 1/65536ths: exact at pitch 1.
  constexpr uint64_t kUnit = uint64_t{1000} << 16;
  auto pitch = static_cast<uint64_t>(std::llround(PitchOf(*this, slot) * 65536.0));
  unsigned __int128 scaled =
      static_cast<unsigned __int128>(uint64_t{elapsed} * static_cast<uint64_t>(sound.rate)) * pitch + slot.remainder;
  auto added = static_cast<uint64_t>(scaled / kUnit);
  slot.remainder = static_cast<uint32_t>(scaled % kUnit);
  // For a stream, the frames that went by are also queued for DecodePending, so the decoder keeps
  // its place.
  if (sound.IsStream()) slot.pendingDecode += added;
  // A looping sound wraps around; frames > 0 guards against a modulo by zero. A non-looping sound
  // stops at its end, which Update then treats as ended.
  if (sound.Loops() && sound.frames > 0) {
    slot.frame = (slot.frame + added) % sound.frames;
  } else {
    slot.frame = std::min(slot.frame + added, sound.frames);
  }
}

// Decodes what a stream has played since the last update: the work a
// stream costs whether or not anything is heard.
void SystemState::DecodePending(ChannelSlot& slot) {
  // Reads pendingDecode frames into scratch and discards them, moving windowStart along. The
  // sound's shared state moves with it, because a stream has one read position.
  SoundState& sound = *slot.sound;
  // Only a sound with a decoder has anything to decode.
  if (!sound.decoder) return;
  size_t chunk = kDecodeChunkFrames;
  scratch.resize(chunk * static_cast<size_t>(sound.channels));
  bool restarted = false;
  // The mix's window is dropped; it starts again where the decoder stands.
  sound.windowStart += sound.windowFrames;
  sound.windowFrames = 0;
  while (slot.pendingDecode > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(slot.pendingDecode, chunk));
    int64_t got = sound.decoder->Read(scratch.data(), want);
    // Any frames read clear restarted, so a later end of the data can loop again.
    if (got > 0) {
      slot.pendingDecode -= static_cast<uint64_t>(got);
      sound.windowStart += static_cast<uint64_t>(got);
      restarted = false;
      continue;
    }
    // The end of the data, or data that cannot be decoded further.
    if (got == 0 && sound.Loops() && !restarted && sound.decoder->Seek(0)) {
      sound.windowStart = 0;
      restarted = true;
      continue;
    }
    // Any way out drops the rest of the pending frames. A looping sound whose seek to 0 failed is
    // not marked ended and goes on by the clock.
    slot.pendingDecode = 0;
    if (!sound.Loops() || got < 0 || restarted) {
      slot.frame = sound.frames;
      slot.ended = true;
    }
  }
}

// Opens a decoder over the data and copies its format into the sound. A stream keeps the decoder
// and gets a window of kStreamWindow frames; a sample is decoded whole into pcm. On an error the
// sound is left partly filled, and every caller then drops it.
FMOD_RESULT SystemState::FinishOpen(SoundState& sound) {
  // copy is non-empty only for a sample created nonblocking, so its later open reads the bytes
  // that CreateSound copied rather than the caller's block.
  const uint8_t* data = sound.copy.empty() ? sound.data : sound.copy.data();
  size_t size = sound.copy.empty() ? sound.size : sound.copy.size();
  std::unique_ptr<platform::fmod::Decoder> decoder;
  FMOD_RESULT result = platform::fmod::OpenDecoder(data, size, sound.suggested, &decoder);
  if (result != FMOD_OK) return result;
  sound.type = decoder->type;
  sound.channels = decoder->channels;
  sound.rate = decoder->rate;
  sound.bits = decoder->bits;
  sound.frames = decoder->frames;
  if (sound.IsStream()) {
    sound.decoder = std::move(decoder);
    sound.window.assign(kStreamWindow * static_cast<size_t>(sound.channels), 0);
    return FMOD_OK;
  }
  // A sample is decoded whole; its length is what was really decoded. The
  // header's frame count is only a claim: the buffer is first sized by it no
  // further than the data could fill at a generous ratio, and grows only
  // while more really decodes.
  if (sound.system) SampleDecodeStarts(sound.system);
  const size_t channels = static_cast<size_t>(sound.channels);
  const uint64_t claimed = sound.frames;
  // For example, a header that claims 10,000,000 frames in a 1000-byte file starts with room for
  // min(10,000,000, 64,000) = 64,000 frames.
  uint64_t room = std::min<uint64_t>(claimed, static_cast<uint64_t>(size) * kLikelyFramesPerByte);
  std::vector<int16_t> pcm(static_cast<size_t>(room) * channels);
  uint64_t done = 0;
  // Stops at the claimed length or on an empty read. A decoder error fails the whole open.
  while (done < claimed) {
    if (done == room) {
      room = std::min<uint64_t>(claimed, std::max<uint64_t>(room * 2, room + kGrowFrames));
      pcm.resize(static_cast<size_t>(room) * channels);
    }
    // Asks for no more than the space left, so a read never runs past the buffer.
    int64_t got = decoder->Read(pcm.data() + done * channels, static_cast<size_t>(room - done));
    if (got < 0) return FMOD_ERR_FILE_BAD;
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  // Trims to what was really decoded: a header that claims more than it delivers gives a shorter
  // sound, and frames is rewritten to match.
  pcm.resize(static_cast<size_t>(done) * static_cast<size_t>(sound.channels));
  sound.frames = done;
  sound.pcm = std::move(pcm);
  // The decoded pcm replaces the copied source bytes, so their memory is given back.
  sound.copy.clear();
  sound.copy.shrink_to_fit();
  return FMOD_OK;
}

// Resets the slot to unused, raises its generation and points the handle for the new generation at
// the slot. For example, generation 3 becomes 4, and handles from generation 3 then fail Lookup.
// If this slot owned its stream's read position, the stream is marked as unowned.
void SystemState::FreeSlot(uint32_t index) {
  ChannelSlot& slot = slots[index];
  if (slot.sound && slot.sound->streamSlot == static_cast<int>(index)) slot.sound->streamSlot = -1;
  uint32_t generation = slot.generation + 1;
  // Assigning a fresh ChannelSlot clears used, the callback, the sound and the group. The
  // generation is saved first and restored.
  slot = ChannelSlot{};
  slot.generation = generation;
  // The handle of the next use of this slot answers for it from now on;
  // older handles of the same object are stale by their generation.
  Channel* handle = HandleOf(index);
  handle->system_ = this;
  handle->slot_ = index;
  handle->generation_ = generation;
}

// The sound's channels go through FreeSlot, so their handles become stale, and then the sound
// leaves the list and both its object and its state are deleted.
void SystemState::ReleaseSound(Sound* object) {
  SoundState* sound = object->state_;
  // Its channels end at once, without their end callbacks: whoever
  // released the sound has let go of them.
  for (uint32_t i = 0; i < slots.size(); ++i)
    if (slots[i].used && slots[i].sound == sound) FreeSlot(i);
  sounds.erase(std::remove(sounds.begin(), sounds.end(), sound), sounds.end());
  delete object;
  delete sound;
}

// Channels in the group move to the master group. Its DSP units are only detached: they stay in
// the system's list and can be added to another group.
void SystemState::ReleaseGroup(ChannelGroup* object) {
  GroupState* group = object->state_;
  for (ChannelSlot& slot : slots)
    if (slot.used && slot.group == group) slot.group = Master();
  for (DspState* dsp : group->dsps) dsp->group = nullptr;
  groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
  delete object;
  delete group;
}

// Does nothing for a unit in no group. Otherwise the unit leaves its group's chain.
void SystemState::DetachDsp(DspState& dsp) {
  if (!dsp.group) return;
  auto& list = dsp.group->dsps;
  list.erase(std::remove(list.begin(), list.end(), &dsp), list.end());
  dsp.group = nullptr;
}

// Detached first, so no group's chain keeps a pointer to the freed state.
void SystemState::ReleaseDsp(DSP* object) {
  DspState* dsp = object->state_;
  DetachDsp(*dsp);
  dsps.erase(std::remove(dsps.begin(), dsps.end(), dsp), dsps.end());
  delete object;
  delete dsp;
}

// Geometry states are only listed here; no channel slot refers to them.
void SystemState::ReleaseGeometry(Geometry* object) {
  GeometryState* geometry = object->state_;
  geometries.erase(std::remove(geometries.begin(), geometries.end(), geometry), geometries.end());
  delete object;
  delete geometry;
}

// Called without the mutex: the sound is opened (and a sample decoded
// whole) before it joins the system, while the mixer goes on.
FMOD_RESULT SystemState::CreateSound(const char* data, FMOD_MODE mode,
                                     const FMOD_CREATESOUNDEXINFO* exinfo, Sound** out) {
  // out is cleared before the checks, so on every failure below the caller gets null.
  if (!out) return FMOD_ERR_INVALID_PARAM;
  *out = nullptr;
  {
    // The first locked section checks init and counts the call in, so a destructor waits for it.
    auto lock = Lock();
    if (!lock) return FMOD_ERR_INTERNAL;
    if (!initialised) return FMOD_ERR_UNINITIALIZED;
    ++unlockedCalls;
  }
  // Counted out with the mutex, so a release waiting for it sees it done.
  struct Done {
    SystemState& system;
    // Runs on every return below, including failures. The call that brings the count to zero wakes
    // a destructor or a Sound::release waiting on passed.
    ~Done() {
      if (auto lock = system.Acquire(); lock && --system.unlockedCalls == 0) system.passed.notify_all();
    }
  } done{*this};
  // A test setting named fmod_fail_createSound can force a result here.
  if (FMOD_RESULT injected = InjectedFailure("createSound"); injected != FMOD_OK) return injected;
  // Only sounds from memory: the engine hands every file over as a block.
  if (!data || !(mode & FMOD_OPENMEMORY)) return FMOD_ERR_UNSUPPORTED;
  // An exinfo whose cbsize ends before the length field is refused. suggestedsoundtype is read
  // only when cbsize covers the whole struct.
  if (!exinfo || exinfo->cbsize < static_cast<int32_t>(offsetof(FMOD_CREATESOUNDEXINFO, length) +
                                                       sizeof(exinfo->length)))
    return FMOD_ERR_INVALID_PARAM;
  // 2D and 3D together are refused. Neither flag gives a 2D sound.
  if ((mode & FMOD_2D) && (mode & FMOD_3D)) return FMOD_ERR_INVALID_PARAM;
  auto sound = std::make_unique<SoundState>();
  sound->system = this;
  sound->mode = (mode & FMOD_3D) ? mode : (mode | FMOD_2D);
  // After this line the mode names one of the three loop modes.
  if (!(sound->mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI))) sound->mode |= FMOD_LOOP_OFF;
  if (exinfo->cbsize >= static_cast<int32_t>(sizeof(FMOD_CREATESOUNDEXINFO)))
    sound->suggested = exinfo->suggestedsoundtype;
  sound->data = reinterpret_cast<const uint8_t*>(data);
  sound->size = exinfo->length;
  // A nonblocking sound is not opened here. FinishOpens opens it during a later update, and only a
  // sample copies the caller's bytes for that.
  if (mode & FMOD_NONBLOCKING) {
    if (!sound->IsStream()) sound->copy.assign(sound->data, sound->data + sound->size);
    sound->openState = FMOD_OPENSTATE_LOADING;
    // The number of update calls before the open is made; OpenUpdates reads it from a setting.
    sound->openUpdates = OpenUpdates();
  } else if (FMOD_RESULT result = FinishOpen(*sound); result != FMOD_OK) {
    return result;
  }
  // The object is made only after a successful open. If the lock below fails, it is deleted and
  // the unique_ptr frees the state.
  auto* object = new Sound;
  object->state_ = sound.get();
  sound->object = object;
  std::string report = std::string(sound->IsStream() ? "stream" : "sound") + " length=" + std::to_string(sound->size);
  {
    auto lock = Lock();
    if (!lock) {
      delete object;
      return FMOD_ERR_INTERNAL;
    }
    // Distances default to one metre and 10 km in the game's units, so a
    // game in centimetres hears its sounds at their level without setting them.
    sound->minDistance = distanceFactor;
    sound->maxDistance = 10000.0f * distanceFactor;
    // The sound joins the list only here, so until now no other call can see it.
    sounds.push_back(sound.release());
  }
  platform::testing::AppendReport("fmod.report", report);
  *out = object;
  return FMOD_OK;
}

// The caller holds the mutex. A sound still loading or in error answers FMOD_ERR_NOTREADY.
FMOD_RESULT SystemState::PlaySound(Sound* object, bool paused, Channel** out) {
  if (out) *out = nullptr;
  if (!initialised) return FMOD_ERR_UNINITIALIZED;
  if (!object) return FMOD_ERR_INVALID_PARAM;
  SoundState& sound = *object->state_;
  if (sound.openState != FMOD_OPENSTATE_READY) return FMOD_ERR_NOTREADY;
  // A stream has one read position: playing it again takes it over.
  if (sound.IsStream() && sound.streamSlot >= 0) {
    // The old channel keeps its slot, ended and with no sound, until an update or the reclaim
    // below frees it. It no longer reads the stream.
    ChannelSlot& old = slots[static_cast<size_t>(sound.streamSlot)];
    old.ended = true;
    old.sound = nullptr;
    sound.streamSlot = -1;
  }
  // Takes the first slot not in use.
  uint32_t index = 0;
  while (index < slots.size() && slots[index].used) ++index;
  if (index == slots.size()) {
    // The real library's mixer frees a channel whose sound has played out
    // without waiting for an update; a caller that never updates (the
    // launcher) would otherwise run out of channels. Channels with an end
    // callback wait for the update that calls it.
    // While it is mixed, the mixer says when a channel has played out.
    DWORD now = timeGetTime();
    // Scans in slot order and reuses the first channel without a callback that has played out.
    // Without a mixer, each channel is first advanced by the clock. If none has played out, the
    // call fails with FMOD_ERR_CHANNEL_ALLOC.
    for (index = 0; index < slots.size(); ++index) {
      ChannelSlot& s = slots[index];
      if (s.callback) continue;
      if (!Ended(s) && !mixing) Advance(s, now);
      if (s.ended || (!mixing && !s.sound->Loops() && s.frame >= s.sound->frames)) {
        FreeSlot(index);
        break;
      }
    }
    if (index == slots.size()) return FMOD_ERR_CHANNEL_ALLOC;
  }
  // A stream always restarts from frame 0. If the seek fails, the slot is left unused.
  if (sound.IsStream()) {
    if (!sound.decoder->Seek(0)) return FMOD_ERR_FILE_BAD;
    sound.streamSlot = static_cast<int>(index);
    sound.windowStart = 0;
    sound.windowFrames = 0;
    sound.fedToEnd = false;
  }
  ChannelSlot& slot = slots[index];
  slot.used = true;
  slot.sound = &sound;
  // A new channel starts in the master group with the sound's distances. mark is set to now, so
  // time before the play is not counted.
  slot.group = Master();
  slot.paused = paused;
  slot.minDistance = sound.minDistance;
  slot.maxDistance = sound.maxDistance;
  slot.mark = timeGetTime();
  slot.mixPos = 0;
  // The handle of the slot's current generation, which Lookup accepts.
  if (out) *out = HandleOf(index);
  return FMOD_OK;
}

// Wraps a decoder handed in by another layer as a stream that is read on the caller's side, always
// 16-bit, non-looping and 2D, with a window of kFedWindow frames. The caller holds the mutex and
// has checked the format.
FMOD_RESULT SystemState::AdoptStream(std::unique_ptr<platform::fmod::Decoder> source,
                                     Sound** out) {
  auto sound = std::make_unique<SoundState>();
  sound->system = this;
  sound->mode = FMOD_CREATESTREAM | FMOD_2D | FMOD_LOOP_OFF;
  sound->type = source->type;
  sound->channels = source->channels;
  sound->rate = source->rate;
  sound->bits = 16;
  sound->frames = source->frames;
  sound->decoder = std::move(source);
  sound->readOnCaller = true;
  sound->window.assign(kFedWindow * static_cast<size_t>(sound->channels), 0);
  auto* object = new Sound;
  object->state_ = sound.get();
  sound->object = object;
  sounds.push_back(sound.release());
  *out = object;
  return FMOD_OK;
}

// Chooses the loading sounds whose countdown reaches zero on this update; with openUpdates 3, a
// sound is opened on the third update. Each is opened unlocked into a private state, and the
// results are copied back under the mutex.
void SystemState::FinishOpens(std::unique_lock<std::mutex>& lock) {
  std::vector<SoundState*> due;
  for (SoundState* sound : sounds) {
    // A sound already being opened is skipped before the decrement, so its count is not lowered
    // again.
    if (sound->openState != FMOD_OPENSTATE_LOADING || sound->opening || --sound->openUpdates > 0) continue;
    sound->opening = true;
    due.push_back(sound);
  }
  if (due.empty()) return;
  // Each is opened into a state of its own, which nothing else sees; a
  // sample's copy of the data goes with it.
  std::vector<std::unique_ptr<SoundState>> opened;
  std::vector<FMOD_RESULT> results;
  for (SoundState* sound : due) {
    auto o = std::make_unique<SoundState>();
    o->system = this;
    o->mode = sound->mode;
    o->suggested = sound->suggested;
    o->data = sound->data;
    o->size = sound->size;
    // The copy is moved out and then cleared, so the shared sound holds no bytes while the open
    // runs.
    o->copy = std::move(sound->copy);
    sound->copy.clear();
    opened.push_back(std::move(o));
  }
  // Noted before unlocking. A change shows that a fork adopted these opens in between.
  const uint32_t adopted = adoptions;
  lock.unlock();
  for (auto& o : opened) results.push_back(FinishOpen(*o));
  // If Acquire fails, lock is left empty, and Update sees that after this returns.
  lock = Acquire();
  // Forked meanwhile (this thread forked, in a test's hook): the copy failed
  // these opens when it was adopted, and may have released them since.
  if (!lock || adoptions != adopted) return;
  // Sound::release waits for `opening` to clear, so every one is still here.
  for (size_t k = 0; k < due.size(); ++k) {
    SoundState& sound = *due[k];
    SoundState& o = *opened[k];
    sound.opening = false;
    sound.openError = results[k];
    sound.openState = results[k] == FMOD_OK ? FMOD_OPENSTATE_READY : FMOD_OPENSTATE_ERROR;
    // A failed open keeps only its error. The private state, with its copy, is freed when opened
    // goes out of scope.
    if (results[k] != FMOD_OK) continue;
    sound.type = o.type;
    sound.channels = o.channels;
    sound.rate = o.rate;
    sound.bits = o.bits;
    sound.frames = o.frames;
    sound.decoder = std::move(o.decoder);
    sound.window = std::move(o.window);
    sound.pcm = std::move(o.pcm);
  }
  passed.notify_all();  // a release waiting for one of them
}

FMOD_RESULT SystemState::Update() {
  std::unique_lock<std::mutex> lock = Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (!initialised) return FMOD_ERR_UNINITIALIZED;
  ++unlockedCalls;  // it decodes and calls back with the mutex released
  FinishOpens(lock);
  if (!lock) return FMOD_ERR_INTERNAL;
  UpdateOcclusion(*this);
  DWORD now = timeGetTime();
  // The mix decodes streams itself, and ends each channel once it has mixed
  // its last frame; without one, streams are decoded only to keep their
  // place, and a channel ends when the clock has passed its length.
  bool mixed = mixing;
  for (ChannelSlot& slot : slots) {
    // Ended may mark the slot ended here through heardBy; it is then left for the callback loop
    // below.
    if (!slot.used || Ended(slot)) continue;
    Advance(slot, now);
    if (mixed) {
      slot.pendingDecode = 0;
      continue;
    }
    if (slot.sound->IsStream()) DecodePending(slot);
    // A non-looping channel that reached its end ends now, and the loop below frees it in this
    // same update.
    if (!slot.sound->Loops() && slot.frame >= slot.sound->frames) slot.ended = true;
  }
  if (mixed) FeedStreams();
  // End callbacks run here and only here, without the mutex (the mixer goes
  // on); a callback may play, stop or release, so each slot is looked at
  // afresh.
  for (uint32_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].used || !slots[i].ended) continue;
    // The generation is noted so that a callback that stopped or freed the slot, and perhaps
    // reused it, can be told apart afterwards.
    uint32_t generation = slots[i].generation;
    if (FMOD_CHANNEL_CALLBACK callback = slots[i].callback) {
      // Cleared before the call, so each callback runs once.
      slots[i].callback = nullptr;
      // Keeps Lookup accepting the handle while the callback runs.
      slots[i].callingBack = true;
      Channel* handle = HandleOf(i);
      int command = slots[i].callbackCommand;
      lock.unlock();
      // The callback may fork: a child goes on here with its copy.
      callback(handle, FMOD_CHANNEL_CALLBACKTYPE_END, command, 0, nullptr);
      lock = Acquire();
      if (!lock) return FMOD_ERR_INTERNAL;
      // Only a slot still in the same use drops the flag.
      if (slots[i].generation == generation) slots[i].callingBack = false;
    }
    // Freed only if the callback left the slot in the same use and still ended.
    if (slots[i].used && slots[i].ended && slots[i].generation == generation) FreeSlot(i);
  }
  // The call that brings the count to zero wakes a destructor or release waiting on passed.
  if (--unlockedCalls == 0) passed.notify_all();
  return FMOD_OK;
}

// Reads the setting fmod_fail_ followed by the call's name. When it is missing or empty the call
// goes on; otherwise its number is returned as the result.
FMOD_RESULT InjectedFailure(const char* call) {
  std::optional<std::string> value =
      platform::testing::GetSetting(std::string("fmod_fail_") + call);
  if (!value || value->empty()) return FMOD_OK;
  return static_cast<FMOD_RESULT>(std::atoi(value->c_str()));
}

// Defaults to 1 when not set. Anything below 1, including text that atoi reads as 0, becomes 1.
int OpenUpdates() {
  std::optional<std::string> value = platform::testing::GetSetting("fmod_open_updates");
  int n = value ? std::atoi(value->c_str()) : 1;
  return n < 1 ? 1 : n;
}

}  // namespace FMOD::detail

// ---- Creation and error texts ------------------------------------------------

FMOD_RESULT FMOD_System_Create(FMOD::System** system) {
  // On failure *system stays null. The new System builds its state, which adds it to the process
  // list.
  if (!system) return FMOD_ERR_INVALID_PARAM;
  *system = nullptr;
  if (FMOD_RESULT injected = FMOD::detail::InjectedFailure("System_Create"); injected != FMOD_OK)
    return injected;
  *system = new FMOD::System;
  return FMOD_OK;
}

// ---- The C calls -----------------------------------------------------------------

FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, FMOD_INITFLAGS flags,
                             void* extradriverdata) {
  // The C calls cast the opaque pointer back to the C++ object and forward the call.
  if (!system) return FMOD_ERR_INVALID_PARAM;
  return static_cast<FMOD::System*>(system)->init(maxchannels, flags, extradriverdata);
}

FMOD_RESULT FMOD_System_CreateSound(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                    FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound) {
  if (!system || !sound) return FMOD_ERR_INVALID_PARAM;
  FMOD::Sound* made = nullptr;
  // *sound is written even on failure, and then holds null.
  FMOD_RESULT result = static_cast<FMOD::System*>(system)->createSound(name_or_data, mode, exinfo, &made);
  *sound = made;
  return result;
}

FMOD_RESULT FMOD_System_CreateStream(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                     FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound) {
  // A stream is createSound with FMOD_CREATESTREAM added to the mode.
  return FMOD_System_CreateSound(system, name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound);
}

FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_CHANNELINDEX channelid, FMOD_SOUND* sound,
                                  FMOD_BOOL paused, FMOD_CHANNEL** channel) {
  // The channel pointer is cleared first, so every failure leaves it null.
  if (channel) *channel = nullptr;
  if (!system) return FMOD_ERR_INVALID_PARAM;
  FMOD::Channel* played = nullptr;
  FMOD_RESULT result = static_cast<FMOD::System*>(system)->playSound(
      channelid, static_cast<FMOD::Sound*>(sound), paused != 0, &played);
  if (channel) *channel = played;
  return result;
}

FMOD_RESULT FMOD_Channel_SetPriority(FMOD_CHANNEL* channel, int priority) {
  // A null channel answers FMOD_ERR_INVALID_HANDLE, the same as a stale one.
  if (!channel) return FMOD_ERR_INVALID_HANDLE;
  return static_cast<FMOD::Channel*>(channel)->setPriority(priority);
}

// Any code not listed gives the generic text.
const char* FMOD_ErrorString(FMOD_RESULT result) {
  switch (result) {
    case FMOD_OK: return "No errors.";
    case FMOD_ERR_BADCOMMAND: return "The call cannot be made on this kind of object.";
    case FMOD_ERR_CHANNEL_ALLOC: return "No channel is free to play the sound on.";
    case FMOD_ERR_CHANNEL_STOLEN: return "The channel was taken over by another sound.";
    case FMOD_ERR_FILE_BAD: return "The sound data is damaged.";
    case FMOD_ERR_FILE_EOF: return "The sound data ended before it was expected to.";
    case FMOD_ERR_FORMAT: return "The sound data is of a format that cannot be read.";
    case FMOD_ERR_INITIALIZED: return "The call is not allowed once the system is initialized.";
    case FMOD_ERR_INTERNAL: return "An internal error occurred in the sound system.";
    case FMOD_ERR_INVALID_HANDLE: return "The handle is not valid (the channel ended or was reused).";
    case FMOD_ERR_INVALID_PARAM: return "A parameter passed to the call is not valid.";
    case FMOD_ERR_INVALID_POSITION: return "The position lies outside the sound.";
    case FMOD_ERR_MEMORY: return "Not enough memory.";
    case FMOD_ERR_NEEDS3D: return "The call needs a sound created in 3D mode.";
    case FMOD_ERR_NOTREADY: return "The sound is still being opened.";
    case FMOD_ERR_OUTPUT_INIT: return "The sound output could not be started.";
    case FMOD_ERR_UNINITIALIZED: return "The system has not been initialized.";
    case FMOD_ERR_UNSUPPORTED: return "The call is not supported.";
  }
  return "Unknown error.";
}

// ---- System ------------------------------------------------------------------

namespace FMOD {

// Building the state also registers it in the process-wide list.
System::System() : state_(new detail::SystemState(this)) {}
System::~System() { delete state_; }

// In the creating process this deletes the System, whose destructor waits for calls still under
// way and stops the mixer. A copy inherited across a fork, or one whose lock fails, only leaves
// the list.
FMOD_RESULT System::release() {
  {
    // A copy in a forked child frees nothing: its calls under way and its
    // mixer are the parent's threads', and it stays reachable from the
    // parent's list.
    auto lock = state_->Acquire();
    if (!lock || state_->inherited) {
      // Released before the list mutex is taken: LockNewestSystem and StateOf take the list mutex
      // first and a system's mutex second, so taking them the other way round could deadlock.
      lock = {};
      detail::SystemList& list = detail::Systems();
      std::lock_guard<std::mutex> guard(list.mutex);
      list.systems.erase(std::remove(list.systems.begin(), list.systems.end(), state_), list.systems.end());
      return FMOD_OK;
    }
  }
  // The lock's scope has closed, because the destructor takes the same mutex.
  delete this;
  return FMOD_OK;
}

// Like the other setters that check initCalled, this is refused once init has been called.
FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output) {
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (state_->initCalled) return FMOD_ERR_INITIALIZED;
  state_->output = output;
  return FMOD_OK;
}

FMOD_RESULT System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale) {
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // The negated comparisons also refuse NaN. For example, a distancefactor of 0 or NaN gives
  // FMOD_ERR_INVALID_PARAM.
  if (!(dopplerscale >= 0 && distancefactor > 0 && rolloffscale >= 0) || std::isinf(dopplerscale) ||
      std::isinf(distancefactor) || std::isinf(rolloffscale))
    return FMOD_ERR_INVALID_PARAM;
  state_->AdvanceAll();  // time played so far counts at the pitch it had
  state_->dopplerScale = dopplerscale;
  state_->distanceFactor = distancefactor;
  state_->rolloffScale = rolloffscale;
  return FMOD_OK;
}

FMOD_RESULT System::setGeometrySettings(float maxworldsize) {
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // The negated comparison refuses NaN as well as zero and negative sizes.
  if (!(maxworldsize > 0)) return FMOD_ERR_INVALID_PARAM;
  state_->maxWorldSize = maxworldsize;
  return FMOD_OK;
}

FMOD_RESULT System::setDSPBufferSize(uint32_t bufferlength, int numbuffers) {
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (state_->initCalled) return FMOD_ERR_INITIALIZED;
  if (bufferlength == 0 || numbuffers < 2) return FMOD_ERR_INVALID_PARAM;
  // The ring is allocated whole at init: seconds of latency are no setting a
  // player wants, and a count read from the registry may be anything.
  constexpr uint64_t kMaxBufferedFrames = 4 * uint64_t{platform::fmod::kMixRate};
  // One block may hold at most 32768 frames, and length × count at most four seconds at the mix
  // rate. For example, 32769 × 2 is refused by the first test whatever the rate.
  if (bufferlength > 32768 || uint64_t{bufferlength} * static_cast<uint64_t>(numbuffers) > kMaxBufferedFrames)
    return FMOD_ERR_INVALID_PARAM;
  state_->dspBufferSet = true;
  state_->dspBufferLength = bufferlength;
  state_->dspBufferCount = numbuffers;
  return FMOD_OK;
}

FMOD_RESULT System::setHardwareChannels(int min2d, int max2d, int min3d, int max3d) {
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (state_->initCalled) return FMOD_ERR_INITIALIZED;
  // Only stored: negative minimums and maximums below their minimum are refused.
  if (min2d < 0 || max2d < min2d || min3d < 0 || max3d < min3d) return FMOD_ERR_INVALID_PARAM;
  state_->hardwareChannels[0] = min2d;
  state_->hardwareChannels[1] = max2d;
  state_->hardwareChannels[2] = min3d;
  state_->hardwareChannels[3] = max3d;
  return FMOD_OK;
}

FMOD_RESULT System::setSoftwareChannels(int numsoftwarechannels) {
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (state_->initCalled) return FMOD_ERR_INITIALIZED;
  if (numsoftwarechannels < 0) return FMOD_ERR_INVALID_PARAM;
  state_->softwareChannels = numsoftwarechannels;
  return FMOD_OK;
}

// Validates and sets up under the mutex, starts the device without it, and then attaches the
// device and starts the mixer under the mutex. initCalled is set early, so a second init is
// refused even while the first is still starting the device; initialised is set only at the end.
FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata) {
  using Device = platform::fmod::MixOutput::Device;
  Device device = Device::kNone;
  uint32_t blockFrames = 0;
  int blocks = 0;
  {
    auto lock = state_->Lock();
    if (!lock) return FMOD_ERR_INTERNAL;
    if (state_->initCalled) return FMOD_ERR_INITIALIZED;
    // maxchannels must be in 1..kMaxChannels.
    if (maxchannels < 1 || maxchannels > detail::kMaxChannels) return FMOD_ERR_INVALID_PARAM;
    if (FMOD_RESULT injected = detail::InjectedFailure("init"); injected != FMOD_OK) return injected;
    state_->initCalled = true;
    state_->maxChannels = maxchannels;
    state_->initFlags = flags;
    state_->extraDriverData = extradriverdata;
    size_t count = static_cast<size_t>(maxchannels);
    // The number of slots is fixed here; PlaySound never adds any.
    state_->slots.assign(count, detail::ChannelSlot{});
    // Room for every generation of every slot. The generation-0 handles are pointed at their slots
    // now.
    state_->handles = std::make_unique<Channel[]>(count * detail::kHandleGenerations);
    for (uint32_t i = 0; i < count; ++i) {
      Channel* handle = state_->HandleOf(i);
      handle->system_ = state_;
      handle->slot_ = i;
      handle->generation_ = 0;
    }
    state_->mixMaster.assign(detail::kMixBlock * 2, 0.0f);
    state_->mixOut.assign(detail::kMixBlock * 2, 0);
    state_->channelMix.assign(detail::kMixBlock * 2, 0.0f);
    state_->mixMark = timeGetTime();
    // A test's clock drives the mix; a real device would not follow it. A
    // copy in a forked child has none: SDL's state there is the parent's.
    if (state_->inherited) device = Device::kNone;
    else if (detail::TestDeviceWanted()) device = Device::kTest;
    else if (state_->output != FMOD_OUTPUTTYPE_NOSOUND && !platform::testing::ClockTaken()) device = Device::kReal;
    // Copied out, so the device can be started after the lock is released.
    blockFrames = state_->dspBufferLength;
    blocks = state_->dspBufferCount;
  }
  // The device starts without the mutex: a library inside SDL may fork on
  // this thread (a sound client starting its server) or wait long.
  const uint64_t generation = detail::ProcessGeneration();
  detail::DeviceStarts(state_);
  detail::SystemState* system = state_;
  // The device's callback wakes the mixer through the wake condition variable.
  auto output = std::make_unique<platform::fmod::MixOutput>(device, blockFrames, blocks,
                                                            [system] { system->wake.notify_one(); });
  // In the child of such a fork, the device is the parent's.
  if (detail::ProcessGeneration() != generation) output->AfterForkInChild();
  auto lock = state_->Acquire();
  if (!lock) return FMOD_ERR_INTERNAL;
  state_->mixOutput = std::move(output);
  state_->initialised = true;
  // A copy inherited across a fork gets no mixer thread.
  if (!state_->inherited) state_->StartMixer();
  platform::testing::AppendReport("fmod.report", "init channels=" + std::to_string(maxchannels) +
                                                     " dspbuffer=" + std::to_string(blockFrames) + "x" +
                                                     std::to_string(blocks));
  return FMOD_OK;
}

FMOD_RESULT System::update() { return state_->Update(); }

// The address of outputObject is this system's output handle; SystemOfOutput maps it back to the
// System.
FMOD_RESULT System::getOutputHandle(void** handle) {
  if (!handle) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (!state_->initialised) {
    *handle = nullptr;
    return FMOD_ERR_UNINITIALIZED;
  }
  *handle = &state_->outputObject;
  return FMOD_OK;
}

FMOD_RESULT System::createSound(const char* name_or_data, FMOD_MODE mode,
                                FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound) {
  return state_->CreateSound(name_or_data, mode, exinfo, sound);
}

// A null name gives an empty one. The group belongs to the system until it is released or the
// system is destroyed.
FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  *channelgroup = nullptr;
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (!state_->initialised) return FMOD_ERR_UNINITIALIZED;
  if (FMOD_RESULT injected = detail::InjectedFailure("createChannelGroup"); injected != FMOD_OK)
    return injected;
  auto* group = new detail::GroupState;
  group->name = name ? name : "";
  group->system = state_;
  group->object = new ChannelGroup;
  group->object->state_ = group;
  group->mix.assign(detail::kMixBlock * 2, 0.0f);
  state_->groups.push_back(group);
  *channelgroup = group->object;
  return FMOD_OK;
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP** dsp) {
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  *dsp = nullptr;
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (!state_->initialised) return FMOD_ERR_UNINITIALIZED;
  const DspKind* kind = FindDspKind(type);
  // An unknown type is refused before any injected failure is looked at.
  if (!kind) return FMOD_ERR_INVALID_PARAM;
  if (FMOD_RESULT injected = detail::InjectedFailure("createDSPByType"); injected != FMOD_OK)
    return injected;
  auto* state = new detail::DspState;
  state->system = state_;
  state->type = type;
  // The parameters start at the table's defaults, in table order.
  for (const DspParam& param : kind->params) state->params.push_back(param.initial);
  state->effect = platform::fmod::MakeDspEffect(type);
  state->object = new DSP;
  state->object->state_ = state;
  state_->dsps.push_back(state);
  *dsp = state->object;
  return FMOD_OK;
}

// Works before init, because the master group is made with the system.
FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  *channelgroup = state_->Master()->object;
  return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused,
                              Channel** channel) {
  // Only FMOD_CHANNEL_FREE is accepted; asking for a particular channel is unsupported.
  if (channelid != FMOD_CHANNEL_FREE) {
    if (channel) *channel = nullptr;
    return FMOD_ERR_UNSUPPORTED;
  }
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  return state_->PlaySound(sound, paused, channel);
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos,
                                            const FMOD_VECTOR* vel, const FMOD_VECTOR* forward,
                                            const FMOD_VECTOR* up) {
  if (listener < 0 || listener >= detail::kListeners) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (listener == 0) state_->AdvanceAll();  // time played so far counts at the pitch it had
  // The four attributes are pos, vel, forward and up, in that order. A null pointer leaves its
  // attribute as it was.
  FMOD_VECTOR* attributes = state_->listener[listener];
  const FMOD_VECTOR* given[4] = {pos, vel, forward, up};
  for (int i = 0; i < 4; ++i)
    if (given[i]) attributes[i] = *given[i];
  return FMOD_OK;
}

FMOD_RESULT System::get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel,
                                            FMOD_VECTOR* forward, FMOD_VECTOR* up) {
  if (listener < 0 || listener >= detail::kListeners) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // Each non-null out pointer gets the stored vector, in the same order as the setter.
  const FMOD_VECTOR* attributes = state_->listener[listener];
  FMOD_VECTOR* wanted[4] = {pos, vel, forward, up};
  for (int i = 0; i < 4; ++i)
    if (wanted[i]) *wanted[i] = attributes[i];
  return FMOD_OK;
}

FMOD_RESULT System::loadGeometry(const void* data, int datasize, Geometry** geometry) {
  if (!geometry) return FMOD_ERR_INVALID_PARAM;
  *geometry = nullptr;
  // data may be null only when datasize is 0.
  if (datasize < 0 || (datasize > 0 && !data)) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  auto state = std::make_unique<detail::GeometryState>();
  state->system = state_;
  std::string error;
  FMOD_RESULT result =
      state->shape.Read(static_cast<const uint8_t*>(data), static_cast<size_t>(datasize), &error);
  // A shape that fails to parse is reported, and nothing is kept.
  if (result != FMOD_OK) {
    platform::testing::AppendReport("fmod.report", "geometry refused: " + error);
    return result;
  }
  state->size = static_cast<size_t>(datasize);
  state->object = new Geometry;
  state->object->state_ = state.get();
  *geometry = state->object;
  // Listed only after every check has passed; the unique_ptr frees the state on each earlier
  // return.
  state_->geometries.push_back(state.release());
  return FMOD_OK;
}

// ---- Sound -------------------------------------------------------------------

FMOD_RESULT Sound::release() {
  detail::SystemState* system = state_->system;
  auto lock = system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // An update opening it without the mutex still reads its data: as the
  // real library does, release waits for the open.
  system->passed.wait(lock, [this] { return !state_->opening; });
  system->ReleaseSound(this);
  return FMOD_OK;
}

// percentbuffered is 100 only when the sound is ready and 0 otherwise. A failed open returns that
// open's error.
FMOD_RESULT Sound::getOpenState(FMOD_OPENSTATE* openstate, uint32_t* percentbuffered,
                                bool* starving) {
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (openstate) *openstate = state_->openState;
  if (percentbuffered) *percentbuffered = state_->openState == FMOD_OPENSTATE_READY ? 100 : 0;
  if (starving) *starving = false;
  return state_->openState == FMOD_OPENSTATE_ERROR ? state_->openError : FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode) {
  if (!mode) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  *mode = state_->mode;
  return FMOD_OK;
}

FMOD_RESULT Sound::getLength(uint32_t* length, FMOD_TIMEUNIT lengthtype) {
  if (!length) return FMOD_ERR_INVALID_PARAM;
  *length = 0;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (state_->openState != FMOD_OPENSTATE_READY) return FMOD_ERR_NOTREADY;
  uint64_t frames = state_->frames;
  uint64_t value;
  switch (lengthtype) {
    // For example, 88200 frames at 44100 Hz are 2000 ms; in stereo they are 352800 bytes, always
    // counted at 2 bytes a sample. Values are capped at UINT32_MAX.
    case FMOD_TIMEUNIT_MS: value = frames * 1000 / static_cast<uint64_t>(state_->rate); break;
    case FMOD_TIMEUNIT_PCM: value = frames; break;
    case FMOD_TIMEUNIT_PCMBYTES: value = frames * static_cast<uint64_t>(state_->channels) * 2; break;
    default: return FMOD_ERR_INVALID_PARAM;
  }
  *length = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
  return FMOD_OK;
}

// ---- Channel -----------------------------------------------------------------

// Holds the system's mutex for the rest of the call.
#define CHANNEL_SLOT(slot)                                   \
  if (!system_) return FMOD_ERR_INVALID_HANDLE;              \
  auto channelLock = system_->Lock();                        \
  if (!channelLock) return FMOD_ERR_INTERNAL;                \
  detail::ChannelSlot* slot = system_->Lookup(this);         \
  if (!slot) return FMOD_ERR_INVALID_HANDLE

// Priorities range from 0 to 256; the value is only stored.
FMOD_RESULT Channel::setPriority(int priority) {
  CHANNEL_SLOT(slot);
  if (priority < 0 || priority > 256) return FMOD_ERR_INVALID_PARAM;
  slot->priority = priority;
  return FMOD_OK;
}

FMOD_RESULT Channel::getPriority(int* priority) {
  // The getters zero the output first, so it holds 0 even when the handle is refused.
  if (priority) *priority = 0;
  CHANNEL_SLOT(slot);
  if (!priority) return FMOD_ERR_INVALID_PARAM;
  *priority = slot->priority;
  return FMOD_OK;
}

FMOD_RESULT Channel::stop() {
  CHANNEL_SLOT(slot);
  // The slot is freed at the next update, after its end callback, or earlier by PlaySound's
  // reclaim if it has no callback. Clearing heardBy keeps the mixer's end point from applying.
  slot->ended = true;
  slot->heardBy = 0;
  return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused) {
  CHANNEL_SLOT(slot);
  // Advanced first, so time played before the pause counts and time paused does not.
  system_->Advance(*slot, timeGetTime());
  slot->paused = paused;
  return FMOD_OK;
}

FMOD_RESULT Channel::getPaused(bool* paused) {
  if (paused) *paused = false;
  CHANNEL_SLOT(slot);
  if (!paused) return FMOD_ERR_INVALID_PARAM;
  *paused = slot->paused;
  return FMOD_OK;
}

FMOD_RESULT Channel::setVolume(float volume) {
  CHANNEL_SLOT(slot);
  // A NaN compares unequal to itself and is refused. Other values are clamped, so 2.0 becomes 1.0.
  if (!(volume == volume)) return FMOD_ERR_INVALID_PARAM;
  slot->volume = std::clamp(volume, 0.0f, 1.0f);
  return FMOD_OK;
}

FMOD_RESULT Channel::getVolume(float* volume) {
  if (volume) *volume = 0.0f;
  CHANNEL_SLOT(slot);
  if (!volume) return FMOD_ERR_INVALID_PARAM;
  *volume = slot->volume;
  return FMOD_OK;
}

FMOD_RESULT Channel::isPlaying(bool* isplaying) {
  if (isplaying) *isplaying = false;
  CHANNEL_SLOT(slot);
  if (!isplaying) return FMOD_ERR_INVALID_PARAM;
  *isplaying = !slot->ended;  // an ended channel answers here only in its end callback
  return FMOD_OK;
}

FMOD_RESULT Channel::setChannelGroup(ChannelGroup* channelgroup) {
  CHANNEL_SLOT(slot);
  // Another system's group could be freed by that system while this one mixes it.
  if (channelgroup && channelgroup->state_->system != system_) return FMOD_ERR_INVALID_PARAM;
  // A null group puts the channel back in the master group.
  slot->group = channelgroup ? channelgroup->state_ : system_->Master();
  return FMOD_OK;
}

FMOD_RESULT Channel::setCallback(FMOD_CHANNEL_CALLBACKTYPE type, FMOD_CHANNEL_CALLBACK callback,
                                 int command) {
  CHANNEL_SLOT(slot);
  // Only end callbacks are supported. A null callback clears it, and Update then just frees the
  // ended channel.
  if (type != FMOD_CHANNEL_CALLBACKTYPE_END) return FMOD_ERR_UNSUPPORTED;
  slot->callback = callback;
  slot->callbackCommand = command;
  return FMOD_OK;
}

FMOD_RESULT Channel::setUserData(void* userdata) {
  CHANNEL_SLOT(slot);
  slot->userData = userdata;
  return FMOD_OK;
}

FMOD_RESULT Channel::getUserData(void** userdata) {
  if (userdata) *userdata = nullptr;
  CHANNEL_SLOT(slot);
  if (!userdata) return FMOD_ERR_INVALID_PARAM;
  *userdata = slot->userData;
  return FMOD_OK;
}

FMOD_RESULT Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel) {
  CHANNEL_SLOT(slot);
  // A 2D sound refuses every 3-D call.
  if (!slot->sound || !slot->sound->Is3D()) return FMOD_ERR_NEEDS3D;
  system_->Advance(*slot, timeGetTime());  // time played so far counts at the pitch it had
  if (pos) slot->position = *pos;
  if (vel) slot->velocity = *vel;
  return FMOD_OK;
}

FMOD_RESULT Channel::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel) {
  CHANNEL_SLOT(slot);
  if (!slot->sound || !slot->sound->Is3D()) return FMOD_ERR_NEEDS3D;
  if (pos) *pos = slot->position;
  if (vel) *vel = slot->velocity;
  return FMOD_OK;
}

FMOD_RESULT Channel::set3DMinMaxDistance(float mindistance, float maxdistance) {
  CHANNEL_SLOT(slot);
  if (!slot->sound || !slot->sound->Is3D()) return FMOD_ERR_NEEDS3D;
  // min must be above zero and max at least min; NaN fails both tests.
  if (!(mindistance > 0) || !(maxdistance >= mindistance)) return FMOD_ERR_INVALID_PARAM;
  slot->minDistance = mindistance;
  slot->maxDistance = maxdistance;
  return FMOD_OK;
}

FMOD_RESULT Channel::get3DMinMaxDistance(float* mindistance, float* maxdistance) {
  CHANNEL_SLOT(slot);
  if (!slot->sound || !slot->sound->Is3D()) return FMOD_ERR_NEEDS3D;
  if (mindistance) *mindistance = slot->minDistance;
  if (maxdistance) *maxdistance = slot->maxDistance;
  return FMOD_OK;
}

FMOD_RESULT Channel::setPosition(uint32_t position, FMOD_TIMEUNIT postype) {
  CHANNEL_SLOT(slot);
  if (!slot->sound) return FMOD_ERR_INVALID_HANDLE;
  detail::SoundState& sound = *slot->sound;
  uint64_t frame;
  switch (postype) {
    // For example, 1500 ms at 44100 Hz is frame 66150, and 1000 bytes of stereo is frame 250.
    case FMOD_TIMEUNIT_MS: frame = uint64_t{position} * static_cast<uint64_t>(sound.rate) / 1000; break;
    case FMOD_TIMEUNIT_PCM: frame = position; break;
    case FMOD_TIMEUNIT_PCMBYTES: frame = position / (static_cast<uint64_t>(sound.channels) * 2); break;
    default: return FMOD_ERR_INVALID_PARAM;
  }
  // The sound's last frame itself is accepted and leaves the channel at its end.
  if (frame > sound.frames) return FMOD_ERR_INVALID_POSITION;
  if (sound.decoder && !sound.decoder->Seek(frame)) return FMOD_ERR_INVALID_POSITION;
  slot->frame = frame;
  // mixPos holds the frame in its upper 32 bits.
  slot->mixPos = frame << 32;
  slot->heardBy = 0;  // mixed to its end, it plays on from here
  // A stream's shared decoder moves with the channel, and its window starts again at the new
  // frame.
  if (sound.decoder) {
    sound.windowStart = frame;
    sound.windowFrames = 0;
    sound.fedToEnd = false;
  }
  slot->remainder = 0;
  slot->pendingDecode = 0;
  slot->mark = timeGetTime();
  return FMOD_OK;
}

FMOD_RESULT Channel::getPosition(uint32_t* position, FMOD_TIMEUNIT postype) {
  if (position) *position = 0;
  CHANNEL_SLOT(slot);
  if (!position) return FMOD_ERR_INVALID_PARAM;
  if (!slot->sound) return FMOD_ERR_INVALID_HANDLE;
  // Advanced first, so the position includes the time played up to this call.
  system_->Advance(*slot, timeGetTime());
  const detail::SoundState& sound = *slot->sound;
  uint64_t value;
  switch (postype) {
    case FMOD_TIMEUNIT_MS: value = slot->frame * 1000 / static_cast<uint64_t>(sound.rate); break;
    case FMOD_TIMEUNIT_PCM: value = slot->frame; break;
    case FMOD_TIMEUNIT_PCMBYTES: value = slot->frame * static_cast<uint64_t>(sound.channels) * 2; break;
    default: return FMOD_ERR_INVALID_PARAM;
  }
  *position = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
  return FMOD_OK;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound) {
  if (sound) *sound = nullptr;
  CHANNEL_SLOT(slot);
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  *sound = slot->sound ? slot->sound->object : nullptr;
  return FMOD_OK;
}

#undef CHANNEL_SLOT

// ---- ChannelGroup --------------------------------------------------------------

FMOD_RESULT ChannelGroup::release() {
  // The master group cannot be released.
  if (state_->master) return FMOD_ERR_INVALID_PARAM;
  detail::SystemState* system = state_->system;
  auto lock = system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  system->ReleaseGroup(this);
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setVolume(float volume) {
  // NaN is refused, and other values are clamped to 0..1.
  if (!(volume == volume)) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  state_->volume = std::clamp(volume, 0.0f, 1.0f);
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getVolume(float* volume) {
  if (!volume) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  *volume = state_->volume;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection) {
  if (connection) *connection = nullptr;
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  detail::DspState* unit = dsp->state_;
  // Units and groups of different systems do not mix.
  if (unit->system != state_->system) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // Adding a unit to the group it is already in changes nothing. A unit in another group moves to
  // the end of this group's chain.
  if (unit->group == state_) return FMOD_OK;
  state_->system->DetachDsp(*unit);
  unit->group = state_;
  state_->dsps.push_back(unit);
  return FMOD_OK;
}

// ---- DSP ------------------------------------------------------------------------

FMOD_RESULT DSP::release() {
  detail::SystemState* system = state_->system;
  auto lock = system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  system->ReleaseDsp(this);
  return FMOD_OK;
}

FMOD_RESULT DSP::remove() {
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // The unit leaves its group's chain but stays in the system's list, so it can be added again.
  state_->system->DetachDsp(*state_);
  return FMOD_OK;
}

FMOD_RESULT DSP::getNumParameters(int* numparams) {
  if (!numparams) return FMOD_ERR_INVALID_PARAM;
  *numparams = static_cast<int>(state_->params.size());
  return FMOD_OK;
}

FMOD_RESULT DSP::setParameter(int index, float value) {
  // Both the index and the value are checked against the kind's table before locking. For example,
  // a lowpass cutoff of 5 is below its minimum of 10 and is refused.
  if (index < 0 || static_cast<size_t>(index) >= state_->params.size()) return FMOD_ERR_INVALID_PARAM;
  const DspParam& param = FindDspKind(state_->type)->params[static_cast<size_t>(index)];
  if (!(value >= param.min && value <= param.max)) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  state_->params[static_cast<size_t>(index)] = value;
  return FMOD_OK;
}

FMOD_RESULT DSP::getParameter(int index, float* value, char* valuestr, int valuestrlen) {
  if (index < 0 || static_cast<size_t>(index) >= state_->params.size()) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  float v = state_->params[static_cast<size_t>(index)];
  if (value) *value = v;
  // Formatted with two decimals, so 5000 becomes 5000.00; snprintf cuts the text to fit
  // valuestrlen.
  if (valuestr && valuestrlen > 0) std::snprintf(valuestr, static_cast<size_t>(valuestrlen), "%.2f", v);
  return FMOD_OK;
}

FMOD_RESULT DSP::setActive(bool active) {
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // Only stored.
  state_->active = active;
  return FMOD_OK;
}

FMOD_RESULT DSP::getActive(bool* active) {
  if (!active) return FMOD_ERR_INVALID_PARAM;
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  *active = state_->active;
  return FMOD_OK;
}

// ---- Geometry ---------------------------------------------------------------------

FMOD_RESULT Geometry::release() {
  detail::SystemState* system = state_->system;
  auto lock = system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  system->ReleaseGeometry(this);
  return FMOD_OK;
}

FMOD_RESULT Geometry::setActive(bool active) {
  auto lock = state_->system->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  // Only stored.
  state_->active = active;
  return FMOD_OK;
}

}  // namespace FMOD

// ---- PCM streams for the other layers ----------------------------------------------

namespace platform::fmod {
namespace {

// The live system of that handle; with `lock`, its mutex is held there.
SystemState* StateOf(const FMOD::System* system, std::unique_lock<std::mutex>* lock = nullptr) {
  // Finds the live state whose object is this handle and returns nullptr for an unknown or
  // released System. With lock given, the system's mutex is taken while the list mutex is still
  // held, so the system cannot leave the list in between.
  if (!system) return nullptr;
  FMOD::detail::SystemList& list = FMOD::detail::Systems();
  std::lock_guard<std::mutex> guard(list.mutex);
  for (SystemState* state : list.systems) {
    if (state->object != system) continue;
    if (!lock) return state;
    *lock = state->Acquire();
    return *lock ? state : nullptr;
  }
  return nullptr;
}

}  // namespace

// Maps a pointer from getOutputHandle back to its System. Each system is locked in turn, and only
// initialised ones match.
FMOD::System* SystemOfOutput(const void* handle) {
  if (!handle) return nullptr;
  FMOD::detail::SystemList& list = FMOD::detail::Systems();
  std::lock_guard<std::mutex> guard(list.mutex);
  for (SystemState* state : list.systems)
    if (auto lock = state->Acquire(); lock && state->initialised && &state->outputObject == handle)
      return state->object;
  return nullptr;
}

// Accepts only mono or stereo sources with a positive rate. The system must be live and
// initialised.
FMOD_RESULT CreatePcmStream(FMOD::System* system, std::unique_ptr<Decoder> source,
                            FMOD::Sound** out) {
  if (!out) return FMOD_ERR_INVALID_PARAM;
  *out = nullptr;
  SystemState* state = StateOf(system);
  if (!state) return FMOD_ERR_INVALID_HANDLE;
  if (!source || source->channels < 1 || source->channels > 2 || source->rate <= 0)
    return FMOD_ERR_INVALID_PARAM;
  auto lock = state->Lock();
  if (!lock) return FMOD_ERR_INTERNAL;
  if (!state->initialised) return FMOD_ERR_UNINITIALIZED;
  return state->AdoptStream(std::move(source), out);
}

// True only while the sound is still in that system's list. The system's mutex is held during the
// scan, so a release cannot change the list midway.
bool SoundIsLive(const FMOD::System* system, const FMOD::Sound* sound) {
  std::unique_lock<std::mutex> lock;
  SystemState* state = StateOf(system, &lock);
  if (!state || !sound) return false;
  for (const SoundState* s : state->sounds)
    if (s->object == sound) return true;
  return false;
}

}  // namespace platform::fmod
