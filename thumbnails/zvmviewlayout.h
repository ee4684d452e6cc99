// Where every thumbnail of a thumbnail view lies: thumbnail and cell sizes, gaps, text space,
// columns, positions, the scrollable area and the scroll bars, and the style presets. Every rule
// is a pure computation over a TZVMLayoutInput, so that the view and its tests share one copy;
// the view fills the input from its properties and its window.
//
// One choice of ours: with ThumbWidth <= 0 the width rule divides the control's width by
// GridWidth n while the column rule always gives one column. With n > 1 we keep the width that
// the width rule computes (the control's width shared by n) and lay out n columns of it, so that
// an automatic width with a grid width of n fills the control with n columns.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>
#include "SysTypes.h"

enum TZVMDisplayMode : uint8_t { mdGrid, mdSingle };
enum TZVMStyle : uint8_t { zvmsFlat, zvmsACD, zvmsFlatAndWide, zvmsColumns, zvmsFilenames };
enum TZVRadudizMViewDefaultText : uint8_t {
  zvdtNone,
  zvdtFilename,
  zvdtFilenameNoExt,
  zvdtFilePath,
  zvdtImageDimensions,
  zvdtImageDimAndSize,
  zvdtFileSize,
  zvdtFileCreateDate,
  zvdtFileCreateDateTime,
  zvdtFileCreateDateAndSize,
  zvdtFileEditDate,
  zvdtFileEditDateTime,
  zvdtFileEditDateAndSize,
  zvdtFileType,
  zvdtFileExt,
  zvdtLayerName,
  zvdtLayerDescription,
  zvdtLayerPosition,
  zvdtLayerSize,
  zvdtLayerKind,
  zvdtLayerVisible,
  zvdtLayerOpacity,
  zvdtLayerSizeAndPos,
  zvdtCustom
};
// Text positions of a thumbnail.
enum TZVMTextPos : uint8_t { zvmtpTop, zvmtpBottom, zvmtpInfo };

// The inputs of the layout rules, as the view holds them.
struct TZVMLayoutInput {
  Integer ThumbWidth = 100, ThumbHeight = 100;
  Integer HorizBorder = 4, VertBorder = 4;
  Integer UpperGap = 0, BottomGap = 0, LeftGap = 0, RightGap = -1, SideGap = 0;
  Integer GridWidth = -1;
  // The columns in effect: -1 computed from the width, 0 one row, else that many.
  Integer ActiveColumns = -1;
  TZVMDisplayMode DisplayMode = mdGrid;
  TZVMStyle Style = zvmsFlat;
  // Default text kinds by TZVMTextPos.
  std::array<TZVRadudizMViewDefaultText, 3> DefaultText{zvdtNone, zvdtNone, zvdtNone};
  // Measured text heights by TZVMTextPos.
  std::array<Integer, 3> TextHeight{0, 0, 0};
  bool ShowTexts = true;
  bool ShowDisabledScrollBars = false;
  bool RightToLeft = false;
  bool CenterColumn = false;  // zvtxCenterThumbnailColumn
  double Zoom = 100.0;        // percent
  Integer TextColumnWidth = -1;
  // ColumnWidths by TZVMTextPos; -1 shares the rest.
  std::array<Integer, 3> ColumnWidths{-1, -1, -1};
  // The thumbnail buttons' extent without the size check.
  Integer ButtonsExtent = 0;
  Integer ImageCount = 0;
  Integer Width = 180, Height = 90;              // the control
  Integer ClientWidth = 180, ClientHeight = 90;  // its client area as it is now
  bool HasParent = true;
  Integer SystemScrollBarSize = 17;
};

// Kinds of GetCellSize.
constexpr Integer zvmcImageArea = 0, zvmcThumbnailBox = 1, zvmcCellPitch = 2;

// One image's place.
struct TZVMCellPlace {
  Integer X = 0, Y = 0, Row = 0, Column = 0;
};

namespace zvmlayout {

// Rule 1 and 2: the effective thumbnail size before zoom.
Integer ThumbWidthInEffect(const TZVMLayoutInput& In);
Integer ThumbHeightInEffect(const TZVMLayoutInput& In);
// Rule 3: a gap value where a negative gap stands for another one.
Integer HorizontalGap(const TZVMLayoutInput& In, Integer Gap);
Integer VerticalGap(const TZVMLayoutInput& In, Integer Gap);
// Rule 4: the height of a text position from the measured height of "Xy" in its font.
Integer TextHeightFromFont(TZVMTextPos Pos, Integer XyHeight, Integer TextMargin, TZVMStyle Style);
// Rule 5: the text column width T right of the picture (0 in the narrow styles).
Integer TextColumnWidthInEffect(const TZVMLayoutInput& In);
// Rule 6: the widths of the three text columns of zvmsColumns, by TZVMTextPos.
std::array<Integer, 3> ColumnWidthsInEffect(const TZVMLayoutInput& In);
// Rule 7.
Integer ColumnHeaderHeight(const TZVMLayoutInput& In);
// Rule 8: zvmcImageArea, zvmcThumbnailBox or zvmcCellPitch.
TSize GetCellSize(const TZVMLayoutInput& In, Integer Kind);
// Rule 9: the columns in effect and the rows.
Integer ColumnsInEffect(const TZVMLayoutInput& In);
Integer RowCount(const TZVMLayoutInput& In);
// Rule 11.
TPoint GetGridOrigin(const TZVMLayoutInput& In);
// Rule 12: the place of every image (Places is resized to ImageCount) and the content size.
TSize PlaceImages(const TZVMLayoutInput& In, std::vector<TZVMCellPlace>& Places);

// Rule 13: the scroll bars of one direction after a layout.
struct TZVMScrollBarState {
  bool Used = false;     // the ScrollBars setting allows this bar
  bool Shown = false;    // the bar is visible (enabled, or disabled with ShowDisabledScrollBars)
  bool Enabled = false;  // the bar scrolls
  double Scale = 1.0;    // content pixels per bar unit
  Integer Page = 0, Position = 0;
};
struct TZVMScrollResult {
  Integer MaxX = 0, MaxY = 0, ViewX = 0, ViewY = 0;
  TZVMScrollBarState Horz, Vert;
  Integer Rounds = 0;
  bool Clamped = false;  // a scroll position was beyond its maximum
};
// What the scroll loop needs from the view: a layout for the present client size, the client
// size itself, and showing or hiding a bar (which may change the client size).
struct TZVMScrollHost {
  std::function<TSize()> Layout;      // lays out; gives the content size
  std::function<TSize()> ClientSize;  // the current client width and height
  std::function<void(Integer Bar, const TZVMScrollBarState& State)> ApplyBar;
};
// The scroll range of one direction: the scale (content + client - 1 over 65536), the page and
// the position of the 0 .. 65535 bar.
void ScaleScrollBar(Integer Client, Integer Maximum, Integer View, TZVMScrollBarState& State);
// Up to 9 rounds of layout and bar placement while bars appear or vanish.
TZVMScrollResult RunScrollRounds(const TZVMScrollHost& Host, Integer ScrollBars, bool ShowDisabled, bool HasAnimation,
                                 Integer ViewX, Integer ViewY);

// Rule 14: the scroll position that brings a cell into view.
TPoint ScrollIntoView(const TZVMCellPlace& Cell, TSize Box, TSize Client, TPoint View);
// Rule 15: a scroll position clamped to 0 .. Maximum.
Integer ClampViewPosition(Integer Value, Integer Maximum);
// Rule 16: the zoom for a requested value (negative: a pixel height of the thumbnail of
// height H) and the scroll position keeping its proportion under the zoom change.
double ZoomFromRequest(double Requested, Integer H);
Integer ScaleViewForZoom(Integer View, double OldZoom, double NewZoom);

// Rule 18: what a style preset sets.
struct TZVMStylePreset {
  TZVMStyle Style = zvmsFlat;
  TZVRadudizMViewDefaultText TopText = zvdtNone, BottomText = zvdtNone, InfoText = zvdtNone;
  bool SetGridWidth = false, SetBoldFont = false, SetBorders = false, SetGaps = false;
  double Zoom = 0;  // 0: the style's own default
};
// The presets that SetStyle applies with AutoAdjustStyle (rule 17).
TZVMStylePreset AutoStylePreset(TZVMStyle Style);
// View presets 0 .. 11 (rule 19); false outside.
bool ViewPreset(Integer N, TZVMStylePreset& Preset, Integer& GridWidth);
// GetViewPreset of rule 19.
Integer ViewPresetOf(TZVMStyle Style, double Zoom);
// The zoom a preset sets when it gives 0.
double PresetDefaultZoom(TZVMStyle Style);

}  // namespace zvmlayout
