// The view's rulers: TZVRuler is one strip (scale band with ticks and labels, grip band with
// movable grips) drawn into its own 24-bit bitmap; TZVViewRulerParams owns a horizontal and a
// vertical strip, tells the view how much room they take, keeps them in step with zoom, scroll,
// DPI and units, paints them, and takes the first look at mouse presses, moves and arrow keys.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "Canvas.h"
#include "Controls.h"
#include "Graphics.h"
#include "hyzvdefs.h"
#include "zvviewoptions.h"

class TZVBitmap;

// What the rulers need of the view they belong to. The image view implements it: the rulers
// stand below the view and reach it only through this.
class IZVRulerOwner {
 public:
  virtual ~IZVRulerOwner() = default;
  // The view as a window: its size, font, state, mouse capture and invalidation. Also the
  // sender of the ruler events.
  virtual TWinControl* RulerControl() = 0;
  virtual TRulerDirs RulerShowRulers() = 0;
  virtual Integer RulerPaintLockCount() = 0;
  // Repaints the strips of the rulers the view holds (nothing before it holds them).
  virtual void RulerInvalidateRulers() = 0;
  virtual TZVBitmap* RulerImageBitmap() = 0;
  // The extent of every layer, as the view's GetLayersRect(false, false, ...).
  virtual void RulerLayersRect(Integer& X, Integer& Y, Integer& W, Integer& H) = 0;
  // The resolution of the view's image; false without one.
  virtual bool RulerResolution(Integer& DpiX, Integer& DpiY) = 0;
  virtual double RulerMeasureScaleX() = 0;
  virtual double RulerMeasureScaleY() = 0;
  // Zoom (percent), scroll position, the image's place in the client area and zoomed size.
  virtual double RulerZoomX() = 0;
  virtual double RulerZoomY() = 0;
  virtual Integer RulerViewX() = 0;
  virtual Integer RulerViewY() = 0;
  virtual void RulerSetViewX(Integer Value) = 0;
  virtual void RulerSetViewY(Integer Value) = 0;
  virtual Integer RulerOffsetX() = 0;
  virtual Integer RulerOffsetY() = 0;
  virtual Integer RulerZoomedWidth() = 0;
  virtual Integer RulerZoomedHeight() = 0;
  virtual Integer RulerVisibleWidth() = 0;
  virtual Integer RulerVisibleHeight() = 0;
};

using TRulerGripPosChangeEvent = std::function<void(TObject* Sender, TRulerDir RulerDir, Integer Grip, double NewPos)>;
using TRulerGripClickEvent = std::function<void(TObject* Sender, TRulerDir RulerDir, Integer Grip, double GripPos)>;
using TRulerClickEvent = std::function<void(TObject* Sender, TRulerDir RulerDir, double Ps)>;
using TRulerGetTextEvent = std::function<void(TObject* Sender, TRulerDir RulerDir, double Value, std::string& Text)>;
// Called while a grip is dragged; may change the value.
using TRulerSnapFunc = std::function<void(class TZVRuler* Ruler, double& Value)>;

struct TZVRulerGrip {
  double Position = 0.0;
  TColor Color = clBtnFace;
  Byte Style = 0;
  double Minimum = 0.0, Maximum = 0.0;  // the position stays between them when Maximum > Minimum
  bool FollowsDefaultColor = true;
};

class TZVRuler : public TObject {
 public:
  explicit TZVRuler(IZVRulerOwner* Owner);
  ~TZVRuler() override;
  TZVRuler(const TZVRuler&) = delete;
  TZVRuler& operator=(const TZVRuler&) = delete;

  IZVRulerOwner* Owner() const { return FOwner; }
  TBitmap* Bitmap() const { return FBitmap.get(); }
  TFont* Font() const { return FFont.get(); }

  Integer Width() const { return FBitmap->Width(); }
  Integer Height() const { return FBitmap->Height(); }
  void SetSize(Integer W, Integer H);
  Integer GripCount() const { return Integer(FGrips.size()); }
  void SetGripCount(Integer Value);
  double GripPos(Integer Index) const;
  void SetGripPosition(Integer Index, double Value);
  TColor GripColor(Integer Index) const;
  Byte GripStyle(Integer Index) const;
  void SetGripStyle(Integer Index, Byte Value);
  void SetGripLimits(Integer Index, double Minimum, double Maximum);
  TColor DefaultGripColor() const { return FDefaultGripColor; }
  void SetDefaultGripColor(TColor Value);
  bool FrameLine() const { return FFrameLine; }
  void SetFrameLine(bool Value);
  double Start() const { return FStart; }
  void SetViewStart(double Value);
  double Scale() const { return FScale; }
  void SetScale(double Value);
  Integer OffsetX() const { return FOffsetX; }
  void SetOffsetX(Integer Value);
  Integer OffsetY() const { return FOffsetY; }
  void SetOffsetY(Integer Value);
  TColor ScaleColor() const { return FScaleColor; }
  void SetScaleColor(TColor Value);
  Byte Orientation() const { return FOrientation; }
  void SetOrientation(Byte Value);
  Integer Decimals() const { return FDecimals; }
  void SetDecimals(Integer Value);

  void LockUpdate() { ++FUpdateLock; }
  void UnlockUpdate(bool RedrawScale, bool InvalidateOwner);
  Integer UpdateLockCount() const { return FUpdateLock; }
  void Update(bool RedrawScale, bool InvalidateOwner);
  void Refresh() { Update(true, true); }

  Integer GripPixelPos(Integer Grip) const;
  // The grip's points, (x, y) in the strip's bitmap (empty for the hidden style 9).
  std::vector<TPoint> GripPoints(Integer Grip) const;
  Integer GripAt(Integer X, Integer Y) const;
  TRect GetGripRect(Integer Grip) const;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void MouseMove(TShiftState Shift, Integer X, Integer Y, const TRulerSnapFunc& Snap);
  void MouseUp(Integer X, Integer Y);
  void DrawTo(TCanvas* Canvas, Integer X, Integer Y);
  Integer ScaleSize() const;
  void SetGripPos(Integer Grip, double Value);
  void ClampViewStart();
  // The label and minor steps actually drawn (the fields doubled until labels are far enough
  // apart); false when the scale gives no drawable step.
  bool EffectiveSteps(double& LabelStep, double& MinorStep) const;
  std::string LabelText(double Value) const;
  TRulerDir Dir() const { return FOrientation == 0 ? rdHorizontal : rdVertical; }
  // Length along the strip and thickness across it.
  Integer Length() const { return FOrientation == 0 ? Width() : Height(); }
  Integer Thickness() const { return FOrientation == 0 ? Height() : Width(); }

  TColor GripBandColor = clBtnFace;
  Integer GripSize = 12;
  Integer SelectedGrip = -1;
  Integer DraggedGrip = -1;
  Integer DragOrigin = 0;
  TPoint PressPos{0, 0};
  Byte Side = 0;
  bool ShowScale = true;
  double MinorStep = 10.0;
  double LabelStep = 40.0;
  double RangeMin = 0.0, RangeMax = 0.0;
  bool RangeFit = false;
  bool GreyOutside = true;
  bool HexLabels = false;
  Integer GripBand = 15;
  bool Reversed = false;
  double ScrollStep = 1.0;
  Integer MinLabelSpacing = 30;
  TColor GripOutlineColor = clWindowFrame;
  Byte DefaultGripStyle = 0;
  Integer FirstUserGrip = 1;

  TRulerGripPosChangeEvent OnRulerGripPosChange;
  TRulerGripClickEvent OnRulerGripClick;
  TRulerGripClickEvent OnRulerGripDblClick;
  TRulerClickEvent OnRulerClick;
  TRulerGetTextEvent OnRulerGetText;
  // Runs after the font changed (the view's ruler parameters copy it to the other strip).
  std::function<void()> OnFontChange;
  // Counts the changes of the strip's pixels: the view repaints a strip only when what it shows
  // is older than the strip.
  Int64 ContentVersion() const { return FContentVersion; }

 private:
  // One tick of the scale band as drawn: its pixel along the strip, its colour and, for a
  // labelled tick, the label and where it goes (Shown false when it does not fit).
  struct TTick {
    Int64 Index = 0;  // the tick's multiple of its step, which names it from one drawing to the next
    Byte Pass = 0;    // 0 labelled ticks, 1 minor ticks, drawn in that order
    Integer P = 0;
    TColor Color = clBlack;
    bool Shown = false;
    Integer TextX = 0, TextY = 0, TextW = 0;
    std::string Text;
    bool operator==(const TTick&) const = default;
  };
  // Everything the scale band's pixels depend on besides its ticks.
  struct TScaleLook {
    TRect Band{0, 0, 0, 0};
    Integer Width = 0, Height = 0, Thickness = 0;
    Byte Orientation = 0, Side = 0;
    TColor Back = clBlack;
    std::string FontName;
    Integer FontHeight = 0;
    TFontStyles FontStyle;
    TFontCharset FontCharset{};
    TFontQuality FontQuality{};
    Integer FontPpi = 0;
    Integer LabelHeight = 0;
    bool Frame = false;  // the frame line is drawn over the band's edge
    bool operator==(const TScaleLook&) const = default;
  };
  // What the ticks follow from (without a text event, which may say anything).
  struct TTickInputs {
    double Start = 0, Scale = 0, LabelStep = 0, MinorStep = 0, Extent = 0;
    Integer MinLabelSpacing = 0, Decimals = 0;
    bool GreyOutside = false, HexLabels = false, Reversed = false;
    TColor Label = clBlack, Grey = clBlack;
    bool operator==(const TTickInputs&) const = default;
  };
  // Everything the grip band's pixels depend on.
  struct TGripShape {
    TColor Color = clBlack;
    bool Rect = false;  // style 8: a rectangle between its first and third point
    std::vector<TPoint> Points;
    bool operator==(const TGripShape&) const = default;
  };
  struct TGripLook {
    TRect Band{0, 0, 0, 0};
    TColor Back = clBlack, Outline = clBlack;
    bool Frame = false;  // the frame line is drawn over the band's edge
    std::vector<TGripShape> Grips;
    bool operator==(const TGripLook&) const = default;
  };
  void PaintScale();
  void PaintGrips();
  void CollectTicks(TCanvas* C, double Step, Integer Divisor, bool Labels, TColor LabelColor, TColor GreyColor,
                    std::vector<TTick>& Out);
  // The span along the strip that a tick's line and label cover.
  void TickSpan(const TTick& T, Integer& From, Integer& To) const;
  void DrawTick(TCanvas* C, const TTick& T);
  // Moves the scale band's pixels by D along the strip (toward the start for D > 0).
  void ShiftScaleBand(const TRect& Band, Integer D);
  // Repaints the band between From and To (along the strip) with the ticks that reach there.
  void RepaintScaleSpan(TCanvas* C, const TScaleLook& Look, const std::vector<TTick>& Ticks, Integer From, Integer To);
  void ForgetContent() { FScaleValid = FGripsValid = false; }
  Integer AlongOffset() const { return FOrientation == 0 ? FOffsetX : FOffsetY; }
  void ResizeToOwner();
  void InvalidateOwnerRulers();
  // The width of a label in the canvas's font now (the font's turn does not change it),
  // remembered while the font stays the same: a scroll step draws the same labels again.
  Integer LabelWidth(TCanvas* C, const std::string& Text);

  struct TLabelFont {
    std::string Name;
    Integer Height = 0, PixelsPerInch = 0;
    TFontStyles Style;
    TFontCharset Charset{};
    TFontPitch Pitch{};
    TFontQuality Quality{};
    bool operator==(const TLabelFont&) const = default;
  };
  TLabelFont FLabelFont;
  std::unordered_map<std::string, Integer> FLabelWidths;
  Integer FLabelHeight = -1;
  // What the bitmap shows now, kept to redraw only what a change touches.
  bool FScaleValid = false, FGripsValid = false;
  TScaleLook FScaleLook;
  TTickInputs FTickInputs;
  std::vector<TTick> FTicks;
  TGripLook FGripLook;
  Int64 FContentVersion = 0;

  IZVRulerOwner* FOwner;
  std::unique_ptr<TBitmap> FBitmap;
  std::unique_ptr<TFont> FFont;
  std::vector<std::unique_ptr<TZVRulerGrip>> FGrips;
  double FStart = 0.0, FScale = 1.0;
  TColor FScaleColor = clBtnFace;
  TColor FDefaultGripColor = clBtnFace;
  Byte FOrientation = 0;
  Integer FOffsetX = 0, FOffsetY = 0;
  Integer FDecimals = 3;
  Integer FUpdateLock = 0;
  bool FFrameLine = false;
};

class TZVViewRulerParams : public TObject {
 public:
  // Raises EZVException "Only TRadudizView supported" for an owner that is not a ruler owner
  // (the image view is the only one).
  explicit TZVViewRulerParams(TObject* View);
  ~TZVViewRulerParams() override;

  TZVRuler* Horizontal() const { return FH.get(); }
  TZVRuler* Vertical() const { return FV.get(); }
  TRect HorizontalRect() const;
  TRect VerticalRect() const;
  // Room taken on one side: 0 left, 1 top, 2 right, 3 bottom.
  Integer Inset(Integer Side) const;
  void Update(bool InvalidateView);
  void Paint(TCanvas* Canvas);
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  bool MouseMove(TShiftState Shift, Integer X, Integer Y);
  bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void KeyMove(Word Key, TShiftState Shift);
  double ClientXToValue(Integer X) const;
  Integer ValueToClientX(double Value) const;
  double ClientYToValue(Integer Y) const;
  Integer ValueToClientY(double Value) const;
  double MinValue(const TZVRuler* R) const;
  double MaxValue(const TZVRuler* R) const;
  void LockUpdate();
  void UnlockUpdate(bool DoUpdate, bool Invalidate);
  double SnapValue(const TZVRuler* R, double Value) const;
  void MoveCursorMarkers(Integer X, Integer Y);
  void InvalidateRulers();
  // True when a shown strip (either, or the one of D) changed since it was last painted onto the
  // view.
  bool StripsNewerThanShown() const;
  bool StripNewerThanShown(TRulerDir D) const;

  Byte GripSnapping = 0;
  bool KeepGripsInside = true;
  TZVUnits Units = zvuPixels;
  bool HorizontalAtBottom = false;
  bool VerticalAtRight = false;
  Integer HorizontalHeight = 40;
  Integer VerticalWidth = 40;

 private:
  bool Shown(TRulerDir D) const;
  IZVRulerOwner* FView;
  std::unique_ptr<TZVRuler> FH, FV;
  TZVUnits FLastUnits = zvuPixels;
  Int64 FShownH = -1, FShownV = -1;  // the strips' content versions the last paint showed
  TPoint FLastMove{-99, -99};
  TShiftState FLastShift;
  bool FLastResult = false;
};
