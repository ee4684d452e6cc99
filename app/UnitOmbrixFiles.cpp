// Opening a picture into the hidden source view and saving the visible result.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <vector>

#include "Canvas.h"
#include "Forms.h"
#include "KvPanel.h"
#include "KvRadChk.h"
#include "KvStatus.h"
#include "KvToolBtn.h"
#include "MessageBox.h"
#include "StrUtils.h"
#include "UnitOmbrix.h"
#include "radudizio.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zviopreviews.h"
#include "zvpng.h"
#include "zvscopeexit.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "StdCtrls.h"
#include "zvopensavedlg.h"

namespace {

// The save dialog's formats in filter order (index 1..16).
constexpr const char* kSaveFilters[][2] = {
    {"TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"},
    {"CompuServe Bitmap (*.gif)", "*.gif"},
    {"JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)", "*.jpg;*.jpeg;*.jpe;*.jif"},
    {"PaintBrush (*.pcx)", "*.pcx"},
    {"Windows Bitmap (*.bmp;*.dib;*.rle)", "*.bmp;*.dib;*.rle"},
    {"Windows Icon (*.ico)", "*.ico"},
    {"Portable Network Graphics (*.png)", "*.png"},
    {"Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
    {"Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)", "*.pxm;*.ppm;*.pgm;*.pbm"},
    {"Wireless Bitmap (*.wbmp)", "*.wbmp"},
    {"JPEG2000 (*.jp2)", "*.jp2"},
    {"JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)", "*.j2k;*.jpc;*.j2c"},
    {"PostScript Level 2 (*.ps;*.eps)", "*.ps;*.eps"},
    {"Adobe PDF (*.pdf)", "*.pdf"},
    {"Multipage PCX (*.dcx)", "*.dcx"},
    {"Photoshop PSD (*.psd)", "*.psd"},
};
static_assert(std::size(kSaveFilters) == 16);

std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

// A refused save (no exception) still tells the user why.
void ReportRefusedSave(TRadudizIO* IO) {
  if (!IO->Aborting()) return;
  std::string text = IO->LastError();
  if (text.empty()) text = Ms_Error;
  ShowErrorBox(0, text);
}

// True when merging Layer gives what merging a copy of its bitmap in Fresh (a new view's layer 0)
// would: the same place, size and blending.
bool MergesLikeFreshBaseLayer(TZVLayer* Layer, TZVLayer* Fresh) {
  const TZVBitmap* b = Layer->GetBitmap();
  return Layer->Kind() == Fresh->Kind() && b && Layer->PosX() == Fresh->PosX() && Layer->PosY() == Fresh->PosY() &&
         Layer->Width() == b->GetWidth() && Layer->Height() == b->GetHeight() &&
         Layer->Transparency() == Fresh->Transparency() && Layer->Opacity() == Fresh->Opacity() &&
         Layer->Visible() == Fresh->Visible() && Layer->Operation() == Fresh->Operation() &&
         Layer->BorderWidth() == Fresh->BorderWidth() && Layer->BorderColor() == Fresh->BorderColor() &&
         Layer->AlphaEdgeFeathering() == Fresh->AlphaEdgeFeathering();
}

}  // namespace

std::string SaveDialogFilter() {
  std::string filter;
  for (const auto& f : kSaveFilters) {
    if (!filter.empty()) filter += '|';
    filter += std::string(f[0]) + "|" + f[1];
  }
  return filter;
}

bool LoadSourceImage(TRadudizView* View, const std::string& FileName) {
  try {
    return View->GetIOComponent()->LoadFromFile(Utf8ToUtf16(FileName), true);
  } catch (...) {
    // The component's LastError already holds the file and the reason (its operation kept them).
    return false;
  }
}

std::string OpenFailureText(const std::string& FileName, const std::string& Reason) {
  std::string text = Ms_OpenError + "\n\n";
  if (Reason.find(FileName) == std::string::npos) text += "\"" + FileName + "\"" + (Reason.empty() ? "" : ": ");
  return text + Reason;
}

void RemoveReflectionLayers(TRadudizView* View) {
  for (Integer i = View->GetLayerCount() - 1; i >= 1; --i) View->RemoveLayer(i, false);
  View->FillWithBackground();
}

Integer AddReflectionLayer(TRadudizView* View) {
  const Integer index = View->AddNewLayer(zvlkImage);
  View->GetLayer(index)->SetLocked(true);
  return index;
}

void TFrmOmbrix::EnsureFileDialogs() {
  if (OpenRadudizDialog1) return;
  CreateFileDialogs();
  ApplyFontToDialogs(*Font());
}

void TFrmOmbrix::CreateFileDialogs() {
  OpenRadudizDialog1 = new TOpenRadudizDialog(this);
  OpenRadudizDialog1->SetName("OpenRadudizDialog1");
  OpenRadudizDialog1->SetTitle("\xE6\x89\x93\xE5\xBC\x80\xE5\x9B\xBE\xE7\x89\x87");  // "open picture"
  SaveRadudizDialog1 = new TSaveRadudizDialog(this);
  SaveRadudizDialog1->SetName("SaveRadudizDialog1");
  SaveRadudizDialog1->SetTitle("\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA");  // "save as"
  SaveRadudizDialog1->SetFilter(SaveDialogFilter());
  SaveRadudizDialog1->SetOptions(SaveRadudizDialog1->Options() | ofOverwritePrompt | ofHideReadOnly);
  SaveRadudizDialog1->SetAutoSetFilter(false);
}

void TFrmOmbrix::ApplyFontToDialogs(const TFont& Font) {
  for (TOpenRadudizDialog* dialog : {static_cast<TOpenRadudizDialog*>(SaveRadudizDialog1), OpenRadudizDialog1})
    if (dialog)
      for (TControl* c : {static_cast<TControl*>(dialog->InfoPanel()), static_cast<TControl*>(dialog->PicturePanel()),
                          static_cast<TControl*>(dialog->PreviewCheck())})
        if (c) c->SetFont(Font);
}

void TFrmOmbrix::M_OpenClick(TObject* Sender) {
  // A running composition reads the source picture: the new one comes after it.
  if (DeferWhileComposing([this, Sender] { M_OpenClick(Sender); })) return;
  EnsureFileDialogs();
  Application->ProcessMessages();
  // Closed meanwhile (a close given while the dialogs were built): no dialog over a closing
  // window, which could no longer be closed while the dialog blocks it.
  if (Closing()) return;
  OpenRadudizDialog1->SetInitialDir(LastOpenFolder);
  if (!OpenRadudizDialog1->Execute()) return;
  Application->ProcessMessages();
  OpenFile(OpenRadudizDialog1->FileName(), OpenRadudizDialog1->SelectedFrame());
}

void TFrmOmbrix::OpenFile(const std::string& FileName, Integer FrameIndex) {
  LastOpenFolder = FolderOf(FileName);
  // The file is read into a scratch view first: a failure keeps the previous picture and its
  // result usable.
  auto scratch = std::make_unique<TRadudiz>(nullptr);
  scratch->GetIOComponent()->GetParams()->SetFrameIndex(std::max(0, FrameIndex));
  if (!LoadSourceImage(scratch.get(), FileName)) {
    ShowErrorBox(Handle(), OpenFailureText(FileName, scratch->GetIOComponent()->LastError()));
    return;
  }
  SourceView = std::move(scratch);
  ImageLoaded = true;
  BtnSaveAs->SetEnabled(true);
  KvStatusPane1->SetCaption(FileName);
  RemoveReflectionLayers(RadudizDis);
  ReflectionLayer = -1;
  ReflectionLayer = AddReflectionLayer(RadudizDis);
  ComposeAll();
  FitOrActualSize(RadudizDis);
}

void TFrmOmbrix::M_SaveAsClick(TObject* Sender) {
  if (!ImageLoaded) return;
  // The result is saved once it is complete.
  if (DeferWhileComposing([this, Sender] { M_SaveAsClick(Sender); })) return;
  const std::string opened = KvStatusPane1->Caption();
  EnsureFileDialogs();
  SaveRadudizDialog1->SetAttachedRadudizIO(RadudizDis->GetIOComponent());
  SaveRadudizDialog1->SetFilterIndex(FormatIndexFromFileName(opened));
  SaveRadudizDialog1->SetInitialDir(FolderOf(opened));
  // The dialog keeps the name of its last run, whose folder and type would win over the opened
  // picture's: each Save As starts without one.
  SaveRadudizDialog1->SetFileName(std::string());
  if (!SaveRadudizDialog1->Execute()) return;
  SaveResultAs(SaveRadudizDialog1->FileName());
}

std::string TFrmOmbrix::SavingText(const std::string& FileName, Integer Percent) {
  std::string text = FillInMessage(Ms_Saving, {FileName});
  if (Percent >= 0) text += " " + IntToStr(std::min<Integer>(Percent, 100)) + "%";
  return text;
}

void TFrmOmbrix::RunSave(const std::string& FileName, TRadudizIO* IO, const std::function<void()>& Write) {
  std::atomic<Integer> percent{-1};
  IO->OnProgress = [&percent](TObject*, Integer Percent) { percent = Percent; };
  std::exception_ptr failure;
  {
    const TCursor savedCursor = Screen->Cursor();
    FSaving = true;
    Screen->SetCursor(crHourGlass);
    KvStatusBar1->SetSimpleStatus(true);
    const auto saving = ZVOnScopeExit([this] { FSaving = false; });
    // Putting the window back realigns the status bar and sets the cursor, which can raise: it
    // runs outside a destructor.
    ZVFinally(
        [&] {
          Integer shown = -2;
          auto serve = [&] {
            const Integer p = percent.load();
            if (p == shown) return;
            shown = p;
            KvStatusBar1->SetSimpleCaption(SavingText(FileName, p));
          };
          serve();
          // The dialog's place is painted again before the writing starts.
          Application->ProcessMessages();
          try {
            RunServingMessages(Write, serve);
          } catch (...) {
            failure = std::current_exception();
          }
          IO->OnProgress = nullptr;
        },
        [this, savedCursor] {
          // The pane with the opened file's path comes back.
          KvStatusBar1->SetSimpleStatus(false);
          KvStatusBar1->SetSimpleCaption(std::string());
          Screen->SetCursor(savedCursor);
        });
  }
  // Settings changed, files opened or saves asked for meanwhile, then the save's own error.
  RunDeferred();
  if (!failure) {
    ReportRefusedSave(IO);
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const EZVWriteOptionsError& E) {
    // Options that cannot hold this picture: the box says, in the tool's language, what to change,
    // naming the Advanced button as the save dialog shows it (the reason in the library's words,
    // its numbers as the options dialog's boxes count them). Removing the alpha channel is
    // offered only where the picture's transparency is what the options cannot hold.
    EnsureFileDialogs();
    ShowErrorBox(Handle(), FillInMessage(E.Details.AlphaCures ? Ms_SaveAlphaError : Ms_SaveOptionsError,
                                         {SaveFailureInDialogUnits(E), SaveRadudizDialog1->AdvancedButton()->Caption()}));
  }
}

void TFrmOmbrix::SaveResultAs(const std::string& FileName) {
  if (!ImageLoaded) return;
  if (DeferWhileComposing([this, FileName] { SaveResultAs(FileName); })) return;
  const Integer index = FormatIndexFromFileName(FileName);
  const bool removeAlpha = CheckBoxRemoveAlpa->Checked();
  const TColor background = PanelBkColor->Color();
  TRadudizIO* visibleIO = RadudizDis->GetIOComponent();
  // Everything is made ready here, on this thread; the worker reads the visible layers (which
  // nothing changes while the save runs) and writes through the temporary view alone.
  auto temp = std::make_unique<TRadudizView>(nullptr);
  TRadudizIO* io = temp->GetIOComponent();
  if (index == 16 && !removeAlpha) {
    // The layers as they stand, from a copy: writing a document reads its view's geometry,
    // which the visible view changes as it paints.
    temp->Assign(RadudizDis);
    RunSave(FileName, io, [io, &FileName] { io->SaveToFile(Utf8ToUtf16(FileName), zvfUnknown); });
    return;
  }
  TZVLayer* base = temp->GetLayer(0);
  std::vector<TZVLayer*> layers;
  for (Integer i = 0; i < RadudizDis->GetLayerCount(); ++i) layers.push_back(RadudizDis->GetLayer(i));
  TZVLayer* canvas = layers[0];
  const bool mergeInPlace = layers.size() > 1 && MergesLikeFreshBaseLayer(canvas, base);
  const TIOParams& chosen = *visibleIO->GetParams();
  const bool inOrder = (index == 7 && PNGWritesRowsInOrder(chosen)) || (index == 1 && TIFFWritesRowsInOrder(chosen));
  const bool rowByRow = mergeInPlace && layers.size() == 2 && !removeAlpha && inOrder;
  temp->SetCurrentLayer(0);
  temp->SetBackground(background);
  // The format options chosen in the save dialog reach the writer.
  io->GetParams()->AssignCompressionInfo(visibleIO->GetParams());
  RunSave(FileName, io, [&] {
    size_t next = 1;
    TZVBitmap* merged = base->GetBitmap();
    if (mergeInPlace) {
      // The first merge reads the canvas where it stands and writes straight into the temporary
      // view: no whole copy of the enlarged canvas and no second buffer beside it. A PNG or TIFF
      // that keeps the alpha and whose writer takes the rows one by one from the top (the colour
      // layouts) gets them as the merge makes them, when the two layers are all: the merged
      // picture is then never held whole.
      if (rowByRow) MergeLayersToRows(canvas, layers[1], nullptr, merged, TResampleFilter(0), 0, false, false);
      else MergeLayersToBitmap(canvas, layers[1], nullptr, merged, TResampleFilter(0), 0, false, false);
      TZVBitmap* canvasBitmap = canvas->GetBitmap();
      if (merged->HasParams() && canvasBitmap->HasParams() && ZVAssignIOParams)
        ZVAssignIOParams(merged->GetParams(), canvasBitmap->GetParams());
      next = 2;
    } else {
      merged->Assign(canvas->GetBitmap());
    }
    if (next < layers.size()) {
      auto buffer = std::make_unique<TZVBitmap>();
      for (size_t i = next; i < layers.size(); ++i) {
        MergeLayersToBitmap(base, layers[i], nullptr, buffer.get(), TResampleFilter(0), 0, false, false);
        merged->Assign(buffer.get());
      }
    }
    if (index == 1 || index == 7) {
      if (removeAlpha) merged->RemoveAlphaChannel(true, background);
    } else {
      // GIF and ICO: the pixels the merge left fully transparent stay transparent after the
      // flattening, and only those (a picture pixel of the background colour stays opaque).
      std::vector<bool> clear;
      const bool keepClear = index == 2 || index == 6;
      if (keepClear && merged->HasAlphaChannel()) {
        clear.resize(size_t(merged->Width()) * size_t(merged->Height()));
        for (Integer y = 0; y < merged->Height(); ++y)
          for (Integer x = 0; x < merged->Width(); ++x)
            clear[size_t(y) * merged->Width() + x] = merged->GetAlpha(x, y) == 0;
      }
      merged->RemoveAlphaChannel(true, background);
      if (!clear.empty()) {
        for (Integer y = 0; y < merged->Height(); ++y)
          for (Integer x = 0; x < merged->Width(); ++x)
            if (clear[size_t(y) * merged->Width() + x]) merged->SetAlpha(x, y, 0);
      }
    }
    io->SaveToFile(Utf8ToUtf16(FileName), zvfUnknown);
  });
}
