// The mix as a listener would hear it, read from the test sink.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <thread>

#include "platform/fmod/fmod.h"
#include "platform/fmod/internal.h"
#include "platform/fmod/pcm_stream.h"
#include "platform/fmod/test_audio.h"
#include "platform/fmod/testing.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace {

using namespace platform::testing;

constexpr int kRate = 44100;

// Bytes of WAV data and the extra information that opens them.
struct Wav {
  std::vector<uint8_t> bytes;
  FMOD_CREATESOUNDEXINFO info{};
  explicit Wav(std::vector<uint8_t> data) : bytes(std::move(data)) {
    info.cbsize = sizeof info;
    info.length = uint32_t(bytes.size());
  }
  FMOD_RESULT Create(FMOD::System* system, FMOD::Sound** sound, FMOD_MODE mode = FMOD_OPENMEMORY) {
    return system->createSound(reinterpret_cast<const char*>(bytes.data()), mode, &info, sound);
  }
};

class MixerTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ResetFmod();
    TakeClock(5000);
    RecordFmodMix(true);
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    ASSERT_EQ(system_->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  }
  void TearDown() override {
    if (system_) system_->release();
    ResetFmod();
    PlatformTest::TearDown();
  }

  FMOD::Sound* Sample(const std::vector<int16_t>& pcm, int rate, int channels, FMOD_MODE extra = 0) {
    data_.push_back(EncodeWav(pcm, rate, channels));
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.length = uint32_t(data_.back().size());
    info.suggestedsoundtype = FMOD_SOUND_TYPE_WAV;
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system_->createSound(reinterpret_cast<const char*>(data_.back().data()),
                                   FMOD_OPENMEMORY | FMOD_CREATESAMPLE | extra, &info, &sound),
              FMOD_OK);
    return sound;
  }
  FMOD::Channel* Play(FMOD::Sound* sound, FMOD::ChannelGroup* group = nullptr) {
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    if (group) channel->setChannelGroup(group);
    return channel;
  }
  void Run(uint32_t ms) {
    AdvanceClock(ms);
    system_->update();
  }
  // Root mean square of one side of the mix over frames [from, to).
  static double Rms(const std::vector<int16_t>& mix, size_t from, size_t to, int side) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(mix[2 * i + side]) * mix[2 * i + side];
    return std::sqrt(sum / double(to - from));
  }

  FMOD::System* system_ = nullptr;
  std::vector<std::vector<uint8_t>> data_;
};

TEST_F(MixerTest, VolumeAndPanGiveTheSampleValuesOfTheBalanceLaw) {
  // A mono sample holding 16000 at the mix rate, so no resampling blurs it.
  std::vector<int16_t> level(kRate, 16000);
  const FMOD_VECTOR forward{0, 0, 1}, up{0, 1, 0}, origin{0, 0, 0};
  ASSERT_EQ(system_->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), FMOD_OK);
  const struct {
    bool spatial;
    FMOD_VECTOR at;
    int left, right;
  } cases[] = {
      // 2-D: both sides at 16000 x 0.5.
      {false, {}, 8000, 8000},
      // Left of the listener, inside the minimum distance (1): the left side
      // at 16000 x 0.5, the right at (1 - 1) of it.
      {true, {-0.5f, 0, 0}, 8000, 0},
      // The same on the right.
      {true, {0.5f, 0, 0}, 0, 8000},
      // Ahead and to the left at 45 degrees, 3 x sqrt(2) = 4.2426 away:
      // level 1 / (1 + 3.2426) = 0.23570; pan -0.70711;
      // left 16000 x 0.5 x 0.23570 = 1885.6; right x (1 - 0.70711) = 552.3.
      {true, {-3, 0, 3}, 1886, 552},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left * 100000 + c.right);
    FMOD::Sound* sound = Sample(level, kRate, 1, c.spatial ? FMOD_3D : FMOD_2D);
    FMOD::Channel* channel = Play(sound);
    channel->setVolume(0.5f);
    if (c.spatial) {
      ASSERT_EQ(channel->set3DAttributes(&c.at, nullptr), FMOD_OK);
    }
    channel->setPaused(false);
    ClearFmodMix();
    Run(100);
    std::vector<int16_t> mix = FmodMix();
    ASSERT_EQ(mix.size(), size_t(kRate / 10 * 2));
    for (size_t frame : {size_t(0), size_t(1000), size_t(4409)}) {
      EXPECT_NEAR(mix[2 * frame], c.left, 1) << frame;
      EXPECT_NEAR(mix[2 * frame + 1], c.right, 1) << frame;
    }
    channel->stop();
    sound->release();
    Run(0);
  }
}

TEST_F(MixerTest, GroupAndMasterVolumesScaleTheChannel) {
  std::vector<int16_t> level(kRate, 16000);
  FMOD::ChannelGroup* group = nullptr;
  ASSERT_EQ(system_->createChannelGroup("0", &group), FMOD_OK);
  FMOD::ChannelGroup* master = nullptr;
  system_->getMasterChannelGroup(&master);
  group->setVolume(0.5f);
  master->setVolume(0.5f);
  FMOD::Channel* channel = Play(Sample(level, kRate, 1), group);
  channel->setPaused(false);
  Run(10);
  std::vector<int16_t> mix = FmodMix();
  ASSERT_FALSE(mix.empty());
  EXPECT_NEAR(mix[0], 4000, 1);
}

TEST_F(MixerTest, ResamplesToTheMixRateAndEndsWithTheSample) {
  // One second at 8 kHz of a 500 Hz tone lasts one second of the mix too.
  FMOD::Channel* channel = Play(Sample(MakeTone(1.0, 8000, 1, 500), 8000, 1));
  channel->setPaused(false);
  for (int i = 0; i < 12; ++i) Run(100);
  std::vector<int16_t> mix = FmodMix();
  ASSERT_EQ(mix.size(), size_t(kRate * 12 / 10 * 2));
  // The tone's level (12000 peak) throughout, silence after.
  EXPECT_NEAR(Rms(mix, 1000, kRate - 1000, 0), 12000 / std::sqrt(2.0), 200);
  EXPECT_EQ(Rms(mix, kRate + 10, kRate * 12 / 10, 0), 0);
  // Still at 500 Hz: one period is 88.2 mix frames, so the sign changes
  // about 1000 times in the first second.
  int crossings = 0;
  for (size_t i = 1; i < size_t(kRate); ++i) crossings += (mix[2 * i] >= 0) != (mix[2 * i - 2] >= 0);
  EXPECT_NEAR(crossings, 1000, 4);
}

TEST_F(MixerTest, AStreamIsMixedFromItsDecoderAndLoops) {
  data_.push_back(EncodeOgg(MakeTone(0.5, 22050, 2, 300), 22050, 2));
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(data_.back().size());
  info.suggestedsoundtype = FMOD_SOUND_TYPE_OGGVORBIS;
  FMOD::Sound* stream = nullptr;
  ASSERT_EQ(system_->createSound(reinterpret_cast<const char*>(data_.back().data()),
                                 FMOD_OPENMEMORY | FMOD_CREATESTREAM | FMOD_LOOP_NORMAL, &info, &stream),
            FMOD_OK);
  FMOD::Channel* channel = Play(stream);
  channel->setPaused(false);
  for (int i = 0; i < 15; ++i) Run(100);  // three times round
  std::vector<int16_t> mix = FmodMix();
  ASSERT_EQ(mix.size(), size_t(kRate * 3 / 2 * 2));
  for (int side : {0, 1})
    for (size_t part = 0; part < 3; ++part)
      EXPECT_NEAR(Rms(mix, part * kRate / 2 + 500, (part + 1) * kRate / 2 - 500, side), 12000 / std::sqrt(2.0),
                  600)
          << part;
  bool playing = false;
  channel->isPlaying(&playing);
  EXPECT_TRUE(playing);
}

// The filter start-up puts on group 4, against the same tone on group 0.
TEST_F(MixerTest, HighPassOnAGroupWeakensALowToneThereOnly) {
  FMOD::ChannelGroup* plain = nullptr;
  FMOD::ChannelGroup* filtered = nullptr;
  system_->createChannelGroup("0", &plain);
  system_->createChannelGroup("4", &filtered);
  FMOD::DSP* dsp = nullptr;
  ASSERT_EQ(system_->createDSPByType(FMOD_DSP_TYPE_HIGHPASS, &dsp), FMOD_OK);
  dsp->setParameter(0, 1200.0f);
  dsp->setParameter(1, 8.0f);
  filtered->addDSP(dsp, nullptr);
  dsp->setActive(true);
  const struct {
    FMOD::ChannelGroup* group;
    double hertz;
    double low, high;  // of the tone's own level
  } cases[] = {
      {plain, 200, 0.99, 1.01},
      // A second-order high-pass passes (200/1200)^2 / (1 - (200/1200)^2) of 200 Hz: 2.9 %.
      {filtered, 200, 0.0, 0.05},
      // Well above the cutoff the tone goes through.
      {filtered, 6000, 0.9, 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hertz);
    FMOD::Sound* sound = Sample(MakeTone(1.0, kRate, 1, c.hertz), kRate, 1);
    FMOD::Channel* channel = Play(sound, c.group);
    channel->setPaused(false);
    ClearFmodMix();
    Run(500);
    std::vector<int16_t> mix = FmodMix();
    // After the filter has settled.
    double ratio = Rms(mix, kRate / 10, kRate / 2, 0) / (12000 / std::sqrt(2.0));
    EXPECT_GE(ratio, c.low);
    EXPECT_LE(ratio, c.high);
    channel->stop();
    Run(0);
    sound->release();
  }
}

TEST_F(MixerTest, EchoRepeatsAfterItsDelayAndDecays) {
  FMOD::ChannelGroup* group = nullptr;
  system_->createChannelGroup("1", &group);
  FMOD::DSP* echo = nullptr;
  ASSERT_EQ(system_->createDSPByType(FMOD_DSP_TYPE_ECHO, &echo), FMOD_OK);
  echo->setParameter(0, 100.0f);  // ms
  echo->setParameter(1, 0.5f);    // decay
  echo->setParameter(3, 1.0f);    // dry
  echo->setParameter(4, 1.0f);    // wet
  group->addDSP(echo, nullptr);
  echo->setActive(true);
  // 10 ms at 16000, then silence.
  std::vector<int16_t> click(kRate / 2, 0);
  std::fill_n(click.begin(), kRate / 100, 16000);
  Play(Sample(click, kRate, 1), group)->setPaused(false);
  Run(400);
  std::vector<int16_t> mix = FmodMix();
  ASSERT_EQ(mix.size(), size_t(kRate * 4 / 10 * 2));
  size_t delay = kRate / 10;
  EXPECT_NEAR(mix[2 * 200], 16000, 2);                   // dry
  EXPECT_EQ(mix[2 * (delay - 10)], 0);                   // nothing before the echo
  EXPECT_NEAR(mix[2 * (delay + 200)], 16000, 2);         // first echo
  EXPECT_NEAR(mix[2 * (2 * delay + 200)], 8000, 2);      // then half
  EXPECT_NEAR(mix[2 * (3 * delay + 200) + 1], 4000, 2);  // and half again, on both sides
}

TEST_F(MixerTest, EveryEffectUnitKeepsTheMixFiniteAndAudible) {
  for (FMOD_DSP_TYPE type : {FMOD_DSP_TYPE_LOWPASS, FMOD_DSP_TYPE_HIGHPASS, FMOD_DSP_TYPE_ECHO,
                             FMOD_DSP_TYPE_FLANGE, FMOD_DSP_TYPE_CHORUS, FMOD_DSP_TYPE_REVERB}) {
    SCOPED_TRACE(int(type));
    FMOD::ChannelGroup* group = nullptr;
    system_->createChannelGroup("g", &group);
    FMOD::DSP* dsp = nullptr;
    ASSERT_EQ(system_->createDSPByType(type, &dsp), FMOD_OK);
    group->addDSP(dsp, nullptr);
    dsp->setActive(true);
    // A 440 Hz tone: the filters' cutoffs are put either side of it.
    if (type == FMOD_DSP_TYPE_HIGHPASS) dsp->setParameter(0, 100.0f);
    FMOD::Sound* sound = Sample(MakeTone(1.0, 22050, 2, 440), 22050, 2);
    FMOD::Channel* channel = Play(sound, group);
    channel->setPaused(false);
    ClearFmodMix();
    Run(300);
    // Echo and chorus at their longest delays.
    if (type == FMOD_DSP_TYPE_ECHO) dsp->setParameter(0, 5000.0f);
    if (type == FMOD_DSP_TYPE_CHORUS) dsp->setParameter(4, 100.0f);
    Run(300);
    std::vector<int16_t> mix = FmodMix();
    double rms = Rms(mix, 0, mix.size() / 2, 0);
    EXPECT_GT(rms, 100);
    EXPECT_LT(rms, 20000);
    channel->stop();
    Run(0);
    sound->release();
    dsp->release();
    group->release();
  }
}

TEST_F(MixerTest, PausedAndStoppedChannelsAreSilent) {
  std::vector<int16_t> level(kRate, 16000);
  FMOD::Channel* channel = Play(Sample(level, kRate, 1));
  Run(50);
  channel->setPaused(false);
  Run(50);
  channel->stop();
  Run(50);
  std::vector<int16_t> mix = FmodMix();
  size_t third = kRate / 20;
  ASSERT_EQ(mix.size(), 3 * third * 2);
  EXPECT_EQ(Rms(mix, 0, third, 0), 0);
  EXPECT_NEAR(Rms(mix, third, 2 * third, 0), 16000, 1);
  EXPECT_EQ(Rms(mix, 2 * third, 3 * third, 1), 0);
}

// With the distance factor of a game in centimetres, a sound made after it
// is set has a minimum distance of one metre: two metres away, the inverse
// rolloff gives half its level (100 / (100 + 1 x 100)). One made before
// keeps the old factor's minimum of 1 unit: 1 / (1 + 199).
TEST_F(MixerTest, DistanceFactorSetsTheMinimumDistanceOfSoundsMadeAfterIt) {
  std::vector<int16_t> level(kRate, 16000);
  const FMOD_VECTOR forward{0, 0, 1}, up{0, 1, 0}, origin{0, 0, 0}, ahead{0, 0, 200};
  ASSERT_EQ(system_->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), FMOD_OK);
  FMOD::Sound* before = Sample(level, kRate, 1, FMOD_3D);
  ASSERT_EQ(system_->set3DSettings(1.0f, 100.0f, 1.0f), FMOD_OK);
  FMOD::Sound* after = Sample(level, kRate, 1, FMOD_3D);
  const struct {
    FMOD::Sound* sound;
    float minDistance, maxDistance;
    int heard;
  } cases[] = {{before, 1, 10000, 80}, {after, 100, 1000000, 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heard);
    FMOD::Channel* channel = Play(c.sound);
    ASSERT_EQ(channel->set3DAttributes(&ahead, nullptr), FMOD_OK);
    float lo = 0, hi = 0;
    ASSERT_EQ(channel->get3DMinMaxDistance(&lo, &hi), FMOD_OK);
    EXPECT_EQ(lo, c.minDistance);
    EXPECT_EQ(hi, c.maxDistance);
    channel->setPaused(false);
    ClearFmodMix();
    Run(10);
    std::vector<int16_t> mix = FmodMix();
    ASSERT_EQ(mix.size(), size_t(kRate / 100 * 2));
    EXPECT_NEAR(mix[200], c.heard, 1);
    EXPECT_NEAR(mix[201], c.heard, 1);
    channel->stop();
    Run(0);
  }
}

// A 1 kHz tone with a distance factor of 100 units a metre: a source coming
// at 34 m/s is heard at 1000 x 340 / (340 - 34) = 1111.1 Hz, a listener
// going away at 34 m/s hears 1000 x (340 - 34) / 340 = 900 Hz, and with
// no doppler scale the tone stays.
TEST_F(MixerTest, DopplerPitchesBySpeedInMetresOfTheDistanceFactor) {
  const FMOD_VECTOR forward{0, 0, 1}, up{0, 1, 0}, origin{0, 0, 0}, ahead{0, 0, 200};
  const FMOD_VECTOR still{0, 0, 0}, back{0, 0, -3400}, nan{0, 0, std::nanf("")};
  const struct {
    float scale;
    FMOD_VECTOR source, listener;
    double hertz;
  } cases[] = {{1, back, still, 1111.1}, {1, still, back, 900}, {0, back, still, 1000}, {1, nan, still, 1000}};
  EXPECT_EQ(system_->set3DSettings(1.0f, std::nanf(""), 1.0f), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(system_->set3DSettings(1.0f, INFINITY, 1.0f), FMOD_ERR_INVALID_PARAM);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hertz);
    ASSERT_EQ(system_->set3DSettings(c.scale, 100.0f, 1.0f), FMOD_OK);
    ASSERT_EQ(system_->set3DListenerAttributes(0, &origin, &c.listener, &forward, &up), FMOD_OK);
    FMOD::Sound* sound = Sample(MakeTone(2.0, kRate, 1, 1000), kRate, 1, FMOD_3D);
    FMOD::Channel* channel = Play(sound);
    ASSERT_EQ(channel->set3DAttributes(&ahead, &c.source), FMOD_OK);
    channel->setPaused(false);
    ClearFmodMix();
    Run(1000);
    std::vector<int16_t> mix = FmodMix();
    ASSERT_EQ(mix.size(), size_t(kRate * 2));
    // Two sign changes a period over the second.
    int crossings = 0;
    for (size_t i = 1; i < size_t(kRate); ++i) crossings += (mix[2 * i] >= 0) != (mix[2 * i - 2] >= 0);
    EXPECT_NEAR(crossings / 2.0, c.hertz, 3);
    channel->stop();
    Run(0);
    sound->release();
  }
}

// The engine's main thread stops (a scene load) for two seconds without a
// call into the layer: the mixer thread goes on as the clock does, and what
// it mixed is already there before the caller comes back.
TEST_F(MixerTest, ALoopPlaysOnGapFreeThroughAStallOfTheCaller) {
  FMOD::Channel* channel = Play(Sample(std::vector<int16_t>(kRate / 3, 16000), kRate, 1, FMOD_LOOP_NORMAL));
  channel->setPaused(false);
  Run(10);
  ClearFmodMix();
  for (int step = 0; step < 20; ++step) {
    AdvanceClock(100);
    WaitFmodMixed();
  }
  std::vector<int16_t> mix = FmodMix();
  ASSERT_EQ(mix.size(), size_t(2 * kRate * 2));
  size_t off = 0;
  for (int16_t v : mix) off += v != 16000;
  EXPECT_EQ(off, 0u);
}

// A process forked while the mixer runs (a test's child, a program that
// forks to start another) gets a copy of the system without the mixer's
// thread: each call there mixes its copy up to the clock, and releasing the
// copy returns.
TEST_F(MixerTest, AForkedChildMixesAndReleasesItsCopy) {
  FMOD::Channel* channel = Play(Sample(std::vector<int16_t>(kRate / 3, 16000), kRate, 1, FMOD_LOOP_NORMAL));
  channel->setPaused(false);
  Run(10);
  // The mixer has seen the clock: it takes the mutex no more until the clock
  // moves, so no fork finds it mixing.
  WaitFmodMixed();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ClearFmodMix();
    AdvanceClock(100);
    system_->update();
    std::vector<int16_t> mix = FmodMix();
    size_t off = 0;
    for (int16_t v : mix) off += v != 16000;
    const bool mixed = mix.size() == size_t(2 * kRate / 10) && off == 0;
    std::_Exit(mixed && system_->release() == FMOD_OK ? 0 : 1);
  }
  ASSERT_GT(pid, 0) << "fork failed";
  EXPECT_TRUE(WaitForChild(pid)) << "the child's copy was not mixed, or its release waited";
}

// A fork while update decodes a non-blocking open with the mutex released
// (a thread that forks, here the decoding one itself): the child has no
// thread to finish the open, so the sound fails there, and releasing it
// returns rather than waiting for the open.
TEST_F(MixerTest, AForkDuringANonBlockingOpenLeavesTheChildASoundItCanRelease) {
  std::vector<uint8_t> ogg = EncodeOgg(MakeTone(0.2, 22050, 1, 300), 22050, 1);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(ogg.size());
  info.suggestedsoundtype = FMOD_SOUND_TYPE_OGGVORBIS;
  FMOD::Sound* sound = nullptr;
  ASSERT_EQ(system_->createSound(reinterpret_cast<const char*>(ogg.data()),
                                 FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_NONBLOCKING, &info, &sound),
            FMOD_OK);
  int children = 0;
  bool childReleased = false;
  OnFmodSampleDecode([&](bool) {
    ++children;
    childReleased = InChild(
        [&] {
          FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
          // The open's error is the call's answer too.
          sound->getOpenState(&state, nullptr, nullptr);
          return state == FMOD_OPENSTATE_ERROR && sound->release() == FMOD_OK && system_->release() == FMOD_OK;
        },
        10);
  });
  WaitFmodMixed();  // no fork finds the mixer mixing
  for (int i = 0; i < 8 && children == 0; ++i) ASSERT_EQ(system_->update(), FMOD_OK);
  OnFmodSampleDecode(nullptr);
  ASSERT_EQ(children, 1);
  EXPECT_TRUE(childReleased);
  FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
  EXPECT_EQ(sound->getOpenState(&state, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(state, FMOD_OPENSTATE_READY);  // the parent's open finished
  EXPECT_EQ(sound->release(), FMOD_OK);
}

// A channel that has ended, played out by the mix or stopped, answers as
// ended to every call until the update that reclaims it: nothing restarts
// or changes it meanwhile, and nothing of it is heard again.
TEST_F(MixerTest, AnEndedChannelAnswersTheSameToEveryCall) {
  FMOD::Sound* sound = Sample(std::vector<int16_t>(kRate / 10, 16000), kRate, 1);
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    FMOD::Channel* channel = Play(sound);
    channel->setPaused(false);
    if (stopped) {
      EXPECT_EQ(channel->stop(), FMOD_OK);
    } else {
      AdvanceClock(150);  // the next call mixes it to its end
    }
    bool playing = true;
    uint32_t ms = 0;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    EXPECT_EQ(channel->setPosition(0, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->setPaused(false), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
    ClearFmodMix();
    Run(50);
    std::vector<int16_t> mix = FmodMix();
    ASSERT_EQ(mix.size(), size_t(kRate / 20 * 2));
    EXPECT_EQ(Rms(mix, 0, kRate / 20, 0), 0);
    EXPECT_TRUE(FmodChannels().empty());
  }
}

// Releasing the system while another thread's call decodes with the mutex
// released (createSound, or update finishing a non-blocking open) waits for
// that call, which takes the mutex again once its decode is done.
TEST_F(MixerTest, ReleaseWaitsForACallStillDecoding) {
  Wav ogg(EncodeOgg(MakeTone(0.2, 22050, 1, 300), 22050, 1));
  for (bool blocking : {true, false}) {
    SCOPED_TRACE(blocking);
    if (!system_) {
      ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
      ASSERT_EQ(system_->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    FMOD::System* system = system_;
    system_ = nullptr;
    std::thread releaser;
    bool liveWhileDecoding = false;
    OnFmodSampleDecode([&](bool) {
      releaser = std::thread([system] { system->release(); });
      // Ample time for a release that does not wait to free the system.
      for (int i = 0; i < 100 && LiveFmodSystems() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      liveWhileDecoding = LiveFmodSystems() == 1;
    });
    FMOD::Sound* sound = nullptr;
    if (blocking) {
      EXPECT_EQ(ogg.Create(system, &sound, FMOD_OPENMEMORY | FMOD_CREATESAMPLE), FMOD_OK);
    } else {
      ASSERT_EQ(ogg.Create(system, &sound, FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_NONBLOCKING), FMOD_OK);
      EXPECT_EQ(system->update(), FMOD_OK);
    }
    ASSERT_TRUE(releaser.joinable()) << "no decode ran";
    releaser.join();
    OnFmodSampleDecode(nullptr);
    EXPECT_TRUE(liveWhileDecoding);
    EXPECT_EQ(LiveFmodSystems(), 0);
  }
}

#if TARVEL_FORK_SAFE_HEAP
// A thread makes and releases sounds without pause, and another writes the
// shared settings (as a test's controls and clock do), while a third forks:
// no child inherits the settings held (every call that makes a sound reads
// them), and none hangs. Each makes, plays and releases a sound, then its
// copy of the system; or, forked while the maker's call held the system,
// finds its copy half-made and is answered at once. (The threads allocate:
// only where the heap is fork-safe.)
TEST_F(MixerTest, ForksBesideAThreadMakingSoundsLeaveNoChildHung) {
  Wav click(EncodeWav(std::vector<int16_t>(441, 8000), kRate, 1));
  std::atomic<bool> stop{false};
  std::atomic<int> made{0}, reset{0};
  std::thread maker([&] {
    while (!stop) {
      FMOD::Sound* sound = nullptr;
      if (click.Create(system_, &sound) != FMOD_OK) return;
      sound->release();
      ++made;
    }
  });
  std::thread resetter([&] {
    while (!stop) {
      FailFmodCall("createDSPByType", FMOD_OK);
      ++reset;
    }
  });
  while (made == 0 || reset == 0) std::this_thread::yield();
  int hung = -1;
  for (int i = 0; i < 50 && hung < 0; ++i) {
    if (!InChild([&] {
          FMOD::Sound* sound = nullptr;
          const FMOD_RESULT created = click.Create(system_, &sound);
          if (created == FMOD_ERR_INTERNAL) return system_->update() == FMOD_ERR_INTERNAL && system_->release() == FMOD_OK;
          return created == FMOD_OK && system_->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr) == FMOD_OK &&
                 system_->update() == FMOD_OK && sound->release() == FMOD_OK && system_->release() == FMOD_OK;
        }))
      hung = i;
  }
  stop = true;
  maker.join();
  resetter.join();
  EXPECT_EQ(hung, -1) << "a child did not make, play and release a sound, nor was it answered at once";
}
#endif

// A decode that no test hooks looks at no hook and takes no lock of the
// hook's: a child forked while another thread holds that lock (here letting
// go of the last hook, which is freed under it) makes a sound all the same.
TEST_F(MixerTest, AnUnhookedDecodeTakesNoLock) {
  struct Gate {
    std::atomic<bool>* inside;
    std::atomic<bool>* leave;
    ~Gate() {
      *inside = true;
      while (!*leave) std::this_thread::yield();
    }
  };
  std::atomic<bool> inside{false}, leave{false};
  std::shared_ptr<Gate> gate(new Gate{&inside, &leave});
  OnFmodSampleDecode([gate](bool) {});
  gate.reset();
  std::thread clearer([] { OnFmodSampleDecode(nullptr); });
  while (!inside) std::this_thread::yield();
  Wav click(EncodeWav(std::vector<int16_t>(441, 8000), kRate, 1));
  WaitFmodMixed();  // no fork finds the mixer mixing
  const bool made = InChild([&] {
    FMOD::Sound* sound = nullptr;
    return click.Create(system_, &sound) == FMOD_OK && sound->release() == FMOD_OK;
  });
  leave = true;
  clearer.join();
  EXPECT_TRUE(made) << "the child's decode waited for the hook";
}

// Another layer's reader (a video's sound track) is never called off the
// caller's thread: update reads ahead, and through a stall longer than that
// the channel goes silent but keeps time, picking up where the clock is.
TEST_F(MixerTest, AStreamOverAnotherLayersReaderIsReadOnlyOnTheCallersThread) {
  // Mono at the mix rate, frame i holding i % 20000, so a mix frame shows
  // which source frame it came from.
  struct Ramp : platform::fmod::Decoder {
    std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    uint64_t at = 0;
    Ramp() {
      channels = 1;
      rate = kRate;
      frames = 10 * kRate;
    }
    int64_t Read(int16_t* out, size_t wanted) override {
      elsewhere |= std::this_thread::get_id() != caller;
      size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, frames - at));
      for (size_t k = 0; k < n; ++k) out[k] = int16_t((at + k) % 20000);
      at += n;
      return int64_t(n);
    }
    bool Seek(uint64_t frame) override {
      elsewhere |= std::this_thread::get_id() != caller;
      at = frame;
      return frame <= frames;
    }
  };
  auto owned = std::make_unique<Ramp>();
  Ramp* ramp = owned.get();
  FMOD::Sound* stream = nullptr;
  ASSERT_EQ(platform::fmod::CreatePcmStream(system_, std::move(owned), &stream), FMOD_OK);
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, stream, false, nullptr), FMOD_OK);
  system_->update();
  ClearFmodMix();
  for (int i = 0; i < 5; ++i) Run(100);
  // A second and a half without a call: the read-ahead lasts 32768 frames
  // from where the last update left the mix.
  for (int i = 0; i < 15; ++i) {
    AdvanceClock(100);
    WaitFmodMixed();
  }
  for (int i = 0; i < 5; ++i) Run(100);
  std::vector<int16_t> mix = FmodMix();
  ASSERT_EQ(mix.size(), size_t(kRate * 25 / 10 * 2));
  // The last frame read ahead is not played without its next to lead to;
  // the caller is back at the first update after the stall, 2.1 s in.
  size_t fedUntil = kRate / 2 + 32768 - 1, resumed = kRate * 21 / 10;
  size_t wrong = 0;
  for (size_t k = 0; k < mix.size() / 2; ++k) {
    bool starved = k >= fedUntil && k < resumed;
    // (The mix scales by 32767 / 32768, so the upper values round down by one.)
    wrong += std::abs(mix[2 * k] - (starved ? 0 : int(k % 20000))) > 1;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(ramp->elsewhere);
}

// A device the test pulls from, as an audio device's callback would.
class MixerDeviceTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ResetFmod();
    TakeClock(5000);
    UseFmodTestDevice(true);
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
  }
  void TearDown() override {
    if (system_) system_->release();
    ResetFmod();
    PlatformTest::TearDown();
  }
  // Plays one-third-second loop at 16000 from now on.
  void PlayLoop() {
    wav_ = EncodeWav(std::vector<int16_t>(kRate / 3, 16000), kRate, 1);
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.length = uint32_t(wav_.size());
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system_->createSound(reinterpret_cast<const char*>(wav_.data()),
                                   FMOD_OPENMEMORY | FMOD_LOOP_NORMAL, &info, &sound),
              FMOD_OK);
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
  }
  // Pulls `frames` (left side only) in pulls of `pull`, letting the mixer
  // refill after each, with no call into the layer.
  static std::vector<int16_t> Pull(size_t frames, size_t pull) {
    std::vector<int16_t> left;
    while (left.size() < frames) {
      std::vector<int16_t> got = PullFmodDevice(pull);
      for (size_t i = 0; i < got.size(); i += 2) left.push_back(got[i]);
      WaitFmodMixed();
    }
    return left;
  }

  FMOD::System* system_ = nullptr;
  std::vector<uint8_t> wav_;
};

// The buffer setting is the device's latency: a sound started now reaches
// the device after the blocks already mixed ahead, length x count frames.
TEST_F(MixerDeviceTest, TheBufferSettingIsTheLatencyOfTheDevice) {
  const struct {
    uint32_t length;
    int count;
    size_t latency;
  } cases[] = {{0, 0, 4096}, {256, 3, 768}, {1024, 6, 6144}, {2048, 2, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latency + c.length);
    if (!system_) {
      ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    }
    if (c.length) {
      ASSERT_EQ(system_->setDSPBufferSize(c.length, c.count), FMOD_OK);
    }
    ASSERT_EQ(system_->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    WaitFmodMixed();
    PlayLoop();
    std::vector<int16_t> left = Pull(c.latency + 4096, 256);
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    EXPECT_EQ(first, c.latency);
    size_t off = 0;
    for (size_t i = first; i < left.size(); ++i) off += left[i] != 16000;
    EXPECT_EQ(off, 0u);
    system_->release();
    system_ = nullptr;
  }
}

// The channel's end callback, counted through its user data.
FMOD_RESULT F_CALLBACK CountEnd(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE, int, uint32_t, void*) {
  void* ends = nullptr;
  static_cast<FMOD::Channel*>(channel)->getUserData(&ends);
  ++*static_cast<int*>(ends);
  return FMOD_OK;
}

// Plays a one-shot (paused first, as the engine does) to the pulled device
// as a game would: pulls of uneven size, each followed by the time it took
// and an update, until the end callback and two rings after it.
struct OneShotHeard {
  size_t heard = 0;         // frames of the left side at the sound's level
  size_t pulledAtEnd = 0;   // by the device since the play, when the channel first answered it had ended
  size_t pulledAtLast = 0;  // by the device since the play, with the pull that took its last frame
  bool ended = false;       // the end callback ran, once
};
OneShotHeard PlayOneShot(FMOD::System* system, FMOD::Sound* sound, const FMOD_VECTOR* at,
                         const FMOD_VECTOR* velocity, int16_t level, size_t phase) {
  static const size_t kPulls[] = {256, 441, 512, 700, 1024, 333};
  OneShotHeard out;
  int ends = 0;
  FMOD::Channel* channel = nullptr;
  EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
  if (!channel) return out;
  if (at) {
    EXPECT_EQ(channel->set3DAttributes(at, velocity), FMOD_OK);
  }
  channel->setUserData(&ends);
  channel->setCallback(FMOD_CHANNEL_CALLBACKTYPE_END, CountEnd, 0);
  channel->setPaused(false);
  size_t after = 0;       // frames pulled since the end callback
  uint32_t dueMs = 0;     // the clock follows the device, in whole milliseconds
  uint64_t pulled = 0;
  bool over = false;
  for (size_t i = phase; after < 8192 && pulled < 40 * size_t(kRate); ++i) {
    size_t n = kPulls[i % std::size(kPulls)];
    std::vector<int16_t> got = PullFmodDevice(n);
    pulled += n;
    for (size_t k = 0; k < got.size(); k += 2) {
      out.heard += got[k] == level;
      if (got[k] == level) out.pulledAtLast = pulled;
    }
    WaitFmodMixed();
    uint32_t ms = uint32_t(pulled * 1000 / kRate);
    AdvanceClock(ms - dueMs);
    dueMs = ms;
    bool playing = true;
    channel->isPlaying(&playing);
    system->update();
    if (ends > 0 || !playing) {
      if (!over) out.pulledAtEnd = pulled;
      over = true;
    }
    if (ends > 0) after += n;
  }
  out.ended = ends == 1;
  return out;
}

// The mixer feeds the device whole blocks ahead of it: a one-shot ends when
// the device has taken its last frame, not when the clock has passed its
// length (its tail would be cut from the block it falls in) nor when it is
// mixed, a ring earlier (a script waiting for it would talk over its tail),
// whatever the phase.
TEST_F(MixerDeviceTest, AOneShotIsHeardWholeEveryTime) {
  ASSERT_EQ(system_->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  WaitFmodMixed();
  wav_ = EncodeWav(std::vector<int16_t>(kRate / 2, 16000), kRate, 1);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(wav_.size());
  FMOD::Sound* sound = nullptr;
  ASSERT_EQ(system_->createSound(reinterpret_cast<const char*>(wav_.data()), FMOD_OPENMEMORY, &info, &sound),
            FMOD_OK);
  for (size_t play = 0; play < 12; ++play) {
    SCOPED_TRACE(play);
    OneShotHeard got = PlayOneShot(system_, sound, nullptr, nullptr, 16000, play);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(got.heard, size_t(kRate / 2));
    EXPECT_EQ(got.pulledAtEnd, got.pulledAtLast);
  }
}

// A one-second 3-D sound with sound at 340 units a second: moving away at
// 170 it is heard at 2/3 of its pitch, so for 1.5 s; coming at 170, at
// twice its pitch for half a second. The channel plays, and ends, with it.
TEST_F(MixerDeviceTest, APitchedSoundPlaysForItsLengthOverItsPitch) {
  ASSERT_EQ(system_->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  ASSERT_EQ(system_->set3DSettings(1.0f, 1.0f, 1.0f), FMOD_OK);
  WaitFmodMixed();
  wav_ = EncodeWav(std::vector<int16_t>(kRate, 16000), kRate, 1);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(wav_.size());
  FMOD::Sound* sound = nullptr;
  ASSERT_EQ(system_->createSound(reinterpret_cast<const char*>(wav_.data()), FMOD_OPENMEMORY | FMOD_3D, &info,
                                 &sound),
            FMOD_OK);
  // Inside the minimum distance, straight ahead: heard at full level.
  const FMOD_VECTOR at{0, 0, 0.5f};
  const struct {
    float speed;  // away from the listener
    size_t heard;
  } cases[] = {{170, kRate * 3 / 2}, {-170, kRate / 2}, {0, kRate}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    const FMOD_VECTOR velocity{0, 0, c.speed};
    OneShotHeard got = PlayOneShot(system_, sound, &at, &velocity, 16000, 0);
    EXPECT_TRUE(got.ended);
    EXPECT_NEAR(double(got.heard), double(c.heard), 2.0);
    // It stopped playing once the device took its last frame: the test
    // looks after each pull.
    EXPECT_EQ(got.pulledAtEnd, got.pulledAtLast);
  }
}

// Decoding a long sample outlasts the device's ring (a minute of music takes
// longer than the default 93 ms): it runs without the lock the mixer needs,
// whether createSound decodes it or an update finishes a non-blocking open.
// A second of the device's pulls, taken while each decode runs, is the loop
// throughout.
TEST_F(MixerDeviceTest, DecodingASampleLeavesTheMixRunning) {
  ASSERT_EQ(system_->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  WaitFmodMixed();
  PlayLoop();
  std::vector<int16_t> before = Pull(8192, 512);  // the silence mixed before the loop, then the loop
  ASSERT_EQ(before.back(), 16000);
  int decodes = 0;
  bool lockHeld = false;
  std::vector<int16_t> during;
  OnFmodSampleDecode([&](bool systemLockFree) {
    ++decodes;
    lockHeld |= !systemLockFree;
    if (!systemLockFree) return;  // the pulls would wait for the decode
    std::vector<int16_t> got = Pull(kRate, 512);
    during.insert(during.end(), got.begin(), got.end());
  });
  std::vector<uint8_t> ogg = EncodeOgg(MakeTone(1.0, 22050, 2, 300), 22050, 2);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(ogg.size());
  info.suggestedsoundtype = FMOD_SOUND_TYPE_OGGVORBIS;
  const char* data = reinterpret_cast<const char*>(ogg.data());
  FMOD::Sound* blocking = nullptr;
  FMOD::Sound* later = nullptr;
  EXPECT_EQ(system_->createSound(data, FMOD_OPENMEMORY | FMOD_CREATESAMPLE, &info, &blocking), FMOD_OK);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(system_->createSound(data, FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_NONBLOCKING, &info, &later),
            FMOD_OK);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(system_->update(), FMOD_OK);
  EXPECT_EQ(decodes, 2);
  OnFmodSampleDecode(nullptr);
  EXPECT_FALSE(lockHeld);
  FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->getOpenState(&state, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(state, FMOD_OPENSTATE_READY);
  for (FMOD::Sound* sound : {blocking, later}) {
    uint32_t frames = 0;
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_GE(frames, 22050u);
  }
  ASSERT_EQ(during.size(), 2 * ((size_t(kRate) + 511) / 512 * 512));
  size_t off = 0;
  for (int16_t v : during) off += v != 16000;
  EXPECT_EQ(off, 0u);
}

// Two seconds of the device's pulls while the caller makes no call: the
// ring never runs dry.
TEST_F(MixerDeviceTest, TheDeviceIsFedThroughAStallOfTheCaller) {
  ASSERT_EQ(system_->setDSPBufferSize(512, 2), FMOD_OK);
  ASSERT_EQ(system_->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  WaitFmodMixed();
  PlayLoop();
  ASSERT_EQ(system_->update(), FMOD_OK);
  std::vector<int16_t> left = Pull(1024 + 2 * kRate, 441);
  size_t off = 0;
  for (size_t i = 1024; i < 1024 + 2 * size_t(kRate); ++i) off += left[i] != 16000;
  EXPECT_EQ(off, 0u);
}

// The device's thread may be inside its pull, the ring held, when another
// thread forks: the child, which has no such thread, has no device either
// (nothing to pull) and never takes the ring, so it updates and releases
// its copy (a child that took the ring hung in about one fork in a hundred).
// A child forked while the mixer refilled the ring under the system's mutex
// finds its copy half-changed and is answered at once.
TEST_F(MixerDeviceTest, ForksWhileTheDevicePullsLeaveEachChildAFreeRing) {
  ASSERT_EQ(system_->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  PlayLoop();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> pulls{0};
  std::thread device([&] { RunFmodDevice(stop, 1024, &pulls); });
  // Not while the thread starts: the sanitizer's heap, which a child uses,
  // may be locked by it then.
  while (pulls == 0) std::this_thread::yield();
  int hung = -1;
  for (int i = 0; i < 50 && hung < 0; ++i) {
    if (!InChild([&] {
          const FMOD_RESULT update = system_->update();
          return PullFmodDevice(64).empty() && (update == FMOD_OK || update == FMOD_ERR_INTERNAL) &&
                 system_->release() == FMOD_OK;
        }))
      hung = i;
  }
  stop = true;
  device.join();
  EXPECT_EQ(hung, -1) << "a child had a device, or did not update and release its copy";
}

using MixerCaptureTest = PlatformTest;

// A forked child does not write the parent's capture file: its mix would
// follow the parent's through the shared handle, and the header, kept by
// each process, would no longer count the data.
TEST_F(MixerCaptureTest, AForkedChildLeavesTheCaptureFileToItsParent) {
  ResetFmod();
  TakeClock(0);
  std::string path = work_ + "/capture.wav";
  ASSERT_EQ(setenv("TARVEL_AUDIO_CAPTURE", path.c_str(), 1), 0);
  FMOD::System* system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  ASSERT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  unsetenv("TARVEL_AUDIO_CAPTURE");
  std::vector<uint8_t> wav = EncodeWav(std::vector<int16_t>(kRate, -12000), kRate, 1);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(wav.size());
  FMOD::Sound* sound = nullptr;
  ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY, &info, &sound),
            FMOD_OK);
  system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr);
  AdvanceClock(20);
  system->update();
  WaitFmodMixed();  // no fork finds the mixer mixing: the child's copy is whole
  EXPECT_TRUE(InChild([&] {
    AdvanceClock(100);
    system->update();
    WaitFmodMixed();
    return system->release() == FMOD_OK;
  }));
  AdvanceClock(20);
  system->update();
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  system->release();
  ReleaseClock();
  const size_t bytes = 2 * kRate / 50 * 4;
  ASSERT_EQ(file.size(), 44 + bytes);
  auto le32 = [&](size_t at) { return size_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24); };
  EXPECT_EQ(le32(4), 36 + bytes);
  EXPECT_EQ(le32(40), bytes);
  size_t off = 0;
  for (size_t at = 44; at + 1 < file.size(); at += 2) off += int16_t(file[at] | file[at + 1] << 8) != -12000;
  EXPECT_EQ(off, 0u);
}

#if TARVEL_FORK_SAFE_HEAP
// Systems are made and released on two threads while a third forks: the
// list of live systems stays whole (none lost, none left behind), and
// every child finds one it can use. All in a child of the test, so a
// deadlock ends by its alarm. (The threads allocate: only where the heap is
// fork-safe.)
TEST_F(MixerCaptureTest, SystemsComeAndGoOnTwoThreadsWhileTheProcessForks) {
  ResetFmod();
  TakeClock(0);
  EXPECT_TRUE(InChild(
      [] {
        // Each fork lets the threads make a few more systems, so they churn
        // through every fork and the freed memory stays small to copy.
        std::atomic<int> budget{0};
        std::atomic<bool> stop{false};
        std::atomic<int> made{0};
        auto churn = [&] {
          while (!stop) {
            if (budget.fetch_sub(1) <= 0) {
              ++budget;
              std::this_thread::yield();
              continue;
            }
            FMOD::System* system = nullptr;
            if (FMOD_System_Create(&system) != FMOD_OK) return;
            ++made;
            system->release();
          }
        };
        std::thread a(churn), b(churn);
        int children = 0;
        for (int i = 0; i < 200; ++i) {
          budget += 100;
          children += InChild([] { return LiveFmodSystems() >= 0; }, 10);
        }
        stop = true;
        a.join();
        b.join();
        return children == 200 && made > 0 && LiveFmodSystems() == 0;
      },
      60));
}

#endif

// A thread in the middle of making or releasing a system holds the list of
// systems when another thread forks: the fork does not wait for it, and the
// child, which does not have that thread, keeps a list of its own, where a
// system it makes comes and goes.
TEST_F(MixerCaptureTest, AChildForkedWhileTheListIsHeldHasAListOfItsOwn) {
  ResetFmod();
  std::atomic<bool> held{false}, forking{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> list(FMOD::detail::Systems().mutex);
    held = true;
    while (!forking) std::this_thread::yield();
    // Long past the start of the fork, which then has either waited or
    // copied the list held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  while (!held) std::this_thread::yield();
  forking = true;
  const bool child = InChild(
      [] {
        FMOD::System* system = nullptr;
        if (LiveFmodSystems() != 0 || FMOD_System_Create(&system) != FMOD_OK || LiveFmodSystems() != 1) return false;
        return system->release() == FMOD_OK && LiveFmodSystems() == 0;
      },
      10);
  holder.join();
  EXPECT_TRUE(child) << "the child found the list held";
}

// A library inside SDL's audio start-up may fork on the thread that calls
// init (a sound client starting its server): init holds no lock of ours
// then, and no fork handler takes one, so init returns in the parent and in
// the child, whose copy has no device and plays by its clock. All in a
// child of the test, so a hang ends at its limit.
TEST_F(MixerCaptureTest, InitReturnsWhenTheDeviceStartForks) {
  ResetFmod();
  TakeClock(0);
  Wav click(EncodeWav(std::vector<int16_t>(kRate / 50, 8000), kRate, 1));
  UseFmodTestDevice(true);  // a device in the parent, which the child must not have
  EXPECT_TRUE(InChild([&] {
    pid_t forked = -1;
    bool lockFree = false;
    OnFmodDeviceStart([&](bool free) {
      lockFree = free;
      std::fflush(nullptr);
      forked = fork();
    });
    FMOD::System* system = nullptr;
    if (FMOD_System_Create(&system) != FMOD_OK) return false;
    const FMOD_RESULT init = system->init(8, FMOD_INIT_NORMAL, nullptr);
    if (forked == 0) {
      // The library's child, going on: a copy without the device, whose
      // one-shot ends by its clock.
      FMOD::Sound* sound = nullptr;
      FMOD::Channel* channel = nullptr;
      bool played = init == FMOD_OK && PullFmodDevice(64).empty() && click.Create(system, &sound) == FMOD_OK &&
                    system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel) == FMOD_OK;
      AdvanceClock(30);
      bool playing = true;
      played = played && system->update() == FMOD_OK && channel->isPlaying(&playing) != FMOD_OK && !playing;
      std::_Exit(played && system->release() == FMOD_OK ? 0 : 1);
    }
    OnFmodDeviceStart(nullptr);
    const bool child = forked > 0 && WaitForChild(forked);
    return lockFree && init == FMOD_OK && child && !PullFmodDevice(64).empty() && system->release() == FMOD_OK;
  }));
}

// An end callback may fork (a game starting a program when a line ends):
// the child goes on from the callback, through the rest of update, and
// releasing its copy there returns.
TEST_F(MixerCaptureTest, AChildForkedInAnEndCallbackGoesOnAndReleases) {
  ResetFmod();
  TakeClock(0);
  FMOD::System* system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  ASSERT_EQ(system->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  Wav click(EncodeWav(std::vector<int16_t>(kRate / 50, 8000), kRate, 1));
  FMOD::Sound* sound = nullptr;
  ASSERT_EQ(click.Create(system, &sound), FMOD_OK);
  FMOD::Channel* channel = nullptr;
  ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  static pid_t forked;
  forked = -1;
  ASSERT_EQ(channel->setCallback(
                FMOD_CHANNEL_CALLBACKTYPE_END,
                [](FMOD_CHANNEL*, FMOD_CHANNEL_CALLBACKTYPE, int, uint32_t, void*) {
                  std::fflush(nullptr);
                  forked = fork();
                  return FMOD_OK;
                },
                0),
            FMOD_OK);
  AdvanceClock(30);
  const FMOD_RESULT update = system->update();
  if (forked == 0) std::_Exit(update == FMOD_OK && system->release() == FMOD_OK ? 0 : 1);
  ASSERT_GT(forked, 0) << "no end callback, or no fork";
  EXPECT_TRUE(WaitForChild(forked)) << "the child's update or release did not return";
  EXPECT_EQ(update, FMOD_OK);
  EXPECT_EQ(sound->release(), FMOD_OK);
  EXPECT_EQ(system->release(), FMOD_OK);
  ReleaseClock();
}

// A thread of a child may fork while another adopts an inherited copy: the
// grandchild has no thread to finish that adoption, and takes the copy as
// dead (its calls answer an error at once) rather than wait for one. All in
// a child of the test, so a hang ends at its limit.
TEST_F(MixerCaptureTest, AGrandchildForkedDuringAnAdoptionTakesTheCopyAsDead) {
  ResetFmod();
  // Not initialised: no mixer thread allocates as the test forks.
  FMOD::System* system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  EXPECT_TRUE(InChild([&] {
    std::atomic<int> step{0};  // 1: a thread adopts; 2: the other has forked
    pid_t forked = -1;
    std::thread forker([&] {
      while (step.load() != 1) std::this_thread::yield();
      std::fflush(nullptr);
      forked = fork();
      if (forked == 0) std::_Exit(system->update() == FMOD_ERR_INTERNAL && system->release() == FMOD_OK ? 0 : 1);
      step = 2;
    });
    OnFmodAdoption([&](bool) {
      int first = 0;
      if (!step.compare_exchange_strong(first, 1)) return;
      while (step.load() != 2) std::this_thread::yield();
    });
    const FMOD_RESULT update = system->update();
    forker.join();
    OnFmodAdoption(nullptr);
    return update == FMOD_ERR_UNINITIALIZED && forked > 0 && WaitForChild(forked, 10);
  }));
  EXPECT_EQ(system->release(), FMOD_OK);
}

// SDL's disk driver is a real device, whose thread takes the mix in real
// time, holding SDL's device lock as it does: a process forked meanwhile
// gets a copy without a device, whose one-shots end by its clock and whose
// release calls nothing of SDL's (its lock may be held there by a thread
// the child does not have). A child forked while the mixer fed the device
// finds its copy half-changed and is answered at once.
TEST_F(MixerCaptureTest, ForksBesideARealDeviceLeaveEachChildItsOwnClock) {
  ResetFmod();
  const std::string heard = work_ + "/device.raw";
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "disk", 1), 0);
  ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1), 0);
  FMOD::System* system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  ASSERT_EQ(system->setDSPBufferSize(256, 2), FMOD_OK);
  const FMOD_RESULT init = system->init(8, FMOD_INIT_NORMAL, nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_EQ(init, FMOD_OK);
  Wav loop(EncodeWav(std::vector<int16_t>(kRate / 3, 16000), kRate, 1));
  Wav click(EncodeWav(std::vector<int16_t>(kRate / 50, 8000), kRate, 1));
  FMOD::Sound* music = nullptr;
  ASSERT_EQ(loop.Create(system, &music, FMOD_OPENMEMORY | FMOD_LOOP_NORMAL), FMOD_OK);
  ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, music, false, nullptr), FMOD_OK);
  // The device's thread runs once it has written what it took.
  std::error_code error;
  for (int i = 0; i < 10000 && (std::filesystem::file_size(heard, error) == 0 || error); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(std::filesystem::file_size(heard, error), 0u) << "the disk device took nothing";
  // Children that had a whole copy, counted where the parent sees it.
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* whole = new (shared) std::atomic<int>(0);
  int failed = -1;
  for (int i = 0; i < 40 && failed < 0; ++i) {
    if (!InChild([&] {
      FMOD::Sound* sound = nullptr;
      FMOD::Channel* channel = nullptr;
      const FMOD_RESULT created = click.Create(system, &sound);
      if (created == FMOD_ERR_INTERNAL) return system->release() == FMOD_OK;
      if (created != FMOD_OK) return false;
      // 20 ms of sound, by the real clock: far longer means it never ends.
      const DWORD start = timeGetTime();
      if (system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel) != FMOD_OK) return false;
      bool playing = true;
      while (playing && timeGetTime() - start < 10000) {
        system->update();
        channel->isPlaying(&playing);
        if (playing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      *whole += !playing;
      return !playing && timeGetTime() - start >= 20 && system->release() == FMOD_OK;
        }))
      failed = i;
  }
  EXPECT_EQ(failed, -1) << "a child's one-shot did not end, or its release did not return";
  EXPECT_GT(whole->load(), 0) << "no child had a whole copy";
  munmap(shared, sizeof(std::atomic<int>));
  EXPECT_EQ(system->release(), FMOD_OK);
}

// Another layer (a video's sound track) looks systems up while another
// thread makes and releases them: each joins the list of live systems
// whole, with the handle it answers for.
TEST_F(MixerCaptureTest, SystemsJoinTheListWholeWhileAnotherLayerLooksThemUp) {
  ResetFmod();
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  FMOD::System* last = nullptr;
  std::thread lookup([&] {
    while (!stop) found += platform::fmod::SoundIsLive(reinterpret_cast<FMOD::System*>(&stop), nullptr);
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(FMOD_System_Create(&last), FMOD_OK);
    last->release();
  }
  stop = true;
  lookup.join();
  EXPECT_EQ(found, 0);
  EXPECT_EQ(LiveFmodSystems(), 0);
}

}  // namespace
