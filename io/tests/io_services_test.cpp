/*
 * Checks the component's source-code export, open prompt, previews dialog and acquisition objects,
 * with fakes standing in for real dialogs. The export tests encode tiny images in the test plug-in
 * format, so that the expected bytes can be worked out by hand. The dialog tests install a hook
 * that records in globals what the component handed over and gives a scripted answer. Those
 * globals, the hooks and the global settings outlive a test, so a test that changes a hook or a
 * setting puts it back before it ends.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Canvas.h"
#include "io_test_support.h"
#include "radudizio.h"
#include "zvacquire.h"
#include "zvioparams.h"
#include "zvprintpreview.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

// The export of an image in the tests' plug-in format: "TPI1", width, height, then B, G, R.
std::string Export(TRadudizIO& IO, Byte Language, TZVFileFormat FileType = iotest::kPlugIn) {
  // The text is built from pointer and length, so a zero byte in the output would show in a
  // comparison instead of ending the string early.
  TMemoryStream s;
  IO.ExportSourceStream(&s, FileType, Language);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

std::unique_ptr<TZVBitmap> OnePixel(Byte R, Byte G, Byte B) {
  auto b = std::make_unique<TZVBitmap>(1, 1, zv24RGB);
  // TRGB lists blue first, hence the swapped order: the pixel AB, CD, EF ends up as $EF,$CD,$AB in
  // the expected texts.
  b->SetPixel24(0, 0, TRGB{B, G, R});
  return b;
}

}  // namespace

TEST(SourceExport, PascalCAndBase64AreByteExact) {
  auto img = OnePixel(0xAB, 0xCD, 0xEF);
  auto io = TRadudizIO::CreateForBitmap(img.get());
  io->GetParams()->FileName = u"/tmp/my.folder/logo.bmp";
  // Fifteen bytes are 4 of signature, 4 each of width and height, and one pixel of 3. The variable
  // is named after the file without its folder, so the dot in my.folder plays no part.
  EXPECT_EQ(Export(*io, 0),
            "const\r\n"
            "  logo_bmp_Size = 15;\r\n"
            "  logo_bmp : array [0..logo_bmp_Size - 1] of byte = (\r\n"
            "    $54,$50,$49,$31,$01,$00,$00,$00,$01,$00,$00,$00,$EF,$CD,$AB);\r\n");
  EXPECT_EQ(Export(*io, 1),
            "\\\\ Size=15\r\n"
            "0x54,0x50,0x49,0x31,0x01,0x00,0x00,0x00,0x01,0x00,0x00,0x00,0xEF,0xCD,0xAB\r\n");
  // 15 bytes make five groups of three, so 20 Base64 characters and no padding.
  EXPECT_EQ(Export(*io, 2), "VFBJMQEAAAABAAAA782r\r\n");
  EXPECT_EQ(Export(*io, 7), "");

  // A second dot stays; long encodings wrap after 18 Pascal or 15 C bytes.
  io->GetParams()->FileName = u"a.b.c";
  // Encoded, this takes 12 + 20 * 3 = 72 bytes, enough to wrap in both languages.
  auto wide = std::make_unique<TZVBitmap>(20, 1, zv24RGB);
  wide->Fill(0);
  io->AttachBitmap(wide.get());
  io->GetParams()->FileName = u"a.b.c";
  const std::string pascal = Export(*io, 0);
  EXPECT_NE(pascal.find("  a_b.c_Size = 72;\r\n"), std::string::npos);
  const size_t first = pascal.find("    $54,");
  ASSERT_NE(first, std::string::npos);
  // A full Pascal line is the indent of 4 and 18 items of 4 characters, the last comma included; a
  // C line has no indent and items of 5.
  EXPECT_EQ(pascal.find("\r\n", first) - first, 4 + 18 * 4u);
  EXPECT_EQ(pascal.substr(pascal.size() - 7), "$00);\r\n");
  const std::string c = Export(*io, 1);
  const size_t cfirst = c.find("0x54,");
  EXPECT_EQ(c.find("\r\n", cfirst) - cfirst, 15 * 5u);
}

TEST(SourceExport, AnEmptyEncodingWritesOnlyTheHeaderLines) {
  auto img = OnePixel(1, 2, 3);
  auto io = TRadudizIO::CreateForBitmap(img.get());
  io->GetParams()->FileName = u"x.png";
  // A format id without a writer: the encoding stays empty.
  EXPECT_EQ(Export(*io, 0, TZVFileFormat(12345)),
            "const\r\n  x_png_Size = 0;\r\n  x_png : array [0..x_png_Size - 1] of byte = (\r\n");
  EXPECT_EQ(Export(*io, 1, TZVFileFormat(12345)), "\\\\ Size=0\r\n");
}

TEST(SourceExport, TextArtReadsACopy) {
  auto img = std::make_unique<TZVBitmap>(3, 2, zv8g);
  img->SetPixel8(0, 0, 0);
  img->SetPixel8(1, 0, 255);
  img->SetPixel8(2, 0, 128);
  img->SetPixel8(0, 1, 255);
  img->SetPixel8(1, 1, 255);
  img->SetPixel8(2, 1, 0);
  auto io = TRadudizIO::CreateForBitmap(img.get());
  // Black gives W, white a blank and the grey 128 a plus.
  EXPECT_EQ(Export(*io, 3), "W +\r\n  W\r\n");
  EXPECT_EQ(img->PixelFormat(), zv8g);  // the user's image is not converted
}

TEST(SourceExport, ToAFileNamesTheVariablesAfterIt) {
  iotest::TTempFolder dir;
  auto img = OnePixel(0, 0, 0);
  auto io = TRadudizIO::CreateForBitmap(img.get());
  io->ExportSourceFile(dir.WPath("out.inc"), iotest::kPlugIn, 0);
  const std::vector<Byte> bytes = iotest::ReadFileBytes(dir.Path("out.inc"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("  out_inc_Size = 15;"), std::string::npos);
  TRadudizIO empty(nullptr);
  empty.AttachBitmap(nullptr);
  EXPECT_THROW(empty.ExportSourceStream(nullptr, zvfBMP, 0), EZVException);
}

namespace {
TZVOpenPromptRequest gLastPrompt;
bool gPromptOk = true;
// The request is copied before the answer goes in, so gLastPrompt keeps what the component asked.
// The answer is filled in even when gPromptOk is false, which lets a test see that a refused
// prompt's file name is dropped.
bool FakeOpenPrompt(TRadudizIO*, TZVOpenPromptRequest& R) {
  gLastPrompt = R;
  R.FileName = u"/pictures/chosen.tif";
  R.FrameIndex = 3;
  return gPromptOk;
}
bool gPreviewsShown = false;
TZVPixelFormat gPreviewsFormat = zvNone;
bool FakePreviews(TRadudizIO* IO, Word) {
  gPreviewsShown = true;
  gPreviewsFormat = IO->WorkBitmap()->PixelFormat();
  return true;
}
}  // namespace

TEST(OpenPrompt, ThroughBothDialogChoices) {
  TRadudizIO io(nullptr);
  EXPECT_EQ(io.PromptOpenFileName(u"/pictures", u"a.jpg"), u"");  // no dialog installed
  SetOpenPromptHook(FakeOpenPrompt);
  io.SetAutoAdjustDPI(true);
  TZVOpenPromptOptions options;
  options.Title = "Pick";
  options.FilterIndex = 2;
  EXPECT_EQ(io.PromptOpenFileName(u"/pictures", u"a.jpg", options), u"/pictures/chosen.tif");
  EXPECT_FALSE(gLastPrompt.PlainDialog);
  EXPECT_TRUE(gLastPrompt.AutoAdjustDPI);
  EXPECT_EQ(gLastPrompt.InitialDir, u"/pictures");
  EXPECT_EQ(gLastPrompt.Options.Title, "Pick");
  EXPECT_EQ(gLastPrompt.Options.Filter, "");
  EXPECT_EQ(io.GetParams()->ImageIndex, 3);

  GetGlobalSettings()->UsePlainOpenDialog = true;
  // Zeroed because the run above left 3; the fake answers 3 again, so a 0 afterwards shows that
  // its frame was ignored.
  io.GetParams()->SetFrameIndex(0);
  EXPECT_EQ(io.PromptOpenFileName(u"", u""), u"/pictures/chosen.tif");
  EXPECT_TRUE(gLastPrompt.PlainDialog);
  EXPECT_NE(gLastPrompt.Options.Filter.find("*."), std::string::npos);  // the registry's filter
  EXPECT_EQ(io.GetParams()->ImageIndex, 0);  // the plain dialog has no frame choice
  gPromptOk = false;
  EXPECT_EQ(io.PromptOpenFileName(u"", u""), u"");
  gPromptOk = true;
  // The checks above are EXPECT, which carry on after a failure, so a failed one does not skip
  // these resets.
  GetGlobalSettings()->UsePlainOpenDialog = false;
  SetOpenPromptHook(nullptr);
}

TEST(IOPreviewsDialog, OwnStepsBeforeTheDialog) {
  auto img = std::make_unique<TZVBitmap>(4, 4, zv8g);
  auto io = TRadudizIO::CreateForBitmap(img.get());
  EXPECT_FALSE(io->ShowPreviewsDialog(1));  // no dialog installed
  SetPreviewsDialogHook(FakePreviews);
  bool handled = true;
  // The lambda holds handled by reference, so assigning false further down changes its answer
  // without a new handler. True ends the call with success and no dialog; false goes on to the
  // hook.
  io->OnDoPreviews = [&](TObject* Sender, bool& Handled) {
    EXPECT_EQ(Sender, io.get());
    Handled = handled;
  };
  gPreviewsShown = false;
  EXPECT_TRUE(io->ShowPreviewsDialog(1));
  EXPECT_FALSE(gPreviewsShown);
  handled = false;
  EXPECT_TRUE(io->ShowPreviewsDialog(1));
  EXPECT_TRUE(gPreviewsShown);
  EXPECT_EQ(gPreviewsFormat, zv24RGB);
  // The 8-bit image above reached the dialog as 24-bit; a 1-bit one must arrive unconverted.
  auto mono = std::make_unique<TZVBitmap>(4, 4, zv1g);
  io->AttachBitmap(mono.get());
  io->ShowPreviewsDialog(1);
  EXPECT_EQ(gPreviewsFormat, zv1g);
  SetPreviewsDialogHook(nullptr);
  EXPECT_TRUE(io->SimplifiedParamsDialogs);
  EXPECT_FALSE(io->PreviewFontEnabled);
  EXPECT_EQ(io->PreviewsParams, 0);
}

TEST(IOAcquisition, ObjectsOfTheComponent) {
  TRadudizIO io(nullptr);
  ASSERT_NE(io.AcquireParams(), nullptr);
  EXPECT_EQ(io.AcquireParams()->TwainParams, io.TwainParams());
  EXPECT_EQ(io.AcquireParams()->DcimParams, io.DcimParams());
  EXPECT_FALSE(io.TwainParams()->OwnerIsMultiA || io.TwainParams()->OwnerIsMultiB || io.TwainParams()->OwnerIsMultiC);
  EXPECT_EQ(io.PrintPreviewParams()->ThumbnailColumns, 4);
  io.SetAbortFlag(true);
  EXPECT_TRUE(io.AcquireParams()->Aborting);
  EXPECT_TRUE(io.DcimParams()->Aborting);
  std::vector<Integer> progress;
  io.OnProgress = [&](TObject*, Integer P) { progress.push_back(P); };
  TZVWia* wia = io.GetWia();
  EXPECT_EQ(io.GetWia(), wia);
  EXPECT_EQ(wia->DeviceManager, nullptr);
  // While the abort flag is set the call returns false, yet the percentage is still passed on,
  // which is why 30 is in the list below.
  EXPECT_FALSE(wia->OnProgress(30));
  io.SetAbortFlag(false);
  EXPECT_FALSE(io.AcquireParams()->Aborting);
  EXPECT_TRUE(wia->OnProgress(50));
  EXPECT_EQ(progress, (std::vector<Integer>{30, 50}));
  TFont f;
  f.SetName("Serif");
  io.SetPreviewFont(&f);
  EXPECT_EQ(io.PreviewFont()->Name(), "Serif");
}
