/*
 * Wraps FreeType to turn one character into a grey coverage bitmap with pixel metrics, and blends
 * lines of such glyphs onto a Picture. GlyphFace owns the FreeType library and face through Impl.
 * Open must succeed and SetPixels must choose a size before Render can produce anything. DrawWords
 * first measures the line with upright renders and places the pen so the chosen anchor lands on
 * the given point. It then renders each character again with the angle and the pen's sub-pixel
 * offset, and blends it in.
 */
#include "tools/glyph_raster.h"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace testkit {

struct GlyphFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

GlyphFace::GlyphFace() : impl_(std::make_unique<Impl>()) {}

GlyphFace::~GlyphFace() {
  // The face is released before the library it was created from.
  if (impl_->face) FT_Done_Face(impl_->face);
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

bool GlyphFace::Open(const std::string& path, std::string* error) {
  // The library starts on the first Open and is kept across later ones.
  if (!impl_->library && FT_Init_FreeType(&impl_->library) != 0) {
    *error = "cannot start FreeType";
    return false;
  }
  // Reopening drops the previous face first, so a failed Open leaves no face and IsOpen returns
  // false.
  if (impl_->face) {
    FT_Done_Face(impl_->face);
    impl_->face = nullptr;
  }
  if (FT_New_Face(impl_->library, path.c_str(), 0, &impl_->face) != 0) {
    impl_->face = nullptr;
    *error = "cannot open " + path;
    return false;
  }
  return true;
}

bool GlyphFace::IsOpen() const { return impl_->face != nullptr; }

bool GlyphFace::SetPixels(int pixels) {
  // A closed face or a size of zero or less fails without calling FreeType. Width 0 asks FreeType
  // to match the height.
  return impl_->face && pixels > 0 && FT_Set_Pixel_Sizes(impl_->face, 0, FT_UInt(pixels)) == 0;
}

bool GlyphFace::Render(char32_t code, Glyph* glyph, double angle, double fractionX, double fractionY) {
  FT_Face face = impl_->face;
  if (!face) return false;
  if (angle == 0 && fractionX == 0 && fractionY == 0) {
    FT_Set_Transform(face, nullptr, nullptr);
  } else {
    // FreeType's y points up: an anticlockwise turn as seen is a positive
    // one there, and a pen lower in its pixel is a negative shift.
    const double c = std::cos(angle), s = std::sin(angle);
    // Sets the turn in 16.16 and the shift in 26.6 fixed point. An angle of pi/2 gives (0, -65536,
    // 65536, 0), and fractionX 0.5 gives 32.
    FT_Matrix matrix{FT_Fixed(std::lround(c * 65536)), FT_Fixed(std::lround(-s * 65536)),
                     FT_Fixed(std::lround(s * 65536)), FT_Fixed(std::lround(c * 65536))};
    FT_Vector delta{FT_Pos(std::lround(fractionX * 64)), FT_Pos(std::lround(-fractionY * 64))};
    FT_Set_Transform(face, &matrix, &delta);
  }
  const bool loaded = FT_Load_Char(face, code, FT_LOAD_RENDER) == 0;
  // Clears the transform straight after loading, even on failure, so it cannot carry into a later
  // render.
  FT_Set_Transform(face, nullptr, nullptr);
  if (!loaded) return false;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  // Only 8-bit grey bitmaps are copied. An empty bitmap, such as a space, passes in any mode.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows * bitmap.width != 0) return false;
  glyph->width = int(bitmap.width);
  glyph->height = int(bitmap.rows);
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  glyph->advanceX = double(slot->advance.x) / 64.0;
  // Converts 26.6 advances with y up into pixels with y down.
  glyph->advanceY = -double(slot->advance.y) / 64.0;
  glyph->coverage.assign(size_t(glyph->width) * size_t(glyph->height), 0);
  for (int y = 0; y < glyph->height; ++y)
    for (int x = 0; x < glyph->width; ++x)
      glyph->coverage[size_t(y) * size_t(glyph->width) + size_t(x)] = bitmap.buffer[y * bitmap.pitch + x];
  return true;
}

namespace {

// The glyph's top-left lands at (originX + left, originY - top); pixels outside the picture are
// skipped.
void Blend(Picture& picture, const Glyph& glyph, int originX, int originY, Ink ink) {
  for (int y = 0; y < glyph.height; ++y) {
    const int py = originY - glyph.top + y;
    if (py < 0 || py >= picture.height) continue;
    for (int x = 0; x < glyph.width; ++x) {
      const int px = originX + glyph.left + x;
      if (px < 0 || px >= picture.width) continue;
      const int cover = glyph.coverage[size_t(y) * size_t(glyph.width) + size_t(x)];
      uint8_t* p = picture.At(px, py);
      // Pixels are stored b, g, r, alpha. Each channel moves toward the target by cover/255,
      // rounded: cover 255 gives exactly the ink with alpha 255, and cover 0 leaves the pixel
      // unchanged.
      const int target[4] = {ink.b, ink.g, ink.r, 255};
      for (int c = 0; c < 4; ++c) p[c] = uint8_t((p[c] * (255 - cover) + target[c] * cover + 127) / 255);
    }
  }
}

}  // namespace

bool DrawWords(Picture& picture, GlyphFace& face, std::string_view text, int pixels, double centreX, double centreY,
               double angle, Ink ink, int align) {
  if (!face.SetPixels(pixels)) return false;
  Glyph glyph;
  if (!face.Render(U'H', &glyph)) return false;
  // How far the top of H rises above the baseline serves as the capitals' height.
  const double capitals = glyph.top;
  double width = 0;
  // The width sums upright advances; characters that fail to render add nothing and are skipped
  // again when drawing.
  for (char c : text)
    if (face.Render(char32_t(static_cast<unsigned char>(c)), &glyph)) width += glyph.advanceX;
  // The line runs along (cos, -sin) and its capitals rise along (-sin, -cos).
  const double c = std::cos(angle), s = std::sin(angle);
  const double along = align < 0 ? 0 : align > 0 ? width : width / 2;
  // With angle 0, align 0, width 100, capitals 14 and centre (200, 50), the pen starts at (150,
  // 57). The baseline lies 7 below the centre, so the capitals' middle falls on it.
  double penX = centreX - along * c + capitals / 2 * s;
  double penY = centreY + along * s + capitals / 2 * c;
  if (angle == 0) {
    // Upright words stay on whole pixels, hinted as the fonts are.
    penX = std::round(penX);
    penY = std::round(penY);
  }
  for (char ch : text) {
    // Splits the pen into a whole pixel and a fraction in [0, 1) for Render's sub-pixel shift.
    const double wholeX = std::floor(penX), wholeY = std::floor(penY);
    if (!face.Render(char32_t(static_cast<unsigned char>(ch)), &glyph, angle, penX - wholeX, penY - wholeY)) continue;
    Blend(picture, glyph, int(wholeX), int(wholeY), ink);
    // Advances by the turned render's advance, so the pen follows the line's direction.
    penX += glyph.advanceX;
    penY += glyph.advanceY;
  }
  return true;
}

}  // namespace testkit
