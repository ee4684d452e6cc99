// The layer properties dialog: every property of one layer of a view, applied to the layer as
// soon as a control changes and restored from a snapshot of its keyword lines on Cancel.
#pragma once
#include <memory>
#include <string>
#include "Forms.h"

class TRadudizView;
class TZVLayer;
class TStringList;
class TLabel;
class TEdit;
class TCheckBox;
class TComboBox;
class TMemo;
class TTrackBar;
class TUpDown;
class TBitBtn;
class TLinkLabel;
class TPageControl;
class TTabSheet;
class TZVColorButton;
class TZVRichEdit;
class TImage;

class TZVLayerProperties : public TForm {
 public:
  explicit TZVLayerProperties(TComponent* AOwner);
  ~TZVLayerProperties() override;

  // Set by the opener before the form shows; an out-of-range index means the current layer.
  void SetView(TRadudizView* View, Integer LayerIndex);
  TRadudizView* View() const { return FView; }
  Integer LayerIndex() const { return FLayerIndex; }
  TZVLayer* Layer() const;
  // The layer's keyword lines taken when the dialog showed.
  TStringList* Snapshot() const { return FSnapshot.get(); }

  bool NewLayerCaption = false;
  bool ShowShapeNames = true;
  TColor ShapeSampleColor = 0x3539E5;

  // The page active when the last dialog closed (for the life of the program).
  static Integer LastPage;

  // Handlers and steps (public so that a host can drive the form as the user would).
  void FormShow(TObject* Sender);
  void LoadControls();
  void ApplyControls(TObject* Sender);
  void UpdateEnabling();
  void LoadGeometry(bool Position, bool Start, bool Sweep);
  void Localize();
  void LayerControlChange(TObject* Sender) { ApplyControls(Sender); }
  void StyleControlChange(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void btnRestoreSizeClick(TObject* Sender);
  void btnSetFontClick(TObject* Sender);
  void btnResetARClick(TObject* Sender);
  void btnInvertAngleClick(TObject* Sender);
  void chkPolylineClosedClick(TObject* Sender);
  void chkAspectRatioClick(TObject* Sender);
  void cmbShapeChange(TObject* Sender);
  void lnkEditTextClick(TObject* Sender);
  void btnUpdatePropsClick(TObject* Sender);
  void PageControl1Resize(TObject* Sender);
  bool Loading() const { return FLoading; }

  // The controls.
  TImage* imgBackground;
  TLabel* lblSelectedLayer;
  TBitBtn *btnOK, *btnCancel;
  TPageControl* PageControl1;
  TTabSheet *tabGeneral, *tabStyle, *tabShape, *tabLine, *tabText, *tabAngle, *tabAdvanced;
  // General.
  TLabel *lblName, *lblPosition, *lblPosX, *lblPosY, *lblWidth, *lblHeight, *lblRotate;
  TEdit *edtName, *edtPosX, *edtPosY, *edtWidth, *edtHeight, *edtRotate;
  TUpDown *updPosX, *updPosY, *updWidth, *updHeight, *updRotate;
  TCheckBox *chkLayerVisible, *chkLayerCropped, *chkLayerLocked, *chkAspectRatio, *chkPolylineClosed, *chkIsMask,
      *chkMaskInverted;
  TBitBtn *btnRestoreSize, *btnResetAR;
  // Style.
  TCheckBox *chkBorder, *chkFill;
  TZVColorButton *btnBorderColor, *btnFillColor, *btnFillColor2;
  TLabel *lblBorderWidth, *lblFillOpacity, *lblGradient, *lblOpacity, *lblOperation, *lblEdgeFeather,
      *lblSoftShadow, *lblSSIntensity;
  TEdit *edtBorderWidth, *edtEdgeFeather, *edtSoftShadow, *edtSSIntensity;
  TUpDown *updBorderWidth, *updEdgeFeather, *updSoftShadow, *updSSIntensity;
  TTrackBar *trkFillOpacity, *trkOpacity;
  TComboBox *cmbGradient, *cmbOperation;
  // Shape.
  TLabel *lblShape, *lblModifier;
  TComboBox* cmbShape;
  TEdit* edtModifier;
  TUpDown* updModifier;
  // Line.
  TLabel *lblLineLabel, *lblLabelPosition, *lblEndShapes, *lblStartShape, *lblEndShape, *lblShapeSize;
  TComboBox *cmbLabelPosition, *cmbStartShape, *cmbEndShape;
  TCheckBox* chkRulerMode;
  TLinkLabel* lnkEditText;
  TEdit* edtShapeSize;
  TUpDown* updShapeSize;
  // Text.
  TLabel *lblText, *lblFont, *lblAlignment, *lblTextLayout, *lblTextShape;
  TMemo* memText;
  TZVRichEdit* RichEdit = nullptr;
  TEdit* edtFontSize;
  TUpDown* updFontSize;
  TZVColorButton* btnFontColor;
  TBitBtn* btnSetFont;
  TComboBox *cmbAlignment, *cmbTextLayout, *cmbTextShape;
  TCheckBox *chkReadOnly, *chkAutoSize, *chkWordWrap;
  // Angle.
  TLabel *lblStartAngle, *lblSweepAngle, *lblAngleFont;
  TEdit *edtStartAngle, *edtSweepAngle, *edtAngleFontSize;
  TUpDown *updStartAngle, *updSweepAngle, *updAngleFontSize;
  TBitBtn *btnInvertAngle, *btnSetAngleFont;
  TZVColorButton* btnAngleFontColor;
  // Advanced.
  TMemo* memProps;
  TBitBtn* btnUpdateProps;

 private:
  void BuildControls();
  void FormClose(TObject* Sender, TCloseAction& Action);
  void lblSelectedLayerMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void ViewChanged();
  TRadudizView* FView = nullptr;
  Integer FLayerIndex = 0;
  std::unique_ptr<TStringList> FSnapshot;
  bool FLoading = true;
  bool FRestored = false;
};

// Paints the library's dialog background style into Image at Width x Height (1 grey stripes,
// 2 brushed metal, 3 the tiled graphic of the global settings); with style 0 the image hides.
void PaintDialogBackgroundImage(TImage* Image, Integer Width, Integer Height);

// What the view's ShowLayerPropertiesDialog runs: the dialog for layer Index of View, owned by
// the view's owner, sized from the global settings (and storing its size back); true unless
// cancelled.
bool ExecuteLayerPropertiesDialog(TRadudizView* View, Integer Index);
