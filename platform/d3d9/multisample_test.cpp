// Multisampled surfaces drawn on OpenGL and resolved where a single-sample
// picture is read, and the gamma ramp applied to what the window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testing.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace pt = platform::testing;

namespace {

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr D3DCOLOR kBackground = 0xFF000000u, kInk = 0xFFFFFFFFu;

struct Size {
  UINT width, height;
};

class MultisampleTest : public pt::PlatformTest {
 protected:
  UINT width_ = 32, height_ = 24;  // of the back buffer
  void SetUp() override {
    PlatformTest::SetUp();
    pt::ResetD3D9();
    pt::ExecuteDraws(true);
    pt::AdapterProfile p = pt::DefaultAdapterProfile();
    pt::SetAdapterProfile(p);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
  }
  void TearDown() override {
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    EXPECT_EQ(pt::LiveD3D9Objects(), 0);
    pt::ResetD3D9();
    PlatformTest::TearDown();
  }
  HRESULT Create(D3DMULTISAMPLE_TYPE ms, HWND window = nullptr) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width_;
    pp.BackBufferHeight = height_;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.MultiSampleType = ms;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    HRESULT hr = d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device_);
    if (hr == D3D_OK) device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    return hr;
  }
  // A multisampled depth surface of the device's kind, as the engine makes its own.
  IDirect3DSurface9* Depth(D3DMULTISAMPLE_TYPE ms) {
    IDirect3DSurface9* depth = nullptr;
    EXPECT_EQ(device_->CreateDepthStencilSurface(width_, height_, D3DFMT_D24S8, ms, 0, TRUE, &depth, nullptr), D3D_OK);
    return depth;
  }
  // White triangle with a shallow diagonal edge over black: (0,2) (31,20) (0,20).
  void DrawWedge() {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | (depthBound_ ? D3DCLEAR_ZBUFFER : 0), kBackground, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->SetFVF(kScreenFvf);
    const ScreenVertex wedge[3] = {{0.0f, 2.0f, 0.5f, 1.0f, kInk}, {31.0f, 20.0f, 0.5f, 1.0f, kInk},
                                   {0.0f, 20.0f, 0.5f, 1.0f, kInk}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, wedge, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }
  std::vector<uint32_t> Read(IDirect3DSurface9* plain) {
    D3DLOCKED_RECT lr;
    EXPECT_EQ(plain->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> out(width_ * height_);
    for (UINT y = 0; y < height_; ++y) std::memcpy(&out[y * width_], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, width_ * 4);
    plain->UnlockRect();
    return out;
  }
  std::vector<uint32_t> Screen() {
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(width_, height_, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(device_->GetFrontBufferData(0, copy), D3D_OK);
    std::vector<uint32_t> out = Read(copy);
    copy->Release();
    return out;
  }
  static int PartlyCovered(const std::vector<uint32_t>& pixels) {
    int n = 0;
    for (uint32_t p : pixels) n += p != kBackground && p != kInk;
    return n;
  }
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  bool depthBound_ = false;
};

// An edge at four samples leaves grey pixels along it; at one sample, or
// with multisampling turned off by the render state, every pixel is
// covered or not, and the picture is the single-sample one exactly.
// Whole frames are resolved and ramped: at the engine's screen and another.
class MultisampleSizeTest : public MultisampleTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    width_ = GetParam().width;
    height_ = GetParam().height;
    MultisampleTest::SetUp();
  }
};
INSTANTIATE_TEST_SUITE_P(Screens, MultisampleSizeTest, ::testing::Values(Size{32, 24}, Size{1024, 768}));

TEST_P(MultisampleSizeTest, DiagonalEdgeIsSmoothedOnlyWithSamplesAndTheStateOn) {
  ASSERT_EQ(Create(D3DMULTISAMPLE_NONE), D3D_OK);
  DrawWedge();
  const std::vector<uint32_t> single = Screen();
  EXPECT_EQ(PartlyCovered(single), 0);
  device_->Release();
  device_ = nullptr;

  ASSERT_EQ(Create(D3DMULTISAMPLE_4_SAMPLES), D3D_OK);
  IDirect3DSurface9* depth = Depth(D3DMULTISAMPLE_4_SAMPLES);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  depthBound_ = true;
  DrawWedge();
  const std::vector<uint32_t> smooth = Screen();
  // About one partly covered pixel per column along the edge, and the
  // pixels well inside and outside the wedge as before.
  EXPECT_GE(PartlyCovered(smooth), 20);
  EXPECT_EQ(smooth[18 * width_ + 2], kInk);
  EXPECT_EQ(smooth[4 * width_ + 28], kBackground);
  for (uint32_t p : smooth) {
    if (p != kBackground && p != kInk) {
      // Grey: the same share of white in each channel.
      EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
      EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    }
  }

  device_->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  DrawWedge();
  EXPECT_EQ(Screen(), single);
  depth->Release();
}

// A StretchRect from a multisampled target, and the screenshot's read of
// the front buffer, give the resolved picture; what Direct3D refuses on a
// multisampled surface (a lock, GetRenderTargetData) is refused here too.
TEST_F(MultisampleTest, MultisampledTargetsResolveWhereTheyAreRead) {
  ASSERT_EQ(Create(D3DMULTISAMPLE_4_SAMPLES), D3D_OK);
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(width_, height_, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE, &target,
                                        nullptr),
            D3D_OK);
  IDirect3DSurface9* depth = Depth(D3DMULTISAMPLE_4_SAMPLES);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
  depthBound_ = true;
  DrawWedge();

  D3DLOCKED_RECT lr;
  EXPECT_EQ(target->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // asked lockable, made without
  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(width_, height_, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr),
            D3D_OK);
  EXPECT_EQ(device_->GetRenderTargetData(target, plain), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->GetRenderTargetData(back, plain), D3DERR_INVALIDCALL);

  // Into a single-sample texture, as the post-processing chain copies.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(width_, height_, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &texture, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(device_->StretchRect(target, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
  EXPECT_EQ(device_->StretchRect(level, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->GetRenderTargetData(level, plain), D3D_OK);
  const std::vector<uint32_t> copied = Read(plain);
  EXPECT_GE(PartlyCovered(copied), 20);

  // The same drawing in the multisampled back buffer presents the same picture.
  ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
  DrawWedge();
  EXPECT_EQ(Screen(), copied);

  level->Release();
  texture->Release();
  plain->Release();
  back->Release();
  depth->Release();
  target->Release();
}

// A surface that was written by the CPU (a ColorFill) and drawn over keeps
// both: the fill reaches every sample.
TEST_F(MultisampleTest, FillsReachEverySample) {
  ASSERT_EQ(Create(D3DMULTISAMPLE_4_SAMPLES), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device_->ColorFill(back, nullptr, 0xFF3060C0u), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  device_->SetFVF(kScreenFvf);
  const ScreenVertex corner[3] = {{-1.0f, -1.0f, 0.5f, 1.0f, kInk}, {8.0f, -1.0f, 0.5f, 1.0f, kInk},
                                  {-1.0f, 8.0f, 0.5f, 1.0f, kInk}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, corner, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  const std::vector<uint32_t> s = Screen();
  EXPECT_EQ(s[width_ + 1], kInk);
  EXPECT_EQ(s[width_ * height_ - 1], 0xFF3060C0u);
  // Along the edge the fill and the ink share pixels.
  EXPECT_NE(s[4 * width_ + 3], kInk);
  EXPECT_NE(s[4 * width_ + 3], 0xFF3060C0u);
  back->Release();
}

// The adapter offers a count only when the driver draws with it: a
// profile that claims 16 samples is not believed.
TEST_F(MultisampleTest, TheAdapterOffersOnlyWhatTheDriverDraws) {
  pt::AdapterProfile p = pt::DefaultAdapterProfile();
  p.multiSample = {{D3DMULTISAMPLE_4_SAMPLES, 1}, {static_cast<D3DMULTISAMPLE_TYPE>(16), 1},
                   {D3DMULTISAMPLE_NONMASKABLE, 8}};
  pt::SetAdapterProfile(p);
  DWORD quality = 0;
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_4_SAMPLES,
                                             &quality),
            D3D_OK);
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE,
                                             static_cast<D3DMULTISAMPLE_TYPE>(16), &quality),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(Create(static_cast<D3DMULTISAMPLE_TYPE>(16)), D3DERR_INVALIDCALL);
  // Non-maskable levels are the driver's counts, fewer than the eight claimed.
  ASSERT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_NONMASKABLE,
                                             &quality),
            D3D_OK);
  EXPECT_GE(quality, 1u);
  EXPECT_LT(quality, 8u);
}

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The ramp changes what the window is handed, by lookup of each channel's
// top byte; the front buffer (screenshots, thumbnails) keeps what was drawn.
TEST_P(MultisampleSizeTest, GammaRampReachesTheWindowButNotTheFrontBuffer) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = "GammaTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND window = CreateWindowExA(0, "GammaTest", "", WS_POPUP, 0, 0, width_, height_, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Create(D3DMULTISAMPLE_NONE, window), D3D_OK);
  constexpr D3DCOLOR kDrawn = 0xFF4080C0u;
  auto present = [&](const D3DGAMMARAMP& ramp) {
    device_->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kDrawn, 1.0f, 0), D3D_OK);
    EXPECT_EQ(Screen()[5], kDrawn);
    return pt::WindowPixels(window).At(3, 2);
  };
  D3DGAMMARAMP ramp{};
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>(i * 257);
  EXPECT_EQ(present(ramp), 0x4080C0u);
  // Brighter: each entry lifted by its own curve; red inverted, green
  // doubled (clamped), blue halved.
  for (int i = 0; i < 256; ++i) {
    ramp.red[i] = static_cast<WORD>((255 - i) * 257);
    ramp.green[i] = static_cast<WORD>(std::min(255, 2 * i) * 257);
    ramp.blue[i] = static_cast<WORD>(i / 2 * 257 + 0x80);
  }
  EXPECT_EQ(present(ramp), 0xBFFF60u);
  D3DGAMMARAMP back{};
  device_->GetGammaRamp(0, &back);
  EXPECT_EQ(std::memcmp(&back, &ramp, sizeof ramp), 0);
  DestroyWindow(window);
}

}  // namespace
