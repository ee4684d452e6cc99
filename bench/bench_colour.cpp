// Per-pixel cost of the blend operations and of the CMYK row conversions, plain and through the
// built-in profiles. The peer figure for the managed row is Little CMS converting the same
// 8-bit inks directly (no widening to 16 bits): BM_CMYKRowLcmsDirect.
#include <benchmark/benchmark.h>

#include <lcms2.h>
#include <vector>
#include "zvblend.h"
#include "zvcms.h"
#include "zvicc.h"
#include "zvsettings.h"

namespace {
// Every case here converts or blends this many pixels per iteration (65536), so their
// items-per-second figures are pixel rates that can be compared directly.
constexpr Integer kPixels = 1 << 16;

std::vector<TRGB> MakeRow(Integer Seed) {
  std::vector<TRGB> row(kPixels);
  // The Byte casts wrap modulo 256: with Seed 1, i = 40 gives 281, stored as 25. Seed shifts the
  // first two arguments but not the third, so rows of different seeds still agree in that one.
  for (Integer i = 0; i < kPixels; ++i) row[i] = MakeRGB(Byte(i * 7 + Seed), Byte(i * 13 + Seed), Byte(i * 3));
  return row;
}

void BM_BlendRGB(benchmark::State& State) {
  // The operation arrives as the integer given to Arg in the registration below and is cast back
  // to the enum.
  const auto op = static_cast<TZVBlendOperation>(State.range(0));
  const std::vector<TRGB> source = MakeRow(1);
  std::vector<TRGB> dest = MakeRow(2);
  for (auto _ : State) {
    for (Integer i = 0; i < kPixels; ++i) BlendRGB(source[i], dest[i], op, i);
    benchmark::DoNotOptimize(dest.data());
  }
  State.SetItemsProcessed(State.iterations() * kPixels);
}
BENCHMARK(BM_BlendRGB)
    ->Arg(zvboMultiply)->Arg(zvboScreen)->Arg(zvboSoftLightSqrt)->Arg(zvboHue)->Arg(zvboAnaglyphMatrix)
    ->Arg(zvboLumaYCbCr);

std::vector<Byte> MakeInks() {
  std::vector<Byte> inks(4 * kPixels);
  // i * 29 alone would repeat every 256 bytes, or 64 pixels; the slow i / 7 term shifts each
  // repeat, so byte 0 is 0 but byte 256 is 36.
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = Byte(i * 29 + i / 7);
  return inks;
}

void BM_CMYKRow(benchmark::State& State) {
  const bool managed = State.range(0) != 0;
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  // The switch is global, so its old value is put back after the loop; otherwise later cases would
  // inherit this one's mode.
  const bool saved = s->CMYKColorManagement;
  s->CMYKColorManagement = managed;
  const std::vector<Byte> inks = MakeInks();
  std::vector<TRGB> out(kPixels);
  for (auto _ : State) {
    CMYKRowToRGB(inks.data(), out.data(), kPixels, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  s->CMYKColorManagement = saved;
  State.SetItemsProcessed(State.iterations() * kPixels);
}
BENCHMARK(BM_CMYKRow)->Arg(0)->Arg(1);

void BM_CMYKRowLcmsDirect(benchmark::State& State) {
  TZVICC cmyk, srgb;
  cmyk.LoadCmykProfile();
  srgb.LoadSRGBProfile();
  cmsHPROFILE in = cmsOpenProfileFromMem(cmyk.RawData(), cmyk.RawSize());
  cmsHPROFILE outProfile = cmsOpenProfileFromMem(srgb.RawData(), srgb.RawSize());
  // Inks stored as complements, as in the image rows.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8_REV, outProfile, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  const std::vector<Byte> inks = MakeInks();
  std::vector<TRGB> out(kPixels);
  for (auto _ : State) {
    // The length counts pixels, not bytes: four ink bytes are read and three colour bytes written
    // for each.
    cmsDoTransform(t, inks.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(outProfile);
  State.SetItemsProcessed(State.iterations() * kPixels);
}
BENCHMARK(BM_CMYKRowLcmsDirect);
}  // namespace
