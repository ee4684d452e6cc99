// The input/output component's metafile import: Windows and enhanced metafiles played by the
// library's own player at a requested size, with what they leave unpainted made transparent
// when asked.
#include <algorithm>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvbufstream.h"
#include "zvformats.h"
#include "zvgdiplus.h"
#include "zvioparams.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

// The colours that mark the pixels a metafile did not paint: one the drawing is unlikely to use.
constexpr Byte kKeyR = 255, kKeyG = 254, kKeyB = 253;
constexpr Byte kSecondKeyR = 3, kSecondKeyG = 2, kSecondKeyB = 1;

// Every pixel of a 32-bit bitmap (B, G, R, A in memory) that kept the key colour gets Background
// and alpha 0, every other pixel alpha 255.
void KeyToAlpha(TZVBitmap& Bitmap, TColor Background) {
  const TRGB bg = ColorToRGBRecord(Background);
  for (Integer y = 0; y < Bitmap.Height(); ++y) {
    auto* row = static_cast<Byte*>(Bitmap.Scanline(y));
    for (Integer x = 0; x < Bitmap.Width(); ++x) {
      Byte* px = row + Int64(x) * 4;
      if (px[0] == kKeyB && px[1] == kKeyG && px[2] == kKeyR) {
        px[0] = bg.b, px[1] = bg.g, px[2] = bg.r, px[3] = 0;
      } else {
        px[3] = 255;
      }
    }
  }
}

DWord RGBAValue(Byte R, Byte G, Byte B, Byte A) { return DWord(A) << 24 | DWord(R) << 16 | DWord(G) << 8 | B; }

// Plays the metafile over the whole bitmap, with the smoothing and interpolation modes given.
void PlayInto(TZVBitmap& Bitmap, TZVMetafile* Metafile, Byte Mode) {
  TZVCanvas* canvas = Bitmap.GetGdiPlusCanvas();
  if (!canvas) return;
  canvas->SetSmoothingMode(Mode);
  canvas->SetInterpolationMode(Mode);
  canvas->DrawMetafile(Metafile, 0, 0, float(Bitmap.Width()), float(Bitmap.Height()));
}

}  // namespace

void FitMetafileSize(Integer SourceWidth, Integer SourceHeight, Integer Width, Integer Height, Integer& ResultWidth,
                     Integer& ResultHeight) {
  Int64 w = SourceWidth, h = SourceHeight;
  if (Width > 0 || Height > 0) {
    if (Width > 0 && Height > 0) {
      w = Width, h = Height;
    } else if (Width < 0 && SourceHeight != 0) {
      w = Int64(SourceWidth) * Height / SourceHeight, h = Height;
    } else if (Height < 0 && SourceWidth != 0) {
      w = Width, h = Int64(SourceHeight) * Width / SourceWidth;
    }
  }
  const Int64 limit = GetGlobalSettings()->MaxMetafileSize;
  if (limit > 0 && (w > limit || h > limit)) {
    if (w >= h) {
      h = limit * h / w, w = limit;
    } else {
      w = limit * w / h, h = limit;
    }
  }
  ResultWidth = Integer(std::clamp<Int64>(w, INT32_MIN, INT32_MAX));
  ResultHeight = Integer(std::clamp<Int64>(h, INT32_MIN, INT32_MAX));
}

// The parameters of a metafile image of Width x Height.
void TRadudizIO::FillMetafileParams(TZVMetafile* Metafile, Integer Width, Integer Height) {
  TIOParams* p = GetParams();
  p->FileName.clear();
  p->FileType = Metafile->IsWMF() ? zvfWMF : zvfEMF;
  p->BitsPerSample = 8;
  p->SamplesPerPixel = 3;
  p->Width = p->FileWidth = Width;
  p->Height = p->FileHeight = Height;
  p->SetFrameCount(1);
  p->SetHorizontalDpi(GetGlobalSettings()->DefaultDpiX);
  p->SetVerticalDpi(GetGlobalSettings()->DefaultDpiY);
  p->ColorMap.clear();
}

// Image is allocated at the size the metafile is drawn at (FitMetafileSize); false, with the
// reason, when that size leaves no pixel or cannot be allocated.
bool TRadudizIO::AllocateMetafileImage(TZVMetafile* Metafile, Integer Width, Integer Height, TZVPixelFormat Format,
                                       TZVBitmap& Image) {
  Integer w = 0, h = 0;
  FitMetafileSize(Metafile->GetWidth(), Metafile->GetHeight(), Width, Height, w, h);
  if (w < 1 || h < 1) {
    Fail("Metafile: cannot be drawn at " + std::to_string(w) + " x " + std::to_string(h));
    return false;
  }
  // The size follows the metafile's own frame when the caller leaves it open: outside data.
  try {
    Image.AllocateChecked(w, h, Format);
  } catch (const EZVException& E) {
    Fail("Metafile: " + E.Message());
    return false;
  }
  return true;
}

bool TRadudizIO::ImportZVMetafile(TZVMetafile* Metafile, Integer Width, Integer Height, bool WithAlpha) {
  return TIOOperation::Run(this, [&]() -> bool {
    SetAbortFlag(false);
    if (!Metafile || Metafile->GetWidth() <= 0 || Metafile->GetHeight() <= 0) {
      Fail("Metafile: the metafile has no size");
      return false;
    }
    if (Width == 0 && Height == 0) return false;
    if (!EnsurePixelFormats({})) return false;
    BeginNewPicture();
    TZVBitmap image;
    if (!AllocateMetafileImage(Metafile, Width, Height, zv32RGBA, image)) return false;
    const Integer w = image.Width(), h = image.Height();
    FillMetafileParams(Metafile, w, h);
    const TColor background = Background();
    const TRGB bg = ColorToRGBRecord(background);
    const bool keyed = WithAlpha && (Metafile->IsWMF() || Metafile->IsEMF());
    if (keyed)
      image.FillWithRGBA(RGBAValue(kKeyR, kKeyG, kKeyB, 0));
    else
      image.FillWithRGBA(RGBAValue(bg.r, bg.g, bg.b, 0));
    PlayInto(image, Metafile, 3);
    if (keyed) KeyToAlpha(image, background);
    if (WithAlpha)
      image.SyncAlphaWithRGBA(true, true);
    else
      image.RemoveAlphaChannel(false, 0);
    if (image.PixelFormat() != zv24RGB) image.ConvertPixelFormat(zv24RGB);
    FWork->AssignFrom(&image, false);
    UpdateAttachedView();
    ClearModified(false);
    return !Aborting();
  });
}

bool TRadudizIO::ImportMetafileFile(const WideString& FileName, Integer Width, Integer Height, bool WithAlpha) {
  return TIOOperation::Run(this, [&]() -> bool {
    CheckHasBitmap();
    if (ShouldRunAsync()) {
      StartWorker([this, FileName, Width, Height, WithAlpha] { ImportMetafileFile(FileName, Width, Height, WithAlpha); });
      return true;
    }
    SetAbortFlag(true);
    TFileStream file(Utf16ToUtf8(FileName), fmOpenRead | fmShareDenyWrite);
    auto metafile = TZVMetafile::CreateFromStream(&file);
    const bool result = ImportZVMetafile(metafile.get(), Width, Height, WithAlpha);
    if (result) GetParams()->FileName = FileName;
    return result;
  });
}

bool TRadudizIO::ImportMetafileStream(TStream* Stream, Integer Width, Integer Height, bool WithAlpha) {
  return TIOOperation::Run(this, [&]() -> bool {
    CheckHasBitmap();
    auto metafile = TZVMetafile::CreateFromStream(Stream);
    return ImportZVMetafile(metafile.get(), Width, Height, WithAlpha);
  });
}

// Drawn aliased, as the platform's own metafile drawing does, onto Background; with WithAlpha a
// second drawing onto a key colour tells painted pixels from unpainted ones.
bool TRadudizIO::ImportVCLMetafile(TZVMetafile* Metafile, Integer Width, Integer Height, bool WithAlpha) {
  return TIOOperation::Run(this, [&]() -> bool {
    if (!Metafile || Metafile->GetWidth() <= 0 || Metafile->GetHeight() <= 0) {
      Fail("Metafile: the metafile has no size");
      return false;
    }
    if (Width == 0 || Height == 0) return false;
    if (!EnsurePixelFormats({})) return false;
    TZVBitmap image;
    if (!AllocateMetafileImage(Metafile, Width, Height, zv24RGB, image)) return false;
    const Integer w = image.Width(), h = image.Height();
    BeginNewPicture();  // the background too: the one the last load took from its file goes
    image.Fill(double(Background()));
    PlayInto(image, Metafile, 4);
    FillMetafileParams(Metafile, w, h);
    FWork->AssignFrom(&image, false);
    FWork->RemoveAlphaChannel(false, 0);
    if (WithAlpha) {
      TZVBitmap keyed(w, h, zv24RGB);
      keyed.Fill(double(TColorFromRGB(kSecondKeyR, kSecondKeyG, kSecondKeyB)));
      PlayInto(keyed, Metafile, 4);
      TZVBitmap* alpha = FWork->GetAlphaChannel();
      for (Integer y = 0; y < h; ++y) {
        const auto* px = static_cast<const Byte*>(keyed.constScanLine(y));
        auto* a = static_cast<Byte*>(alpha->Scanline(y));
        for (Integer x = 0; x < w; ++x, px += 3)
          a[x] = px[0] == kSecondKeyB && px[1] == kSecondKeyG && px[2] == kSecondKeyR ? 0 : 255;
      }
      alpha->UpdateFullFlag();
    }
    UpdateAttachedView();
    ClearModified(false);
    return !Aborting();
  });
}

void TRadudizIO::ProbeMetafile(TZVBufferedReadStream* Stream) {
  auto metafile = TZVMetafile::CreateFromStream(Stream);
  if (!metafile->HasImage()) {
    Fail("Metafile: the stream holds no metafile");
    return;
  }
  FillMetafileParams(metafile.get(), metafile->GetWidth(), metafile->GetHeight());
}

namespace {
// Through the registry a metafile reads as the component loads it by format id: at its stored
// size, what it leaves unpainted transparent.
template <TZVFileFormat Type>
void RegistryReadMetafile(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                          TZVProgressRecord& Progress) {
  TZVBitmap scratch;
  TRadudizIO io(nullptr);
  io.AttachBitmap(Bitmap ? Bitmap : &scratch);
  if (Params != io.GetParams()) io.GetParams()->Assign(Params);
  const bool read = ParamsOnly ? io.ProbeStream(Stream, Type) : io.ImportMetafileStream(Stream, -1, -1, true);
  if (Params != io.GetParams()) Params->Assign(io.GetParams());
  if (!read || io.Aborting()) RegistryFail(Progress, io.LastError());
}
}  // namespace

void InstallMetafileFormats() {
  InstallCodec({.FileType = zvfWMF, .ReadProc = RegistryReadMetafile<zvfWMF>});
  InstallCodec({.FileType = zvfEMF, .ReadProc = RegistryReadMetafile<zvfEMF>});
}

// Loading by format id: the stored size, with alpha.
bool TRadudizIO::ImportMetafileFileForDispatch(const WideString& FileName) {
  return ImportMetafileFile(FileName, -1, -1, true);
}

bool TRadudizIO::ImportMetafileStreamForDispatch(TStream* Stream) { return ImportMetafileStream(Stream, -1, -1, true); }
