// The thumbnail view's texts (kinds, macros, the dictionary macro, display names, joins, dates,
// sizes), its check boxes and its thumbnail buttons.
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include "Forms.h"
#include "StrUtils.h"
#include "zvdict.h"
#include "zvmview.h"
#include "zvtexthelpers.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewtext_test {

namespace {

struct MViewText_Host {
  std::unique_ptr<TForm> Form;
  TRadudizMView* View = nullptr;
  MViewText_Host(Integer W, Integer H, Integer Images) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(W + 50, H + 50);
    View = new TRadudizMView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, W, H);
    View->HandleNeeded();
    for (Integer i = 0; i < Images; ++i) View->InsertImage(i, 0);
  }
};

// File information without the file system: 2 MiB + 1, created 2024-03-15 10:30, modified
// 2024-04-01 (TDateTime days).
bool MViewText_Info(const std::string& Name, Int64& Size, double& Created, double& Modified) {
  if (Name.find("empty") != std::string::npos) {
    Size = 0;
    Created = Modified = 0;
    return true;
  }
  Size = 2 * 1024 * 1024 + 1;
  Created = 45366.4375;
  Modified = 45383.0;
  return true;
}

}  // namespace

TEST(MViewText, KindsAndMacrosInAnyCase) {
  MViewText_Host h(300, 200, 3);
  TRadudizMView& v = *h.View;
  v.FileInfoReader = MViewText_Info;
  v.SetImageFileName(0, u"/pics/holiday/a:b.photo.JPG");
  v.SetImageFileName(1, u"/pics/empty.png");
  v.SetImageFileName(2, u"/pics/shortcut.lnk");
  TZVBitmap b;
  b.AllocateFilled(40, 30, clRed, 255);
  v.AssignImageBitmap(0, &b);
  v.SetImageOriginalWidth(0, 4000);
  v.SetImageOriginalHeight(0, 3000);
  const WideString size = Utf8ToUtf16(FormatByteSize(2 * 1024 * 1024 + 1));
  struct Row {
    Integer Index;
    const char16_t* Text;
    WideString Want;
  } rows[] = {
      {0, u"$zvm_filename$", u"a:b.photo.JPG"},
      {0, u"$ZVM_FileNameNoExt$", u"a:b.photo"},
      {0, u"$ZVM_FILEPATH$", u"/pics/holiday/"},
      {0, u"$ZVM_FILEEXT$", u"JPG"},
      {0, u"$ZVM_IMAGE_DIMENSIONS$", u"4000 x 3000"},
      {0, u"$ZVM_FILESIZE$", size},
      {0, u"$ZVM_IMAGE_DIM_AND_SIZE$", u"4000 x 3000, " + size},
      // No width and a 0-byte file: nothing, and no ", " from a join with an empty side.
      {1, u"$ZVM_IMAGE_DIMENSIONS$", u""},
      {1, u"$ZVM_FILESIZE$", u""},
      {1, u"$ZVM_IMAGE_DIM_AND_SIZE$", u""},
      {1, u"$ZVM_FILECREATEDATE$", u""},
      {1, u"$ZVM_FILEEDITDATE_AND_SIZE$", u""},
      {2, u"$ZVM_FILENAME$", u"shortcut"},
      {0, u"$ZVM_NOSUCHMACRO$", u"$ZVM_NOSUCHMACRO$"},
      {0, u"plain", u"plain"},
  };
  for (const Row& r : rows) {
    WideString got;
    v.ExpandTextMacros(r.Text, r.Index, got, zvdtNone);
    EXPECT_EQ(Utf16ToUtf8(got), Utf16ToUtf8(r.Want)) << Utf16ToUtf8(r.Text);
  }
  // Dates in the locale's short form: the date-and-time text starts with the date text.
  WideString date, dateTime, dateAndSize;
  v.ExpandTextMacros(u"$ZVM_FILECREATEDATE$", 0, date, zvdtNone);
  v.ExpandTextMacros(u"$ZVM_FILECREATEDATETIME$", 0, dateTime, zvdtNone);
  v.ExpandTextMacros(u"$zvm_filecreatedate_and_size$", 0, dateAndSize, zvdtNone);
  EXPECT_FALSE(date.empty());
  EXPECT_GT(dateTime.size(), date.size());
  EXPECT_EQ(dateTime.substr(0, date.size()), date);
  EXPECT_EQ(dateAndSize, date + u", " + size);
  WideString edit;
  v.ExpandTextMacros(u"$ZVM_FILEEDITDATE$", 0, edit, zvdtNone);
  EXPECT_NE(edit, date);
  // An empty text takes the default kind's value.
  WideString fallback;
  v.ExpandTextMacros(u"", 0, fallback, zvdtFileExt);
  EXPECT_EQ(fallback, u"JPG");
}

// Dates come from the file system or a snapshot file: one past any calendar, or not a number,
// gives an empty text rather than a wrapped or undefined date.
TEST(MViewText, DatesOutsideTheCalendarGiveNoText) {
  MViewText_Host h(300, 200, 3);
  TRadudizMView& v = *h.View;
  const double odd[] = {1e300, std::numeric_limits<double>::quiet_NaN(), -5.0};
  v.FileInfoReader = [&](const std::string& Name, Int64& Size, double& Created, double& Modified) {
    Size = 10;
    Created = Modified = odd[Name.back() - '0'];
    return true;
  };
  for (Integer i = 0; i < 3; ++i) {
    v.SetImageFileName(i, Utf8ToUtf16("/p/file" + std::to_string(i)));
    WideString t;
    v.ExpandTextMacros(u"$ZVM_FILEEDITDATETIME$", i, t, zvdtNone);
    EXPECT_EQ(t, u"") << i;
    v.ExpandTextMacros(u"$ZVM_FILECREATEDATE_AND_SIZE$", i, t, zvdtNone);
    EXPECT_EQ(t, Utf8ToUtf16(FormatByteSize(10))) << i;
  }
}

TEST(MViewText, DictionaryMacroWithQuotedKey) {
  MViewText_Host h(300, 200, 2);
  TRadudizMView& v = *h.View;
  v.SetImageFileName(0, u"/pics/one.png");
  v.SetImageFileName(1, u"/pics/two.png");
  v.GetMultiBitmap()->GetImageInfo(0)->GetDictionary()->SetStringValue(u"Caption", u"Sunset");
  WideString got;
  v.ExpandTextMacros(u"$zvm_imagedict$\"Caption\"", 0, got, zvdtFilename);
  EXPECT_EQ(got, u"Sunset");
  // An unknown key, or an image without a dictionary: the default kind's text.
  v.ExpandTextMacros(u"$ZVM_IMAGEDICT$\"Nothing\"", 0, got, zvdtFilename);
  EXPECT_EQ(got, u"one.png");
  v.ExpandTextMacros(u"$ZVM_IMAGEDICT$\"Caption\"", 1, got, zvdtFilename);
  EXPECT_EQ(got, u"two.png");
}

TEST(MViewText, ImageTextsEventsAndCustomPositions) {
  MViewText_Host h(300, 200, 1);
  TRadudizMView& v = *h.View;
  v.SetImageFileName(0, u"/pics/one.png");
  v.SetDefaultBottomText(zvdtFilename);
  WideString t;
  v.GetImageText(0, zvmtpBottom, t, true);
  EXPECT_EQ(t, u"one.png");
  // The event's text is expanded once more.
  Integer calls = 0;
  v.OnGetText = [&](TObject*, Integer, TZVMTextPos Pos, std::u16string& Text) {
    ++calls;
    if (Pos == zvmtpBottom) Text = u"$ZVM_FILEEXT$";
  };
  v.GetImageText(0, zvmtpBottom, t, true);
  EXPECT_EQ(t, u"PNG");
  v.GetImageText(0, zvmtpBottom, t, false);
  EXPECT_EQ(t, u"one.png");
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(v.DefaultTextKind(3), std::exception);
  EXPECT_THROW(v.GetImageText(0, static_cast<TZVMTextPos>(7), t, false), std::exception);
  // SetImageText stores only where the default kind is custom.
  EXPECT_FALSE(v.SetImageText(0, zvmtpBottom, u"mine"));
  EXPECT_EQ(v.GetImageText(0, zvmtpBottom), u"");
  v.SetDefaultTopText(zvdtCustom);
  EXPECT_TRUE(v.SetImageText(0, zvmtpTop, u"mine"));
  v.GetImageText(0, zvmtpTop, t, false);
  EXPECT_EQ(t, u"mine");
}

TEST(MViewText, CheckboxPlacementClickAndVeto) {
  MViewText_Host h(300, 200, 3);
  TRadudizMView& v = *h.View;
  v.SetCheckboxes(zvcbAlways);
  v.Relayout(true, false);
  const TZVBitmap* g = v.CheckboxGlyph(false);
  const Integer gw = g->Width(), gh = g->Height();
  // Automatic position: top-left in the picture styles, offset (4, 4) from cell (4, 4).
  EXPECT_EQ(v.CheckboxRect(0).Left, 8);
  EXPECT_EQ(v.CheckboxRect(0).Top, 8);
  struct Row {
    Integer Pos;
    Integer X, Y;
  } rows[] = {{1, 104 - gw - 4, 8}, {3, 104 - gw - 4, 104 - gh - 4}, {5, 104 - gw - 4, 4 + (100 - gh) / 2},
              {4, 8, 4 + (100 - gh) / 2}};
  for (const Row& r : rows) {
    v.CheckboxPosition = r.Pos;
    EXPECT_EQ(v.CheckboxRect(0).Left, r.X) << r.Pos;
    EXPECT_EQ(v.CheckboxRect(0).Top, r.Y) << r.Pos;
  }
  v.CheckboxPosition = 6;
  v.CheckboxOffset = TPoint{2, 3};
  v.SetStyle(zvmsFlatAndWide);
  EXPECT_EQ(v.CheckboxRect(0).Left, 4 + 2);  // middle-left in the wide styles
  v.SetStyle(zvmsFlat);
  // A click on the box toggles it; a handler that keeps the state vetoes.
  const TRect box = v.CheckboxRect(1);
  EXPECT_EQ(v.CheckboxAt(box.Left, box.Top), 1);
  EXPECT_EQ(v.CheckboxAt(box.Right, box.Bottom), 1);  // edges included
  EXPECT_EQ(v.CheckboxAt(box.Right + 1, box.Top), -1);
  v.CheckboxClick(box.Left + 1, box.Top + 1);
  EXPECT_TRUE(v.IsChecked(1));
  Integer asked = -1;
  v.OnCheckboxClick = [&](TObject*, Integer idx, bool& checked) {
    asked = idx;
    checked = true;
  };
  const Integer before = v.CheckedCount();
  v.CheckboxClick(box.Left + 1, box.Top + 1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(v.IsChecked(1));
  EXPECT_EQ(v.CheckedCount(), before);
  v.SetCheckboxes(zvcbNone);
  EXPECT_EQ(v.CheckboxAt(box.Left, box.Top), -1);
}

TEST(MViewText, ThumbnailButtonsExtentPlacementAndClick) {
  MViewText_Host h(300, 200, 2);
  TRadudizMView& v = *h.View;
  v.ThumbnailButtonCount = 3;
  v.ThumbnailButtonSize = TSize{16, 16};
  EXPECT_EQ(v.ThumbnailButtonsExtent(false), 3 * 20);
  EXPECT_EQ(v.ThumbnailButtonsExtent(true), 60);  // 75 % of 100 holds 60
  v.ThumbnailButtonsVertical = true;
  EXPECT_EQ(v.ThumbnailButtonsExtent(false), 20);
  v.ThumbnailButtonsVertical = false;
  v.ThumbnailButtonCount = 4;
  EXPECT_EQ(v.ThumbnailButtonsExtent(true), 0);  // 80 > 75
  v.ThumbnailButtonCount = 3;
  v.Relayout(true, false);
  // Top-right: button 2 at the corner, button 0 leftmost.
  const TRect cell{4, 4, 104, 104};
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 2).Left, 84);
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 1).Left, 64);
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 0).Left, 44);
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 0).Top, 8);
  // Vertical at the bottom-right: button 0 on top.
  v.ThumbnailButtonPosition = 3;
  v.ThumbnailButtonsVertical = true;
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 2).Top, 84);
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 0).Top, 44);
  // Vertical at the top-left: downward from the corner.
  v.ThumbnailButtonPosition = 0;
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 0).Top, 8);
  EXPECT_EQ(v.ThumbnailButtonRect(cell, 2).Top, 48);
  v.ThumbnailButtonPosition = 6;
  v.ThumbnailButtonsVertical = false;
  Integer k = 0;
  // Image 1's cell starts at x 108: its button 0 at 108 + 40.
  EXPECT_EQ(v.ThumbnailButtonAt(108 + 40 + 2, 10, k), 1);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(v.ThumbnailButtonAt(108 + 38, 10, k), -1);
  EXPECT_EQ(k, -1);
  Integer clickedImage = -1, clickedButton = -1;
  v.OnThumbnailButtonClick = [&](TRadudizMView*, Integer idx, Integer b) {
    clickedImage = idx;
    clickedButton = b;
  };
  EXPECT_TRUE(v.ThumbnailButtonClick(4 + 84 + 1, 9));
  EXPECT_EQ(clickedImage, 0);
  EXPECT_EQ(clickedButton, 2);
}

}  // namespace zvt_zvmviewtext_test
