/*
 * Turns the animation library's motion events into game actions on the mobile that owns the actor
 * instance: showing or unlinking an actor's linked object, footsteps and other sounds, scene
 * script calls, hanging free mobiles on bones, poses, and the end of a turn. OnEvent dispatches at
 * once unless a MotionEventHold is alive. While one is alive, it queues the event in a shared
 * vector with a script handle to the mobile. Each hold remembers where its share of that vector
 * starts, and Release dispatches that tail in order, dropping events whose mobile no longer
 * resolves.
 */
#include "engine/world/mobile_motion_event_handler.h"

#include <iterator>
#include <vector>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/node.h"
#include "engine/core/string.h"
#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/script/script.h"
#include "engine/script/script_handles.h"
#include "engine/world/actor.h"
#include "engine/world/mobile.h"
#include "engine/world/scene.h"

namespace {

// Ids as the library numbers the event names listed in the header; OnEvent drops any id above
// kEventSound3D, so a new id needs an entry here and that bound moved.
enum : uint32_t {
    kEventLink = 0,
    kEventUnlink = 1,
    kEventFootstep = 2,
    kEventScriptScene = 3,
    kEventScriptSceneDirect = 4,
    kEventLinkFree = 5,
    kEventUnlinkFree = 6,
    kEventSetPose = 7,
    kEventRotationEnd = 8,
    kEventSound = 9,
    kEventSound3D = 10,
};

// Sounds are not played while the newest cinematic is being skipped.
bool Skipping()
{
    // The last entry is the newest cinematic and only it decides: a skipping one beneath a newer
    // non-skipping one lets sounds play.
    if (gCinematics.count == 0)
        return false;
    const cTarvelCinematic* top = gCinematics.data[gCinematics.count - 1];
    return top && top->mSkipping;
}

// Linear search of the current scene's mobiles by free id; the first match in list order wins, so
// a later duplicate is never found. Null when there is no scene or no match.
cTarvelMobile* FindFreeMobile(const cTarvelString& freeId)
{
    cTarvelScene* scene = gTarvel.mScene;
    if (!scene)
        return nullptr;
    for (int32_t i = 0; i < scene->mMobiles.Count(); ++i) {
        cTarvelMobile* mobile = scene->mMobiles[i];
        if (mobile && mobile->mFreeID == freeId)
            return mobile;
    }
    return nullptr;
}

// pieces[0] is the free id and pieces[1] a node name on mobile's actor; the caller guarantees two
// pieces.
void LinkFree(cTarvelMobile* mobile, const tStringArray& pieces)
{
    cTarvelMobile* free = FindFreeMobile(pieces[0]);
    const Anim::Node* node = mobile->mActor ? mobile->mActor->FindNodeByName(pieces[1].c_str()) : nullptr;
    if (!free || !node || !free->mInstance)
        return;
    // Attached first: an instance that already hangs somewhere stays where it is.
    if (!mobile->mInstance->AddAttachment(node->GetIndex(), free->mInstance))
        return;
    // Only after the attach succeeds is the free mobile marked and its local transform set to
    // identity, so it sits exactly at the node.
    free->mAttachedTo = mobile;
    free->mInstance->SetPosition(AnimCore::Vector3(0.0f, 0.0f, 0.0f));
    free->mInstance->SetRotation(AnimCore::Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
}

void UnlinkFree(cTarvelMobile* mobile, const tStringArray& pieces)
{
    cTarvelMobile* free = FindFreeMobile(pieces[0]);
    // One hanging on another mobile is not this one's to let go.
    if (!free || (free->mAttachedTo && free->mAttachedTo != mobile))
        return;
    free->mAttachedTo = nullptr;
    if (free->mInstance)
        mobile->mInstance->RemoveAttachmentByInstance(free->mInstance, true);
    // One short update places the released mobile on its own, no longer relative to the node.
    free->Update(0.01f);
}

// The mobile by its checked handle: an event before it may have freed it.
struct sHeldEvent {
    // A script handle, resolved again at release; an event whose mobile was freed in between
    // resolves to null and is dropped.
    uint32_t mobile;
    uint32_t id;
    // An owned copy, since the parameter pointer may belong to a motion that an earlier held event
    // frees.
    cTarvelString text;
};

// Number of live holds; while above zero OnEvent queues instead of dispatching.
int gHoldDepth = 0;

std::vector<sHeldEvent>& HeldEvents()
{
    // One queue shared by all nested holds; each owns only the entries pushed after its mFirst.
    static std::vector<sHeldEvent> events;
    return events;
}

// Declared ahead because OnEvent and Release, outside this namespace, call it before its
// definition.
void Dispatch(cTarvelMobile* mobile, uint32_t eventTypeID, const cTarvelString& text);

} // namespace

// Entries pushed from here on belong to this hold, less those an inner hold takes on its own
// release.
MotionEventHold::MotionEventHold() : mFirst(HeldEvents().size())
{
    ++gHoldDepth;
}

MotionEventHold::~MotionEventHold()
{
    // Releases without a survivor; a no-op when Release already ran.
    Release(nullptr);
}

bool MotionEventHold::Release(const cTarvelMobile* survivor)
{
    if (mReleased)
        return true;
    mReleased = true;
    // Depth drops before dispatch, so events raised by the dispatched actions themselves run at
    // once unless another hold is made.
    --gHoldDepth;
    std::vector<sHeldEvent>& held = HeldEvents();
    if (held.size() == mFirst)
        return true;
    // The tail is moved out and the queue cut back before dispatch, so actions that push or
    // release holds cannot disturb this loop. With mFirst 2 and five queued, mine takes three and
    // the queue returns to two.
    std::vector<sHeldEvent> mine(std::make_move_iterator(held.begin() + std::ptrdiff_t(mFirst)),
                                 std::make_move_iterator(held.end()));
    held.resize(mFirst);
    // Bound before dispatch so a survivor deleted by one of the events is seen afterwards.
    const uint32_t watched = gScriptHandles.Bind(survivor, eScriptObjectType::Mobile);
    for (const sHeldEvent& event : mine)
        if (cTarvelMobile* mobile = gScriptHandles.Get<cTarvelMobile>(event.mobile, eScriptObjectType::Mobile))
            Dispatch(mobile, event.id, event.text);
    return !survivor || gScriptHandles.Resolve(watched, eScriptObjectType::Mobile) != nullptr;
}

void MobileMotionEventHandler::OnEvent(float, uint32_t eventTypeID, const char* parameters,
                                       Anim::ActorInstance* actorInstance, Anim::MotionInstance*)
{
    // A missing instance or an id past the known range is ignored.
    if (!actorInstance || eventTypeID > kEventSound3D)
        return;
    // The instance's custom data is its owning mobile; instances without one are ignored.
    auto* mobile = static_cast<cTarvelMobile*>(actorInstance->GetCustomData());
    if (!mobile)
        return;
    cTarvelString text(parameters ? parameters : "");
    // While held, only a handle to the mobile is kept, never the pointer.
    if (gHoldDepth > 0)
        HeldEvents().push_back({gScriptHandles.Bind(mobile, eScriptObjectType::Mobile), eventTypeID, std::move(text)});
    else
        Dispatch(mobile, eventTypeID, text);
}

namespace {

// Splits the text on ';' into pieces for the link and sound events; the scene script events use
// the whole text. Cases that need an actor do nothing for free mobiles, which have no owner.
void Dispatch(cTarvelMobile* mobile, uint32_t eventTypeID, const cTarvelString& text)
{
    tStringArray pieces;
    SplitString(text, pieces, ';');
    cTarvelActor* actor = mobile->mOwner;

    switch (eventTypeID) {
    case kEventLink:
        if (actor)
            actor->mLinkedHidden = false;
        break;
    case kEventUnlink:
        if (actor)
            actor->UnlinkObject();
        break;
    case kEventFootstep:
        if (actor && !Skipping()) {
            const float now = gTarvel.mTimer.GetSeconds();
            // Plays only more than 0.2 s after the last step: last at 1.0, now 1.25 plays; now 1.1
            // does not. Steps skipped here, or during a skipped cinematic, leave mLastFootstep
            // unchanged.
            if (actor->mLastFootstep < now - 0.2f) {
                const float position[3] = {mobile->mPosition.x, mobile->mPosition.y, mobile->mPosition.z};
                gTarvel.mSound.PlaySound3D(actor->mFootstepSound.c_str(), position, actor->mFootstepVolume, 0);
                actor->mLastFootstep = now;
            }
        }
        break;
    case kEventScriptScene:
        // Scene calls run even while a cinematic is skipped; without a scene script nothing is
        // called.
        if (cTarvelScene* scene = gTarvel.mScene; scene && scene->mScript)
            scene->mScript->CallEvent(scene->mScriptObject, text.c_str());
        break;
    case kEventScriptSceneDirect:
        if (cTarvelScene* scene = gTarvel.mScene; scene && scene->mScript)
            scene->mScript->CallFunction(text.c_str(), nullptr);
        break;
    case kEventLinkFree:
        if (actor && pieces.Count() >= 2)
            LinkFree(mobile, pieces);
        break;
    case kEventUnlinkFree:
        if (actor && pieces.Count() >= 1)
            UnlinkFree(mobile, pieces);
        break;
    case kEventSetPose:
        if (actor)
            actor->SetPose(text);
        break;
    case kEventRotationEnd:
        mobile->mRotationEnd = true;
        break;
    case kEventSound:
        // Pieces are name, volume and flags; the 3D variant also places the sound at the mobile.
        if (!Skipping() && pieces.Count() >= 3)
            gTarvel.mSound.PlaySound(pieces[0].c_str(), pieces[1].ToFloat(), "", uint32_t(pieces[2].ToInt()), 0);
        break;
    case kEventSound3D:
        if (!Skipping() && pieces.Count() >= 3) {
            const float position[3] = {mobile->mPosition.x, mobile->mPosition.y, mobile->mPosition.z};
            gTarvel.mSound.PlaySound3D(pieces[0].c_str(), position, pieces[1].ToFloat(),
                                       uint32_t(pieces[2].ToInt()));
        }
        break;
    default:
        break;
    }
}

} // namespace
