// TRadudizMView: playing the images as the frames of an animation, stepping through them with a
// transition, and the attached animation layout.
#include <algorithm>
#include "Graphics.h"
#include "Messages.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvmview.h"
#include "zvmviewanim.h"
#include "zvxBitmaps.h"
#include "zvxTransitions.h"
#include "zvscopeexit.h"

namespace {

// A frame of a ".gif" file, also one named "<file>::<frame>" as frame lists name them.
bool MViewIsGifFrame(const std::string& Name) {
  std::string n = Name;
  const size_t sep = n.rfind("::");
  if (sep != std::string::npos && sep + 2 < n.size() &&
      std::all_of(n.begin() + Integer(sep) + 2, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
    n.resize(sep);
  return n.size() >= 4 && LowerCase(n.substr(n.size() - 4)) == ".gif";
}

}  // namespace

void TRadudizMView::SetPlaying(bool Value) {
  if (Value == FPlaying) return;
  if (Value) {
    FSavedDisplayMode = FDisplayMode;
    FSavedSelection = FSelectedIndex;
    DeselectAll();
    Relayout(false, false);
    FPlaying = true;
    PlayFrame();
    return;
  }
  FPlaying = false;
  PlayFrame();
  SetDisplayMode(FSavedDisplayMode);
  if (FSavedSelection >= 0) SelectImage(FSavedSelection);
}

void TRadudizMView::StopPlayingFirst() {
  if (FPlaying) SetPlaying(false);
}

void TRadudizMView::PlayFrame() {
  if (FInPlayFrame || FDestroying) return;
  FInPlayFrame = true;
  const auto guard = ZVOnScopeExit([this] { FInPlayFrame = false; });
  if (FPlayTimer) {
    if (HandleAllocated()) KillTimer(Handle(), 1);
    FPlayTimer = 0;
  }
  if (!FPlaying) return;
  if (FDisplayMode != mdSingle) {
    FDisplayMode = mdSingle;
    Relayout(true, false);
  }
  const Integer count = GetImageCount();
  if (FCurrentFrame > count - 1) FCurrentFrame = std::max(count - 1, 0);
  if (count == 0) return;
  const Integer shown = FCurrentFrame;
  bool show = true;
  if (OnPlayFrame) OnPlayFrame(this, shown, show);
  if (show) {
    // Painted before the frame advances: a paint left for later would show the next frame.
    PaintAtOnce();
  }
  if (FCurrentFrame >= count - 1) {
    FCurrentFrame = 0;
    NotifyListeners(zvlkImageChanged);
    if (!PlayLoop) {
      FPlaying = false;
      return;
    }
  } else {
    ++FCurrentFrame;
  }
  if (!HandleAllocated()) return;
  if (!show) {
    PostMessage(Handle(), WM_TIMER, 1, 0);
    return;
  }
  if (PlaybackSpeed == 0) PlaybackSpeed = 1.0;
  const TZVImageInfo* info = Info(shown);
  const double delay = info ? info->DelayTime : 0;
  Int64 interval = Round(delay / PlaybackSpeed);
  if (interval <= 0 && MViewIsGifFrame(Utf16ToUtf8(GetImageFileName(shown)))) interval = 100;
  if (interval < 10) interval = 10;
  FPlayInterval = static_cast<UINT>(std::min<Int64>(interval, 0x7FFFFFFF));
  FPlayTimer = SetTimer(Handle(), 1, FPlayInterval);
}

void TRadudizMView::ShowFrame(Integer Index) {
  if (Index == FCurrentFrame || Index < 0 || Index >= GetImageCount()) return;
  if (FTransitionEffect == zvttNone) {
    FCurrentFrame = Index;
    Relayout(false, false);
    return;
  }
  if (!FTransition) {
    FTransition = new TZVTransitionEffects(this);
    // The engine paints the image views itself; this view shows each of its frames at once.
    FTransition->OnTransitionPaint = [this](TObject*, TBitmap*, TObject*, Integer) { PaintAtOnce(); };
  }
  FTransition->Effect = FTransitionEffect;
  FTransition->DurationMs = FTransitionDuration;
  const TSize box = GetCellSize(zvmcThumbnailBox);
  FTransition->PrepareBitmaps(box.cx, box.cy);
  PaintFrameInto(FTransition->FromBitmap());
  FCurrentFrame = Index;
  PaintFrameInto(FTransition->ToBitmap());
  FTransition->Start(true);
}

void TRadudizMView::PaintFrameInto(TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  // The thumbnails as the view shows them, cut to the picture's size.
  TZVBitmap frame;
  frame.Allocate(std::max(ClientWidth(), Bitmap->Width()), std::max(ClientHeight(), Bitmap->Height()), zv24RGB);
  PaintThumbnails(&frame);
  frame.DrawToCanvas(Bitmap->Canvas(), 0, 0);
}

void TRadudizMView::PaintAtOnce() {
  if (!HandleAllocated() || FDestroying) return;
  TWinControl::InvalidateRect(nullptr, false);
  TWinControl::Update();
}

void TRadudizMView::PaintTransitionFrame(TCanvas* Target, TBitmap* Shown) {
  // Around the frame the window keeps the last picture of the view: the engine holds the paint
  // lock, so the back buffer is not painted again while it runs.
  TBitmap* bb = FBackBuffer ? FBackBuffer->GetTBitmap() : nullptr;
  if (bb && FBackBuffer->Width() == ClientWidth() && FBackBuffer->Height() == ClientHeight())
    Target->BitBlt(0, 0, ClientWidth(), ClientHeight(), bb->Canvas(), 0, 0, SRCCOPY);
  // The pictures were painted from the client's top-left corner, where single display puts
  // the image.
  Target->BitBlt(0, 0, Shown->Width(), Shown->Height(), Shown->Canvas(), 0, 0, SRCCOPY);
}

void TRadudizMView::SetAnimationLayout(TZVAnimationLayout* Layout) {
  if (Layout == FAnimation) return;
  FAnimation = Layout;
  Relayout(true, false);
}

void TRadudizMView::SyncAnimationLayout(bool RecomputeSizes) {
  if (!FAnimation) return;
  if (RecomputeSizes && FAnimation->Count() != GetImageCount()) FAnimation->SetCount(GetImageCount());
  FAnimation->SetViewWidth(ClientWidth());
  FAnimation->SetViewHeight(ClientHeight());
  if (FSelectedIndex >= 0) FAnimation->SetCurrent(FSelectedIndex);
}
