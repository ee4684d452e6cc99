// The input/output component: loads and saves one image at a time by file name, stream, memory
// block and format id, on worker threads when asked.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Colors.h"
#include "Components.h"
#include "SyncObjs.h"
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvformats.h"
#include "zvpixels.h"
#include "zvxBitmaps.h"

class TBitmap;
class TImage;
class TStream;
class TZVBitmap;
class TZVView;
class IZVViewLink;
class TIOParams;
class TZVMarkerList;
class TZVMetafile;
class TZVBufferedReadStream;
class TZVPDFBuilder;
class TZVIOThread;
class TZVLayer;
class TFont;
class TZVAcquireParams;
class TZVTwainParams;
class TZVDcimAcquire;
class TZVWia;
class TIOPrintPreviewParams;
class TZVAVIFile;
class TZVDirectShow;
class TZVMediaFoundationReader;
struct TZVPSWriteState;
struct TZVViewListener;
struct TGIFComposition;
struct TZVLayerInsertOptions;
struct TZVLayersSaveOptions;

class TRadudizIO;

// The input/output component's part of a format row (TZVFormatRow::IO): the format's own methods
// (a null member where it has none) and its dispatch rules. The four dispatchers (load and save,
// by name and by stream) and the probe read the row; a load method applies only when the registry
// entry is built in.
struct TZVIOSlot {
  TZVFileFormat FileType = zvfUnknown;
  bool (TRadudizIO::*LoadFile)(const WideString&) = nullptr;
  bool (TRadudizIO::*LoadStream)(TStream*) = nullptr;
  void (TRadudizIO::*SaveFile)(const WideString&) = nullptr;
  void (TRadudizIO::*SaveStream)(TStream*) = nullptr;
  // Reads only the parameters; null: the registry entry's reader in parameters-only mode.
  void (TRadudizIO::*Probe)(TZVBufferedReadStream*, TZVBitmap*, TZVProgressRecord&) = nullptr;
  // Loads need no image layer (the layers go into the view).
  bool LoadsWithoutBitmap = false;
  // Saves need no image layer (the document is built from the view's layers).
  bool SavesWithoutBitmap = false;
  // A built-in id without a stream loader that refuses stream loads instead of the registry.
  bool NoStreamLoad = false;
  // SaveFile writes the attached view's contents: without a view the registry writes.
  bool SaveFileNeedsView = false;
  // The row's codec reader alone loads the format (the shared load path, LoadCodecFile and
  // LoadCodecStream), and what that path does after it: the default resolution where the file
  // gives none, the square-pixel adjustment.
  bool LoadsThroughCodec = false;
  bool DpiDefaults = true;
  bool SquarePixels = true;
  // Whether a load goes to the platform imaging component while the component's fast loading is
  // on (PNG; JPEG read at full size); null: never.
  bool (*LoadsFastThroughWIC)(const TIOParams& Params) = nullptr;
  // Saves go to the platform imaging component's encoder (HD Photo, DDS).
  bool SavesThroughWIC = false;
  // Loads a file of a format the registry has no entry for, by its name, before any other rule
  // (AVI, opened as a video).
  bool (TRadudizIO::*LoadUnregisteredFile)(const WideString&) = nullptr;
  // Ids of plug-ins that read files of the format in its place when one of them is registered
  // (the first registered wins; 0: none); the format's own entry reads otherwise (SVG).
  TZVFileFormat ReadByPlugIns[2] = {};
};

enum TZVLayerKind : uint8_t;

// What the component needs of an attached image view beyond TZVView. The image view (a higher
// library) implements it beside TZVView; the component finds it with dynamic_cast.
class IZVIOView {
 public:
  virtual ~IZVIOView() = default;
  virtual Integer LayerCount() = 0;
  virtual bool CurrentLayerIsImage() = 0;
  virtual void SetCurrentLayer(Integer Index) = 0;
  virtual bool Modified() const = 0;
  virtual void SetModified(bool Value) = 0;
  // ---- the layer stack, for the formats that carry layers (PSD, layers files, SVG, PDF) ----
  // Layer Index of the stack, bottom first (0 .. LayerCount() - 1).
  virtual TZVLayer* GetLayer(Integer Index) = 0;
  // Whether the view keeps its image in a platform bitmap (layers then copy, never swap, content).
  virtual bool GetLegacyBitmap() const = 0;
  // Removes every layer but 0; with Reset layer 0 gets the layer defaults, locked, filled with
  // the background.
  virtual void RemoveAllLayers(bool Reset) = 0;
  // Appends a layer (Bitmap, when given, becomes the image layer's own unless CopyBitmap);
  // returns its index.
  virtual Integer AppendLayer(TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height,
                              TZVBitmap* Bitmap, const TZVLayerInsertOptions& Options) = 0;
  // Every layer drawn into Dest at full size (Dest takes the layers' union; FillBackground paints
  // the view's background first).
  virtual void RenderLayersToBitmap(TZVBitmap* Dest, bool FillBackground) = 0;
  virtual void MergeAllLayers(bool ViaLayerMerge) = 0;
  // The layers file of the whole stack, and reading one into the view (false: not a layers file).
  virtual void SaveLayersToStream(TStream* Stream, Integer Compression, const TZVLayersSaveOptions& Options,
                                  TZVProgressEvent OnProgress) = 0;
  virtual bool LoadLayersFromStream(TStream* Stream, bool Append, TZVProgressEvent OnProgress) = 0;
};

// A new image view without owner or window (a TRadudizView), for the formats whose layers are
// merged when no view is attached. The view library installs the maker at start-up
// (InstallViewHooks); without one those loads fail cleanly.
using TZVTemporaryViewMaker = std::unique_ptr<TZVView> (*)();
void SetTemporaryViewMaker(TZVTemporaryViewMaker Maker);
TZVTemporaryViewMaker GetTemporaryViewMaker();

// The vector-object editor as this component drives it for the object formats (25, 27): the
// attached one, or a temporary one (without owner or window) from the maker that the vector
// library installs (InstallVectorHooks); without a maker those loads fail cleanly.
class IZVIOVectEditor {
 public:
  virtual ~IZVIOVectEditor() = default;
  // False when the stream holds no objects (wrong magic or version, or no layers file).
  virtual bool LoadObjectsFromStream(TStream* Stream, bool Append) = 0;
  virtual bool LoadLayersAndObjectsFromStream(TStream* Stream) = 0;
  // The canvas becomes the objects' extent, white with alpha 0.
  virtual void FitCanvasToObjects() = 0;
  virtual void StampAllObjects(bool Antialias, bool To24Bit) = 0;
  // A temporary view with the editor's layers and its objects as further layers (SVG output).
  virtual std::unique_ptr<TZVView> ObjectsAsLayers() = 0;
};
void SetTemporaryVectMaker(TZVTemporaryViewMaker Maker);
TZVTemporaryViewMaker GetTemporaryVectMaker();

using TZVAcquireBitmapEvent =
    std::function<void(TObject* Sender, TZVBitmap* ABitmap, Integer DpiX, Integer DpiY, bool& Handled)>;
using TZVPrintPageEvent =
    std::function<void(TObject* Sender, Integer Index, bool ThumbnailPrinting, Integer DpiX, Integer DpiY,
                       double PrintWidth, double PrintHeight, std::string& Heading, TObject* HeadingFont)>;

// Options of the save-options dialog (the PreviewsParams bits of both components).
enum TZVPreviewsParamsFlag : Byte { ioppDefaultLockPreview = 1, ioppApplyButton = 2 };
using TZVDoPreviewsEvent = std::function<void(TObject* Sender, bool& Handled)>;
// Fired by the save-options dialog once it is prepared, before it is shown (Dialog: the form).
using TZVIOPreviewEvent = std::function<void(TObject* Sender, TObject* Dialog)>;

// The open prompt's dialog options.
struct TZVOpenPromptOptions {
  bool AlwaysAnimate = false;
  Integer FilterIndex = 0;       // 0: the dialog's own
  AnsiString ExtraFilters;       // "display|pattern|..." added to the registry's filter
  AnsiString Title;              // empty: the dialog's own
  AnsiString Filter;             // empty: the registry's
  Integer DefaultFilter = -1;    // a format id whose entry the library's dialog preselects
  TZVFileFormat AutoFilterFileType = zvfUnknown;
  TZVShowFormats ShowFormats = zvsfImagesAndVideos;
};
class TRadudizIO;
// What the open prompt hands its dialog, and what the dialog hands back.
struct TZVOpenPromptRequest {
  bool PlainDialog = false;  // the platform's open dialog (global UsePlainOpenDialog), else the library's
  WideString InitialDir, InitialFileName;
  TZVOpenPromptOptions Options;  // for the plain dialog, Filter holds the registry's when none was given
  bool AutoAdjustDPI = false, FilteredAdjustDPI = false;  // the library's dialog only
  WideString FileName;       // out: the chosen file
  Integer FrameIndex = 0;    // out: the frame chosen in the library's dialog
};
// Runs the dialog modally; true when confirmed. The view library installs it; none: the prompt
// gives an empty name.
using TZVOpenPromptHook = bool (*)(TRadudizIO* IO, TZVOpenPromptRequest& Request);
void SetOpenPromptHook(TZVOpenPromptHook Hook);

// The library's version text.
inline constexpr const char* kRadudizVersion = "8.6.0";

// The input/output component. Its working bitmap is its own, the image of an attached view, the
// platform bitmap of an attached TImage, or a caller's bitmap; the parameters in use are that
// bitmap's own TIOParams when it carries them, else the component's.
//
// Every load, save and probe ends with exactly one finish (progress 100, then OnFinishWork),
// whatever happened; calls nested inside another operation of the same component on the same
// thread add none. Saving never changes the working bitmap: conversions work on a copy, and a
// file is written to a temporary file beside the target that replaces it only on success.
class TRadudizIO : public TComponent {
 public:
  explicit TRadudizIO(TComponent* AOwner);
  // A component without owner working on Bitmap (the caller keeps it).
  static std::unique_ptr<TRadudizIO> CreateForBitmap(TZVBitmap* Bitmap);
  // Waits for every worker (without asking them to stop) before anything goes.
  ~TRadudizIO() override;

  // ---- attachment ----
  TZVView* AttachedRadudiz() const { return FAttachedView; }
  void SetAttachedRadudiz(TZVView* View);
  TImage* AttachedTImage() const { return FAttachedImage; }
  void SetAttachedTImage(TImage* Image);
  void AttachBitmap(TZVBitmap* Bitmap);
  void SetWorkBitmap(TZVBitmap* Bitmap);
  // The working bitmap (nullptr after AttachBitmap(nullptr) with nothing attached).
  TZVBitmap* WorkBitmap() const { return FWork; }
  // The working bitmap's own parameters when it carries them, else the component's.
  TIOParams* GetParams() const { return FWork && FWork->HasParams() ? FWork->GetParams() : FParams.get(); }
  void FetchParams(TIOParams*& Params) const { Params = GetParams(); }
  virtual TBitmap* GetVclBitmap();

  // ---- properties ----
  TColor Background() const;
  // Kept only while no view is attached.
  void SetBackground(TColor Value);
  bool StreamHeaders() const { return FStreamHeaders; }
  void SetStreamHeaders(bool Value) { FStreamHeaders = Value; }
  bool AutoAdjustDPI() const { return FAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { FAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return FFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { FFilteredAdjustDPI = Value; }
  bool WicFastLoading() const { return FWicFastLoading; }
  void SetWicFastLoading(bool Value) { FWicFastLoading = Value; }
  bool NativePixelFormat() const;
  void SetNativePixelFormat(bool Value);
  std::string RadudizVersion() const { return kRadudizVersion; }
  void SetRadudizVersion(const std::string&) {}
  bool AsyncMode() const { return FAsyncMode; }
  void SetAsyncMode(bool Value) { FAsyncMode = Value; }
  Byte MonochromeMode() const { return FMonochromeMode; }
  void SetMonochromeMode(Byte Value);

  // True when the last operation failed or was stopped; also the user's stop request.
  bool Aborting() const { return FAborting.load(); }
  // Opens the save-options dialog on Pages (a TZVPreviewPages set) for these parameters. First
  // OnDoPreviews may take the call (Handled: true); then the working bitmap must have a pixel
  // format and becomes zv24RGB unless it is zv24RGB or zv1g; then the dialog a higher library
  // installs (SetPreviewsDialogHook) prepares itself from PreviewsParams, PreviewFont(Enabled) and
  // SimplifiedParamsDialogs and fires OnIOPreview. False without a dialog, or when the user
  // changed nothing.
  virtual bool ShowPreviewsDialog(Word Pages);
  // Also the abort flags of the acquisition objects.
  void SetAbortFlag(bool Value);

  // ---- the save-options dialog's settings ----
  Byte PreviewsParams = 0;  // ioppDefaultLockPreview | ioppApplyButton
  bool PreviewFontEnabled = false;
  bool SimplifiedParamsDialogs = true;
  TFont* PreviewFont() const { return FPreviewFont.get(); }
  // Copies the font.
  void SetPreviewFont(TFont* Value);
  TZVDoPreviewsEvent OnDoPreviews;
  TZVIOPreviewEvent OnIOPreview;

  // ---- acquisition and print-preview settings (nothing acquires or prints here) ----
  TZVAcquireParams* AcquireParams() const { return FAcquireParams.get(); }
  TZVTwainParams* TwainParams() const { return FTwainParams.get(); }
  TZVDcimAcquire* DcimParams() const { return FDcimParams.get(); }
  TIOPrintPreviewParams* PrintPreviewParams() const { return FPrintPreviewParams.get(); }
  // Made on first request, with WiaProgress as its progress callback.
  virtual TZVWia* GetWia();
  // Reports the percentage through OnProgress; false once the abort flag is set.
  bool WiaProgress(Integer Percent);

  // ---- source export and the open prompt ----
  // The image encoded in FileType as program text: Language 0 a Pascal constant, 1 C bytes, 2
  // base64 in lines of 76 characters, 3 text art of the image (not encoded); lines end CR LF.
  // Variables are named after the file's base name. Exporting never changes the image. Raises
  // EZVException "Active layer does not contain bitmap" without a working bitmap.
  void ExportSourceFile(const WideString& FileName, TZVFileFormat FileType, Byte Language);
  void ExportSourceStream(TStream* Stream, TZVFileFormat FileType, Byte Language);
  // The file chosen in the open dialog (see TZVOpenPromptRequest); empty when cancelled or
  // without a dialog.
  WideString PromptOpenFileName(const WideString& InitialDir, const WideString& InitialFileName,
                                const TZVOpenPromptOptions& Options = {});
  // Why the last failed operation failed ("" after a success); names the format or the file.
  std::string LastError() const;

  TZVProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TZVAcquireBitmapEvent OnAcquireBitmap;
  TNotifyEvent OnAcquireClose;
  TZVPrintPageEvent OnPrintPage;  // stored for the view; never fired here

  // ---- dispatch (replaceable; the workers call them through the same virtual slots) ----
  virtual bool LoadFromFile(const WideString& FileName, bool RetryByContent = false);
  virtual bool LoadFromFileOfType(const WideString& FileName, TZVFileFormat FileType);
  virtual bool LoadFromFileByContent(const WideString& FileName);
  virtual bool LoadFromFileTyped(const WideString& FileName, TZVFileFormat FileType);
  virtual bool LoadFromStream(TStream* Stream, TZVFileFormat FileType = zvfUnknown);
  virtual bool LoadFromStreamTyped(TStream* Stream, TZVFileFormat FileType);
  virtual bool LoadFromMemory(const void* Buffer, Integer Size, TZVFileFormat FileType = zvfUnknown);
  virtual void SaveToFile(const WideString& FileName, TZVFileFormat FileType = zvfUnknown);
  virtual void SaveToStream(TStream* Stream, TZVFileFormat FileType = zvfUnknown);
  virtual bool ProbeFile(const WideString& FileName, TZVFileFormat FileType = zvfUnknown);
  virtual bool ProbeFileOfType(const WideString& FileName, TZVFileFormat FileType);
  virtual bool ProbeFileByExtension(const WideString& FileName, bool UseExtension);
  virtual bool ProbeStream(TStream* Stream, TZVFileFormat FileType = zvfUnknown);
  virtual bool ProbeStreamOfType(TStream* Stream, TZVFileFormat FileType);
  virtual bool ProbeMemory(const void* Buffer, Integer Size, TZVFileFormat FileType = zvfUnknown);

  // ---- per-format methods ----
  bool LoadBMPFile(const WideString& FileName);
  bool LoadBMPStream(TStream* Stream);
  void SaveBMPFile(const WideString& FileName);
  void SaveBMPStream(TStream* Stream);
  bool LoadPNGFile(const WideString& FileName);
  bool LoadPNGStream(TStream* Stream);
  void SavePNGFile(const WideString& FileName);
  void SavePNGStream(TStream* Stream);
  bool LoadPXMFile(const WideString& FileName);
  bool LoadPXMStream(TStream* Stream);
  void SavePXMFile(const WideString& FileName);
  void SavePXMStream(TStream* Stream);
  bool LoadWBMPFile(const WideString& FileName);
  bool LoadWBMPStream(TStream* Stream);
  void SaveWBMPFile(const WideString& FileName);
  void SaveWBMPStream(TStream* Stream);
  bool LoadPCXFile(const WideString& FileName);
  // With StreamHeaders the stream starts with a "PCX2" block header (or the older "PCX").
  bool LoadPCXStream(TStream* Stream);
  void SavePCXFile(const WideString& FileName);
  // With StreamHeaders a "PCX2" block header goes before the image.
  void SavePCXStream(TStream* Stream);
  bool LoadDCXFile(const WideString& FileName);
  bool LoadDCXStream(TStream* Stream);
  void SaveDCXFile(const WideString& FileName);
  // A one-page DCX at the stream position; the rest of the stream is kept.
  void SaveDCXStream(TStream* Stream);
  // TIFF: the page count of the file, -1 when the load fails (or went to a worker). With
  // StreamHeaders the stream starts with a "TIFF" block header.
  Integer LoadTIFFFile(const WideString& FileName);
  Integer LoadTIFFStream(TStream* Stream);
  void SaveTIFFFile(const WideString& FileName);
  void SaveTIFFStream(TStream* Stream);
  // GIF: the frame GIF_ImageIndex composited over the frames before it (as a viewer shows it),
  // or read as stored with GIF_RAWLoad; the frame count, -1 when the load fails (or went to a
  // worker). Saving writes one frame.
  Integer LoadGIFFile(const WideString& FileName);
  Integer LoadGIFStream(TStream* Stream);
  void SaveGIFFile(const WideString& FileName);
  void SaveGIFStream(TStream* Stream);
  bool LoadJPEGFile(const WideString& FileName);
  // Reads the image of a "JFIF" block header when the stream starts with one, else plain JPEG.
  bool LoadJPEGStream(TStream* Stream);
  void SaveJPEGFile(const WideString& FileName);
  // With StreamHeaders a "JFIF" block header goes before the image.
  void SaveJPEGStream(TStream* Stream);
  // JPEG 2000: JP2 files and code streams (the writer converts other pixel formats on its own copy).
  bool LoadJP2File(const WideString& FileName);
  bool LoadJ2KFile(const WideString& FileName);
  bool LoadJP2Stream(TStream* Stream);
  bool LoadJ2KStream(TStream* Stream);
  void SaveJP2File(const WideString& FileName);
  void SaveJ2KFile(const WideString& FileName);
  void SaveJP2Stream(TStream* Stream);
  void SaveJ2KStream(TStream* Stream);
  // Photoshop documents. With PSD_LoadLayers and an attached view the layers go into the view
  // (replacing its layers with PSD_ReplaceLayers, else appended above them); otherwise the merged
  // image (or, without one or with PSD_HasMergedImage off, the layers merged), with the one
  // layer's alpha of a single-layer document. Saving with an attached view writes its layers and
  // their rendering as the merged image; SavePSDFile writes PSB for a ".psb" name.
  bool LoadPSDFile(const WideString& FileName);
  bool LoadPSDStream(TStream* Stream);
  void SavePSDFile(const WideString& FileName);
  void SavePSDStream(TStream* Stream);
  // DICOM: one frame (ImageIndex) read with DICOM_Range; saving takes zv1g, zv8g, zv16g and
  // zv24RGB images as one frame in the transfer syntax of the params' DICOM tags.
  bool LoadDICOMFile(const WideString& FileName);
  bool LoadDICOMStream(TStream* Stream);
  void SaveDICOMFile(const WideString& FileName);
  void SaveDICOMStream(TStream* Stream);
  // Puts Layers into View: into layer 0 with Replace, else above the existing layers; a
  // transparent locked base layer of the document's size comes first when the first layer is not
  // at (0, 0). The layers' contents move into the view (copied when the view keeps a platform
  // bitmap), leaving Layers as shells.
  void AddPSDLayers(TZVView* View, bool Replace, std::vector<std::unique_ptr<TZVLayer>>& Layers);
  // The layers file (format 26): into the attached view (appended with Append), or merged into
  // the working bitmap without one; with RUZ_GetThumbnail only the stored merged image when the
  // file has one.
  bool LoadLayersFile(const WideString& FileName, bool Append);
  bool DoLoadLayers(TStream* Stream, bool Append);
  // Reads the header into the parameters (and, WithImage, the stored merged image into the
  // working bitmap); Aborting tells whether it failed.
  void ProbeLayersStream(TStream* Stream, bool WithImage);
  // Raise EZVException "Must be attached to a TRadudizView to save in RUZ format" without an
  // attached view; a failure while the view writes sets Aborting.
  void SaveLayersFile(const WideString& FileName);
  void SaveLayersStream(TStream* Stream);
  // SVG of the attached view's layers, or of the working bitmap as an embedded image.
  void SaveSVGFile(const WideString& FileName);
  void SaveSVGStream(TStream* Stream);
  // Vector objects (25) and layers with objects (27) belong to the vector-object editor, which
  // this library does not hold: without the editor's library both fail cleanly. Other ids give
  // false without opening anything.
  bool LoadVectorStream(TStream* Stream, TZVFileFormat FileType);
  bool LoadVectorFile(const WideString& FileName, TZVFileFormat FileType);
  // PostScript: a one-page document. ClosePSFile ends a document kept open in FPSState and
  // FPSStream (trailer written, stream freed); the destructor calls it.
  void SavePSFile(const WideString& FileName);
  void SavePSStream(TStream* Stream);
  void ClosePSFile();
  bool LoadTGAFile(const WideString& FileName);
  bool LoadTGAStream(TStream* Stream);
  void SaveTGAFile(const WideString& FileName);
  void SaveTGAStream(TStream* Stream);
  bool LoadICOFile(const WideString& FileName);
  bool LoadICOStream(TStream* Stream);
  // One image per entry of the parameters' icon sizes; none: one at the image's own size.
  void SaveICOFile(const WideString& FileName);
  void SaveICOStream(TStream* Stream);
  bool LoadCURFile(const WideString& FileName);
  bool LoadCURStream(TStream* Stream);
  // Headerless pixels into the working bitmap as allocated, with the BMPRAW_ parameters.
  bool LoadRawBitmapStream(TStream* Stream);
  // Windows and enhanced metafiles drawn at Width x Height (see FitMetafileSize; -1 x -1 is the
  // stored size); WithAlpha makes what the metafile leaves unpainted transparent. False for a
  // requested size of 0 x 0 (nothing changed) or a metafile without size (Aborting).
  bool ImportMetafileFile(const WideString& FileName, Integer Width, Integer Height, bool WithAlpha);
  bool ImportMetafileStream(TStream* Stream, Integer Width, Integer Height, bool WithAlpha);
  bool ImportZVMetafile(TZVMetafile* Metafile, Integer Width, Integer Height, bool WithAlpha);
  // The pasted-metafile import: the platform has no metafile class of its own here, so it takes
  // the library's; drawn aliased onto Background, the alpha from a second drawing on a key colour.
  bool ImportVCLMetafile(TZVMetafile* Metafile, Integer Width, Integer Height, bool WithAlpha);
  // Fills only the parameters, with the metafile's own size; Aborting for a stream that holds none.
  void ProbeMetafile(TZVBufferedReadStream* Stream);
  // PDF: one page of the attached view's layers when it has more than one, else an image page;
  // no current image layer is needed. Loading goes through an installed PDF reading plug-in
  // (registry entries 8222, else 8196) only; Width and Height ask it for a page size.
  void SavePDFFile(const WideString& FileName);
  void SavePDFStream(TStream* Stream);
  // Writes and frees an open PDF document that a subclass keeps (none of the component's own).
  void ClosePDFFile();
  bool LoadPDFFile(const WideString& FileName, Integer Width, Integer Height, const AnsiString& Password);
  bool DoLoadRegistryFormat(TStream* Stream, Integer Width, Integer Height, const AnsiString& Password);
  // Through the platform imaging component: HD Photo / JPEG XR (29), DDS (32), HEIF (33), WebP
  // (34), any format it decodes (99), and JPEG and PNG with WicFastLoading. A file type of 0 is
  // detected from the stream. Saving writes 29 and 32 (and any type with an encoder).
  bool LoadWICFile(const WideString& FileName, TZVFileFormat FileType);
  bool LoadWICStream(TStream* Stream, TZVFileFormat FileType);
  void SaveWICFile(const WideString& FileName, TZVFileFormat FileType);
  void SaveWICStream(TStream* Stream, TZVFileFormat FileType);
  bool DoLoadWIC(TStream* Stream, const WideString& FileName, TZVFileFormat FileType);
  void DoSaveWIC(TStream* Stream, TZVFileFormat FileType);
  bool LoadHDPhotoFile(const WideString& FileName);
  bool LoadHDPhotoStream(TStream* Stream);
  void SaveHDPhotoFile(const WideString& FileName);
  void SaveHDPhotoStream(TStream* Stream);

  // ---- further services ----
  // Kind 0 first, 1 previous, 2 next, 3 last page; -1 when the load fails.
  Integer GoToPage(Byte Kind, const WideString& FileName = WideString());
  // Downloads the image at an http, https or ftp address and loads it (in a worker in
  // asynchronous mode); the global proxy settings apply.
  bool DownloadAndLoad(const WideString& URL);
  void ApplyDefaultDPI();
  void AdjustDpiAspect();

  // ---- video ----
  // AVI frames: opening sets the parameters' frame count and AVI_FrameDelayTime and returns the
  // frame count (0 and Aborting when the file cannot be read); reading puts frame Index into the
  // working bitmap (24-bit, or 1-bit for 1-bit frames). One AVI file is open at a time.
  Integer OpenAVIFile(const WideString& FileName);
  bool ReadAVIFrame(Cardinal Index);
  // Waits for a worker still reading a frame of the file first.
  void CloseAVIFile();
  // MPEG, WMV and other media files through the video graph: opening returns the frame count
  // (0 and Aborting when the file cannot be played); reading seeks to frame Index and grabs it
  // (false, and Aborting, when no frame could be had).
  Integer OpenMediaFile(const WideString& FileName);
  bool ReadMediaFrame(Integer Index);
  void CloseMediaFile();
  bool IsMediaFileOpen() const;
  // The open media file's graph (nullptr while none is open).
  TZVDirectShow* MediaFileGraph() const { return FMediaFile.get(); }
  // The video graph of the attached view: created on first use, posting 8025 and 8026 to the
  // view's window.
  virtual TZVDirectShow* GetDirectShow();
  // Points the video graph (and the media reader's receivers) at the attached view's window.
  void RebindVideoNotifications();
  // The media reader slot: empty in this system (no reader is ever made here); a reader put in it
  // is owned, and its receivers follow the view's window (message 8030).
  TZVMediaFoundationReader* MediaFoundationReader() const { return FMediaReader.get(); }
  void SetMediaFoundationReader(std::unique_ptr<TZVMediaFoundationReader> Reader);

  // ---- workers ----
  bool IsInWorkerThread();
  // Waits until no worker is left; SetAbort asks running operations to stop first. On the
  // user-interface thread the wait serves the workers' synchronized calls and posted messages.
  void WaitForThreads(bool SetAbort);
  Integer WorkerCount();

  // ---- routines shared by every load and save ----
  void CheckHasBitmap();
  bool EnsurePixelFormats(TZVPixelFormatSet Allowed);
  void UpdateAttachedView();
  void ClearModified(bool Force);
  virtual void DoProgress(TObject* Sender, Integer Percent);
  virtual void DoFinishWork();

  // ---- acquisition callbacks ----
  virtual void DoAcquireBitmap(TZVBitmap* ABitmap, Integer DpiX, Integer DpiY, bool& Handled);
  virtual void ReceiveAcquiredBitmap(TZVBitmap* ABitmap, TIOParams*& Params, Integer DpiX, Integer DpiY);
  virtual void DoAcquireClose();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // An open PDF document and the stream it goes to, kept by a subclass across saves.
  std::unique_ptr<TZVPDFBuilder> FPDFBuilder;
  std::unique_ptr<TStream> FPDFStream;
  // A PostScript document kept open across calls; only a subclass opens one.
  std::unique_ptr<TZVPSWriteState> FPSState;
  std::unique_ptr<TStream> FPSStream;

 private:
  friend class TZVIOThread;
  friend class TIOOperation;
  struct TWorker;

  static void AttachedViewNotify(void* Data, IZVViewLink* View, Integer Kind);
  void RemoveViewListener();
  void CreateServiceObjects();
  void FreeServiceObjects();
  void EncodeForExport(TZVFileFormat FileType, TStream* Encoded, std::string& Name);
  void OwnEmptyBitmap();
  bool ViewHasParent() const;
  void EnsureViewHandle();
  void PostToView(Cardinal Msg, Integer WParam);

  // Whether the call should go to a worker: a caller's bitmap, asynchronous mode, not a worker.
  bool ShouldRunAsync();
  // Starts a worker that runs Call; the running operation then ends without its finish.
  void StartWorker(std::function<void()> Call);
  void WorkerEnded(TZVIOThread* Thread);
  void ReapFinishedWorkers();

  void InitProgress(TZVProgressRecord& Progress);
  void Fail(const std::string& Why);
  void Succeeded() { SetLastError(std::string()); }
  void SetLastError(const std::string& Text);
  std::string FormatName(TZVFileFormat FileType) const;
  void AfterLoad(const WideString& FileName, TZVFileFormat FileType, bool DpiDefaults, bool SquarePixels = true);
  // "<format>: reading "<file>" (or the stream) failed or was stopped", with Why after it when given.
  std::string ReadFailureText(TZVFileFormat FileType, const WideString& FileName, const std::string& Why) const;

  bool DispatchFileLoad(const WideString& FileName, TZVFileFormat FileType, TZVFileFormatInfo* Entry);
  bool RegistryLoadFile(const WideString& FileName, TZVFileFormatInfo* Entry);
  bool RegistryLoadStream(TStream* Stream, TZVFileFormatInfo* Entry);
  void RegistrySaveFile(const WideString& FileName, TZVFileFormat FileType);
  void RegistrySaveStream(TStream* Stream, TZVFileFormat FileType);
  void SaveVectorFile(const WideString& FileName, TZVFileFormat FileType);
  // The attached editor writes its objects; without one the registry's writer is asked.
  void SaveVectorStream(TStream* Stream, TZVFileFormat FileType);
  bool ProbeSource(const WideString* FileName, TStream* Stream, TZVFileFormat FileType);
  bool LoadFormatFile(const WideString& FileName, bool (TRadudizIO::*Self)(const WideString&),
                      bool (TRadudizIO::*DoLoad)(TStream*, const WideString&));
  void SaveFormatFile(const WideString& FileName, TZVFileFormat FileType, void (TRadudizIO::*Self)(const WideString&),
                      void (TRadudizIO::*DoSave)(TStream*));
  bool LoadFileThrough(const WideString& FileName, bool (TRadudizIO::*DoLoad)(TStream*, const WideString&));
  // The shared load of the formats whose row names a codec: its reader, then the row's finish.
  bool LoadCodecFile(const WideString& FileName, TZVFileFormat FileType);
  bool LoadCodecStream(TStream* Stream, TZVFileFormat FileType);
  bool DoLoadWithCodec(TStream* Stream, const WideString& FileName, TZVFileFormat FileType);
  void SaveFileThrough(const WideString& FileName, TZVFileFormat FileType,
                       void (TRadudizIO::*DoSave)(TStream*));
  bool DoLoadBMP(TStream* Stream, const WideString& FileName);
  bool DoLoadPNG(TStream* Stream, const WideString& FileName);
  void DoSaveBMP(TStream* Stream);
  void DoSavePNG(TStream* Stream);
  // AskGrey: the file's name (".pgm") asks for a graymap.
  void DoSavePXMAs(TStream* Stream, bool ToFile, bool AskGrey = false);
  void DoSavePXMFile(TStream* Stream);
  void DoSavePGMFile(TStream* Stream);
  void DoSaveWBMP(TStream* Stream) { DoSaveWithCodec(Stream, zvfWBMP, true); }
  // The io slots of the format rows (TZVFormatRow::IO), installed at start-up (ImageIOStaticInit).
  static const TZVIOSlot kIOSlots[];
  friend void InstallIOSlots();
  // The io slot of FileType's row, nullptr for an id whose row has none.
  static const TZVIOSlot* IOSlot(TZVFileFormat FileType);
  bool UsesWicFastLoading(TZVFileFormat FileType) const;
  // The rows' adapters: the dispatchers' fixed arguments of the shared methods.
  void ProbeBMP(TZVBufferedReadStream* Stream, TZVBitmap* Bitmap, TZVProgressRecord& Progress);
  void ProbePNG(TZVBufferedReadStream* Stream, TZVBitmap* Bitmap, TZVProgressRecord& Progress);
  void ProbeMetafileRow(TZVBufferedReadStream* Stream, TZVBitmap*, TZVProgressRecord&);
  void ProbeLayersRow(TZVBufferedReadStream* Stream, TZVBitmap*, TZVProgressRecord&);
  bool LoadLayersFileAsStored(const WideString& FileName) { return LoadLayersFile(FileName, false); }
  bool DoLoadLayersAsStored(TStream* Stream) { return DoLoadLayers(Stream, false); }
  bool LoadDUZFile(const WideString& FileName) { return LoadVectorFile(FileName, zvfDUZ); }
  bool LoadDUZStream(TStream* Stream) { return LoadVectorStream(Stream, zvfDUZ); }
  bool LoadALLFile(const WideString& FileName) { return LoadVectorFile(FileName, zvfALL); }
  bool LoadALLStream(TStream* Stream) { return LoadVectorStream(Stream, zvfALL); }
  void SaveDUZFile(const WideString& FileName) { SaveVectorFile(FileName, zvfDUZ); }
  void SaveALLFile(const WideString& FileName) { SaveVectorFile(FileName, zvfALL); }
  void SaveDUZStream(TStream* Stream) { SaveVectorStream(Stream, zvfDUZ); }
  void SaveALLStream(TStream* Stream) { SaveVectorStream(Stream, zvfALL); }
  // The one load frame and the one save frame of the bodies: false when the pixel formats cannot
  // be had.
  bool BeginLoad(TZVProgressRecord& Progress);
  bool BeginSave(TZVProgressRecord& Progress);
  // Before every read, probes included: the params describe no file (their metadata and the
  // picture's description go back to the defaults, and what the last read wrote in the options
  // goes back to the application's values), so that afterwards they describe the file read beside
  // the application's own options. The read ends with the operation (TIOParams::EndFileWork).
  void ClearParamsForRead();
  // Before every load: the params as above, and what the last load left in the component for its
  // picture (the background its file gave, the place a raw GIF frame gave the current layer) goes
  // back to what it was before that load. A load describes its own picture and nothing before it.
  void BeginNewPicture();
  // The background a load takes from its file (kept only while no view is attached): it lasts
  // until the next load, which starts again from the application's own (SetBackground).
  void SetLoadedBackground(TColor Value);
  bool DoLoadPCXAs(TStream* Stream, const WideString& FileName, bool WithHeader);
  bool DoLoadPCX(TStream* Stream, const WideString& FileName);
  void DoSavePCXAs(TStream* Stream, bool WithHeader);
  void DoSavePCX(TStream* Stream);
  void DoSaveDCX(TStream* Stream);
  void DoSaveNewDCX(TStream* Stream);
  bool DoLoadTIFFAs(TStream* Stream, const WideString& FileName, bool WithHeader, Integer& Pages);
  bool LoadTIFFFileForDispatch(const WideString& FileName);
  bool LoadTIFFStreamForDispatch(TStream* Stream);
  void DoSaveTIFFAs(TStream* Stream, bool WithHeader);
  void DoSaveTIFF(TStream* Stream);
  bool DoLoadJPEGAs(TStream* Stream, const WideString& FileName, bool LookForHeader);
  bool DoLoadJPEG(TStream* Stream, const WideString& FileName);
  void DoSaveJPEG(TStream* Stream, bool WithHeader);
  void DoSaveJPEGFile(TStream* Stream);
  void DoSaveDICOM(TStream* Stream);
  void DoSavePS(TStream* Stream);
  // The formats whose save is their row's codec writer alone; As24 gives it the working image
  // in 24 bits unless it is 24-bit or bilevel (on a copy, so saving never changes the user's image).
  void DoSaveWithCodec(TStream* Stream, TZVFileFormat FileType, bool As24);
  void DoSaveJP2(TStream* Stream) { DoSaveWithCodec(Stream, zvfJP2, false); }
  void DoSaveJ2K(TStream* Stream) { DoSaveWithCodec(Stream, zvfJ2K, false); }
  bool DoLoadPSD(TStream* Stream, const WideString& FileName);
  void LoadPSDIntoView(TStream* Stream, TZVProgressRecord& Progress);
  void DoSavePSD(TStream* Stream);
  // The attached view's current image after its layers changed.
  void RefreshWorkFromView();
  void DoSaveLayers(TStream* Stream);
  void DoSaveSVG(TStream* Stream);
  void DoSaveTGA(TStream* Stream);
  void DoSaveICO(TStream* Stream) { DoSaveWithCodec(Stream, zvfICO, true); }
  Integer DoLoadGIF(TStream* Stream, const WideString& FileName);
  Integer DoLoadGIFRawFrame(TStream* Stream, TZVProgressRecord& Progress);
  Integer DoLoadGIFComposite(TStream* Stream, TZVProgressRecord& Progress);
  bool LoadGIFFileForDispatch(const WideString& FileName);
  bool LoadGIFStreamForDispatch(TStream* Stream);
  void DoSaveGIF(TStream* Stream);
  bool ImportMetafileFileForDispatch(const WideString& FileName);
  bool ImportMetafileStreamForDispatch(TStream* Stream);
  void FillMetafileParams(TZVMetafile* Metafile, Integer Width, Integer Height);
  bool AllocateMetafileImage(TZVMetafile* Metafile, Integer Width, Integer Height, TZVPixelFormat Format,
                             TZVBitmap& Image);
  void DoSavePDF(TStream* Stream);
  bool LoadPDFFileAsStored(const WideString& FileName) { return LoadPDFFile(FileName, 0, 0, AnsiString()); }
  // Loading a video file by name: open, read frame ImageIndex, close (on a worker as one call).
  bool LoadAVIByName(const WideString& FileName);
  bool LoadMediaByName(const WideString& FileName, TZVFileFormat FileType);
  bool LoadPDFStreamAsStored(TStream* Stream) { return DoLoadRegistryFormat(Stream, 0, 0, AnsiString()); }

  std::unique_ptr<TIOParams> FParams;
  TBitmap* FAttachedTBitmap = nullptr;  // not owned
  TZVBitmap* FWork = nullptr;
  bool FOwnsWork = true;
  TZVView* FAttachedView = nullptr;
  TZVViewListener* FListener = nullptr;
  TImage* FAttachedImage = nullptr;
  TColor FBackground = 0;
  TColor FOwnBackground = 0;  // the application's: every load starts from it
  // The layer (by index) that a raw GIF frame's load moved to the frame's place, that place, and
  // where the layer stood before; Layer -1: none.
  struct TRawFramePlace {
    Integer Layer = -1;
    TPoint Place{};
    double FormerX = 0, FormerY = 0;
  } FRawFramePlace;
  bool FStreamHeaders = false;
  bool FAutoAdjustDPI = false;
  bool FFilteredAdjustDPI = false;
  bool FWicFastLoading = false;
  bool FAsyncMode = false;
  Byte FMonochromeMode = 1;
  TZVAbortFlag FAborting{false};
  mutable std::mutex FErrorLock;
  std::string FLastError;
  // The picture of the animation frame loaded last, for a load of a later frame to go on from.
  std::shared_ptr<TGIFComposition> FGIFComposition;
  // Video: the open AVI file, the open media file's graph with its frame step (position units per
  // frame) and frame duration (ms), the view's video graph and the media reader slot.
  std::unique_ptr<TZVAVIFile> FAVIFile;
  std::unique_ptr<TZVDirectShow> FMediaFile;
  Integer FFrameStep = 1;
  double FFrameDuration = 0;
  std::unique_ptr<TZVDirectShow> FCaptureGraph;
  std::unique_ptr<TZVMediaFoundationReader> FMediaReader;

  std::unique_ptr<TFont> FPreviewFont;
  std::unique_ptr<TZVAcquireParams> FAcquireParams;
  std::unique_ptr<TZVTwainParams> FTwainParams;
  std::unique_ptr<TZVDcimAcquire> FDcimParams;
  std::unique_ptr<TZVWia> FWia;
  std::unique_ptr<TIOPrintPreviewParams> FPrintPreviewParams;

  // Workers: created and not yet joined. FActive counts those still running their call. The
  // lock and the event outlive every worker: the destructor joins them all first.
  std::unique_ptr<TCriticalSection> FWorkerLock;
  std::unique_ptr<TEvent> FIdleEvent;
  std::vector<std::unique_ptr<TZVIOThread>> FWorkers;
  Integer FActive = 0;
  // Workers of one component share its bitmap and parameters: they run their calls one at a time.
  std::mutex FRunLock;
};

// The size a metafile of SourceWidth x SourceHeight is drawn at for a requested Width x Height:
// both above 0 that size; one below 0 follows the other in proportion; either 0 (or neither above
// 0) the source size. Then held within the global MaxMetafileSize, proportions kept.
void FitMetafileSize(Integer SourceWidth, Integer SourceHeight, Integer Width, Integer Height, Integer& ResultWidth,
                     Integer& ResultHeight);

// The extension table of saving: the format a file name is saved in (0 when none matches).
TZVFileFormat FileTypeForSaving(const std::string& FileName, bool AllowAVI);

// The 12-byte block header that may precede an encoded image in a stream: four letters, 0, and
// the length of the block that follows (little-endian).
constexpr Integer kStreamBlockHeaderSize = 12;
void WriteStreamBlockHeader(TStream* Stream, const char Tag[4], Int64 Length);
// Reads a block header whose first four bytes are Tag at the stream position. Returns the
// block's length, clamped to the bytes the stream still holds; -1 (position restored) when the
// tag differs, the header is short or the length is negative.
Int64 ReadStreamBlockHeader(TStream* Stream, const char Tag[4]);

// Writes DpiX and DpiY into the Photoshop resolution resource of the first APP13 marker of
// Markers, only inside that marker's payload. Nothing without the marker, the resource or
// room for its 16 bytes.
void UpdatePhotoshopResolution(TZVMarkerList* Markers, Integer DpiX, Integer DpiY);

// The save-options dialog behind TRadudizIO::ShowPreviewsDialog (nullptr: none).
using TZVPreviewsDialogHook = bool (*)(TRadudizIO* IO, Word Pages);
void SetPreviewsDialogHook(TZVPreviewsDialogHook Hook);

// The layers file's registry entry (format 26): its content test, a reader that merges the
// layers through a component of its own, and a writer that refuses a bare image (layers files
// are written from a view); and SVG's (format 31): a writer that embeds the image as the
// component does without a view. Part of this library's start-up step.
void InstallLayersFileFormat();
// The vector-object formats' registry entries (25 and 27), which the vector-object editor's
// library installs with its content tests: readers that draw the objects through a temporary
// editor, as a load by format id does, and writers that refuse a bare image (objects files are
// written from an editor). Without that library the entries can do nothing.
void InstallVectorFileFormats(TZVTestProc DUZTest, TZVTestProc ALLTest);
// The metafiles' registry entries (formats 9 and 10): readers that import through a component of
// their own, as a load by format id does. Part of this library's start-up step.
void InstallMetafileFormats();
// Fills the io slot of every format row with the component's methods (ImageIOStaticInit).
void InstallIOSlots();

// This library's start-up step: lets the parameter objects reach input/output components and the
// image container load and save files through a temporary one. Its shut-down step unloads the
// add-on modules.
void ImageIOStaticInit();
void ImageIOStaticFinal();
