/*
 * Builds the world that script API tests run in. An archive with a Room scene, actor scripts,
 * images, frame files and shaders is written to the work directory, the engine is started on it
 * and the player Hero enters Room.day. A test passes a function body to Case, which assembles it
 * after fixed globals and loads it into a fresh machine. That machine's Room, Main and Close
 * globals are bound like the scene's own before its Case function is called. Each called script
 * function's name is logged in gCalls.
 */
#include "engine/script/script_api_world_test_support.h"

#include <cstring>
#include <filesystem>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/gameplay/screen_control.h"
#include "engine/render/video.h"
#include "engine/world/actor.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "tools/archive_writer.h"
#include "tools/image_writer.h"
#include "tools/scene_writer.h"
#include "tools/script_assembler.h"
#include "tools/shaderlib_writer.h"

namespace {

// Names of the script functions called since SetUp, in call order, read through Calls().
std::vector<std::string> gCalls;

void Observe(cTarvelScript*, const char* name)
{
    gCalls.push_back(name);
}

// ReloadCase copies the handles of Room, Main and Close from this script, so it must declare them.
// Room::SetLights_Night and Ping are functions a test can call.
const char* const kRoomScript = "global Room object class=cScene\n"
                                "global Main object class=cView\n"
                                "global Close object class=cView\n"
                                "ret\n"
                                "function Room::SetLights_Night\nret\n"
                                "function Ping\nret\n";

// Prefixed to every case source, so a case can use these names. Out is a result global and Flag an
// int one.
const char* const kCaseGlobals = "global Room object class=cScene\n"
                                 "global Main object class=cView\n"
                                 "global Close object class=cView\n"
                                 "global Door object class=cHotspot\n"
                                 "global Out result\n"
                                 "global Flag int\n";

testkit::SceneFile Room()
{
    testkit::SceneFile scene;
    scene.name = "Room";
    testkit::SceneMesh floor;
    floor.name = "floor";
    floor.vertices = {{-100, 0, 0, 0, 1, 0}, {100, 0, 0, 0, 1, 0}, {100, 0, 200, 0, 1, 0}};
    floor.indices = {0, 1, 2};
    testkit::SceneMesh wall;
    wall.name = "wall";
    wall.vertices = {{0, 0, 300, 0, 0, -1}, {100, 0, 300, 0, 0, -1}, {0, 200, 300, 0, 0, -1}};
    wall.indices = {0, 2, 1};
    scene.meshes = {floor, wall};
    testkit::SceneView main;
    main.name = "Main";
    main.camera = {0, 150, -500, 0, 0, 0, 1, 0.8f};
    testkit::SceneView close;
    close.name = "Close";
    close.camera = {0, 20, -50, 0, 0, 0, 1, 1.0f};
    scene.views = {main, close};
    // The walk areas Floor and Yard share one square, from x -100 to 100 and z 0 to 200, cut into
    // two triangles by the corners 0,2,1 and 0,3,2.
    for (const char* name : {"Floor", "Yard"}) {
        testkit::SceneWalkArea area;
        area.name = name;
        area.polygons = {{false, {{-100, 0, 0}, {100, 0, 0}, {100, 0, 200}, {-100, 0, 200}}}};
        area.triangles = {{testkit::WalkRef(0, 0), testkit::WalkRef(0, 2), testkit::WalkRef(0, 1)},
                          {testkit::WalkRef(0, 0), testkit::WalkRef(0, 3), testkit::WalkRef(0, 2)}};
        scene.walkAreas.push_back(area);
    }
    scene.script = AssembleScriptOrThrow(kRoomScript);
    return scene;
}

testkit::Bytes Frames(int count)
{
    // Makes count blank 8-by-8 pictures at a frame rate of 10, as used by the three frame files
    // added in SetUp.
    std::vector<testkit::Picture> pictures(size_t(count), testkit::Picture(8, 8));
    testkit::ImageHeader header;
    header.frameRate = 10;
    return testkit::BuildRawImageFile(header, pictures);
}

} // namespace

void ScriptApiWorldTest::SetUp()
{
    ScriptTestBase::SetUp();
    gCalls.clear();

    testkit::ArchiveWriter writer;
    for (int language : {1, 7, 9})
        writer.AddLanguage(language);
    writer.AddVolume(1);
    AddStartupEntries(writer);
    const testkit::Bytes room = testkit::BuildSceneFile(Room());
    // Room.day and Room.night share the same scene bytes.
    writer.AddShared(1, "Room.day", testkit::kSceneResourceType, room, false);
    writer.AddShared(1, "Room.night", testkit::kSceneResourceType, room, false);
    for (const char* actor : {"Hero.day", "Hero.night", "Guide.day"}) {
        // The actor's name is the file name up to the dot, for example Hero for Hero.night.
        const std::string name(actor, std::string(actor).find('.'));
        // The night's file has a global of its own, so a test can tell the two apart.
        const std::string night = std::strstr(actor, ".night") ? "global Night int\n" : "";
        writer.AddShared(1, actor, 2,
                         AssembleActorScript(name, "global PC object class=cActor\n" + night + "ret\nfunction " +
                                                       name + "::OnLoad\nret\n"),
                         false);
    }
    const testkit::Bytes tga = testkit::BuildTga(testkit::Picture(4, 4), testkit::TgaOptions());
    for (const char* name : {"Room_Main_sign", "Room_Main_glow", "Room_Main_door_b", "Room_Main_a", "Room_Main_b",
                             "Room_Main_c", "Room_Close_sign", "particle_raindrop", "particle_rainspark",
                             "radio_back", "radio_line", "doc_top_00",
                             "doc_btm_00", "doc_top_01", "doc_btm_01"})
        writer.AddShared(1, name, 5, tga, true);
    writer.AddShared(1, "Room_Main_anim", 4, Frames(3), true);
    writer.AddShared(1, "Room-cmv-intro", 4, Frames(2), true);
    writer.AddShared(1, "news", 4, Frames(2), true);
    const std::string particles =
        ReadFileText(std::filesystem::path(TARVEL_SOURCE_DIR) / "demo" / "shaders" / "particles.fx");
    // Read from the source tree. An empty result stops set-up here rather than failing later
    // inside the engine.
    ASSERT_FALSE(particles.empty());
    writer.AddShared(1, "particles.fx", 0, testkit::Bytes(particles.begin(), particles.end()), true);
    const std::string interface =
        testkit::MinimalEffectSource(std::vector<std::string>{"ui_vericon", "ui_vericonbw"});
    writer.AddShared(1, "interface.fx", 0, testkit::Bytes(interface.begin(), interface.end()), true);
    std::string error;
    // The archive is written before InitEngine and before OpenResource looks up Room.day. If the
    // write fails, its error is shown.
    ASSERT_TRUE(writer.Write(WorkDir(), &error)) << error;
    InitEngine();

    gTarvel.mGameState = gTarvel.mPendingGameState = "day";
    gTarvel.mPlayer = new cTarvelActor("Hero", "day", false);
    gTarvel.mPlayer->mIsPlayer = true;
    auto* scene = new cTarvelScene();
    scene->mSlot = gTarvel.mResources.OpenResource("Room.day", testkit::kSceneResourceType);
    // ChangeScene must return 0. The views are then looked up by the names the scene file gave
    // them.
    ASSERT_EQ(gTarvel.ChangeScene(scene, 0), 0);
    mScene = scene;
    mMain = scene->FindView("Main");
    mClose = scene->FindView("Close");
    ASSERT_TRUE(mMain && mClose);
    // Installed last, so calls made while the scene loaded are not logged.
    cTarvelScript::sCallObserver = Observe;
}

void ScriptApiWorldTest::TearDown()
{
    cTarvelScript::sCallObserver = nullptr;
    mMachine.reset();
    // The cut-scene movie may be the same object as mMovie, so it is deleted only when it is a
    // different object, and never twice.
    if (gTarvel.mCutSceneMovie != gTarvel.mMovie)
        delete gTarvel.mCutSceneMovie;
    delete gTarvel.mMovie;
    gTarvel.mMovie = gTarvel.mCutSceneMovie = nullptr;
    ScriptTestBase::TearDown();
}

int ScriptApiWorldTest::Case(const std::string& source)
{
    mImage = AssembleScriptOrThrow(kCaseGlobals + source);
    ReloadCase();
    return mMachine->CallFunction("Case", nullptr);
}

cTarvelScript& ScriptApiWorldTest::ReloadCase()
{
    // The old machine is destroyed first, so only one case machine exists at a time.
    mMachine.reset();
    mMachine = std::make_unique<cTarvelScript>();
    EXPECT_EQ(mMachine->LoadImage(mImage.data(), mImage.size(), "case"), 0);
    // Bound as the scene binds its own script's objects.
    for (const char* name : {"Room", "Main", "Close"})
        Global(name).object = mScene->mScript->FindGlobal(name)->object;
    return *mMachine;
}

cTarvelScriptValue& ScriptApiWorldTest::Global(const char* name)
{
    cTarvelScriptValue* value = mMachine->FindGlobal(name);
    EXPECT_NE(value, nullptr) << name;
    // On a missing name the expectation above fails, and a shared dummy value is returned so the
    // caller still has something to write to.
    static cTarvelScriptValue none;
    return value ? *value : none;
}

void ScriptApiWorldTest::RunningCinematic(bool skipping)
{
    // The cinematic is not returned. Marked as in a call and, optionally, skipping, it is reached
    // through the cinematic stack.
    auto* cinematic = new cTarvelCinematic(nullptr, "", nullptr, "OnRun");
    cinematic->mInCall = true;
    cinematic->mSkipping = skipping;
}

std::vector<std::string>& ScriptApiWorldTest::Calls()
{
    return gCalls;
}
