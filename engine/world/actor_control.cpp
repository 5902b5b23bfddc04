/*
 * Drives an actor's mobile each frame along the pathfinder's route, choosing among walk, run,
 * stair and turn animations and advancing the mobile by an amount matched to the ground covered.
 * The control owns its pathfinder and every animation it makes through NewAnimation, each bound to
 * the owner's mobile. mStairAnim only aliases mStairUpAnim or mStairDownAnim, so it is nulled
 * whenever those may be freed or replaced. Update wraps UpdateSteps: the pathfinder steps first,
 * the walk areas in mStairLayers under the mobile decide stair mode, and then the mobile gets
 * either a climb position or a time step. End-of-walk callbacks live on the pathfinder, and Save
 * and Load write and read the tunables, stair state, cycles, turn names and pathfinder in nested
 * savegame elements.
 */
#include "engine/world/actor_control.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "engine/core/maths.h"
#include "engine/core/tarvel.h"
#include "engine/gameplay/savegame.h"
#include "engine/script/script.h"
#include "engine/world/actor.h"
#include "engine/world/mobile.h"
#include "engine/world/mobile_animation.h"
#include "engine/world/pathfinder.h"
#include "engine/world/scene.h"
#include "engine/world/walk_area.h"
#include "platform/win32/crt.h"

namespace {

// Turns the radians from D3DXQuaternionToAxisAngle and GetTurnAngle into the degrees TurnTo
// compares.
constexpr float kDegreesPerRadian = 57.2957763671875f;

// With crt::rand() at 0 the next blink is 4 s after now, and at 32767 it is 6 s after. A value of
// 16383 gives about now + 5.
float NextBlinkFrom(float now)
{
    return now + 4.0f + 2.0f * float(crt::rand()) / 32767.0f;
}

// Frees the animation and nulls the caller's pointer, so later null checks see it gone. A second
// call on the same pointer deletes null and does nothing.
void Destroy(cTarvelMobileAnimation*& animation)
{
    delete animation;
    animation = nullptr;
}

// Accepts null; only an animation still playing gets the 0.3 s fade-out.
void StopIfPlaying(cTarvelMobileAnimation* animation)
{
    if (animation && animation->mPlaying)
        animation->Stop(0.3f);
}

} // namespace

// The pathfinder gets this control so it can reach back into it. The blink morph is created and
// loaded at once and is freed only by the destructor, not by ReleaseAnimations.
cTarvelActorControlDefault::cTarvelActorControlDefault(cTarvelActor* owner)
    : mOwner(owner), mPathfinder(new cTarvelPathfinder(this))
{
    mNextBlink = NextBlinkFrom(gTarvel.mTimer.GetSeconds());
    mBlinkAnim = NewAnimation(cTarvelMobileAnimation::kMorph);
    mBlinkAnim->Load("blink");
}

// mStairAnim is not deleted on its own because it always points at one of the two stair animations
// or is null. The pathfinder is deleted last.
cTarvelActorControlDefault::~cTarvelActorControlDefault()
{
    for (cTarvelMobileAnimation*& animation : mRotationAnims)
        Destroy(animation);
    Destroy(mStairUpAnim);
    Destroy(mStairDownAnim);
    Destroy(mRunAnim);
    Destroy(mWalkAnim);
    Destroy(mBlinkAnim);
    delete mPathfinder;
}

// With no owner the animation is made on no mobile.
cTarvelMobileAnimation* cTarvelActorControlDefault::NewAnimation(int32_t flags)
{
    return new cTarvelMobileAnimation(mOwner ? mOwner->mMobile : nullptr, flags);
}

// Fades and frees the owner's one-shot body animation and clears mTrigAnim, so it does not fight a
// walk, run or stair cycle that is about to start.
void cTarvelActorControlDefault::StopOwnersAnimation()
{
    if (!mOwner)
        return;
    if (mOwner->mAnimation) {
        mOwner->mAnimation->Stop(0.3f);
        Destroy(mOwner->mAnimation);
    }
    mOwner->mTrigAnim = false;
}

// A std::exception thrown during a frame's steps is reported on stdout and swallowed. The steps
// done before the throw stay done.
void cTarvelActorControlDefault::Update()
{
    try {
        UpdateSteps();
    } catch (const std::exception&) {
        std::fputs("Handled exception in cTarvelActorControlDefault::Update.\n", stdout);
    }
}

void cTarvelActorControlDefault::UpdateSteps()
{
    cTarvelMobile* mobile = mOwner ? mOwner->mMobile : nullptr;
    cTarvelMobile* linked = mOwner ? mOwner->mLinkedMobile : nullptr;
    cTarvelPathfinder& path = *mPathfinder;
    const float frameTime = gTarvel.mTimer.mFrameSeconds;
    // The height is taken before the pathfinder moves the mobile, so the frame's climb direction
    // can be told.
    const float prevY = mobile ? mobile->mPosition.y : 0.0f;

    // On a stair the pathfinder's step is scaled by mStairRatio, and a run divides it by a further
    // 1.2. Ratio 1.0 while running gives 0.833, and with mWalkSpeedFac 1.25 the step factor is
    // about 1.04.
    float speed = 1.0f;
    if (mStairing)
        speed = path.mMode == cTarvelPathfinder::kRun ? mStairRatio / 1.2f : mStairRatio;
    path.Step(mWalkSpeedFac * speed);

    const float y = mobile ? mobile->mPosition.y : 0.0f;
    // Any rise this frame counts as going up. A flat frame counts as going down.
    const bool wentUp = y > prevY;
    cTarvelWalkArea* stair = nullptr;
    // Only a moving actor looks for a stair. The list is scanned from its end, so of several
    // layers containing (x, z), the last one added wins.
    if (path.mMode != cTarvelPathfinder::kIdle && mobile) {
        for (int32_t i = mStairLayers.count - 1; i >= 0 && !stair; --i)
            if (mStairLayers.data[i] && mStairLayers.data[i]->IsInside(mobile->mPosition.x, mobile->mPosition.z))
                stair = mStairLayers.data[i];
    }
    // When the direction turns around on the same stair, the stair animation stops and stairing
    // ends. The next frame, still on the stair, takes the branch below and starts the animation
    // for the new direction.
    if (stair && mStairing && wentUp != mStairUp) {
        if (mStairAnim)
            mStairAnim->Stop(0.3f);
        mStairing = false;
        mStairAnim = nullptr;
    } else if (stair && !mStairing && (mStairUpAnim || mStairDownAnim)) {
        StopOwnersAnimation();
        StopIfPlaying(mWalkAnim);
        StopIfPlaying(mRunAnim);
        mStairAnim = wentUp ? mStairUpAnim : mStairDownAnim;
        mStairUp = wentUp;
        if (mStairAnim) {
            mStairAnim->Play(0.32f, 1.0f);
            // mStairRatio then scales the next frames' pathfinder steps. A stair of width 4 and
            // height 2 gives 4/2*0.2+0.6 = 1.0, and width 1 with height 2 gives 0.7.
            mStairing = true;
            // A stair of height 0 moves at the plain pace.
            mStairRatio = stair->mStairHeight != 0.0f ? stair->mStairWidth / stair->mStairHeight * 0.2f + 0.6f : 1.0f;
        }
    }
    // Leaving a stair fades the walk or run cycle for the current mode back in over 0.5 s. An idle
    // actor gets no cycle.
    if (mStairing && !stair) {
        if (mStairAnim)
            mStairAnim->Stop(0.3f);
        mStairAnim = nullptr;
        mStairing = false;
        cTarvelMobileAnimation* cycle = path.mMode == cTarvelPathfinder::kWalk  ? mWalkAnim
                                        : path.mMode == cTarvelPathfinder::kRun ? mRunAnim
                                                                                : nullptr;
        if (cycle)
            cycle->Play(0.5f, 1.0f);
    }

    if (mStairing) {
        // The stair animation follows the height climbed, not the clock.
        float position = 0.0f;
        // stair is never null here, because the block above ends stairing whenever no stair was
        // found. For example, climbing with lower level 0, stair height 10 and y = 5 gives 5/20 =
        // 0.25. That value goes to the mobile in place of a time step.
        if (stair->mStairHeight != 0.0f)
            position = mStairUp ? std::fabs(y - stair->mStairLowerLevel) / (2.0f * stair->mStairHeight)
                                : std::fabs(stair->mStairUpperLevel - y) / (2.0f * stair->mStairHeight);
        if (mobile)
            mobile->Update(position);
        // The linked object keeps running on clock time while the body follows the climb.
        if (linked)
            linked->Update(frameTime);
    } else {
        // While the pathfinder plays a turn animation the cycles are left alone. Otherwise any
        // cycle not matching the mode fades out, and the matching one starts after the owner's
        // body animation is stopped.
        if (!path.mTurnAnim) {
            if (mWalkAnim && mWalkAnim->mPlaying && path.mMode != cTarvelPathfinder::kWalk)
                mWalkAnim->Stop(0.3f);
            if (mRunAnim && mRunAnim->mPlaying && path.mMode != cTarvelPathfinder::kRun)
                mRunAnim->Stop(0.3f);
            cTarvelMobileAnimation* cycle = path.mMode == cTarvelPathfinder::kWalk  ? mWalkAnim
                                            : path.mMode == cTarvelPathfinder::kRun ? mRunAnim
                                                                                    : nullptr;
            if (cycle && !cycle->mPlaying) {
                StopOwnersAnimation();
                cycle->Play(0.25f, 1.0f);
            }
        }
        // mStanding ends true only with no turn and a mode that is neither walk nor run. In that
        // case the step stays -1 and the mobile is not updated here.
        mStanding = false;
        float step = -1.0f;
        if (path.mTurnAnim) {
            step = frameTime;
        } else if (path.mMode == cTarvelPathfinder::kWalk) {
            // For a walk of distance 100, a 1.2 s cycle and mWalkCycles 0.5, the step is
            // 100*0.0085 = 0.85, times 1.2/(0.5*1.2) = 2, giving 1.7. A zero mWalkCycles skips the
            // scaling.
            step = path.mStepDistance * 0.0085f;
            if (mWalkAnim && mWalkCycles != 0.0f)
                step *= mWalkAnim->GetDuration() / (mWalkCycles * 1.2f);
        } else if (path.mMode == cTarvelPathfinder::kRun) {
            // For a run of distance 100, a 0.73 s cycle and mRunCycles 1.25, the step is 0.32
            // times 0.73/(1.25*0.73) = 0.8, giving 0.256.
            step = path.mStepDistance * 0.0032f;
            if (mRunAnim && mRunCycles != 0.0f)
                step *= mRunAnim->GetDuration() / (mRunCycles * 0.73f);
        } else {
            mStanding = true;
        }
        if (step >= 0.0f) {
            if (mobile)
                mobile->Update(step);
            if (linked)
                linked->Update(frameTime);
        }
    }

    // Recomputed every frame, so a walk that has used up its waypoints reads as not walking.
    mWalking = path.mWaypoints.count > 1;
    const float now = gTarvel.mTimer.GetSeconds();
    // Without a blink animation mNextBlink is never moved on, and the check repeats each frame.
    if (now > mNextBlink && mBlinkAnim) {
        mBlinkAnim->Play(0.0f, 1.0f);
        mNextBlink = NextBlinkFrom(now);
    }
}

// Nothing is drawn for an invisible owner or one without a control owner. The body is added before
// the linked object.
void cTarvelActorControlDefault::CollectRenderItems(tArray<sRenderItem>& list)
{
    if (!mOwner || !mOwner->mVisible)
        return;
    if (mOwner->mMobile)
        mOwner->mMobile->CollectRenderItems(list, 0);
    if (mOwner->mLinkedMobile)
        mOwner->mLinkedMobile->CollectRenderItems(list, 0);
}

// Without a walk cycle the request is ignored entirely, and any pending callback is kept.
// Otherwise a callback set before this call is dropped, so SetCallback has to follow WalkTo.
void cTarvelActorControlDefault::WalkTo(float x, float y, float z, float destRot, cTarvelWalkArea* targetArea,
                                        cTarvelCamera* viewCamera)
{
    if (!mWalkAnim)
        return;
    // Taken before the pathfinder's WalkTo, so the mode of the walk being replaced is known.
    const int32_t oldMode = mPathfinder->mMode;
    mPathfinder->mDestRot = destRot;
    mPathfinder->DropCallback();
    const float target[3] = {x, y, z};
    mPathfinder->WalkTo(target, targetArea, viewCamera);
    mWalking = mPathfinder->mWaypoints.count > 1;
    // A walk that replaces a run keeps running.
    if (mWalking && oldMode == cTarvelPathfinder::kRun)
        SetRun(true);
}

// The relative turn is target times the inverse of the current rotation. Its angle in degrees is
// signed by the axis's y and wrapped into [-180, 180]. A 270° turn about +y becomes -90 and picks
// slot 1. Null comes back when the turn is below minAngleDegrees, with no mobile, or when no
// fitting slot has an animation.
cTarvelMobileAnimation* cTarvelActorControlDefault::TurnTo(const D3DXQUATERNION& target, float minAngleDegrees,
                                                           bool finishWalkFirst)
{
    cTarvelMobile* mobile = mOwner ? mOwner->mMobile : nullptr;
    if (!mobile)
        return nullptr;
    D3DXQUATERNION inverse, relative;
    D3DXQuaternionInverse(&inverse, &mobile->mRotation);
    D3DXQuaternionMultiply(&relative, &target, &inverse);
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    D3DXQuaternionToAxisAngle(&relative, &axis, &angle);
    float a = angle * kDegreesPerRadian;
    if (axis.y < 0.0f)
        a = -a;
    while (a > 180.0f)
        a -= 360.0f;
    while (a < -180.0f)
        a += 360.0f;
    if (std::fabs(a) < minAngleDegrees)
        return nullptr;

    int slot = -1;
    // A missing slot falls through to the smaller bands on the same side. For a = 150 with slot 5
    // empty, slot 4 is chosen, and failing that slot 3.
    if (a > 120.0f && mRotationAnims[5])
        slot = 5;
    else if (a > 60.0f && mRotationAnims[4])
        slot = 4;
    else if (a > 0.0f && mRotationAnims[3])
        slot = 3;
    else if (a < -120.0f && mRotationAnims[0])
        slot = 0;
    else if (a < -60.0f && mRotationAnims[1])
        slot = 1;
    else if (a < 0.0f && mRotationAnims[2])
        slot = 2;
    if (slot < 0)
        return nullptr;
    cTarvelMobileAnimation* animation = mRotationAnims[slot];
    // Done only once an animation is found, so a turn that cannot play leaves the walk running.
    if (finishWalkFirst)
        mPathfinder->FinishWalk(false);
    // The instance factor plays only part of a larger turn. For a = 45 against a full turn of π/2
    // radians (90°), the scale is 0.5. For a = 120 against the same turn it would be 1.33, capped
    // at 1.
    const float total = animation->GetTurnAngle(a > 0.0f);
    float scale = 1.0f;
    if (total != 0.0f) {
        scale = a / (total * kDegreesPerRadian);
        if (scale > 1.0f)
            scale = 1.0f;
    }
    animation->mInstanceFactor = scale;
    animation->Play(0.3f, 1.5f);
    mobile->mRotationEnd = false;
    return animation;
}

// Replaces any pending callback. The script's mSerial is stored beside the pointer, or 0 when
// script is null.
void cTarvelActorControlDefault::SetCallback(cTarvelScript* script, cTarvelString label, cTarvelScriptValue* symbol,
                                             uint64_t state)
{
    mPathfinder->DropCallback();
    mPathfinder->mCbScript = script;
    mPathfinder->mCbSerial = script ? script->mSerial : 0;
    mPathfinder->mCbLabel = label;
    mPathfinder->mCbSymbol = symbol;
    mPathfinder->mCbState = state;
}

cTarvelScriptValue* cTarvelActorControlDefault::GetCallbackSymbol()
{
    return mPathfinder->mCbSymbol;
}

cTarvelString cTarvelActorControlDefault::GetCallbackLabel()
{
    return mPathfinder->mCbLabel;
}

// Has no effect on an idle actor. Asking for a run without a run cycle sets walking, as
// SetRun(false) does.
void cTarvelActorControlDefault::SetRun(bool run)
{
    if (mPathfinder->mMode == cTarvelPathfinder::kIdle)
        return;
    mPathfinder->mMode = run && mRunAnim ? cTarvelPathfinder::kRun : cTarvelPathfinder::kWalk;
}

void cTarvelActorControlDefault::FinishWalk(bool jumpToEnd)
{
    mPathfinder->FinishWalk(jumpToEnd);
}

// kNoFallback asks for the mobile's current height, or 0 with no mobile. Without a walk area that
// value comes back unchanged.
float cTarvelActorControlDefault::GetFloorHeight(float x, float z, float fallback)
{
    float result = fallback;
    if (fallback == kNoFallback)
        result = mOwner && mOwner->mMobile ? mOwner->mMobile->mPosition.y : 0.0f;
    if (mPathfinder->mWalkArea)
        mPathfinder->mWalkArea->GetHeightAt(x, z, result);
    return result;
}

bool cTarvelActorControlDefault::IsOnWalkArea(float x, float z)
{
    return mPathfinder->IsInside(x, z, 1);
}

// Frees every cycle, stair and turn animation but keeps the blink morph. mStairAnim pointed at a
// freed stair animation, so it is nulled and stairing ends.
void cTarvelActorControlDefault::ReleaseAnimations()
{
    Destroy(mWalkAnim);
    Destroy(mRunAnim);
    Destroy(mStairUpAnim);
    Destroy(mStairDownAnim);
    for (cTarvelMobileAnimation*& animation : mRotationAnims)
        Destroy(animation);
    mStairAnim = nullptr;
    mStairing = false;
    // A walk that waited for the freed turn would find no curves: it starts
    // now, from where the actor stands.
    if (mPathfinder->mTurnAnim) {
        mPathfinder->mTurnAnim = nullptr;
        mPathfinder->EndTurn(-1.0f);
    }
}

// Clearing the walk, which also drops its callback, happens only when waypoints remain. Both
// cycles fade out either way.
void cTarvelActorControlDefault::Stop()
{
    if (mPathfinder->mWaypoints.count > 0)
        ClearWalk();
    StopIfPlaying(mWalkAnim);
    StopIfPlaying(mRunAnim);
}

void cTarvelActorControlDefault::ClearWalk()
{
    mPathfinder->mMode = cTarvelPathfinder::kIdle;
    mPathfinder->mWaypoints.count = 0;
    mPathfinder->DropCallback();
}

void cTarvelActorControlDefault::SetPosition(float x, float y, float z)
{
    if (mOwner && mOwner->mMobile)
        mOwner->mMobile->SetPosition(x, y, z);
}

// Writes zeros when there is no mobile.
void cTarvelActorControlDefault::GetPosition(float out[3])
{
    const cTarvelMobile* mobile = mOwner ? mOwner->mMobile : nullptr;
    out[0] = mobile ? mobile->mPosition.x : 0.0f;
    out[1] = mobile ? mobile->mPosition.y : 0.0f;
    out[2] = mobile ? mobile->mPosition.z : 0.0f;
}

void cTarvelActorControlDefault::SetRotation(const float q[4])
{
    if (mOwner && mOwner->mMobile)
        mOwner->mMobile->SetRotation(D3DXQUATERNION(q[0], q[1], q[2], q[3]));
}

void cTarvelActorControlDefault::SetRotationAngles(float ax, float ay, float az)
{
    if (mOwner && mOwner->mMobile)
        mOwner->mMobile->SetRotationXYZ(ax, ay, az);
}

// With no mobile the identity quaternion is returned.
void cTarvelActorControlDefault::GetRotation(float out[4])
{
    const cTarvelMobile* mobile = mOwner ? mOwner->mMobile : nullptr;
    const D3DXQUATERNION q = mobile ? mobile->mRotation : D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// For each of the walk and run slots, the old animation is freed and a new one is made only if the
// name is non-empty and exists as a resource. An empty run name therefore makes SetRun fall back
// to walking. An empty walk name makes WalkTo ignore every request.
void cTarvelActorControlDefault::SetWalkNRunCycle(const cTarvelString& walkName, const cTarvelString& runName)
{
    cTarvelMobileAnimation** slots[2] = {&mWalkAnim, &mRunAnim};
    const cTarvelString* names[2] = {&walkName, &runName};
    for (int i = 0; i < 2; ++i) {
        if (*slots[i] && mStairAnim == *slots[i])
            mStairAnim = nullptr;
        Destroy(*slots[i]);
        if (names[i]->Length() == 0 || !gTarvel.mResources.Exists(names[i]->c_str(), 8))
            continue;
        *slots[i] = NewAnimation(cTarvelMobileAnimation::kInPlace);
        (*slots[i])->Load(*names[i]);
        (*slots[i])->mLoop = true;
    }
}

// Slots outside 0 to 5 are ignored. The pathfinder's turn pointer is dropped first when it refers
// to the animation about to be freed. An empty or unknown name leaves the slot empty.
void cTarvelActorControlDefault::SetRotationMove(int slot, const cTarvelString& name)
{
    if (slot < 0 || slot > 5)
        return;
    if (mPathfinder->mTurnAnim == mRotationAnims[slot])
        mPathfinder->mTurnAnim = nullptr;
    Destroy(mRotationAnims[slot]);
    if (name.Length() == 0 || !gTarvel.mResources.Exists(name.c_str(), 8))
        return;
    mRotationAnims[slot] = NewAnimation(0);
    mRotationAnims[slot]->Load(name);
    mRotationAnims[slot]->GetTurnAngle(slot >= 3);
}

// Returns the layer that was in use, so a caller can put it back later.
cTarvelWalkArea* cTarvelActorControlDefault::SetWalkLayer(cTarvelWalkArea* walkArea)
{
    cTarvelWalkArea* previous = mPathfinder->mWalkArea;
    mPathfinder->SetWalkLayer(walkArea);
    return previous;
}

namespace {

// Names in the same order as the cycle arrays in Save and Load; all three orders have to match.
const char* const kCycleElements[4] = {"WalkingAnim", "RunningAnim", "StairUpAnim", "StairDownAnim"};

} // namespace

// The class attribute goes on the current element, and Load does not read it back. Stair layers
// are written by name, with a null entry written as an empty name. Only existing cycles get an
// element, and empty turn slots get no R key.
void cTarvelActorControlDefault::Save(cTarvelSavegame& savegame)
{
    savegame.SetAttributeInt("class", mControlClass);
    savegame.WriteFloat("WalkCycles", mWalkCycles);
    savegame.WriteFloat("RunCycles", mRunCycles);
    savegame.WriteTime("NextBlink", mNextBlink);
    savegame.WriteFloat("WalkSpeedFac", mWalkSpeedFac);
    savegame.WriteFloat("StairRatio", mStairRatio);
    savegame.WriteInt("StairUp", mStairUp ? 1 : 0);
    savegame.WriteInt("Stairing", mStairing ? 1 : 0);
    savegame.WriteInt("StairLayerCount", mStairLayers.count);
    char key[32];
    for (int32_t i = 0; i < mStairLayers.count; ++i) {
        std::snprintf(key, sizeof key, "StairLayer%d", int(i));
        savegame.WriteString(key, mStairLayers.data[i] ? mStairLayers.data[i]->Name() : "");
    }
    cTarvelMobileAnimation* cycles[4] = {mWalkAnim, mRunAnim, mStairUpAnim, mStairDownAnim};
    for (int i = 0; i < 4; ++i) {
        if (!cycles[i])
            continue;
        savegame.AddElement(kCycleElements[i]);
        cycles[i]->Save(savegame);
        savegame.LeaveElement();
    }
    savegame.AddElement("Rotate");
    for (int i = 0; i < 6; ++i) {
        if (!mRotationAnims[i])
            continue;
        std::snprintf(key, sizeof key, "R%d", i);
        savegame.WriteString(key, mRotationAnims[i]->mName);
    }
    savegame.LeaveElement();
    savegame.AddElement("Pathfinder");
    mPathfinder->Save(savegame);
    savegame.LeaveElement();
}

// A missing key keeps its default. Stair layers are appended to whatever mStairLayers already
// holds, and a layer whose name the current scene lacks is skipped. With no scene, no layers are
// read.
void cTarvelActorControlDefault::Load(cTarvelSavegame& savegame)
{
    mWalkCycles = savegame.ReadFloat("WalkCycles", 1.0f);
    mRunCycles = savegame.ReadFloat("RunCycles", 1.0f);
    mNextBlink = savegame.ReadTime("NextBlink", 5.0f);
    mWalkSpeedFac = savegame.ReadFloat("WalkSpeedFac", 1.0f);
    mStairRatio = savegame.ReadFloat("StairRatio", 1.0f);
    mStairUp = savegame.ReadInt("StairUp", 0) != 0;
    mStairing = savegame.ReadInt("Stairing", 0) != 0;
    const int32_t layers = savegame.ReadInt("StairLayerCount", 0);
    char key[32];
    const cTarvelScene* scene = gTarvel.mScene;
    // Only the layers present are read; a huge count finds nothing more.
    for (int32_t i = 0; i < layers && scene; ++i) {
        std::snprintf(key, sizeof key, "StairLayer%d", int(i));
        // This default marks a missing key, and reading stops at the first one.
        const cTarvelString name = savegame.ReadString(key, "\x01");
        if (name == "\x01")
            break;
        if (cTarvelWalkArea* area = scene->FindWalkArea(name.c_str()))
            mStairLayers.Add(area);
    }
    // A missing cycle element leaves that cycle as it was. A present element replaces it with the
    // saved state.
    cTarvelMobileAnimation** cycles[4] = {&mWalkAnim, &mRunAnim, &mStairUpAnim, &mStairDownAnim};
    for (int i = 0; i < 4; ++i) {
        if (!savegame.EnterElement(kCycleElements[i]))
            continue;
        Destroy(*cycles[i]);
        *cycles[i] = NewAnimation(cTarvelMobileAnimation::kInPlace);
        (*cycles[i])->LoadState(savegame);
        savegame.LeaveElement();
    }
    // Any stair animation may just have been replaced, so the alias is dropped. A restored
    // mStairing with no mStairAnim is handled by UpdateSteps' null checks.
    mStairAnim = nullptr;
    // Every slot from 0 to 5 goes through SetRotationMove. A slot missing from the savegame reads
    // as an empty name and is emptied.
    if (savegame.EnterElement("Rotate")) {
        for (int i = 0; i < 6; ++i) {
            std::snprintf(key, sizeof key, "R%d", i);
            const cTarvelString name = savegame.ReadString(key, "");
            SetRotationMove(i, name);
        }
        savegame.LeaveElement();
    }
    if (savegame.EnterElement("Pathfinder")) {
        mPathfinder->Load(savegame);
        savegame.LeaveElement();
    }
}
