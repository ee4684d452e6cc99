// The thumbnail view's pictures from the platform: the widget style's check-box indicator and the
// placeholder pages of the resource system.
#include <mutex>
#include "FrameControls.h"
#include "Graphics.h"
#include "StylePictures.h"
#include "private/zvmviewres.h"
#include "zvxBitmaps.h"

namespace {

// A 32-bit picture with straight alpha as a 24-bit bitmap with its alpha plane.
std::unique_ptr<TZVBitmap> MViewFromPicture(const TArgbPicture& Source) {
  auto out = std::make_unique<TZVBitmap>();
  out->Allocate(Source.Width, Source.Height, zv24RGB);
  TZVBitmap* alpha = out->GetAlphaChannel();
  for (Integer y = 0; y < Source.Height; ++y)
    for (Integer x = 0; x < Source.Width; ++x) {
      const DWord c = Source.Pixels[size_t(y) * size_t(Source.Width) + size_t(x)];
      out->SetPixel24(x, y, TRGB{Byte(c), Byte(c >> 8), Byte(c >> 16)});
      alpha->SetPixel8(x, y, Byte(c >> 24));
    }
  out->UpdateFullFlag();
  return out;
}

// Without a widget application (no style to ask) the platform's classic 13 x 13 box serves.
std::unique_ptr<TZVBitmap> MViewClassicCheckGlyph(bool Checked) {
  TBitmap b(13, 13, pf24bit);
  DrawFrameControl(b.Canvas(), TRect{0, 0, 13, 13}, DFC_BUTTON, DFCS_BUTTONCHECK | (Checked ? DFCS_CHECKED : 0));
  auto out = std::make_unique<TZVBitmap>();
  out->CopyFromTBitmap(&b);
  out->ConvertPixelFormat(zv24RGB);
  return out;
}

}  // namespace

std::unique_ptr<TZVBitmap> MakeMViewCheckGlyph(bool Checked) {
  const TArgbPicture styled = StyleCheckBoxPicture(Checked);
  return styled.Empty() ? MViewClassicCheckGlyph(Checked) : MViewFromPicture(styled);
}

const TZVBitmap* MViewInternalPicture(Integer Id) {
  if (Id != 1000 && Id != 1001) return nullptr;
  static std::once_flag once;
  static std::unique_ptr<TZVBitmap> pictures[2];
  std::call_once(once, [] {
    for (Integer i = 0; i < 2; ++i) {
      const TArgbPicture p = ResourcePicture(":/zvmview/" + std::to_string(1000 + i) + ".png");
      if (!p.Empty()) pictures[i] = MViewFromPicture(p);
    }
  });
  return pictures[Id - 1000].get();
}
