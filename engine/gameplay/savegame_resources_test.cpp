// Every resource a savegame names, missing from the archive: the load from
// the load page and the one at start-up either go through or are refused
// with the game as it was, and none ends the program. Each load runs in a
// child process, since a fatal error would end it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "engine/core/tarvel.h"
#include "engine/gameplay/control.h"
#include "engine/gameplay/control_bunker_wall.h"
#include "engine/gameplay/control_flashlight.h"
#include "engine/gameplay/control_mirror.h"
#include "engine/gameplay/menu.h"
#include "engine/render/image.h"
#include "engine/render/render_test_support.h"
#include "engine/script/script.h"
#include "engine/script/script_handles.h"
#include "engine/world/actor.h"
#include "engine/world/mobile.h"
#include "engine/world/mobile_animation.h"
#include "engine/world/particle_sparkle.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "platform/fmod/test_audio.h"
#include "platform/win32/path.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"
#include "tools/font_writer.h"
#include "tools/mobile_actor_writer.h"
#include "tools/savegame_file.h"
#include "tools/scene_writer.h"
#include "tools/script_assembler.h"
#include "tools/shaderlib_writer.h"
#include "tools/video_writer.h"

namespace fs = std::filesystem;
namespace pt = platform::testing;

namespace {

struct Entry {
    std::string name;
    int type;
    std::vector<uint8_t> data;
    bool compressed;
};

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ItemScript(const std::string& name)
{
    return AssembleScriptOrThrow("global " + name + " result class=cInventoryItem\nglobal PC result class=cActor\n"
                                 "function " + name + "::OnLoad\nret\n");
}

// Every text and attribute value of the document.
void CollectValues(const TiXmlElement* element, std::set<std::string>& values)
{
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        values.insert(a->Value());
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText())
            values.insert(text->Value());
        else if (const TiXmlElement* e = child->ToElement())
            CollectValues(e, values);
    }
}

// A game of some of everything a savegame holds, in the scene "Room" with
// the player "Ann" in the game state "day".
class SavegameResourcesTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        testkit::SceneFile room = testkit::SavegameRoom();
        room.script = AssembleScriptOrThrow("global Room object class=cScene\nglobal PC object class=cActor\n"
                                            "global lamp object class=cMobile\nret\n");
        std::u16string codes;
        for (char16_t c = 32; c < 127; ++c)
            codes += c;
        const std::vector<uint8_t> picture = testkit::BuildTga(testkit::Picture(8, 8), testkit::TgaOptions());
        testkit::VideoSpec clip;
        clip.width = clip.height = 8;
        clip.frames = 10;
        const testkit::Bytes video = testkit::BuildVideo(clip);
        ASSERT_FALSE(video.empty());
        testkit::ImageHeader header;
        header.width = header.height = 8;
        header.code = kImageVideoStreamed;
        header.frameCount = 1;
        testkit::MobileActor body;
        body.nodes = {{"root", -1}, {"hand", 0}};
        const float from[3] = {0, 0, 0}, to[3] = {0, 4, 0};
        const std::string particles = testkit::MinimalEffectSource(std::vector<std::string>{"sparkle", "dust"});
        mEntries = {
            {"font1", 0, testkit::BuildGridFont(codes, 9), true},
            {"particles.fx", 0, std::vector<uint8_t>(particles.begin(), particles.end()), true},
            {"Room.day", testkit::kSceneResourceType, testkit::BuildSceneFile(room), false},
            {"Ann.day", 2, AssembleActorScript("Ann", "global PC object class=cActor\nret\n"), false},
            {"Bob.day", 2, AssembleActorScript("Bob", "ret\n"), false},
            {"Key.day", 3, ItemScript("Key"), true},
            {"Coin.day", 3, ItemScript("Coin"), true},
            {"body", 7, testkit::BuildMobileActor(body), true},
            {"lamp", 7, testkit::BuildMobileActor(testkit::MobileActor()), true},
            {"cup", 7, testkit::BuildMobileActor(testkit::MobileActor()), true},
            {"sway", 8, testkit::BuildRootMotion("root", from, to, 0.0f, 1.0f), true},
            {"wave", 8, testkit::BuildRootMotion("root", from, to, 0.5f, 2.0f), true},
            {"wallmap", 5, picture, true},
            {"layerpic", 5, picture, true},
            {"poster", 5, picture, true},
            {"clip", kResourceImage, testkit::BuildImageFile(header, {&video, 1}), false},
            {"crosshair", 5, picture, true},
            {"spark", 5, picture, true},
            {"hum", kResourceWav, pt::EncodeWav(pt::MakeTone(0.5, 8000, 1, 440), 8000, 1), false},
            {"theme", kResourceOgg, pt::EncodeOgg(pt::MakeTone(1.0, 22050, 2, 330), 22050, 2), false},
            {"mirrormap", 5, picture, true},
            // The flashlight's own, not the savegame's.
            {"flashlight", 5, picture, true},
            {"Flashlight_Lightcone", 7, testkit::BuildMobileActor(testkit::MobileActor()), true},
            {"hold", 8, testkit::BuildRootMotion("root", from, from, 0.0f, 1.0f), true},
            {"photo", 5, picture, true},
            {"idle", 8, testkit::BuildRootMotion("root", from, to, 0.25f, 1.0f), true},
        };
        WriteArchive(WorkDir(), "");
        InitEngine();
    }

    void TearDown() override
    {
        gActiveControls.DeleteAll();
        RenderTest::TearDown();
    }

    // The archive without the entry named `without` ("" leaves none out).
    void WriteArchive(const fs::path& folder, const std::string& without)
    {
        testkit::ArchiveWriter writer;
        for (int language : {1, 7, 9})
            writer.AddLanguage(language);
        writer.AddVolume(1);
        AddStartupEntries(writer);
        for (const Entry& entry : mEntries)
            if (entry.name != without)
                writer.AddShared(1, entry.name, entry.type, entry.data, entry.compressed);
        std::string error;
        ASSERT_TRUE(writer.Write(folder, &error)) << error;
    }

    // The plain game a load replaces: the room, with nobody in it.
    static void EnterPlainGame()
    {
        gTarvel.mGameState = gTarvel.mPendingGameState = "day";
        auto* scene = new cTarvelScene();
        scene->mSlot = gTarvel.mResources.OpenResource("Room.day", testkit::kSceneResourceType);
        ASSERT_EQ(gTarvel.ChangeScene(scene, 0), 0);
    }

    static void EnterRichGame()
    {
        EnterPlainGame();
        cTarvelScene* scene = gTarvel.mScene;
        auto* ann = new cTarvelActor("Ann", "", false);
        gTarvel.mPlayer = ann;
        ann->mIsPlayer = true;
        gSharedSymbols.data[0].object = gScriptHandles.Bind(ann, eScriptObjectType::Actor);
        ASSERT_EQ(ann->mMobile->Load("body"), 0);
        ann->LinkObject("cup", "hand");
        ann->PlayAnimation("wave", 0, 0.0f, 0.0f);

        // The view: a colour map on its mesh, a layer with a picture, a
        // picture and a video of its own.
        cTarvelView* view = scene->FindView("Main");
        ASSERT_NE(view, nullptr);
        ASSERT_GT(view->mMeshSettingCount, 0u);
        view->mMeshSettings[0].colorMap = view->GetImageLayer("wallmap", false);
        auto* layer = new sViewLayer;
        layer->name = "front";
        layer->visible = 1;
        layer->image = view->GetImageLayer("layerpic", false);
        view->mLayers.Add(layer);
        view->GetImageLayer("poster", false);
        cTarvelImage* video = view->GetImageLayer("clip", false);
        ASSERT_NE(video->mVideo, nullptr);
        video->Play(kImageLoop, 0);

        // A character, a free mobile with its base animation, sparks.
        auto* bob = new cTarvelActor("Bob", "", true);
        scene->mActors.Add(bob);
        ASSERT_EQ(bob->mMobile->Load("body"), 0);
        bob->mVisible = bob->mEnabled = true;
        bob->PlayAnimation("sway", 0, 0.0f, 0.0f);
        bob->AddIdleAnimation(sActorIdleAnimation{"idle", 1});
        auto* lamp = new cTarvelMobile;
        scene->mMobiles.Add(lamp);
        ASSERT_EQ(lamp->Load("lamp"), 0);
        lamp->mSymbol = "lamp";
        lamp->mFree = true;
        lamp->SetBaseAnimation("sway");
        auto* sparkle = new cTarvelParticleSparkle();
        sparkle->Init(7, "spark");
        sparkle->mAutoRespawn = 1;
        scene->mParticles.Add(sparkle);

        // Items, one of them pushed; controls; a mail with a picture; a
        // sound and music playing.
        gTarvel.mInventory.AddItem("Coin", true);
        gTarvel.mInventory.Push();
        gTarvel.mInventory.AddItem("Key", true);
        gActiveControls.Add(new cTarvelControlBunkerWall("", 0, 0, 0, 0, "crosshair", "", "hum", ""));
        gActiveControls.Add(new cTarvelControlMirror("", view, "mirrormap"));
        gActiveControls.Add(new cTarvelControlFlashlight("", "", "hold", "hand"));
        gTarvel.mPDA.AddMail("Ann", "Bob", "Look", "today");
        gTarvel.mPDA.AddAttachment("photo");
        ASSERT_NE(gTarvel.mSound.PlayMusic("theme", "", kSoundLoop, false), nullptr);
        gTarvel.mSound.SetupSound("hum", "hum", 0, kSoundLoop);
        gTarvel.mSound.LoadSound("hum");
        ASSERT_NE(gTarvel.mSound.PlaySound("hum", 1.0f, "", kSoundLoop, 0), nullptr);
    }

    std::vector<Entry> mEntries;
};

// The parent's game at each fork is the plain one; a child changes the
// archive under it, loads and reports by its exit code. It leaves at once:
// tearing down what it loaded is not what is tested.
enum : int {
    kWentThrough = 10,
    kRefusedAsItWas = 11,
    kRefusedButChanged = 12,
    kLoadedWrongScene = 13,
};

TEST_F(SavegameResourcesTest, EveryResourceASavegameNamesMayBeMissing)
{
    EnterRichGame();
    const cTarvelString folder = gTarvel.mSavegameFolder;
    ASSERT_TRUE(gTarvel.mSavegame.Save(folder + "rich.demogame"));
    const fs::path rich = platform::MapPath((folder + "rich.demogame").c_str());
    const std::vector<uint8_t> bytes = ReadBytes(rich);
    testkit::SavegameContents contents;
    std::string error;
    ASSERT_TRUE(testkit::ReadSavegame(bytes, &contents, &error)) << error;

    // What the savegame names: an entry whose name is a value of the
    // document, or a value with the saved game state after it.
    TiXmlDocument document;
    document.Parse(contents.xml.c_str());
    ASSERT_NE(document.RootElement(), nullptr);
    std::set<std::string> values;
    CollectValues(document.RootElement(), values);
    std::vector<std::string> named;
    for (const Entry& entry : mEntries)
        if (values.count(entry.name) || (entry.name.ends_with(".day") &&
                                         values.count(entry.name.substr(0, entry.name.size() - 4))))
            named.push_back(entry.name);
    // Some of every kind the game above holds.
    for (const char* expected : {"Room.day", "Ann.day", "Bob.day", "Key.day", "Coin.day", "body", "lamp", "cup",
                                 "sway", "wave", "wallmap", "layerpic", "poster", "clip", "crosshair", "spark", "hum",
                                 "theme", "mirrormap", "hold", "photo", "idle"})
        EXPECT_NE(std::find(named.begin(), named.end(), expected), named.end()) << expected << "\n" << contents.xml;

    // A fresh engine with the plain game: the one each child forks from.
    RebuildEngine();
    InitEngine();
    EnterPlainGame();
    cTarvelScene* const before = gTarvel.mScene;

    // Two children a resource, four at a time: from the load page, and at
    // start-up with the savegame as "lastdemo". Each writes its own archive
    // and has its own savegame folder and log. Beside this thread only the
    // sound layer's mixer runs, which sleeps without allocating while the
    // clock is the test's, so no child finds the heap held by a thread it
    // does not have (AddressSanitizer's takes no lock around a fork).
    struct Run {
        std::string missing;
        bool startUp;
        fs::path archive;
        cTarvelString savegames;
        pid_t pid = -1;
        int exitCode = -1;
        int signal = 0;
        uintmax_t logSize = 0;
        std::chrono::steady_clock::time_point movedAt{};
        bool stalled = false;
    };
    std::vector<Run> runs;
    for (const std::string& missing : named) {
        for (const bool startUp : {false, true}) {
            const fs::path archive = TempDir() / ("without-" + missing + (startUp ? "-start" : "-page"));
            fs::create_directories(archive);
            const cTarvelString savegames = folder + missing.c_str() + (startUp ? "-start\\" : "-page\\");
            const fs::path mapped = platform::MapPath(savegames.c_str());
            fs::create_directories(mapped);
            fs::copy_file(rich, mapped / (startUp ? "lastdemo" : "rich.demogame"));
            runs.push_back({missing, startUp, archive, savegames});
        }
    }
    auto body = [&](const Run& run) -> int {
        WriteArchive(run.archive, run.missing);
        if (::testing::Test::HasFailure() || chdir(run.archive.c_str()) != 0)
            return 2;
        gTarvel.mSavegameFolder = run.savegames;
        gTarvel.mResources.Initialize();
        if (run.startUp) {
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            gTarvel.Run("");
            return kWentThrough;
        }
        // From the load page, then a few frames of the game it gave.
        cTarvelMenu& menu = gTarvel.mMenu;
        menu.OpenMainPage();
        menu.OpenSlotPage(cTarvelMenu::kLoadPage);
        for (int32_t i = 0; i < menu.mSlots.Count(); ++i)
            if (std::string(menu.mSlots[i].name) == "rich")
                menu.mSelectedSlot = i;
        menu.ShowSlot();
        pt::InjectClick(pt::Button::Left, 720, 560);   // OK
        gTarvel.PumpMessages();
        menu.Update();
        const bool refused = menu.mOpen && gTarvel.mLoadRequest == 0;
        for (int pass = 0; pass < 4; ++pass) {
            pt::AdvanceClock(20);
            gTarvel.RunPass();
        }
        if (refused)
            return gTarvel.mScene == before ? kRefusedAsItWas : kRefusedButChanged;
        if (gTarvel.mScene == before || !gTarvel.mScene || std::string(gTarvel.mScene->mHeader.name) != "Room")
            return kLoadedWrongScene;
        gTarvel.mInventory.Pop();
        pt::AdvanceClock(20);
        gTarvel.RunPass();
        return kWentThrough;
    };
    auto logOf = [](const Run& run) { return run.archive / (run.startUp ? "start.log" : "page.log"); };
    size_t next = 0, done = 0;
    std::vector<size_t> running;
    while (done < runs.size()) {
        while (running.size() < 4 && next < runs.size()) {
            Run& run = runs[next];
            std::fflush(stdout);
            std::fflush(stderr);
            run.pid = fork();
            if (run.pid == 0) {
                // The engine's log to a file of its own; the child leaves at
                // once, as tearing down what it loaded is not what is tested.
                const int fd = open(logOf(run).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
                    std::_Exit(3);
                const int code = body(run);
                std::fflush(stdout);
                std::_Exit(code);
            }
            ASSERT_GT(run.pid, 0) << "fork failed";
            run.movedAt = std::chrono::steady_clock::now();
            running.push_back(next++);
        }
        // A child that hangs is ended once its log has not grown for a long
        // while, so the test fails rather than CI hanging.
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(-1, &status, WNOHANG)) == 0) {
            const auto now = std::chrono::steady_clock::now();
            for (const size_t k : running) {
                Run& run = runs[k];
                std::error_code error;
                const uintmax_t size = fs::file_size(logOf(run), error);
                if (error || size != run.logSize) {
                    run.logSize = error ? 0 : size;
                    run.movedAt = now;
                } else if (now - run.movedAt > std::chrono::seconds(120) && !run.stalled) {
                    run.stalled = true;
                    kill(run.pid, SIGKILL);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GT(ended, 0);
        for (size_t k = 0; k < running.size(); ++k) {
            Run& run = runs[running[k]];
            if (run.pid != ended)
                continue;
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            running.erase(running.begin() + std::ptrdiff_t(k));
            ++done;
            break;
        }
    }

    std::map<std::string, std::pair<int, bool>> outcomes;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.missing + (run.startUp ? " at start-up" : " from the load page"));
        const std::string log = ReadFileText(logOf(run));
        if (!run.startUp) {
            EXPECT_TRUE(run.exitCode == kWentThrough || run.exitCode == kRefusedAsItWas)
                << "exit " << run.exitCode << " signal " << run.signal << (run.stalled ? " (stalled)" : "") << "\n"
                << log;
            outcomes[run.missing].first = run.exitCode;
            continue;
        }
        EXPECT_EQ(run.exitCode, kWentThrough) << "signal " << run.signal << (run.stalled ? " (stalled)" : "") << "\n"
                                              << log;
        // Refused at start-up exactly when refused on the load page: the
        // file is kept aside and a new game begins.
        const fs::path kept = platform::MapPath((run.savegames + "lastdemo.refused").c_str());
        outcomes[run.missing].second = fs::exists(kept);
        EXPECT_EQ(fs::exists(kept), outcomes[run.missing].first == kRefusedAsItWas);
    }
    EXPECT_EQ(gTarvel.mScene, before);
    // Both ends are reached: without its scene the savegame is refused,
    // without a sound it still loads.
    EXPECT_EQ(outcomes["Room.day"], std::make_pair(int(kRefusedAsItWas), true));
    EXPECT_EQ(outcomes["hum"], std::make_pair(int(kWentThrough), false));
}

} // namespace
