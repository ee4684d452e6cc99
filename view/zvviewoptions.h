// The view's option sets (a set of an enumeration's values as bits) and the enumerations of its
// model, which the view, its tools, buttons, gestures and rulers share.
#pragma once
#include <cstdint>
#include <initializer_list>

// ---- option sets (bit i of the set is value i of the enumeration) ----
template <typename E, typename T>
class TZVOptionSet {
 public:
  constexpr TZVOptionSet() = default;
  // Duplicates in the list do no harm, as each item just sets its bit: {zvbtPrevious, zvbtZoomIn}
  // sets bits 0 and 2, which gives 5.
  constexpr TZVOptionSet(std::initializer_list<E> Items) {
    for (E e : Items) FBits = T(FBits | (T(1) << unsigned(e)));
  }
  // Takes the bits as they are. Bits beyond the last enumerator are kept, and they count in Empty
  // and in the comparison.
  static constexpr TZVOptionSet FromBits(T Bits) {
    TZVOptionSet s;
    s.FBits = Bits;
    return s;
  }
  constexpr T Bits() const { return FBits; }
  constexpr bool Contains(E e) const { return (FBits >> unsigned(e)) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  // The value must be smaller than the number of bits in T. Small types are promoted to int by the
  // shift and the OR, hence the cast back to T.
  constexpr void Include(E e) { FBits = T(FBits | (T(1) << unsigned(e))); }
  // The complement sets the high bits of the promoted int; the cast cuts them off again. Removing
  // a value that is not in the set changes nothing.
  constexpr void Exclude(E e) { FBits = T(FBits & ~(T(1) << unsigned(e))); }
  friend constexpr bool operator==(TZVOptionSet A, TZVOptionSet B) { return A.FBits == B.FBits; }

 private:
  T FBits = 0;
};

// As in the other option enumerations here, the position of a name is its bit number. Inserting or
// reordering names changes the meaning of any bits obtained through Bits().
enum TZVDisplayOption : uint8_t { zvdoDisableAutoFitWhenZoom, zvdoMaintainAROnZoomSelect, zvdoPaintWhenOffScreen };
using TZVDisplayOptions = TZVOptionSet<TZVDisplayOption, uint8_t>;

// Holds 17 values, one more than 16 bits can carry, so its set needs the 32-bit type.
enum TZVSelectionOption : uint8_t {
  zvsoAnimated, zvsoSizeable, zvsoMoveable, zvsoFilled, zvsoCutBorders, zvsoMarkOuter, zvsoCanScroll,
  zvsoSelectTranspLayers, zvsoRightButtonSelectLayers, zvsoRightButtonTerminatePolySelect,
  zvsoDisableOneClickDeselect, zvsoDisableNewSelection, zvsoShowCenter, zvsoAutoTerminatePolySelect,
  zvsoAllowMoveByKeyboard, zvsoCircleSizeable, zvsoPolygonSizeable
};
using TZVSelectionOptions = TZVOptionSet<TZVSelectionOption, uint32_t>;

// Holds 20 values, so the 32-bit set has room for 12 more.
enum TZVLayerOption : uint8_t {
  loAllowMultiSelect, loAutoSelectMask, loAutoUndoChangesByUser, loAutoUndoChangesByCode, loAutoPromptForImage,
  loAutoFixBorders, loAutoFixRotation, loDynamicCanvas, loKeyboardShortcuts, loDisableTextEditOnDblClick,
  loPreventOutOfBounds, loPropsOnDblClick, loResizeOnRotate, loDragSelection, loProtectBackground,
  loSwapBackgroundProps, loAutoTextEditing, loStampMode, loShowRichTextToolbar, loAllowReturnsInRichText
};
using TZVLayerOptions = TZVOptionSet<TZVLayerOption, uint32_t>;

// Holds 21 values in a 32-bit set.
enum TZVMouseInteractItem : uint8_t {
  miZoom, miScroll, miMovingScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom, miSelectMagicWand,
  miSelectLasso, miSelectChromaKey, miCropTool, miBrushTool, miCloneTool, miRotateTool, miColorFill, miAlphaFill,
  miMeasureLength, miMeasureRect, miMeasureEllipse, miMeasureAngle, miColorPicker
};
using TZVMouseInteract = TZVOptionSet<TZVMouseInteractItem, uint32_t>;

// Holds 14 values in a 16-bit set: two more fit, and after that the set's storage type has to
// grow.
enum TZVMouseInteractLayerItem : uint8_t {
  mlMoveLayers, mlResizeLayers, mlRotateLayers, mlCreateImageLayers, mlCreateShapeLayers, mlCreateLineLayers,
  mlCreatePolylineLayers, mlCreateAngleLayers, mlCreateTextLayers, mlClickCreateLineLayers,
  mlClickCreatePolylineLayers, mlDrawCreatePolylineLayers, mlClickCreateAngleLayers, mlEditLayerPoints
};
using TZVMouseInteractLayers = TZVOptionSet<TZVMouseInteractLayerItem, uint16_t>;

// The two directions are independent bits, so a view can show either ruler, both or none.
enum TRulerDir : uint8_t { rdHorizontal, rdVertical };
using TRulerDirs = TZVOptionSet<TRulerDir, uint8_t>;

// The view buttons over the picture (the button tool, zvviewbuttons.h).
enum TZVVButton : uint8_t { zvbtPrevious, zvbtNext, zvbtZoomIn, zvbtZoomOut };
using TZVVButtons = TZVOptionSet<TZVVButton, uint8_t>;

// ---- enumerations of the model ----
enum TZVWallpaperStyle : uint8_t { zvwoNormal, zvwoStretch, zvwoTile };
enum TZVGridKind : uint8_t { zvdgNone, zvdgPixelGrid, zvdgGuideLines, zvdgRulerGuides };
enum TZVCursorShape : uint8_t { zvcsDefault, zvcsCircle, zvcsRectangle, zvcsRoundRect };
enum TZVFastDrawing : uint8_t { zvfFast, zvfDelayed, zvfNormal };
enum TZVSelectionBase : uint8_t { zvsbClientArea, zvsbBitmap };
enum TZVSmoothTask : uint8_t { zvstScroll, zvstZoom };
// Scoped: the pixel formats already name a value zvNone.
enum class TZVGrip : uint8_t {
  zvNone, zvTopLeft, zvTopRight, zvBottomRight, zvBottomLeft, zvLeftSide, zvRightSide, zvTopSide, zvBottomSide,
  zvRotationCenter
};
