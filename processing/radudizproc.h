// The processing component TRadudizProc: the working bitmap it changes, the frame every image
// operation runs through, undo and redo, and the colour operations.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include "Components.h"
#include "FlagSets.h"
#include "hyzvdefs.h"
#include "radudizproc_resize.h"
#include "radudizproc_rotate.h"
#include "radudizproc_undo.h"
#include "radudizproc_view.h"
#include "zvviewlink.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"

class TBitmap;
class TCustomForm;
class TFont;
class TImage;
class TZVMask;
class TIPDialogParams;

// Options of the processing preview dialogs.
struct TPRPreviewsParamsTag {};
using TPRPreviewsParams = TFlagSet<TPRPreviewsParamsTag, uint8_t>;
inline constexpr TPRPreviewsParams prppDefaultLockPreview{1u << 0};
inline constexpr TPRPreviewsParams prppShowResetButton{1u << 1};
inline constexpr TPRPreviewsParams prppHardReset{1u << 2};
inline constexpr TPRPreviewsParams prppResetSelectedTab{1u << 3};

// (Sender, the preview form of a dialog).
using TZVPreviewEvent = std::function<void(TObject* Sender, TCustomForm* Form)>;
// (Sender, what was saved), after an undo entry was saved.
using TZVSaveUndoEvent = std::function<void(TObject* Sender, TZVUndoSource Source)>;
// Before an entry is restored: (Sender, undo or redo, what it holds, its object, its image
// index, set bHandled to restore it yourself).
using TZVOnUndoRedoEvent = std::function<void(TObject* Sender, bool bIsUndo, TZVUndoSource Source,
                                              TObject* UndoObj, Integer iIndex, bool& bHandled)>;

// The non-visual component through which every image operation runs. It works on one working
// bitmap: its own, the image shown by an attached view, or a bitmap handed to it (not owned).
// Every operation: check there is a bitmap, save an undo entry, bring the bitmap into a format
// the operation accepts, take the selection's bounding box as the work area, run the kernel,
// write the result back through the selection mask, tell the view, and fire the finish events.
class TRadudizProc : public TComponent {
 public:
  // With an owner AutoUndo is on, without one off.
  explicit TRadudizProc(TComponent* AOwner);
  // A component without owner working on Bitmap (not owned), AutoUndo off.
  static std::unique_ptr<TRadudizProc> CreateForBitmap(TZVBitmap* Bitmap);
  ~TRadudizProc() override;

  // ---- attachment ----
  IZVViewLink* AttachedRadudiz() const { return FAttachedRadudiz; }
  // nullptr gives the component a new empty bitmap of its own; a view makes its image the
  // working bitmap (or wraps the platform bitmap of a view that shows one).
  void SetAttachedRadudiz(IZVViewLink* Value);
  // Works on the picture bitmap of an image control, which repaints after each operation.
  // nullptr after an image control empties the working bitmap. Defined with the component's
  // window parts (processing_ui), which know the image control.
  TImage* AttachedTImage() const { return FAttachedTImage; }
  void SetAttachedTImage(TImage* Value);
  // Works on Bitmap (not owned). nullptr while a view or an image control is attached changes
  // nothing.
  void AttachBitmap(TZVBitmap* Bitmap);
  // The bitmap every operation changes; nullptr only after AttachBitmap(nullptr).
  TZVBitmap* GetBitmap() const { return FBitmap; }
  // The listener the component registers with its view: kind 0 re-reads the view's image,
  // kind 1 forgets the view.
  static void ViewChanged(void* Data, IZVViewLink* View, Integer Kind);

  // ---- properties ----
  bool AutoUndo() const { return FAutoUndo; }
  void SetAutoUndo(bool Value) { FAutoUndo = Value; }
  // The attached view's background, or the component's own colour.
  TColor GetBackground() const;
  void SetBackground(TColor Value);
  TFont* PreviewFont() const { return FPreviewFont.get(); }
  // Copies the font's attributes into the owned font.
  void SetPreviewFont(TFont* Value);
  bool PreviewFontEnabled() const { return FPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { FPreviewFontEnabled = Value; }
  TPRPreviewsParams PreviewsParams() const { return FPreviewsParams; }
  void SetPreviewsParams(TPRPreviewsParams Value) { FPreviewsParams = Value; }
  Integer UndoLimit() const { return FUndoLimit; }
  // Stores the value; a lowered limit trims a store at its next push. Negative counts as 0.
  void SetUndoLimit(Integer Value) { FUndoLimit = Value; }
  bool AutoConvertFormat() const { return FAutoConvertFormat; }
  void SetAutoConvertFormat(bool Value) { FAutoConvertFormat = Value; }
  // The image index stored into every undo entry: the thumbnail view sets its selected image, so
  // that an undo finds the image it belongs to. -1 otherwise.
  void SetTargetImageIndex(Integer Value) { FTargetImageIndex = Value; }
  TZVLocation UndoStorage() const { return FUndoStorage; }
  TIPDialogParams* DialogParams() const { return FDialogParams.get(); }
  std::string RadudizVersion() const;
  void SetRadudizVersion(const std::string&) {}
  // The region fills' growing switch and sample size (the view's fill tool sets them for one
  // fill and puts them back).
  bool FillDilation() const { return FFillDilation; }
  void SetFillDilation(bool Value) { FFillDilation = Value; }
  Integer FillSampleSize() const { return FFillSampleSize; }
  void SetFillSampleSize(Integer Value) { FFillSampleSize = Value; }

  TZVProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TZVSaveUndoEvent OnSaveUndo;
  TZVOnUndoRedoEvent OnUndoRedo;
  TZVPreviewEvent OnPreview;

  // ---- the operation frame ----
  // Raises EZVException "Active layer does not contain bitmap" without a working bitmap or
  // when the view's current layer is not an image layer.
  void CheckHasBitmap();
  // Brings the working bitmap into one of AllowedFormats (empty: any), converting it when
  // AutoConvertFormat allows. False without a bitmap or when the format is refused.
  bool PrepareBitmap(TZVPixelFormatSet AllowedFormats, bool Check);
  // The area to work on, x2 and y2 exclusive, with the view's selection mask and polygon.
  // True when the view says a selection exists.
  virtual bool GetOperationArea(Integer& x1, Integer& y1, Integer& x2, Integer& y2, TZVMask*& Mask,
                                const TPoint*& Points, Integer& PointCount);
  // Saves the undo entry, prepares the format and finds the area. WorkBitmap is the working
  // bitmap, or with UseSelectionCopy and a selection a copy of the selection's box (then the
  // rectangle is the copy's); give it back through EndOperation or ReleaseWorkBitmap. False
  // when the operation must not run; it then leaves no undo entry.
  bool BeginOperation(TZVPixelFormatSet AllowedFormats, const std::string& Caption, Integer Operation,
                      bool UseSelectionCopy, TZVBitmap*& WorkBitmap, TZVMask*& Mask, Integer& x1, Integer& y1,
                      Integer& x2, Integer& y2);
  // As BeginOperation without undo, always with the selection copy, pixels without alpha.
  bool BeginOperationNoUndo(TZVPixelFormatSet AllowedFormats, TZVBitmap*& WorkBitmap, TZVMask*& Mask, Integer& x1,
                            Integer& y1, Integer& x2, Integer& y2);
  // Writes a selection copy back through the mask (and frees it), then ImageChanged.
  void EndOperation(TZVBitmap* WorkBitmap, TZVMask* Mask);
  // Frees a selection copy; nothing for the working bitmap.
  void ReleaseWorkBitmap(TZVBitmap* WorkBitmap);
  // The working bitmap changed: its change event, then the view is updated and told.
  void ImageChanged();
  // OnProgress with 100, then OnFinishWork.
  virtual void NotifyFinishWork();
  // A whole framed operation: BeginOperation with the selection copy, Kernel(work bitmap, x1,
  // y1, x2, y2), EndOperation, NotifyFinishWork. A kernel that raises before the working bitmap
  // was touched (it ran on a selection copy, no format was converted) takes its undo entry
  // with it.
  using TOperationKernel = std::function<void(TZVBitmap* Work, Integer x1, Integer y1, Integer x2, Integer y2)>;
  void RunOperation(TZVPixelFormatSet AllowedFormats, TZVWordId Caption, Integer Operation,
                    const TOperationKernel& Kernel);

  // ---- undo and redo (indexes count from the newest entry, 0 = newest) ----
  virtual bool CanUndo();
  virtual bool CanRedo();
  // True while an undo or a redo is under way (a step saved then would land among the entries
  // it is moving).
  bool Stepping() const { return FStepDepth > 0; }
  virtual Integer GetUndoCount();
  virtual Integer GetRedoCount();
  virtual void GetUndoCaption(Integer Index, std::string& Caption);
  virtual void GetRedoCaption(Integer Index, std::string& Caption);
  virtual void SaveUndo(TZVUndoSource Source, bool ClearRedo);
  virtual void SaveUndoCaptioned(const std::string& Caption, TZVUndoSource Source, bool ClearRedo,
                                 Integer Operation);
  virtual void RemoveLastUndo();
  void RemoveUndoAt(Integer Index);
  // SaveUndo (Source, false) for a step that may yet be withdrawn: it is held above UndoLimit, and
  // the oldest entry stays, until TrimUndoStore tells how many such steps are still held. A step
  // held aside (HoldUndo) stays held: both are the work of one press, each decided at its end.
  void SaveWithdrawableUndo(TZVUndoSource Source);
  // Held steps still open: the store keeps UndoLimit + Held entries at most, the oldest going
  // (asked for during an undo or redo, at its end).
  void TrimUndoStore(Integer Held);
  // Entries ever pushed into the undo store. With PushedSince and DropNewestUndo a caller that
  // saved a step takes it back when the step turned out to change nothing.
  uint64_t UndoPushCount() const { return FUndoPushes; }
  // The newest undo entry's object when entries were pushed since the count Pushes, else nullptr.
  TObject* PushedSince(uint64_t Pushes) const;
  // Deletes the newest undo entry when it still holds Obj.
  void DropNewestUndo(TObject* Obj);
  // The same, only when the state the entry saved is still the present one (a saved stream of
  // equal bytes), so that a step which turned out to change nothing is not kept.
  void DropNewestUndoIfUnchanged(TObject* Obj);
  // A step for work that may yet change nothing (a drag, a crop, a stroke, a fill, a turn, the
  // conversion that begins an operation), held aside instead of stored: HoldUndo takes the state
  // now as SaveUndoCaptioned would, but no entry is pushed, nothing is evicted at the limit and no
  // event fires. The step reaches the store only when the work turned out to change something:
  // CommitHeldUndo pushes it as SaveUndoCaptioned would have (the limit, ClearRedo, OnSaveUndo);
  // SettleHeldUndo pushes it only when the state it holds is no longer the present one (the
  // comparison DropNewestUndoIfUnchanged makes: a picture is never found unchanged), else forgets
  // it, and tells whether it pushed it; DropHeldUndo forgets it. A step withdrawn thus leaves both
  // stores exactly as they were. HeldUndoObject is the state held (nullptr when the ticket's step
  // is not held), for a caller that compares it itself. HoldUndo gives a ticket (0 when nothing was
  // taken: undo off, nothing to save) that the others take, so that each acts only on its own step
  // while that step is still held. One step is held at a time; anything else that saves or steps
  // through the undo store settles it first, so that the steps stay in the order they were taken
  // (an undo or redo lets a held picture go when it is the present one: the work changed nothing),
  // and ClearUndoStore forgets it.
  uint64_t HoldUndo(const std::string& Caption, TZVUndoSource Source, bool ClearRedo, Integer Operation);
  void CommitHeldUndo(uint64_t Ticket);
  bool SettleHeldUndo(uint64_t Ticket);
  void DropHeldUndo(uint64_t Ticket);
  const TObject* HeldUndoObject(uint64_t Ticket) const;
  // Whether a step is held.
  bool HoldsUndo() const { return FHeld != nullptr; }
  virtual void ClearUndoStore();
  // Deletes, from both stores, the image entries of the layer Guid: called once that layer is
  // gone for good (removed with no undo entry of its own), when no entry can bring it back.
  void DropLayerImageSteps(const TGUID& Guid);
  // Restores the entry. With Discard the newer states move to the redo store and the entries
  // down to Index are consumed; without it both stores stay as they are. A restore that fails
  // with Discard consumes the entries all the same, moves nothing to the redo store, and passes
  // the error on; without Discard it only passes the error on.
  virtual void Undo(bool Discard);
  virtual void UndoAt(Integer Index, bool Discard);
  virtual void GetUndoInfo(Integer Index, TZVUndoSource& Source, Integer& TargetIndex, std::string& Caption,
                           Integer& Operation);
  virtual void GetUndoSource(Integer Index, TZVUndoSource& Source, Integer& TargetIndex);
  virtual void SaveRedo(TZVUndoSource Source);
  virtual void SaveRedoCaptioned(const std::string& Caption, TZVUndoSource Source);
  virtual void ClearRedoStore();
  virtual void RemoveLastRedo();
  virtual void RemoveRedoAt(Integer Index);
  virtual void Redo(bool Discard);
  virtual void RedoAt(Integer Index, bool Discard);
  virtual void GetRedoInfo(Integer Index, TZVUndoSource& Source, Integer& TargetIndex, std::string& Caption,
                           Integer& Operation);
  virtual void GetRedoSource(Integer Index, TZVUndoSource& Source, Integer& TargetIndex);

  // ---- colour operations ----
  void ConvertToGray();
  void Fill(const TRGB& Color);
  // The whole image (the selection is ignored) in Background.
  void Clear();
  // Pixels from MinColor to MaxColor (inclusive, per channel) get Alpha.
  void TransparentColor(Integer Alpha, const TRGB& MinColor, const TRGB& MaxColor);

  // ---- colour reduction ----
  // Fewer than 3 colours: one bit per pixel (Mode 0 the ordered dither, else the threshold at
  // the grey of the average colour). 3..1024: quantized in place, or with Mode 2 and at most 256
  // colours a palette image with error diffusion. More than 1024: no change.
  void ConvertToColors(Integer NumColors, Integer Mode);
  // As ConvertToColors without the palette image; Palette receives the colours used (black and
  // white for one bit) and is grown to hold them.
  void ConvertToPalette(Integer NumColors, TZVArrayOfTRGB& Palette, Integer Mode);
  // Black and white by the ordered dither.
  void Monochrome();

  // ---- clipboard (What: 0 automatic, 1 the image, 2 the selection, 3 the selected layers) ----
  bool Copy(Integer What);
  bool Cut(Integer What, bool ClearAlpha, bool DeleteOnly);
  // False (and no undo entry) when nothing could be pasted, also when the data on the clipboard
  // cannot be decoded.
  bool Paste(Integer What, bool MaskWithAlpha, bool Fit, bool Enlarge);
  bool CanPaste(Integer What, bool AlsoImage);
  bool HasCopyable(Integer What);
  bool CanCut(Integer What);
  // The attached view's file resolution, else the settings' default.
  Integer GetDpiX();
  Integer GetDpiY();

  // ---- region fills (X, Y in the work bitmap: the selection's box when there is one) ----
  void FloodFill(Integer X, Integer Y, const TRGB& Color, Integer Tolerance);
  void AlphaFill(Integer X, Integer Y, Integer Alpha, Integer Tolerance);
  // What the last of these fills changed of the bitmap Of (right and bottom exclusive; empty when
  // it filled nothing), or nullptr when that is not known (no fill of Of, or one through a
  // selection copy). A caller that asks right after the fill learns what it need compare.
  const TRect* LastFillChanged(const TZVBitmap* Of) const { return Of && Of == FFilledIn ? &FFilled : nullptr; }

  // ---- canvas resize, resample and flip (the whole image; the selection is ignored) ----
  // New canvas size; the old pixels keep their size, placed by the alignments; the new area
  // takes Background and, in the alpha plane (created when FillAlpha < 255), FillAlpha.
  void ResizeCanvas(Integer NewWidth, Integer NewHeight, TZVHAlign HorizAlign, TZVVAlign VertAlign,
                    Integer FillAlpha);
  // Resamples the working bitmap to the size ComputeResampleSize makes of the request.
  void ResizeImage(Integer NewWidth, Integer NewHeight, TResampleFilter Filter, bool Fit);
  // The same into Dest; the working bitmap stays as it is.
  void ResampleTo(TZVBitmap* Dest, Integer NewWidth, Integer NewHeight, TResampleFilter Filter, bool Fit);
  void Flip(TZVFlipDirection Direction);

  // ---- effects, rotation and crops ----
  // The radial wave of ApplyWave on the selection's box (zv8g, zv24RGB, zvCMYK, zv32RGBA).
  void Wave(Integer Amplitude, Integer WaveLength, Integer Phase, bool Reflective);
  // Degrees counter-clockwise; Background -1 takes the component's Background. Nothing for 0.
  void Rotate(double Angle, TZVRotateQuality Quality, TColor Background);
  // Inclusive corners; parts outside the picture become white.
  void CropImage(Integer x1, Integer y1, Integer x2, Integer y2);
  void CropImageToRect(const TRect& Rect);
  // The rectangle turned by Angle about its centre, cut out upright at the rectangle's size.
  void CropImageRotated(const TRect& Rect, TZVRotateQuality Quality, double Angle);
  // Points: top-left, top-right, bottom-right and bottom-left of the wanted picture (HighIndex
  // 3). Raises EZVException when they give no usable rectangle.
  void CropImagePerspective(const TZVDPoint* Points, Integer HighIndex);
  // Rotates, then cuts the centred inner rectangle: CropMode 1 keeps the picture's proportions,
  // any other value takes the largest upright rectangle (AspectRatio decides its shape at 45
  // and 135 degrees).
  void RotateAndCrop(double Angle, TZVRotateQuality Quality, Byte CropMode, double AspectRatio);
  // Crops to the pixels whose alpha is not 0, without an undo entry.
  void CropTransparency();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  IZVProcView* ProcView() const;
  void DropViewSelection();
  IZVProcVectEditor* VectEditor() const;
  void DetachListener();
  void SetOwnedBitmap(std::unique_ptr<TZVBitmap> Bitmap);
  void FreeOwnedBitmap();
  void ReattachTBitmap();
  void ForgetTImage();
  // The two halves of SetAttachedTImage that need nothing of the image control: Image is the
  // control, Component the same object as a component, Picture its picture's bitmap.
  void AttachTImage(TImage* Image, TComponent* Component, TBitmap* Picture);
  void DetachTImage();
  // Whether an operation on these formats can run at all (no bitmap change).
  bool CanPrepare(TZVPixelFormatSet AllowedFormats);
  // The start of an operation that saves its own step: CheckHasBitmap, then with AutoUndo the
  // step (the picture as it is now), then PrepareBitmap. False, with no step saved and nothing
  // changed, when the format is refused.
  bool SaveStepAndPrepare(TZVPixelFormatSet AllowedFormats, const std::string& Caption, Integer Operation);
  bool CopyOrCutImage(bool Cut, bool DeleteOnly);
  bool CopyOrCutSelection(bool Cut, bool ClearAlpha, bool DeleteOnly);
  bool CopyOrCutLayers(bool Cut, bool DeleteOnly);
  bool PasteImage();
  bool PasteIntoSelection(bool MaskWithAlpha, bool Fit, bool Enlarge);
  bool PasteLayers();
  // A new object holding the current state of Source; nullptr when nothing matches. The layer
  // of an image entry (index and identity) goes into Info; with Like, an image is taken from
  // the layer that entry belongs to.
  TObject* CaptureState(TZVUndoSource Source, TZVUndoStoreInfo& Info, const TZVUndoStoreInfo* Like = nullptr);
  void Push(TZVUndoStore& Store, TObject* Obj, const TZVUndoStoreInfo& Info);
  void RestoreState(TZVUndoSource Source, TObject* Obj, const TZVUndoStoreInfo& Info);
  void RestoreLayers(TStream* Stream);
  void StepAt(bool IsUndo, Integer Index, bool Discard);

  // The attached view as an object: casts to the interfaces a view offers start from TObject,
  // whose type information is the core library's, not the window library's.
  TObject* AttachedObject() const;

  bool FAutoUndo = false;
  IZVViewLink* FAttachedRadudiz = nullptr;
  // The attached view as a component, kept for the free notifications that arrive while the
  // view is being destroyed.
  TComponent* FAttachedRadudizComponent = nullptr;
  TZVViewListener* FListener = nullptr;
  TColor FBackground = 0;
  TPRPreviewsParams FPreviewsParams = prppShowResetButton | prppHardReset;
  std::unique_ptr<TFont> FPreviewFont;
  bool FPreviewFontEnabled = false;
  TZVBitmap* FBitmap = nullptr;
  bool FOwnsBitmap = true;
  std::unique_ptr<TIPDialogParams> FDialogParams;
  bool FAutoConvertFormat = true;
  TZVUndoStore FUndoStore, FRedoStore;
  TZVLocation FUndoStorage = zvFile;
  Integer FUndoLimit = 1;
  TBitmap* FAttachedTBitmap = nullptr;  // not owned
  TImage* FAttachedTImage = nullptr;
  TComponent* FAttachedTImageComponent = nullptr;  // the same control as a component
  Integer FTargetImageIndex = -1;
  bool FFillDilation = false;
  Integer FFillSampleSize = 1;
  uint64_t FUndoPushes = 0;  // entries ever pushed into the undo store
  Integer FUndoHeld = 0;     // withdrawable undo entries kept above the limit
  bool FUndoSettling = false;  // an undo decides the work under way: its step may pass the limit
  // An undo or redo under way: a trim asked for by what its restore loads waits for its end, as
  // the step still counts the stores' entries.
  Integer FStepDepth = 0;
  bool FTrimAfterStep = false;
  struct THeldUndo {
    std::unique_ptr<TObject> Obj;
    TZVUndoStoreInfo Info;
    bool ClearRedo = false;
    uint64_t Ticket = 0;
  };
  std::unique_ptr<THeldUndo> FHeld;  // the step held aside, see HoldUndo
  uint64_t FHeldTickets = 0;
  // Whether an image step would keep nothing: the working bitmap is narrower or lower than 2
  // pixels, or the attached view's current layer holds no pixels (a step of it could never be
  // undone).
  bool KeepsNoImageStep();
  // The held step, if any, settled (see SettleHeldUndo) before the undo store changes otherwise.
  void SettleHeldFirst();
  // SaveUndoCaptioned without settling the held step first.
  void SaveUndoBesideHeld(const std::string& Caption, TZVUndoSource Source, bool ClearRedo, Integer Operation);
  // The same before an undo or redo, where a held picture is compared too: let go when it is the
  // present one.
  void SettleHeldBeforeStep();
  // Work under way in the attached view that keeps its changes aside (a stroke shown but not yet
  // merged) brings them into the pixels: before any step is stored or held, and before an
  // operation changes the picture, so that the step holds them and the work's own step comes
  // first.
  void BringInWork();
  // Whether Obj, a state of Info's kind, holds what CaptureState would take now.
  bool StateIsPresent(TObject* Obj, const TZVUndoStoreInfo& Info);
  // What the last fill changed, and of which bitmap (LastFillChanged).
  void KeepFilled(const TZVBitmap* Work, const TRect& Filled);
  TRect FFilled{0, 0, 0, 0};
  const TZVBitmap* FFilledIn = nullptr;
};

// The caption of an undo entry: the word of the current interface language as an 8-bit string.
std::string UndoCaption(TZVWordId Word);
