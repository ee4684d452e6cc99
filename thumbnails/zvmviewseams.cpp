// TRadudizMView: what the interaction needs from painting, the texts and the check boxes. Until
// those units give it, these answers come from the layout alone: no check boxes or thumbnail
// buttons under any point, text rectangles at the top and bottom of the thumbnail box, texts
// from the stored custom texts and the file information, and a frame of the background colour.
#include <algorithm>
#include <ctime>
#include "Graphics.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvmview.h"
#include "zvtexthelpers.h"

namespace {

// A date (days since 1899-12-30) as day/month/year.
std::string MViewSeamDateText(double Date) {
  // The cast drops the fraction, so the time of day is lost, and 25569 is the number of days from
  // 1899-12-30 to 1970-01-01. A Date of 45000.75 gives 45000 - 25569 = 19431 days, which prints as
  // 15/03/2023.
  const Int64 days = static_cast<Int64>(Date) - 25569;
  const std::time_t t = static_cast<std::time_t>(days * 86400);
  std::tm tm{};
  // The value is midnight UTC, so it is split as UTC; a local conversion west of Greenwich would
  // print the day before.
  gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%d/%m/%Y", &tm);
  return text;
}

}  // namespace

Integer TRadudizMView::SeamCheckboxAt(Integer X, Integer Y) { return -1; }

void TRadudizMView::SeamCheckboxClick(Integer X, Integer Y) {}

Integer TRadudizMView::SeamThumbnailButtonAt(Integer X, Integer Y, Integer& Button) {
  // Button is set along with the result, so a caller's variable does not keep an old button
  // number.
  Button = -1;
  return -1;
}

void TRadudizMView::SeamThumbnailButtonClick(Integer Index, Integer Button) {}

void TRadudizMView::SeamDrawHoverCheckbox(Integer Index) { Invalidate(); }

TRect TRadudizMView::SeamTextRect(Integer Index, TZVMTextPos Pos) {
  // Both arguments are checked before they serve as subscripts into FPlaces, FTextHeights and
  // FDefaultText.
  if (Index < 0 || Index >= static_cast<Integer>(FPlaces.size()) || Pos > zvmtpInfo) return TRect{};
  const Integer h = FTextHeights[Pos];
  if (h <= 0 || FDefaultText[Pos] == zvdtNone) return TRect{};
  const TSize box = GetCellSize(zvmcThumbnailBox);
  const TZVMCellPlace& p = FPlaces[Index];
  switch (Pos) {
    case zvmtpTop: return TRect{p.X, p.Y, p.X + box.cx, p.Y + h};
    case zvmtpBottom: return TRect{p.X, p.Y + box.cy - h, p.X + box.cx, p.Y + box.cy};
    default: {
      // The info text stands directly above the space of the bottom text. With p.Y = 100, a box
      // 120 high, a bottom height of 16 and an info height of 14, bottom is 204 and the rectangle
      // runs from 190 to 204.
      const Integer bottom = p.Y + box.cy - FTextHeights[zvmtpBottom];
      return TRect{p.X, bottom - h, p.X + box.cx, bottom};
    }
  }
}

std::string TRadudizMView::SeamKindText(Integer Index, TZVRadudizMViewDefaultText Kind) {
  if (!Info(Index)) return std::string();
  const std::string name = Utf16ToUtf8(GetImageFileName(Index));
  // Backslash, slash and colon all end a folder part. "C:\a\b.png" splits into the path "C:\a\",
  // which keeps its separator, and the name "b.png"; without a separator the whole text is the
  // name and the path is empty.
  const size_t sep = name.find_last_of("\\/:");
  switch (Kind) {
    case zvdtFilename: return sep == std::string::npos ? name : name.substr(sep + 1);
    case zvdtFilePath: return sep == std::string::npos ? std::string() : name.substr(0, sep + 1);
    case zvdtImageDimensions: {
      const Integer w = GetImageOriginalWidth(Index);
      // Without a usable width the text stays empty instead of showing "0 x 0".
      if (w < 1) return std::string();
      return std::to_string(w) + " x " + std::to_string(GetImageOriginalHeight(Index));
    }
    case zvdtFileSize: {
      const Int64 size = GetImageFileSize(Index);
      return size > 0 ? FormatByteSize(size) : std::string();
    }
    case zvdtFileCreateDate:
    case zvdtFileEditDate: {
      const double d = Kind == zvdtFileCreateDate ? GetImageCreateDate(Index) : GetImageEditDate(Index);
      // A date below 1.0 counts as not set, so a zero date does not appear as 30/12/1899.
      return d >= 1.0 ? MViewSeamDateText(d) : std::string();
    }
    case zvdtCustom: return std::string();
    default: return std::string();
  }
}

std::string TRadudizMView::SeamImageText(Integer Index, TZVMTextPos Pos) {
  std::string t = Utf16ToUtf8(GetImageText(Index, Pos));
  // A stored text wins; the default kind is asked only when it is empty. The test on Pos keeps the
  // FDefaultText subscript in range.
  if (t.empty() && Pos <= zvmtpInfo) t = SeamKindText(Index, FDefaultText[Pos]);
  return t;
}

Integer TRadudizMView::SeamHeaderCaptionEdge(Integer Column) {
  if (FStyle != zvmsColumns || Column < 0 || Column > 2) return 0;
  // The text columns fill the right end of the box, and the loop adds the asked column's own width
  // too, so the result is its right edge. With a box of 300, text columns of 80 + 60 + 40 = 180, a
  // border of 4 and FViewX 20, x starts at 108; column 0 ends at 188 and column 1 at 248.
  Integer x = GetCellSize(zvmcThumbnailBox).cx - TextColumnWidthInEffect() + 2 * FHorizBorder - FViewX;
  for (Integer c = 0; c <= Column; ++c) x += ColumnWidthInEffect(static_cast<TZVMTextPos>(c));
  return x;
}

void TRadudizMView::SeamPaintFrame(TBitmap* Bitmap) {
  if (!Bitmap) return;
  TCanvas* c = Bitmap->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Background());
  c->FillRect(TRect{0, 0, Bitmap->Width(), Bitmap->Height()});
}
