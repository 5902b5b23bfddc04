/*
 * Tests the headless Direct3D 9 layer through its public COM interfaces: creation and the
 * lost-device protocol, adapter queries answered from a replaceable profile, reference counting
 * between devices and resources, locking, clears, presents, StretchRect filtering, draw recording
 * and the error-string lookups. D3D9Test resets the shared D3D9 test state around every test so
 * profiles, cooperative levels, failures and counters never carry over; DeviceTest adds one
 * Direct3D object and a 64x32 device and, on tear-down, requires both to be fully released.
 * Settings written through pt land in a settings file, which is how a child process started with
 * RunSelf sees the parent's profile and flags; the child's printed line is then searched by the
 * parent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/dxerr.h"
#include "platform/d3d9/layer.h"
#include "platform/d3d9/testing.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"

namespace pt = platform::testing;

namespace {

// ResetD3D9 is called after the base SetUp and before the base TearDown, so it always runs while
// the base fixture is in place.
class D3D9Test : public pt::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pt::ResetD3D9();
  }
  void TearDown() override {
    pt::ResetD3D9();
    PlatformTest::TearDown();
  }
};

TEST_F(D3D9Test, DeviceFollowsTheLostDeviceProtocol) {
  // A mismatched SDK version, here 31, gives nullptr rather than an object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 1024;
  pp.BackBufferHeight = 768;
  pp.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  // Ordinal 1 is refused, and so is a null present-parameters pointer; neither creates a device.
  EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, nullptr, &device), D3DERR_INVALIDCALL);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

  // SetCooperativeLevel forces what TestCooperativeLevel reports. While lost, Reset fails with
  // DEVICELOST; only at DEVICENOTRESET does Reset succeed and bring the level back to D3D_OK.
  pt::SetCooperativeLevel(D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);
  pt::SetCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  // Two Reset calls were made, the one refused while lost and the one that succeeded, and both
  // count.
  EXPECT_EQ(pt::DeviceResetCount(), 2);
  pt::SetCooperativeLevel(D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DRIVERINTERNALERROR);

  // COM counting: the device holds its Direct3D object.
  EXPECT_EQ(pt::LiveD3D9Objects(), 2);
  // The device starts at 1, so AddRef gives 2.
  EXPECT_EQ(device->AddRef(), 2u);
  // The Direct3D object holds 1 for the caller plus 1 for the device, so dropping the caller's
  // leaves 1 and both objects stay live.
  EXPECT_EQ(d3d->Release(), 1u);
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(pt::LiveD3D9Objects(), 2);
  // Freeing the device drops its hold on the Direct3D object, which reaches 0 too, so the live
  // count goes from 2 straight to 0.
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(pt::LiveD3D9Objects(), 0);
}

TEST_F(D3D9Test, LevelIsSharedThroughTheSettingsFile) {
  pt::SetCooperativeLevel(D3DERR_DEVICENOTRESET);
  // The level is written to testing.ini under root_ as the key followed by the decimal of the
  // HRESULT read as uint32_t.
  EXPECT_NE(pt::ReadText(root_ + "/testing.ini").find("d3d9.cooperative_level=" +
                                                      std::to_string(static_cast<uint32_t>(D3DERR_DEVICENOTRESET))),
            std::string::npos);
  // Setting D3D_OK removes the key altogether instead of writing 0.
  pt::SetCooperativeLevel(D3D_OK);
  EXPECT_EQ(pt::ReadText(root_ + "/testing.ini").find("d3d9.cooperative_level"), std::string::npos);
}

// A full-screen device of the given size on the default profile.
IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, UINT width = 64, UINT height = 32, bool autoDepth = true) {
  // Starts from the default profile and adds a mode of the requested size, because a full-screen
  // CreateDevice is refused for a size the profile doesn't list. Any profile a test set earlier is
  // replaced.
  pt::AdapterProfile p = pt::DefaultAdapterProfile();
  p.modes.push_back({width, height, 60, D3DFMT_X8R8G8B8});
  pt::SetAdapterProfile(p);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.EnableAutoDepthStencil = autoDepth;
  // D24S8 keeps depth in the top 24 bits and stencil in the low byte, which the clear test reads
  // back directly.
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9* device = nullptr;
  // On failure device stays nullptr and is still returned; callers ASSERT on it.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  return device;
}

// Reads one pixel by locking the whole surface read-only; the offset y * Pitch + x * 4 assumes 4
// bytes a pixel, so it suits only 32-bit formats. memcpy avoids an unaligned load.
uint32_t Pixel(IDirect3DSurface9* s, int x, int y) {
  D3DLOCKED_RECT lr;
  EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint32_t v;
  std::memcpy(&v, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
  s->UnlockRect();
  return v;
}

class DeviceTest : public D3D9Test {
 protected:
  void SetUp() override {
    D3D9Test::SetUp();
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    device_ = MakeDevice(d3d_);
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    // device_ is nullptr when a test has already released it; otherwise a count above 0 means a
    // resource still holds the device.
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u) << "something still holds the device";
    }
    // Released after the device, which holds a reference to it.
    d3d_->Release();
    EXPECT_EQ(pt::LiveD3D9Objects(), 0);
    D3D9Test::TearDown();
  }
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(D3D9Test, DefaultProfileAnswersTheAdapterQueries) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1024u);
  EXPECT_EQ(mode.Height, 768u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  ASSERT_GT(count, 1u);
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
  // One expectation checks both sizes: the first listed mode must be 1024x768, the same as the
  // display mode.
  EXPECT_EQ(mode.Width * 10000 + mode.Height, 1024u * 10000 + 768u);
  // Mode indices run 0 to count - 1, so count itself is one past the end.
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &mode), D3DERR_INVALIDCALL);

  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_EQ(caps.MaxTextureWidth, 4096u);
  EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE);
  EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP);
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_MULTISAMPLE_TOGGLE);

  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
  DWORD quality = 99;
  // A null quality pointer is accepted when only support is asked.
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_4_SAMPLES,
                                            nullptr),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_2_SAMPLES,
                                            &quality),
            D3D_OK);
  // 2 samples are offered with one quality level, so the only valid quality is 0.
  EXPECT_EQ(quality, 1u);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_8_SAMPLES,
                                            &quality),
            D3DERR_NOTAVAILABLE);

  // A test changes what the hardware offers.
  pt::AdapterProfile p = pt::DefaultAdapterProfile();
  // Replacing the list leaves only NONMASKABLE with 3 levels, so 4 samples stop being offered.
  p.multiSample = {{D3DMULTISAMPLE_NONMASKABLE, 3}};
  p.dxtFormats = false;
  p.pixelShaderVersion = D3DPS_VERSION(1, 4);
  // The existing d3d object answers from the new profile: queries read the current profile on each
  // call.
  pt::SetAdapterProfile(p);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_4_SAMPLES,
                                            nullptr),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_NONMASKABLE,
                                            &quality),
            D3D_OK);
  EXPECT_EQ(quality, 3u);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 4));
  d3d->Release();
}

// Run by ProfileAndCreationFailureReachAChild in a child process.
TEST(D3D9Child, DISABLED_PrintAdapter) {
  // Skipped unless RunSelf set the variable, so it does nothing when disabled tests are forced on
  // in the parent.
  if (!std::getenv("TARVEL_D3D9_CHILD")) GTEST_SKIP() << "runs only as a child";
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DCAPS9 caps;
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  D3DADAPTER_IDENTIFIER9 id;
  d3d->GetAdapterIdentifier(0, 0, &id);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  // Windowed with zero sizes, so the mode list doesn't decide the result; only the profile,
  // failure settings and drawing setup do.
  HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
  // Prints the HRESULT as unsigned hex, so success shows as create=0.
  std::printf("CHILD modes=%u ps=%x desc=%s create=%x\n", d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8),
              static_cast<unsigned>(caps.PixelShaderVersion), id.Description, static_cast<unsigned>(hr));
  if (device) device->Release();
  d3d->Release();
}

TEST_F(D3D9Test, ProfileAndCreationFailureReachAChild) {
  pt::AdapterProfile p = pt::DefaultAdapterProfile();
  // Keeps the first two modes; the default profile has more than one, as
  // DefaultProfileAnswersTheAdapterQueries asserts.
  p.modes.resize(2);
  p.pixelShaderVersion = D3DPS_VERSION(2, 0);
  // The ';' and '=' show that the description reaches the child through the settings file
  // unchanged.
  p.description = "Test Card; with = signs";
  pt::SetAdapterProfile(p);
  // Makes CreateDevice fail with this code; the child prints it as 8876086a.
  pt::FailCreateDevice(D3DERR_NOTAVAILABLE);
  pt::ChildResult child = pt::RunSelf("D3D9Child.DISABLED_PrintAdapter", {"TARVEL_D3D9_CHILD=1"});
  EXPECT_NE(child.output.find("CHILD modes=2 ps=ffff0200 desc=Test Card; with = signs create=8876086a"),
            std::string::npos)
      << child.output;
  // Clearing the profile and the failure lets the second child see the defaults: pixel shader 3.0
  // and the default description.
  pt::ResetD3D9();
  child = pt::RunSelf("D3D9Child.DISABLED_PrintAdapter", {"TARVEL_D3D9_CHILD=1"});
  EXPECT_NE(child.output.find("ps=ffff0300 desc=Headless Display Adapter create=0"), std::string::npos)
      << child.output;
}

// Drawing on reaches a child; a child without an OpenGL driver (no EGL
// vendor) cannot make a device, as a refused profile cannot.
TEST_F(D3D9Test, DeviceCreationNeedsAGlContextWhenDrawing) {
  // With drawing on, CreateDevice in the child needs an OpenGL context.
  pt::ExecuteDraws(true);
  pt::ChildResult child = pt::RunSelf("D3D9Child.DISABLED_PrintAdapter", {"TARVEL_D3D9_CHILD=1"});
  EXPECT_NE(child.output.find("create=0"), std::string::npos) << child.output;
  // Pointing EGL at a missing vendor file leaves no driver, and creation fails with the same code
  // a refused profile gives.
  child = pt::RunSelf("D3D9Child.DISABLED_PrintAdapter",
                      {"TARVEL_D3D9_CHILD=1", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"});
  EXPECT_NE(child.output.find("create=8876086a"), std::string::npos) << child.output;
  // Drawing off: no context is needed.
  pt::ExecuteDraws(false);
  // Same environment with drawing off: creation succeeds.
  child = pt::RunSelf("D3D9Child.DISABLED_PrintAdapter",
                      {"TARVEL_D3D9_CHILD=1", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"});
  EXPECT_NE(child.output.find("create=0"), std::string::npos) << child.output;
}

TEST_F(D3D9Test, CreateDeviceChecksTheParametersAgainstTheProfile) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  struct Case {
    const char* what;
    UINT width, height;
    D3DMULTISAMPLE_TYPE ms;
    DWORD quality;
    D3DSWAPEFFECT swap;
    HRESULT expected;
  } cases[] = {
      {"listed mode", 1280, 1024, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_COPY, D3D_OK},
      {"unlisted mode", 1000, 700, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_COPY, D3DERR_INVALIDCALL},
      {"4x with discard", 1024, 768, D3DMULTISAMPLE_4_SAMPLES, 0, D3DSWAPEFFECT_DISCARD, D3D_OK},
      {"multisampling needs discard", 1024, 768, D3DMULTISAMPLE_4_SAMPLES, 0, D3DSWAPEFFECT_COPY, D3DERR_INVALIDCALL},
      {"non-maskable quality 3 of 4", 1024, 768, D3DMULTISAMPLE_NONMASKABLE, 3, D3DSWAPEFFECT_DISCARD, D3D_OK},
      {"quality beyond the levels", 1024, 768, D3DMULTISAMPLE_NONMASKABLE, 4, D3DSWAPEFFECT_DISCARD,
       D3DERR_INVALIDCALL},
      {"8x not offered", 1024, 768, D3DMULTISAMPLE_8_SAMPLES, 0, D3DSWAPEFFECT_DISCARD, D3DERR_INVALIDCALL},
  };
  // Windowed is left FALSE, so each case is full-screen and is checked against the profile's modes
  // and multisample list. Multisampling also needs DISCARD, and quality must stay below the level
  // count: NONMASKABLE has 4 levels, so 3 passes and 4 fails.
  for (const Case& c : cases) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = c.width;
    pp.BackBufferHeight = c.height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.MultiSampleType = c.ms;
    pp.MultiSampleQuality = c.quality;
    pp.SwapEffect = c.swap;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), c.expected) << c.what;
    // A failed creation must leave the out pointer nullptr.
    EXPECT_EQ(device != nullptr, c.expected == D3D_OK) << c.what;
    if (device) device->Release();
  }
  // Reaching 0 shows that no failed creation kept a reference.
  EXPECT_EQ(d3d->Release(), 0u);
  EXPECT_EQ(pt::LiveD3D9Objects(), 0);
}

TEST_F(DeviceTest, ResetFailsWhileADefaultPoolResourceLives) {
  IDirect3DTexture9* managed = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DVertexBuffer9* dynamic = nullptr;
  // Only the managed texture is expected to survive Reset; the render target and dynamic buffer
  // are in the default pool.
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT,
                                        &dynamic, nullptr),
            D3D_OK);
  device_->SetRenderTarget(0, target);
  // Changed so that Reset's return to default states can be seen afterwards.
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 32;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;

  // Refused while the render target and vertex buffer are still held.
  EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "a failed reset leaves the device to reset";
  target->Release();  // still the render target: the device's own hold does not count
  // Still refused: the dynamic vertex buffer is held.
  EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
  dynamic->Release();
  IDirect3DSurface9* back = nullptr;
  // GetBackBuffer adds a reference the caller must release.
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL) << "a held back buffer blocks the reset too";
  back->Release();
  EXPECT_EQ(device_->Reset(&pp), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);

  // States are back to their defaults; the managed texture survived.
  DWORD lighting = 0;
  device_->GetRenderState(D3DRS_LIGHTING, &lighting);
  // Lighting is TRUE by default, so the FALSE set earlier is gone.
  EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
  IDirect3DSurface9* rt = nullptr;
  // GetRenderTarget adds a reference, released below.
  ASSERT_EQ(device_->GetRenderTarget(0, &rt), D3D_OK);
  D3DSURFACE_DESC desc;
  rt->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 64u);
  rt->Release();
  D3DLOCKED_RECT lr;
  // The managed texture's memory is still usable after Reset.
  EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
  managed->UnlockRect(0);
  managed->Release();
}

TEST_F(DeviceTest, LeakedResourcesKeepTheDeviceAlive) {
  IDirect3DTexture9* texture = nullptr;
  // Levels 0 asks for the full chain: 4x4, 2x2, 1x1, which is 3.
  ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  EXPECT_EQ(texture->GetLevelCount(), 3u);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
  // Created at 1, the level's reference adds 1, AddRef adds 1: 3. The next two releases bring it
  // back to 1.
  EXPECT_EQ(texture->AddRef(), 3u) << "a level's reference counts on its texture";
  texture->Release();
  level->Release();
  device_->SetTexture(0, texture);
  int live = pt::LiveD3D9Objects();
  // The returned count reaches 0 although the texture lives on, so the device's binding is not
  // part of the count the caller sees.
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(pt::LiveD3D9Objects(), live) << "bound to stage 0, the texture stays alive";
  // Unbinding frees it, one object fewer.
  device_->SetTexture(0, nullptr);
  EXPECT_EQ(pt::LiveD3D9Objects(), live - 1);

  IDirect3DIndexBuffer9* leak = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &leak, nullptr), D3D_OK);
  // The device would be at 0, but the leaked index buffer holds it.
  EXPECT_EQ(device_->Release(), 1u) << "the index buffer holds the device";
  // Freeing the buffer drops its hold, and the device goes with it.
  EXPECT_EQ(leak->Release(), 0u);
  // Cleared so TearDown doesn't release the device again.
  device_ = nullptr;
}

TEST_F(DeviceTest, LocksGiveRealMemoryWithinBounds) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  // RECT is left, top, right, bottom: the lock points at pixel (2, 3), and Pitch is still the full
  // row, 8 * 4 = 32.
  RECT r{2, 3, 4, 5};
  ASSERT_EQ(tex->LockRect(0, &lr, &r, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 32);
  // Writes the one pixel at (2, 3).
  std::memset(lr.pBits, 0xAB, 4);
  EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
  tex->UnlockRect(0);
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Row 3 times pitch 32 plus column 2 times 4 bytes: byte 104 of the whole level.
  EXPECT_EQ(static_cast<BYTE*>(lr.pBits)[3 * 32 + 2 * 4], 0xAB);
  tex->UnlockRect(0);
  RECT outside{4, 4, 9, 8};
  // right 9 is past the width of 8.
  EXPECT_EQ(tex->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
  tex->Release();

  IDirect3DTexture9* dxt = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
  ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // 16 pixels wide is 4 blocks of 4x4 pixels, each 16 bytes: 64.
  EXPECT_EQ(lr.Pitch, 64) << "four 16-byte blocks a row";
  dxt->UnlockRect(0);
  RECT unaligned{2, 0, 6, 4};
  // x 2 is not on a 4-pixel block edge.
  EXPECT_EQ(dxt->LockRect(0, &lr, &unaligned, 0), D3DERR_INVALIDCALL);
  dxt->Release();

  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  // Created with Lockable FALSE.
  EXPECT_EQ(rt->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL) << "not lockable";
  rt->Release();

  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb,
                                        nullptr),
            D3D_OK);
  void* data = nullptr;
  // Offset 60 plus 40 bytes is 100, past the 80-byte buffer; data is left untouched.
  EXPECT_EQ(vb->Lock(60, 40, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(data, nullptr);
  // Size 0 locks to the end: bytes 60 to 79, so 20 bytes are writable.
  ASSERT_EQ(vb->Lock(60, 0, &data, 0), D3D_OK);
  std::memset(data, 1, 20);
  vb->Unlock();
  vb->Release();

  // 8192 is beyond the default MaxTextureWidth of 4096; a width of 0 is refused too.
  EXPECT_EQ(device_->CreateTexture(8192, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateTexture(0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ClearFillsTheTargetWithinTheViewportAndMask) {
  IDirect3DSurface9* rt = nullptr;
  // Lockable so Pixel can read it back.
  ASSERT_EQ(device_->CreateRenderTarget(8, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, rt), D3D_OK);
  // Before SetViewport, this clear covers the whole 8x4 target, corner (7, 3) included.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 7),
            D3D_OK);
  EXPECT_EQ(Pixel(rt, 7, 3), 0xFF102030u);
  // X 2, Y 1, width 4, height 2: pixels x 2 to 5, y 1 to 2.
  D3DVIEWPORT9 vp{2, 1, 4, 2, 0, 1};
  ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
  D3DRECT rect{0, 0, 3, 8};  // cut by the viewport to x 2 to 3, y 1 to 3
  ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, 0x80FFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(Pixel(rt, 2, 1), 0x80FFFFFFu);
  EXPECT_EQ(Pixel(rt, 2, 2), 0x80FFFFFFu);
  EXPECT_EQ(Pixel(rt, 3, 1), 0xFF102030u);
  EXPECT_EQ(Pixel(rt, 2, 0), 0xFF102030u);
  EXPECT_EQ(Pixel(rt, 1, 1), 0xFF102030u);
  // With only alpha enabled, clearing to 0 zeroes alpha and keeps RGB: 0xFF102030 becomes
  // 0x00102030 at (3, 1), which is inside the viewport.
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0), D3D_OK);
  EXPECT_EQ(Pixel(rt, 3, 1), 0x00102030u) << "only alpha written";
  // Depth must lie within 0 to 1.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.5f, 0), D3DERR_INVALIDCALL);

  // Depth and stencil hold what was cleared.
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(device_->GetDepthStencilSurface(&ds), D3D_OK);
  platform::d3d9::SurfaceMemory mem;
  // Reads the depth-stencil memory directly, since the surface isn't locked.
  ASSERT_TRUE(platform::d3d9::GetSurfaceMemory(ds, &mem));
  uint32_t depth;
  std::memcpy(&depth, mem.bits, 4);
  // Depth 1.0 fills the top 24 bits with 0xFFFFFF and stencil 7 is the low byte.
  EXPECT_EQ(depth, 0xFFFFFF07u);
  // Depth alone keeps the stencil, stencil alone keeps the depth, each only inside
  // the viewport (x 2 to 5, y 1 to 2).
  auto depthAt = [&](UINT x, UINT y) {
    uint32_t v;
    std::memcpy(&v, mem.bits + static_cast<size_t>(y) * mem.pitch + static_cast<size_t>(x) * 4, 4);
    return v;
  };
  // Depth 0.5 becomes 0x800000 in the top 24 bits; the stencil byte 07 is kept.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 3), D3D_OK);
  ASSERT_TRUE(platform::d3d9::GetSurfaceMemory(ds, &mem));
  EXPECT_EQ(depthAt(2, 1), 0x80000007u);
  EXPECT_EQ(depthAt(5, 2), 0x80000007u);
  EXPECT_EQ(depthAt(1, 1), 0xFFFFFF07u);
  EXPECT_EQ(depthAt(2, 3), 0xFFFFFF07u);
  // Only the low 8 bits of 0x1A5 are stored, 0xA5; depth 0x800000 is kept. (6, 2) is outside the
  // viewport and keeps the first clear.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x1A5), D3D_OK);
  ASSERT_TRUE(platform::d3d9::GetSurfaceMemory(ds, &mem));
  EXPECT_EQ(depthAt(3, 2), 0x800000A5u);
  EXPECT_EQ(depthAt(6, 2), 0xFFFFFF07u);
  ds->Release();
  rt->Release();
}

TEST_F(DeviceTest, PresentShowsTheBackBufferAndFailsWhileLost) {
  // A see-through back buffer reaches the screen opaque.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Present is refused between BeginScene and EndScene; EndScene without a scene is refused too.
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL) << "inside a scene";
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Counts only presents that succeeded.
  EXPECT_EQ(pt::PresentCount(), 1);
  IDirect3DSurface9* shot = nullptr;
  // A scratch surface the size of the back buffer receives the front buffer copy.
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &shot, nullptr), D3D_OK);
  ASSERT_EQ(device_->GetFrontBufferData(0, shot), D3D_OK);
  EXPECT_EQ(Pixel(shot, 63, 31), 0xFF336699u);
  shot->Release();
  pt::SetCooperativeLevel(D3DERR_DEVICELOST);
  // While lost, Present fails and the count stays at 1.
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(pt::PresentCount(), 1);
}

TEST_F(DeviceTest, StretchRectConvertsAndFilters) {
  IDirect3DSurface9 *src = nullptr, *dst = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(2, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &src, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateRenderTarget(4, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &dst, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
  const uint32_t pixels[2] = {0x00000000, 0x00FFFFFF};  // X8: the unused byte is ignored
  std::memcpy(lr.pBits, pixels, 8);
  src->UnlockRect();
  // Linear weights across the two texels: x 0.25 is a quarter of the way to white, 0.25 * 255 =
  // 63.75, giving 0x40; x 0.75 gives 191.25, giving 0xBF. Ends clamp to the edge texels. Alpha
  // comes out 0xFF from the X8 source.
  ASSERT_EQ(device_->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_LINEAR), D3D_OK);
  // Destination centres 0.5 … 3.5 fall on source x −0.25, 0.25, 0.75, 1.25.
  EXPECT_EQ(Pixel(dst, 0, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(dst, 1, 0), 0xFF404040u);
  EXPECT_EQ(Pixel(dst, 2, 0), 0xFFBFBFBFu);
  EXPECT_EQ(Pixel(dst, 3, 0), 0xFFFFFFFFu);
  // Point sampling picks the texel under each centre: x 0.25 is black and x 0.75 is white.
  ASSERT_EQ(device_->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT), D3D_OK);
  EXPECT_EQ(Pixel(dst, 1, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(dst, 2, 0), 0xFFFFFFFFu);
  RECT bad{0, 0, 3, 1};
  // right 3 is past the 2-pixel source.
  EXPECT_EQ(device_->StretchRect(src, &bad, dst, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  src->Release();
  dst->Release();
}

TEST_F(DeviceTest, DrawsNeedASceneAndAreRecordedWithWhatIsBound) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* tex = nullptr;
  // Stride 28 and 4 vertices: 112 bytes.
  ASSERT_EQ(device_->CreateVertexBuffer(4 * 28, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  pt::RecordDraws(true);
  device_->SetFVF(0x144);
  device_->SetStreamSource(0, vb, 0, 28);
  device_->SetTexture(1, tex);
  // Draws are refused outside a scene and aren't recorded.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "outside a scene";
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  // Tags the following draws with this technique and pass until it is called again.
  platform::d3d9::SetEffectPass(device_, "image_basic", 1);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  platform::d3d9::SetEffectPass(device_, nullptr, 0);
  // Starting at vertex 1, a 2-triangle strip needs vertices 1 to 4, past the 4 in the buffer.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL) << "past the buffer";
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL) << "no indices";
  device_->SetIndices(ib);
  // 2 triangles need 6 indices, 12 bytes, exactly the buffer.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  // Starting at index 1 needs indices 1 to 6, one past the end.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 1, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // Present ends frame 0; the next draw goes to frame 1.
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);

  auto frame0 = pt::RecordedDraws(0);
  // Only the two draws that succeeded are recorded.
  ASSERT_EQ(frame0.size(), 2u);
  EXPECT_EQ(frame0[0].call, pt::DrawCall::Primitive);
  EXPECT_EQ(frame0[0].primitiveType, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(frame0[0].primitiveCount, 2u);
  EXPECT_EQ(frame0[0].fvf, 0x144u);
  EXPECT_EQ(frame0[0].stream0, vb);
  EXPECT_EQ(frame0[0].stream0Stride, 28u);
  EXPECT_EQ(frame0[0].textures[1], tex);
  EXPECT_EQ(frame0[0].technique, "image_basic");
  EXPECT_EQ(frame0[0].pass, 1);
  EXPECT_EQ(frame0[1].call, pt::DrawCall::IndexedPrimitive);
  EXPECT_EQ(frame0[1].indices, ib);
  // SetEffectPass with nullptr clears the technique to empty.
  EXPECT_EQ(frame0[1].technique, "");
  EXPECT_EQ(pt::RecordedDraws(1).size(), 1u);
  pt::RecordDraws(false);
  // Turning recording off drops what was recorded.
  EXPECT_TRUE(pt::RecordedDraws().empty());
  vb->Release();
  ib->Release();
  tex->Release();
}

// What a child's test reads of the frames it cannot record in process.
TEST_F(DeviceTest, RecordSettingReportsEachFramesDrawsAndTechniques) {
  const std::string report = work_ + "/d3d9.report";
  // Records through settings, which a child process sees, instead of the in-process record.
  pt::SetSetting("d3d9.report", report);
  pt::SetSetting("d3d9.record", "1");
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(4 * 28, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  device_->SetFVF(0x144);
  device_->SetStreamSource(0, vb, 0, 28);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "outside a scene";
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // nullptr draws with no technique.
  for (const char* technique : {"scenery_lit", "ui_invbar", "scenery_lit", static_cast<const char*>(nullptr)}) {
    platform::d3d9::SetEffectPass(device_, technique, 0);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  }
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL) << "past the buffer";
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const std::string program = pt::ProgramName();
  // One line per Present, frames counted from 1: successful draws only (4, not the 2 refused),
  // then each technique once in first-seen order; the second Present had no draws.
  EXPECT_EQ(pt::ReadText(report), program + ": frame 1 draws=4 scenery_lit ui_invbar\n" + program +
                                      ": frame 2 draws=0\n");
  EXPECT_TRUE(pt::RecordedDraws().empty()) << "the in-process record stays off";
  vb->Release();
}

TEST_F(DeviceTest, GammaRampAndStatesAreKept) {
  D3DGAMMARAMP ramp;
  device_->GetGammaRamp(0, &ramp);
  // The identity ramp ends at 0xFFFF.
  EXPECT_EQ(ramp.red[255], 0xFFFFu) << "identity ramp at start";
  // Entry i gets (i / 2) * 256, so entry 255 gets 127 * 256 = 32512.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>((i / 2) * 256);
  device_->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
  D3DGAMMARAMP back;
  device_->GetGammaRamp(0, &back);
  EXPECT_EQ(back.blue[255], 127 * 256);

  D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                  {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
                                  D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
  UINT n = 0;
  // A null buffer asks only for the count, which includes the D3DDECL_END element: 3.
  decl->GetDeclaration(nullptr, &n);
  EXPECT_EQ(n, 3u);
  device_->SetVertexDeclaration(decl);
  // Released right after Set: the device's hold keeps it alive, so the pointer compared below is
  // still valid.
  decl->Release();
  IDirect3DVertexDeclaration9* got = nullptr;
  // GetVertexDeclaration adds a reference, released below.
  device_->GetVertexDeclaration(&got);
  EXPECT_EQ(got, decl);
  got->Release();

  D3DMATRIX m{};
  m._11 = 2;
  device_->SetTransform(D3DTS_VIEW, &m);
  D3DMATRIX out;
  device_->GetTransform(D3DTS_VIEW, &out);
  EXPECT_EQ(out._11, 2.0f);
  device_->GetTransform(D3DTS_WORLD, &out);
  EXPECT_EQ(out._44, 1.0f) << "identity by default";
  EXPECT_EQ(device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
  DWORD v = 0;
  device_->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_LINEAR));
  // Sampler 99 is out of range.
  EXPECT_EQ(device_->SetSamplerState(99, D3DSAMP_MINFILTER, 0), D3DERR_INVALIDCALL);
}

TEST(DxErrTest, NamesAndDescribesCodes) {
  struct Case {
    HRESULT hr;
    const char* name;
  } cases[] = {
      {D3D_OK, "S_OK"},
      {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
      {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
      {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
      {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
      {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_FAIL, "E_FAIL"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {static_cast<HRESULT>(0x88760B59u), "D3DXERR_INVALIDDATA"},
      // Every other code the Direct3D and D3DX layers return.
      {S_FALSE, "S_FALSE"},
      {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
      {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
  };
  for (const Case& c : cases) {
    // Each listed code must have a name and a description other than "n/a".
    EXPECT_STREQ(DXGetErrorStringA(c.hr), c.name);
    EXPECT_STRNE(DXGetErrorDescriptionA(c.hr), "n/a") << c.name;
  }
  // An unknown code is named "Unknown" and described as "n/a".
  EXPECT_STREQ(DXGetErrorStringA(static_cast<HRESULT>(0x12345678)), "Unknown");
  EXPECT_STREQ(DXGetErrorDescriptionA(static_cast<HRESULT>(0x12345678)), "n/a");
}

}  // namespace
