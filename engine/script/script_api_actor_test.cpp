/*
 * Tests the script functions that act on actors and characters (cActor__* and cNPC__*). SetUp
 * writes a resource archive, starts the engine and places Ann in a fresh scene. Call assembles a
 * small script whose Go calls one import on the global Obj, bound to a handle; Run does the same
 * for Ann and runs Go at once. RecordingLegs can replace an actor's control so that its requests
 * are logged. Skip pushes a skipping cinematic, so ClearCinematics has to run between cases that
 * use it. The tests cover walking, waits that suspend runs and resume through leg callbacks,
 * savegame round trips, poses, animations, speech, linking, look-at and failing handles.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "animation/actor_instance.h"
#include "animation/look_at_controller.h"
#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/dialogue_bar.h"
#include "engine/gameplay/gameplay.h"
#include "engine/gameplay/screen_control.h"
#include "engine/render/image.h"
#include "engine/gameplay/pda.h"
#include "engine/gameplay/speech.h"
#include "engine/resource/resource.h"
#include "engine/script/script_api.h"
#include "engine/script/script_test_support.h"
#include "engine/world/actor.h"
#include "engine/world/actor_control.h"
#include "engine/world/mobile.h"
#include "engine/world/mobile_controllers.h"
#include "engine/world/pathfinder.h"
#include "engine/world/scene.h"
#include "engine/world/walk_area.h"
#include "platform/fmod/test_audio.h"
#include "animation/motion.h"
#include "animation/motion_event_table.h"
#include "engine/world/mobile_animation.h"
#include "tools/anim_file_writer.h"
#include "tools/archive_writer.h"
#include "tools/image_writer.h"
#include "tools/mobile_actor_writer.h"
#include "tools/script_assembler.h"

namespace {

// Legs that record what the script functions ask of them.
class RecordingLegs : public cTarvelActorControl {
public:
    // Logs the three coordinates and the rotation. " with target" is appended when either the area
    // or the camera is non-null; the walks in these tests pass neither, so they log plain "walk
    // 1,2,3,0".
    void WalkTo(float x, float y, float z, float destRot, cTarvelWalkArea* area, cTarvelCamera* camera) override
    {
        mLog.push_back("walk " + Numbers({x, y, z, destRot}) + (area || camera ? " with target" : ""));
    }
    // Keeps the script and the label so a test can later call the label itself, the way the legs
    // would on arrival. An empty label logs "callback " with a trailing space, which is how a
    // released callback shows in the log.
    void SetCallback(cTarvelScript* script, cTarvelString label, cTarvelScriptValue* symbol,
                     uint64_t = 0) override
    {
        mScript = script;
        mLabel = label.c_str();
        mLog.push_back(std::string("callback ") + label.c_str() + (symbol ? " with object" : ""));
    }
    void SetRun(bool run) override { mLog.push_back(run ? "run" : "walk on"); }
    void FinishWalk(bool jump) override { mLog.push_back(jump ? "finish at end" : "finish"); }
    // Logs the query as x, z, fallback and always answers 9, so the second position a place sets
    // shows its y replaced by 9.
    float GetFloorHeight(float x, float z, float fallback) override
    {
        mLog.push_back("floor " + Numbers({x, z, fallback}));
        return 9.0f;
    }
    void SetPosition(float x, float y, float z) override { mLog.push_back("position " + Numbers({x, y, z})); }
    // Fixed answers that the getPosition test compares against axis by axis.
    void GetPosition(float out[3]) override
    {
        out[0] = 1.5f;
        out[1] = -2.5f;
        out[2] = 3.5f;
    }
    void SetRotationAngles(float ax, float ay, float az) override { mLog.push_back("turn " + Numbers({ax, ay, az})); }

    // Joins the values as %g text separated by commas, with none in front of the first. For
    // example, {1, 3, 2} gives "1,3,2" and {0, 0.5, 0} gives "0,0.5,0".
    static std::string Numbers(std::initializer_list<float> values)
    {
        std::string out;
        for (float v : values) {
            char text[32];
            // The separator depends on whether anything has been written yet, so only the first
            // value goes without a comma.
            std::snprintf(text, sizeof text, "%s%g", out.empty() ? "" : ",", double(v));
            out += text;
        }
        return out;
    }

    // One entry per call, in call order, so the tests can compare the whole sequence.
    std::vector<std::string> mLog;
    cTarvelScript* mScript = nullptr;
    std::string mLabel;
};

// Entries of the form "script name:function name"; cleared in SetUp and before each observed step.
std::vector<std::string> gObserved;
// Installed as cTarvelScript::sCallObserver by the pose and NPC tests. TearDown removes it so
// later tests observe nothing.
void Observe(cTarvelScript* script, const char* name)
{
    gObserved.push_back(script->mName.c_str() + std::string(":") + name);
}

// Marks the top cinematic as the clip the PDA plays.
sPDAAudioNode gClip;
// Registered as the library function t__setClip. It makes the cinematic on top of gCinematics the
// PDA's clip cinematic, so it is called from inside Clip::OnRun, while that cinematic is on the
// stack. Returns 0.
int32_t SetClip(tScriptFrame*)
{
    gTarvel.mPDA.mPlayingClip = &gClip;
    gTarvel.mPDA.mClipCinematic = gCinematics[gCinematics.Count() - 1];
    return 0;
}

// Used as both points of the sitdown root motion.
constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};

class ScriptApiActorTest : public ScriptTestBase {
protected:
    // Builds language 1. "Ann.day" holds Ann::PoseSit and "Bob.day" holds Guard::PoseSit, the pose
    // events the pose and NPC tests observe. "body" has a hand node to link to, "looker" has the
    // Bip01 and eye bones that the look-at controllers need, and "dialogue-ask" is the verb icon.
    void SetUp() override
    {
        ScriptTestBase::SetUp();
        testkit::ArchiveWriter writer;
        writer.AddLanguage(1);
        writer.AddShared(1, "Ann.day", 2, AssembleActorScript("Ann", "ret\nfunction Ann::PoseSit\nret\n"), true);
        writer.AddShared(1, "Bob.day", 2, AssembleActorScript("Bob", "ret\nfunction Guard::PoseSit\nret\n"), true);
        testkit::MobileActor body;
        body.nodes = {{"root", -1}, {"hand", 0}};
        writer.AddShared(1, "body", 7, testkit::BuildMobileActor(body), true);
        testkit::MobileActor looker;
        looker.nodes = {{"root", -1}, {"Bip01 Spine1", 0}, {"Bip01 Head", 1}, {"Bone01_eyeR", 2}};
        writer.AddShared(1, "looker", 7, testkit::BuildMobileActor(looker), true);
        writer.AddShared(1, "step", kResourceWav,
                         platform::testing::EncodeWav(platform::testing::MakeTone(0.1, 8000, 1, 440), 8000, 1), true);
        writer.AddShared(1, "sitdown", 8, testkit::BuildRootMotion("root", kOrigin, kOrigin, 0.0f, 2.0f), true);
        writer.AddShared(1, "dialogue-ask", 5, testkit::BuildTga(testkit::Picture(4, 4), testkit::TgaOptions()), true);
        writer.AddShared(1, "cup", 7, testkit::BuildMobileActor(testkit::MobileActor{}), true);
        writer.AddShared(1, "test-l1",  kResourceOgg,
                         platform::testing::EncodeOgg(platform::testing::MakeTone(0.5, 22050, 1, 330), 22050, 1), false);
        AddStartupEntries(writer);
        std::string error;
        // An ASSERT in SetUp stops the fixture before the engine starts when the archive cannot be
        // written.
        ASSERT_TRUE(writer.Write(WorkDir(), &error)) << error;
        InitEngine();
        // The state "day" matches the ".day" suffix of the two actor scripts in the archive.
        gTarvel.mGameState = "day";
        // Ann goes into the scene's actor list, which deletes her when the scene's actors are
        // deleted.
        gTarvel.mScene = new cTarvelScene();
        mAnn = new cTarvelActor("Ann", "", false);
        gTarvel.mScene->mActors.Add(mAnn);
        gObserved.clear();
        cTarvelScript::AddLibraryFunction("t__setClip", SetClip);
    }
    // The observer and the PDA pointers are globals that outlive the fixture, so they are reset
    // here. Cinematics are finished before the base teardown.
    void TearDown() override
    {
        cTarvelScript::sCallObserver = nullptr;
        gTarvel.mPDA.mPlayingClip = nullptr;
        gTarvel.mPDA.mClipCinematic = nullptr;
        ClearCinematics();
        ScriptTestBase::TearDown();
    }

    // Ann's legs replaced by recording ones.
    RecordingLegs* Legs()
    {
        // Deletes Ann's current control and hands ownership of the recording one to the actor.
        // Afterwards DefaultLegs returns null, and any pointer taken earlier from DefaultLegs
        // dangles.
        delete mAnn->mControl;
        auto* legs = new RecordingLegs;
        mAnn->mControl = legs;
        return legs;
    }
    // Null whenever the control is not the default kind, for example after Legs().
    cTarvelActorControlDefault* DefaultLegs() { return dynamic_cast<cTarvelActorControlDefault*>(mAnn->mControl); }

    // A machine whose "Go" calls the import on the global Obj (class
    // className, bound to handle) with the pushes; a result goes to Out.
    std::unique_ptr<cTarvelScript> Call(const char* import, int argc, const std::string& pushes,
                                        const char* result = "none", uint32_t handle = 0,
                                        const char* className = "cActor", const std::string& more = "")
    {
        // With a result, Out takes that type, Go pushes a reference to Out before the arguments,
        // and the call's value is stored through it. Without a result, Out is still declared as an
        // int, so Out is always global 1.
        const bool withResult = std::strcmp(result, "none") != 0;
        // For example, Call("cActor__walkTo", 3, pushes) assembles Obj, Out int, the import with 3
        // arguments and none, then "function Go", the pushes, "callg Obj cActor__walkTo" and
        // "ret". Any extra source from more is placed before Go, so its globals come after Out.
        std::string source = std::string("global Obj result class=") + className + "\nglobal Out " +
                             (withResult ? result : "int") + "\nimport " + import + " " + std::to_string(argc) +
                             " " + result + "\nimport test__record 1 none\n" + more + "function Go\n" +
                             (withResult ? "push ref Out\n" : "") + pushes + "callg Obj " + import + "\n" +
                             (withResult ? "store\n" : "") + "ret\n";
        auto machine = Machine(source.c_str());
        // Global 0 is Obj. Its object field is the handle the import acts on, and 0 binds it to
        // nothing.
        machine->mGlobals[0].name = "Obj";
        machine->mGlobals[0].object = handle;
        return machine;
    }
    std::unique_ptr<cTarvelScript> Run(const char* import, int argc, const std::string& pushes,
                                       const char* result = "none", const std::string& more = "")
    {
        // Runs Go on Ann and returns the machine so the caller can read Out in mGlobals[1] or call
        // labels the run left waiting.
        auto machine = Call(import, argc, pushes, result, AnnHandle(), "cActor", more);
        machine->CallFunction("Go", nullptr);
        return machine;
    }
    // Binds Ann as an Actor on every call. The failure test binds her as a View instead to get a
    // handle of a foreign type.
    uint32_t AnnHandle() const { return gScriptHandles.Bind(mAnn, eScriptObjectType::Actor); }
    // Another character of the scene, with legs of its own.
    static cTarvelActor* SceneActor(const char* name)
    {
        // The scene's actor list owns the new actor, as it owns Ann.
        auto* actor = new cTarvelActor(name, "", false);
        gTarvel.mScene->mActors.Add(actor);
        return actor;
    }

    // A cinematic on top that is inside its own call and skips.
    static void Skip()
    {
        // Constructing the cinematic puts it on gCinematics, where Top and the counts see it.
        // Nothing keeps the pointer; ClearCinematics deletes it. Being in its call and skipping
        // makes the actor functions take their skipping path.
        auto* cinematic = new cTarvelCinematic(nullptr, "", nullptr, "OnRun");
        cinematic->mInCall = true;
        cinematic->mSkipping = true;
    }
    static void ClearCinematics()
    {
        // Finishes and deletes from the top down. The loop ends only because finishing or deleting
        // a cinematic takes it off gCinematics.
        while (cTarvelCinematic* top = Top()) {
            top->Finish();
            delete top;
        }
    }
    // Null when no cinematic is running.
    static cTarvelCinematic* Top() { return gCinematics.Count() ? gCinematics[gCinematics.Count() - 1] : nullptr; }

    cTarvelActor* mAnn = nullptr;
};

using ::testing::ElementsAre;

// Every log starts with "finish", because each walk first ends the one in progress. A skipped walk
// adds "finish at end", and runTo adds "run" after the walk. A single float fills all three
// coordinates: 4 becomes 4,4,4. Place sets the position, asks the floor at x, z with y as the
// fallback, sets y to the floor's 9, and turns by the fourth value about y.
TEST_F(ScriptApiActorTest, WalksRunsAndPlacesThroughTheLegs)
{
    struct tCase {
        const char* name;
        const char* import;
        int argc;
        std::string pushes;
        bool skipping;
        std::vector<std::string> log;
    } cases[] = {
        {"walk", "cActor__walkTo", 3, "push float 1\npush float 2\npush float 3\n", false,
         {"finish", "walk 1,2,3,0"}},
        {"a skipped walk ends at its end", "cActor__walkTo", 3, "push float 1\npush float 2\npush float 3\n", true,
         {"finish", "walk 1,2,3,0", "finish at end"}},
        {"run", "cActor__runTo", 3, "push float 1\npush float 2\npush float 3\n", false,
         {"finish", "walk 1,2,3,0", "run"}},
        {"the last argument repeats", "cActor__walkTo", 1, "push float 4\n", false, {"finish", "walk 4,4,4,0"}},
        {"place asks the floor under x, z with y", "cActor__place", 4,
         "push float 1\npush float 2\npush float 3\npush float 0.5\n", false,
         {"finish", "position 1,2,3", "floor 1,3,2", "position 1,9,3", "turn 0,0.5,0"}},
        {"place with one float", "cActor__place", 1, "push float 6\n", false,
         {"finish", "position 6,6,6", "floor 6,6,6", "position 6,9,6", "turn 0,6,0"}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh legs for each case, so each log holds only that case's calls.
        RecordingLegs* legs = Legs();
        if (c.skipping)
            Skip();
        Run(c.import, c.argc, c.pushes);
        EXPECT_EQ(legs->mLog, c.log);
        // Removes the skipping cinematic so the next case walks normally.
        ClearCinematics();
    }
}

TEST_F(ScriptApiActorTest, GetPositionReturnsOneAxisOfTheLegs)
{
    Legs();
    for (int axis = 0; axis < 3; ++axis) {
        auto m = Run("cActor__getPosition", 1, "push int " + std::to_string(axis) + "\n", "float");
        // Out is global 1; axes 0 to 2 pick 1.5, -2.5 and 3.5 from RecordingLegs::GetPosition.
        EXPECT_EQ(m->mGlobals[1].floatValue, (std::array<float, 3>{1.5f, -2.5f, 3.5f}[axis]));
    }
    // The result is a float whatever the import declared; another axis
    // leaves the value.
    for (int32_t axis : {1, 3}) {
        SCOPED_TRACE(axis);
        cTarvelScriptValue self;
        self.object = AnnHandle();
        tScriptFrame frame;
        frame.thisValue = &self;
        frame.arguments.Add(cTarvelScriptValue::FromInt(axis));
        frame.result.kind = kScriptInteger;
        frame.result.floatValue = 8.0f;
        EXPECT_EQ(cActor__getPosition(&frame), 0);
        EXPECT_EQ(frame.result.kind, uint32_t(kScriptFloat));
        EXPECT_EQ(frame.result.floatValue, axis == 1 ? -2.5f : 8.0f);
    }
}

TEST_F(ScriptApiActorTest, WaitingForTheWalkSuspendsUntilTheLegsCallBack)
{
    RecordingLegs* legs = Legs();
    // Go waits for the pathfinder, then records 1. The record shows when the run resumes.
    auto m = Machine("global Obj result class=cActor\nglobal Log int\nimport cActor__waitForPathfinder 0 none\n"
                     "import test__record 1 none\n"
                     "function Go\ncallg Obj cActor__waitForPathfinder\npush int 1\ncallg Log test__record\nret\n");
    m->mGlobals[0].object = AnnHandle();
    // Go suspends at the wait, so the record is not made yet.
    m->CallFunction("Go", nullptr);
    ASSERT_EQ(legs->mScript, m.get());
    // Labels of walk waits start with '#', unlike the named labels a script passes.
    ASSERT_EQ(legs->mLabel[0], '#');
    // The old callback is let go of before the run suspends.
    EXPECT_EQ(legs->mLog, (std::vector<std::string>{"callback ", "callback " + legs->mLabel}));
    EXPECT_TRUE(gTarvel.mGameplay.mStateFlags & cTarvelGameplay::kWalkingToObject);
    EXPECT_TRUE(Records().empty()) << "suspended";
    // Calling the label the legs were given is how arrival resumes the run.
    m->CallFunction(legs->mLabel.c_str(), nullptr);
    ASSERT_EQ(Records().size(), 1u) << "the walk's end resumes it after the call";
    Records().clear();

    // The movement callback goes to the legs, or runs at once while skipping.
    auto cb = Run("cActor__setMovementCallback", 1, "push string \"Arrived\"\n", "none",
                  "global Log int\nfunction Arrived\npush int 7\ncallg Log test__record\nret\n");
    EXPECT_EQ(legs->mLog.back(), "callback Arrived");
    EXPECT_EQ(legs->mScript, cb.get());
    EXPECT_TRUE(Records().empty());
    Skip();
    legs->mLog.clear();
    Run("cActor__setMovementCallback", 1, "push string \"Arrived\"\n", "none",
        "global Log int\nfunction Arrived\npush int 7\ncallg Log test__record\nret\n");
    EXPECT_TRUE(legs->mLog.empty());
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].arguments[0].integer, 7);
}

// A walk wait given up without its label being called (its callback
// replaced by another wait or an event, the walk replaced or cleared, the
// actor deleted) leaves no run state: fresh calls keep starting where they
// did however often it happens, and a run that waits below or above the
// given-up ones keeps its values.
TEST_F(ScriptApiActorTest, AbandonedWalkWaitsLeaveNoRunState)
{
    // Go pushes 8 and Guard pushes 9 before waiting, so each run holds a value on the stack across
    // its wait. Go waits on Ann and Guard on Other, the global for Bob. Elsewhere and Away replace
    // Ann's callback or walk from outside the waiting runs.
    const char* source = "global Obj result class=cActor\nglobal Other result class=cActor\nglobal Log int\n"
                         "import cActor__waitForPathfinder 0 none\nimport cActor__setMovementCallback 1 none\n"
                         "import cActor__walkTo 3 none\nimport test__record 1 none\n"
                         "function Go\npush int 8\ncallg Obj cActor__waitForPathfinder\ncallg Log test__record\nret\n"
                         "function Guard\npush int 9\ncallg Other cActor__waitForPathfinder\n"
                         "callg Log test__record\nret\n"
                         "function Arrived\nret\n"
                         "function Elsewhere\npush string \"Arrived\"\ncallg Obj cActor__setMovementCallback\nret\n"
                         "function Away\npush float 1\npush float 0\npush float 2\ncallg Obj cActor__walkTo\nret\n";
    struct tWay {
        const char* name;
        std::function<void(cTarvelScript&)> giveUp;
    } ways[] = {
        {"the same function waits for a new walk", [](cTarvelScript&) {}},
        {"an event takes the callback", [](cTarvelScript& m) { m.CallFunction("Elsewhere", nullptr); }},
        {"a script walks the actor elsewhere", [](cTarvelScript& m) { m.CallFunction("Away", nullptr); }},
        {"the walk is cleared", [this](cTarvelScript&) { mAnn->mControl->ClearWalk(); }},
        {"the actor is deleted with its scene's",
         [this](cTarvelScript& m) {
             gTarvel.mScene->DeleteActors();
             mAnn = new cTarvelActor("Ann", "", false);
             gTarvel.mScene->mActors.Add(mAnn);
             m.mGlobals[0].object = AnnHandle();
         }},
    };
    // Enough rounds for any growth of run states or stack per round to show.
    constexpr int kRounds = 200;
    // The player, kept when the scene's actors go.
    auto* bob = new cTarvelActor("Bob", "", false);
    // As the player, Bob keeps his legs and his wait when the scene's actors are deleted.
    gTarvel.mPlayer = bob;
    for (const tWay& way : ways) {
        SCOPED_TRACE(way.name);
        Records().clear();
        ASSERT_NE(DefaultLegs(), nullptr);
        // Gives the default legs a walk cycle; under the "deleted" way these are the legs of the
        // Ann made in the previous round.
        DefaultLegs()->SetWalkNRunCycle("sitdown", "");
        auto m = Machine(source);
        m->mGlobals[0].object = AnnHandle();
        m->mGlobals[1].object = gScriptHandles.Bind(bob, eScriptObjectType::Actor);
        // Ann's first wait lies below Bob's, the later ones above it.
        EXPECT_EQ(m->CallFunction("Go", nullptr), -1);
        EXPECT_EQ(m->CallFunction("Guard", nullptr), -1);
        ASSERT_EQ(m->mStates.size(), 2u);
        // Depth with exactly the two first waits in place. After each round's give-up and new
        // wait, the state count and the stack pointer must return to these values, so a given-up
        // state is released together with its stack values.
        const uint32_t depth = m->mSp;
        for (int round = 0; round < kRounds; ++round) {
            way.giveUp(*m);
            EXPECT_EQ(m->CallFunction("Go", nullptr), -1);
            ASSERT_EQ(m->mStates.size(), 2u) << "round " << round;
            ASSERT_EQ(m->mSp, depth) << "round " << round;
        }
        // Bob resumes first and must still see his 9; Ann then sees her 8, although her later
        // waits were made above Bob's.
        m->CallFunction(bob->mControl->GetCallbackLabel().c_str(), nullptr);
        m->CallFunction(mAnn->mControl->GetCallbackLabel().c_str(), nullptr);
        EXPECT_EQ(m->mStates.size(), 0u);
        ASSERT_EQ(Records().size(), 2u);
        EXPECT_EQ(Records()[0].arguments[0].integer, 9) << "Bob's value";
        EXPECT_EQ(Records()[1].arguments[0].integer, 8) << "Ann's value";
    }
}

// Two runs that wait in turn, each holding a value across its wait, go on
// with their own values for thousands of rounds with the stack as deep as
// after the first: two loops around a wait resumed at their labels, and two
// characters patrolling, resumed by their legs.
TEST_F(ScriptApiActorTest, RunsWaitingInTurnStayAsDeepAsAfterTheFirstRound)
{
    cTarvelActor* bob = SceneActor("Bob");
    cTarvelActor* const walkers[2] = {mAnn, bob};
    const struct {
        const char* name;
        const char* waits[2];
        bool byLegs;   // else at its label
    } cases[] = {
        {"two loops", {"callg Log test__wait\n", "callg Log test__wait\n"}, false},
        {"two patrols", {"callg Ann cActor__waitForPathfinder\n", "callg Bob cActor__waitForPathfinder\n"}, true},
    };
    // Past the rounds after which the stack overflowed.
    constexpr int kRounds = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records().clear();
        // Each function loops forever: it pushes its number, waits, records and jumps back to wait
        // again.
        auto m = Machine((std::string("global Ann result class=cActor\nglobal Bob result class=cActor\nglobal Log int\n"
                                      "import cActor__waitForPathfinder 0 none\nimport test__wait 0 none\n"
                                      "import test__record 1 none\n"
                                      "function First\nagain1:\npush int 1\n") +
                          c.waits[0] + "callg Log test__record\njmp again1\nfunction Second\nagain2:\npush int 2\n" +
                          c.waits[1] + "callg Log test__record\njmp again2\n")
                             .c_str());
        m->mGlobals[0].object = AnnHandle();
        m->mGlobals[1].object = gScriptHandles.Bind(bob, eScriptObjectType::Actor);
        std::string labels[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(m->CallFunction(i == 0 ? "First" : "Second", nullptr), -1);
            // The label is read after each first wait and reused in every round.
            labels[i] = WaitLabel();
        }
        uint32_t depths[2] = {};
        for (int round = 0; round < kRounds; ++round) {
            Records().clear();
            for (int i = 0; i < 2; ++i) {
                if (c.byLegs)
                    ArriveAt(walkers[i]);
                else
                    m->CallFunction(labels[i].c_str(), nullptr);
            }
            ASSERT_EQ(Records().size(), 2u) << "round " << round;
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(Records()[i].arguments[0].integer, i + 1) << "round " << round;
                // The stack depth seen by the record in round 0 becomes the reference for every
                // later round.
                if (round == 0)
                    depths[i] = Records()[i].machineSp;
                ASSERT_EQ(Records()[i].machineSp, depths[i]) << "round " << round;
            }
        }
        // After the last round both loops have gone round and suspended once more.
        EXPECT_EQ(m->mStates.size(), 2u) << "both wait again";
    }
}

// One function walks whichever character a global names, each run holding
// its own value across the walk: each goes on with its own whoever arrives
// first, and giving up one walk leaves the other its own. So too after a
// savegame made while both wait is loaded into a fresh machine, the legs
// read before the machine as a scene's characters are.
TEST_F(ScriptApiActorTest, TwoRunsWaitingAtOneCallSiteEachGoOnWithTheirOwnValues)
{
    cTarvelActor* const walkers[2] = {mAnn, SceneActor("Bob")};
    // The legs keep their callback in a savegame only on a walk layer.
    auto* floor = new cTarvelWalkArea();
    std::strcpy(floor->mRecord.name, "floor");
    gTarvel.mScene->mWalkAreas.Add(floor);
    for (cTarvelActor* walker : walkers)
        walker->SetWalkLayer(floor);
    // dynamic_cast to a reference throws if the walker's control is not the default kind.
    auto pathfinder = [](cTarvelActor* walker) -> cTarvelPathfinder& {
        return *dynamic_cast<cTarvelActorControlDefault&>(*walker->mControl).mPathfinder;
    };
    const struct {
        const char* name;
        int first;     // who arrives first
        int givenUp;   // whose walk is cleared before, or -1
        std::vector<int32_t> recorded;
    } cases[] = {
        {"Ann arrives first", 0, -1, {1, 2}},
        {"Bob arrives first", 1, -1, {2, 1}},
        {"Ann's walk given up", 1, 0, {2}},
        {"Bob's walk given up", 0, 1, {1}},
    };
    // "load ref Held" puts Held's current value on the run's stack before the wait. The second run
    // setting Held to 2 therefore leaves the first run's 1 in place.
    const char* const source = "global Walker result class=cActor\nglobal Held int\nglobal Log int\n"
                               "import cActor__waitForPathfinder 0 none\nimport test__record 1 none\n"
                               "function Go\nload ref Held\ncallg Walker cActor__waitForPathfinder\n"
                               "callg Log test__record\nret\n";
    for (bool reloaded : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reloaded ? ", saved and loaded" : ""));
            Records().clear();
            auto m = Machine(source);
            for (int i = 0; i < 2; ++i) {
                // Each run binds Walker to its own character and Held to its own number before
                // suspending.
                m->mGlobals[0].object = gScriptHandles.Bind(walkers[i], eScriptObjectType::Actor);
                m->mGlobals[1].integer = i + 1;
                ASSERT_EQ(m->CallFunction("Go", nullptr), -1);
            }
            ASSERT_EQ(m->mStates.size(), 2u);
            // The machine state is saved first, then each walker's pathfinder under an element
            // named after the walker. A fresh machine is made, the pathfinders are read before the
            // machine state, and each must point its callback at the new machine.
            if (reloaded) {
                SavegameScope scope;
                cTarvelSavegame& savegame = gTarvel.mSavegame;
                m->SaveState(savegame);
                for (cTarvelActor* walker : walkers) {
                    savegame.AddElement(walker->mName.c_str());
                    pathfinder(walker).Save(savegame);
                    savegame.LeaveElement();
                }
                m.reset();
                m = Machine(source);
                for (cTarvelActor* walker : walkers) {
                    ASSERT_TRUE(savegame.EnterElement(walker->mName.c_str()));
                    pathfinder(walker).Load(savegame);
                    savegame.LeaveElement();
                    ASSERT_EQ(pathfinder(walker).mCbScript, m.get());
                }
                m->LoadState(savegame);
                ASSERT_EQ(m->mStates.size(), 2u);
            }
            // A cleared walk never calls back, so its run records nothing, and that state must
            // still be gone at the end.
            if (c.givenUp >= 0)
                walkers[c.givenUp]->mControl->ClearWalk();
            ArriveAt(walkers[c.first]);
            ArriveAt(walkers[1 - c.first]);
            // Values come out in arrival order, or only the remaining one when a walk was given
            // up.
            EXPECT_EQ(Integers(Records()), c.recorded);
            EXPECT_TRUE(m->mStates.empty());
        }
    }
}

// Legs read from an older savegame name only their wait's label: they go on
// with, or give up, the state loaded for them, never the state a later run
// made at the same call site, which goes on with its own (also when that run
// waits for the same legs, giving up the loaded wait).
TEST_F(ScriptApiActorTest, LegsOfAnOlderSavegameTakeOnlyTheStateLoadedForThem)
{
    cTarvelActor* bob = SceneActor("Bob");
    auto* floor = new cTarvelWalkArea();
    std::strcpy(floor->mRecord.name, "floor");
    gTarvel.mScene->mWalkAreas.Add(floor);
    mAnn->SetWalkLayer(floor);
    // Only Ann's legs are saved and loaded; Bob's wait is made afresh after loading.
    cTarvelPathfinder& legs = *dynamic_cast<cTarvelActorControlDefault&>(*mAnn->mControl).mPathfinder;
    const char* const source = "global Walker result class=cActor\nglobal Held int\nglobal Log int\n"
                               "import cActor__waitForPathfinder 0 none\nimport test__record 1 none\n"
                               "function Go\nload ref Held\ncallg Walker cActor__waitForPathfinder\n"
                               "callg Log test__record\nret\n";
    const struct {
        const char* name;
        // In "Ann walks again" the later run takes Ann's callback, giving up the loaded wait.
        // Ann's arrival then records 2, and Bob records nothing.
        bool annAgain;    // the later run walks Ann, else Bob
        bool annGivenUp;  // Ann's walk cleared before the arrivals
        std::vector<int32_t> afterAnn, recorded;
    } cases[] = {
        {"both arrive", false, false, {1}, {1, 2}},
        {"Ann's walk given up", false, true, {}, {2}},
        {"Ann walks again", true, false, {2}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Machine(source);
        m->mGlobals[0].object = AnnHandle();
        m->mGlobals[1].integer = 1;
        ASSERT_EQ(m->CallFunction("Go", nullptr), -1);
        std::string xml;
        {
            SavegameScope save;
            m->SaveState(gTarvel.mSavegame);
            gTarvel.mSavegame.AddElement("Ann");
            legs.Save(gTarvel.mSavegame);
            gTarvel.mSavegame.LeaveElement();
            xml = save.Xml();
        }
        // An older savegame kept no ids.
        const std::string older = std::regex_replace(xml, std::regex("<(Id|CBState)>[0-9]+</(Id|CBState)>"), "");
        ASSERT_NE(older, xml);
        m.reset();
        m = Machine(source);
        {
            SavegameScope load(older);
            ASSERT_TRUE(gTarvel.mSavegame.EnterElement("Ann"));
            legs.Load(gTarvel.mSavegame);
            gTarvel.mSavegame.LeaveElement();
            m->LoadState(gTarvel.mSavegame);
        }
        ASSERT_EQ(legs.mCbScript, m.get());
        // After the older form is loaded, the legs hold the machine but no state id; only the
        // label links them to the loaded run.
        ASSERT_EQ(legs.mCbState, 0u);
        Records().clear();
        m->mGlobals[0].object = c.annAgain ? AnnHandle() : gScriptHandles.Bind(bob, eScriptObjectType::Actor);
        // The later run holds 2, so a record of 1 can only come from the loaded state.
        m->mGlobals[1].integer = 2;
        ASSERT_EQ(m->CallFunction("Go", nullptr), -1);
        if (c.annGivenUp)
            mAnn->mControl->ClearWalk();
        cTarvelActor* later = c.annAgain ? mAnn : bob;
        // The state id the later walker's legs hold must belong to a run still waiting in the
        // machine.
        const uint64_t laterState = dynamic_cast<cTarvelActorControlDefault&>(*later->mControl).mPathfinder->mCbState;
        ASSERT_TRUE(std::any_of(m->mStates.begin(), m->mStates.end(),
                                [&](const cTarvelScript::tRunState& s) { return s.id == laterState; }))
            << "the later run's state is held";
        ArriveAt(mAnn);
        ASSERT_EQ(Integers(Records()), c.afterAnn);
        ArriveAt(bob);
        EXPECT_EQ(Integers(Records()), c.recorded);
        EXPECT_TRUE(m->mStates.empty());
    }
}

TEST_F(ScriptApiActorTest, WalkAndRunCyclesNeedTheDefaultLegsAndTakeZeroSpeedsAsOne)
{
    ASSERT_NE(DefaultLegs(), nullptr);
    struct tCase {
        float walk, run;
        float walkStored, runStored;
    } cases[] = {{0.0f, 0.0f, 1.0f, 1.0f}, {0.75f, 2.5f, 0.75f, 2.5f}, {-0.0f, 3.0f, 1.0f, 3.0f}};
    for (const tCase& c : cases) {
        Run("cActor__setWalkNRunCycle", 4,
            "push string \"walk\"\npush float " + std::to_string(c.walk) + "\npush string \"run\"\npush float " +
                std::to_string(c.run) + "\n");
        EXPECT_EQ(DefaultLegs()->mWalkCycles, c.walkStored) << c.walk;
        EXPECT_EQ(DefaultLegs()->mRunCycles, c.runStored) << c.run;
    }
    Run("cActor__setWalkspeed", 1, "push float 0.5\n");
    EXPECT_EQ(DefaultLegs()->mWalkSpeedFac, 0.5f);

    // With the control class changed, both setters leave the legs alone: the walk speed factor
    // stays 0.5, and the run cycles stay at 3 from the last case above.
    DefaultLegs()->mControlClass = 2;
    Run("cActor__setWalkspeed", 1, "push float 3\n");
    Run("cActor__setWalkNRunCycle", 4, "push string \"walk\"\npush float 0\npush string \"run\"\npush float 0.25\n");
    EXPECT_EQ(DefaultLegs()->mWalkSpeedFac, 0.5f) << "other legs keep theirs";
    EXPECT_EQ(DefaultLegs()->mRunCycles, 3.0f);
}

TEST_F(ScriptApiActorTest, SetWalklayerReturnsTheOldLayersNameAndSetsTheNamedOne)
{
    auto* floor = new cTarvelWalkArea();
    std::strcpy(floor->mRecord.name, "floor");
    gTarvel.mScene->mWalkAreas.Add(floor);
    // Out is global 1 and receives the name of the layer in force before the call.
    auto m = Run("cActor__setWalklayer", 1, "push string \"floor\"\n", "string");
    EXPECT_STREQ(m->mGlobals[1].string.c_str(), "") << "there was none before";
    // SetWalkLayer returns the previous layer, so getting floor back shows the call set it.
    EXPECT_EQ(mAnn->SetWalkLayer(floor), floor);

    m = Run("cActor__setWalklayer", 1, "push string \"\"\n", "string");
    EXPECT_STREQ(m->mGlobals[1].string.c_str(), "floor");
    EXPECT_EQ(mAnn->SetWalkLayer(nullptr), nullptr) << "an empty name clears it";

    mAnn->SetWalkLayer(floor);
    // "Floor" matches no layer because case counts, and the layer ends up cleared, as the check
    // after it shows.
    m = Run("cActor__setWalklayer", 1, "push string \"Floor\"\n", "string");
    EXPECT_STREQ(m->mGlobals[1].string.c_str(), "floor");
    EXPECT_EQ(mAnn->SetWalkLayer(nullptr), nullptr) << "names compare exactly";
}

TEST_F(ScriptApiActorTest, PosesNeedANameAndCallThePoseEvent)
{
    cTarvelScript::sCallObserver = Observe;
    // putPose sets the pose at once and runs the event named after the actor and pose,
    // Ann::PoseSit, in Ann's script.
    Run("cActor__putPose", 1, "push string \"Sit\"\n");
    EXPECT_STREQ(mAnn->mPose.c_str(), "Sit");
    EXPECT_THAT(gObserved, ::testing::Contains("Ann:Ann::PoseSit"));

    gObserved.clear();
    Run("cActor__setPose", 3, "push string \"Stand\"\npush string \"\"\npush bool true\n");
    EXPECT_STREQ(mAnn->mPose.c_str(), "Stand") << "without a transition at once";
    EXPECT_EQ(gCinematics.Count(), 0) << "and nothing to wait for";

    // The transition carries the pose's event; the script waits for it.
    ASSERT_EQ(mAnn->mMobile->Load("body"), 0);
    // With a transition, the pose waits for the animation's event, whose parameter is the pose
    // name. A new cinematic waits for that animation.
    Run("cActor__setPose", 3, "push string \"Sit\"\npush string \"sitdown\"\npush bool true\n");
    EXPECT_STREQ(mAnn->mPose.c_str(), "Stand") << "not before its event";
    ASSERT_NE(mAnn->mAnimation, nullptr);
    EXPECT_STREQ(mAnn->mAnimation->mName.c_str(), "sitdown");
    const Anim::MotionEventTable& events = mAnn->mAnimation->mMotion->GetEventTable();
    ASSERT_EQ(events.GetNumEvents(), 1u);
    EXPECT_STREQ(events.GetParameter(events.GetEvent(0).parameterIndex).AsChar(), "Sit");
    ASSERT_EQ(gCinematics.Count(), 1);
    EXPECT_EQ(Top()->mWaitKind, cTarvelCinematic::kWaitActorAnim);
    EXPECT_EQ(Top()->mWaitActor, mAnn);
    EXPECT_STREQ(Top()->mWaitAnimName.c_str(), "sitdown");

    // One that cannot play sets the pose at once and adds nothing to the
    // animation still on the actor.
    Run("cActor__setPose", 3, "push string \"Kneel\"\npush string \"nosuch\"\npush bool false\n");
    EXPECT_STREQ(mAnn->mPose.c_str(), "Kneel");
    EXPECT_EQ(events.GetNumEvents(), 1u);

    // Skipping sets the pose at once and waits for nothing.
    Skip();
    Run("cActor__setPose", 3, "push string \"Lie\"\npush string \"liedown\"\npush bool true\n");
    EXPECT_STREQ(mAnn->mPose.c_str(), "Lie");
    // Two cinematics: the sitdown wait and the one Skip pushed. The skipped setPose adds none.
    EXPECT_EQ(gCinematics.Count(), 2);

    // A default argument is an empty pose, and both imports then return -1 without touching the
    // pose.
    for (const char* import : {"cActor__putPose", "cActor__setPose"}) {
        tScriptFrame frame;
        cTarvelScriptValue self, arg;
        self.object = AnnHandle();
        frame.thisValue = &self;
        frame.arguments.Add(arg);
        EXPECT_EQ(FindScriptExport(import)(&frame), -1) << import << ": an empty pose fails";
        EXPECT_STREQ(mAnn->mPose.c_str(), "Lie");
    }
}

TEST_F(ScriptApiActorTest, AnimationWaitsGoToANewCinematicUnlessSkipping)
{
    struct tCase {
        const char* import;
        int argc;
        std::string pushes;
        bool linkedObject;
        bool skipping;
        // kWaitNone means the count of cinematics must not change.
        int32_t waitKind; // kWaitNone: no cinematic
    } cases[] = {
        {"cActor__playAnimation", 3, "push string \"wave\"\npush int 0\npush bool true\n", false, false,
         cTarvelCinematic::kWaitActorAnim},
        {"cActor__playAnimation", 3, "push string \"wave\"\npush int 0\npush bool false\n", false, false,
         cTarvelCinematic::kWaitNone},
        {"cActor__playAnimation", 3, "push string \"wave\"\npush int 0\npush bool true\n", false, true,
         cTarvelCinematic::kWaitNone},
        {"cActor__playAnimationPart", 5,
         "push string \"wave\"\npush int 0\npush float 0.5\npush float 1\npush bool true\n", false, false,
         cTarvelCinematic::kWaitActorAnim},
        {"cActor__playLinkedAnimation", 3, "push string \"wave\"\npush int 0\npush bool true\n", true, false,
         cTarvelCinematic::kWaitActorLinkedAnim},
        {"cActor__playLinkedAnimation", 3, "push string \"wave\"\npush int 0\npush bool true\n", false, false,
         cTarvelCinematic::kWaitNone},
        {"cActor__playLinkedAnimationPart", 5,
         "push string \"wave\"\npush int 0\npush float 0\npush float 1\npush bool true\n", true, false,
         cTarvelCinematic::kWaitActorLinkedAnim},
        {"cActor__playLinkedAnimationPart", 5,
         "push string \"wave\"\npush int 0\npush float 0\npush float 1\npush bool true\n", true, true,
         cTarvelCinematic::kWaitNone},
    };
    // The body has the hand node that the cup links to.
    ASSERT_EQ(mAnn->mMobile->Load("body"), 0);
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.import) + (c.skipping ? " skipping" : "") + (c.linkedObject ? " linked" : ""));
        // The linked forms wait only while an object is linked. Without one, or when the wait flag
        // is false or a skip is running, no cinematic is added.
        if (c.linkedObject)
            mAnn->LinkObject("cup", "hand");
        else
            mAnn->UnlinkObject();
        if (c.skipping)
            Skip();
        const int before = gCinematics.Count();
        Run(c.import, c.argc, c.pushes);
        if (c.waitKind == cTarvelCinematic::kWaitNone) {
            EXPECT_EQ(gCinematics.Count(), before);
        } else {
            ASSERT_EQ(gCinematics.Count(), before + 1);
            EXPECT_EQ(Top()->mWaitKind, c.waitKind);
            EXPECT_STREQ(Top()->mWaitAnimName.c_str(), "wave");
            // A wait made by an animation is never marked as a speech line.
            EXPECT_FALSE(Top()->mSpeechLine);
        }
        ClearCinematics();
    }
}

TEST_F(ScriptApiActorTest, SayGoesToTheRunningCinematicOrMakesASpeechLine)
{
    // Cine::OnRun says "Hi" on Obj, so the say runs inside that cinematic's call.
    const std::string more = "global Cine result class=cCinematic\nimport cActor__say 3 none\n"
                             "function Cine::OnRun\npush string \"Hi\"\npush string \"l1\"\npush bool true\n"
                             "callg Obj cActor__say\nret\n";
    // Outside any cinematic: a new one, marked as a speech line.
    Run("cActor__say", 3, "push string \"Hello\"\npush string \"l1\"\npush bool true\n");
    EXPECT_EQ(gTarvel.mSpeech.mSpeaker, mAnn);
    // A state of 2 is what every successful say or think in these tests leaves; each check that
    // follows resets it to 0 first.
    EXPECT_EQ(gTarvel.mSpeech.mState, 2);
    EXPECT_TRUE(gTarvel.mSpeech.mWithSound) << "the sound is the machine's name, \"-\" and the line id";
    ASSERT_EQ(gCinematics.Count(), 1);
    EXPECT_TRUE(Top()->mSpeechLine);
    EXPECT_EQ(Top()->mWaitKind, cTarvelCinematic::kWaitActorSay);
    EXPECT_EQ(Top()->mWaitActor, mAnn);
    ClearCinematics();

    // Inside a running cinematic the wait goes to it.
    auto m = Call("cActor__say", 3, "", "none", AnnHandle(), "cActor", more);
    auto* cinematic = new cTarvelCinematic(m.get(), "Cine", nullptr, "OnRun");
    // One cinematic only: the say put its wait on the running cinematic and made none of its own.
    ASSERT_EQ(gCinematics.Count(), 1) << "no cinematic of its own";
    EXPECT_EQ(Top(), cinematic);
    EXPECT_EQ(cinematic->mWaitKind, cTarvelCinematic::kWaitActorSay);
    EXPECT_FALSE(cinematic->mSpeechLine);

    // Thinking without wait: no cinematic; a leading "_" of the id is dropped.
    gTarvel.mSpeech.mState = 0;
    Run("cActor__think", 3, "push string \"Hmm\"\npush string \"l2\"\npush bool false\n");
    EXPECT_TRUE(gTarvel.mSpeech.mThought);
    EXPECT_EQ(gTarvel.mSpeech.mState, 2);
    // Still just the Cine cinematic, because a think without a wait adds none.
    EXPECT_EQ(gCinematics.Count(), 1);

    // Skipping says nothing.
    gTarvel.mSpeech.mState = 0;
    Skip();
    Run("cActor__say", 3, "push string \"Hello\"\npush string \"l1\"\npush bool true\n");
    EXPECT_EQ(gTarvel.mSpeech.mState, 0);
    // Cine plus the skipping one; a skipped say leaves the speech state untouched.
    EXPECT_EQ(gCinematics.Count(), 2);
}

TEST_F(ScriptApiActorTest, ADictaphoneClipSpeaksOffScreenAndWaitsForTheLine)
{
    // The off voice is the speaker used when a say has no actor.
    ASSERT_NE(gTarvel.mSpeech.mOffVoice, nullptr);
    // The clip's script calls say on an object bound to nothing.
    auto m = Call("cActor__say", 3, "", "none", 0, "cActor",
                  "global Clip result class=cCinematic\nimport t__setClip 0 none\n"
                  "function Clip::OnRun\ncallg Clip t__setClip\n"
                  "push string \"Note\"\npush string \"l1\"\npush bool true\ncallg Obj cActor__say\nret\n");
    // OnRun first makes this cinematic the PDA's clip through t__setClip, then says on Obj, which
    // is bound to nothing. The line goes to the off voice, and the clip waits for the speech line.
    auto* clip = new cTarvelCinematic(m.get(), "Clip", nullptr, "OnRun");
    EXPECT_EQ(gTarvel.mSpeech.mSpeaker, gTarvel.mSpeech.mOffVoice);
    EXPECT_EQ(gTarvel.mSpeech.mState, 2);
    ASSERT_EQ(gCinematics.Count(), 1);
    EXPECT_EQ(clip->mWaitKind, cTarvelCinematic::kWaitSpeechLine);

    // Another object's script while the clip plays: the bound actor, and an
    // unbound one fails.
    gTarvel.mSpeech.mState = 0;
    auto other = Run("cActor__say", 3, "push string \"Hello\"\npush string \"l1\"\npush bool false\n");
    EXPECT_EQ(gTarvel.mSpeech.mSpeaker, mAnn);
    // Hand-built frame: the object is unbound and the machine is another script's, not the clip's,
    // so the off voice does not apply and the call fails without speaking.
    tScriptFrame frame;
    cTarvelScriptValue self, arg;
    frame.thisValue = &self;
    frame.machine = other.get();
    frame.arguments.Add(arg);
    gTarvel.mSpeech.mState = 0;
    EXPECT_EQ(cActor__say(&frame), -1);
    EXPECT_EQ(gTarvel.mSpeech.mState, 0);
}

TEST_F(ScriptApiActorTest, LinksObjectsAndFreeMobilesToTheBody)
{
    ASSERT_EQ(mAnn->mMobile->Load("body"), 0);
    // The last argument hides the cup until its link event, and the bone is the third argument.
    Run("cActor__linkObject", 4, "push string \"cup\"\npush string \"\"\npush string \"hand\"\npush bool true\n");
    ASSERT_NE(mAnn->mLinkedMobile, nullptr);
    EXPECT_TRUE(mAnn->mLinkedHidden) << "hidden until its link event";
    EXPECT_STREQ(mAnn->mBone.c_str(), "hand");
    Run("cActor__unlinkObject", 0, "");
    EXPECT_EQ(mAnn->mLinkedMobile, nullptr);

    // A free mobile is found in the scene by mFreeID, and the node by name in Ann's body.
    auto* free = new cTarvelMobile();
    ASSERT_EQ(free->Load("cup"), 0);
    free->mFree = true;
    free->mFreeID = "Cup";
    gTarvel.mScene->mMobiles.Add(free);
    // An unknown node and a differently cased id both leave the mobile unattached.
    Run("cActor__linkFreeObject", 2, "push string \"Cup\"\npush string \"nohand\"\n");
    EXPECT_EQ(free->mAttachedTo, nullptr) << "no such node";
    Run("cActor__linkFreeObject", 2, "push string \"cup\"\npush string \"hand\"\n");
    EXPECT_EQ(free->mAttachedTo, nullptr) << "names compare exactly";
    Run("cActor__linkFreeObject", 2, "push string \"Cup\"\npush string \"hand\"\n");
    EXPECT_EQ(free->mAttachedTo, mAnn->mMobile);
    // Linking adds exactly one attachment to Ann's animation instance, and unlinking removes it.
    EXPECT_EQ(mAnn->mMobile->mInstance->GetNumAttachments(), 1u);

    Run("cActor__unlinkFreeObject", 1, "push string \"Cup\"\n");
    EXPECT_EQ(free->mAttachedTo, nullptr);
    EXPECT_EQ(mAnn->mMobile->mInstance->GetNumAttachments(), 0u);
}

TEST_F(ScriptApiActorTest, FieldSetters)
{
    // Only the low 24 bits come from the script; the top byte is set to 0xFF.
    Run("cActor__setSpeechColor", 1, "push int 1193046\n"); // 0x123456
    EXPECT_EQ(mAnn->mSpeechColor, 0xFF123456u) << "alpha forced to 0xFF";
    Run("cActor__setFootstepSound", 2, "push string \"step\"\npush float 0.25\n");
    EXPECT_STREQ(mAnn->mFootstepSound.c_str(), "step");
    EXPECT_EQ(mAnn->mFootstepVolume, 0.25f);
    Run("cActor__addIdleAnimation", 2, "push string \"yawn\"\npush int 3\n");
    ASSERT_EQ(mAnn->mIdleAnimations.Count(), 1);
    EXPECT_STREQ(mAnn->mIdleAnimations[0].name.c_str(), "yawn");
    EXPECT_EQ(mAnn->mIdleAnimations[0].weight, 3);
}

TEST_F(ScriptApiActorTest, FootstepSoundIsLoadedWhenSet)
{
    // Registers the "steps" record without loading its sound, so the last check can show that
    // setting the footstep loads it.
    gTarvel.mSound.SetupSound("steps", "step", 0, 0);
    ASSERT_NE(gTarvel.mSound.FindRecord("steps"), nullptr);
    EXPECT_EQ(gTarvel.mSound.FindRecord("steps")->sound, nullptr);
    Run("cActor__setFootstepSound", 2, "push string \"steps\"\npush float 0.5\n");
    EXPECT_STREQ(mAnn->mFootstepSound.c_str(), "steps");
    EXPECT_EQ(mAnn->mFootstepVolume, 0.5f);
    EXPECT_NE(gTarvel.mSound.FindRecord("steps")->sound, nullptr);
}

// The look-at functions hand their arguments on in order: the point, the
// id, the time and (setLookat2) the eye, head and spine flags.
TEST_F(ScriptApiActorTest, LookAtsTakeTheirArgumentsInOrder)
{
    ASSERT_EQ(mAnn->mMobile->Load("looker"), 0);
    // Slots follow the looker's bones: head, spine and right eye.
    auto controller = [&](int32_t slot) { return mAnn->GetLookAtController(slot); };
    // Recreates the controllers so each row starts from fresh weights.
    auto reset = [&] {
        mAnn->CreateLookAtControllers();
        for (int32_t slot : {cTarvelActor::kLookAtHead, cTarvelActor::kLookAtSpine1, cTarvelActor::kLookAtEyeR})
            ASSERT_NE(controller(slot), nullptr) << slot;
    };
    auto goal = [&](int32_t slot) {
        const AnimCore::Vector3* g = controller(slot)->GetGoal();
        return std::array<float, 3>{g->x, g->y, g->z};
    };

    reset();
    // Arguments are x, y, z, id and time. At a time of 0.5, a quarter second brings the weight
    // halfway, to 0.5.
    Run("cActor__setLookat", 5, "push float 1\npush float 2\npush float 3\npush int 7\npush float 0.5\n");
    EXPECT_EQ(mAnn->mLookAtID, 7);
    MobileLookAtController* head = controller(cTarvelActor::kLookAtHead);
    EXPECT_EQ(goal(cTarvelActor::kLookAtHead), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(head->GetTargetWeight(), 1.0f);
    head->UpdateWeight(0.25f);
    EXPECT_FLOAT_EQ(head->GetWeight(), 0.5f) << "turned in over half a second";

    // Another id leaves the look-at; its own turns it away over a second.
    head->SetWeight(1.0f, 0.0f);
    Run("cActor__removeLookat", 1, "push int 8\n");
    EXPECT_EQ(mAnn->mLookAtID, 7);
    EXPECT_EQ(head->GetTargetWeight(), 1.0f);
    // Only the matching id clears the look-at. It sets the id to -1 and the target weight to 0,
    // turning away over one second: from 1, half a second leaves 0.5.
    Run("cActor__removeLookat", 1, "push int 7\n");
    EXPECT_EQ(mAnn->mLookAtID, -1);
    EXPECT_EQ(head->GetTargetWeight(), 0.0f);
    head->UpdateWeight(0.5f);
    EXPECT_FLOAT_EQ(head->GetWeight(), 0.5f);

    // The flags come in the order eye, head, spine, and each row turns on just one slot.
    const struct {
        const char* flags;
        int32_t slot;
    } rows[] = {
        {"push bool true\npush bool false\npush bool false\n", cTarvelActor::kLookAtEyeR},
        {"push bool false\npush bool true\npush bool false\n", cTarvelActor::kLookAtHead},
        {"push bool false\npush bool false\npush bool true\n", cTarvelActor::kLookAtSpine1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slot);
        reset();
        Run("cActor__setLookat2", 8,
            std::string("push float 4\npush float 5\npush float 6\npush int 9\npush float 0.25\n") + row.flags);
        EXPECT_EQ(mAnn->mLookAtID, 9);
        for (int32_t slot : {cTarvelActor::kLookAtHead, cTarvelActor::kLookAtSpine1, cTarvelActor::kLookAtEyeR}) {
            EXPECT_EQ(controller(slot)->GetTargetWeight(), slot == row.slot ? 1.0f : 0.0f) << slot;
            if (slot == row.slot) {
                EXPECT_EQ(goal(slot), (std::array<float, 3>{4, 5, 6}));
            }
        }
        controller(row.slot)->UpdateWeight(0.125f);
        // At a time of 0.25, an eighth of a second brings the weight to 0.5.
        EXPECT_FLOAT_EQ(controller(row.slot)->GetWeight(), 0.5f) << "over a quarter of a second";
    }
}

TEST_F(ScriptApiActorTest, RotationMoveTakesTheSlotThenTheAnimation)
{
    ASSERT_EQ(mAnn->mMobile->Load("body"), 0);
    cTarvelActorControlDefault* legs = DefaultLegs();
    ASSERT_NE(legs, nullptr);
    // The slot comes first and the animation name second; only slot 4 of the six gets the
    // animation.
    Run("cActor__setRotationMove", 2, "push int 4\npush string \"sitdown\"\n");
    for (int slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE(slot);
        if (slot == 4) {
            ASSERT_NE(legs->mRotationAnims[slot], nullptr);
            EXPECT_STREQ(legs->mRotationAnims[slot]->mName.c_str(), "sitdown");
        } else {
            EXPECT_EQ(legs->mRotationAnims[slot], nullptr);
        }
    }
}

TEST_F(ScriptApiActorTest, AnUnboundStaleOrForeignActorFailsAndChangesNothing)
{
    cTarvelScriptValue self;
    // Handle 0 is bound to nothing, and the second handle binds Ann as a View, the wrong type for
    // these imports.
    const uint32_t handles[] = {0, gScriptHandles.Bind(mAnn, eScriptObjectType::View)};
    const char* imports[] = {"cActor__setSpeechColor", "cActor__walkTo", "cActor__putPose", "cActor__say",
                             "cActor__think", "cActor__unlinkObject", "cActor__waitForPathfinder",
                             "cNPC__putEnabled", "cNPC__getEnabled", "cNPC__setPathfinderDestination"};
    RecordingLegs* legs = Legs();
    for (uint32_t handle : handles)
        for (const char* import : imports) {
            SCOPED_TRACE(import);
            tScriptFrame frame;
            self.object = handle;
            frame.thisValue = &self;
            cTarvelScriptValue arg;
            arg.integer = 5;
            arg.boolean = 1;
            arg.string = "x";
            frame.arguments.Add(arg);
            EXPECT_EQ(FindScriptExport(import)(&frame), -1);
        }
    // None of the failed calls changed anything: the color keeps its starting value, the legs
    // logged nothing, Ann stays disabled and nothing was spoken.
    EXPECT_EQ(mAnn->mSpeechColor, 0xFFFFFF40u);
    EXPECT_TRUE(legs->mLog.empty());
    EXPECT_FALSE(mAnn->mEnabled);
    EXPECT_EQ(gTarvel.mSpeech.mState, 0);

    // Bound, but with no arguments where it reads some.
    tScriptFrame frame;
    self.object = AnnHandle();
    frame.thisValue = &self;
    // Without arguments, imports that read one fail; unlinkObject reads none and succeeds.
    EXPECT_EQ(cActor__setSpeechColor(&frame), -1);
    EXPECT_EQ(cActor__walkTo(&frame), -1);
    EXPECT_EQ(mAnn->mSpeechColor, 0xFFFFFF40u);
    EXPECT_EQ(cActor__unlinkObject(&frame), 0) << "reads none";

    // The actor gone, its handle goes stale.
    gTarvel.mScene->mActors.DeleteAll();
    mAnn = nullptr;
    frame.arguments.Add(cTarvelScriptValue());
    EXPECT_EQ(cActor__setSpeechColor(&frame), -1);
}

TEST_F(ScriptApiActorTest, NpcInitCreatesBindsAndAddsTheCharacter)
{
    // A pose given at init runs the pose event under the global's name in the character's script,
    // Bob:Guard::PoseSit. An empty pose runs nothing.
    cTarvelScript::sCallObserver = Observe;
    struct tCase {
        const char* pose;
        bool poseEvent;
    } cases[] = {{"Sit", true}, {"", false}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.pose);
        gObserved.clear();
        auto m = Call("cNPC__init", 3,
                      std::string("push string \"Bob\"\npush string \"") + c.pose +
                          "\"\npush string \"The guard\"\n",
                      "none", 0, "cNPC");
        // The global's name is what the pose event and the scene symbol use.
        m->mGlobals[0].name = "Guard";
        const int before = gTarvel.mScene->mActors.Count();
        m->CallFunction("Go", nullptr);
        ASSERT_EQ(gTarvel.mScene->mActors.Count(), before + 1);
        cTarvelActor* bob = gTarvel.mScene->mActors[before];
        EXPECT_STREQ(bob->mName.c_str(), "Bob");
        EXPECT_STREQ(bob->mCaption.c_str(), "The guard");
        EXPECT_STREQ(bob->mPose.c_str(), c.pose);
        // The character keeps a pointer to the global, and the handle init writes into it resolves
        // back to the character.
        EXPECT_EQ(bob->mSceneSymbol, &m->mGlobals[0]);
        EXPECT_EQ(gScriptHandles.Get<cTarvelActor>(m->mGlobals[0].object, eScriptObjectType::Actor), bob);
        bool posed = false;
        for (const std::string& call : gObserved)
            posed = posed || call == "Bob:Guard::PoseSit";
        EXPECT_EQ(posed, c.poseEvent);

        // Its flags and approach point through the same object.
        auto put = Call("cNPC__putVisible", 1, "push bool true\n", "none", m->mGlobals[0].object, "cNPC");
        put->CallFunction("Go", nullptr);
        EXPECT_TRUE(bob->mVisible);
        auto get = Call("cNPC__getVisible", 0, "", "bool", m->mGlobals[0].object, "cNPC");
        get->CallFunction("Go", nullptr);
        EXPECT_EQ(get->mGlobals[1].boolean, 1);
        auto dest = Call("cNPC__setPathfinderDestination", 2, "push float 1\npush float 2\n", "none",
                         m->mGlobals[0].object, "cNPC");
        dest->CallFunction("Go", nullptr);
        EXPECT_EQ(bob->mPathfinderDest[0], 1.0f);
        EXPECT_EQ(bob->mPathfinderDest[1], 2.0f);
        // The pathfinder destination takes two floats, and the last one fills the third
        // coordinate.
        EXPECT_EQ(bob->mPathfinderDest[2], 2.0f) << "the last argument repeats";
    }
}

TEST_F(ScriptApiActorTest, ACharacterMadeThroughAPoppedObjectLinksBackToTheGlobal)
{
    // "push result Guard" followed by a plain call passes the object as a popped value instead of
    // going through callg.
    auto m = Machine("global Guard result class=cNPC\nimport cNPC__init 3 none\n"
                     "function Go\npush result Guard\npush string \"Bob\"\npush string \"\"\npush string \"c\"\n"
                     "call cNPC__init\nret\n");
    m->mGlobals[0].name = "Guard";
    m->CallFunction("Go", nullptr);
    // Ann and the new Bob.
    ASSERT_EQ(gTarvel.mScene->mActors.Count(), 2);
    cTarvelActor* bob = gTarvel.mScene->mActors[1];
    EXPECT_EQ(bob->mSceneSymbol, &m->mGlobals[0]) << "not the popped temporary";
    EXPECT_EQ(gScriptHandles.Get<cTarvelActor>(m->mGlobals[0].object, eScriptObjectType::Actor), bob);
}

TEST_F(ScriptApiActorTest, ACharactersDialogueBarIsFilledByItsHandlerInTheScenesScript)
{
    // Showing the bar runs Guard::OnDlgBar in this machine, which adds a verb. The checks show
    // that the first argument picks the dialogue-ask icon, the second is the label, and the third
    // names the function under the global's name, Guard::Ask.
    auto m = Machine("global Guard result class=cNPC\nimport cNPC__addVerb 3 none\n"
                     "import cNPC__showVerbBar 0 none\n"
                     "function Guard::OnDlgBar\npush string \"ask\"\npush string \"Ask him\"\n"
                     "push string \"Ask\"\ncallg Guard cNPC__addVerb\nret\n"
                     "function Go\ncallg Guard cNPC__showVerbBar\nret\n");
    m->mGlobals[0].name = "Guard";
    m->mGlobals[0].object = AnnHandle();
    m->CallFunction("Go", nullptr);
    cTarvelDialogueBar& bar = gTarvel.mDialogueBar;
    ASSERT_EQ(bar.mEntries.Count(), 1);
    EXPECT_STREQ(bar.mEntries[0].function.c_str(), "Guard::Ask");
    EXPECT_STREQ(bar.mEntries[0].label.c_str(), "Ask him");
    EXPECT_STREQ(bar.mEntries[0].icon->mName.c_str(), "dialogue-ask");
    EXPECT_TRUE(bar.mOpen);
    // Closes the screen controls that showing the bar opened before the bar is reset.
    ClearScreenControls();

    // Bound to nothing, neither adds nor opens.
    bar.mEntries.Clear();
    bar.mOpen = false;
    // Unbound, showVerbBar does not open the bar, and a direct call of the handler adds no entry.
    m->mGlobals[0].object = 0;
    m->CallFunction("Go", nullptr);
    m->CallFunction("Guard::OnDlgBar", &m->mGlobals[0]);
    EXPECT_EQ(bar.mEntries.Count(), 0);
    EXPECT_FALSE(bar.mOpen);
}

} // namespace
