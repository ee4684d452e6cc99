// Every operation that saves its own undo step keeps the picture as it was, in its own pixel
// format: an undo gives it back exactly, and a redo gives the result again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "radudizproc.h"
#include "radudizproc_clipboard.h"
#include "radudizproc_hooks.h"
#include "zvxBitmaps.h"

namespace zvt_proc_autoundo_test {

namespace {

constexpr Integer kW = 12, kH = 10;

struct TFormatCase {
  const char* Name;
  TZVPixelFormat Format;
  bool Alpha;
};

const TFormatCase kFormats[] = {
    {"16-bit grey", zv16g, false},
    {"RGB48", zvRGB48, false},
    {"RGB48 with alpha", zvRGB48, true},
    {"palette", zv8p, false},
    {"1-bit", zv1g, false},
    {"grey", zv8g, false},
    {"float", zv32f, false},
    {"CMYK", zvCMYK, false},
    {"CIELab", zvCIELab, false},
    {"RGBA", zv32RGBA, false},
    {"24-bit with alpha", zv24RGB, true},
};

// A picture whose every sample matters: the low bytes of 16-bit samples differ from pixel to
// pixel, the palette is not the grey ramp, floats are not multiples of 1/255.
std::unique_ptr<TZVBitmap> Picture(const TFormatCase& F) {
  auto b = std::make_unique<TZVBitmap>(kW, kH, F.Format);
  if (F.Format == zv8p)
    for (Integer i = 0; i < 256; ++i) b->SetPaletteEntry(i, MakeRGB(Byte(i * 7), Byte(255 - i), Byte(i * 13)));
  const size_t bytes = size_t((Int64(kW) * b->BitCount() + 7) / 8);
  for (Integer y = 0; y < kH; ++y) {
    auto* row = static_cast<Byte*>(b->GetScanline(y));
    if (F.Format == zv32f) {
      for (Integer x = 0; x < kW; ++x) b->SetPixel32f(x, y, float((x * 13 + y * 7) % 97) / 97.0f);
      continue;
    }
    for (size_t i = 0; i < bytes; ++i) row[i] = Byte((i * 37 + size_t(y) * 59 + (i * size_t(y)) % 11) & 0xFF);
  }
  if (F.Alpha) {
    TZVBitmap* a = b->GetAlphaChannel();
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x) a->SetPixel8(x, y, Byte(40 + x * 17 + y * 3));
    a->Full = false;
  }
  return b;
}

std::unique_ptr<TZVBitmap> CopyOf(TZVBitmap* B) {
  auto c = std::make_unique<TZVBitmap>();
  c->AssignFrom(B, true);
  return c;
}

// The same picture: size, format, samples, palette, and the alpha plane (present or not).
testing::AssertionResult Same(TZVBitmap* Want, TZVBitmap* Got) {
  if (Want->PixelFormat() != Got->PixelFormat())
    return testing::AssertionFailure() << "format " << Integer(Got->PixelFormat()) << ", want "
                                       << Integer(Want->PixelFormat());
  if (Want->HasAlphaChannel() != Got->HasAlphaChannel())
    return testing::AssertionFailure() << "alpha plane " << Got->HasAlphaChannel();
  if (Want->PixelFormat() == zv8p && Want->GetPaletteUsed() != Got->GetPaletteUsed())
    return testing::AssertionFailure() << "palette of " << Got->GetPaletteUsed() << " colours";
  if (!ZVSamePixels(Want, Got)) return testing::AssertionFailure() << "other samples";
  return testing::AssertionSuccess();
}

// An image on the clipboard for the paste.
void OfferImage() {
  TZVBitmap image(5, 4, zv24RGB);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 5; ++x) image.SetPixel24(x, y, MakeRGB(Byte(x * 50), 90, Byte(y * 60)));
  ASSERT_TRUE(CopyBitmapToClipboard(&image, true, true, 96, 96, 0, nullptr));
}

struct TOperationCase {
  const char* Caption;  // of its oldest step
  std::function<void(TRadudizProc&)> Run;
  Integer Steps = 1;
};

std::vector<TOperationCase> Operations() {
  const TRGB red = MakeRGB(255, 0, 0);
  return {
      {"Convert to 2 colors", [](TRadudizProc& p) { p.ConvertToColors(2, 0); }},
      {"Convert to 2 colors", [](TRadudizProc& p) { p.ConvertToColors(2, 1); }},
      {"Convert to 16 colors", [](TRadudizProc& p) { p.ConvertToColors(16, 0); }},
      {"Convert to 16 colors", [](TRadudizProc& p) { p.ConvertToColors(16, 2); }},
      {"Convert to Palette",
       [](TRadudizProc& p) {
         TZVArrayOfTRGB palette(8);
         p.ConvertToPalette(8, palette, 0);
       }},
      {"Convert to Palette",
       [](TRadudizProc& p) {
         TZVArrayOfTRGB palette(2);
         p.ConvertToPalette(2, palette, 1);
       }},
      {"Monochrome", [](TRadudizProc& p) { p.Monochrome(); }},
      {"Convert to Gray", [](TRadudizProc& p) { p.ConvertToGray(); }},
      {"Fill", [red](TRadudizProc& p) { p.Fill(red); }},
      {"Clear", [](TRadudizProc& p) { p.Clear(); }},
      {"Transparent color", [](TRadudizProc& p) { p.TransparentColor(0, MakeRGB(0, 0, 0), MakeRGB(128, 128, 128)); }},
      {"Wave", [](TRadudizProc& p) { p.Wave(3, 6, 0, false); }},
      {"Flood Fill", [red](TRadudizProc& p) { p.FloodFill(2, 2, red, 20); }},
      {"Alpha Fill", [](TRadudizProc& p) { p.AlphaFill(2, 2, 0, 20); }},
      {"Crop Image", [](TRadudizProc& p) { p.CropImage(1, 2, 9, 8); }},
      {"Crop Image",
       [](TRadudizProc& p) {
         p.CropImageRotated(TRect{2, 2, 9, 7}, zvrqBilinear, 20);
       }},
      {"Crop Image",
       [](TRadudizProc& p) {
         const TZVDPoint corners[4] = {{1, 1}, {10, 2}, {9, 8}, {2, 9}};
         p.CropImagePerspective(corners, 3);
       }},
      {"Rotate -90\u00B0", [](TRadudizProc& p) { p.Rotate(90, zvrqFast, 0); }},
      {"Rotate -30\u00B0", [](TRadudizProc& p) { p.Rotate(30, zvrqBilinear, 0); }},
      // Its own step, then those of the rotation and the canvas resize it runs.
      {"Rotate and Crop -20\u00B0", [](TRadudizProc& p) { p.RotateAndCrop(20, zvrqBilinear, 1, 0); }, 3},
      {"Resize Canvas to 15x13", [](TRadudizProc& p) { p.ResizeCanvas(15, 13, zvhaCenter, zvvaCenter, 128); }},
      {"Resize Image", [](TRadudizProc& p) { p.ResizeImage(7, 5, rfTriangle, false); }},
      {"Flip Horizontal", [](TRadudizProc& p) { p.Flip(zvfdHorizontal); }},
      {"Flip Vertical", [](TRadudizProc& p) { p.Flip(zvfdVertical); }},
      {"Paste",
       [](TRadudizProc& p) {
         OfferImage();
         p.Paste(1, false, false, false);
       }},
  };
}

// A component with AutoUndo on at the default limit of one step (or the steps Op keeps).
struct TComponent {
  TRadudizProc Proc{nullptr};
  TComponent(TZVBitmap* Picture, const TOperationCase& Op) {
    InstallProcessingHooks();
    Proc.SetAutoUndo(true);
    Proc.SetUndoLimit(Op.Steps);
    Proc.GetBitmap()->AssignFrom(Picture, true);
  }
  std::string UndoCaption(Integer Index) {
    std::string c;
    Proc.GetUndoCaption(Index, c);
    return c;
  }
};

// Every operation on a component holding a picture of every format: Check(component, picture,
// operation) runs it.
void ForEachCase(const std::function<void(TComponent&, TZVBitmap*, const TOperationCase&)>& Check) {
  for (const TFormatCase& f : kFormats) {
    const auto picture = Picture(f);
    for (const TOperationCase& op : Operations()) {
      SCOPED_TRACE(std::string(f.Name) + ", " + op.Caption);
      TComponent c(picture.get(), op);
      Check(c, picture.get(), op);
    }
  }
}

}  // namespace

// At the default limit of one step: the step keeps the picture in its own format, however the
// operation converts it; undo and redo hand the pictures back and forth exactly.
TEST(ProcAutoUndo, UndoGivesBackThePictureInItsOwnFormatAndRedoTheResult) {
  ForEachCase([](TComponent& c, TZVBitmap* picture, const TOperationCase& op) {
    TZVBitmap* b = c.Proc.GetBitmap();
    const Integer last = op.Steps - 1;
    op.Run(c.Proc);
    ASSERT_EQ(c.Proc.GetUndoCount(), op.Steps);
    EXPECT_EQ(c.UndoCaption(last), op.Caption);
    const auto result = CopyOf(b);
    c.Proc.UndoAt(last, true);
    EXPECT_TRUE(Same(picture, b));
    ASSERT_EQ(c.Proc.GetRedoCount(), op.Steps);
    c.Proc.RedoAt(last, true);
    EXPECT_TRUE(Same(result.get(), b));
    EXPECT_EQ(c.Proc.GetUndoCount(), op.Steps);
    EXPECT_EQ(c.Proc.GetRedoCount(), 0);
  });
}

// Without converting, an operation refused for the picture's format changes nothing: not the
// picture, and not the step the user had (at the limit of one a push would have cost it).
TEST(ProcAutoUndo, AnOperationRefusedForTheFormatLeavesThePictureAndTheStoresAsTheyWere) {
  ForEachCase([](TComponent& c, TZVBitmap* picture, const TOperationCase& op) {
    TZVBitmap* b = c.Proc.GetBitmap();
    c.Proc.SetAutoConvertFormat(false);
    c.Proc.SaveUndoCaptioned("earlier", zvuImage, true, 0);
    op.Run(c.Proc);
    if (c.UndoCaption(0) == "earlier") {
      EXPECT_TRUE(Same(picture, b));
      return;
    }
    // The operation takes this format: its steps give the picture back all the same.
    ASSERT_EQ(c.Proc.GetUndoCount(), op.Steps);
    c.Proc.UndoAt(op.Steps - 1, true);
    EXPECT_TRUE(Same(picture, b));
  });
}

// Corners that give no picture are judged before the 16-bit picture is converted for the crop.
TEST(ProcAutoUndo, APerspectiveCropOfNoPictureLeavesThe16BitPictureAndTheStepAlone) {
  const auto picture = Picture(kFormats[0]);
  const TZVDPoint flat[4] = {{1, 1}, {10, 1}, {10, 1}, {1, 1}};   // no height: nothing happens
  const TZVDPoint inLine[4] = {{1, 1}, {4, 3}, {7, 5}, {10, 7}};  // no quadrilateral: refused
  for (const TZVDPoint* corners : {flat, inLine}) {
    TComponent c(picture.get(), TOperationCase{});
    c.Proc.SaveUndoCaptioned("earlier", zvuImage, true, 0);
    if (corners == inLine) EXPECT_THROW(c.Proc.CropImagePerspective(corners, 3), EZVException);
    else c.Proc.CropImagePerspective(corners, 3);
    EXPECT_TRUE(Same(picture.get(), c.Proc.GetBitmap()));
    EXPECT_EQ(c.Proc.GetUndoCount(), 1);
    EXPECT_EQ(c.UndoCaption(0), "earlier");
  }
}

}  // namespace zvt_proc_autoundo_test
