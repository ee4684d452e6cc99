// The skinned tab control: a list of tab records laid out in one or more rows along one of the
// four edges (in canonical coordinates, as if on top, then mapped), scrolled when a single row
// does not fit, each tab drawn with one of five shapes over a card, all painted into one
// off-screen bitmap. The small scroller, close and menu buttons live along the tab row.
//
// Geometry and layout: KvTabLayout.cpp. Shapes, outlines and the region cache: KvTabShapes.cpp.
// Painting: KvTabPaint.cpp. Buttons, keyboard, mouse and dragging: KvTabInput.cpp.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "ComCtrls.h"
#include "Controls.h"
#include "Graphics.h"
#include "KvButton.h"
#include "KvCommon.h"

class TCustomImageList;
class TChangeLink;
class TPopupMenu;
class TTimer;

enum TKvTabOrientation : uint8_t { toTop, toLeft, toBottom, toRight };
// These enums are unscoped, so their enumerators share one namespace with the others in this
// header. Three of them already use the ts prefix (sequence, style and text style), so a new
// enumerator must not repeat a name from the other two, or the header stops compiling.
enum TKvTabSequence : uint8_t { tsStandard, tsReverse };
enum TKvTabStyle : uint8_t { tsSingleSlant, tsDoubleSlant, tsCutCorner, tsRoundCorners, tsBackSlant };
enum TKvHorizontalAlignment : uint8_t { haLeft, haCenter, haRight };
enum TKvVerticalAlignment : uint8_t { vaTop, vaCenter, vaBottom };
enum TKvImagePosition : uint8_t { ipLeft, ipTop, ipRight, ipBottom, ipBack, ipStretch };
enum TKvTabHotTrackStyle : uint8_t { htsTab, htsText };
enum TKvTextStyle : uint8_t { tsHotTrack, tsSelected, tsUnselected, tsDisabledHighlight, tsDisabledShadow };

// Declared ahead of its definition because the colour sets and the buttons below keep a pointer
// back to the control, while the control in turn holds them.
class TKvCustomTabControl;

using TKvTabChangingEvent = std::function<void(TObject* Sender, Integer NewIndex, bool& AllowChange)>;
using TKvTabCloseEvent = std::function<void(TObject* Sender, bool& AllowClose)>;
using TKvGetTextColorEvent =
    std::function<void(TObject* Sender, Integer TabIndex, TKvTextStyle Style, TColor& Color, bool& Handled)>;
using TKvPaintBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, bool& Handled)>;
using TKvPaintCardBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, Integer ARow, const TRect& ARect, bool& Handled)>;
using TKvPaintTabBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, Integer ATabIndex, const TRect& ARect, bool& Handled)>;
using TKvTabOrderChangeEvent = std::function<void(TObject* Sender, Integer OldIndex, Integer NewIndex)>;

// ---------------------------------------------------------------------------------------------
// One tab record. Assigning copies the caption, images, colour, enabled, visible and hint, not
// the layout's bounds and row.
class TKvTabData : public TPersistent {
 public:
  const std::string& Caption() const { return FCaption; }
  // The setters of a record only store the value. A record has no pointer to the list or the
  // control, so nothing is measured or painted again by itself. After changing a caption, an image
  // or the visibility of a tab already in a control, call TabsChanged on that control.
  void SetCaption(const std::string& v) { FCaption = v; }
  TColor Color() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }
  Integer DisabledIndex() const { return FDisabledIndex; }
  void SetDisabledIndex(Integer v) { FDisabledIndex = v; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  Integer ImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer v) { FImageIndex = v; }
  const TRect& TabBounds() const { return FTabBounds; }
  // TabBounds and Row are results that the layout writes into the record. They describe the last
  // layout that ran, so after a change to the tabs they stay out of date until the next one.
  void SetTabBounds(const TRect& v) { FTabBounds = v; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  Integer Row() const { return FRow; }
  void SetRow(Integer v) { FRow = v; }
  void Assign(const TPersistent* Source) override;

 private:
  std::string FCaption, FHint;
  TColor FColor = clBtnFace;
  // Both image indices start at -1, which is not a position in an image list, while the row starts
  // at 0, which is a real row. A new record therefore looks as if it stood in the first row even
  // before a layout has placed it.
  Integer FDisabledIndex = -1, FImageIndex = -1, FRow = 0;
  bool FEnabled = true, FVisible = true;
  TRect FTabBounds;
};

// The records, owned.
class TKvTabDataList : public TPersistent {
 public:
  // Count, Items and SetItems go through the protected virtual methods, so a descendant can supply
  // records in another way without changing callers. Clear is not virtual and works on FItems
  // directly, so such a descendant has to deal with it separately.
  Integer Count() const { return GetCount(); }
  TKvTabData* Items(Integer Index) const { return GetItem(Index); }
  // Takes the record, freeing the one that was in the slot.
  void SetItems(Integer Index, std::unique_ptr<TKvTabData> Value) { SetItem(Index, std::move(Value)); }
  // The list takes ownership of the record; the returned pointer is for use only and must not be
  // deleted.
  TKvTabData* Add(std::unique_ptr<TKvTabData> Item);
  // Starts a tab from the defaults of the record: enabled, visible, in the button face colour and
  // with both image indices at -1.
  TKvTabData* Add() { return Add(std::make_unique<TKvTabData>()); }
  // Destroys the records at once, so pointers obtained earlier from Items or Add dangle
  // afterwards. The control is not told and its TabIndex is not touched here.
  void Clear() { FItems.clear(); }
  void Assign(const TPersistent* Source) override;

 protected:
  virtual Integer GetCount() const { return Integer(FItems.size()); }
  // Raises EListError outside 0..Count-1.
  virtual TKvTabData* GetItem(Integer Index) const;
  virtual void SetItem(Integer Index, std::unique_ptr<TKvTabData> Value);

 private:
  // The vector holds pointers, not records, so a record keeps its address when the vector grows. A
  // pointer from Items therefore outlives later calls of Add, but not Clear or a SetItems on its
  // slot.
  std::vector<std::unique_ptr<TKvTabData>> FItems;
};

// ---------------------------------------------------------------------------------------------
// The region cache: the most recently used regions of tabs, keyed by their bounds.
class TKvTabRegionCacheItem {
 public:
  TKvTabRegionCacheItem() = default;
  // A virtual call made from a destructor runs the version of this class, not an override. A
  // descendant that does more in SetTabRegion has to do its own release in its own destructor.
  virtual ~TKvTabRegionCacheItem() { SetTabRegion(nullptr); }
  // The start value differs from a default rectangle of four zeros, so an item that has not been
  // filled yet does not match a lookup for that rectangle.
  TRect TabRect{-1, -1, -1, -1};
  // The item keeps ownership. The pointer is good until the item gets another region or leaves the
  // cache.
  const TRegion* TabRegion() const { return FTabRegion.get(); }
  // Frees the region held before (when it is another one) and keeps this one.
  virtual void SetTabRegion(std::unique_ptr<TRegion> Region);

 private:
  std::unique_ptr<TRegion> FTabRegion;
};

// The key is the rectangle alone. Tab style, soft corners and cut size are not part of it, so when
// one of them changes while the bounds stay the same, the cache must be cleared, or Lookup returns
// a region of the old shape. Lookup is const and leaves the order alone; a use counts towards
// staying in the cache only through Add. Example with capacity 2: adding A, B, A and then C leaves
// C and A, because the second A moved ahead of B.
class TKvTabRegionCache {
 public:
  TKvTabRegionCache() = default;
  Integer Capacity() const { return FCapacity; }
  // -1 keeps every region; 0 or below -1 raises.
  void SetCapacity(Integer Value);
  Integer Count() const { return Integer(FItems.size()); }
  // The region of the item whose rectangle equals Rect, or nullptr.
  const TRegion* Lookup(const TRect& Rect) const;
  // A cached rectangle moves to the front (Region is then dropped); a new one is put in front,
  // and the oldest item goes when the list outgrows the capacity. Returns the cached region.
  const TRegion* Add(const TRect& Rect, std::unique_ptr<TRegion> Region);
  // Frees the regions too, so pointers returned by Lookup or Add must not be used after this.
  void Clear() { FItems.clear(); }

 private:
  void Trim();
  std::vector<std::unique_ptr<TKvTabRegionCacheItem>> FItems;
  // With the starting capacity of 1, adding the region of a second tab frees that of the first. A
  // caller that needs two regions at the same time must raise the capacity or copy one of them.
  Integer FCapacity = 1;
};

// ---------------------------------------------------------------------------------------------
// The colour sets; every change repaints the owner's tabs.
class TKvTabColors : public TPersistent {
 public:
  // The owner is a plain back pointer and is not freed here. The control holds its colour sets in
  // unique_ptr members, so a set goes away together with the control it points to.
  explicit TKvTabColors(TKvCustomTabControl* Owner) : FOwner(Owner) {}
  TColor HighlightBar() const { return FHighlightBar; }
  virtual void SetHighlightBar(TColor v);
  TColor Shadow() const { return FShadow; }
  virtual void SetShadow(TColor v);
  TColor Unselected() const { return FUnselected; }
  virtual void SetUnselected(TColor v);
  void Assign(const TPersistent* Source) override;

 private:
  // The common end of a change. A setter added to this class has to call it, otherwise the new
  // colour shows only when something else happens to repaint the tabs.
  void Changed();
  TKvCustomTabControl* FOwner;
  // The defaults are system colour codes, not RGB values. Code that works on the red, green or
  // blue part has to convert them with ColorToRGB first.
  TColor FHighlightBar = clHighlight, FShadow = clBtnFace, FUnselected = clWindow;
};

// Built like TKvTabColors, but for captions. Disabled captions have two entries, a highlight and a
// shadow, matching the two disabled values of TKvTextStyle; selected and unselected captions have
// one each.
class TKvTextColors : public TPersistent {
 public:
  explicit TKvTextColors(TKvCustomTabControl* Owner) : FOwner(Owner) {}
  TColor DisabledHighlight() const { return FDisabledHighlight; }
  virtual void SetDisabledHighlight(TColor v);
  TColor DisabledShadow() const { return FDisabledShadow; }
  virtual void SetDisabledShadow(TColor v);
  TColor Selected() const { return FSelected; }
  virtual void SetSelected(TColor v);
  TColor Unselected() const { return FUnselected; }
  virtual void SetUnselected(TColor v);
  void Assign(const TPersistent* Source) override;

 private:
  void Changed();
  TKvCustomTabControl* FOwner;
  TColor FDisabledHighlight = clBtnHighlight, FDisabledShadow = clBtnShadow, FSelected = clBtnText,
         FUnselected = clBtnText;
};

// ---------------------------------------------------------------------------------------------
// The buttons along the tab row. Each refers to its tab control (its owner).
class TKvTabButton : public TCustomControl {
 public:
  TKvTabButton(TKvCustomTabControl* TabControl);
  TColor FrameColor() const { return FFrameColor; }
  virtual void SetFrameColor(TColor Value);
  TKvCustomTabControl* TabControl() const { return FTabControl; }
  bool Held() const { return FHeld; }
  bool PressedLook() const { return FPressed; }
  void WndProc(TMessage& Message) override;

 protected:
  // The face: a gradient or a plain rectangle in the tab control's colours.
  void DrawButtonFace(TCanvas* Canvas, const TRect& R, bool Pressed);
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // Empty here. The close and menu buttons override it to do their work, while the scroller leaves
  // it alone and reports through DoUpRightClick and DoDownLeftClick, because it has two arrows to
  // tell apart.
  virtual void ButtonClick() {}
  TKvCustomTabControl* FTabControl;
  TColor FFrameColor = clBtnShadow;
  bool FHeld = false, FPressed = false;
};

class TKvTabScroller : public TKvTabButton {
 public:
  explicit TKvTabScroller(TKvCustomTabControl* TabControl);
  TOrientation Orientation() const { return FOrientation; }
  virtual void SetOrientation(TOrientation Value);
  // 0 the left or lower arrow, 1 the right or upper one.
  Integer HeldHalf() const { return FHeldHalf; }
  TTimer* RepeatTimer() const { return FTimer; }
  // One tick of the repeat timer (the timer's handler; tests call it).
  void TimerTick();
  TNotifyEvent OnUpRightClick, OnDownLeftClick;

 protected:
  virtual void DoUpRightClick();
  virtual void DoDownLeftClick();
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  void FireHeld();
  TOrientation FOrientation = orHorizontal;
  // The starting 0 is also the number of a real arrow, so this value alone does not tell whether
  // an arrow is being held.
  Integer FHeldHalf = 0;
  TTimer* FTimer = nullptr;
};

class TKvTabCloseButton : public TKvTabButton {
 public:
  using TKvTabButton::TKvTabButton;
  TNotifyEvent OnClose;

 protected:
  void ButtonClick() override;
  void Paint() override;
};

class TKvTabMenuButton : public TKvTabButton {
 public:
  explicit TKvTabMenuButton(TKvCustomTabControl* TabControl);
  TPopupMenu* Menu() const { return FMenu; }
  // Fills the menu with the visible tabs and shows it at the button's corner.
  void ShowTabMenu();
  // Published, never fired: the button always shows its own list of tabs.
  TNotifyEvent OnDisplayMenu;

 protected:
  void ButtonClick() override { ShowTabMenu(); }
  void Paint() override;

 private:
  TPopupMenu* FMenu = nullptr;
};

// ---------------------------------------------------------------------------------------------
// One outline drawing command list: opcodes with (x, y) after opcodes 2 and above.
enum : Integer {
  // The numbers matter as well as the names. An opcode below 2 takes one integer in the list and
  // one from 2 upwards takes three, so a reader steps by 1 or by 3. Example: tocNothing followed
  // by a move to (4, 0) is stored as 1, 3, 4, 0. An added opcode must follow the same split, or
  // everything after it is read out of step.
  tocUseLineColor = 0, tocNothing = 1, tocSetFlatColor = 2, tocMoveTo = 3, tocLineTo = 4,
  tocShadow30 = 5, tocShadow15 = 6
};

// The control behind the whole unit. A change to tabs or properties marks the layout as needed,
// the next paint runs it first and stores bounds and rows in the records, and the drawing then
// works from those records into FBuffer. Code that reads geometry between a change and the next
// paint should call LayoutIfNeeded first, or it sees the previous arrangement.
class TKvCustomTabControl : public TCustomControl {
 public:
  explicit TKvCustomTabControl(TComponent* AOwner);
  // Defined out of line because FImagesLink is a unique_ptr to TChangeLink, which is only declared
  // in this header. Deleting it needs the full type, so the destructor belongs in a source file
  // that includes it.
  ~TKvCustomTabControl() override;

  // --- Properties ---
  TKvTabOrientation TabOrientation() const { return FTabOrientation; }
  virtual void SetTabOrientation(TKvTabOrientation Value);
  TKvTabSequence TabSequence() const { return FTabSequence; }
  virtual void SetTabSequence(TKvTabSequence Value);
  TKvTabStyle TabStyle() const { return FTabStyle; }
  virtual void SetTabStyle(TKvTabStyle Value);
  Integer CutCornerSize() const { return FCutCornerSize; }
  virtual void SetCutCornerSize(Integer Value);
  bool SoftCorners() const { return FSoftCorners; }
  virtual void SetSoftCorners(bool Value);
  Integer TabOverlap() const { return FTabOverlap; }
  virtual void SetTabOverlap(Integer Value);
  bool MultiLine() const { return FMultiLine; }
  virtual void SetMultiLine(bool Value);
  Integer RowIndent() const { return FRowIndent; }
  virtual void SetRowIndent(Integer Value);
  Integer RowOverlap() const { return FRowOverlap; }
  virtual void SetRowOverlap(Integer Value);
  bool AlignTabs() const { return FAlignTabs; }
  virtual void SetAlignTabs(bool Value);
  Integer Margin() const { return FMargin; }
  virtual void SetMargin(Integer Value);
  Integer TabWidth() const { return FTabWidth; }
  virtual void SetTabWidth(Integer Value);
  Integer TabHeight() const { return FTabHeight; }
  virtual void SetTabHeight(Integer Value);
  Integer TabIndex() const { return FTabIndex; }
  virtual void SetTabIndex(Integer Value);
  TOrientation TextOrientation() const { return FTextOrientation; }
  virtual void SetTextOrientation(TOrientation Value);
  TKvHorizontalAlignment TextAlignment() const { return FTextAlignment; }
  virtual void SetTextAlignment(TKvHorizontalAlignment Value);
  TKvVerticalAlignment TextAlignmentVertical() const { return FTextAlignmentVertical; }
  virtual void SetTextAlignmentVertical(TKvVerticalAlignment Value);
  TKvImagePosition ImagePosition() const { return FImagePosition; }
  virtual void SetImagePosition(TKvImagePosition Value);
  TKvHorizontalAlignment ImageAlignment() const { return FImageAlignment; }
  virtual void SetImageAlignment(TKvHorizontalAlignment Value);
  TKvVerticalAlignment ImageAlignmentVertical() const { return FImageAlignmentVertical; }
  virtual void SetImageAlignmentVertical(TKvVerticalAlignment Value);
  Integer ImageMargin() const { return FImageMargin; }
  virtual void SetImageMargin(Integer Value);
  TCustomImageList* Images() const { return FImages; }
  // The list stays the property of the caller. The control keeps a plain pointer to it and owns
  // only the change link that goes with it.
  virtual void SetImages(TCustomImageList* Value);
  bool BoldCurrentTab() const { return FBoldCurrentTab; }
  virtual void SetBoldCurrentTab(bool Value);
  bool ShowCardFrame() const { return FShowCardFrame; }
  virtual void SetShowCardFrame(bool Value);
  bool ShowFullFrame() const { return FShowFullFrame; }
  virtual void SetShowFullFrame(bool Value);
  bool ShowShadow() const { return FShowShadow; }
  virtual void SetShowShadow(bool Value);
  bool ShowCloseButton() const { return FShowCloseButton; }
  virtual void SetShowCloseButton(bool Value);
  bool ShowMenuButton() const { return FShowMenuButton; }
  virtual void SetShowMenuButton(bool Value);
  bool ShowFocusRect() const { return FShowFocusRect; }
  virtual void SetShowFocusRect(bool Value);
  TColor FlatColor() const { return FFlatColor; }
  virtual void SetFlatColor(TColor Value);
  Integer FlatColorAdjustment() const { return FFlatColorAdjustment; }
  // AdjustedFlatColor combines FlatColor with this amount on each call, so there is no stored
  // result to refresh when either one changes. What was already drawn with the old colour still
  // needs a repaint.
  virtual void SetFlatColorAdjustment(Integer Value);
  // The colour of every tab and card outline and of the buttons' frames.
  TColor AdjustedFlatColor() const { return ShadeColor(FFlatColor, FFlatColorAdjustment); }
  TColor BackgroundColor() const { return FBackgroundColor; }
  virtual void SetBackgroundColor(TColor Value);
  bool ParentBackgroundColor() const { return FParentBackgroundColor; }
  virtual void SetParentBackgroundColor(bool Value);
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  bool UseGradients() const { return FUseGradients; }
  virtual void SetUseGradients(bool Value);
  bool UseColoredTabs() const { return FUseColoredTabs; }
  virtual void SetUseColoredTabs(bool Value);
  TKvTabColors* TabColors() const { return FTabColors.get(); }
  // The argument is const and the control holds its own set in a unique_ptr, so the caller keeps
  // ownership of the set it passes. To change a single colour, use the setters of the object that
  // TabColors returns.
  virtual void SetTabColors(const TKvTabColors* Value);
  TKvTextColors* TextColors() const { return FTextColors.get(); }
  virtual void SetTextColors(const TKvTextColors* Value);
  bool HotTrack() const { return FHotTrack; }
  virtual void SetHotTrack(bool Value);
  TColor HotTrackColor() const { return FHotTrackColor; }
  virtual void SetHotTrackColor(TColor Value);
  TKvHotTrackColorType HotTrackColorType() const { return FHotTrackColorType; }
  virtual void SetHotTrackColorType(TKvHotTrackColorType Value);
  TKvTabHotTrackStyle HotTrackStyle() const { return FHotTrackStyle; }
  virtual void SetHotTrackStyle(TKvTabHotTrackStyle Value);
  bool TabHints() const { return FTabHints; }
  virtual void SetTabHints(bool Value);
  bool AllowTabDragging() const { return FAllowTabDragging; }
  // Only stores the flag. Unlike the layout and colour properties, it needs neither a new layout
  // nor a repaint.
  void SetAllowTabDragging(bool Value) { FAllowTabDragging = Value; }
  // Read straight from the cache, so the control has no second copy of the capacity that could
  // differ.
  Integer RegionCacheCapacity() const { return FRegionCache.Capacity(); }
  virtual void SetRegionCacheCapacity(Integer Value);

  // The row height, stored in forms as "FixedDimension" and recomputed by every layout.
  Integer FixedDimension() const { return FFixedDimension; }
  // Starts no layout and lasts only until the next one, which writes its own result over it. To
  // set the size of the tabs, use TabHeight or TabWidth instead.
  void SetFixedDimension(Integer Value) { FFixedDimension = Value; }

  // --- State ---
  TKvTabDataList* Tabs() const { return FTabs.get(); }
  Integer RowCount() const { return FRowCount; }
  virtual void SetRowCount(Integer Value) { FRowCount = Value; }
  bool CardVisible() const { return FCardVisible; }
  virtual void SetCardVisible(bool Value);
  Integer ScrollIndex() const { return FScrollIndex; }
  bool ScrollingNeeded() const { return FScrollingNeeded; }
  bool LayoutNeeded() const { return FLayoutNeeded; }
  // Sets the flag and nothing more. No repaint is requested here, so with True the layout waits
  // until something paints the control or calls LayoutIfNeeded.
  virtual void SetLayoutNeeded(bool Value) { FLayoutNeeded = Value; }
  Integer HotTabIndex() const { return FHotTabIndex; }
  bool HotTrackTimerRunning() const { return FHotTrackTimer != 0; }
  bool SkipChangingCheck() const { return FSkipChangingCheck; }
  TBitmap* Buffer() const { return FBuffer.get(); }
  TFont* TabFont() const { return FTabFont.get(); }
  TKvTabRegionCache* RegionCache() { return &FRegionCache; }
  // A reference to the live list, not a copy. Its contents change when another outline is built,
  // so copy it to compare two outlines.
  const std::vector<Integer>& Commands() const { return FCommands; }
  // The pointers of the three buttons start as nullptr, so test them before use.
  TKvTabScroller* Scroller() const { return FScroller; }
  TKvTabCloseButton* CloseButton() const { return FCloseButton; }
  TKvTabMenuButton* MenuButton() const { return FMenuButton; }
  TTimer* DragTimer() const { return FDragTimer; }
  bool DropIndicatorShown() const { return FDropIndicatorShown; }
  TRect DropIndicatorRect() const { return FDropIndicatorRect; }
  Integer DropTarget() const { return FDropTarget; }

  // --- Operations ---
  // Relayout: the layout runs at the start of the next paint.
  virtual void TabsChanged();
  virtual void InvalidateTabs();
  bool CanChangeTab(Integer Index);
  Integer TabAtPoint(Integer X, Integer Y);
  // This and the next three do nothing at this level: a plain tab control has no pages to close,
  // move, hide or show. They exist so that callers can use them on the base class and a descendant
  // can give them a meaning.
  virtual void CloseActiveTab() {}
  virtual void MoveActiveTab(Integer NewIndex) { (void)NewIndex; }
  virtual void HideAllTabs() {}
  virtual void ShowAllTabs() {}

  // Geometry (KvTabLayout.cpp).
  TRect GetClientBox() const;
  Integer GetTabAreaThickness() const;
  TRect GetTabAreaRect() const;
  Integer GetTabAreaLength() const;
  TRect GetCardRect(Integer Row) const;
  TRect GetDisplayRect() const;
  Integer GetScrollOffset() const;
  // Layout is worked out as if the tabs were on top; TransformPoint and TransformRect carry the
  // result over to the real edge. Canonical and mapped values have the same types, so the compiler
  // cannot catch a mix-up: keep track of which kind a rectangle is and map it once.
  TPoint TransformPoint(TPoint P) const;
  TRect TransformRect(const TRect& R) const;
  TRect GetTabRect(Integer Index) const;
  TRect GetTabBounds(Integer Index) const;
  TSize MeasureTabContent(Integer Index);
  TSize GetMinTabContentSize(const TFont& Font);
  TSize PadTabSize(TSize Content) const;
  Integer TabOverlapFor(Integer N) const;
  void LayoutTabs();
  void BringTabRowToFront(Integer Tab);
  void LayoutIfNeeded();
  void UpdateScrollingNeeded();
  bool IsTabInView(Integer Tab) const;
  void ScrollTabs(bool Forward);
  Integer FirstVisibleTab() const;
  Integer LastVisibleTab() const;
  void RealignIfNeeded();
  // Text extent of a caption (lines, accelerators removed, turned for vertical text).
  TSize GetTextExtent(const std::string& Caption, const TFont& Font);
  Integer GetButtonSize();

  // Shapes (KvTabShapes.cpp): canonical points, the clipping region, outline command lists.
  virtual std::vector<TPoint> GetTabShape(Integer Index) const;
  // The region belongs to the region cache and must not be deleted. Fetching the region of another
  // tab can push it out, and with the starting capacity of 1 it does, so use it before asking for
  // the next one.
  const TRegion* GetTabRegion(Integer Index, const TRect& Bounds);
  // Both builders write to the same list, FCommands, and ExecuteCommands draws from it. Build one
  // outline, execute it, and only then build the next.
  void BuildTabOutline(Integer Index);
  void BuildCardFrame(Integer Row, bool HotTrackOnly = false);
  void ExecuteCommands(TCanvas* Canvas);

  // Buttons, keyboard, mouse and dragging (KvTabInput.cpp).
  void PlaceButtons();
  TRect DropIndicatorRectFor(Integer Target) const;
  void HotTrackTimerTick();
  void DragTimerTick();
  void DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) override;
  void DragDrop(TObject* Source, Integer X, Integer Y) override;

  void WndProc(TMessage& Message) override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;

  // Each event holds a single handler, and assigning a new one replaces the old. An event without
  // a handler is an empty std::function, and calling that throws std::bad_function_call, so test
  // it before the call.
  TKvTabChangingEvent OnChanging;
  TNotifyEvent OnChange, OnPageChange, OnTabClick;
  TKvTabCloseEvent OnClose;
  TKvGetTextColorEvent OnGetTextColor;
  TKvPaintBackgroundEvent OnPaintBackground;
  TKvPaintCardBackgroundEvent OnPaintCardBackground;
  TKvPaintTabBackgroundEvent OnPaintTabBackground;
  TKvTabOrderChangeEvent OnTabOrderChange;

 protected:
  // AllowChange is passed by reference, so a descendant or a handler can refuse the new tab by
  // setting it to false.
  virtual void DoChanging(Integer NewIndex, bool& AllowChange);
  // Color goes in and out: it arrives with a value and may be replaced, and Handled reports back
  // whether the caller should go by it.
  virtual void DoGetTextColor(Integer TabIndex, TKvTextStyle Style, TColor& Color, bool& Handled);
  virtual void DoTabClick();
  virtual void DoPaintBackground(TCanvas* ACanvas, const TRect& ARect, bool& Handled);
  virtual void DoPaintCardBackground(TCanvas* ACanvas, Integer ARow, const TRect& ARect, bool& Handled);
  virtual void DoPaintTabBackground(TCanvas* ACanvas, Integer ATabIndex, const TRect& ARect, bool& Handled);
  // Draws the drop indicator into the off-screen bitmap (never onto the screen).
  virtual void DrawDropIndicator(TCanvas* Canvas, const TRect& R);
  virtual void DoChange();
  virtual void DoTabOrderChange(Integer OldIndex, Integer NewIndex);
  virtual void DoPageChange();
  virtual void DoClose();
  // Measures one line of text in the font (the platform's extent; 0 x 0 when it fails).
  virtual TSize MeasureLine(const std::string& Line, const TFont& Font);

  void CreateParams(TCreateParams& Params) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;

  // Two states are tested because csReading covers the time when properties are read from the
  // stream, and csLoading lasts until Loaded. During both, a setter can run before the properties
  // it depends on have their stored values.
  bool Loading() const { return ComponentState().Contains(csLoading) || ComponentState().Contains(csReading); }
  // Paint parts (KvTabPaint.cpp).
  void DrawCardsAndTabs(TCanvas* Canvas);
  void DrawCard(TCanvas* Canvas, Integer Row);
  void DrawTab(TCanvas* Canvas, Integer Index);
  void DrawTabFace(TCanvas* Canvas, Integer Index, const TRect& Bounds);
  void DrawTabContent(TCanvas* Canvas, Integer Index, const TRect& Bounds);
  void DrawCaption(TCanvas* Canvas, Integer Index, const std::string& Caption, const TRect& Area, TColor Color);
  void DrawLine(TCanvas* Canvas, const std::string& Line, Integer X, Integer Y, TColor Color);
  TRect TextRectOf(const TRect& Bounds) const;
  // Meant to be used in pairs with ReleaseTabFont on the same canvas. The saved states are kept in
  // a list, FFontSaves, so a missing release leaves an entry behind.
  void SelectTabFont(TCanvas* Canvas, bool Bold);
  void ReleaseTabFont(TCanvas* Canvas);
  bool HorizontalTabs() const { return FTabOrientation == toTop || FTabOrientation == toBottom; }

  // Input helpers (KvTabInput.cpp).
  void EndHotTracking(bool KeepEmptyHint);
  void StopHotTrackTimer();
  void ButtonsChanged();
  void ScrollerClick(bool UpRight);
  void CloseButtonClick();
  bool HandleDialogChar(TMessage& Message);
  void EraseDropIndicator();

  std::unique_ptr<TKvTabDataList> FTabs;
  // Tabs count from 0, so -1 stands for no current tab. Check for it before passing the value to
  // Items, which raises outside the list.
  Integer FTabIndex = -1;
  bool FHasPainted = false;

 private:
  friend class TKvTabButton;
  // Named separately because friendship is not inherited: being a friend of TKvTabButton does not
  // let its descendants in. The scroller and the close button are not listed, so their own methods
  // can use the public part of the control only.
  friend class TKvTabMenuButton;
  // The list holds tab indices, not positions. With three tabs and the middle one hidden it is 0,
  // 2, so its second entry is tab 2. Mixing up the two works as long as no tab is hidden and then
  // picks the wrong record.
  void PlaceOneRow(const std::vector<Integer>& Visible, Integer RowLength);
  void AlignTabRows(const std::vector<Integer>& Visible);
  Integer CountTabRows(const std::vector<Integer>& Visible);
  Integer TabLength(Integer Index, TSize MaxContent);
  void RepairScrollIndex();
  void RepairTabIndex();
  void ShadowLine(TCanvas* Canvas, TPoint From, TPoint To, Integer Strength);
  // For the opcodes without a point, 0 and 1. Using this form with a higher opcode leaves out the
  // two coordinates, and a reader would then take the following commands for them.
  void AddCmd(Integer Op) { FCommands.push_back(Op); }
  void AddCmd(Integer Op, TPoint P) { FCommands.insert(FCommands.end(), {Op, P.X, P.Y}); }
  void EnsureScroller();
  void EnsureCloseButton();
  void EnsureMenuButton();

  TKvTabOrientation FTabOrientation = toTop;
  TKvTabSequence FTabSequence = tsStandard;
  TKvTabStyle FTabStyle = tsSingleSlant;
  Integer FCutCornerSize = 6, FTabOverlap = -1, FRowIndent = 5, FRowOverlap = 5, FMargin = 0;
  Integer FTabWidth = 0, FTabHeight = 0, FImageMargin = 2, FFlatColorAdjustment = 0;
  bool FSoftCorners = false, FMultiLine = false, FAlignTabs = false;
  TOrientation FTextOrientation = orHorizontal;
  TKvHorizontalAlignment FTextAlignment = haCenter, FImageAlignment = haCenter;
  TKvVerticalAlignment FTextAlignmentVertical = vaCenter, FImageAlignmentVertical = vaCenter;
  TKvImagePosition FImagePosition = ipLeft;
  TCustomImageList* FImages = nullptr;
  std::unique_ptr<TChangeLink> FImagesLink;
  bool FBoldCurrentTab = false, FShowCardFrame = true, FShowFullFrame = true, FShowShadow = true;
  bool FShowCloseButton = false, FShowMenuButton = false, FShowFocusRect = true;
  TColor FFlatColor = clBtnShadow, FBackgroundColor = clBtnFace;
  bool FParentBackgroundColor = true, FTransparent = false, FUseGradients = true, FUseColoredTabs = false;
  std::unique_ptr<TKvTabColors> FTabColors;
  std::unique_ptr<TKvTextColors> FTextColors;
  bool FHotTrack = true;
  // A TColor keeps red in the lowest byte, so this is red 240, green 155, blue 20, an orange.
  TColor FHotTrackColor = 0x149BF0;
  TKvHotTrackColorType FHotTrackColorType = htctActual;
  TKvTabHotTrackStyle FHotTrackStyle = htsTab;
  bool FTabHints = false, FAllowTabDragging = false;

  Integer FFixedDimension = 0, FRowCount = 1;
  bool FCardVisible = true;
  Integer FScrollIndex = 0;
  // Starts as true, so that the first paint lays out the tabs before it uses any bounds; until
  // then the records hold empty rectangles.
  bool FScrollingNeeded = false, FLayoutNeeded = true;
  Integer FHotTabIndex = -1;
  bool FHotTrackRepaint = false, FSkipChangingCheck = false;
  Integer FStartTabIndex = 0;
  TRect FLastDisplayRect{0, 0, 0, 0};
  // Tells whether FLastDisplayRect has been filled. The rectangle itself cannot show that, since
  // four zeros are also a possible result for a control without size.
  bool FHaveDisplayRect = false;
  std::string FSavedHint;
  std::unique_ptr<TBitmap> FBuffer, FShadowWork;
  std::unique_ptr<TFont> FTabFont;
  std::vector<Integer> FFontSaves;
  std::vector<Integer> FCommands;
  TKvTabRegionCache FRegionCache;
  // Plain pointers, because the buttons are components owned by this control and are freed along
  // with its other components. Deleting them through these members in the destructor as well would
  // get in the way of that.
  TKvTabScroller* FScroller = nullptr;
  TKvTabCloseButton* FCloseButton = nullptr;
  TKvTabMenuButton* FMenuButton = nullptr;
  // The window timer that follows the mouse for hot tracking.
  static constexpr uintptr_t HotTrackTimerId = 1;
  // 0 means that no timer runs. Windows does not give a running timer that number, so no separate
  // flag is needed.
  uintptr_t FHotTrackTimer = 0;
  TTimer* FDragTimer = nullptr;
  bool FDropIndicatorShown = false;
  TRect FDropIndicatorRect, FCaptionBlock;
  Integer FDropTarget = -1, FLastPressedTab = -1;
};

// The shape's points of a style as a table (canonical, before mapping), for tests and drawing.
std::vector<TPoint> KvTabShapePoints(TKvTabStyle Style, bool SoftCorners, Integer CutCornerSize, const TRect& R);

// A caption's lines (split at CR LF) and one line's parts around its accelerator: the first "&"
// underlines the character after it, "&&" stands for one "&", a final lone "&" stays.
struct TKvAccelParts {
  // The three parts joined give the text as drawn, without the markers. "Save &As" becomes "Save
  // ", "A" and "s"; "R&&D &Lab" becomes "R&D ", "L" and "ab", because the doubled sign is a
  // literal one and does not use up the accelerator.
  std::string Before, Key, After;
};
TKvAccelParts KvSplitAccelerator(const std::string& Line);
// Split the caption first and then pass each line to KvSplitAccelerator, which works on a single
// line. A caption of "One", CR LF and "Two" gives two entries.
std::vector<std::string> KvCaptionLines(const std::string& Caption);
