// The styled main menu: painting helpers, item measuring and drawing, the component.
#include "SmMenus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "ImgList.h"
#include "WinApi.h"

using namespace SmMenus;

// ---------------------------------------------------------------------------------------------
// Painting helpers

void CentreRectInRect(TRect& R, Integer W, Integer H) {
  // The right and bottom edges come first because they still need the old left and top; the other
  // two are then measured back from them. A 16-wide box in 0..20 gets Right = (0 + 20 + 16) / 2 =
  // 18 and Left = 2. A W or H larger than R simply overhangs on both sides.
  R.Right = (R.Left + R.Right + W) / 2;
  R.Bottom = (R.Top + R.Bottom + H) / 2;
  R.Left = R.Right - W;
  R.Top = R.Bottom - H;
}

// A null bitmap gives an empty rectangle, so callers need no check of their own.
TRect BitmapRect(const TBitmap* Bitmap) {
  if (!Bitmap) return TRect{};
  return TRect{0, 0, Bitmap->Width(), Bitmap->Height()};
}

namespace {

struct TRgb {
  Integer R, G, B;
};
TRgb Split(TColor C) {
  // System colours are resolved to real RGB first, since their raw value holds no usable channel
  // bytes. Red sits in the lowest byte.
  TColor v = ColorToRGBValue(C);
  return TRgb{Integer(v & 0xFF), Integer((v >> 8) & 0xFF), Integer((v >> 16) & 0xFF)};
}
// Each channel is masked, not clamped: 256 would wrap to 0. The gradient code stays in range
// because it interpolates between two valid bytes.
TColor Join(Integer R, Integer G, Integer B) { return TColor((R & 0xFF) + (G & 0xFF) * 0x100 + (B & 0xFF) * 0x10000); }

// Leaves the canvas brush solid and in this colour; text drawn afterwards needs bsClear set again,
// as DrawItemText does.
void FillIn(TCanvas* C, const TRect& R, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FillRect(R);
}

// FrameRect paints a one-pixel outline with the brush, not the pen, so it is the brush that gets
// the colour.
void Frame(TCanvas* C, const TRect& R, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FrameRect(R);
}

// LineTo leaves out its end point, so X2, Y2 itself stays unpainted; callers pass one pixel past
// the last they want.
void Line(TCanvas* C, Integer X1, Integer Y1, Integer X2, Integer Y2, TColor Color) {
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(Color);
  C->MoveTo(X1, Y1);
  C->LineTo(X2, Y2);
}

}  // namespace

// Paints one pen line per row or column, each in its interpolated colour. A ColorTo of clNone, or
// equal colours, turns into one flat fill and skips the loop.
void DrawMenuGradient(TCanvas* Canvas, const TRect& R, TColor Color, TColor ColorTo, TGradientDirection Direction) {
  if (ColorTo == clNone) ColorTo = Color;
  if (Color == ColorTo) {
    FillIn(Canvas, R, Color);
    return;
  }
  TRgb a = Split(Color), b = Split(ColorTo);
  Integer w = RectWidth(R), h = RectHeight(R);
  if (h <= 0) return;
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  if (Direction == gdVertical) {
    for (Integer y = R.Top; y < R.Bottom; ++y) {
      Integer d = y - R.Top;
      // Multiplying before dividing keeps the steps in integer arithmetic. From 0 to 100 over 10
      // rows the channel runs 0, 10 ... 90; ColorTo itself is approached but not reached, as d
      // stops at h - 1.
      Canvas->Pen()->SetColor(Join(a.R + d * (b.R - a.R) / h, a.G + d * (b.G - a.G) / h, a.B + d * (b.B - a.B) / h));
      Canvas->MoveTo(R.Left, y);
      Canvas->LineTo(R.Left + w, y);
    }
  } else {
    // The width is the divisor in this branch, so an empty rectangle must leave before the loop.
    if (w <= 0) return;
    for (Integer x = R.Left; x < R.Right; ++x) {
      Integer d = x - R.Left;
      Canvas->Pen()->SetColor(Join(a.R + d * (b.R - a.R) / w, a.G + d * (b.G - a.G) / w, a.B + d * (b.B - a.B) / w));
      Canvas->MoveTo(x, R.Top);
      Canvas->LineTo(x, R.Bottom);
    }
  }
}

// Paints the part of a large gradient that falls in ClipRect, so that neighbouring items drawn one
// at a time look like slices of a single gradient. It works out the colours at the edges of the
// clipped part and lets DrawMenuGradient run between them.
void DrawGradientClipped(TCanvas* Canvas, const TRect& FullRect, const TRect& ClipRect, TColor Color, TColor ColorTo,
                         TGradientDirection Direction) {
  TRect clip{std::max(ClipRect.Left, FullRect.Left), std::max(ClipRect.Top, FullRect.Top),
             std::min(ClipRect.Right, FullRect.Right), std::min(ClipRect.Bottom, FullRect.Bottom)};
  // Passing this test also proves that FullRect has a positive width and height, which the
  // division by size below relies on.
  if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) return;
  TRgb a = Split(Color), b = Split(ColorTo == clNone ? Color : ColorTo);
  bool horz = Direction == gdHorizontal;
  Integer size = horz ? RectWidth(FullRect) : RectHeight(FullRect);
  Integer first = horz ? FullRect.Left : FullRect.Top;
  // Colour at a distance from the start of the full gradient. With a channel going 0 to 200 over
  // 100 pixels, a clip of 20..40 starts at 40 and ends at 80, and the slice from 40 on starts at
  // 80 again.
  auto at = [&](Integer offset) {
    return Join(a.R + (b.R - a.R) * offset / size, a.G + (b.G - a.G) * offset / size,
                a.B + (b.B - a.B) * offset / size);
  };
  TColor start = at((horz ? clip.Left : clip.Top) - first);
  TColor end = at((horz ? clip.Right : clip.Bottom) - first);
  DrawMenuGradient(Canvas, clip, start, end, Direction);
}

// Mind the order of the arguments: ColorTo comes before Color. The border is drawn last so that
// the fill can't cover it, and clNone for either colour leaves that part out.
void DrawFrameGradient(TCanvas* Canvas, const TRect& R, bool Fill, TColor BorderColor, TGradientDirection Direction,
                       TColor ColorTo, TColor Color) {
  if (Fill && Color != clNone) DrawMenuGradient(Canvas, R, Color, ColorTo, Direction);
  if (BorderColor != clNone) Frame(Canvas, R, BorderColor);
}

void DrawMirrorGradient(TCanvas* Canvas, const TRect& R, bool Fill, TColor BorderColor, TGradientDirection Direction,
                        TColor MirrorTo, TColor Mirror, TColor ColorTo, TColor Color) {
  if (Fill && Color != clNone) {
    if (Mirror == clNone) {
      DrawMenuGradient(Canvas, R, Color, ColorTo, Direction);
    } else {
      // The split is always between an upper and a lower half, whatever the gradient's direction.
      // A height of 21 gives 10 rows above and 11 below, the lower part taking the odd row.
      Integer half = RectHeight(R) / 2;
      DrawMenuGradient(Canvas, TRect{R.Left, R.Top, R.Right, R.Top + half}, Color, ColorTo, Direction);
      DrawMenuGradient(Canvas, TRect{R.Left, R.Top + half, R.Right, R.Bottom}, Mirror, MirrorTo, Direction);
    }
  }
  if (BorderColor != clNone) Frame(Canvas, R, BorderColor);
}

// Draws a line as a flat stretch plus a fade of GW pixels. gtLeft and gtRight put Color at one end
// and fade to ColorTo, which also fills the rest; the remaining type keeps Color in the middle and
// fades to ColorTo at both ends.
void DrawLineGradient(TCanvas* Canvas, TRect R, Integer Margin, Integer GW, TGradientType Type,
                      TGradientDirection Direction, TColor ColorTo, TColor Color) {
  if (ColorTo == clNone) ColorTo = Color;
  if (Direction == gdHorizontal) {
    R.Left += Margin;
    R.Right -= Margin;
    // The flat stretch is painted only if the fade leaves room for it; otherwise the fade is cut
    // down to the length of the line.
    if (GW < RectWidth(R)) {
      if (Type == gtLeft) FillIn(Canvas, TRect{R.Left + GW, R.Top, R.Right, R.Bottom}, ColorTo);
      else if (Type == gtRight) FillIn(Canvas, TRect{R.Left, R.Top, R.Right - GW, R.Bottom}, ColorTo);
      else FillIn(Canvas, TRect{R.Left + GW / 2, R.Top, R.Right - GW / 2, R.Bottom}, Color);
    } else {
      GW = RectWidth(R);
    }
    // With no fade width the flat fill above is already the whole line.
    if (GW < 1) return;
    if (Type == gtLeft) {
      DrawMenuGradient(Canvas, TRect{R.Left, R.Top, R.Left + GW, R.Bottom}, Color, ColorTo, Direction);
    } else if (Type == gtRight) {
      DrawMenuGradient(Canvas, TRect{R.Right - GW, R.Top, R.Right, R.Bottom}, ColorTo, Color, Direction);
    } else {
      Integer e = GW / 2;
      DrawMenuGradient(Canvas, TRect{R.Left, R.Top, R.Left + e, R.Bottom}, ColorTo, Color, Direction);
      DrawMenuGradient(Canvas, TRect{R.Right - e, R.Top, R.Right, R.Bottom}, Color, ColorTo, Direction);
    }
    return;
  }
  R.Top += Margin;
  R.Bottom -= Margin;
  // In the vertical case each end gets the full GW, unlike the horizontal one, hence the doubling
  // before the later halving: GW 20 on a height of 100 becomes 40, with fades at 0..20 and
  // 80..100.
  if (Type == gtBoth) GW *= 2;
  if (GW < RectHeight(R)) {
    if (Type == gtLeft) FillIn(Canvas, TRect{R.Left, R.Top, R.Right, R.Bottom - GW}, ColorTo);
    else if (Type == gtRight) FillIn(Canvas, TRect{R.Left, R.Top + GW, R.Right, R.Bottom}, ColorTo);
    else FillIn(Canvas, TRect{R.Left, R.Top + GW / 2, R.Right, R.Bottom - GW / 2}, Color);
  } else {
    GW = RectHeight(R);
  }
  if (GW < 1) return;
  // Turned upright, gtLeft has its Color end at the bottom and gtRight at the top.
  if (Type == gtLeft) {
    DrawMenuGradient(Canvas, TRect{R.Left, R.Bottom - GW, R.Right, R.Bottom}, ColorTo, Color, Direction);
  } else if (Type == gtRight) {
    DrawMenuGradient(Canvas, TRect{R.Left, R.Top, R.Right, R.Top + GW}, Color, ColorTo, Direction);
  } else {
    Integer e = GW / 2;
    DrawMenuGradient(Canvas, TRect{R.Left, R.Top, R.Right, R.Top + e}, ColorTo, Color, Direction);
    DrawMenuGradient(Canvas, TRect{R.Left, R.Bottom - e, R.Right, R.Bottom}, Color, ColorTo, Direction);
  }
}

// Gives the picture's top left corner within R, settling the horizontal and the vertical place in
// two separate switches. Tiled, stretched and bpXY positions fall through to R's own corner;
// DrawBackground handles those itself.
TPoint PicturePosition(TBackground* Bg, const TRect& R) {
  TPoint p{R.Left, R.Top};
  if (!Bg->HasImage()) return p;
  TPicture* pic = Bg->Image();
  Integer pw = pic->Width(), ph = pic->Height();
  switch (Bg->Position()) {
    case bpTopLeft:
    case bpBottomLeft: p.X += Bg->OffsetX(); break;
    case bpTopRight:
    // Offsets are added for right and bottom places too, so a negative one moves the picture
    // inwards: width 100, picture 30 and offset -5 give X = 65.
    case bpBottomRight: p.X += RectWidth(R) + Bg->OffsetX() - pw; break;
    case bpTopCenter:
    case bpBottomCenter:
    case bpCenter: p.X += (RectWidth(R) - pw) / 2 + Bg->OffsetX(); break;
    default: break;
  }
  switch (Bg->Position()) {
    case bpTopLeft:
    case bpTopRight:
    case bpTopCenter: p.Y += Bg->OffsetY(); break;
    case bpBottomLeft:
    case bpBottomRight:
    case bpBottomCenter: p.Y += RectHeight(R) + Bg->OffsetY() - ph; break;
    case bpCenter: p.Y += (RectHeight(R) - ph) / 2 + Bg->OffsetY(); break;
    default: break;
  }
  return p;
}

// Composes gradient and picture in the background's own buffer and copies the result to the canvas
// in one go. The buffer is resized and reused on each call, so its content lasts only until the
// next call for the same background.
void DrawBackground(TCanvas* Canvas, const TRect& Rect, TBackground* Bg, bool WithGradient) {
  TRect r{Rect.Left + Bg->MarginX(), Rect.Top + Bg->MarginY(), Rect.Right - Bg->MarginX(),
          Rect.Bottom - Bg->MarginY()};
  TBitmap* buf = Bg->Buffer();
  // Margins wider than the rectangle would give negative sizes; they are held at 0 and the empty
  // buffer ends the call.
  buf->SetSize(std::max(0, RectWidth(r)), std::max(0, RectHeight(r)));
  if (buf->Empty()) return;
  bool hasPicture = Bg->HasImage();
  TGraphic* g = hasPicture ? Bg->Image()->Graphic() : nullptr;
  auto* gb = dynamic_cast<TBitmap*>(g);
  TRect whole{0, 0, buf->Width(), buf->Height()};
  // A tiled or stretched picture hides the gradient, so it is left out then, unless the picture is
  // a transparent bitmap that lets it show through. Other kinds of graphic leave gb null and count
  // as opaque here.
  if (WithGradient && (!hasPicture || (Bg->Position() != bpTiled && Bg->Position() != bpStretched) ||
                       (gb && gb->Transparent())))
    DrawMenuGradient(buf->Canvas(), whole, Bg->Color(), Bg->ColorTo(), Bg->GradientDirection());
  if (g) {
    TCanvas* bc = buf->Canvas();
    switch (Bg->Position()) {
      case bpTiled:
        // The loops step by the picture's size, so a zero width or height would never finish.
        if (g->Width() >= 1 && g->Height() >= 1)
          for (Integer y = 0; y < buf->Height(); y += g->Height())
            for (Integer x = 0; x < buf->Width(); x += g->Width()) bc->Draw(x, y, g);
        break;
      case bpStretched: bc->StretchDraw(whole, g); break;
      case bpXY: bc->Draw(Bg->OffsetX(), Bg->OffsetY(), g); break;
      default: {
        // Coordinates in here are relative to the buffer, which is why the position is taken in
        // whole and not in Rect.
        TPoint p = PicturePosition(Bg, whole);
        bc->Draw(p.X, p.Y, g);
        break;
      }
    }
  }
  Canvas->Draw(r.Left, r.Top, buf);
}

// Builds a new font, owned by the caller, from the single properties of the given one, so the
// source font is not touched.
std::unique_ptr<TFont> CreateMenuRotatedFont(const TFont* Font, Integer Angle) {
  auto f = std::make_unique<TFont>();
  f->SetName(Font->Name());
  f->SetHeight(Font->Height());
  // Orientation counts in tenths of a degree: 90 becomes 900.
  f->SetOrientation(Angle * 10);
  TFontStyles s;
  for (TFontStyle k : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (Font->Style().Contains(k)) s.Include(k);
  f->SetStyle(s);
  f->SetCharset(TFontCharset(1));
  f->SetPitch(Font->Pitch() == fpVariable ? fpVariable : Font->Pitch() == fpFixed ? fpFixed : fpDefault);
  f->SetColor(Font->Color());
  return f;
}

// ---------------------------------------------------------------------------------------------
// Measuring and drawing of items

std::string ShortCutText(TShortCut Value) {
  std::string t = ShortCutToText(Value);
  // ShortCutToText is not relied on for this modifier bit, so its prefix is put in front here.
  if (Value & 0x0200) t = "Win+" + t;
  return t;
}

namespace {

// A bar item is recognised by its parent component being the main menu itself; items in pop-ups
// have another menu item there.
bool IsBarItem(const TMenuItem* It) { return dynamic_cast<TMainMenu*>(It->GetParentComponent()) != nullptr; }

// Counts the ancestors, less the menu's root item: a bar item gives 0, an item of the pop-up below
// it 1, the root itself -1.
Integer LevelOf(const TMenuItem* It) {
  Integer n = 0;
  for (const TMenuItem* p = It->Parent(); p; p = p->Parent()) ++n;
  return n - 1;
}

// Tells whether the item stands in a second or later column, that is, whether it or a visible
// sibling before it starts a new one. The side bar is drawn and given room only beside the first
// column, so MeasureItem and AdvancedDrawItem must both ask this.
bool BreakBefore(const TMenuItem* It) {
  if (It->Break()) return true;
  const TMenuItem* p = It->Parent();
  if (!p) return false;
  for (Integer i = 0; i < p->Count() && p->Items(i) != It; ++i)
    if (p->Items(i)->Visible() && p->Items(i)->Break()) return true;
  return false;
}

// Accepts a null parent and returns null when no child is visible, so the result must be compared
// or checked before use.
TMenuItem* FirstVisible(const TMenuItem* Parent) {
  for (Integer i = 0; Parent && i < Parent->Count(); ++i)
    if (Parent->Items(i)->Visible()) return Parent->Items(i);
  return nullptr;
}

// A glyph drawn in one colour: a one-bit glyph's set pixels (those not of its transparent colour)
// take the colour; a colour glyph is drawn as it is, without its transparent colour.
void DrawGlyph(TCanvas* C, Integer X, Integer Y, TBitmap* G, TColor Color) {
  if (!G || G->Empty()) return;
  // One-bit glyphs are copied pixel by pixel, so that the shape can take a colour chosen at
  // drawing time.
  if (G->Monochrome()) {
    TColor clear = G->TransparentColor();
    TColor ink = ColorToRGBValue(Color);
    for (Integer y = 0; y < G->Height(); ++y)
      for (Integer x = 0; x < G->Width(); ++x)
        if (G->GetPixelColor(x, y) != clear) C->SetPixels(X + x, Y + y, ink);
    return;
  }
  C->Draw(X, Y, G);
}

}  // namespace

// Decides whether the pop-up holding the item has a side bar. Measuring and drawing both call it,
// so that the width reserved and the width painted agree.
bool SideBarShown(TSmMainMenu* Menu, const TMenuItem* Item) {
  TSideBar* sb = Menu->CurrentStyler()->SideBar();
  if (!sb->Visible() || IsBarItem(Item)) return false;
  switch (sb->VisibleIn()) {
    // Only the pop-up hanging from the first visible bar item qualifies.
    case viFirstVisible: return Item->Parent() && Item->Parent() == FirstVisible(Menu->Items());
    case viFirstLevel: return Item->Parent() && IsBarItem(Item->Parent());
    case viAnyLevel: return true;
  }
  return false;
}

namespace {

// What the drawing helpers share during one AdvancedDrawItem call. The pointers are borrowed, and
// the struct doesn't outlive the call.
struct TDrawCtx {
  TSmMainMenu* Menu;
  TCustomSmMenuStyler* S;
  TMenuItem* Item;
  TCanvas* C;
  TOwnerDrawState State;
  bool Bar;
};

// Serves for measuring as well as drawing: with DT_CALCRECT the text is not painted and R is
// changed to its size. Both passes choose the font the same way, so the measured size fits the
// drawn text.
void DrawItemText(const TDrawCtx& D, std::string Text, Cardinal Format, TRect& R) {
  // An empty caption, or a lone "&" that only marks a prefix, would measure as nothing; the space
  // gives it the height of a line.
  if ((Format & DT_CALCRECT) && (Text.empty() || Text == "&")) Text += " ";
  TCanvas* c = D.C;
  c->Brush()->SetStyle(bsClear);
  // The system menu font is the starting point and stays in force wherever the styler asks for
  // system fonts. Bar items then override just the text colour for the selected and hover states,
  // while a selected pop-up item has a whole font of its own.
  TFont f;
  GetMenuFont(f);
  if (D.Bar) {
    TRootItem* ri = D.S->RootItem();
    if (!ri->UseSystemFont()) f.Assign(*ri->Font());
    if ((D.State & odSelected) && ri->SelectedTextColor() != clNone) f.SetColor(ri->SelectedTextColor());
    else if ((D.State & odHotLight) && ri->HoverTextColor() != clNone) f.SetColor(ri->HoverTextColor());
  } else if (!(D.State & odSelected)) {
    if (!D.S->UseSystemFont()) f.Assign(*D.S->Font());
  } else if (!D.S->SelectedItem()->UseSystemFont()) {
    f.Assign(*D.S->SelectedItem()->Font());
  }
  if (D.Item->Default()) {
    TFontStyles s = f.Style();
    s.Include(fsBold);
    f.SetStyle(s);
  }
  // The font goes to the canvas before the disabled colours are set, because those are changed on
  // the canvas font and would be overwritten otherwise.
  c->SetFont(f);
  if (!D.Item->Enabled() && !(Format & DT_CALCRECT)) {
    if (!(D.State & odSelected)) {
      // Disabled text looks engraved: a highlight copy one pixel right and down goes first, then
      // the shadow-coloured text over it.
      TRect o{R.Left + 1, R.Top + 1, R.Right + 1, R.Bottom + 1};
      c->Font()->SetColor(clBtnHighlight);
      c->DrawText(Text, o, Format);
      c->Font()->SetColor(clBtnShadow);
    } else {
      // On a selected item the light copy is left out. Should the system's selection colour equal
      // the shadow colour, the text would vanish into it, so the highlight colour is used instead.
      c->Font()->SetColor(ColorToRGB(clHighlight) == ColorToRGB(clBtnShadow) ? clBtnHighlight : clBtnShadow);
    }
  }
  c->DrawText(Text, R, Format);
}

void DrawCheckGlyph(const TDrawCtx& D, const TRect& IconRect, const TRect& GlyphRect, const TRect& R) {
  bool radio = D.Item->RadioItem();
  bool sel = bool(D.State & odSelected);
  TSelectedItem* si = D.S->SelectedItem();
  TIconBar* ib = D.S->IconBar();
  // Each attribute is chosen from four: radio or check mark, and the selected item's set or the
  // icon bar's.
  TColor border = radio ? (sel ? si->RadioBorder() : ib->RadioBorder()) : (sel ? si->CheckBorder() : ib->CheckBorder());
  TGradientDirection dir = radio ? (sel ? si->RadioGradientDirection() : ib->RadioGradientDirection())
                                 : (sel ? si->CheckGradientDirection() : ib->CheckGradientDirection());
  TColor col = radio ? (sel ? si->RadioColor() : ib->RadioColor()) : (sel ? si->CheckColor() : ib->CheckColor());
  TColor colTo = radio ? (sel ? si->RadioColorTo() : ib->RadioColorTo()) : (sel ? si->CheckColorTo() : ib->CheckColorTo());
  // A disabled item gets the frame of the box but no fill.
  DrawFrameGradient(D.C, IconRect, !(D.State & odDisabled), border, dir, colTo, col);
  // The selection's border is drawn again here, on top of the box that was just painted.
  if (sel && si->BorderColor() != clNone) Frame(D.C, R, si->BorderColor());
  TBitmap* g = radio ? D.S->Glyphs()->Radio() : D.S->Glyphs()->Check();
  TColor old = D.C->Font()->Color();
  D.C->Font()->SetColor(clBtnText);
  DrawGlyph(D.C, GlyphRect.Left, GlyphRect.Top, g, D.C->Font()->Color());
  D.C->Font()->SetColor(old);
}

void DrawSubMenuArrow(const TDrawCtx& D, const TRect& R) {
  TBitmap* g = D.S->Glyphs()->SubMenu();
  Integer y = (R.Top + R.Bottom - 5) / 2;
  // A three-pixel-wide spot near the right edge that only fixes the centre of the arrow: for
  // R.Right = 100 it is 92..95, and the glyph is then centred on it in its real size.
  TRect a{R.Right - 8, y, R.Right - 5, y + 6};
  CentreRectInRect(a, g ? g->Width() : 0, g ? g->Height() : 0);
  TColor old = D.C->Font()->Color();
  D.C->Font()->SetColor(clBlack);
  DrawGlyph(D.C, a.Left, a.Top, g, clBlack);
  D.C->Font()->SetColor(old);
}

void DrawSeparator(const TDrawCtx& D, TRect R) {
  TSeparator* s = D.S->Separator();
  // The line starts beside the icon bar, leaving that column unbroken.
  R.Left += D.S->IconBar()->Size();
  Integer mid = R.Top + RectHeight(R) / 2;
  // Half the thickness is rounded down above the middle and up below, so the sum is always the
  // full width: 3 covers mid - 1 to mid + 2, and 1 covers the middle row alone.
  TRect line{R.Left, mid - s->Width() / 2, R.Right, mid + (s->Width() + 1) / 2};
  DrawLineGradient(D.C, line, s->Margin(), s->GradientWidth(), s->GradientType(), s->GradientDirection(), s->ColorTo(),
                   s->Color());
}

void DrawBarBackground(const TDrawCtx& D, const TRect& R) {
  TRootItem* ri = D.S->RootItem();
  // Without a root colour the bar keeps whatever is already painted there.
  if (ri->Color() == clNone) return;
  auto* form = dynamic_cast<TCustomForm*>(D.Menu->MenuWindow());
  if (!form) return;
  TRect bar = MenuBarRect(form);
  // The gradient is reckoned over the whole bar's width but the item's own height; the item then
  // paints its slice of it.
  TRect full{bar.Left, R.Top, bar.Right, R.Bottom};
  TRect clip = R;
  // The last item's slice reaches the bar's right edge: one gradient across the whole bar.
  TMenuItem* last = nullptr;
  for (Integer i = D.Menu->Items()->Count() - 1; i >= 0 && !last; --i)
    if (D.Menu->Items()->Items(i)->Visible()) last = D.Menu->Items()->Items(i);
  if (last == D.Item) clip.Right = full.Right;
  DrawGradientClipped(D.C, full, clip, ri->Color(), ri->ColorTo(), ri->GradientDirection());
}

// Draws selection, picture or check mark, arrow, caption and shortcut, in that order, so that the
// later ones lie on top. An unselected pop-up item gets no fill here, because AdvancedDrawItem has
// painted its background before.
void DrawItemBody(const TDrawCtx& D, TRect R) {
  TCustomSmMenuStyler* S = D.S;
  TMenuItem* it = D.Item;
  TIconBar* ib = S->IconBar();
  if (D.Bar) {
    TRootItem* ri = S->RootItem();
    if (D.State & odSelected) {
      DrawMirrorGradient(D.C, R, true, ri->SelectedBorderColor(), ri->SelectedGradientDirection(),
                         ri->SelectedColorMirrorTo(), ri->SelectedColorMirror(), ri->SelectedColorTo(),
                         ri->SelectedColor());
      // The bottom edge takes the pop-up's background colour, so that an opened bar item runs into
      // its pop-up. DrawPopupFrame opens the other side of that seam.
      if (it->Count() > 0) Line(D.C, R.Left, R.Bottom - 1, R.Right - 1, R.Bottom - 1, S->Background()->Color());
    } else if (D.State & odHotLight) {
      DrawMirrorGradient(D.C, R, true, ri->HoverBorderColor(), ri->HoverGradientDirection(), ri->HoverColorMirrorTo(),
                         ri->HoverColorMirror(), ri->HoverColorTo(), ri->HoverColor());
    } else {
      DrawBarBackground(D, R);
    }
  } else if (D.State & odSelected) {
    TSelectedItem* si = S->SelectedItem();
    DrawMirrorGradient(D.C, R, true, si->BorderColor(), si->GradientDirection(), si->ColorMirrorTo(), si->ColorMirror(),
                       si->ColorTo(), si->Color());
  }
  static const Cardinal kAlign[3] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  Cardinal format = kAlign[D.Bar ? 2 : 0] | DT_SINGLELINE | DT_EXPANDTABS;
  TRect iconRect{R.Left, R.Top + 1, R.Left + ib->Size(), R.Bottom - 1};
  // The box is the largest square that fits: an icon bar of 24 and a row of 22 leave 24 by 20, so
  // the side is 20, centred at 2..22 across.
  Integer s = std::min(RectWidth(iconRect), RectHeight(iconRect));
  CentreRectInRect(iconRect, s, s);
  TCustomImageList* il = it->GetImageList();
  // An index beyond the list counts as no image, and the item's own bitmap gets its turn.
  bool hasImage = il && it->ImageIndex() >= 0 && it->ImageIndex() < il->Count();
  bool hasBitmap = it->HasBitmap() && !hasImage;
  // The check glyph is drawn only where no picture takes its place; a checked item with a picture
  // shows its state by the framed box behind it.
  bool checkedPlain = it->Checked() && !D.Bar && !hasImage && !hasBitmap;
  TRect glyphRect = iconRect;
  if (hasImage || hasBitmap || checkedPlain) {
    bool sel = bool(D.State & odSelected);
    if (it->Checked()) {
      TSelectedItem* si = S->SelectedItem();
      DrawFrameGradient(D.C, iconRect, !(D.State & odDisabled), sel ? si->CheckBorder() : ib->CheckBorder(),
                        sel ? si->CheckGradientDirection() : ib->CheckGradientDirection(),
                        sel ? si->CheckColorTo() : ib->CheckColorTo(), sel ? si->CheckColor() : ib->CheckColor());
    }
    // On the bar there is no icon column to centre in, so the picture is moved to a fixed distance
    // from the item's left edge, keeping its width.
    auto toBarLeft = [&] {
      if (!D.Bar) return;
      Integer w = RectWidth(glyphRect);
      glyphRect.Left = R.Left + 6;
      glyphRect.Right = glyphRect.Left + w;
    };
    if (hasImage) {
      CentreRectInRect(glyphRect, il->Width(), il->Height());
      toBarLeft();
      il->Draw(D.C, glyphRect.Left, glyphRect.Top, it->ImageIndex(), it->Enabled());
    } else {
      CentreRectInRect(glyphRect, 16, 16);
      toBarLeft();
      if (checkedPlain) {
        DrawCheckGlyph(D, iconRect, glyphRect, R);
      } else {
        TBitmap* b = it->Bitmap();
        // This changes the item's own bitmap, not a copy, and the setting remains after drawing.
        b->SetTransparent(true);
        b->SetTransparentMode(tmAuto);
        D.C->Draw(glyphRect.Left, glyphRect.Top, b);
      }
    }
  }
  if (!D.Bar && it->Count() > 0) DrawSubMenuArrow(D, R);
  if (!D.Bar) R.Left += ib->Size() + 8;
  else if (hasImage || hasBitmap) R.Left += RectWidth(glyphRect);
  // Measuring shrinks R to the text, so the full box is kept for centring and for placing the
  // shortcut.
  TRect box = R;
  DrawItemText(D, it->Caption(), format | DT_CALCRECT | DT_NOCLIP, R);
  // The text is centred vertically by hand: a box of 22 and text of 14 move it down by 4.
  Integer dy = (RectHeight(box) - RectHeight(R)) / 2;
  R.Top += dy;
  R.Bottom += dy;
  if (D.Bar) {
    // Bar captions are centred by DT_CENTER, which needs the full width again and not the measured
    // one.
    R.Left = box.Left;
    R.Right = box.Right;
  }
  DrawItemText(D, it->Caption(), format, R);
  if (!D.Bar && it->ShortCut() != 0) {
    // The shortcut uses the space from the end of the caption to 10 pixels before the edge, on the
    // same rows, and is aligned to the right.
    R.Left = R.Right;
    R.Right = box.Right - 10;
    DrawItemText(D, ShortCutText(it->ShortCut()), DT_RIGHT, R);
  }
}

void DrawSideBarCaption(const TDrawCtx& D, const TRect& Band) {
  TSideBar* sb = D.S->SideBar();
  TCanvas* c = D.C;
  // The saved state is restored at the end, which takes back the clipping set below; a return
  // added in between would have to restore it too.
  c->SaveDC();
  auto rot = CreateMenuRotatedFont(sb->Font(), sb->Direction() == dUpToDown ? -90 : 90);
  c->SetFont(*rot);
  TSize ext = c->TextExtent(sb->Caption());
  // The extents are those of the unrotated text: cx runs along the band, cy across it.
  Integer cx = ext.cx, cy = ext.cy;
  // In the default rounding mode nearbyint sends halves to the even neighbour: size 24 with cy 14
  // gives 4.5 and so 4, cy 16 gives 3.5 and also 4.
  Integer x = Integer(std::nearbyint((sb->Size() - cy) / 2.0 - 0.5));
  TRect textRect = Band;
  textRect.Bottom += 1;
  Integer y;
  // Despite its name, this flag is true for text that runs from the bottom up.
  bool down = sb->Direction() == dDownToUp;
  if (sb->Alignment() == taCenter) {
    // The anchor of upward text is its lower end. With a band of 200 and text of 80 it is 140, and
    // the text runs up to 60.
    y = Integer(std::nearbyint((RectHeight(Band) + cx) / 2.0 - 0.5));
  } else if ((sb->Alignment() == taRightJustify) == down) {
    y = sb->CaptionOffset() + cx;
  } else {
    y = RectHeight(Band) - sb->CaptionOffset();
    // A picture at the bottom of the band pushes the caption up by its height.
    if (sb->Image()->Position() == bpBottomLeft || sb->Image()->Position() == bpBottomRight)
      y -= sb->Image()->HasImage() ? sb->Image()->Image()->Height() : 0;
  }
  // Downward text starts at its upper end and extends to the left of its anchor, so the point
  // moves up by the length and right by the text height. The centred example above then starts at
  // 60 and ends at 140.
  if (!down) {
    y -= cx;
    x += cy + 1;
  }
  x += Band.Left;
  y += Band.Top;
  c->IntersectClipRect(textRect.Left, textRect.Top, textRect.Right, textRect.Bottom);
  c->Brush()->SetStyle(bsClear);
  Integer d = sb->Depth();
  auto out = [&](Integer X, Integer Y, TColor Col) {
    c->Font()->SetColor(ColorToRGBValue(Col));
    c->TextOut(X, Y, sb->Caption());
  };
  // The highlight and shadow copies are offset by the depth in opposite directions and come first,
  // so that the caption itself covers them where they overlap.
  if (sb->HighlightColor() != clNone) out(x - d, y + d, sb->HighlightColor());
  if (sb->ShadowColor() != clNone) out(x + d, y - d, sb->ShadowColor());
  out(x, y, sb->Font()->Color());
  c->RestoreDC(-1);
}

void DrawSideBarBorder(const TDrawCtx& D, TRect Band) {
  TSideBar* sb = D.S->SideBar();
  if (sb->BorderColor() == clNone) return;
  // The band includes the splitter, which lies on its inner edge: right for side 0, left for side
  // 1. The border goes round the rest only.
  if (sb->Side() == 0) Band.Right -= sb->SplitterWidth();
  else if (sb->Side() == 1) Band.Left += sb->SplitterWidth();
  Frame(D.C, Band, sb->BorderColor());
}

void DrawSideBarSplitter(const TDrawCtx& D, const TRect& Band) {
  TSideBar* sb = D.S->SideBar();
  if (sb->SplitterColor() == clNone || sb->Side() >= 2) return;
  TRect s{Band.Left, Band.Top, Band.Left + sb->SplitterWidth(), Band.Bottom};
  // For side 0 the strip is shifted from the band's left edge to its right one.
  if (sb->Side() == 0) {
    Integer dx = RectWidth(Band) - sb->SplitterWidth();
    s.Left += dx;
    s.Right += dx;
  }
  DrawLineGradient(D.C, s, sb->SplitterMargin(), sb->SplitterGradientWidth(), sb->SplitterGradientType(), gdVertical,
                   sb->SplitterColorTo(), sb->SplitterColor());
}

// The frame of the pop-up window: the styler's border colour outside, the background colour
// inside, open towards the bar item a first-level pop-up hangs from.
void DrawPopupFrame(const TDrawCtx& D) {
  if (D.Bar) return;
  TWinControl* w = PopupWindowOf(D.Item);
  TCanvas* wc = PopupWindowCanvas(D.Item);
  // An item that isn't shown in a pop-up window has no frame to draw.
  if (!w || !wc) return;
  TRect frame{0, 0, w->Width(), w->Height()};
  TColor bg = D.S->Background()->Color();
  if (D.S->MenuBorderColor() != clNone) Frame(wc, frame, D.S->MenuBorderColor());
  TRect barItem;
  if (LevelOf(D.Item) == 1 && bg != clNone && GetMenuItemRect(D.Item->Parent(), barItem)) {
    TPoint o = w->ClientToScreen(TPoint{0, 0});
    TRect nc = w->NonClientInsets();
    // Turns the window's client origin into the left edge of the whole window, the zero point of
    // this canvas. A window at 100 under a bar item at 100..160 gets its opening from 1 up to, but
    // not including, 59.
    Integer left = o.X - nc.Left;
    if (barItem.Right - 1 > barItem.Left + 1)
      Line(wc, barItem.Left + 1 - left, 0, barItem.Right - 1 - left, 0, bg);
  }
  if (bg != clNone) Frame(wc, TRect{1, 1, frame.Right - 1, frame.Bottom - 1}, bg);
}

}  // namespace

// Bar items build their width from the picture and caption; pop-up items also need room for the
// icon bar, the arrow side and the side bar. The constants match offsets used in drawing, so
// changes here and there belong together.
void TSmMainMenu::MeasureItem(TMenuItem* Item, TCanvas* Canvas, Integer& Width, Integer& Height) {
  TCustomSmMenuStyler* S = FCurrentStyler;
  bool bar = IsBarItem(Item);
  bool band = SideBarShown(this, Item);
  if (bar) {
    Width = MenuBarItemWidth;
    Height = MenuBarHeight;
  }
  // A separator ends the measuring here, since it has neither picture nor text.
  if (Item->IsLine()) {
    Height = S->Separator()->Width() + 2;
    Width = -2;
    return;
  }
  if (!bar) Width = S->IconBar()->Size();
  TCustomImageList* il = Item->GetImageList();
  // In a pop-up an image list counts even for items without an index, so that rows with and
  // without an image get the same height. On the bar only a real index makes room.
  if (il && (Item->ImageIndex() >= 0 || !bar)) {
    if (!bar) Height = std::max(Height, il->Height());
    else Width = il->Width();
  } else if (Item->HasBitmap()) {
    if (bar) Width = 16;
    else Height = std::max(Height, 16);
  } else {
    // Cancels the 7 added with the text below, so a bar item without a picture is exactly as wide
    // as its caption: -7 + 40 + 7 = 40.
    if (bar) Width = -7;
    else Height -= 3;
  }
  if (!bar) {
    Width += 15;
    Height += 5;
  }
  std::string text = Item->Caption();
  if (Item->ShortCut() != 0) text += ShortCutText(Item->ShortCut());
  if (bar) {
    if (!S->RootItem()->UseSystemFont()) Canvas->SetFont(*S->RootItem()->Font());
  } else if (!S->UseSystemFont()) {
    Canvas->SetFont(*S->Font());
  } else if (!S->SelectedItem()->UseSystemFont()) {
    Canvas->SetFont(*S->SelectedItem()->Font());
  }
  TRect r{0, 0, 0, 0};
  Canvas->DrawText(text, r, DT_CALCRECT | DT_SINGLELINE);
  Width += RectWidth(r) + 7;
  if (!S->UseSystemFont()) Height = RectHeight(r) + 6;
  if (bar) return;
  if (Item->ShortCut() & 0x0200) Width += Canvas->TextWidth("Win+");
  // Only items of the first column make room for the side bar; later columns would widen the
  // pop-up for nothing.
  if (band && !BreakBefore(Item)) Width += S->SideBar()->Size() + S->SideBar()->SplitterWidth();
  // Rounds up to an even height: 21 becomes 22, and 22 stays.
  Height = ((Height + 1) / 2) * 2;
  // AdvancedDrawItem takes the same 17 off the right edge again.
  Width += 17;
}

// Paints a pop-up item from back to front: side bar, icon bar, background gradient, background
// picture, then the separator or item body, and the window frame last. Bar items skip straight to
// the body.
void TSmMainMenu::AdvancedDrawItem(TMenuItem* Item, TCanvas* Canvas, TRect Rect, TOwnerDrawState State) {
  TCustomSmMenuStyler* S = FCurrentStyler;
  TDrawCtx D{this, S, Item, Canvas, State, IsBarItem(Item)};
  TRect r = Rect;
  if (!D.Bar) r.Right -= 17;
  TSideBar* sb = S->SideBar();
  bool band = SideBarShown(this, Item) && !BreakBefore(Item);
  Integer bandW = sb->Size() + sb->SplitterWidth();
  // Leaves the band's width to the side bar. With r at 0..200 and a band of 30, the item keeps
  // 30..200 for side 0 and 0..170 for side 1.
  if (band) {
    r.Left += bandW;
    if (sb->Side() == 1) {
      r.Left -= bandW;
      r.Right -= bandW;
    }
  }
  if (!D.Bar) {
    // The pop-up's items together, in this canvas's coordinates (the item alone when it is not
    // shown in a pop-up window).
    TRect popup = Rect;
    bool any = false;
    TRect mine;
    if (Item->Parent() && GetMenuItemRect(Item, mine)) {
      for (Integer i = 0; i < Item->Parent()->Count(); ++i) {
        TRect ir;
        if (!Item->Parent()->Items(i)->Visible() || !GetMenuItemRect(Item->Parent()->Items(i), ir)) continue;
        // The first rectangle found replaces the starting value, which is in canvas coordinates
        // and must not be merged with these.
        if (!any) popup = ir;
        popup = TRect{std::min(popup.Left, ir.Left), std::min(popup.Top, ir.Top), std::max(popup.Right, ir.Right),
                      std::max(popup.Bottom, ir.Bottom)};
        any = true;
      }
      // To this canvas: the item's own rectangle is at Rect.
      Integer dx = Rect.Left - mine.Left, dy = Rect.Top - mine.Top;
      // Moves the union by the distance between the item's two positions: if its row is at 140
      // there and at 40 on the canvas, everything shifts by -100.
      popup = TRect{popup.Left + dx, popup.Top + dy, popup.Right + dx, popup.Bottom + dy};
    }
    popup.Right -= 17;
    // The first visible item paints the side bar for the whole height of the pop-up; the others
    // only keep clear of it.
    if (band && Item == FirstVisible(Item->Parent())) {
      TRect b = popup;
      // The side bar learns the pop-up's height before anything of it is drawn.
      sb->SetPopupHeight(RectHeight(b));
      if (sb->Side() == 0) b.Right = b.Left + bandW;
      else b.Left = b.Right - bandW;
      DrawBackground(Canvas, b, sb->Background(), true);
      if (sb->Image()->Color() != clNone) DrawBackground(Canvas, b, sb->Image(), true);
      DrawSideBarCaption(D, b);
      DrawSideBarBorder(D, b);
      DrawSideBarSplitter(D, b);
    }
    TIconBar* ib = S->IconBar();
    // Icon bar and background are reckoned over the whole pop-up and clipped to this row, so that
    // the rows join without a visible step.
    TRect iconRect{r.Left, popup.Top, r.Left + ib->Size(), popup.Bottom};
    DrawGradientClipped(Canvas, iconRect, r, ib->Color(), ib->ColorTo(), ib->GradientDirection());
    if (ib->SeparatorColor() != clNone)
      Line(Canvas, iconRect.Right - 1, iconRect.Top, iconRect.Right - 1, iconRect.Bottom, ib->SeparatorColor());
    TBackground* bg = S->Background();
    TRect bgRect = r;
    bgRect.Left = iconRect.Right;
    TRect full{iconRect.Right, popup.Top, r.Right, popup.Bottom};
    // With margins the row is first filled flat, and only the inner part gets the gradient and
    // picture. The margins apply to each row, not to the pop-up as a whole.
    if (bg->MarginX() > 0 || bg->MarginY() > 0) {
      FillIn(Canvas, bgRect, bg->Color());
      bgRect = TRect{bgRect.Left + bg->MarginX(), bgRect.Top + bg->MarginY(), bgRect.Right - bg->MarginX(),
                     bgRect.Bottom - bg->MarginY()};
    }
    DrawGradientClipped(Canvas, full, bgRect, bg->Color(), bg->ColorTo(), bg->GradientDirection());
    if (bg->HasImage()) {
      TBitmap* cache = S->BackgroundCache();
      // The picture is rendered once for the whole pop-up and reused by its rows. Size is the only
      // thing compared here.
      if (cache->Width() != RectWidth(popup) || cache->Height() != RectHeight(popup)) {
        cache->SetSize(RectWidth(popup), RectHeight(popup));
        DrawBackground(cache->Canvas(), TRect{0, 0, RectWidth(popup), RectHeight(popup)}, bg, false);
      }
      // Each row copies its own section, found by subtracting the pop-up's origin, so the picture
      // continues from row to row.
      Integer w = RectWidth(bgRect), h = RectHeight(bgRect);
      if (w > 0 && h > 0)
        Canvas->BitBlt(bgRect.Left, bgRect.Top, w, h, cache->Canvas(), bgRect.Left - popup.Left, bgRect.Top - popup.Top,
                       cmSrcCopy);
    }
  }
  if (Item->IsLine()) DrawSeparator(D, r);
  else DrawItemBody(D, r);
  DrawPopupFrame(D);
}

// ---------------------------------------------------------------------------------------------
// The component

namespace {

// The handlers as callable objects, so that the menu can tell its own draw handler.
struct TSmMeasureHandler {
  TSmMainMenu* Menu;
  // The cast is unchecked, so this handler may be attached to menu items only, as AttachOne does.
  void operator()(TObject* Sender, TCanvas* C, Integer& W, Integer& H) const {
    Menu->MeasureItem(static_cast<TMenuItem*>(Sender), C, W, H);
  }
};
struct TSmDrawHandler {
  TSmMainMenu* Menu;
  void operator()(TObject* Sender, TCanvas* C, TRect R, TOwnerDrawState S) const {
    Menu->AdvancedDrawItem(static_cast<TMenuItem*>(Sender), C, R, S);
  }
};

}  // namespace

void RefreshMenu(TMenu* Menu, bool Rebuild) {
  auto* sm = dynamic_cast<IStyledMenu*>(Menu);
  if (!sm || !sm->GetMenu()) return;
  // Other kinds of menu are passed over silently, and the items are updated only when Rebuild is
  // true.
  if (Rebuild) sm->UpdateItems();
}

TSmMainMenu::TSmMainMenu(TComponent* AOwner) : TMainMenu(AOwner) {
  SetOwnerDraw(true);
  // From here on FCurrentStyler is set, which measuring and drawing use without a null check.
  CreateInternalStyler();
}

TSmMainMenu::~TSmMainMenu() {
  // A styler of the same owner may be gone already when the owner frees both (its components
  // are freed without telling each other).
  bool stylerGone = FStylerSharesOwner && ComponentState().Contains(csDestroying);
  if (FMenuStyler && FMenuStyler != FInternalStyler && !stylerGone) {
    FMenuStyler->RemoveFreeNotification(this);
    // The styler may have been given to another menu since, so its link is cleared only while it
    // still points here.
    if (FMenuStyler->Menu() == this) FMenuStyler->SetMenu(nullptr);
  }
  // Both pointers are cleared before the internal styler is deleted: the deletion reports back to
  // Notification, which then finds no styler to replace.
  FMenuStyler = nullptr;
  FCurrentStyler = nullptr;
  delete FInternalStyler;
  FInternalStyler = nullptr;
}

std::string TSmMainMenu::GetVersion() {
  const Cardinal v = 0x02000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  return buf;
}

// The menu owns this default styler. FMenuStyler stays null meanwhile, which marks that none has
// been assigned.
void TSmMainMenu::CreateInternalStyler() {
  FMenuStyler = nullptr;
  FInternalStyler = new TSmMenuStyler(this);
  FCurrentStyler = FInternalStyler;
  FInternalStyler->SetName("InternalMenuStyler");
}

void TSmMainMenu::SetMenuStyler(TCustomSmMenuStyler* Value) {
  // Also covers null while the default styler is in use, so no second one is created.
  if (Value == FMenuStyler) return;
  if (FMenuStyler && FMenuStyler != FInternalStyler) FMenuStyler->RemoveFreeNotification(this);
  if (Value) {
    // While the internal styler is still loading it is kept; Loaded deletes it afterwards.
    if (FInternalStyler && !FInternalStyler->ComponentState().Contains(csLoading)) {
      delete FInternalStyler;
      FInternalStyler = nullptr;
    }
    FMenuStyler = Value;
    FCurrentStyler = Value;
    // Kept for the destructor, which can't ask a styler that may already have been freed.
    FStylerSharesOwner = Owner() && Value->Owner() == Owner();
    // Has Notification called when the styler is freed first, so no dangling pointer stays behind.
    Value->FreeNotification(this);
  } else {
    CreateInternalStyler();
  }
  FCurrentStyler->SetMenu(this);
  // Takes over the font's OnChange; a handler set there before is replaced.
  FCurrentStyler->Font()->OnChange = [this](TObject*) { FontChanged(); };
}

void TSmMainMenu::FontChanged() { RefreshMenu(this, false); }

void TSmMainMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMainMenu::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FInternalStyler) {
    FInternalStyler = nullptr;
    if (FCurrentStyler == AComponent) FCurrentStyler = nullptr;
  }
  if (AComponent == FMenuStyler && FMenuStyler) {
    bool ownedHere = FMenuStyler->Owner() == this;
    FMenuStyler = nullptr;
    FCurrentStyler = nullptr;
    // A lost styler is replaced by a default one so that drawing still has one, but not while the
    // menu is being destroyed or when the styler belonged to the menu itself.
    if (!ComponentState().Contains(csDestroying) && !ownedHere) CreateInternalStyler();
  }
}

void TSmMainMenu::Loaded() {
  TMainMenu::Loaded();
  SetOwnerDraw(true);
  // Must follow the inherited Loaded: AttachOne does nothing as long as csLoading is set, so items
  // read from the form get their handlers here.
  AttachItemHandlers(nullptr, true);
  if (FInternalStyler && FInternalStyler != FCurrentStyler) {
    delete FInternalStyler;
    FInternalStyler = nullptr;
  }
  if (Items()->Count() > 0) {
    Items()->Items(0)->SetVisible(false);
    Items()->Items(0)->SetVisible(true);
  }
  RefreshMenu(this, false);
}

void TSmMainMenu::MenuChanged(TObject* Sender, TMenuItem* Source, bool Rebuild) {
  // During an update the changed item gets its handlers, or the whole tree if no source is given.
  // Outside an update nothing is attached here, so code that adds items should do so between
  // BeginUpdate and EndUpdate.
  if (FUpdating) AttachItemHandlers(Source, Source == nullptr);
  else RefreshMenu(this, false);
  (void)Rebuild;
  TMainMenu::MenuChanged(Sender, Source, true);
}

void TSmMainMenu::BeginUpdate() {
  FUpdating = true;
  ++FUpdateCount;
}

void TSmMainMenu::EndUpdate() {
  // Updates may be nested: after two BeginUpdate calls the first EndUpdate only lowers the count
  // to 1, and the second does the work. A surplus call can't push the count below 0.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) {
    AttachItemHandlers(nullptr, true);
    if (Form()) DrawMenuBar(Form());
    // Cleared last, so changes reported during the attaching above still count as part of the
    // update.
    FUpdating = false;
  }
}

void TSmMainMenu::AttachOne(TMenuItem* Item, bool KeepOwn) {
  if (ComponentState().Contains(csLoading)) return;
  // An item that already has this menu's draw handler is left alone; one belonging to another menu
  // doesn't match and goes on to the tests below.
  if (auto* d = Item->OnAdvancedDrawItem.target<TSmDrawHandler>(); d && d->Menu == this) return;
  if (!Item->OnMeasureItem || !KeepOwn) Item->OnMeasureItem = TSmMeasureHandler{this};
  // With KeepOwn, either kind of draw handler set by the program is enough to keep the menu's own
  // away. Without it, both handlers are replaced.
  if ((!Item->OnAdvancedDrawItem && !Item->OnDrawItem) || !KeepOwn) Item->OnAdvancedDrawItem = TSmDrawHandler{this};
}

void TSmMainMenu::AttachItemHandlers(TMenuItem* Item, bool Recursive, bool KeepOwn) {
  // A given item is handled alone; its sub-items are not visited, whatever Recursive says.
  if (Item) {
    AttachOne(Item, KeepOwn);
    return;
  }
  // Held in a std::function because the lambda has to call itself for the sub-menus.
  std::function<void(TMenuItem*)> walk = [&](TMenuItem* p) {
    for (Integer i = 0; i < p->Count(); ++i) {
      TMenuItem* c = p->Items(i);
      AttachOne(c, KeepOwn);
      if (Recursive && c->Count() > 0) walk(c);
    }
  };
  walk(Items());
}
