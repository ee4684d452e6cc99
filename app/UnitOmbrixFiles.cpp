// Opening a picture into the hidden source view and saving the visible result.
#include <vector>

#include "Canvas.h"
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
#include "zvioparams.h"
#include "zvpng.h"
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
  MessageBox(0, text, Ms_Error, MB_OK | MB_ICONERROR);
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
    MessageBox(Handle(), OpenFailureText(FileName, scratch->GetIOComponent()->LastError()), Ms_Error,
               MB_OK | MB_ICONERROR);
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
  if (!SaveRadudizDialog1->Execute()) return;
  SaveResultAs(SaveRadudizDialog1->FileName());
}

void TFrmOmbrix::SaveResultAs(const std::string& FileName) {
  if (!ImageLoaded) return;
  const Integer index = FormatIndexFromFileName(FileName);
  const bool removeAlpha = CheckBoxRemoveAlpa->Checked();
  TRadudizIO* visibleIO = RadudizDis->GetIOComponent();
  if (index == 16 && !removeAlpha) {
    visibleIO->SaveToFile(Utf8ToUtf16(FileName), zvfUnknown);
    ReportRefusedSave(visibleIO);
    return;
  }
  auto temp = std::make_unique<TRadudizView>(nullptr);
  TZVLayer* base = temp->GetLayer(0);
  Integer next = 1;
  TZVLayer* canvas = RadudizDis->GetLayer(0);
  if (RadudizDis->GetLayerCount() > 1 && MergesLikeFreshBaseLayer(canvas, base)) {
    // The first merge reads the canvas where it stands and writes straight into the temporary
    // view: no whole copy of the enlarged canvas and no second buffer beside it. A PNG or TIFF
    // that keeps the alpha and whose writer takes the rows one by one from the top (the colour
    // layouts) gets them as the merge makes them, when the two layers are all: the merged
    // picture is then never held whole.
    TZVBitmap* merged = base->GetBitmap();
    const TIOParams& chosen = *visibleIO->GetParams();
    const bool inOrder = (index == 7 && PNGWritesRowsInOrder(chosen)) || (index == 1 && TIFFWritesRowsInOrder(chosen));
    const bool rowByRow = RadudizDis->GetLayerCount() == 2 && !removeAlpha && inOrder;
    if (rowByRow)
      MergeLayersToRows(canvas, RadudizDis->GetLayer(1), nullptr, merged, TResampleFilter(0), 0, false, false);
    else MergeLayersToBitmap(canvas, RadudizDis->GetLayer(1), nullptr, merged, TResampleFilter(0), 0, false, false);
    TZVBitmap* canvasBitmap = canvas->GetBitmap();
    if (merged->HasParams() && canvasBitmap->HasParams() && ZVAssignIOParams)
      ZVAssignIOParams(merged->GetParams(), canvasBitmap->GetParams());
    next = 2;
  } else {
    base->GetBitmap()->Assign(canvas->GetBitmap());
  }
  if (next < RadudizDis->GetLayerCount()) {
    auto buffer = std::make_unique<TZVBitmap>();
    for (Integer i = next; i < RadudizDis->GetLayerCount(); ++i) {
      MergeLayersToBitmap(base, RadudizDis->GetLayer(i), nullptr, buffer.get(), TResampleFilter(0), 0, false, false);
      base->GetBitmap()->Assign(buffer.get());
    }
  }
  temp->SetCurrentLayer(0);
  temp->SetBackground(PanelBkColor->Color());
  TZVBitmap* merged = temp->GetImageBitmap();
  if (index == 1 || index == 7) {
    if (removeAlpha) temp->RemoveAlphaChannel(true);
  } else {
    // GIF and ICO: the pixels the merge left fully transparent stay transparent after the
    // flattening, and only those (a picture pixel of the background colour stays opaque).
    std::vector<bool> clear;
    const bool keepClear = index == 2 || index == 6;
    if (keepClear && merged->HasAlphaChannel()) {
      clear.resize(size_t(merged->Width()) * size_t(merged->Height()));
      for (Integer y = 0; y < merged->Height(); ++y)
        for (Integer x = 0; x < merged->Width(); ++x) clear[size_t(y) * merged->Width() + x] = merged->GetAlpha(x, y) == 0;
    }
    temp->RemoveAlphaChannel(true);
    if (!clear.empty()) {
      for (Integer y = 0; y < merged->Height(); ++y)
        for (Integer x = 0; x < merged->Width(); ++x)
          if (clear[size_t(y) * merged->Width() + x]) merged->SetAlpha(x, y, 0);
    }
  }
  TRadudizIO* io = temp->GetIOComponent();
  // The format options chosen in the save dialog reach the writer.
  io->GetParams()->AssignCompressionInfo(visibleIO->GetParams());
  io->SaveToFile(Utf8ToUtf16(FileName), zvfUnknown);
  ReportRefusedSave(io);
}
