// The reflection tool: its main window TFrmOmbrix, the reflection composition, opening and
// saving, the settings file and the choice of the interface language.
#pragma once
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include "Forms.h"
#include "MessageBox.h"
#include "SysTypes.h"

class TBitmap;
class TColorDialog;
struct TRGB;
class TFont;
class TImage;
class TImageList;
class TKvBmpButton;
class TKvCheckBox;
class TKvGroupBox;
class TKvPageControl;
class TKvPanel;
class TKvRadioButton;
class TKvSpinEdit;
class TKvStatusBar;
class TKvStatusPane;
class TKvTabSheet;
class TKvToolButton;
class TKvTrackBar;
class TLabel;
class TMenuItem;
class TOpenRadudizDialog;
class TRadudiz;
class TRadudizIO;
class TRadudizView;
class TSaveRadudizDialog;
class TSmMainMenu;
class TSmMenuFantasyStyler;
class TZVBitmap;

// ---- globals of the main unit ----
// The folder of the program with a trailing "/"; the settings file and the language files are
// found beside the program.
extern std::string ProgramFolder;
// The id of the language last applied.
extern Byte CurrentLanguage;
// The message texts; a language file replaces them.
extern std::string Ms_Error, Ms_OpenError, Ms_AppError;
// The tool's further texts, from the same section of the language files: the status bar's text
// while a save runs ("%s" stands for the file) and the box Help shows when the guide cannot be
// opened (the first "%s" stands for why, then the guide's file follows on a line of its own), and
// the box of a save whose format options cannot hold the picture (the first "%s" stands for the
// writer's reason, the second for the caption of the save dialog's Advanced button).
extern std::string Ms_Saving, Ms_GuideError, Ms_SaveOptionsError, Ms_SaveAlphaError;
// The messages' defaults (English), as the window sets them before a language applies.
void SetDefaultMessages();
// Template with each "%s" replaced by the next of Values, in order; a "%s" with no value left
// stays as it is.
std::string FillInMessage(const std::string& Template, std::initializer_list<std::string> Values);

// Every error box of the tool: Text with the error icon and an OK button, titled Ms_Error (the
// language's word for an error; "Error" while it is empty).
void ShowErrorBox(HWND Owner, const std::string& Text, UINT Icon = MB_ICONERROR);
// What becomes of an error that reaches the message loop: an error box with its message.
void ShowApplicationError(TObject* Sender, const std::exception& E);

// The folder of the running program, with a trailing "/".
std::string GetProgramFolder();
// Tests that run the window from elsewhere name the folder that stands for the program's
// (empty: the program's own again).
void OverrideProgramFolder(const std::string& Folder);

// The code page a language's files are in when they are not UTF-8: GBK for Chinese (6),
// Windows-1252 for the others.
Integer LanguageCodePage(Integer Language);

// ---- reflection composition ----
// Positions: 1 left, 2 top, 3 right, 4 bottom of the picture. Colour modes: 0 colour, 1 grey,
// 2 black and white. Every step does nothing while ReflectionLayer is negative.
void ComposeReflection(TRadudizView* View, TRadudizView* Source, Integer Position, Integer StartAlpha,
                       Integer EndAlpha, Integer Share, Integer Gap, Integer Amplitude, Integer WaveLength,
                       Integer Phase, Integer ColorMode, TColor BackgroundColor, Integer ReflectionLayer,
                       bool WaveEnabled, bool KeepAlpha);
// The composition steps to run, bit n for step n (1..9).
using TComposeSteps = uint16_t;
constexpr TComposeSteps ComposeSteps(std::initializer_list<Integer> Steps) {
  TComposeSteps mask = 0;
  for (Integer s : Steps) mask = TComposeSteps(mask | (1u << s));
  return mask;
}
// The settings of one composition, as the window's controls give them.
struct TReflectionSettings {
  Integer Position = 4, StartAlpha = 255, EndAlpha = 0, Share = 100, Gap = 0;
  Integer Amplitude = 10, WaveLength = 30, Phase = 0, ColorMode = 0;
  TColor BackgroundColor = 16777215;
  bool WaveEnabled = false, KeepAlpha = true;
  bool operator==(const TReflectionSettings&) const = default;
};
// Runs the steps in ascending order through the step routines below.
void RunReflectionSteps(TRadudizView* View, TRadudizView* Source, const TReflectionSettings& Settings,
                        Integer ReflectionLayer, TComposeSteps Steps);
// What a reflection flattened by the one-pass composition held before its flattening, kept so
// that a gap change flattens it anew where what lies under it changed instead of composing it
// again: its pixels do not depend on the gap, only what lies under them does. Only the lines
// nearest the picture are kept, as far as a gap can move them over it (Depth), with the settings
// it was composed with and where the picture lay under it. Beyond the picture it lies over the
// background colour whatever the gap, as the canvas's added area is flattened onto that colour.
struct TKeptReflection {
  // A rectangle of the reflection's pixels; Right and Bottom exclusive.
  struct TArea {
    Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
  };
  // The lines kept from the picture's side: as many as the gap can overlap the picture by.
  Integer Depth = 500;
  // Lines, Colours, Alpha, Over and the offset hold the reflection that Settings composed.
  bool Valid = false;
  TReflectionSettings Settings;
  Integer Width = 0, Height = 0;
  TArea Lines;                 // the lines kept
  std::vector<Byte> Colours;   // of Lines, row by row, three bytes a pixel (blue, green, red)
  std::vector<Byte> Alpha;     // of Lines, row by row
  TArea Over;                  // where the picture lay under the reflection
  Integer UnderLeft = 0, UnderTop = 0;  // the reflection's pixel (0, 0) over the canvas's
  // The canvas standing was built by the one pass, flattened onto CanvasColor.
  bool FlatCanvas = false;
  TColor CanvasColor = 0;
  // Forgets it all and frees the lines.
  void Clear();
};
// Runs the steps in one pass over the pixels, in bands of rows on worker threads, with the same
// result as the step routines. False, with nothing changed, for what only the step routines
// compose (a picture not in 24-bit memory or one pixel wide or high, black and white, a part of
// the canvas or reflection steps without the rest). While the bands run, Waiting is called again
// and again on this thread (nil: plain waiting). When Cancel becomes true the bands stop and the
// layers being recomposed are left empty: the caller composes them again.
// Kept (nil: none) follows the reflection layer: a composition that flattens the reflection
// keeps in it what the reflection held before, any other change of the reflection forgets it.
// With the alpha removed, steps that change the canvas or the reflection's place but not the
// reflection (a gap change: 1, 2, 3 and 8) also flatten the kept reflection anew where what
// lies under it changed; false, with nothing changed, when Kept does not hold the reflection
// standing or the lines the move needs: the caller composes the reflection too.
bool ComposeReflectionBands(TRadudizView* View, TRadudizView* Source, const TReflectionSettings& Settings,
                            Integer ReflectionLayer, TComposeSteps Steps, const std::function<void()>& Waiting,
                            const std::atomic<bool>* Cancel, TKeptReflection* Kept = nullptr);
void CopySourceToBaseLayer(TRadudizView* View, TRadudizView* Source);
void EnlargeCanvasForReflection(TRadudizView* View, TRadudizView* Source, Integer Position, Integer Gap);
void PlaceReflectionLayer(TRadudizView* View, TRadudizView* Source, Integer Position, Integer Gap,
                          Integer ReflectionLayer);
// Where PlaceReflectionLayer puts the reflection of a W x H picture: at (W + Gap, 0) right of it,
// at (0, H + Gap) below it, else at (0, 0) (the canvas grows to the left or upwards).
inline TPoint ReflectionPlace(Integer W, Integer H, Integer Position, Integer Gap) {
  return {Position == 3 ? W + Gap : 0, Position == 4 ? H + Gap : 0};
}
void FlipReflection(TRadudizView* View, TRadudizView* Source, Integer Position, Integer ReflectionLayer);
void ApplyReflectionColorMode(TRadudizView* View, Integer ColorMode, Integer ReflectionLayer);
void ApplyReflectionWave(TRadudizView* View, Integer Amplitude, Integer WaveLength, bool WaveEnabled,
                         Integer ReflectionLayer, Integer Phase);
void FadeReflectionLayer(TRadudizView* View, Integer StartAlpha, Integer EndAlpha, Integer Position, Integer Share,
                         Integer ReflectionLayer);
// The fade on the view's current layer, then the view's Update.
void ApplyReflectionFade(TRadudizView* View, Integer StartAlpha, Integer EndAlpha, Integer Position, Integer Share);
void ApplyAlphaOptionToLayers(TRadudizView* View, TColor BackgroundColor, Integer ReflectionLayer, bool KeepAlpha);
void ApplyAlphaOptionToReflection(TRadudizView* View, TColor BackgroundColor, Integer ReflectionLayer,
                                  bool KeepAlpha);
// The fade of each of N lines (columns for directions 1 and 3, rows for 2 and 4): the opacity
// the line gets, or -1 for a line beyond the share (made transparent).
std::vector<Integer> FadeLineValues(Integer N, Integer StartAlpha, Integer EndAlpha, Integer Direction,
                                    Integer Share);
// An alpha byte under a line's fade value: deepened by 255 - Value, 0 beyond the share.
inline Byte FadeAlpha(Byte Alpha, Integer Value) {
  return Value < 0 ? Byte(0) : Byte(std::max(0, Integer(Alpha) + Value - 255));
}
// The transparency gradient written into Bitmap's alpha plane (created full when absent): the
// line touching the picture gets StartAlpha, the far end of the Share (percent) EndAlpha, the
// lines beyond the share 0; existing transparency is deepened, never lessened.
void FadeAlphaPlane(TZVBitmap* Bitmap, Integer StartAlpha, Integer EndAlpha, Integer Direction, Integer Share);
// Blends every pixel onto Color by its alpha (rounded, so opaque pixels keep their colour), and
// each pixel's alpha becomes FlattenedAlpha of it. A bitmap in another format than 24 bits is
// converted first. Nothing without an alpha plane.
void FlattenOntoColor(TZVBitmap* Bitmap, TColor Color);
// The alpha of a pixel once it is flattened onto the background colour: opaque, as its colour now
// holds the blend (a merge through the old alpha would blend it a second time, fainter than the
// view shows it), but for a pixel that showed nothing: it holds the colour alone and stays clear.
inline Byte FlattenedAlpha(Byte Alpha) { return Alpha == 0 ? Byte(0) : Byte(255); }
// One row of a layer flattened onto what lies under it: Count pixels, the first over column Left
// of Under (UnderWidth pixels; nil where the row lies beyond the layers below), each blended by
// its alpha onto the pixel under it, onto Background beyond Under; their alpha becomes
// FlattenedAlpha of it.
void FlattenRowOnto(TRGB* Row, Byte* Alpha, Integer Count, const TRGB* Under, Integer UnderWidth, Integer Left,
                    const TRGB& Background);
// Layer of View flattened onto what the layers below it show (drawn opaque once flattened), and
// onto Color where none of them lies, a row at a time as FlattenRowOnto: a pixel that shows
// nothing then holds what lies under it, as a merge through its alpha would show, and a partly
// clear one is blended over it. A bitmap in another format than 24 bits is converted first.
// Nothing without an alpha plane.
void FlattenOntoLayersBelow(TRadudizView* View, Integer Layer, TColor Color);

// ---- opening and saving ----
// The format index of a file name's extension (1..16 the save dialog's filters, 17..20 further
// known types, 0 anything else).
Integer FormatIndexFromFileName(const std::string& FileName);
// The save dialog's filter text: the sixteen formats in index order.
std::string SaveDialogFilter();
// Loads the file into the view through its input/output component; false on any failure.
bool LoadSourceImage(TRadudizView* View, const std::string& FileName);
// The text of the box a failed open shows: Ms_OpenError, then the file and why it did not open
// (Reason, the input/output component's LastError, names the file when it can).
std::string OpenFailureText(const std::string& FileName, const std::string& Reason);
void RemoveReflectionLayers(TRadudizView* View);
Integer AddReflectionLayer(TRadudizView* View);

// The main window.
class TFrmOmbrix : public TForm {
 public:
  // Builds the window and its components in code (their properties set between BeginLoading
  // and EndLoading, so each component's Loaded runs), then runs FormCreate.
  explicit TFrmOmbrix(TComponent* AOwner);
  // Runs FormDestroy (the settings are written) before the components go.
  ~TFrmOmbrix() override;

  // ---- components ----
  TKvPanel *KvPanel1 = nullptr, *KvPanel2 = nullptr, *KvPanel3 = nullptr, *KvPanel4 = nullptr,
           *KvPanel5 = nullptr, *KvPanel6 = nullptr, *KvPanel7 = nullptr, *KvPanel8 = nullptr;
  TImage *Image1 = nullptr, *Image2 = nullptr;
  TKvToolButton *BtnOpen = nullptr, *BtnSaveAs = nullptr, *BtnNewVer = nullptr;
  TKvToolButton *BtnFit = nullptr, *BtnReal = nullptr, *BtnZoomOut = nullptr, *BtnZoomIn = nullptr;
  TKvStatusBar* KvStatusBar1 = nullptr;
  TKvStatusPane* KvStatusPane1 = nullptr;
  TKvPageControl* KvPageControl1 = nullptr;
  TKvTabSheet *TabSheet1 = nullptr, *TabSheet2 = nullptr;
  TRadudiz* RadudizDis = nullptr;
  TKvGroupBox *KvGroupBox1 = nullptr, *KvGroupBox2 = nullptr, *KvGroupBox3 = nullptr, *KvGroupBox4 = nullptr,
              *KvGroupBox5 = nullptr, *KvGroupBox6 = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
         *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr,
         *Label11 = nullptr, *Label12 = nullptr, *Label14 = nullptr;
  TKvBmpButton *BtnLeft = nullptr, *BtnTop = nullptr, *BtnRight = nullptr, *BtnBottom = nullptr;
  TKvSpinEdit *SpinEditSpc = nullptr, *SpinEditZF = nullptr, *SpinEditBC = nullptr, *SpinEditXW = nullptr;
  TKvTrackBar *TrackBarSize = nullptr, *TrackBarTranBegin = nullptr, *TrackBarTranEnd = nullptr;
  TKvRadioButton *RadioButtonColor = nullptr, *RadioButtonH = nullptr, *RadioButtonBW = nullptr;
  TKvCheckBox *CheckBoxRemoveAlpa = nullptr, *CheckBoxWave = nullptr;
  TKvPanel* PanelBkColor = nullptr;
  TImageList *ImageListBtn = nullptr, *ImageListBar = nullptr;
  TSmMenuFantasyStyler* SmMenuFantasyStyler1 = nullptr;
  TSmMainMenu* SmMainMenu1 = nullptr;
  TMenuItem *M_Files = nullptr, *M_Open = nullptr, *M_SaveAs = nullptr, *N1 = nullptr, *M_Close = nullptr;
  TMenuItem *M_Language = nullptr, *M_English = nullptr, *M_German = nullptr, *M_Spanish = nullptr,
            *M_French = nullptr, *M_Italian = nullptr, *M_Dutch = nullptr;
  TOpenRadudizDialog* OpenRadudizDialog1 = nullptr;
  TSaveRadudizDialog* SaveRadudizDialog1 = nullptr;
  TColorDialog* ColorDialog1 = nullptr;

  // ---- state ----
  // Holds the opened picture unchanged; owned by the window object, no child control.
  std::unique_ptr<TRadudiz> SourceView;
  std::string LastOpenFolder;
  bool ImageLoaded = false;
  Integer ReflectionLayer = -1;

  // ---- event handlers ----
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void M_OpenClick(TObject* Sender);
  void M_SaveAsClick(TObject* Sender);
  void M_FilesClick(TObject* Sender);
  void M_CloseClick(TObject* Sender);
  void M_EnglishClick(TObject* Sender);
  void BtnFitClick(TObject* Sender);
  void BtnRealClick(TObject* Sender);
  void BtnZoomOutClick(TObject* Sender);
  void BtnZoomInClick(TObject* Sender);
  void BtnLeftClick(TObject* Sender);
  void SpinEditSpcChange(TObject* Sender);
  void TrackBarTranBeginChange(TObject* Sender);
  void CheckBoxRemoveAlpaClick(TObject* Sender);
  void PanelBkColorClick(TObject* Sender);
  void BtnNewVerClick(TObject* Sender);

  // ---- operations ----
  // The opacity byte of a transparency percentage: (100 - Percent) x 255 / 100, halves to even,
  // held to 0..255.
  static Integer TransparencyToAlpha(Integer Percent);
  // The Tag of the first position button down (left, top, right, bottom), 0 when none is.
  Integer GetReflectionPosition() const;
  // 1 grey, 2 black and white, else 0, from the colour radio buttons.
  Integer GetColorMode() const;
  void FitOrActualSize(TRadudizView* View);
  // Opens the page in the desktop's browser; when that fails, a box names the page's file.
  void OpenWebPage(const std::string& Address);
  // What Open does once the dialog named the file (and the frame picked in its preview): the
  // file is read into a scratch view; on success it becomes the source and the reflection is
  // composed, on failure the open-error box shows and everything stays as it was.
  void OpenFile(const std::string& FileName, Integer FrameIndex);
  // What Save As does once the dialog named the file. The file is written on a worker thread
  // while the window goes on painting and showing the write's progress in the status bar;
  // changes of the settings meanwhile are held until the save has ended.
  void SaveResultAs(const std::string& FileName);
  void LoadOptions();
  void SaveOptions();
  void ApplyLanguage(Byte Language);
  // Shows the page of the settings (0 standard, 1 additional).
  void ActivateSettingsPage(Integer Index);
  // Builds the open and save dialogs unless they are built (their first use does).
  void EnsureFileDialogs();
  // A composition is running (its wait serves the window's messages).
  bool Composing() const { return FComposing; }
  // A save is running (its wait serves the window's messages).
  bool Saving() const { return FSaving; }
  // The window was closed (and not shown again since) or the program is ending: a running
  // composition stops, and what was asked for while it or a save ran is dropped.
  bool Closing() const { return FClosed || Application->Terminated(); }
  // The status bar's text while a save runs: the file and the percent written (-1: none yet).
  static std::string SavingText(const std::string& FileName, Integer Percent);
  // The composition's settings from the controls.
  TReflectionSettings CurrentSettings() const;
  // The guide page shipped with the program for a language.
  static std::string GuidePage(Byte Language);

 private:
  void BuildComponents();
  void BuildToolbar();
  void BuildViewPanel();
  void BuildPages();
  void BuildStandardSheet(TKvPanel* Sheet);
  void BuildAdditionalSheet(TKvPanel* Sheet);
  void BuildMenu();
  void WireEvents();
  void CreateFileDialogs();
  // The window's font on the open and save dialogs' panels and preview check box.
  void ApplyFontToDialogs(const TFont& Font);
  // The composition steps (1..9) in the order given, with the controls' settings; nothing
  // while no picture is loaded.
  void RunSteps(std::initializer_list<Integer> Steps);
  void ComposeAll();
  // Runs the steps, and again as long as changes made meanwhile ask for more; the busy cursor
  // shows while it runs.
  void Recompose(TComposeSteps Steps);
  void RunComposition(TComposeSteps Steps);
  // While a composition or a save runs, keeps Action for when it has ended and answers true.
  bool DeferWhileComposing(std::function<void()> Action);
  // Runs what was asked for while a composition or a save ran: the held settings changes, then
  // the kept actions. A close that came meanwhile wins: once the messages that came during the
  // last part of the work (which serves none) are served, nothing is run after a close.
  void RunDeferred();
  // Runs Write (which writes through IO) on a worker thread while the window serves its
  // messages, with the busy cursor and the write's progress in the status bar. A write that
  // stopped, or whose options cannot hold the picture, is told in a box; any other error goes on
  // to the caller.
  void RunSave(const std::string& FileName, TRadudizIO* IO, const std::function<void()>& Write);

  bool FComposing = false;
  bool FSaving = false;
  bool FClosed = false;
  // Expires with the window: an answer that comes later (the guide's opener) finds it gone.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TComposeSteps FPendingSteps = 0;
  std::atomic<bool> FCancelComposition{false};
  // What the flattened reflection held before its flattening, for the gap changes.
  TKeptReflection FKeptReflection;
  std::vector<std::function<void()>> FAfterComposition;
  void UpdatePercentLabels();
};

// Loads the messages of section "Messages" of a language file (Ms_Error, Ms_OpenError, Ms_AppError,
// Ms_Saving, Ms_GuideError, Ms_SaveOptionsError, Ms_SaveAlphaError); a missing file or key keeps
// the message as it is.
void LoadLanguageMessages(const std::string& FileName, Integer CodePage);

// Registers the properties the language files may set (texts, hints, sizes, positions and
// colours of the window's controls and menu items) and everything else the window needs once.
void InstallOmbrix();
