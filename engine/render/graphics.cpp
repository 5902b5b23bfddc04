/*
 * Creates and owns the Direct3D 9 device for the game window, along with the surfaces it renders
 * into: the back buffer, a depth/stencil surface, and optional post-processing and cross-fade
 * targets. Initialize reads the resolution, antialiasing, gamma and post-effect settings from the
 * global config, creates the device, then calls CreateBuffers and SetDeviceParams in that order,
 * because SetDeviceParams binds the depth surface that CreateBuffers makes. Reset releases every
 * default-pool object through ReleaseDefaultPool and then rebuilds it in the same order. Shutdown
 * restores the gamma ramp saved at start and releases resources before the device, and the device
 * before the Direct3D object.
 */
#include "engine/render/graphics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/tarvel.h"
#include "engine/render/image.h"
#include "engine/world/light_set.h"
#include "engine/world/mobile.h"
#include "engine/world/particle.h"
#include "engine/world/scene.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/win32.h"

namespace {

// Source label passed to each FatalError call in this file.
constexpr const char* kSourceFile = ".\\source\\class_graphics";

// Releases a COM object and nulls the pointer, so a second call on the same field does nothing;
// Shutdown and ReleaseDefaultPool rely on this when their release lists overlap.
template <class T>
void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Deletes an owned image and nulls the pointer, so calling it again, or on a null pointer, is
// harmless.
void DestroyImage(cTarvelImage*& image)
{
    delete image;
    image = nullptr;
}

// The full-screen quad: x, y, z, u, v per vertex, as a triangle strip.
constexpr float kFullScreenQuad[4][5] = {
    {-1.0f, -1.0f, 1.0f, 0.0001f, 1.0001f},
    {-1.0f, 1.0f, 1.0f, 0.0001f, 0.0001f},
    {1.0f, -1.0f, 1.0f, 1.0001f, 1.0001f},
    {1.0f, 1.0f, 1.0f, 1.0001f, 0.0001f},
};

// The per-pixel-lighting layout of mobiles: position, normal and texture
// coordinates in stream 0, tangent and binormal in stream 1.
constexpr D3DVERTEXELEMENT9 kDeclaration0[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {1, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    D3DDECL_END(),
};

} // namespace

// The scene rectangle starts as 0,128 to 1024,640, which is a 1024 by 512 band in 1024 by 768
// reference coordinates; Initialize sets it again along with most of the other fields.
cTarvelGraphics::cTarvelGraphics()
    : mSavedGamma{}, mD3D(nullptr), mDevice(nullptr), mBackBufferDesc{}, mBackBuffer(nullptr),
      mDepthStencil(nullptr), mPresentParameters{}, mCaps{}, mCrossFadeTexture(nullptr),
      mCrossFadeSurface(nullptr), mCrossFadeBuffer(nullptr), mPostTexture(nullptr), mPostSurface(nullptr),
      mTempTarget(nullptr), mFullScreenQuad(nullptr), mTimedPostEffect(false), mPostEffectStart(0.0f),
      mPostEffectDuration(0.0f), mPostWidth(0), mPostHeight(0), mPostEffect{}, mDepthOfField(false),
      mFocalTransition(false), mFocalTransitionStart(0.0f), mFocalTransitionDuration(0.0f), mBlurParameter(0.0f),
      mDepthOfFieldBinding{}, mFocalPlane(0.0f), mFocalTarget(0.0f), mDepthOfFieldBuffer(nullptr), mSceneLeft(0),
      mSceneTop(128), mSceneRight(1024), mSceneBottom(640), mExact1024(false), mScaleX(1.0f), mScaleY(1.0f),
      mWidth(0), mHeight(0), mScenePixelWidth(0), mScenePixelHeight(0), mTexelOffsetX(0.0f), mTexelOffsetY(0.0f),
      mDepthBits(0), mStencilBits(0), mAntialiasing(0), mDXT1Supported(true), mMipmapsSupported(false),
      mMovieOverlay(false), mCursors{}, mWalkArrowBinding{}, mWalkArrow(nullptr), mCursorKind(0),
      mTooltipVertices(nullptr), mTooltipText(nullptr), mTooltipTextFlag(0), mTooltipState(0), mTooltipBinding{},
      mBlackScreen(nullptr), mGreyScreen(nullptr), mWhiteScreen(nullptr), mBusy(nullptr), mSpare(nullptr),
      mTopBand(nullptr), mDeclarations(nullptr), mSkipPresent(false)
{
}

// Shutdown nulls every pointer it frees, so it can also be called before destruction without a
// double release.
cTarvelGraphics::~cTarvelGraphics()
{
    Shutdown();
}

// Returns 0 when every step succeeds; each failing Direct3D step goes to FatalError instead of
// returning a code.
int cTarvelGraphics::Initialize()
{
    std::printf("Initializing graphics...\n");
    const tTarvelConfig& config = gTarvel.mConfig;

    // These are cleared again here rather than relied on from the constructor, so state from an
    // earlier run cannot leak into the new device.
    mBackBuffer = mDepthStencil = nullptr;
    mCrossFadeTexture = nullptr;
    mCrossFadeSurface = nullptr;
    mCrossFadeBuffer = nullptr;
    mPostTexture = nullptr;
    mPostSurface = nullptr;
    mTempTarget = nullptr;
    mFullScreenQuad = nullptr;
    mDepthOfFieldBuffer = nullptr;
    mMovieOverlay = false;
    mSkipPresent = false;
    mAntialiasing = 0;
    mTimedPostEffect = false;
    mPostEffectStart = mPostEffectDuration = 0.0f;
    mDXT1Supported = true;

    mD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!mD3D)
        gTarvel.FatalError(1, kSourceFile, 205, "cTarvelGraphics::cTarvelGraphics", "Direct3D initialization failed.",
                           uint32_t(D3DERR_NOTAVAILABLE));
    // The desktop format found here is later used to check display modes, depth formats and DXT1
    // support.
    D3DDISPLAYMODE display{};
    HRESULT result = mD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &display);
    if (FAILED(result))
        gTarvel.FatalError(1, kSourceFile, 205, "cTarvelGraphics::cTarvelGraphics", "Direct3D initialization failed.",
                           uint32_t(result));
    // The caps are queried before the device exists and decide the post-surface sizing and mipmap
    // support below.
    mD3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &mCaps);

    mPresentParameters = D3DPRESENT_PARAMETERS{};
    mPresentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    mPresentParameters.BackBufferCount = 1;
    mPresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    mPresentParameters.hDeviceWindow = gTarvel.mWindow;
    mPresentParameters.Windowed = FALSE;
    mPresentParameters.EnableAutoDepthStencil = FALSE;
    mPresentParameters.Flags = 0;

    // ScreenRes packs the width in its high 16 bits and the height in its low 16 bits: 0x04000300
    // gives 0x0400 = 1024 wide and 0x0300 = 768 high, which is also the only value that sets
    // mExact1024.
    mWidth = int32_t(config.ScreenRes >> 16);
    mHeight = int32_t(config.ScreenRes & 0xFFFF);
    mExact1024 = config.ScreenRes == 0x04000300u;
    std::printf("Screen resolution is %d x %d.\n", mWidth, mHeight);
    mPresentParameters.BackBufferWidth = UINT(mWidth);
    mPresentParameters.BackBufferHeight = UINT(mHeight);
    // Scales are relative to a 1024 by 768 layout; at 1280 by 1024, mScaleX is 1.25 and mScaleY is
    // about 1.333.
    mScaleX = float(mWidth) / 1024.0f;
    mScaleY = float(mHeight) / 768.0f;
    // The scene band is 1024 by 512 reference pixels, so at 1280 by 1024 it becomes 1280 by 682
    // (1.333 times 512, truncated).
    mScenePixelWidth = int32_t(mScaleX * 1024.0f);
    mScenePixelHeight = int32_t(mScaleY * 512.0f);
    mSceneLeft = 0;
    mSceneTop = 128;
    mSceneRight = 1024;
    mSceneBottom = 640;

    // A mode the adapter does not list is refused here, with the error its
    // device would give, before the window takes its size: a hand-edited
    // ScreenRes of 65535 x 65535 would otherwise make a window of gigabytes.
    if (!AdapterHasMode(display.Format, mWidth, mHeight))
        gTarvel.FatalError(1, kSourceFile, 205, "cTarvelGraphics::cTarvelGraphics", "Direct3D initialization failed.",
                           uint32_t(D3DERR_INVALIDCALL));

    MoveWindow(gTarvel.mWindow, 0, 0, mWidth + 6, mHeight + 44, TRUE);

    // Checks that a D24S8 depth surface can be used with an A8R8G8B8 render target on the current
    // desktop format; the result only decides whether startup continues.
    result = mD3D->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, display.Format, D3DFMT_A8R8G8B8,
                                          D3DFMT_D24S8);
    if (FAILED(result))
        gTarvel.FatalError(1, kSourceFile, 118, "cTarvelGraphics::cTarvelGraphics",
                           "Direct3D initialization failed. No appropriate Depth/Stencil-Buffer-Format found.",
                           uint32_t(result));
    mDepthBits = 24;
    mStencilBits = 8;
    // The depth surface is made by CreateBuffers, not by the device; the
    // field keeps its format.
    mPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    std::printf("Depth/Stencil Buffer is D24S8.\n");
    mPresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;

    // Setting 4 or 2 asks for that exact maskable sample count. Any other nonzero value, or a 4 or
    // 2 that the adapter refuses, falls through to the nonmaskable branch. A setting of 0 leaves
    // multisampling off.
    const uint32_t setting = config.Antialiasing;
    auto offers = [&](D3DMULTISAMPLE_TYPE type, DWORD* quality) {
        return SUCCEEDED(mD3D->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE,
                                                          type, quality));
    };
    DWORD qualityLevels = 0;
    if (setting == 4 && offers(D3DMULTISAMPLE_4_SAMPLES, nullptr)) {
        mPresentParameters.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
        mAntialiasing = 4;
    } else if (setting == 2 && offers(D3DMULTISAMPLE_2_SAMPLES, nullptr)) {
        mPresentParameters.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
        mAntialiasing = 2;
    } else if (setting != 0 && offers(D3DMULTISAMPLE_NONMASKABLE, &qualityLevels) && qualityLevels > 0) {
        // The setting is clamped to the number of quality levels and stored zero-based: a setting
        // of 3 with 2 levels gives level 2, MultiSampleQuality 1 and mAntialiasing 2.
        const uint32_t level = setting < qualityLevels ? setting : qualityLevels;
        mPresentParameters.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        mPresentParameters.MultiSampleQuality = level - 1;
        mAntialiasing = int32_t(level);
    }
    std::printf("AntiAliasing is %d.\n", mAntialiasing);

    mDXT1Supported = SUCCEEDED(mD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, display.Format, 0,
                                                       D3DRTYPE_TEXTURE, D3DFMT_DXT1));
    mMipmapsSupported = (mCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
    // Direct3D 9 allows multisampling only with the DISCARD swap effect, so COPY is used only when
    // antialiasing is off.
    mPresentParameters.SwapEffect = mAntialiasing == 0 ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;

    // The device is created with hardware vertex processing only; there is no software fallback.
    result = mD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, gTarvel.mWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &mPresentParameters, &mDevice);
    if (FAILED(result)) {
        mDevice = nullptr;
        gTarvel.FatalError(1, kSourceFile, 205, "cTarvelGraphics::cTarvelGraphics", "Direct3D initialization failed.",
                           uint32_t(result));
    }

    // The post texture gets sizes from NextTextureSize only when post effects are on and the caps
    // report a power-of-two texture restriction; otherwise it matches the screen size.
    if (config.PostEffects != 0 &&
        (mCaps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL)) != 0) {
        mPostWidth = int32_t(NextTextureSize(mWidth));
        mPostHeight = int32_t(NextTextureSize(mHeight));
    } else {
        mPostWidth = mWidth;
        mPostHeight = mHeight;
    }
    std::printf("PostProcess Surface is %d x %d.\n", mPostWidth, mPostHeight);

    // Saved before CreateBuffers applies the configured ramp, so that Shutdown can put the
    // original back.
    mDevice->GetGammaRamp(0, &mSavedGamma);
    CreateBuffers();
    SetDeviceParams();

    mTooltipVertices = static_cast<uint8_t*>(std::calloc(1, 120));
    mTooltipText = nullptr;
    // Half a pixel in clip-space units, used to line up texels with pixels under Direct3D 9
    // rasterization; at 1024 wide it is about -0.000488.
    mTexelOffsetX = -0.5f / float(mWidth);
    mTexelOffsetY = -0.5f / float(mHeight);
    CreateVertexDeclaration();

    // The vertex buffer is 4 vertices times 5 floats, or 80 bytes. It is in the managed pool, so
    // it survives a device Reset and does not appear in ReleaseDefaultPool.
    result = mDevice->CreateVertexBuffer(sizeof kFullScreenQuad, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1,
                                         D3DPOOL_MANAGED, &mFullScreenQuad, nullptr);
    if (FAILED(result)) {
        mFullScreenQuad = nullptr;
        gTarvel.FatalError(1, kSourceFile, 205, "cTarvelGraphics::cTarvelGraphics", "Direct3D initialization failed.",
                           uint32_t(result));
    }
    void* data = nullptr;
    // If Lock fails, the quad keeps whatever contents the buffer was created with, and startup
    // still returns 0.
    if (SUCCEEDED(mFullScreenQuad->Lock(0, 0, &data, 0))) {
        std::memcpy(data, kFullScreenQuad, sizeof kFullScreenQuad);
        mFullScreenQuad->Unlock();
    }
    return 0;
}

// Compares only width and height against each mode listed for the desktop format, so any refresh
// rate matches; a failed enumeration of one mode skips that mode.
bool cTarvelGraphics::AdapterHasMode(D3DFORMAT format, int32_t width, int32_t height) const
{
    const UINT count = mD3D->GetAdapterModeCount(D3DADAPTER_DEFAULT, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        if (SUCCEEDED(mD3D->EnumAdapterModes(D3DADAPTER_DEFAULT, format, i, &mode)) && int64_t(mode.Width) == width &&
            int64_t(mode.Height) == height)
            return true;
    }
    return false;
}

// Must run after CreateBuffers, because it binds mDepthStencil; it is called again after each
// successful Reset, since Reset drops all device state.
void cTarvelGraphics::SetDeviceParams()
{
    // GetBackBuffer adds a reference, so the previous one is released first to keep one reference
    // per call.
    SafeRelease(mBackBuffer);
    HRESULT result = mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &mBackBuffer);
    if (SUCCEEDED(result))
        result = mBackBuffer->GetDesc(&mBackBufferDesc);
    if (SUCCEEDED(result))
        result = mDevice->SetDepthStencilSurface(mDepthStencil);
    if (FAILED(result))
        gTarvel.FatalError(1, kSourceFile, 372, "cTarvelGraphics::SetDeviceParams", "Setting device params failed.",
                           uint32_t(result));

    // Texture stage 0 multiplies the texture colour by the vertex diffuse colour, with bilinear
    // filtering in both directions.
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    mDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    mDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);

    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    mDevice->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    mDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    mDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // With ALPHAREF at 4 and GREATER as the test, pixels with alpha 0 to 4 are dropped before they
    // reach the depth buffer, so fully transparent texels leave no depth behind.
    mDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetRenderState(D3DRS_ALPHAREF, 4);
    mDevice->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);

    // A white diffuse material combined with white ambient leaves colours unchanged wherever
    // fixed-function material colour applies.
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    mDevice->SetMaterial(&material);
}

// Everything created here is in the default pool, which is why Reset must release it through
// ReleaseDefaultPool and then call this again.
void cTarvelGraphics::CreateBuffers()
{
    const tTarvelConfig& config = gTarvel.mConfig;
    // The depth surface takes the back buffer's size and multisample settings, because Direct3D 9
    // needs the depth buffer to match the multisampling of the render target it is used with; its
    // contents are discarded after each Present.
    HRESULT result = mDevice->CreateDepthStencilSurface(
        UINT(mWidth), UINT(mHeight), mPresentParameters.AutoDepthStencilFormat, mPresentParameters.MultiSampleType,
        mPresentParameters.MultiSampleQuality, TRUE, &mDepthStencil, nullptr);
    if (result != D3D_OK) {
        mDepthStencil = nullptr;
        gTarvel.FatalError(1, kSourceFile, 223, "cTarvelGraphics::CreateBuffers",
                           "Depth/Stencil surface creation failed.", uint32_t(result));
    }
    // Post-effect targets exist only when the setting is on; BeginSceneTarget falls back to the
    // back buffer when mTempTarget is null.
    if (config.PostEffects != 0) {
        result = mDevice->CreateRenderTarget(UINT(mWidth), UINT(mHeight), D3DFMT_A8R8G8B8,
                                             mPresentParameters.MultiSampleType, mPresentParameters.MultiSampleQuality,
                                             FALSE, &mTempTarget, nullptr);
        if (FAILED(result)) {
            mTempTarget = nullptr;
            gTarvel.FatalError(1, kSourceFile, 227, "cTarvelGraphics::CreateBuffers",
                               "Temporary render target buffer creation failed.", uint32_t(result));
        }
        // The scene is drawn into the multisampled temporary target, while this texture is
        // single-sampled at mPostWidth by mPostHeight, since Direct3D 9 textures cannot be
        // multisampled.
        result = D3DXCreateTexture(mDevice, UINT(mPostWidth), UINT(mPostHeight), 1, D3DUSAGE_RENDERTARGET,
                                   D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &mPostTexture);
        if (FAILED(result)) {
            mPostTexture = nullptr;
            gTarvel.FatalError(1, kSourceFile, 230, "cTarvelGraphics::CreateBuffers",
                               "Post processing texture creation failed.", uint32_t(result));
        }
        // The surface adds its own reference to level 0, so ReleaseDefaultPool releases it
        // separately from the texture.
        mPostTexture->GetSurfaceLevel(0, &mPostSurface);
    }
    // Called here so that the configured gamma is applied again after every Reset as well.
    ApplyGamma();
}

// Builds one curve shared by red, green and blue: factor is Gamma/255 + 0.5, so Gamma 0 halves
// each level, about 128 leaves levels unchanged, and 255 multiplies them by 1.5.
void cTarvelGraphics::ApplyGamma()
{
    const float factor = float(gTarvel.mConfig.Gamma) / 255.0f + 0.5f;
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) {
        // Limited before it becomes an integer: a hand-edited setting far
        // above 255 makes products that no integer holds.
        const uint32_t v = uint32_t(std::min(float(i) * factor, 255.0f));
        // The 0–255 value goes into the high byte of the 16-bit ramp entry: with Gamma 255, i =
        // 200 gives 300, clamped to 255, stored as 65280.
        const WORD entry = WORD(v << 8);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    // Skipped when there is no device yet, so the ramp can be computed safely before device
    // creation.
    if (mDevice)
        mDevice->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
}

// Frees any earlier one-slot array before making a new one. If calloc fails, mDeclarations stays
// null and SetVertexDeclaration does nothing.
void cTarvelGraphics::CreateVertexDeclaration()
{
    // Vertex declarations are not pool resources, so Reset leaves this array alone and only
    // Shutdown or a second call here releases it.
    if (mDeclarations) {
        SafeRelease(mDeclarations[0]);
        std::free(mDeclarations);
        mDeclarations = nullptr;
    }
    // Stream 0 of kDeclaration0 spans 32 bytes per vertex (position 12, normal 12, texture
    // coordinates 8), and stream 1 spans 24 bytes (tangent 12, binormal 12).
    mDeclarations = static_cast<IDirect3DVertexDeclaration9**>(std::calloc(1, sizeof(IDirect3DVertexDeclaration9*)));
    if (mDeclarations)
        mDevice->CreateVertexDeclaration(kDeclaration0, &mDeclarations[0]);
}

void cTarvelGraphics::SetVertexDeclaration(int index)
{
    // Only entry 0 exists.
    if (mDeclarations && index == 0)
        mDevice->SetVertexDeclaration(mDeclarations[index]);
}

// Releases each default-pool surface and texture that this class holds, since Direct3D 9 refuses
// Reset while any of them still exist.
void cTarvelGraphics::ReleaseDefaultPool()
{
    SafeRelease(mBackBuffer);
    SafeRelease(mTempTarget);
    SafeRelease(mPostSurface);
    SafeRelease(mPostTexture);
    SafeRelease(mCrossFadeSurface);
    SafeRelease(mCrossFadeTexture);
    SafeRelease(mCrossFadeBuffer);
    SafeRelease(mDepthStencil);
}

// Does nothing without a device.
void cTarvelGraphics::Reset()
{
    if (!mDevice)
        return;
    // Every default-pool object, including those owned by particles, lights and shaders, must be
    // released before Reset.
    ReleaseDefaultPool();
    // Particle buffers live in the default pool too.
    if (gTarvel.mScene)
        for (cTarvelParticle* particle : gTarvel.mScene->mParticles)
            particle->ReleaseDeviceObjects();
    gTarvel.mLights.ReleaseDeviceObjects();
    gTarvel.mShaders.OnLostDevice();
    // If Reset fails, the method returns with the buffers released and nothing recreated; a later
    // call releases again, which SafeRelease makes harmless.
    if (mDevice->Reset(&mPresentParameters) != D3D_OK)
        return;
    // Buffers are created before device parameters because SetDeviceParams binds the new depth
    // surface.
    CreateBuffers();
    SetDeviceParams();
    if (gTarvel.mScene)
        for (cTarvelParticle* particle : gTarvel.mScene->mParticles)
            particle->RestoreDeviceObjects();
    gTarvel.mShaders.OnResetDevice();
    // Shadow data is marked invalid because its device contents did not survive the reset.
    gTarvel.mLights.InvalidateShadows();
}

// The chosen target is bound together with the depth surface before BeginScene; post-processing
// reads from mTempTarget only when a technique is set, post effects are enabled, and the target
// exists.
void cTarvelGraphics::BeginSceneTarget()
{
    // The temporary target is used only when all three conditions hold; otherwise the scene goes
    // straight to the back buffer.
    IDirect3DSurface9* target =
        mPostEffect.technique && gTarvel.mConfig.PostEffects != 0 && mTempTarget ? mTempTarget : mBackBuffer;
    mDevice->SetRenderTarget(0, target);
    mDevice->SetDepthStencilSurface(mDepthStencil);
    mDevice->BeginScene();
}

// Draws and presents one frame outside the normal frame loop, so the start image shows during
// loading; the image is deleted whether or not it loaded.
void cTarvelGraphics::ShowStartScreen()
{
    auto* image = new cTarvelImage(false);
    // Drawing happens only when ReadFile returns 0; any other result leaves the screen untouched.
    if (image->ReadFile("start") == 0) {
        image->SetColormap(1.1f);
        image->mDepthOff = 1;
        mDevice->SetRenderTarget(0, mBackBuffer);
        mDevice->SetDepthStencilSurface(mDepthStencil);
        mDevice->BeginScene();
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        image->Draw(false, true);
        mDevice->EndScene();
        mDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    delete image;
}

// Copies the visible front buffer into a scratch A8R8G8B8 surface of screen size, the format
// GetFrontBufferData requires, and writes it as a BMP file.
void cTarvelGraphics::SaveScreenshot(const char* fileName)
{
    if (!mDevice)
        return;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(mDevice->CreateOffscreenPlainSurface(UINT(mWidth), UINT(mHeight), D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                    &surface, nullptr)))
        return;
    // A failed copy writes no file, but the scratch surface is still released on both paths.
    if (SUCCEEDED(mDevice->GetFrontBufferData(0, surface)))
        D3DXSaveSurfaceToFileA(fileName, D3DXIFF_BMP, surface, nullptr, nullptr);
    surface->Release();
}

// Runs from the destructor and may also run earlier; after the first call mDevice is null, so a
// later call neither restores gamma again nor releases anything twice.
void cTarvelGraphics::Shutdown()
{
    // Puts back the ramp captured in Initialize before the device goes away.
    if (mDevice)
        mDevice->SetGammaRamp(0, D3DSGR_CALIBRATE, &mSavedGamma);
    if (mDeclarations) {
        SafeRelease(mDeclarations[0]);
        std::free(mDeclarations);
        mDeclarations = nullptr;
    }
    for (int i = 0; i < kCursorCount - 1; ++i)
        DestroyImage(mCursors[i]);
    DestroyImage(mTopBand);
    DestroyImage(mBlackScreen);
    DestroyImage(mGreyScreen);
    DestroyImage(mWhiteScreen);
    DestroyImage(mBusy);
    DestroyImage(mSpare);
    // The vertex block came from calloc in Initialize, so it is freed with free rather than
    // delete.
    std::free(mTooltipVertices);
    mTooltipVertices = nullptr;
    // The text object itself belongs to the font manager.
    mTooltipText = nullptr;
    delete mWalkArrow;
    mWalkArrow = nullptr;
    if (mFramesDrawn > 0) {
        std::printf("%u frames drawn\n", mFramesDrawn);
        mFramesDrawn = 0;
    }
    // Every resource is released before the device, and the device before the Direct3D object that
    // created it.
    SafeRelease(mDepthOfFieldBuffer);
    SafeRelease(mCrossFadeSurface);
    SafeRelease(mCrossFadeTexture);
    SafeRelease(mCrossFadeBuffer);
    SafeRelease(mTempTarget);
    SafeRelease(mPostSurface);
    SafeRelease(mPostTexture);
    SafeRelease(mFullScreenQuad);
    SafeRelease(mDepthStencil);
    SafeRelease(mBackBuffer);
    SafeRelease(mDevice);
    SafeRelease(mD3D);
}
