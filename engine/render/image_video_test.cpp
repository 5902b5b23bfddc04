// Images that show a video: the engine image file's header followed by the
// video, stored in the archive uncompressed so it plays from the volume.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/image.h"
#include "engine/render/render_test_support.h"
#include "engine/script/script.h"
#include "platform/bink/testing.h"
#include "platform/win32/testing.h"
#include "tools/video_writer.h"

namespace pt = platform::testing;

namespace {

// Names of script calls reported through the observer that SetUp installs; SetUp empties it, so
// each test sees only the calls made while it runs.
std::vector<std::string> gCalls;

// Observer hooked into cTarvelScript::sCallObserver. The main gameplay script is skipped, so a
// test's expected list holds only the image callbacks it set up itself.
void RecordCall(cTarvelScript* script, const char* name)
{
    // The gameplay start-up's call of "Main::Init" is not the test's.
    if (script != gTarvel.mGameplay.mMainScript)
        gCalls.push_back(name);
}

// The 25 frames a second set below gives each frame 40 ms, and every timing step in these tests is
// counted from that.
testkit::VideoSpec Clip(int frames, int width = 40, int height = 20)
{
    testkit::VideoSpec recipe;
    recipe.frames = frames;
    recipe.width = width;
    recipe.height = height;
    recipe.rate = 25;   // 40 ms a frame
    return recipe;
}

// Wraps the video bytes as the single payload of an engine image file. A rate of 0 leaves the
// video's own rate in force, since the 40 ms steps below still hold. A nonzero rate replaces it,
// as the "slow" case shows.
testkit::Bytes VideoImage(uint32_t code, const testkit::Bytes& video, int width = 40, int height = 20,
                          uint8_t rate = 0)
{
    testkit::ImageHeader header;
    header.width = width;
    header.height = height;
    header.code = code;
    header.frameRate = rate;
    header.frameCount = 1;
    // The header counts one stored frame, which is the whole video. The frames actually shown come
    // from decoding that video.
    return testkit::BuildImageFile(header, {&video, 1});
}

class ImageVideoTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gCalls.clear();
        // Set before any image loads, so that callbacks fired during the test reach RecordCall.
        // TearDown clears it again so that later tests do not push into gCalls.
        cTarvelScript::sCallObserver = RecordCall;
    }
    void TearDown() override
    {
        cTarvelScript::sCallObserver = nullptr;
        RenderTest::TearDown();
    }

    std::unique_ptr<cTarvelImage> Load(const char* name)
    {
        // A fresh image for each call, so no playback state carries over between loads of the same
        // entry.
        auto image = std::make_unique<cTarvelImage>(false);
        EXPECT_EQ(image->ReadFile(name), 0);
        return image;
    }

    // The colour at the texture's top-left texel, as 0xAARRGGBB.
    static uint32_t Shown(cTarvelImage& image) { return Pixels(image.GetCurrentFrame()).at(0); }
    static uint32_t Colour(int frame) { return testkit::VideoFrameColour(frame); }
};

TEST_F(ImageVideoTest, FramesAreCopiedAtTheVideosRate)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        // The same uncompressed 8-frame clip is stored under both video codes, and the loop below
        // checks that their timing behaves alike.
        writer.AddShared(1, "whole", 4, VideoImage(kImageVideoWhole, testkit::BuildVideo(Clip(8))), false);
        writer.AddShared(1, "streamed", 4, VideoImage(kImageVideoStreamed, testkit::BuildVideo(Clip(8))), false);
    });
    for (const char* name : {"whole", "streamed"}) {
        SCOPED_TRACE(name);
        auto image = Load(name);
        ASSERT_NE(image->mVideo, nullptr);
        // Only a streamed video keeps its slot.
        EXPECT_EQ(image->mSlot != -1, std::string(name) == "streamed");
        // Loading alone decodes nothing. The texture keeps its white fill until Play asks for a
        // frame.
        EXPECT_EQ(Shown(*image), 0xFFFFFFFFu);   // white until the first decode

        // Play decodes frame 0 at once rather than waiting for the first Update.
        image->Play(kImageLoop, 0);
        EXPECT_EQ(image->mCurrentFrame, 0);
        EXPECT_EQ(Shown(*image), Colour(0));
        const std::vector<uint32_t> pixels = Pixels(image->GetCurrentFrame());
        // The 40x20 picture sits in a texture 64 texels wide. Row 19, column 39 is its
        // bottom-right texel, at index 19 * 64 + 39. The next texel lies outside the picture and
        // must stay 0.
        EXPECT_EQ(pixels[19 * 64 + 39], Colour(0));   // the picture's last texel
        EXPECT_EQ(pixels[19 * 64 + 40], 0u);          // beside it, still clear
        image->Update();                              // not yet time
        EXPECT_EQ(Shown(*image), Colour(0));
        // At 25 fps, 39 ms is one short of a frame's 40 ms, so the frame must not advance until
        // the next millisecond.
        pt::AdvanceClock(39);
        image->Update();
        EXPECT_EQ(image->mCurrentFrame, 0);
        pt::AdvanceClock(1);
        image->Update();
        EXPECT_EQ(image->mCurrentFrame, 1);
        EXPECT_EQ(image->mLastDecodedFrame, 1);
        EXPECT_EQ(Shown(*image), Colour(1));
    }
}

TEST_F(ImageVideoTest, ClipEndsLoopAndCallBack)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "clip", 4, VideoImage(kImageVideoStreamed, testkit::BuildVideo(Clip(5))), false);
    });
    cTarvelScript script("clip");
    // Each step advances exactly one frame time, 40 ms, then records which frame the image
    // reports.
    auto run = [&](cTarvelImage& image, int frames) {
        std::vector<int> seen;
        for (int i = 0; i < frames; ++i) {
            pt::AdvanceClock(40);
            image.Update();
            seen.push_back(image.mCurrentFrame);
        }
        return seen;
    };

    // Once: the clip ends one frame before the video's last, paused there.
    auto once = Load("clip");
    // The callback needs a name, a script and that script's current serial before it fires.
    once->mCallbackName = "OnEnd";
    once->mCallbackScript = &script;
    once->mCallbackSerial = script.mSerial;
    once->Play(kImageOnce, 0);
    // A 5-frame video gives frames 0 to 3 here. After reaching 3 the image stays there, and later
    // updates change nothing.
    EXPECT_EQ(run(*once, 5), (std::vector<int>{1, 2, 3, 3, 3}));
    EXPECT_EQ(once->mPlayMode, kImageStopped);
    EXPECT_EQ(once->mFinished, 1);
    EXPECT_NE(once->mVideo->Paused, 0u);
    EXPECT_EQ(Shown(*once), Colour(3));
    EXPECT_EQ(gCalls, std::vector<std::string>{"OnEnd"});

    // Loop: back to frame 0 each time; the callback fires at the first end only.
    gCalls.clear();
    auto loop = Load("clip");
    loop->mCallbackName = "OnLoop";
    loop->mCallbackScript = &script;
    loop->mCallbackSerial = script.mSerial;
    loop->Play(kImageLoop, 0);
    // The pattern 1, 2, 0, 0 repeats every four 40 ms steps. The ninth step starts the third
    // cycle, so frame 1 is shown.
    EXPECT_EQ(run(*loop, 9), (std::vector<int>{1, 2, 0, 0, 1, 2, 0, 0, 1}));
    EXPECT_EQ(Shown(*loop), Colour(1));
    EXPECT_EQ(loop->mFinished, 0);
    EXPECT_EQ(gCalls, std::vector<std::string>{"OnLoop"});
}

TEST_F(ImageVideoTest, SeekingAndPausing)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        writer.AddShared(1, "clip", 4, VideoImage(kImageVideoWhole, testkit::BuildVideo(Clip(8))), false);
    });
    auto image = Load("clip");
    image->Play(kImageOnce, 0);
    // SetFrame (n) shows the video's frame n + 1, counted from 1.
    for (int frame : {4, 0, 5, 2}) {
        // Each seek decodes immediately, so the shown colour matches without any Update.
        image->SetFrame(frame);
        EXPECT_EQ(image->mCurrentFrame, frame);
        EXPECT_EQ(Shown(*image), Colour(frame));
    }
    // Mode 0 pauses where it is.
    image->Play(kImageStopped, 0);
    EXPECT_NE(image->mVideo->Paused, 0u);
    pt::AdvanceClock(1000);
    image->Update();
    // Frame 2 is the last one sought. The 1000 ms that passed while paused advanced nothing.
    EXPECT_EQ(Shown(*image), Colour(2));
    // Played on, the video runs to its end; stopping it then shows its last frame.
    image->Play(kImageOnce, 5);
    // Starting from frame 5, five 40 ms steps are enough to reach the end and set mFinished.
    for (int i = 0; i < 5; ++i) {
        pt::AdvanceClock(40);
        image->Update();
    }
    EXPECT_EQ(image->mFinished, 1);
    image->Play(kImageStopped, 0);
    // The 8-frame clip counts frames 0 to 6 here, so frame 6 is the one shown on stopping.
    EXPECT_EQ(Shown(*image), Colour(6));
}

TEST_F(ImageVideoTest, OwnFrameRateAlphaAndVolume)
{
    testkit::VideoSpec alpha = Clip(4);
    alpha.alpha = true;
    alpha.paint = [](int, testkit::Picture& p) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.Set(x, y, 1, 2, 3, 77);
    };
    testkit::VideoSpec sound = Clip(4);
    sound.audio.assign(4000, 0);
    StartWith([&](testkit::ArchiveWriter& writer) {
        // Header rate byte 10, passed to VideoImage, against the clip's own 25.
        writer.AddShared(1, "slow", 4, VideoImage(kImageVideoWhole, testkit::BuildVideo(Clip(4)), 40, 20, 10), false);
        writer.AddShared(1, "alpha", 4, VideoImage(kImageVideoWhole, testkit::BuildVideo(alpha)), false);
        writer.AddShared(1, "sound", 4, VideoImage(kImageVideoWhole, testkit::BuildVideo(sound)), false);
    });
    // The header's frame rate byte overrides the video's: 10 a second.
    auto slow = Load("slow");
    EXPECT_EQ(slow->mVideo->FrameRate, 10u);
    slow->Play(kImageLoop, 0);
    // At 10 a second each frame takes 100 ms, so 99 ms keeps frame 0 and the 100th ms moves to
    // frame 1.
    pt::AdvanceClock(99);
    slow->Update();
    EXPECT_EQ(slow->mCurrentFrame, 0);
    pt::AdvanceClock(1);
    slow->Update();
    EXPECT_EQ(slow->mCurrentFrame, 1);

    auto withAlpha = Load("alpha");
    EXPECT_EQ(withAlpha->mHeader.alpha, 1u);
    withAlpha->SetFrame(0);
    // Expected 0xAARRGGBB: alpha byte 77, red 3, green 2, blue 1. The alpha byte survives only
    // because the header's alpha flag is set.
    EXPECT_EQ(Shown(*withAlpha), 77u << 24 | 3u << 16 | 2u << 8 | 1u);
    EXPECT_EQ(slow->mHeader.alpha, 0u);

    // 128 for each step of the effects setting; a hand-edited setting above
    // 255 plays as loud as 255.
    const std::pair<uint32_t, int32_t> volumes[] = {
        {255, 32640}, {0, 0}, {100, 12800}, {0x7FFFFFFF, 32640}, {0x80000000, 32640}, {0xFFFFFFFF, 32640}};
    // The table's 100 maps to 12800, which is 100 * 128, and 255 maps to 32640. 0x80000000 and
    // 0xFFFFFFFF, which have the top bit set, must clamp like any value above 255.
    for (const auto& [setting, volume] : volumes) {
        gTarvel.mConfig.SFXVolume = setting;
        // Reloaded for each setting because the volume is checked on the freshly loaded video.
        auto image = Load("sound");
        EXPECT_EQ(pt::BinkTrack(image->mVideo).volume, volume) << setting;
    }
}

TEST_F(ImageVideoTest, VideosThatCannotPlay)
{
    // 600 filler bytes that do not form a valid video, so stream initialisation fails.
    testkit::Bytes broken(600, 0x33);
    StartWith([&](testkit::ArchiveWriter& writer) {
        // Compressed entries have no file handle: the white frame stays.
        writer.AddShared(1, "packed", 4, VideoImage(kImageVideoStreamed, testkit::BuildVideo(Clip(3))), true);
        writer.AddShared(1, "broken", 4, VideoImage(kImageVideoStreamed, broken), false);
    });
    // A compressed entry leaves no video and no slot. Play and Update still run and simply leave
    // the white texture.
    auto packed = Load("packed");
    EXPECT_EQ(packed->mVideo, nullptr);
    EXPECT_EQ(packed->mSlot, -1);
    packed->Play(kImageLoop, 0);
    packed->Update();
    EXPECT_EQ(Shown(*packed), 0xFFFFFFFFu);

    // The load runs inside the lambda so that CatchFatalError can capture the fatal error's
    // message text.
    const std::string text = CatchFatalError([] {
        cTarvelImage image(false);
        image.ReadFile("broken");
    });
    EXPECT_NE(text.find("Video stream init failed: "), std::string::npos) << text;
    EXPECT_NE(text.find("cTarvelImage::InitBink"), std::string::npos) << text;
}

TEST_F(ImageVideoTest, OpenVideoTakesTheVideosOwnValues)
{
    StartWith([&](testkit::ArchiveWriter& writer) {
        // Type 12 entries are bare videos with no image header, so OpenVideo must take the size,
        // frame count and rate from the video itself.
        writer.AddShared(1, "wide", 12, testkit::BuildVideo(Clip(6, 320, 40)), false);
        writer.AddShared(1, "tiny", 12, testkit::BuildVideo(Clip(3, 16, 8)), false);
    });
    cTarvelResource& resources = gTarvel.mResources;
    // Worked values: wide 320x40 gives a header of 320x64 and a texture of 512x64. Tiny 16x8 gives
    // 64x64 for both. Frame counts are one fewer than the video's 6 and 3.
    const struct {
        const char* name;
        bool whole;
        int32_t width, height;
        uint32_t textureWidth, textureHeight, frameCount;
    } cases[] = {{"wide", false, 320, 64, 512, 64, 5}, {"tiny", true, 64, 64, 64, 64, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = resources.OpenResource(c.name, 12);
        cTarvelImage image(false);
        ASSERT_EQ(image.OpenVideo(slot, c.whole), 0);
        EXPECT_EQ(image.mHeader.width, c.width);
        EXPECT_EQ(image.mHeader.height, c.height);
        EXPECT_EQ(image.mTextureWidth, c.textureWidth);
        EXPECT_EQ(image.mTextureHeight, c.textureHeight);
        EXPECT_EQ(image.mHeader.frameCount, c.frameCount);
        EXPECT_EQ(image.mHeader.frameRate, 25u);
        // Only a streamed open keeps the slot. A whole open leaves mSlot at -1, and the test then
        // closes the slot it opened itself.
        EXPECT_EQ(image.mSlot == -1, c.whole);
        if (image.mSlot == -1)
            resources.CloseResource(slot);
    }
}

} // namespace
