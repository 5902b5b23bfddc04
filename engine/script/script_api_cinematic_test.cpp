/*
 * Tests for the script bindings that drive cinematics. Each test assembles a small script, runs it
 * on a machine from the test base, then steps the fake clock and the cinematic stack frame by
 * frame to see when the script resumes. Progress shows through "mark N" lines, which become calls
 * to test__record; Marks() reads back the first argument of each call, in order. SetUp writes an
 * archive holding a scene and a 4×4 image, starts the engine, and wires a test actor, scene and
 * view into the global engine state. TearDown unwinds the cinematic stack and the screen controls
 * before releasing that state. Wait conditions are held and released by setting engine fields
 * directly.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/pda.h"
#include "engine/render/image.h"
#include "engine/render/video.h"
#include "engine/script/script_api.h"
#include "engine/script/script_test_support.h"
#include "engine/world/actor.h"
#include "engine/world/actor_control.h"
#include "engine/world/mobile_animation.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "platform/win32/testing.h"
#include "tools/archive_writer.h"
#include "tools/image_writer.h"
#include "tools/scene_writer.h"
#include "tools/script_assembler.h"

namespace {

// Every "mark N" line records N.
std::string Expand(const std::string& body)
{
    std::string out;
    // Splits on '\n' without keeping the newline, and still takes a last line that has none. Every
    // output line ends in exactly one newline, so "mark 2\nret" becomes "push int 2\ncallg Log
    // test__record\nret\n".
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? body.size() : end + 1;
        // rfind from position 0 tests only the prefix, so "mark 12" yields substr(5) == "12" and a
        // line merely containing "mark " elsewhere is copied unchanged.
        if (line.rfind("mark ", 0) == 0)
            out += "push int " + line.substr(5) + "\ncallg Log test__record\n";
        else
            out += line + "\n";
    }
    return out;
}

// The number after each name matches how many values the tests push before calling it, e.g.
// waitForImage takes the layer name and an int, and waitTime one float.
const char* const kImports =
    "import cCinematic__run 0 none\nimport cCinematic__exit 0 none\nimport cCinematic__putUnskipable 1 none\n"
    "import cCinematic__waitTime 1 none\nimport cCinematic__waitForFade 0 none\n"
    "import cCinematic__waitForCMV 0 none\nimport cCinematic__waitForCameraMove 0 none\n"
    "import cCinematic__waitForPostFX 0 none\nimport cCinematic__waitForImage 2 none\n"
    "import cCinematic__waitForActorPlace 1 none\nimport cCinematic__waitForActorAnim 2 none\n"
    "import cCinematic__waitForActorLinkedAnim 2 none\nimport cCinematic__waitForActorSay 1 none\n"
    "import test__record 1 none\n";

// A scene holding the dictaphone clip "Memo": its "OnPlay" only marks; its
// "Speak" and the other object's "Talk" wait for speech with no actor.
testkit::SceneFile Tape()
{
    testkit::SceneFile scene;
    scene.name = "Tape";
    scene.script = AssembleScriptOrThrow(
        "global Memo result class=cCinematic\nglobal Other result class=cCinematic\nglobal Nobody object\n"
        "global Log int\n" +
        std::string(kImports) +
        Expand("function Memo::OnPlay\nmark 1\nret\n"
               "function Memo::Speak\npush object Nobody\ncallg Memo cCinematic__waitForActorSay\nret\n"
               "function Other::Talk\npush object Nobody\ncallg Memo cCinematic__waitForActorSay\nret\n"));
    return scene;
}

// Fixture whose members hold the test actor, scene, view and the machine made by Begin; all of
// them are released in TearDown.
class CinematicApiTest : public ScriptTestBase {
protected:
    void SetUp() override
    {
        ScriptTestBase::SetUp();
        // The archive is written before InitEngine runs; if the write fails, SetUp stops with the
        // writer's error message.
        testkit::ArchiveWriter writer;
        writer.AddLanguage(1);
        writer.AddShared(1, "Tape.day", testkit::kSceneResourceType, testkit::BuildSceneFile(Tape()), false);
        writer.AddShared(1, "lamp", 5, testkit::BuildTga(testkit::Picture(4, 4), testkit::TgaOptions()), true);
        AddStartupEntries(writer);
        std::string error;
        ASSERT_TRUE(writer.Write(WorkDir(), &error)) << error;
        InitEngine();

        mAnn = std::make_unique<cTarvelActor>("OFF", "", true);
        mAnn->mControl = new cTarvelActorControl();
        mAnn->mAnimation = new cTarvelMobileAnimation(nullptr, 0);
        // The animation names match the strings the waitForActorAnim and waitForActorLinkedAnim
        // cases push, so those waits find Ann's animations.
        mAnn->mAnimation->mName = "wave";
        mAnn->mLinkedAnimation = new cTarvelMobileAnimation(nullptr, 0);
        mAnn->mLinkedAnimation->mName = "open";
        // Scripts hold this handle rather than the pointer; Begin stores it in the "Ann" global.
        mAnnHandle = gScriptHandles.Bind(mAnn.get(), eScriptObjectType::Actor);

        mScene = std::make_unique<cTarvelScene>();
        mView = std::make_unique<cTarvelView>();
        mLamp = new cTarvelImage(false);
        // Named like the archive's "lamp" image and the layer name the waitForImage case pushes.
        mLamp->mName = "lamp";
        mView->mImages.Add(mLamp);
        mScene->mView = mView.get();
        gTarvel.mScene = mScene.get();
    }
    void TearDown() override
    {
        // Each pass finishes and deletes the top cinematic. The loop can only end if Finish or the
        // delete takes the cinematic off gCinematics.
        while (gCinematics.Count() > 0) {
            cTarvelCinematic* top = gCinematics[gCinematics.Count() - 1];
            top->Finish();
            delete top;
        }
        // Only controls without mMember are deleted, but the list is cleared either way.
        for (int32_t i = 0; i < gScreenControls.Count(); ++i)
            if (!gScreenControls[i]->mMember)
                delete gScreenControls[i];
        gScreenControls.Clear();
        // The global scene pointer is cleared before the scene is freed, and the scene's view
        // pointer before the view is freed, so neither is left pointing at freed memory.
        gTarvel.mScene = nullptr;
        mScene->mView = nullptr;
        mScene.reset();
        mView.reset();
        mAnn.reset();
        // A speech case may have left the speaker pointing at Ann, who was freed on the line
        // above.
        gTarvel.mSpeech.mSpeaker = nullptr;
        ScriptTestBase::TearDown();
    }

    // A machine with the cinematic "Cine" whose OnRun runs body; "Start"
    // runs the cinematic. The global "Ann" holds the test's actor.
    cTarvelScript* Begin(const std::string& body)
    {
        // Only the OnRun body goes through Expand, and a final "ret" is appended so bodies need no
        // return of their own.
        const std::string source = "global Cine result class=cCinematic\nglobal Ann object class=cActor\n"
                                   "global Nobody object\nglobal Log int\n" +
                                   std::string(kImports) + "function Start\ncallg Cine cCinematic__run\nret\n" +
                                   Expand("function Cine::OnRun\n" + body) + "ret\n";
        mMachine = Machine(source.c_str());
        // Bound before Start because OnRun runs inside Start's call to cCinematic__run; the tests
        // see its first mark as soon as Begin returns.
        mMachine->FindGlobal("Ann")->object = mAnnHandle;
        mMachine->CallFunction("Start", nullptr);
        return mMachine.get();
    }

    static std::vector<int32_t> Marks()
    {
        std::vector<int32_t> marks;
        for (const tCallRecord& r : Records())
            marks.push_back(r.arguments.empty() ? -1 : r.arguments[0].integer);
        return marks;
    }
    static void Frame(uint32_t ms = 16)
    {
        // Advances the fake clock, lets the engine timer read it, then steps the cinematic stack;
        // Frame(0) steps without time passing.
        platform::testing::AdvanceClock(ms);
        gTarvel.mTimer.Update();
        cTarvelCinematic::UpdateStack();
    }
    static cTarvelCinematic* Top() { return gCinematics.Count() > 0 ? gCinematics[gCinematics.Count() - 1] : nullptr; }

    std::unique_ptr<cTarvelScript> mMachine;
    std::unique_ptr<cTarvelActor> mAnn;
    uint32_t mAnnHandle = 0;
    std::unique_ptr<cTarvelScene> mScene;
    std::unique_ptr<cTarvelView> mView;
    cTarvelImage* mLamp = nullptr;   // owned by the view
};

TEST_F(CinematicApiTest, RunStartsACinematicOnAnUnboundObjectAndExitEndsIt)
{
    // Set beforehand so the test can see run clear it.
    gTarvel.mGraphics.mTooltipString = "left over";
    cTarvelScript* machine = Begin("mark 1\npush float 1\ncallg Cine cCinematic__waitTime\nmark 2\n"
                                   "callg Cine cCinematic__exit\nmark 3");
    ASSERT_EQ(gCinematics.Count(), 1);
    cTarvelCinematic* cinematic = Top();
    EXPECT_EQ(cinematic->mScript, machine);
    EXPECT_EQ(gScriptHandles.Get<cTarvelCinematic>(machine->FindGlobal("Cine")->object,
                                                   eScriptObjectType::Cinematic),
              cinematic)
        << "the object is bound to it";
    EXPECT_EQ(Marks(), std::vector<int32_t>{1});
    EXPECT_EQ(cinematic->mWaitKind, cTarvelCinematic::kWaitTime);
    EXPECT_EQ(gTarvel.mGraphics.mTooltipString, "") << "the on-screen text is cleared";

    // The wait is for 1 second: after 900 ms the script is still held, and after 200 more (1100
    // ms) it resumes. Mark 3 is still recorded after exit.
    Frame(900);
    EXPECT_EQ(Marks(), std::vector<int32_t>{1});
    Frame(200);
    EXPECT_EQ(Marks(), (std::vector<int32_t>{1, 2, 3})) << "exit ends the cinematic, not the script";
    EXPECT_EQ(gCinematics.Count(), 0);
}

TEST_F(CinematicApiTest, EveryWaitHoldsTheScriptUntilItsConditionHolds)
{
    cTarvelGameplay& gameplay = gTarvel.mGameplay;
    cTarvelSpeech& speech = gTarvel.mSpeech;
    cTarvelActor* ann = mAnn.get();
    // hold sets the engine state that keeps a wait pending before the script starts; end releases
    // it.
    struct tCase {
        const char* call;
        int32_t kind;
        std::function<void()> hold;
        std::function<void()> end;
    } cases[] = {
        {"push float 0.5\ncallg Cine cCinematic__waitTime", cTarvelCinematic::kWaitTime, [] {},
         [] { platform::testing::AdvanceClock(600); }},
        {"callg Cine cCinematic__waitForFade", cTarvelCinematic::kWaitFade, [&] { gameplay.mFadeState = 1; },
         [&] { gameplay.mFadeState = 0; }},
        {"callg Cine cCinematic__waitForCMV", cTarvelCinematic::kWaitCMV, [] { gTarvel.mMovie = new cTarvelVideo; },
         [] {
             delete gTarvel.mMovie;
             gTarvel.mMovie = nullptr;
         }},
        {"callg Cine cCinematic__waitForCameraMove", cTarvelCinematic::kWaitCameraMove,
         [] { gTarvel.mCamera.mMoving = 1; }, [] { gTarvel.mCamera.mMoving = 0; }},
        {"callg Cine cCinematic__waitForPostFX", cTarvelCinematic::kWaitPostFX,
         [] { gTarvel.mGraphics.mTimedPostEffect = true; }, [] { gTarvel.mGraphics.mTimedPostEffect = false; }},
        {"push string \"lamp\"\npush int 0\ncallg Cine cCinematic__waitForImage", cTarvelCinematic::kWaitImage,
         [&] { mLamp->mFinished = 0; }, [&] { mLamp->mFinished = 1; }},
        {"push object Ann\ncallg Cine cCinematic__waitForActorPlace", cTarvelCinematic::kWaitActorPlace,
         [&] { ann->mControl->mWalking = true; }, [&] { ann->mControl->mWalking = false; }},
        {"push object Ann\npush string \"wave\"\ncallg Cine cCinematic__waitForActorAnim",
         cTarvelCinematic::kWaitActorAnim, [&] { ann->mAnimation->mPlaying = true; },
         [&] { ann->mAnimation->mPlaying = false; }},
        {"push object Ann\npush string \"open\"\ncallg Cine cCinematic__waitForActorLinkedAnim",
         cTarvelCinematic::kWaitActorLinkedAnim, [&] { ann->mLinkedAnimation->mPlaying = true; },
         [&] { ann->mLinkedAnimation->mPlaying = false; }},
        {"push object Ann\ncallg Cine cCinematic__waitForActorSay", cTarvelCinematic::kWaitActorSay,
         [&] { speech.mSpeaker = ann; }, [&] { speech.mSpeaker = nullptr; }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.call);
        Records().clear();
        c.hold();
        // Each case waits, then marks 1 and exits, so exactly one mark and an empty stack show
        // that the wait ended and the script ran on.
        Begin(std::string(c.call) + "\nmark 1\ncallg Cine cCinematic__exit");
        ASSERT_NE(Top(), nullptr);
        EXPECT_EQ(Top()->mWaitKind, c.kind);
        if (c.kind == cTarvelCinematic::kWaitImage) {
            EXPECT_EQ(Top()->mWaitImage, mLamp);
        }
        // The range assumes the four actor wait kinds lie between kWaitActorSay and
        // kWaitActorLinkedAnim in value.
        if (c.kind >= cTarvelCinematic::kWaitActorSay && c.kind <= cTarvelCinematic::kWaitActorLinkedAnim) {
            EXPECT_EQ(Top()->mWaitActor, ann);
        }
        // Two zero-length frames show that the wait holds even with no time passing. For waitTime,
        // end advances the clock 600 ms, past the 0.5 s wait, and the next Frame reads it.
        Frame(0);
        Frame(0);
        EXPECT_TRUE(Marks().empty()) << "the script waits";
        c.end();
        Frame(0);
        EXPECT_EQ(Marks(), std::vector<int32_t>{1});
        EXPECT_EQ(gCinematics.Count(), 0);
    }
}

// The shared variables saved at a wait are those of the machine that waits
// inside its run. A cinematic of one machine given a wait by another holds
// values that may be stale: the shared table keeps what a third machine
// wrote since.
TEST_F(CinematicApiTest, AWaitSetFromAnotherMachineLeavesTheSharedTableAlone)
{
    // OnRun stores 1 into the shared Gold, then waits 100 seconds.
    mMachine = Machine((std::string("global Cine result class=cCinematic\nglobal Gold int scope=1\n") + kImports +
                        "function Start\ncallg Cine cCinematic__run\nret\n"
                        "function Cine::OnRun\npush ref Gold\npush int 1\nstore\npush float 100\n"
                        "callg Cine cCinematic__waitTime\nret\n")
                           .c_str());
    mMachine->CallFunction("Start", nullptr);
    ASSERT_NE(Top(), nullptr);
    ASSERT_EQ(Top()->mWaitKind, cTarvelCinematic::kWaitTime);
    auto gold = []() -> cTarvelScriptValue* {
        for (int32_t i = 0; i < gSharedSymbols.Count(); ++i)
            if (gSharedSymbols[i].name == "Gold")
                return &gSharedSymbols[i];
        return nullptr;
    };
    ASSERT_NE(gold(), nullptr);
    EXPECT_EQ(gold()->integer, 1) << "saved at the wait";
    // Simulates a third machine writing the shared value after the wait was saved.
    gold()->integer = 9;   // as another machine's return leaves it
    gold()->Normalize();

    auto guest = Machine((std::string("global Guest result class=cCinematic\n") + kImports +
                          "function Guest::Hurry\npush float 1\ncallg Guest cCinematic__waitTime\nret\n")
                             .c_str());
    cTarvelScriptValue* object = guest->FindGlobal("Guest");
    // Binding the first machine's cinematic to the guest's global lets Hurry set a wait on a
    // cinematic its own machine did not start.
    object->object = gScriptHandles.Bind(Top(), eScriptObjectType::Cinematic);
    const float until = Top()->mWaitUntil;
    EXPECT_EQ(guest->CallEvent(object, "Hurry"), 0);
    // A 1-second wait ends before the 100-second one, so mWaitUntil drops.
    EXPECT_LT(Top()->mWaitUntil, until) << "the guest's wait is set";
    EXPECT_EQ(gold()->integer, 9);
}

TEST_F(CinematicApiTest, AnUnskippableCinematicIgnoresASkip)
{
    for (bool unskippable : {true, false}) {
        SCOPED_TRACE(unskippable);
        Records().clear();
        Begin(std::string("push bool ") + (unskippable ? "true" : "false") +
              "\ncallg Cine cCinematic__putUnskipable\npush float 100\ncallg Cine cCinematic__waitTime\nmark 1\n"
              "callg Cine cCinematic__exit");
        ASSERT_NE(Top(), nullptr);
        EXPECT_EQ(Top()->mUnskippable, unskippable);
        // A skippable cinematic passes its 100-second wait within one zero-length frame and
        // records mark 1; an unskippable one records nothing.
        Top()->RequestSkip(true);
        Frame(0);
        EXPECT_EQ(Marks().size(), unskippable ? 0u : 1u);
        // Cleared here so the next iteration starts on an empty stack.
        while (gCinematics.Count() > 0) {
            cTarvelCinematic* top = Top();
            top->Finish();
            delete top;
        }
    }
}

TEST_F(CinematicApiTest, CallsWithoutCinematicActorOrLayerFailAndWaitForNothing)
{
    using tFunction = int32_t (*)(tScriptFrame*);
    // A value with a name but no object handle, so no cinematic can be resolved from it.
    cTarvelScriptValue unbound;
    unbound.name = "Loose";
    cTarvelScriptValue actor;
    actor.object = mAnnHandle;
    cTarvelScriptValue name;
    name.string = "wave";
    for (tFunction function :
         {cCinematic__exit, cCinematic__putUnskipable, cCinematic__waitTime, cCinematic__waitForFade,
          cCinematic__waitForCMV, cCinematic__waitForCameraMove, cCinematic__waitForPostFX, cCinematic__waitForImage,
          cCinematic__waitForActorPlace, cCinematic__waitForActorAnim, cCinematic__waitForActorLinkedAnim,
          cCinematic__waitForActorSay}) {
        tScriptFrame frame;
        frame.thisValue = &unbound;
        // Each call gets an actor and a name to read, so the shared unbound this value is what
        // every call meets.
        frame.arguments.Add(actor);
        frame.arguments.Add(name);
        EXPECT_EQ(function(&frame), -1);
    }
    EXPECT_EQ(gCinematics.Count(), 0);

    // Bound, but without the actor or the layer.
    auto* cinematic = new cTarvelCinematic(nullptr, "", nullptr, "OnRun");
    cTarvelScriptValue bound;
    bound.object = gScriptHandles.Bind(cinematic, eScriptObjectType::Cinematic);
    struct tCase {
        tFunction function;
        const char* argument;
    } cases[] = {{cCinematic__waitForActorPlace, ""},
                 {cCinematic__waitForActorAnim, ""},
                 {cCinematic__waitForActorLinkedAnim, ""},
                 {cCinematic__waitForActorSay, ""},
                 {cCinematic__waitForImage, "no_such_layer"}};
    for (const tCase& c : cases) {
        tScriptFrame frame;
        frame.thisValue = &bound;
        cTarvelScriptValue argument;
        argument.string = c.argument;
        frame.arguments.Add(argument);
        EXPECT_EQ(c.function(&frame), -1) << c.argument;
    }
    EXPECT_EQ(cinematic->mWaitKind, cTarvelCinematic::kWaitNone);

    // Run never fails: an unbound object, even none, starts a cinematic.
    tScriptFrame frame;
    // A frame with neither a this value nor arguments still starts a cinematic.
    EXPECT_EQ(cCinematic__run(&frame), 0);
    EXPECT_EQ(gCinematics.Count(), 2);
}

TEST_F(CinematicApiTest, SpeechWaitsOfAPlayingClipUseTheOffScreenVoice)
{
    cTarvelPDA& pda = gTarvel.mPDA;
    pda.AddAudioEntry("Memo", "Tape.day", "Memo", "OnPlay");
    // Playing the clip runs Memo's OnPlay, which records mark 1.
    pda.PlayAudioClip(pda.mAudioRoot.children[0].get());
    ASSERT_NE(pda.mClipCinematic, nullptr);
    EXPECT_EQ(Marks(), std::vector<int32_t>{1});
    cTarvelCinematic* clip = pda.mClipCinematic;
    cTarvelScript* clipMachine = clip->mScript;
    cTarvelActor* voice = gTarvel.mSpeech.mOffVoice;
    ASSERT_NE(voice, nullptr);

    // From the clip's machine but another object: the off-screen voice's
    // own wait.
    clipMachine->CallEvent(clipMachine->FindSymbol("Other", "cCinematic"), "Talk");
    EXPECT_EQ(clip->mWaitKind, cTarvelCinematic::kWaitActorSay);
    EXPECT_EQ(clip->mWaitActor, voice);

    // From the clip's own object: the speech-line wait.
    clip->mWaitKind = cTarvelCinematic::kWaitNone;
    clipMachine->CallEvent(clipMachine->FindSymbol("Memo", "cCinematic"), "Speak");
    EXPECT_EQ(clip->mWaitKind, cTarvelCinematic::kWaitSpeechLine);

    // Another machine waits on its own actor; without one it fails.
    clip->mWaitKind = cTarvelCinematic::kWaitNone;
    mMachine = Machine((std::string("global Guest result class=cCinematic\nglobal Ann object class=cActor\n"
                                    "global Nobody object\nglobal Log int\n") +
                        kImports +
                        "function Guest::Ask\npush object Nobody\ncallg Guest cCinematic__waitForActorSay\nret\n"
                        "function Guest::Tell\npush object Ann\ncallg Guest cCinematic__waitForActorSay\nret\n")
                           .c_str());
    cTarvelScriptValue* guest = mMachine->FindGlobal("Guest");
    guest->object = gScriptHandles.Bind(clip, eScriptObjectType::Cinematic);
    mMachine->FindGlobal("Ann")->object = mAnnHandle;
    // The guest machine owns neither the clip nor its voice, so Nobody gives no wait, while Ann
    // gives a wait on the test actor.
    mMachine->CallEvent(guest, "Ask");
    EXPECT_EQ(clip->mWaitKind, cTarvelCinematic::kWaitNone);
    mMachine->CallEvent(guest, "Tell");
    EXPECT_EQ(clip->mWaitKind, cTarvelCinematic::kWaitActorSay);
    EXPECT_EQ(clip->mWaitActor, mAnn.get());

    // With no clip playing the clip's machine has no voice to fall back on.
    clip->mWaitKind = cTarvelCinematic::kWaitNone;
    // Cleared to show the fallback needs a playing clip, then restored afterwards.
    pda.mPlayingClip = nullptr;
    clipMachine->CallEvent(clipMachine->FindSymbol("Other", "cCinematic"), "Talk");
    EXPECT_EQ(clip->mWaitKind, cTarvelCinematic::kWaitNone);
    pda.mPlayingClip = pda.mAudioRoot.children[0].get();
}

} // namespace
