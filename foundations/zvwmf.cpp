// The playback of Windows metafile (WMF) records.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zvmetafileplayer.h"

namespace zvmeta {

// Plays the records in file order against the shared state S, so a drawing record sees the
// settings, position and selected objects left by the records ahead of it. A record starts with
// its size in 16-bit words and a function number, which puts its parameters at byte 6. Rectangle
// records store bottom, right, top, left, so the reads below run from high offsets to low to pass
// left, top, right, bottom.
void TPlayer::PlayWmf(const TBytes& d, size_t o, Word objects) {
  // Done before the first record, because later records select and delete objects by index.
  SetObjectCount(objects);
  o += 18;  // the header of nine words
  while (d.Has(o, 6)) {
    Cardinal words = d.U32(o);
    Word fn = d.U16(o + 4);
    // A size under 3 words cannot cover the record's own 6 bytes, and a size of 0 would hold the
    // loop at the same offset. A record that runs past the data also ends playback.
    if (words < 3 || !d.Has(o, size_t(words) * 2)) break;
    TBytes r = d.Sub(o, size_t(words) * 2);
    // Advances before the switch, so a case can leave early with break and the loop still goes on
    // with the next record.
    o += size_t(words) * 2;
    auto pt = [&](size_t off) { return TGpPointF{float(r.I16(off + 2)), float(r.I16(off))}; };  // y, x order
    switch (fn) {
      // The end record stops playback even when more bytes follow.
      case 0x0000: return;
      case 0x0201: S.BkColor = TColor(r.U32(6) & 0xFFFFFF); break;
      case 0x0102: S.BkMode = r.U16(6); break;
      case 0x0103: S.MapMode = r.U16(6); break;
      case 0x0106: S.PolyFill = r.U16(6); break;
      case 0x012E: S.TextAlign = r.U16(6); break;
      case 0x0209: S.TextColor = TColor(r.U32(6) & 0xFFFFFF); break;
      case 0x020B: S.WinOrgY = r.I16(6); S.WinOrgX = r.I16(8); break;
      case 0x020C: S.WinExtY = r.I16(6); S.WinExtX = r.I16(8); S.HasWindowExt = true; break;
      case 0x020F: S.WinOrgY += r.I16(6); S.WinOrgX += r.I16(8); break;            // OffsetWindowOrg
      // Each axis stores its denominator ahead of its numerator, so the word at 8 is passed before
      // the one at 6.
      case 0x0410:                                                               // ScaleWindowExt
        S.WinExtY = Scaled(S.WinExtY, r.I16(8), r.I16(6));
        S.WinExtX = Scaled(S.WinExtX, r.I16(12), r.I16(10));
        break;
      case 0x0416: IntersectClip(r.I16(12), r.I16(10), r.I16(8), r.I16(6)); break;  // IntersectClipRect
      case 0x061D: PatBlt(r.I16(16), r.I16(14), r.I16(12), r.I16(10)); break;       // PatBlt
      case 0x0214: { auto p = pt(6); MoveTo(p.X, p.Y); break; }
      // Draws from the current position before moving it, so that consecutive line records join
      // up.
      case 0x0213: {
        auto p = pt(6);
        Lines({TGpPointF{float(S.Pos.X), float(S.Pos.Y)}, p}, false, false);
        S.Pos = TZVDPoint{p.X, p.Y};
        break;
      }
      case 0x041B: Rect(r.I16(12), r.I16(10), r.I16(8), r.I16(6), 0); break;
      case 0x0418: Rect(r.I16(12), r.I16(10), r.I16(8), r.I16(6), 1); break;
      // The corner height and width come first here, which shifts the rectangle 4 bytes further
      // than in the two cases above.
      case 0x061C: Rect(r.I16(16), r.I16(14), r.I16(12), r.I16(10), 2, r.I16(8), r.I16(6)); break;
      // Stored as end point, start point, box; passed as box, start, end. Shape 0 is an arc, 1 a
      // pie and 2 a chord.
      case 0x0817: case 0x081A: case 0x0830:
        ArcShape(fn == 0x0817 ? 0 : fn == 0x081A ? 1 : 2, r.I16(20), r.I16(18), r.I16(16), r.I16(14), r.I16(12),
                 r.I16(10), r.I16(8), r.I16(6));
        break;
      // These points hold x before y, so pt does not fit. A count larger than the record is cut at
      // the record's end, and a negative count gives no points.
      case 0x0324: case 0x0325: {
        Integer n = r.I16(6);
        std::vector<TGpPointF> pts;
        for (Integer i = 0; i < n && r.Has(8 + size_t(i) * 4, 4); ++i)
          pts.push_back(TGpPointF{float(r.I16(8 + i * 4)), float(r.I16(10 + i * 4))});
        Lines(pts, fn == 0x0324, true);
        break;
      }
      case 0x0538: {
        Word np = r.U16(6);
        // The points of all polygons follow the count list without gaps, and po runs on from one
        // polygon to the next. With two polygons of 4 and 3 points, the first starts at 8 + 4 = 12
        // and the second at 12 + 16 = 28.
        size_t po = 8 + size_t(np) * 2;
        std::vector<std::vector<TGpPointF>> polys;
        for (Word k = 0; k < np && r.Has(8 + size_t(k) * 2, 2); ++k) {
          Word n = r.U16(8 + size_t(k) * 2);
          std::vector<TGpPointF> pts;
          for (Word i = 0; i < n && r.Has(po, 4); ++i, po += 4) pts.push_back(TGpPointF{float(r.I16(po)), float(r.I16(po + 2))});
          polys.push_back(std::move(pts));
        }
        PolyPolygon(polys);
        break;
      }
      case 0x041F: SetPixel(r.I16(12), r.I16(10), TColor(r.U32(6) & 0xFFFFFF)); break;
      case 0x0521: {
        Integer n = std::max<Integer>(0, r.I16(6));
        // The string is padded to an even length, and y and x come after it. For 5 characters the
        // padded length is 6, so y is at 14 and x at 16.
        size_t so = 8, after = so + ((size_t(n) + 1) & ~size_t(1));
        if (!r.Has(so, size_t(n)) || !r.Has(after, 4)) break;
        std::string bytes(reinterpret_cast<const char*>(r.P + so), size_t(n));
        Text(r.I16(after + 2), r.I16(after), AnsiText(bytes, S.Font.Charset), nullptr);
        break;
      }
      case 0x0A32: {
        double y = r.I16(6), x = r.I16(8);
        Integer n = std::max<Integer>(0, r.I16(10));
        Word opts = r.U16(12);
        size_t so = 14;
        TGpRectF rc;
        // Either flag bit puts a rectangle ahead of the string, which then starts at 22 instead of
        // 14. The edges become a width and height, so left 10 and right 60 give 50. Only bit 2
        // hands the rectangle on to Text.
        bool hasRect = (opts & 6) != 0;
        if (hasRect) {
          rc = TGpRectF{float(r.I16(14)), float(r.I16(16)), float(r.I16(18) - r.I16(14)), float(r.I16(20) - r.I16(16))};
          so = 22;
        }
        if (!r.Has(so, size_t(n))) break;
        std::string bytes(reinterpret_cast<const char*>(r.P + so), size_t(n));
        Text(x, y, AnsiText(bytes, S.Font.Charset), hasRect && (opts & 2) ? &rc : nullptr);
        break;
      }
      case 0x02FA: {
        TGdiObject p;
        p.Kind = TGdiObject::okPen;
        p.PenStyle = r.U16(6);
        p.PenWidth = r.I16(8);
        p.Color = TColor(r.U32(12) & 0xFFFFFF);
        AddWmfObject(p);
        break;
      }
      case 0x02FC: {
        TGdiObject b;
        b.Kind = TGdiObject::okBrush;
        b.BrushStyle = r.U16(6);
        b.Color = TColor(r.U32(8) & 0xFFFFFF);
        b.Hatch = r.U16(12);
        if (b.BrushStyle > 2) { b.BrushStyle = 0; b.Color = 0x808080; }  // patterns drawn as grey
        AddWmfObject(b);
        break;
      }
      case 0x02FB: {
        TGdiObject f;
        f.Kind = TGdiObject::okFont;
        f.Height = r.I16(6);
        f.Escapement = r.I16(10);
        f.Weight = r.I16(14);
        f.Italic = r.Has(16, 1) && r.P[16];
        f.Underline = r.Has(17, 1) && r.P[17];
        f.StrikeOut = r.Has(18, 1) && r.P[18];
        f.Charset = r.Has(19, 1) ? r.P[19] : 0;
        std::string face;
        // A name that fills all 32 bytes has no ending zero, so the loop also stops at the field's
        // end or the record's end. Charset must be set by now, because AnsiText converts the name
        // with it.
        for (size_t i = 24; i < 56 && r.Has(i, 1) && r.P[i]; ++i) face += char(r.P[i]);
        f.Face = AnsiText(face, f.Charset);
        AddWmfObject(f);
        break;
      }
      // Objects of these kinds are not drawn with, but they still take an index; without the
      // placeholder, later select and delete records would reach the wrong object.
      case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF: {
        TGdiObject other;
        other.Kind = TGdiObject::okOther;
        AddWmfObject(other);
        break;
      }
      case 0x012D: Select(r.U16(6)); break;
      case 0x01F0: {
        Word i = r.U16(6);
        // Resets the slot instead of erasing it, so the other objects keep their indices.
        if (i < Objects.size()) Objects[i] = TGdiObject{};
        break;
      }
      case 0x001E: Save(); break;
      case 0x0127: Restore(r.I16(6)); break;
      case 0x0F43: {  // StretchDIB
        TBytes dib = r.Sub(28, r.N - 28);
        // The pixel data begins where the header bytes end, so a header of unknown or excessive
        // length skips the image.
        size_t hb = DibHeaderBytes(dib);
        if (!hb || hb > dib.N) break;
        auto bmp = DecodeDib(dib, dib.Sub(hb, dib.N - hb));
        if (bmp) {
          // With a bitmap of 100 rows, sy 10 and sh 30, the source starts at row 100 - 10 - 30 =
          // 60 from the top.
          double sh = r.I16(12), sw = r.I16(14), sy = r.I16(16), sx = r.I16(18);
          double dh = r.I16(20), dw = r.I16(22), dy = r.I16(24), dx = r.I16(26);
          // Source rows are counted from the bottom in a DIB.
          Image(bmp.get(), dx, dy, dw, dh, sx, bmp->Height() - sy - sh, sw, sh);
        }
        break;
      }
      case 0x0B41: case 0x0940: {  // DIBStretchBlt, DIBBitBlt
        bool stretch = fn == 0x0B41;
        size_t dibOff = stretch ? 26 : 22;
        double sy, sx, sh, sw, dy, dx, dh, dw;
        if (stretch) {
          sh = r.I16(10); sw = r.I16(12); sy = r.I16(14); sx = r.I16(16);
          dh = r.I16(18); dw = r.I16(20); dy = r.I16(22); dx = r.I16(24);
        } else {
          // This form has one size for source and destination, hence the shorter record and the
          // bitmap at 22 instead of 26.
          sy = r.I16(10); sx = r.I16(12); dh = sh = r.I16(14); dw = sw = r.I16(16);
          dy = r.I16(18); dx = r.I16(20);
        }
        if (r.N < dibOff + 40) {  // the form without a bitmap fills with the brush
          PatBlt(dx, dy, dw, dh);
          break;
        }
        TBytes dib = r.Sub(dibOff, r.N - dibOff);
        size_t hb = DibHeaderBytes(dib);
        if (!hb || hb > dib.N) break;
        auto bmp = DecodeDib(dib, dib.Sub(hb, dib.N - hb));
        // Unlike in the StretchDIB case, the source y is passed on unchanged.
        if (bmp) Image(bmp.get(), dx, dy, dw, dh, sx, sy, sw, sh);
        break;
      }
      default: break;
    }
  }
}

}  // namespace zvmeta
