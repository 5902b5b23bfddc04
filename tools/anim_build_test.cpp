/*
 * Checks the text-to-binary builder end to end. The bytes it returns for an actor, a skeletal
 * motion and a morph motion are loaded by the engine's importer, played on an actor instance and
 * compared with hand-worked vertex positions. Skeletal events are checked in the motion's event
 * table, and the built actor is handed to the engine's mobile. Refused inputs are checked for
 * their reported line and reason, both directly and through the anim_build command-line tool.
 * Tests that read other files first write them into a scratch folder and pass its path, ending in
 * "/", as the folder argument.
 */
#include "tools/anim_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/anim_manager.h"
#include "animation/anim_test_support.h"
#include "animation/importer.h"
#include "animation/event_manager.h"
#include "animation/mesh.h"
#include "animation/motion_event_table.h"
#include "animation/morph_setup.h"
#include "animation/motion_instance.h"
#include "animation/motion_system.h"
#include "animation/node.h"
#include "animation/progressive_morph_motion.h"
#include "animation/skeletal_motion.h"
#include "animation/standard_material.h"
#include "animation/vertex_attribute_layer.h"
#include "engine/world/mobile_test_support.h"
#include "tools/text_form.h"
#include "tools/text_form_test_support.h"

namespace {

using testkit::AnimBytes;
using testkit::BuildAnimFromText;
using testkit::TextFormError;

// "hips" carries the mesh; "spine" sits at (0, 1, 0) above it. Vertex 0
// follows the spine, vertex 1 half the hips and half the spine, vertex 2 no
// bone (so the hips). Target "mouth" moves vertex 0 by +1 in x. The spine
// carries a one-triangle shadow mesh.
const char* kActor = R"(# a test actor
actor PC
node hips
node spine parent hips at 0 1 0
material skin texture tex_a normalmap tex_a bump 0.25 colour 0.8 0.6 0.5
mesh hips material skin
  vertex 1 1 0 normal 0 0 1 uv 0 0 bone spine 1
  vertex 0 2 0 normal 0 0 1 uv 1 0 bone hips 0.5 bone spine 0.5
  vertex 0 0 1 normal 0 0 1 uv 0 1
  triangle 0 1 2
  target mouth
    move 0 1 0 0
mesh spine shadow
  vertex 0 1 0 bone spine 1
  vertex 1 1 0 bone spine 1
  vertex 0 1 1 bone spine 1
  triangle 0 1 2
)";

// The spine turned 90 degrees about z, held.
const char* kTurn = R"(skeletal turn
fps 25
track spine
  key 0 position 0 1 0 turn 0 0 1 90
  key 2 position 0 1 0 turn 0 0 2 90   # the axis need not be of unit length
)";

// There is no fps and no actor line here; without an actor the track name "mouth" is accepted as
// written.
const char* kTalk = R"(morph talk
track mouth
  key 0 weight 0.5
  key 2 weight 0.5
)";

// Tests that load bytes through Anim::GetImporter() use this fixture; the refusal tests below only
// build bytes and use plain TEST.
class AnimBuildTest : public Anim::testing::AnimTest {};

TEST_F(AnimBuildTest, BuiltActorAndMotionsLoadAndPlaySkinnedAndMorphed)
{
    // All three texts are built without a folder, so nothing is read from disk.
    const AnimBytes actorBytes = BuildAnimFromText(kActor);
    const AnimBytes turnBytes = BuildAnimFromText(kTurn);
    const AnimBytes talkBytes = BuildAnimFromText(kTalk);
    Anim::Actor* actor = Anim::GetImporter()->LoadActor(actorBytes.data(), uint32_t(actorBytes.size()));
    Anim::SkeletalMotion* turn = Anim::GetImporter()->LoadSkeletalMotion(turnBytes.data(), uint32_t(turnBytes.size()));
    Anim::ProgressiveMorphMotion* talk =
        Anim::GetImporter()->LoadPMorphMotion(talkBytes.data(), uint32_t(talkBytes.size()));
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(turn, nullptr);
    ASSERT_NE(talk, nullptr);
    // The first four bytes name the file kind chosen by the text's first statement: actor,
    // skeletal or morph.
    EXPECT_EQ(std::memcmp(actorBytes.data(), "ACT ", 4), 0);
    EXPECT_EQ(std::memcmp(turnBytes.data(), "SKM ", 4), 0);
    EXPECT_EQ(std::memcmp(talkBytes.data(), "PMM ", 4), 0);

    // Nodes keep the order of their statements, so hips is 0 and spine is 1, whose parent index
    // points back at hips.
    ASSERT_EQ(actor->GetNumNodes(), 2u);
    EXPECT_STREQ(actor->GetNode(1)->GetName(), "spine");
    EXPECT_EQ(actor->GetNode(1)->GetParentIndex(), 0u);
    ASSERT_EQ(actor->GetNumMaterials(0), 1u);
    auto* skin = static_cast<Anim::StandardMaterial*>(actor->GetMaterial(0, 0));
    // Both layers come from the one material line: texture gives layer 0 and normalmap gives layer
    // 1, both naming tex_a, and bump sets the second layer's amount.
    ASSERT_EQ(skin->GetNumLayers(), 2u);
    EXPECT_STREQ(skin->GetLayer(0)->GetTextureName(), "tex_a");
    EXPECT_EQ(skin->GetLayer(0)->GetMapType(), 2u);  // diffuse
    EXPECT_EQ(skin->GetLayer(1)->GetMapType(), 5u);  // normal map, for per-pixel lighting
    EXPECT_FLOAT_EQ(skin->GetLayer(1)->GetAmount(), 0.25f);
    ASSERT_NE(actor->GetMorphSetup(0), nullptr);
    // The one target line gives one morph target; the shadow mesh adds none.
    EXPECT_EQ(actor->GetMorphSetup(0)->GetNumMorphTargets(), 1u);
    // Each track becomes one submotion named after its node.
    ASSERT_EQ(turn->GetNumSubMotions(), 1u);
    EXPECT_STREQ(turn->GetSubMotion(0)->GetName(), "spine");
    EXPECT_EQ(talk->GetNumSubMotions(), 1u);

    // The instance is deleted first at the end, before the motions and the actor it was built
    // from.
    Anim::ActorInstance* instance = AnimCore::New<Anim::ActorInstance>(Anim::MEMCATEGORY_ACTORINSTANCE, actor);
    Anim::sMotionPlayInfo full;
    full.blendInTime = 0.0f;
    // Zero blend-in times make both motions take full effect at the first update, so the worked
    // positions below need no blend factor.
    ASSERT_NE(instance->GetMotionSystem()->PlayMotion(turn, &full), nullptr);
    Anim::sMotionPlayInfo above;
    above.blendInTime = 0.0f;
    above.priorityLevel = 1;
    ASSERT_NE(instance->GetMotionSystem()->PlayMotion(talk, &above), nullptr);
    // A quarter second lies between the keys at 0 and 2; each track holds the same value at both
    // keys, so any time in that range gives the same pose and weight.
    instance->Update(0.25f, true);
    instance->UpdateTransformations(0.25f);

    // The deformed positions are expected in the actor's own hips mesh after the update, not in
    // the instance.
    const auto* positions = static_cast<const AnimCore::Vector3*>(
        actor->GetNode(0)->GetMesh(0)->FindVertexAttributeLayerData(Anim::LAYERTYPE_POSITIONS));
    ASSERT_NE(positions, nullptr);
    // Worked by hand. The weight 0.5 is kept in 16 bits (within 1e-4).
    // Vertex 0: morphed to (1.5, 1, 0); the spine turns its (1.5, 0, 0) to (0, 1.5, 0).
    EXPECT_NEAR(positions[0].x, 0.0, 1e-3);
    // The spine's offset of 1 in y is added after the turn: (0, 1.5, 0) + (0, 1, 0) gives y = 2.5.
    EXPECT_NEAR(positions[0].y, 2.5, 1e-3);
    // Vertex 1: the hips keep (0, 2, 0); the spine turns (0, 1, 0) to (-1, 0, 0), so (-1, 1, 0).
    EXPECT_NEAR(positions[1].x, -0.5, 1e-4);
    // Half of (0, 2, 0) plus half of (-1, 1, 0) gives (-0.5, 1.5, 0).
    EXPECT_NEAR(positions[1].y, 1.5, 1e-4);
    // Vertex 2 follows the hips, which do not move.
    EXPECT_NEAR(positions[2].z, 1.0, 1e-5);
    EXPECT_NEAR(positions[2].y, 0.0, 1e-5);
    AnimCore::Delete(instance);
    AnimCore::Delete(turn);
    AnimCore::Delete(talk);
    AnimCore::Delete(actor);
}

TEST_F(AnimBuildTest, EventsGoIntoTheMotionsTable)
{
    // The importer registers a type it does not know yet, so names of any
    // kind come through.
    const AnimBytes bytes = BuildAnimFromText(R"(skeletal walk
track spine
  key 0 position 0 1 0
  key 1 position 0 1 0
event 0.25 footstep
event 0.25 sounda step;0.5;0
event 0.75 footstep
)");
    Anim::SkeletalMotion* walk = Anim::GetImporter()->LoadSkeletalMotion(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(walk, nullptr);
    // Two events share time 0.25: equal times are allowed, and the table keeps them in the order
    // of their lines.
    const Anim::MotionEventTable& table = walk->GetEventTable();
    ASSERT_EQ(table.GetNumEvents(), 3u);
    const Anim::EventManager* events = Anim::GetEventManager();
    const uint32_t footstep = events->FindEventID("footstep");
    const uint32_t sounda = events->FindEventID("sounda");
    // Distinct names must map to distinct IDs, or the type checks below could pass by accident.
    ASSERT_NE(footstep, sounda);
    const struct {
        float time;
        uint32_t type;
        const char* parameter;
    } expected[] = {{0.25f, footstep, ""}, {0.25f, sounda, "step;0.5;0"}, {0.75f, footstep, ""}};
    for (uint32_t i = 0; i < 3; ++i) {
        const Anim::MotionEvent& event = table.GetEvent(i);
        EXPECT_EQ(event.time, expected[i].time) << i;
        EXPECT_EQ(event.eventTypeID, expected[i].type) << i;
        // An event line without parameters stores an empty parameter; otherwise the rest of the
        // line after the type is stored as written.
        EXPECT_STREQ(table.GetParameter(event.parameterIndex).AsChar(), expected[i].parameter) << i;
    }
    AnimCore::Delete(walk);
}

// Start takes the resources to load, and Loaded("pc") returns the mobile made from the resource
// named "pc".
class AnimBuildMobileTest : public MobileTest {};

TEST_F(AnimBuildMobileTest, TheEnginesMobileTakesTheBuiltActor)
{
    Start({{"pc", 7, BuildAnimFromText(kActor)}}, true);  // the fixture brings the picture "tex_a"
    cTarvelMobile* mobile = Loaded("pc");
    ASSERT_NE(mobile->mInstance, nullptr);
    // There is one record for each mesh statement of the actor: the hips mesh and the spine's
    // shadow mesh.
    ASSERT_EQ(mobile->mMeshes.Count(), 2);
    // The shadow mesh makes a record drawn only into shadows.
    const bool shadowFirst = mobile->mMeshes[0]->shadow;
    // The test does not fix the records' order, so the shadow flag of the first record decides
    // which is which.
    const sMobileMesh& mesh = *mobile->mMeshes[shadowFirst ? 1 : 0];
    const sMobileMesh& shadow = *mobile->mMeshes[shadowFirst ? 0 : 1];
    ASSERT_FALSE(mesh.shadow);
    ASSERT_TRUE(shadow.shadow);
    EXPECT_EQ(shadow.indexCount, 3);
    EXPECT_TRUE(mesh.dynamic);  // skinned: deformed every frame
    EXPECT_EQ(mesh.vertexCount, 3);
    EXPECT_EQ(mesh.indexCount, 3);
    // With per-pixel lighting on, the material's normal map is taken.
    EXPECT_TRUE(mobile->mUsePPL);
    EXPECT_NE(mesh.normalMap, nullptr);
    EXPECT_FLOAT_EQ(mesh.bumpAmount, 0.25f);
}

// One refused input: its text, the line counted from 1 that the error must report, and a substring
// the error message must contain.
struct Refusal {
    const char* text;
    int line;
    const char* reason;
};

// Bone weights of a vertex must sum to 1 (0.5 + 0.4 is refused), while a vertex with no bone is
// allowed. Each refusal throws TextFormError carrying the line and a message that contains the
// reason.
TEST(AnimBuildRefusalTest, BadLinesAreRefusedWithTheirLineAndReason)
{
    // Line numbers count every line of the text, blank and comment lines included. Errors found
    // when a block ends (a mesh with no triangle, a track with no key, an actor with no node, a
    // motion with no track) are reported at the line that opened the block.
    const Refusal cases[] = {
        {"actor A\nnode root\nmesh root\nvertex 0 0 0 bone neck 1\n", 4, "influence on missing bone \"neck\""},
        {"actor A\nnode root\nnode arm parent leg\n", 3, "parent \"leg\" is not a node above this line"},
        {"actor A\nnode root\nnode root\n", 3, "node \"root\" is named twice"},
        {"actor A\nnode root\nmesh root\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\ntriangle 0 1 3\n", 7,
         "the triangle names vertex 3 of a mesh with 3 vertices"},
        {"actor A\nnode root\nnode b\nmesh root\nvertex 0 0 0 bone root 0.5 bone b 0.4\n", 5,
         "the vertex's bone weights add up to 0.9"},
        {"actor A\nnode root\nmesh root\nvertex 0 0 0\nvertex 1 0 0\n", 3, "the mesh has no triangle"},
        {"actor A\nnode root\nmesh root material cloth\n", 3, "material \"cloth\" is not a material above this line"},
        {"actor A\nnode root\nmesh root\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\ntriangle 0 1 2\ntarget t\nmove 5 1 0 0\n",
         9, "the target moves vertex 5 of a mesh with 3 vertices"},
        {"actor A\nnode root at 0 1.x 0\n", 2, "\"1.x\" is not a number"},
        {"actor A\nnode root turn 0 0 0 90\n", 2, "a turn needs an axis that is not zero"},
        {"actor A\n", 1, "the actor has no node"},
        {"actor A\nnode root\nmesh root ghost\n", 3, "a mesh is \"mesh <node> [material <name>]\" or \"mesh <node> shadow\""},
        {"actor A\nnode root\nmesh root shadow\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\ntriangle 0 1 2\ntarget t\n", 8,
         "a shadow mesh has no morph targets"},
        {"\n# nothing\n", 1, "the file is empty"},
        {"mesh A\n", 1, "the file starts with \"actor\", \"skeletal\" or \"morph\""},
        {"skeletal walk\ntrack hips\nkey 1 position 0 0 0\nkey 0.5 position 0 0 1\n", 4, "key times of a track must rise"},
        {"skeletal walk\nkey 0 position 0 0 0\n", 2, "\"key\" comes before any track"},
        {"skeletal walk\nevent 0.5 footstep\nevent 0.25 footstep\n", 3, "event times must not fall"},
        {"skeletal walk\nevent 0.5\n", 2, "an event is \"event <time> <type> [<parameters>]\""},
        {"skeletal walk\ntrack hips\nvertex 0 0 0\n", 3, "\"vertex\" is not a statement of a skeletal motion"},
        {"skeletal walk\ntrack hips\nkey 0 weight 1\n", 3, "\"weight\" is not a part of a skeletal key"},
        {"skeletal walk\ntrack hips\ntrack legs\nkey 0 position 0 0 0\n", 2, "track \"hips\" has no key"},
        {"morph talk\ntrack mouth\nkey 0 weight 1.5\n", 3, "a weight is from 0 to 1"},
        {"morph talk\n", 1, "the motion has no track"},
    };
    // A case fails if the build returns, or if it throws TextFormError with another line or
    // reason; SCOPED_TRACE prints the input with any failure.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            BuildAnimFromText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const TextFormError& error) {
            EXPECT_EQ(error.line, c.line);
            // Only a substring is matched, so extra words around the reason do not fail the case.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

TEST(AnimBuildRefusalTest, TracksMustNameTheActorsNodesOrTargets)
{
    // The actor text is written as pc.txt, and the folder passed to the builder ends in "/", so
    // "actor pc.txt" names that file.
    testkit::testing::ScratchFolder scratch;
    scratch.Write("pc.txt", kActor);
    const std::string folder = scratch.path + "/";
    // Naming the actor only checks the tracks: the bytes are the same as without the actor line.
    EXPECT_EQ(BuildAnimFromText(std::string("skeletal walk\nactor pc.txt\n") + "track spine\nkey 0 position 0 1 0\n", folder),
              BuildAnimFromText("skeletal walk\ntrack spine\nkey 0 position 0 1 0\n"));
    // "mouth" is a morph target, so a skeletal track may not name it; "spine" is a node, so a
    // morph track may not name it. The actor line must come before the first track.
    const Refusal cases[] = {
        {"skeletal walk\nactor pc.txt\ntrack neck\nkey 0 position 0 0 0\n", 3,
         "track \"neck\" names no node of the actor "},
        {"skeletal walk\nactor pc.txt\ntrack mouth\nkey 0 position 0 0 0\n", 3, "names no node"},
        {"morph talk\nactor pc.txt\ntrack spine\nkey 0 weight 1\n", 3, "names no morph target"},
        {"morph talk\ntrack mouth\nkey 0 weight 1\nactor pc.txt\n", 4, "\"actor\" comes once, before the tracks"},
        {"morph talk\nactor nobody.txt\n", 2, "cannot read the actor"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            BuildAnimFromText(c.text, folder);
            ADD_FAILURE() << "accepted";
        } catch (const TextFormError& error) {
            EXPECT_EQ(error.line, c.line);
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
    // The same morph track is accepted once the actor provides its target.
    EXPECT_NO_THROW(BuildAnimFromText("morph talk\nactor pc.txt\ntrack mouth\nkey 0 weight 1\n", folder));

    // A refused line of the actor is told in the actor's file.
    scratch.Write("bad.txt", "actor B\nnode root parent root\n");
    try {
        BuildAnimFromText("skeletal walk\nactor bad.txt\n", folder);
        ADD_FAILURE() << "accepted";
    } catch (const TextFormError& error) {
        // The error names the actor's file, joined from the folder, and gives the line within that
        // file rather than the motion's line.
        EXPECT_EQ(error.file, folder + "bad.txt");
        EXPECT_EQ(error.line, 2);
    }
}

TEST(AnimBuildToolTest, WritesTheFileOrStopsWithFileLineAndReason)
{
    testkit::testing::ScratchFolder scratch;
    const std::string good = scratch.Write("pc.txt", kActor);
    // RunTool runs the command-line tool on an input file and an output path; on success the file
    // holds exactly the bytes BuildAnimFromText gives for the same text.
    ASSERT_EQ(testkit::testing::RunTool(scratch, "anim_build", good + " " + scratch.path + "/out/pc.act").exitCode, 0);
    const std::string written = scratch.Read("out/pc.act");
    const AnimBytes expected = BuildAnimFromText(kActor);
    EXPECT_EQ(written, std::string(expected.begin(), expected.end()));

    const std::string bad = scratch.Write("bad.txt", "actor A\nnode root\nmesh root\nvertex 0 0 0 bone neck 1\n");
    const testkit::testing::ToolRun run = testkit::testing::RunTool(scratch, "anim_build", bad + " " + scratch.path + "/bad.act");
    // On a refused line the tool exits with 1, prints "file:line: reason" to the error stream and
    // leaves no output file.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.error, bad + ":4: influence on missing bone \"neck\"\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "/bad.act"));
}

}  // namespace
