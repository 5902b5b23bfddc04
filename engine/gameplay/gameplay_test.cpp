#include "engine/gameplay/gameplay.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/control.h"
#include "engine/gameplay/inventory.h"
#include "engine/gameplay/region_set.h"
#include "engine/gameplay/screen_control.h"
#include "engine/script/script_api.h"
#include "engine/script/script_handles.h"
#include "platform/win32/win32.h"
#include "engine/script/script_test_support.h"
#include "engine/world/actor.h"
#include "engine/world/actor_control.h"
#include "engine/world/mobile.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/world/walk_area.h"
#include "tools/archive_writer.h"
#include "tools/mobile_actor_writer.h"
#include "tools/project_writer.h"
#include "tools/scene_writer.h"
#include "tools/script_assembler.h"

namespace {

// What the recording objects below did, in order.
std::vector<std::string> gLog;
// gSharedSymbols' size when "Main::Init" ran.
int32_t gSymbolsAtInit = -1;

// Called from "Main::Init" through the "test__symbols" import, so it reads the shared symbol count
// at the moment the main script's init runs.
int32_t NoteSymbols(tScriptFrame*)
{
    gSymbolsAtInit = gSharedSymbols.count;
    return 0;
}

// A screen control whose Update logs its name and returns mTakes, which tells the frame whether
// this control took the input. Its release and its destructor log as well, so a test can see the
// order in which a done control is released, deleted and popped.
struct RecordingScreen : cTarvelScreenControl {
    RecordingScreen(const char* name, bool takes) : mName(name), mTakes(takes) {}
    ~RecordingScreen() override { gLog.push_back(mName + " deleted"); }
    bool Update() override
    {
        gLog.push_back(mName);
        return mTakes;
    }
    void ReleaseResources() override { gLog.push_back(mName + " released"); }
    std::string mName;
    bool mTakes;
};

// The cinematics an active control sees: the cinematic step comes after it.
int32_t gCinematicsSeenByControl = -1;

// Logs "control", and notes how many cinematics are listed while it runs, so a test can tell
// whether the cinematic step came before or after the active controls.
struct RecordingControl : cTarvelControl {
    void Update() override
    {
        gLog.push_back("control");
        gCinematicsSeenByControl = gCinematics.count;
    }
};

// A cinematic without script, waiting for a time far ahead: it goes only
// once a test ends it.
cTarvelCinematic* PushCinematic()
{
    // Nothing adds it to gCinematics here, yet the tests count it there once it is built.
    auto* cinematic = new cTarvelCinematic(nullptr, "", nullptr, "OnRun");
    cinematic->mWaitKind = cTarvelCinematic::kWaitTime;
    // At 20 ms a frame, game time never comes near this wait, so only mEnded or an explicit
    // removal ends the cinematic.
    cinematic->mWaitUntil = 1e9f;
    return cinematic;
}

// Logs every SetRun call as "run" or "walk", so a single click, which logs nothing, can be told
// apart from a double click that turns a walk into a run.
struct RecordingWalk : cTarvelActorControl {
    void SetRun(bool run) override { gLog.push_back(run ? "run" : "walk"); }
};

class GameplayTest : public ScriptTestBase {
protected:
    void SetUp() override
    {
        // Base setup first, then the globals are cleared so that nothing a previous test logged or
        // noted leaks into this one.
        ScriptTestBase::SetUp();
        gLog.clear();
        gSymbolsAtInit = -1;
    }
    void TearDown() override
    {
        // Only EnterScene sets mPlayer. The off voice gets its own control back here because mWalk
        // is a fixture member and dies with the fixture, while the actor lives on in the engine.
        if (mPlayer) {
            mPlayer->mControl = mSavedControl;
            gTarvel.mPlayer = nullptr;
        }
        ScriptTestBase::TearDown();
    }

    // Starts the engine on an archive whose "project" holds these texts and
    // the "Main" script assembled from source.
    void StartWithProject(const std::string& name, const std::string& build, const char* source)
    {
        testkit::ArchiveWriter writer;
        writer.AddLanguage(1);
        AddStartupEntries(writer, false);
        writer.AddShared(1, "project", 0, testkit::BuildProject(name, build, AssembleScriptOrThrow(source)), true);
        std::string error;
        // In a void helper a failed ASSERT returns only from the helper, so the calling test goes
        // on with the engine unstarted.
        ASSERT_TRUE(writer.Write(WorkDir(), &error)) << error;
        InitEngine();
    }
    // The smallest project: a "Main" script whose Main::Init only returns.
    void Start() { StartWithProject("test", "1", "function Main::Init\nret\n"); }

    // A scene in view a with a player whose control walks: the off-screen
    // voice, which needs no resources, given the fixture's control.
    void EnterScene()
    {
        gTarvel.mScene = new cTarvelScene;
        gTarvel.mScene->mView = &mViewA;
        mWalk.mWalking = true;
        mPlayer = gTarvel.mSpeech.mOffVoice;
        // Kept so that TearDown can put the actor's own control back.
        mSavedControl = mPlayer->mControl;
        mPlayer->mControl = &mWalk;
        gTarvel.mPlayer = mPlayer;
    }
    static cTarvelGameplay& Gameplay() { return gTarvel.mGameplay; }
    // Puts a temporary item with no script in hand.
    static void HoldItem(const char* name)
    {
        auto* item = new sInventoryItem;
        item->name = name;
        // Stored as the temporary item and then selected; UnselectItem is what SceneInputTest uses
        // to drop it between cases.
        gTarvel.mInventory.mTemporary = item;
        gTarvel.mInventory.SelectItem(item);
    }
    // Game time moves first so that timers see the frame's time pass, then the input and controls
    // update, then the world. The default of 20 ms keeps a 100 ms fade spread over several frames.
    static void Frame(uint32_t ms = 20)
    {
        gTarvel.mTimer.mGameTime += ms;
        Gameplay().Update();
        Gameplay().UpdateWorld();
    }

    cTarvelView mViewA;
    cTarvelView mViewB;
    RecordingWalk mWalk;
    cTarvelActor* mPlayer = nullptr;
    cTarvelActorControl* mSavedControl = nullptr;
};

TEST_F(GameplayTest, InitReadsTheProjectAndCallsMainInitLast)
{
    // Registered before the engine starts, so the assembled Main script's import of
    // "test__symbols" resolves.
    cTarvelScript::AddLibraryFunction("test__symbols", NoteSymbols);
    // A screen larger than the layout, so that pixels and layout units differ.
    HKEY key = nullptr;
    // The setting is written before InitEngine so that the graphics start-up reads it; the test
    // checks its effect only through mWidth below.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Brindlewerk\\Kestrelmoor", &key), ERROR_SUCCESS);
    const DWORD screenRes = 0x05000400;
    ASSERT_EQ(RegSetValueExA(key, "ScreenRes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&screenRes), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The name runs past its field and is cut there.
    const std::string longName(70, 'n');
    // Seventy characters against a field that keeps 64: the expected log line below carries
    // exactly 64 of them.
    StartWithProject(longName, "build 7",
                     "import test__symbols 0 none\nfunction Main::Init\npush int 0\ncall test__symbols\nret\n");

    const std::string log = Log();
    const std::string expected = "Initializing gameplay...\nProject, Build: " + std::string(64, 'n') + ", build 7\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    const cTarvelGameplay& gameplay = Gameplay();
    ASSERT_NE(gameplay.mMainScript, nullptr);
    EXPECT_STREQ(gameplay.mMainScript->mName.c_str(), "project");
    EXPECT_EQ(gSymbolsAtInit, 2) << "PC and OFF are there before Main::Init runs";

    ASSERT_GE(gSharedSymbols.count, 2);
    const cTarvelScriptValue& pc = gSharedSymbols.data[0];
    const cTarvelScriptValue& off = gSharedSymbols.data[1];
    EXPECT_STREQ(pc.name.c_str(), "PC");
    // Object 0 for "PC": StartNewGame adds it as SharedActor("PC", nullptr), so no actor is bound
    // to it at start.
    EXPECT_EQ(pc.object, 0u);
    EXPECT_STREQ(off.name.c_str(), "OFF");
    EXPECT_EQ(gScriptHandles.Get<cTarvelActor>(off.object, eScriptObjectType::Actor), gTarvel.mSpeech.mOffVoice);
    for (const cTarvelScriptValue* value : {&pc, &off}) {
        EXPECT_EQ(value->kind, uint32_t(kScriptResultObject));
        EXPECT_EQ(value->scope, 2);
        EXPECT_STREQ(value->className.c_str(), "cActor");
    }
    EXPECT_EQ(cTarvelGameplay::FindValue("OFF"), &gSharedSymbols.data[1]);
    // The lookup is case-sensitive: "off" does not find "OFF".
    EXPECT_EQ(cTarvelGameplay::FindValue("off"), nullptr);

    // The mouse starts in the screen's centre, limited 4 units short of its
    // edges, in the 1024 x 768 layout the mouse is kept in whatever the
    // screen's size: at 1280 x 1024 pixels too.
    ASSERT_EQ(gTarvel.mGraphics.mWidth, 1280);
    // The centre of the 1024 x 768 layout is (512, 384), and the limits are 1024 - 4 = 1020 and
    // 768 - 4 = 764, even though the screen is 1280 pixels wide.
    EXPECT_EQ(gameplay.mMouseX, 512);
    EXPECT_EQ(gameplay.mMouseY, 384);
    EXPECT_EQ(gameplay.mMouseLimitX, 1020);
    EXPECT_EQ(gameplay.mMouseLimitY, 764);

    // The detail-view exit band: enabled, and hit 50 units inside the scene
    // area's edge but not in its middle.
    ASSERT_NE(gameplay.mRegionSet, nullptr);
    EXPECT_TRUE(gameplay.mRegionSet->mEnabled);
    // x 20 lies inside the 50-unit band along the left edge, while x 512 is in the middle of the
    // area.
    EXPECT_TRUE(gameplay.mRegionSet->HitTest(20, 400, 0));
    EXPECT_FALSE(gameplay.mRegionSet->HitTest(512, 400, 0));
    // Kind 8 is also the cursor SceneInputTest expects over the exit band in a detail view.
    EXPECT_EQ(gameplay.mRegionSet->GetCursorKind(), 8u);

    // Release drops both the main script and the region set, and leaves null pointers behind.
    gTarvel.mGameplay.Release();
    EXPECT_EQ(gameplay.mMainScript, nullptr);
    EXPECT_EQ(gameplay.mRegionSet, nullptr);
}

// TestButton(button, n) succeeds only when that button's latch equals n, and then clears it. With
// the latch at 1, a test for 2 fails and keeps 1, a test for 1 succeeds and leaves 0, and a repeat
// then fails.
TEST_F(GameplayTest, TestButtonTakesAClickOnce)
{
    Start();
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        int32_t& latch = button == 0 ? Gameplay().mLeftLatch : Gameplay().mRightLatch;
        latch = 1;
        EXPECT_FALSE(Gameplay().TestButton(button, 2));
        EXPECT_EQ(latch, 1) << "a failed test leaves the latch";
        EXPECT_TRUE(Gameplay().TestButton(button, 1));
        EXPECT_EQ(latch, 0);
        EXPECT_FALSE(Gameplay().TestButton(button, 1));
    }
    // The left latch is 2: a test of the right button for 2 fails because each button has its own
    // latch, and the left test for 2 succeeds.
    Gameplay().mLeftLatch = 2;
    EXPECT_FALSE(Gameplay().TestButton(1, 2)) << "the other button's latch";
    EXPECT_TRUE(Gameplay().TestButton(0, 2));
}

// GetText returns the rest of the first line whose whole first word equals the key. "opt_gamma"
// skips the "opt_gammax" line, the first of two "opt_gamma" lines wins, "opt" matches no line, and
// a line that is only a key gives "".
TEST_F(GameplayTest, GetTextMatchesTheWholeKey)
{
    Start();
    EXPECT_STREQ(Gameplay().GetText("opt_gamma").c_str(), "");
    Gameplay().mTextLines.Add("opt_gammax Wrong");
    Gameplay().mTextLines.Add("opt_gamma Gamma");
    Gameplay().mTextLines.Add("opt_gamma Second");
    Gameplay().mTextLines.Add("cinematic_cancel");
    EXPECT_STREQ(Gameplay().GetText("opt_gamma").c_str(), "Gamma");
    EXPECT_STREQ(Gameplay().GetText("opt_gammax").c_str(), "Wrong");
    EXPECT_STREQ(Gameplay().GetText("opt").c_str(), "");
    EXPECT_STREQ(Gameplay().GetText("cinematic_cancel").c_str(), "") << "a key without its blank";
    EXPECT_STREQ(Gameplay().GetText("nosuch").c_str(), "");
}

TEST_F(GameplayTest, FadeWaitersResumeAsTheFadeEnds)
{
    struct Case {
        int32_t state;
        int32_t heldState;
        // Frames of 50 ms over a 100 ms fade: the state after each, and the
        // frame whose update resumes the waiter.
        std::vector<int32_t> states;
        // Index into states of the frame after whose update Records() first holds the waiter's one
        // call.
        size_t resumedAt;
    };
    // A rate of 10 over 50 ms frames makes the fade end on frame 1 (100 ms). A fade to black or
    // white turns into its held state (3 or 6) then and resumes one frame later, on frame 2. A
    // fade from black or white returns to 0 and resumes on the same frame 1.
    const Case cases[] = {
        {1, 3, {1, 3, 3, 3}, 2},   // to black: the frame after it is held
        {4, 6, {4, 6, 6, 6}, 2},   // to white
        {2, 0, {2, 0, 0, 0}, 1},   // from black: the frame it ends
        {5, 0, {5, 0, 0, 0}, 1},
    };
    Start();
    // "Resume" calls test__record once, so the size of Records() counts resumptions.
    std::unique_ptr<cTarvelScript> waiter = Machine("import test__record 0 int\nfunction Resume\npush int 0\ncall test__record\nret\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Records().clear();
        cTarvelGameplay& gameplay = Gameplay();
        gameplay.mFadeState = c.state;
        gameplay.mFadeStart = gTarvel.mTimer.mGameTime;
        gameplay.mFadeRate = 10.0f;
        gameplay.mFadeWaiter = waiter.get();
        gameplay.mFadeWaiterSerial = waiter->mSerial;
        gameplay.mFadeLabel = "Resume";
        for (size_t frame = 0; frame < c.states.size(); ++frame) {
            gTarvel.mTimer.mGameTime += 50;
            gameplay.Update();
            EXPECT_EQ(gameplay.mFadeState, c.states[frame]) << frame;
            EXPECT_EQ(Records().size(), frame >= c.resumedAt ? 1u : 0u) << frame;
        }
        // The waiter pointer is cleared once it has been resumed, so later frames cannot resume it
        // again.
        EXPECT_EQ(gameplay.mFadeWaiter, nullptr);
        // Back to no fade, so the next case starts from a quiet state.
        gameplay.mFadeState = 0;
    }
}

TEST_F(GameplayTest, FramesRunTheirStepsInOrder)
{
    Start();
    EnterScene();
    auto* bottom = new RecordingScreen("bottom", false);
    auto* top = new RecordingScreen("top", true);
    // Added bottom first, so "top" is the last one and is offered the input first.
    gScreenControls.Add(bottom);
    gScreenControls.Add(top);
    gActiveControls.Add(new RecordingControl);
    cTarvelCinematic* cinematic = PushCinematic();

    struct Step {
        const char* what;
        std::vector<std::string> log;
        int32_t leftLatchAfter;
    };
    const Step steps[] = {
        // The top screen control takes the input: nothing below it, nor the
        // mouse, sees it; the world update still runs.
        {"top takes the input", {"top", "control"}, 1},
        // The done top is released, deleted and popped before the input is
        // offered; the ended cinematic goes after the active controls ran.
        {"top done", {"top released", "top deleted", "bottom", "control"}, 0},
        // A line that cannot be clicked through holds every input back.
        {"speech blocks", {"control"}, 1},
        // The menu takes the frame's input after the screen controls.
        {"menu open", {"bottom", "control"}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string what = step.what;
        gLog.clear();
        Gameplay().mLeftLatch = 1;
        // The top control finishes and the cinematic ends in the same frame, so one frame shows
        // both removals and where they fall among the other steps.
        if (what == "top done") {
            top->mDone = true;
            cinematic->mEnded = true;
        }
        if (what == "speech blocks") {
            // A blocking line needs both the kBlocked flag and a speech state that has just
            // started at the current game time.
            Gameplay().mStateFlags |= cTarvelGameplay::kBlocked;
            gTarvel.mSpeech.mState = 2;
            gTarvel.mSpeech.mStartMs = gTarvel.mTimer.mGameTime;
        }
        if (what == "menu open")
            gTarvel.mMenu.mOpen = true;
        Frame();
        EXPECT_EQ(gLog, step.log);
        // A latch still at 1 after the frame shows that nothing consumed the click; 0 means the
        // mouse handling took it.
        EXPECT_EQ(Gameplay().mLeftLatch, step.leftLatchAfter);
        if (what == "top done") {
            // A count of 1 means the ended cinematic was still listed when the control ran.
            EXPECT_EQ(gCinematicsSeenByControl, 1) << "the ended cinematic went before the active controls ran";
        }
        // Only the first step keeps the cinematic: from "top done" on it is gone.
        EXPECT_EQ(gCinematics.count, what == "top takes the input" ? 1 : 0);
        // Each step's special state is undone so that the next step starts from the plain frame.
        Gameplay().mStateFlags &= ~cTarvelGameplay::kBlocked;
        gTarvel.mSpeech.mState = 0;
        gTarvel.mMenu.mOpen = false;
    }
    // Only "bottom" is left once "top" has been popped.
    EXPECT_EQ(gScreenControls.count, 1);
    EXPECT_EQ(gCinematics.count, 0);
}

TEST_F(GameplayTest, ADoubleClickCountsOnlyInTheViewOfItsFirstClick)
{
    Start();
    EnterScene();
    // A scripted walk is under way: a double click makes it a run.
    Gameplay().mStateFlags = cTarvelGameplay::kInterfaceEnabled | cTarvelGameplay::kWalkingToObject;
    // Sets the left latch (1 for a click, 2 for a double click), runs one frame and checks that
    // the click was taken.
    auto click = [](int32_t latch) {
        Gameplay().mLeftLatch = latch;
        Frame();
        EXPECT_EQ(Gameplay().mLeftLatch, 0);
    };
    click(1);
    // The second click of the pair logs "run" on its own; the single click before it calls no
    // SetRun.
    click(2);
    EXPECT_EQ(gLog, std::vector<std::string>{"run"});

    gLog.clear();
    click(1);
    // The view changes between the clicks, so the latch-2 click is not counted as a double click.
    gTarvel.mScene->mView = &mViewB;
    click(2);
    EXPECT_TRUE(gLog.empty()) << "the view changed between the clicks";

    // The right button keeps its own stamp: its double click deselects the
    // item in hand only in the view of its first click.
    Gameplay().mStateFlags = cTarvelGameplay::kInterfaceEnabled;
    // A single right click in view b, which stamps view b as the place of the right button's first
    // click.
    Gameplay().mRightLatch = 1;
    Frame();   // in view b, with nothing in hand
    HoldItem("key");
    gTarvel.mScene->mView = &mViewA;
    Gameplay().mRightLatch = 2;
    Frame();
    // In view a the stamp does not match, so the double click leaves the item in hand.
    EXPECT_NE(gTarvel.mInventory.mSelected, nullptr);
    gTarvel.mScene->mView = &mViewB;
    Gameplay().mRightLatch = 2;
    Frame();
    // In view b, the view of the stamped first click, the double click deselects.
    EXPECT_EQ(gTarvel.mInventory.mSelected, nullptr);
}

TEST_F(GameplayTest, AClickWhileACinematicRunsIsTakenAndIgnored)
{
    Start();
    EnterScene();
    Gameplay().mStateFlags = cTarvelGameplay::kInterfaceEnabled;
    HoldItem("key");
    // The cinematic is deleted by hand below and removed from gCinematics first, so the list never
    // holds a deleted pointer.
    cTarvelCinematic* cinematic = PushCinematic();   // does not end in this test
    Gameplay().mLeftLatch = 1;
    Gameplay().mRightLatch = 1;
    Frame();
    EXPECT_EQ(Gameplay().mLeftLatch, 0);
    EXPECT_EQ(Gameplay().mRightLatch, 0);
    EXPECT_NE(gTarvel.mInventory.mSelected, nullptr) << "the right click did not deselect";
    // Kind 5 is the cursor shown whenever an item is in hand.
    EXPECT_EQ(gTarvel.mGraphics.mCursorKind, 5) << "an item is selected";

    // Without the cinematic the same click deselects.
    gCinematics.RemoveAt(0);
    delete cinematic;
    Gameplay().mRightLatch = 1;
    Frame();
    EXPECT_EQ(gTarvel.mInventory.mSelected, nullptr);
}

} // namespace

// ---- The player's scene input: cursor, inventory bar, clicks, detail views
// and walk-area triggers, through the frame's updates on a loaded scene.

namespace {

// Logs the string the scene script passes, which is the event's name.
int32_t RecordEvent(tScriptFrame* frame)
{
    gLog.push_back(ScriptArgString(frame, 0));
    return 0;
}

// The player's legs: walks, runs and the walk's callback object.
struct InputWalk : cTarvelActorControl {
    // Every floor walk logs "walk", so a floor double click shows up as "walk" then "run".
    void WalkTo(float, float, float, float, cTarvelWalkArea*, cTarvelCamera*) override { gLog.push_back("walk"); }
    // Only a switch to running is logged, since a single click may also set walking.
    void SetRun(bool run) override
    {
        if (run)
            gLog.push_back("run");
    }
    // Only the symbol is kept, and GetCallbackSymbol hands it back, which lets gameplay ask which
    // scene object the current walk heads to.
    void SetCallback(cTarvelScript*, cTarvelString, cTarvelScriptValue* symbol, uint64_t = 0) override
    {
        mSymbol = symbol;
    }
    cTarvelScriptValue* GetCallbackSymbol() override { return mSymbol; }
    cTarvelScriptValue* mSymbol = nullptr;
};

// Each event the scene's script gets records its name.
std::string Event(const char* function, const char* name)
{
    // Builds one script function that passes name to the imported test__event, whose entries then
    // reach gLog through RecordEvent.
    return std::string("function ") + function + "\npush string \"" + name + "\"\ncallg Log test__event\nret\n";
}

class SceneInputTest : public GameplayTest {
protected:
    void SetUp() override
    {
        GameplayTest::SetUp();
        // Registered before InitEngine so the scene script's import resolves when the scene loads.
        cTarvelScript::AddLibraryFunction("test__event", RecordEvent);
        testkit::SceneFile room;
        room.name = "Room";
        // A wall facing the camera behind everything: the floor clicks pick it.
        testkit::SceneMesh wall;
        wall.name = "wall";
        wall.vertices = {{-1000, -1000, 50, 0, 0, -1}, {1000, -1000, 50, 0, 0, -1}, {1000, 1000, 50, 0, 0, -1},
                         {-1000, 1000, 50, 0, 0, -1}};
        // The same two triangles are listed in both windings.
        wall.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        room.meshes = {wall};
        testkit::SceneView main;
        main.name = "Main";
        // Both views share one camera, so a screen point lands on the same place in either view.
        main.camera = {0, 0, -100, 0, 0, 0, 1, 0.785f};
        testkit::SceneView close;
        close.name = "Close";
        close.camera = {0, 0, -100, 0, 0, 0, 1, 0.785f};
        room.views = {main, close};
        testkit::SceneWalkArea area;
        area.name = "Floor";
        // A square from x -100 to 100 and z 0 to 200 on y 0: (0, 100) lies inside it and (500,
        // 500) outside.
        area.polygons = {{false, {{-100, 0, 0}, {100, 0, 0}, {100, 0, 200}, {-100, 0, 200}}}};
        area.triangles = {{testkit::WalkRef(0, 0), testkit::WalkRef(0, 2), testkit::WalkRef(0, 1)},
                          {testkit::WalkRef(0, 0), testkit::WalkRef(0, 3), testkit::WalkRef(0, 2)}};
        room.walkAreas = {area};
        room.script = AssembleScriptOrThrow(
            "global Room object class=cScene\nglobal Main object class=cView\nglobal Close object class=cView\n"
            "global door object\nglobal path object\nglobal ann object\nglobal Log int\n"
            "import test__event 1 none\nret\n" +
            Event("door::Do", "door.Do") + Event("door::DoDblClick", "door.DoDblClick") +
            Event("door::DoInventory", "door.DoInventory") + Event("path::Do", "path.Do") +
            Event("ann::Do", "ann.Do") + Event("Entered", "entered") + Event("Left", "left"));

        testkit::MobileActor body;
        body.meshes[0].radius = 5.0f;
        testkit::ArchiveWriter writer;
        writer.AddLanguage(1);
        AddStartupEntries(writer);
        writer.AddShared(1, "Room.day", testkit::kSceneResourceType, testkit::BuildSceneFile(room), false);
        for (const char* actor : {"Hero", "Ann"})
            writer.AddShared(1, std::string(actor) + ".day", 2, AssembleActorScript(actor), false);
        writer.AddShared(1, "body", 7, testkit::BuildMobileActor(body), true);
        std::string error;
        ASSERT_TRUE(writer.Write(WorkDir(), &error)) << error;
        InitEngine();

        // The state "day" matches the ".day" suffix of the scene and actor resources.
        gTarvel.mGameState = gTarvel.mPendingGameState = "day";
        mHero = new cTarvelActor("Hero", "day", true);
        mHero->mIsPlayer = true;
        mHero->mControl = mLegs = new InputWalk;
        gTarvel.mPlayer = mHero;
        auto* scene = new cTarvelScene();
        scene->mSlot = gTarvel.mResources.OpenResource("Room.day", testkit::kSceneResourceType);
        // ChangeScene returns 0 when it succeeds; the scene then becomes mRoom.
        ASSERT_EQ(gTarvel.ChangeScene(scene, 0), 0);
        mRoom = scene;
        mMain = scene->FindView("Main");
        mClose = scene->FindView("Close");
        ASSERT_TRUE(mMain && mClose && scene->mView == mMain);
        ASSERT_EQ(scene->mWalkAreas.count, 1);
        cTarvelWalkArea* floor = scene->mWalkAreas.data[0];
        // Enter and leave events are switched on, and they call the script functions "Entered" and
        // "Left".
        floor->mEnabled = 1;
        floor->mEnterLeave = 1;
        floor->mOnEnter = "Entered";
        floor->mOnLeave = "Left";

        cTarvelScript& script = *scene->mScript;
        // Each hotspot covers x left to right and y 200 to 300, only in the main view, is bound to
        // the script global of the same name, and sets mNoWalking.
        auto hotspot = [&](const char* name, int32_t left, int32_t right) {
            auto* set = new cTarvelRegionSet;
            set->SetRectRegion(left, 200, right, 300);
            set->mRecords[0].view = mMain;
            set->mObject = script.FindGlobal(name);
            set->mEnabled = true;
            set->mNoWalking = true;
            scene->mHotspots.Add(set);
            return set;
        };
        mDoor = hotspot("door", 100, 200);
        // With mNoVerbs the door shows its own cursor (kind 4) and gets "door.Do" on a click.
        mDoor->mNoVerbs = true;
        hotspot("path", 800, 900)->mIsPath = true;

        // Ann stands at the origin, her ring stood up to face the camera:
        // she is under the mouse at the screen's centre.
        mAnn = new cTarvelActor("Ann", "day", true);
        ASSERT_EQ(mAnn->mMobile->Load("body"), 0);
        // A quarter turn about x stands the ring up so that it faces the camera.
        mAnn->mMobile->SetRotationXYZ(-1.5707964f, 0.0f, 0.0f);
        // An update at time zero applies the rotation before the first pick.
        mAnn->mMobile->Update(0.0f);
        mAnn->mEnabled = mAnn->mVisible = true;
        mAnn->mSceneSymbol = script.FindGlobal("ann");
        scene->mActors.Add(mAnn);
    }
    void TearDown() override
    {
        // Cinematics pushed by a case's setup are deleted from the top of the list down before the
        // engine goes.
        gTarvel.mInventory.UnselectItem();
        while (gCinematics.count > 0) {
            delete gCinematics.data[gCinematics.count - 1];
            gCinematics.RemoveAt(gCinematics.count - 1);
        }
        GameplayTest::TearDown();
    }

    // The state every case starts from: input open, the bar allowed and
    // closed, nothing in hand, the main view, the player still and outside
    // the walk area.
    void Reset(int32_t x, int32_t y)
    {
        cTarvelGameplay& gameplay = Gameplay();
        gameplay.mStateFlags = cTarvelGameplay::kInterfaceEnabled | cTarvelGameplay::kInventoryShown;
        gameplay.mMouseX = x;
        gameplay.mMouseY = y;
        // Both latches at 0, so the quiet frame takes no click.
        gameplay.mLeftLatch = gameplay.mRightLatch = 0;
        gameplay.mFadeState = 0;
        gTarvel.mInventory.UnselectItem();
        gTarvel.mInventory.mBarState = cTarvelInventory::kClosed;
        mRoom->mDetailViews.Clear();
        mMain->Select(0);
        mLegs->mWalking = false;
        mLegs->mSymbol = nullptr;
        // The hero stands at (500, 0, 500), outside the floor square, so no enter event fires
        // unless a case moves him.
        mHero->mMobile->mPosition = D3DXVECTOR3(500.0f, 0.0f, 500.0f);
        mRoom->mWalkAreas.data[0]->mEntered = 0;
    }

public:
    // Pushes the main view as the one to return to and selects "Close"; leaving the detail view
    // empties the list and brings mMain back, which is what the loop checks.
    void OpenDetailView()
    {
        mRoom->mDetailViews.Add(mMain);
        mClose->Select(0);
    }

    cTarvelActor* mHero = nullptr;
    InputWalk* mLegs = nullptr;
    cTarvelScene* mRoom = nullptr;
    cTarvelView* mMain = nullptr;
    cTarvelView* mClose = nullptr;
    cTarvelRegionSet* mDoor = nullptr;
    cTarvelActor* mAnn = nullptr;
};

TEST_F(SceneInputTest, TheMouseActsOnTheSceneByTheRules)
{
    using Flags = cTarvelGameplay;
    using Setup = std::function<void(SceneInputTest&)>;
    const Setup none;
    const Setup item = [](SceneInputTest&) { HoldItem("key"); };
    const Setup barOpen = [](SceneInputTest&) { gTarvel.mInventory.mBarState = cTarvelInventory::kOpen; };
    // Sets and clears state bits after Reset, so each case changes only the bits it names.
    auto flags = [](uint32_t set, uint32_t clear = 0) {
        return Setup([=](SceneInputTest&) {
            Gameplay().mStateFlags = (Gameplay().mStateFlags | set) & ~clear;
        });
    };
    auto both = [](Setup a, Setup b) {
        return Setup([=](SceneInputTest& t) {
            a(t);
            b(t);
        });
    };
    const Setup cinematic = [](SceneInputTest&) { PushCinematic(); };
    const Setup fade = [](SceneInputTest&) {
        Gameplay().mFadeState = 2;
        Gameplay().mFadeStart = gTarvel.mTimer.mGameTime;
        // At a rate this low the fade from black is still running during the checked frame.
        Gameplay().mFadeRate = 0.001f;
    };
    const Setup detail = [](SceneInputTest& t) { t.OpenDetailView(); };
    // Moves the mouse onto the bar after the quiet frame has already taken the hover at (x, y).
    const Setup toBar = [](SceneInputTest&) { Gameplay().mMouseY = 700; };
    auto playerAt = [](float x, float z, bool entered) {
        return Setup([=](SceneInputTest& t) {
            t.mHero->mMobile->mPosition = D3DXVECTOR3(x, 0.0f, z);
            t.mRoom->mWalkAreas.data[0]->mEntered = entered ? 1 : 0;
        });
    };
    const Setup walkingToAnn = [](SceneInputTest& t) {
        t.mLegs->mWalking = true;
        t.mLegs->mSymbol = t.mAnn->mSceneSymbol;
    };
    // A case with kAny skips the cursor check.
    constexpr int32_t kAny = -1;
    constexpr int32_t kClosed = cTarvelInventory::kClosed, kOpen = cTarvelInventory::kOpen,
                      kOpening = cTarvelInventory::kOpening, kClosing = cTarvelInventory::kClosing;
    struct Case {
        const char* name;
        int32_t x, y;
        Setup setup;
        int32_t left, right;   // latches
        int32_t cursor;
        std::vector<std::string> events;
        int32_t bar;   // the bar's state after the frame
    };
    // Door (hotspot without verbs) at (150, 250), path at (850, 250), Ann at
    // (512, 384); (300, 500) is bare wall; the bar's line is y 640.
    const Case cases[] = {
        // Cursor kinds.
        {"a hotspot's own cursor", 150, 250, none, 0, 0, 4, {}, kClosed},
        {"a path's cursor", 850, 250, none, 0, 0, 1, {}, kClosed},
        {"an actor under the mouse", 512, 384, none, 0, 0, 9, {}, kClosed},
        {"nothing under the mouse", 300, 500, none, 0, 0, 0, {}, kClosed},
        {"the open bar hides the scene", 150, 250, barOpen, 0, 0, 0, {}, kOpen},
        {"over the open bar", 300, 700, barOpen, 0, 0, 3, {}, kOpen},
        {"an item in hand", 300, 500, item, 0, 0, 5, {}, kClosed},
        {"an item in hand over a path", 850, 250, item, 0, 0, 5, {}, kClosed},
        // The inventory bar.
        {"well below the line the bar opens", 300, 700, none, 0, 0, 0, {}, kOpening},
        {"28 below the line it does not", 300, 668, none, 0, 0, 0, {}, kClosed},
        {"a closing bar opens again",
         300, 700, [](SceneInputTest&) { gTarvel.mInventory.mBarState = kClosing; }, 0, 0, 0, {}, kOpening},
        {"above the line the pop-up bar closes", 300, 600, both(barOpen, flags(Flags::kInventoryPopUp)), 0, 0, 0, {},
         kClosing},
        {"above the line the fixed bar stays", 300, 600, barOpen, 0, 0, 0, {}, kOpen},
        {"input closed hides the bar", 300, 700, both(barOpen, flags(0, Flags::kInterfaceEnabled)), 0, 0, kAny, {},
         kClosing},
        {"a bar not allowed hides", 300, 700, both(barOpen, flags(0, Flags::kInventoryShown)), 0, 0, kAny, {},
         kClosing},
        {"a line that holds the input hides the bar", 300, 700, both(barOpen, flags(Flags::kBlocked)), 0, 0, kAny,
         {}, kClosing},
        {"a scripted walk hides the bar", 300, 700, both(barOpen, flags(Flags::kWalkingToObject)), 0, 0, kAny, {},
         kClosing},
        {"a cinematic hides the bar", 300, 700, both(barOpen, cinematic), 0, 0, kAny, {}, kClosing},
        {"a fade hides the bar", 300, 700, both(barOpen, fade), 0, 0, kAny, {}, kClosing},
        // Clicks.
        {"a click on a hotspot", 150, 250, none, 1, 0, 4, {"door.Do"}, kClosed},
        {"an item used on a hotspot", 150, 250, item, 1, 0, 5, {"door.DoInventory"}, kClosed},
        {"a click on a path with an item does nothing", 850, 250, item, 1, 0, 5, {}, kClosed},
        {"a click on an actor", 512, 384, none, 1, 0, 9, {"ann.Do"}, kClosed},
        {"a click on the floor walks there", 300, 500, none, 1, 0, 0, {"walk"}, kClosed},
        {"no floor walk when floor clicks are off", 300, 500, flags(Flags::kNoWalkToObjects), 1, 0, 0, {}, kClosed},
        // (Pop-up mode's own rule against floor walks cannot show: above the
        // bar's line the bar's update leaves pop-up mode first.)
        {"pop-up mode ends above the bar's line", 300, 500, flags(Flags::kInventoryPopUp), 1, 0, 0, {"walk"},
         kClosed},
        {"no floor walk with an item in hand", 300, 500, item, 1, 0, 5, {}, kClosed},
        {"no floor walk in a detail view", 300, 500, detail, 1, 0, 0, {}, kClosed},
        // The hover stays the door's from the quiet frame: the open bar keeps
        // the scene's hover as it was.
        {"the open pop-up bar takes the click", 150, 250, both(both(barOpen, flags(Flags::kInventoryPopUp)), toBar),
         1, 0, 3, {}, kOpen},
        {"a double click on a hotspot", 150, 250, none, 2, 0, 4, {"door.DoDblClick"}, kClosed},
        {"a double click on the floor runs there", 300, 500, none, 2, 0, 0, {"walk", "run"}, kClosed},
        {"a double click on the actor walked to runs", 512, 384, walkingToAnn, 2, 0, 9, {"run"}, kClosed},
        {"a right click drops the item", 300, 500, item, 0, 1, 5, {"item dropped"}, kClosed},
        {"a right double click drops it too", 300, 500, item, 0, 2, 5, {"item dropped"}, kClosed},
        {"a right click with nothing in hand", 150, 250, none, 0, 1, 4, {}, kClosed},
        {"no click with the input closed", 150, 250, flags(0, Flags::kInterfaceEnabled), 1, 0, 4, {}, kClosed},
        {"no click during a scripted walk", 150, 250, flags(Flags::kWalkingToObject), 1, 0, 4, {}, kClosed},
        {"no click during a cinematic", 150, 250, cinematic, 1, 0, 4, {}, kClosed},
        {"no click during a fade", 150, 250, fade, 1, 0, 4, {}, kClosed},
        {"no right click during a fade", 300, 500, both(item, fade), 0, 1, 5, {}, kClosed},
        // Detail views: the band along the scene area's edge leaves them.
        {"the exit band's cursor", 20, 400, detail, 0, 0, 8, {}, kClosed},
        {"a click on the exit band", 20, 400, detail, 1, 0, 8, {"left detail view"}, kClosed},
        {"no exit band outside a detail view", 20, 400, none, 1, 0, 0, {"walk"}, kClosed},
        {"no exit band with an item in hand", 20, 400, both(detail, item), 1, 0, 5, {}, kClosed},
        // Walk-area triggers.
        {"the player enters the walk area", 300, 500, playerAt(0.0f, 100.0f, false), 0, 0, 0, {"entered"}, kClosed},
        {"the player leaves it", 300, 500, playerAt(500.0f, 500.0f, true), 0, 0, 0, {"left"}, kClosed},
        {"the player stays in it", 300, 500, playerAt(0.0f, 100.0f, true), 0, 0, 0, {}, kClosed},
    };
    // Each case gets a quiet frame that takes the hover under the mouse, a fresh Reset, its setup,
    // then one checked frame. "item dropped" and "left detail view" are not logged by the code;
    // the loop adds them by comparing state before and after.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A quiet frame first takes the hover under the mouse.
        Reset(c.x, c.y);
        Frame();
        Reset(c.x, c.y);
        if (c.setup)
            c.setup(*this);
        // Both stamps are set to the current view so that a latch of 2 counts as a double click
        // here.
        Gameplay().mLeftStamp = Gameplay().mRightStamp = mRoom->mView;
        Gameplay().mLeftLatch = c.left;
        Gameplay().mRightLatch = c.right;
        // Recorded before the frame so that a drop of the item or a return from the detail view
        // can be told afterwards.
        const bool held = gTarvel.mInventory.mSelected != nullptr;
        const bool inDetail = mRoom->mDetailViews.count > 0;
        gLog.clear();
        Frame();
        std::vector<std::string> events = gLog;
        if (held && !gTarvel.mInventory.mSelected)
            events.push_back("item dropped");
        if (inDetail && mRoom->mDetailViews.count == 0 && mRoom->mView == mMain)
            events.push_back("left detail view");
        if (c.cursor != kAny) {
            EXPECT_EQ(gTarvel.mGraphics.mCursorKind, c.cursor);
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(gTarvel.mInventory.mBarState, c.bar);
        // Every case, whatever it blocks, must consume both latches.
        EXPECT_EQ(Gameplay().mLeftLatch, 0);
        EXPECT_EQ(Gameplay().mRightLatch, 0);
        // Removed here rather than in TearDown so that each case starts with no cinematic.
        while (gCinematics.count > 0) {
            delete gCinematics.data[gCinematics.count - 1];
            gCinematics.RemoveAt(gCinematics.count - 1);
        }
    }
}

} // namespace
