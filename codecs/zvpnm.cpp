#include "zvpnm.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvcms.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kPNM = "PNM";
constexpr const char* kWBMP = "WBMP";
// Rows go out in chunks: one write per row costs more than the rows.
constexpr size_t kPNMWriteChunk = size_t(4) << 20;
// How far one blank run or one token of a header's or plain file's text may go. A header may be
// as long as its comments make it, but no blank run or token of a real file nears these, and a
// file that holds an endless one (a disk image of blanks, digits without end) is refused when it
// passes them instead of being read to its end.
constexpr Int64 kPNMLongestRun = Int64(1) << 20;
// Digits and letters of one token: a value past 65535 is wrong long before, leading zeros and all.
constexpr size_t kPNMLongestToken = 1024;
// The comments of one text, all together: what keeping them costs, and apart from that the bytes
// read in them. Bounds the memory of a header that is nothing but comment lines, some million of
// them, empty or not, and the read of a line without end. One comment may take all of it: the
// writer puts out a comment of any length as one line, and what it writes reads back.
constexpr Int64 kPNMMostCommentBytes = Int64(64) << 20;
// A kept line is an entry of the comment list (a string and an object pointer, 40 bytes here) in a
// store that grows by doubling: at the budget, some two million empty lines, the list takes some
// 80 MB. A higher cost would refuse headers that read before.
constexpr Int64 kPNMCommentLineCost = 32;

bool IsAlnum(Byte B) { return (B >= '0' && B <= '9') || ((B | 0x20) >= 'a' && (B | 0x20) <= 'z'); }
// The separators of the text: space, tab, line feed, vertical tab, form feed, carriage return.
bool IsBlank(Byte B) { return B == ' ' || (B >= 9 && B <= 13); }

// The tokens of a header or of plain samples. Besides tokens the text holds only blanks and
// comments: any other byte (a zero byte of a cut or preallocated file above all) cannot stand in
// it, and ends the read at once, as does a run past kPNMLongestRun.
class TPNMText {
 public:
  explicit TPNMText(TZVBinaryReader& In) : FIn(In) {}

  // The next token into T: a run of digits and letters (the byte that ends it consumed), or "#"
  // and, with KeepComment, the comment's text without its surrounding blanks. Empty at the end.
  // False, with Problem() saying why, where the text is no PNM text.
  bool Next(std::string& T, bool KeepComment = true) {
    T.clear();
    Byte b = 0;
    for (Int64 blanks = 0;; ++blanks) {
      if (!FIn.Next(b)) return true;
      if (IsAlnum(b) || b == '#') break;
      if (!IsBlank(b)) return Stop(JunkText(b));
      if (blanks >= kPNMLongestRun) return Stop("more than " + std::to_string(kPNMLongestRun) + " blanks in a row");
    }
    T.push_back(char(b));
    if (b == '#') return Comment(T, KeepComment);
    while (FIn.Next(b) && IsAlnum(b)) {
      if (T.size() >= kPNMLongestToken)
        return Stop("a token of more than " + std::to_string(kPNMLongestToken) + " digits and letters");
      T.push_back(char(b));
    }
    return true;
  }

  // The next plain bilevel sample ("0" white, "1" black) into B, every other digit, letter, blank
  // or comment byte skipped (a comment's own 0s and 1s count, as they always have); false at the
  // end, or where the text is no PNM text.
  bool NextBit(Byte& B) {
    for (Int64 skipped = 0;; ++skipped) {
      if (!FIn.Next(B)) return false;
      if (B == '0' || B == '1') return true;
      if (B == '#') FInComment = true;
      else if (B == '\n' || B == '\r') FInComment = false;
      // A comment may hold any bytes; outside one only digits, letters and blanks stand among the
      // samples.
      if (!FInComment && !IsAlnum(B) && !IsBlank(B)) return Stop(JunkText(B));
      if (skipped >= kPNMLongestRun)
        return Stop("more than " + std::to_string(kPNMLongestRun) + " bytes between two samples");
    }
  }

  const std::string& Problem() const { return FProblem; }
  bool Stopped() const { return !FProblem.empty(); }
  // Ends the text where the last byte was taken; false, for the callers that return it.
  bool Stop(const std::string& Problem) {
    FProblem = Problem + " at offset " + std::to_string(FIn.Position() - 1);
    return false;
  }

 private:
  TZVBinaryReader& FIn;
  std::string FProblem;
  Int64 FCommentCost = 0, FCommentRead = 0;
  bool FInComment = false;

  static std::string JunkText(Byte B) {
    static const char* kHex = "0123456789ABCDEF";
    return std::string("byte 0x") + kHex[B >> 4] + kHex[B & 15] + " (no digit, letter, blank or comment)";
  }

  // A comment runs to a line feed, a carriage return or the end, whatever bytes it holds; its
  // text is what lies between its first and last byte above a blank. Two counts bound the
  // comments: what keeping them costs (kPNMCommentLineCost a line, whether or not it holds any
  // text, and the bytes of the text), and the bytes read, blanks that are not kept among them.
  // Neither counts the blank the writer puts after "#", so a header that reads is saved with
  // comments that read back.
  bool Comment(std::string& T, bool Keep) {
    if (!Charge(FCommentCost, kPNMCommentLineCost)) return false;
    Int64 taken = 0, kept = 0;  // bytes from the first above a blank on; those up to the last one
    Byte b = 0;
    while (FIn.Next(b) && b != '\n' && b != '\r') {
      if (!Charge(FCommentRead, 1)) return false;
      const bool blank = b <= ' ';
      if (blank && taken == 0) continue;
      ++taken;
      if (Keep) T.push_back(char(b));
      if (blank) continue;
      if (!Charge(FCommentCost, taken - kept)) return false;
      kept = taken;
    }
    if (Keep) T.resize(1 + size_t(kept));
    return true;
  }

  bool Charge(Int64& Count, Int64 Bytes) {
    Count += Bytes;
    return Count <= kPNMMostCommentBytes ||
           Stop("comments of more than " + std::to_string(kPNMMostCommentBytes) + " bytes in all");
  }
};

// A header or sample integer; -1 when the token is not one (saturating far above any valid value).
Int64 TokenValue(const std::string& T) {
  if (T.empty()) return -1;
  Int64 v = 0;
  for (char c : T) {
    if (c < '0' || c > '9') return -1;
    v = std::min<Int64>(v * 10 + (c - '0'), Int64(1) << 40);
  }
  return v;
}

struct TPNMHeader {
  Integer Kind = 0;  // 1..6, 0 unknown
  Int64 Width = -1, Height = -1, MaxValue = 1;

  // Reads tokens, at most MostTokens with the comments, until the magic, the size and (except
  // P1, P4) the maximum value are known, the text ends, or it is no PNM text (Text says why). With
  // Comments null the comments are only skipped.
  void Parse(TPNMText& Text, TStringList* Comments, Int64 MostTokens = -1) {
    Integer known = 0;
    const auto wanted = [&] { return known == 0 || known < ((Kind == 1 || Kind == 4) ? 3 : 4); };
    std::string t;
    for (Int64 n = 0; wanted() && n != MostTokens; ++n) {
      if (!Text.Next(t, Comments != nullptr) || t.empty()) return;
      if (t[0] == '#') {
        if (Comments) Comments->Add(t.substr(1));
        continue;
      }
      if (known == 0) {
        Kind = (t.size() == 2 && t[0] == 'P' && t[1] >= '1' && t[1] <= '6') ? t[1] - '0' : 0;
        if (Kind == 0) return;
      } else if (known == 1) {
        Width = TokenValue(t);
      } else if (known == 2) {
        Height = TokenValue(t);
      } else {
        MaxValue = TokenValue(t);
      }
      ++known;
    }
  }
  bool Plain() const { return Kind <= 3; }
  bool Wide() const { return MaxValue > 255; }
  Integer Samples() const { return (Kind == 3 || Kind == 6) ? 3 : 1; }
  Integer Bits() const { return (Kind == 1 || Kind == 4) ? 1 : (Wide() ? 16 : 8); }
};

Byte Scale8(Int64 V, Int64 M) { return Byte(std::min<Int64>(V, M) * 255 / M); }

// The next plain sample (a token that is no integer counts as 0, and so does the end).
Int64 PlainSample(TPNMText& Text, std::string& T, TZVProgressRecord& Progress) {
  if (!Text.Next(T, false)) ZVCodecFail(Progress, kPNM, "pixels", Text.Problem());
  return std::max<Int64>(0, TokenValue(T));
}

void ReadP1Row(TPNMText& Text, Byte* Row, Integer W, TZVProgressRecord& Progress) {
  std::memset(Row, 0, size_t((W + 7) / 8));
  Byte b = 0;
  for (Integer x = 0; x < W && Text.NextBit(b); ++x)
    if (b == '0') Row[x / 8] |= Byte(0x80 >> (x % 8));
  if (Text.Stopped()) ZVCodecFail(Progress, kPNM, "pixels", Text.Problem());
}

void ReadRow(TZVBinaryReader& In, TPNMText& Text, const TPNMHeader& H, TZVBitmap& Bitmap, Integer Y,
             std::vector<Byte>& Buf, TZVProgressRecord& Progress) {
  const Integer w = Integer(H.Width);
  const Int64 m = H.MaxValue;
  Byte* row = static_cast<Byte*>(Bitmap.Scanline(Y));
  std::string t;
  const auto sample = [&] { return Scale8(PlainSample(Text, t, Progress), m); };
  switch (H.Kind) {
    case 1: ReadP1Row(Text, row, w, Progress); return;
    case 4: {
      const Int64 n = In.TakeUpTo(row, (w + 7) / 8);
      for (Int64 i = 0; i < n; ++i) row[i] = Byte(~row[i]);
      return;
    }
    case 2: case 3: {
      auto* px = reinterpret_cast<TRGB*>(row);
      for (Integer x = 0; x < w; ++x) {
        if (H.Kind == 2) {
          const Byte g = sample();
          px[x] = TRGB{g, g, g};
        } else {
          const Byte r = sample(), g = sample(), b = sample();
          px[x] = TRGB{b, g, r};
        }
      }
      return;
    }
    default: break;
  }
  // Raw grey or colour samples.
  const Integer bytes = H.Wide() ? 2 : 1, samples = H.Samples();
  Buf.assign(size_t(w) * size_t(samples * bytes), 0);
  In.TakeUpTo(Buf.data(), Int64(Buf.size()));
  const auto raw = [&](size_t i) -> Int64 { return bytes == 1 ? Buf[i] : Int64(ZVLoadBE16(Buf.data() + 2 * i)); };
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if (pf == zv16g) {
    auto* px = reinterpret_cast<Word*>(row);
    for (Integer x = 0; x < w; ++x) px[x] = Word(std::min(raw(x), m) * 65535 / m);
  } else if (pf == zvRGB48) {
    auto* px = reinterpret_cast<TRGB48*>(row);
    for (Integer x = 0; x < w; ++x)
      px[x] = TRGB48{Word(raw(3 * x)), Word(raw(3 * x + 1)), Word(raw(3 * x + 2))};
  } else {
    auto* px = reinterpret_cast<TRGB*>(row);
    for (Integer x = 0; x < w; ++x) {
      if (samples == 1) {
        const Byte g = (bytes == 1 && m >= 255) ? Byte(raw(x)) : Scale8(raw(x), m);
        px[x] = TRGB{g, g, g};
      } else if (bytes == 1) {
        px[x] = TRGB{Buf[3 * x + 2], Buf[3 * x + 1], Buf[3 * x]};
      } else {
        px[x] = TRGB{Buf[6 * x + 4], Buf[6 * x + 2], Buf[6 * x]};
      }
    }
  }
}

// Bytes the pixels need at the least: one per plain sample, or the raw rows.
// Dimensions past the library's limit are refused by the size check; held just above it here,
// the product cannot overflow.
Int64 BytesNeeded(const TPNMHeader& H) {
  const Int64 w = std::min(H.Width, kZVMaxImageDimension + 1), h = std::min(H.Height, kZVMaxImageDimension + 1);
  if (H.Plain()) return w * h * H.Samples();
  if (H.Kind == 4) return (w + 7) / 8 * h;
  return w * h * H.Samples() * (H.Wide() ? 2 : 1);
}

void SetDefaultResolution(TIOParams* P) {
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  P->SetHorizontalDpi(gs->DefaultDpiX);
  P->SetVerticalDpi(gs->DefaultDpiY);
}

}  // namespace

std::string ReadPNMToken(TStream* Stream) {
  TZVBinaryReader in(Stream, 64);
  TPNMText text(in);
  std::string t;
  text.Next(t);  // text that is no PNM text holds no token
  in.Finish();
  return t;
}

bool IsPXMStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  TZVBinaryReader in(Stream, 4096);
  TPNMText text(in);
  TPNMHeader h;
  h.Parse(text, nullptr, 501);
  Stream->SetPosition(start);
  return h.Kind != 0 && h.Width > 0 && h.Height > 0 && !text.Stopped();
}

namespace {
void PXMReadImage(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress) {
  Params->PXM_Comments.Clear();
  TZVBinaryReader in(Stream, 1 << 16);
  TPNMText text(in);
  TPNMHeader h;
  h.Parse(text, &Params->PXM_Comments);
  const char* step = "header";
  if (text.Stopped()) ZVCodecFail(Progress, kPNM, step, text.Problem());
  if (h.Kind == 0) ZVCodecFail(Progress, kPNM, step, "no P1 to P6 magic");
  if (h.Width <= 0 || h.Height <= 0) ZVCodecFail(Progress, kPNM, step, "no positive width and height");
  if (h.MaxValue < 1 || h.MaxValue > 65535)
    ZVCodecFail(Progress, kPNM, step, "maximum value " + std::to_string(h.MaxValue) + " is not in 1..65535");
  // Without pixels only the dimensions are held to the limits; pixels must also be in the file.
  const Int64 needed = BytesNeeded(h);
  ZVCheckImageSize(kPNM, TZVImageSize{.Width = h.Width, .Height = h.Height, .BitsPerPixel = h.Bits() * h.Samples(),
                                      .BytesNeeded = ParamsOnly ? 0 : needed,
                                      .BytesPresent = ParamsOnly ? 0 : in.Remaining()},
                   Progress);
  Params->FreeColorMap();
  Params->Width = Params->FileWidth = Integer(h.Width);
  Params->Height = Params->FileHeight = Integer(h.Height);
  SetDefaultResolution(Params);
  Params->SetFrameCount(1);
  Params->BitsPerSample = h.Bits();
  Params->SamplesPerPixel = h.Samples();
  if (ParamsOnly) {
    in.Finish();
    return;
  }
  TZVPixelFormat pf = zv24RGB;
  if (h.Kind == 1 || h.Kind == 4) pf = zv1g;
  else if (h.Kind == 5 && h.Wide() && Params->NativePixelFormat) pf = zv16g;
  else if (h.Kind == 6 && h.Wide() && Params->NativePixelFormat) pf = zvRGB48;
  ZVAllocateImage(*Bitmap, h.Width, h.Height, pf, Progress, kPNM, "pixels");
  std::vector<Byte> buf;
  TZVRowProgress progress(Progress, h.Height, false);
  TZVUndecodedRows undecoded(*Bitmap);
  ZVDecodeRows(undecoded, [&] {
    for (Integer y = 0; y < Integer(h.Height) && !progress.Aborted(); ++y) {
      ReadRow(in, text, h, *Bitmap, y, buf, Progress);
      undecoded.Done();
      progress.Step();
    }
  });
  in.Finish();
}
}  // namespace

// The reader reports by the abort flag: a failure of the frame stops it there, its text kept as
// the reason.
void ReadPXMStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress) {
  ZVReadWithinBoundary(Progress, [&] { PXMReadImage(Stream, Bitmap, Params, ParamsOnly, Progress); });
}

namespace {

void PutText(TZVByteSink& Out, const std::string& S) { Out.Put(reinterpret_cast<const Byte*>(S.data()), S.size()); }

// One source row as blue, green, red triples (zvRGB48 through its high bytes).
const TRGB* RowAsRGB(const TZVBitmap& B, Integer Y, std::vector<Byte>& Buf) {
  if (B.GetPixelFormat() == zvRGB48) {
    const auto* px = static_cast<const TRGB48*>(B.constScanLine(Y));
    Buf.resize(size_t(B.GetWidth()) * 3);
    auto* out = reinterpret_cast<TRGB*>(Buf.data());
    for (Integer x = 0; x < B.GetWidth(); ++x) out[x] = TRGB{Byte(px[x].b >> 8), Byte(px[x].g >> 8), Byte(px[x].r >> 8)};
    return out;
  }
  return reinterpret_cast<const TRGB*>(ZVRowAsBGR(B, Y, Buf));
}

enum class TPNMOut { Bilevel, Grey, Grey16, Colour16From8, Colour16, Colour8 };

bool RowsAsRGB(TZVPixelFormat F) {
  return F == zv1g || F == zv8p || F == zv8g || F == zv16g || F == zv24RGB || F == zvRGB48;
}

// Rows are written over the output in place (never grown per pixel, never cleared first).
void EncodeRow(TPNMOut Kind, const TZVBitmap& B, Integer Y, TIOParams* Params, std::vector<Byte>& Buf,
               TZVByteSink& Out) {
  const Integer w = B.GetWidth();
  if (Kind == TPNMOut::Bilevel) {
    const auto* row = static_cast<const Byte*>(B.constScanLine(Y));
    const Integer n = (w + 7) / 8;
    Byte* o = Out.Room(size_t(n));
    for (Integer i = 0; i < n; ++i) o[i] = Byte(~row[i]);
    ZVClearBitsPastWidth(o, w);
    Out.Advance(size_t(n));
    return;
  }
  if (Kind == TPNMOut::Colour16) {
    const auto* px = static_cast<const TRGB48*>(B.constScanLine(Y));
    Byte* o = Out.Room(size_t(w) * 6);
    for (Integer x = 0; x < w; ++x, o += 6) {
      o[0] = Byte(px[x].r >> 8), o[1] = Byte(px[x].r), o[2] = Byte(px[x].g >> 8), o[3] = Byte(px[x].g);
      o[4] = Byte(px[x].b >> 8), o[5] = Byte(px[x].b);
    }
    Out.Advance(size_t(w) * 6);
    return;
  }
  if (Kind == TPNMOut::Grey16) {
    Byte* o = Out.Room(size_t(w) * 2);
    if (B.GetPixelFormat() == zv16g) {
      const auto* g = static_cast<const Word*>(B.constScanLine(Y));
      for (Integer x = 0; x < w; ++x) o[2 * x] = Byte(g[x] >> 8), o[2 * x + 1] = Byte(g[x]);
    } else {
      // Eight-bit grey widened as colour is (x 257).
      ConvertPixelRow(RowAsRGB(B, Y, Buf), 1, o + w, Params, w, 5);
      for (Integer x = 0; x < w; ++x) o[2 * x] = o[2 * x + 1] = o[w + x];
    }
    Out.Advance(size_t(w) * 2);
    return;
  }
  const TRGB* px = RowAsRGB(B, Y, Buf);
  if (Kind == TPNMOut::Grey) {
    ConvertPixelRow(px, 1, Out.Room(size_t(w)), Params, w, 5);
    Out.Advance(size_t(w));
  } else if (Kind == TPNMOut::Colour8) {
    // Blue, green, red to red, green, blue: a fixed stride the compiler turns into shuffles.
    const Byte* s = reinterpret_cast<const Byte*>(px);
    Byte* o = Out.Room(size_t(w) * 3);
    for (size_t i = 0, n = size_t(w) * 3; i < n; i += 3) o[i] = s[i + 2], o[i + 1] = s[i + 1], o[i + 2] = s[i];
    Out.Advance(size_t(w) * 3);
  } else {
    Byte* o = Out.Room(size_t(w) * 6);
    for (Integer x = 0; x < w; ++x, o += 6) o[0] = o[1] = px[x].r, o[2] = o[3] = px[x].g, o[4] = o[5] = px[x].b;
    Out.Advance(size_t(w) * 6);
  }
}

// Whether every pixel is grey (and, with BlackAndWhite, black or white).
bool AllGrey(const TZVBitmap& B, bool BlackAndWhite) {
  const TZVPixelFormat pf = B.GetPixelFormat();
  if (pf == zv1g) return true;
  if ((pf == zv8g || pf == zv16g) && !BlackAndWhite) return true;
  std::vector<Byte> buf;
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const TRGB* px = RowAsRGB(B, y, buf);
    for (Integer x = 0; x < B.GetWidth(); ++x) {
      if (px[x].r != px[x].g || px[x].g != px[x].b) return false;
      if (BlackAndWhite && px[x].r != 0 && px[x].r != 255) return false;
    }
  }
  return true;
}

}  // namespace

void WritePXMStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WritePXMStreamAs(Stream, Bitmap, Params, Progress, false);
}

void WritePXMStreamAs(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress,
                      bool AskGrey) {
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  Integer bps = Params->BitsPerSample, spp = Params->SamplesPerPixel;
  // No reader opens a file of no pixels ("P6 0 0 255").
  if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0) ZVCodecFail(Progress, kPNM, "writing", "the image is empty");
  if (!RowsAsRGB(pf)) ZVCodecFail(Progress, kPNM, "writing", "pixel format " + std::to_string(pf) + " is not supported");
  if (pf != zv1g) {
    if (AskGrey) {
      if (spp != 1 || (bps != 8 && bps != 16)) bps = pf == zv16g ? 16 : 8, spp = 1;
    } else if (spp == 1 && (bps == 1 || bps == 8 || bps == 16) && !ZVDepthIsApplications(*Params)) {
      // The depth of a file (a palette's index bits, a read's or a writer's) says nothing of the
      // picture's colours: the picture decides.
      if (bps == 1 && !AllGrey(Bitmap, true)) bps = 8;
      if (bps != 1 && !AllGrey(Bitmap, false)) spp = 3, bps = 8;
    }
  }
  TPNMOut kind;
  std::string magic = "P6 ", maxValue = " 255";
  std::unique_ptr<TZVBitmap> bilevel;
  const TZVBitmap* src = &Bitmap;
  if (pf == zv1g || (bps == 1 && spp == 1)) {
    kind = TPNMOut::Bilevel, magic = "P4 ", maxValue.clear();
    // Colour goes through the library's threshold, never its bytes read as bits.
    if (pf != zv1g) src = (bilevel = ZVConvertedCopy(Bitmap, zv1g, Progress, kPNM)).get();
  } else if (bps == 8 && spp == 1) {
    kind = TPNMOut::Grey, magic = "P5 ";
  } else if ((bps == 16 && spp == 1) || pf == zv16g) {
    // Sixteen-bit grey stays grey and keeps its depth.
    kind = TPNMOut::Grey16, magic = "P5 ", maxValue = " 65535";
  } else if (bps == 16 && spp == 3 && pf == zv24RGB) {
    kind = TPNMOut::Colour16From8, maxValue = " 65535";
  } else if (pf == zvRGB48) {
    kind = TPNMOut::Colour16, maxValue = " 65535";
  } else if ((bps == 8 && spp == 3) || pf == zv24RGB) {
    kind = TPNMOut::Colour8;
  } else {
    ZVCodecFail(Progress, kPNM, "writing",
                std::to_string(bps) + " bits x " + std::to_string(spp) + " samples from pixel format " +
                    std::to_string(pf) + " is not supported");
  }
  TZVByteSink out;
  // Room for a chunk, or for the whole of a small picture: a small save clears no more than it needs.
  const size_t rows = size_t(src->GetWidth()) * 6 * size_t(src->GetHeight());
  out.Room(std::min(kPNMWriteChunk, rows) + size_t(src->GetWidth()) * 6 + 64);
  PutText(out, magic);
  for (Integer i = 0; i < Params->PXM_Comments.Count(); ++i) PutText(out, "\n# " + Params->PXM_Comments.Strings(i) + "\n");
  PutText(out, std::to_string(src->GetWidth()) + " " + std::to_string(src->GetHeight()) + maxValue + "\n");
  std::vector<Byte> buf;
  TZVAbortFlag localAbort{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  TZVRowProgress progress(Progress, src->GetHeight(), false);
  for (Integer y = 0; y < src->GetHeight() && !abort; ++y) {
    EncodeRow(kind, *src, y, Params, buf, out);
    if (out.Size() >= kPNMWriteChunk) {
      StreamWriteWithErrorFlag(Stream, abort, out.Data(), Int64(out.Size()));
      out.Clear();
    }
    progress.Step();
  }
  if (out.Size() > 0 && !abort) StreamWriteWithErrorFlag(Stream, abort, out.Data(), Int64(out.Size()));
}

Int64 ReadWBMPMultiByte(TStream* Stream) {
  Int64 value = 0;
  for (Integer i = 0; i < 4; ++i) {
    Byte b = 0;
    if (Stream->Read(&b, 1) != 1) return -1;
    value = (value << 7) | (b & 127);
    if (!(b & 128)) return value;
  }
  return -1;
}

namespace {
void WBMPReadImage(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress) {
  const Int64 type = ReadWBMPMultiByte(Stream), fixed = ReadWBMPMultiByte(Stream);
  const Int64 w = ReadWBMPMultiByte(Stream), h = ReadWBMPMultiByte(Stream);
  if (type != 0 || fixed != 0) ZVCodecFail(Progress, kWBMP, "header", "type or fixed header is not 0");
  if (w <= 0 || h <= 0) ZVCodecFail(Progress, kWBMP, "header", "no positive width and height");
  const Int64 rowBytes = (w + 7) / 8;
  ZVCheckImageSize(kWBMP, TZVImageSize{.Width = w, .Height = h, .BitsPerPixel = 1,
                                       .BytesNeeded = ParamsOnly ? 0 : rowBytes * h,
                                       .BytesPresent = ParamsOnly ? 0 : std::max<Int64>(0, Stream->Size() - Stream->Position())},
                   Progress);
  Params->BitsPerSample = 1;
  Params->SamplesPerPixel = 1;
  Params->Width = Params->FileWidth = Integer(w);
  Params->Height = Params->FileHeight = Integer(h);
  SetDefaultResolution(Params);
  Params->SetFrameCount(1);
  Params->FreeColorMap();
  if (ParamsOnly) return;
  ZVAllocateImage(*Bitmap, w, h, zv1g, Progress, kWBMP, "pixels");
  TZVRowProgress progress(Progress, h, false);
  TZVUndecodedRows undecoded(*Bitmap);
  ZVDecodeRows(undecoded, [&] {
    for (Integer y = 0; y < Integer(h) && !progress.Aborted(); ++y) {
      if (Stream->Read(Bitmap->Scanline(y), rowBytes) != rowBytes) ZVCodecFail(Progress, kWBMP, "pixels", "the rows end early");
      undecoded.Done();
      progress.Step();
    }
  });
}
}  // namespace

// The reader reports by the abort flag: a failure of the frame stops it there, its text kept as
// the reason.
void ReadWBMPStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                    TZVProgressRecord& Progress) {
  ZVReadWithinBoundary(Progress, [&] { WBMPReadImage(Stream, Bitmap, Params, ParamsOnly, Progress); });
}

namespace {
void PutMultiByte(std::vector<Byte>& Out, Int64 V) {
  Byte groups[10];
  Integer n = 0;
  do {
    groups[n++] = Byte(V & 127);
    V >>= 7;
  } while (V > 0);
  while (n > 1) Out.push_back(Byte(groups[--n] | 128));
  Out.push_back(groups[0]);
}
}  // namespace

void WriteWBMPStream(TStream* Stream, const TZVBitmap& Bitmap, TZVProgressRecord& Progress) {
  std::unique_ptr<TZVBitmap> copy;
  const TZVBitmap* src = &Bitmap;
  if (Bitmap.GetPixelFormat() != zv1g) src = (copy = ZVConvertedCopy(Bitmap, zv1g, Progress, kWBMP)).get();
  const Integer w = src->GetWidth(), h = src->GetHeight();
  std::vector<Byte> out{0, 0};
  PutMultiByte(out, w);
  PutMultiByte(out, h);
  TZVAbortFlag localAbort{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  TZVRowProgress progress(Progress, h, false);
  const size_t rowBytes = size_t(w + 7) / 8;
  for (Integer y = 0; y < h && !abort; ++y) {
    const auto* row = static_cast<const Byte*>(src->constScanLine(y));
    out.insert(out.end(), row, row + rowBytes);
    ZVClearBitsPastWidth(out.data() + out.size() - rowBytes, w);
    if (out.size() >= kPNMWriteChunk) {
      StreamWriteWithErrorFlag(Stream, abort, out.data(), Int64(out.size()));
      out.clear();
    }
    progress.Step();
  }
  if (!out.empty() && !abort) StreamWriteWithErrorFlag(Stream, abort, out.data(), Int64(out.size()));
}

namespace {
bool TestPXM(TStream* Stream, TZVFileFormat) { return IsPXMStream(Stream); }
void RegistryWriteWBMP(TStream* Stream, const TZVBitmap& Bitmap, TIOParams*, TZVProgressRecord& Progress) {
  WriteWBMPStream(Stream, Bitmap, Progress);
}
}  // namespace

const TZVCodecEntry kPXMCodec = {
    .FileType = zvfPXM, .ReadProc = ReadPXMStream, .WriteProc = WritePXMStream, .TestProc = TestPXM};
const TZVCodecEntry kWBMPCodec = {.FileType = zvfWBMP, .ReadProc = ReadWBMPStream, .WriteProc = RegistryWriteWBMP};
