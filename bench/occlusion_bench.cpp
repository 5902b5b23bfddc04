// One item is one System::update of 64 playing 3-D channels against one
// active geometry of 10,000 polygons: the walls of a town 200 units across
// (quads of 1 to 6 units, facing every way), the listener in its middle and
// the channels anywhere in it. The clock does not move, so the update mixes
// nothing and the figure is the occlusion's. The baseline tests each of the
// same 64 segments against every polygon, in the same run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "beside_baseline.h"
#include "platform/fmod/fmod.h"
#include "platform/fmod/geometry.h"
#include "platform/fmod/test_audio.h"
#include "platform/win32/testing.h"
#include "tools/geometry_writer.h"

namespace {

constexpr int kChannels = 64;
constexpr int kPolygons = 10000;

struct Town {
  std::vector<uint8_t> block;
  std::vector<FMOD_VECTOR> sounds;
  FMOD_VECTOR listener{0, 1.7f, 0};
  Town() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-100, 100), length(1, 6), turn(0, 6.2831853f), factor(0.1f, 0.9f);
    testkit::GeometryBlock town;
    for (int i = 0; i < kPolygons; ++i) {
      const float x = place(random), z = place(random), a = turn(random), l = length(random);
      town.polygons.push_back(testkit::GeometryWall(x, z, x + l * std::cos(a), z + l * std::sin(a), 0,
                                                    length(random), factor(random), factor(random), i % 4 != 0));
    }
    block = testkit::BuildGeometryBlock(town);
    for (int i = 0; i < kChannels; ++i) sounds.push_back({place(random), length(random) / 2, place(random)});
  }
};

const Town& GetTown() {
  static const Town town;
  return town;
}

void BM_Occlusion64ChannelsBy10kPolygons(benchmark::State& state) {
  const Town& town = GetTown();
  platform::testing::TakeClock(1000);
  FMOD::System* system = nullptr;
  FMOD_System_Create(&system);
  system->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
  system->init(kChannels, FMOD_INIT_NORMAL, nullptr);
  const FMOD_VECTOR forward{0, 0, 1}, up{0, 1, 0};
  system->set3DListenerAttributes(0, &town.listener, nullptr, &forward, &up);
  FMOD::Geometry* geometry = nullptr;
  if (system->loadGeometry(town.block.data(), int(town.block.size()), &geometry) != FMOD_OK) {
    state.SkipWithError("the town's block was refused");
    return;
  }
  std::vector<uint8_t> tone = platform::testing::EncodeWav(platform::testing::MakeTone(1.0, 22050, 1, 300), 22050, 1);
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = uint32_t(tone.size());
  info.suggestedsoundtype = FMOD_SOUND_TYPE_WAV;
  FMOD::Sound* sound = nullptr;
  system->createSound(reinterpret_cast<const char*>(tone.data()), FMOD_OPENMEMORY | FMOD_3D | FMOD_LOOP_NORMAL, &info,
                      &sound);
  for (const FMOD_VECTOR& at : town.sounds) {
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
    channel->set3DAttributes(&at, nullptr);
  }
  platform::fmod::OcclusionGeometry every;
  every.Read(town.block.data(), town.block.size(), nullptr);
  float heard = 0;
  bench::RunBesideBaseline(
      state, [&] { return system->update() == FMOD_OK; },
      [&] {
        for (const FMOD_VECTOR& at : town.sounds) {
          float direct = 1, reverb = 1;
          every.OccludeEveryPolygon(town.listener, at, &direct, &reverb);
          heard += direct;
        }
        benchmark::DoNotOptimize(heard);
      });
  state.SetItemsProcessed(state.iterations());
  system->release();
  platform::testing::ReleaseClock();
}
BENCHMARK(BM_Occlusion64ChannelsBy10kPolygons)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The tree alone, without the rest of the update: the same 64 segments.
void BM_OcclusionTreeAlone(benchmark::State& state) {
  const Town& town = GetTown();
  platform::fmod::OcclusionGeometry geometry;
  geometry.Read(town.block.data(), town.block.size(), nullptr);
  float heard = 0;
  bench::RunBesideBaseline(
      state,
      [&] {
        for (const FMOD_VECTOR& at : town.sounds) {
          float direct = 1, reverb = 1;
          geometry.Occlude(town.listener, at, &direct, &reverb);
          heard += direct;
        }
        benchmark::DoNotOptimize(heard);
        return true;
      },
      [&] {
        for (const FMOD_VECTOR& at : town.sounds) {
          float direct = 1, reverb = 1;
          geometry.OccludeEveryPolygon(town.listener, at, &direct, &reverb);
          heard += direct;
        }
        benchmark::DoNotOptimize(heard);
      });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OcclusionTreeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
