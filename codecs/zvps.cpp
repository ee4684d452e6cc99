/*
 * Builds PostScript documents of one or more pages in a stream, and recognises EMF and WMF data by
 * their headers. BeginPSWrite puts out the header comments with a page count of 0 and remembers
 * where the count line and the end of the document lie. WritePSPage may then run once per page: it
 * reads the count back from the stream, assembles the page in memory, rewrites the count and
 * appends the page at the remembered end. EndPSWrite adds the trailer there. The stream must
 * therefore be seekable and readable as well as writable.
 */
#include "zvps.h"
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvccitt.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvgeometry.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvtextenc.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

namespace {

constexpr const char* kPSCodecName = "PostScript";
constexpr const char* kPagesPrefix = "%%Pages: ";
// Must equal the length of kPagesPrefix: ReadPageCount skips this many bytes to reach the number.
constexpr Integer kPagesPrefixLength = 9;
// The count's field: the line keeps its length when the count is rewritten.
constexpr Integer kPagesFieldWidth = 6;
// The largest number that fits kPagesFieldWidth digits. WritePSPage refuses a further page at this
// count, since PagesLine would cut a seventh digit off.
constexpr Integer kMostPages = 999999;
// A page's data are collected before they are written, since the line before them carries their
// length.
constexpr size_t kPageBufferCapacity = size_t(8) << 20;

// The largest block one call of the ASCII base-85 encoder takes (its lengths are 32-bit).
constexpr size_t kMostAscii85Block = size_t(INT_MAX / 5) * 4 - 64;

// The number is padded with blanks on the right: 12 gives "12" and four blanks, 15 characters with
// the prefix, as many as the line for 0 has.
std::string PagesLine(Integer Count) {
  std::string field = std::to_string(Count);
  field.resize(size_t(kPagesFieldWidth), ' ');
  return kPagesPrefix + field;
}

// One page of text and data, assembled in memory.
struct TPageText {
  std::string Text;
  void Line(const std::string& S) {
    Text += S;
    Text += "\r\n";
  }
};

// Data as one ASCII base-85 block ("~>" and CR LF at its end); Digits grows by the characters
// of the groups only.
void AppendAscii85(std::string& Out, const Byte* Data, size_t Length, Int64& Digits, TZVProgressRecord& Progress) {
  // Keeps the 32-bit length passed to the encoder, and the count of characters it returns, in
  // range.
  if (Length > kMostAscii85Block)
    ZVCodecFail(Progress, kPSCodecName, "page", "a data block of " + std::to_string(Length) + " bytes is too long");
  const size_t groups = (Length + 3) / 4;
  // Upper bound for the text: five characters a group, two for a line break per 75 of them and one
  // break more, and four for "~>" and CR LF. For 100 bytes that is 25 groups, 125 + 4 + 4 = 133.
  // The surplus is cut off once the real length is known.
  const size_t room = groups * 5 + (groups * 5 / 75 + 1) * 2 + 4;
  const size_t at = Out.size();
  Out.resize(at + room);
  char* dest = Out.data() + at;
  const Byte* source = Data;
  Integer counter = 0;
  const Integer written = EncodeAscii85(source, static_cast<Integer>(Length), dest, counter);
  Out.resize(at + size_t(written));
  Digits += counter;
}

// Compresses first, then turns the result into one base-85 block. Buffer belongs to the caller so
// that its memory is reused from one call to the next.
void AppendRunLengthBlock(std::string& Out, const Byte* Data, size_t Length, std::vector<Byte>& Buffer, Int64& Digits,
                          TZVProgressRecord& Progress) {
  // Keeps Length * 2 + 1, the room given to the run-length encoder, within a 32-bit integer. The
  // result still has to pass the limit of AppendAscii85.
  if (Length > size_t(INT_MAX / 2) - 1)
    ZVCodecFail(Progress, kPSCodecName, "page", "a run of " + std::to_string(Length) + " bytes is too long");
  Buffer.resize(Length * 2 + 1);
  const Integer n = EncodeRunLength(Data, static_cast<Integer>(Length), Buffer.data());
  AppendAscii85(Out, Buffer.data(), size_t(n), Digits, Progress);
}

// Each row as three blocks, red, green and blue, each read by one call of its procedure.
bool EncodeRGBRunLength(const TZVBitmap& Bitmap, std::string& Out, Int64& Digits, TZVProgressRecord& Progress) {
  const Integer w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  std::vector<Byte> channel(static_cast<size_t>(w));
  std::vector<Byte> buffer;
  TZVRowProgress rows(Progress, h, false);
  for (Integer y = 0; y < h; ++y) {
    const auto* row = static_cast<const Byte*>(Bitmap.constScanLine(y));
    // The pixels hold blue, green and red in this order, so counting down gives red first, as the
    // page's procedures expect. Red of pixel 4 is byte 4 * 3 + 2 = 14.
    for (Integer c = 2; c >= 0; --c) {
      for (Integer x = 0; x < w; ++x) channel[size_t(x)] = row[size_t(x) * 3 + size_t(c)];
      AppendRunLengthBlock(Out, channel.data(), channel.size(), buffer, Digits, Progress);
    }
    rows.Step();
    // Out is left with part of the data here; BuildPage drops it when it gets false.
    if (rows.Aborted()) return false;
  }
  return true;
}

// All packed rows joined, as one run-length block.
bool EncodeBilevelRunLength(const TZVBitmap& Bitmap, std::string& Out, Int64& Digits, TZVProgressRecord& Progress) {
  const Integer h = Bitmap.GetHeight();
  // Rounded up to whole bytes: 10 pixels take 2. Just these bytes are copied from each row, so
  // that nothing past them in a scan line gets into the joined data.
  const size_t rowBytes = size_t(Bitmap.GetWidth() + 7) / 8;
  std::vector<Byte> rows(rowBytes * size_t(h)), buffer;
  TZVRowProgress progress(Progress, h, false);
  for (Integer y = 0; y < h; ++y) {
    std::memcpy(rows.data() + rowBytes * size_t(y), Bitmap.constScanLine(y), rowBytes);
    progress.Step();
    if (progress.Aborted()) return false;
  }
  AppendRunLengthBlock(Out, rows.data(), rows.size(), buffer, Digits, Progress);
  return true;
}

// The rows through the fax encoder (Group 4, or Group 3 two-dimensional), as one block. The rows
// go as they are: the decoder is told that 1 bits are black, which gives back the same bits.
void EncodeBilevelFax(const TZVBitmap& Bitmap, bool Group4, std::string& Out, Int64& Digits,
                      TZVProgressRecord& Progress) {
  const Integer w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  TMemoryStream coded;
  std::atomic<bool> failed{false};
  // These three carry over from row to row: two-dimensional coding describes a row by the one
  // before it, and rows do not end on byte boundaries, so a begun byte waits for the next row.
  // They must not be reset inside the loop.
  std::vector<Byte> reference;
  Integer pendingCount = 0;
  Byte pendingByte = 0;
  auto encode = [&](const Byte* Row) {
    if (Group4) EncodeCCITTG4Row(Row, w, &coded, 1, failed, reference, pendingCount, pendingByte);
    else EncodeCCITTG3TwoDRow(Row, w, &coded, 1, failed, reference, pendingCount, pendingByte);
  };
  for (Integer y = 0; y < h; ++y) encode(static_cast<const Byte*>(Bitmap.constScanLine(y)));
  // The null row tells the encoder that no more rows follow. It has to come after the last row and
  // before the coded bytes are taken.
  encode(nullptr);
  // One check after all rows is enough, as failed is shared by every call.
  if (failed) ZVCodecFail(Progress, kPSCodecName, "page", "the fax data could not be written");
  AppendAscii85(Out, static_cast<const Byte*>(coded.Memory()), size_t(coded.Size()), Digits, Progress);
}

bool EncodeJPEG(const TZVBitmap& Bitmap, TIOParams* Params, std::string& Out, Int64& Digits,
                TZVProgressRecord& Progress, Byte& Space) {
  TMemoryStream coded;
  Space = WriteDocumentJPEGStream(&coded, Bitmap, Params, Progress);
  // Checked before anything is appended, so a stopped encoding adds nothing to Out. Space comes
  // from the JPEG writer and tells BuildPage how many components to announce.
  if (ZVAborted(Progress)) return false;
  AppendAscii85(Out, static_cast<const Byte*>(coded.Memory()), size_t(coded.Size()), Digits, Progress);
  return true;
}

// These parameters must agree with what EncodeBilevelFax produces: K is -1 for Group 4 and
// positive for mixed one- and two-dimensional Group 3. With EndOfBlock false the decoder stops
// after the given number of rows instead of looking for an end pattern.
std::string FaxFilterLine(bool Group4, Integer Width, Integer Height) {
  return std::string("currentfile /ASCII85Decode filter << /K ") + (Group4 ? "-1" : "1") + " /BlackIs1 true /Columns " +
         std::to_string(Width) + " /Rows " + std::to_string(Height) +
         " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter";
}

std::string BeginDataLine(Int64 Digits) { return "%%BeginData:      " + std::to_string(Digits) + " ASCII Bytes"; }

// The layout written: bilevel for a 1-bit image, else 24-bit colour. Params keep it.
bool SettleLayout(const TZVBitmap& Bitmap, TIOParams* Params) {
  // A picture that is not 1-bit must already be zv24RGB here; WritePSPage converts other formats
  // beforehand.
  if (Bitmap.GetPixelFormat() == zv1g) {
    Params->BitsPerSample = 1;
    Params->SamplesPerPixel = 1;
  } else {
    Params->BitsPerSample = 8;
    Params->SamplesPerPixel = 3;
  }
  return Params->SamplesPerPixel == 3;
}

// The page: placement, image operands, decode lines and data; false when stopped.
bool BuildPage(const TZVBitmap& Bitmap, TIOParams* Params, Integer Number, TPageText& Page,
               TZVProgressRecord& Progress) {
  const Integer w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  const bool rgb = SettleLayout(Bitmap, Params);
  // 1 is Group 4, 2 is two-dimensional Group 3 and 3 is JPEG. A colour page takes run-length for
  // every value but 3, a bilevel page for every value but 1 and 2.
  Byte compression = Params->PS_Compression;
  // A bilevel page has no JPEG form: anything but the fax encodings is run-length.
  if (!rgb && compression > 2) compression = 0;
  const std::string W = std::to_string(w), H = std::to_string(h);
  Integer fitW = 0, fitH = 0;
  ScaleSizeToFit(w, h, Params->PS_PaperWidth, Params->PS_PaperHeight, fitW, fitH);
  Page.Line("%%Page: " + std::to_string(Number) + " " + std::to_string(Number));
  // The origin moves to the top left corner of the paper, and the negative vertical scale below
  // makes y run downwards. The image matrix can then be a plain W by H one, with the first row at
  // the top.
  Page.Line("0 " + std::to_string(Params->PS_PaperHeight) + " translate");
  Page.Line(std::to_string(fitW) + " -" + std::to_string(fitH) + " scale");
  // From here on the lines push operands in the order the image operators take them: width,
  // height, bits, matrix, data source or sources and, for colorimage, the flag for separate
  // sources and the number of components. Reordering them breaks the page.
  Page.Line(W + " " + H + " " + std::to_string(Params->BitsPerSample));
  Page.Line("[ " + W + " 0 0 " + H + " 0 0 ]");

  std::string data;
  data.reserve(kPageBufferCapacity);
  Int64 digits = 0;
  bool done = true;
  if (rgb && compression == 3) {
    Byte space = 2;
    done = EncodeJPEG(Bitmap, Params, data, digits, Progress, space);
    Page.Line("currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // "false" announces a single source with interleaved components; there is one for a grey JPEG
    // and three otherwise.
    Page.Line(space == 1 ? "false 1" : "false 3");
  } else if (rgb) {
    done = EncodeRGBRunLength(Bitmap, data, digits, Progress);
    // Each string holds W bytes, one row of one channel, which is what one block from
    // EncodeRGBRunLength decodes to.
    for (const char* s : {"rstr", "gstr", "bstr"}) Page.Line(std::string("/") + s + " " + W + " string def");
    // Every call opens new filters on the file, reads one block and pops the flag readstring
    // leaves, so that just the string remains as the data. The order red, green, blue must match
    // the order of the blocks.
    for (const char* s : {"rstr", "gstr", "bstr"})
      Page.Line(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s + " readstring pop}");
    Page.Line("true 3");
  } else if (compression == 0) {
    done = EncodeBilevelRunLength(Bitmap, data, digits, Progress);
    Page.Line("currentfile /ASCII85Decode filter /RunLengthDecode filter");
  } else {
    EncodeBilevelFax(Bitmap, compression == 1, data, digits, Progress);
    Page.Line(FaxFilterLine(compression == 1, w, h));
  }
  if (!done) return false;
  data.shrink_to_fit();
  Page.Line(BeginDataLine(digits));
  // The operator starts reading right behind its own line, because its sources use currentfile.
  // Nothing may be put between this line and the data.
  Page.Line(rgb ? "colorimage" : "image");
  // Added without Line, as each base-85 block already ends with CR LF.
  Page.Text += data;
  Page.Line("%%EndData");
  Page.Line("showpage");
  return true;
}

// The count of the "%%Pages: " line as written (1 when it is no number).
Integer ReadPageCount(TStream* Stream, Int64 Position) {
  char line[kPagesPrefixLength + kPagesFieldWidth];
  // Moves the stream and does not restore its position; WritePSPage sets it again before it
  // writes.
  Stream->SetPosition(Position);
  Stream->ReadBuffer(line, sizeof line);
  std::string field(line + kPagesPrefixLength, size_t(kPagesFieldWidth));
  while (!field.empty() && field.back() == ' ') field.pop_back();
  if (field.empty() || field.size() > size_t(kPagesFieldWidth)) return 1;
  for (char c : field)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 1;
  // Cannot overflow, since at most six digits get this far.
  return std::stoi(field);
}

// Adds no line end: the page text brings its own.
void WriteText(TStream* Stream, const std::string& Text) {
  Stream->WriteBuffer(Text.data(), static_cast<Int64>(Text.size()));
}

}  // namespace

// Drops, rather than replaces, whatever is not printable ASCII. A line break in a title would
// otherwise begin a new line in the header, and bytes above 0x7E would contradict its Clean7Bit
// entry: "A", a line feed and "B" become "AB".
std::string PSCommentValue(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) out += c;
  }
  return out;
}

// The names are fixed English ones, independent of the locale. The double remainder keeps the
// table index valid for any field value: weekday -1 gives 6, month 12 gives 0.
std::string PSCreationDateText(const std::tm& When) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[((When.tm_wday % 7) + 7) % 7],
                kMonths[((When.tm_mon % 12) + 12) % 12], When.tm_mday, When.tm_hour, When.tm_min, When.tm_sec,
                When.tm_year + 1900);
  return text;
}

std::unique_ptr<TZVPSWriteState> BeginPSWrite(TStream* Stream, TIOParams* Params) {
  auto state = std::make_unique<TZVPSWriteState>();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  StreamWriteLine(Stream, "%!PS-Adobe-3.0");
  StreamWriteLine(Stream, "%%Creator: Radudiz");
  StreamWriteLine(Stream, "%%Title: " + PSCommentValue(Params->PS_Title));
  StreamWriteLine(Stream, "%%CreationDate: " + PSCommentValue(PSCreationDateText(local)));
  StreamWriteLine(Stream, "%%DocumentData: Clean7Bit");
  StreamWriteLine(Stream, "%%LanguageLevel: 2");
  // Must be taken directly before the count line is written, since ReadPageCount and WritePSPage
  // go back to exactly this place.
  state->PagesLinePosition = Stream->Position();
  StreamWriteLine(Stream, PagesLine(0));
  StreamWriteLine(Stream, "%%BoundingBox: 0 0 " + std::to_string(Params->PS_PaperWidth - 1) + " " +
                              std::to_string(Params->PS_PaperHeight - 1));
  StreamWriteLine(Stream, "%%EndComments");
  state->EndPosition = Stream->Position();
  return state;
}

void WritePSPage(TZVPSWriteState& State, TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params,
                 TZVProgressRecord& Progress) {
  if (Bitmap.GetWidth() < 1 || Bitmap.GetHeight() < 1) ZVCodecFail(Progress, kPSCodecName, "page", "the image is empty");
  // The count comes from the document itself; the state holds positions for it but no number.
  const Integer count = ReadPageCount(Stream, State.PagesLinePosition);
  if (count >= kMostPages)
    ZVCodecFail(Progress, kPSCodecName, "page", "the document already has " + std::to_string(count) + " pages");
  // Owns the converted copy until the page is written; image points either to it or to the
  // caller's bitmap.
  std::unique_ptr<TZVBitmap> converted;
  const TZVBitmap* image = &Bitmap;
  if (Bitmap.GetPixelFormat() != zv1g && Bitmap.GetPixelFormat() != zv24RGB) {
    converted = ZVConvertedCopy(Bitmap, zv24RGB, Progress, kPSCodecName);
    image = converted.get();
  }
  // The page is complete before the document changes, so a stopped page leaves it as it was.
  TPageText page;
  // On a stop the document's bytes and State are unchanged, though the stream position and the
  // layout fields of Params may have moved.
  if (!BuildPage(*image, Params, count + 1, page, Progress)) return;
  // The new line is as long as the old one, so it overwrites it in place without touching what
  // follows. The position must then go to the end before the page is written.
  Stream->SetPosition(State.PagesLinePosition);
  StreamWriteLine(Stream, PagesLine(count + 1));
  Stream->SetPosition(State.EndPosition);
  WriteText(Stream, page.Text);
  State.EndPosition = Stream->Position();
}

// Clears the caller's pointer, so a second call, like one with an empty pointer, does nothing.
void EndPSWrite(std::unique_ptr<TZVPSWriteState>& State, TStream* Stream) {
  if (!State) return;
  Stream->SetPosition(State->EndPosition);
  StreamWriteLine(Stream, "%%Trailer");
  StreamWriteLine(Stream, "%%EOF");
  State.reset();
}

// The single-page form of the three calls. After a stopped page the trailer is still written, and
// the count stays 0.
void WritePSStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  std::unique_ptr<TZVPSWriteState> state = BeginPSWrite(Stream, Params);
  WritePSPage(*state, Stream, Bitmap, Params, Progress);
  EndPSWrite(state, Stream);
}

namespace {

// Reads up to Count bytes at Position into Buffer; the stream's position is kept.
Int64 ReadAt(TStream* Stream, Int64 Position, Byte* Buffer, Int64 Count) {
  return ZVKeepingStreamPosition(Stream, [&](Int64) -> Int64 {
    Stream->SetPosition(Position);
    Int64 got = 0;
    // One Read may deliver less than asked for, so it is repeated until Count is reached or
    // nothing more comes. The caller compares the result with what it needs.
    while (got < Count) {
      const Int64 n = Stream->Read(Buffer + got, Count - got);
      if (n <= 0) break;
      got += n;
    }
    return got;
  });
}

constexpr DWord kPlaceableMetafileKey = 0x9AC6CDD7;
constexpr DWord kEMFSignature = 0x464D4520;  // " EMF"
// The placeable header stands in front of the standard metafile header, so IsWMFStream skips it
// when the key is present.
constexpr Integer kPlaceableHeaderSize = 22;
constexpr Integer kMetafileHeaderSize = 18;

}  // namespace

bool IsEMFStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  Byte head[100] = {};
  const Int64 got = ReadAt(Stream, start, head, sizeof head);
  // 44 bytes are needed to cover the signature, four bytes at offset 40. The first record must
  // also be of type 1, the EMF header record.
  return got >= 44 && ZVLoadLE32(head) == 1 && ZVLoadLE32(head + 40) == kEMFSignature;
}

bool IsWMFStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  Byte head[20] = {};
  const Int64 got = ReadAt(Stream, start, head, sizeof head);
  Int64 at = start;
  if (got >= 4 && ZVLoadLE32(head) == kPlaceableMetafileKey) at = start + kPlaceableHeaderSize;
  Byte header[kMetafileHeaderSize] = {};
  if (ReadAt(Stream, at, header, kMetafileHeaderSize) < kMetafileHeaderSize) return false;
  // Type 1, a header size of 9 words (18 bytes, as kMetafileHeaderSize) and a zero parameter count
  // are all required, with or without the placeable header.
  return ZVLoadLE16(header) == 1 && ZVLoadLE16(header + 2) == 9 && ZVLoadLE16(header + 16) == 0;
}

// Names the writer alone; the entry's other fields keep their defaults.
const TZVCodecEntry kPSCodec = {.FileType = zvfPS, .WriteProc = WritePSStream};
