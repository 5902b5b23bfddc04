/*
 * Tests the shader library against archives the tests write, holding a packed library, loose .fx
 * effects or both; the engine then starts and the tests read the log, the named bindings, the
 * packed entries left over and effect parameters. Marked prefixes effect source with a float
 * marker so a test can tell which copy was compiled, and LibraryWith swaps entries of the minimal
 * engine library by name. Further tests cover technique name matching, the per-pixel fallback,
 * malformed libraries and absent compilers, the Begin and NextPass order, the committed sample
 * library, and the matrices the transform setters share through the pool.
 */
#include "engine/render/shader_lib.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/render_test_support.h"

namespace pt = platform::testing;

namespace {

testkit::Bytes Text(const std::string& text)
{
    return testkit::Bytes(text.begin(), text.end());
}

// An effect with a marker parameter, so a test can tell where it came from.
testkit::Bytes Marked(float marker, const std::vector<std::string>& techniques, std::string_view profile = "2_0")
{
    // std::to_string writes the marker in fixed notation, so 1 becomes 1.000000, which parses as a
    // float.
    return Text("float marker = " + std::to_string(marker) + ";\n" +
                testkit::MinimalEffectSource(techniques, profile));
}

// The minimal library with some effects replaced.
testkit::Bytes LibraryWith(const char* name, uint32_t build, const std::vector<testkit::ShaderLibEntry>& replaced)
{
    // Every entry with a matching name is replaced in place; a name not present is appended at the
    // end.
    std::vector<testkit::ShaderLibEntry> entries = testkit::MinimalEngineEffects();
    for (const testkit::ShaderLibEntry& r : replaced) {
        bool found = false;
        for (testkit::ShaderLibEntry& e : entries)
            if (e.name == r.name) {
                e = r;
                found = true;
            }
        if (!found)
            entries.push_back(r);
    }
    return testkit::BuildShaderLibrary(name, build, entries);
}

// The four techniques kNamed asks of image_basic, so a replacement still binds rows 0 to 3.
const std::vector<std::string> kImageTechniques = {"image_basic", "image_blended", "image_blended_nozwrite",
                                                   "image_blended_noalpha"};

class ShaderLibTest : public RenderTest {
protected:
    // The library under test is the engine's global one, so state carries across every call in a
    // test.
    static cTarvelShaderLib& Lib() { return gTarvel.mShaders; }
    // Reads the effect behind named row named; that row must have a shader.
    static ID3DXEffect* Effect(int named) { return Lib().mNamed[named].shader->mEffect; }
};

TEST_F(ShaderLibTest, ReadsShaderlibdFirstAndLooseEffectsWin)
{
    StartWith(
        [&](testkit::ArchiveWriter& writer) {
            // Both library resources hold an image_basic with different markers, so the marker
            // shows which resource was read.
            writer.AddShared(1, "shaderlibd", 0, LibraryWith("debug", 7, {{"image_basic", Marked(1, kImageTechniques)}}),
                             true);
            writer.AddShared(1, "shaderlib", 0, LibraryWith("release", 3, {{"image_basic", Marked(2, kImageTechniques)}}),
                             true);
            writer.AddShared(1, "text.fx", 0, Marked(3, {"text_basic", "text_blended"}), true);
            writer.AddShared(1, "start", 5, testkit::BuildTga(testkit::Picture(8, 8), {}), true);
        },
        false);
    const std::string log = Log();
    EXPECT_NE(log.find("Shader library loaded: debug, Build 7\n"), std::string::npos) << log;
    // release is only the shaderlib header's name, so its absence from the log shows that resource
    // was never read.
    EXPECT_EQ(log.find("release"), std::string::npos);
    EXPECT_NE(log.find("Valid technique image_basic of shader image_basic found.\n"), std::string::npos);
    EXPECT_EQ(Floats(Effect(0), "marker"), std::vector<float>{1.0f});
    // Row 4 is text_basic, served by the loose text.fx with marker 3.
    EXPECT_EQ(Floats(Effect(4), "marker"), std::vector<float>{3.0f});
    // One effect per name, shared by every binding of it.
    EXPECT_EQ(Lib().mNamed[0].shader, Lib().mNamed[3].shader);
    EXPECT_EQ(Lib().mNamed[11].shader, Lib().mNamed[16].shader);
    // The loose text effect won: its packed entry was never consumed.
    ASSERT_EQ(Lib().mEntries.Count(), 1);
    EXPECT_STREQ(Lib().mEntries[0].name, "text");
    // All 36 rows got a technique, so neither per-pixel group fell back.
    for (int i = 0; i < cTarvelShaderLib::kNamedBindings; ++i)
        EXPECT_NE(Lib().mNamed[i].technique, nullptr) << i;
    EXPECT_EQ(gTarvel.mConfig.PerPixelLighting, 1u);
}

TEST_F(ShaderLibTest, TechniqueNamesMatchWithOneMoreCharacterAndTheLastWins)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "lights.fx", 0,
                         Marked(0, {"one_light", "one_lights", "one_lightsXY", "one_ligh"}), true);
        // Valid only under shader model 3, which the device has.
        writer.AddShared(1, "late.fx", 0, Marked(0, {"one_light", "one_lightZ"}, "3_0"), true);
    });
    cTarvelShaderBinding binding{};
    // Requesting "one_light" accepts "one_light" and "one_lights", and the later wins;
    // "one_lightsXY" is two characters too long and "one_ligh" differs within the first nine.
    ASSERT_TRUE(Lib().LoadShader("lights", "one_light", &binding, false));
    EXPECT_STREQ(binding.techniqueName, "one_lights");
    EXPECT_EQ(binding.passes, 1u);
    // With n = 8, "one_light" and "one_ligh" both match and "one_ligh" comes last; "lights" is now
    // found among the loaded effects.
    ASSERT_TRUE(Lib().LoadShader("lights", "one_ligh", &binding, false));
    EXPECT_STREQ(binding.techniqueName, "one_ligh");
    // The effect is found but has no such technique, so the binding keeps the shader and a null
    // technique.
    EXPECT_FALSE(Lib().LoadShader("lights", "two", &binding, false));
    EXPECT_NE(binding.shader, nullptr);
    EXPECT_EQ(binding.technique, nullptr);
    // No loaded effect, file or entry has the name, so the cleared binding has no shader.
    EXPECT_FALSE(Lib().LoadShader("nowhere", "one_light", &binding, false));
    EXPECT_EQ(binding.shader, nullptr);
    // Both techniques are valid here; "one_lightZ" is one character longer and comes last, so it
    // wins.
    ASSERT_TRUE(Lib().LoadShader("late", "one_light", &binding, false));
    EXPECT_STREQ(binding.techniqueName, "one_lightZ");

    // With fatal set, the same misses go to FatalError with the method and the missing names.
    std::string text = CatchFatalError([&] { Lib().LoadShader("nowhere", "x", &binding, true); });
    EXPECT_NE(text.find("Shader nowhere not found in library."), std::string::npos) << text;
    EXPECT_NE(text.find("cTarvelShader::LoadShader"), std::string::npos) << text;
    text = CatchFatalError([&] { Lib().LoadShader("lights", "two", &binding, true); });
    EXPECT_NE(text.find("No valid technique two of shader lights found."), std::string::npos) << text;
}

TEST_F(ShaderLibTest, WithoutShaderModelThreeThePerPixelGroupsTurnLightingOff)
{
    pt::AdapterProfile profile = pt::DefaultAdapterProfile();
    profile.vertexShaderVersion = D3DVS_VERSION(2, 0);
    profile.pixelShaderVersion = D3DPS_VERSION(2, 0);
    // The adapter is held to shader model 2 before start, so ps_3_0 techniques are never valid.
    pt::SetAdapterProfile(profile);
    std::vector<std::string> six = {"one_light", "two_lights", "three_lights", "four_lights", "five_lights",
                                    "six_lights"};
    StartWith([&](testkit::ArchiveWriter& writer) {
        // Only "three_lights" needs shader model 3: the first two bind, the
        // rest of the group stays empty.
        std::string source = testkit::MinimalEffectSource({six.begin(), six.begin() + 2}) +
                             "technique three_lights { pass p0 { PixelShader = compile ps_3_0 PS(); } }\n";
        writer.AddShared(1, "mobile_normal.fx", 0, Text(source), true);
    });
    // Row 19 failed, so Init skipped to the end of group 17 to 22 and turned lighting off.
    EXPECT_EQ(gTarvel.mConfig.PerPixelLighting, 0u);
    EXPECT_NE(Lib().mNamed[17].technique, nullptr);
    EXPECT_NE(Lib().mNamed[18].technique, nullptr);
    // The one that failed keeps its effect, without a technique.
    EXPECT_EQ(Lib().mNamed[19].shader, Lib().mNamed[17].shader);
    EXPECT_EQ(Lib().mNamed[19].technique, nullptr);
    // Rows after the failure were never loaded and still hold the empty binding.
    for (int i = 20; i <= 22; ++i)
        EXPECT_EQ(Lib().mNamed[i].shader, nullptr) << i;
    // The other group: all four are ps_2_0 in the minimal library.
    for (int i = 27; i <= 30; ++i)
        EXPECT_NE(Lib().mNamed[i].technique, nullptr) << i;
    // A binding without a technique draws nothing, with or without its
    // effect.
    for (int index : {19, 20}) {
        // Use finds no technique and leaves nothing current, so NextPass returns false at once.
        Lib().UseNamed(index);
        EXPECT_EQ(Lib().mCurrent, nullptr) << index;
        EXPECT_FALSE(Lib().NextPass()) << index;
    }
}

TEST_F(ShaderLibTest, LibraryFileEdges)
{
    std::vector<testkit::ShaderLibEntry> entries = testkit::MinimalEngineEffects();
    // Same name twice: the first is used, the second never consumed.
    entries.push_back({"image_basic", Marked(9, kImageTechniques)});
    // A name filling its whole field has no NUL: all 32 bytes are the name.
    const std::string longName(32, 'n');
    testkit::Bytes library = testkit::BuildShaderLibrary("edges", 2, entries, false);
    testkit::PutShaderLibName(library, "");
    std::copy(longName.begin(), longName.end(), library.end() - 32);
    const testkit::Bytes longSource = Marked(5, {"t"});
    // Only the two low size bytes are set and the rest stay 0, little-endian as Init reads it;
    // this holds while the source is under 65536 bytes.
    testkit::Bytes size(4);
    size[0] = uint8_t(longSource.size());
    size[1] = uint8_t(longSource.size() >> 8);
    library.insert(library.end(), size.begin(), size.end());
    library.insert(library.end(), longSource.begin(), longSource.end());
    // No closing entry: the end of the resource ends the list.
    StartWith(
        [&](testkit::ArchiveWriter& writer) {
            writer.AddShared(1, "shaderlibd", 0, library, true);
            writer.AddShared(1, "start", 5, testkit::BuildTga(testkit::Picture(8, 8), {}), true);
        },
        false);
    EXPECT_NE(Effect(0), nullptr);
    // Row 0 came from the first image_basic, the minimal one with no marker, so the duplicate with
    // marker 9 was not used.
    EXPECT_TRUE(Floats(Effect(0), "marker").empty());
    // Left packed: the duplicate image_basic and the long-named entry.
    ASSERT_EQ(Lib().mEntries.Count(), 2);
    cTarvelShaderBinding binding{};
    // A 32-character request matches the field-filling name, whose length strnlen caps at the
    // field size.
    EXPECT_TRUE(Lib().LoadShader(longName.c_str(), "t", &binding, true));
    EXPECT_EQ(Floats(binding.shader->mEffect, "marker"), std::vector<float>{5.0f});
}

TEST_F(ShaderLibTest, BrokenLibrariesAreFatal)
{
    struct Case {
        const char* name;
        testkit::Bytes library;
        const char* text;
    };
    testkit::Bytes pastEnd = testkit::BuildShaderLibrary("x", 1, {}, false);
    testkit::PutShaderLibName(pastEnd, "image_basic");
    // Size bytes FF FF 00 00 read as 65535, far more than the two data bytes that follow, so
    // reading the block fails.
    pastEnd.insert(pastEnd.end(), {0xFF, 0xFF, 0, 0, 'a', 'b'});
    std::vector<testkit::ShaderLibEntry> bad = {{"image_basic", Text("technique { this is not an effect")}};
    const Case cases[] = {
        {"size past the end", pastEnd, "File reading failed."},
        {"effect does not parse", testkit::BuildShaderLibrary("x", 1, bad), "Shaderfile could not be initialized."},
        {"empty library", testkit::BuildShaderLibrary("x", 1, {}), "Shader image_basic not found in library."},
    };
    for (const Case& c : cases) {
        // Each case starts a fresh engine with only the broken library and expects its fatal text.
        RebuildEngine();
        WriteArchive([&](testkit::ArchiveWriter& writer) { writer.AddShared(1, "shaderlib", 0, c.library, true); },
                     false);
        const std::string text = CatchFatalError([&] { InitEngine(); });
        EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
    }
    // A broken loose file is reported by LoadFromSourceFile with its own file name.
    RebuildEngine();
    WriteArchive(
        [&](testkit::ArchiveWriter& writer) { writer.AddShared(1, "image_basic.fx", 0, Text("technique {"), true); });
    const std::string text = CatchFatalError([&] { InitEngine(); });
    EXPECT_NE(text.find("Shaderfile image_basic.fx could not be loaded or compiled."), std::string::npos) << text;
}

// Without a shader compiler to be had, the first effect ends the engine with
// the layer's reason: a compiler that is missing, and one that never answers
// (ended after its time limit, then a new one, and no third).
TEST_F(ShaderLibTest, AMissingOrSilentShaderCompilerIsNamedInTheFatalError)
{
    // The script sleeps 600 s and never answers, so only the time limit ends it.
    const std::string silent = (TempDir() / "silent").string();
    {
        std::ofstream(silent) << "#!/bin/sh\nexec sleep 600\n";
    }
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
    struct Case {
        std::string compiler;
        const char* reason;
        int starts;
    };
    const Case cases[] = {
        {(TempDir() / "nowhere" / "tarvel_shader_compiler").string(),
         "the shader compiler tarvel_shader_compiler is not beside", 0},
        {silent, "the shader compiler tarvel_shader_compiler gave no answer in 0.2 s, nor did a new one", 2},
    };
    // Resets the compiler path and time limit whenever the test body exits, including through a
    // failed assertion.
    struct Restore {
        ~Restore()
        {
            pt::UseShaderCompiler("");
            pt::SetShaderCompilerTimeLimit(0);
        }
    } restore;
    // The 200 set here appears as 0.2 s in the expected reason.
    pt::SetShaderCompilerTimeLimit(200);
    pt::ExecuteDraws(true);  // effects compile only for a device that draws
    float marker = 100;
    for (const Case& c : cases) {
        RebuildEngine();
        pt::UseShaderCompiler(c.compiler);
        // A source of its own, so no stage of it was compiled before.
        WriteArchive([&](testkit::ArchiveWriter& writer) {
            writer.AddShared(1, "shaderlibd", 0,
                             LibraryWith("x", 1, {{"image_basic", Marked(++marker, kImageTechniques)}}), true);
        });
        // Launches are counted per case: 0 when the compiler is missing, 2 when it never answers.
        const int starts = pt::ShaderCompilerStarts();
        const std::string text = CatchFatalError([&] { InitEngine(); });
        // The compiler's reason follows LoadFromMemory's message on the next line, as
        // WithCompilerErrors joins them.
        EXPECT_NE(text.find("Shaderfile could not be initialized.\n"), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(pt::ShaderCompilerStarts() - starts, c.starts) << text;
    }
}

TEST_F(ShaderLibTest, DrawProtocolRunsOnePassAtATime)
{
    // A technique of two passes is driven through Use, Begin and NextPass to check each pass
    // starts and ends in turn.
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "two.fx", 0,
                         Text(testkit::MinimalEffectSource({}) +
                              "technique both { pass a { PixelShader = compile ps_2_0 PS(); }\n"
                              "                 pass b { PixelShader = compile ps_2_0 PS(); } }\n"),
                         true);
    });
    cTarvelShaderBinding binding{};
    ASSERT_TRUE(Lib().LoadShader("two", "both", &binding, true));
    ID3DXEffect* effect = binding.shader->mEffect;
    Lib().Use(&binding);
    // A null binding targets the current effect, which Use just set.
    Lib().SetFloat(nullptr, "blend", 1.0f);
    Lib().SetFloat4(&binding, "marker4", 1, 2, 3, 4);   // unknown: ignored
    Lib().Begin();
    EXPECT_TRUE(pt::EffectState(effect).begun);
    EXPECT_TRUE(Lib().NextPass());
    EXPECT_EQ(pt::EffectState(effect).pass, 0);
    EXPECT_TRUE(Lib().NextPass());
    EXPECT_EQ(pt::EffectState(effect).pass, 1);
    // The third call ends pass 1 and finds no more passes.
    EXPECT_FALSE(Lib().NextPass());
    EXPECT_EQ(pt::EffectState(effect).pass, -1);
    // Restart ends the begun effect and begins it again from pass 0.
    Lib().Restart();
    EXPECT_EQ(Lib().mPass, 0u);
    EXPECT_TRUE(Lib().NextPass());
    // Use ends a running effect itself.
    Lib().UseNamed(0);
    EXPECT_FALSE(pt::EffectState(effect).begun);
    // After End nothing is current, so NextPass and setters given a null binding do nothing.
    Lib().End();
    EXPECT_EQ(Lib().mCurrent, nullptr);
    EXPECT_FALSE(Lib().NextPass());
    Lib().SetInt(nullptr, "alphaop", 2);   // no current effect: nothing
    // blend still holds the value set while the effect was current.
    EXPECT_EQ(Floats(binding.shader->mEffect, "blend"), std::vector<float>{1.0f});
    // A texture parameter set from no image holds none.
    Lib().SetTextureRaw(&binding, "tex", gTarvel.mGraphics.mPostTexture);
    EXPECT_EQ(pt::EffectTexture(effect, "tex").value_or(nullptr), gTarvel.mGraphics.mPostTexture);
    Lib().SetTexture(&binding, "tex", nullptr);
    EXPECT_EQ(pt::EffectTexture(effect, "tex").value_or(gTarvel.mGraphics.mPostTexture), nullptr);
}

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector.
testkit::Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return testkit::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ShaderLibTest, SampleGameLibraryIsCurrentAndBindsEverything)
{
    // Checks that the staged shaderlib equals one rebuilt from the demo shader folder, then that
    // it binds every named row.
    const std::filesystem::path demo = TARVEL_DEMO_DIR;
    std::string error;
    const testkit::Bytes built =
        testkit::BuildShaderLibraryFromFolder(demo / "shaders", "Kestrelmoor sample", 1, &error);
    ASSERT_FALSE(built.empty()) << error;
    // The game the build packs carries what demo/shaders gives.
    const std::filesystem::path shared = std::filesystem::path(TARVEL_GAME_STAGING_DIR) / "shared";
    const testkit::Bytes committed = ReadAll(shared / "shaderlib");
    EXPECT_TRUE(built == committed) << "the build's shaderlib is not what demo/shaders gives";
    EXPECT_TRUE(testkit::BuildStartImage() == ReadAll(shared / "start.tga"));

    StartWith(
        [&](testkit::ArchiveWriter& writer) {
            writer.AddShared(1, "shaderlib", 0, committed, true);
            writer.AddShared(1, "start", 5, testkit::BuildStartImage(), true);
        },
        false);
    for (int i = 0; i < cTarvelShaderLib::kNamedBindings; ++i)
        EXPECT_NE(Lib().mNamed[i].technique, nullptr) << i;
    // Only the particle effect and the post effects wait, packed, for a
    // system or a script to ask for them.
    ASSERT_EQ(Lib().mEntries.Count(), 2);
    EXPECT_STREQ(Lib().mEntries[0].name, "particles");
    EXPECT_STREQ(Lib().mEntries[1].name, "post_blur");
    const struct {
        const char* effect;
        const char* technique;
        const char* texture;
    } waiting[] = {{"particles", "sparkle", "tex"},   {"particles", "dust", "tex"},
                   {"particles", "rain_rain", "tex"}, {"particles", "rain_sparkle", "tex"},
                   {"post_blur", "wake", "screen"}};
    // The first particles request compiles and consumes its entry; the later ones find the effect
    // by name among the loaded effects.
    for (const auto& w : waiting) {
        cTarvelShaderBinding binding{};
        EXPECT_TRUE(Lib().LoadShader(w.effect, w.technique, &binding, false)) << w.technique;
        EXPECT_STREQ(binding.techniqueName, w.technique);
        // Each waiting effect must also declare the named texture parameter.
        EXPECT_NE(binding.shader->mEffect->GetParameterByName(nullptr, w.texture), nullptr);
    }
    EXPECT_EQ(gTarvel.mConfig.PerPixelLighting, 1u);
    // Row 1, image_blended, runs in a single pass.
    EXPECT_EQ(Lib().mNamed[1].passes, 1u);
    // The shadow filter's blur comes from the same library.
    EXPECT_EQ(gTarvel.mLights.mBlurLoaded, 1);
    EXPECT_STREQ(gTarvel.mLights.mBlurBinding.techniqueName, "blur_fade");
    EXPECT_TRUE(gTarvel.mLights.mShadowFilter);
}

// Row-vector 4 x 4 product and inverse in double, from first principles.
using M = std::vector<double>;

// Row-major product r[i][j] = sum over k of a[i][k] b[k][j], matching the row-vector order where
// world then view is world times view.
M Mul(const M& a, const M& b)
{
    M r(16, 0.0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return r;
}

void ExpectMatrix(const std::vector<float>& actual, const M& expected, const char* name)
{
    // All 16 values are compared with a tolerance of 1e-4 to absorb float rounding.
    ASSERT_EQ(actual.size(), 16u) << name;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[size_t(i)], expected[size_t(i)], 1e-4) << name << " [" << i << "]";
}

// Element i of the row-major vector lands at row i / 4, column i % 4.
D3DXMATRIX ToD3DX(const M& m)
{
    D3DXMATRIX r;
    for (int i = 0; i < 16; ++i)
        r.m[i / 4][i % 4] = float(m[size_t(i)]);
    return r;
}

TEST_F(ShaderLibTest, CameraMatricesGoToTheSharedParametersOnce)
{
    // Sets camera and world once, then reads every shared matrix back from row 0's effect.
    StartWith(nullptr);
    // World: scale 2, then translate (1, 2, 3); its inverse by hand.
    const M world = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    // Scale 0.5 undoes scale 2, and the translation row is -(1, 2, 3) times 0.5.
    const M worldInv = {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, -0.5, -1, -1.5, 1};
    // View: 90 degrees about y (row vectors), then translate (0, 0, 10).
    const M view = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 10, 1};
    const M viewInv = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 10, 0, 0, 1};
    const M proj = {1.5, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.001, 1, 0, 0, -10.01, 0};
    cTarvelCamera& camera = gTarvel.mCamera;
    camera.mView = ToD3DX(view);
    camera.mViewInv = ToD3DX(viewInv);
    camera.mProj = ToD3DX(proj);
    // ViewProj is built from the hand matrices, so the camera carries the product the checks
    // expect.
    camera.mViewProj = ToD3DX(Mul(view, proj));
    const D3DXMATRIX w = ToD3DX(world);
    Lib().SetCameraTransforms(&camera, &w);

    // Read back from another effect of the pool: the values are shared.
    ID3DXEffect* other = Effect(0);
    ASSERT_NE(other, Effect(11));
    ExpectMatrix(Floats(other, "World"), world, "World");
    ExpectMatrix(Floats(other, "View"), view, "View");
    ExpectMatrix(Floats(other, "WorldView"), Mul(world, view), "WorldView");
    ExpectMatrix(Floats(other, "ViewInv"), viewInv, "ViewInv");
    ExpectMatrix(Floats(other, "Proj"), proj, "Proj");
    ExpectMatrix(Floats(other, "ViewProj"), Mul(view, proj), "ViewProj");
    ExpectMatrix(Floats(other, "WorldViewProj"), Mul(Mul(world, view), proj), "WorldViewProj");
    ExpectMatrix(Floats(other, "WorldInv"), worldInv, "WorldInv");
    M transposed(16);
    for (int i = 0; i < 16; ++i)
        transposed[size_t(i)] = worldInv[size_t((i % 4) * 4 + i / 4)];
    ExpectMatrix(Floats(other, "WorldInvTrans"), transposed, "WorldInvTrans");
    D3DMATRIX device{};
    gTarvel.mGraphics.mDevice->GetTransform(D3DTS_VIEW, &device);
    // The device's view matrix holds the z translation of 10 in row 3, column 2.
    EXPECT_FLOAT_EQ(device.m[3][2], 10.0f);

    // A new world for one object changes only the world-dependent values.
    const M world2 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    const D3DXMATRIX w2 = ToD3DX(world2);
    // SetWorldTransform reads View and ViewProj back from the effect to rebuild the products, so
    // those must still hold the camera's values.
    Lib().SetWorldTransform(&w2);
    ExpectMatrix(Floats(other, "World"), world2, "World");
    ExpectMatrix(Floats(other, "WorldView"), Mul(world2, view), "WorldView");
    ExpectMatrix(Floats(other, "WorldViewProj"), Mul(Mul(world2, view), proj), "WorldViewProj");
    // A pure translation by (5, 0, 0) inverts to a translation by (-5, 0, 0).
    ExpectMatrix(Floats(other, "WorldInv"), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, 0, 0, 1}, "WorldInv");
    ExpectMatrix(Floats(other, "View"), view, "View");
    ExpectMatrix(Floats(other, "ViewInv"), viewInv, "ViewInv");
    ExpectMatrix(Floats(other, "Proj"), proj, "Proj");
    ExpectMatrix(Floats(other, "ViewProj"), Mul(view, proj), "ViewProj");

    // From a light: the inverse view and view-projection are computed.
    Lib().SetTransforms(&camera.mView, &camera.mProj, &w);
    ExpectMatrix(Floats(other, "ViewInv"), viewInv, "ViewInv");
    ExpectMatrix(Floats(other, "WorldViewProj"), Mul(world, Mul(view, proj)), "WorldViewProj");
}

} // namespace
