// Fixtures of the transition tests: a fake clock, manual timer steps and small pictures.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "MonotonicClock.h"
#include "radudizview.h"
#include "view_test_support.h"
#include "zvxTransitions.h"

namespace transtest {

inline uint64_t& Now() {
  static uint64_t now = 0;
  return now;
}
inline uint64_t FakeNow() { return Now(); }

// The tick count comes from the test while it lives.
struct TFakeClock {
  TFakeClock() {
    Now() = 5000000;
    SetTickCount64Source(&FakeNow);
  }
  ~TFakeClock() { SetTickCount64Source(nullptr); }
};

inline void Fill(TBitmap* B, TColor C) {
  B->Canvas()->Brush()->SetStyle(bsSolid);
  B->Canvas()->Brush()->SetColor(C);
  B->Canvas()->FillRect(TRect{0, 0, B->Width(), B->Height()});
}

// A picture every pixel of which differs from the other picture's and from the fill colour.
inline void FillPattern(TBitmap* B, Integer Seed) {
  for (Integer y = 0; y < B->Height(); ++y) {
    Byte* r = static_cast<Byte*>(B->ScanLine(y));
    for (Integer x = 0; x < B->Width(); ++x) {
      r[x * 3] = Byte(40 + Seed * 90 + (x * 3 + y) % 40);
      r[x * 3 + 1] = Byte(30 + Seed * 100 + (x + y * 5) % 50);
      r[x * 3 + 2] = Byte(20 + Seed * 110 + (x * 7 + y * 3) % 60);
    }
  }
}

inline bool SamePixels(const TBitmap& A, const TBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (Integer y = 0; y < A.Height(); ++y)
    for (Integer x = 0; x < A.Width(); ++x)
      if ((A.GetPixelColor(x, y) & 0xFFFFFF) != (B.GetPixelColor(x, y) & 0xFFFFFF)) return false;
  return true;
}

inline TColor Px(const TBitmap& B, Integer X, Integer Y) { return B.GetPixelColor(X, Y) & 0xFFFFFF; }

// A view with its engine (created by an event setter, as the browser does).
struct TRig {
  TFakeClock Clock;
  viewtest::THostedView Host;
  TZVTransitionEffects* E;
  explicit TRig(Integer ViewW = 64, Integer ViewH = 48) : Host(ViewW, ViewH) {
    Host.View->SetOnTransitionStop([](TObject*) {});
    E = Host.View->TransitionEffects();
  }
  // Prepares W x H with the two pictures, starts Effect over 1024 ms (progress = elapsed ms).
  void Begin(TZVTransitionType Effect, Integer W, Integer H, TColor From = kNoColor, TColor To = kNoColor) {
    E->PrepareBitmaps(W, H);
    if (From == kNoColor) FillPattern(E->FromBitmap(), 0);
    else Fill(E->FromBitmap(), From);
    if (To == kNoColor) FillPattern(E->ToBitmap(), 1);
    else Fill(E->ToBitmap(), To);
    E->Effect = Effect;
    E->DurationMs = 1024;
    E->ProgressCurve = zvtcLinear;
    E->Start(true);
  }
  // One timer step that paints the progress measured before and measures Next (1024 without
  // stopping: the logarithmic curve reaches it before the duration ends).
  void Tick(Integer Next) {
    if (Next >= 1024) {
      E->ProgressCurve = zvtcLogarithmic;
      Now() = E->StartTick() + 1020;
    } else {
      E->ProgressCurve = zvtcLinear;
      Now() = E->StartTick() + Cardinal(Next);
    }
    E->TimerTick();
  }
  // Paints progress P (after painting whatever was measured before) and returns the frame.
  const TBitmap& PaintAt(Integer P) {
    Tick(P);
    Tick(P);
    return *E->FrameBitmap();
  }
  static constexpr TColor kNoColor = 0x1FFFFFFF;
};

}  // namespace transtest
