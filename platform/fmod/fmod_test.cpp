/*
 * Exercises the headless sound system through its C++ and C calls against a clock the tests move
 * by hand. Each test encodes WAV or OGG tones in memory, opens them through the fixture's helpers,
 * plays them on channels and checks positions, end callbacks, stale handles and error codes. Time
 * passes only through AdvanceClock, and ends, callbacks and non-blocking opens are checked around
 * explicit update calls, so the order of advance then update matters. State the API does not
 * expose is read back through the testing helpers FmodSystem, FmodChannels and FmodDsps.
 */
#include "platform/fmod/fmod.h"

#include <gtest/gtest.h>

#include "platform/fmod/test_audio.h"
#include "platform/fmod/testing.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "tools/geometry_writer.h"

namespace {

using namespace platform::testing;

// Gives each test a fresh, initialised 16-channel system on a clock starting at 5000 ms, and
// checks on teardown that no system outlived the test.
class FmodTest : public PlatformTest {
 protected:
  // ResetFmod runs before the clock is taken and the system is made, so nothing from an earlier
  // test can leak in; the ASSERTs abort the test if creation or init fails.
  void SetUp() override {
    PlatformTest::SetUp();
    ResetFmod();
    TakeClock(5000);
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    ASSERT_EQ(system_->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  }
  // A test that released system_ itself must leave it null, or this second release would run on a
  // freed system.
  void TearDown() override {
    if (system_) system_->release();
    EXPECT_EQ(LiveFmodSystems(), 0);
    ResetFmod();
    PlatformTest::TearDown();
  }

  // A one-second 8 kHz mono WAV, or an OGG of `seconds`.
  FMOD::Sound* Wav(double seconds = 1.0, FMOD_MODE mode = FMOD_OPENMEMORY | FMOD_CREATESAMPLE) {
    // data_ keeps the encoded bytes alive for the fixture's lifetime, because createSound is given
    // a pointer into them; growing data_ moves the inner vectors without moving their buffers, so
    // earlier pointers stay good.
    data_.push_back(EncodeWav(MakeTone(seconds, 8000, 1, 500), 8000, 1));
    return Create(data_.back(), mode, FMOD_SOUND_TYPE_WAV);
  }
  FMOD::Sound* Ogg(double seconds, FMOD_MODE mode) {
    data_.push_back(EncodeOgg(MakeTone(seconds, 22050, 2, 300), 22050, 2));
    return Create(data_.back(), mode, FMOD_SOUND_TYPE_OGGVORBIS);
  }
  // Passes the byte count through exinfo.length with cbsize covering the whole struct; on failure
  // EXPECT_EQ records it and the returned pointer is whatever createSound left.
  FMOD::Sound* Create(const std::vector<uint8_t>& bytes, FMOD_MODE mode, FMOD_SOUND_TYPE type) {
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.length = uint32_t(bytes.size());
    info.suggestedsoundtype = type;
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system_->createSound(reinterpret_cast<const char*>(bytes.data()), mode, &info, &sound),
              FMOD_OK);
    return sound;
  }
  // FMOD_CHANNEL_FREE asks for any free channel; a null return after a failed EXPECT means the
  // system was out of channels or the sound was not ready.
  FMOD::Channel* Play(FMOD::Sound* sound, bool paused = false) {
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, paused, &channel), FMOD_OK);
    return channel;
  }
  // The result is checked, so calling this on an ended channel fails the test rather than
  // returning 0 silently.
  static uint32_t PositionMs(FMOD::Channel* channel) {
    uint32_t ms = 0;
    EXPECT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
    return ms;
  }
  // Starts at true and ignores the result code, so the answer rests on isPlaying writing false for
  // an ended handle, which the header promises.
  static bool Playing(FMOD::Channel* channel) {
    bool playing = true;
    channel->isPlaying(&playing);
    return playing;
  }

  FMOD::System* system_ = nullptr;
  std::vector<std::vector<uint8_t>> data_;
};

// Every channel whose end callback fired, in order; each test that counts ends clears it first.
std::vector<FMOD_CHANNEL*> gEnded;
// An end callback that checks the handle still answers inside it, by reading back the user data
// each test sets to the address of gEnded.
FMOD_RESULT F_CALLBACK OnEnd(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, int, uint32_t,
                             void*) {
  EXPECT_EQ(type, FMOD_CHANNEL_CALLBACKTYPE_END);
  // The handle still answers inside its own end callback.
  void* user = nullptr;
  EXPECT_EQ(static_cast<FMOD::Channel*>(channel)->getUserData(&user), FMOD_OK);
  EXPECT_EQ(user, &gEnded);
  gEnded.push_back(channel);
  return FMOD_OK;
}

// init, setDSPBufferSize and setOutput are refused once the fixture's system is initialised, while
// a second, uninitialised system is used for the calls that must come first.
TEST_F(FmodTest, SettingsBeforeInitOnly) {
  EXPECT_EQ(system_->init(16, 0, nullptr), FMOD_ERR_INITIALIZED);
  EXPECT_EQ(system_->setDSPBufferSize(1024, 4), FMOD_ERR_INITIALIZED);
  EXPECT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_DSOUND), FMOD_ERR_INITIALIZED);
  FMOD::System* fresh = nullptr;
  ASSERT_EQ(FMOD_System_Create(&fresh), FMOD_OK);
  // A non-null marker, so the test can see createSound clear the out pointer on failure.
  FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(1);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  EXPECT_EQ(fresh->createSound("x", FMOD_OPENMEMORY, &info, &sound), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(sound, nullptr);
  EXPECT_EQ(fresh->update(), FMOD_ERR_UNINITIALIZED);
  // Beyond seconds of buffering, refused before anything is allocated.
  EXPECT_EQ(fresh->setDSPBufferSize(1024, 1 << 30), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(fresh->setDSPBufferSize(1u << 31, 2), FMOD_ERR_INVALID_PARAM);
  // Five buffers of 1024 frames are accepted, and the readback below shows the count reaching the
  // system along with init's channel count and flags.
  EXPECT_EQ(fresh->setDSPBufferSize(1024, 5), FMOD_OK);
  void* handle = nullptr;
  EXPECT_EQ(fresh->init(200, 0x800, &handle), FMOD_OK);
  EXPECT_EQ(fresh->getOutputHandle(&handle), FMOD_OK);
  EXPECT_NE(handle, nullptr);
  FmodSystemState s = FmodSystem();
  EXPECT_EQ(s.dspBufferCount, 5);
  EXPECT_EQ(s.maxChannels, 200);
  EXPECT_EQ(s.initFlags, 0x800u);
  EXPECT_EQ(s.outputHandle, handle);
  fresh->release();
}

// Trace: 250 ms played, 400 ms paused do not count, then 740 more give 990 ms of a 1000 ms sound
// (8000 frames at 8 kHz); 20 more put it past its end, yet only the next update ends it and calls
// back.
TEST_F(FmodTest, ChannelFollowsTheClockAndEndsOnlyInUpdate) {
  FMOD::Sound* sound = Wav(1.0);
  uint32_t length = 0;
  ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_MS), FMOD_OK);
  EXPECT_EQ(length, 1000u);
  ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_PCM), FMOD_OK);
  EXPECT_EQ(length, 8000u);
  gEnded.clear();
  FMOD::Channel* channel = Play(sound);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->setUserData(&gEnded), FMOD_OK);
  ASSERT_EQ(channel->setCallback(FMOD_CHANNEL_CALLBACKTYPE_END, OnEnd, 0), FMOD_OK);
  AdvanceClock(250);
  EXPECT_EQ(PositionMs(channel), 250u);
  ASSERT_EQ(channel->setPaused(true), FMOD_OK);
  AdvanceClock(400);
  EXPECT_EQ(PositionMs(channel), 250u);
  ASSERT_EQ(channel->setPaused(false), FMOD_OK);
  AdvanceClock(740);
  system_->update();
  EXPECT_EQ(PositionMs(channel), 990u);
  EXPECT_TRUE(Playing(channel));
  AdvanceClock(20);
  // At its end, but the end is noticed by the next update only.
  EXPECT_TRUE(Playing(channel));
  EXPECT_TRUE(gEnded.empty());
  system_->update();
  ASSERT_EQ(gEnded.size(), 1u);
  EXPECT_EQ(gEnded[0], channel);
  EXPECT_FALSE(Playing(channel));
  float volume = 1;
  // After the end every member call on the handle is refused, and the channel is gone from the
  // system's list.
  EXPECT_EQ(channel->getVolume(&volume), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->setPosition(0, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
  EXPECT_TRUE(FmodChannels().empty());
}

// Without a mix the clock ends a channel, counting the sound's frames at
// the channel's pitch: with sound at 340 units a second, a one-second 3-D
// sound moving away at 170 plays at 2/3 of its pitch, so for 1.5 s; one
// coming at 170 plays at twice it, for half a second.
TEST_F(FmodTest, TheClockCountsFramesAtTheChannelsPitch) {
  // Doppler, distance and rolloff scales of 1 keep the pitch at the plain Doppler ratio used in
  // the cases below.
  ASSERT_EQ(system_->set3DSettings(1.0f, 1.0f, 1.0f), FMOD_OK);
  const FMOD_VECTOR at{0, 0, 0.5f};
  const struct {
    float speed;  // away from the listener
    uint32_t lastsMs;
  } cases[] = {{170, 1500}, {-170, 500}, {0, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    gEnded.clear();
    // Started paused so the velocity is set before any time is counted at the wrong pitch.
    FMOD::Channel* channel = Play(Wav(1.0, FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_3D), true);
    const FMOD_VECTOR velocity{0, 0, c.speed};
    ASSERT_EQ(channel->set3DAttributes(&at, &velocity), FMOD_OK);
    channel->setUserData(&gEnded);
    channel->setCallback(FMOD_CHANNEL_CALLBACKTYPE_END, OnEnd, 0);
    channel->setPaused(false);
    AdvanceClock(c.lastsMs / 2);
    system_->update();
    // Half the wall-clock length is always half the sound, 500 ms of its own, whatever the pitch.
    EXPECT_EQ(PositionMs(channel), 500u);
    // Stopping 10 ms short of the computed end and then stepping 20 ms past it brackets the end
    // tightly in both directions.
    AdvanceClock(c.lastsMs / 2 - 10);
    system_->update();
    EXPECT_TRUE(Playing(channel));
    EXPECT_TRUE(gEnded.empty());
    AdvanceClock(20);
    system_->update();
    EXPECT_EQ(gEnded.size(), 1u);
    EXPECT_FALSE(Playing(channel));
  }
}

// A change of pitch counts from when it is made: a one-second sound played
// 900 ms at pitch 1 has 100 ms of its own left, whatever the pitch after.
// Moving away at 170 (sound at 340) it plays on at 2/3, for 150 ms; with
// the listener moving away at 170 instead, at 1/2, for 200 ms.
TEST_F(FmodTest, APitchChangeCountsFromWhenItIsMade) {
  ASSERT_EQ(system_->set3DSettings(1.0f, 1.0f, 1.0f), FMOD_OK);
  // The source sits at z = 0.5 from a listener at the origin, so a velocity of +170 on the source
  // and -170 on the listener both move them apart.
  const FMOD_VECTOR at{0, 0, 0.5f}, still{0, 0, 0}, away{0, 0, 170}, back{0, 0, -170};
  const struct {
    bool listenerMoves;
    uint32_t restMs;
  } cases[] = {{false, 150}, {true, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restMs);
    ASSERT_EQ(system_->set3DListenerAttributes(0, nullptr, &still, nullptr, nullptr), FMOD_OK);
    FMOD::Channel* channel = Play(Wav(1.0, FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_3D), true);
    ASSERT_EQ(channel->set3DAttributes(&at, &still), FMOD_OK);
    channel->setPaused(false);
    AdvanceClock(900);
    if (c.listenerMoves) {
      // Listener moving away at 170: pitch (340 - 170) / 340 = 1/2, so the remaining 100 ms lasts
      // 200 ms; the source moving away instead gives 2/3 and 150 ms.
      ASSERT_EQ(system_->set3DListenerAttributes(0, nullptr, &back, nullptr, nullptr), FMOD_OK);
    } else {
      ASSERT_EQ(channel->set3DAttributes(nullptr, &away), FMOD_OK);
    }
    // The pitch change alone moves nothing: the position still reads the 900 ms played at pitch 1.
    EXPECT_EQ(PositionMs(channel), 900u);
    AdvanceClock(c.restMs - 10);
    system_->update();
    EXPECT_TRUE(Playing(channel));
    AdvanceClock(20);
    system_->update();
    EXPECT_FALSE(Playing(channel));
  }
}

// A stopped channel's slot is reclaimed by update and handed to the next playSound; the old handle
// must be refused rather than reach the new channel.
TEST_F(FmodTest, StaleHandleOfAReusedSlotIsRefused) {
  FMOD::Sound* sound = Wav();
  FMOD::Channel* first = Play(sound);
  ASSERT_EQ(first->stop(), FMOD_OK);
  EXPECT_FALSE(Playing(first));
  system_->update();
  FMOD::Channel* second = Play(sound);
  ASSERT_NE(second, first);
  EXPECT_EQ(first->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(second->setVolume(0.5f), FMOD_OK);
  // A default-constructed handle names no system, so it is refused like a stale one.
  FMOD::Channel unbound;
  EXPECT_EQ(unbound.stop(), FMOD_ERR_INVALID_HANDLE);
  // Only the second channel is listed, with the volume set through it and not through the stale
  // handle.
  ASSERT_EQ(FmodChannels().size(), 1u);
  EXPECT_FLOAT_EQ(FmodChannels()[0].volume, 0.5f);
}

// stop only marks the channel ended; its callback waits for update. Releasing the sound first
// drops that pending callback, so b never calls back.
TEST_F(FmodTest, StopCallsBackInUpdateButReleaseDropsTheCallback) {
  gEnded.clear();
  FMOD::Sound* sound = Ogg(2.0, FMOD_OPENMEMORY | FMOD_CREATESTREAM | FMOD_LOOP_NORMAL);
  FMOD::Channel* a = Play(sound);
  a->setUserData(&gEnded);
  a->setCallback(FMOD_CHANNEL_CALLBACKTYPE_END, OnEnd, 0);
  a->stop();
  EXPECT_TRUE(gEnded.empty());
  system_->update();
  EXPECT_EQ(gEnded.size(), 1u);

  FMOD::Channel* b = Play(sound);
  b->setUserData(&gEnded);
  b->setCallback(FMOD_CHANNEL_CALLBACKTYPE_END, OnEnd, 0);
  b->stop();
  ASSERT_EQ(sound->release(), FMOD_OK);
  system_->update();
  EXPECT_EQ(gEnded.size(), 1u);
  EXPECT_EQ(b->stop(), FMOD_ERR_INVALID_HANDLE);
  // Both the release and the reclaiming of b leave the system with no sounds.
  EXPECT_EQ(FmodSystem().sounds, 0);
}

// 12 steps of 100 ms give 1200 ms on a 500 ms loop: 1200 mod 500 = 200 ms, with 1 ms allowed for
// rounding to frames.
TEST_F(FmodTest, LoopingStreamDecodesOnAndWraps) {
  FMOD::Sound* sound = Ogg(0.5, FMOD_OPENMEMORY | FMOD_CREATESTREAM | FMOD_2D | FMOD_LOOP_NORMAL);
  FMOD::Channel* channel = Play(sound);
  for (int i = 0; i < 12; ++i) {
    AdvanceClock(100);
    system_->update();
  }
  EXPECT_TRUE(Playing(channel));
  EXPECT_NEAR(PositionMs(channel), 200u, 1u);
  // A stream has one read position: playing it again ends the first channel.
  FMOD::Channel* again = Play(sound);
  system_->update();
  EXPECT_FALSE(Playing(channel));
  EXPECT_TRUE(Playing(again));
}

// A 22050 Hz stereo OGG stream played paused, so positions hold still while they are set and read.
TEST_F(FmodTest, SetPositionInAllUnitsAndOutside) {
  FMOD::Sound* sound = Ogg(1.0, FMOD_OPENMEMORY | FMOD_CREATESTREAM);
  FMOD::Channel* channel = Play(sound, true);
  ASSERT_EQ(channel->setPosition(500, FMOD_TIMEUNIT_MS), FMOD_OK);
  uint32_t pcm = 0;
  ASSERT_EQ(channel->getPosition(&pcm, FMOD_TIMEUNIT_PCM), FMOD_OK);
  // 500 ms at 22050 Hz is 11025 frames.
  EXPECT_EQ(pcm, 11025u);
  // Stereo 16-bit frames are 4 bytes, so 8820 bytes are 2205 frames, 100 ms.
  ASSERT_EQ(channel->setPosition(4 * 2205, FMOD_TIMEUNIT_PCMBYTES), FMOD_OK);
  EXPECT_EQ(PositionMs(channel), 100u);
  // The sound lasts 1000 ms, so 1001 ms is past its end and refused, leaving the position at 100
  // ms.
  EXPECT_EQ(channel->setPosition(1001, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_POSITION);
  channel->setPaused(false);
  // From 100 ms, 950 ms more reach 1050 ms, beyond the end of a non-looping stream.
  AdvanceClock(950);
  system_->update();
  EXPECT_FALSE(Playing(channel));
}

// The audible volume is the product of channel, group and master: 0.5 * 0.5 * 0.8 = 0.2. The
// master group cannot be released; releasing the named group moves its channel to the master,
// giving 0.5 * 0.8 = 0.4.
TEST_F(FmodTest, GroupVolumesMultiply) {
  FMOD::ChannelGroup* master = nullptr;
  FMOD::ChannelGroup* group = nullptr;
  ASSERT_EQ(system_->getMasterChannelGroup(&master), FMOD_OK);
  ASSERT_EQ(system_->createChannelGroup("3", &group), FMOD_OK);
  FMOD::Channel* channel = Play(Wav());
  channel->setVolume(0.5f);
  channel->setChannelGroup(group);
  group->setVolume(0.5f);
  master->setVolume(0.8f);
  auto channels = FmodChannels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].group, "3");
  EXPECT_FLOAT_EQ(channels[0].audibleVolume, 0.2f);
  EXPECT_EQ(master->release(), FMOD_ERR_INVALID_PARAM);
  ASSERT_EQ(group->release(), FMOD_OK);
  channels = FmodChannels();
  EXPECT_EQ(channels[0].group, "master");
  EXPECT_FLOAT_EQ(channels[0].audibleVolume, 0.4f);
}

// Another system's group would be mixed here after its own system freed it.
TEST_F(FmodTest, AChannelTakesOnlyAGroupOfItsOwnSystem) {
  FMOD::Channel* channel = Play(Wav());
  FMOD::System* other = nullptr;
  ASSERT_EQ(FMOD_System_Create(&other), FMOD_OK);
  ASSERT_EQ(other->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::ChannelGroup* foreign = nullptr;
  ASSERT_EQ(other->createChannelGroup("foreign", &foreign), FMOD_OK);
  EXPECT_EQ(channel->setChannelGroup(foreign), FMOD_ERR_INVALID_PARAM);
  // Releasing the other system must leave this channel untouched, still on its own master.
  other->release();
  auto channels = FmodChannels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].group, "master");
}

// With opens set to take two updates, a good stream stays loading after one and is ready after the
// second; the bad sample settles in the same updates with a format error.
TEST_F(FmodTest, NonBlockingOpenSettlesInUpdate) {
  SetFmodOpenUpdates(2);
  FMOD::Sound* good = Ogg(0.3, FMOD_OPENMEMORY | FMOD_CREATESTREAM | FMOD_NONBLOCKING);
  std::vector<uint8_t> junk(300, 0x55);
  FMOD::Sound* bad = Create(junk, FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_NONBLOCKING,
                            FMOD_SOUND_TYPE_WAV);
  // Overwriting the caller's bytes after createSound must not change what the sample decodes.
  junk.assign(junk.size(), 0);  // a sample keeps its own copy while it opens
  FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
  ASSERT_EQ(good->getOpenState(&state, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(state, FMOD_OPENSTATE_LOADING);
  // A non-null marker, so the test sees playSound clear the channel pointer when it refuses a
  // loading sound.
  FMOD::Channel* channel = reinterpret_cast<FMOD::Channel*>(&state);
  EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, good, false, &channel), FMOD_ERR_NOTREADY);
  EXPECT_EQ(channel, nullptr);
  system_->update();
  good->getOpenState(&state, nullptr, nullptr);
  EXPECT_EQ(state, FMOD_OPENSTATE_LOADING);
  system_->update();
  EXPECT_EQ(good->getOpenState(&state, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(state, FMOD_OPENSTATE_READY);
  EXPECT_EQ(bad->getOpenState(&state, nullptr, nullptr), FMOD_ERR_FORMAT);
  EXPECT_EQ(state, FMOD_OPENSTATE_ERROR);
  EXPECT_NE(Play(good), nullptr);
}

// A stream of junk fails at once with a format error and a null sound; an exinfo whose cbsize ends
// before length is refused; an injected failure of createSound comes back as its own code.
TEST_F(FmodTest, BlockingOpenOfBadDataFails) {
  std::vector<uint8_t> junk(64, 0x11);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(junk.size());
  FMOD::Sound* sound = nullptr;
  EXPECT_EQ(system_->createSound(reinterpret_cast<const char*>(junk.data()),
                                 FMOD_OPENMEMORY | FMOD_CREATESTREAM, &info, &sound),
            FMOD_ERR_FORMAT);
  EXPECT_EQ(sound, nullptr);
  info.cbsize = 4;  // too small to carry the length
  EXPECT_EQ(system_->createSound(reinterpret_cast<const char*>(junk.data()), FMOD_OPENMEMORY,
                                 &info, &sound),
            FMOD_ERR_INVALID_PARAM);
  FailFmodCall("createSound", FMOD_ERR_MEMORY);
  info.cbsize = sizeof info;
  EXPECT_EQ(system_->createSound(reinterpret_cast<const char*>(junk.data()), FMOD_OPENMEMORY,
                                 &info, &sound),
            FMOD_ERR_MEMORY);
}

// Sets the granule position of an OGG file's last page, with its checksum.
void SetLastGranule(std::vector<uint8_t>& file, uint64_t granule) {
  // Finds the last occurrence of the Ogg capture pattern, which the assertion below requires to be
  // the start of the final page.
  size_t page = 0;
  for (size_t at = 0; at + 27 <= file.size(); ++at)
    if (file[at] == 'O' && file[at + 1] == 'g' && file[at + 2] == 'g' && file[at + 3] == 'S') page = at;
  // The 64-bit granule position sits at byte 6 of the page header, least significant byte first.
  for (int i = 0; i < 8; ++i) file[page + 6 + size_t(i)] = uint8_t(granule >> (8 * i));
  // A page is a 27-byte header, a segment table whose length is byte 26, then a body whose length
  // is the sum of that table's entries.
  size_t length = 27 + file[page + 26];
  for (size_t i = 0; i < file[page + 26]; ++i) length += file[page + 27 + i];
  ASSERT_EQ(page + length, file.size());
  // The checksum field, bytes 22 to 25, is zero while the page's CRC-32 is computed, as the Ogg
  // page format requires.
  for (int i = 0; i < 4; ++i) file[page + 22 + size_t(i)] = 0;
  uint32_t crc = 0;
  // Most-significant-bit-first CRC with a zero start and no final inversion, then stored least
  // significant byte first.
  for (size_t i = page; i < page + length; ++i) {
    crc ^= uint32_t(file[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) file[page + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
}

// Three seconds at 22050 Hz are 66150 frames; the decoded length may run up to 4096 frames over,
// since the last packet is no longer trimmed to the falsified granule.
TEST_F(FmodTest, SampleBuffersHoldWhatDecodesNotWhatTheHeaderClaims) {
  // Three seconds (two pages of audio, so that the claim is not measured
  // from the same page) that claim 2^40 frames: sized by the claim, the
  // buffer would take terabytes before a frame was decoded.
  std::vector<uint8_t> tall = EncodeOgg(MakeTone(3.0, 22050, 2, 300), 22050, 2);
  SetLastGranule(tall, uint64_t(1) << 40);
  data_.push_back(tall);
  FMOD::Sound* claimed = Create(data_.back(), FMOD_OPENMEMORY | FMOD_CREATESAMPLE, FMOD_SOUND_TYPE_OGGVORBIS);
  ASSERT_NE(claimed, nullptr);
  uint32_t frames = 0;
  EXPECT_EQ(claimed->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
  // All that decodes: the last packet is no longer cut at the true end.
  EXPECT_GE(frames, 66150u);
  EXPECT_LE(frames, 66150u + 4096u);
  claimed->release();

  // A minute of silence packs far more frames into a byte than a tone: the
  // buffer grows to take them all.
  std::vector<uint8_t> quiet = EncodeOgg(MakeTone(60.0, 22050, 2, 0), 22050, 2);
  // More than 64 frames per encoded byte: 60 s at 22050 Hz is 1323000 frames, and every one must
  // be kept.
  ASSERT_GT(1323000 / quiet.size(), 64u) << "silence should pack tighter than the first guess";
  data_.push_back(quiet);
  FMOD::Sound* silence = Create(data_.back(), FMOD_OPENMEMORY | FMOD_CREATESAMPLE, FMOD_SOUND_TYPE_OGGVORBIS);
  ASSERT_NE(silence, nullptr);
  EXPECT_EQ(silence->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
  EXPECT_EQ(frames, 1323000u);
  silence->release();
}

// 3-D calls on a 2-D sound are refused with FMOD_ERR_NEEDS3D; a minimum distance of 0 is refused;
// an unset velocity reads back as zero; listener index 4 is refused.
TEST_F(FmodTest, ThreeDAttributesAndListenerAreKept) {
  FMOD::Channel* flat = Play(Wav());
  FMOD_VECTOR at{1, 2, 3};
  EXPECT_EQ(flat->set3DAttributes(&at, nullptr), FMOD_ERR_NEEDS3D);
  FMOD::Channel* spatial = Play(Wav(1.0, FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_3D));
  ASSERT_EQ(spatial->set3DAttributes(&at, nullptr), FMOD_OK);
  ASSERT_EQ(spatial->set3DMinMaxDistance(50, 900), FMOD_OK);
  EXPECT_EQ(spatial->set3DMinMaxDistance(0, 900), FMOD_ERR_INVALID_PARAM);
  FMOD_VECTOR got{}, velocity{9, 9, 9};
  float lo = 0, hi = 0;
  ASSERT_EQ(spatial->get3DAttributes(&got, &velocity), FMOD_OK);
  ASSERT_EQ(spatial->get3DMinMaxDistance(&lo, &hi), FMOD_OK);
  EXPECT_EQ(got.z, 3.0f);
  EXPECT_EQ(velocity.x, 0.0f);
  EXPECT_EQ(lo, 50.0f);
  EXPECT_EQ(hi, 900.0f);
  FMOD_VECTOR pos{10, 0, 5}, fwd{1, 0, 0}, up{0, 1, 0};
  ASSERT_EQ(system_->set3DListenerAttributes(0, &pos, nullptr, &fwd, &up), FMOD_OK);
  EXPECT_EQ(system_->set3DListenerAttributes(4, &pos, nullptr, &fwd, &up), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(FmodSystem().listenerPosition.x, 10.0f);
  EXPECT_EQ(FmodSystem().listenerForward.x, 1.0f);
}

// Each unit type has a fixed parameter count, and indices outside 0 to count - 1 are refused in
// both directions, as is an unknown type.
TEST_F(FmodTest, DspUnitsKeepTheirParameters) {
  const struct {
    FMOD_DSP_TYPE type;
    int params;
  } kinds[] = {{FMOD_DSP_TYPE_LOWPASS, 2}, {FMOD_DSP_TYPE_HIGHPASS, 2}, {FMOD_DSP_TYPE_FLANGE, 4},
               {FMOD_DSP_TYPE_ECHO, 5},    {FMOD_DSP_TYPE_CHORUS, 7},   {FMOD_DSP_TYPE_REVERB, 6}};
  for (const auto& kind : kinds) {
    FMOD::DSP* dsp = nullptr;
    ASSERT_EQ(system_->createDSPByType(kind.type, &dsp), FMOD_OK);
    int count = 0;
    dsp->getNumParameters(&count);
    EXPECT_EQ(count, kind.params);
    EXPECT_EQ(dsp->setParameter(count, 1.0f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(dsp->setParameter(-1, 1.0f), FMOD_ERR_INVALID_PARAM);
    dsp->release();
  }
  FMOD::DSP* dsp = nullptr;
  EXPECT_EQ(system_->createDSPByType(FMOD_DSP_TYPE(99), &dsp), FMOD_ERR_INVALID_PARAM);
  FMOD::ChannelGroup* group = nullptr;
  system_->createChannelGroup("4", &group);
  ASSERT_EQ(system_->createDSPByType(FMOD_DSP_TYPE_HIGHPASS, &dsp), FMOD_OK);
  EXPECT_EQ(dsp->setParameter(0, 1200.0f), FMOD_OK);
  EXPECT_EQ(dsp->setParameter(1, 8.0f), FMOD_OK);
  // 11 is outside the range of the highpass unit's second parameter, while 8 is inside it, so the
  // stored value stays 8.
  EXPECT_EQ(dsp->setParameter(1, 11.0f), FMOD_ERR_INVALID_PARAM);
  group->addDSP(dsp, nullptr);
  dsp->setActive(true);
  auto dsps = FmodDsps();
  ASSERT_EQ(dsps.size(), 1u);
  EXPECT_EQ(dsps[0].group, "4");
  EXPECT_EQ(dsps[0].params, (std::vector<float>{1200.0f, 8.0f}));
  EXPECT_TRUE(dsps[0].active);
  // remove detaches the unit from its group but keeps it; releasing a group the unit rejoined
  // detaches it the same way.
  dsp->remove();
  EXPECT_EQ(FmodDsps()[0].group, "");
  group->addDSP(dsp, nullptr);
  group->release();  // the unit stays, on no group
  EXPECT_EQ(FmodDsps()[0].group, "");
}

TEST_F(FmodTest, GeometryIsKeptUntilReleased) {
  // Blocks of 0, 1 and 40 walls must each load whole, with the loaded size matching the block's
  // byte count.
  for (int walls : {0, 1, 40}) {
    testkit::GeometryBlock source;
    for (int i = 0; i < walls; ++i) source.polygons.push_back(testkit::GeometryWall(0, 0, 1, float(i), 0, 1, 1, 1, true));
    std::vector<uint8_t> block = testkit::BuildGeometryBlock(source);
    const int size = int(block.size());
    FMOD::Geometry* geometry = nullptr;
    ASSERT_EQ(system_->loadGeometry(block.data(), size, &geometry), FMOD_OK);
    EXPECT_EQ(FmodSystem().lastGeometrySize, size_t(size));
    EXPECT_EQ(geometry->setActive(false), FMOD_OK);
    EXPECT_EQ(geometry->release(), FMOD_OK);
  }
  FMOD::Geometry* geometry = nullptr;
  // An empty block loads; a negative size is refused. The empty one is never released, so it stays
  // counted until TearDown releases the system.
  EXPECT_EQ(system_->loadGeometry(nullptr, 0, &geometry), FMOD_OK);
  EXPECT_EQ(system_->loadGeometry(nullptr, -1, &geometry), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(FmodSystem().geometries, 1);  // freed with the system
}

// SetUp made the system with 16 channels, so sixteen one-second plays leave none free for a
// seventeenth, and the out pointer is cleared.
TEST_F(FmodTest, RunsOutOfChannelsCleanly) {
  FMOD::Sound* sound = Wav();
  for (int i = 0; i < 16; ++i) Play(sound);
  FMOD::Channel* channel = nullptr;
  EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_ERR_CHANNEL_ALLOC);
  EXPECT_EQ(channel, nullptr);
}

// The launcher's calls: C handles over the same objects, a looping stream
// and one-shot sounds on five channels, never updated.
TEST_F(FmodTest, CCallsAndChannelsFreedWithoutAnUpdate) {
  FMOD::System* c = nullptr;
  ASSERT_EQ(FMOD_System_Create(&c), FMOD_OK);
  // A second init on the same system is refused.
  EXPECT_EQ(FMOD_System_Init(c, 5, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  EXPECT_EQ(FMOD_System_Init(c, 5, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
  data_.push_back(EncodeOgg(MakeTone(2.0, 22050, 2, 300), 22050, 2));
  data_.push_back(EncodeWav(MakeTone(0.1, 8000, 1, 500), 8000, 1));
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(data_[0].size());
  FMOD_SOUND* music = nullptr;
  // 0x80A is FMOD_OPENMEMORY | FMOD_2D | FMOD_LOOP_NORMAL, and CreateStream adds
  // FMOD_CREATESTREAM, so the music is a looping stream as the checks below require.
  ASSERT_EQ(FMOD_System_CreateStream(c, reinterpret_cast<const char*>(data_[0].data()), 0x80A, &info, &music),
            FMOD_OK);
  info.length = uint32_t(data_[1].size());
  FMOD_SOUND* click = nullptr;
  // 0x808 is FMOD_OPENMEMORY | FMOD_2D: a 100 ms one-shot click.
  ASSERT_EQ(FMOD_System_CreateSound(c, reinterpret_cast<const char*>(data_[1].data()), 0x808, &info, &click),
            FMOD_OK);
  FMOD_CHANNEL* channel = nullptr;
  ASSERT_EQ(FMOD_System_PlaySound(c, FMOD_CHANNEL_FREE, music, 0, &channel), FMOD_OK);
  EXPECT_EQ(FMOD_Channel_SetPriority(channel, 1), FMOD_OK);
  // Priorities run from 0 to 256, so 257 is refused and the channel keeps priority 1.
  EXPECT_EQ(FMOD_Channel_SetPriority(channel, 257), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(FMOD_Channel_SetPriority(nullptr, 1), FMOD_ERR_INVALID_HANDLE);
  std::vector<FmodChannelState> channels = FmodChannels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_TRUE(channels[0].stream);
  EXPECT_TRUE(channels[0].loop);
  EXPECT_EQ(channels[0].priority, 1);
  EXPECT_EQ(channels[0].sound, static_cast<FMOD::Sound*>(music));
  // Four clicks fill the channels; while they play a fifth finds none.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FMOD_System_PlaySound(c, FMOD_CHANNEL_FREE, click, 0, nullptr), FMOD_OK);
  EXPECT_EQ(FMOD_System_PlaySound(c, FMOD_CHANNEL_FREE, click, 0, nullptr), FMOD_ERR_CHANNEL_ALLOC);
  // Once played out, a click's channel is free again; the music keeps its own.
  AdvanceClock(200);
  EXPECT_EQ(FMOD_System_PlaySound(c, FMOD_CHANNEL_FREE, click, 0, nullptr), FMOD_OK);
  channels = FmodChannels();
  ASSERT_EQ(channels.size(), 5u);
  EXPECT_EQ(channels[0].sound, static_cast<FMOD::Sound*>(music));
  EXPECT_EQ(c->release(), FMOD_OK);
}

TEST_F(FmodTest, InjectedFailuresAreSharedSettings) {
  // The injected failure is stored as the setting fmod_fail_System_Create holding the result's
  // number, so every layer reading the settings sees it.
  FailFmodCall("System_Create", FMOD_ERR_OUTPUT_INIT);
  FMOD::System* other = nullptr;
  EXPECT_EQ(FMOD_System_Create(&other), FMOD_ERR_OUTPUT_INIT);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(GetSetting("fmod_fail_System_Create"), std::to_string(int(FMOD_ERR_OUTPUT_INIT)));
  EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_OUTPUT_INIT), "The sound output could not be started.");
  // A code outside the enum gets the generic text rather than failing.
  EXPECT_STREQ(FMOD_ErrorString(FMOD_RESULT(-5)), "Unknown error.");
}

}  // namespace
