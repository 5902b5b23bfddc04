/*
 * Tests the device setup in cTarvelGraphics on a simulated D3D9 platform layer (pt) that can
 * refuse modes, multisample levels, depth formats or device creation, and can report the device
 * lost. Each test sets the adapter profile and the configuration first, since Initialize reads
 * both. It then reads back what Initialize, a reset, a pass or a screenshot left behind: present
 * parameters, screen scales, render states, log lines, window size, gamma ramp, fatal texts,
 * counts of live D3D9 objects and the bitmap file. RebuildEngine between cases keeps one case's
 * device and settings from leaking into the next.
 */
#include "engine/render/graphics.h"

#include <filesystem>
#include <string>

#include "engine/render/image.h"
#include "engine/render/render_test_support.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace fs = std::filesystem;
namespace pt = platform::testing;

namespace {

class GraphicsTest : public RenderTest {
protected:
    // Every test uses the engine's one renderer, so the state checked is the state the engine
    // itself draws with.
    static cTarvelGraphics& Graphics() { return gTarvel.mGraphics; }

    // The graphics step alone, on the configuration as the test set it
    // (1024 x 768 when it set no screen mode).
    void InitializeGraphics()
    {
        // A ScreenRes of zero means no mode was set. 0x04000300 is the code the device test pairs
        // with 1024 x 768.
        if (gTarvel.mConfig.ScreenRes == 0)
            gTarvel.mConfig.ScreenRes = 0x04000300;
        gInstance = GetModuleHandleA(nullptr);
        // The window has to exist and be handed to the engine before Initialize, which sizes it.
        // The device test checks its outer rectangle.
        gTarvel.CreateMainWindow();
        gTarvel.mWindow = gMainWindow;
        // ASSERT_EQ inside a void helper leaves only this helper. The calling test goes on, so a
        // failed start shows up again as failed field checks.
        ASSERT_EQ(Graphics().Initialize(), 0);
    }

    static DWORD RenderState(D3DRENDERSTATETYPE state)
    {
        // The getter has to overwrite this preset. A query that does nothing therefore shows up as
        // a mismatch and not as a plausible zero.
        DWORD value = 0xDEADBEEF;
        Graphics().mDevice->GetRenderState(state, &value);
        return value;
    }

    // These are the fixed states Initialize sets. They are checked again after a reset, which has
    // to set them anew, and the bound depth surface has to be the renderer's own.
    static void ExpectFixedStates()
    {
        EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u);
        EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);
        EXPECT_EQ(RenderState(D3DRS_ZFUNC), DWORD(D3DCMP_LESS));
        EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 1u);
        EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));
        EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 4u);
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
        EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
        DWORD op = 0;
        Graphics().mDevice->GetTextureStageState(0, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, DWORD(D3DTOP_MODULATE));
        DWORD filter = 0;
        Graphics().mDevice->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
        EXPECT_EQ(filter, DWORD(D3DTEXF_LINEAR));
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(Graphics().mDevice->GetDepthStencilSurface(&depth), D3D_OK);
        EXPECT_EQ(depth, Graphics().mDepthStencil);
        // GetDepthStencilSurface adds a reference. Releasing it keeps the live-object counts in
        // the other tests exact.
        depth->Release();
    }
};

// Cases worked through: 0x05000400 gives 1280 x 1024, so scaleX is 1280 / 1024 = 1.25 and scaleY
// is 1024 / 768. The 512-row reference scene becomes 512 * 1024 / 768 = 682.67, truncated to 682.
// Only a width of 1024 counts as exact. Antialiasing 0 keeps the COPY swap effect, and any level
// switches to DISCARD. When 4x is refused, the profile's three non-maskable levels give level 3
// with quality 2.
TEST_F(GraphicsTest, DeviceFollowsTheConfiguration)
{
    struct Case {
        uint32_t screenRes;
        uint32_t antialiasing;
        bool refuseFour;           // the profile offers no 4x, but 3 non-maskable levels
        int width, height;
        float scaleX, scaleY;
        int sceneWidth, sceneHeight;
        bool exact;
        int level;
        D3DMULTISAMPLE_TYPE type;
        DWORD quality;
        D3DSWAPEFFECT swap;
    };
    const Case cases[] = {
        {0x04000300, 0, false, 1024, 768, 1.0f, 1.0f, 1024, 512, true, 0, D3DMULTISAMPLE_NONE, 0,
         D3DSWAPEFFECT_COPY},
        {0x05000400, 2, false, 1280, 1024, 1.25f, 1024.0f / 768.0f, 1280, 682, false, 2,
         D3DMULTISAMPLE_2_SAMPLES, 0, D3DSWAPEFFECT_DISCARD},
        {0x04000300, 4, true, 1024, 768, 1.0f, 1.0f, 1024, 512, true, 3, D3DMULTISAMPLE_NONMASKABLE, 2,
         D3DSWAPEFFECT_DISCARD},
        {0x04000300, 4, false, 1024, 768, 1.0f, 1.0f, 1024, 512, true, 4, D3DMULTISAMPLE_4_SAMPLES, 0,
         D3DSWAPEFFECT_DISCARD},
    };
    for (const Case& c : cases) {
        RebuildEngine();
        pt::AdapterProfile profile = pt::DefaultAdapterProfile();
        if (c.refuseFour)
            profile.multiSample = {{D3DMULTISAMPLE_2_SAMPLES, 1}, {D3DMULTISAMPLE_NONMASKABLE, 3}};
        pt::SetAdapterProfile(profile);
        gTarvel.mConfig.ScreenRes = c.screenRes;
        gTarvel.mConfig.Antialiasing = c.antialiasing;
        // Only the log written by this Initialize is compared, because earlier cases append to the
        // same log.
        const size_t before = Log().size();
        InitializeGraphics();
        const cTarvelGraphics& g = Graphics();
        EXPECT_EQ(g.mWidth, c.width);
        EXPECT_EQ(g.mHeight, c.height);
        EXPECT_FLOAT_EQ(g.mScaleX, c.scaleX);
        EXPECT_FLOAT_EQ(g.mScaleY, c.scaleY);
        EXPECT_EQ(g.mScenePixelWidth, c.sceneWidth);
        EXPECT_EQ(g.mScenePixelHeight, c.sceneHeight);
        EXPECT_EQ(g.mExact1024, c.exact);
        EXPECT_EQ(g.mAntialiasing, c.level);
        EXPECT_EQ(g.mPresentParameters.MultiSampleType, c.type);
        EXPECT_EQ(g.mPresentParameters.MultiSampleQuality, c.quality);
        EXPECT_EQ(g.mPresentParameters.SwapEffect, c.swap);
        EXPECT_EQ(g.mPresentParameters.BackBufferFormat, D3DFMT_A8R8G8B8);
        EXPECT_EQ(g.mPresentParameters.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
        // Half a pixel in texture units, for example -0.5 / 1024.
        EXPECT_FLOAT_EQ(g.mTexelOffsetX, -0.5f / float(c.width));
        const std::string expected = "Initializing graphics...\nScreen resolution is " + std::to_string(c.width) +
                                     " x " + std::to_string(c.height) + ".\nDepth/Stencil Buffer is D24S8.\n" +
                                     "AntiAliasing is " + std::to_string(c.level) + ".\n";
        EXPECT_EQ(Log().substr(before, expected.size()), expected);
        RECT window{};
        GetWindowRect(gMainWindow, &window);
        // The outer window is 6 pixels wider and 44 taller than the client size, for example 1030
        // x 812 at 1024 x 768.
        EXPECT_EQ(window.right - window.left, c.width + 6);
        EXPECT_EQ(window.bottom - window.top, c.height + 44);
        ExpectFixedStates();
    }
}

TEST_F(GraphicsTest, PostEffectsDecideTheRenderTargets)
{
    // With post effects on, the post-processing surface grows to powers of two: 1280 x 1024 needs
    // 2048 x 1024. With them off, it stays at the screen size and the temporary target and post
    // texture are never made.
    for (uint32_t post : {1u, 0u}) {
        RebuildEngine();
        gTarvel.mConfig.ScreenRes = 0x05000400;
        gTarvel.mConfig.PostEffects = post;
        const size_t before = Log().size();
        InitializeGraphics();
        const cTarvelGraphics& g = Graphics();
        EXPECT_EQ(g.mTempTarget != nullptr, post != 0);
        EXPECT_EQ(g.mPostTexture != nullptr, post != 0);
        const int w = post ? 2048 : 1280, h = post ? 1024 : 1024;
        EXPECT_EQ(g.mPostWidth, w);
        EXPECT_EQ(g.mPostHeight, h);
        const std::string line = "PostProcess Surface is " + std::to_string(w) + " x " + std::to_string(h) + ".\n";
        EXPECT_NE(Log().find(line, before), std::string::npos);
    }
}

TEST_F(GraphicsTest, GammaRampFromTheSetting)
{
    struct Case {
        uint32_t gamma;
        int index;
        WORD entry;
    };
    // The factor runs from 0.5 at setting 0 to 1.5 at 255. At 1.5, level 169 gives 253.5, kept as
    // 253, and level 170 reaches 255.
    const Case cases[] = {
        {0, 255, 127 * 256},   // factor 0.5
        {255, 170, 255 * 256}, // factor 1.5: 255 from 170 on
        {255, 169, 253 * 256},
        {127, 255, 254 * 256}, // factor 0.998...
        {127, 1, 0},
        // Hand-edited settings: every level above black is white, none wraps.
        {0x7FFFFFFF, 255, 255 * 256},
        {0x80000000, 1, 255 * 256},
        {0xFFFFFFFF, 255, 255 * 256},
        {0xFFFFFFFF, 0, 0},
    };
    // One device serves every case, because ApplyGamma rewrites the whole ramp each time.
    InitializeGraphics();
    for (const Case& c : cases) {
        gTarvel.mConfig.Gamma = c.gamma;
        Graphics().ApplyGamma();
        D3DGAMMARAMP ramp{};
        Graphics().mDevice->GetGammaRamp(0, &ramp);
        EXPECT_EQ(ramp.red[c.index], c.entry) << c.gamma << " " << c.index;
        EXPECT_EQ(ramp.blue[c.index], c.entry);
    }
}

TEST_F(GraphicsTest, FailuresAreFatalWithTheirTexts)
{
    struct Case {
        const char* name;
        void (*setUp)();
        const char* message;
    };
    const Case cases[] = {
        {"creation", [] { pt::FailCreateDevice(D3DERR_NOTAVAILABLE); }, "Direct3D initialization failed."},
        {"depth format",
         [] {
             pt::AdapterProfile profile = pt::DefaultAdapterProfile();
             profile.depthFormats = {D3DFMT_D16};
             pt::SetAdapterProfile(profile);
         },
         "Direct3D initialization failed. No appropriate Depth/Stencil-Buffer-Format found."},
        {"no such mode", [] { gTarvel.mConfig.ScreenRes = 0x01230045; }, "Direct3D initialization failed."},
    };
    for (const Case& c : cases) {
        RebuildEngine();
        // Each case starts from a fresh simulated D3D9 before its own failure is set up.
        pt::ResetD3D9();
        c.setUp();
        // CatchFatalError returns the fatal text in place of ending the process.
        const std::string text = CatchFatalError([&] { InitializeGraphics(); });
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        // Every fatal text carries the function name given to the fatal call as well as its
        // message.
        EXPECT_NE(text.find("cTarvelGraphics::cTarvelGraphics"), std::string::npos) << text;
    }
    // A mode the adapter does not list is refused before the window takes
    // its size (a hand-edited 65535 x 65535 would make a window of
    // gigabytes), with the device's own error for it.
    const pt::WindowState window = pt::GetWindowState(gMainWindow);
    EXPECT_EQ(window.width, 1024);
    EXPECT_EQ(window.height, 768);
}

TEST_F(GraphicsTest, LostDeviceIsResetWithEveryDefaultPoolObjectRebuilt)
{
    // StartWith(nullptr) runs the engine's start, so the splash picture is on screen when the
    // device is lost.
    StartWith(nullptr);
    // The effect and the device's bindings hold the splash picture's
    // texture and quad until told otherwise; a reset drops the bindings.
    IDirect3DDevice9* device = Graphics().mDevice;
    gTarvel.mShaders.SetTexture(&gTarvel.mShaders.mNamed[0], "tex", nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    for (DWORD stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);
    // The baseline is counted after the splash bindings are dropped, so a full rebuild has to come
    // back to exactly this number.
    const int live = pt::LiveD3D9Objects();
    // The states go back to their defaults on reset; ours must be set again.
    device->SetRenderState(D3DRS_ALPHAREF, 99);

    // While the device is only lost, a pass must not try a reset.
    pt::SetCooperativeLevel(D3DERR_DEVICELOST);
    gTarvel.RunPass();
    EXPECT_EQ(pt::DeviceResetCount(), 0);
    // Once the device can be reset, one pass resets it exactly once.
    pt::SetCooperativeLevel(D3DERR_DEVICENOTRESET);
    gTarvel.RunPass();
    EXPECT_EQ(pt::DeviceResetCount(), 1);
    // The reset succeeded only because nothing of the default pool was kept.
    EXPECT_EQ(pt::CooperativeLevel(), D3D_OK);
    EXPECT_NE(Graphics().mTempTarget, nullptr);
    EXPECT_NE(Graphics().mPostSurface, nullptr);
    EXPECT_NE(Graphics().mBackBuffer, nullptr);
    ExpectFixedStates();
    // Each default-pool object released for the reset was made again exactly once: none is leaked
    // and none is missing.
    EXPECT_EQ(pt::LiveD3D9Objects(), live);
    ID3DXEffect* effect = gTarvel.mShaders.mNamed[0].shader->mEffect;
    // The shared effect was not left in its lost state after the reset.
    EXPECT_EQ(pt::EffectState(effect).lostCount, 0);

    // A reset that fails leaves the objects released until a later pass.
    IDirect3DSurface9* held = nullptr;
    // Render targets always live in the default pool. Holding one outside the renderer makes the
    // simulated reset fail.
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &held, nullptr),
              D3D_OK);
    pt::SetCooperativeLevel(D3DERR_DEVICENOTRESET);
    gTarvel.RunPass();
    // After the failed reset, the renderer's own default-pool objects stay released (null) rather
    // than being rebuilt on a device that was not reset.
    EXPECT_EQ(Graphics().mTempTarget, nullptr);
    EXPECT_EQ(pt::CooperativeLevel(), D3DERR_DEVICENOTRESET);
    // With the outside target gone, the next pass resets the device and restores the same object
    // count.
    held->Release();
    gTarvel.RunPass();
    EXPECT_EQ(pt::CooperativeLevel(), D3D_OK);
    EXPECT_NE(Graphics().mTempTarget, nullptr);
    EXPECT_EQ(pt::LiveD3D9Objects(), live);
}

TEST_F(GraphicsTest, StartScreenIsDrawnOnceAndShutdownLeavesNothing)
{
    pt::RecordDraws(true);
    StartWith(nullptr);
    const std::vector<pt::DrawRecord> draws = pt::RecordedDraws();
    // The start screen is one draw with the image_basic technique: a two-triangle strip into the
    // back buffer, presented once.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].technique, "image_basic");
    EXPECT_EQ(draws[0].primitiveType, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draws[0].renderTarget, Graphics().mBackBuffer);
    EXPECT_EQ(pt::PresentCount(), 1);

    // Shutdown releases every D3D9 and D3DX object, including the effect library's.
    gTarvel.Shutdown();
    EXPECT_EQ(pt::LiveD3D9Objects(), 0);
    EXPECT_EQ(pt::LiveD3DX9Objects(), 0);
}

// The screenshot is the front buffer as a bitmap of the screen's size.
// Until the device draws for real, what it can be known to hold is what a
// clear put there: the whole frame in one colour and a band at the top in
// another, so a picture stored upside down shows too.
TEST_F(GraphicsTest, ScreenshotIsThePresentedFrameAtTheScreenSize)
{
    const struct {
        DWORD screenRes;
        int32_t width, height;
    } cases[] = {{0x04000300, 1024, 768}, {0x05000400, 1280, 1024}};
    constexpr D3DCOLOR kFrame = 0xFF336699u;
    constexpr D3DCOLOR kBand = 0xFFCC2211u;
    constexpr LONG kBandRows = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        RebuildEngine();
        gTarvel.mConfig.ScreenRes = c.screenRes;
        InitializeGraphics();
        IDirect3DDevice9* device = Graphics().mDevice;
        device->SetRenderTarget(0, Graphics().mBackBuffer);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kFrame, 1.0f, 0);
        const D3DRECT band{0, 0, c.width, kBandRows};
        device->Clear(1, &band, D3DCLEAR_TARGET, kBand, 1.0f, 0);
        device->EndScene();
        // Present copies the back buffer to the front, which is where the screenshot is taken
        // from.
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // What is drawn after the present is not in the picture.
        device->BeginScene();
        // This clear only reaches the back buffer, so a screenshot that showed it would have read
        // the wrong surface.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->EndScene();

        Graphics().SaveScreenshot("shot.bmp");
        const std::string file = ReadFileText(WorkDir() / "shot.bmp");
        // A bitmap begins with a 14-byte file header and a 40-byte info header, 54 bytes in all.
        ASSERT_GE(file.size(), 54u);
        // Header fields are little-endian, so they are assembled byte by byte whatever the host
        // order.
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
                   uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
        };
        ASSERT_EQ(file.substr(0, 2), "BM");
        // Width is at offset 18, height at 22, bit count at 28 and the pixel-data offset at 10.
        EXPECT_EQ(u32(18), uint32_t(c.width));
        // A positive height marks rows stored from the bottom up.
        EXPECT_EQ(u32(22), uint32_t(c.height)) << "bottom-up rows";
        const uint32_t bits = u32(28) & 0xFFFF;
        ASSERT_TRUE(bits == 24 || bits == 32) << bits;
        const size_t bytes = bits / 8;
        // Rows are padded to four bytes. At 24 bits, 1280 pixels take 3840 bytes, already a
        // multiple of four.
        const size_t stride = (size_t(c.width) * bytes + 3) & ~size_t(3);
        const size_t offset = u32(10);
        ASSERT_EQ(file.size(), offset + stride * size_t(c.height));
        int wrong = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            // Row y counted from the top is stored at height - 1 - y, so the band has to be in the
            // file's last rows.
            const size_t row = offset + stride * size_t(c.height - 1 - y);
            const D3DCOLOR expected = y < kBandRows ? kBand : kFrame;
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data()) + row + size_t(x) * bytes;
                // Bitmap pixels are stored blue, green, red, so putting p[0] lowest gives the same
                // 0xRRGGBB as the colour constants without their alpha.
                const D3DCOLOR rgb = D3DCOLOR(p[0]) | D3DCOLOR(p[1]) << 8 | D3DCOLOR(p[2]) << 16;
                // Only the first five wrong pixels are reported, so a wrong frame does not flood
                // the output.
                if (rgb != (expected & 0xFFFFFFu) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << rgb;
            }
        }
        EXPECT_EQ(wrong, 0);
        // The device is released before the next case rebuilds the engine.
        Graphics().Shutdown();
    }
}

} // namespace
