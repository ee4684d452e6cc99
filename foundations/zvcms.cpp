/*
 * Converts pixels between RGB and CMYK, and rows between further pixel kinds, through colour
 * profiles where they can be used and by plain arithmetic otherwise. One global profile pair is
 * built on first use and published through gCmykState; Managed checks the setting and that state
 * before the conversions touch the pair. ConvertPixelRow first tries the profiles its hook
 * supplies for Params, then chooses a conversion by source and target kind, passing CMYK rows to
 * the row functions here. FreeCMYKTransforms takes the pair down and must not run during a
 * conversion.
 */
#include "zvcms.h"
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include "zvbinary.h"
#include "zvcolors.h"
#include "zvicc.h"

// While this is null, ConvertPixelRow skips the profiles belonging to Params and goes straight to
// its conversions by kind.
void (*ZVParamsProfilesHook)(TIOParams* Params, TZVParamsProfiles& Profiles) = nullptr;

namespace {
// Format codes of the prepared transforms.
constexpr Integer kCodeBGR = 1, kCodeCMYK = 2;

// The global pair, created once; worker threads convert CMYK rows too, so the creation is
// guarded and later reads go through the published state.
std::mutex gCmykLock;
std::atomic<int> gCmykState{0};  // 0 not tried, 1 usable, 2 unusable
std::unique_ptr<TZVICC> gCmykProfile, gSrgbProfile;

// The setting is tested first, so the profiles are not loaded while colour management is off.
// After true, both global profiles exist and their transforms have been prepared.
bool Managed() { return GetGlobalSettings()->CMYKColorManagement && InitCMYKTransforms(); }

// The bytes are stored inverted: 255 means no ink and 0 full ink. For 255, 128, 0 with a fourth
// byte of 200, the result is red 200, green 100, blue 0.
void PlainCMYKToRGB(const Byte* c, TRGB& rgb) {
  rgb.r = Byte(c[0] * c[3] / 255);
  rgb.g = Byte(c[1] * c[3] / 255);
  rgb.b = Byte(c[2] * c[3] / 255);
}

void PlainRGBToCMYK(const TRGB& rgb, Byte* c) {
  const Integer k = std::max<Integer>(rgb.r, std::max<Integer>(rgb.g, rgb.b));
  // Black would divide by zero below; it becomes no colour ink and full black, which
  // PlainCMYKToRGB turns back into 0, 0, 0.
  if (k == 0) {
    c[0] = c[1] = c[2] = 255;
    c[3] = 0;
    return;
  }
  // Scaling by the largest channel moves the brightness into the fourth byte. Red 200, green 100,
  // blue 0 gives 255, 127, 0, 200; both directions truncate, so converting back yields green 99.
  c[0] = Byte(rgb.r * 255 / k);
  c[1] = Byte(rgb.g * 255 / k);
  c[2] = Byte(rgb.b * 255 / k);
  c[3] = Byte(k);
}

// Weights are fractions of 262144 (1 << 18), which yields n exactly, while 0 keeps d. With d 100,
// n 200 and w 131072 the result is 150. For weights in that range the product fits in 32 bits.
inline Byte BlendChannel(Byte d, Byte n, Integer w) { return Byte(d + (((Integer(n) - d) * w) >> 18)); }

void StoreRow(const TRGB* Converted, TRGB* Dest, Integer Count, const Integer* Weights) {
  if (!Weights) {
    std::memcpy(Dest, Converted, sizeof(TRGB) * Count);
    return;
  }
  for (Integer i = 0; i < Count; ++i) {
    Dest[i].r = BlendChannel(Dest[i].r, Converted[i].r, Weights[i]);
    Dest[i].g = BlendChannel(Dest[i].g, Converted[i].g, Weights[i]);
    Dest[i].b = BlendChannel(Dest[i].b, Converted[i].b, Weights[i]);
  }
}

void PlainCMYKRow(const Byte* s, TRGB* Dest, Integer Count, const Integer* Weights) {
  for (Integer i = 0; i < Count; ++i, s += 4) {
    TRGB n;
    PlainCMYKToRGB(s, n);
    if (Weights) {
      Dest[i].r = BlendChannel(Dest[i].r, n.r, Weights[i]);
      Dest[i].g = BlendChannel(Dest[i].g, n.g, Weights[i]);
      Dest[i].b = BlendChannel(Dest[i].b, n.b, Weights[i]);
    } else {
      Dest[i] = n;
    }
  }
}

}  // namespace

// Returns whether the global pair can be used. A failed load is remembered as state 2 and not
// tried again until FreeCMYKTransforms resets it; an exception leaves state 0, so the next call
// starts over.
bool InitCMYKTransforms() {
  const int state = gCmykState.load(std::memory_order_acquire);
  if (state != 0) return state == 1;
  std::lock_guard<std::mutex> lock(gCmykLock);
  // Another thread may have finished the work while this one waited for the lock.
  if (gCmykState.load(std::memory_order_relaxed) != 0) return gCmykState.load(std::memory_order_relaxed) == 1;
  auto cmyk = std::make_unique<TZVICC>();
  cmyk->LoadCmykProfile();
  const bool usable = cmyk->HasProfile();
  if (usable) {
    auto srgb = std::make_unique<TZVICC>();
    srgb->LoadSRGBProfile();
    // Both transforms are made here, before any thread converts through them.
    cmyk->PrepareTransform(srgb.get(), kCodeCMYK, kCodeBGR);
    srgb->PrepareTransform(cmyk.get(), kCodeBGR, kCodeCMYK);
    // Moving the pointer leaves the object at the same address, so later calls pass the very
    // profile the transforms were prepared with.
    gSrgbProfile = std::move(srgb);
  }
  gCmykProfile = std::move(cmyk);
  // Stored last, with release order: a thread that reads 1 with acquire also sees both profile
  // pointers filled in.
  gCmykState.store(usable ? 1 : 2, std::memory_order_release);
  return usable;
}

// Conversions use the profiles without holding the lock, so none may be running here. Pointers
// obtained from GlobalCMYKProfile or GlobalSRGBProfile are invalid afterwards.
void FreeCMYKTransforms() {
  std::lock_guard<std::mutex> lock(gCmykLock);
  gCmykState.store(0, std::memory_order_release);
  gSrgbProfile.reset();
  gCmykProfile.reset();
}

TZVICC* GlobalCMYKProfile() { return gCmykState.load(std::memory_order_acquire) == 1 ? gCmykProfile.get() : nullptr; }
TZVICC* GlobalSRGBProfile() { return gCmykState.load(std::memory_order_acquire) == 1 ? gSrgbProfile.get() : nullptr; }

void CMYKToRGB(DWord CMYK, TRGB& RGB) {
  Byte c[4];
  ZVStoreLE32(c, CMYK);
  if (Managed() && gCmykProfile->TransformPixels(gSrgbProfile.get(), kCodeCMYK, 1, &RGB, c, kCodeBGR)) return;
  PlainCMYKToRGB(c, RGB);
}

// Four source bytes make one pixel. Without a Profile, or when its transform fails, the row is
// converted by plain arithmetic with the same Weights.
void CMYKRowToRGBManaged(const void* Source, TRGB* Dest, Integer Count, TZVICC* Profile, const Integer* Weights) {
  if (Count <= 0) return;
  if (Profile) {
    // Converting into a separate row keeps the old Dest pixels for the weighted blend and leaves
    // them untouched if the transform fails.
    std::vector<TRGB> row(Count);
    // Dest profile nullptr: only an already prepared transform is used.
    if (Profile->TransformPixels(nullptr, kCodeCMYK, Count, row.data(), Source, kCodeBGR)) {
      StoreRow(row.data(), Dest, Count, Weights);
      return;
    }
  }
  PlainCMYKRow(static_cast<const Byte*>(Source), Dest, Count, Weights);
}

void CMYKRowToRGB(const void* Source, TRGB* Dest, Integer Count, const Integer* Weights) {
  if (Count <= 0) return;
  if (Managed()) {
    CMYKRowToRGBManaged(Source, Dest, Count, gCmykProfile.get(), Weights);
    return;
  }
  PlainCMYKRow(static_cast<const Byte*>(Source), Dest, Count, Weights);
}

DWord RGBToCMYK(DWord RGB) {
  const TRGB rgb = RGBFromPacked(RGB);
  Byte c[4];
  if (!(Managed() && gSrgbProfile->TransformPixels(gCmykProfile.get(), kCodeBGR, 1, c, &rgb, kCodeCMYK)))
    PlainRGBToCMYK(rgb, c);
  return ZVLoadLE32(c);
}

void RGBRowToCMYK(const TRGB* Source, void* Dest, Integer Count) {
  if (Count <= 0) return;
  if (Managed() && gSrgbProfile->TransformPixels(gCmykProfile.get(), kCodeBGR, Count, Dest, Source, kCodeCMYK))
    return;
  Byte* d = static_cast<Byte*>(Dest);
  for (Integer i = 0; i < Count; ++i, d += 4) PlainRGBToCMYK(Source[i], d);
}

// Pairs of kinds without a case below leave Dest unchanged. From kind 1 the targets are 1, 2, 4, 5
// and 6; from other kinds the only target is 1.
void ConvertPixelRow(const void* Source, Integer SourceKind, void* Dest, TIOParams* Params, Integer Count,
                     Integer TargetKind) {
  if (Count <= 0) return;
  const TZVRadudizGlobalSettings* settings = GetGlobalSettings();
  if (settings->ApplyColorProfileOnLoad && Params && ZVParamsProfilesHook) {
    TZVParamsProfiles p;
    ZVParamsProfilesHook(Params, p);
    TZVICC* profile = p.Input;
    // Second steps in when Input is missing or holds no raw data.
    if (p.Second && (!profile || profile->RawSize() == 0)) profile = p.Second;
    // A profile marked as applied is passed over, so the colours are not transformed twice. If a
    // test or the transform fails, the conversions below still fill the row.
    if (profile && profile->HasProfile() && !profile->TransformApplied() && p.Default && p.Default->HasProfile() &&
        profile->MatchesColorFormat(SourceKind) &&
        profile->TransformPixels(p.Default, SourceKind, Count, Dest, Source, TargetKind))
      return;
  }

  const Byte* s = static_cast<const Byte*>(Source);
  if (SourceKind == 1) {
    const TRGB* px = static_cast<const TRGB*>(Source);
    switch (TargetKind) {
      // Source and Dest may be the same or overlapping rows, hence memmove.
      case 1: std::memmove(Dest, Source, sizeof(TRGB) * Count); break;
      case 2: RGBRowToCMYK(px, Dest, Count); break;
      case 4: RGBRowToCIELab(px, static_cast<TZVCIELab*>(Dest), Count); break;
      case 5: case 6: {
        const Integer wr = settings->GrayWeightR, wg = settings->GrayWeightG, wb = settings->GrayWeightB;
        for (Integer i = 0; i < Count; ++i) {
          // The weights are percentages and should total at most 100, or the byte wraps. With 30,
          // 59 and 11, the pixel 100, 200, 50 gives 15350 / 100 = 153.
          const Integer grey = (px[i].r * wr + px[i].g * wg + px[i].b * wb) / 100;
          if (TargetKind == 5) {
            static_cast<Byte*>(Dest)[i] = Byte(grey);
          } else {
            // The grey goes into the high byte, 153 becoming 39168. It is copied bytewise because
            // Dest need not be aligned for a Word.
            const Word w = Word(grey << 8);
            std::memcpy(static_cast<Byte*>(Dest) + 2 * i, &w, 2);
          }
        }
        break;
      }
      default: break;
    }
    return;
  }
  if (TargetKind != 1) return;
  TRGB* d = static_cast<TRGB*>(Dest);
  switch (SourceKind) {
    case 0: ZVSwapRedBlueRow(s, reinterpret_cast<Byte*>(d), Count); break;
    case 2: CMYKRowToRGB(Source, d, Count, nullptr); break;
    case 4: CIELabRowToRGB(reinterpret_cast<const TZVCIELab*>(s), d, Count); break;
    case 5:
      for (Integer i = 0; i < Count; ++i) d[i] = MakeRGB(s[i], s[i], s[i]);
      break;
    case 6:
      // Takes the second byte of each pair, the high one in little-endian order; the low byte is
      // dropped.
      for (Integer i = 0; i < Count; ++i, s += 2) d[i] = MakeRGB(s[1], s[1], s[1]);
      break;
    case 7:
      for (Integer i = 0; i < Count; ++i, s += 6) d[i] = MakeRGB(s[1], s[3], s[5]);
      break;
    case 8:
      // Here the first byte of each pair is kept, where kind 7 keeps the second: the same layout
      // in the opposite byte order.
      for (Integer i = 0; i < Count; ++i, s += 6) d[i] = MakeRGB(s[0], s[2], s[4]);
      break;
    case 9:
      for (Integer i = 0; i < Count; ++i, s += 3) YCbCrToRGB(d[i], s[0], s[1], s[2]);
      break;
    default: break;
  }
}

TZVConvertPixelRowProc DefaultConvertPixelRowHook() { return &ConvertPixelRow; }

// Falls back to ConvertPixelRow when no hook is set, so callers can use the result without a null
// test.
TZVConvertPixelRowProc ConvertPixelRowHookInUse() {
  const TZVConvertPixelRowProc hook = GetGlobalSettings()->ConvertPixelRowHook;
  return hook ? hook : DefaultConvertPixelRowHook();
}

// Replaces whatever hook was set before, so a custom one has to be installed after this call.
void InstallColorManagementDefaults() { GetGlobalSettings()->ConvertPixelRowHook = DefaultConvertPixelRowHook(); }
