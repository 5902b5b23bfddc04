/*
 * Test helpers that steer and inspect the FMOD layer. Failure and open-delay settings go through
 * SetSetting, and snapshots copy the newest system's state while holding its lock. Hooks let a
 * test run code when a sample decode, a device start or an adoption begins. The three entry points
 * at the end are the layer's calls into those hooks, and each tells the test whether the system's
 * mutex could be taken from another thread.
 */
#include "platform/fmod/testing.h"

#include <chrono>
#include <thread>

#include "platform/fmod/internal.h"
#include "platform/win32/testing.h"

namespace platform::testing {

void FailFmodCall(const std::string& call, FMOD_RESULT result) {
  // FMOD_OK clears the setting with an empty value; any other result is stored as its number,
  // replacing whatever that call had before.
  SetSetting("fmod_fail_" + call, result == FMOD_OK ? "" : std::to_string(int(result)));
}

void SetFmodOpenUpdates(int updates) {
  // One update or fewer is the default and is stored as an empty setting.
  SetSetting("fmod_open_updates", updates <= 1 ? "" : std::to_string(updates));
}

FmodSystemState FmodSystem() {
  FmodSystemState out;
  std::unique_lock<std::mutex> lock;
  // The lock is held until return, so the copy is of one moment; with no system, the default state
  // with exists false comes back.
  FMOD::detail::SystemState* s = FMOD::detail::LockNewestSystem(&lock);
  if (!s) return out;
  out.exists = true;
  out.initialised = s->initialised;
  out.output = s->output;
  out.dopplerScale = s->dopplerScale;
  out.distanceFactor = s->distanceFactor;
  out.rolloffScale = s->rolloffScale;
  out.maxWorldSize = s->maxWorldSize;
  out.dspBufferSet = s->dspBufferSet;
  out.dspBufferLength = s->dspBufferLength;
  out.dspBufferCount = s->dspBufferCount;
  for (int i = 0; i < 4; ++i) out.hardwareChannels[i] = s->hardwareChannels[i];
  out.softwareChannels = s->softwareChannels;
  out.maxChannels = s->maxChannels;
  out.initFlags = s->initFlags;
  out.extraDriverData = s->extraDriverData;
  // The output handle is given only once the system is initialised.
  out.outputHandle = s->initialised ? &s->outputObject : nullptr;
  out.listenerPosition = s->listener[0][0];
  out.listenerForward = s->listener[0][2];
  out.listenerUp = s->listener[0][3];
  for (const auto* group : s->groups) out.groups.push_back(group->name);
  out.sounds = static_cast<int>(s->sounds.size());
  out.geometries = static_cast<int>(s->geometries.size());
  // Size and polygon count are those of the geometry loaded last, or 0 when there is none.
  out.lastGeometrySize = s->geometries.empty() ? 0 : s->geometries.back()->size;
  out.lastGeometryPolygons = s->geometries.empty() ? 0 : s->geometries.back()->shape.PolygonCount();
  return out;
}

std::vector<FmodChannelState> FmodChannels() {
  std::vector<FmodChannelState> out;
  std::unique_lock<std::mutex> lock;
  FMOD::detail::SystemState* s = FMOD::detail::LockNewestSystem(&lock);
  if (!s) return out;
  for (uint32_t i = 0; i < s->slots.size(); ++i) {
    auto& slot = s->slots[i];
    // Unused slots are skipped, but ended ones are still listed, with ended set.
    if (!slot.used) continue;
    FmodChannelState c;
    c.handle = s->HandleOf(i);
    c.ended = s->Ended(slot);
    c.volume = slot.volume;
    c.paused = slot.paused;
    c.priority = slot.priority;
    c.hasCallback = slot.callback != nullptr;
    c.directOcclusion = slot.occlusion.direct;
    c.reverbOcclusion = slot.occlusion.reverb;
    if (slot.group) {
      c.group = slot.group->name;
      c.audibleVolume = slot.volume * slot.group->volume;
      // Audible volume multiplies slot, group and master volumes, e.g. 0.5 x 0.8 x 0.5 = 0.2. The
      // master is not counted twice when the slot's group is the master itself. A slot without a
      // group keeps the default.
      if (!slot.group->master) c.audibleVolume *= s->Master()->volume;
    }
    if (slot.sound) {
      const auto& sound = *slot.sound;
      c.sound = sound.object;
      c.loop = sound.Loops();
      c.is3D = sound.Is3D();
      c.stream = sound.IsStream();
      // Whole milliseconds, rounded down: frame 22050 of a 44100 Hz sound gives 500.
      c.positionMs = static_cast<uint32_t>(slot.frame * 1000 / static_cast<uint64_t>(sound.rate));
      c.lengthMs = static_cast<uint32_t>(sound.frames * 1000 / static_cast<uint64_t>(sound.rate));
    }
    c.position = slot.position;
    c.minDistance = slot.minDistance;
    c.maxDistance = slot.maxDistance;
    out.push_back(c);
  }
  return out;
}

std::vector<FmodDspState> FmodDsps() {
  std::vector<FmodDspState> out;
  std::unique_lock<std::mutex> lock;
  FMOD::detail::SystemState* s = FMOD::detail::LockNewestSystem(&lock);
  if (!s) return out;
  for (const auto* dsp : s->dsps) {
    FmodDspState d;
    d.type = dsp->type;
    d.params = dsp->params;
    d.active = dsp->active;
    if (dsp->group) d.group = dsp->group->name;
    out.push_back(d);
  }
  return out;
}

int LiveFmodSystems() {
  FMOD::detail::SystemList& list = FMOD::detail::Systems();
  // Counts every live system, not only the newest one.
  std::lock_guard<std::mutex> guard(list.mutex);
  return static_cast<int>(list.systems.size());
}

void ResetFmod() {
  // Undoes everything these helpers set, so one test's failures, recording, test device and hooks
  // do not reach the next.
  for (const char* call : {"System_Create", "init", "createChannelGroup", "createSound",
                           "createDSPByType"})
    FailFmodCall(call, FMOD_OK);
  SetFmodOpenUpdates(1);
  RecordFmodMix(false);
  UseFmodTestDevice(false);
  OnFmodSampleDecode(nullptr);
  OnFmodDeviceStart(nullptr);
  OnFmodAdoption(nullptr);
}

namespace {

// A hook a test sets. Every call looks at the flag only, so one that no
// test hooks takes no lock (a child forked meanwhile would inherit it held)
// and copies nothing.
struct Hook {
  std::atomic<bool> hooked{false};
  std::mutex mutex;
  std::function<void(bool)> function;

  void Set(std::function<void(bool)> hook) {
    std::lock_guard<std::mutex> lock(mutex);
    // The flag follows whether the new function is empty, so passing nullptr turns the hook off.
    hooked = static_cast<bool>(hook);
    function = std::move(hook);
  }

  void Run(FMOD::detail::SystemState* system) {
    if (!hooked.load()) return;
    std::function<void(bool)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The function is copied so it runs after the hook's mutex is released; a hook that calls
      // Set on its own hook therefore does not deadlock.
      hook = function;
    }
    if (!hook) return;
    // Tried from a thread of its own (the calling thread may hold it), for
    // as long as the mixer could hold it for a pass, and much longer.
    bool free = false;
    std::thread([&] {
      // Up to 5000 tries a millisecond apart, about five seconds. free is read only after join, so
      // no other synchronisation is needed.
      for (int i = 0; i < 5000 && !free; ++i) {
        if (system->mutex.try_lock()) {
          free = true;
          system->mutex.unlock();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    }).join();
    // The hook learns whether the system's mutex could be taken within that time.
    hook(free);
  }
};

Hook g_decodeHook;
Hook g_deviceHook;
Hook g_adoptionHook;

}  // namespace

void OnFmodSampleDecode(std::function<void(bool systemLockFree)> hook) { g_decodeHook.Set(std::move(hook)); }

void OnFmodDeviceStart(std::function<void(bool systemLockFree)> hook) { g_deviceHook.Set(std::move(hook)); }

void OnFmodAdoption(std::function<void(bool systemLockFree)> hook) { g_adoptionHook.Set(std::move(hook)); }

}  // namespace platform::testing

// The layer calls these as each event starts, each running the matching hook on the system
// involved.
void FMOD::detail::SampleDecodeStarts(SystemState* system) { platform::testing::g_decodeHook.Run(system); }

void FMOD::detail::DeviceStarts(SystemState* system) { platform::testing::g_deviceHook.Run(system); }

void FMOD::detail::AdoptionStarts(SystemState* system) { platform::testing::g_adoptionHook.Run(system); }
