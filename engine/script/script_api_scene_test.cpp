/*
 * Tests the script exports for scenes and views (cScene__*, cView__*) by loading small
 * assembly-like script sources into the ScriptApiWorldTest fixture, running them on the Room, Main
 * or Close globals, and checking the engine globals they change. The table-driven tests rebuild
 * the fixture for each row with TearDown and SetUp, run an optional setup, hand the source to Case
 * and then run the row's checks. Later tests drive cinematics frame by frame through
 * CinematicFrame, EndCinematic and UpdateStack. They check that fade, movie, video, walk, image
 * and time waits resume the script with its shared writes, stack depth and run states as expected,
 * including across savegames written and read during a wait. Appending kThen after a call shows
 * through Flag whether that call suspended the script.
 */
#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cinematic.h"
#include "engine/render/image.h"
#include "engine/render/video.h"
#include "engine/script/script_api.h"
#include "engine/script/script_api_world_test_support.h"
#include "engine/world/actor.h"
#include "engine/world/actor_control.h"
#include "engine/world/light.h"
#include "engine/world/mobile.h"
#include "engine/world/particle_weather_rain.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/world/walk_area.h"
#include "platform/win32/testing.h"
#include "tools/savegame_file.h"

namespace {

using ::testing::ElementsAre;

using ScriptSceneTest = ScriptApiWorldTest;

// Turns a script value's handle back into the engine pointer bound to it, looked up in
// gScriptHandles under the expected object type; checks compare the pointer with fixture members
// such as mClose to prove that a call returned that exact object.
template <class T>
T* Resolve(const cTarvelScriptValue& value, eScriptObjectType type)
{
    return gScriptHandles.Get<T>(value.object, type);
}

// The code after the call stores 1 in Flag: 0 afterwards means the call
// suspended the script.
const char* const kThen = "push ref Flag\npush int 1\nstore\nret\n";

// One frame of a cinematic: the clock on by `ms`, the timer and the stack updated.
void CinematicFrame(uint32_t ms)
{
    // The clock moves first so that the timer update reads the new time; UpdateStack then lets the
    // cinematics test their waits against it. The callers pass 16 for an ordinary frame and 1100
    // to get past a one-second wait.
    platform::testing::AdvanceClock(ms);
    gTarvel.mTimer.Update();
    cTarvelCinematic::UpdateStack();
}

// One row of the table-driven tests: the trace name, an optional setup run on the freshly built
// fixture, the script source handed to Case, and the checks run on the fixture afterwards.
struct tCase {
    const char* name;
    std::function<void()> before;
    std::string source;
    std::function<void(ScriptApiWorldTest&)> check;
};

// Each row imports one cScene export with its argument count and result mode, pushes the
// arguments, calls it on the Room global, and stores the result into Out when the import declares
// one.
TEST_F(ScriptSceneTest, SceneFunctionsByCase)
{
    const tCase cases[] = {
        {"getView finds the first view of that name", nullptr,
         "import cScene__getView 1 result\nfunction Case\npush ref Out\npush string \"Close\"\n"
         "callg Room cScene__getView\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // The result kind must be an object even before its handle is checked.
             EXPECT_EQ(t.Out().kind, kScriptResultObject);
             // The name "Close" must resolve to the fixture's mClose view, not just to some view.
             EXPECT_EQ(Resolve<cTarvelView>(t.Out(), eScriptObjectType::View), t.mClose);
         }},
        {"getView compares names exactly and leaves the object", nullptr,
         "import cScene__getView 1 result\nfunction Case\npush ref Out\npush string \"close\"\n"
         "callg Room cScene__getView\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // A lookup with a case-different name misses, but the result kind is still the object
             // kind.
             EXPECT_EQ(t.Out().kind, kScriptResultObject);
             // On a miss the handle Out held is kept, here 0; the direct calls in
             // ObjectResultsCarryTheirClass show the same rule with 77.
             EXPECT_EQ(t.Out().object, 0u);
         }},
        {"getMesh binds the mesh record", nullptr,
         "import cScene__getMesh 1 result\nfunction Case\npush ref Out\npush string \"wall\"\n"
         "callg Room cScene__getMesh\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // The mesh "wall" is expected at index 1 of the scene's mesh records, while the
             // direct calls find "floor" at index 0.
             EXPECT_EQ(Resolve<sSceneMeshRecord>(t.Out(), eScriptObjectType::Mesh), &t.mScene->mMeshes[1]);
         }},
        {"getActualView is the view of stage 0", [] { gTarvel.mScene->FindView("Close")->Select(0); },
         "import cScene__getActualView 0 result\nfunction Case\npush ref Out\ncallg Room cScene__getActualView\n"
         "store\nret\n",
         [](ScriptApiWorldTest& t) { EXPECT_EQ(Resolve<cTarvelView>(t.Out(), eScriptObjectType::View), t.mClose); }},
        {"getFreeMobile takes the last of two of one name",
         [] {
             // Two mobiles share the free ID "crate", at indexes 0 and 1, followed by a "barrel";
             // the check expects index 1, so the lookup returns the later of the two matches.
             for (const char* name : {"crate", "crate", "barrel"}) {
                 auto* mobile = new cTarvelMobile();
                 mobile->mFreeID = name;
                 gTarvel.mScene->mMobiles.Add(mobile);
             }
         },
         "import cScene__getFreeMobile 1 result\nfunction Case\npush ref Out\npush string \"crate\"\n"
         "callg Room cScene__getFreeMobile\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // Index 1 is the second "crate", not the first.
             EXPECT_EQ(Resolve<cTarvelMobile>(t.Out(), eScriptObjectType::Mobile), t.mScene->mMobiles[1]);
         }},
        {"createFreeMobile names, frees and returns a new mobile", nullptr,
         "import cScene__createFreeMobile 1 result\nfunction Case\npush ref Out\npush string \"lamp\"\n"
         "callg Room cScene__createFreeMobile\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // The scene starts with no mobiles, so the new mobile must be the only entry.
             ASSERT_EQ(t.mScene->mMobiles.count, 1);
             cTarvelMobile* lamp = t.mScene->mMobiles[0];
             // Its free ID is the argument, it is marked free, and it gets no symbol.
             EXPECT_EQ(lamp->mFreeID, "lamp");
             EXPECT_TRUE(lamp->mFree);
             EXPECT_EQ(lamp->mSymbol, "");
             EXPECT_EQ(Resolve<cTarvelMobile>(t.Out(), eScriptObjectType::Mobile), lamp);
         }},
        {"createLight then getLight finds it by name", nullptr,
         "import cScene__createLight 2 none\nimport cScene__getLight 1 result\nfunction Case\n"
         "push string \"sun\"\npush int 3\ncallg Room cScene__createLight\n"
         "push ref Out\npush string \"sun\"\ncallg Room cScene__getLight\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // createLight takes the name and then the kind, in push order; the light is found by
             // name in the global light set, and getLight has to return that same object.
             cTarvelLight* sun = gTarvel.mLights.GetLight("sun");
             ASSERT_NE(sun, nullptr);
             // The kind 3 pushed second ends up in mKind.
             EXPECT_EQ(sun->mKind, 3);
             EXPECT_EQ(Resolve<cTarvelLight>(t.Out(), eScriptObjectType::Light), sun);
         }},
        {"getLight of an unknown name clears the object",
         [] { gTarvel.mLights.CreateLight(1)->mName = "moon"; },
         "import cScene__getLight 1 result\nfunction Case\npush ref Out\npush string \"moon\"\n"
         "callg Room cScene__getLight\nstore\npush ref Out\npush string \"sun\"\ncallg Room cScene__getLight\n"
         "store\nret\n",
         [](ScriptApiWorldTest& t) { EXPECT_EQ(t.Out().object, 0u); }},
        {"setLights resets the set, keeps the name and calls the scene's event",
         [] { gTarvel.mLights.CreateLight(1); gTarvel.mLights.mShadowStrength = 0.3f; },
         "import cScene__setLights 1 none\nfunction Case\npush string \"Night\"\ncallg Room cScene__setLights\nret\n",
         [](ScriptApiWorldTest& t) {
             // setLights empties the light list and sets the shadow strength back to 1.0 from the
             // 0.3 the setup wrote, keeps the given name, and the last recorded script call is the
             // scene's event, "Room::SetLights_" followed by that name.
             EXPECT_EQ(gTarvel.mLights.mLights.count, 0);
             EXPECT_EQ(gTarvel.mLights.mShadowStrength, 1.0f);
             EXPECT_EQ(gTarvel.mLights.mName, "Night");
             EXPECT_EQ(t.Calls().back(), "Room::SetLights_Night");
         }},
        {"setAmbientLight repeats its one argument", nullptr,
         "import cScene__setAmbientLight 1 none\nfunction Case\npush float 0.25\n"
         "callg Room cScene__setAmbientLight\nret\n",
         [](ScriptApiWorldTest&) {
             // The single float fills the red, green and blue channels of the ambient colour
             // alike.
             const D3DCOLORVALUE& a = gTarvel.mLights.mAmbient;
             EXPECT_EQ(a.r, 0.25f);
             EXPECT_EQ(a.g, 0.25f);
             EXPECT_EQ(a.b, 0.25f);
         }},
        {"setShadowFactor writes the light set's strength", nullptr,
         "import cScene__setShadowFactor 1 none\nfunction Case\npush float 0.5\ncallg Room cScene__setShadowFactor\n"
         "ret\n",
         [](ScriptApiWorldTest&) { EXPECT_EQ(gTarvel.mLights.mShadowStrength, 0.5f); }},
        {"cameraSet with one float sets every value of the pose", nullptr,
         "import cScene__cameraSet 1 none\nfunction Case\npush float 3\ncallg Room cScene__cameraSet\nret\n",
         [](ScriptApiWorldTest&) {
             // With one argument the value goes everywhere: all three position components, the
             // rotation's w and the field of view.
             EXPECT_EQ(gTarvel.mCamera.mPosition, D3DXVECTOR3(3, 3, 3));
             EXPECT_EQ(gTarvel.mCamera.mRotation.w, 3.0f);
             EXPECT_EQ(gTarvel.mCamera.mFov, 3.0f);
         }},
        {"cameraMoveSecond starts a move of the second camera from its pose", nullptr,
         "import cScene__cameraMoveSecond 11 none\nfunction Case\npush float 2\npush float 0.1\npush float 0.2\n"
         "push float 1\npush float 2\npush float 3\npush float 0\npush float 0\npush float 0\npush float 1\n"
         "push float 0.5\ncallg Room cScene__cameraMoveSecond\nret\n",
         [](ScriptApiWorldTest&) {
             // The eleven arguments are read in push order: the duration, the start and end
             // smoothing, the target position x, y and z, four values these checks do not read,
             // and the target field of view.
             const cTarvelCamera& second = gTarvel.mCamera2;
             // Only the second camera starts moving; the first stays still.
             EXPECT_EQ(second.mMoving, 1);
             EXPECT_EQ(second.mDuration, 2.0f);
             EXPECT_EQ(second.mStartSmoothing, 0.1f);
             EXPECT_EQ(second.mEndSmoothing, 0.2f);
             EXPECT_EQ(second.mTargetPosition, D3DXVECTOR3(1, 2, 3));
             EXPECT_EQ(second.mTargetFov, 0.5f);
             EXPECT_EQ(gTarvel.mCamera.mMoving, 0);
         }},
        {"cameraMove while skipping puts the camera at the target", [] { RunningCinematic(true); },
         "import cScene__cameraMove 11 none\nfunction Case\npush float 2\npush float 0.1\npush float 0.2\n"
         "push float 1\npush float 2\npush float 3\npush float 0\npush float 0\npush float 0\npush float 1\n"
         "push float 0.5\ncallg Room cScene__cameraMove\nret\n",
         [](ScriptApiWorldTest&) {
             // With a skipping cinematic running the move is not animated: the camera is not
             // moving and already holds the target position and field of view.
             EXPECT_EQ(gTarvel.mCamera.mMoving, 0);
             EXPECT_EQ(gTarvel.mCamera.mPosition, D3DXVECTOR3(1, 2, 3));
             EXPECT_EQ(gTarvel.mCamera.mFov, 0.5f);
         }},
        {"setDOF with 0.01 seconds sets the focus at once", nullptr,
         "import cScene__setDOF 2 none\nfunction Case\npush float 7\npush float 0.01\ncallg Room cScene__setDOF\n"
         "ret\n",
         [](ScriptApiWorldTest&) {
             // At 0.01 seconds the focal plane takes 7 at once and no transition starts; the
             // 0.5-second row shows that a longer time animates instead.
             EXPECT_EQ(gTarvel.mGraphics.mFocalPlane, 7.0f);
             EXPECT_FALSE(gTarvel.mGraphics.mFocalTransition);
         }},
        {"setDOF with a longer time moves the focus", nullptr,
         "import cScene__setDOF 2 none\nfunction Case\npush float 7\npush float 0.5\ncallg Room cScene__setDOF\n"
         "ret\n",
         [](ScriptApiWorldTest&) {
             // With 0.5 seconds a transition starts: the target is 7, the plane keeps its starting
             // 0 for now, and the start is the game clock's current seconds.
             const cTarvelGraphics& g = gTarvel.mGraphics;
             EXPECT_TRUE(g.mFocalTransition);
             EXPECT_EQ(g.mFocalTarget, 7.0f);
             EXPECT_EQ(g.mFocalPlane, 0.0f);
             EXPECT_EQ(g.mFocalTransitionDuration, 0.5f);
             EXPECT_EQ(g.mFocalTransitionStart, gTarvel.mTimer.mGameSeconds);
         }},
        {"openSecondStage opens the strip with the view from one rate", nullptr,
         "import cScene__openSecondStage 4 none\nfunction Case\npush int 0x102\npush int 9\npush float 0.25\n"
         "push object Close\ncallg Room cScene__openSecondStage\nret\n",
         [](ScriptApiWorldTest& t) {
             // Stage 1 is the strip. The int 0x102 gives position 2 from its low 8 bits. The rate
             // 0.25 times the screen width gives both the move speed and the target size, the size
             // truncated toward zero; a width of 800 would give 200 for each.
             const sSceneStage& strip = t.mScene->mStages[1];
             EXPECT_EQ(t.mScene->mSecondView, t.mClose);
             EXPECT_EQ(strip.position, 2) << "the low 8 bits";
             EXPECT_EQ(strip.moving, 1);
             const float width = float(gTarvel.mGraphics.mWidth);
             EXPECT_EQ(strip.moveSpeed, 0.25f * width);
             EXPECT_EQ(strip.targetSize, float(int32_t(0.25f * width)));
         }},
        {"closeSecondStage without a rate closes at once",
         [] {
             // Opens the strip with the Close view first so that the call has a second view to
             // close.
             cTarvelScene* scene = gTarvel.mScene;
             scene->Open(scene->FindView("Close"), 3, 0.25f, 0.0f);
         },
         "import cScene__closeSecondStage 1 none\nfunction Case\npush float 0\ncallg Room cScene__closeSecondStage\n"
         "ret\n",
         [](ScriptApiWorldTest& t) {
             // A rate of 0 closes without animating: no second view remains and the strip is not
             // moving.
             EXPECT_EQ(t.mScene->mSecondView, nullptr);
             EXPECT_EQ(t.mScene->mStages[1].moving, 0);
         }},
        {"createWeather makes a rain system from the arguments in order", nullptr,
         "import cScene__createWeather 12 none\nfunction Case\npush int 0\npush float 1\npush float 2\n"
         "push float 3\npush float 4\npush float 50\npush float 5\npush float 6\npush int 20\npush float 0.5\n"
         "push float 0.25\npush float 0.75\ncallg Room cScene__createWeather\nret\n",
         [](ScriptApiWorldTest& t) {
             // The first int is the weather type, 0 for rain. The later pushed values land in the
             // centre, the widths, top, bottom, speed, density (an int), the wind and the sort
             // key, in that order, and each check pairs one distinct pushed value with one field.
             ASSERT_EQ(t.mScene->mParticles.count, 1);
             // dynamic_cast proves the new particle system is the rain type, not merely some
             // particle system.
             auto* rain = dynamic_cast<cTarvelParticleWeatherRain*>(t.mScene->mParticles[0]);
             ASSERT_NE(rain, nullptr);
             EXPECT_EQ(rain->mClass, 1);
             EXPECT_EQ(rain->mCenter[0], 1.0f);
             EXPECT_EQ(rain->mCenter[1], 2.0f);
             EXPECT_EQ(rain->mWidth[0], 3.0f);
             EXPECT_EQ(rain->mWidth[1], 4.0f);
             EXPECT_EQ(rain->mTop, 50.0f);
             EXPECT_EQ(rain->mBottom, 5.0f);
             EXPECT_EQ(rain->mSpeed, 6.0f);
             EXPECT_EQ(rain->mDensity, 20);
             EXPECT_EQ(rain->mWind[0], 0.5f);
             EXPECT_EQ(rain->mWind[1], 0.25f);
             EXPECT_EQ(rain->mSortKey, 0.75f);
         }},
        {"setWeatherLayer marks the walk area the first rain falls on", nullptr,
         "import cScene__createWeather 12 none\nimport cScene__setWeatherLayer 3 none\nfunction Case\n"
         "push int 0\npush float 1\npush float 2\npush float 3\npush float 4\npush float 50\npush float 5\n"
         "push float 6\npush int 4\npush float 0\npush float 0\npush float 0.1\ncallg Room cScene__createWeather\n"
         "push int 0\npush int 0\npush string \"Yard\"\ncallg Room cScene__setWeatherLayer\nret\n",
         [](ScriptApiWorldTest& t) {
             // After one rain is made, setWeatherLayer with 0, 0 and "Yard" ties that rain to the
             // Yard walk area and enables the area, while Floor stays disabled.
             auto* rain = static_cast<cTarvelParticleWeatherRain*>(t.mScene->mParticles[0]);
             cTarvelWalkArea* yard = t.mScene->FindWalkArea("Yard");
             EXPECT_EQ(rain->mWeatherLayer, yard);
             EXPECT_EQ(yard->mEnabled, 1);
             EXPECT_EQ(t.mScene->FindWalkArea("Floor")->mEnabled, 0);
         }},
        {"setWeatherLayer with a second argument other than 0 does nothing", nullptr,
         "import cScene__createWeather 12 none\nimport cScene__setWeatherLayer 3 none\nfunction Case\n"
         "push int 0\npush float 1\npush float 2\npush float 3\npush float 4\npush float 50\npush float 5\n"
         "push float 6\npush int 4\npush float 0\npush float 0\npush float 0.1\ncallg Room cScene__createWeather\n"
         "push ref Flag\npush int 0\npush int 1\npush string \"Yard\"\ncallg Room cScene__setWeatherLayer\n"
         "push int 1\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // With a second argument of 1 nothing changes, and the Flag store after the call
             // shows that the call returned and the script went on.
             auto* rain = static_cast<cTarvelParticleWeatherRain*>(t.mScene->mParticles[0]);
             EXPECT_EQ(rain->mWeatherLayer, nullptr);
             EXPECT_EQ(t.mScene->FindWalkArea("Yard")->mEnabled, 0);
             EXPECT_EQ(t.Flag(), 1) << "and no failure";
         }},
        {"destroyWeather deletes every rain system and only those", nullptr,
         "import cScene__createWeather 4 none\nimport cScene__destroyWeather 1 none\nfunction Case\n"
         "push int 0\npush float 1\npush int 4\npush float 0\ncallg Room cScene__createWeather\n"
         "push int 0\npush float 1\npush int 4\npush float 0\ncallg Room cScene__createWeather\n"
         "push int 1\ncallg Room cScene__destroyWeather\n"
         "push ref Flag\npush int 0\ncallg Room cScene__destroyWeather\npush int 1\nstore\nret\n",
         [](ScriptApiWorldTest& t) {
             // Flag 1 shows that the script reached its end, and no particle system is left of the
             // two rains made.
             EXPECT_EQ(t.Flag(), 1);
             EXPECT_EQ(t.mScene->mParticles.count, 0);
         }},
        {"applyTimedPostEffect with wait adds a post-effect wait and suspends", nullptr,
         std::string("import cScene__applyTimedPostEffect 4 none\nfunction Case\npush string \"image_basic\"\n"
                     "push string \"image_basic\"\npush float 2\npush bool true\n"
                     "callg Room cScene__applyTimedPostEffect\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // With wait true the timed effect starts with duration 2 at the current game second,
             // one new cinematic waits on the post effect for the case's machine, and Flag stays 0
             // because the script suspended before the store.
             const cTarvelGraphics& g = gTarvel.mGraphics;
             EXPECT_TRUE(g.mTimedPostEffect);
             EXPECT_EQ(g.mPostEffectDuration, 2.0f);
             EXPECT_EQ(g.mPostEffectStart, gTarvel.mTimer.mGameSeconds);
             ASSERT_EQ(gCinematics.count, 1);
             EXPECT_EQ(gCinematics[0]->mWaitKind, cTarvelCinematic::kWaitPostFX);
             EXPECT_EQ(gCinematics[0]->mOwnerScript, &t.CaseMachine());
             EXPECT_EQ(t.Flag(), 0);
         }},
        {"applyTimedPostEffect inside a running cinematic waits in it", [] { RunningCinematic(false); },
         std::string("import cScene__applyTimedPostEffect 4 none\nfunction Case\npush string \"image_basic\"\n"
                     "push string \"image_basic\"\npush float 2\npush bool true\n"
                     "callg Room cScene__applyTimedPostEffect\n") +
             kThen,
         [](ScriptApiWorldTest&) {
             // With a cinematic already running no second one is pushed; the running one takes the
             // post-effect wait.
             EXPECT_TRUE(gTarvel.mGraphics.mTimedPostEffect);
             ASSERT_EQ(gCinematics.count, 1) << "no second cinematic";
             EXPECT_EQ(gCinematics[0]->mWaitKind, cTarvelCinematic::kWaitPostFX);
             // The null owner means no other script is recorded to resume.
             EXPECT_EQ(gCinematics[0]->mOwnerScript, nullptr) << "the cinematic resumes its own script";
         }},
        {"applyTimedPostEffect while skipping only drops the running effect",
         [] {
             // Loads a real effect and marks it timed, so the skip has a running effect to drop.
             gTarvel.mShaders.LoadShader("image_basic", "image_basic", &gTarvel.mGraphics.mPostEffect, false);
             gTarvel.mGraphics.mTimedPostEffect = true;
             RunningCinematic(true);
         },
         std::string("import cScene__applyTimedPostEffect 4 none\nfunction Case\npush string \"image_basic\"\n"
                     "push string \"image_basic\"\npush float 2\npush bool true\n"
                     "callg Room cScene__applyTimedPostEffect\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // While skipping, the running effect is cleared and its technique set to null, only
             // the skipping cinematic remains, and the script runs past the call.
             EXPECT_FALSE(gTarvel.mGraphics.mTimedPostEffect);
             EXPECT_EQ(gTarvel.mGraphics.mPostEffect.technique, nullptr);
             EXPECT_EQ(gCinematics.count, 1);
             EXPECT_EQ(t.Flag(), 1);
         }},
        {"cmvShow plays the scene's movie in a view without waiting", nullptr,
         std::string("import cScene__cmvShow 3 none\nfunction Case\npush string \"intro\"\npush object Close\n"
                     "push bool false\ncallg Room cScene__cmvShow\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // Without wait the movie "intro" becomes gTarvel.mMovie rather than the cut-scene
             // movie, plays in the scene and is marked as a cut scene.
             cTarvelVideo* movie = gTarvel.mMovie;
             ASSERT_NE(movie, nullptr);
             EXPECT_EQ(gTarvel.mCutSceneMovie, nullptr);
             EXPECT_TRUE(movie->mInScene);
             EXPECT_EQ(movie->mCutScene, 1);
             // The scene switches to Close while the movie keeps Main as the view to go back to;
             // no script waits on it, and the global cutscene flag is set.
             EXPECT_EQ(movie->mView, t.mMain) << "the view to go back to";
             EXPECT_EQ(t.mScene->mView, t.mClose);
             EXPECT_EQ(movie->mScript, nullptr);
             EXPECT_EQ(gTarvel.mCutscene, 1);
             EXPECT_EQ(t.Flag(), 1);
         }},
        {"cmvShow with wait suspends until the movie ends", [] { RunningCinematic(false); },
         std::string("import cScene__cmvShow 3 none\nfunction Case\npush string \"intro\"\npush int 0\n"
                     "push bool true\ncallg Room cScene__cmvShow\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // With wait and a running cinematic, the movie records the case's machine to resume.
             ASSERT_NE(gTarvel.mMovie, nullptr);
             EXPECT_EQ(gTarvel.mMovie->mScript, &t.CaseMachine());
             // Passing 0 as the view leaves the scene on Main and gives the movie no view to go
             // back to.
             EXPECT_EQ(gTarvel.mMovie->mView, nullptr);
             EXPECT_EQ(t.mScene->mView, t.mMain);
             EXPECT_EQ(gTarvel.mCutscene, 0) << "a cinematic runs";
             EXPECT_EQ(t.Flag(), 0);
         }},
        {"cmvShow while skipping plays nothing", [] { RunningCinematic(true); },
         std::string("import cScene__cmvShow 3 none\nfunction Case\npush string \"intro\"\npush object Close\n"
                     "push bool true\ncallg Room cScene__cmvShow\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // While skipping no movie is created, the view does not change and the script goes
             // on.
             EXPECT_EQ(gTarvel.mMovie, nullptr);
             EXPECT_EQ(t.mScene->mView, t.mMain);
             EXPECT_EQ(t.Flag(), 1);
         }},
        {"cmvShow of a missing movie lets the script go on", nullptr,
         std::string("import cScene__cmvShow 3 none\nfunction Case\npush string \"outro\"\npush int 0\n"
                     "push bool true\ncallg Room cScene__cmvShow\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // No movie named "outro" exists, so nothing plays and the call does not suspend the
             // script even though wait is true.
             EXPECT_EQ(gTarvel.mMovie, nullptr);
             EXPECT_EQ(gTarvel.mCutSceneMovie, nullptr);
             EXPECT_EQ(t.Flag(), 1);
         }},
    };
    // Every row gets a freshly built fixture: TearDown then SetUp discards what the previous row's
    // script left in the globals, and SCOPED_TRACE tags any failure with the row's name.
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The setup runs after SetUp, so it edits the fresh scene, and before Case, so the script
        // sees its changes.
        if (c.before)
            c.before();
        Case(c.source);
        c.check(*this);
    }
}

// Object results: kind 7 and the class, as the machine reads them from the
// frame; a lookup that finds nothing keeps the object, except getLight
// (null) and getFreeMobile (null, with the kind as the import declared).
TEST_F(ScriptSceneTest, ObjectResultsCarryTheirClass)
{
    // A free mobile named "crate" and a light named "sun" give the lookups below something to
    // find.
    auto* crate = new cTarvelMobile();
    crate->mFreeID = "crate";
    mScene->mMobiles.Add(crate);
    cTarvelLight* sun = gTarvel.mLights.CreateLight(1);
    sun->mName = "sun";
    cTarvelScriptValue room;
    // The scene, bound under the scene type, is the this-object of every direct call below.
    room.object = gScriptHandles.Bind(mScene, eScriptObjectType::Scene);
    // Calls an export directly, without the script machine. The frame's result starts as an
    // integer holding handle 77, so a row expecting 77 shows the export left the handle alone.
    // Each call must return 0.
    auto call = [&](const char* function, const char* argument) {
        tScriptFrame frame;
        frame.thisValue = &room;
        frame.arguments.Add(cTarvelScriptValue::FromString(argument));
        frame.result.kind = kScriptInteger;
        frame.result.object = 77;
        EXPECT_EQ(FindScriptExport(function)(&frame), 0) << function;
        return frame.result;
    };
    // The expected result of each call: its kind, its class name as a string, and its handle. The
    // misses of getView and getMesh keep 77, getLight's miss writes 0, and getFreeMobile's miss
    // leaves the integer kind with an empty class name and handle 0.
    struct tRow {
        const char* function;
        const char* argument;
        uint32_t kind;
        const char* className;
        uint32_t object;
    } rows[] = {
        {"cScene__getView", "Close", kScriptResultObject, "cView", gScriptHandles.Bind(mClose, eScriptObjectType::View)},
        {"cScene__getView", "Gone", kScriptResultObject, "cView", 77},
        {"cScene__getActualView", "", kScriptResultObject, "cView", gScriptHandles.Bind(mMain, eScriptObjectType::View)},
        {"cScene__getMesh", "floor", kScriptResultObject, "cMesh",
         gScriptHandles.Bind(&mScene->mMeshes[0], eScriptObjectType::Mesh)},
        {"cScene__getMesh", "Floor", kScriptResultObject, "cMesh", 77},
        {"cScene__getLight", "sun", kScriptResultObject, "cLight", gScriptHandles.Bind(sun, eScriptObjectType::Light)},
        {"cScene__getLight", "moon", kScriptResultObject, "cLight", 0},
        {"cScene__getFreeMobile", "crate", kScriptResultObject, "cMobile",
         gScriptHandles.Bind(crate, eScriptObjectType::Mobile)},
        {"cScene__getFreeMobile", "barrel", kScriptInteger, "", 0},
    };
    // Each row is traced by its function and argument, so a failing row can be told from the
    // others that call the same function.
    for (const tRow& row : rows) {
        SCOPED_TRACE(std::string(row.function) + " " + row.argument);
        const cTarvelScriptValue result = call(row.function, row.argument);
        EXPECT_EQ(result.kind, row.kind);
        EXPECT_STREQ(result.className.c_str(), row.className);
        EXPECT_EQ(result.object, row.object);
    }
    // createFreeMobile appends after the crate, so the new mobile sits at index 1.
    const cTarvelScriptValue created = call("cScene__createFreeMobile", "lamp");
    EXPECT_STREQ(created.className.c_str(), "cMobile");
    EXPECT_EQ(gScriptHandles.Get<cTarvelMobile>(created.object, eScriptObjectType::Mobile), mScene->mMobiles[1]);
    // createLight gets "lamp" as its only argument, and the light is then found under that name.
    const cTarvelScriptValue light = call("cScene__createLight", "lamp");
    EXPECT_STREQ(light.className.c_str(), "cLight");
    EXPECT_EQ(gScriptHandles.Get<cTarvelLight>(light.object, eScriptObjectType::Light), gTarvel.mLights.GetLight("lamp"));
}

// Fades: the mode taken, the clock values and whether the script waits.
TEST_F(ScriptSceneTest, FadeByKind)
{
    // Expected values per fade: whether a skipping cinematic runs, the duration and kind, the wait
    // flag, the mode afterwards, whether the start and rate were written, and whether the script
    // suspended.
    struct tFade {
        const char* name;
        bool skipping;
        float duration;
        int32_t kind;
        bool wait;
        int32_t mode;    // expected afterwards (the mode is 8 before)
        bool timed;      // start and rate were set
        bool suspended;
    } fades[] = {
        {"to black", false, 2.0f, 0, false, 1, true, false},
        {"from black, waiting", false, 2.0f, 1, true, 2, true, true},
        {"to white", false, 2.0f, 2, false, 4, true, false},
        {"from white", false, 2.0f, 3, false, 5, true, false},
        {"black at once", false, 2.0f, 4, false, 3, true, false},
        {"white at once", false, 2.0f, 5, false, 6, true, false},
        {"cross-fade waits without being asked", false, 2.0f, 6, false, 7, true, true},
        {"a kind above 6 keeps the mode", false, 2.0f, 7, false, 8, true, false},
        {"a negative kind changes nothing but still waits", false, 2.0f, -1, true, 8, false, true},
        {"skipping to black ends black", true, 2.0f, 0, true, 3, false, false},
        {"skipping black at once", true, 2.0f, 4, true, 3, false, false},
        {"skipping from black ends clear", true, 2.0f, 1, true, 0, false, false},
        {"skipping from white ends clear", true, 2.0f, 3, true, 0, false, false},
        {"skipping the cross-fade ends clear", true, 2.0f, 6, true, 0, false, false},
        {"skipping to white ends white", true, 2.0f, 2, true, 6, false, false},
        {"skipping white at once", true, 2.0f, 5, true, 6, false, false},
        {"skipping another kind keeps the mode", true, 2.0f, 9, true, 8, false, false},
    };
    // The table maps kinds 0 to 5 to the modes 1, 2, 4, 5, 3 and 6; kind 6 gives mode 7 and waits
    // even when not asked; a kind above 6 keeps mode 8 but still writes the timing; a negative
    // kind writes nothing but waits when asked. While skipping, each kind goes straight to 3, 0 or
    // 6, or keeps the mode.
    for (const tFade& f : fades) {
        SCOPED_TRACE(f.name);
        TearDown();
        SetUp();
        cTarvelGameplay& gameplay = gTarvel.mGameplay;
        // Starting values unlike anything the call writes (mode 8, start 7, rate 9, game time
        // 5000) make both a write and its absence visible.
        gameplay.mFadeState = 8;
        gameplay.mFadeStart = 7;
        gameplay.mFadeRate = 9.0f;
        gTarvel.mTimer.mGameTime = 5000;
        if (f.skipping)
            RunningCinematic(true);
        // The four arguments are the duration, the kind, the hold flag (true in every row here)
        // and the wait flag.
        Case("import cScene__fade 4 none\nfunction Case\npush float " + std::to_string(f.duration) + "\npush int " +
             std::to_string(f.kind) + "\npush bool true\npush bool " + (f.wait ? "true" : "false") +
             "\ncallg Room cScene__fade\n" + kThen);
        EXPECT_EQ(gameplay.mFadeState, f.mode);
        // A timed fade takes the game time 5000 as its start and 0.5 as its rate for the 2-second
        // duration; otherwise the 7 and 9 stay.
        EXPECT_EQ(gameplay.mFadeStart, f.timed ? 5000u : 7u);
        EXPECT_EQ(gameplay.mFadeRate, f.timed ? 0.5f : 9.0f);
        EXPECT_EQ(Flag(), f.suspended ? 0 : 1);
        // A suspended fade records the case's machine as its waiter, and the machine itself keeps
        // no run state for it.
        EXPECT_EQ(gameplay.mFadeWaiter, f.suspended ? &CaseMachine() : nullptr);
        EXPECT_EQ(CaseMachine().mStates.size(), 0u) << "a fade keeps no state of the script";
    }
}

// The hold flag (argument 2) takes the effect volumes with the fade; the
// cross-fade clears it, and a skipped fade leaves it.
TEST_F(ScriptSceneTest, FadeHoldFlagComesFromTheCall)
{
    // before is the fade-sound flag set ahead of the call and after what it must be afterwards;
    // hold is the third argument passed.
    struct tHold {
        const char* name;
        bool skipping;
        int32_t kind;
        bool hold, before, after;
    } holds[] = {
        {"to black with the sound", false, 0, true, false, true},
        {"from black without it", false, 1, false, true, false},
        {"a negative kind still sets it", false, -1, true, false, true},
        {"the cross-fade never holds", false, 6, true, true, false},
        {"skipping leaves it", true, 0, true, false, false},
    };
    for (const tHold& h : holds) {
        SCOPED_TRACE(h.name);
        TearDown();
        SetUp();
        gTarvel.mGameplay.mFadeSound = h.before;
        if (h.skipping)
            RunningCinematic(true);
        // The duration is 2 and the script does not wait, so only the kind and the hold flag vary.
        Case("import cScene__fade 4 none\nfunction Case\npush float 2\npush int " + std::to_string(h.kind) +
             "\npush bool " + (h.hold ? "true" : "false") + "\npush bool false\ncallg Room cScene__fade\nret\n");
        EXPECT_EQ(gTarvel.mGameplay.mFadeSound, h.after);
    }
}

// A picture name the view does not hold and the archive does not have:
// the call does nothing and says so on standard error.
TEST_F(ScriptSceneTest, MissingPicturesDoNothingAndSaySo)
{
    // Each row calls one view export on Main with the picture name "gone", which neither the view
    // nor the archive holds.
    struct tCall {
        const char* function;
        int argc;
        const char* pushes;
    } calls[] = {
        {"cView__addLayer", 6,
         "push string \"sign\"\npush string \"gone\"\npush float 9\npush float 0\npush float 0\npush bool false\n"},
        {"cView__setLayerColormap", 2, "push string \"sign\"\npush string \"gone\"\n"},
        {"cView__imagePreload", 1, "push string \"gone\"\n"},
        {"cView__imageSetFrame", 2, "push string \"gone\"\npush int 1\n"},
        {"cView__imageRestart", 3, "push string \"gone\"\npush int 2\npush int 0\n"},
        {"cView__imageSetCallback", 3, "push string \"gone\"\npush int -1\npush string \"Ended\"\n"},
        {"cView__imageWait", 1, "push string \"gone\"\n"},
    };
    for (const tCall& c : calls) {
        SCOPED_TRACE(c.function);
        TearDown();
        SetUp();
        // An existing visible layer "sign" with the "glow" image lets the checks prove a failing
        // call leaves that layer's image and visibility as they were.
        auto* layer = new sViewLayer;
        layer->name = "sign";
        layer->image = mMain->GetImageLayer("glow", true);
        layer->visible = 1;
        mMain->mLayers.Add(layer);
        // The image count before the call, so a failed load cannot leave a new image behind
        // unnoticed.
        const int32_t images = mMain->mImages.count;
        // Captures standard error around the call: the single line it writes must name the
        // function and the missing picture.
        testing::internal::CaptureStderr();
        Case(std::string("import ") + c.function + " " + std::to_string(c.argc) + " none\nfunction Case\n" +
             c.pushes + "callg Main " + c.function + "\n" + kThen);
        const std::string said = testing::internal::GetCapturedStderr();
        // Flag 1: the call returned to the script and suspended nothing.
        EXPECT_EQ(Flag(), 1);
        EXPECT_THAT(said, ::testing::HasSubstr(c.function));
        EXPECT_THAT(said, ::testing::HasSubstr("gone"));
        // Counting newlines proves exactly one line was written, not one per lookup attempt.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(mMain->mImages.count, images);
        ASSERT_EQ(mMain->mLayers.count, 1);
        // The layer's image name carries the "Room_Main_" prefix of the scene and view ahead of
        // "glow".
        EXPECT_EQ(mMain->mLayers[0]->image->mName, "Room_Main_glow");
        EXPECT_EQ(mMain->mLayers[0]->visible, 1);
        EXPECT_EQ(gCinematics.count, 0);
    }
}

// A duration of 0 or below still starts the fade in mode 1 and suspends the script; the first
// update finishes it to black (mode 3), and only the second lets the waiting script run its store.
TEST_F(ScriptSceneTest, AFadeWithoutTimeEndsAtTheNextUpdateAndResumes)
{
    for (const char* duration : {"0", "-2"}) {
        SCOPED_TRACE(duration);
        TearDown();
        SetUp();
        gTarvel.mTimer.mGameTime = 5000;
        Case(std::string("import cScene__fade 4 none\nfunction Case\npush float ") + duration +
             "\npush int 0\npush bool false\npush bool true\ncallg Room cScene__fade\n" + kThen);
        cTarvelGameplay& gameplay = gTarvel.mGameplay;
        EXPECT_EQ(gameplay.mFadeState, 1);
        EXPECT_EQ(Flag(), 0);
        // The first update ends the fade.
        gameplay.Update();
        EXPECT_EQ(gameplay.mFadeState, 3) << "black after one update";
        // The second update releases the waiter, and the script runs its Flag store.
        gameplay.Update();
        EXPECT_EQ(Flag(), 1) << "and the script went on";
    }
}

// The same row scheme as the scene cases, for the cView exports called on the Main or Close
// globals.
TEST_F(ScriptSceneTest, ViewFunctionsByCase)
{
    const tCase cases[] = {
        {"select closes the strip and shows the view on stage 0",
         [] {
             // Opens the strip with Main, so that select has a second view to close.
             cTarvelScene* scene = gTarvel.mScene;
             scene->Open(scene->FindView("Main"), 2, 0.25f, 0.0f);
         },
         "import cView__select 0 none\nfunction Case\ncallg Close cView__select\nret\n",
         [](ScriptApiWorldTest& t) {
             // Selecting Close makes it the stage-0 view, clears the second view, and puts the
             // camera at (0, 20, -50).
             EXPECT_EQ(t.mScene->mView, t.mClose);
             EXPECT_EQ(t.mScene->mSecondView, nullptr);
             EXPECT_EQ(gTarvel.mCamera.mPosition, D3DXVECTOR3(0, 20, -50));
         }},
        {"selectStage 1 shows the view in the strip", nullptr,
         "import cView__selectStage 1 none\nfunction Case\npush int 1\ncallg Close cView__selectStage\nret\n",
         [](ScriptApiWorldTest& t) {
             // Stage 1 puts Close in the strip and leaves Main on stage 0.
             EXPECT_EQ(t.mScene->mSecondView, t.mClose);
             EXPECT_EQ(t.mScene->mView, t.mMain);
         }},
        {"selectAsDetail stacks the view it leaves and records its owner", nullptr,
         "import cView__selectAsDetail 0 none\nfunction Door::Look\ncallg Close cView__selectAsDetail\nret\n"
         "function Case\nret\n",
         [](ScriptApiWorldTest& t) {
             // Door::Look is called with the Door global as its this-object, which gives the call
             // an owner: the view it leaves, Main, goes onto the detail stack, and Close records
             // Door as its hotspot symbol.
             t.CaseMachine().CallFunction("Door::Look", &t.Global("Door"));
             EXPECT_EQ(t.mScene->mView, t.mClose);
             EXPECT_THAT(std::vector<cTarvelView*>(t.mScene->mDetailViews.begin(), t.mScene->mDetailViews.end()),
                         ElementsAre(t.mMain));
             EXPECT_EQ(t.mClose->mHotspotSymbol, &t.Global("Door"));
         }},
        {"selectAsDetail of the current view does nothing, leaveDetailView goes back", nullptr,
         "import cView__selectAsDetail 0 none\nimport cScene__leaveDetailView 0 none\nfunction Case\n"
         "callg Close cView__selectAsDetail\ncallg Close cView__selectAsDetail\n"
         "push ref Flag\npush int 2\nstore\ncallg Room cScene__leaveDetailView\nret\n",
         [](ScriptApiWorldTest& t) {
             // The second selectAsDetail finds Close already current, so Main is stacked once;
             // leaveDetailView then returns to Main and empties the stack, and Flag 2 shows the
             // script ran past both calls.
             EXPECT_EQ(t.Flag(), 2);
             EXPECT_EQ(t.mScene->mView, t.mMain);
             EXPECT_EQ(t.mScene->mDetailViews.count, 0);
         }},
        {"init fires the view's event once", nullptr,
         "import cView__init 0 none\nfunction Case\ncallg Close cView__init\ncallg Close cView__init\nret\n",
         [](ScriptApiWorldTest& t) {
             // The event is named "Room::InitView_" followed by the view name; the second init
             // finds the view initialised and fires nothing.
             EXPECT_EQ(std::count(t.Calls().begin(), t.Calls().end(), "Room::InitView_Close"), 1);
             EXPECT_EQ(t.mClose->mInitialised, 1);
         }},
        {"addLayer with a known name updates that record in place", nullptr,
         "import cView__addLayer 6 none\nfunction Case\n"
         "push string \"sign\"\npush string \"sign\"\npush float 10\npush float 0.1\npush float 0.2\n"
         "push bool false\ncallg Main cView__addLayer\n"
         "push string \"sign\"\npush string \"glow\"\npush float 20\npush float 0.3\npush float 0.4\n"
         "push bool true\ncallg Main cView__addLayer\nret\n",
         [](ScriptApiWorldTest& t) {
             // The second addLayer with the same name "sign" overwrites that record rather than
             // appending one: image, depth, shears, visibility and method all take the second
             // call's values.
             ASSERT_EQ(t.mMain->mLayers.count, 1);
             const sViewLayer& layer = *t.mMain->mLayers[0];
             EXPECT_EQ(layer.name, "sign");
             ASSERT_NE(layer.image, nullptr);
             EXPECT_EQ(layer.image->mName, "Room_Main_glow") << "the view's prefix applies";
             EXPECT_EQ(layer.depth, 20.0f);
             EXPECT_EQ(layer.shearX, 0.3f);
             EXPECT_EQ(layer.shearY, 0.4f);
             EXPECT_EQ(layer.visible, 1);
             EXPECT_EQ(layer.method, 1);
         }},
        {"removeLayer keeps the order of the others",
         [] {
             // Three layers "a", "b" and "c", in that order, on Main.
             for (const char* name : {"a", "b", "c"}) {
                 auto* layer = new sViewLayer;
                 layer->name = name;
                 gTarvel.mScene->FindView("Main")->mLayers.Add(layer);
             }
         },
         "import cView__removeLayer 1 none\nfunction Case\npush string \"b\"\ncallg Main cView__removeLayer\n"
         "push string \"B\"\ncallg Main cView__removeLayer\nret\n",
         [](ScriptApiWorldTest& t) {
             // Removing "b" closes the gap and keeps "a" before "c"; the second call with "B"
             // matches nothing, so names compare case-sensitively.
             ASSERT_EQ(t.mMain->mLayers.count, 2);
             EXPECT_EQ(t.mMain->mLayers[0]->name, "a");
             EXPECT_EQ(t.mMain->mLayers[1]->name, "c");
         }},
        {"showLayer, setLayerRenderMethod and setLayerColormap act on the first record",
         [] {
             // Two records share the name "sign", with depths 4 and 5, so the setters' choice of
             // record shows.
             for (float depth : {4.0f, 5.0f}) {
                 auto* layer = new sViewLayer;
                 layer->name = "sign";
                 layer->depth = depth;
                 gTarvel.mScene->FindView("Main")->mLayers.Add(layer);
             }
         },
         "import cView__showLayer 2 none\nimport cView__setLayerRenderMethod 2 none\n"
         "import cView__setLayerColormap 2 none\nfunction Case\n"
         "push string \"sign\"\npush bool true\ncallg Main cView__showLayer\n"
         "push string \"sign\"\npush int 7\ncallg Main cView__setLayerRenderMethod\n"
         "push string \"sign\"\npush string \"glow\"\ncallg Main cView__setLayerColormap\nret\n",
         [](ScriptApiWorldTest& t) {
             // All three setters act on the first record only; its colormap value 4 equals that
             // record's depth, while the second record keeps visible 0 and no image.
             const sViewLayer& first = *t.mMain->mLayers[0];
             EXPECT_EQ(first.visible, 1);
             EXPECT_EQ(first.method, 7);
             ASSERT_NE(first.image, nullptr);
             EXPECT_EQ(first.image->mName, "Room_Main_glow");
             EXPECT_EQ(first.image->mColormap, 4.0f) << "the record's first placement value";
             EXPECT_EQ(t.mMain->mLayers[1]->visible, 0);
             EXPECT_EQ(t.mMain->mLayers[1]->image, nullptr);
         }},
        {"imageReplaceSuffix applies to the names loaded later", nullptr,
         "import cView__imageReplaceSuffix 2 none\nimport cView__imagePreload 1 none\nfunction Case\n"
         "push string \"_a\"\npush string \"_b\"\ncallg Main cView__imageReplaceSuffix\n"
         "push string \"door_a\"\ncallg Main cView__imagePreload\nret\n",
         [](ScriptApiWorldTest& t) {
             // The suffix pair is stored on the view, and a later preload of "door_a" loads
             // "door_b" under the view's prefix.
             EXPECT_EQ(t.mMain->mSuffixReplacement0, "_a");
             EXPECT_EQ(t.mMain->mSuffixReplacement1, "_b");
             ASSERT_EQ(t.mMain->mImages.count, 1);
             EXPECT_EQ(t.mMain->mImages[0]->mName, "Room_Main_door_b");
         }},
        {"imageSetFrame and imageRestart drive the image", nullptr,
         "import cView__imageSetFrame 2 none\nimport cView__imageRestart 3 none\nfunction Case\n"
         "push string \"anim\"\npush int 2\ncallg Main cView__imageSetFrame\n"
         "push ref Flag\npush string \"anim\"\npush int 9\ncallg Main cView__imageSetFrame\npush int 1\nstore\n"
         "push string \"sign\"\npush int 2\npush int 0\ncallg Main cView__imageRestart\nret\n",
         [](ScriptApiWorldTest& t) {
             // Frame 2 is taken; frame 9 is ignored, yet the call returns normally, as Flag 1
             // shows; restarting "sign" with 2 sets its play mode to 2.
             cTarvelImage* anim = t.mMain->GetImageLayer("anim", true);
             EXPECT_EQ(anim->mCurrentFrame, 2) << "a frame out of range is not taken";
             cTarvelImage* sign = t.mMain->GetImageLayer("sign", true);
             EXPECT_EQ(sign->mPlayMode, 2);
             EXPECT_EQ(t.Flag(), 1);
         }},
        {"imageSetCallback: -1 is the end of play, another frame the frame callback", nullptr,
         "import cView__imageSetCallback 3 none\nfunction Case\n"
         "push string \"anim\"\npush int -1\npush string \"Ended\"\ncallg Main cView__imageSetCallback\n"
         "push string \"sign\"\npush int 2\npush string \"AtTwo\"\ncallg Main cView__imageSetCallback\nret\n",
         [](ScriptApiWorldTest& t) {
             // A frame of -1 sets the end-of-play callback with the calling machine and leaves the
             // frame callback empty.
             cTarvelImage* anim = t.mMain->GetImageLayer("anim", true);
             EXPECT_EQ(anim->mCallbackScript, &t.CaseMachine());
             EXPECT_EQ(anim->mCallbackName, "Ended");
             EXPECT_EQ(anim->mFrameCallbackMachine, nullptr);
             // Any other frame sets the frame callback: its machine, label, the script name "case"
             // and the frame, while the end-of-play callback stays null.
             cTarvelImage* sign = t.mMain->GetImageLayer("sign", true);
             EXPECT_EQ(sign->mCallbackScript, nullptr);
             EXPECT_EQ(sign->mFrameCallback, 1);
             EXPECT_EQ(sign->mFrameCallbackMachine, &t.CaseMachine());
             EXPECT_EQ(sign->mFrameCallbackLabel, "AtTwo");
             EXPECT_EQ(sign->mFrameCallbackScript, "case");
             EXPECT_EQ(sign->mFrameCallbackFrame, 2);
         }},
        {"imageWait with no cinematic running makes one that waits", nullptr,
         std::string("import cView__imageWait 1 none\nfunction Case\npush string \"anim\"\n"
                     "callg Main cView__imageWait\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // With no cinematic running, one is created that waits on the "anim" image, and the
             // script suspends.
             ASSERT_EQ(gCinematics.count, 1);
             EXPECT_EQ(gCinematics[0]->mWaitKind, cTarvelCinematic::kWaitImage);
             EXPECT_EQ(gCinematics[0]->mWaitImage, t.mMain->GetImageLayer("anim", true));
             EXPECT_EQ(t.Flag(), 0);
         }},
        {"imageWait inside a running cinematic waits in it", [] { RunningCinematic(false); },
         std::string("import cView__imageWait 1 none\nfunction Case\npush string \"anim\"\n"
                     "callg Main cView__imageWait\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // Inside a running cinematic the wait goes into that one instead of a new cinematic.
             ASSERT_EQ(gCinematics.count, 1) << "no second cinematic";
             EXPECT_EQ(gCinematics[0]->mWaitKind, cTarvelCinematic::kWaitImage);
             EXPECT_EQ(gCinematics[0]->mWaitImage, t.mMain->GetImageLayer("anim", true));
             EXPECT_EQ(gCinematics[0]->mOwnerScript, nullptr) << "the cinematic resumes its own script";
         }},
        {"imageWait while skipping adds nothing", [] { RunningCinematic(true); },
         std::string("import cView__imageWait 1 none\nfunction Case\npush string \"anim\"\n"
                     "callg Main cView__imageWait\n") +
             kThen,
         [](ScriptApiWorldTest& t) {
             // The skipping cinematic stays the only one, with no wait set, and the script runs
             // through.
             EXPECT_EQ(gCinematics.count, 1);
             EXPECT_EQ(gCinematics[0]->mWaitKind, cTarvelCinematic::kWaitNone);
             EXPECT_EQ(t.Flag(), 1);
         }},
        {"attachCamLayer marks the named walk area; an empty name clears", nullptr,
         "import cView__attachCamLayer 1 none\nfunction Case\npush string \"Yard\"\n"
         "callg Main cView__attachCamLayer\npush string \"Floor\"\ncallg Close cView__attachCamLayer\n"
         "push string \"\"\ncallg Close cView__attachCamLayer\nret\n",
         [](ScriptApiWorldTest& t) {
             // Attaching Yard to Main enables Yard. Close attaches Floor, which enables it, and
             // the empty name then detaches Close while Floor stays enabled.
             EXPECT_EQ(t.mMain->mCamLayer, t.mScene->FindWalkArea("Yard"));
             EXPECT_EQ(t.mScene->FindWalkArea("Yard")->mEnabled, 1);
             EXPECT_EQ(t.mClose->mCamLayer, nullptr);
             EXPECT_EQ(t.mScene->FindWalkArea("Floor")->mEnabled, 1) << "marked while attached";
         }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.before)
            c.before();
        Case(c.source);
        c.check(*this);
    }
}

// The failure rule: with arguments and a call object that is not bound (or
// bound to an object of another class), cScene functions fail and change
// nothing while cView functions other than the layer setters return 0; with
// no arguments every function that reads one fails.
TEST_F(ScriptSceneTest, UnboundAndEmptyCallsFail)
{
    // readsArguments marks the exports that fail with -1 when given no arguments; unbound is the
    // return expected with one argument and a this-object of the wrong class.
    struct tCall {
        const char* name;
        bool readsArguments;
        int32_t unbound;
    } calls[] = {
        {"cScene__applyTimedPostEffect", true, 0},  {"cScene__cameraMove", true, 0},
        {"cScene__cameraMoveSecond", true, 0},      {"cScene__cameraSet", true, 0},
        {"cScene__cameraSetSecond", true, 0},       {"cScene__closeSecondStage", true, -1},
        {"cScene__cmvShow", true, -1},              {"cScene__createFreeMobile", true, -1},
        {"cScene__createLight", true, -1},          {"cScene__createWeather", true, -1},
        {"cScene__destroyWeather", true, -1},       {"cScene__fade", true, 0},
        {"cScene__getActualView", false, -1},       {"cScene__getFreeMobile", true, -1},
        {"cScene__getLight", true, -1},             {"cScene__getMesh", true, -1},
        {"cScene__getView", true, -1},              {"cScene__initDOF", true, 0},
        {"cScene__leaveDetailView", false, -1},     {"cScene__openSecondStage", true, -1},
        {"cScene__setAmbientLight", true, -1},      {"cScene__setDOF", true, 0},
        {"cScene__setLights", true, -1},            {"cScene__setShadowFactor", true, -1},
        {"cScene__setWeatherLayer", true, -1},      {"cView__addLayer", true, 0},
        {"cView__attachCamLayer", true, 0},         {"cView__imagePreload", true, 0},
        {"cView__imageReplaceSuffix", true, 0},     {"cView__imageRestart", true, 0},
        {"cView__imageSetCallback", true, 0},       {"cView__imageSetFrame", true, 0},
        {"cView__imageWait", true, 0},              {"cView__init", false, 0},
        {"cView__putIsFiltered", true, 0},          {"cView__putNoActors", true, 0},
        {"cView__removeLayer", true, 0},            {"cView__select", false, 0},
        {"cView__selectAsDetail", false, 0},        {"cView__selectStage", true, 0},
        {"cView__setLayerColormap", true, 0},       {"cView__setLayerRenderMethod", true, 0},
        {"cView__showLayer", true, 0},
    };
    for (const tCall& c : calls) {
        SCOPED_TRACE(c.name);
        tScriptExportFunction function = FindScriptExport(c.name);
        ASSERT_NE(function, nullptr);
        // The prefix decides which wrong class to bind: a view for cScene exports, the scene for
        // cView exports.
        const bool isScene = std::string(c.name).rfind("cScene", 0) == 0;
        // The other class's handle: a view for cScene, the scene for cView.
        cTarvelScriptValue self;
        self.object = isScene ? gScriptHandles.Bind(mMain, eScriptObjectType::View)
                              : gScriptHandles.Bind(mScene, eScriptObjectType::Scene);
        tScriptFrame frame;
        frame.thisValue = &self;
        if (c.readsArguments) {
            // With an empty argument list, each export that reads an argument must fail.
            EXPECT_EQ(function(&frame), -1) << "no arguments";
        }
        // One string argument, "sign", satisfies the argument check; the call must then return the
        // row's value and print nothing.
        frame.arguments.Add(cTarvelScriptValue::FromString("sign"));
        testing::internal::CaptureStderr();
        EXPECT_EQ(function(&frame), c.unbound);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // After all the calls the world is unchanged: the same view, and no layers, mobiles, particles
    // or lights.
    EXPECT_EQ(mScene->mView, mMain);
    EXPECT_EQ(mMain->mLayers.count, 0);
    EXPECT_EQ(mScene->mMobiles.count, 0);
    EXPECT_EQ(mScene->mParticles.count, 0);
    EXPECT_EQ(gTarvel.mLights.mLights.count, 0);

    // The layer setters fail on a missing layer of a bound view.
    for (const char* name : {"cView__showLayer", "cView__setLayerRenderMethod", "cView__setLayerColormap"}) {
        // Main bound as a view is the right class here, so only the missing layer "nothing" can
        // make these calls fail.
        cTarvelScriptValue self;
        self.object = gScriptHandles.Bind(mMain, eScriptObjectType::View);
        tScriptFrame frame;
        frame.thisValue = &self;
        frame.arguments.Add(cTarvelScriptValue::FromString("nothing"));
        EXPECT_EQ(FindScriptExport(name)(&frame), -1) << name;
    }
    // Weather of a type other than 0 fails on a bound scene.
    cTarvelScriptValue room;
    // The scene bound as a scene is the right this-object, so the weather type alone decides the
    // result.
    room.object = gScriptHandles.Bind(mScene, eScriptObjectType::Scene);
    for (const char* name : {"cScene__createWeather", "cScene__setWeatherLayer", "cScene__destroyWeather"}) {
        tScriptFrame frame;
        frame.thisValue = &room;
        // The integer 1 as the first argument is a weather type other than 0.
        frame.arguments.Add(cTarvelScriptValue::FromInt(1));
        EXPECT_EQ(FindScriptExport(name)(&frame), -1) << name;
    }
}

// A cinematic's own script that waits through a fade, a movie or a walk
// goes on where it was when that ends, still inside its cinematic (its
// later waits hold it), and a skip while it waits runs the rest once.
TEST_F(ScriptSceneTest, ACinematicWaitingThroughAFadeAMovieOrAWalkGoesOnWhereItWas)
{
    // The walk wait watches the player's control; clearing its mWalking is what ends that wait.
    cTarvelActor* hero = gTarvel.mPlayer;
    ASSERT_NE(hero->mControl, nullptr);
    cTarvelActorControl* legs = hero->mControl;
    cTarvelGameplay& gameplay = gTarvel.mGameplay;
    struct tWait {
        const char* name;
        std::string call;
        std::function<void()> end;
    };
    // Each row pairs the call that makes the cinematic's script wait with what ends it: fade mode
    // 3 or 8 for the two fades, a finished image and an Update for the movie, a stopped walk for
    // the pathfinder.
    const tWait waits[] = {
        {"fade to black", "push float 0.5\npush int 0\npush bool false\npush bool true\ncallg Room cScene__fade\n",
         [&] { gameplay.mFadeState = 3; }},
        {"cross-fade", "push float 0.5\npush int 6\npush bool false\npush bool false\ncallg Room cScene__fade\n",
         [&] { gameplay.mFadeState = 8; }},
        {"movie", "push string \"intro\"\npush int 0\npush bool true\ncallg Room cScene__cmvShow\n",
         [] {
             gTarvel.mMovie->mImage->mFinished = 1;
             gTarvel.mMovie->Update();
         }},
        {"walk", "callg Hero cActor__waitForPathfinder\n", [&] { legs->mWalking = false; }},
    };
    // Cine is a result global of class cCinematic and Start runs it; each row appends OnRun with
    // its own wait.
    const std::string source =
        "global Cine result class=cCinematic\nglobal Hero object class=cActor\nglobal Log int\n"
        "import cCinematic__run 0 none\nimport cCinematic__exit 0 none\nimport cCinematic__waitTime 1 none\n"
        "import cScene__fade 4 none\nimport cScene__cmvShow 3 none\nimport cActor__waitForPathfinder 0 none\n"
        "import test__record 1 none\n"
        "function Case\nret\nfunction Start\ncallg Cine cCinematic__run\nret\n";
    // Reduces each recorded test__record call to its first integer, or -1 for a call without
    // arguments, so the checks compare plain sequences of marks.
    auto marks = [] {
        std::vector<int32_t> out;
        for (const tCallRecord& r : Records())
            out.push_back(r.arguments.empty() ? -1 : r.arguments[0].integer);
        return out;
    };
    // Main is made the current view so that the waits which look there find it.
    mMain->Select(0);   // the image wait looks in the current view
    for (bool skip : {false, true}) {
        for (const tWait& wait : waits) {
            SCOPED_TRACE(std::string(wait.name) + (skip ? ", skipped" : ""));
            Records().clear();
            gameplay.mFadeState = 0;
            legs->mWalking = true;
            // OnRun waits, records 1, waits one second on the cinematic's own clock, records 2 and
            // exits, so a single 1 proves the script resumed once and then stopped at its own
            // wait.
            Case(source + "function Cine::OnRun\n" + wait.call +
                 "push int 1\ncallg Log test__record\npush float 1\ncallg Cine cCinematic__waitTime\n"
                 "push int 2\ncallg Log test__record\ncallg Cine cCinematic__exit\nret\n");
            // Hero is bound to the player after the script is loaded, so that
            // cActor__waitForPathfinder acts on the player.
            Global("Hero").object = gScriptHandles.Bind(hero, eScriptObjectType::Actor);
            CaseMachine().CallFunction("Start", nullptr);
            ASSERT_EQ(gCinematics.count, 1);
            // Two frames show that the wait holds: the cinematic stays and nothing is recorded.
            CinematicFrame(16);
            CinematicFrame(16);
            EXPECT_EQ(gCinematics.count, 1) << "the cinematic waits";
            EXPECT_TRUE(marks().empty());
            if (skip) {
                // A skip request makes the next frame run the rest of OnRun, past its own time
                // wait too, so both marks appear in that frame.
                gCinematics.data[0]->RequestSkip(true);
                CinematicFrame(16);
                EXPECT_EQ(marks(), (std::vector<int32_t>{1, 2})) << "the rest runs once, from where it was";
            } else {
                wait.end();
                CinematicFrame(16);
                EXPECT_EQ(marks(), std::vector<int32_t>{1});
                ASSERT_EQ(gCinematics.count, 1) << "its own wait holds it again";
                EXPECT_EQ(gCinematics.data[0]->mWaitKind, cTarvelCinematic::kWaitTime);
                // 1100 ms is past the one-second wait, so the second mark follows and the
                // cinematic exits.
                CinematicFrame(1100);
                EXPECT_EQ(marks(), (std::vector<int32_t>{1, 2}));
            }
            EXPECT_EQ(gCinematics.count, 0);
            EXPECT_EQ(gameplay.mFadeWaiter, nullptr) << "the fade holds no machine";
            EXPECT_EQ(gameplay.mStateFlags & cTarvelGameplay::kWalkingToObject, 0u) << "no lock left behind";
            // The movie row leaves gTarvel.mMovie set; deleting it starts the next row without
            // one, and one more frame shows that nothing resumes the script again.
            delete gTarvel.mMovie;
            gTarvel.mMovie = nullptr;
            CinematicFrame(16);
            EXPECT_EQ(marks().size(), 2u) << "nothing resumes it again";
        }
    }
    // Leaves the fade clear for the tests that follow.
    gameplay.mFadeState = 0;
}


// The integer a savegame file keeps for the shared variable of that name.
int32_t SavedShared(const std::filesystem::path& path, const char* name)
{
    // Reads the file, unpacks it with the savegame test kit, parses its XML, and walks Root,
    // Symbols, Symbol looking for a Name equal to name; its AsInteger text is returned through
    // atoi.
    const std::string text = ReadFileText(path);
    testkit::SavegameContents contents;
    std::string error;
    EXPECT_TRUE(testkit::ReadSavegame(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                      &contents, &error))
        << error;
    TiXmlDocument document;
    document.Parse(contents.xml.c_str());
    // A document without a root leaves symbols null, and the loop then runs zero times.
    const TiXmlElement* symbols = document.RootElement() ? document.RootElement()->FirstChildElement("Symbols")
                                                         : nullptr;
    for (const TiXmlElement* symbol = symbols ? symbols->FirstChildElement("Symbol") : nullptr; symbol;
         symbol = symbol->NextSiblingElement("Symbol")) {
        const TiXmlElement* n = symbol->FirstChildElement("Name");
        const TiXmlElement* value = symbol->FirstChildElement("AsInteger");
        if (n && n->GetText() && std::string(n->GetText()) == name && value && value->GetText())
            return std::atoi(value->GetText());
    }
    // A missing symbol is a test failure, and -1 is returned so that the caller's comparison fails
    // as well.
    ADD_FAILURE() << name << " is not saved";
    return -1;
}

// The waits a cinematic's script makes, each with what ends it; a walk and
// a movie keep the values the code holds on the stack.
struct tCinematicWait {
    const char* name;
    std::string call;
    // True when the code goes on with the stack it had before the wait; otherwise it goes on with
    // the stack at its base.
    bool keepsStack;
    std::function<void()> end;
};

std::vector<tCinematicWait> CinematicWaits()
{
    // The control is read when CinematicWaits runs and captured by value, so the list belongs to
    // the fixture built at that time.
    cTarvelActorControl* legs = gTarvel.mPlayer->mControl;
    // Marks the movie's image finished and updates the movie so that it sees the end; it asserts
    // first that a movie exists.
    auto finishMovie = [] {
        ASSERT_NE(gTarvel.mMovie, nullptr);
        gTarvel.mMovie->mImage->mFinished = 1;
        gTarvel.mMovie->Update();
    };
    // The time wait ends by moving the clock 600 ms past its 0.5 seconds; the walk and actor-place
    // waits end when the player stops walking; the fade ends at mode 3; the image wait ends when
    // the waited image is finished.
    return {
        {"time", "push float 0.5\ncallg Cine cCinematic__waitTime\n", false, [] { platform::testing::AdvanceClock(600); }},
        {"walk", "callg Hero cActor__waitForPathfinder\n", true, [legs] { legs->mWalking = false; }},
        {"actor place", "push object Hero\ncallg Cine cCinematic__waitForActorPlace\n", false,
         [legs] { legs->mWalking = false; }},
        {"movie", "push string \"intro\"\npush int 0\npush bool true\ncallg Room cScene__cmvShow\n", true, finishMovie},
        {"video", "push string \"news\"\ncallg Room cSystem__showVideo\n", true, finishMovie},
        {"fade", "push float 0.5\npush int 0\npush bool false\npush bool true\ncallg Room cScene__fade\n", false,
         [] { gTarvel.mGameplay.mFadeState = 3; }},
        {"image", "push string \"Room_Main_anim\"\npush int 0\ncallg Cine cCinematic__waitForImage\n", false,
         [] { gCinematics.data[0]->mWaitImage->mFinished = 1; }},
    };
}

// The globals and imports of a cinematic "Cine" that waits in every way of
// CinematicWaits, started by "Start"; the cinematic's "OnRun" follows.
const char* const kCinematicSource =
    "global Cine result class=cCinematic\nglobal Hero object class=cActor\nglobal Log int\n"
    "global Gold int scope=1\n"
    "import cCinematic__run 0 none\nimport cCinematic__exit 0 none\nimport cCinematic__waitTime 1 none\n"
    "import cCinematic__waitForActorPlace 1 none\nimport cCinematic__waitForImage 2 none\n"
    "import cScene__fade 4 none\nimport cScene__cmvShow 3 none\nimport cSystem__showVideo 1 none\n"
    "import cActor__waitForPathfinder 0 none\nimport test__record 1 none\n"
    "function Case\nret\nfunction Start\ncallg Cine cCinematic__run\nret\n";

// Whatever a cinematic's script waits for, a shared variable it wrote before
// the wait still holds the new value after it, in the script and in a
// savegame made during the wait, whether the wait plays out or is skipped.
// The script is entered by another event while it waits (a timer's, say):
// after a walk or a movie, which keep the stack, the code goes on with
// the stack it had; the cinematic's own waits keep none, so the code goes
// on with the stack at its base.
TEST_F(ScriptSceneTest, ACinematicsWaitsKeepSharedWritesAndWalksAndMoviesKeepTheStack)
{
    // The walk and actor-place waits end through this control, so it must exist.
    cTarvelActorControl* legs = gTarvel.mPlayer->mControl;
    ASSERT_NE(legs, nullptr);
    cTarvelGameplay& gameplay = gTarvel.mGameplay;
    const std::vector<tCinematicWait> waits = CinematicWaits();
    const std::string source = std::string(kCinematicSource) + "function Tick\nret\n";
    mMain->Select(0);   // the image wait looks in the current view
    for (bool skip : {false, true}) {
        for (const tCinematicWait& wait : waits) {
            SCOPED_TRACE(std::string(wait.name) + (skip ? ", skipped" : ""));
            Records().clear();
            // The value the game held before: what the fault brings back.
            cTarvelScriptValue gold = cTarvelScriptValue::FromInt(1);
            gold.name = "Gold";
            gold.scope = 1;
            // Starts each row with Gold at 1 and scope 1 in the shared table, matching the
            // script's "global Gold int scope=1".
            gSharedSymbols.Clear();
            gSharedSymbols.Add(gold);
            gameplay.mFadeState = 0;
            legs->mWalking = true;
            mMain->GetImageLayer("anim", true)->mFinished = 0;   // a layer plays again
            // 7 stays on the stack across the wait; a later wait, ignored
            // while skipping, shows that the rest runs as the cinematic.
            Case(source + "function Cine::OnRun\npush ref Gold\npush int 5\nstore\npush int 7\n"
                          "push int 1\ncallg Log test__record\n" +
                 wait.call +
                 "load ref Gold\ncallg Log test__record\npush float 1\ncallg Cine cCinematic__waitTime\n"
                 "callg Cine cCinematic__exit\nret\n");
            // Hero is bound after Case has loaded the script, as in the previous test.
            Global("Hero").object = gScriptHandles.Bind(gTarvel.mPlayer, eScriptObjectType::Actor);
            CaseMachine().CallFunction("Start", nullptr);
            ASSERT_EQ(gCinematics.count, 1);
            CinematicFrame(16);
            ASSERT_EQ(gCinematics.count, 1) << "the cinematic waits";
            // Only the first record, made before the wait, exists so far.
            ASSERT_EQ(Records().size(), 1u);
            // Tick enters the machine while the cinematic waits, as another event would.
            CaseMachine().CallFunction("Tick", nullptr);
            ASSERT_TRUE(gTarvel.mSavegame.Save("wait.demogame"));
            // A savegame written mid-wait already holds Gold at 5, not the 1 it started with.
            EXPECT_EQ(SavedShared(WorkDir() / "wait.demogame", "Gold"), 5) << "saved during the wait";

            if (skip) {
                gCinematics.data[0]->RequestSkip(true);
                CinematicFrame(16);
            } else {
                wait.end();
                CinematicFrame(16);
                // 1100 ms gets past the cinematic's own one-second wait that follows the recorded
                // value.
                CinematicFrame(1100);
            }
            ASSERT_EQ(Records().size(), 2u);
            EXPECT_EQ(Records()[1].arguments[0].integer, 5) << "seen after the wait";
            // machineSp records the stack depth at each call: a stack-keeping wait resumes at the
            // depth of the first record, the others at 0.
            EXPECT_EQ(Records()[1].machineSp, wait.keepsStack ? Records()[0].machineSp : 0u);
            EXPECT_EQ(gCinematics.count, 0);
            ASSERT_TRUE(gTarvel.mSavegame.Save("after.demogame"));
            EXPECT_EQ(SavedShared(WorkDir() / "after.demogame", "Gold"), 5) << "saved after the cinematic";
            // Deletes the movie a movie or video row left, so that the next row starts without
            // one.
            delete gTarvel.mMovie;
            gTarvel.mMovie = nullptr;
        }
    }
    gameplay.mFadeState = 0;
}


// The machine's own element of a savegame.
std::string SavedMachine(const cTarvelScript& machine)
{
    // SavegameScope provides a fresh savegame for the machine to write into, and Xml gives back
    // the element it wrote.
    SavegameScope scope;
    machine.SaveState(gTarvel.mSavegame);
    return scope.Xml();
}

// However often a cinematic plays from a script, its waits leave the
// machine as it was before: no run state, the stack where it was, not
// marked as running, and the same element in a savegame. The values held
// across a walk or a movie are there after it, though other events entered
// the machine and left values on its stack while the cinematic waited, and
// the script waited outside a cinematic before each play (a walk to a door).
TEST_F(ScriptSceneTest, ACinematicPlayedThousandsOfTimesLeavesTheMachineAsItWas)
{
    // Past the plays after which the states left by two walks outgrew what a
    // savegame may give a machine.
    constexpr int kPlays = 2100;
    cTarvelActorControl* legs = gTarvel.mPlayer->mControl;
    ASSERT_NE(legs, nullptr);
    cTarvelGameplay& gameplay = gTarvel.mGameplay;
    std::vector<tCinematicWait> waits = CinematicWaits();
    // An extra row repeats the walk's call twice in a row and ends it the way the walk ends.
    waits.push_back({"two walks", waits[1].call + waits[1].call, true, waits[1].end});
    mMain->Select(0);
    for (bool skip : {false, true}) {
        for (const tCinematicWait& wait : waits) {
            SCOPED_TRACE(std::string(wait.name) + (skip ? ", skipped" : ""));
            // 7 is pushed before a wait that keeps the stack, after one that
            // does not; the record pops it.
            const std::string held = "push int 7\n";
            Case(std::string(kCinematicSource) +
                 "import test__wait 0 none\nfunction Stroll\ncallg Log test__wait\nret\n"
                 "function Tick\npush int 99\nret\nfunction Cine::OnRun\n" +
                 (wait.keepsStack ? held + wait.call : wait.call + held) +
                 "callg Log test__record\ncallg Cine cCinematic__exit\nret\n");
            Global("Hero").object = gScriptHandles.Bind(gTarvel.mPlayer, eScriptObjectType::Actor);
            cTarvelScript& machine = CaseMachine();
            // The stack pointer once the script is loaded; every play must bring mSp back to it.
            const uint32_t sp = machine.mSp;
            ASSERT_TRUE(machine.mStates.empty());
            std::string saved;
            for (int play = 0; play < kPlays; ++play) {
                Records().clear();
                gameplay.mFadeState = 0;
                legs->mWalking = true;
                mMain->GetImageLayer("anim", true)->mFinished = 0;
                // Stroll makes the script wait outside any cinematic, and calling the label from
                // WaitLabel goes on from there, so each play begins after such a wait.
                machine.CallFunction("Stroll", nullptr);
                machine.CallFunction(WaitLabel().c_str(), nullptr);
                machine.CallFunction("Start", nullptr);
                ASSERT_EQ(gCinematics.count, 1) << "play " << play;
                // Cinematics are not saved: a state kept for the wait would
                // be left in a savegame made now, with nothing to take it back.
                ASSERT_EQ(machine.mStates.size(), 0u) << "waiting, play " << play;
                // Two Ticks each push 99 and return, putting values on the machine's stack while
                // the cinematic waits.
                machine.CallFunction("Tick", nullptr);
                machine.CallFunction("Tick", nullptr);
                if (skip)
                    gCinematics.data[0]->RequestSkip(true);
                else
                    wait.end();
                // Frames without time passing: the clock is stepped only by
                // what ends a time wait.
                for (int frame = 0; frame < 3 && gCinematics.count > 0; ++frame) {
                    gTarvel.mTimer.Update();
                    cTarvelCinematic::UpdateStack();
                }
                ASSERT_EQ(gCinematics.count, 0) << "play " << play;
                ASSERT_EQ(Records().size(), 1u) << "play " << play;
                ASSERT_EQ(Records()[0].arguments[0].integer, 7) << "play " << play;
                // The record sees the baseline depth, and 7 has survived the wait and the Ticks.
                ASSERT_EQ(Records()[0].machineSp, sp) << "play " << play;
                ASSERT_EQ(machine.mStates.size(), 0u) << "play " << play;
                ASSERT_EQ(machine.mSp, sp) << "play " << play;
                ASSERT_FALSE(machine.mRunning) << "play " << play;
                delete gTarvel.mMovie;
                gTarvel.mMovie = nullptr;
                // The first play's element is the reference; after all the plays the machine must
                // write exactly the same element.
                if (play == 0)
                    saved = SavedMachine(machine);
            }
            EXPECT_EQ(SavedMachine(machine), saved);
        }
    }
    gameplay.mFadeState = 0;
}

// Code that writes well above the values it took off the stack: what
// another run holds there would be lost.
const char* const kScribble = "push string \"a line long enough to reach past what lies above\"\npoph\n";

// A cinematic "Cine" that holds 7 across one of CinematicWaits and records
// it with its stack written over first; "Tick" leaves 99 on the stack.
std::string HoldingCinematic(const tCinematicWait& wait)
{
    // For a stack-keeping wait 7 goes on before the wait and must survive it; otherwise it goes on
    // after, and only has to survive kScribble, which writes over the stack above.
    const std::string held = "push int 7\n";
    return std::string("function Tick\npush int 99\nret\nfunction Cine::OnRun\n") +
           (wait.keepsStack ? held + wait.call : wait.call + held) + kScribble +
           "callg Log test__record\ncallg Cine cCinematic__exit\nret\n";
}

// Ends the top cinematic's wait, or skips it, and runs frames without time
// passing until the cinematic is gone.
void EndCinematic(const tCinematicWait& wait, bool skip)
{
    // The top cinematic is the last entry of gCinematics.
    if (skip)
        gCinematics.data[gCinematics.count - 1]->RequestSkip(true);
    else
        wait.end();
    // At most three frames without time passing; a wait not ended by then leaves the cinematic in
    // place for the caller's check.
    for (int frame = 0; frame < 3 && gCinematics.count > 0; ++frame) {
        gTarvel.mTimer.Update();
        cTarvelCinematic::UpdateStack();
    }
}

// A fresh case of HoldingCinematic(wait) and more, with the player walking:
// its machine.
cTarvelScript& HoldingCinematicCase(ScriptSceneTest& t, const tCinematicWait& wait, const std::string& more = {})
{
    // Resets the fade, restarts the walk and unfinishes the "anim" image, so every wait in
    // CinematicWaits can start again.
    gTarvel.mGameplay.mFadeState = 0;
    gTarvel.mPlayer->mControl->mWalking = true;
    t.mMain->GetImageLayer("anim", true)->mFinished = 0;
    // more is appended after the holding cinematic's functions, for example an Errand.
    t.Case(std::string(kCinematicSource) + HoldingCinematic(wait) + more);
    t.Global("Hero").object = gScriptHandles.Bind(gTarvel.mPlayer, eScriptObjectType::Actor);
    return t.CaseMachine();
}

// What a case of HoldingCinematicCase leaves behind: the movie a wait
// played, the fade.
void EndHoldingCinematicCase()
{
    // Deletes a movie left by the previous case and clears the fade.
    delete gTarvel.mMovie;
    gTarvel.mMovie = nullptr;
    gTarvel.mGameplay.mFadeState = 0;
}

// What leaving the scene does to the cinematics: each goes, from the top.
void DeleteCinematics()
{
    // Takes the last entry each time, so the newest cinematic is finished and deleted first.
    while (gCinematics.count > 0) {
        cTarvelCinematic* top = gCinematics.data[gCinematics.count - 1];
        top->Finish();
        delete top;
    }
}

// An errand (a function waiting for a walk outside any cinematic) and a
// cinematic of the same machine wait at once, each holding a value on the
// stack: whichever waits first, whichever wait ends first, played out or
// skipped, and with other events entering meanwhile, each goes on with its
// own value and nothing is left on the machine. A savegame made while both
// wait keeps the errand's state alone with its value: a load, which ends
// the cinematic and makes the machine afresh, goes on with the errand's.
TEST_F(ScriptSceneTest, AnErrandAndACinematicWaitingAtOnceEachKeepTheirValues)
{
    cTarvelActorControl* legs = gTarvel.mPlayer->mControl;
    ASSERT_NE(legs, nullptr);
    mMain->Select(0);
    for (const tCinematicWait& wait : CinematicWaits()) {
        for (int order = 0; order < 16; ++order) {
            // The four bits of order choose whether the errand starts first, whether it ends
            // first, whether the cinematic is skipped, and whether the case is saved and reloaded.
            const bool errandFirst = order & 1, errandEndsFirst = order & 2, skip = order & 4,
                       reloaded = order & 8;
            if (reloaded && (errandEndsFirst || skip))
                continue;   // the load ends the cinematic: neither tells anything
            SCOPED_TRACE(std::string(wait.name) + (errandFirst ? ", errand waits first" : ", cinematic first") +
                         (errandEndsFirst ? ", errand ends first" : ", cinematic ends first") +
                         (skip ? ", skipped" : "") + (reloaded ? ", saved and loaded" : ""));
            Records().clear();
            // The errand holds 8 across a walk, writes over the stack with kScribble, then
            // records.
            const std::string errandSource = std::string("function Errand\npush int 8\n") +
                                             "callg Hero cActor__waitForPathfinder\n" + kScribble +
                                             "callg Log test__record\nret\n";
            cTarvelScript& machine = HoldingCinematicCase(*this, wait, errandSource);
            std::string errand;
            auto startErrand = [&] {
                // Errand returns -1 because it suspends on the walk; the label the legs will call
                // back with is kept, to resume it by hand.
                EXPECT_EQ(machine.CallFunction("Errand", nullptr), -1);
                errand = legs->GetCallbackLabel().c_str();
            };
            if (errandFirst)
                startErrand();
            machine.CallFunction("Start", nullptr);
            if (!errandFirst)
                startErrand();
            ASSERT_EQ(gCinematics.count, 1);
            ASSERT_FALSE(errand.empty());
            ASSERT_TRUE(Records().empty()) << "both wait";
            machine.CallFunction("Tick", nullptr);
            if (reloaded) {
                const std::string saved = SavedMachine(machine);
                // The rest of the label after its first character must be the Code of the saved
                // state, and only one State element may appear.
                EXPECT_THAT(saved, ::testing::HasSubstr("<State><Code>" + errand.substr(1) + "</Code>"));
                EXPECT_EQ(saved.find("<State>"), saved.rfind("<State>")) << "the errand's state alone: " << saved;
                // The cinematics are finished and deleted before the case is reloaded, as a load
                // ends them.
                DeleteCinematics();
                cTarvelScript& loaded = ReloadCase();
                // The machine and the legs read back as from an older
                // savegame: no state ids, the callback by label alone.
                {
                    // Removing every Id element makes the saved text read like a savegame without
                    // state ids.
                    SavegameScope load(std::regex_replace(saved, std::regex("<Id>[0-9]+</Id>"), ""));
                    loaded.LoadState(gTarvel.mSavegame);
                }
                // Reattaches the walk callback to the loaded machine by label alone; ArriveAt then
                // ends the walk, and the errand records its 8.
                legs->SetCallback(&loaded, errand.c_str(), nullptr);
                loaded.CallFunction("Tick", nullptr);
                ArriveAt(gTarvel.mPlayer);
                EXPECT_EQ(Integers(Records()), std::vector<int32_t>{8});
                EXPECT_TRUE(loaded.mStates.empty());
                EndHoldingCinematicCase();
                continue;
            }
            machine.CallFunction("Tick", nullptr);
            if (errandEndsFirst) {
                // Resuming by label runs the errand to its record of 8 before the cinematic's 7.
                machine.CallFunction(errand.c_str(), nullptr);
                machine.CallFunction("Tick", nullptr);
                EndCinematic(wait, skip);
                EXPECT_EQ(Integers(Records()), (std::vector<int32_t>{8, 7}));
            } else {
                // Here the cinematic ends first, with 7, and the errand's 8 follows.
                EndCinematic(wait, skip);
                machine.CallFunction("Tick", nullptr);
                machine.CallFunction(errand.c_str(), nullptr);
                EXPECT_EQ(Integers(Records()), (std::vector<int32_t>{7, 8}));
            }
            EXPECT_EQ(gCinematics.count, 0);
            EXPECT_TRUE(machine.mStates.empty());
            EndHoldingCinematicCase();
        }
    }
}

// An errand looping around a walk beside a cinematic whose script loops
// around walks too, each holding a value: round after round each goes on
// with its own value, as deep as after the first round.
TEST_F(ScriptSceneTest, AnErrandLoopingBesideACinematicStaysAsDeepAsAfterTheFirstRound)
{
    cTarvelActorControl* legs = gTarvel.mPlayer->mControl;
    ASSERT_NE(legs, nullptr);
    legs->mWalking = true;
    // Both Errand and OnRun loop for ever: each pushes its value, waits on the same walk, records,
    // and jumps back.
    Case(std::string(kCinematicSource) +
         "function Errand\nerrand:\npush int 8\ncallg Hero cActor__waitForPathfinder\ncallg Log test__record\n"
         "jmp errand\nfunction Cine::OnRun\nscene:\npush int 7\ncallg Hero cActor__waitForPathfinder\n"
         "callg Log test__record\njmp scene\n");
    Global("Hero").object = gScriptHandles.Bind(gTarvel.mPlayer, eScriptObjectType::Actor);
    cTarvelScript& machine = CaseMachine();
    // The errand suspends on its first walk before the cinematic starts.
    ASSERT_EQ(machine.CallFunction("Errand", nullptr), -1);
    machine.CallFunction("Start", nullptr);
    ASSERT_EQ(gCinematics.count, 1);
    // Past the rounds after which the stack overflowed.
    constexpr int kRounds = 3000;
    // depths holds each record's stack depth from round 0; every later round must match, so
    // nothing builds up from round to round.
    uint32_t depths[2] = {};
    for (int round = 0; round < kRounds; ++round) {
        Records().clear();
        // ArriveAt ends the errand's walk; clearing mWalking and updating the stack ends the
        // cinematic's walk wait, and mWalking is set again for the next round.
        ArriveAt(gTarvel.mPlayer);
        legs->mWalking = false;
        cTarvelCinematic::UpdateStack();
        legs->mWalking = true;
        ASSERT_EQ(Integers(Records()), (std::vector<int32_t>{8, 7})) << "round " << round;
        for (int i = 0; i < 2; ++i) {
            if (round == 0)
                depths[i] = Records()[i].machineSp;
            ASSERT_EQ(Records()[i].machineSp, depths[i]) << "round " << round;
        }
    }
    EXPECT_EQ(gCinematics.count, 1) << "the cinematic waits again";
    // After the loop the errand waits again with its one state, and the cinematic's wait adds
    // none.
    EXPECT_EQ(machine.mStates.size(), 1u) << "the errand's state alone";
    DeleteCinematics();
}

// Run states an older savegame kept for runs that never come back (what
// cinematics left behind) stay on the machine without reaching what a
// cinematic holds across its wait, while events enter and return.
TEST_F(ScriptSceneTest, LeftoverStatesOfAnOlderSavegameLeaveAWaitingCinematicsValue)
{
    cTarvelActorControl* legs = gTarvel.mPlayer->mControl;
    ASSERT_NE(legs, nullptr);
    mMain->Select(0);
    for (bool skip : {false, true}) {
        for (const tCinematicWait& wait : CinematicWaits()) {
            SCOPED_TRACE(std::string(wait.name) + (skip ? ", skipped" : ""));
            Records().clear();
            cTarvelScript& machine = HoldingCinematicCase(*this, wait);
            // Three states at the stack's base, where "Start" would go on
            // after starting the cinematic (its callg takes 7 bytes).
            uint32_t start = 0;
            // Finds the code offset of Start, so the leftover states can point just past its
            // seven-byte callg.
            for (const tScriptFunctionRecord& f : machine.mFunctions)
                if (std::string(f.name) == "Start")
                    start = f.codeOffset;
            // The machine's own code and stack are 0, followed by three states that all resume at
            // Start plus 7 with stack 0.
            std::string leftover = "<Code>0</Code><Stack>0</Stack>";
            for (int i = 0; i < 3; ++i)
                leftover += "<State><Code>" + std::to_string(start + 7) + "</Code><Stack>0</Stack></State>";
            {
                SavegameScope load("<Root>" + leftover + "</Root>");
                // Loading this XML puts the three leftover states on the machine before the
                // cinematic starts.
                machine.LoadState(gTarvel.mSavegame);
            }
            ASSERT_EQ(machine.mStates.size(), 3u);
            machine.CallFunction("Start", nullptr);
            ASSERT_EQ(gCinematics.count, 1);
            for (int i = 0; i < 3; ++i)
                machine.CallFunction("Tick", nullptr);
            EndCinematic(wait, skip);
            EXPECT_EQ(gCinematics.count, 0);
            // Only the cinematic's 7 is recorded, and the three loaded states stay untouched.
            EXPECT_EQ(Integers(Records()), std::vector<int32_t>{7});
            EXPECT_EQ(machine.mStates.size(), 3u) << "kept as loaded";
            EndHoldingCinematicCase();
        }
    }
}

// A timer's event starts a cinematic while another cinematic of the machine
// waits: each holds its value across its walk, the newer one on top ending
// first, played out or skipped.
TEST_F(ScriptSceneTest, NestedCinematicsFromATimersEventEachKeepTheirValues)
{
    cTarvelActorControl* legs = gTarvel.mPlayer->mControl;
    ASSERT_NE(legs, nullptr);
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipped" : "played out");
        Records().clear();
        legs->mWalking = true;
        Case(std::string(kCinematicSource) +
             "global Late result class=cCinematic\n"
             "function Alarm\npush int 9\ncallg Late cCinematic__run\nret\n"
             "function Cine::OnRun\npush int 7\ncallg Hero cActor__waitForPathfinder\n" + kScribble +
             "callg Log test__record\ncallg Cine cCinematic__exit\nret\n"
             "function Late::OnRun\npush int 8\ncallg Hero cActor__waitForPathfinder\n" + kScribble +
             "callg Log test__record\ncallg Late cCinematic__exit\nret\n");
        Global("Hero").object = gScriptHandles.Bind(gTarvel.mPlayer, eScriptObjectType::Actor);
        cTarvelScript& machine = CaseMachine();
        machine.CallFunction("Start", nullptr);
        // A zero-second timer for Alarm fires on the next frame, and Alarm runs Late while Cine
        // waits.
        gTarvel.mTimer.SetTimer("Alarm", &machine, 0.0f);
        CinematicFrame(16);
        ASSERT_EQ(gCinematics.count, 2) << "the timer's cinematic on top";
        // A skip is requested only on the top cinematic, Late; played out, one stopped walk ends
        // both walk waits.
        if (skip)
            gCinematics.data[1]->RequestSkip(true);
        else
            legs->mWalking = false;
        for (int frame = 0; frame < 3 && gCinematics.count > 0; ++frame)
            CinematicFrame(16);
        EXPECT_EQ(gCinematics.count, 0);
        // Late records its 8 first, then Cine its 7.
        EXPECT_EQ(Integers(Records()), (std::vector<int32_t>{8, 7}));
        EXPECT_TRUE(machine.mStates.empty());
    }
}

// A walk waited for inside a nested call, outside any cinematic, leaves no
// run state once it goes on: the outer run ended at the wait.
TEST_F(ScriptSceneTest, AWalkWaitedForInANestedCallLeavesNoState)
{
    // Outer pushes 5 and 0 and calls test__callInner; Inner holds 8 across the walk and writes
    // over the stack with kScribble before recording.
    Case("global Hero object class=cActor\nglobal Log int\nimport cActor__waitForPathfinder 0 none\n"
         "import test__record 1 none\nimport test__callInner 0 none\n"
         "function Case\nret\nfunction Outer\npush int 5\npush int 0\ncall test__callInner\nret\n"
         "function Inner\npush int 8\ncallg Hero cActor__waitForPathfinder\n" +
         std::string(kScribble) + "callg Log test__record\nret\n");
    Global("Hero").object = gScriptHandles.Bind(gTarvel.mPlayer, eScriptObjectType::Actor);
    cTarvelScript& machine = CaseMachine();
    for (int walk = 0; walk < 3; ++walk) {
        Records().clear();
        // Outer returns -1 because the walk suspends it, with one state kept for the walk.
        EXPECT_EQ(machine.CallFunction("Outer", nullptr), -1);
        EXPECT_EQ(machine.mStates.size(), 1u) << "the walk's own state";
        const std::string label = gTarvel.mPlayer->mControl->GetCallbackLabel().c_str();
        // Resuming through the callback label returns 0, records 8 and leaves no state; three
        // rounds show nothing builds up.
        EXPECT_EQ(machine.CallFunction(label.c_str(), nullptr), 0);
        EXPECT_EQ(Integers(Records()), std::vector<int32_t>{8});
        EXPECT_TRUE(machine.mStates.empty()) << "walk " << walk;
        EXPECT_FALSE(machine.mRunning);
    }
}

// Outside a cinematic too, a wait that keeps no run state (a plain wait, a
// fade) keeps a shared write made before it.
TEST_F(ScriptSceneTest, WaitsWithoutRunStateKeepASharedWriteOutsideACinematic)
{
    cTarvelGameplay& gameplay = gTarvel.mGameplay;
    const struct {
        const char* name;
        const char* call;
        std::function<void()> end;
    } waits[] = {
        {"time", "push float 0.5\ncallg Room cSystem__wait\n",
         [] {
             platform::testing::AdvanceClock(600);
             gTarvel.mTimer.Update();
             cTarvelCinematic::UpdateStack();
         }},
        {"fade", "push float 0.5\npush int 0\npush bool false\npush bool true\ncallg Room cScene__fade\n",
         [&] {
             // Setting the mode to 0 and updating is what ends this fade wait.
             gameplay.mFadeState = 0;
             gameplay.Update();
         }},
    };
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.name);
        Records().clear();
        gSharedSymbols.Clear();
        cTarvelScriptValue gold = cTarvelScriptValue::FromInt(1);
        gold.name = "Gold";
        gold.scope = 1;
        gSharedSymbols.Add(gold);
        // Gold is written as 5 before the wait and read back after it.
        Case(std::string("global Gold int scope=1\nglobal Log int\nimport cSystem__wait 1 none\n"
                         "import cScene__fade 4 none\nimport test__record 1 none\n"
                         "function Case\npush ref Gold\npush int 5\nstore\n") +
             wait.call + "load ref Gold\ncallg Log test__record\nret\n");
        EXPECT_TRUE(Records().empty()) << "the script waits";
        wait.end();
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(Records()[0].arguments[0].integer, 5);
        // The shared table itself holds 5 as well, not only the value the script read back.
        EXPECT_EQ(gSharedSymbols[0].integer, 5);
    }
    gameplay.mFadeState = 0;
}

} // namespace
