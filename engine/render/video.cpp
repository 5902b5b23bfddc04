/*
 * Plays a named movie and ties it to the game's frame loop. Play opens a video stream, or an image
 * sequence for cut-scenes and as a fallback, and starts a sound of the same name if one exists. It
 * also loads subtitle cues and cut-scene camera data, and registers the movie in
 * gTarvel.mCutSceneMovie, the pending slot. Update runs each frame on gTarvel.mMovie: it finishes
 * and deletes a movie whose picture has ended and promotes the pending one, and otherwise steps
 * the picture to the sound's position and applies per-frame camera and player data. Draw shows the
 * picture, UpdateSubtitles shows timed cues, and Skip ends a movie on a second request.
 */
#include "engine/render/video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/tarvel.h"
#include "engine/gameplay/cancel_request.h"
#include "engine/render/image.h"
#include "engine/script/script.h"
#include "engine/script/script_api.h"
#include "engine/world/view.h"

namespace {

constexpr uint32_t kSubtitleColor = 0xFFFFFF40u;
constexpr uint32_t kSubtitleFlags = cTarvelFont::kCentre | cTarvelFont::kWrap;
// Lines as the runtime's line reader returns them: at most this many bytes.
constexpr size_t kSubtitleLine = 1023;

// True for the verb bar and the dialogue bar only; Skip pushes its prompt over one of these or
// over no control at all.
bool IsBar(const cTarvelScreenControl* control)
{
    return control->mTypeId == cTarvelScreenControl::kVerbBar ||
           control->mTypeId == cTarvelScreenControl::kDialogueBar;
}

// Null does nothing. The samples go back to the sound system before the block is freed with free
// and the record with delete.
void FreeRecord(sSoundRecord* record)
{
    if (!record)
        return;
    gTarvel.mSound.ReleaseSamples(record);
    std::free(record->block);
    delete record;
}

} // namespace

// Appends one cue per line of the form start-end,text, so "12-40,Hello" gives start 12, end 40 and
// text "Hello". Null data or zero size appends nothing, and cues already in the array stay.
void ParseSubtitles(const uint8_t* data, size_t size, tArray<sSubtitleCue>& cues)
{
    if (!data || size == 0)
        return;
    // Text mode: a Ctrl-Z ends the file, CR LF reads as LF.
    const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(data, 0x1A, size));
    const size_t length = stop ? size_t(stop - data) : size;
    std::string text;
    text.reserve(length);
    // Only a CR directly followed by LF is dropped; a lone CR stays in the text and is trimmed
    // later only where it ends a line.
    for (size_t i = 0; i < length; ++i)
        if (!(data[i] == '\r' && i + 1 < length && data[i + 1] == '\n'))
            text.push_back(char(data[i]));

    size_t at = 0;
    while (at < text.size()) {
        // One read of the line reader: through the line end, or 1,023 bytes.
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        // A longer line is cut into reads: "1-2," followed by 1,100 x's gives a first line of
        // "1-2," plus 1,019 x's. The remaining 81 x's come as a line of their own, which has no
        // dash and is skipped.
        if (end - at > kSubtitleLine)
            end = at + kSubtitleLine;
        std::string line = text.substr(at, end - at);
        at = end;

        // Every line loses its leading run of bytes 0x80 and above, which strips a byte order mark
        // but also any such bytes that open the text.
        size_t first = 0;
        while (first < line.size() && uint8_t(line[first]) >= 0x80)
            ++first;
        line.erase(0, first);
        // Checked after that stripping and before any other test: any line whose first byte is '0'
        // ends the parse, "05-9,..." included, and the cues after it are never read.
        if (!line.empty() && line[0] == '0')
            break;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // The dash is the first '-' and the comma the first ',' after it, so later dashes and
        // commas stay in the text: "50-60,a, b - c" keeps "a, b - c".
        const size_t dash = line.find('-');
        const size_t comma = dash == std::string::npos ? dash : line.find(',', dash + 1);
        if (comma == std::string::npos)
            continue;
        sSubtitleCue cue;
        // atoi stops at the first non-digit, so the start ends at the dash; a line such as "-,x"
        // has no digits and gives a cue from 0 to 0.
        cue.start = std::atoi(line.c_str());
        cue.end = std::atoi(line.c_str() + dash + 1);
        cue.text = line.c_str() + comma + 1;
        cues.Add(cue);
    }
}

// mLastFrame starts at -1 so that frame 0 of a cut-scene counts as a new frame in Update.
cTarvelVideo::cTarvelVideo()
    : mView(nullptr), mImage(nullptr), mSound(nullptr), mChannel(nullptr), mCutScene(0), mImageKind(0),
      mLastFrame(-1), mCameraData(nullptr), mCameraDataSize(0), mPlayerData(nullptr), mPlayerDataCount(0),
      mPlayerTarget(nullptr), mSubtitle(nullptr), mScript(nullptr)
{
}

cTarvelVideo::~cTarvelVideo()
{
    Release();
}

// Frees every owned resource and resets each pointer and count, so a second call, as from the
// destructor after an explicit one, frees nothing twice. The channel is stopped before its sound
// record goes.
void cTarvelVideo::Release()
{
    if (mSubtitle) {
        gTarvel.mFonts.DeleteText(mSubtitle);
        mSubtitle = nullptr;
    }
    delete mImage;
    mImage = nullptr;
    std::free(mCameraData);
    mCameraData = nullptr;
    mCameraDataSize = 0;
    std::free(mPlayerData);
    mPlayerData = nullptr;
    mPlayerDataCount = 0;
    if (mSound) {
        if (mChannel)
            mChannel->stop();
        FreeRecord(mSound);
        mSound = nullptr;
    }
    mChannel = nullptr;
    mCues.Clear();
    mLabel = "";
}

// Returns 0 once a picture is open and -1 when none can be opened. A cut-scene never looks at the
// video resource. Otherwise a video is tried first, and a video whose slot opens but whose stream
// fails returns -1 without trying the image sequence.
int cTarvelVideo::Play(const char* name, bool cutScene)
{
    cTarvelResource& resources = gTarvel.mResources;
    cTarvelGraphics& graphics = gTarvel.mGraphics;
    delete mImage;
    mImage = nullptr;
    mCutScene = cutScene ? 1 : 0;

    if (!cutScene && resources.Exists(name, kResourceBik)) {
        const int slot = resources.OpenResource(name, kResourceBik);
        if (slot != -1) {
            mImage = new cTarvelImage(false);
            if (mImage->OpenVideo(slot, false) != 0) {
                resources.CloseResource(slot);
                delete mImage;
                mImage = nullptr;
                return -1;
            }
            // An image that keeps streaming from the slot leaves mSlot set and holds it; otherwise
            // the slot is closed here.
            if (mImage->mSlot == -1)
                resources.CloseResource(slot);
        }
    }
    if (!mImage) {
        if (!resources.Exists(name, kResourceImage))
            return -1;
        const int slot = resources.OpenResource(name, kResourceImage);
        if (slot == -1)
            return -1;
        mImage = new cTarvelImage(false);
        if (mImage->ReadImageFile(slot) != 0) {
            resources.CloseResource(slot);
            delete mImage;
            mImage = nullptr;
            return -1;
        }
        if (mImage->mSlot == -1)
            resources.CloseResource(slot);
        mImageKind = mImage->mWord == 1 ? 1 : 0;
    }

    // The sound of the same name plays at full level on its own channel, kept in mChannel for
    // Update, Finish and Skip.
    if (resources.Exists(name, kResourceOgg)) {
        mSound = new sSoundRecord;
        std::snprintf(mSound->name, sizeof mSound->name, "%s", name);
        mSound->files = name;
        mSound->flags = kSoundOgg;
        gTarvel.mSound.CreateSound(mSound);
        mChannel = gTarvel.mSound.PlayOnChannel(mSound, 1.0f);
    }

    mImage->SetColormap(2.0f);
    // The picture fills a 1024 by 512 area from the scene's top and plays once.
    mImage->SetRect(0.0f, float(graphics.mSceneTop), 1024.0f, 512.0f);
    mImage->Play(kImageOnce, 0);
    // Only an 800 by 400 video sets its own track volume: settings 10, 20 and 30 give (10 + 40 +
    // 30) x 32 = 2560, and three settings of 255 give 1020 x 32 = 32640.
    if (mImage->mVideo && mImage->mVideo->Width == 800 && mImage->mVideo->Height == 400) {
        mImage->mAlternateTechnique = 1;
        const tTarvelConfig& config = gTarvel.mConfig;
        // Each setting limited to its slider's 255 first: hand-edited ones
        // would wrap the sum and silence the movie.
        auto level = [](uint32_t setting) { return std::min(setting, 255u); };
        BinkSetVolume(mImage->mVideo, 0,
                      int32_t((level(config.MusicVolume) + 2 * level(config.DialogueVolume) + level(config.SFXVolume)) *
                              32));
    }

    // A pending movie that this one replaces would never play: it is
    // released, and a script waiting for it goes on.
    cTarvelVideo* displaced = gTarvel.mCutSceneMovie;
    // This movie takes the pending slot; the displaced one is left alone when it is this movie or
    // the current one, which Update still owns.
    gTarvel.mCutSceneMovie = this;
    if (displaced && displaced != this && displaced != gTarvel.mMovie) {
        ScriptResumeDisplaced(displaced->mScript, displaced->mScriptSerial, displaced->mLabel);
        delete displaced;
    }

    if (gTarvel.mConfig.Subtitle && resources.Exists(name, kResourceSubtitle))
        ReadSubtitles(name);

    // The camera data is read whole, mCameraDataSize bytes, and kept until Release frees it.
    if (cutScene && resources.Exists(name, kResourceCMotion)) {
        const int slot = resources.OpenResource(name, kResourceCMotion);
        if (slot != -1) {
            mCameraDataSize = resources.GetSize(slot);
            mCameraData = resources.ReadBlock(slot, mCameraDataSize);
            resources.CloseResource(slot);
        }
    }
    return 0;
}

// Appends the parsed cues to mCues and frees the block afterwards; a failed open or read adds
// nothing.
void cTarvelVideo::ReadSubtitles(const char* name)
{
    // Read as a block: the slot's descriptor may be the volume's shared one,
    // which must stay open.
    cTarvelResource& resources = gTarvel.mResources;
    const int slot = resources.OpenResource(name, kResourceSubtitle);
    if (slot == -1)
        return;
    const uint32_t size = resources.GetSize(slot);
    uint8_t* block = resources.ReadBlock(slot, size);
    resources.CloseResource(slot);
    if (!block)
        return;
    ParseSubtitles(block, size, mCues);
    std::free(block);
}

// False when there is no channel, when the query fails or when the channel has stopped.
bool cTarvelVideo::SoundPlaying() const
{
    bool playing = false;
    return mChannel && mChannel->isPlaying(&playing) == FMOD_OK && playing;
}

// Called by Update as the picture ends, and works in this order. A still-playing sound moves to
// the sound system's one-shot slot, after any earlier one-shot record is freed. Then the view is
// selected and the waiting script's label is called. mScript is cleared before the call, so a
// second Finish calls nothing.
void cTarvelVideo::Finish()
{
    cTarvelSound& sound = gTarvel.mSound;
    if (mSound && SoundPlaying()) {
        // The sound plays out; the sound system frees it when it stops.
        FreeRecord(sound.mOneShotRecord);
        sound.mOneShotRecord = mSound;
        sound.mOneShotChannel = mChannel;
        mSound = nullptr;
        mChannel = nullptr;
    }
    if (mView)
        mView->Select(0);
    if (mScript) {
        cTarvelScript* script = mScript;
        mScript = nullptr;
        // A machine destroyed since the movie started gets no call.
        if (gTarvel.IsScriptLive(script, mScriptSerial))
            script->CallFunction(mLabel.c_str(), nullptr);
    }
}

// Works on the current movie: while it has no picture or its picture has ended, it is finished,
// removed from both global slots and deleted, and the pending movie becomes current. This object
// may be deleted by return, so the caller must read gTarvel.mMovie again rather than use it.
void cTarvelVideo::Update()
{
    cTarvelVideo* movie = this;
    while (!movie->mImage || movie->mImage->mFinished) {
        movie->Finish();
        if (gTarvel.mMovie == movie)
            gTarvel.mMovie = nullptr;
        if (gTarvel.mCutSceneMovie == movie)
            gTarvel.mCutSceneMovie = nullptr;
        delete movie;
        movie = gTarvel.mCutSceneMovie;
        gTarvel.mCutSceneMovie = nullptr;
        gTarvel.mMovie = movie;
        if (!movie)
            return;
    }

    cTarvelImage* image = movie->mImage;
    uint32_t position = 0;
    movie->mFollowsSound = movie->SoundPlaying() &&
                           movie->mChannel->getPosition(&position, FMOD_TIMEUNIT_MS) == FMOD_OK;
    // With the sound's position in ms, the target is floor(position / (1000 / rate)) + 1. At 25
    // frames a second and 200 ms that is floor(200 / 40) + 1 = 6, and the picture steps until its
    // frame passes 6, ending at 7. The rate comes from the video when it has a divisor, else from
    // the header's low byte.
    if (movie->mFollowsSound) {
        double rate = double(image->mHeader.frameRate & 0xFF);
        if (image->mVideo && image->mVideo->FrameRateDiv != 0)
            rate = double(image->mVideo->FrameRate) / double(image->mVideo->FrameRateDiv);
        if (rate > 0.0) {
            const int32_t frame = int32_t(std::floor(double(position) / (1000.0 / rate))) + 1;
            // Bounded by the clip's length, so a looping picture cannot hold
            // the frame here.
            for (uint32_t steps = 0; image->mCurrentFrame <= frame && !image->mFinished &&
                                     steps <= image->mHeader.frameCount + 1;
                 ++steps)
                image->NextFrame();
        }
    }

    // Camera and player data are applied only when the frame has changed since the last update.
    if (movie->mCutScene && image->mCurrentFrame != movie->mLastFrame) {
        const int32_t frame = image->mCurrentFrame;
        movie->mLastFrame = frame;
        if (const uint8_t* record = movie->CameraRecord(frame)) {
            float pose[8];
            std::memcpy(pose, record, sizeof pose);
            gTarvel.mCamera.SetPose(pose);
        }
        // Player data covers frames 0 through count minus 2, the same bound as the camera records;
        // with three values, frame 2 leaves the target as it was.
        if (movie->mPlayerData && movie->mPlayerTarget && frame >= 0 && frame < movie->mPlayerDataCount - 1)
            *movie->mPlayerTarget = movie->mPlayerData[frame];
    }
}

// Record 0 belongs to no frame, and frame n reads record n + 1. With four records, frames 0 to 2
// get records 1 to 3, while frame 3, like -1, gets null.
const uint8_t* cTarvelVideo::CameraRecord(int32_t frame) const
{
    const int64_t records = mCameraData ? int64_t(mCameraDataSize / kCameraRecordSize) : 0;
    if (frame < 0 || frame >= records - 1)
        return nullptr;
    return mCameraData + size_t(frame + 1) * kCameraRecordSize;
}

// Only the first cue is considered. Its text is deleted and the cue removed once the frame passes
// its end, and the next cue's text is created once the frame passes its start, possibly in the
// same call. A cue 2-4 shows at frames 3 and 4.
void cTarvelVideo::UpdateSubtitles()
{
    if (!mImage)
        return;
    const int32_t frame = mImage->mCurrentFrame;
    cTarvelFont& fonts = gTarvel.mFonts;
    if (mSubtitle && mCues.Count() > 0 && frame > mCues[0].end) {
        fonts.DeleteText(mSubtitle);
        mSubtitle = nullptr;
        mCues.RemoveAt(0);
    }
    if (!mSubtitle && mCues.Count() > 0 && frame > mCues[0].start)
        mSubtitle = fonts.CreateText(0, mCues[0].text, 1024 / 2, fonts.mFonts[0].lineHeight, kSubtitleColor,
                                     kSubtitleFlags, 0);
}

// Cut-scenes ignore it. When RemoveSkipPrompt reports that it took a prompt away, the picture is
// marked finished and the sound stopped, and Update then ends the movie. Otherwise a cancel
// request is pushed only when no control or a bar is on top.
void cTarvelVideo::Skip()
{
    if (mCutScene)
        return;
    tArray<cTarvelScreenControl*>& stack = gScreenControls;
    cTarvelScreenControl* top = stack.Count() > 0 ? stack.data[stack.Count() - 1] : nullptr;
    if (RemoveSkipPrompt()) {
        if (mImage)
            mImage->mFinished = 1;
        if (mChannel)
            mChannel->stop();
        return;
    }
    if (!top || IsBar(top))
        stack.Add(new cTarvelCancelRequest());
}

// Does nothing before a picture is open.
void cTarvelVideo::Draw()
{
    if (!mImage)
        return;
    // While the picture follows the sound, Update has stepped it already.
    mImage->Draw(!mFollowsSound, true);
}
