/*
 * Support code for script tests. SetUp installs five native functions that scripts call to log
 * their arguments, suspend, call a nested script function or delete their own machine, and exposes
 * what they leave in file-level globals. Machine assembles source text and loads the image.
 * SavegameScope puts a TinyXML document into the global savegame for one scope. The free helpers
 * step an actor's pathfinder and pull first arguments out of call records.
 */
#include "engine/script/script_test_support.h"

#include <tinyxml.h>

#include "engine/core/tarvel.h"
#include "engine/script/script_api.h"
#include "engine/script/script_handles.h"
#include "engine/world/actor.h"
#include "engine/world/actor_control.h"
#include "engine/world/pathfinder.h"
#include "tools/script_assembler.h"

namespace {

std::vector<tCallRecord> gRecords;
std::string gWaitLabel;
int gNestedResult = 0;

int32_t Record(tScriptFrame* frame)
{
    tCallRecord r;
    ScriptCompleteArguments(frame);
    for (const cTarvelScriptValue& v : frame->arguments)
        r.arguments.push_back(v);
    r.thisValue = frame->thisValue;
    r.thisObject = frame->thisValue ? frame->thisValue->object : 0;
    r.thisName = frame->thisValue ? frame->thisValue->name.c_str() : "";
    r.resultKind = frame->result.kind;
    r.machine = frame->machine;
    r.machineThis = frame->machine->mThis;
    r.machineSp = frame->machine->mSp;
    // Gives each call a distinct result of 100 plus its index: the first recorded call returns
    // 100, the third returns 102.
    frame->result.integer = 100 + int32_t(gRecords.size());
    gRecords.push_back(std::move(r));
    return 0;
}

int32_t Wait(tScriptFrame* frame)
{
    // Keeps the temp name as the label tests read through WaitLabel.
    gWaitLabel = frame->machine->MakeTempName().c_str();
    frame->machine->Suspend(true);
    return 0;
}

int32_t WaitNoState(tScriptFrame* frame)
{
    gWaitLabel = frame->machine->MakeTempName().c_str();
    frame->machine->Suspend(false);
    return 0;
}

int32_t CallInner(tScriptFrame* frame)
{
    gNestedResult = frame->machine->CallFunction("Inner", nullptr);
    return 0;
}

int32_t Destroy(tScriptFrame* frame)
{
    // Deletes the machine that is running this call. Nothing after the delete reads
    // frame->machine.
    delete frame->machine;
    return 0;
}

} // namespace

void ScriptTestBase::SetUp()
{
    EngineTest::SetUp();
    gRecords.clear();
    gWaitLabel.clear();
    gNestedResult = 0;
    // The registries are cleared before the test functions are added. Clearing them afterwards
    // would drop the new functions.
    gSharedSymbols.Clear();
    gLibraryFunctions.Clear();
    gScriptHandles.Clear();
    // Puts the budget back to -1 so a value set by one test does not carry into the next. TearDown
    // does the same.
    cTarvelScript::sInstructionBudget = -1;
    cTarvelScript::AddLibraryFunction("test__record", Record);
    cTarvelScript::AddLibraryFunction("test__wait", Wait);
    cTarvelScript::AddLibraryFunction("test__waitNoState", WaitNoState);
    cTarvelScript::AddLibraryFunction("test__callInner", CallInner);
    cTarvelScript::AddLibraryFunction("test__destroy", Destroy);
}

void ScriptTestBase::TearDown()
{
    cTarvelScript::sInstructionBudget = -1;
    gSharedSymbols.Clear();
    gLibraryFunctions.Clear();
    gScriptHandles.Clear();
    EngineTest::TearDown();
}

std::unique_ptr<cTarvelScript> ScriptTestBase::Machine(const char* source)
{
    std::vector<uint8_t> image = AssembleScriptOrThrow(source);
    auto machine = std::make_unique<cTarvelScript>();
    machine->LoadImage(image.data(), image.size(), "test");
    return machine;
}

std::vector<tCallRecord>& ScriptTestBase::Records()
{
    return gRecords;
}

const std::string& ScriptTestBase::WaitLabel()
{
    return gWaitLabel;
}

int ScriptTestBase::NestedResult()
{
    return gNestedResult;
}

SavegameScope::SavegameScope(const char* xml)
{
    cTarvelSavegame& s = gTarvel.mSavegame;
    // This TinyXML setting is global. Turning it off keeps whitespace in text nodes when xml is
    // parsed.
    TiXmlBase::SetCondenseWhiteSpace(false);
    s.mDocument = new TiXmlDocument();
    if (xml)
        s.mDocument->Parse(xml);
    else
        s.mDocument->LinkEndChild(new TiXmlElement("Root"));
    // RootElement returns null if parsing failed, so mRoot and mCurrent can be null.
    s.mRoot = s.mDocument->RootElement();
    s.mCurrent = s.mRoot;
}

SavegameScope::~SavegameScope()
{
    cTarvelSavegame& s = gTarvel.mSavegame;
    // Deleting the document frees its elements. The pointers are then nulled so later code does
    // not use freed nodes.
    delete s.mDocument;
    s.mDocument = nullptr;
    s.mRoot = nullptr;
    s.mCurrent = nullptr;
}

std::string SavegameScope::Xml() const
{
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks, so the whole document comes back on
    // one line.
    printer.SetStreamPrinting();
    gTarvel.mSavegame.mRoot->Accept(&printer);
    return printer.CStr();
}

std::string SavegameScope::Current() const
{
    return gTarvel.mSavegame.mCurrent ? gTarvel.mSavegame.mCurrent->Value() : "";
}

void ArriveAt(cTarvelActor* actor)
{
    // The dynamic_cast on a reference throws std::bad_cast if the actor's control is not the
    // default type.
    dynamic_cast<cTarvelActorControlDefault&>(*actor->mControl).mPathfinder->Step(1.0f);
}

std::vector<int32_t> Integers(const std::vector<tCallRecord>& records)
{
    std::vector<int32_t> out;
    for (const tCallRecord& r : records)
        out.push_back(r.arguments.empty() ? -1 : r.arguments[0].integer);
    return out;
}
