// The menu's words are written where the engine draws nothing over them: not
// under the hand beside a hovered entry, the slider knobs or the tick, nor
// under the question's icons; and every entry, slider and icon has its word.
// The words are what a build with the face adds to the blank pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "tools/font_demo.h"
#include "tools/glyph_raster.h"
#include "tools/menu_pictures.h"

namespace {

using testkit::Bytes;
using testkit::Picture;

// A 32-bit TGA as the menu pictures are written: plain or run-length rows.
Picture DecodeTga(const Bytes& b) {
  if (b.size() < 18 || b[16] != 32) return {};
  Picture picture(b[12] | b[13] << 8, b[14] | b[15] << 8);
  const size_t count = size_t(picture.width) * size_t(picture.height);
  Bytes pixels;
  size_t at = 18 + b[0];
  if (b[2] == 2 && at + count * 4 <= b.size()) pixels.assign(b.begin() + long(at), b.begin() + long(at + count * 4));
  while (b[2] == 10 && pixels.size() < count * 4 && at < b.size()) {
    const int packet = b[at++];
    const size_t n = size_t(packet & 0x7F) + 1;
    const bool run = packet & 0x80;
    if (at + (run ? 4 : 4 * n) > b.size()) return {};
    for (size_t i = 0; i < n; ++i) {
      const size_t from = run ? at : at + 4 * i;
      pixels.insert(pixels.end(), b.begin() + long(from), b.begin() + long(from + 4));
    }
    at += run ? 4 : 4 * n;
  }
  if (pixels.size() < count * 4) return {};
  const bool topDown = b[17] & 0x20;
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&pixels[size_t(topDown ? y : picture.height - 1 - y) * size_t(picture.width) * 4],
                size_t(picture.width) * 4, picture.At(0, y));
  return picture;
}

const Bytes& Find(const std::vector<testkit::NamedResource>& all, const std::string& name) {
  static const Bytes none;
  for (const testkit::NamedResource& r : all)
    if (r.name == name) return r.data;
  return none;
}

// Pixels that the words darkened visibly (faint edges of the glyphs aside).
struct InkMask {
  int width = 0, height = 0;
  std::vector<bool> at;
  bool Has(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && at[size_t(y) * size_t(width) + size_t(x)];
  }
  int Count(const std::function<bool(int, int)>& where) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += Has(x, y) && where(x, y);
    return n;
  }
};

InkMask InkOf(const Picture& blank, const Picture& written) {
  InkMask ink;
  if (blank.width != written.width || blank.height != written.height) return ink;
  ink.width = blank.width;
  ink.height = blank.height;
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x) {
      int step = 0;
      for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(blank.At(x, y)[c] - written.At(x, y)[c]));
      ink.at.push_back(step > 24);
    }
  return ink;
}

// The even-odd test of the menu's hit areas, on a quadrilateral.
bool InRegion(const int (&p)[8], int x, int y) {
  bool inside = false;
  for (int i = 0; i < 4; ++i) {
    const int ax = p[2 * i], ay = p[2 * i + 1], bx = p[(2 * i + 2) % 8], by = p[(2 * i + 3) % 8];
    if (((ay <= y && y < by) || (by <= y && y < ay)) && x < ax + (bx - ax) * (y - ay) / (by - ay)) inside = !inside;
  }
  return inside;
}

// Distance from (x, y) to the segment from a to b.
double ToSegment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// The pictures are made once for the three tests: blank, and with the words.
class MenuPicturesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    testkit::GlyphFace face;
    std::string error;
    if (!face.Open(TARVEL_TEST_FONT, &error)) return;
    blank_ = testkit::BuildMenuPictures(true);
    written_ = testkit::BuildMenuPictures(true, &face);
  }
  void SetUp() override {
    if (written_.empty()) GTEST_SKIP() << "no face at " << TARVEL_TEST_FONT;
  }
  static InkMask InkOn(const std::string& name) {
    return InkOf(DecodeTga(Find(blank_, name)), DecodeTga(Find(written_, name)));
  }
  static inline std::vector<testkit::NamedResource> blank_, written_;
};

// Menu-relative layout: the entries' hit areas and the hand's markers.
const int kMainRegions[5][8] = {
    {47, 146, 56, 176, 340, 152, 316, 125}, {51, 213, 60, 244, 366, 218, 338, 190},
    {53, 180, 55, 214, 367, 180, 356, 146}, {53, 247, 64, 279, 371, 251, 367, 216},
    {67, 311, 77, 347, 383, 322, 359, 287},
};
const int kMarkers[5][2] = {{264, 147}, {270, 215}, {209, 182}, {221, 254}, {248, 324}};

TEST_F(MenuPicturesTest, MainEntriesHaveWordsOnTheirBandsThatNoHandCovers) {
  const InkMask ink = InkOn("menu-maina");
  ASSERT_EQ(ink.width, 420);
  // The page sits at (234, 117), the menu's origin at (256, 128).
  const int dx = 256 - 234, dy = 128 - 117;
  EXPECT_EQ(ink.Count([&](int x, int y) {
              return std::none_of(std::begin(kMainRegions), std::end(kMainRegions),
                                  [&](const int(&r)[8]) { return InRegion(r, x - dx, y - dy); });
            }),
            0)
      << "words off the bands";
  for (int i = 0; i < 5; ++i) {
    // Ink where only this entry's band lies: its word is on it.
    EXPECT_GT(ink.Count([&](int x, int y) {
                for (int j = 0; j < 5; ++j)
                  if (InRegion(kMainRegions[j], x - dx, y - dy) != (i == j)) return false;
                return true;
              }),
              100)
        << "entry " << i + 1;
  }
  // Every frame of the hand, centred on each entry's marker as the hovered
  // entry has it, leaves all the words in sight.
  const Bytes& hand = Find(written_, "menu_hand");
  ASSERT_EQ(hand.size(), testkit::kImageHeaderSize + 4 * 64 * 64 * 4);
  for (int i = 0; i < 5; ++i)
    for (int f = 0; f < 4; ++f) {
      int covered = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          if (hand[testkit::kImageHeaderSize + size_t(f * 64 * 64 + y * 64 + x) * 4 + 3] != 0)
            covered += ink.Has(kMarkers[i][0] - 32 + dx + x, kMarkers[i][1] - 32 + dy + y);
      EXPECT_EQ(covered, 0) << "the hand of entry " << i + 1 << ", frame " << f;
    }
}

TEST_F(MenuPicturesTest, SlidersAndTheSwitchHaveLabelsClearOfTheKnobsAndTheTick) {
  const InkMask ink = InkOn("menu-opt");
  ASSERT_EQ(ink.width, 460);
  // The page sits at (298, 143); tracks from a to b, menu-relative.
  const int dx = 256 - 298, dy = 128 - 143;
  const int tracks[4][4] = {{270, 194, 438, 232}, {262, 239, 428, 276}, {258, 273, 424, 311}, {249, 320, 415, 357}};
  for (const auto& t : tracks) {
    const double ax = t[0] + dx, ay = t[1] + dy, bx = t[2] + dx, by = t[3] + dy;
    // The knob, a disc of radius 10, travels the track.
    EXPECT_EQ(ink.Count([&](int x, int y) { return ToSegment(x, y, ax, ay, bx, by) <= 11; }), 0) << "under a knob";
    EXPECT_GT(ink.Count([&](int x, int y) { return x < ax - 11 && std::abs(y - ay) <= 10; }), 60) << "no label";
  }
  // The tick's box (the knob drawn at (452, 460) is inside it), and its label after it.
  const int boxLeft = 452 - 298 + 16, boxTop = 460 - 143 + 16;
  EXPECT_EQ(ink.Count([&](int x, int y) {
              return x >= boxLeft && x < boxLeft + 32 && y >= boxTop && y < boxTop + 32;
            }),
            0)
      << "in the tick's box";
  EXPECT_GT(ink.Count([&](int x, int y) { return x >= boxLeft + 32 && y >= boxTop && y < boxTop + 32; }), 100);
}

TEST_F(MenuPicturesTest, TheQuestionAndItsAnswersAreClearOfTheIcons) {
  const InkMask ink = InkOn("menu-confirm");
  ASSERT_EQ(ink.width, 380);
  // The card at (215, 228); "no" at (384, 356), "yes" at (489, 369), 64 square.
  const int icons[2][2] = {{384 - 215, 356 - 228}, {489 - 215, 369 - 228}};
  for (const auto& icon : icons) {
    EXPECT_EQ(ink.Count([&](int x, int y) {
                return x >= icon[0] && x < icon[0] + 64 && y >= icon[1] && y < icon[1] + 64;
              }),
              0);
    EXPECT_GT(ink.Count([&](int x, int y) {
                return x >= icon[0] && x < icon[0] + 64 && y >= icon[1] + 64 && y < icon[1] + 90;
              }),
              30)
        << "no answer under the icon";
  }
  EXPECT_GT(ink.Count([&](int, int y) { return y < icons[0][1] - 8; }), 200) << "no question";
}

}  // namespace
