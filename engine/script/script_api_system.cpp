/*
 * Script-callable handlers for the cSystem library. Each one takes a tScriptFrame, reads
 * positional arguments through ScriptArg*, and acts on the global gTarvel engine: its resources,
 * sound, timers, inventory and PDA, or the gScreenControls and gActiveControls stacks. Handlers
 * that read arguments first check ScriptHasArguments and return -1 without them; otherwise they
 * return 0 and hand any answer back through ScriptSetResult*. A scene change is only staged, in
 * mPendingScene and mPendingPlayer, so the live mScene stays in use until the engine switches.
 * showVideo works with the cinematic and suspend machinery so the calling script waits until the
 * movie is over.
 */
#include "engine/script/script_api.h"

#include <cstring>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/screen_control_case_file.h"
#include "engine/gameplay/screen_control_inv_only.h"
#include "engine/gameplay/screen_control_radio.h"
#include "engine/render/video.h"
#include "engine/script/script.h"
#include "engine/world/actor.h"
#include "engine/world/scene.h"
#include "platform/win32/crt.h"

// ---- Scene change, waits and videos ----------------------------------------

namespace {

// Source name passed to FatalError so the report names this library.
constexpr const char* kSystemSource = ".\\source\\scrlib_cSystem";
// The type of scene files in the archive.
constexpr int kSceneResource = 1;

} // namespace

int32_t cSystem__gotoScene(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    cTarvel& engine = gTarvel;
    // Argument 1 is the new state and argument 2 the actor file. An empty state leaves
    // mPendingGameState as it was, so the resource name below uses whatever state is already
    // pending.
    const char* state = ScriptArgString(frame, 1);
    const char* actor = ScriptArgString(frame, 2);
    if (state[0] != '\0')
        engine.mPendingGameState = state;

    // The resource is scene name, a dot, then the pending state: scene "office" with pending state
    // "day1" gives "office.day1".
    const cTarvelString resource = cTarvelString(ScriptArgString(frame, 0)) + "." + engine.mPendingGameState;
    // The archive's own report of an unknown name would hide this one.
    const int slot = engine.mResources.Exists(resource.c_str(), kSceneResource)
                         ? engine.mResources.OpenResource(resource.c_str(), kSceneResource)
                         : -1;
    // A missing file and a failed open both leave slot at -1, and both are reported with the
    // composed resource name.
    if (slot < 0)
        engine.FatalError(0, kSystemSource, 108, "ScrLib::cSystem__gotoScene)",
                          "Scene file " + resource + " can not be loaded.", 0);

    // A second change before the frame switch replaces the first.
    if (cTarvelScene* pending = engine.mPendingScene; pending && pending != engine.mScene) {
        // The replaced scene's archive slot is closed before the scene is deleted; otherwise that
        // slot would stay open with no scene pointing at it.
        if (pending->mSlot >= 0)
            engine.mResources.CloseResource(pending->mSlot);
        pending->mSlot = -1;
        delete pending;
    }
    // The new scene carries only the opened slot. It is reachable only through mPendingScene until
    // the frame switch.
    auto* scene = new cTarvelScene();
    scene->mSlot = slot;
    engine.mPendingScene = scene;

    // With neither a new state nor an actor, the current or already pending player is kept as is.
    if (state[0] != '\0' || actor[0] != '\0') {
        // A new state or actor brings a new player; without a player in
        // play there is no file to make it from.
        cTarvelString file(actor);
        // An empty actor falls back to the current player's name, so a state change alone rebuilds
        // the same actor for the new state.
        if (file.Length() == 0 && engine.mPlayer)
            file = engine.mPlayer->mName;
        if (file.Length() > 0) {
            auto* player = new cTarvelActor(file, engine.mPendingGameState, false);
            // The actor script's "PC" symbol of class cActor is bound to a handle for the new
            // actor, so that script can refer to its own actor.
            if (player->mScript)
                if (cTarvelScriptValue* pc = player->mScript->FindSymbol("PC", "cActor"))
                    pc->object = gScriptHandles.Bind(player, eScriptObjectType::Actor);
            // Any earlier pending player from a second call in the same frame is discarded;
            // deleting a null pointer does nothing.
            delete engine.mPendingPlayer;
            engine.mPendingPlayer = player;
        }
    }
    engine.mGraphics.ClearText();
    return 0;
}

int32_t cSystem__wait(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // AlwaysNew asks for a fresh wait cinematic for this frame. Argument 0 is handed to WaitTime
    // as the duration.
    ScriptWaitCinematic(frame, eScriptWaitRule::AlwaysNew)->WaitTime(ScriptArgFloat(frame, 0));
    return 0;
}

int32_t cSystem__showVideo(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // While a cinematic is being skipped, the video is dropped entirely: hints are not faded and
    // nothing is waited for.
    if (ScriptCinematicSkipping())
        return 0;
    gTarvel.mHints.FadeOut();
    auto* video = new cTarvelVideo();
    if (video->Play(ScriptArgString(frame, 0), false) != 0) {
        // Nothing to show: the script goes on rather than waiting for a
        // movie that never ends.
        delete video;
        return 0;
    }
    // A cinematic's own script waits as the cinematic, as for a scene's
    // movie: held by the video alone, the cinematic would see no wait and
    // end, and a skip would resume the rest outside it.
    if (cTarvelCinematic* cinematic = ScriptCallingCinematic(frame))
        cinematic->WaitForCMV(true);
    else
        ScriptSuspendInto(frame, video->mScript, video->mScriptSerial, video->mLabel, true);
    gTarvel.mGraphics.ClearText();
    // If no main movie is playing and this video is the one registered as the cut-scene movie, it
    // becomes mMovie. Update runs now instead of on a later frame.
    if (!gTarvel.mMovie && gTarvel.mCutSceneMovie == video) {
        gTarvel.mMovie = video;
        gTarvel.mCutSceneMovie = nullptr;
        video->Update();
    }
    return 0;
}

// ---- Sound and music -------------------------------------------------------

int32_t cSystem__loadSound(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    gTarvel.mSound.LoadSound(ScriptArgString(frame, 0));
    return 0;
}

int32_t cSystem__stopSound(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    gTarvel.mSound.StopSound(ScriptArgString(frame, 0));
    return 0;
}

int32_t cSystem__playSound(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // The group comes from the sound's record; the loop integer is the flags.
    gTarvel.mSound.PlaySound(ScriptArgString(frame, 0), ScriptArgFloat(frame, 1), "",
                             static_cast<uint32_t>(ScriptArgInt(frame, 2)), 0);
    return 0;
}

int32_t cSystem__playEmittedSound(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // Arguments 1 to 3 are the x, y and z of the emitter. Arguments 4 to 6 are passed through as
    // floats, and argument 7 as flags.
    const float position[3] = {ScriptArgFloat(frame, 1), ScriptArgFloat(frame, 2), ScriptArgFloat(frame, 3)};
    gTarvel.mSound.PlayEmittedSound(ScriptArgString(frame, 0), position, ScriptArgFloat(frame, 4),
                                    ScriptArgFloat(frame, 5), ScriptArgFloat(frame, 6),
                                    static_cast<uint32_t>(ScriptArgInt(frame, 7)), "", 0);
    return 0;
}

int32_t cSystem__playMusic(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const char* name = ScriptArgString(frame, 0);
    // An empty name does nothing, so it cannot be used to silence the music; stopMusic does that.
    if (name[0] != '\0')
        gTarvel.mSound.PlayMusic(name, "", 0, false);
    return 0;
}

int32_t cSystem__stopMusic(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // Argument 0 is passed as a float and argument 1 as flags.
    gTarvel.mSound.StopMusic(ScriptArgFloat(frame, 0), static_cast<uint32_t>(ScriptArgInt(frame, 1)));
    return 0;
}

int32_t cSystem__addSoundDSP(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // By position: channel group, effect kind, parameter text.
    gTarvel.mSound.AddDSP(ScriptArgInt(frame, 0), ScriptArgInt(frame, 1), ScriptArgString(frame, 2));
    return 0;
}

int32_t cSystem__setupSound(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // By position: name, file list, channel group, flags.
    gTarvel.mSound.SetupSound(ScriptArgString(frame, 0), ScriptArgString(frame, 1), ScriptArgInt(frame, 2),
                              static_cast<uint32_t>(ScriptArgInt(frame, 3)));
    return 0;
}

// ---- Random numbers, timers and calls --------------------------------------

int32_t cSystem__irand(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // crt::rand is divided by 32767, so share runs from 0 to 1 and the result spans 0 up to the
    // argument. For example, rand 32767 with argument 6 gives a share of exactly 1 and a product
    // of 6.
    const float share = static_cast<float>(crt::rand()) / 32767.0f;
    ScriptSetResultInt(frame, ScriptFloatToInt(share * ScriptArgFloat(frame, 0)));
    return 0;
}

int32_t cSystem__setTimer(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // Argument 0 is the base delay, argument 1 the largest random addition, and argument 2 the
    // timer's name. For example, base 5, spread 2 and rand 16384 give about 5 + 1.0 = 6.0.
    const float extra = static_cast<float>(crt::rand()) / 32767.0f * ScriptArgFloat(frame, 1);
    // The timer's id is not the script's.
    if (frame->machine)
        gTarvel.mTimer.SetTimer(ScriptArgString(frame, 2), frame->machine, ScriptArgFloat(frame, 0) + extra);
    return 0;
}

int32_t cSystem__call(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // The named function runs in the calling script's own machine, with no arguments passed.
    if (frame->machine)
        frame->machine->CallFunction(ScriptArgString(frame, 0), nullptr);
    return 0;
}

int32_t cSystem__callScene(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // The function runs in the live scene's script, not a pending one. Without a scene or scene
    // script nothing happens.
    if (gTarvel.mScene && gTarvel.mScene->mScript)
        gTarvel.mScene->mScript->CallFunction(ScriptArgString(frame, 0), nullptr);
    return 0;
}

// ---- Questions and game flow -----------------------------------------------

int32_t cSystem__isScene(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const cTarvelScene* scene = gTarvel.mScene;
    // The comparison is exact and case-sensitive. With no scene loaded the answer is false.
    ScriptSetResultBool(frame, scene && std::strcmp(scene->mHeader.name, ScriptArgString(frame, 0)) == 0);
    return 0;
}

int32_t cSystem__isLastScene(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // Compares against the previous scene name with cTarvelString equality.
    ScriptSetResultBool(frame, gTarvel.mPreviousSceneName == ScriptArgString(frame, 0));
    return 0;
}

int32_t cSystem__isState(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // Checks the live mGameState; a state staged by gotoScene does not count until it is applied.
    ScriptSetResultBool(frame, gTarvel.mGameState == ScriptArgString(frame, 0));
    return 0;
}

int32_t cSystem__getScene(tScriptFrame* frame)
{
    // Kind 7 without a class name.
    ScriptSetResultObject(frame, nullptr, gScriptHandles.Bind(gTarvel.mScene, eScriptObjectType::Scene), false);
    return 0;
}

int32_t cSystem__quitGame(tScriptFrame*)
{
    // Only raises the request flag; the handler returns at once.
    gTarvel.mQuitRequest = 1;
    return 0;
}

int32_t cSystem__restartGame(tScriptFrame*)
{
    gTarvel.mNewGameRequest = 1;
    return 0;
}

int32_t cSystem__setString(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // The two arguments are joined by one space: "key" and "value" are stored as "key value".
    gTarvel.mGameplay.mTextLines.Add(cTarvelString(ScriptArgString(frame, 0)) + " " + ScriptArgString(frame, 1));
    return 0;
}

// ---- Screen controls -------------------------------------------------------

int32_t cSystem__setInventoryOnly(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    tArray<cTarvelScreenControl*>& stack = gScreenControls;
    // Every inventory-only control on the stack is marked done, so false simply ends them and true
    // replaces them with a single new one.
    for (int32_t i = stack.count - 1; i >= 0; --i)
        if (stack.data[i] && stack.data[i]->mTypeId == cTarvelScreenControl::kInvOnly)
            stack.data[i]->mDone = true;
    if (ScriptArgBool(frame, 0))
        stack.Add(new cTarvelScreenControlInvOnly());
    return 0;
}

int32_t cSystem__showCasefile(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // The page count follows the name; a call with the name alone repeats
    // it, whose integer is 0: one page.
    gScreenControls.Add(new cTarvelScreenControlCaseFile(ScriptArgString(frame, 0), ScriptArgInt(frame, 1),
                                                         frame->machine));
    return 0;
}

int32_t cSystem__showRadio(tScriptFrame*)
{
    gScreenControls.Add(new cTarvelScreenControlRadio());
    return 0;
}

// ---- Inventory -------------------------------------------------------------

// Names the scripts pass: an empty one is ignored.
int32_t cSystem__addToInventory(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const char* name = ScriptArgString(frame, 0);
    // For example, an empty string from a script that has no item to give adds nothing.
    if (*name)
        gTarvel.mInventory.AddItem(name, false);
    return 0;
}

int32_t cSystem__removeFromInventory(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const char* name = ScriptArgString(frame, 0);
    if (*name) {
        cTarvelInventory& inventory = gTarvel.mInventory;
        // The lookup result goes straight to RemoveItem.
        inventory.RemoveItem(inventory.FindItem(name));
    }
    return 0;
}

int32_t cSystem__selectTempInventory(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const char* name = ScriptArgString(frame, 0);
    if (*name)
        gTarvel.mInventory.SelectTempItem(name);
    return 0;
}

int32_t cSystem__setInventoryImage(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const char* item = ScriptArgString(frame, 0);
    if (*item)
        gTarvel.mInventory.SetItemImage(item, ScriptArgString(frame, 1));
    return 0;
}

int32_t cSystem__clearInventory(tScriptFrame*)
{
    gTarvel.mInventory.Clear();
    return 0;
}

int32_t cSystem__unselectInventory(tScriptFrame*)
{
    gTarvel.mInventory.UnselectItem();
    return 0;
}

int32_t cSystem__pushInventory(tScriptFrame*)
{
    gTarvel.mInventory.Push();
    return 0;
}

int32_t cSystem__popInventory(tScriptFrame*)
{
    gTarvel.mInventory.Pop();
    return 0;
}

int32_t cSystem__isItemSelected(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const sInventoryItem* selected = gTarvel.mInventory.mSelected;
    // False when nothing is selected; otherwise the selected item's name must match exactly.
    ScriptSetResultBool(frame, selected && selected->name == ScriptArgString(frame, 0));
    return 0;
}




// ---- PDA -------------------------------------------------------------------

#include "engine/core/tarvel.h"
#include "engine/gameplay/pda.h"
#include "engine/world/scene.h"

namespace {

// A notice for what was added, once while one of its kind is listed.
void RaisePDANotice(int32_t code)
{
    // Every PDA add that raises a notice goes through here with its kind code.
    gTarvel.mPDA.RaiseNotice(code);
}

} // namespace

int32_t cSystem__addPDAPhonebookEntry(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // Four string arguments, passed in the order the script gives them.
    gTarvel.mPDA.AddPhonebookEntry(ScriptArgString(frame, 0), ScriptArgString(frame, 1), ScriptArgString(frame, 2),
                                   ScriptArgString(frame, 3));
    RaisePDANotice(cTarvelPDA::kNoticePhone);
    return 0;
}

int32_t cSystem__addPDAMail(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    cTarvelPDA& pda = gTarvel.mPDA;
    pda.AddMail(ScriptArgString(frame, 0), ScriptArgString(frame, 1), ScriptArgString(frame, 2),
                ScriptArgString(frame, 3));
    // The incoming-mail sound plays before the mail notice is raised.
    pda.PlaySound(cTarvelPDA::kSoundIncoming);
    RaisePDANotice(cTarvelPDA::kNoticeMail);
    return 0;
}

// Title, sound and text: the clip is found under the title, in the current
// scene's file of the current state, as the sound's cinematic running the
// text's event.
int32_t cSystem__addPDAAudioEntry(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    const cTarvelScene* scene = gTarvel.mScene;
    // Without a loaded scene the stored scene name is used. The place is scene, dot, current
    // state, such as "office.day1"; it uses the live state, not a pending one.
    cTarvelString place = scene ? cTarvelString(scene->mHeader.name) : gTarvel.mSceneName;
    place += ".";
    place += gTarvel.mGameState;
    gTarvel.mPDA.AddAudioEntry(ScriptArgString(frame, 0), place, ScriptArgString(frame, 1),
                               ScriptArgString(frame, 2));
    RaisePDANotice(cTarvelPDA::kNoticeAudio);
    return 0;
}

int32_t cSystem__addPDAMailTextline(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // Adds one text line; it raises no notice and plays no sound.
    gTarvel.mPDA.AddMailTextline(ScriptArgString(frame, 0));
    return 0;
}

int32_t cSystem__addPDAAttachment(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    gTarvel.mPDA.AddAttachment(ScriptArgString(frame, 0));
    return 0;
}

// Opens the PDA at once; no arguments are read.
int32_t cSystem__openPDA(tScriptFrame*)
{
    gTarvel.mPDA.Open();
    return 0;
}




// ---- Sound-stage fade ------------------------------------------------------

#include "engine/core/tarvel.h"
#include "engine/gameplay/control_soundstage_fade.h"

int32_t cSystem__fadeSoundstage(tScriptFrame* frame)
{
    if (!ScriptHasArguments(frame))
        return -1;
    // No script object is bound to the fade.
    gActiveControls.Add(new cTarvelControlSoundstageFade(ScriptArgFloat(frame, 0), ScriptArgBool(frame, 1)));
    return 0;
}
