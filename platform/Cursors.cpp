/*
 * Maps cursor identifiers to numeric handles, and handles to Qt cursor objects. Standard shapes
 * are built on first request, while bitmap cursors are built at once under a new handle. An
 * identifier is resolved through the application's table first, then through the standard shapes,
 * and the resulting handle leads to the QCursor. Registering a handle hands it over to the table,
 * which destroys it when another takes its place.
 */
#include "WinApi.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "GraphicsPrivate.h"
#include "ControlsPrivate.h"

using namespace zvctl;

// ---------------------------------------------------------------------------------------------
// Cursors.

namespace {

std::map<HCURSOR, QCursor> gCursorObjects;
std::map<TCursor, HCURSOR> gCursorTable;  // Screen->Cursors
// Incremented before use, so created cursors start at 0x101 and can't collide with the standard
// handles; the destroy checks rely on this boundary.
HCURSOR gNextCursor = 0x100;

Qt::CursorShape StandardShape(TCursor Id) {
  switch (Id) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragCopyCursor;
    case crNoDrop: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crMultiDrag: return Qt::DragCopyCursor;
    case crSQLWait: return Qt::WaitCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

HCURSOR LoadStandardCursor(TCursor Id) {
  // Out-of-range identifiers become the arrow, so 5 or -30 yields handle 2. An unassigned one
  // within the range, such as -5, keeps its own handle 5 but still gets the arrow shape.
  if (Id > 0 || Id < crSizeAll) Id = crArrow;
  if (Id == crDefault) Id = crArrow;
  HCURSOR h = HCURSOR(-Id);  // 1..22: the standard cursors
  if (!gCursorObjects.count(h)) gCursorObjects[h] = QCursor(StandardShape(Id));
  return h;
}

namespace zvwin {

HCURSOR CursorForId(TCursor Id) {
  auto it = gCursorTable.find(Id);
  // A table entry can outlive its cursor, since DestroyCursor leaves the table alone; such an
  // entry falls back to the standard cursor.
  if (it != gCursorTable.end() && gCursorObjects.count(it->second)) return it->second;
  return LoadStandardCursor(Id);
}

void SetCursorForId(TCursor Id, HCURSOR Cursor) {
  auto it = gCursorTable.find(Id);
  // Storing the same handle again must not destroy it, hence the comparison.
  if (it != gCursorTable.end() && it->second != Cursor && it->second > 0x100) DestroyCursor(it->second);
  if (Cursor == 0) {
    gCursorTable.erase(Id);
  } else {
    gCursorTable[Id] = Cursor;
  }
}

// The pointer stays valid until that handle is destroyed; adding other cursors doesn't move map
// elements.
const QCursor* CursorObject(HCURSOR H) {
  auto it = gCursorObjects.find(H);
  return it == gCursorObjects.end() ? nullptr : &it->second;
}

}  // namespace zvwin

HCURSOR CreateCursorFromBitmap(const TBitmap* Image, Integer HotX, Integer HotY) {
  if (!Image || Image->Empty()) return 0;
  // A QPixmap needs the GUI application to exist first.
  zvwin::EnsureGuiApplication();
  bool alpha = Image->PixelFormat() == pf32bit && Image->AlphaFormat() != afIgnored;
  QImage img = zvgfx::BitmapToImage(*Image, alpha);
  HCURSOR h = ++gNextCursor;
  gCursorObjects[h] = QCursor(QPixmap::fromImage(img), HotX, HotY);
  return h;
}

HCURSOR CreateCursorFromMask(const TBitmap* Color, const TBitmap* Mask, Integer HotX, Integer HotY) {
  if (!Color || !Mask || Color->Empty()) return 0;
  zvwin::EnsureGuiApplication();
  Integer w = Color->Width(), h = Color->Height();
  QImage img(w, h, QImage::Format_ARGB32);
  for (Integer y = 0; y < h; ++y) {
    for (Integer x = 0; x < w; ++x) {
      TColor c = Color->GetPixelColor(x, y) & 0xFFFFFF;
      // Pixels beyond a smaller mask count as opaque.
      bool transparent = x < Mask->Width() && y < Mask->Height() && (Mask->GetPixelColor(x, y) & 0xFFFFFF) != 0;
      if (transparent) {
        // An inverting pixel has no equal here; it shows black so the shape stays visible.
        img.setPixel(x, y, c == 0 ? 0u : 0xFF000000u);
      } else {
        // Swaps red and blue: 0x102030 becomes 0xFF302010.
        img.setPixel(x, y, 0xFF000000u | (uint32_t(c & 0xFF) << 16) | (uint32_t(c & 0xFF00)) | ((uint32_t(c) >> 16) & 0xFF));
      }
    }
  }
  HCURSOR hc = ++gNextCursor;
  gCursorObjects[hc] = QCursor(QPixmap::fromImage(img), HotX, HotY);
  return hc;
}

void DestroyCursor(HCURSOR Cursor) {
  if (Cursor > 0x100) gCursorObjects.erase(Cursor);
}
