// font_demo_assets <output folder> [<TrueType font file>]
// Writes the sample game's interface pictures (screens, top band, busy
// indicator, cursors, hint icons, the menu's pages) and its five fonts into
// the folder. With a font file the glyphs are rasterised from it and the
// menu's pages carry their words; else the glyphs are plain boxes and the
// pages are blank.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/font_demo.h"
#include "tools/font_writer.h"
#include "tools/glyph_raster.h"

namespace {

struct FontSpec {
  const char* name;
  int pixels;
};
constexpr FontSpec kFonts[] = {{"font1", 18}, {"font2", 14}, {"font-pda0", 13}, {"font-pda1", 16}, {"font-hand", 20}};

// Printable ASCII and Latin-1.
std::u16string Characters()
{
  std::u16string codes;
  for (char16_t c = 32; c < 127; ++c)
    codes.push_back(c);
  for (char16_t c = 160; c < 256; ++c)
    codes.push_back(c);
  return codes;
}

// Glyphs on one 512 x 512 page, white with the coverage as alpha.
testkit::Bytes Rasterise(testkit::GlyphFace& face, int pixels, std::string* error)
{
  if (!face.SetPixels(pixels)) {
    *error = "the font cannot be drawn at that size";
    return {};
  }
  const int size = 512;
  testkit::Picture page(size, size);
  std::vector<testkit::FontGlyph> glyphs;
  int penX = 1;
  int penY = 1;
  int rowHeight = 0;
  for (char16_t code : Characters()) {
    testkit::Glyph drawn;
    if (!face.Render(code, &drawn))
      continue;
    const int w = drawn.width;
    const int h = drawn.height;
    if (penX + w + 1 > size) {
      penX = 1;
      penY += rowHeight + 1;
      rowHeight = 0;
    }
    if (penY + h + 1 > size) {
      *error = "the glyphs do not fit on one page";
      return {};
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        page.Set(penX + x, penY + y, 255, 255, 255, drawn.coverage[size_t(y) * size_t(w) + size_t(x)]);
    testkit::FontGlyph glyph;
    glyph.code = code;
    glyph.height = int8_t(h);
    glyph.width = int8_t(w);
    glyph.bearing = int8_t(drawn.left);
    glyph.rise = int8_t(drawn.top);
    glyph.advance = int8_t(std::floor(drawn.advanceX));
    // The device samples a pixel at its corner, so a quad whose corner
    // sits on the texel's edge takes each pixel half from its neighbours
    // (holes fill, strokes thicken): the coordinates sit half a texel in,
    // which puts every pixel on its texel's centre at the 1:1 size.
    glyph.left = (float(penX) + 0.5f) / float(size);
    glyph.top = (float(penY) + 0.5f) / float(size);
    glyph.right = (float(penX + w) + 0.5f) / float(size);
    glyph.bottom = (float(penY + h) + 0.5f) / float(size);
    glyphs.push_back(glyph);
    penX += w + 1;
    rowHeight = std::max(rowHeight, h);
  }
  testkit::ImageHeader header;
  header.width = size;
  header.height = size;
  header.alpha = 1;
  const testkit::Picture frames[] = {page};
  const testkit::Bytes pages[] = {testkit::BuildRawImageFile(header, frames)};
  return testkit::BuildFont(pixels * 5 / 4, glyphs, pages);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: font_demo_assets <output folder> [<font file>]\n");
    return 2;
  }
  const std::filesystem::path shared = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(shared, ec);
  testkit::GlyphFace face;
  std::string error;
  if (argc == 3 && !face.Open(argv[2], &error)) {
    std::fprintf(stderr, "font_demo_assets: %s\n", error.c_str());
    return 1;
  }
  // The menu's pictures carry their words in the same face as the fonts.
  testkit::GlyphFace* words = face.IsOpen() ? &face : nullptr;
  for (const testkit::NamedResource& resource : testkit::BuildInterfaceResources(true, words)) {
    const std::string file = resource.name + (resource.type == 5 ? ".tga" : resource.type == 7 ? ".act" : ".image");
    if (!testkit::WriteBytes((shared / file).c_str(), resource.data)) {
      std::fprintf(stderr, "font_demo_assets: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  for (const FontSpec& font_entry : kFonts) {
    testkit::Bytes font;
    if (face.IsOpen()) {
      font = Rasterise(face, font_entry.pixels, &error);
      if (font.empty()) {
        std::fprintf(stderr, "font_demo_assets: %s: %s\n", font_entry.name, error.c_str());
        return 1;
      }
    } else {
      font = testkit::BuildGridFont(Characters(), font_entry.pixels);
    }
    if (!testkit::WriteBytes((shared / font_entry.name).c_str(), font)) {
      std::fprintf(stderr, "font_demo_assets: cannot write %s\n", font_entry.name);
      return 1;
    }
  }
  return 0;
}
