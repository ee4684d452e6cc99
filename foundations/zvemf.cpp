// The playback of enhanced metafile (EMF) records.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zvmetafileplayer.h"

namespace zvmeta {

// Plays the records in file order. Each starts with its type and its size in bytes, and offsets in
// the cases count from the record's start, so fields begin at 8. State records change S, object
// records fill the handle table, and drawing records use both.
void TPlayer::PlayEmf(const TBytes& d) {
  // The table must have its size before any record creates, selects or deletes an object by
  // handle.
  SetObjectCount(H.EmfHandles);
  size_t o = 0;
  Cardinal count = 0;
  // The count puts an upper bound on the loop, whatever the data holds.
  while (d.Has(o, 8) && count++ < 50000000u) {
    Cardinal type = d.U32(o), size = d.U32(o + 4);
    // A size below 8 could not hold the record's own header, and 0 would never move on. Playback
    // ends at the first record that is misaligned or runs past the data.
    if (size < 8 || (size & 3) || !d.Has(o, size)) break;
    TBytes r = d.Sub(o, size);
    // Moved on before the switch, so a break in any case, early or not, leads to the next record.
    o += size;
    auto P32 = [&](size_t off) { return TGpPointF{float(r.I32(off)), float(r.I32(off + 4))}; };
    // Points take 4 bytes in the 16-bit records and 8 in the others. A count larger than the
    // record can hold gives just the points that are present.
    auto points = [&](size_t off, Cardinal n, bool p16) {
      std::vector<TGpPointF> pts;
      size_t es = p16 ? 4 : 8;
      for (Cardinal i = 0; i < n && r.Has(off + i * es, es); ++i)
        pts.push_back(p16 ? TGpPointF{float(r.I16(off + i * es)), float(r.I16(off + i * es + 2))} : P32(off + i * es));
      return pts;
    };
    switch (type) {
      case 14: return;  // EOF
      // Here and in the next records a bounds rectangle fills 8 to 23, the count stands at 24 and
      // the points start at 28. The second type number of each pair is the 16-bit form.
      case 2: case 85: Bezier(points(28, r.U32(24), type == 85), false); break;
      case 5: case 88: Bezier(points(28, r.U32(24), type == 88), true); break;
      case 3: case 86: Lines(points(28, r.U32(24), type == 86), true, true); break;
      case 4: case 87: Lines(points(28, r.U32(24), type == 87), false, false); break;
      case 6: case 89: {
        auto pts = points(28, r.U32(24), type == 89);
        // The line starts at the current position, so that point goes in front. If the record has
        // no points, it is the only one and the position stays as it was.
        pts.insert(pts.begin(), TGpPointF{float(S.Pos.X), float(S.Pos.Y)});
        Lines(pts, false, false);
        if (!pts.empty()) S.Pos = TZVDPoint{pts.back().X, pts.back().Y};
        break;
      }
      case 7: case 8: case 90: case 91: {
        bool p16 = type >= 90;
        Cardinal np = r.U32(24), total = r.U32(28);
        // The counts must lie within the record; figures are kept only while points remain,
        // so a huge count of empty figures costs nothing.
        if (r.N < 32 || np > (r.N - 32) / 4) break;
        // One count per figure comes first, then the points of all figures in a row. With two
        // figures of 3 and 4 points, the points start at 40, the first figure takes indices 0 to 2
        // and the second 3 to 6.
        size_t po = 32 + size_t(np) * 4;
        auto all = points(po, total, p16);
        std::vector<std::vector<TGpPointF>> polys;
        size_t k = 0;
        for (Cardinal i = 0; i < np && k < all.size(); ++i) {
          Cardinal n = r.U32(32 + size_t(i) * 4);
          std::vector<TGpPointF> p;
          for (Cardinal j = 0; j < n && k < all.size(); ++j) p.push_back(all[k++]);
          if (!p.empty()) polys.push_back(std::move(p));
        }
        // Polygons go over together, as the fill mode decides across figures what is a hole;
        // polylines are independent of each other.
        if (type == 8 || type == 91) PolyPolygon(polys);
        else
          for (auto& p : polys) Lines(p, false, false);
        break;
      }
      case 9: S.WinExtX = r.I32(8); S.WinExtY = r.I32(12); S.HasWindowExt = true; break;
      case 10: S.WinOrgX = r.I32(8); S.WinOrgY = r.I32(12); break;
      case 11: S.VpExtX = r.I32(8); S.VpExtY = r.I32(12); break;
      case 12: S.VpOrgX = r.I32(8); S.VpOrgY = r.I32(12); break;
      case 15: SetPixel(r.I32(8), r.I32(12), TColor(r.U32(16) & 0xFFFFFF)); break;
      case 30: IntersectClip(r.I32(8), r.I32(12), r.I32(16), r.I32(20)); break;
      case 31:
        // The record holds numerator and denominator for x at 8 and 12, then for y at 16 and 20.
        S.VpExtX = Scaled(S.VpExtX, r.I32(8), r.I32(12));
        S.VpExtY = Scaled(S.VpExtY, r.I32(16), r.I32(20));
        break;
      case 32:
        S.WinExtX = Scaled(S.WinExtX, r.I32(8), r.I32(12));
        S.WinExtY = Scaled(S.WinExtY, r.I32(16), r.I32(20));
        break;
      // In GDI 1 is counterclockwise and 2 clockwise.
      case 57: S.Clockwise = r.U32(8) == 2; break;
      case 17: S.MapMode = r.I32(8); break;
      case 18: S.BkMode = r.I32(8); break;
      case 19: S.PolyFill = r.I32(8); break;
      case 22: S.TextAlign = r.I32(8); break;
      case 24: S.TextColor = TColor(r.U32(8) & 0xFFFFFF); break;
      case 25: S.BkColor = TColor(r.U32(8) & 0xFFFFFF); break;
      case 27: MoveTo(r.I32(8), r.I32(12)); break;
      // Rec is the path being recorded and Done the finished one. A new bracket discards the old
      // result at once, and EndPath moves Rec to Done, which leaves Rec empty.
      case 59: Done.reset(); Rec = std::make_unique<TGpPath>(); break;  // BeginPath
      case 60: if (Rec) Done = std::move(Rec); break;                    // EndPath
      case 61: if (Rec) Rec->CloseFigure(); break;                       // CloseFigure
      case 62: UsePath(true, false); break;                              // FillPath
      case 63: UsePath(true, true); break;                               // StrokeAndFillPath
      case 64: UsePath(false, true); break;                              // StrokePath
      case 67: case 68: Rec.reset(); Done.reset(); break;                // SelectClipPath, AbortPath
      case 33: Save(); break;
      case 34: Restore(r.I32(8)); break;
      case 35: S.World = TGpMatrix{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)}; break;
      case 36: {
        TGpMatrix m{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
        // Mode 1 resets to the identity and ignores the matrix, 2 puts the record's matrix on the
        // left of the product, 3 on the right, and 4 replaces the current one. The order matters:
        // scaling before a shift differs from scaling after it.
        switch (r.U32(32)) {
          case 1: S.World = TGpMatrix{}; break;
          case 2: S.World = Mul(m, S.World); break;
          case 3: S.World = Mul(S.World, m); break;
          case 4: S.World = m; break;
          default: break;
        }
        break;
      }
      case 37: Select(r.U32(8)); break;
      case 40: {
        Cardinal i = r.U32(8);
        // The slot is emptied but not removed, so other handles keep their index. GDI stock
        // handles have the top bit set and fall outside the table.
        if (i < Objects.size()) Objects[i] = TGdiObject{};
        break;
      }
      case 38: {
        TGdiObject p;
        p.Kind = TGdiObject::okPen;
        p.PenStyle = r.U32(12);
        // The width is stored as a point whose y, at 20, is not used, so the colour follows at 24.
        p.PenWidth = r.I32(16);
        p.Color = TColor(r.U32(24) & 0xFFFFFF);
        SetEmfObject(r.U32(8), p);
        break;
      }
      case 95: {
        TGdiObject p;
        p.Kind = TGdiObject::okPen;
        // The fields from 12 to 27 locate a pattern bitmap and are not read.
        p.PenStyle = r.U32(28);
        p.PenWidth = r.U32(32);
        p.Color = TColor(r.U32(40) & 0xFFFFFF);
        // The low four bits are the line style and 5 is the null pen. The other bits are kept, so
        // 0x10200 becomes 0x10205.
        if (r.U32(36) == 1) p.PenStyle = (p.PenStyle & ~0x0Fu) | 5;  // a null brush draws nothing
        if ((p.PenStyle & 0x0F0000) == 0x010000) p.PenStyle |= 0x10000;  // geometric: width scales
        SetEmfObject(r.U32(8), p);
        break;
      }
      case 39: {
        TGdiObject b;
        b.Kind = TGdiObject::okBrush;
        b.BrushStyle = r.U32(12);
        b.Color = TColor(r.U32(16) & 0xFFFFFF);
        b.Hatch = r.U32(20);
        // Styles 0, 1 and 2 are solid, null and hatched. Pattern brushes lie above and are drawn
        // as solid mid-grey.
        if (b.BrushStyle > 2) { b.BrushStyle = 0; b.Color = 0x808080; }
        SetEmfObject(r.U32(8), b);
        break;
      }
      case 82: {
        TGdiObject f;
        f.Kind = TGdiObject::okFont;
        // The font description starts at 12, so its height is there; its width at 16 and
        // orientation at 24 are not read.
        f.Height = r.I32(12);
        f.Escapement = r.I32(20);
        f.Weight = r.I32(28);
        f.Italic = r.Has(32, 1) && r.P[32];
        f.Underline = r.Has(33, 1) && r.P[33];
        f.StrikeOut = r.Has(34, 1) && r.P[34];
        f.Charset = r.Has(35, 1) ? r.P[35] : 0;
        // The face name has at most 32 units and ends earlier at a NUL or at the end of the
        // record.
        for (size_t i = 0; i < 32 && r.Has(40 + i * 2, 2); ++i) {
          char16_t c = char16_t(r.U16(40 + i * 2));
          if (!c) break;
          f.Face += c;
        }
        SetEmfObject(r.U32(8), f);
        break;
      }
      // Types 42, 43 and 44 are ellipse, rectangle and rounded rectangle; the last also carries
      // its corner width and height at 24 and 28.
      case 42: Rect(r.I32(8), r.I32(12), r.I32(16), r.I32(20), 1); break;
      case 43: Rect(r.I32(8), r.I32(12), r.I32(16), r.I32(20), 0); break;
      case 44: Rect(r.I32(8), r.I32(12), r.I32(16), r.I32(20), 2, r.I32(24), r.I32(28)); break;
      case 45: case 46: case 47: case 55:
        // Type 47 is a pie and 46 a chord. After the bounding box come the two points that set
        // where the curve starts and ends.
        ArcShape(type == 47 ? 1 : type == 46 ? 2 : 0, r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28),
                 r.I32(32), r.I32(36));
        break;
      case 54: {
        TGpPointF p = P32(8);
        Lines({TGpPointF{float(S.Pos.X), float(S.Pos.Y)}, p}, false, false);
        S.Pos = TZVDPoint{p.X, p.Y};
        break;
      }
      case 83: case 84: {
        double x = r.I32(36), y = r.I32(40);
        Cardinal n = r.U32(44), off = r.U32(48), opts = r.U32(52);
        // The subtraction is done in double because the difference of two 32-bit coordinates can
        // overflow: 2000000000 less -2000000000 is 4000000000.
        TGpRectF rc{float(r.I32(56)), float(r.I32(60)), float(double(r.I32(64)) - r.I32(56)), float(double(r.I32(68)) - r.I32(60))};
        std::u16string text;
        // Type 84 holds UTF-16 and is cut at the end of the record. Type 83 holds bytes in the
        // font's charset and gives no text unless all n lie within the record.
        if (type == 84) {
          for (Cardinal i = 0; i < n && r.Has(off + size_t(i) * 2, 2); ++i) text += char16_t(r.U16(off + size_t(i) * 2));
        } else if (r.Has(off, n)) {
          text = AnsiText(std::string(reinterpret_cast<const char*>(r.P + off), n), S.Font.Charset);
        }
        // Option 2 is GDI's opaque flag; without it the rectangle is not passed on.
        Text(x, y, text, (opts & 2) ? &rc : nullptr);
        break;
      }
      case 76: case 77: {  // BitBlt, StretchBlt
        double dx = r.I32(24), dy = r.I32(28), dw = r.I32(32), dh = r.I32(36);
        double sx = r.I32(44), sy = r.I32(48);
        Cardinal offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
        // Without a source bitmap the record is a plain pattern fill of the target.
        if (cbBmi == 0) {
          PatBlt(dx, dy, dw, dh);
          break;
        }
        // BitBlt does not scale, so its source size is the target size; StretchBlt carries its own
        // at 100 and 104.
        double sw = type == 77 ? r.I32(100) : dw, sh = type == 77 ? r.I32(104) : dh;
        auto bmp = DecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits));
        Image(bmp.get(), dx, dy, dw, dh, sx, sy, sw, sh);
        break;
      }
      case 81: {  // StretchDIBits
        double dx = r.I32(24), dy = r.I32(28), sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
        Cardinal offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
        double dw = r.I32(72), dh = r.I32(76);
        auto bmp = DecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits));
        // The record counts the source y from the bottom of the bitmap, and Image is given it from
        // the top: with height 100, sy 10 and sh 30 the top row is 60. The null check is needed
        // because the height is read here.
        if (bmp) Image(bmp.get(), dx, dy, dw, dh, sx, bmp->Height() - sy - sh, sw, sh);
        break;
      }
      default: break;
    }
  }
}

}  // namespace zvmeta
