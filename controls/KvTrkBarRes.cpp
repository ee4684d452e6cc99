// The track bar's built-in pictures: the thumbs of every built-in style in both orientations
// (image, hot, disabled and mask) and the two sizing cursors. Drawn here from a shape rule so that no binary resource file is needed.
#include <mutex>

#include "GraphicResources.h"
#include "KvTrkBar.h"

namespace {

enum TShape : uint8_t { shRect, shPointer };

// One horizontal thumb picture: W along the travel, H across; pointers end in a point of 5 rows.
struct TThumbShape {
  Integer W, H;
  TShape Shape;
  bool RowStripe;  // the grip runs along the travel (mixer) instead of across it
  bool Inside(Integer x, Integer y) const {
    if (x < 0 || y < 0 || x >= W || y >= H) return false;
    if (Shape == shRect || y < H - 5) return true;
    Integer d = x - W / 2;
    return (d < 0 ? -d : d) <= H - 1 - y;
  }
};

// The colour roles of one picture: light edge, dark edge, inner dark edge, face, grip stripe.
struct TRoles {
  TColor Light, Dark, Inner, Face, Stripe;
};

TColor ThumbPixel(const TThumbShape& s, Integer x, Integer y, const TRoles& r) {
  if (!s.Inside(x, y)) return clBlack;
  if (!s.Inside(x + 1, y) || !s.Inside(x, y + 1)) return r.Dark;
  if (!s.Inside(x - 1, y) || !s.Inside(x, y - 1)) return r.Light;
  if (!s.Inside(x + 2, y) || !s.Inside(x, y + 2)) return r.Inner;
  Integer bodyEnd = s.Shape == shPointer ? s.H - 5 : s.H;
  if (s.RowStripe ? (y == s.H / 2 && x >= 3 && x < s.W - 3) : (x == s.W / 2 && y >= 3 && y < bodyEnd - 2))
    return r.Stripe;
  return r.Face;
}

// The four pictures of a thumb (image, hot, disabled, mask). The 4-bit ones use the standard
// colours that the control recolours; the 24-bit ones hold their final colours and a 1-bit mask.
// Vertical pictures are the horizontal ones turned about the diagonal.
void RegisterThumb(const std::string& Base, const TThumbShape& Shape, bool Vertical, bool Deep) {
  static const TRoles mapped[3] = {
      {clYellow, clOlive, clGray, clSilver, clBlue},
      {clFuchsia, clMaroon, clRed, clFuchsia, clRed},
      {clLime, clPurple, clTeal, clSilver, clTeal},
  };
  static const TRoles deep[3] = {
      {0xFFFFFF, 0x707070, 0xA0A0A0, 0xF0F0F0, 0xD77800},
      {0xFFFFFF, 0x1E8CE8, 0x3EA6F2, 0xDCF0FC, 0x149BF0},
      {0xF8F8F8, 0xB0B0B0, 0xC8C8C8, 0xF0F0F0, 0xC8C8C8},
  };
  static const char* suffix[4] = {"", "_HOT", "_DISABLED", "_MASK"};
  for (int kind = 0; kind < 4; ++kind) {
    Integer w = Vertical ? Shape.H : Shape.W, h = Vertical ? Shape.W : Shape.H;
    TBitmap b(w, h, kind == 3 ? (Deep ? pf1bit : pf4bit) : (Deep ? pf24bit : pf4bit));
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) {
        Integer hx = Vertical ? y : x, hy = Vertical ? x : y;
        TColor c = kind == 3 ? (Shape.Inside(hx, hy) ? clBlack : clWhite)
                             : ThumbPixel(Shape, hx, hy, (Deep ? deep : mapped)[kind]);
        b.SetPixelColor(x, y, c);
      }
    RegisterBitmapResource(Base + suffix[kind], b);
  }
}

// A 32 x 32 double arrow along the travel, black with a white rim.
void RegisterCursor(const std::string& Name, bool Vertical) {
  TBitmap image(32, 32, pf1bit), mask(32, 32, pf1bit);
  image.Canvas()->Brush()->SetColor(clBlack);
  image.Canvas()->FillRect(TRect{0, 0, 32, 32});
  mask.Canvas()->Brush()->SetColor(clWhite);
  mask.Canvas()->FillRect(TRect{0, 0, 32, 32});
  auto arrow = [](Integer a, Integer b) {  // a along the travel, b across; 1 = black, 2 = rim
    Integer da = a < 16 ? a - 4 : 27 - a;  // distance from the nearer tip
    Integer db = b < 15 ? 15 - b : b - 15;
    if (a < 4 || a > 27) return 0;
    if (da <= 4) return db <= da ? 1 : db == da + 1 ? 2 : 0;
    return db == 0 ? 1 : db == 1 ? 2 : 0;
  };
  for (Integer y = 0; y < 32; ++y)
    for (Integer x = 0; x < 32; ++x) {
      int k = Vertical ? arrow(y, x) : arrow(x, y);
      if (k == 0) continue;
      mask.SetPixelColor(x, y, clBlack);
      image.SetPixelColor(x, y, k == 1 ? clBlack : clWhite);
    }
  RegisterCursorResource(Name, image, &mask, 15, 15);
}

}  // namespace

void RegisterKvTrackBarResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TThumbShape box{11, 21, shRect, false}, mixer{21, 16, shRect, true}, ptr{11, 21, shPointer, false},
        flat{10, 20, shRect, false};
    RegisterThumb("KVTRKBAR_H_BOX", box, false, false);
    RegisterThumb("KVTRKBAR_V_BOX", box, true, false);
    RegisterThumb("KVTRKBAR_H_MIXER", mixer, false, false);
    RegisterThumb("KVTRKBAR_V_MIXER", mixer, true, false);
    RegisterThumb("KVTRKBAR_H_PTR", ptr, false, false);
    RegisterThumb("KVTRKBAR_V_PTR", ptr, true, false);
    RegisterThumb("KVTRKBAR_WIN95", ptr, false, false);
    RegisterThumb("KVTRKBAR_H_FLAT", flat, false, false);
    RegisterThumb("KVTRKBAR_V_FLAT", flat, true, false);
    RegisterThumb("KVTRKBAR_H_XPPTR", ptr, false, true);
    RegisterThumb("KVTRKBAR_V_XPPTR", ptr, true, true);
    RegisterThumb("KVTRKBAR_H_XPBOX", box, false, true);
    RegisterThumb("KVTRKBAR_V_XPBOX", box, true, true);
    RegisterCursor("KVTRKBAR_H_CURSOR", false);
    RegisterCursor("KVTRKBAR_V_CURSOR", true);
  });
}
