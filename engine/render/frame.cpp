// The frame: its three layouts, the render list and its dispatch, the
// tooltip, the cursor and the present.
#include <cstdio>
#include <cstring>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/control.h"
#include "engine/gameplay/screen_control.h"
#include "engine/render/flashlight.h"
#include "engine/render/font.h"
#include "engine/render/graphics.h"
#include "engine/render/image.h"
#include "engine/render/shadow.h"
#include "engine/render/video.h"
#include "engine/world/mobile.h"
#include "engine/world/particle.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"

namespace {

// RenderGameLayout never draws cursor kind 12, and it draws kind 1 as the walk arrow instead of
// through DrawCursorImage.
constexpr int32_t kNoCursor = 12;
constexpr int32_t kWalkArrowCursor = 1;
// The tooltip's text is kept off the layers that the frame draws.
constexpr uint8_t kTooltipLayer = 2;

// The last entry of gScreenControls counts as the top control; the result is null when the list is
// empty.
cTarvelScreenControl* TopScreenControl()
{
    return gScreenControls.Count() > 0 ? gScreenControls.data[gScreenControls.Count() - 1] : nullptr;
}

// Built once on first use and returned by reference, so both mobile draw sites in this file pass
// the same identity matrix.
const D3DXMATRIX& Identity()
{
    static const D3DXMATRIX identity = [] {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }();
    return identity;
}

// The flags of the game layout that show the tooltip and the cursor.
bool InterfaceShown(const cTarvelGraphics& graphics)
{
    // True only when the interface flag is set, neither the blocked nor the walking-to-object flag
    // is set, no cinematic runs, no fade is active and no movie plays over the scene. It reads
    // mMovieOverlay, so it belongs after RenderFrame has set that flag for the frame.
    const cTarvelGameplay& gameplay = gTarvel.mGameplay;
    const uint32_t flags = gameplay.mStateFlags;
    return (flags & cTarvelGameplay::kInterfaceEnabled) &&
           !(flags & (cTarvelGameplay::kBlocked | cTarvelGameplay::kWalkingToObject)) && gCinematics.Count() == 0 &&
           gameplay.mFadeState == 0 && !graphics.mMovieOverlay;
}

} // namespace

// Picks one layout per frame. A movie outside the scene takes the whole frame. A movie in the
// scene sets mMovieOverlay and plays inside the game layout. The menu layout runs only once the
// menu's fade reaches 1; a menu still fading in is drawn over the game layout. The result is
// always 0.
int cTarvelGraphics::RenderFrame()
{
    mMovieOverlay = false;
    cTarvelVideo* movie = gTarvel.mMovie;
    if (movie && !movie->mInScene) {
        RenderMovieLayout();
        return 0;
    }
    if (movie)
        mMovieOverlay = true;
    if (gTarvel.mMenu.mOpen && gTarvel.mMenu.mFade >= 1.0f)
        RenderMenuLayout();
    else
        RenderGameLayout();
    return 0;
}

void cTarvelGraphics::RenderMovieLayout()
{
    BeginSceneTarget();
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    gTarvel.mMovie->Draw();
    ApplyPostEffects();
    if (mBlackScreen) {
        // The letterbox bands above and below the scene area.
        mBlackScreen->mBlended = 0;
        mBlackScreen->SetAlpha(255);
        mBlackScreen->SetRect(-2.0f, -2.0f, float(mWidth + 4), float(mSceneTop + 2));
        mBlackScreen->Draw(true, true);
        mBlackScreen->SetRect(-2.0f, float(mSceneBottom - 2), float(mWidth + 4), float(mHeight - mSceneBottom + 4));
        mBlackScreen->Draw(true, true);
    }
    // Of the screen controls, only a cancel request on top is drawn over a movie, followed by
    // layer 0 texts only.
    cTarvelScreenControl* top = TopScreenControl();
    if (top && top->mTypeId == cTarvelScreenControl::kCancelRequest)
        top->Render();
    gTarvel.mFonts.RenderTexts(0);
    mDevice->EndScene();
    PresentFrame();
}

void cTarvelGraphics::RenderMenuLayout()
{
    // The menu layout draws straight to the back buffer with no post effects and shows layer 1
    // texts above the tooltip. It draws the cursor image without the InterfaceShown test and
    // without the walk arrow.
    mDevice->SetRenderTarget(0, mBackBuffer);
    mDevice->SetDepthStencilSurface(mDepthStencil);
    mDevice->BeginScene();
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    gTarvel.mMenu.Render();
    DrawTooltip();
    gTarvel.mFonts.RenderTexts(1);
    DrawCursorImage(mCursorKind);
    mDevice->EndScene();
    PresentFrame();
}

void cTarvelGraphics::RenderGameLayout()
{
    cTarvel& engine = gTarvel;
    cTarvelScene* scene = engine.mScene;
    cTarvelGameplay& gameplay = engine.mGameplay;

    BeginSceneTarget();
    // Unlike the other two layouts, this one clears depth and stencil as well as colour.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    engine.mCamera.UpdateMatrices();
    engine.mCamera.Apply();
    const DWORD colour = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
    // With depth of field, the views write only red, green and blue, leaving alpha for the
    // mobiles' depth pass below.
    if (mDepthOfField)
        mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, colour);
    if (mAntialiasing != 0)
        mDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    if (mMovieOverlay)
        engine.mMovie->Draw();

    // For pass 0 the list gathers the scene's items, then each active control's, and is sorted
    // before dispatch.
    tArray<sRenderItem> list;
    if (scene)
        scene->CollectRenderItems(list, 0);
    for (cTarvelControl* control : gActiveControls)
        if (control)
            control->CollectRenderItems(list, 0);
    SortRenderItems(list);
    DispatchRenderItems(list, scene ? scene->mView : nullptr);

    // A second view redraws with the second camera: the list is rebuilt for pass 1, controls first
    // and then the scene, and dispatched with the second view.
    if (scene && scene->mSecondView) {
        engine.mCamera2.UpdateMatrices();
        engine.mCamera2.Apply();
        list.Clear();
        for (cTarvelControl* control : gActiveControls)
            if (control)
                control->CollectRenderItems(list, 1);
        scene->CollectRenderItems(list, 1);
        SortRenderItems(list);
        DispatchRenderItems(list, scene->mSecondView);
    }

    // The mobiles here come from list, which now holds the items of the last pass dispatched,
    // meaning the second view's when there is one.
    if (mDepthOfField) {
        // Mobiles again, writing their depth into alpha for the blur.
        mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
        float focal = mFocalPlane;
        if (mFocalTransition) {
            // t is the fraction of the transition elapsed; a zero or negative duration gives 2,
            // which ends the transition at once.
            const float t = mFocalTransitionDuration > 0.0f
                                ? (engine.mTimer.mGameSeconds - mFocalTransitionStart) / mFocalTransitionDuration
                                : 2.0f;
            if (t > 1.0f) {
                mFocalTransition = false;
                mFocalPlane = mFocalTarget;
                focal = mFocalPlane;
            } else {
                // The curve 3t² - 2t³ eases in and out: t = 0.25 gives 0.15625, so a plane moving
                // from 10 to 20 is drawn at 11.5625. mFocalPlane keeps the start value until t
                // passes 1, then takes the target.
                const float s = 3.0f * t * t - 2.0f * t * t * t;
                focal = mFocalPlane + (mFocalTarget - mFocalPlane) * s;
            }
        }
        // The focal plane is sent as (0, 0, 1, -focal) to the binding that the mobiles are drawn
        // with next.
        engine.mShaders.SetFloat4(&mDepthOfFieldBinding, "focalplane", 0.0f, 0.0f, 1.0f, -focal);
        for (const sRenderItem& item : list)
            if (item.kind == 2 && item.object)
                static_cast<cTarvelMobile*>(item.object)->Draw(&Identity(), 1, &mDepthOfFieldBinding, 3, 6, 0);
        mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, colour);
    }

    // A full-screen viewport is set for the 2D drawing that follows, whatever viewport the views
    // left.
    D3DVIEWPORT9 viewport{0, 0, DWORD(mWidth), DWORD(mHeight), 0.0f, 1.0f};
    mDevice->SetViewport(&viewport);
    if (gameplay.mFadeState != 0)
        DrawScreenEffects();
    for (int32_t i = 0; i < gScreenControls.Count(); ++i)
        if (cTarvelScreenControl* control = gScreenControls.data[i])
            control->RenderBack();
    // When post effects fail, the frame ends here: no EndScene, no present, and mSkipPresent keeps
    // its value.
    if (!ApplyPostEffects())
        return;

    if (mTopBand) {
        mTopBand->SetRect(0.0f, 0.0f, -1.0f, -1.0f);
        mTopBand->Draw(true, true);
    }
    if (gameplay.mStateFlags & cTarvelGameplay::kInventoryShown)
        engine.mInventory.Render();
    for (int32_t i = 0; i < gScreenControls.Count(); ++i)
        if (cTarvelScreenControl* control = gScreenControls.data[i])
            control->Render();
    engine.mHints.Draw();

    // Computed once so the tooltip and the cursor agree; when the interface is hidden, the tooltip
    // text is deleted rather than left on screen.
    const bool interfaceShown = InterfaceShown(*this);
    if (interfaceShown)
        DrawTooltip();
    else
        ClearText();

    // Layer 0 texts go under the menu, which is still fading in here, and layer 1 texts go over
    // it.
    engine.mFonts.RenderTexts(0);
    if (engine.mMenu.mOpen)
        engine.mMenu.Render();
    engine.mFonts.RenderTexts(1);

    // The cursor is also skipped while a scene change or thumbnail is pending, or when the cursor
    // kind is 12.
    if (interfaceShown && !engine.mPendingScene && mCursorKind != kNoCursor && !engine.mThumbnailRequest) {
        if (mCursorKind == kWalkArrowCursor)
            DrawWalkArrowCursor();
        else
            DrawCursorImage(mCursorKind);
    }
    // The busy image shows while a scene, thumbnail or load is pending.
    if (mBusy && (engine.mPendingScene || engine.mThumbnailRequest || engine.mLoadRequest))
        mBusy->Draw(true, true);

    mDevice->EndScene();
    // mSkipPresent skips a single present and is cleared on every frame that reaches this point.
    if (!mSkipPresent)
        PresentFrame();
    mSkipPresent = false;
}

// Draws in list order by kind: 1 is an image, 2 a mobile (left out when the view sets mNoActors),
// and 4 is handed to the view. Kind 3 waits for the second loop, and other kinds and null objects
// are skipped. With a null view, kind 4 items draw nothing and actors are never left out.
void cTarvelGraphics::DispatchRenderItems(const tArray<sRenderItem>& list, cTarvelView* view)
{
    const bool noActors = view && view->mNoActors;
    for (const sRenderItem& item : list) {
        if (!item.object)
            continue;
        switch (item.kind) {
        case 1:
            static_cast<cTarvelImage*>(item.object)->Draw(true, true);
            break;
        case 2:
            if (!noActors)
                static_cast<cTarvelMobile*>(item.object)->Draw(&Identity(), 1, nullptr, 3, 6, 0);
            break;
        case 4:
            if (view)
                view->Render(item.object);
            break;
        default:
            break;
        }
    }
    // Particles blend without writing depth, and scenery meshes sort by a
    // key their script gives (0 unless set): drawn in their place among the
    // items, a sparkle or the rain would be painted over by the scenery
    // drawn after it. They come last, far to near among themselves, and the
    // depth the others wrote hides what is behind them.
    for (const sRenderItem& item : list)
        if (item.object && item.kind == 3)
            static_cast<cTarvelParticle*>(item.object)->Render();
}

void cTarvelGraphics::DrawCursorImage(int32_t kind)
{
    // Kinds without an image (11, anything out of range) draw nothing.
    if (kind < 0 || kind >= kCursorCount || !mCursors[kind])
        return;
    cTarvelImage* cursor = mCursors[kind];
    const cTarvelGameplay& gameplay = gTarvel.mGameplay;
    // The header's x and y act as the hot spot: with the mouse at (300, 200) and a hot spot of (4,
    // 2), the cursor is placed at (296, 198).
    cursor->SetRect(float(gameplay.mMouseX - cursor->mHeader.x), float(gameplay.mMouseY - cursor->mHeader.y), -1.0f,
                    -1.0f);
    cursor->Draw(true, true);
}

void cTarvelGraphics::PresentFrame()
{
    const HRESULT result = mDevice->Present(nullptr, nullptr, nullptr, nullptr);
    // On a lost device, Reset runs only once the device reports it can be reset; until then the
    // frame is dropped without being counted.
    if (result == D3DERR_DEVICELOST) {
        if (mDevice->TestCooperativeLevel() == D3DERR_DEVICENOTRESET)
            Reset();
        return;
    }
    // Only successful presents are counted, and every hundredth is printed, so the 100th prints
    // "100 frames drawn".
    if (SUCCEEDED(result) && ++mFramesDrawn % 100 == 0)
        std::printf("%u frames drawn\n", mFramesDrawn);
}

// Routes a light pass by kind: 1 and 2 are the shadow's scenery and mobile passes, 3 and 4 the
// flashlight's. A null record, a null object or any other kind does nothing.
void cTarvelGraphics::DrawLightPass(sLightPass* record, void* target)
{
    if (!record || !record->object)
        return;
    switch (record->kind) {
    case 1:
        static_cast<cTarvelShadow*>(record->object)->DrawSceneryPass(record, target);
        break;
    case 2:
        static_cast<cTarvelShadow*>(record->object)->DrawMobilePass(record, target);
        break;
    case 3:
        static_cast<cTarvelFlashlight*>(record->object)->DrawSceneryPass(record, target);
        break;
    case 4:
        static_cast<cTarvelFlashlight*>(record->object)->DrawMobilePass(record, target);
        break;
    default:
        break;
    }
}

// Mirrors the routing of DrawLightPass, removing target from the matching receiver list of the
// shadow or flashlight.
void cTarvelGraphics::RemoveLightPass(sLightPass* record, void* target)
{
    if (!record || !record->object)
        return;
    switch (record->kind) {
    case 1:
        static_cast<cTarvelShadow*>(record->object)->RemoveSceneryReceiver(target);
        break;
    case 2:
        static_cast<cTarvelShadow*>(record->object)->RemoveMobileReceiver(target);
        break;
    case 3:
        static_cast<cTarvelFlashlight*>(record->object)->RemoveSceneryReceiver(target);
        break;
    case 4:
        // A destroyed mobile leaves the flashlight's receivers too, or the
        // flashlight would draw it after it is freed.
        static_cast<cTarvelFlashlight*>(record->object)->RemoveMobileReceiver(target);
        break;
    default:
        break;
    }
}

// Deletes the tooltip text and forgets its string and source, so the next DrawTooltip builds it
// anew.
void cTarvelGraphics::ClearText()
{
    if (mTooltipText)
        gTarvel.mFonts.DeleteText(mTooltipText);
    mTooltipText = nullptr;
    mTooltipString = "";
    mTooltipState = 0;
}

void cTarvelGraphics::DrawTooltip()
{
    cTarvel& engine = gTarvel;
    const cTarvelGameplay& gameplay = engine.mGameplay;
    cTarvelScreenControl* top = TopScreenControl();
    cTarvelBar* verbBar = &engine.mVerbBar;
    cTarvelBar* dialogueBar = &engine.mDialogueBar;
    // A pending scene removes the tooltip. An open menu, or a top control other than the two bars,
    // only skips drawing it and keeps its text, whose layer this file draws only at the end of
    // this method.
    if (engine.mPendingScene) {
        ClearText();
        return;
    }
    if (engine.mMenu.mOpen || (top && top != verbBar && top != dialogueBar))
        return;

    auto hoveredEntry = [](const cTarvelBar* bar) -> bool {
        return (bar->mState == 0 || bar->mState == 1) && bar->mHovered >= 0;
    };
    // The source (1 dialogue entry, 2 verb, 3 object, 4 item in hand) and
    // the text it names.
    int32_t source = 0;
    cTarvelString text;
    // The item in hand is the inventory's selected item, named by its display
    // name when its script gave it one.
    const sInventoryItem* inHand = engine.mInventory.mSelected;
    const bool itemInHand = inHand != nullptr;
    // A hovered dialogue entry wins. With nothing in hand, a hovered verb is named only while an
    // object is under the cursor, and otherwise the object's name is used. With an item in hand, a
    // hovered verb is named, and otherwise the item is.
    if (top == dialogueBar && hoveredEntry(dialogueBar)) {
        source = 1;
        text = dialogueBar->EntryText(dialogueBar->mHovered);
    } else if (!itemInHand) {
        if (engine.mScene && engine.mScene->mObjectUnderCursor) {
            if (top == verbBar && hoveredEntry(verbBar)) {
                source = 2;
                text = verbBar->EntryText(verbBar->mHovered);
            } else {
                source = 3;
                text = engine.mScene->mObjectName;
            }
        }
    } else if (top == verbBar && hoveredEntry(verbBar)) {
        source = 2;
        text = verbBar->EntryText(verbBar->mHovered);
    } else {
        source = 4;
        text = inHand->displayName.Length() > 0 ? inHand->displayName : inHand->name;
    }
    // No source, or an empty name, clears the tooltip.
    if (source == 0 || text.Length() == 0) {
        ClearText();
        return;
    }
    // Rebuilt only when the source or what it names changed.
    if (!mTooltipText || source != mTooltipState || std::strcmp(text.c_str(), mTooltipString.c_str()) != 0) {
        if (mTooltipText)
            engine.mFonts.DeleteText(mTooltipText);
        mTooltipText = engine.mFonts.CreateText(0, text, gameplay.mMouseX, gameplay.mMouseY - 24, 0xFFFFFFFFu,
                                                cTarvelFont::kCentre, 0);
        // Drawn over the tooltip box below, not with the text layers.
        mTooltipText->mLayer = kTooltipLayer;
        mTooltipString = text;
        mTooltipState = source;
        mTooltipTextFlag = 1;
    }

    // The box behind the text: a screen quad of four coloured vertices.
    const cTarvelText& label = *mTooltipText;
    // The box pads the text by 6 on the left, right and bottom, and reaches mHeight above mY,
    // scaled from reference units to pixels. For example, text at x 450 with width 100 spans 444
    // to 556 before scaling.
    const float left = float(label.mX - 6) * mScaleX;
    const float right = float(label.mX + label.mWidth + 6) * mScaleX;
    const float topEdge = float(label.mY - label.mHeight) * mScaleY;
    const float bottom = float(label.mY + 6) * mScaleY;
    // The strip order left-bottom, left-top, right-bottom, right-top makes two triangles;
    // 0xB0000000 is black with alpha 0xB0.
    const sTextVertex box[4] = {
        {left, bottom, 0.0f, 1.0f, 0xB0000000u, 0.0f, 1.0f},
        {left, topEdge, 0.0f, 1.0f, 0xB0000000u, 0.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, 0xB0000000u, 1.0f, 1.0f},
        {right, topEdge, 0.0f, 1.0f, 0xB0000000u, 1.0f, 0.0f},
    };
    // The four vertices are copied into mTooltipVertices and drawn from there; the assert holds
    // the copy to 120 bytes.
    static_assert(sizeof box <= 120, "the tooltip block holds the box");
    std::memcpy(mTooltipVertices, box, sizeof box);
    cTarvelShaderLib& shaders = engine.mShaders;
    mDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    shaders.Use(&mTooltipBinding);
    shaders.Begin();
    // Each pass of the bound technique draws the two-triangle strip once.
    while (shaders.NextPass())
        mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, mTooltipVertices, sizeof(sTextVertex));
    shaders.End();
    // Layer 2 is drawn after the box, so the text sits on top of it.
    engine.mFonts.RenderTexts(kTooltipLayer);
}
