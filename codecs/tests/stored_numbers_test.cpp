// Numbers in the texts the library stores (markup, documents, RTF, the parameter stream's
// dictionary text, DICOM decimal strings, the RAW engine's arguments) keep "." under a
// decimal-comma locale, as a host program that set its own locale, or created its toolkit
// application first, leaves the process: each text is made under "C" and under the comma locale,
// and the two must be the same and hold the value as written with a point.
#include <gtest/gtest.h>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include "Classes.h"
#include "RichText.h"
#include "StrUtils.h"
#include "dicom_support.h"
#include "zvcameraraw.h"
#include "zvdict.h"
#include "zvioparams.h"
#include "zvpdf.h"
#include "zvps.h"
#include "zvrtf.h"
#include "zvsvg.h"
#include "zvtestlocale.h"
#include "zvxBitmaps.h"

namespace zvt_stored_numbers_test {

namespace {

std::string Text(TMemoryStream& S) { return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size())); }

std::string SvgShape() {
  std::string s;
  WriteSVGShape(0, 1, 2, 30, 20, 1, 0x000000FF, 0x0000FF00, 0, 128, 0, s);
  return s;
}

// An image page placed by its margin, and a half-transparent fill state.
std::string PdfDocument() {
  TIOParams p;
  p.PDF_PaperWidth = 0;
  p.PDF_PaperMargin = 10;
  TZVProgressRecord pr;
  TZVBitmap img(3, 2, zv24RGB);
  TZVPDFBuilder b;
  b.AddImagePage(img, &p, pr);
  b.GetFillAlphaState(0.5);
  TMemoryStream s;
  b.SaveToStream(&s, "", "", "", "", "", "", 0);
  // The creation date and the document ID change from one run to the next.
  return std::regex_replace(Text(s), std::regex(R"(\(D:[0-9]+\)|<[0-9a-f]{32}>)"), "");
}

// One page; the creation date, which tells the time, is left out.
std::string PsDocument() {
  TIOParams p;
  p.PS_PaperWidth = 30;
  p.PS_PaperHeight = 20;
  TZVBitmap img(3, 2, zv24RGB);
  TZVProgressRecord pr;
  TMemoryStream s;
  auto state = BeginPSWrite(&s, &p);
  WritePSPage(*state, &s, img, &p, pr);
  EndPSWrite(state, &s);
  std::string doc = Text(s);
  const size_t at = doc.find("%%CreationDate: ");
  if (at != std::string::npos) doc.erase(at, doc.find('\n', at) - at);
  return doc;
}

std::string Rtf() {
  TRichTextDocument d;
  ReadRTF("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs21\\fi-360\\li720 a\\par}", d);
  return WriteRTF(d);
}

// The stream's bytes, then the value read back from them.
std::string ParameterStream() {
  TIOParams p;
  p.Dict->SetValue(u"gamma", new TZVDictionaryValueDouble(0.25));
  TMemoryStream s;
  p.SaveToStream(&s);
  TIOParams back;
  s.SetPosition(0);
  back.LoadFromStream(&s);
  auto* v = dynamic_cast<TZVDictionaryValueDouble*>(back.Dict->FindValue(u"gamma"));
  return Text(s) + "|" + (v ? FloatToStr(v->Value) : "no double");
}

std::string DicomDecimals() {
  dicomtest::TBuilder b;
  b.Preamble().Syntax("1.2.840.10008.1.2.1");
  b.Image(1, 1, 1, 8, "MONOCHROME2");
  b.Text(0x0018, 0x1063, "DS", "33.5");
  b.Text(0x0028, 0x1050, "DS", "40.5\\400");
  b.Text(0x0028, 0x1051, "DS", "80,25");
  dicomtest::TRead r;
  dicomtest::ReadBytes(b.B, r, zvdrKeepValues, 0, true);
  if (r.Aborted) return r.Error;
  return FloatToStr(r.Params.DICOM_WindowCenter) + " " + FloatToStr(r.Params.DICOM_WindowWidth) + " " +
         FloatToStr(r.Params.GetDicomFrameTime());
}

// Samples mapped through the window of a VOI LUT sequence item: its half unit moves them.
std::string DicomSequenceWindow() {
  dicomtest::TBuilder b;
  b.Preamble().Syntax("1.2.840.10008.1.2.1").Image(1, 3, 1, 16, "MONOCHROME2");
  dicomtest::TBuilder item;
  item.Text(0x0028, 0x1050, "DS", "100.5").Text(0x0028, 0x1051, "DS", "101");
  b.El(0x0028, 0x3110, "SQ", {}, 0xFFFFFFFF);
  b.Tag(0xE000, uint32_t(item.B.size()));
  b.Put(item.B);
  b.Tag(0xE0DD, 0);
  b.El(0x7FE0, 0x0010, "OW", dicomtest::LE16({0, 99, 149}));
  dicomtest::TRead r;
  dicomtest::ReadBytes(b.B, r, zvdrWindow);
  if (r.Aborted) return r.Error;
  std::string s;
  for (const int64_t v : dicomtest::Samples(r.Bitmap)) s += std::to_string(v) + " ";
  return s;
}

std::string RawArguments() {
  TIOParams p;
  p.RAW_Bright = 1.5;
  p.RAW_Gamma = 2.4;
  std::string s;
  for (const std::string& a : BuildRAWEngineArguments(p, false)) s += a + " ";
  return s;
}

}  // namespace

TEST(StoredNumbers, TextsAreTheSameUnderADecimalCommaLocale) {
  struct Case {
    const char* Name;
    std::function<std::string()> Write;
    const char* Holds;
  } cases[] = {
      {.Name = "SVG opacity", .Write = SvgShape, .Holds = "opacity=\"0.5\""},
      {.Name = "PDF placement", .Write = PdfDocument, .Holds = "1. 0. 0. 1. 11.50 11.00 cm"},
      {.Name = "PDF opacity state", .Write = PdfDocument, .Holds = "/ca 0.50"},
      {.Name = "PostScript page", .Write = PsDocument, .Holds = "%%BoundingBox: 0 0 29 19"},
      {.Name = "RTF", .Write = Rtf, .Holds = "\\fs21"},
      {.Name = "parameter stream", .Write = ParameterStream, .Holds = "|0.25"},
      {.Name = "DICOM decimal strings", .Write = DicomDecimals, .Holds = "40.5 80.25 33.5"},
      {.Name = "DICOM window of a sequence item", .Write = DicomSequenceWindow, .Holds = "0 32112 64879"},
      {.Name = "RAW engine arguments", .Write = RawArguments, .Holds = "-b 1.5 -g 2.4 4.5"},
  };
  std::vector<std::string> inC;
  {
    zvtest::TProcessLocale c("C");
    for (const Case& k : cases) inC.push_back(k.Write());
  }
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string text = cases[i].Write();
    EXPECT_NE(text.find(cases[i].Holds), std::string::npos) << cases[i].Name << ": " << text;
    EXPECT_EQ(text, inC[i]) << cases[i].Name;
  }
  EXPECT_TRUE(comma.CommaStillInForce());
}

}  // namespace zvt_stored_numbers_test
