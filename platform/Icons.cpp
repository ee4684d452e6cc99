/*
 * Supplies file icons from the desktop theme, keeps a table of stock icons by id, and draws icons
 * into 24-bit bitmaps. An icon pairs colour values, alpha in the top byte, with a 1-bit mask in
 * which a set bit means transparent; the drawn error icon and DrawIconEx both follow this layout.
 * The error icon is built and registered when it is first asked for.
 */
#include "Icons.h"
#include "ShellItems.h"
#include "WinPrivate.h"
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPixmap>
#include <QString>
#include <algorithm>
#include <cmath>
#include "Graphics.h"
#include <cstdlib>
#include <mutex>
#include <QDir>
#include <QStringList>

std::unique_ptr<TPlatformIcon> GetShellFileIconHandle(const std::string& FileName, Integer Size) {
  if (FileName.empty() || Size <= 0) return nullptr;
  // Read from the theme's files, so that loader threads may ask too (a QPixmap may not leave
  // the user-interface thread).
  return GetThemeFileIcon(FileName, Size);
}

namespace {

// Held by RegisterStockIcon and LoadStockIcon whenever they touch the vector from StockIcons.
std::mutex gStockLock;
std::vector<std::pair<Integer, TPlatformIcon>>& StockIcons() {
  static std::vector<std::pair<Integer, TPlatformIcon>> icons;
  return icons;
}

// Our error icon: a red disc with a white diagonal cross, 32 x 32, its edge softened by the
// colour alpha.
TPlatformIcon MakeErrorIcon() {
  constexpr Integer kSize = 32;
  TPlatformIcon icon;
  icon.Allocate(kSize, kSize);
  // The centre is 15.5 and the radius 15, so the disc fades out between distances 14.5 and 15.5.
  // Pixel (1, 15) lies 14.509 from the centre and gets alpha 253.
  const double c = (kSize - 1) / 2.0, r = kSize / 2.0 - 1;
  for (Integer y = 0; y < kSize; ++y) {
    for (Integer x = 0; x < kSize; ++x) {
      const double d = std::hypot(x - c, y - c);
      if (d > r + 0.5) continue;
      const double a = std::clamp(r + 0.5 - d, 0.0, 1.0);
      // The centre cancels out in the first test, leaving |x - y| < 2.5, a band five pixels wide;
      // the second is its mirror image. The inner test cuts both off to columns and rows 9 to 22.
      const bool cross = std::fabs((x - c) - (y - c)) < 2.5 || std::fabs((x - c) + (y - c)) < 2.5;
      const bool inner = std::fabs(x - c) < r * 0.5 && std::fabs(y - c) < r * 0.5;
      const DWord rgb = cross && inner ? 0xFFFFFFu : 0xD01818u;
      icon.Colour[size_t(y * kSize + x)] = (DWord(a * 255 + 0.5) << 24) | rgb;
      // Clears the pixel's mask bit to make it opaque. The leftmost pixel is the top bit: x = 10
      // clears 0x20 in byte 1 of the row.
      icon.AndMask[size_t(y * icon.AndRowLength() + x / 8)] &= Byte(~(0x80 >> (x % 8)));
    }
  }
  return icon;
}

}  // namespace

void RegisterStockIcon(Integer Id, const TPlatformIcon& Icon) {
  std::lock_guard<std::mutex> guard(gStockLock);
  for (auto& e : StockIcons())
    if (e.first == Id) {
      e.second = Icon;
      return;
    }
  StockIcons().emplace_back(Id, Icon);
}

const TPlatformIcon* LoadStockIcon(Integer Id) {
  {
    std::lock_guard<std::mutex> guard(gStockLock);
    for (auto& e : StockIcons())
      if (e.first == Id) return &e.second;
  }
  // The lock is released by now because RegisterStockIcon takes the same non-recursive mutex. The
  // repeated call then finds the new entry, so the recursion ends there.
  if (Id != IDI_HAND) return nullptr;
  RegisterStockIcon(IDI_HAND, MakeErrorIcon());
  return LoadStockIcon(Id);
}

bool DrawIconEx(TBitmap* Bitmap, Integer X, Integer Y, const TPlatformIcon& Icon, Integer Width, Integer Height,
                std::vector<Byte>* Alpha) {
  if (!Bitmap || Icon.Empty() || Width < 1 || Height < 1 || Bitmap->PixelFormat() != pf24bit) return false;
  // Zeroed first, so pixels skipped as transparent read 0 in the plane.
  if (Alpha) Alpha->assign(size_t(Width) * size_t(Height), 0);
  const Integer andRow = Icon.AndRowLength();
  for (Integer y = 0; y < Height; ++y) {
    // Maps each target row back to a source row: with a 32-pixel icon drawn 16 high, y = 5 reads
    // row 10. The 64-bit product cannot overflow.
    const Integer sy = Integer(Int64(y) * Icon.Height / Height);
    const Integer by = Y + y;
    for (Integer x = 0; x < Width; ++x) {
      const Integer sx = Integer(Int64(x) * Icon.Width / Width);
      const bool transparent = (Icon.AndMask[size_t(sy * andRow + sx / 8)] & (0x80 >> (sx % 8))) != 0;
      if (transparent) continue;
      const DWord c = Icon.Colour[size_t(sy) * size_t(Icon.Width) + size_t(sx)];
      const DWord a = c >> 24;
      // Stored before the clipping test, so the plane is complete even where the icon lies outside
      // the bitmap.
      if (Alpha) (*Alpha)[size_t(y) * size_t(Width) + size_t(x)] = Byte(a);
      const Integer bx = X + x;
      if (bx < 0 || by < 0 || bx >= Bitmap->Width() || by >= Bitmap->Height()) continue;
      Byte* p = static_cast<Byte*>(Bitmap->ScanLine(by)) + size_t(bx) * 3;
      const DWord rgb[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
      // Adding 127 rounds to nearest: colour 200 at alpha 128 over 100 gives (25600 + 12700 + 127)
      // / 255 = 150.
      for (Integer k = 0; k < 3; ++k) p[k] = Byte((rgb[k] * a + p[k] * (255 - a) + 127) / 255);
    }
  }
  return true;
}
