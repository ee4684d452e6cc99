/*
 * Holds a colour profile's bytes together with the Little CMS handle opened over them, and
 * converts pixels to another profile through one cached transform. LoadFromBuffer and Assign clear
 * the object, store the bytes and call OpenProfile, which opens the handle and reads the header
 * texts; the stream and built-in loaders end in LoadFromBuffer. TransformPixels first asks
 * PrepareTransform for a transform matching the two format codes, then widens the input to 16-bit
 * words, runs the transform and narrows the result. TransformBitmap repeats that row by row into a
 * second bitmap and swaps the result in at the end.
 */
#include "zvicc.h"
#include "zvbinary.h"
#include <lcms2.h>
#include <cstring>
#include <string>
#include "hyzvdefs.h"
#include "zvxBitmaps.h"

extern const unsigned char kZVBuiltinSRGBProfile[];
extern const std::size_t kZVBuiltinSRGBProfileSize;
extern const unsigned char kZVBuiltinAdobeRGBProfile[];
extern const std::size_t kZVBuiltinAdobeRGBProfileSize;
extern const unsigned char kZVBuiltinCMYKProfile[];
extern const std::size_t kZVBuiltinCMYKProfileSize;

namespace {
// Real profiles stay far below this; anything larger is damaged data.
constexpr Int64 kMaxProfileSize = 64 * 1024 * 1024;


// Channels of the 16-bit working buffer and the Little CMS layout of a colour format code.
struct TFormatInfo {
  Integer Channels = 0;
  cmsUInt32Number Type = 0;
};

// Code 9 is described with PT_ANY, so Little CMS does not check the colour space and takes
// whatever three-channel space the profile declares. An unknown code returns false and leaves Info
// unchanged.
bool FormatOfCode(Integer Code, TFormatInfo& Info) {
  switch (Code) {
    case 0: case 1: case 7: case 8: Info = {3, TYPE_RGB_16}; return true;
    case 2: case 3: Info = {4, TYPE_CMYK_16}; return true;
    case 4: Info = {3, TYPE_Lab_16}; return true;
    case 5: case 6: Info = {1, TYPE_GRAY_16}; return true;
    case 9: Info = {3, COLORSPACE_SH(PT_ANY) | CHANNELS_SH(3) | BYTES_SH(2)}; return true;
    default: return false;
  }
}

// Multiplying by 257 repeats the byte in both halves of the word: 0x80 becomes 0x8080 and 255
// becomes 65535. Taking the high byte in Narrow therefore gives back the same value.
Word W8(Byte v) { return Word(v * 257); }

// Widens Count pixels of the layout Code into 16-bit channels.
void Widen(Integer Code, const void* Input, Integer Count, Word* Out) {
  const Byte* p = static_cast<const Byte*>(Input);
  for (Integer i = 0; i < Count; ++i) {
    switch (Code) {
      case 0: case 9:
        Out[0] = W8(p[0]); Out[1] = W8(p[1]); Out[2] = W8(p[2]);
        p += 3; Out += 3;
        break;
      case 1:
        Out[0] = W8(p[2]); Out[1] = W8(p[1]); Out[2] = W8(p[0]);
        p += 3; Out += 3;
        break;
      case 2:
        // The stored byte is 255 - ink, while the working buffer wants ink growing with the value.
        // Ink 200 is stored as 55; 55 x 257 = 14135, and 65535 - 14135 = 51400 = 200 x 257.
        for (int c = 0; c < 4; ++c) Out[c] = Word(65535 - W8(p[c]));
        p += 4; Out += 4;
        break;
      case 3:
        for (int c = 0; c < 4; ++c) Out[c] = W8(p[c]);
        p += 4; Out += 4;
        break;
      case 4:
        // L* x 2.55 and signed a*, b* in the ICC 16-bit Lab encoding (a* = 0 at 0x8080).
        Out[0] = W8(p[0]);
        // Adding 128 moves the signed range onto 0..255 before widening: -128 gives 0, 0 gives
        // 32896 (0x8080) and 127 gives 65535.
        Out[1] = Word((static_cast<ShortInt>(p[1]) + 128) * 257);
        Out[2] = Word((static_cast<ShortInt>(p[2]) + 128) * 257);
        p += 3; Out += 3;
        break;
      case 5:
        Out[0] = W8(p[0]);
        p += 1; Out += 1;
        break;
      case 6: case 7: {
        const Integer n = Code == 6 ? 1 : 3;
        // The samples are already 16-bit words in host order. Copying bytes avoids any demand on
        // the alignment of the caller's buffer.
        std::memcpy(Out, p, 2 * n);
        p += 2 * n; Out += n;
        break;
      }
      case 8:
        for (int c = 0; c < 3; ++c) Out[c] = ZVLoadBE16(p + 2 * c);
        p += 6; Out += 3;
        break;
    }
  }
}

// Narrows Count 16-bit pixels into the layout Code; codes that are not written are skipped.
void Narrow(Integer Code, const Word* In, Integer Count, void* Output) {
  Byte* p = static_cast<Byte*>(Output);
  for (Integer i = 0; i < Count; ++i) {
    switch (Code) {
      case 1:
        p[0] = Byte(In[2] >> 8); p[1] = Byte(In[1] >> 8); p[2] = Byte(In[0] >> 8);
        p += 3; In += 3;
        break;
      case 2:
        for (int c = 0; c < 4; ++c) p[c] = Byte((In[c] >> 8) ^ 255);
        // XOR with 255 is the same as 255 - value, which turns ink back into the stored form that
        // Widen reads for this code.
        p += 4; In += 4;
        break;
      case 4: {
        p[0] = Byte(In[0] >> 8);
        for (int c = 1; c < 3; ++c) {
          // Reverses the Lab widening: 32896 / 257 - 128 = 0 and 65535 / 257 - 128 = 127. Unlike
          // the L channel this divides by 257 and does not take the high byte.
          const Integer v = In[c] / 257 - 128;
          p[c] = static_cast<Byte>(static_cast<ShortInt>(v < -128 ? -128 : v > 127 ? 127 : v));
        }
        p += 3; In += 3;
        break;
      }
      case 5:
        p[0] = Byte(In[0] >> 8);
        p += 1; In += 1;
        break;
      case 6: case 7: {
        const Integer n = Code == 6 ? 1 : 3;
        std::memcpy(p, In, 2 * n);
        p += 2 * n; In += n;
        break;
      }
      default:
        return;
    }
  }
}
}  // namespace

bool LoadColorManagementLibrary() { return true; }

TZVICC::TZVICC() = default;

TZVICC::~TZVICC() { Clear(); }

// The old profile is dropped before the new one is checked, so an empty or oversized input leaves
// the object without a profile. Data must not point into this object's own bytes, since Clear
// releases them before the copy is made.
void TZVICC::LoadFromBuffer(const void* Data, Int64 Length) {
  Clear();
  if (Data == nullptr || Length <= 0) return;
  if (Length > kMaxProfileSize)
    throw EZVException("ICC profile of " + std::to_string(Length) + " bytes is larger than " +
                       std::to_string(kMaxProfileSize));
  const Byte* p = static_cast<const Byte*>(Data);
  FRawData.assign(p, p + Length);
  OpenProfile();
}

void TZVICC::Assign(const TZVICC* Source) {
  // Tested before Clear, which would otherwise wipe the very bytes to be copied.
  if (Source == this) return;
  Clear();
  if (Source == nullptr || Source->FRawData.empty()) return;
  FRawData = Source->FRawData;
  OpenProfile();
}

void TZVICC::LoadFromStream(TStream* Stream, bool Raw) {
  Clear();
  // In place: the stream stands right behind the profile afterwards.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  const Int64 remaining = in.Remaining();
  Int64 length = remaining;
  if (!Raw) {
    length = in.I32LE();
    in.Require("the ICC profile's length");
    // Remaining was taken before the four length bytes were read, hence the - 4: with 100 bytes
    // left, the largest length accepted is 96.
    if (length < 0 || length > remaining - 4)
      throw EZVException("ICC profile length " + std::to_string(length) + " exceeds the " +
                         std::to_string(std::max<Int64>(remaining - 4, 0)) + " bytes left in the stream");
  }
  if (length <= 0) return;
  // LoadFromBuffer checks the same limit, but by then the bytes would already have been read into
  // memory.
  if (length > kMaxProfileSize)
    throw EZVException("ICC profile of " + std::to_string(length) + " bytes is larger than " +
                       std::to_string(kMaxProfileSize));
  const std::vector<Byte> data = in.TakeBytes(length);
  in.Require("the ICC profile");
  LoadFromBuffer(data.data(), length);
}

// An empty profile is written as a length of 0 when not Raw, and LoadFromStream turns that back
// into an empty profile. Bytes that Little CMS could not open are still written.
void TZVICC::SaveToStream(TStream* Stream, bool Raw) const {
  const DWord n = static_cast<DWord>(FRawData.size());
  if (!Raw) {
    Byte b[4];
    ZVStoreLE32(b, n);
    Stream->WriteBuffer(b, 4);
  }
  if (n > 0) Stream->WriteBuffer(FRawData.data(), n);
}

// The codes returned here are ones that both Widen and Narrow handle, so TransformBitmap can use
// them on either side.
Integer TZVICC::ColorFormatOf(TZVPixelFormat Format) {
  switch (Format) {
    case zv8g: return 5;
    case zv16g: return 6;
    case zv24RGB: return 1;
    case zvCMYK: return 2;
    case zvRGB48: return 7;
    case zvCIELab: return 4;
    default: return -1;
  }
}

bool TZVICC::TransformBitmap(TZVBitmap* Bitmap, TZVPixelFormat TargetFormat, TZVICC* Dest) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return false;
  const Integer in = ColorFormatOf(Bitmap->PixelFormat()), out = ColorFormatOf(TargetFormat);
  if (in < 0 || out < 0) return false;
  // Without a transform nothing is converted and the image stays as it was.
  if (!PrepareTransform(Dest, in, out)) return false;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  TZVBitmap converted(w, h, TargetFormat);
  // The codes stay the same for all rows, so TransformPixels finds the transform prepared above
  // and does not rebuild it.
  for (Integer y = 0; y < h; ++y)
    TransformPixels(Dest, in, w, converted.Scanline(y), Bitmap->Scanline(y), out);
  // A transform exists at this point, so freeing it also sets FTransformApplied.
  FreeTransform();
  Bitmap->AssignImage(&converted);
  return true;
}

void TZVICC::Clear() {
  CloseProfile();
  FRawData.clear();
  FRawData.shrink_to_fit();
  // Must follow CloseProfile, because freeing a transform there sets this flag to true.
  FTransformApplied = false;
}

void TZVICC::LoadSRGBProfile() { LoadFromBuffer(kZVBuiltinSRGBProfile, kZVBuiltinSRGBProfileSize); }
void TZVICC::LoadAdobeRgbProfile() { LoadFromBuffer(kZVBuiltinAdobeRGBProfile, kZVBuiltinAdobeRGBProfileSize); }
void TZVICC::LoadCmykProfile() { LoadFromBuffer(kZVBuiltinCMYKProfile, kZVBuiltinCMYKProfileSize); }

// Expects that no handle is open; both callers run Clear first. If Little CMS rejects the bytes
// the handle stays null, yet the bytes are kept and the header is still parsed, so ColorSpace may
// be filled while HasProfile is false.
void TZVICC::OpenProfile() {
  if (!FRawData.empty())
    FProfileHandle = cmsOpenProfileFromMem(FRawData.data(), static_cast<cmsUInt32Number>(FRawData.size()));
  ParseHeader();
}

void TZVICC::CloseProfile() {
  FreeTransform();
  if (FProfileHandle) cmsCloseProfile(static_cast<cmsHPROFILE>(FProfileHandle));
  FProfileHandle = nullptr;
  FTransformInput = FTransformOutput = -1;
  FColorSpace.clear();
  FConnectionSpace.clear();
  FCprtText.clear();
  FDescText.clear();
}

void TZVICC::ParseHeader() {
  FColorSpace.clear();
  FConnectionSpace.clear();
  FCprtText.clear();
  FDescText.clear();
  const Int64 size = static_cast<Int64>(FRawData.size());
  // The fixed ICC header takes 128 bytes, with the colour space at 16 and the connection space at
  // 20. The tag count follows at 128 and the 12-byte tag entries start at 132.
  if (size <= 128) return;
  const Byte* d = FRawData.data();
  FColorSpace.assign(reinterpret_cast<const char*>(d + 16), 4);
  FConnectionSpace.assign(reinterpret_cast<const char*>(d + 20), 4);
  if (size < 132) return;
  // Read as signed, so a count of 0x80000000 or more turns negative and is rejected below.
  const Int64 count = static_cast<int32_t>(ZVLoadBE32(d + 128));
  if (count > 1000 || count < 0) return;
  // A zero-terminated text of fewer than 1000 characters that lies inside the profile.
  auto text = [&](Int64 at, std::string& out) {
    if (at < 0 || at >= size) return;
    const Int64 limit = std::min<Int64>(size - at, 1000);
    const void* z = std::memchr(d + at, 0, static_cast<size_t>(limit));
    if (z) out.assign(reinterpret_cast<const char*>(d + at), static_cast<const Byte*>(z) - (d + at));
  };
  for (Int64 i = 0; i < count; ++i) {
    const Int64 entry = 132 + 12 * i;
    if (entry + 12 > size) break;
    const DWord sig = ZVLoadBE32(d + entry);
    const Int64 offset = static_cast<int32_t>(ZVLoadBE32(d + entry + 4));
    const Int64 tagSize = static_cast<int32_t>(ZVLoadBE32(d + entry + 8));
    // A damaged entry ends the walk and keeps the texts found so far, whereas a merely long tag is
    // skipped. An offset near the end can pass here; the text helper checks the final position
    // itself.
    if (offset < 0 || tagSize < 0 || offset > size || tagSize > size) break;
    if (tagSize >= 1000) continue;
    if (sig == 0x63707274)  // "cprt"
      text(offset + 8, FCprtText);
    else if (sig == 0x64657363)  // "desc"
      text(offset + 12, FDescText);
  }
}

// The cached codes are left as they are. PrepareTransform tests FTransform before comparing them,
// so they cannot match after this.
void TZVICC::FreeTransform() {
  if (FTransform) {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FTransform));
    FTransform = nullptr;
    FTransformApplied = true;
  }
}

bool TZVICC::MatchesColorFormat(Integer Code) const {
  // Comes before the switch, so a profile without a known colour space matches even an unknown
  // code.
  if (FColorSpace.empty()) return true;
  switch (Code) {
    case 2: case 3: return FColorSpace == "CMYK";
    case 4: return FColorSpace == "Lab ";
    case 5: case 6: return FColorSpace == "GRAY";
    case 9: return FColorSpace == "YCbr";
    case 0: case 1: case 7: case 8: return FColorSpace == "RGB ";
    default: return false;
  }
}

bool TZVICC::PrepareTransform(TZVICC* Dest, Integer InputCode, Integer OutputCode) {
  // Dest is not part of the comparison. To use another destination with the same codes, call
  // FreeTransform first, or the old transform is used again.
  if (FTransform && InputCode == FTransformInput && OutputCode == FTransformOutput) return true;
  // Without a destination only the prepared transform can serve; it is kept for its own codes.
  if (!Dest) return false;
  FreeTransform();
  // Reset before anything can fail, so a failed attempt leaves no codes behind and the next call
  // tries again.
  FTransformInput = FTransformOutput = -1;
  TFormatInfo in, out;
  if (!FProfileHandle || !Dest->FProfileHandle || !FormatOfCode(InputCode, in) || !FormatOfCode(OutputCode, out))
    return false;
  // Perceptual intent; no single-colour cache so that threads may share the transform.
  FTransform = cmsCreateTransform(static_cast<cmsHPROFILE>(FProfileHandle), in.Type,
                                  static_cast<cmsHPROFILE>(Dest->FProfileHandle), out.Type, INTENT_PERCEPTUAL,
                                  cmsFLAGS_NOCACHE);
  if (!FTransform) return false;
  FTransformInput = InputCode;
  FTransformOutput = OutputCode;
  return true;
}

bool TZVICC::TransformPixels(TZVICC* Dest, Integer InputCode, Integer Count, void* Output, const void* Input,
                             Integer OutputCode) {
  if (!PrepareTransform(Dest, InputCode, OutputCode)) return false;
  // A Count of 0 still prepares the transform and reports success.
  if (Count <= 0) return true;
  TFormatInfo in, out;
  if (!FormatOfCode(InputCode, in) || !FormatOfCode(OutputCode, out)) return false;
  // Local buffers keep concurrent calls apart. The input is read completely before any output is
  // written, so Output may overlap Input.
  std::vector<Word> src(static_cast<size_t>(Count) * in.Channels), dst(static_cast<size_t>(Count) * out.Channels);
  Widen(InputCode, Input, Count, src.data());
  cmsDoTransform(static_cast<cmsHTRANSFORM>(FTransform), src.data(), dst.data(), static_cast<cmsUInt32Number>(Count));
  Narrow(OutputCode, dst.data(), Count, Output);
  return true;
}
