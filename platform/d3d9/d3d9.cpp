// A headless Direct3D 9: the adapter answers from its profile, the device
// keeps its states, holds every resource in memory, clears and copies for
// real and records draws for tests.
//
// Reference counting follows the runtime: the count an application sees
// (AddRef/Release) is separate from the references the device holds on what
// is bound to it. An object is freed when both reach zero; a resource holds
// its device while the application holds the resource.
#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/format_info.h"
#include "platform/d3d9/gl_context.h"
#include "platform/d3d9/gl_renderer.h"
#include "platform/d3d9/layer.h"
#include "platform/d3d9/present_pixels.h"
#include "platform/d3d9/testing.h"
#include "platform/win32/present.h"
#include "platform/win32/testing.h"

namespace pt = platform::testing;
using platform::d3d9::SurfaceMemory;

namespace {

// ---- Process-wide state shared with tests --------------------------------
std::atomic<int> g_live{0};
// Counts every Reset call. It goes up before the argument check, so a Reset with a null argument
// still counts. DeviceResetCount reads it, and ResetD3D9 sets it back to zero.
std::atomic<int> g_resets{0};
// Goes up once for each Present that gets past the lost-device and in-scene checks. Record stamps
// it on each draw as the frame number, and the frame report numbers its lines with it.
std::atomic<int> g_presents{0};
// The cooperative level is read from the settings once per process. SetCooperativeLevel stores
// both the flag and the value, so a later Level() does not read the setting back over a value set
// here.
std::atomic<bool> g_levelRead{false};
std::atomic<HRESULT> g_level{D3D_OK};
// Same pattern as the level: CreateResult reads the setting on first use, and FailCreateDevice
// sets the flag itself so its value wins over the setting.
std::atomic<bool> g_createRead{false};
std::atomic<HRESULT> g_createResult{D3D_OK};

std::mutex g_mutex;  // guards the profile and the recording
// Stays false until Profile, SetAdapterProfile or ResetD3D9 fills g_profile. Until then the
// profile comes from the "d3d9.profile" setting or the defaults.
bool g_profileRead = false;
pt::AdapterProfile g_profile;
// When false, Record and RecordLock drop their entries; frame-report counting in Record still
// runs. RecordDraws switches it and empties both lists.
bool g_recording = false;
std::vector<pt::DrawRecord> g_draws;
// Each lock record keeps the number of draws recorded before it. A test can place a buffer lock
// between two draws by comparing that index with positions in g_draws.
std::vector<pt::LockRecord> g_locks;

// "d3d9.record=1" (a child's test): each presented frame adds a line to
// "d3d9.report" with its draw count and the techniques its draws ran.
std::atomic<bool> g_frameReportRead{false};
std::atomic<bool> g_frameReport{false};
int g_frameDraws = 0;                     // guarded by g_mutex
std::vector<std::string> g_frameTechniques;  // in first-use order; guarded by g_mutex

// exchange returns the old flag, so only the first caller reads the setting, and later callers get
// the stored answer. Only the exact value "1" turns the report on. ResetD3D9 clears the flag so
// the setting is read again.
bool FrameReport() {
  if (!g_frameReportRead.exchange(true)) {
    auto v = pt::GetSetting("d3d9.record");
    g_frameReport.store(v && *v == "1");
  }
  return g_frameReport.load();
}

// Called from Buffer::Lock before the lock takes effect. It is recorded only while recording is
// on, under the same mutex as draws, so the draw index it stores matches the list.
void RecordLock(const void* buffer, UINT offset, UINT size, DWORD flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_recording) g_locks.push_back({buffer, offset, size, flags, static_cast<int>(g_draws.size())});
}

// The level a parent process set, on first use.
HRESULT Level() {
  // Base 0 in strtoul takes the decimal text SetCooperativeLevel writes, or a 0x-prefixed hex
  // value. The unsigned result is cast back, so error codes with the top bit set come back as the
  // negative HRESULTs they were.
  if (!g_levelRead.exchange(true)) {
    if (auto v = pt::GetSetting("d3d9.cooperative_level")) {
      g_level.store(static_cast<HRESULT>(std::strtoul(v->c_str(), nullptr, 0)));
    }
  }
  return g_level.load();
}

// The CreateDevice result forced by FailCreateDevice, here or in a parent process. It is parsed
// the same way as Level and read only once.
HRESULT CreateResult() {
  if (!g_createRead.exchange(true)) {
    if (auto v = pt::GetSetting("d3d9.create_device")) {
      g_createResult.store(static_cast<HRESULT>(std::strtoul(v->c_str(), nullptr, 0)));
    }
  }
  return g_createResult.load();
}

// Whether draws run on OpenGL: on unless a test turned it off (here or
// in a parent process).
std::atomic<bool> g_executeRead{false};
// Starts true, so draws run on OpenGL unless ExecuteDraws(false) or a "d3d9.execute_draws" setting
// of "0" turns them off. Any other value leaves them on.
std::atomic<bool> g_execute{true};
// The answer is fixed at the first call. Device construction reads it, so a device made earlier
// keeps the mode it started with.
bool Executing() {
  if (!g_executeRead.exchange(true)) {
    if (auto v = pt::GetSetting("d3d9.execute_draws")) g_execute.store(*v != "0");
  }
  return g_execute.load();
}

// What a test made one call return (FailD3D9Call); D3D_OK when it works.
HRESULT InjectedFailure(std::string_view call) {
  // Read on every call with no caching, so FailD3D9Call takes effect at once, and clearing the
  // setting restores normal behaviour. An empty value means the call is not failed.
  auto v = pt::GetSetting(std::string("d3d9.fail.") + std::string(call));
  if (!v || v->empty()) return D3D_OK;
  return static_cast<HRESULT>(std::strtoul(v->c_str(), nullptr, 0));
}

// ---- Profile as one line of "testing.ini" ------------------------------------
std::string FormatList(const std::vector<D3DFORMAT>& formats) {
  // Joins the numeric format codes with commas and no trailing comma. An empty list gives an empty
  // string, which ParseProfile reads back as an empty list.
  std::string s;
  for (D3DFORMAT f : formats) {
    if (!s.empty()) s += ',';
    s += std::to_string(static_cast<uint32_t>(f));
  }
  return s;
}

// Writes "key=value" fields separated by ';' in a fixed order. The description must come last
// because ParseProfile reads it to the end of the line. Two modes serialise as
// "modes=1024x768@60,1280x720@60;desktop=...". Multisample offers serialise as "type:levels".
std::string SerialiseProfile(const pt::AdapterProfile& p) {
  std::ostringstream o;
  o << "modes=";
  for (size_t i = 0; i < p.modes.size(); ++i) {
    o << (i ? "," : "") << p.modes[i].Width << "x" << p.modes[i].Height << "@" << p.modes[i].RefreshRate;
  }
  o << ";desktop=" << p.desktopWidth << "x" << p.desktopHeight << ";vs=" << p.vertexShaderVersion
    << ";ps=" << p.pixelShaderVersion << ";maxtex=" << p.maxTextureWidth << "x" << p.maxTextureHeight
    << ";texcaps=" << p.textureCaps << ";misccaps=" << p.primitiveMiscCaps << ";dxt=" << (p.dxtFormats ? 1 : 0)
    << ";ms=";
  for (size_t i = 0; i < p.multiSample.size(); ++i) {
    o << (i ? "," : "") << static_cast<uint32_t>(p.multiSample[i].type) << ":" << p.multiSample[i].qualityLevels;
  }
  o << ";depth=" << FormatList(p.depthFormats) << ";mem=" << p.textureMemoryMB << ";vendor=" << p.vendorId
    << ";device=" << p.deviceId << ";version=" << p.driverVersion << ";driver=" << p.driver
    << ";description=" << p.description;
  return o.str();
}

// Fields missing or malformed keep their default values.
pt::AdapterProfile ParseProfile(const std::string& text) {
  // Parsing starts from the defaults, so a field that is absent keeps its default value, and
  // fields may come in any order.
  pt::AdapterProfile p = pt::DefaultAdapterProfile();
  size_t pos = 0;
  while (pos < text.size()) {
    // Each pass takes one field up to the next ';', or up to the end when no ';' follows.
    size_t end = text.find(';', pos);
    // The description comes last and may hold anything but a newline.
    if (text.compare(pos, 12, "description=") == 0) end = std::string::npos;
    // On the last field end is npos and the substring runs to the end. pos then jumps to
    // text.size(), which ends the loop.
    std::string field = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    size_t eq = field.find('=');
    // A piece with no '=' is skipped. A stray ';' or an empty field between two separators does no
    // harm.
    if (eq == std::string::npos) continue;
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    // Base 0 takes decimal or 0x hex. Text that is not a number gives 0, and the result is
    // truncated to 32 bits.
    auto number = [&](const std::string& s) { return static_cast<uint32_t>(std::strtoull(s.c_str(), nullptr, 0)); };
    // An empty string gives an empty list, so "modes=" clears the mode list. "a,,b" gives three
    // pieces, and the empty middle one is rejected by the sscanf callers.
    auto split = [](const std::string& s, char sep) {
      std::vector<std::string> out;
      size_t b = 0;
      while (b <= s.size() && !s.empty()) {
        size_t e = s.find(sep, b);
        out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 1;
      }
      return out;
    };
    if (key == "modes") {
      p.modes.clear();
      for (const std::string& m : split(value, ',')) {
        unsigned w = 0, h = 0, r = 0;
        // Two matched numbers are enough, so "800x600" adds a mode with refresh 0. Every parsed
        // mode gets the X8R8G8B8 format, and malformed entries are dropped.
        if (std::sscanf(m.c_str(), "%ux%u@%u", &w, &h, &r) >= 2) p.modes.push_back({w, h, r, D3DFMT_X8R8G8B8});
      }
    } else if (key == "desktop") {
      unsigned w = 0, h = 0;
      // Both numbers must parse. "1920" alone leaves the default desktop size in place.
      if (std::sscanf(value.c_str(), "%ux%u", &w, &h) == 2) {
        p.desktopWidth = w;
        p.desktopHeight = h;
      }
    } else if (key == "vs") {
      p.vertexShaderVersion = number(value);
    } else if (key == "ps") {
      p.pixelShaderVersion = number(value);
    } else if (key == "maxtex") {
      unsigned w = 0, h = 0;
      if (std::sscanf(value.c_str(), "%ux%u", &w, &h) == 2) {
        p.maxTextureWidth = w;
        p.maxTextureHeight = h;
      }
    } else if (key == "texcaps") {
      p.textureCaps = number(value);
    } else if (key == "misccaps") {
      p.primitiveMiscCaps = number(value);
    } else if (key == "dxt") {
      p.dxtFormats = number(value) != 0;
    } else if (key == "ms") {
      p.multiSample.clear();
      for (const std::string& m : split(value, ',')) {
        unsigned t = 0, q = 0;
        // Both the type and the level count must parse. An entry such as "4" without ":levels" is
        // dropped.
        if (std::sscanf(m.c_str(), "%u:%u", &t, &q) == 2) {
          p.multiSample.push_back({static_cast<D3DMULTISAMPLE_TYPE>(t), q});
        }
      }
    } else if (key == "depth") {
      p.depthFormats.clear();
      // Unlike modes and multisample entries, no depth entry is dropped: text that is not a number
      // becomes format 0.
      for (const std::string& f : split(value, ',')) p.depthFormats.push_back(static_cast<D3DFORMAT>(number(f)));
    } else if (key == "mem") {
      p.textureMemoryMB = number(value);
    } else if (key == "vendor") {
      p.vendorId = number(value);
    } else if (key == "device") {
      p.deviceId = number(value);
    } else if (key == "version") {
      // The driver version is a signed 64-bit value, so it is parsed with strtoll rather than the
      // 32-bit helper.
      p.driverVersion = static_cast<LONGLONG>(std::strtoll(value.c_str(), nullptr, 0));
    } else if (key == "driver") {
      p.driver = value;
    } else if (key == "description") {
      p.description = value;
    }
  }
  return p;
}

// Returns a copy made under the lock, so a caller keeps a stable snapshot even if
// SetAdapterProfile runs on another thread meanwhile. On first use it parses the setting, or falls
// back to the defaults when there is none.
pt::AdapterProfile Profile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_profileRead) {
    g_profileRead = true;
    auto v = pt::GetSetting("d3d9.profile");
    g_profile = v ? ParseProfile(*v) : pt::DefaultAdapterProfile();
  }
  return g_profile;
}

// ---- Multisampling ----------------------------------------------------------------
// The sample counts the driver draws with for a format (bit n: n samples),
// asked once per format; every count when draws are not run, so the
// profile alone answers.
uint32_t DriverSampleCounts(D3DFORMAT format) {
  // When draws are off, all bits are set so the driver places no limit. CountsOf then offers 2 to
  // 16 samples and the profile alone decides.
  if (!Executing()) return ~0u;
  // A mutex of its own rather than g_mutex. The driver query below may be slow, and it must not
  // block draw recording or profile reads.
  static std::mutex mutex;
  static std::map<D3DFORMAT, uint32_t> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(format);
  // A result of 0 is cached too: if no context could be taken, the format stays without
  // multisampling for the rest of the process.
  if (it != known.end()) return it->second;
  uint32_t counts = 0;
  // Before any device there may be no context: a share is taken to ask.
  if (platform::d3d9::gl::Acquire()) {
    // A share of the GL context is held only for the query and given back at once, so this adds no
    // lasting reference on the context.
    counts = platform::d3d9::gl::SampleCounts(format);
    platform::d3d9::gl::Release();
  }
  known[format] = counts;
  return counts;
}

// The counts the driver has, lowest first, up to 16 samples.
std::vector<UINT> CountsOf(uint32_t mask) {
  // Bits 0, 1 and those above 16 are ignored. A mask with bits 2, 4 and 8 set gives {2, 4, 8}, and
  // the all-ones mask used when draws are off gives the 15 counts 2 to 16.
  std::vector<UINT> out;
  for (UINT n = 2; n <= 16; ++n) {
    if (mask & (1u << n)) out.push_back(n);
  }
  return out;
}

// Quality levels of a multisample type for surfaces of these formats
// (D3DFMT_UNKNOWN: none), 0 when it is not offered: what the profile
// offers and the driver can draw. The non-maskable levels are the
// driver's counts in ascending order.
DWORD QualityLevels(const pt::AdapterProfile& p, D3DMULTISAMPLE_TYPE type, D3DFORMAT format, D3DFORMAT other) {
  // No multisampling always has exactly one quality level, whatever the profile says.
  if (type == D3DMULTISAMPLE_NONE) return 1;
  uint32_t mask = DriverSampleCounts(format);
  // With a second format, such as a depth format, a count is kept only if the driver can draw both
  // surfaces with it.
  if (other != D3DFMT_UNKNOWN) mask &= DriverSampleCounts(other);
  // The first offer in the profile with this type decides the answer. A type the profile does not
  // list falls through to 0.
  for (const pt::MultiSampleOffer& o : p.multiSample) {
    if (o.type != type) continue;
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
      // Nonmaskable quality levels are capped by how many counts the driver has. With an offer of
      // 4 and driver counts {2, 4, 8}, the result is 3.
      return std::min<DWORD>(o.qualityLevels, static_cast<DWORD>(CountsOf(mask).size()));
    }
    // A maskable type's value is its sample count, so 4 samples needs bit 4 of the mask. If the
    // bit is set, the profile's level count is returned, and 0 otherwise.
    return type >= 2 && type <= 16 && (mask & (1u << type)) ? o.qualityLevels : 0;
  }
  return 0;
}

// The samples a surface of this type and quality is drawn with.
UINT SamplesOf(D3DMULTISAMPLE_TYPE type, DWORD quality, D3DFORMAT format) {
  // 0 means a plain single-sample GL texture.
  if (type == D3DMULTISAMPLE_NONE) return 0;
  // A maskable type draws with exactly its own count. The quality value is not used for it.
  if (type != D3DMULTISAMPLE_NONMASKABLE) return static_cast<UINT>(type);
  const std::vector<UINT> counts = CountsOf(DriverSampleCounts(format));
  if (counts.empty()) return 0;
  // The quality picks the count from the driver's ascending list and clamps at the last entry.
  // With counts {2, 4, 8}, quality 1 gives 4 and quality 5 gives 8. No counts means a
  // single-sample texture.
  return counts[std::min<size_t>(quality, counts.size() - 1)];
}

// ---- Reference counting ----------------------------------------------------------
class Device;
class Texture;
class VertexBuffer;
class IndexBuffer;
class Declaration;

// The application's count and the device's internal count of one object.
template <class Interface>
class Counted : public Interface {
 public:
  // Every object counts as live from birth, and external_ starts at 1 for the creator's reference.
  // Surface constructors take the live count back for objects that are counted with their texture
  // or device.
  Counted() { ++g_live; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  // When the count goes from 0 to 1, OnFirstExternal runs. This happens, for example, when the
  // application gets back a surface it had released but the device still binds, and the resource
  // then takes its device reference again.
  ULONG AddRef() override {
    ULONG n = ++external_;
    if (n == 1) OnFirstExternal();
    return n;
  }
  ULONG Release() override {
    if (external_ == 0) return 0;  // an over-release is ignored rather than freeing twice
    // external_ is known to be above zero here, so this decrement cannot wrap.
    ULONG left = --external_;
    if (left == 0) {
      // What this object held for the application (its device) is let go
      // last: that may free the device, and the device what it holds.
      IUnknown* held = OnLastExternal();
      // The object is deleted only when the device no longer binds it. Otherwise it lives on until
      // the last ReleaseInternalRef sees both counts at zero.
      if (internal_ == 0) delete this;
      // held was taken into a local before the delete, so releasing it does not touch this
      // object's freed memory.
      if (held) held->Release();
    }
    // Returns the application count left. At 0 the caller must not use the pointer again, since
    // the object may already be gone.
    return left;
  }
  // Device-side references, taken only through Bound slots and the device's swap-chain
  // bookkeeping. They never call OnFirstExternal, so binding does not take a device reference.
  void AddInternalRef() { ++internal_; }
  // An unmatched release at zero is ignored. Deletion needs both counts at zero, so an object the
  // application still holds survives being unbound.
  void ReleaseInternalRef() {
    if (internal_ > 0 && --internal_ == 0 && external_ == 0) delete this;
  }
  // Reset uses this to refuse while the application still holds the device's own back buffers or
  // depth surface.
  ULONG ExternalRefs() const { return external_; }

 protected:
  // Each Counted destructor takes the object back off the live count. Surfaces adjust for this in
  // their own destructor.
  ~Counted() override { --g_live; }
  virtual void OnFirstExternal() {}
  // Returns an object to release once this one is settled.
  virtual IUnknown* OnLastExternal() { return nullptr; }
  // The constructor's caller owns this first reference. Resource constructors call OnFirstExternal
  // themselves to take the matching device reference.
  ULONG external_ = 1;
  // Only Bound slots and the device's own bookkeeping change this count.
  ULONG internal_ = 0;
};

// ---- Device-held references ----------------------------------------------------
// A binding slot of the device that holds an internal reference.
template <class T>
class Bound {
 public:
  Bound() = default;
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;
  ~Bound() { Set(nullptr); }
  // Setting the same pointer again returns early, so its count is never dropped and raised in
  // between. The new object is referenced and stored before the old one is released, so a release
  // that frees the old object finds the slot already updated.
  void Set(T* p) {
    if (p == p_) return;
    if (p) p->AddInternalRef();
    T* old = p_;
    p_ = p;
    if (old) old->ReleaseInternalRef();
  }
  // Returns the bound pointer without adding a reference. A caller that hands it out must AddRef
  // it.
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

class Texture;

// ---- Surfaces ----------------------------------------------------------------
class Surface final : public Counted<IDirect3DSurface9> {
 public:
  // owner: null for a standalone surface, a texture for its levels.
  // implicit: the device's own back buffer (the device holds it).
  Surface(Device* device, const D3DSURFACE_DESC& desc, bool lockable, Texture* owner, bool implicit);

  // Texture levels share their texture's count, so these forward to the owner when there is one.
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  // Only clears the lock flag. The lock already marked the memory as newer than the GPU copy, so
  // writes made while locked are uploaded the next time the surface is used on the GPU.
  HRESULT UnlockRect() override {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
  }

  const D3DSURFACE_DESC& Desc() const { return desc_; }
  BYTE* Bits() { return bytes_.get(); }
  size_t Bytes() const { return size_; }
  UINT Pitch() const { return pitch_; }
  Texture* Owner() const { return owner_; }
  bool Implicit() const { return implicit_; }
  // The device's reference on a texture level goes to the texture.
  void AddInternalRef();
  void ReleaseInternalRef();
  Device* DeviceOf() const { return device_; }

  // ---- OpenGL copy -----------------------------------------------------------
  // The memory and the GL texture take turns holding the newest pixels:
  // CPU work reads back what the GPU drew, GPU work uploads what the CPU
  // wrote. Without a context both are no-ops.
  unsigned GlTexture();
  // The mip level of this surface inside its owner's GL texture. It is 0 for a standalone surface.
  UINT GlLevel() const { return level_; }
  // Samples of the GL texture drawn into (0: a single-sample texture).
  UINT GlSamples() const { return samples_; }
  // Calling GlTexture here may create the GL texture, so building an attachment can allocate on
  // the GPU.
  platform::d3d9::gl::Attachment GlAttachment() {
    return {GlTexture(), level_, desc_.Width, desc_.Height, desc_.Format, samples_};
  }
  // The single-sample picture of the surface on the GPU: a multisampled
  // one resolved into a texture of its own, any other one as it is.
  unsigned ResolvedTexture();
  void SyncToCpu();
  bool SyncToGpu();
  // Marks the memory as the newest copy, so the next SyncToGpu uploads it.
  void CpuWrote() { cpuDirty_ = true; }
  // Marks the GL texture as the newest copy, so the next SyncToCpu reads it back. Any resolved
  // picture is now out of date and will be made again when asked for.
  void GpuWrote() {
    gpuNewer_ = true;
    resolvedCurrent_ = false;
  }
  bool GpuNewer() const { return gpuNewer_; }
  platform::d3d9::gl::Pixels PixelsOf() {
    return {bytes_.get(), pitch_, desc_.Format, desc_.Width, desc_.Height};
  }

 protected:
  void OnFirstExternal() override;
  IUnknown* OnLastExternal() override;

 private:
  ~Surface() override;
  friend class Counted<IDirect3DSurface9>;
  friend class Texture;
  friend class Device;
  friend class Bound<Surface>;

  // A plain pointer. The reference on the device is counted through OnFirstExternal and given back
  // through OnLastExternal.
  Device* device_;
  D3DSURFACE_DESC desc_;
  // Render targets, depth surfaces and default-pool textures without the dynamic usage refuse
  // LockRect.
  bool lockable_;
  // Null for standalone surfaces. For a level, counts, GL texture and lifetime all go through this
  // texture.
  Texture* owner_;
  bool implicit_;
  // One lock at a time. A second LockRect before UnlockRect is refused.
  bool locked_ = false;
  // Filled in by Layout in the constructor. Block formats use one row per row of 4x4 blocks.
  UINT pitch_ = 0;
  // Zeroed memory from calloc: large blocks come as fresh pages the kernel
  // has zeroed, so a surface that GL alone draws into is never written
  // over here, as a filled vector would be.
  struct Free {
    void operator()(BYTE* p) const { std::free(p); }
  };
  std::unique_ptr<BYTE[], Free> bytes_;
  // pitch_ times rows. It may be 0, but the allocation is at least one byte so Bits() is never
  // null.
  size_t size_ = 0;
  UINT level_ = 0;
  unsigned glTexture_ = 0;  // own texture (standalone surfaces)
  // Set only for standalone surfaces created while the device draws on GL. Levels and surfaces
  // made without GL stay single-sample on the GPU side.
  UINT samples_ = 0;
  unsigned glResolved_ = 0;  // multisampled: its resolved picture
  // Whether glResolved_ matches the multisampled texture. GpuWrote clears it, and ResolvedTexture
  // or SyncToGpu set it again.
  bool resolvedCurrent_ = false;
  // Starts true, so the first SyncToGpu uploads the zeroed memory and the GL texture begins with
  // defined contents.
  bool cpuDirty_ = true;
  // Set when the GPU has drawn into the surface since its memory was last read back. SyncToCpu
  // checks it before any CPU read or write.
  bool gpuNewer_ = false;
};

// ---- Device ----------------------------------------------------------------------
class Device final : public Counted<IDirect3DDevice9> {
 public:
  // Draws run on GL only if drawing is on and a context share can be taken; otherwise the device
  // works on memory alone. The swap chain is made before the default states, because those bind
  // the first back buffer and the auto depth surface.
  Device(IDirect3D9* owner, const D3DPRESENT_PARAMETERS& params);

  // Default-pool resources the application still holds.
  int defaultPoolLive = 0;
  // The total bytes of textures the application holds. Textures add their size on their first
  // external reference and take it off on the last.
  DWORD textureBytes = 0;

  // The device itself never loses anything. It reports whatever level the tests have set, here or
  // in a parent process.
  HRESULT TestCooperativeLevel() override { return Level(); }
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;

  HRESULT GetDirect3D(IDirect3D9** d3d) override {
    if (!d3d) return D3DERR_INVALIDCALL;
    // The caller gets its own reference on the Direct3D object, as the runtime gives.
    owner_->AddRef();
    *d3d = owner_;
    return D3D_OK;
  }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
    if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
    *mode = {params_.BackBufferWidth, params_.BackBufferHeight, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }
  UINT GetAvailableTextureMem() override {
    // With a profile of 256 MB the total is 268435456 bytes. The textures held are taken off, the
    // result is capped at the largest UINT, and it is 0 once textures reach or pass the total.
    uint64_t total = static_cast<uint64_t>(Profile().textureMemoryMB) << 20;
    return static_cast<UINT>(total > textureBytes ? std::min<uint64_t>(total - textureBytes, 0xFFFFFFFFu) : 0);
  }
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface) override {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Only swap chain 0 and mono back buffers exist here.
    if (swapChain != 0 || backBuffer >= backBuffers_.size() || type != D3DBACKBUFFER_TYPE_MONO) {
      return D3DERR_INVALIDCALL;
    }
    // For a back buffer the application holds no other reference to, this raises the count from 0
    // to 1. OnFirstExternal then takes a device reference and counts the surface as default-pool,
    // which Reset checks.
    backBuffers_[backBuffer]->AddRef();
    *surface = backBuffers_[backBuffer];
    return D3D_OK;
  }
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override;
  void SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp) override {
    // A bad swap chain or a null ramp is ignored silently, since the call cannot return an error.
    if (swapChain != 0 || !ramp) return;
    gamma_ = *ramp;
    // The display takes the top byte of each entry.
    gammaIdentity_ = true;
    for (int i = 0; i < 256; ++i) {
      // Each 16-bit entry keeps its top byte. The default ramp value i*257 has top byte i, so the
      // table is the identity until a different ramp is set. The tables are ordered blue, green,
      // red to follow the bytes of an A8R8G8B8 pixel.
      gammaTable_[0][i] = static_cast<BYTE>(ramp->blue[i] >> 8);
      gammaTable_[1][i] = static_cast<BYTE>(ramp->green[i] >> 8);
      gammaTable_[2][i] = static_cast<BYTE>(ramp->red[i] >> 8);
      // The ramp counts as the identity only if every entry of all three channels maps i to i. In
      // that case Present skips the gamma pass.
      for (int c = 0; c < 3; ++c) gammaIdentity_ &= gammaTable_[c][i] == i;
    }
  }
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override {
    // A bad swap chain or a null pointer leaves the caller's ramp untouched.
    if (swapChain == 0 && ramp) *ramp = gamma_;
  }

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                             HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                            HANDLE* shared) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                      D3DTEXTUREFILTERTYPE filter) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* rt) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** rt) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* ds) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** ds) override;
  // Nested scenes are refused. Draws need inScene_ set, and Present and StretchRect refuse while
  // it is set.
  HRESULT BeginScene() override {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
  }
  HRESULT EndScene() override {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
  }
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

  // Any transform state number is accepted and stored as set. Unset ones read back as the identity
  // in GetTransform and as null when Execute builds a draw.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    transforms_[state] = *m;
    return D3D_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override;
  HRESULT SetViewport(const D3DVIEWPORT9* vp) override;
  HRESULT GetViewport(D3DVIEWPORT9* vp) override {
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = viewport_;
    return D3D_OK;
  }
  HRESULT SetMaterial(const D3DMATERIAL9* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    material_ = *m;
    return D3D_OK;
  }
  HRESULT GetMaterial(D3DMATERIAL9* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    *m = material_;
    return D3D_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    // The state number indexes the array, so values at or above D3DRS_COUNT are refused.
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    renderStates_[state] = value;
    return D3D_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    if (state >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    // Both indices are range-checked before the nested array is indexed.
    if (stage >= D3D_MAX_TEXTURE_STAGES || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    stageStates_[stage][type] = value;
    return D3D_OK;
  }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
    if (stage >= D3D_MAX_TEXTURE_STAGES || type >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = stageStates_[stage][type];
    return D3D_OK;
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    if (sampler >= D3D_MAX_SAMPLERS || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    samplerStates_[sampler][type] = value;
    return D3D_OK;
  }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    if (sampler >= D3D_MAX_SAMPLERS || type >= D3DSAMP_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = samplerStates_[sampler][type];
    return D3D_OK;
  }

  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* ib) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** ib) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                               UINT startIndex, UINT count) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                 const void* indices, D3DFORMAT indexFormat, const void* data,
                                 UINT stride) override;

  // A null technique clears the name and sets the pass to -1. The name and pass are copied into
  // each recorded draw, and the name is listed in the frame report.
  void SetEffectPass(const char* technique, int pass) {
    technique_ = technique ? technique : "";
    pass_ = technique ? pass : -1;
  }
  // The constants are copied, so the caller's buffers may change after this call. The program set
  // is not owned and must outlive its use in draws.
  void SetPassProgram(platform::d3d9::PassPrograms* programs, const void* vs, size_t vsBytes, const void* ps,
                      size_t psBytes) {
    programs_ = programs;
    const BYTE* v = static_cast<const BYTE*>(vs);
    const BYTE* f = static_cast<const BYTE*>(ps);
    // A null pointer gives an empty vector whatever size is passed, so no bytes are read from it.
    vertexConstants_.assign(v, v + (v ? vsBytes : 0));
    pixelConstants_.assign(f, f + (f ? psBytes : 0));
  }
  // Draws run on OpenGL (the context is current whenever this is true).
  bool UsesGl() const { return gl_; }

 private:
  ~Device() override;
  friend class Counted<IDirect3DDevice9>;

  void CreateSwapChain();
  void DropSwapChain();
  void DefaultStates();
  void UnbindAll();
  void Record(pt::DrawRecord record);
  HRESULT CheckDraw(UINT vertexEnd) const;
  bool ClearOnGl(const std::vector<RECT>& areas, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  bool Attachments(platform::d3d9::gl::Attachment colour[4], platform::d3d9::gl::Attachment* depth);
  // Runs a validated draw on OpenGL.
  void Execute(D3DPRIMITIVETYPE type, UINT first, UINT vertexCount, const platform::d3d9::gl::Indices* indices,
               const void* userData, size_t userBytes);
  // Decided once in the constructor and released in the destructor. While true, the device holds a
  // share of the GL context.
  bool gl_ = false;
  platform::d3d9::PassPrograms* programs_ = nullptr;  // the bound pass's, not owned
  std::vector<BYTE> vertexConstants_, pixelConstants_;
  std::vector<platform::d3d9::gl::Element> fvfElements_;
  // The FVF code the cached layout was built for. It starts different from the initial fvf_ of 0,
  // so the first FVF draw builds the layout.
  DWORD fvfElementsFor_ = 0xFFFFFFFFu;

  // Referenced in the constructor and released last in the destructor, so the Direct3D object
  // outlives the device.
  IDirect3D9* owner_;
  D3DPRESENT_PARAMETERS params_;
  std::vector<Surface*> backBuffers_;  // held internally
  std::vector<BYTE> front_;            // what the last Present showed, A8R8G8B8
  // Holds the device's internal reference on its auto depth surface. DropSwapChain clears it.
  Bound<Surface> autoDepth_;
  // The ramp exactly as set, so GetGammaRamp can return it unchanged.
  D3DGAMMARAMP gamma_{};
  // The ramp as a lookup per byte of an A8R8G8B8 pixel (blue, green, red)
  // applied to what the window shows; the front buffer keeps what was drawn.
  BYTE gammaTable_[3][256] = {};
  bool gammaIdentity_ = true;
  // Scratch space for the gamma-corrected picture, kept between presents to avoid a new allocation
  // on each frame.
  std::vector<BYTE> shown_;
  bool inScene_ = false;

  // Indexed by render-state number. DefaultStates fills it, and the pointer to its data goes to GL
  // draws as it is.
  std::array<DWORD, D3DRS_COUNT> renderStates_{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, D3D_MAX_TEXTURE_STAGES> stageStates_{};
  std::array<std::array<DWORD, D3DSAMP_COUNT>, D3D_MAX_SAMPLERS> samplerStates_{};
  std::map<uint32_t, D3DMATRIX> transforms_;
  D3DVIEWPORT9 viewport_{};
  D3DMATERIAL9 material_{};
  // Up to four render targets, each holding an internal reference. Slot 0 may not be set to null.
  std::array<Bound<Surface>, 4> renderTargets_;
  Bound<Surface> depthStencil_;
  // One slot per sampler. Binding holds an internal reference, so an application may release a
  // texture that stays bound.
  std::array<Bound<Texture>, D3D_MAX_SAMPLERS> textures_;
  // Vertex stream binding: the buffer with an internal reference, and a byte offset and stride.
  // Draws read stream 0.
  struct Stream {
    Bound<VertexBuffer> buffer;
    UINT offset = 0;
    UINT stride = 0;
  };
  std::array<Stream, D3D_MAX_STREAMS> streams_;
  Bound<IndexBuffer> indices_;
  Bound<Declaration> declaration_;
  // An FVF code and a declaration exclude each other: setting a non-zero FVF unbinds the
  // declaration, and setting a declaration zeroes the FVF.
  DWORD fvf_ = 0;
  std::string technique_;
  // The effect pass index, -1 when no technique is set.
  int pass_ = -1;
};

// ---- Textures -------------------------------------------------------------------
class Texture final : public Counted<IDirect3DTexture9> {
 public:
  // CreateTexture has already checked the level count. Each level halves the size and never goes
  // below 1: 256x64 with 9 levels runs 256x64, 128x32, ... 4x1, 2x1, 1x1.
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : device_(device), usage_(usage), format_(format), pool_(pool) {
    for (UINT i = 0; i < levels; ++i) {
      D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0,
                           std::max(1u, width >> i), std::max(1u, height >> i)};
      // Levels of render-target textures, depth formats and default-pool textures that are not
      // dynamic cannot be locked. All other levels can.
      bool lockable = !(usage & D3DUSAGE_RENDERTARGET) && !platform::d3d9::IsDepthFormat(format) &&
                      (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC));
      // A level starts with no external count and is not counted as live. Its lifetime and counts
      // go through this texture.
      levels_.push_back(new Surface(device, desc, lockable, this, false));
      levels_.back()->level_ = i;
      // Level sizes add up to what this texture adds to the device's texture memory on its first
      // external reference.
      bytes_ += static_cast<DWORD>(levels_.back()->Bytes());
    }
    // Counted starts the count at 1 without running the hook, so the constructor takes the device
    // reference and updates the device counters itself.
    OnFirstExternal();
  }

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->GetDesc(desc);
  }
  // The level shares its texture's count, so the reference handed out is an AddRef on the texture.
  // Releasing the level later releases the texture.
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    AddRef();
    *surface = levels_[level];
    return D3D_OK;
  }
  // The level check comes before the indexing. Validation of the rectangle is left to the surface.
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->LockRect(locked, rect, flags);
  }
  HRESULT UnlockRect(UINT level) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->UnlockRect();
  }

  unsigned GlTexture();
  // Uploads what the application changed; false when the driver has no
  // texture for it.
  bool SyncToGpu() {
    // Stops at the first level that has no GL texture to upload into. Levels after it are not
    // synced.
    for (Surface* s : levels_) {
      if (!s->SyncToGpu()) return false;
    }
    return true;
  }

 protected:
  void OnFirstExternal() override;
  IUnknown* OnLastExternal() override;

 private:
  // Levels are deleted directly rather than released: they carry no counts of their own, and they
  // live exactly as long as their texture.
  ~Texture() override {
    for (Surface* s : levels_) delete s;
    platform::d3d9::gl::DeleteTexture(glTexture_);
  }
  friend class Counted<IDirect3DTexture9>;

  Device* device_;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  // The sum of level sizes, counted in the device's texture memory only while the application
  // holds the texture.
  DWORD bytes_ = 0;
  std::vector<Surface*> levels_;
  unsigned glTexture_ = 0;
};

// ---- Buffers --------------------------------------------------------------------
template <class Interface, class Desc>
class Buffer : public Counted<Interface> {
 public:
  // The data starts as length zero bytes. The device's validation has already refused a length of
  // 0.
  Buffer(Device* device, UINT length, DWORD usage, D3DPOOL pool, const Desc& desc)
      : device_(device), usage_(usage), pool_(pool), desc_(desc), bytes_(length) {
    // As for textures, the constructor takes the device reference that matches the starting count
    // of 1.
    OnFirstExternal();
  }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }
  // Offset and size are in bytes. The check is written as size > size() - offset so that it cannot
  // overflow: in a 100-byte buffer, offset 90 with size 20 is refused. Every lock marks the data
  // for upload, read-only ones included.
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (locked_ || offset > bytes_.size() || size > bytes_.size() - offset) return D3DERR_INVALIDCALL;
    // Recorded before the lock state changes. The record's draw index shows which draws came
    // before the lock.
    RecordLock(static_cast<Interface*>(this), offset, size, flags);
    locked_ = true;
    dirty_ = true;
    *data = bytes_.data() + offset;
    return D3D_OK;
  }
  HRESULT Unlock() override {
    // Unlock only clears the flag. The upload happens the next time a draw asks for the GL buffer.
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
  }
  HRESULT GetDesc(Desc* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
  }
  UINT Size() const { return static_cast<UINT>(bytes_.size()); }
  const BYTE* Data() const { return bytes_.data(); }
  // The GL copy, uploaded again after a lock.
  unsigned GlBuffer() {
    if (!glBuffer_) glBuffer_ = platform::d3d9::gl::CreateBuffer();
    if (dirty_) {
      platform::d3d9::gl::UploadBuffer(glBuffer_, bytes_.data(), bytes_.size());
      dirty_ = false;
    }
    return glBuffer_;
  }

 protected:
  // Buffers take a device reference, and default-pool buffers count toward what Reset refuses on.
  void OnFirstExternal() override {
    device_->AddRef();
    if (pool_ == D3DPOOL_DEFAULT) ++device_->defaultPoolLive;
  }
  // Returns the device so that Counted::Release lets go of it only after this buffer is settled.
  IUnknown* OnLastExternal() override {
    if (pool_ == D3DPOOL_DEFAULT) --device_->defaultPoolLive;
    return device_;
  }

  Device* device_;
  DWORD usage_;
  D3DPOOL pool_;
  Desc desc_;
  bool locked_ = false;
  std::vector<BYTE> bytes_;
  unsigned glBuffer_ = 0;
  // Starts true, so the first GlBuffer call uploads the zeroed contents.
  bool dirty_ = true;

  // Also runs when no GL buffer was ever made; the id is then 0.
  ~Buffer() override { platform::d3d9::gl::DeleteBuffer(glBuffer_); }
};

// Adds only the resource type. Locking, counts and GL upload all come from Buffer.
class VertexBuffer final : public Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC> {
 public:
  using Buffer::Buffer;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }

 private:
  ~VertexBuffer() override = default;
  friend class Counted<IDirect3DVertexBuffer9>;
};

class IndexBuffer final : public Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> {
 public:
  using Buffer::Buffer;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }

 private:
  ~IndexBuffer() override = default;
  friend class Counted<IDirect3DIndexBuffer9>;
};

// The copied list keeps the end marker so GetDeclaration can return it. The GL list leaves the
// marker out.
class Declaration final : public Counted<IDirect3DVertexDeclaration9> {
 public:
  Declaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
      : device_(device), elements_(std::move(elements)) {
    for (const D3DVERTEXELEMENT9& e : elements_) {
      if (e.Stream != 0xFF) gl_.push_back({e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
    }
    OnFirstExternal();
  }
  const std::vector<platform::d3d9::gl::Element>& GlElements() const { return gl_; }
  // With null elements only the count is written, for callers that ask for the size first. The
  // count includes the end marker.
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override {
    if (!count) return D3DERR_INVALIDCALL;
    if (elements) std::copy(elements_.begin(), elements_.end(), elements);
    *count = static_cast<UINT>(elements_.size());
    return D3D_OK;
  }

 protected:
  // Declarations take a device reference but do not count toward the default-pool total Reset
  // checks.
  void OnFirstExternal() override { device_->AddRef(); }
  IUnknown* OnLastExternal() override { return device_; }

 private:
  ~Declaration() override = default;
  Device* device_;
  std::vector<D3DVERTEXELEMENT9> elements_;
  std::vector<platform::d3d9::gl::Element> gl_;
};

// ---- Surface bodies ----------------------------------------------------------------
Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, bool lockable, Texture* owner, bool implicit)
    : device_(device), desc_(desc), lockable_(lockable), owner_(owner), implicit_(implicit) {
  // Layout gives the pitch and the number of rows for the format; block formats use rows of 4x4
  // blocks.
  UINT rows = 0;
  if (!platform::d3d9::Layout(desc.Format, desc.Width, desc.Height, &pitch_, &rows)) {
    pitch_ = desc.Width * 4;  // callers check the format first; keep memory defined anyway
    rows = desc.Height;
  }
  // With the fallback layout, a 100x50 surface has pitch 400 and 20000 bytes.
  size_ = static_cast<size_t>(pitch_) * rows;
  // Only standalone surfaces get a multisample count, and only when the device draws on GL.
  // Texture levels draw into their owner's texture.
  if (!owner && device->UsesGl()) samples_ = SamplesOf(desc.MultiSampleType, desc.MultiSampleQuality, desc.Format);
  // At least one byte is allocated, so even a zero-size surface has a valid pointer.
  bytes_.reset(static_cast<BYTE*>(std::calloc(std::max<size_t>(size_, 1), 1)));
  // The exception leaves the Create call that made this surface. The Counted base had already
  // raised the live count, and unwinding its destructor takes it back.
  if (!bytes_) throw std::bad_alloc();
  // A level starts with no external count and is not counted as live, since its texture owns it.
  if (owner_) {
    --g_live;  // levels are counted with their texture
    external_ = 0;
  } else if (implicit_) {
    --g_live;  // the device's own surfaces are counted with it
    external_ = 0;
    internal_ = 1;  // the device's own reference
  } else {
    OnFirstExternal();
  }
}

// The constructor took these surfaces off the live count, and Counted's destructor will take one
// more off. Adding one first keeps the count balanced.
Surface::~Surface() {
  if (owner_ || implicit_) ++g_live;  // counted with their texture or device
  platform::d3d9::gl::DeleteTexture(glTexture_);
  platform::d3d9::gl::DeleteTexture(glResolved_);
}

// Returns 0 when the device does not draw on GL. Levels use their texture's shared GL texture, and
// a standalone surface creates its own on first use.
unsigned Surface::GlTexture() {
  if (!device_->UsesGl()) return 0;
  if (owner_) return owner_->GlTexture();
  if (!glTexture_) {
    glTexture_ = samples_ ? platform::d3d9::gl::CreateMultisampleTexture(desc_.Format, desc_.Width, desc_.Height,
                                                                         samples_)
                          : platform::d3d9::gl::CreateTexture(desc_.Format, desc_.Width, desc_.Height, 1);
  }
  return glTexture_;
}

// A single-sample surface is its own picture. A multisampled one is resolved into a second texture
// only when that picture is out of date. The result is 0 if the texture cannot be made or the
// resolve fails.
unsigned Surface::ResolvedTexture() {
  if (!samples_) return GlTexture();
  if (!GlTexture()) return 0;
  if (!glResolved_) {
    glResolved_ = platform::d3d9::gl::CreateTexture(desc_.Format, desc_.Width, desc_.Height, 1);
    resolvedCurrent_ = false;
  }
  // A failed resolve leaves resolvedCurrent_ false, so the next call tries again.
  if (glResolved_ && !resolvedCurrent_) resolvedCurrent_ = platform::d3d9::gl::Resolve(GlAttachment(), glResolved_);
  return resolvedCurrent_ ? glResolved_ : 0;
}

// The flag is cleared before the read, so a readback that does nothing is not retried. Without GL
// the flag is only cleared, because the memory is already the only copy.
void Surface::SyncToCpu() {
  if (!gpuNewer_) return;
  gpuNewer_ = false;
  // A multisampled surface is read from level 0 of its resolved picture. A level is read from its
  // own mip level.
  if (device_->UsesGl()) platform::d3d9::gl::Readback(ResolvedTexture(), samples_ ? 0 : level_, PixelsOf());
}

// False only when there is no GL texture. True also when nothing needed uploading.
bool Surface::SyncToGpu() {
  unsigned t = GlTexture();
  if (!t) return false;
  if (cpuDirty_) {
    cpuDirty_ = false;
    // Single-sample surfaces upload straight into their level.
    if (!samples_) {
      platform::d3d9::gl::Upload(t, level_, PixelsOf());
    } else {
      // What the CPU wrote goes into every sample, through the resolved
      // picture, which then holds it as it is.
      if (!glResolved_) glResolved_ = platform::d3d9::gl::CreateTexture(desc_.Format, desc_.Width, desc_.Height, 1);
      // resolvedCurrent_ becomes true only if both the upload and the spread into every sample
      // succeed.
      resolvedCurrent_ = glResolved_ && platform::d3d9::gl::Upload(glResolved_, 0, PixelsOf()) &&
                         platform::d3d9::gl::Unresolve(glResolved_, GlAttachment());
    }
  }
  return true;
}

// One GL texture holds every level, sized from level 0. If creation fails it stays 0 and is tried
// again on the next call.
unsigned Texture::GlTexture() {
  if (!glTexture_ && device_->UsesGl() && !levels_.empty()) {
    const D3DSURFACE_DESC& d = levels_[0]->desc_;
    glTexture_ = platform::d3d9::gl::CreateTexture(format_, d.Width, d.Height, static_cast<UINT>(levels_.size()));
  }
  return glTexture_;
}

// Levels count through their texture, so one AddRef or Release on any level acts on the whole
// texture.
ULONG Surface::AddRef() {
  if (owner_) return owner_->AddRef();
  return Counted::AddRef();
}

ULONG Surface::Release() {
  if (owner_) return owner_->Release();
  return Counted::Release();
}

// Binding a level as a render target holds the texture, so the texture lives while any of its
// levels is bound.
void Surface::AddInternalRef() {
  if (owner_) {
    owner_->AddInternalRef();
  } else {
    Counted::AddInternalRef();
  }
}

void Surface::ReleaseInternalRef() {
  if (owner_) {
    owner_->ReleaseInternalRef();
  } else {
    Counted::ReleaseInternalRef();
  }
}

// Standalone surfaces take a device reference. Default-pool ones count toward the refusal in
// Reset.
void Surface::OnFirstExternal() {
  device_->AddRef();
  if (desc_.Pool == D3DPOOL_DEFAULT) ++device_->defaultPoolLive;
}

// Returns the device for Counted::Release to let go of after this surface is settled.
IUnknown* Surface::OnLastExternal() {
  if (desc_.Pool == D3DPOOL_DEFAULT) --device_->defaultPoolLive;
  return device_;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

// The lock flags are ignored. The rectangle's right and bottom edges are exclusive and must lie
// inside the surface.
HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  if (!locked) return D3DERR_INVALIDCALL;
  // Only surfaces marked lockable at creation can be locked, and only one lock at a time.
  if (!lockable_ || locked_) return D3DERR_INVALIDCALL;
  LONG x = 0, y = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > desc_.Width || static_cast<UINT>(rect->bottom) > desc_.Height) {
      return D3DERR_INVALIDCALL;
    }
    x = rect->left;
    y = rect->top;
  }
  size_t offset;
  // Block formats must be locked on 4-pixel block edges. The offset is counted in blocks: x=8, y=4
  // is block row 1 times the pitch plus 2 blocks.
  if (platform::d3d9::IsDxt(desc_.Format)) {
    if (x % 4 || y % 4) return D3DERR_INVALIDCALL;
    offset = static_cast<size_t>(y / 4) * pitch_ + static_cast<size_t>(x / 4) * platform::d3d9::BlockBytes(desc_.Format);
  } else {
    // With 4 bytes per pixel and pitch 1024, x=3, y=2 gives 2*1024 + 3*4 = 2060.
    offset = static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * platform::d3d9::BytesPerPixel(desc_.Format);
  }
  // Reads back any GPU drawing first, so the caller sees it. The whole surface is then marked for
  // upload, even when only part of it is locked.
  SyncToCpu();
  cpuDirty_ = true;
  locked_ = true;
  locked->Pitch = static_cast<INT>(pitch_);
  locked->pBits = bytes_.get() + offset;
  return D3D_OK;
}

// Besides the device reference and the pool count, a texture adds its byte total, which
// GetAvailableTextureMem reads.
void Texture::OnFirstExternal() {
  device_->AddRef();
  if (pool_ == D3DPOOL_DEFAULT) ++device_->defaultPoolLive;
  device_->textureBytes += bytes_;
}

IUnknown* Texture::OnLastExternal() {
  device_->textureBytes -= bytes_;
  if (pool_ == D3DPOOL_DEFAULT) --device_->defaultPoolLive;
  return device_;
}

// Assumes every surface passed to the device was made by it. No type check is made.
Surface* AsSurface(IDirect3DSurface9* s) { return static_cast<Surface*>(s); }

// ---- Pixel copies -----------------------------------------------------------------
bool ValidRect(const RECT& r, UINT width, UINT height) {
  // Edges are exclusive. An empty or inverted rectangle, or one that reaches past the surface, is
  // refused.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= width &&
         static_cast<UINT>(r.bottom) <= height;
}

// Scales the source rectangle into the destination one, converting format.
void CopyPixels(Surface* src, const RECT& sr, Surface* dst, const RECT& dr, bool linear) {
  // Formats are decoded to four floats and encoded again, except in the plain-copy case below.
  const D3DFORMAT sf = src->Desc().Format, df = dst->Desc().Format;
  const UINT sb = platform::d3d9::BytesPerPixel(sf), db = platform::d3d9::BytesPerPixel(df);
  const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  auto fetch = [&](LONG x, LONG y, float out[4]) {
    // Neighbours that fall outside the source rectangle are clamped to its edge, so linear
    // filtering never reads past it.
    x = std::clamp(x, sr.left, sr.right - 1);
    y = std::clamp(y, sr.top, sr.bottom - 1);
    platform::d3d9::DecodePixel(sf, src->Bits() + static_cast<size_t>(y) * src->Pitch() + static_cast<size_t>(x) * sb,
                                out);
  };
  // The same format at the same size copies whole rows without any decoding.
  if (sf == df && sw == dw && sh == dh) {
    for (LONG y = 0; y < dh; ++y) {
      std::memmove(dst->Bits() + static_cast<size_t>(dr.top + y) * dst->Pitch() + static_cast<size_t>(dr.left) * db,
                   src->Bits() + static_cast<size_t>(sr.top + y) * src->Pitch() + static_cast<size_t>(sr.left) * sb,
                   static_cast<size_t>(dw) * db);
    }
    return;
  }
  for (LONG y = 0; y < dh; ++y) {
    for (LONG x = 0; x < dw; ++x) {
      float rgba[4];
      // Sample at the destination pixel's centre mapped into the source.
      float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw) - 0.5f;
      float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh) - 0.5f;
      if (!linear) {
        fetch(sr.left + static_cast<LONG>(std::floor(fx + 0.5f)), sr.top + static_cast<LONG>(std::floor(fy + 0.5f)),
              rgba);
      } else {
        LONG x0 = static_cast<LONG>(std::floor(fx)), y0 = static_cast<LONG>(std::floor(fy));
        float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
        float c00[4], c10[4], c01[4], c11[4];
        fetch(sr.left + x0, sr.top + y0, c00);
        fetch(sr.left + x0 + 1, sr.top + y0, c10);
        fetch(sr.left + x0, sr.top + y0 + 1, c01);
        fetch(sr.left + x0 + 1, sr.top + y0 + 1, c11);
        for (int c = 0; c < 4; ++c) {
          float top = c00[c] + (c10[c] - c00[c]) * tx;
          float bottom = c01[c] + (c11[c] - c01[c]) * tx;
          rgba[c] = top + (bottom - top) * ty;
        }
      }
      platform::d3d9::EncodePixel(
          df, rgba, dst->Bits() + static_cast<size_t>(dr.top + y) * dst->Pitch() + static_cast<size_t>(dr.left + x) * db);
    }
  }
}

// The pixel is encoded once by the caller, and its bytes are repeated across the rectangle row by
// row.
void Fill(Surface* s, const RECT& r, const BYTE* pixel, UINT bpp) {
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* row = s->Bits() + static_cast<size_t>(y) * s->Pitch();
    if (bpp == 4) {  // the usual target: a fixed-size copy the compiler turns into wide stores
      for (LONG x = r.left; x < r.right; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, pixel, 4);
      continue;
    }
    for (LONG x = r.left; x < r.right; ++x) std::memcpy(row + static_cast<size_t>(x) * bpp, pixel, bpp);
  }
}

// A colour format has a pixel size, is not a depth format, and is one DecodePixel accepts. The
// decoded values are not used.
bool IsColourFormat(D3DFORMAT f) {
  float rgba[4];
  BYTE probe[16] = {};
  return platform::d3d9::BytesPerPixel(f) != 0 && !platform::d3d9::IsDepthFormat(f) &&
         platform::d3d9::DecodePixel(f, probe, rgba);
}

// ---- Device bodies ----------------------------------------------------------------
Device::Device(IDirect3D9* owner, const D3DPRESENT_PARAMETERS& params) : owner_(owner), params_(params) {
  // If the GL share cannot be taken, the device still works, but only on memory.
  gl_ = Executing() && platform::d3d9::gl::Acquire();
  owner_->AddRef();  // a device keeps its Direct3D object alive
  // 0 maps to 0 and 255 to 65535; 128 gives 32896, whose top byte is 128. The starting table is
  // therefore the identity.
  for (int i = 0; i < 256; ++i) {
    WORD v = static_cast<WORD>(i * 257);
    gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = v;
  }
  CreateSwapChain();
  DefaultStates();
}

// Bindings go first, then the swap chain, so surfaces are freed while the device and its GL share
// still exist. The Direct3D object is released last.
Device::~Device() {
  UnbindAll();
  DropSwapChain();
  if (gl_) platform::d3d9::gl::Release();
  owner_->Release();
}

void Device::CreateSwapChain() {
  // Defaults are written into params_. Reset copies them back to the caller.
  if (params_.BackBufferCount == 0) params_.BackBufferCount = 1;
  if (params_.BackBufferFormat == D3DFMT_UNKNOWN) params_.BackBufferFormat = D3DFMT_X8R8G8B8;
  for (UINT i = 0; i < params_.BackBufferCount; ++i) {
    D3DSURFACE_DESC desc{params_.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         params_.MultiSampleType, params_.MultiSampleQuality, params_.BackBufferWidth,
                         params_.BackBufferHeight};
    // Each back buffer starts with one internal reference, owned by backBuffers_, and no external
    // one.
    backBuffers_.push_back(new Surface(this, desc, false, nullptr, true));
  }
  // The front buffer is zeroed A8R8G8B8 at back-buffer size, so GetFrontBufferData before any
  // Present returns black.
  front_.assign(static_cast<size_t>(params_.BackBufferWidth) * params_.BackBufferHeight * 4, 0);
  // The window shows the frames full screen unless windowed, and waits for
  // the display's refresh unless the interval is immediate.
  platform::SetPresentMode(params_.hDeviceWindow, static_cast<int>(params_.BackBufferWidth),
                           static_cast<int>(params_.BackBufferHeight), !params_.Windowed,
                           params_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE);
  // The auto depth surface uses the back buffer's size and multisampling, so it always matches the
  // first back buffer.
  if (params_.EnableAutoDepthStencil) {
    D3DSURFACE_DESC desc{params_.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                         params_.MultiSampleType, params_.MultiSampleQuality, params_.BackBufferWidth,
                         params_.BackBufferHeight};
    Surface* depth = new Surface(this, desc, false, nullptr, true);
    autoDepth_.Set(depth);
    depth->ReleaseInternalRef();  // now held by autoDepth_ only
  }
}

void Device::DropSwapChain() {
  // Back buffers and auto depth still bound to a slot, or held by the application, survive this
  // and are freed when the last reference goes.
  autoDepth_.Set(nullptr);
  // Gives up the references the constructor gave to backBuffers_.
  for (Surface* s : backBuffers_) s->ReleaseInternalRef();
  backBuffers_.clear();
}

// Only the bindings are cleared. Render states, transforms and the viewport are left as they are.
void Device::UnbindAll() {
  for (auto& rt : renderTargets_) rt.Set(nullptr);
  depthStencil_.Set(nullptr);
  for (auto& t : textures_) t.Set(nullptr);
  for (auto& s : streams_) {
    s.buffer.Set(nullptr);
    s.offset = s.stride = 0;
  }
  indices_.Set(nullptr);
  declaration_.Set(nullptr);
}

// Float render states are stored as their bit patterns: 1.0f is kept as 0x3F800000.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Unbinds first, so the rebinding of back buffer 0 and auto depth at the end starts from empty
// slots.
void Device::DefaultStates() {
  UnbindAll();
  renderStates_.fill(0);
  // Depth testing starts on only when the device has an auto depth surface.
  renderStates_[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  renderStates_[D3DRS_FILLMODE] = 3;   // solid
  renderStates_[D3DRS_SHADEMODE] = 2;  // Gouraud
  renderStates_[D3DRS_ZWRITEENABLE] = TRUE;
  renderStates_[D3DRS_LASTPIXEL] = TRUE;
  renderStates_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  renderStates_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  renderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
  renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  renderStates_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  renderStates_[D3DRS_STENCILFAIL] = 1;  // keep
  renderStates_[D3DRS_STENCILZFAIL] = 1;
  renderStates_[D3DRS_STENCILPASS] = 1;
  renderStates_[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  renderStates_[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
  renderStates_[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  renderStates_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  renderStates_[D3DRS_LIGHTING] = TRUE;
  renderStates_[D3DRS_COLORVERTEX] = TRUE;
  renderStates_[D3DRS_POINTSIZE] = FloatBits(1.0f);
  renderStates_[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  renderStates_[D3DRS_COLORWRITEENABLE] = 0xF;
  renderStates_[D3DRS_BLENDOP] = 1;  // add
  for (DWORD s = 0; s < D3D_MAX_TEXTURE_STAGES; ++s) {
    auto& st = stageStates_[s];
    st.fill(0);
    // Stage 0 modulates texture and current colour. Every later stage starts disabled, which ends
    // the stage chain.
    st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Stage s reads texture coordinate set s.
    st[D3DTSS_TEXCOORDINDEX] = s;
  }
  for (auto& st : samplerStates_) {
    st.fill(0);
    st[D3DSAMP_ADDRESSU] = st[D3DSAMP_ADDRESSV] = st[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    st[D3DSAMP_MAGFILTER] = st[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    st[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    st[D3DSAMP_MAXANISOTROPY] = 1;
  }
  transforms_.clear();
  material_ = {};
  fvf_ = 0;
  inScene_ = false;
  // Rebinding the first back buffer and the auto depth surface (null when absent) restores what a
  // fresh device has bound.
  renderTargets_[0].Set(backBuffers_.empty() ? nullptr : backBuffers_[0]);
  depthStencil_.Set(autoDepth_.get());
  // The viewport covers the whole back buffer, with depth 0 to 1.
  viewport_ = {0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
}

// The presentation parameters as a child's test reads them ("d3d9.report").
void ReportParameters(const char* call, const D3DPRESENT_PARAMETERS& p) {
  // snprintf truncates anything past 255 characters rather than overflowing the buffer.
  char line[256];
  std::snprintf(line, sizeof line,
                "%s %ux%u format=%u backbuffers=%u multisample=%u quality=%u windowed=%d depth=%u interval=%u", call,
                p.BackBufferWidth, p.BackBufferHeight, static_cast<unsigned>(p.BackBufferFormat), p.BackBufferCount,
                static_cast<unsigned>(p.MultiSampleType), static_cast<unsigned>(p.MultiSampleQuality), p.Windowed,
                p.EnableAutoDepthStencil ? static_cast<unsigned>(p.AutoDepthStencilFormat) : 0u,
                p.PresentationInterval);
  pt::AppendReport("d3d9.report", line);
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  // Counted before any check, so a test sees every attempt, including refused ones.
  ++g_resets;
  if (!params) return D3DERR_INVALIDCALL;
  HRESULT level = Level();
  // While the device is lost, Reset fails and the level stays as it is.
  if (level == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  // Any level other than OK or not-reset is returned unchanged to the caller.
  if (level != D3D_OK && level != D3DERR_DEVICENOTRESET) return level;
  // The runtime refuses while the application holds anything that lives
  // in video memory, its own back buffers included, and leaves the device
  // waiting for a reset that succeeds.
  bool held = defaultPoolLive > 0 || (autoDepth_.get() && autoDepth_.get()->ExternalRefs() > 0);
  // The application's own reference to any back buffer also blocks the reset.
  for (Surface* s : backBuffers_) held |= s->ExternalRefs() > 0;
  if (held) {
    pt::SetCooperativeLevel(D3DERR_DEVICENOTRESET);
    return D3DERR_INVALIDCALL;
  }
  // Bindings go before the old swap chain, so the old surfaces are freed here unless the
  // application holds them.
  UnbindAll();
  DropSwapChain();
  params_ = *params;
  // The new swap chain is built from the caller's parameters, with defaults filled in.
  CreateSwapChain();
  *params = params_;  // the runtime fills in what was left to it
  // Reports the parameters after the defaults, which is what the caller gets back.
  ReportParameters("Reset", params_);
  // Reset, like the runtime, returns every state to its default and rebinds the new back buffer.
  DefaultStates();
  // A successful reset puts the level back to OK here and for child processes.
  pt::SetCooperativeLevel(D3D_OK);
  return D3D_OK;
}

// The source and destination rectangles and the dirty region are ignored. The whole first back
// buffer is shown.
HRESULT Device::Present(const RECT*, const RECT*, HWND window, const RGNDATA*) {
  // Any level other than OK, including not-reset, is reported as a lost device.
  if (Level() != D3D_OK) return D3DERR_DEVICELOST;
  if (inScene_) return D3DERR_INVALIDCALL;
  Surface* back = backBuffers_.empty() ? nullptr : backBuffers_[0];
  // 32-bit back buffers take the fast paths. Any other format is decoded pixel by pixel.
  const bool words = back && (back->Desc().Format == D3DFMT_A8R8G8B8 || back->Desc().Format == D3DFMT_X8R8G8B8);
  // The GL readback is used only when the GPU drew last. If it fails, the CPU path below takes
  // over and reads the back buffer's memory.
  if (words && back->GpuNewer() &&
      platform::d3d9::gl::ReadbackRgba(back->ResolvedTexture(), 0, front_.data(), back->Desc().Width * 4,
                                       back->Desc().Width, back->Desc().Height)) {
    // Drawn by GL: read straight into the front buffer as the driver keeps
    // it (red first), then turned into blue first and made opaque in one
    // pass; the driver's own conversion does the same a byte at a time.
    // The back buffer's own memory is read only if someone locks it.
    platform::d3d9::RedFirstToOpaque(front_.data(), front_.size() / 4);
  } else if (words) {
    // This brings the memory up to date first, in case the GPU drew and the readback above failed.
    back->SyncToCpu();
    // The usual case: rows as they are, made opaque.
    const UINT w = back->Desc().Width, h = back->Desc().Height;
    for (UINT y = 0; y < h; ++y) {
      platform::d3d9::CopyOpaque(back->Bits() + static_cast<size_t>(y) * back->Pitch(),
                                 front_.data() + static_cast<size_t>(y) * w * 4, w);
    }
  } else if (back) {
    // Formats such as R5G6B5 are decoded to floats and encoded as A8R8G8B8 pixel by pixel.
    back->SyncToCpu();
    const UINT w = back->Desc().Width, h = back->Desc().Height, bpp = platform::d3d9::BytesPerPixel(back->Desc().Format);
    for (UINT y = 0; y < h; ++y) {
      for (UINT x = 0; x < w; ++x) {
        float rgba[4] = {0, 0, 0, 1};
        platform::d3d9::DecodePixel(back->Desc().Format, back->Bits() + static_cast<size_t>(y) * back->Pitch() + x * bpp,
                                    rgba);
        rgba[3] = 1.0f;  // the screen has no alpha
        platform::d3d9::EncodePixel(D3DFMT_A8R8G8B8, rgba, front_.data() + (static_cast<size_t>(y) * w + x) * 4);
      }
    }
  }
  // The count goes up even when there is no back buffer. Draws recorded after this belong to the
  // next frame number.
  const int presented = ++g_presents;
  // The report line takes the draw count and techniques since the last Present, then clears them
  // for the next frame.
  if (FrameReport()) {
    // "frame <n> draws=<count> <technique> ...", n counting from 1.
    std::string line = "frame " + std::to_string(presented);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      line += " draws=" + std::to_string(g_frameDraws);
      for (const std::string& t : g_frameTechniques) line += " " + t;
      g_frameDraws = 0;
      g_frameTechniques.clear();
    }
    pt::AppendReport("d3d9.report", line);
  }
  // Without a back buffer nothing is shown, but the frame still counts.
  if (back) {
    const int w = static_cast<int>(back->Desc().Width), h = static_cast<int>(back->Desc().Height);
    const BYTE* pixels = front_.data();
    // Gamma is applied only to the copy sent to the window. front_ keeps the drawn pixels for
    // GetFrontBufferData.
    if (!gammaIdentity_) {
      shown_.resize(front_.size());
      platform::d3d9::ApplyGamma(front_.data(), shown_.data(), front_.size() / 4, gammaTable_);
      pixels = shown_.data();
    }
    // A window passed to Present overrides the device window for this frame only.
    platform::PresentToWindow(window ? window : params_.hDeviceWindow, pixels, w, h, w * 4);
  }
  return D3D_OK;
}

// Forwards to the Direct3D object, so an injected GetDeviceCaps failure applies here too.
HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) { return owner_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, caps); }

// The destination must be an A8R8G8B8 surface outside the default pool, exactly the back buffer's
// size. Rows are copied one at a time, because its pitch may exceed width*4.
HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
  if (swapChain != 0 || !dest) return D3DERR_INVALIDCALL;
  Surface* d = AsSurface(dest);
  const D3DSURFACE_DESC& desc = d->Desc();
  if (desc.Format != D3DFMT_A8R8G8B8 || desc.Pool == D3DPOOL_DEFAULT || desc.Width != params_.BackBufferWidth ||
      desc.Height != params_.BackBufferHeight) {
    return D3DERR_INVALIDCALL;
  }
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(d->Bits() + static_cast<size_t>(y) * d->Pitch(), front_.data() + static_cast<size_t>(y) * desc.Width * 4,
                static_cast<size_t>(desc.Width) * 4);
  }
  return D3D_OK;
}

// 0 is not a power of two. 64 & 63 is 0, so 64 is one; 96 & 95 is 64, so 96 is not.
bool PowerOfTwo(UINT v) { return v && !(v & (v - 1)); }

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  pt::AdapterProfile profile = Profile();
  if (shared || width == 0 || height == 0 || width > profile.maxTextureWidth || height > profile.maxTextureHeight) {
    return D3DERR_INVALIDCALL;
  }
  // Pools beyond scratch are refused, using the pools' numeric order.
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  UINT pitch, rows;
  if (!platform::d3d9::Layout(format, width, height, &pitch, &rows)) return D3DERR_INVALIDCALL;
  // Scratch textures may use block formats even when the profile has none, since they are never
  // drawn.
  if (platform::d3d9::IsDxt(format) && !profile.dxtFormats && pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && !IsColourFormat(format)) return D3DERR_INVALIDCALL;
  // Power-of-two sizes are required only if the profile sets POW2 without NONPOW2CONDITIONAL. The
  // default profile sets both, so other sizes pass.
  if ((profile.textureCaps & D3DPTEXTURECAPS_POW2) && !(profile.textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) &&
      pool != D3DPOOL_SCRATCH && (!PowerOfTwo(width) || !PowerOfTwo(height))) {
    return D3DERR_INVALIDCALL;
  }
  // The full chain halves to 1x1: 256x64 gives 256x64, 128x32, ... 2x1, 1x1, so full is 9.
  UINT full = 1;
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  // 0 levels asks for the full chain, except that automatic mipmap generation keeps a single
  // level.
  if (levels == 0) levels = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : full;
  if (levels > full) return D3DERR_INVALIDCALL;
  auto* made = new Texture(this, width, height, levels, usage, format, pool);
  // GPU pools get their GL texture now, so a driver failure is reported at creation. Release
  // undoes the device reference taken in the constructor and frees the texture.
  if (gl_ && pool != D3DPOOL_SCRATCH && pool != D3DPOOL_SYSTEMMEM && !made->GlTexture()) {
    made->Release();
    return D3DERR_INVALIDCALL;
  }
  *texture = made;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                                   HANDLE* shared) {
  if (!vb) return D3DERR_INVALIDCALL;
  *vb = nullptr;
  // Scratch vertex buffers are refused along with unknown pools. The FVF is stored only for
  // GetDesc.
  if (shared || length == 0 || pool > D3DPOOL_SCRATCH || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  D3DVERTEXBUFFER_DESC desc{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
  *vb = new VertexBuffer(this, length, usage, pool, desc);
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                                  HANDLE* shared) {
  if (!ib) return D3DERR_INVALIDCALL;
  *ib = nullptr;
  // Index buffers refuse scratch and every pool after it.
  if (shared || length == 0 || pool >= D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  D3DINDEXBUFFER_DESC desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
  *ib = new IndexBuffer(this, length, usage, pool, desc);
  return D3D_OK;
}

// A type with N quality levels accepts qualities 0 to N-1. No multisampling accepts only quality
// 0, and a type not offered accepts none.
bool MultiSampleOffered(D3DMULTISAMPLE_TYPE type, DWORD quality, D3DFORMAT format) {
  return quality < QualityLevels(Profile(), type, format, D3DFMT_UNKNOWN);
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                   BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  pt::AdapterProfile profile = Profile();
  // Render targets may be up to 16384 on each side, whatever the profile's texture limits are.
  if (shared || width == 0 || height == 0 || width > 16384 || height > 16384 || !IsColourFormat(format)) {
    return D3DERR_INVALIDCALL;
  }
  if (!MultiSampleOffered(ms, quality, format)) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, ms, quality, width, height};
  *surface = new Surface(this, desc, lockable && ms == D3DMULTISAMPLE_NONE, nullptr, false);
  return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                          DWORD quality, BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (shared || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  // Only depth formats the profile lists can be created.
  const auto& formats = Profile().depthFormats;
  if (std::find(formats.begin(), formats.end(), format) == formats.end()) return D3DERR_INVALIDCALL;
  if (!MultiSampleOffered(ms, quality, format)) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, quality, width, height};
  *surface = new Surface(this, desc, false, nullptr, false);
  return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  UINT pitch, rows;
  // Managed and unknown pools, depth formats and formats Layout does not know are refused. Zero
  // sizes are not refused here.
  if (shared || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH || width > 16384 || height > 16384 ||
      platform::d3d9::IsDepthFormat(format) || !platform::d3d9::Layout(format, width, height, &pitch, &rows)) {
    return D3DERR_INVALIDCALL;
  }
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  *surface = new Surface(this, desc, true, nullptr, false);
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  // The element list is copied up to and including the end marker. Two elements and the marker
  // make a list of three.
  for (UINT i = 0;; ++i) {
    // This stops the copy from running past the caller's array when no end marker is found within
    // the maximum length.
    if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;  // no end marker
    list.push_back(elements[i]);
    if (elements[i].Stream == 0xFF) break;
    // Only elements before the marker are checked for a valid stream and type.
    if (elements[i].Stream >= D3D_MAX_STREAMS || elements[i].Type >= D3DDECLTYPE_UNUSED) return D3DERR_INVALIDCALL;
  }
  *decl = new Declaration(this, std::move(list));
  return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                            D3DTEXTUREFILTERTYPE filter) {
  // The same surface on both sides is refused, and so is a call inside a scene.
  if (!src || !dst || src == dst || inScene_) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(src);
  Surface* d = AsSurface(dst);
  const D3DSURFACE_DESC &sd = s->Desc(), &dd = d->Desc();
  // Video memory to video memory, colour formats, a multisampled target
  // only as source, as the runtime allows.
  if (sd.Pool != D3DPOOL_DEFAULT || dd.Pool != D3DPOOL_DEFAULT || !IsColourFormat(sd.Format) ||
      !IsColourFormat(dd.Format) || dd.MultiSampleType != D3DMULTISAMPLE_NONE) {
    return D3DERR_INVALIDCALL;
  }
  // A texture level can be a destination only if its texture is a render target.
  if (d->Owner() && !(dd.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  // The filters accepted are none, point and linear. Anything above linear is refused.
  if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
  RECT dr = dstRect ? *dstRect : RECT{0, 0, static_cast<LONG>(dd.Width), static_cast<LONG>(dd.Height)};
  if (!ValidRect(sr, sd.Width, sd.Height) || !ValidRect(dr, dd.Width, dd.Height)) return D3DERR_INVALIDCALL;
  // The GL path needs both surfaces to have GL textures. Uploading the destination first keeps CPU
  // changes in the part the blit does not cover.
  if (gl_ && s->SyncToGpu() && d->SyncToGpu()) {
    // A multisampled source gives its resolved picture.
    const platform::d3d9::gl::Attachment from{s->ResolvedTexture(), s->GlSamples() ? 0 : s->GlLevel(), sd.Width,
                                              sd.Height, sd.Format};
    const platform::d3d9::gl::Attachment to{d->GlTexture(), d->GlLevel(), dd.Width, dd.Height, dd.Format};
    if (platform::d3d9::gl::Blit(from, sr, to, dr, filter == D3DTEXF_LINEAR)) {
      // After a GPU blit the destination's memory is out of date until something reads it back.
      d->GpuWrote();
      return D3D_OK;
    }
  }
  // The CPU path first reads back any GPU drawing on both sides, so the copy sees the newest
  // pixels and keeps those outside the rectangle.
  s->SyncToCpu();
  d->SyncToCpu();
  CopyPixels(s, sr, d, dr, filter == D3DTEXF_LINEAR);
  d->CpuWrote();
  return D3D_OK;
}

// Source and destination must match in format and size, with a single-sample render target and a
// system-memory destination.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) {
  if (!rt || !dest) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(rt);
  Surface* d = AsSurface(dest);
  const D3DSURFACE_DESC &sd = s->Desc(), &dd = d->Desc();
  if (!(sd.Usage & D3DUSAGE_RENDERTARGET) || sd.MultiSampleType != D3DMULTISAMPLE_NONE ||
      dd.Pool != D3DPOOL_SYSTEMMEM || sd.Format != dd.Format || sd.Width != dd.Width || sd.Height != dd.Height) {
    return D3DERR_INVALIDCALL;
  }
  s->SyncToCpu();
  d->SyncToCpu();
  // Matching format and size is taken to mean matching layout, so one copy of the memory covers
  // the whole picture.
  std::memcpy(d->Bits(), s->Bits(), std::min(d->Bytes(), s->Bytes()));
  d->CpuWrote();
  return D3D_OK;
}

// Only default-pool colour surfaces can be filled. The fill is always done in memory, even when
// the device draws on GL.
HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  if (!surface) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(surface);
  const D3DSURFACE_DESC& sd = s->Desc();
  if (sd.Pool != D3DPOOL_DEFAULT || !IsColourFormat(sd.Format)) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
  if (!ValidRect(r, sd.Width, sd.Height)) return D3DERR_INVALIDCALL;
  float rgba[4];
  platform::d3d9::ColorToFloats(color, rgba);
  BYTE pixel[16];
  platform::d3d9::EncodePixel(sd.Format, rgba, pixel);
  // The surface is brought up to date first, so pixels outside the rectangle keep any GPU drawing
  // before the whole surface is marked as CPU-written.
  s->SyncToCpu();
  Fill(s, r, pixel, platform::d3d9::BytesPerPixel(sd.Format));
  s->CpuWrote();
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* rt) {
  if (index >= renderTargets_.size()) return D3DERR_INVALIDCALL;
  // Slot 0 can never be empty. Slots 1 to 3 can be unbound with null.
  if (index == 0 && !rt) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(rt);
  if (s && !(s->Desc().Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  renderTargets_[index].Set(s);
  // Setting slot 0 resets the viewport to the whole new target.
  if (index == 0) viewport_ = {0, 0, s->Desc().Width, s->Desc().Height, 0.0f, 1.0f};
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** rt) {
  if (!rt) return D3DERR_INVALIDCALL;
  *rt = nullptr;
  if (index >= renderTargets_.size()) return D3DERR_INVALIDCALL;
  // An empty slot reports not-found and leaves the output null.
  if (!renderTargets_[index].get()) return D3DERR_NOTFOUND;
  renderTargets_[index].get()->AddRef();
  *rt = renderTargets_[index].get();
  return D3D_OK;
}

// Null unbinds the depth surface. Anything else must have been made with the depth-stencil usage.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* ds) {
  Surface* s = AsSurface(ds);
  if (s && !(s->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  depthStencil_.Set(s);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ds) {
  if (!ds) return D3DERR_INVALIDCALL;
  *ds = nullptr;
  if (!depthStencil_.get()) return D3DERR_NOTFOUND;
  depthStencil_.get()->AddRef();
  *ds = depthStencil_.get();
  return D3D_OK;
}

// The color, z and stencil are cleared inside the viewport, cut by any rectangles. Each colour
// target is cleared in full before the depth buffer.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if ((count > 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    return D3DERR_INVALIDCALL;
  }
  Surface* ds = depthStencil_.get();
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds) return D3DERR_INVALIDCALL;
  // Stencil clears are accepted only on D24S8. Other depth formats have no stencil bits here.
  if ((flags & D3DCLEAR_STENCIL) && ds && ds->Desc().Format != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
  if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
  // The area: the viewport, cut by the rectangles when given.
  std::vector<RECT> areas;
  RECT vp{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
          static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
  if (count == 0) {
    areas.push_back(vp);
  } else {
    for (DWORD i = 0; i < count; ++i) {
      // Each rectangle is cut to the viewport. An empty result, left >= right, is skipped later.
      areas.push_back({std::max(vp.left, rects[i].x1), std::max(vp.top, rects[i].y1), std::min(vp.right, rects[i].x2),
                       std::min(vp.bottom, rects[i].y2)});
    }
  }
  // When GL handles the clear, the CPU path below is skipped. When ClearOnGl declines, the clear
  // is done in memory.
  if (gl_ && ClearOnGl(areas, flags, color, z, stencil)) return D3D_OK;
  auto clip = [](RECT r, const D3DSURFACE_DESC& d) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, static_cast<LONG>(d.Width));
    r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(d.Height));
    return r;
  };
  if (flags & D3DCLEAR_TARGET) {
    for (auto& bound : renderTargets_) {
      Surface* rt = bound.get();
      if (!rt) continue;
      // Reads back GPU drawing first, so pixels outside the clear areas, or in masked channels,
      // keep it.
      rt->SyncToCpu();
      rt->CpuWrote();
      const D3DSURFACE_DESC& d = rt->Desc();
      float rgba[4];
      platform::d3d9::ColorToFloats(color, rgba);
      BYTE pixel[16];
      // A target format EncodePixel cannot write is left uncleared, and the other targets are
      // still cleared.
      if (!platform::d3d9::EncodePixel(d.Format, rgba, pixel)) continue;
      // Colour-write masking leaves the masked channels as they were.
      DWORD mask = renderStates_[D3DRS_COLORWRITEENABLE];
      const UINT bpp = platform::d3d9::BytesPerPixel(d.Format);
      for (RECT r : areas) {
        r = clip(r, d);
        if (r.left >= r.right || r.top >= r.bottom) continue;
        // All four channels enabled means the pixel can be written whole.
        if ((mask & 0xF) == 0xF) {
          Fill(rt, r, pixel, bpp);
          continue;
        }
        for (LONG y = r.top; y < r.bottom; ++y) {
          for (LONG x = r.left; x < r.right; ++x) {
            BYTE* p = rt->Bits() + static_cast<size_t>(y) * rt->Pitch() + static_cast<size_t>(x) * bpp;
            float old[4];
            platform::d3d9::DecodePixel(d.Format, p, old);
            for (int c = 0; c < 4; ++c) {
              // Bit c guards channel c of the decoded red, green, blue, alpha values. Channels
              // whose bit is clear keep their old value.
              if (mask & (1u << c)) old[c] = rgba[c];
            }
            platform::d3d9::EncodePixel(d.Format, old, p);
          }
        }
      }
    }
  }
  if (ds && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    ds->SyncToCpu();
    ds->CpuWrote();
    const D3DSURFACE_DESC& d = ds->Desc();
    const UINT bpp = platform::d3d9::BytesPerPixel(d.Format);
    // The cleared parts are worked out once, not per pixel: a frame clears every
    // pixel of the depth buffer.
    uint32_t keep = 0;  // bits of the old value that stay
    uint32_t set = 0;   // bits the clear writes
    switch (d.Format) {
      // D16 stores depth only. With z=0.5 the value is 0.5*65535+0.5, which is 32768. A
      // stencil-only clear keeps every bit, so nothing is written.
      case D3DFMT_D16:
        if (flags & D3DCLEAR_ZBUFFER) {
          set = static_cast<uint32_t>(z * 65535.0f + 0.5f);
        } else {
          keep = 0xFFFFFFFFu;
        }
        break;
      // D32 scales z to the full 32-bit range, in double precision so the product is exact enough.
      case D3DFMT_D32:
        if (flags & D3DCLEAR_ZBUFFER) {
          set = static_cast<uint32_t>(static_cast<double>(z) * 4294967295.0 + 0.5);
        } else {
          keep = 0xFFFFFFFFu;
        }
        break;
      // With z=1 and stencil 0x1FF, set becomes 0xFFFFFF00 | 0xFF: only the low 8 stencil bits are
      // kept.
      default:  // depth in the upper 24 bits, stencil in the lower 8
        if (flags & D3DCLEAR_ZBUFFER) {
          set |= static_cast<uint32_t>(static_cast<double>(z) * 16777215.0 + 0.5) << 8;
        } else {
          keep |= 0xFFFFFF00u;
        }
        if (flags & D3DCLEAR_STENCIL) {
          set |= stencil & 0xFFu;
        } else {
          keep |= 0xFFu;
        }
    }
    // Keeping every bit means there is nothing to write. Formats wider than 4 bytes are not
    // touched.
    if (keep != 0xFFFFFFFFu && bpp <= 4) {
      for (RECT r : areas) {
        r = clip(r, d);
        for (LONG y = r.top; y < r.bottom; ++y) {
          BYTE* row = ds->Bits() + static_cast<size_t>(y) * ds->Pitch();
          // When nothing is kept, 4-byte pixels are overwritten whole, without being read first.
          if (keep == 0 && bpp == 4) {
            for (LONG x = r.left; x < r.right; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, &set, 4);
            continue;
          }
          for (LONG x = r.left; x < r.right; ++x) {
            BYTE* p = row + static_cast<size_t>(x) * bpp;
            uint32_t v = 0;
            // Only bpp bytes are read into v and written back. For D16 that is the low 16 bits,
            // which the 16-bit scale above fits.
            std::memcpy(&v, p, bpp);
            v = (v & keep) | set;
            std::memcpy(p, &v, bpp);
          }
        }
      }
    }
  }
  return D3D_OK;
}

// A transform never set reads back as the identity matrix.
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  auto it = transforms_.find(state);
  if (it != transforms_.end()) {
    *m = it->second;
  } else {
    *m = D3DMATRIX{};
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
  }
  return D3D_OK;
}

// The viewport must fit the render target in slot 0. The sums are taken in 64 bits, so a huge X
// plus Width cannot wrap round to a small value.
HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  Surface* rt = renderTargets_[0].get();
  if (rt && (static_cast<uint64_t>(vp->X) + vp->Width > rt->Desc().Width ||
             static_cast<uint64_t>(vp->Y) + vp->Height > rt->Desc().Height)) {
    return D3DERR_INVALIDCALL;
  }
  // MinZ and MaxZ must both lie in 0 to 1, with MinZ no greater than MaxZ.
  if (vp->MinZ < 0.0f || vp->MaxZ > 1.0f || vp->MinZ > vp->MaxZ) return D3DERR_INVALIDCALL;
  viewport_ = *vp;
  return D3D_OK;
}

// The base texture is taken to be a Texture, since only 2D textures are made here. Null unbinds
// the stage.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= D3D_MAX_SAMPLERS) return D3DERR_INVALIDCALL;
  textures_[stage].Set(static_cast<Texture*>(texture));
  return D3D_OK;
}

// An empty stage gives null and still succeeds. Any texture handed out gets a reference.
HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= D3D_MAX_SAMPLERS) return D3DERR_INVALIDCALL;
  *texture = textures_[stage].get();
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Setting a declaration zeroes the FVF. Setting null leaves the FVF as it was.
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  declaration_.Set(static_cast<Declaration*>(decl));
  if (decl) fvf_ = 0;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = declaration_.get();
  if (*decl) (*decl)->AddRef();
  return D3D_OK;
}

// A non-zero FVF unbinds any declaration. An FVF of 0 leaves the declaration bound.
HRESULT Device::SetFVF(DWORD fvf) {
  fvf_ = fvf;
  if (fvf) declaration_.Set(nullptr);
  return D3D_OK;
}

// The offset may equal the buffer size. Checking it against the vertices used is left to the draw.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  if (stream >= D3D_MAX_STREAMS) return D3DERR_INVALIDCALL;
  auto* buffer = static_cast<VertexBuffer*>(vb);
  if (buffer && offset > buffer->Size()) return D3DERR_INVALIDCALL;
  streams_[stream].buffer.Set(buffer);
  streams_[stream].offset = offset;
  streams_[stream].stride = stride;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride) {
  if (stream >= D3D_MAX_STREAMS || !vb || !offset || !stride) return D3DERR_INVALIDCALL;
  *vb = streams_[stream].buffer.get();
  if (*vb) (*vb)->AddRef();
  *offset = streams_[stream].offset;
  *stride = streams_[stream].stride;
  return D3D_OK;
}

// Null unbinds the index buffer. No check is made here.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* ib) {
  indices_.Set(static_cast<IndexBuffer*>(ib));
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ib) {
  if (!ib) return D3DERR_INVALIDCALL;
  *ib = indices_.get();
  if (*ib) (*ib)->AddRef();
  return D3D_OK;
}

// Vertices a primitive count takes.
uint64_t VertexCount(D3DPRIMITIVETYPE type, UINT count) {
  // 10 primitives of a triangle list take 30 vertices, and of a strip or fan 12. Counts are
  // 64-bit, so the bounds checks cannot overflow.
  switch (type) {
    case D3DPT_POINTLIST:
      return count;
    case D3DPT_LINELIST:
      return 2ull * count;
    case D3DPT_LINESTRIP:
      return count + 1ull;
    case D3DPT_TRIANGLELIST:
      return 3ull * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return count + 2ull;
  }
  // A type outside the switch takes 0 vertices. ValidPrimitive refuses such types before any draw
  // uses this.
  return 0;
}

// Accepts the types from point list to triangle fan, and only a non-zero primitive count.
bool ValidPrimitive(D3DPRIMITIVETYPE type, UINT count) {
  return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN && count > 0;
}

// Frame-report counting happens even when recording is off. Full records are kept only while
// recording.
void Device::Record(pt::DrawRecord r) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (FrameReport()) {
    ++g_frameDraws;
    if (!technique_.empty() &&
        std::find(g_frameTechniques.begin(), g_frameTechniques.end(), technique_) == g_frameTechniques.end()) {
      g_frameTechniques.push_back(technique_);
    }
  }
  if (!g_recording) return;
  // Draws before the first Present are stamped frame 0. The frame number is the count of presents
  // so far.
  r.frame = g_presents.load();
  r.fvf = fvf_;
  r.declaration = declaration_.get();
  r.stream0 = streams_[0].buffer.get();
  r.stream0Stride = streams_[0].stride;
  r.indices = indices_.get();
  // Only the first 8 texture slots are recorded.
  for (size_t i = 0; i < 8; ++i) r.textures[i] = textures_[i].get();
  r.renderTarget = renderTargets_[0].get();
  r.technique = technique_;
  r.pass = pass_;
  g_draws.push_back(std::move(r));
}

// With stride 32, offset 0, start vertex 10 and 4 triangles (12 vertices), the end is 0 + 22*32 =
// 704 bytes, which must not exceed the buffer's size.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
  if (!inScene_ || !ValidPrimitive(type, count)) return D3DERR_INVALIDCALL;
  const Stream& s = streams_[0];
  if (!s.buffer.get() || s.stride == 0) return D3DERR_INVALIDCALL;
  uint64_t end = s.offset + (static_cast<uint64_t>(startVertex) + VertexCount(type, count)) * s.stride;
  if (end > s.buffer.get()->Size()) return D3DERR_INVALIDCALL;
  pt::DrawRecord r;
  r.call = pt::DrawCall::Primitive;
  r.primitiveType = type;
  r.primitiveCount = count;
  r.startVertex = startVertex;
  Record(std::move(r));
  // Execute does nothing without GL, so the draw has only been validated and recorded.
  Execute(type, startVertex, static_cast<UINT>(VertexCount(type, count)), nullptr, nullptr, 0);
  return D3D_OK;
}

// The index range and the vertex range given by base, min index and vertex count are checked. The
// values of the indices themselves are not.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT count) {
  if (!inScene_ || !ValidPrimitive(type, count) || numVertices == 0) return D3DERR_INVALIDCALL;
  const Stream& s = streams_[0];
  IndexBuffer* ib = indices_.get();
  if (!s.buffer.get() || s.stride == 0 || !ib) return D3DERR_INVALIDCALL;
  D3DINDEXBUFFER_DESC desc;
  ib->GetDesc(&desc);
  const uint64_t indexSize = desc.Format == D3DFMT_INDEX32 ? 4 : 2;
  // With 16-bit indices, start 6 and 2 listed triangles, (6 + 6) * 2 = 24 bytes must fit in the
  // index buffer.
  if ((static_cast<uint64_t>(startIndex) + VertexCount(type, count)) * indexSize > ib->Size()) {
    return D3DERR_INVALIDCALL;
  }
  // The first vertex used is base plus min index. A negative result is refused.
  int64_t first = static_cast<int64_t>(baseVertex) + minIndex;
  int64_t end = static_cast<int64_t>(s.offset) + (first + static_cast<int64_t>(numVertices)) * s.stride;
  if (first < 0 || end > static_cast<int64_t>(s.buffer.get()->Size())) return D3DERR_INVALIDCALL;
  pt::DrawRecord r;
  r.call = pt::DrawCall::IndexedPrimitive;
  r.primitiveType = type;
  r.primitiveCount = count;
  r.baseVertexIndex = baseVertex;
  r.minVertexIndex = minIndex;
  r.numVertices = numVertices;
  r.startIndex = startIndex;
  Record(std::move(r));
  platform::d3d9::gl::Indices indices;
  // The GL index buffer is fetched only with GL, because fetching may create and upload it.
  indices.buffer = gl_ ? ib->GlBuffer() : 0;
  indices.wide = indexSize == 4;
  indices.start = startIndex;
  indices.baseVertex = baseVertex;
  // The start index and base vertex travel in the index description, so the first vertex passed is
  // 0.
  Execute(type, 0, static_cast<UINT>(VertexCount(type, count)), &indices, nullptr, 0);
  return D3D_OK;
}

// A user-pointer draw needs a scene, data and a non-zero stride. Stream 0's buffer is unbound
// before the draw, not after.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  if (!inScene_ || !ValidPrimitive(type, count) || !data || stride == 0) return D3DERR_INVALIDCALL;
  // As the runtime does, stream 0 is unset after a user-pointer draw.
  streams_[0].buffer.Set(nullptr);
  streams_[0].offset = 0;
  // The stride is set for the length of the draw, because Execute reads it from stream 0. It is
  // zeroed again afterwards.
  streams_[0].stride = stride;
  pt::DrawRecord r;
  r.call = pt::DrawCall::PrimitiveUP;
  r.primitiveType = type;
  r.primitiveCount = count;
  Record(std::move(r));
  // The vertex data spans the vertex count times the stride, counted from the caller's pointer.
  Execute(type, 0, static_cast<UINT>(VertexCount(type, count)), nullptr, data, VertexCount(type, count) * stride);
  streams_[0].stride = 0;
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
  if (!inScene_ || !ValidPrimitive(type, count) || !indices || !data || stride == 0 || numVertices == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)) {
    return D3DERR_INVALIDCALL;
  }
  // An indexed user-pointer draw also unbinds the index buffer.
  streams_[0].buffer.Set(nullptr);
  indices_.Set(nullptr);
  streams_[0].offset = 0;
  streams_[0].stride = stride;
  pt::DrawRecord r;
  r.call = pt::DrawCall::IndexedPrimitiveUP;
  r.primitiveType = type;
  r.primitiveCount = count;
  r.minVertexIndex = minIndex;
  r.numVertices = numVertices;
  Record(std::move(r));
  // The caller vouches for its arrays as the runtime trusts them: indices
  // below minIndex + numVertices into vertices of that many strides.
  platform::d3d9::gl::Indices list;
  list.wide = indexFormat == D3DFMT_INDEX32;
  list.data = indices;
  // Index bytes are the index count times 2 or 4.
  list.bytes = VertexCount(type, count) * (list.wide ? 4 : 2);
  Execute(type, 0, static_cast<UINT>(VertexCount(type, count)), &list, data,
          (static_cast<size_t>(minIndex) + numVertices) * stride);
  streams_[0].stride = 0;
  return D3D_OK;
}

// ---- OpenGL execution ------------------------------------------------------------
// The vertex layout an FVF code stands for.
std::vector<platform::d3d9::gl::Element> FvfElements(DWORD fvf) {
  // Elements are laid out on stream 0 in FVF order, with offsets running up as each is added.
  std::vector<platform::d3d9::gl::Element> out;
  UINT offset = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, UINT bytes) {
    out.push_back({0, offset, type, usage, index});
    offset += bytes;
  };
  // The position bits select no position, transformed coordinates, or untransformed coordinates
  // with 0 to 5 blend weights.
  const DWORD position = fvf & 0x00E;
  if (position == D3DFVF_XYZRHW) {
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
  } else if (position != 0) {
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    // XYZB1 to XYZB5: blend weights follow the position.
    if (position >= 0x006) {
      // XYZB3 is 0x00A, so (0x00A - 4) / 2 = 3 weights in a FLOAT3. Five weights take 20 bytes but
      // get no element.
      UINT weights = (position - 0x004) / 2;
      static const BYTE types[] = {D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};
      if (weights >= 1 && weights <= 4) add(types[weights - 1], D3DDECLUSAGE_BLENDWEIGHT, 0, weights * 4);
      if (weights == 5) offset += 20;
    }
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  // Point size takes 4 bytes in the vertex but gets no element.
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  // The texture coordinate set count is capped at 8.
  const UINT coords = std::min<DWORD>((fvf >> 8) & 0xF, 8);
  for (UINT i = 0; i < coords; ++i) {
    static const BYTE types[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    static const UINT sizes[] = {8, 12, 16, 4};
    // Each set has 2 size bits, starting at bit 16. 0 means two floats, 1 three, 2 four and 3 one,
    // as the tables give.
    const DWORD size = (fvf >> (16 + 2 * i)) & 3;
    add(types[size], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), sizes[size]);
  }
  return out;
}

// Uploads CPU changes to every bound target. It fails if any target lacks a GL texture or slot 0
// is empty.
bool Device::Attachments(platform::d3d9::gl::Attachment colour[4], platform::d3d9::gl::Attachment* depth) {
  for (size_t i = 0; i < renderTargets_.size(); ++i) {
    Surface* rt = renderTargets_[i].get();
    if (!rt) continue;
    if (!rt->SyncToGpu()) return false;
    colour[i] = rt->GlAttachment();
  }
  Surface* ds = depthStencil_.get();
  Surface* rt0 = renderTargets_[0].get();
  // A depth surface smaller than the target, or of another multisample
  // type, is left out, as the runtime would refuse the pair.
  if (ds && rt0 && ds->Desc().Width >= rt0->Desc().Width && ds->Desc().Height >= rt0->Desc().Height &&
      ds->GlSamples() == rt0->GlSamples() && ds->SyncToGpu()) {
    *depth = ds->GlAttachment();
  }
  return colour[0].texture != 0;
}

// Only targets that were attached and passed in are marked, so their memory is read back before
// the CPU next touches it.
void MarkDrawn(const platform::d3d9::gl::Attachment colour[4], Surface* const targets[4], Surface* depth) {
  for (int i = 0; i < 4; ++i) {
    if (colour[i].texture && targets[i]) targets[i]->GpuWrote();
  }
  if (depth) depth->GpuWrote();
}

// Returns false to send the clear to the CPU path. That is decided before any GL clear is issued.
bool Device::ClearOnGl(const std::vector<RECT>& areas, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  namespace gl = platform::d3d9::gl;
  gl::Attachment colour[4];
  gl::Attachment depth;
  if (!Attachments(colour, &depth)) return false;
  // A depth or stencil clear with no attachable depth surface falls back to the CPU path.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth.texture) return false;
  for (RECT r : areas) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    // The areas are clipped to the first target's size.
    r.right = std::min<LONG>(r.right, static_cast<LONG>(colour[0].width));
    r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(colour[0].height));
    if (r.left >= r.right || r.top >= r.bottom) continue;
    gl::Clear(colour, depth, r, flags, color, z, stencil, renderStates_[D3DRS_COLORWRITEENABLE]);
  }
  // Targets are marked only if the colour was cleared, and the depth surface only if depth or
  // stencil was.
  Surface* targets[4] = {};
  if (flags & D3DCLEAR_TARGET) {
    for (int i = 0; i < 4; ++i) targets[i] = renderTargets_[static_cast<size_t>(i)].get();
  }
  MarkDrawn(colour, targets, (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ? depthStencil_.get() : nullptr);
  return true;
}

// Runs only with GL. A draw whose targets cannot be attached is skipped silently, after it was
// already validated and recorded.
void Device::Execute(D3DPRIMITIVETYPE type, UINT first, UINT vertexCount, const platform::d3d9::gl::Indices* indices,
                     const void* userData, size_t userBytes) {
  namespace gl = platform::d3d9::gl;
  if (!gl_) return;
  gl::DrawState st;
  if (!Attachments(st.colour, &st.depth)) return;
  st.viewport = viewport_;
  st.renderStates = renderStates_.data();
  // The nested state arrays are passed as pointers to rows of the fixed inner size.
  st.samplerStates = reinterpret_cast<const DWORD(*)[D3DSAMP_COUNT]>(samplerStates_.data());
  st.stageStates = reinterpret_cast<const DWORD(*)[D3DTSS_COUNT]>(stageStates_.data());
  for (size_t i = 0; i < textures_.size() && i < 16; ++i) {
    Texture* t = textures_[i].get();
    // A bound texture that cannot be uploaded is left out of the draw.
    if (t && t->SyncToGpu()) st.textures[i] = t->GlTexture();
  }
  if (declaration_.get()) {
    st.elements = declaration_.get()->GlElements().data();
    st.elementCount = declaration_.get()->GlElements().size();
  } else {
    // The FVF layout is rebuilt only when the FVF changes between draws.
    if (fvfElementsFor_ != fvf_) {
      fvfElements_ = FvfElements(fvf_);
      fvfElementsFor_ = fvf_;
    }
    st.elements = fvfElements_.data();
    st.elementCount = fvfElements_.size();
  }
  for (size_t i = 0; i < streams_.size(); ++i) {
    VertexBuffer* vb = streams_[i].buffer.get();
    st.streams[i].buffer = vb ? vb->GlBuffer() : 0;
    st.streams[i].offset = streams_[i].offset;
    st.streams[i].stride = streams_[i].stride;
  }
  // User-pointer data replaces stream 0's buffer, with an offset of 0.
  if (userData) {
    st.streams[0].data = userData;
    st.streams[0].bytes = userBytes;
    st.streams[0].offset = 0;
  }
  if (programs_) {
    // The variant combines pretransformed input, point sprites and the alpha-test comparison. With
    // alpha testing off, the comparison counts as always.
    const int variant = platform::d3d9::PassVariant(
        gl::UsesPretransformed(st.elements, st.elementCount),
        type == D3DPT_POINTLIST && renderStates_[D3DRS_POINTSPRITEENABLE],
        renderStates_[D3DRS_ALPHATESTENABLE] ? renderStates_[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS);
    std::string error;
    st.program = platform::d3d9::PassProgram(this, programs_, variant, pixelConstants_.data(),
                                             pixelConstants_.size(), &error);
    // Failed links are remembered, so the error is filled only on a new link attempt and not on
    // every draw.
    if (!error.empty()) std::fprintf(stderr, "A pass program does not link: %s\n", error.c_str());
  }
  st.vertexConstants = vertexConstants_.data();
  st.vertexBytes = vertexConstants_.size();
  st.pixelConstants = pixelConstants_.data();
  st.pixelBytes = pixelConstants_.size();
  // An unset transform gives null, and the draw receives no matrix for it.
  auto matrix = [&](uint32_t which) -> const float* {
    auto it = transforms_.find(which);
    return it == transforms_.end() ? nullptr : &it->second._11;
  };
  st.world = matrix(D3DTS_WORLD);
  st.view = matrix(D3DTS_VIEW);
  st.projection = matrix(D3DTS_PROJECTION);
  gl::Draw(st, type, first, vertexCount, indices);
  Surface* targets[4];
  for (int i = 0; i < 4; ++i) targets[i] = renderTargets_[static_cast<size_t>(i)].get();
  // The depth surface is marked drawn only if it was attached.
  MarkDrawn(st.colour, targets, st.depth.texture ? depthStencil_.get() : nullptr);
}

// ---- Direct3D object --------------------------------------------------------------
class Direct3D final : public Counted<IDirect3D9> {
 public:
  // A single adapter, numbered 0.
  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (!id || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    // Argument checks come before the injected failure, so a bad call still reports invalid
    // arguments.
    if (HRESULT failure = InjectedFailure("GetAdapterIdentifier"); failure != D3D_OK) return failure;
    pt::AdapterProfile p = Profile();
    *id = D3DADAPTER_IDENTIFIER9{};
    // snprintf truncates long profile strings to fit the fixed fields.
    std::snprintf(id->Driver, sizeof id->Driver, "%s", p.driver.c_str());
    std::snprintf(id->Description, sizeof id->Description, "%s", p.description.c_str());
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "%s", "\\\\.\\DISPLAY1");
    id->DriverVersion = p.driverVersion;
    id->VendorId = p.vendorId;
    id->DeviceId = p.deviceId;
    id->DeviceIdentifier = {0x7A1E5C0Du, 0x1D3D, 0x4E09, {0x80, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
    id->WHQLLevel = 1;
    return D3D_OK;
  }

  // Modes are listed only for X8R8G8B8.
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8) return 0;
    return static_cast<UINT>(Profile().modes.size());
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
    if (!out || adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    pt::AdapterProfile p = Profile();
    if (mode >= p.modes.size()) return D3DERR_INVALIDCALL;
    *out = p.modes[mode];
    return D3D_OK;
  }

  // The desktop mode comes from the profile, with a fixed 60 Hz refresh.
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (!mode || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    pt::AdapterProfile p = Profile();
    *mode = {p.desktopWidth, p.desktopHeight, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    // Only the HAL type on an X8R8G8B8 adapter, with a back buffer format BackBufferFormatOk
    // accepts, passes.
    if (!BackBufferFormatOk(backBufferFormat, windowed)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT check) override {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    pt::AdapterProfile p = Profile();
    // Depth usage is answered from the profile's depth list alone.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
      return std::find(p.depthFormats.begin(), p.depthFormats.end(), check) != p.depthFormats.end()
                 ? D3D_OK
                 : D3DERR_NOTAVAILABLE;
    }
    // Block formats are available only when the profile has them, only for textures, and never as
    // render targets.
    if (platform::d3d9::IsDxt(check)) {
      return p.dxtFormats && resourceType == D3DRTYPE_TEXTURE && !(usage & D3DUSAGE_RENDERTARGET)
                 ? D3D_OK
                 : D3DERR_NOTAVAILABLE;
    }
    if (!IsColourFormat(check)) return D3DERR_NOTAVAILABLE;
    // Render targets are limited to this fixed list of colour formats.
    if ((usage & D3DUSAGE_RENDERTARGET) && check != D3DFMT_A8R8G8B8 && check != D3DFMT_X8R8G8B8 &&
        check != D3DFMT_R5G6B5 && check != D3DFMT_A32B32G32R32F && check != D3DFMT_R32F) {
      return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
  }

  // The quality output starts at 0 and holds the level count on success. No multisampling reports
  // 1.
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                     D3DMULTISAMPLE_TYPE ms, DWORD* quality) override {
    if (quality) *quality = 0;
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !IsColourFormat(format)) return D3DERR_NOTAVAILABLE;
    // Only what the driver can draw is offered.
    const DWORD levels = QualityLevels(Profile(), ms, format, D3DFMT_UNKNOWN);
    if (levels == 0) return D3DERR_NOTAVAILABLE;
    if (quality) *quality = levels;
    return D3D_OK;
  }

  // The render target format must be a colour format. The pair matches whenever the depth format
  // is one the profile lists.
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat,
                                 D3DFORMAT dsFormat) override {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || adapterFormat != D3DFMT_X8R8G8B8 || !IsColourFormat(rtFormat)) {
      return D3DERR_NOTAVAILABLE;
    }
    const auto& formats = Profile().depthFormats;
    return std::find(formats.begin(), formats.end(), dsFormat) != formats.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (!caps || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    // The injected failure is checked before the device type, so it also applies to non-HAL
    // queries.
    if (HRESULT failure = InjectedFailure("GetDeviceCaps"); failure != D3D_OK) return failure;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    pt::AdapterProfile p = Profile();
    *caps = D3DCAPS9{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANAUTOGENMIPMAP;
    caps->RasterCaps = D3DPRASTERCAPS_MULTISAMPLE_TOGGLE;  // D3DRS_MULTISAMPLEANTIALIAS is honoured
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    caps->PrimitiveMiscCaps = p.primitiveMiscCaps;
    caps->TextureCaps = p.textureCaps;
    caps->MaxTextureWidth = p.maxTextureWidth;
    caps->MaxTextureHeight = p.maxTextureHeight;
    caps->MaxTextureBlendStages = D3D_MAX_TEXTURE_STAGES;
    caps->MaxSimultaneousTextures = D3D_MAX_TEXTURE_STAGES;
    caps->MaxActiveLights = 8;
    caps->MaxStreams = D3D_MAX_STREAMS;
    caps->MaxStreamStride = 255;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFF;
    caps->MaxPointSize = platform::d3d9::gl::kMaxPointSize;
    caps->VertexShaderVersion = p.vertexShaderVersion;
    caps->PixelShaderVersion = p.pixelShaderVersion;
    caps->MaxVertexShaderConst = 256;
    caps->NumSimultaneousRTs = 4;
    caps->StretchRectFilterCaps = 0x03000300u;  // point and linear, min and mag
    caps->MasterAdapterOrdinal = 0;
    caps->NumberOfAdaptersInGroup = 1;
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!params || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // A forced result is returned before any GL work.
    if (HRESULT forced = CreateResult(); forced != D3D_OK) return forced;
    // Without a GL context there is nothing to draw with. The share held
    // here keeps the context from being made twice on the way to the device.
    const bool gl = Executing();
    if (gl && !platform::d3d9::gl::Acquire()) return D3DERR_NOTAVAILABLE;
    // Releases the share on every return path. A device made below takes its own share in its
    // constructor before this one is released.
    struct Share {
      bool held;
      ~Share() { if (held) platform::d3d9::gl::Release(); }
    } share{gl};
    // A device cannot be made while the display is taken away.
    if (Level() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    // Works on a copy. The caller's parameters are written back only on success.
    D3DPRESENT_PARAMETERS pp = *params;
    pt::AdapterProfile p = Profile();
    // A windowed device with a zero size takes the desktop size from the profile.
    if (pp.Windowed) {
      if (pp.BackBufferWidth == 0) pp.BackBufferWidth = p.desktopWidth;
      if (pp.BackBufferHeight == 0) pp.BackBufferHeight = p.desktopHeight;
    } else {
      bool found = false;
      // Full screen needs a profile mode of exactly that size. The refresh rate is not compared.
      for (const D3DDISPLAYMODE& m : p.modes) found |= m.Width == pp.BackBufferWidth && m.Height == pp.BackBufferHeight;
      if (!found) return D3DERR_INVALIDCALL;
    }
    // Up to 3 back buffers, each side up to 16384.
    if (pp.BackBufferWidth > 16384 || pp.BackBufferHeight > 16384 || pp.BackBufferCount > 3) return D3DERR_INVALIDCALL;
    if (!BackBufferFormatOk(pp.BackBufferFormat, pp.Windowed)) return D3DERR_INVALIDCALL;
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) {
      // Multisampling needs the discard swap effect, as the runtime requires.
      if (pp.SwapEffect != D3DSWAPEFFECT_DISCARD) return D3DERR_INVALIDCALL;
      // An unknown format is checked as X8R8G8B8, the format CreateSwapChain will give it.
      const D3DFORMAT format = pp.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : pp.BackBufferFormat;
      const D3DFORMAT depth = pp.EnableAutoDepthStencil ? pp.AutoDepthStencilFormat : D3DFMT_UNKNOWN;
      // The quality must be below the level count for both the back buffer and the auto depth
      // format.
      if (pp.MultiSampleQuality >= QualityLevels(p, pp.MultiSampleType, format, depth)) return D3DERR_INVALIDCALL;
    }
    if (pp.EnableAutoDepthStencil &&
        std::find(p.depthFormats.begin(), p.depthFormats.end(), pp.AutoDepthStencilFormat) == p.depthFormats.end()) {
      return D3DERR_INVALIDCALL;
    }
    auto* created = new Device(this, pp);
    ReportParameters("CreateDevice", pp);
    *params = pp;
    *device = created;
    return D3D_OK;
  }

 private:
  ~Direct3D() override = default;
  friend class Counted<IDirect3D9>;

  // An unknown format is accepted only for windowed devices.
  static bool BackBufferFormatOk(D3DFORMAT f, BOOL windowed) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || (windowed && f == D3DFMT_UNKNOWN);
  }
};

}  // namespace

// Any SDK version other than the built one, or an injected failure, gives null instead of an
// object.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION || InjectedFailure("Direct3DCreate9") != D3D_OK) return nullptr;
  return new Direct3D();
}

namespace platform::d3d9 {

// Assumes the device was made here. Null is ignored.
void SetEffectPass(IDirect3DDevice9* device, const char* technique, int pass) {
  if (device) static_cast<Device*>(device)->SetEffectPass(technique, pass);
}

bool ExecutesDraws(IDirect3DDevice9* device) { return device && static_cast<Device*>(device)->UsesGl(); }

// Pretransformed input adds 16 and point sprites add 8. The comparison adds 0 for never up to 7
// for always, so variants run 0 to 31. An out-of-range comparison counts as never.
int PassVariant(bool pretransformed, bool sprite, DWORD comparison) {
  if (comparison < D3DCMP_NEVER || comparison > D3DCMP_ALWAYS) comparison = D3DCMP_NEVER;
  return (pretransformed ? 16 : 0) + (sprite ? 8 : 0) + static_cast<int>(comparison - D3DCMP_NEVER);
}

namespace {

// The pixel stage with the variant's macros (and the switches' values)
// right after the version line, which must come first.
std::string PixelStage(const PassPrograms& programs, int variant, const std::vector<uint32_t>* values) {
  // The comparison and sprite bit are taken back out of the variant. Variant 13, for example,
  // gives comparison never+5 and sprite 1.
  std::string defines = "#define TARVEL_ALPHA_FUNC " + std::to_string(variant % 8 + D3DCMP_NEVER) +
                        "\n#define TARVEL_SPRITE " + std::to_string(variant / 8 % 2) + "\n";
  for (size_t i = 0; values && i < programs.switches.size(); ++i) {
    const PassSwitch& k = programs.switches[i];
    const uint32_t v = (*values)[i];
    // Signed values are wrapped in parentheses, so -3 becomes "(-3)". Unsigned ones get a suffix,
    // so 3 becomes "3u".
    const std::string literal = k.isSigned ? "(" + std::to_string(static_cast<int32_t>(v)) + ")" : std::to_string(v) + "u";
    defines += "#define " + k.macro + " " + literal + "\n";
  }
  std::string pixel = programs.pixel;
  // The macros go right after the first line. A source with no newline gets them at the very
  // start.
  const size_t line = pixel.find('\n');
  pixel.insert(line == std::string::npos ? 0 : line + 1, defines);
  return pixel;
}

}  // namespace

// Returns null without GL, for a variant out of range, or without programs. Otherwise it picks a
// program specialised to the switch values, or the general program for the variant.
gl::Program* PassProgram(IDirect3DDevice9* device, PassPrograms* programs, int variant, const void* pixelConstants,
                         size_t pixelBytes, std::string* error) {
  if (!programs || variant < 0 || variant >= kPassVariants || !ExecutesDraws(device)) return nullptr;
  // Variants 16 and up use the pretransformed vertex stage.
  const std::string& vertex = variant >= 16 ? programs->pretransformed : programs->vertex;
  if (pixelConstants && !programs->switches.empty()) {
    std::vector<uint32_t> values;
    values.reserve(programs->switches.size());
    for (const PassSwitch& k : programs->switches) {
      uint32_t v = 0;
      // A switch whose 4 bytes do not fit in the constants reads as 0.
      if (static_cast<size_t>(k.offset) + 4 <= pixelBytes) {
        std::memcpy(&v, static_cast<const BYTE*>(pixelConstants) + k.offset, 4);
      }
      values.push_back(v);
    }
    auto it = std::find_if(programs->specialised.begin(), programs->specialised.end(),
                           [&](const PassPrograms::Specialised& s) { return s.variant == variant && s.values == values; });
    if (it != programs->specialised.end()) {
      // A specialisation that failed to link is remembered with a null program, so it is not
      // linked again.
      if (it->program) return it->program;
      // It did not link: the general program stands in.
    } else if (programs->specialised.size() < kMaxSpecialised) {
      gl::Program* made = gl::CreateProgram(vertex, PixelStage(*programs, variant, &values), error);
      // Stored even when the link failed, so that failure is not retried.
      programs->specialised.push_back({variant, std::move(values), made});
      if (made) return made;
    }
  }
  // The general program is linked once per variant. A failure is remembered and returns null
  // without another attempt.
  if (programs->variants[variant] || programs->failed[variant]) return programs->variants[variant];
  programs->variants[variant] = gl::CreateProgram(vertex, PixelStage(*programs, variant, nullptr), error);
  programs->failed[variant] = !programs->variants[variant];
  return programs->variants[variant];
}

// Frees every linked program and clears the failure marks, so the next use links again from
// scratch.
void DeletePassPrograms(PassPrograms* programs) {
  if (!programs) return;
  for (gl::Program*& p : programs->variants) {
    gl::DeleteProgram(p);
    p = nullptr;
  }
  std::fill(std::begin(programs->failed), std::end(programs->failed), false);
  for (PassPrograms::Specialised& s : programs->specialised) gl::DeleteProgram(s.program);
  programs->specialised.clear();
}

void SetPassProgram(IDirect3DDevice9* device, PassPrograms* programs, const void* vertexConstants,
                    size_t vertexBytes, const void* pixelConstants, size_t pixelBytes) {
  if (device) {
    static_cast<Device*>(device)->SetPassProgram(programs, vertexConstants, vertexBytes, pixelConstants, pixelBytes);
  }
}

// Brings the memory up to date, then marks it CPU-written, because the caller may write through
// the pointer. The memory is uploaded before the next GPU use.
bool GetSurfaceMemory(IDirect3DSurface9* surface, SurfaceMemory* memory) {
  if (!surface || !memory) return false;
  Surface* s = AsSurface(surface);
  // The caller may read or write through the pointer.
  s->SyncToCpu();
  s->CpuWrote();
  memory->bits = s->Bits();
  memory->pitch = s->Pitch();
  memory->format = s->Desc().Format;
  memory->width = s->Desc().Width;
  memory->height = s->Desc().Height;
  return true;
}

}  // namespace platform::d3d9

namespace platform::testing {

// The default modes are seven sizes at 60 Hz. Both POW2 and NONPOW2CONDITIONAL are set, so
// non-power-of-two textures are allowed.
AdapterProfile DefaultAdapterProfile() {
  AdapterProfile p;
  const UINT sizes[][2] = {{1024, 768}, {1152, 864}, {1280, 720}, {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}};
  for (const auto& s : sizes) p.modes.push_back({s[0], s[1], 60, D3DFMT_X8R8G8B8});
  p.textureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                  D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_MIPMAP;
  p.primitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_SEPARATEALPHABLEND;
  p.multiSample = {{D3DMULTISAMPLE_NONMASKABLE, 4}, {D3DMULTISAMPLE_2_SAMPLES, 1}, {D3DMULTISAMPLE_4_SAMPLES, 1}};
  p.depthFormats = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
  return p;
}

// Takes effect in this process at once, and in child processes through the setting.
void SetAdapterProfile(const AdapterProfile& profile) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_profileRead = true;
    g_profile = profile;
  }
  SetSetting("d3d9.profile", SerialiseProfile(profile));
}

AdapterProfile CurrentAdapterProfile() { return Profile(); }

// OK is stored as an empty setting, which a child process reads as no level being set.
void SetCooperativeLevel(HRESULT level) {
  g_levelRead.store(true);
  g_level.store(level);
  SetSetting("d3d9.cooperative_level", level == D3D_OK ? std::string() : std::to_string(static_cast<uint32_t>(level)));
}

HRESULT CooperativeLevel() { return Level(); }
int DeviceResetCount() { return g_resets.load(); }
int PresentCount() { return g_presents.load(); }

// OK clears the setting, so later devices are created normally.
void FailCreateDevice(HRESULT result) {
  g_createRead.store(true);
  g_createResult.store(result);
  SetSetting("d3d9.create_device", result == D3D_OK ? std::string() : std::to_string(static_cast<uint32_t>(result)));
}

// OK clears the injected failure for that call.
void FailD3D9Call(std::string_view call, HRESULT result) {
  SetSetting(std::string("d3d9.fail.") + std::string(call),
             result == D3D_OK ? std::string() : std::to_string(static_cast<uint32_t>(result)));
}

int LiveD3D9Objects() { return g_live.load(); }

// Applies to devices made after the call, since a device decides in its constructor whether to
// draw on GL.
void ExecuteDraws(bool on) {
  g_executeRead.store(true);
  g_execute.store(on);
  SetSetting("d3d9.execute_draws", on ? "1" : "0");
}

// Switching recording on or off also empties both recorded lists.
void RecordDraws(bool on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_recording = on;
  g_draws.clear();
  g_locks.clear();
}

std::vector<DrawRecord> RecordedDraws() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_draws;
}

// Returns the draws made after n presents, so frame 0 holds the draws before the first Present.
std::vector<DrawRecord> RecordedDraws(int frame) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<DrawRecord> out;
  for (const DrawRecord& d : g_draws) {
    if (d.frame == frame) out.push_back(d);
  }
  return out;
}

void ClearRecordedDraws() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_draws.clear();
  g_locks.clear();
}

std::vector<LockRecord> RecordedLocks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_locks;
}

// Returns every test control to its starting state, both here and in the settings that child
// processes read.
void ResetD3D9() {
  SetCooperativeLevel(D3D_OK);
  FailCreateDevice(D3D_OK);
  for (const char* call : {"Direct3DCreate9", "GetDeviceCaps", "GetAdapterIdentifier"}) FailD3D9Call(call, D3D_OK);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_profileRead = true;
    g_profile = DefaultAdapterProfile();
    g_recording = false;
    g_draws.clear();
    g_locks.clear();
    g_frameDraws = 0;
    g_frameTechniques.clear();
  }
  // The frame-report setting is read again on next use, so a test can change it between runs.
  g_frameReportRead.store(false);
  // The child's profile setting is emptied, so a child process starts from the default profile.
  SetSetting("d3d9.profile", "");
  // Tests read the record; those that compare pixels turn drawing on.
  ExecuteDraws(false);
  g_resets.store(0);
  g_presents.store(0);
}

}  // namespace platform::testing
