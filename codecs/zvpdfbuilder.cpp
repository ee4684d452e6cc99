/*
 * Builds a PDF in memory as a list of numbered objects and writes it out in one go. The
 * constructor registers the catalog, the resources shared by the pages and the document
 * information; each page adds a content stream and a dictionary. Drawing code composes operator
 * text in a string and appends it to the current page's stream, while images and alpha states are
 * entered by name in the shared resources. Saving comes last: it adds the page tree, writes the
 * objects in number order while noting their offsets, and ends with the cross-reference table and
 * trailer.
 */
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include "Classes.h"
#include "hyzvdefs.h"
#include "radudizproc_resize.h"
#include "zvcodecframe.h"
#include "zvccitt.h"
#include "zvexif.h"
#include "zvjpeg.h"
#include "zvtextenc.h"
#include "zvgeometry.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvpdf.h"
#include "zvxBitmaps.h"

namespace {

TZVPDFNameObject* Name(const char* N) { return new TZVPDFNameObject(N); }
TZVPDFIntegerObject* Int(Integer V) { return new TZVPDFIntegerObject(V); }
// Copies the object number as it is now, so Obj must have gone through AddObject before a
// reference to it is made.
TZVPDFRefObject* RefTo(const TZVPDFObject& Obj) { return new TZVPDFRefObject(Obj.ObjectNumber, 0); }

// The cast is unchecked: Key must name an entry that was added as a dictionary, as the constructor
// does for XObject, Font and ExtGState.
TZVPDFDictionaryObject* SubDictionary(TZVPDFDictionaryObject& Dict, const char* Key) {
  return static_cast<TZVPDFDictionaryObject*>(Dict.Find(Key));
}

// 32 lower-case hex digits of a fresh random 128-bit value, in "<" ">".
std::string NewFileIdentifier() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string out = "<";
  for (int i = 0; i < 4; ++i) {
    const unsigned int v = rd();
    // Takes the highest four bits first, so a draw of 0x1A2B3C4D gives "1a2b3c4d"; four draws of
    // eight digits make the 32.
    for (int s = 28; s >= 0; s -= 4) out += kHex[(v >> s) & 15];
  }
  return out + ">";
}

// A Date of 0 stands for the current local time. 5 March 2024, 07:08:09 becomes
// "D:20240305070809"; no time zone is appended.
std::string FormatPDFDate(double Date) {
  Integer y, mo, d, h, mi, s;
  if (Date == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    y = tm.tm_year + 1900; mo = tm.tm_mon + 1; d = tm.tm_mday; h = tm.tm_hour; mi = tm.tm_min; s = tm.tm_sec;
  } else {
    DecodeDateTime(Date, y, mo, d, h, mi, s);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
  return std::string("D:") + buf;
}

}  // namespace

// The order of the AddObject calls fixes the numbers: catalog 1, resources 2, information 3. The
// trailer names the catalog as object 1 literally, so nothing may be registered before it.
TZVPDFBuilder::TZVPDFBuilder()
    : FResources(std::make_unique<TZVPDFDictionaryObject>()),
      FCatalog(std::make_unique<TZVPDFDictionaryObject>()),
      FInfo(std::make_unique<TZVPDFDictionaryObject>()) {
  FCatalog->Add("Type", Name("Catalog"));
  AddObject(FCatalog.get());
  FResources->Shared = true;
  auto* procset = new TZVPDFArrayObject;
  procset->Add(Name("PDF"));
  procset->Add(Name("ImageB"));
  FResources->Add("ProcSet", procset);
  // These three start empty and fill up as images, fonts and alpha states are first used. The
  // pages refer to this one resource dictionary, so a name in it has to be unique in the whole
  // document.
  FResources->Add("XObject", new TZVPDFDictionaryObject);
  FResources->Add("Font", new TZVPDFDictionaryObject);
  FResources->Add("ExtGState", new TZVPDFDictionaryObject);
  AddObject(FResources.get());
  AddObject(FInfo.get());
}

TZVPDFBuilder::~TZVPDFBuilder() = default;

// The number is the position in the list plus one, because entry 0 of the cross-reference table is
// reserved. The list holds plain pointers and owns nothing; pages, contents and images are owned
// by their own vectors.
void TZVPDFBuilder::AddObject(TZVPDFObject* Obj) {
  FObjects.push_back(Obj);
  Obj->ObjectNumber = static_cast<Integer>(FObjects.size());
}

// Registers the content stream before the page dictionary so that Contents can refer to its
// number; on a new builder they become objects 4 and 5. The new page becomes the current one for
// drawing, and its zero-based index is returned. Parent is left for SaveToStream, since the page
// tree does not exist yet.
Integer TZVPDFBuilder::AddPage(Integer Width, Integer Height) {
  auto content = std::make_unique<TZVPDFStreamObject>();
  AddObject(content.get());
  auto page = std::make_unique<TZVPDFDictionaryObject>();
  page->Add("Type", Name("Page"));
  page->Add("Resources", RefTo(*FResources));
  auto* box = new TZVPDFArrayObject;
  for (const Integer v : {0, 0, Width, Height}) box->Add(Int(v));
  page->Add("MediaBox", box);
  page->Add("Contents", RefTo(*content));
  AddObject(page.get());
  FContents.push_back(std::move(content));
  FPages.push_back(std::move(page));
  FCurrentPage = static_cast<Integer>(FPages.size()) - 1;
  FPageSizes.push_back({static_cast<double>(Width), static_cast<double>(Height)});
  return FCurrentPage;
}

// The bounds-checked at() throws for an index without a page; a negative one turns into a huge
// size_t and throws as well.
TZVPDFStreamObject* TZVPDFBuilder::GetPageContent(Integer Index) const {
  return FContents.at(static_cast<size_t>(Index)).get();
}

void TZVPDFBuilder::AppendToPage(Integer Index, const std::string& Text) {
  AppendPDFStreamData(GetPageContent(Index), reinterpret_cast<const Byte*>(Text.data()),
                      static_cast<Int64>(Text.size()));
}

// Callers measure Y downwards from the top, PDF measures upwards from the bottom: on a page 800
// high, Y = 100 becomes 700. With no current page there is no height to subtract from, so Y is
// just negated.
double TZVPDFBuilder::ToPageY(double Y) const {
  if (FCurrentPage < 0) return -Y;
  return FPageSizes[static_cast<size_t>(FCurrentPage)].Height - Y;
}

Integer TZVPDFBuilder::AddImagePage(const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  Integer w = Params->PDF_PaperWidth, h = Params->PDF_PaperHeight;
  const Integer m = Params->PDF_PaperMargin;
  // If either paper side is missing, both are replaced by the image size plus a margin on each
  // side: 600 x 400 with margin 20 gives a page of 640 x 440.
  if (w < 1 || h < 1) {
    w = Bitmap.GetWidth() + 2 * m;
    h = Bitmap.GetHeight() + 2 * m;
  }
  Integer fw = 0, fh = 0;
  // The image is fitted into the paper less both margins and then placed at the top left corner of
  // that area, not centred in it.
  ScaleSizeToFit(Bitmap.GetWidth(), Bitmap.GetHeight(), w - 2 * m, h - 2 * m, fw, fh);
  const Integer page = AddPage(w, h);
  DrawImage(fw, fh, m, m, Bitmap, 0, 1.0, Params, Progress);
  return page;
}

// Empty fields are left out of the dictionary, but CreationDate is written in every case.
void TZVPDFBuilder::SetInfo(const std::string& Title, const std::string& Author, const std::string& Subject,
                            const std::string& Keywords, const std::string& Creator, const std::string& Producer,
                            double Date) {
  const std::pair<const char*, const std::string*> fields[] = {{"Title", &Title},       {"Author", &Author},
                                                               {"Subject", &Subject},   {"Keywords", &Keywords},
                                                               {"Creator", &Creator},   {"Producer", &Producer}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) FInfo->Add(key, new TZVPDFStringObject(*value));
  FInfo->Add("CreationDate", new TZVPDFStringObject(FormatPDFDate(Date)));
}

void TZVPDFBuilder::SaveToStream(TStream* Stream, const std::string& Title, const std::string& Author,
                                 const std::string& Subject, const std::string& Keywords,
                                 const std::string& Creator, const std::string& Producer, double Date) {
  SetInfo(Title, Author, Subject, Keywords, Creator, Producer, Date);
  // The page tree stays registered after this call, so a builder writes once.
  auto tree = std::make_unique<TZVPDFDictionaryObject>();
  // The tree needs its number before the loop below can point each page's Parent at it.
  AddObject(tree.get());
  tree->Add("Type", Name("Pages"));
  auto* kids = new TZVPDFArrayObject;
  for (auto& page : FPages) {
    kids->Add(RefTo(*page));
    page->Add("Parent", RefTo(*tree));
  }
  tree->Add("Kids", kids);
  tree->Add("Count", Int(static_cast<Integer>(FPages.size())));
  FCatalog->Add("Pages", RefTo(*tree));

  // The second line is a comment of bytes above 127 that marks the file as binary.
  WriteStringToStream(Stream, "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  for (TZVPDFObject* obj : FObjects) {
    // The offset is taken before the "n 0 obj" line, because that is where a cross-reference entry
    // has to point. It is the stream's own position, so the PDF should begin at position 0.
    const Int64 at = Stream->Position();
    WriteStringToStream(Stream, std::to_string(obj->ObjectNumber) + " 0 obj\n");
    obj->WriteTo(Stream);
    WriteStringToStream(Stream, "\nendobj\n");
    obj->StreamOffset = static_cast<Integer>(at);
  }
  const Int64 xref = Stream->Position();
  // Counts the reserved entry 0 too: one page with one image and no mask makes seven objects with
  // the page tree, so the size is 8.
  const std::string size = std::to_string(FObjects.size() + 1);
  std::string table = "xref\n0 " + size + "\n0000000000 65535 f \n";
  // Readers find an entry by multiplying its number by 20, so each row must be exactly 20 bytes,
  // including the blank before the line feed. Offset 1234 is written as "0000001234 00000 n ".
  for (TZVPDFObject* obj : FObjects) table += PadLeftWith(std::to_string(obj->StreamOffset), 10, '0') + " 00000 n \n";
  // The trailer takes a pair of identifiers, one for the first and one for the present state of
  // the file; for a newly written file they are equal.
  const std::string id = NewFileIdentifier();
  table += "trailer\n<< /Size " + size + "\n/Root 1 0 R\n/Info " + std::to_string(FInfo->ObjectNumber) +
           " 0 R\n/ID [" + id + " " + id + "]>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  WriteStringToStream(Stream, table);
}

void TZVPDFBuilder::AddExtGState(const std::string& StateName, const std::string& Key, double Value) {
  auto* state = new TZVPDFDictionaryObject;
  state->Add(Key, new TZVPDFRealObject(Value));
  SubDictionary(*FResources, "ExtGState")->Add(StateName, state);
}

namespace {
// Maps an opacity to 0..255 by cutting off the fraction: 0.5 gives 127. The negated test also
// sends NaN to 0, and the range is checked before the cast, which could not hold a huge value.
Integer AlphaIndex(double Alpha) {
  const double t = std::trunc(Alpha * 255);
  if (!(t > 0)) return 0;
  return t > 255 ? 255 : static_cast<Integer>(t);
}
}  // namespace

// Creates the state on the first request for its index and afterwards returns just the name.
// Opacities with the same index share one state holding the first value: after 0.5, a request for
// 0.501 gets GSS127 again.
std::string TZVPDFBuilder::GetStrokeAlphaState(double Alpha) {
  const Integer i = AlphaIndex(Alpha);
  std::string name = "GSS" + std::to_string(i);
  if (FStrokeStates[i] == 0) {
    AddExtGState(name, "CA", Alpha);
    FStrokeStates[i] = 1;
  }
  return name;
}

// Works like the stroke version but with its own table and prefix, as "ca" (fill) and "CA"
// (stroke) are separate settings and one state here sets just one of them.
std::string TZVPDFBuilder::GetFillAlphaState(double Alpha) {
  const Integer i = AlphaIndex(Alpha);
  std::string name = "GSF" + std::to_string(i);
  if (FFillStates[i] == 0) {
    AddExtGState(name, "ca", Alpha);
    FFillStates[i] = 1;
  }
  return name;
}

// The fragment helpers append to Text and start on a new line, so they can follow one another
// freely. Each save needs its restore in the same text, or the settings would carry over into
// later drawing.
void TZVPDFBuilder::SaveGraphicsState(std::string& Text) { Text += "\nq"; }
void TZVPDFBuilder::RestoreGraphicsState(std::string& Text) { Text += "\nQ"; }
// A cm operator is applied to coordinates before the ones written earlier, so a chain of
// transformations reads from last to first.
void TZVPDFBuilder::Translate(std::string& Text, double X, double Y) {
  Text += "\n1. 0. 0. 1. " + PDFReal(X) + " " + PDFReal(Y) + " cm";
}
void TZVPDFBuilder::Scale(std::string& Text, double SX, double SY) {
  Text += "\n" + PDFReal(SX) + " 0. 0. " + PDFReal(SY) + " 0. 0. cm";
}
// Positive angles turn counter-clockwise on the page: 90 degrees gives the matrix 0 1 -1 0. Zero
// writes nothing.
void TZVPDFBuilder::Rotate(std::string& Text, double Degrees) {
  if (Degrees == 0) return;
  const double r = Degrees * M_PI / 180;
  Text += "\n" + PDFReal(std::cos(r)) + " " + PDFReal(std::sin(r)) + " " + PDFReal(-std::sin(r)) + " " +
          PDFReal(std::cos(r)) + " 0 0 cm";
}
void TZVPDFBuilder::SetFillAlpha(std::string& Text, double Alpha) { Text += "\n/" + GetFillAlphaState(Alpha) + " gs"; }
void TZVPDFBuilder::SetStrokeAlpha(std::string& Text, double Alpha) {
  Text += "\n/" + GetStrokeAlphaState(Alpha) + " gs";
}
void TZVPDFBuilder::PaintXObject(std::string& Text, const std::string& XName) { Text += "\n/" + XName + " Do"; }

namespace {

// The rows of a one-component image: RGB pixels as R,G,B or bilevel rows as stored.
std::vector<Byte> PlainRows(const TZVBitmap& Bitmap, bool Bilevel) {
  const Integer w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  // Rows are packed without the padding a scan line may have: 10 pixels take 2 bytes when bilevel
  // and 30 as RGB.
  const size_t rowBytes = Bilevel ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * 3;
  std::vector<Byte> out(rowBytes * static_cast<size_t>(h));
  for (Integer y = 0; y < h; ++y) {
    const Byte* src = static_cast<const Byte*>(Bitmap.constScanLine(y));
    Byte* dst = out.data() + rowBytes * static_cast<size_t>(y);
    if (Bilevel) {
      std::memcpy(dst, src, rowBytes);
    } else {
      for (Integer x = 0; x < w; ++x) {
        // The bitmap stores blue first, so the outer two bytes of each pixel change places.
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  return out;
}

// Feeds the encoder row by row with one state that starts as null. RowBytes must not be 0, or the
// loop would not advance.
std::vector<Byte> LZWRows(const std::vector<Byte>& Rows, size_t RowBytes, TIOParams* Params) {
  TMemoryStream mem;
  TZVTIFFLZWEncoder* state = nullptr;
  const TZVTIFFLZWCompressProc compress = TIFFLZWCompressOf(Params);
  for (size_t at = 0; at < Rows.size(); at += RowBytes)
    compress(Rows.data() + at, static_cast<Integer>(RowBytes), &mem, state);
  // A call without data ends the code stream; it has to come before the memory is read.
  compress(nullptr, 0, &mem, state);
  const auto* p = static_cast<const Byte*>(mem.Memory());
  return std::vector<Byte>(p, p + mem.Size());
}

// All rows joined and run-length encoded (the encoder's worst case stays within twice the input).
std::vector<Byte> RunLengthRows(const std::vector<Byte>& Rows) {
  // The limit keeps twice the input, at most 0x7FFFFFFE bytes, within a signed 32-bit count.
  if (Rows.size() > size_t(0x3FFFFFFF)) throw EZVException("PDF image: too large for run-length coding");
  std::vector<Byte> out(Rows.size() * 2 + 2);
  const Integer n = EncodeRunLength(Rows.data(), static_cast<Integer>(Rows.size()), out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

// Bilevel rows (1 = white, as stored) through the fax coders; with BlackIs1 in the decode
// parameters the reader gives the stored bits back. A failed write sets the caller's abort
// flag and raises, so no damaged image is written as if whole.
std::vector<Byte> FaxRows(const std::vector<Byte>& Rows, Integer Width, bool Group4, TZVProgressRecord& Progress) {
  TMemoryStream mem;
  TZVAbortFlag failed{false};
  // The reference row and the unfinished byte live outside the lambda because they carry over from
  // row to row: a row is coded against the one before it, and its codes need not end on a byte
  // boundary.
  std::vector<Byte> ref;
  Integer pendingCount = 0;
  Byte pending = 0;
  const size_t rowBytes = static_cast<size_t>((Width + 7) / 8);
  const auto encode = [&](const Byte* Row) {
    if (Group4)
      EncodeCCITTG4Row(Row, Width, &mem, 1, failed, ref, pendingCount, pending);
    else
      EncodeCCITTG3TwoDRow(Row, Width, &mem, 1, failed, ref, pendingCount, pending);
  };
  for (size_t at = 0; at < Rows.size() && !failed; at += rowBytes) encode(Rows.data() + at);
  // The null row closes the data and is skipped once a write has failed.
  if (!failed) encode(nullptr);
  if (failed) ZVCodecFail(Progress, "PDF", "image", "writing the fax-coded rows failed");
  const auto* p = static_cast<const Byte*>(mem.Memory());
  return std::vector<Byte>(p, p + mem.Size());
}

// K must match the coder used: -1 for Group 4, 1 for two-dimensional Group 3. With EndOfBlock
// false the reader stops after Rows rows, so Height has to be the number of rows encoded.
TZVPDFDictionaryObject* FaxParameters(Integer K, Integer Width, Integer Height) {
  auto* parms = new TZVPDFDictionaryObject;
  parms->Add("K", Int(K));
  parms->Add("BlackIs1", new TZVPDFBooleanObject(true));
  parms->Add("Columns", Int(Width));
  parms->Add("Rows", Int(Height));
  parms->Add("EndOfLine", new TZVPDFBooleanObject(false));
  parms->Add("Uncompressed", new TZVPDFBooleanObject(true));
  parms->Add("EncodedByteAlign", new TZVPDFBooleanObject(false));
  parms->Add("EndOfBlock", new TZVPDFBooleanObject(false));
  return parms;
}

}  // namespace

// Stores the bitmap as a new image object, with its alpha channel as a soft mask, and then appends
// the operators that paint it on the current page. Drawing the same bitmap twice stores it twice.
void TZVPDFBuilder::DrawImage(Integer Width, Integer Height, double X, double Y, const TZVBitmap& Source,
                              double Angle, double Opacity, TIOParams* Params, TZVProgressRecord& Progress) {
  std::unique_ptr<TZVBitmap> converted;
  const TZVBitmap* bmp = &Source;
  // After this step just two layouts are left, bilevel and 24-bit RGB. The converted copy is owned
  // here and must outlive bmp.
  if (Source.GetPixelFormat() != zv1g && Source.GetPixelFormat() != zv24RGB) {
    converted = ZVConvertedCopy(Source, zv24RGB, Progress, "PDF");
    bmp = converted.get();
  }
  const TZVBitmap& bitmap = *bmp;
  const Integer w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w < 1 || h < 1) throw EZVException("PDF image: empty bitmap");

  TZVPDFStreamObject* mask = nullptr;
  // Read from Source rather than from the converted copy. Bilevel images are written without a
  // mask.
  const TZVBitmap* alpha = Source.GetAlphaChannelOrNil();
  if (alpha != nullptr && Source.GetPixelFormat() != zv1g) {
    auto m = std::make_unique<TZVPDFStreamObject>();
    m->Dictionary.Add("Type", Name("XObject"));
    m->Dictionary.Add("Subtype", Name("Image"));
    m->Dictionary.Add("ColorSpace", Name("DeviceGray"));
    m->Dictionary.Add("BitsPerComponent", Int(8));
    m->Dictionary.Add("Width", Int(alpha->GetWidth()));
    m->Dictionary.Add("Height", Int(alpha->GetHeight()));
    for (Integer y = 0; y < alpha->GetHeight(); ++y)
      AppendPDFStreamData(m.get(), static_cast<const Byte*>(alpha->constScanLine(y)), alpha->GetWidth());
    // Registered before the image, whose SMask entry needs this number. The plain pointer stays
    // valid when the unique_ptr moves into FImages.
    AddObject(m.get());
    mask = m.get();
    FImages.push_back(std::move(m));
    mask->MoveDataToTempFile();
  }

  // These values are written into the caller's Params to describe the bitmap as it is stored,
  // whatever was set there before.
  if (bitmap.GetPixelFormat() == zv1g) {
    Params->BitsPerSample = 1;
    Params->SamplesPerPixel = 1;
  } else {
    Params->BitsPerSample = 8;
    Params->SamplesPerPixel = 3;
  }
  const bool bilevel = Params->BitsPerSample == 1 && Params->SamplesPerPixel == 1;
  auto image = std::make_unique<TZVPDFStreamObject>();
  TZVPDFDictionaryObject& dict = image->Dictionary;
  const std::vector<Byte> rows = PlainRows(bitmap, bilevel);
  const size_t rowBytes = bilevel ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * 3;
  // JPEG does not take bilevel data, so 4 becomes 3, two-dimensional Group 3. The change is made
  // in Params itself and is visible to the caller afterwards.
  if (bilevel && Params->PDF_Compression == 4) Params->PDF_Compression = 3;
  const Byte compression = Params->PDF_Compression;
  const char* colourSpace = bilevel ? "DeviceGray" : "DeviceRGB";
  // Value 5 (LZW) serves both layouts; 1, 2 and 3 apply to bilevel images and 4 to RGB. An RGB
  // image with value 3, for instance, ends in the last branch and gets no Filter entry.
  if (compression == 5) {
    image->Data = LZWRows(rows, rowBytes, Params);
    dict.Add("Filter", Name("LZWDecode"));
  } else if (bilevel && compression == 1) {
    image->Data = RunLengthRows(rows);
    auto* filters = new TZVPDFArrayObject;
    filters->Add(Name("RunLengthDecode"));
    dict.Add("Filter", filters);
  } else if (bilevel && (compression == 2 || compression == 3)) {
    image->Data = FaxRows(rows, w, compression == 2, Progress);
    dict.Add("Filter", Name("CCITTFaxDecode"));
    dict.Add("DecodeParms", FaxParameters(compression == 2 ? -1 : 1, w, h));
  } else if (!bilevel && compression == 4) {
    TMemoryStream mem;
    const Byte space = WriteDocumentJPEGStream(&mem, bitmap, Params, Progress);
    const auto* p = static_cast<const Byte*>(mem.Memory());
    image->Data.assign(p, p + mem.Size());
    dict.Add("Filter", Name("DCTDecode"));
    // The JPEG writer reports the colour space it used; 1 means a single grey component, so the
    // dictionary must not claim RGB. This is why ColorSpace is added after the branches.
    if (space == 1) colourSpace = "DeviceGray";
  } else {
    // No compression; RGB images take the bilevel-only values this way too.
    image->Data = rows;
  }
  dict.Add("ColorSpace", Name(colourSpace));
  dict.Add("BitsPerComponent", Int(bilevel ? 1 : 8));
  // Inserted at the front because Filter may already be in the dictionary.
  dict.Insert(0, "Type", Name("XObject"));
  dict.Insert(1, "Subtype", Name("Image"));
  dict.Add("Width", Int(w));
  dict.Add("Height", Int(h));
  if (mask != nullptr) dict.Add("SMask", RefTo(*mask));
  AddObject(image.get());
  // FImages also holds the masks, so the numbers can skip: a first image is lm0 without a mask and
  // lm1 with one.
  const std::string xname = "lm" + std::to_string(FImages.size());
  // Taken before the move, after which image is empty.
  TZVPDFStreamObject& img = *image;
  FImages.push_back(std::move(image));
  img.MoveDataToTempFile();

  Integer pw = Width, ph = Height;
  ComputeResampleSize(pw, ph, w, h, false);
  const double py = ToPageY(Y);
  std::string text;
  SaveGraphicsState(text);
  // Read from the last step back: the unit square of the image is centred on the origin, scaled,
  // rotated about its centre and moved into place. For 200 x 100 at X = 10, Y = 20 on a page 800
  // high, py is 780 and the centre lands at (110, 730), so the upright image covers 10 to 210
  // across and 680 to 780 up.
  Translate(text, X + pw / 2.0, py - ph / 2.0);
  Rotate(text, Angle);
  Scale(text, pw, ph);
  Translate(text, -0.5, -0.5);
  SetFillAlpha(text, Opacity);
  PaintXObject(text, xname);
  RestoreGraphicsState(text);
  AppendToPage(FCurrentPage, text);
  // The name used by the Do operator must be in the shared resources, or the reader could not find
  // the image.
  SubDictionary(*FResources, "XObject")->Add(xname, RefTo(img));
}

// A null bitmap draws nothing. Without Params a local set is used, since the other overload both
// reads and writes them.
void TZVPDFBuilder::DrawImage(Integer Width, Integer Height, double X, double Y, TZVBitmap* Bitmap, double Angle,
                              double Opacity, TIOParams* Params, TZVProgressRecord& Progress) {
  if (Bitmap == nullptr) return;
  TIOParams defaults;  // a layer of a view without input/output component
  DrawImage(Width, Height, X, Y, *Bitmap, Angle, Opacity, Params ? Params : &defaults, Progress);
}

// Writes a document of one page with a builder of its own; the date 0 makes the creation date the
// current time.
void WritePDFStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  TZVPDFBuilder builder;
  builder.AddImagePage(Bitmap, Params, Progress);
  builder.SaveToStream(Stream, Params->PDF_Title, Params->PDF_Author, Params->PDF_Subject, Params->PDF_Keywords,
                       Params->PDF_Creator, Params->PDF_Producer, 0);
}

// Only the file type and the write procedure are set; the other members keep their defaults.
const TZVCodecEntry kPDFCodec = {.FileType = zvfPDF, .WriteProc = WritePDFStream};
