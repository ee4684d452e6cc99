/*
 * Holds bitmaps in memory and converts their pixels between 1, 4, 8, 15, 16, 24 and 32-bit
 * formats, and wraps graphics in a picture that owns them. Every pixel goes through two steps: a
 * raw value read from or written to the row, and a colour made from that value by the format or
 * the colour table. A graphics object may keep a painter open over the rows, so code that touches
 * them ends that painter first. Changes to size, format or table, and drawing on the canvas, raise
 * the change notice; raw pixel writes do not.
 */
#include "Graphics.h"

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <unordered_map>

#include "GraphicsEngine.h"
#include "CanvasPrivate.h"
#include "PlatformHooks.h"
#include "SysUtils.h"

namespace {

// Rows larger than this are refused rather than attempted (guards size arithmetic).
constexpr Int64 kMaxBitmapBytes = Int64(1) << 34;

// Takes red, green, blue in reading order and stores them blue first, as TRGBQuad has them, with
// the reserved byte 0.
constexpr TRGBQuad Q(Byte r, Byte g, Byte b) { return TRGBQuad{b, g, r, 0}; }

// The 20 static colours of the platform's default palette: 10 at the start, 10 at the end.
constexpr TRGBQuad kStaticLow[10] = {Q(0, 0, 0),       Q(128, 0, 0),     Q(0, 128, 0),
                                     Q(128, 128, 0),   Q(0, 0, 128),     Q(128, 0, 128),
                                     Q(0, 128, 128),   Q(192, 192, 192), Q(192, 220, 192),
                                     Q(166, 202, 240)};
constexpr TRGBQuad kStaticHigh[10] = {Q(255, 251, 240), Q(160, 160, 164), Q(128, 128, 128),
                                      Q(255, 0, 0),     Q(0, 255, 0),     Q(255, 255, 0),
                                      Q(0, 0, 255),     Q(255, 0, 255),   Q(0, 255, 255),
                                      Q(255, 255, 255)};
constexpr TRGBQuad kVga16[16] = {Q(0, 0, 0),     Q(128, 0, 0),     Q(0, 128, 0),   Q(128, 128, 0),
                                 Q(0, 0, 128),   Q(128, 0, 128),   Q(0, 128, 128), Q(192, 192, 192),
                                 Q(128, 128, 128), Q(255, 0, 0),   Q(0, 255, 0),   Q(255, 255, 0),
                                 Q(0, 0, 255),   Q(255, 0, 255),   Q(0, 255, 255), Q(255, 255, 255)};

// A TColor has red in its lowest byte, the reverse of the 24 and 32-bit pixel values, which have
// blue there.
inline TColor QuadToColor(const TRGBQuad& q) { return TColor(q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16)); }

// Picks the entry with the smallest sum of squared channel differences. Among equals the lowest
// index wins: white in the default 256-colour table is found at 225, the end of the colour cube,
// not at 255. An empty table gives 0.
Integer NearestIndex(const std::vector<TRGBQuad>& Table, TColor C) {
  int r = C & 0xFF, g = (C >> 8) & 0xFF, b = (C >> 16) & 0xFF;
  Integer best = 0;
  int bestD = std::numeric_limits<int>::max();
  for (size_t i = 0; i < Table.size(); ++i) {
    int dr = r - Table[i].rgbRed, dg = g - Table[i].rgbGreen, db = b - Table[i].rgbBlue;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = Integer(i);
      if (d == 0) break;
    }
  }
  return best;
}

std::string FindFontsConf() {
  const char* names[] = {"zv-fonts.conf"};
  std::vector<std::string> dirs;
  char exe[4096];
  // Because readlink writes no terminator, one byte is held back for the zero added below. The
  // folder beside the executable is searched before the one set at build time.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string d(exe);
    auto p = d.rfind('/');
    if (p != std::string::npos) dirs.push_back(d.substr(0, p) + "/fonts");
  }
#ifdef ZV_FONTS_DIR
  dirs.push_back(ZV_FONTS_DIR);
#endif
  for (auto& d : dirs)
    for (auto* nm : names) {
      std::string f = d + "/" + nm;
      if (access(f.c_str(), R_OK) == 0) return f;
    }
  return {};
}

}  // namespace

void PrepareFontConfiguration() {
  // A value set by the user wins. Fontconfig reads the variable when it loads its configuration,
  // so this has to run before the first use of fonts.
  if (std::getenv("FONTCONFIG_FILE")) return;
  std::string conf = FindFontsConf();
  if (!conf.empty()) setenv("FONTCONFIG_FILE", conf.c_str(), 0);
}

void EnsureGraphicsApplication() {
  InstallPlatformHooks();
  GraphicsEngine("Starting the graphics toolkit").StartApplication();
}

// ---------------------------------------------------------------------------------------------

Integer PixelFormatBitCount(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    // The 15-bit format still occupies two bytes per pixel; one bit is unused. Formats not named
    // here, pfDevice among them, count as 32 bits.
    case pf15bit: return 16;
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

// Alignment is in bits, and 0 or less means 32. Ten pixels of 24 bits need 240 bits, which round
// up to 256, so the row takes 32 bytes. The sum is done in 64 bits and checked before it is
// narrowed.
Integer BytesPerScanline(Integer Width, Integer BitCount, Integer Alignment) {
  if (Width <= 0 || BitCount <= 0) return 0;
  if (Alignment <= 0) Alignment = 32;
  Int64 bits = Int64(Width) * BitCount;
  Int64 r = ((bits + Alignment - 1) / Alignment) * Alignment / 8;
  if (r > std::numeric_limits<Integer>::max()) throw ERangeError("Row of " + std::to_string(Width) + " pixels is too long");
  return Integer(r);
}

// Formats above 8 bits hold their colours directly and get an empty table.
std::vector<TRGBQuad> DefaultColorTable(TPixelFormat Format) {
  std::vector<TRGBQuad> t;
  switch (Format) {
    case pf1bit: t = {Q(0, 0, 0), Q(255, 255, 255)}; break;
    case pf4bit: t.assign(std::begin(kVga16), std::end(kVga16)); break;
    case pf8bit: {
      // The 256 entries are 10 static colours, a cube of 216, 20 greys and 10 more static colours,
      // in that order.
      t.resize(256);
      for (int i = 0; i < 10; ++i) t[i] = kStaticLow[i];
      int k = 10;
      // Six levels per channel in steps of 51 reach from 0 to 255. A cell sits at 10 + 36r + 6g +
      // b, so the colour (51, 102, 255) is entry 63.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) t[k++] = Q(Byte(r * 51), Byte(g * 51), Byte(b * 51));
      for (int i = 0; i < 20; ++i) {
        // The greys run from 12 to 242; black and white are left out because the cube already has
        // them.
        Byte v = Byte((i + 1) * 255 / 21);
        t[k++] = Q(v, v, v);
      }
      for (int i = 0; i < 10; ++i) t[246 + i] = kStaticHigh[i];
      break;
    }
    default: break;
  }
  return t;
}

Cardinal TBitmap::NextId() {
  // Never 0, so that an id always differs from "no bitmap".
  static std::atomic<Cardinal> next{0};
  Cardinal id = ++next;
  // Reached when the counter wraps round to 0; the atomic increment still gives each thread a
  // value of its own.
  if (id == 0) id = ++next;
  return id;
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(Integer Width, Integer Height, TPixelFormat Format) {
  // Format and table are set first because Reallocate asks ColorToPixelValue for white, and that
  // reads both.
  FPixelFormat = Format;
  FColorTable = DefaultColorTable(Format);
  Reallocate(Width, Height, Format, false);
}

// Runs while the rows still exist, since members are destroyed only after this body.
TBitmap::~TBitmap() { EndKeptPainter(); }

// Registers the callback that ends a painter working on the rows. There is one slot, so an earlier
// painter is ended before its entry is overwritten.
void TBitmap::KeepPainter(const void* Owner, std::function<void()> End) {
  EndKeptPainter();
  FPainterOwner = Owner;
  FEndPainter = std::move(End);
}

void TBitmap::ForgetKeptPainter(const void* Owner) {
  // Only the registered owner may clear the slot, so an owner already replaced cannot drop its
  // successor's callback. The callback is not run: the owner is ending the painter itself.
  if (FPainterOwner != Owner) return;
  FPainterOwner = nullptr;
  FEndPainter = nullptr;
}

void TBitmap::EndKeptPainterNow() const {
  // Taken out first: ending the painter may come back here.
  std::function<void()> end = std::move(FEndPainter);
  // A moved-from std::function may still hold something, so it is emptied explicitly.
  FEndPainter = nullptr;
  FPainterOwner = nullptr;
  if (end) end();
}

// Builds the new rows completely before it touches the old ones, so an exception leaves the size,
// format and pixels as they were. With Keep, the top-left part common to both sizes is copied byte
// for byte, which requires F to be the current format.
void TBitmap::Reallocate(Integer W, Integer H, TPixelFormat F, bool Keep) {
  EndKeptPainter();
  if (W < 0 || H < 0) throw EInvalidArgument("Invalid bitmap size " + std::to_string(W) + " x " + std::to_string(H));
  Integer bpp = PixelFormatBitCount(F);
  Integer rb = BytesPerScanline(W, bpp);
  // Widened before multiplying, since the row size and the height each fit an Integer but their
  // product may not.
  Int64 total = Int64(rb) * H;
  if (total > kMaxBitmapBytes) throw EOutOfMemory("Bitmap of " + std::to_string(W) + " x " + std::to_string(H) + " is too large");
  // New pixels are white, as the class library fills a new bitmap: the new rows are built from
  // one white row, so that each byte is written once (no clearing that the white overwrites).
  Cardinal white = ColorToPixelValue(clWhite);
  if (bpp == 32) white |= 0xFF000000u;
  std::vector<Byte> whiteRow(size_t(rb), 0);
  switch (bpp) {
    case 1: std::fill(whiteRow.begin(), whiteRow.end(), Byte(white & 1 ? 0xFF : 0x00)); break;
    // Both halves of the byte get the same index: 15 times 0x11 is 0xFF, two white pixels. The
    // 1-bit case repeats its bit eight times in the same way.
    case 4: std::fill(whiteRow.begin(), whiteRow.end(), Byte((white & 0xF) * 0x11)); break;
    case 8: std::fill(whiteRow.begin(), whiteRow.end(), Byte(white)); break;
    case 16:
      for (size_t i = 0; i + 1 < whiteRow.size(); i += 2) {
        // Low byte first, matching GetPixelValue: 15-bit white is 0x7FFF and is stored as FF 7F.
        whiteRow[i] = Byte(white);
        whiteRow[i + 1] = Byte(white >> 8);
      }
      break;
    default: std::fill(whiteRow.begin(), whiteRow.end(), Byte(0xFF)); break;
  }
  std::vector<Byte> nb;
  try {
    nb.reserve(size_t(total));
    for (Integer y = 0; y < H; ++y) nb.insert(nb.end(), whiteRow.begin(), whiteRow.end());
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(W) + " x " + std::to_string(H));
  }
  std::vector<Byte> old;
  old.swap(FBits);
  Integer oldW = FWidth, oldH = FHeight, oldRb = FRowBytes;
  FBits.swap(nb);
  FWidth = W;
  FHeight = H;
  FRowBytes = rb;
  FPixelFormat = F;
  if (total > 0 && Keep && !old.empty()) {
    for (Integer y = 0; y < H; ++y) {
      Byte* row = FBits.data() + size_t(y) * rb;
      if (y < oldH) {
        Integer keepW = std::min(W, oldW);
        Int64 keepBits = Int64(keepW) * bpp;
        std::memcpy(row, old.data() + size_t(y) * oldRb, size_t(keepBits / 8));
        if (bpp < 8) {
          // Three kept pixels of 4 bits make 12 bits: one whole byte is copied, 4 bits remain, and
          // the mask becomes 0xF0, which keeps the third pixel in the high half.
          if (keepBits % 8) {
            // Partial byte of the 1- and 4-bit formats.
            Byte mask = Byte(0xFF00 >> (keepBits % 8));
            row[keepBits / 8] = old[size_t(y) * oldRb + size_t(keepBits / 8)] & mask;
          }
          // The mask cleared the rest of the shared byte, so the pixels beyond the old width are
          // set to white one at a time. SetPixelValue relies on the new size, row length and
          // format already being in place.
          for (Integer x = keepW; x < W; ++x) SetPixelValue(x, y, white);
        }
      }
    }
  }
}

void TBitmap::SetSize(Integer Width, Integer Height) {
  if (Width == FWidth && Height == FHeight) return;
  // A palette format needs its table before Reallocate looks up white in it.
  if (FColorTable.empty()) FColorTable = DefaultColorTable(FPixelFormat);
  Reallocate(Width, Height, FPixelFormat, true);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  EndKeptPainter();
  // Without pixels there is nothing to convert, but the row length must still follow the new
  // format, as the width may be above 0 while the height is 0.
  if (FWidth == 0 || FHeight == 0) {
    FPixelFormat = Value;
    FColorTable = DefaultColorTable(Value);
    FRowBytes = BytesPerScanline(FWidth, PixelFormatBitCount(Value));
    FBits.assign(size_t(Int64(FRowBytes) * FHeight), 0);
    Changed();
    return;
  }
  // Convert through colours: remember the old content, reallocate, map every pixel.
  std::vector<TColor> colours(size_t(FWidth) * FHeight);
  std::vector<Byte> alpha;
  bool had32 = BitCount() == 32;
  // All colours are read before the table and format change, because the old raw values mean
  // nothing under the new ones.
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) colours[size_t(y) * FWidth + x] = GetPixelColor(x, y);
  // A TColor carries no alpha, so the fourth byte is saved apart for a change between two 32-bit
  // formats.
  if (had32) {
    alpha.resize(colours.size());
    for (Integer y = 0; y < FHeight; ++y)
      for (Integer x = 0; x < FWidth; ++x) alpha[size_t(y) * FWidth + x] = Byte(GetPixelValue(x, y) >> 24);
  }
  FColorTable = DefaultColorTable(Value);
  Reallocate(FWidth, FHeight, Value, false);
  // Remembers each colour's pixel value, so the search through the colour table runs once per
  // distinct colour rather than once per pixel.
  std::unordered_map<TColor, Cardinal> cache;
  bool now32 = BitCount() == 32;
  for (Integer y = 0; y < FHeight; ++y)
    for (Integer x = 0; x < FWidth; ++x) {
      TColor c = colours[size_t(y) * FWidth + x];
      auto it = cache.find(c);
      Cardinal v;
      if (it != cache.end()) v = it->second;
      else cache[c] = v = ColorToPixelValue(c);
      // The fourth byte comes from the old pixel if it had one; otherwise the pixel becomes
      // opaque.
      if (now32) v |= (had32 ? Cardinal(alpha[size_t(y) * FWidth + x]) : 0xFFu) << 24;
      SetPixelValue(x, y, v);
    }
  Changed();
}

void TBitmap::SetMonochrome(bool v) {
  // Leaving monochrome goes to the device format, not to the format the bitmap had before, and the
  // colours lost in the two-entry table do not return.
  if (v && FPixelFormat != pf1bit) SetPixelFormat(pf1bit);
  else if (!v && FPixelFormat == pf1bit) SetPixelFormat(pfDevice);
  // A monochrome bitmap is a device bitmap: blits map it through text and background colours.
  FHandleType = v ? bmDDB : bmDIB;
}

TColor TBitmap::TransparentColor() const {
  // Fixed mode with the colour still at clDefault falls through to the corner pixel.
  if (FTransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
  if (FWidth == 0 || FHeight == 0) return clDefault;
  // Auto: the bottom-left pixel, like the class library.
  return GetPixelColor(0, FHeight - 1);
}

// Row 0 is the top row. The pointer is valid only until the rows are next reallocated, and writes
// through it raise no change notice.
void* TBitmap::ScanLine(Integer Row) {
  EndKeptPainter();
  if (Row < 0 || Row >= FHeight) throw ERangeError("Scan line index out of range");
  return FBits.data() + size_t(Row) * FRowBytes;
}

const void* TBitmap::ScanLine(Integer Row) const {
  EndKeptPainter();
  if (Row < 0 || Row >= FHeight) throw ERangeError("Scan line index out of range");
  return FBits.data() + size_t(Row) * FRowBytes;
}

Integer TBitmap::GetDIBColorTable(Integer Start, Integer Count, TRGBQuad* Entries) const {
  Integer n = 0;
  // Stops at the end of the table and returns the number copied: Start 250 and Count 10 on 256
  // entries give 6. A negative Start gives 0.
  for (Integer i = Start; i < Start + Count && i >= 0 && i < Integer(FColorTable.size()); ++i) Entries[n++] = FColorTable[i];
  return n;
}

Integer TBitmap::SetDIBColorTable(Integer Start, Integer Count, const TRGBQuad* Entries) {
  Integer n = 0;
  for (Integer i = Start; i < Start + Count && i >= 0 && i < Integer(FColorTable.size()); ++i) {
    // Only the table changes; pixels keep their indices and so take on the new colours.
    FColorTable[i] = Entries[n++];
    FColorTable[i].rgbReserved = 0;
  }
  if (n) Changed();
  return n;
}

Integer TBitmap::GetPaletteEntries(Integer Start, Integer Count, TPaletteEntry* Entries) const {
  Integer n = 0;
  for (Integer i = Start; i < Start + Count && i >= 0 && i < Integer(FColorTable.size()); ++i) {
    const auto& q = FColorTable[i];
    Entries[n++] = TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  return n;
}

Integer TBitmap::SetPaletteEntries(Integer Start, Integer Count, const TPaletteEntry* Entries) {
  Integer n = 0;
  for (Integer i = Start; i < Start + Count && i >= 0 && i < Integer(FColorTable.size()); ++i) {
    const auto& e = Entries[n++];
    FColorTable[i] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
  }
  if (n) Changed();
  return n;
}

Cardinal TBitmap::GetPixelValue(Integer X, Integer Y) const {
  EndKeptPainter();
  // Outside the bitmap the value is 0, which is also a valid pixel, so callers who must tell them
  // apart check the range first, as GetPixelColor does.
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  const Byte* row = FBits.data() + size_t(Y) * FRowBytes;
  switch (BitCount()) {
    // The leftmost pixel is the highest bit: X 10 is in byte 1, shifted down by 5. With 4 bits,
    // even X takes the high half.
    case 1: return (row[X >> 3] >> (7 - (X & 7))) & 1u;
    case 4: return (X & 1) ? (row[X >> 1] & 0x0F) : (row[X >> 1] >> 4);
    case 8: return row[X];
    case 16: return Cardinal(row[X * 2] | (row[X * 2 + 1] << 8));
    case 24: {
      const Byte* p = row + X * 3;
      return Cardinal(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    default: {
      const Byte* p = row + X * 4;
      // Each byte is widened to unsigned first, as shifting a high fourth byte by 24 would run
      // into the sign bit of an int.
      return Cardinal(p[0]) | (Cardinal(p[1]) << 8) | (Cardinal(p[2]) << 16) | (Cardinal(p[3]) << 24);
    }
  }
}

void TBitmap::SetPixelValue(Integer X, Integer Y, Cardinal V) {
  EndKeptPainter();
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  Byte* row = FBits.data() + size_t(Y) * FRowBytes;
  switch (BitCount()) {
    case 1: {
      // For X 10 the mask is 0x20; the other seven pixels in the byte keep their bits.
      Byte m = Byte(0x80 >> (X & 7));
      if (V & 1) row[X >> 3] |= m;
      else row[X >> 3] &= Byte(~m);
      break;
    }
    case 4:
      if (X & 1) row[X >> 1] = Byte((row[X >> 1] & 0xF0) | (V & 0x0F));
      else row[X >> 1] = Byte((row[X >> 1] & 0x0F) | ((V & 0x0F) << 4));
      break;
    case 8: row[X] = Byte(V); break;
    case 16:
      row[X * 2] = Byte(V);
      row[X * 2 + 1] = Byte(V >> 8);
      break;
    case 24: {
      Byte* p = row + X * 3;
      p[0] = Byte(V);
      p[1] = Byte(V >> 8);
      p[2] = Byte(V >> 16);
      break;
    }
    default: {
      Byte* p = row + X * 4;
      p[0] = Byte(V);
      p[1] = Byte(V >> 8);
      p[2] = Byte(V >> 16);
      p[3] = Byte(V >> 24);
      break;
    }
  }
}

Cardinal TBitmap::ColorToPixelValue(TColor Color) const {
  TColor c = ColorToRGBValue(Color);
  Cardinal r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  switch (FPixelFormat) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      if (FColorTable.empty()) return 0;
      return Cardinal(NearestIndex(FColorTable, c));
    case pf15bit: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    // Keeps the top 5, 6 and 5 bits: (255, 128, 0) gives 31, 32 and 0, packed as 0xFC00.
    case pf16bit: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return (r << 16) | (g << 8) | b;
  }
}

TColor TBitmap::PixelValueToColor(Cardinal V) const {
  switch (FPixelFormat) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      // An index beyond the table reads as black.
      if (V < FColorTable.size()) return QuadToColor(FColorTable[V]);
      return clBlack;
    case pf15bit: {
      Cardinal r = (V >> 10) & 31, g = (V >> 5) & 31, b = V & 31;
      // The top bits are repeated at the bottom so that the full range is reached: 31 becomes 248
      // + 7 = 255, and 16 becomes 132. A plain shift would turn white into 248.
      return TColorFromRGB(Byte((r << 3) | (r >> 2)), Byte((g << 3) | (g >> 2)), Byte((b << 3) | (b >> 2)));
    }
    case pf16bit: {
      Cardinal r = (V >> 11) & 31, g = (V >> 5) & 63, b = V & 31;
      return TColorFromRGB(Byte((r << 3) | (r >> 2)), Byte((g << 2) | (g >> 4)), Byte((b << 3) | (b >> 2)));
    }
    default: return TColorFromRGB(Byte(V >> 16), Byte(V >> 8), Byte(V));
  }
}

TColor TBitmap::GetPixelColor(Integer X, Integer Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return CLR_INVALID;
  return PixelValueToColor(GetPixelValue(X, Y));
}

void TBitmap::SetPixelColor(Integer X, Integer Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  Cardinal v = ColorToPixelValue(Color);
  if (BitCount() == 32) v |= GetPixelValue(X, Y) & 0xFF000000u;  // the fourth byte stays
  SetPixelValue(X, Y, v);
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>(this);
    // Created on first use and owned by the bitmap, so the captured pointer stays valid for as
    // long as the canvas can call it.
    FCanvas->OnChange = [this](TObject*) { Changed(); };
  }
  return FCanvas.get();
}

void TBitmap::Assign(const TBitmap* Source) {
  if (Source == this) return;
  EndKeptPainter();
  // The source's painter is ended too, before its rows are copied.
  if (Source) Source->EndKeptPainter();
  if (!Source) {
    // A null source empties the bitmap but leaves its format and colour table.
    FBits.clear();
    FWidth = FHeight = FRowBytes = 0;
    Changed();
    return;
  }
  FPixelFormat = Source->FPixelFormat;
  FWidth = Source->FWidth;
  FHeight = Source->FHeight;
  FRowBytes = Source->FRowBytes;
  FBits = Source->FBits;
  FColorTable = Source->FColorTable;
  FAlphaFormat = Source->FAlphaFormat;
  FHandleType = Source->FHandleType;
  FTransparent = Source->FTransparent;
  FTransparentColor = Source->FTransparentColor;
  FTransparentMode = Source->FTransparentMode;
  Changed();
}

void TBitmap::Draw(TCanvas* Canvas, const TRect& Rect) {
  if (!Canvas || Empty()) return;
  zvgfx::DrawBitmapTo(Canvas, Rect, *this, 255);
}

// ---------------------------------------------------------------------------------------------

namespace {
TPicture::TFileLoader& PictureLoader() {
  // A local static is built on first use, so a loader can be registered even from another unit's
  // static initialiser.
  static TPicture::TFileLoader loader;
  return loader;
}
}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// Takes ownership and destroys the previous graphic. Later changes inside the new one are passed
// on as the picture's own, and the notice is raised even when Value is null.
void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) {
  FGraphic = std::move(Value);
  if (FGraphic) FGraphic->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

TBitmap* TPicture::Bitmap() {
  auto* b = dynamic_cast<TBitmap*>(FGraphic.get());
  // With no graphic, or one of another kind, a new empty bitmap takes its place, so this call can
  // itself raise OnChange.
  if (!b) {
    SetGraphic(std::make_unique<TBitmap>());
    b = static_cast<TBitmap*>(FGraphic.get());
  }
  return b;
}

void TPicture::Assign(const TPicture* Source) {
  if (Source == this) return;
  // Only bitmaps are copied; a null source or any other graphic leaves the picture empty.
  const auto* b = Source ? dynamic_cast<const TBitmap*>(Source->Graphic()) : nullptr;
  if (!b) {
    SetGraphic(nullptr);
    return;
  }
  auto copy = std::make_unique<TBitmap>();
  // Filled before it is handed over, so listeners get a single notice, with the copy complete.
  copy->Assign(b);
  SetGraphic(std::move(copy));
}

void TPicture::LoadFromFile(const std::string& FileName) {
  auto& loader = PictureLoader();
  if (!loader) throw EInvalidGraphic("Unknown picture file extension (" + FileName + ")");
  std::unique_ptr<TGraphic> g = loader(FileName);
  if (!g) throw EInvalidGraphic("Cannot read the picture " + FileName);
  // Comes last, so a failed load keeps the current graphic.
  SetGraphic(std::move(g));
}

void TPicture::SetFileLoader(TFileLoader Loader) { PictureLoader() = std::move(Loader); }

#if defined(__SANITIZE_ADDRESS__)
// The system's font configuration library keeps parser state for the life of the process
// and never frees it, and the session-bus library keeps a buffer when no bus is running; the
// leak checker of the sanitized builds is told to pass over both. ImageMagick, loaded on request
// by the codecs' bridge, keeps a few allocations of its start-up in the same way.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libexpat.so\nleak:libdbus-1.so\nleak:libMagickCore\nleak:libMagickWand\n";
}
#endif
