// Shared pieces of the tab and page control tests: controls whose text extents are injected
// (6 pixels per character, one more when bold, lines LineHeight tall), so layouts are exact.
#pragma once
#include <memory>
#include <string>

#include "Forms.h"
#include "KvFrameController.h"
#include "KvPageCtl.h"
#include "KvTabs.h"

namespace kvtabs {

inline TSize FixedExtent(const std::string& Line, const TFont& Font, Integer LineHeight) {
  Integer per = Font.Style().Contains(fsBold) ? 7 : 6;
  return TSize{Integer(Line.size()) * per, LineHeight};
}

class TTestTabs : public TKvCustomTabControl {
 public:
  using TKvCustomTabControl::TKvCustomTabControl;
  Integer LineHeight = 13;
  void AddTab(const std::string& Caption) { Tabs()->Add()->SetCaption(Caption), TabsChanged(); }
  using TKvCustomTabControl::DrawDropIndicator;
  using TKvCustomTabControl::Paint;

 protected:
  TSize MeasureLine(const std::string& Line, const TFont& Font) override { return FixedExtent(Line, Font, LineHeight); }
};

class TTestPageControl : public TKvPageControl {
 public:
  using TKvPageControl::TKvPageControl;
  Integer LineHeight = 13;

 protected:
  TSize MeasureLine(const std::string& Line, const TFont& Font) override { return FixedExtent(Line, Font, LineHeight); }
};

// A borderless form of 400 x 300 with a window.
inline std::unique_ptr<TForm> MakeForm(Integer W = 400, Integer H = 300) {
  Application->Initialize();
  InstallKvControls();
  auto f = std::make_unique<TForm>(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, W, H);
  f->HandleNeeded();
  return f;
}

// The window's pixels as they are after a repaint (children included).
inline std::unique_ptr<TBitmap> Shot(TWinControl* W) {
  W->Repaint();
  auto b = std::make_unique<TBitmap>(W->Width(), W->Height(), pf24bit);
  W->PaintTo(b->Canvas(), 0, 0);
  return b;
}

constexpr TColor MainFlat = 0xCC9832;  // red 50, green 152, blue 204
constexpr TColor PageColor = 0xF6F0E2; // red 226, green 240, blue 246

}  // namespace kvtabs
