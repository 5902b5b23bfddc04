// Loads the input as a script image and, when it loads, enters it at offset
// 0 and at each of its first functions, then resumes it once at any label a
// suspending call left. Every run has an instruction budget. Imports that
// the program exports are served by a harmless function; "fuzz__wait",
// "fuzz__waitNoState" and "fuzz__call" suspend or re-enter the machine; any
// other name takes the not-found path. A fatal error (a refused image or
// bad code) returns here through the reporter's hook. Each input runs three
// times: with the interpreter's fused runs worth taking, with every fused
// run, and without; all must end alike, entry by entry (result or error,
// trace of library calls, stack, globals, shared variables, budget). It runs
// once more through the reference interpreter, which makes no calls: up to
// its first call opcode, every entry must end as in the fast loop.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/tarvel.h"
#include "engine/script/script.h"
#include "engine/script/script_api.h"
#include "engine/script/script_fused.h"
#include "engine/script/script_reference.h"
#include "fuzz/fatal_guard.h"

namespace {

std::string gLabel;

int32_t Harmless(tScriptFrame* frame)
{
    // Read what a real function would read; write a result of each kind.
    (void)ScriptArgString(frame, 0);
    (void)ScriptArgFloat(frame, 3);
    ScriptSetResultInt(frame, 1);
    ScriptSetResultString(frame, "fuzz");
    return 0;
}

int32_t Wait(tScriptFrame* frame)
{
    gLabel = frame->machine->MakeTempName().c_str();
    frame->machine->Suspend(true);
    return 0;
}

int32_t WaitNoState(tScriptFrame* frame)
{
    gLabel = frame->machine->MakeTempName().c_str();
    frame->machine->Suspend(false);
    return 0;
}

int32_t Call(tScriptFrame* frame)
{
    frame->machine->CallFunction(ScriptArgString(frame, 0), nullptr);
    return 0;
}

void PrepareImports(const cTarvelScript& machine)
{
    gLibraryFunctions.Clear();
    cTarvelScript::AddLibraryFunction("fuzz__wait", Wait);
    cTarvelScript::AddLibraryFunction("fuzz__waitNoState", WaitNoState);
    cTarvelScript::AddLibraryFunction("fuzz__call", Call);
    for (const tScriptImport& import : machine.mImports)
        if (FindScriptExport(import.name))
            cTarvelScript::AddLibraryFunction(import.name, Harmless);
}

// How one entry into the machine ended.
struct tStep {
    bool failed = false;
    std::string fatal; // the message, without where the reporter raised it
    int result = 0;
    std::string trace; // the library calls the entry made
    uint32_t pc = 0;
    uint32_t sp = 0;
    std::vector<uint8_t> stack;
    std::string globals;
    std::string shared;
    int64_t budget = 0;
    std::string label;
    bool operator==(const tStep&) const = default;
};

struct tFatal {
    std::string text;
};

[[noreturn]] void ThrowFatal(const char* text)
{
    std::string message(text ? text : "");
    throw tFatal{message.substr(0, message.find("File:"))};
}

void Describe(std::string& out, const cTarvelScriptValue& v)
{
    uint32_t bits;
    std::memcpy(&bits, &v.floatValue, 4);
    out += std::to_string(v.kind) + " " + std::to_string(v.scope) + " " + std::to_string(v.integer) + " " +
           std::to_string(bits) + " " + std::to_string(v.boolean) + " " + std::to_string(v.object) + " [" +
           v.string.c_str() + "] [" + v.name.c_str() + "] [" + v.className.c_str() + "]\n";
}

// The code offset CallFunction enters for name, or -1 where it enters none.
int64_t EntryOffset(const cTarvelScript& machine, const char* name)
{
    if (name[0] == '\0')
        return machine.mCode.empty() ? -1 : 0;
    for (const tScriptFunctionRecord& f : machine.mFunctions)
        if (strcasecmp(f.name, name) == 0)
            return f.codeOffset;
    return -1;
}

// mode 0: one by one; 1: the fused runs worth taking; 2: every fused run;
// 3: the reference interpreter, which stops at its first call opcode.
std::vector<tStep> RunInput(const uint8_t* data, size_t size, int mode)
{
    gScriptFusedRuns = mode == 1 || mode == 2;
    gScriptFusedShortRuns = mode == 2;
    gSharedSymbols.Clear();
    gLabel.clear();
    char* traceText = nullptr;
    size_t traceSize = 0;
    gScriptTrace = open_memstream(&traceText, &traceSize);
    size_t traceSeen = 0;
    std::vector<tStep> steps;
    cTarvelScript::sInstructionBudget = 20000;
    SetFatalErrorHook(ThrowFatal);
    // One entry: through the fast loop, or by the reference with the
    // machine's own handling of shared variables around it.
    auto enter = [&](cTarvelScript& machine, const std::string& name) {
        tStep step;
        try {
            if (mode < 3) {
                step.result = machine.CallFunction(name.c_str(), nullptr);
            } else {
                const int64_t offset = EntryOffset(machine, name.c_str());
                if (offset < 0) {
                    step.result = -10;
                } else {
                    machine.LoadSharedVariables();
                    step.result = ReferenceRun(machine, uint32_t(offset));
                    if (step.result == 0)
                        machine.SaveSharedVariables();
                }
            }
        } catch (const tFatal& fatal) {
            step.failed = true;
            step.fatal = fatal.text;
        }
        std::fflush(gScriptTrace);
        step.trace.assign(traceText + traceSeen, traceSize - traceSeen);
        traceSeen = traceSize;
        step.budget = cTarvelScript::sInstructionBudget;
        step.label = gLabel;
        // After an error only the message counts: where a run stops inside
        // a failing instruction is not part of its behaviour.
        if (!step.failed) {
            step.pc = machine.mPc;
            step.sp = machine.mSp;
            step.stack.assign(machine.mStack.get() + 1, machine.mStack.get() + 1 + machine.mSp);
            for (const cTarvelScriptValue& g : machine.mGlobals)
                Describe(step.globals, g);
            for (int32_t i = 0; i < gSharedSymbols.count; ++i)
                Describe(step.shared, gSharedSymbols.data[i]);
        }
        steps.push_back(std::move(step));
        return !steps.back().failed;
    };
    try {
        cTarvelScript machine;
        machine.LoadImage(data, size, "fuzz");
        PrepareImports(machine);
        std::vector<std::string> entries{""};
        for (size_t i = 0; i < machine.mFunctions.size() && i < 4; ++i)
            entries.push_back(machine.mFunctions[i].name);
        bool going = true;
        for (size_t i = 0; going && i < entries.size(); ++i) {
            // A run that stopped at the end marker is still under way, and
            // the next entry nests in it: the reference models fresh calls.
            if (mode == 3 && machine.mRunning)
                break;
            going = enter(machine, entries[i]);
        }
        if (going && !gLabel.empty())
            enter(machine, gLabel);
    } catch (const tFatal& fatal) {
        // The image refused.
        tStep step;
        step.failed = true;
        step.fatal = fatal.text;
        steps.push_back(std::move(step));
    }
    SetFatalErrorHook(nullptr);
    std::fclose(gScriptTrace);
    gScriptTrace = nullptr;
    std::free(traceText);
    cTarvelScript::sInstructionBudget = -1;
    gScriptFusedRuns = true;
    gScriptFusedShortRuns = false;
    return steps;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<tStep> plain = RunInput(data, size, 0);
    if (!(RunInput(data, size, 1) == plain) || !(RunInput(data, size, 2) == plain))
        __builtin_trap();
    // The reference's entries up to one that met a call opcode.
    std::vector<tStep> reference = RunInput(data, size, 3);
    if (!reference.empty() && reference.back().fatal.find(kReferenceMakesNoCalls) != std::string::npos)
        reference.pop_back();
    if (reference.size() > plain.size() || !std::equal(reference.begin(), reference.end(), plain.begin()))
        __builtin_trap();
    return 0;
}
