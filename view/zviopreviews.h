// The save-options dialog: the output options of one image for JPEG, TIFF, GIF, BMP, PCX, PNG,
// Targa and JPEG 2000, with the encoded result and its size beside the source (the live
// preview). It edits a working copy and writes the active page into Params on OK and Apply.
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Forms.h"
#include "zvformats.h"

class TIOParams;
class TRadudizIO;
class TRadudizMIO;
struct TZVMIOPreviewsRequest;
class TRadudizView;
class TZVBitmap;
class TLabel;
class TEdit;
class TCheckBox;
class TComboBox;
class TTrackBar;
class TUpDown;
class TGroupBox;
class TBitBtn;
class TPageControl;
class TTabSheet;
class TTimer;
class TImage;
class TProgressBar;
class TCanvas;
struct TRect;
class TZVColorButton;
struct TRGB;

// The page set of the dialog is a TZVPreviewPages (zvformats.h), the one enumeration of pages.

// The TIFF compression list: its position of a TiffCompression value and back, with or without
// the LZW item.
Integer TiffCompressionToListIndex(Integer Compression, bool WithLZW);
Integer TiffListIndexToCompression(Integer Index, bool WithLZW);

class TfIOPreviews : public TForm {
 public:
  explicit TfIOPreviews(TComponent* AOwner);
  ~TfIOPreviews() override;

  // The parameters edited; they must outlive the form.
  TIOParams* Params = nullptr;
  bool DefaultLockPreview = true;
  Byte MonochromeMode = 1;
  Word Pages() const { return FPages; }
  bool SetPageSelection(Word Pages);
  void SetSimplifiedLayout(bool Value);
  bool SimplifiedLayout() const { return FSimplified; }
  void LocalizeCaptions();
  // The first activation: pages, values and the first preview (run by the form's show).
  void Activate();
  bool Ready() const { return FReady; }

  // Handlers (public so that a host drives the form as the user would).
  void btnOKClick(TObject* Sender);
  void btnApplyClick(TObject* Sender);
  void btnPreviewClick(TObject* Sender);
  void chkLockPreviewClick(TObject* Sender);
  void tmrApplyActTimer(TObject* Sender);
  void PageControl1Change(TObject* Sender);
  void SchedulePreview();
  void ComputePreview();
  void FormResize(TObject* Sender);
  // How many times the preview was computed (the result a host can wait for).
  Integer PreviewCount() const { return FPreviewCount; }
  // Why the last computation could not show its result ("" when it could).
  const std::string& ResultFailure() const { return FResultFailure; }
  // Copies the source into the result view; replaceable (tests put a failing copy in).
  std::function<void(TRadudizView* Source, TRadudizView* Result)> CopySourceToResult;
  // Told of each progress step of a computation after the bar moved.
  std::function<void(Integer Percent)> ProgressSeen;

  // The parameters' page of the active tab sheet (zvpgJPEG ..), -1 without one.
  Integer ActivePageKind() const;

  // Controls.
  TImage* Image1;
  TLabel *lblSource, *lblPreview;
  TRadudizView *ruzSource, *ruzPreview;
  TProgressBar* pbrPreview;
  TPageControl* PageControl1;
  TBitBtn *btnOK, *btnCancel, *btnPreview, *btnApply;
  TCheckBox* chkLockPreview;
  TTimer* tmrApplyAct;
  TTabSheet *TabSheetJPEG1, *TabSheetJPEG2, *TabSheetTIFF1, *TabSheetTIFF2, *TabSheetGIF1, *TabSheetGIF2,
      *TabSheetBMP1, *TabSheetPCX1, *TabSheetPNG1, *TabSheetTGA1, *TabSheetJ20001;
  // JPEG.
  TEdit *Edit22, *Edit23, *Edit16;
  TUpDown* UpDown23;
  TTrackBar *TrackBar13, *TrackBar2;
  TComboBox *ComboBox1, *ComboBox13;
  TCheckBox *CheckBox2, *CheckBox3;
  TGroupBox* GroupBox5;
  // TIFF.
  TComboBox *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox16, *ComboBox17;
  TEdit *Edit1, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit2, *Edit3;
  TUpDown* UpDown1;
  TGroupBox* GroupBox1;
  // GIF.
  TComboBox *ComboBox5, *ComboBox18;
  TEdit *Edit9, *Edit10, *Edit11, *Edit12;
  TUpDown* UpDown9;
  TCheckBox *CheckBox4, *CheckBox5;
  TZVColorButton *btnGIFTransparentColor, *btnGIFBackground;
  TLabel* Label34;
  TGroupBox* GroupBox2;
  // BMP, PCX.
  TComboBox *ComboBox6, *ComboBox7, *ComboBox8, *ComboBox9;
  // PNG.
  TComboBox *ComboBox10, *ComboBox11, *ComboBox12;
  TCheckBox* CheckBox6;
  TZVColorButton* btnPNGBackground;
  TGroupBox* GroupBox3;
  // TGA.
  TComboBox* ComboBox14;
  TZVColorButton* btnTGABackground;
  TCheckBox* CheckBox1;
  TEdit *Edit13, *Edit14;
  // JPEG 2000.
  TEdit* Edit15;
  TTrackBar* TrackBar1;
  TComboBox* ComboBox15;
  // The compressed-size value labels (as named by page) and each page's original-size value.
  TLabel *Label25, *Label76, *Label70, *Label18, *Label80, *Label30, *Label86, *Label42, *Label48, *Label53, *Label61;
  TLabel* OriginalSizeValue(TTabSheet* Page) const;
  TLabel* CompressedSizeValue(TTabSheet* Page) const;

 private:
  struct TPageLabels;
  void BuildControls();
  // The texts and lists of the pages take the room they need in the dialog's font.
  void FitTexts();
  void PlaceSizeLabels();
  void ReadParams();
  void ShowPageValues();
  void WriteParams();
  void ChangeDone(bool Schedule);
  void JpegEditChange(TObject* Sender);
  void JpegChange(TObject* Sender);
  void JpegSimpleChange(TObject* Sender);
  void TiffChange(TObject* Sender);
  void TiffSimpleChange(TObject* Sender);
  void GifChange(TObject* Sender);
  void GifSimpleChange(TObject* Sender);
  void BmpPcxChange(TObject* Sender);
  void PngChange(TObject* Sender);
  void TgaChange(TObject* Sender);
  void ColorButtonChange(TObject* Sender);
  void J2000EditChange(TObject* Sender);
  void J2000Change(TObject* Sender);
  void ReduceResult(Integer Colors);
  // Each page's row: its kind, its sheets, how OK writes its values into the caller's parameters
  // and how the preview is computed with them.
  struct TPageRow;
  struct TPreviewRun;
  static const TPageRow kPageRows[];
  const TPageRow* ActivePageRow() const;
  void WriteJpegPage(TIOParams* P, const TIOParams* C);
  void WriteTiffPage(TIOParams* P, const TIOParams* C);
  void WriteGifPage(TIOParams* P, const TIOParams* C);
  void WriteBmpPage(TIOParams* P, const TIOParams* C);
  void WritePcxPage(TIOParams* P, const TIOParams* C);
  void WritePngPage(TIOParams* P, const TIOParams* C);
  void WriteTgaPage(TIOParams* P, const TIOParams* C);
  void WriteJ2000Page(TIOParams* P, const TIOParams* C);
  void PreviewJpegPage(TPreviewRun& Run);
  void PreviewJ2000Page(TPreviewRun& Run);
  void PreviewTiffPage(TPreviewRun& Run);
  void PreviewGifPage(TPreviewRun& Run);
  void PreviewBmpPage(TPreviewRun& Run);
  void PreviewPcxPage(TPreviewRun& Run);
  void PreviewPngPage(TPreviewRun& Run);
  void PreviewTgaPage(TPreviewRun& Run);
  void CopySourceForPreview(TPreviewRun& Run);
  // A result that could not be made: the caption says so and the result view shows Reason; an
  // empty Reason puts back the caption shown before.
  void ShowResultFailure(const std::string& Reason);
  void DrawResultFailure(TCanvas* Canvas, const TRect& Area);
  void AlignResultView();
  void SetSizeLabels(std::initializer_list<TLabel*> Labels, long long Size);
  struct TCaption {
    TLabel* Label;
    Word WordId;
    Byte Form;
  };
  std::vector<TCaption> FCaptions;
  TLabel *FPngBackgroundLabel = nullptr, *FTgaBackgroundLabel = nullptr, *FTgaNameLabel = nullptr,
         *FTgaDescLabel = nullptr, *FJ2000SpaceLabel = nullptr;
  std::string FResultFailure, FCaptionShown;
  std::unique_ptr<TIOParams> FCopy;
  std::unique_ptr<TPageLabels> FLabels;
  Word FPages = 0;
  bool FSimplified = false, FHandlersEnabled = false, FActivated = false, FReady = false;
  bool FLzwOffered = false, FTiffCompressionTouched = false;
  Integer FProgressOffset = 0, FProgressDivisor = 1;
  Integer FPreviewCount = 0;
  Integer FTiffColors = 0, FTiffSimpleColors = 0, FBmpColors = 3, FPcxColors = 3, FPngColors = 2, FTgaColors = 2;
  Integer FOriginalTiffCompression = 0;
};

// The reason a save failed, as this dialog's boxes count: a writer's refusal of the JPEG 2000 rate
// says the rate in the thousandths the Rate box takes. Any other failure reads as its message.
std::string SaveFailureInDialogUnits(const std::exception& E);

// What TRadudizIO::ShowPreviewsDialog runs: the dialog on IO's image and parameters; true when
// OK wrote them. Installed by the view library's start-up.
bool ExecuteIOPreviewsDialog(TRadudizIO* IO, Word Pages);
// What TRadudizMIO::ShowPreviewsDialog runs: the dialog prepared as Request says, on a copy of
// its bitmap; true when OK wrote the parameters. Installed by the view library's start-up.
bool ExecuteMIOPreviewsDialog(TRadudizMIO* MIO, const TZVMIOPreviewsRequest& Request);
