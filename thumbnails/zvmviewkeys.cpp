// TRadudizMView: the keyboard, the mouse wheel, the scroll bars and touch gestures, and the
// messages that reach the interaction handlers. Like the mouse, every handler runs under the
// user-action mark and ends with OnAfterEvent.
#include <algorithm>
#include <cmath>
#include "Gestures.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvlibrary.h"
#include "zvmview.h"
#include "zvmviewanim.h"
#include "zvscopeexit.h"

namespace {

constexpr Word kMViewKeyF2 = VK_F1 + 1;

// The move code of a key (-1 for keys that do not move the selection).
Integer MViewMoveCode(Word Key) {
  // These codes are shared by MoveSelectionRange and ScrollCodeIntoView, which choose the target
  // and the scroll edge from them.
  switch (Key) {
    case VK_PRIOR: return 7;
    case VK_NEXT: return 6;
    case VK_END: return 5;
    case VK_HOME: return 4;
    case VK_LEFT: return 0;
    case VK_UP: return 2;
    case VK_RIGHT: return 1;
    case VK_DOWN: return 3;
    default: return -1;
  }
}

// The range 33 to 40 runs from VK_PRIOR to VK_DOWN, the same eight keys that MViewMoveCode maps.
bool MViewIsNavigationKey(WPARAM Key) { return Key >= 33 && Key <= 40; }

}  // namespace

// ---- the messages ----

bool TRadudizMView::InteractionMessage(TMessage& Message) {
  // True means that the message is finished here; false leaves it to the caller. Cases that call
  // the base WndProc themselves must return true, or the message could be handled twice.
  switch (Message.Msg) {
    case ZVM_MVIEWAUTOSCROLL: AutoScrollReplay(); return true;
    case CM_MOUSELEAVE:
      TZVView::WndProc(Message);
      MouseLeaveHover();
      return true;
    case CM_HINTSHOW: HintShow(Message); return true;
    case CM_WANTSPECIALKEY:
      if (MViewIsNavigationKey(Message.WParam)) {
        // A nonzero result claims the key for this control, so that the form does not use the
        // arrows to move the focus.
        Message.Result = 1;
        return true;
      }
      return false;
    case CN_KEYUP:
      // KeyUp sets this flag when the base dispatch reaches it. If it does not for a navigation
      // key, the event is fired here instead, so each release reports it once.
      FKeyUpFired = false;
      TZVView::WndProc(Message);
      if (MViewIsNavigationKey(Message.WParam) && !FKeyUpFired) FireAfterEvent(zvaeKeyUp);
      return true;
    case WM_VSCROLL: return ScrollBarMessage(Message, true);
    case WM_HSCROLL: return ScrollBarMessage(Message, false);
    case WM_GESTURENOTIFY: GestureNotify(Message); return true;
    case WM_GESTURE: GestureMessage(Message); return true;
    case WM_TIMER:
      // Only timer 1 drives the animation; other timers are left to the caller.
      if (Message.WParam != 1) return false;
      PlayFrame();
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      // The selection frame's width depends on the focus.
      TZVView::WndProc(Message);
      Invalidate();
      return true;
    default: return false;
  }
}

// ---- keys ----

void TRadudizMView::KeyDown(Word& Key, TShiftState Shift) {
  BeginUserAction();
  ZVFinally(
      [&] {
        // The inherited handler goes first and may set Key to 0, which KeyDownWork takes as
        // already consumed.
        TZVView::KeyDown(Key, Shift);
        KeyDownWork(Key, Shift);
      },
      [&] {
        EndUserAction();
        FireAfterEvent(zvaeKeyDown);
      });
}

void TRadudizMView::KeyDownWork(Word& Key, TShiftState Shift) {
  if (FPlaying || Key == 0) return;
  if (Key == kMViewKeyF2 && !FReadOnly && StartTextEdit(false)) return;
  if (!FKeyInteract.Contains(mkiMoveSelected)) return;
  // With an animation the arrows step through the images one at a time and stop at both ends; the
  // other keys do nothing.
  if (FAnimation) {
    if (Key == VK_LEFT || Key == VK_UP) SelectImage(std::max(FSelectedIndex - 1, 0));
    else if (Key == VK_RIGHT || Key == VK_DOWN) SelectImage(std::min(FSelectedIndex + 1, GetImageCount() - 1));
    return;
  }
  if (Key == 'A' && (Shift & ssCtrl)) {
    if (SelectionChangeAllowed()) SelectAll();
    return;
  }
  const Integer code = MViewMoveCode(Key);
  if (code < 0 || !SelectionChangeAllowed()) return;
  // Ctrl or Shift extends the selection, but only when multi-select is on.
  const bool add = FEnableMultiSelect && static_cast<bool>(Shift & (ssCtrl | ssShift));
  const bool oldAdd = AddToSelection, oldRange = BuildingRange;
  if (add) AddToSelection = BuildingRange = true;
  // Shift starts the range at the stored anchor, or at the selected image if there is none. Ctrl
  // alone gives -1, which adds the target without building a range.
  const Integer rangeStart = (Shift & ssShift) ? (FAnchor >= 0 ? FAnchor : FSelectedIndex) : -1;
  {
    // The inner block ends before the event below is fired, so its handlers see the flags as they
    // were before the key.
    const auto restore = ZVOnScopeExit([&] {
      AddToSelection = oldAdd;
      BuildingRange = oldRange;
    });
    MoveSelectionRange(code, rangeStart);
  }
  // Keeping the start lets further Shift moves grow or shrink the same range: from image 3, two
  // presses of Shift+Right select 3 to 4 and then 3 to 5. A move without Shift resets the anchor
  // to -1.
  FAnchor = rangeStart;
  FireViewChange(zvvcScroll);
  Relayout(false, false);
}

void TRadudizMView::KeyUp(Word& Key, TShiftState Shift) {
  TZVView::KeyUp(Key, Shift);
  FKeyUpFired = true;
  FireAfterEvent(zvaeKeyUp);
}

// Computes the target index for a move code, selects it, with the range from RangeStart when that
// is not negative, and scrolls it into view. A target of -1 means that the move is not possible
// and nothing changes.
void TRadudizMView::MoveSelectionRange(Integer Code, Integer RangeStart) {
  const Integer count = GetImageCount();
  if (count == 0) return;
  FHoverIndex = -1;
  FHoverTracking = FHoverActive = false;
  const Integer last = count - 1, cur = FSelectedIndex;
  const bool oneRow = FActiveColumns == 0 || FDisplayMode == mdSingle;
  const Integer c = std::max(ColumnsInEffect(), 1);
  const TSize pitch = GetCellSize(zvmcCellPitch);
  // The number of whole rows on a page, at least 1. A client height of 500 with a border of 10 and
  // a pitch of 120 gives 490 / 120 = 4, so with 5 columns a page move covers 20 images.
  const Integer p = std::max((ClientHeight() - FVertBorder) / std::max(pitch.cy, 1), 1);
  // In a right-to-left grid the next image lies to the left, so left and right swap. The swapped
  // code also reaches ScrollCodeIntoView.
  if (FDisplayMode == mdGrid && FBiDiMode == bdRightToLeft && (Code == 0 || Code == 1)) Code = 1 - Code;
  Integer t = -1;
  switch (Code) {
    case 1:
    case 9: t = cur < 0 ? 0 : (cur < last ? cur + 1 : -1); break;
    case 0:
    case 8: t = cur - 1; break;
    case 2: t = oneRow ? cur - 1 : (cur >= c ? cur - c : -1); break;
    // Moving down needs an image straight below: with 10 images in 4 columns, image 7 would lead
    // to 11, so the selection stays.
    case 3: t = oneRow ? (cur < last ? cur + 1 : -1) : (cur + c <= last ? cur + c : -1); break;
    case 4: t = 0; break;
    case 5: t = last; break;
    // Page moves are cut to the first or last image instead of being refused.
    case 6: t = std::min(std::max(cur, 0) + c * p, last); break;
    case 7: t = std::max(cur - c * p, 0); break;
    default: return;
  }
  // This return stands before CloseTextEdit, so a move that goes nowhere leaves an open editor
  // alone.
  if (t < 0 || t > last) return;
  CloseTextEdit(false);
  if (RangeStart >= 0) {
    // The range is rebuilt from nothing on every move, which is how it can shrink as well as grow.
    DeselectAll();
    const bool oldAdd = AddToSelection, oldRange = BuildingRange;
    AddToSelection = BuildingRange = true;
    // The target is left out here and selected last, so that it ends as the selected image. For a
    // start of 2 and a target of 5 the order is 2, 3, 4, 5; for a start of 5 and a target of 2 it
    // is 3, 4, 5, 2.
    for (Integer i = std::min(RangeStart, t); i <= std::max(RangeStart, t); ++i)
      if (i != t) MakeCurrent(i);
    AddToSelection = oldAdd;
    BuildingRange = oldRange;
  }
  const bool oldAdd = AddToSelection;
  // The target has to join the range just built rather than replace it.
  if (RangeStart >= 0) AddToSelection = true;
  SelectImage(t);
  AddToSelection = oldAdd;
  ScrollCodeIntoView(Code);
}

void TRadudizMView::ScrollCodeIntoView(Integer Code) {
  const Integer i = FSelectedIndex;
  // The places come from the last layout and may not cover the selected index.
  if (i < 0 || i >= static_cast<Integer>(FPlaces.size())) return;
  const TSize box = GetCellSize(zvmcThumbnailBox), pitch = GetCellSize(zvmcCellPitch);
  const Integer cw = ClientWidth(), ch = ClientHeight();
  // The view position is read anew on each call, so the later checks see the effect of the
  // scrolling done in between.
  auto visible = [&] {
    const Integer x = FPlaces[i].X - FViewX, y = FPlaces[i].Y - FViewY;
    return x >= 0 && y >= 0 && x + box.cx <= cw && y + box.cy <= ch;
  };
  if (visible()) return;
  const Integer x = FPlaces[i].X, y = FPlaces[i].Y;
  switch (Code) {
    case 0:
    case 8: SetViewXY(x - FHorizBorder, y - FVertBorder); break;
    case 1:
    // The pitch includes the border, so a gap stays beyond the cell at the right and bottom. A
    // cell at X 600 with a pitch of 110 in a client width of 400 scrolls to 310.
    case 9: SetViewXY(x + pitch.cx - cw, y + pitch.cy - ch); break;
    case 2:
    case 7:
      // Vertical moves scroll vertically first and touch the horizontal position only if the cell
      // is still not fully visible.
      SetViewY(y - FVertBorder);
      if (!visible()) SetViewX(x - FHorizBorder);
      break;
    case 4: SetViewXY(0, 0); break;
    default:
      SetViewY(y + pitch.cy - ch);
      if (!visible()) SetViewX(x + pitch.cx - cw);
      break;
  }
}

// Moves to the previous (1), next (2), last (3) or, for other values, first image and returns its
// index, or -1 without images. It stops at both ends instead of wrapping round.
Integer TRadudizMView::Navigate(Integer How) {
  const Integer count = GetImageCount();
  if (count == 0) return -1;
  const bool single = FDisplayMode == mdSingle;
  // In single mode the frame on display is what moves, not the selection.
  const Integer from = single ? FCurrentFrame : FSelectedIndex;
  Integer i = 0;
  switch (How) {
    case 1: i = std::max(from - 1, 0); break;
    case 2: i = std::min(from + 1, count - 1); break;
    case 3: i = count - 1; break;
    default: i = 0; break;
  }
  if (single) {
    ShowFrame(i);
  } else {
    SelectImage(i);
    ScrollSelectionIntoView();
  }
  return i;
}

// ---- the wheel ----

bool TRadudizMView::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  if (TZVView::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Ctrl selects the alternative set of wheel settings.
  TZVMouseWheelParams* p = (Shift & ssCtrl) ? FMouseWheelParamsAlt.get() : FMouseWheelParams.get();
  if (p->Action() == zvmwNone) return false;
  // Towards the user (a negative delta) is +1.
  Integer d = WheelDelta < 0 ? 1 : -1;
  if (p->InvertDirection()) d = -d;
  BeginUserAction();
  ZVFinally(
      [&] {
        // A layout with 0 active columns is one long row, so the wheel scrolls it sideways.
        const bool oneRow = FActiveColumns == 0;
        const TSize pitch = GetCellSize(zvmcCellPitch);
        switch (p->Action()) {
          case zvmwVScroll: {
            // A relative step counts in eighths of the cell pitch: a value of 4 with a pitch of
            // 120 scrolls 60 pixels.
            const Integer step = p->Variation() == zvmwAbsolute
                                     ? p->Value()
                                     : static_cast<Integer>(Trunc((oneRow ? pitch.cx : pitch.cy) / 8.0 * p->Value()));
            CloseTextEdit(false);
            if (oneRow) SetViewX(FViewX + d * step);
            else SetViewY(FViewY + d * step);
            FireViewChange(zvvcScroll);
            break;
          }
          case zvmwZoom: {
            const double z = FThumbnailZoom;
            // A relative step is a percentage of the current zoom, 15 for a value of 10 at zoom
            // 150. The minimum of 1 keeps a small zoom from getting stuck on a step rounded to 0.
            const double step = p->Variation() == zvmwAbsolute
                                    ? p->Value()
                                    : std::max<double>(static_cast<double>(Round(z * p->Value() / 100.0)), 1.0);
            SetThumbnailZoom(z + d * step);
            FireViewChange(zvvcZoom);
            break;
          }
          case zvmwNavigate: Navigate(d < 0 ? 1 : 2); break;
          case zvmwZoomView: SetViewPreset(GetViewPreset() - d); break;
          default: break;
        }
      },
      [&] { EndUserAction(); });
  return true;
}

// ---- the scroll bars ----

bool TRadudizMView::ScrollBarMessage(TMessage& Message, bool Vertical) {
  const Word code = Word(Message.WParam & 0xFFFF);
  // The message carries only 16 bits of position, so the value is in scroll bar units and has to
  // be multiplied by the scale to give pixels. With a scale of 0.05, position 20000 stands for
  // 1000 pixels.
  const Integer pos = Integer((Message.WParam >> 16) & 0xFFFF);
  const TZVScrollBarParams* sp = Vertical ? FVScrollBarParams.get() : FHScrollBarParams.get();
  const TSize box = GetCellSize(zvmcThumbnailBox), pitch = GetCellSize(zvmcCellPitch);
  const Integer view = Vertical ? FViewY : FViewX;
  const Integer border = Vertical ? FVertBorder : FHorizBorder;
  const Integer client = Vertical ? ClientHeight() : ClientWidth();
  const double scale = Vertical ? FVert.Scale : FHorz.Scale;
  BeginUserAction();
  ZVFinally(
      [&] {
        Integer v = view;
        switch (code) {
          // A step of -1 means automatic: one cell with its border for a line, and one client size
          // for a page.
          case SB_LINEUP: v -= sp->LineStep == -1 ? (Vertical ? box.cy : box.cx) + border : sp->LineStep; break;
          case SB_LINEDOWN: v += sp->LineStep == -1 ? (Vertical ? pitch.cy : pitch.cx) : sp->LineStep; break;
          case SB_PAGEUP: v -= sp->PageStep == -1 ? client : sp->PageStep; break;
          case SB_PAGEDOWN: v += sp->PageStep == -1 ? client : sp->PageStep; break;
          case SB_TOP: v = 0; break;
          case SB_BOTTOM: v = Vertical ? FMaxViewY : FMaxViewX; break;
          case SB_THUMBPOSITION: v = static_cast<Integer>(Trunc(pos * scale)); break;
          case SB_THUMBTRACK:
            // Without tracking the view stays where it is during the drag and jumps when
            // SB_THUMBPOSITION arrives.
            if (sp->Tracking) v = static_cast<Integer>(Trunc(pos * scale));
            break;
          default: break;
        }
        CloseTextEdit(false);
        // Codes such as SB_TOP or a large page step may lie outside the range here, as v is not
        // limited in this method.
        if (Vertical) SetViewY(v);
        else SetViewX(v);
        FireViewChange(zvvcScroll);
      },
      [&] { EndUserAction(); });
  // Fired after EndUserAction, so the handler runs outside the user-action mark.
  FireAfterEvent(zvaeScroll);
  Message.Result = 0;
  return true;
}

// ---- gestures ----

TZVGesturePanOptions TRadudizMView::MakeGesturePanDefaults() noexcept {
  TZVGesturePanOptions o;
  o.Enabled = false;
  o.AllowInertia = true;
  return o;
}

TZVGestureZoomOptions TRadudizMView::MakeGestureZoomDefaults() noexcept {
  TZVGestureZoomOptions o;
  o.Enabled = false;
  o.AllowInertia = true;
  o.SnapEnabled = true;
  o.SnapDistance = 5.0;
  return o;
}

bool TRadudizMView::GestureFunctionsReady() const { return GestureFunctionsAvailable(); }

void TRadudizMView::GestureNotify(TMessage& Message) {
  TZVView::WndProc(Message);
  // The base class always gets the notification first; the configuration is then replaced only if
  // a gesture is enabled and the system functions exist.
  if (!(FGesturePan.Enabled || FGestureZoom.Enabled) || !GestureFunctionsReady()) return;
  const HWND wnd = Handle();
  // Windows sends no WM_GESTURE to a window registered for raw touch input, so the registration is
  // removed first.
  UnregisterTouchWindow(wnd);
  std::vector<GESTURECONFIG> configs;
  if (FGesturePan.Enabled) {
    // The fields are the gesture, the options wanted and the options blocked: inertia is requested
    // and the gutter, which would hold a pan to one axis, is blocked.
    GESTURECONFIG c{GID_PAN, GC_PAN | GC_PAN_WITH_INERTIA, GC_PAN_WITH_GUTTER};
    if (FGesturePan.SingleFingerVertical) c.dwWant |= GC_PAN_WITH_SINGLE_FINGER_VERTICALLY;
    if (FGesturePan.SingleFingerHorizontal) c.dwWant |= GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY;
    configs.push_back(c);
  }
  if (FGestureZoom.Enabled) configs.push_back(GESTURECONFIG{GID_ZOOM, GC_ZOOM, 0});
  SetGestureConfig(wnd, 0, UINT(configs.size()), configs.data(), sizeof(GESTURECONFIG));
}

void TRadudizMView::FireGestureEvent(const GESTUREINFO& Info, bool& Handled) {
  ZVFireRadudizGesture(OnRadudizGesture, this, Info, Handled);
}

void TRadudizMView::GestureMessage(TMessage& Message) {
  GESTUREINFO info;
  const bool enabled = FGesturePan.Enabled || FGestureZoom.Enabled;
  // Unhandled: the default handling, which closes the information handle.
  Message.Result = 1;
  if (!enabled || !GestureFunctionsReady() || !GetGestureInfo(HGESTUREINFO(Message.LParam), &info)) {
    TZVView::WndProc(Message);
    return;
  }
  bool handled = false;
  BeginUserAction();
  ZVFinally(
      [&] {
        // The event comes before the built-in handling, and a handler that sets Handled replaces
        // it.
        FireGestureEvent(info, handled);
        const bool begin = (info.dwFlags & GF_BEGIN) != 0, inertia = (info.dwFlags & GF_INERTIA) != 0;
        if (!handled && info.dwID == GID_ZOOM) {
          const TZVGestureZoomOptions& o = FGestureZoom;
          if (begin) {
            // For a zoom gesture the low 32 bits of the arguments hold the distance between the
            // fingers.
            FGestureStartDistance = double(uint32_t(info.ullArguments));
            FGestureStartZoom = FThumbnailZoom;
            handled = true;
          } else if (o.Enabled && (!inertia || o.AllowInertia) && FGestureStartDistance > 0) {
            // A begin with no distance leaves the zoom as it is until a begin with one.
            double z = double(uint32_t(info.ullArguments)) / FGestureStartDistance * FGestureStartZoom;
            // The ratio of the distances scales the starting zoom: from 200 to 300 at zoom 100
            // gives 150. The limits apply before the multiplier, so the final zoom may lie outside
            // them.
            z = std::min(o.MaxZoom, std::max(o.MinZoom, z)) * o.Multiplier;
            // Snapping looks at the final zoom: with a distance of 5, a result of 96 becomes
            // exactly 100.
            if (o.SnapEnabled && std::abs(z - 100) <= o.SnapDistance) z = 100;
            SetThumbnailZoom(z);
            FireViewChange(zvvcZoom);
            handled = true;
          }
        } else if (!handled && info.dwID == GID_PAN) {
          const TZVGesturePanOptions& o = FGesturePan;
          if (begin) {
            // Every later message is measured from this start and not from the message before, so
            // rounding errors do not add up during the pan.
            FGestureStartPoint = TPoint{info.ptsLocationX, info.ptsLocationY};
            FGestureStartViewX = FViewX;
            FGestureStartViewY = FViewY;
            handled = true;
          } else if (o.Enabled && (!inertia || o.AllowInertia)) {
            // The content follows the finger: moving from 500 to 400 raises the view position by
            // 100. The sum is done in double so that it cannot overflow an Integer.
            const double x = std::clamp<double>(double(FGestureStartViewX) + FGestureStartPoint.X - info.ptsLocationX,
                                                o.Bounds.Left, o.Bounds.Right);
            const double y = std::clamp<double>(double(FGestureStartViewY) + FGestureStartPoint.Y - info.ptsLocationY,
                                                o.Bounds.Top, o.Bounds.Bottom);
            auto toInt = [](double V) {
              // Converting a double outside the Integer range is undefined in C++, so the value is
              // limited before the cast.
              return static_cast<Integer>(std::clamp(std::trunc(V), -2147483648.0, 2147483647.0));
            };
            SetViewXY(toInt(x * o.Multiplier), toInt(y * o.Multiplier));
            FireViewChange(zvvcScroll);
            handled = true;
          }
        }
      },
      [&] { EndUserAction(); });
  if (handled) {
    // A handled message must close its own information handle. The other branch leaves that to the
    // default handling, so exactly one side closes it.
    CloseGestureInfoHandle(HGESTUREINFO(Message.LParam));
    Message.Result = 0;
  } else {
    TZVView::WndProc(Message);
  }
}
