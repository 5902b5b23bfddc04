/*
 * Shared helpers behind the exported script functions. They read arguments from a tScriptFrame,
 * write its result, choose the cinematic that a wait goes to, and park a suspended machine in an
 * engine object's waiter slot. Argument text is completed lazily: pendingTexts marks positions
 * whose string is not yet made. Only the string and class readers complete it through
 * ScriptArgument; the number, bool and object readers skip that step. Waits key off the last entry
 * of gCinematics. ScriptSuspendInto hands any displaced waiter to ScriptResumeDisplaced, which
 * restarts it on a zero-delay timer.
 */
#include "engine/script/script_api.h"

#include <bit>
#include <charconv>
#include <cstdio>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/control.h"
#include "engine/script/script.h"
#include "engine/world/view.h"

namespace {

// The argument at position p without its text made (see tScriptFrame).
const cTarvelScriptValue* ArgumentAt(const tScriptFrame* frame, int32_t position)
{
    const tScriptValueArray& args = frame->arguments;
    if (args.count <= 0 || position < 0)
        return nullptr;
    // Positions past the end clamp to the last argument: with 3 arguments, position 5 reads
    // data[2].
    return &args.data[position < args.count ? position : args.count - 1];
}

} // namespace

void ScriptCompleteArguments(const tScriptFrame* frame)
{
    uint32_t pending = frame->pendingTexts;
    // The mask is cleared before the loop, so a later ScriptArgument call does no completion work.
    frame->pendingTexts = 0;
    // The frame is the caller's own, only handed on as const.
    tScriptValueArray& args = const_cast<tScriptFrame*>(frame)->arguments;
    // pending &= pending - 1 drops the lowest set bit on each pass; for example, 0b1010 visits i =
    // 1, then i = 3.
    for (; pending != 0; pending &= pending - 1) {
        const int32_t i = std::countr_zero(pending);
        // Bits at or past the argument count are dropped without effect.
        if (i < args.count)
            args.data[i].NormalizeString();
    }
}

const cTarvelScriptValue* ScriptArgument(const tScriptFrame* frame, int32_t position)
{
    // When nothing is pending, a read costs only this test.
    if (frame->pendingTexts != 0)
        ScriptCompleteArguments(frame);
    return ArgumentAt(frame, position);
}

const char* ScriptArgString(const tScriptFrame* frame, int32_t position)
{
    const cTarvelScriptValue* v = ScriptArgument(frame, position);
    return v ? v->string.c_str() : "";
}

int32_t ScriptArgInt(const tScriptFrame* frame, int32_t position)
{
    // Numeric, bool and object fields need no text, so these readers bypass completion.
    const cTarvelScriptValue* v = ArgumentAt(frame, position);
    return v ? v->integer : 0;
}

float ScriptArgFloat(const tScriptFrame* frame, int32_t position)
{
    const cTarvelScriptValue* v = ArgumentAt(frame, position);
    return v ? v->floatValue : 0.0f;
}

bool ScriptArgBool(const tScriptFrame* frame, int32_t position)
{
    const cTarvelScriptValue* v = ArgumentAt(frame, position);
    return v && v->boolean != 0;
}

uint32_t ScriptArgObject(const tScriptFrame* frame, int32_t position)
{
    const cTarvelScriptValue* v = ArgumentAt(frame, position);
    return v ? v->object : 0;
}

const char* ScriptArgClass(const tScriptFrame* frame, int32_t position)
{
    const cTarvelScriptValue* v = ScriptArgument(frame, position);
    return v ? v->className.c_str() : "";
}

void ScriptSetResultObject(tScriptFrame* frame, const char* className, uint32_t handle,
                           bool keepOnNull)
{
    frame->result.kind = kScriptResultObject;
    if (className)
        frame->result.className = className;
    // With keepOnNull, a 0 handle keeps the earlier object, but the kind and any given class are
    // still overwritten.
    if (handle != 0 || !keepOnNull)
        frame->result.object = handle;
}

namespace {

cTarvelCinematic* TopCinematic()
{
    // The last element is the top; an empty stack gives null.
    return gCinematics.count > 0 ? gCinematics.data[gCinematics.count - 1] : nullptr;
}

} // namespace

bool ScriptCinematicSkipping()
{
    const cTarvelCinematic* top = TopCinematic();
    return top && top->mInCall && top->mSkipping;
}

cTarvelCinematic* ScriptWaitCinematic(tScriptFrame* frame, eScriptWaitRule rule, bool speechLine)
{
    cTarvelCinematic* top = TopCinematic();
    // Only TopWhenRunning reuses the top, and only while it is in a call. Every other case
    // allocates a new cinematic.
    if (rule == eScriptWaitRule::TopWhenRunning && top && top->mInCall)
        return top;
    auto* cinematic = new cTarvelCinematic(nullptr, "", frame->machine, "OnRun");
    cinematic->mSpeechLine = speechLine;
    return cinematic;
}

cTarvelCinematic* ScriptCallingCinematic(const tScriptFrame* frame)
{
    cTarvelCinematic* top = TopCinematic();
    const cTarvelScript* machine = frame ? frame->machine : nullptr;
    // By serial too: a machine built where a gone one was is not its script.
    return top && top->mInCall && machine && top->mScript == machine && top->mScriptSerial == machine->mSerial
               ? top
               : nullptr;
}

void ScriptSuspendInto(tScriptFrame* frame, cTarvelScript*& waiter, uint64_t& serial, cTarvelString& label,
                       bool saveState)
{
    cTarvelScript* machine = frame->machine;
    // The same machine waiting again has left its older wait behind.
    if (waiter && !(waiter == machine && machine->mSerial == serial))
        ScriptResumeDisplaced(waiter, serial, label);
    // These are written even for a null machine, which leaves serial 0 and an empty label in the
    // slot.
    waiter = machine;
    serial = machine ? machine->mSerial : 0;
    label = machine ? machine->MakeTempName() : cTarvelString();
    if (!machine)
        return;
    // The resumption loads the shared table even when no state is kept:
    // what the script wrote before the wait would be lost.
    if (!saveState)
        machine->SaveSharedVariables();
    machine->Suspend(saveState);
}

void ScriptResumeDisplaced(cTarvelScript* waiter, uint64_t serial, const cTarvelString& label)
{
    // A machine that is gone, or a newer machine at the same address (serial mismatch), is not
    // resumed.
    if (!waiter || !gTarvel.IsScriptLive(waiter, serial))
        return;
    std::fprintf(stderr, "Script %s: a newer wait took the place of its wait; it goes on at %s.\n",
                 waiter->mName.c_str(), label.c_str());
    // A delay of 0 runs the label on the timer's next pass, outside the displacing call.
    gTarvel.mTimer.SetTimer(label, waiter, 0.0f);
}

uint32_t ScriptAddControl(tScriptFrame* frame, cTarvelControl* control, eScriptObjectType type)
{
    uint32_t handle = 0;
    // Without a call object, the control is still added but gets no handle, and 0 is returned.
    if (frame->thisValue) {
        handle = gScriptHandles.Bind(control, type);
        frame->thisValue->object = handle;
    }
    gActiveControls.Add(control);
    return handle;
}

cTarvelImage* ScriptViewImage(cTarvelView* view, const char* name, const char* function)
{
    // A null view, a null name or an empty name gives null before any lookup and prints nothing.
    if (!view || !name || name[0] == '\0')
        return nullptr;
    cTarvelImage* image = view->FindImageLayer(cTarvelString(name), true);
    if (!image)
        std::fprintf(stderr, "%s: view %s has no image %s; the call does nothing.\n", function, view->Name(), name);
    return image;
}
