// A ready file theme that lacks a key these controls read, each key left
// out in turn: a missing bitmap is an empty picture, a missing integer or
// colour reads -1, and the title bar, menus, combo box, group box and
// buttons still paint whole (the sanitizers watch every read).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "launcher/skin/sk_button.h"
#include "launcher/skin/sk_combobox.h"
#include "launcher/skin/sk_menu.h"
#include "launcher/skin/sk_panels.h"
#include "launcher/skin/sk_titlebar.h"
#include "platform/forms/forms.h"
#include "platform/win32/test_support.h"
#include "platform/win32/testing.h"
#include "tools/skin_archive_writer.h"

namespace skin {
namespace {

namespace pt = platform::testing;
namespace tk = testkit;
using forms::Application;

// Encodes a solid w by h picture of one colour with the archive writer's 24-bit BMP writer. The
// width is widened to size_t before the multiply, so the pixel count is computed in size_t and not
// in int.
std::vector<uint8_t> Bmp(int w, int h, uint32_t fill) {
  return tk::WriteBmp24(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, fill));
}

// Every key the title bar, menus, combo box, group box and buttons read,
// in a five-section title bar with transparent title buttons.
std::vector<tk::SkinValue> FullTheme() {
  // Each bitmap is a single colour, so the checks below judge a section by whether its picture is
  // empty, never by its pixels.
  std::vector<tk::SkinValue> v = {
      tk::SkinBitmap("SKIN2_TITLEBAR1", Bmp(12, 24, 0x203040)),
      tk::SkinBitmap("SKIN2_TITLEBAR2", Bmp(40, 24, 0x304050)),
      tk::SkinBitmap("SKIN2_TITLEBAR3", Bmp(10, 24, 0x405060)),
      tk::SkinBitmap("SKIN2_TITLEBAR4", Bmp(8, 24, 0x506070)),
      tk::SkinBitmap("SKIN2_TITLEBAR5", Bmp(30, 24, 0x607080)),
      tk::SkinBitmap("SKIN2_TITLEBUTTONS", Bmp(16 * 12, 16, 0x708090)),
      tk::SkinBitmap("SKIN2_BUTTON", Bmp(75 * 5, 25, 0x8090A0)),
      tk::SkinBitmap("SKIN2_CHECKBOX", Bmp(13 * 8, 13, 0x90A0B0)),
      tk::SkinByte("SKIN2_TITLEFIVESECT", 1),
      tk::SkinByte("SKIN2_TITLEBTNTRANS", 1),
      tk::SkinByte("SKIN2_BUTTONTRANS", 1),
      tk::SkinByte("SKIN2_CHECKBOXTRANS", 1),
  };
  // Every integer key reads 4 in the full theme. A read that gives -1 therefore shows that this
  // key was the one dropped.
  for (const char* key : kSkinIntegerKeys) v.push_back(tk::SkinInteger(key, 4));
  // Only these thirteen colour indices are written. Since * binds before &, each value is
  // (0x102030 * (i + 1)) masked to 24 bits, which keeps them apart; index 22 gives 0x172E450 &
  // 0xFFFFFF = 0x72E450.
  for (int i : {0, 1, 2, 9, 11, 12, 13, 14, 15, 21, 22, 23, 24}) {
    v.push_back(tk::SkinInteger(kSkinColorKeys[i], 0x102030 * (i + 1) & 0xFFFFFF));
  }
  return v;
}

// Each test starts from a reset Application and a taken clock, and both are reset again on
// teardown.
class MissingKeyTest : public pt::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pt::TakeClock(50000);
    Application->Reset();
  }
  void TearDown() override {
    Application->Reset();
    pt::Reset();
    PlatformTest::TearDown();
  }
  // Packs the values as skin data in a single zip entry and writes it under the work directory.
  // Each call takes the next count_, so no theme reuses a file from an earlier pass. The full path
  // is returned.
  std::string Write(const std::vector<tk::SkinValue>& values) {
    tk::ZipEntry e;
    e.data = tk::WriteSkinData(values);
    const std::vector<uint8_t> zip = tk::WriteZip({e});
    const std::string path = work_ + "/skin" + std::to_string(count_++) + ".sk";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()),
                                                static_cast<std::streamsize>(zip.size()));
    return path;
  }
  int count_ = 0;
};

TEST_F(MissingKeyTest, EachKeyLeftOutInTurn) {
  const std::vector<tk::SkinValue> full = FullTheme();
  // The loop runs one pass past the last key. That pass drops nothing, and since "(none)" matches
  // no key name, every read must then equal the full theme's value.
  for (size_t left = 0; left <= full.size(); ++left) {
    const std::string missing = left < full.size() ? full[left].name : "(none)";
    SCOPED_TRACE(missing);
    std::vector<tk::SkinValue> values;
    for (size_t i = 0; i < full.size(); ++i) {
      if (i != left) values.push_back(full[i]);
    }
    // Each pass builds a fresh form, theme and set of controls, so no control keeps layout from
    // the previous theme.
    auto* form = new forms::TForm(nullptr);
    form->SetBounds(40, 30, 320, 200);
    auto* theme = new TskFileTheme(form);
    theme->SetThemeFile(Write(values));
    // A key that is left out must still leave the theme loadable; otherwise the pass stops here.
    ASSERT_TRUE(theme->Ready());
    auto* bar = new TskTitleBar(form);
    bar->SetParent(form);
    bar->SetFileTheme(theme);
    bar->SetUIStyle(TskUIStyle::FromThemeFile);
    // The caption is longer than the bar, so the caption is cut with whatever sections and font
    // values remain.
    bar->SetCaption("A caption long enough to be cut with dots at the end");
    auto* box = new TskGroupBox(form);
    box->SetParent(form);
    box->SetBounds(8, 40, 300, 140);
    auto* combo = new TskComboBox(form);
    combo->SetParent(box);
    combo->SetBounds(10, 24, 140, 0);
    combo->AddItem("One");
    combo->SetItemIndex(0);
    auto* button = new TskButton(form);
    button->SetParent(box);
    button->SetBounds(10, 60, 75, 25);
    button->SetCaption("OK");
    auto* check = new TskCheckBox(form);
    check->SetParent(box);
    check->SetBounds(10, 95, 120, 17);
    check->SetCaption("Check");
    // The group box gets the theme only after its children exist. The check that follows shows the
    // style reaching the combo box inside it.
    box->SetFileTheme(theme);
    box->SetUIStyle(TskUIStyle::FromThemeFile);
    EXPECT_EQ(combo->UIStyle(), TskUIStyle::FromThemeFile);
    form->Show();
    Application->ProcessMessages();
    // Showing the form and pumping messages paints every control against the reduced theme before
    // any value is checked.
    pt::Picture p = pt::WindowPixels(form->Handle());
    EXPECT_EQ(p.width, 320);

    // A missing bitmap is an empty section; a missing integer reads -1.
    for (int i = 0; i < bar->SectionCount(); ++i) {
      // Section i is compared with bitmap key i. Only the dropped section may be empty, and then
      // it must be 0 by 0, not a sized blank.
      forms::TBitmap& pic = bar->Sections(i)->Picture();
      const bool gone = missing == kSkinBitmapKeys[i];
      EXPECT_EQ(pic.Empty(), gone) << i;
      if (gone) {
        EXPECT_EQ(pic.Width() + pic.Height(), 0);
      }
    }
    EXPECT_EQ(bar->LeftBtnXOffset, missing == kSkinIntegerKeys[0] ? -1 : 4);
    EXPECT_EQ(bar->RightBtnXOffset, missing == kSkinIntegerKeys[3] ? -1 : 4);
    // Button rectangles must not be inverted, even when an offset reads -1 or the button strip is
    // gone.
    for (int i = 0; i < bar->ButtonCount(); ++i) {
      const forms::TRect r = bar->ButtonRect(i);
      EXPECT_LE(r.Left, r.Right);
      EXPECT_LE(r.Top, r.Bottom);
    }
    // The combo border follows colour index 22 and reads -1 when that key is dropped.
    EXPECT_EQ(combo->BorderColor(), missing == kSkinColorKeys[22] ? -1 : theme->GetColor(22));

    // The menu is first measured on a 1 by 1 probe canvas and then painted into a bitmap of the
    // measured size. The ASSERT stops a zero width from reaching that bitmap.
    TskPopupMenu menu(nullptr);
    menu.SetFileTheme(theme);
    menu.SetUIStyle(TskUIStyle::FromThemeFile);
    for (const char* caption : {"&Open", "-", "&Close"}) {
      auto* item = new forms::TMenuItem(nullptr);
      item->SetCaption(caption);
      menu.Items()->Add(item);
    }
    // Checking the third item, which comes after the separator, brings the separator and the
    // checked item into both the measure and the paint.
    menu.Items()->Items(2)->SetChecked(true);
    forms::TBitmap probe(1, 1);
    const forms::TPoint size = menu.MeasurePopup(menu.Items(), probe.Canvas());
    ASSERT_GT(size.X, 0);
    forms::TBitmap drawn(size.X, size.Y);
    menu.PaintPopup(menu.Items(), drawn.Canvas(), 0);
    EXPECT_EQ(menu.Look().Color, missing == kSkinColorKeys[11] ? -1 : theme->GetColor(11));
    delete form;
  }
}

}  // namespace
}  // namespace skin
