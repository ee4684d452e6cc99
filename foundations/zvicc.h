// One ICC colour profile with at most one colour transform to a destination profile, over
// Little CMS 2. Profile bytes always travel with the object; conversions need an open profile.
//
// Colour format codes (the pixel layouts TransformPixels reads and writes; 8-bit channels are
// widened to 16 bits by x 257 and narrowed by taking the high byte):
//   0 three bytes in channel order 1, 2, 3 (RGB)     read only
//   1 TRGB: blue, green, red bytes                    read and written
//   2 CMYK, four bytes each stored as 255 - ink       read and written
//   3 CMYK, four bytes as they are                    read only
//   4 CIELab: L unsigned, a and b signed bytes        read and written
//   5 grey, one byte                                  read and written
//   6 grey, 16 bits                                   read and written
//   7 RGB 48-bit, three 16-bit words in host order    read and written
//   8 RGB 48-bit, 16-bit words big-endian             read only
//   9 three bytes of a 3-channel space (YCbCr)        read only
#pragma once
#include <string>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"
#include "zvpixels.h"

class TZVBitmap;

class TZVICC : public TObject {
 public:
  TZVICC();
  ~TZVICC() override;
  TZVICC(const TZVICC&) = delete;
  TZVICC& operator=(const TZVICC&) = delete;

  // Replaces the profile with a copy of Length bytes and opens it; raises EZVException for
  // more than 64 MiB.
  void LoadFromBuffer(const void* Data, Int64 Length);
  // Replaces the profile with a copy of Source's bytes; empties it when Source has none.
  void Assign(const TZVICC* Source);
  // Raw: the profile is the rest of the stream; otherwise an int32 length and that many bytes.
  // Raises EZVException for a length the stream does not hold.
  void LoadFromStream(TStream* Stream, bool Raw);
  void SaveToStream(TStream* Stream, bool Raw) const;
  // Frees the transform, the open profile and the bytes.
  void Clear();

  void LoadSRGBProfile();
  void LoadAdobeRgbProfile();
  void LoadCmykProfile();

  bool HasProfile() const { return FProfileHandle != nullptr; }
  bool HasTransform() const { return FTransform != nullptr; }
  // Deletes the transform; when one existed the profile counts as applied to the pixels.
  void FreeTransform();
  // Whether the profile's colour space fits a colour format code; true when it names none.
  bool MatchesColorFormat(Integer Code) const;
  // Creates the transform from this profile to Dest's for the two codes, or reuses it when the
  // codes are the cached ones (an object is used with one destination profile).
  bool PrepareTransform(TZVICC* Dest, Integer InputCode, Integer OutputCode);
  // Converts Count pixels; false when no transform could be made (nothing is written then).
  // Dest nullptr uses only the transform already prepared for these codes.
  // With the cached codes this only reads the object, so threads may share a prepared profile.
  bool TransformPixels(TZVICC* Dest, Integer InputCode, Integer Count, void* Output, const void* Input,
                       Integer OutputCode);
  // Converts the bitmap into TargetFormat through the transform to Dest and marks this profile
  // as applied. The bitmap takes the new size, format, pixels, palette and profile and keeps its
  // alpha plane. False, and the bitmap unchanged, when a format has no colour format code
  // (zv8g, zv16g, zv24RGB, zvCMYK, zvRGB48 and zvCIELab have one) or no transform can be made.
  bool TransformBitmap(TZVBitmap* Bitmap, TZVPixelFormat TargetFormat, TZVICC* Dest);
  // The colour format code of a pixel format, or -1.
  static Integer ColorFormatOf(TZVPixelFormat Format);

  const Byte* RawData() const { return FRawData.empty() ? nullptr : FRawData.data(); }
  Integer RawSize() const { return static_cast<Integer>(FRawData.size()); }
  bool TransformApplied() const { return FTransformApplied; }
  // Data colour space and connection space of the header ("RGB ", "CMYK", "GRAY", "Lab ", ...).
  const std::string& ColorSpace() const { return FColorSpace; }
  const std::string& ConnectionSpace() const { return FConnectionSpace; }
  const std::string& CprtText() const { return FCprtText; }
  const std::string& DescText() const { return FDescText; }

 private:
  void OpenProfile();
  void CloseProfile();
  void ParseHeader();

  std::vector<Byte> FRawData;
  void* FProfileHandle = nullptr;
  void* FTransform = nullptr;
  Integer FTransformInput = -1, FTransformOutput = -1;
  bool FTransformApplied = false;
  std::string FColorSpace, FConnectionSpace, FCprtText, FDescText;
};

// Colour management is linked in (Little CMS 2), so this is always true; kept so that callers
// can ask before opening a profile as they would of a late-bound library.
bool LoadColorManagementLibrary();
