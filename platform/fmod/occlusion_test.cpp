// Occlusion as a listener hears it: the level and the low-pass of a 3-D
// channel behind loaded geometry, read from the test sink.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fmod/fmod.h"
#include "platform/fmod/test_audio.h"
#include "platform/fmod/testing.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "tools/geometry_writer.h"

namespace {

using namespace platform::testing;

constexpr int kRate = 44100;

class OcclusionTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ResetFmod();
    TakeClock(5000);
    RecordFmodMix(true);
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    ASSERT_EQ(system_->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    const FMOD_VECTOR forward{0, 0, 1}, up{0, 1, 0}, origin{0, 0, 0};
    ASSERT_EQ(system_->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), FMOD_OK);
  }
  void TearDown() override {
    if (system_) system_->release();
    ResetFmod();
    PlatformTest::TearDown();
  }

  // A mono sample at the mix rate (so nothing is resampled), played at a
  // place less than its minimum distance (1) away: heard at full level.
  FMOD::Channel* Play(const std::vector<int16_t>& pcm, FMOD_VECTOR at, FMOD_MODE mode = FMOD_3D) {
    data_.push_back(EncodeWav(pcm, kRate, 1));
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.length = uint32_t(data_.back().size());
    info.suggestedsoundtype = FMOD_SOUND_TYPE_WAV;
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system_->createSound(reinterpret_cast<const char*>(data_.back().data()),
                                   FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL | mode, &info, &sound),
              FMOD_OK);
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    if (mode & FMOD_3D) {
      EXPECT_EQ(channel->set3DAttributes(&at, nullptr), FMOD_OK);
    }
    channel->setPaused(false);
    return channel;
  }
  FMOD::Geometry* Load(const testkit::GeometryBlock& block) {
    std::vector<uint8_t> bytes = testkit::BuildGeometryBlock(block);
    FMOD::Geometry* geometry = nullptr;
    EXPECT_EQ(system_->loadGeometry(bytes.data(), int(bytes.size()), &geometry), FMOD_OK);
    return geometry;
  }
  // The mix of the next `ms` milliseconds after an update: the update takes
  // what changed since the last (occlusion is worked out there), the mix
  // then runs on the clock, and the next call into the layer catches it up.
  std::vector<int16_t> Run(uint32_t ms) {
    system_->update();
    ClearFmodMix();
    AdvanceClock(ms);
    system_->update();
    return FmodMix();
  }

  FMOD::System* system_ = nullptr;
  std::vector<std::vector<uint8_t>> data_;
};

// A wall of factor 0.5 across the way ahead, 0.4 from the listener, from
// x = -0.3 to 0.3.
testkit::GeometryPolygon Wall() { return testkit::GeometryWall(-0.3f, 0.4f, 0.3f, 0.4f, -1, 1, 0.5f, 0.5f, true); }

testkit::GeometryBlock Walls(std::vector<testkit::GeometryPolygon> polygons) {
  testkit::GeometryBlock block;
  block.polygons = std::move(polygons);
  return block;
}

const std::vector<int16_t> kLevel(kRate, 16000);

TEST_F(OcclusionTest, AWallHalvesASoundBehindItAndLeavesOneBesideIt) {
  FMOD::Geometry* geometry = Load(Walls({Wall()}));
  geometry->setActive(true);
  const struct {
    const char* what;
    FMOD_VECTOR at;
    FMOD_MODE mode;
    int left, right;
  } cases[] = {
      // Straight ahead, level 1: 16000 on both sides, halved from the start.
      {"behind", {0, 0, 0.8f}, FMOD_3D, 8000, 8000},
      // Ahead and to the right at 45 degrees, 0.85 away (level 1), passing
      // the wall at x = 0.4: pan 0.70711, left 16000 x 0.29289 = 4686.
      {"beside", {0.6f, 0, 0.6f}, FMOD_3D, 4686, 16000},
      // 2-D sounds have no place: 16000 per side, never occluded.
      {"2-D", {}, FMOD_2D, 16000, 16000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FMOD::Channel* channel = Play(kLevel, c.at, c.mode);
    std::vector<int16_t> mix = Run(100);
    ASSERT_EQ(mix.size(), size_t(kRate / 10 * 2));
    for (size_t frame : {size_t(0), size_t(2000), size_t(4409)}) {
      EXPECT_NEAR(mix[2 * frame], c.left, 1) << frame;
      EXPECT_NEAR(mix[2 * frame + 1], c.right, 1) << frame;
    }
    channel->stop();
    Run(0);
  }
}

TEST_F(OcclusionTest, InactiveAndReleasedGeometryDoNothing) {
  FMOD::Geometry* geometry = Load(Walls({Wall()}));
  FMOD::Geometry* other = Load(Walls({Wall()}));
  geometry->setActive(false);
  other->setActive(false);
  Play(kLevel, {0, 0, 0.8f});
  EXPECT_NEAR(Run(50)[1000], 16000, 1);
  other->setActive(true);
  Run(50);
  EXPECT_NEAR(Run(50)[1000], 8000, 1);
  other->release();
  Run(50);
  EXPECT_NEAR(Run(50)[1000], 16000, 1);
  EXPECT_EQ(FmodChannels()[0].directOcclusion, 0.0f);
}

TEST_F(OcclusionTest, TwoGeometriesMultiply) {
  Load(Walls({Wall()}))->setActive(true);
  testkit::GeometryPolygon thin = testkit::GeometryWall(-0.3f, 0.6f, 0.3f, 0.6f, -1, 1, 0.25f, 1.0f, false);
  Load(Walls({thin}))->setActive(true);
  Play(kLevel, {0, 0, 0.8f});
  // 16000 x 0.5 x 0.75.
  EXPECT_NEAR(Run(50)[1000], 6000, 1);
  std::vector<FmodChannelState> channels = FmodChannels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_FLOAT_EQ(channels[0].directOcclusion, 1 - 0.5f * 0.75f);
  EXPECT_FLOAT_EQ(channels[0].reverbOcclusion, 1.0f);
}

TEST_F(OcclusionTest, OcclusionDarkensTheSound) {
  // At half occlusion the cut-off is sqrt(22050 x 400) = 2969.8 Hz; the
  // one-pole's coefficient 1 - exp(-2 pi 2969.8 / 44100) = 0.34500. A
  // constant passes whole (16000 x 0.5); the highest tone of the mix, the
  // sign flipping every frame, keeps a / (2 - a) = 0.20846 of its level:
  // 16000 x 0.5 x 0.20846 = 1667.7.
  Load(Walls({Wall()}))->setActive(true);
  std::vector<int16_t> flipping(kRate);
  for (size_t i = 0; i < flipping.size(); ++i) flipping[i] = i % 2 ? -16000 : 16000;
  FMOD::Channel* constant = Play(kLevel, {0, 0, 0.8f});
  std::vector<int16_t> mix = Run(50);
  EXPECT_NEAR(mix[2 * 1000], 8000, 1);
  constant->stop();
  Run(0);
  Play(flipping, {0, 0, 0.8f});
  mix = Run(50);
  for (size_t frame : {size_t(1000), size_t(1001), size_t(2000)})
    EXPECT_NEAR(std::abs(mix[2 * frame]), 1668, 2) << frame;
}

TEST_F(OcclusionTest, ChangesGlideOverFiveMilliseconds) {
  // The wall turns on between two updates: the level falls from 16000 to
  // 8000 by 1/220 of full level a frame, 110 frames in all, with no step.
  FMOD::Geometry* geometry = Load(Walls({Wall()}));
  geometry->setActive(false);
  Play(kLevel, {0, 0, 0.8f});
  EXPECT_NEAR(Run(50).back(), 16000, 1);
  geometry->setActive(true);
  std::vector<int16_t> mix = Run(50);
  const struct {
    size_t frame;
    int level;
  } points[] = {{0, 15927}, {54, 12000}, {108, 8073}, {109, 8000}, {500, 8000}};
  for (const auto& p : points) EXPECT_NEAR(mix[2 * p.frame], p.level, 1) << p.frame;
  // And back when it goes.
  geometry->setActive(false);
  mix = Run(50);
  EXPECT_NEAR(mix[2 * 54], 12000, 1);
  EXPECT_NEAR(mix[2 * 109], 16000, 1);
}

TEST_F(OcclusionTest, ADamagedBlockIsRefused) {
  std::vector<uint8_t> bytes = testkit::BuildGeometryBlock(Walls({Wall()}));
  bytes.pop_back();
  FMOD::Geometry* geometry = reinterpret_cast<FMOD::Geometry*>(this);
  EXPECT_EQ(system_->loadGeometry(bytes.data(), int(bytes.size()), &geometry), FMOD_ERR_FILE_BAD);
  EXPECT_EQ(geometry, nullptr);
  EXPECT_EQ(FmodSystem().geometries, 0);
}

}  // namespace
