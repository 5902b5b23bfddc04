/*
 * Tests the subtitle parser and the movie's life in the frame loop. Each test runs against an
 * archive built in memory by StartWith, with synthetic videos, encoded tones and platform fakes
 * for the clock, sound and video tracks. RecordCall observes script calls so tests can see which
 * label a finished movie calls back. The fixture's Start plays a movie and promotes it from the
 * pending slot to the current one, Frame runs one loop step, and TearDown deletes whatever movies
 * remain in either slot.
 */
#include "engine/render/video.h"

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "engine/gameplay/cancel_request.h"
#include "engine/gameplay/gameplay.h"
#include "engine/render/image.h"
#include "engine/render/render_test_support.h"
#include "engine/script/script.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "platform/bink/testing.h"
#include "platform/fmod/test_audio.h"
#include "platform/fmod/testing.h"
#include "platform/win32/testing.h"
#include "tools/video_writer.h"

namespace pt = platform::testing;

namespace {

// Cleared in each SetUp and filled by RecordCall with the names of the functions scripts are asked
// to call.
std::vector<std::string> gCalls;

void RecordCall(cTarvelScript* script, const char* name)
{
    // The gameplay start-up's call of "Main::Init" is not the test's.
    if (script != gTarvel.mGameplay.mMainScript)
        gCalls.push_back(name);
}

// Builds a clip at 25 frames a second; with sound, it carries 8,000 zeroed audio values as its own
// track.
testkit::Bytes Video(int frames, int width = 64, int height = 32, bool sound = false)
{
    testkit::VideoSpec recipe;
    if (sound)
        recipe.audio.assign(8000, 0);
    recipe.frames = frames;
    recipe.width = width;
    recipe.height = height;
    recipe.rate = 25;   // 40 ms a frame
    return testkit::BuildVideo(recipe);
}

testkit::Bytes Text(const std::string& text)
{
    return testkit::Bytes(text.begin(), text.end());
}

// Flattens each cue as "start|end|text" so that whole cue lists compare in one check.
std::vector<std::string> Parse(const std::string& text)
{
    tArray<sSubtitleCue> cues;
    ParseSubtitles(reinterpret_cast<const uint8_t*>(text.data()), text.size(), cues);
    std::vector<std::string> out;
    for (int32_t i = 0; i < cues.Count(); ++i)
        out.push_back(std::to_string(cues[i].start) + "|" + std::to_string(cues[i].end) + "|" +
                      cues[i].text.c_str());
    return out;
}

// Each file lists the cues it must give. In the separator case only "-,x" and "11-12,ok" have a
// dash followed by a comma. In the long-line case the 1,023-byte first read holds "1-2," and 1,019
// x's, while the 81 x's left over have no dash.
TEST(Subtitles, LinesReadAsTheRuntimeReadsThem)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string longText(1100, 'x');
    const struct {
        std::string file;
        std::vector<std::string> cues;
    } cases[] = {
        {bom + "12-40,Hello\n50-60,World\n", {"12|40|Hello", "50|60|World"}},
        {"12-40,Hello\r\n50-60,a, b - c\r\n", {"12|40|Hello", "50|60|a, b - c"}},
        {"5-6,last line without end", {"5|6|last line without end"}},
        // "0" ends the list, wherever it stands.
        {"1-2,a\n0\n3-4,b\n", {"1|2|a"}},
        {"05-9,zero first\n", {}},
        // Lines without both separators are left out.
        {"hello\n7-8\n9,10\n-,x\n11-12,ok\n", {"0|0|x", "11|12|ok"}},
        // Every line may start with bytes of 0x80 and above; a Ctrl-Z ends the text.
        {"1-2,\xC3\xA9t\xC3\xA9\n\xFF\xFE" "3-4,b\n\x1A" "5-6,c\n", {"1|2|\xC3\xA9t\xC3\xA9", "3|4|b"}},
        {"", {}},
        // A line longer than the reader's buffer comes in two reads.
        {"1-2," + longText + "\n3-4,y\n", {"1|2|" + std::string(1019, 'x'), "3|4|y"}},
    };
    // The first 40 characters of the file name the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.file), c.cues) << c.file.substr(0, 40);
}

class VideoTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gCalls.clear();
        cTarvelScript::sCallObserver = RecordCall;
    }
    // One movie may sit in both slots, so the pending one is deleted only when it differs from the
    // current one.
    void TearDown() override
    {
        delete gTarvel.mMovie;
        if (gTarvel.mCutSceneMovie != gTarvel.mMovie)
            delete gTarvel.mCutSceneMovie;
        gTarvel.mMovie = nullptr;
        gTarvel.mCutSceneMovie = nullptr;
        cTarvelScript::sCallObserver = nullptr;
        RenderTest::TearDown();
    }

    // Plays a movie the way the script API starts one when none is current.
    cTarvelVideo* Start(const char* name, bool cutScene = false)
    {
        auto* movie = new cTarvelVideo;
        if (movie->Play(name, cutScene) != 0) {
            delete movie;
            return nullptr;
        }
        // Play must have put the movie in the pending slot; Start then moves it to the current
        // one, as Update does when a movie ends.
        EXPECT_EQ(gTarvel.mCutSceneMovie, movie);
        gTarvel.mMovie = movie;
        gTarvel.mCutSceneMovie = nullptr;
        return movie;
    }

    // The clock moves on; the current movie and the sound system run a frame.
    void Frame(uint32_t ms)
    {
        pt::AdvanceClock(ms);
        gTarvel.mSound.Update();
        if (gTarvel.mMovie) {
            gTarvel.mMovie->Update();
            // Update may have deleted the current movie, so the slot is read again before drawing.
            if (gTarvel.mMovie)
                gTarvel.mMovie->Draw();
        }
    }

    // An Ogg-encoded tone of the given length, used as a movie's separate sound.
    static testkit::Bytes Ogg(double seconds)
    {
        return pt::EncodeOgg(pt::MakeTone(seconds, 8000, 1, 440), 8000, 1);
    }
};

// A six-frame clip is stepped 40 ms at a time until it goes; its script label is called once and
// its view selected.
TEST_F(VideoTest, MoviePlaysEndsAndCallsBack)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "intro", 12, Video(6), false);
    });
    cTarvelScript script("main");
    cTarvelScene scene;
    cTarvelView view;
    gTarvel.mScene = &scene;
    cTarvelVideo* movie = Start("intro");
    ASSERT_NE(movie, nullptr);
    movie->mView = &view;
    ASSERT_NE(movie->mImage, nullptr);
    ASSERT_NE(movie->mImage->mVideo, nullptr);
    movie->mScript = &script;
    movie->mScriptSerial = script.mSerial;
    movie->mLabel = "#120";
    EXPECT_EQ(movie->mImage->mPlayMode, kImageOnce);
    EXPECT_FLOAT_EQ(movie->mImage->mColormap, 2.0f);
    // A streamed video keeps its slot open, so mSlot is set.
    EXPECT_EQ(movie->mImage->mSlot != -1, true);   // streamed from its slot

    EXPECT_EQ(movie->mImage->mCurrentFrame, 0);
    EXPECT_EQ(Pixels(movie->mImage->GetCurrentFrame()).at(0), testkit::VideoFrameColour(0));

    std::vector<int> frames;
    // At most ten frames, stopping once the movie has gone; -1 marks the update at which it went.
    for (int i = 0; i < 10 && gTarvel.mMovie; ++i) {
        Frame(40);
        frames.push_back(gTarvel.mMovie ? gTarvel.mMovie->mImage->mCurrentFrame : -1);
    }
    // The clip ends one frame before the video's last; the movie goes at the
    // update after.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, -1}));
    EXPECT_EQ(gCalls, std::vector<std::string>{"#120"});
    // Its view is selected as it ends.
    EXPECT_EQ(scene.mView, &view);
    gTarvel.mScene = nullptr;
}

// When the current movie ends with another pending, the pending one becomes current. The ended
// movie's script, deleted before then, fails the serial check and is not called.
TEST_F(VideoTest, TheNextMovieTakesOverAndDeadScriptsAreNotCalled)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "first", 12, Video(3), false);
        writer.AddShared(1, "second", 12, Video(4), false);
    });
    cTarvelVideo* first = Start("first");
    auto* script = new cTarvelScript("gone");
    first->mScript = script;
    first->mScriptSerial = script->mSerial;
    first->mLabel = "OnEnd";
    delete script;
    auto* second = new cTarvelVideo;
    ASSERT_EQ(second->Play("second", false), 0);
    EXPECT_EQ(gTarvel.mCutSceneMovie, second);
    // Marks the picture ended directly, so a zero-length frame is enough for Update to finish it.
    first->mImage->mFinished = 1;
    Frame(0);
    EXPECT_EQ(gTarvel.mMovie, second);
    EXPECT_EQ(gTarvel.mCutSceneMovie, nullptr);
    EXPECT_TRUE(gCalls.empty());
}

// A newer Play displaces a pending movie whose script is waiting: the movie is deleted and its
// script is told on stderr that it goes on. The call at its label comes only with the next timer
// update.
TEST_F(VideoTest, APendingMovieThatAnotherReplacesGoesAndItsScriptGoesOn)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "first", 12, Video(3), false);
        writer.AddShared(1, "second", 12, Video(4), false);
    });
    cTarvelVideo* first = Start("first");
    cTarvelScript script("waiting");
    auto* pending = new cTarvelVideo;
    ASSERT_EQ(pending->Play("second", false), 0);
    pending->mScript = &script;
    pending->mScriptSerial = script.mSerial;
    pending->mLabel = "#77";
    auto* next = new cTarvelVideo;
    testing::internal::CaptureStderr();
    ASSERT_EQ(next->Play("second", false), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("Script waiting: a newer wait took the place of its wait; it goes on at #77."));
    // The replaced movie is deleted here (the leak check would see it
    // otherwise); its script goes on at the next frame, not inside Play.
    EXPECT_EQ(gTarvel.mCutSceneMovie, next);
    // Replacing a pending movie leaves the current one alone.
    EXPECT_EQ(gTarvel.mMovie, first);
    EXPECT_TRUE(gCalls.empty());
    pt::AdvanceClock(16);
    gTarvel.mTimer.Update();
    EXPECT_EQ(gCalls, std::vector<std::string>{"#77"});
}

// With no resource of the name, Play fails without leaving a picture or taking the pending slot.
TEST_F(VideoTest, MissingMovieStartsNothing)
{
    StartWith(nullptr);
    cTarvelVideo movie;
    EXPECT_EQ(movie.Play("nothing", false), -1);
    EXPECT_EQ(movie.mImage, nullptr);
    EXPECT_EQ(gTarvel.mCutSceneMovie, nullptr);
}

// The first Skip pushes a cancel request as the prompt; the second takes it away, marks the
// picture finished and stops the sound, and the next frame ends the movie. The prompt comes only
// over no control or over a bar, and a cut-scene ignores Skip.
TEST_F(VideoTest, EscapeAsksFirstAndSkipsSecond)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "intro", 12, Video(20), false);
        writer.AddShared(1, "intro", 10, Ogg(2.0), false);
        testkit::ImageHeader header;
        header.width = 4;
        header.height = 4;
        header.frameRate = 10;
        std::vector<testkit::Picture> pictures(3, testkit::Picture(4, 4));
        writer.AddShared(1, "cut", 4, testkit::BuildRawImageFile(header, pictures), false);
    });
    cTarvelVideo* movie = Start("intro");
    ASSERT_NE(movie->mChannel, nullptr);
    movie->Skip();
    ASSERT_EQ(gScreenControls.Count(), 1);
    // The single control is the cancel request that the first Skip pushed.
    EXPECT_EQ(gScreenControls[0]->mTypeId, 4);
    Frame(40);
    EXPECT_EQ(gTarvel.mMovie, movie);
    movie->Skip();
    EXPECT_EQ(gScreenControls.Count(), 0);
    EXPECT_EQ(movie->mImage->mFinished, 1);
    bool playing = true;
    movie->mChannel->isPlaying(&playing);
    EXPECT_FALSE(playing);
    Frame(40);
    EXPECT_EQ(gTarvel.mMovie, nullptr);

    // Over a control that is not a bar the prompt does not come.
    cTarvelScreenControl other;
    gScreenControls.Add(&other);
    // This movie stays current through the bar loop below and is deleted before the cut-scene
    // starts.
    movie = Start("intro");
    movie->Skip();
    EXPECT_EQ(gScreenControls.Count(), 1);
    gScreenControls.Clear();
    // Over the verb bar or the dialogue bar it does.
    for (cTarvelScreenControl* bar : {static_cast<cTarvelScreenControl*>(&gTarvel.mVerbBar),
                                      static_cast<cTarvelScreenControl*>(&gTarvel.mDialogueBar)}) {
        gScreenControls.Add(bar);
        movie->Skip();
        ASSERT_EQ(gScreenControls.Count(), 2);
        EXPECT_EQ(gScreenControls[1]->mTypeId, 4);
        movie->Skip();   // the second takes it away and ends the movie
        EXPECT_EQ(gScreenControls.Count(), 1);
        EXPECT_EQ(movie->mImage->mFinished, 1);
        // The picture is set going again so the next bar can run the same two steps.
        movie->mImage->mFinished = 0;
        gScreenControls.Clear();
    }
    delete gTarvel.mMovie;
    gTarvel.mMovie = nullptr;

    // A cut-scene cannot be skipped.
    movie = Start("cut", true);
    ASSERT_NE(movie, nullptr);
    movie->Skip();
    movie->Skip();
    EXPECT_EQ(gScreenControls.Count(), 0);
    EXPECT_EQ(movie->mImage->mFinished, 0);
}

// With a separate sound, each update steps the picture to the sound's position. When the picture
// ends first, the sound plays on in the sound system's one-shot slot.
TEST_F(VideoTest, SoundLeadsThePictureAndPlaysOut)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "intro", 12, Video(10), false);
        writer.AddShared(1, "intro", 10, Ogg(3.0), false);
    });
    gTarvel.mConfig.SFXVolume = 255;
    cTarvelVideo* movie = Start("intro");
    ASSERT_NE(movie->mSound, nullptr);
    ASSERT_NE(movie->mChannel, nullptr);
    // 200 ms into the sound is frame floor(200 / 40) + 1 = 6: the picture
    // steps until it is past it.
    Frame(200);
    EXPECT_EQ(movie->mImage->mCurrentFrame, 7);
    const std::vector<uint32_t> pixels = Pixels(movie->mImage->GetCurrentFrame());
    EXPECT_EQ(pixels.at(0), testkit::VideoFrameColour(7));
    // The picture ends at frame 8; the sound goes on and the movie is gone.
    Frame(40);
    Frame(40);
    EXPECT_EQ(gTarvel.mMovie, nullptr);
    ASSERT_NE(gTarvel.mSound.mOneShotChannel, nullptr);
    bool playing = false;
    gTarvel.mSound.mOneShotChannel->isPlaying(&playing);
    EXPECT_TRUE(playing);
    // Once it has stopped, the sound system lets it go.
    Frame(3000);
    Frame(40);
    EXPECT_EQ(gTarvel.mSound.mOneShotChannel, nullptr);
    EXPECT_EQ(gTarvel.mSound.mOneShotRecord, nullptr);
}

// Subtitles are read only with the setting on. The cues then come from the resource of the movie's
// name, with its byte order mark and CR LF endings.
TEST_F(VideoTest, SubtitlesAreTimedFromTheirResource)
{
    const std::string bom = "\xEF\xBB\xBF";
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "intro", 12, Video(12), false);
        writer.AddShared(1, "intro", 9, Text(bom + "2-4,First\r\n6-7,Second\r\n"), false);
        writer.AddShared(1, "after", 9, Text("1-2,x\n"), false);
    });
    for (uint32_t setting : {0u, 1u}) {
        gTarvel.mConfig.Subtitle = setting;
        cTarvelVideo movie;
        ASSERT_EQ(movie.Play("intro", false), 0);
        // The stack movie is taken out of the pending slot so TearDown does not delete it.
        gTarvel.mCutSceneMovie = nullptr;
        ASSERT_EQ(movie.mCues.Count(), setting ? 2 : 0);
        if (!setting)
            continue;
        EXPECT_STREQ(movie.mCues[0].text.c_str(), "First");
        // The volume's descriptor stays usable for the next reader.
        const int slot = gTarvel.mResources.OpenResource("after", 9);
        char byte = 0;
        gTarvel.mResources.Read(slot, &byte, 1);
        gTarvel.mResources.CloseResource(slot);
        EXPECT_EQ(byte, '1');

        std::vector<std::string> shown;
        for (int frame = 0; frame <= 9; ++frame) {
            movie.mImage->mCurrentFrame = frame;
            movie.UpdateSubtitles();
            // While two cues remain the first is the one showing; after it is removed, the second.
            shown.push_back(movie.mSubtitle ? (movie.mCues.Count() == 2 ? "First" : "Second") : "-");
        }
        // Shown after the start frame, through the end frame.
        EXPECT_EQ(shown, (std::vector<std::string>{"-", "-", "-", "First", "First", "-", "-", "Second", "-", "-"}));
        // Both cues are gone by frame 9, since frame 8 passed the second cue's end.
        EXPECT_EQ(movie.mCues.Count(), 0);
    }
}

// The world update runs the current movie and its subtitles, and rendering draws it, stepping the
// picture. A cue 1-3 appears once the frame is past 1, and its text goes with the movie.
TEST_F(VideoTest, TheWorldUpdateRunsTheCurrentMovieAndItsSubtitles)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "intro2", 12, Video(6), false);
        writer.AddShared(1, "intro2", 9, Text("1-3,shown\n"), false);
    });
    gTarvel.mConfig.Subtitle = 1;
    Start("intro2");
    // As the main loop runs a frame: the world update, then the drawing,
    // which steps the picture by its own clock.
    auto frame = [] {
        pt::AdvanceClock(40);
        gTarvel.mGameplay.UpdateWorld();
        gTarvel.mGraphics.RenderFrame();
    };
    frame();
    frame();
    EXPECT_EQ(gTarvel.mMovie->mImage->mCurrentFrame, 2);
    EXPECT_EQ(gTarvel.mMovie->mSubtitle, nullptr);   // frame 1 was not past the start
    frame();
    ASSERT_NE(gTarvel.mMovie->mSubtitle, nullptr);
    for (int i = 0; i < 4 && gTarvel.mMovie; ++i)
        frame();
    EXPECT_EQ(gTarvel.mMovie, nullptr);
    // Release deleted the subtitle text through the font system, so no text is left.
    EXPECT_EQ(gTarvel.mFonts.mTexts.Count(), 0);
}

// A cut-scene uses the image sequence even when a video of the name exists. On each new frame it
// applies camera record frame + 1 and player value frame.
TEST_F(VideoTest, CutSceneAppliesItsCameraRecordsFrameByFrame)
{
    std::vector<float> records;
    // Record n holds n * 10 + i at element i, so each value shows which record and element it came
    // from.
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 8; ++i)
            records.push_back(float(n * 10 + i));
    testkit::Bytes camera(records.size() * 4);
    std::memcpy(camera.data(), records.data(), camera.size());
    StartWith([&](testkit::ArchiveWriter& writer) {
        testkit::ImageHeader header;
        header.width = 4;
        header.height = 4;
        header.frameRate = 10;
        std::vector<testkit::Picture> pictures(6, testkit::Picture(4, 4));
        writer.AddShared(1, "scene-cmv-a", 4, testkit::BuildRawImageFile(header, pictures), false);
        writer.AddShared(1, "scene-cmv-a", 6, camera, false);
        // A video of the name is not taken for a cut-scene.
        writer.AddShared(1, "scene-cmv-a", 12, Video(3), false);
    });
    cTarvelVideo* movie = Start("scene-cmv-a", true);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->mImage->mVideo, nullptr);
    // Four records of eight 4-byte floats make 128 bytes.
    EXPECT_EQ(movie->mCameraDataSize, 128u);
    // Record n + 1 belongs to frame n; the last record has no frame.
    EXPECT_EQ(movie->CameraRecord(-1), nullptr);
    EXPECT_EQ(movie->CameraRecord(0), movie->mCameraData + 32);
    EXPECT_EQ(movie->CameraRecord(2), movie->mCameraData + 96);
    EXPECT_EQ(movie->CameraRecord(3), nullptr);

    int32_t player = -1;
    movie->mPlayerData = static_cast<int32_t*>(std::malloc(3 * sizeof(int32_t)));
    movie->mPlayerData[0] = 100;
    movie->mPlayerData[1] = 101;
    movie->mPlayerData[2] = 102;
    movie->mPlayerDataCount = 3;
    movie->mPlayerTarget = &player;

    // Game time moves on 100 ms so that the next draw steps the sequence, and the update after
    // that sees the new frame.
    gTarvel.mTimer.mGameTime += 100;
    Frame(0);   // draws, and the sequence steps to frame 1
    Frame(0);
    EXPECT_EQ(movie->mLastFrame, 1);
    // Frame 1 reads record 2: element 0 gives position x 20 and element 7 gives the field of view
    // 27.
    EXPECT_EQ(gTarvel.mCamera.mPosition.x, 20.0f);
    EXPECT_EQ(gTarvel.mCamera.mFov, 27.0f);
    EXPECT_EQ(player, 101);
    gTarvel.mTimer.mGameTime += 100;
    Frame(0);
    Frame(0);
    EXPECT_EQ(movie->mLastFrame, 2);
    // Frame 2 reads record 3, whose first element is 30.
    EXPECT_EQ(gTarvel.mCamera.mPosition.x, 30.0f);
    EXPECT_EQ(player, 101);   // past the player data
}

// The movie's own sound track in the sound layer: streams on the master group.
std::vector<pt::FmodChannelState> MovieTracks()
{
    std::vector<pt::FmodChannelState> out;
    for (const pt::FmodChannelState& c : pt::FmodChannels())
        if (c.stream && !c.ended)
            out.push_back(c);
    return out;
}

// A video's own audio plays as a stream in the master group at the effects volume and moves with
// the picture. It ends with the movie, whether the movie runs out or is skipped.
TEST_F(VideoTest, TheMoviesSoundPlaysWhileItPlaysAndStopsWithIt)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "intro", 12, Video(8, 64, 32, true), false);
    });
    gTarvel.mConfig.SFXVolume = 128;   // 128 x 128 of 32768: half
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        cTarvelVideo* movie = Start("intro");
        ASSERT_NE(movie, nullptr);
        std::vector<pt::FmodChannelState> tracks = MovieTracks();
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].handle, pt::BinkTrack(movie->mImage->mVideo).channel);
        EXPECT_EQ(tracks[0].group, "master");
        EXPECT_FLOAT_EQ(tracks[0].volume, 0.5f);
        EXPECT_FALSE(tracks[0].paused);
        Frame(40);
        Frame(40);
        tracks = MovieTracks();
        ASSERT_EQ(tracks.size(), 1u);
        // Two 40 ms frames put the track at 80 ms.
        EXPECT_EQ(tracks[0].positionMs, 80u);
        if (skip) {
            // The first call brings up the prompt and the second ends the movie.
            movie->Skip();
            movie->Skip();
        }
        for (int i = 0; i < 10 && gTarvel.mMovie; ++i)
            Frame(40);
        EXPECT_EQ(gTarvel.mMovie, nullptr);
        // One more sound update lets the sound layer drop the stopped track.
        gTarvel.mSound.Update();
        EXPECT_TRUE(MovieTracks().empty());
    }
}

// An 800 by 400 video sets its track volume from the three settings and is drawn through a 1024 by
// 512 texture.
TEST_F(VideoTest, A800By400MovieMixesItsOwnVolume)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "wide", 12, Video(3, 800, 400, true), false);
    });
    // (Music + 2 x dialogue + effects) x 32, each setting at most 255 (a
    // hand-edited one above it counts as 255).
    struct Case {
        uint32_t music, dialogue, effects;
        int32_t volume;
    };
    // Settings of 0xFFFFFFFF each count as 255, giving 1020 x 32 = 32640. Settings of 0x80000000,
    // 0 and 0x7FFFFFFF count as 255, 0 and 255, giving 510 x 32 = 16320.
    const Case cases[] = {
        {255, 255, 255, 32640},
        {10, 20, 30, 2560},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 32640},
        {0x80000000, 0, 0x7FFFFFFF, 16320},
    };
    for (const Case& c : cases) {
        gTarvel.mConfig.MusicVolume = c.music;
        gTarvel.mConfig.DialogueVolume = c.dialogue;
        gTarvel.mConfig.SFXVolume = c.effects;
        cTarvelVideo movie;
        ASSERT_EQ(movie.Play("wide", false), 0);
        // Cleared so that TearDown does not delete this stack movie.
        gTarvel.mCutSceneMovie = nullptr;
        EXPECT_EQ(movie.mImage->mAlternateTechnique, 1);
        EXPECT_EQ(movie.mImage->mTextureWidth, 1024u);
        EXPECT_EQ(movie.mImage->mTextureHeight, 512u);
        EXPECT_EQ(pt::BinkTrack(movie.mImage->mVideo).volume, c.volume) << c.music << " " << c.dialogue;
    }
}

} // namespace
