// The sample game started at Antialiasing 4: a device of four samples, and
// everything that reads the picture back (the key frames the window is
// handed, the F8 screenshot, the savegame's thumbnail) gets the resolved one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/tests/game_run.h"
#include "platform/d3d9/golden_test_support.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "platform/win32/win32.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

// Distinct colours of an uncompressed 24- or 32-bit bitmap, 0 when the file
// is not one.
size_t BitmapColours(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24) : 0u;
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return 0;
  const uint32_t offset = u32(10), width = u32(18), height = u32(22) & 0x7FFFFFFFu, bpp = u32(28) & 0xFFFF;
  if ((bpp != 24 && bpp != 32) || width == 0 || height == 0 || width > 8192 || height > 8192) return 0;
  const size_t pitch = (size_t(width) * (bpp / 8) + 3) & ~size_t(3);
  if (offset + pitch * height > b.size()) return 0;
  std::set<uint32_t> colours;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = offset + y * pitch + x * (bpp / 8);
      colours.insert(uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16));
    }
  }
  return colours.size();
}

// The walkthrough's save, from the menu's opening until it has closed
// again, and how much earlier it is played here: just after the intro.
constexpr long kSaveFromMs = 19500, kSaveToMs = 23000, kSaveEarlierMs = 10000;

class AntialiasingTest : public GameTest {};

TEST_F(AntialiasingTest, FourSamplesGiveTheResolvedPictureToEveryReader) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kGameKey, &key), ERROR_SUCCESS);
  for (const auto& [name, value] : {std::pair<const char*, DWORD>{"Antialiasing", 4}, {"PostEffects", 1}}) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
  // F8 pressed in the yard, then the walkthrough's save made there; the
  // window is closed once the menu is, as the rest of the play shows
  // nothing more here.
  std::ifstream walkthrough(Walkthrough());
  std::stringstream input;
  input << "8950 key 119\n";
  for (std::string line; std::getline(walkthrough, line);) {
    const long ms = std::atol(line.c_str());
    if (ms >= kSaveFromMs && ms < kSaveToMs) input << ms - kSaveEarlierMs << line.substr(line.find(' ')) << "\n";
  }
  input << kSaveToMs - kSaveEarlierMs << " close\n";
  const std::string inputPath = work_ + "/walkthrough-f8.input";
  pt::WriteText(inputPath, input.str());
  const std::string shots = work_ + "/shots";
  fs::create_directories(shots);
  const GameRun run = Play(inputPath, {"TARVEL_SCREENSHOTS=2,80", "TARVEL_SCREENSHOT_DIR=" + shots});
  ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe();
  EXPECT_NE(run.log.find("AntiAliasing is 4."), std::string::npos) << run.Describe();
  EXPECT_NE(run.d3d9.find("CreateDevice 1024x768 format=21 backbuffers=1 multisample=4 quality=0"), std::string::npos)
      << run.d3d9.substr(0, 400);

  EXPECT_GT(BitmapColours(fs::path(install_) / "screenshot 0.bmp"), 100u) << "the F8 screenshot";
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(SavegameFolder())) {
    if (entry.path().extension() == ".png") saved.push_back(entry.path());
  }
  ASSERT_FALSE(saved.empty()) << "no thumbnail in " << SavegameFolder();
  pt::Picture thumbnail;
  ASSERT_TRUE(pt::LoadPng(saved[0].string(), &thumbnail));
  EXPECT_GT(std::set<uint32_t>(thumbnail.pixels.begin(), thumbnail.pixels.end()).size(), 100u) << saved[0];

  // The game's frame turns D3DRS_MULTISAMPLEANTIALIAS off before it draws
  // the scene and never back on, so every sample of a pixel takes its centre's
  // coverage: the resolved key frames are the single-sample ones.
  for (const auto& [name, frame] : {std::pair<const char*, int>{"yard_first_frame", 2}, {"yard_player_mid_walk", 80}}) {
    SCOPED_TRACE(name);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> rgba = ReadRgba(shots + "/frame-" + std::to_string(frame) + ".png", &width, &height);
    ASSERT_FALSE(rgba.empty()) << "no screenshot of frame " << frame;
    fs::copy_file(shots + "/frame-" + std::to_string(frame) + ".png",
                  fs::path(TARVEL_GOLDEN_OUT) / ("antialiasing4_" + std::string(name) + ".png"),
                  fs::copy_options::overwrite_existing);
    pt::ExpectMatchesGolden(rgba, width, height, fs::path(TARVEL_GOLDEN_DIR) / (std::string(name) + ".png"));
  }
}

}  // namespace
}  // namespace demo
