// The same play twice on the test clock: the same trace and the same frames,
// and the key frames of the second match the golden pictures under
// golden/ (README.md there says how to make them again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/tests/game_run.h"
#include "platform/win32/win32.h"
#include "platform/d3d9/golden_test_support.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// Frames of the walkthrough (the first presented frame is 1), each with a
// technique it must draw with, so that a table left behind by a changed
// game fails by name rather than by pixels.
struct KeyFrame {
  const char* name;  // golden/<name>.png
  int frame;
  const char* technique;
};
const KeyFrame kKeyFrames[] = {
    {"yard_first_frame", 2, "wake"},                    // the yard coming into focus
    {"yard_player_mid_walk", 80, "cast_mobile"},        // the intro's walk: legs apart, facing the way, the shadow
    {"subtitle_pc_intro", 150, "text_basic"},           // the start cinematic's line
    {"shed_first_frame", 684, "scenery_unlit"},
    {"inventory_open_key_verbs", 880, "ui_invitem"},    // the key's verb bar over the inventory
    {"menu_save_page", 1300, "ui_polaroid"},            // the name being typed
};

class KeyFramesTest : public GameTest {};

TEST_F(KeyFramesTest, SamePlayTwiceGivesTheSameTraceAndFramesAndTheGoldenKeyFrames) {
  const GameRun first = Play(Walkthrough());
  ASSERT_TRUE(first.exited && first.exitCode == 0) << first.Describe();
  fs::remove_all(SavegameFolder());

  std::string list;
  for (const KeyFrame& k : kKeyFrames) list += (list.empty() ? "" : ",") + std::to_string(k.frame);
  const std::string shots = work_ + "/shots";
  fs::create_directories(shots);
  const GameRun second =
      Play(Walkthrough(), {"TARVEL_SCREENSHOTS=" + list, "TARVEL_SCREENSHOT_DIR=" + shots});
  ASSERT_TRUE(second.exited && second.exitCode == 0) << second.Describe();

  ASSERT_GT(first.calls.size(), 20u);
  EXPECT_EQ(first.trace, second.trace);
  ASSERT_EQ(first.frames.size(), second.frames.size());
  for (size_t i = 0; i < first.frames.size(); ++i) {
    const Frame &a = first.frames[i], &b = second.frames[i];
    ASSERT_TRUE(a.number == b.number && a.draws == b.draws && a.techniques == b.techniques)
        << "frame " << a.number << " differs between the two plays";
  }

  for (const KeyFrame& k : kKeyFrames) {
    SCOPED_TRACE(k.name);
    ASSERT_LE(k.frame, static_cast<int>(second.frames.size())) << "the play has fewer frames";
    EXPECT_TRUE(second.frames[k.frame - 1].Uses(k.technique))
        << "frame " << k.frame << " does not draw with " << k.technique << ": the table is stale";
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> rgba = ReadRgba(shots + "/frame-" + std::to_string(k.frame) + ".png", &width, &height);
    ASSERT_FALSE(rgba.empty()) << "no screenshot of frame " << k.frame;
    fs::copy_file(shots + "/frame-" + std::to_string(k.frame) + ".png",
                  fs::path(TARVEL_GOLDEN_OUT) / (std::string(k.name) + ".png"), fs::copy_options::overwrite_existing);
    platform::testing::ExpectMatchesGolden(rgba, width, height,
                                           fs::path(TARVEL_GOLDEN_DIR) / (std::string(k.name) + ".png"));
  }
}

// A box of the 1024 x 768 frame, right and bottom excluded.
struct Box {
  uint32_t left, top, right, bottom;
  bool Holds(uint32_t x, uint32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

double MeanLevel(const std::vector<uint8_t>& rgba, uint32_t width, const Box& box) {
  double sum = 0;
  for (uint32_t y = box.top; y < box.bottom; ++y)
    for (uint32_t x = box.left; x < box.right; ++x)
      for (int c = 0; c < 3; ++c) sum += rgba[(size_t(y) * width + x) * 4 + c];
  return sum / (3.0 * (box.right - box.left) * (box.bottom - box.top));
}

// How sharp the picture is between two rows: the energy of the steps
// between neighbouring pixels (a blur spreads an edge's step over several
// pixels, which keeps their sum but not the sum of their squares).
double Sharpness(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t top, uint32_t bottom) {
  double sum = 0;
  for (uint32_t y = top; y < bottom; ++y)
    for (uint32_t x = 1; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double step = int(rgba[(size_t(y) * width + x) * 4 + c]) - int(rgba[(size_t(y) * width + x - 1) * 4 + c]);
        sum += step * step;
      }
  return sum;
}

// The launcher's "Low" preset switches off per-pixel lighting, post effects,
// shadows and their filter. Over the intro's first seconds that takes away
// the blur the yard wakes with, the player's shadow on the ground and the
// player's per-pixel light, and changes nothing else in the picture.
TEST_F(KeyFramesTest, TheLowPresetLosesTheBlurTheShadowAndPerPixelLightAndNothingElse) {
  constexpr int kWaking = 2, kWalking = 80;
  const std::string close = CloseAt(work_, 2500);
  auto play = [&](const std::string& name) {
    const std::string shots = work_ + "/" + name;
    fs::create_directories(shots);
    GameRun run = Play(close, {"TARVEL_SCREENSHOTS=" + std::to_string(kWaking) + "," + std::to_string(kWalking),
                        "TARVEL_SCREENSHOT_DIR=" + shots});
    EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe();
    return run;
  };
  const GameRun high = play("high");
  fs::remove_all(SavegameFolder());  // a new game again, not the "lastdemo" of the first
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kGameKey, &key), ERROR_SUCCESS);
  for (const char* name : {"PerPixelLighting", "PostEffects", "Shadows", "ShadowFilter"}) {
    const DWORD off = 0;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
  }
  RegCloseKey(key);
  const GameRun low = play("low");
  ASSERT_GE(high.frames.size(), size_t(kWalking));
  ASSERT_GE(low.frames.size(), size_t(kWalking));

  EXPECT_TRUE(high.frames[kWaking - 1].Uses("wake"));
  EXPECT_FALSE(low.frames[kWaking - 1].Uses("wake"));
  for (const char* technique : {"cast_mobile", "blur_fade", "notex"}) {
    EXPECT_TRUE(high.frames[kWalking - 1].Uses(technique)) << technique;
    EXPECT_FALSE(low.frames[kWalking - 1].Uses(technique)) << technique;
  }

  auto read = [&](const std::string& name, int frame) {
    uint32_t width = 0, height = 0;
    const std::string path = work_ + "/" + name + "/frame-" + std::to_string(frame) + ".png";
    std::vector<uint8_t> rgba = ReadRgba(path, &width, &height);
    // Kept beside the goldens' output, to look at when this fails.
    std::error_code ignored;
    fs::copy_file(path, fs::path(TARVEL_GOLDEN_OUT) / ("preset_" + name + "_" + std::to_string(frame) + ".png"),
                  fs::copy_options::overwrite_existing, ignored);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 768u);
    if (width != 1024 || height != 768) rgba.clear();
    return rgba;
  };
  // Waking: the whole scene band is soft, the interface bands above and below it less so.
  const std::vector<uint8_t> highWaking = read("high", kWaking), lowWaking = read("low", kWaking);
  ASSERT_FALSE(highWaking.empty() || lowWaking.empty());
  EXPECT_LT(Sharpness(highWaking, 1024, 140, 630), 0.6 * Sharpness(lowWaking, 1024, 140, 630));

  // Walking: the player and the shadow to the right of the feet differ, nothing outside them.
  const std::vector<uint8_t> highWalking = read("high", kWalking), lowWalking = read("low", kWalking);
  ASSERT_FALSE(highWalking.empty() || lowWalking.empty());
  const Box player{330, 190, 480, 445}, shadow{480, 365, 600, 420}, torso{360, 250, 420, 320};
  int outside = 0, onPlayer = 0;
  for (uint32_t y = 0; y < 768; ++y)
    for (uint32_t x = 0; x < 1024; ++x) {
      const size_t at = (size_t(y) * 1024 + x) * 4;
      int step = 0;
      for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(int(highWalking[at + c]) - int(lowWalking[at + c])));
      if (step <= 2) continue;
      if (torso.Holds(x, y)) ++onPlayer;
      if (!player.Holds(x, y) && !shadow.Holds(x, y)) ++outside;
    }
  EXPECT_EQ(outside, 0) << "pixels away from the player and the shadow differ";
  EXPECT_GT(onPlayer, 100) << "the player's per-pixel light does not show";
  EXPECT_LT(MeanLevel(highWalking, 1024, shadow), MeanLevel(lowWalking, 1024, shadow) - 15) << "no shadow on the ground";
}

}  // namespace
}  // namespace demo
