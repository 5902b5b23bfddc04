/*
 * Draws in memory the interface pictures that the sample game and the tests load at start-up, and
 * wraps them as named resources. Plain pictures become TGA files, cursors become engine image
 * files carrying the pointer offset, and the walk arrow is an actor. BuildInterfaceResources is
 * the only entry point: it calls the drawing helpers in a fixed order and appends the menu's
 * pictures last, so the returned list follows that order. The `full` flag picks the pictures at
 * their own sizes; without it most of them shrink to small grey fills.
 */
#include "tools/font_demo.h"

#include "tools/menu_pictures.h"
#include "tools/mobile_actor_writer.h"

#include <cstdlib>

namespace testkit {

namespace {

// These are the resource type numbers listed beside NamedResource: 5 is a TGA and 4 is an engine
// image file.
constexpr int kTga = 5;
constexpr int kImage = 4;

// Every pixel gets the same grey in all three channels and the given alpha.
Picture Solid(int width, int height, uint8_t grey, uint8_t alpha)
{
  Picture picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.Set(x, y, grey, grey, grey, alpha);
  return picture;
}

NamedResource Tga(const char* name, const Picture& picture)
{
  // All pictures go through the same TgaOptions, so every TGA resource is encoded alike.
  return {name, kTga, BuildTga(picture, TgaOptions{32, true, 0, {}})};
}

// A cursor of size × size: an outlined shape whose tip is the pointer
// offset; `shape` picks arrow (tip top-left) or ring (tip in the middle).
NamedResource Cursor(const char* name, int size, bool ring, uint8_t r, uint8_t g, uint8_t b)
{
  Picture picture(size, size);
  // c is the centre: 16 for size 32 and 4 for size 8.
  const int c = size / 2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      bool inside;
      bool edge;
      if (ring) {
        // Squared distances avoid roots. For size 32 the ring covers radius 12 to 15 (d2 from 144
        // to 225); pixels past radius 14 or inside radius 13 form the dark outline, leaving a
        // coloured band between. At size 8 inner is 0, so the shape is a disc of radius 3 with a
        // dark rim and a dark centre pixel.
        const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
        const int outer = (c - 1) * (c - 1);
        const int inner = (c - 4) * (c - 4);
        inside = d2 <= outer && d2 >= inner;
        edge = inside && (d2 > (c - 2) * (c - 2) || d2 < (c - 3) * (c - 3));
      } else {
        // This is a triangle with its tip at (0, 0): one edge runs down column 0, one along x ==
        // y, and the third slopes up as y < size - x/2; the outline is those three edges.
        inside = x <= y && y < size - x / 2;
        edge = inside && (x == 0 || x == y || y + 1 >= size - x / 2);
      }
      if (inside)
        picture.Set(x, y, edge ? 0 : b, edge ? 0 : g, edge ? 0 : r, 255);
    }
  }
  ImageHeader header;
  header.width = size;
  header.height = size;
  header.alpha = 1;
  // The pointer offset is the ring's centre, or the arrow's tip at the top-left pixel.
  header.x = ring ? c : 0;
  header.y = ring ? c : 0;
  // The image file holds one frame.
  const Picture frames[] = {picture};
  return {name, kImage, BuildRawImageFile(header, frames)};
}

// A hint icon: an opaque square badge with a dark rim and a dark capital
// letter drawn from a 3 × 5 pattern (rows top down, bit 2 the left column).
NamedResource HintIcon(const char* name, int size, char letter, uint8_t r, uint8_t g, uint8_t b)
{
  static const struct {
    char letter;
    uint8_t rows[5];
  } kLetters[] = {
      {'E', {7, 4, 6, 4, 7}}, {'H', {5, 5, 7, 5, 5}}, {'S', {7, 4, 7, 1, 7}}, {'P', {7, 5, 7, 4, 4}}};
  // A letter not in the table falls back to the first entry, 'E'.
  const uint8_t* rows = kLetters[0].rows;
  for (const auto& l : kLetters)
    if (l.letter == letter)
      rows = l.rows;
  Picture picture(size, size);
  // For size 32, scale is 4, so the letter is 12 × 20 pixels at left 10, top 6; for size 8 it is 3
  // × 5 at left 2, top 1. A size below 8 gives scale 0, and the guard below then draws no letter.
  const int scale = size / 8;   // the letter takes 3/8 by 5/8 of the badge
  const int left = (size - 3 * scale) / 2;
  const int top = (size - 5 * scale) / 2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool rim = x == 0 || y == 0 || x == size - 1 || y == size - 1;
      bool ink = false;
      // Each pattern cell is scale pixels square; column 0, 1, 2 tests bit 4, 2, 1 of its row, so
      // 7 fills a row and 5 leaves its middle empty.
      if (scale > 0 && x >= left && x < left + 3 * scale && y >= top && y < top + 5 * scale)
        ink = rows[(y - top) / scale] & (4 >> ((x - left) / scale));
      if (rim || ink)
        picture.Set(x, y, 24, 24, 24, 255);
      else
        picture.Set(x, y, b, g, r, 255);
    }
  }
  return Tga(name, picture);
}

// The inventory bar's pictures. The arrows hold two 64-wide halves (plain,
// then lit) of a triangle pointing left or right; the highlight holds a
// frame for every item cell, the cells starting 64 from the left.
void AddInventoryPictures(std::vector<NamedResource>& out, bool full)
{
  // Without full, the four pictures are 8 × 8 grey fills.
  if (!full) {
    for (const char* name : {"ui_inv_bg", "ui_inv_hilite", "ui_inv_arrow_left", "ui_inv_arrow_right"})
      out.push_back(Tga(name, Solid(8, 8, 90, 255)));
    return;
  }
  Picture bar(1024, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 1024; ++x) {
      // The top two rows form a light rule; below them the bar lightens from 30 to 45 down its
      // height, with 10 more in the first channel and alpha 220.
      const uint8_t v = y < 2 ? 170 : uint8_t(30 + y / 8);
      bar.Set(x, y, uint8_t(v + 10), v, v, 220);
    }
  out.push_back(Tga("ui_inv_bg", bar));
  Picture hilite(1024, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 1024; ++x) {
      // Cells are 128 wide with boundaries at x = 64, 192 and so on, and cx is the distance past
      // the last boundary. Three pixels on each side of a boundary, plus three rows at the top and
      // bottom, form the opaque frame; the inside stays at alpha 40.
      const int cx = (x + 64) % 128;
      const bool frame = cx < 3 || cx > 124 || y < 3 || y > 124;
      hilite.Set(x, y, 90, 210, 240, frame ? 255 : 40);
    }
  out.push_back(Tga("ui_inv_hilite", hilite));
  // Left arrow: fromTip = x - 12, so the tip is at x = 12 and the base at x = 52, widening one row
  // each way per column; the right arrow mirrors it with the tip at x = 52. Outside the triangle
  // alpha is 0; the first half is drawn at 150 and the lit half at 255.
  for (bool right : {false, true}) {
    Picture arrow(128, 128);
    for (int half = 0; half < 2; ++half)
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) {
          // The tip at the outer edge, the base 40 units in.
          const int fromTip = right ? 52 - x : x - 12;
          const bool inside = fromTip >= 0 && fromTip <= 40 && std::abs(y - 64) <= fromTip;
          const uint8_t v = half ? 255 : 150;
          arrow.Set(half * 64 + x, y, v, v, v, inside ? 255 : 0);
        }
    out.push_back(Tga(right ? "ui_inv_arrow_right" : "ui_inv_arrow_left", arrow));
  }
}

// A plain panel: a fill with a dark rim one pixel wide.
Picture Panel(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha)
{
  Picture picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool rim = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      // The rim is opaque even when the fill's alpha is lower.
      if (rim)
        picture.Set(x, y, 24, 24, 24, 255);
      else
        picture.Set(x, y, b, g, r, alpha);
    }
  return picture;
}

}  // namespace

std::vector<NamedResource> BuildInterfaceResources(bool full, GlyphFace* words)
{
  // Screens are 64 pixels square when full, else 8.
  const int screen = full ? 64 : 8;
  std::vector<NamedResource> out;
  out.push_back(Tga("blackscreen", Solid(screen, screen, 0, 255)));
  out.push_back(Tga("whitescreen", Solid(screen, screen, 255, 255)));
  out.push_back(Tga("grey80", Solid(screen, screen, 80, 255)));
  Picture band = full ? Picture(1024, 128) : Solid(8, 8, 40, 255);
  if (full) {
    // A dark band that lightens towards the rule along its lower edge.
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 1024; ++x) {
        // Rows 124 to 127 are the light rule at 150; above them the band rises from 16 to 46.
        const uint8_t v = y >= 124 ? 150 : uint8_t(16 + y / 4);
        band.Set(x, y, uint8_t(v + 8), v, v, 255);
      }
  }
  out.push_back(Tga("ui_band_top", band));
  // The busy indicator is a grey square at alpha 160, 32 pixels square when full.
  out.push_back(Tga("cd", Solid(full ? 32 : 8, full ? 32 : 8, 200, 160)));
  const int size = full ? 32 : 8;
  struct Entry {
    const char* name;
    bool ring;
    uint8_t r, g, b;
  };
  // Arrow cursors point with their top-left tip and ring cursors with their centre, as Cursor sets
  // the offset.
  static const Entry kCursors[] = {
      {"cursor-idle", false, 255, 255, 255},        {"cursor-move", false, 120, 220, 120},
      {"cursor-leave-room", false, 240, 200, 80},   {"cursor-object", true, 255, 255, 255},
      {"cursor-use", true, 120, 200, 255},          {"cursor-use-inv", true, 120, 255, 160},
      {"cursor-use-inv-not", true, 255, 110, 110},  {"cursor-magnify", true, 255, 240, 160},
      {"cursor-magnify-exit", true, 200, 160, 255}, {"cursor-chat", false, 255, 180, 220},
      {"cursor-pda", false, 160, 240, 240},
  };
  for (const Entry& e : kCursors)
    out.push_back(Cursor(e.name, size, e.ring, e.r, e.g, e.b));
  // Type 7 is an actor from BuildWalkArrowActor; it takes no flag, so it is the same at both
  // sizes.
  out.push_back({"walk_arrow", 7, BuildWalkArrowActor()});
  out.push_back(HintIcon("hint_exit", size, 'E', 240, 200, 80));
  out.push_back(HintIcon("hint_hand", size, 'H', 230, 230, 230));
  out.push_back(HintIcon("hint_speak", size, 'S', 255, 180, 220));
  out.push_back(HintIcon("hint_path", size, 'P', 120, 220, 120));
  AddInventoryPictures(out, full);
  // The PDA's pictures, at the sizes its layout uses.
  struct PdaPicture {
    const char* name;
    int width, height;
    uint8_t r, g, b, alpha;
  };
  // Each entry's own size and colour are used only when full; otherwise every PDA picture is an 8
  // × 8 grey fill.
  static const PdaPicture kPda[] = {
      {"PDA_background", 320, 440, 70, 80, 90, 255},      {"pda-dictaphon", 98, 98, 120, 200, 255, 255},
      {"pda-newmail", 98, 98, 255, 220, 120, 255},        {"pda-newaddress", 98, 98, 160, 240, 160, 255},
      {"PDA_phone_highlight", 80, 36, 200, 220, 240, 255}, {"PDA_dikta_highlight", 80, 36, 200, 220, 240, 255},
      {"PDA_mail_highlight", 80, 36, 200, 220, 240, 255}, {"PDA_adressbook", 48, 48, 160, 240, 160, 255},
      {"PDA_phone_icons_full", 220, 40, 180, 200, 220, 255}, {"PDA_phone_icons_gray", 220, 40, 120, 120, 120, 255},
      {"PDA_folder", 48, 48, 240, 200, 80, 255},          {"PDA_folder_up", 48, 48, 200, 160, 60, 255},
      {"PDA_soundfile", 48, 48, 120, 200, 255, 255},      {"PDA_audio_highlight", 100, 80, 200, 220, 240, 160},
      {"PDA_audio_icons_full1", 220, 40, 180, 200, 220, 255},
      {"PDA_audio_icons_full2", 220, 40, 180, 220, 200, 255},
      {"PDA_audio_icons_gray", 220, 40, 120, 120, 120, 255}, {"PDA_mail_icon", 32, 24, 255, 220, 120, 255},
      {"PDA_mail_icon-read", 32, 24, 200, 200, 200, 255}, {"PDA_mail_attachment", 16, 16, 240, 120, 120, 255},
      {"PDA_mailbox_icons_full", 220, 40, 180, 200, 220, 255},
      {"PDA_mailbox_icons_gray", 220, 40, 120, 120, 120, 255},
      {"PDA_mail_icons_full2", 220, 40, 180, 220, 200, 255}, {"PDA_mail_icons_full1", 220, 40, 180, 200, 220, 255},
      {"PDA_pic_icons_full4", 220, 40, 180, 220, 200, 255}, {"PDA_pic_icons_full1", 220, 40, 180, 200, 220, 255},
  };
  for (const PdaPicture& p : kPda)
    out.push_back(Tga(p.name, full ? Panel(p.width, p.height, p.r, p.g, p.b, p.alpha) : Solid(8, 8, 128, 255)));
  // The menu's pictures are moved in last, with words handed on unchanged, so they may be null.
  for (NamedResource& picture : BuildMenuPictures(full, words))
    out.push_back(std::move(picture));
  return out;
}

}  // namespace testkit
