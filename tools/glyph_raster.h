#pragma once
// Glyphs of a TrueType font drawn by FreeType. The sample game's bitmap fonts
// are cut from them, and the menu pictures' words are written with them, so
// the game's printed and painted texts share one rasteriser.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/image_writer.h"

namespace testkit {

// One glyph's coverage bitmap (0..255, rows top down) and its metrics in
// pixels: the bitmap's top-left sits `left` right of and `top` above the pen;
// the pen then moves by (advanceX, advanceY), y pointing down.
struct Glyph {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  double advanceX = 0;
  double advanceY = 0;
  std::vector<uint8_t> coverage;
};

class GlyphFace {
public:
  GlyphFace();
  ~GlyphFace();
  GlyphFace(const GlyphFace&) = delete;
  GlyphFace& operator=(const GlyphFace&) = delete;

  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const;
  bool SetPixels(int pixels);
  // `angle`: radians, anticlockwise as seen; (fractionX, fractionY), each in
  // [0, 1), is where the pen stands inside its pixel (y down). Upright glyphs
  // at a whole pixel come out hinted, exactly as the bitmap fonts have them.
  bool Render(char32_t code, Glyph* glyph, double angle = 0, double fractionX = 0, double fractionY = 0);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct Ink {
  uint8_t r, g, b;
};

// Writes a line of Latin-1 text on `picture` in `pixels`-high glyphs, turned
// by `angle`, so that the middle of its width and of its capitals' height
// falls on (centreX, centreY); `align` -1 puts the line's start there, 1 its
// end, instead of its middle. Coverage blends the ink over what is there;
// what falls outside the picture is dropped. Returns false when the face
// cannot draw at that size.
bool DrawWords(Picture& picture, GlyphFace& face, std::string_view text, int pixels, double centreX, double centreY,
               double angle, Ink ink, int align = 0);

}  // namespace testkit
