// The input/output component's PDF methods: writing an image or the attached view's layers, and
// reading through an installed PDF reading plug-in.
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvdict.h"
#include "zvioparams.h"
#include "zvpdf.h"
#include "zvview.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "zvscopeexit.h"

namespace {

// The registry entry that reads PDF, or nil when no plug-in is installed.
TZVFileFormatInfo* PDFReaderEntry() {
  for (const TZVFileFormat id : {zvfPDFReaderPlugIn, zvfOlderPDFReaderPlugIn})
    if (TZVFileFormatInfo* entry = FindFileFormatInfo(id); entry && entry->ReadProc) return entry;
  return nullptr;
}

}  // namespace

void TRadudizIO::DoSavePDF(TStream* Stream) {
  TZVPDFBuilder builder;
  SetAbortFlag(false);
  TZVProgressRecord progress;
  InitProgress(progress);
  TIOParams* p = GetParams();
  auto* view = dynamic_cast<IZVLayerView*>(FAttachedView);
  if (view != nullptr && view->GetLayerCount() > 1) {
    std::vector<TZVLayer*> layers;
    layers.reserve(size_t(view->GetLayerCount()));
    for (Integer i = 0; i < view->GetLayerCount(); ++i) layers.push_back(view->GetLayer(i));
    builder.AddLayersPage(layers, p, progress);
  } else {
    if (!EnsurePixelFormats({})) return;
    // The user's image stays as it is: other formats are written from a 24-bit copy.
    std::unique_ptr<TZVBitmap> copy;
    builder.AddImagePage(WriterImage24(FWork, copy), p, progress);
  }
  builder.SaveToStream(Stream, p->PDF_Title, p->PDF_Author, p->PDF_Subject, p->PDF_Keywords, p->PDF_Creator,
                       p->PDF_Producer, 0);
}

// No CheckHasBitmap here: the layers of a view can be saved whatever its current layer is.
void TRadudizIO::SavePDFFile(const WideString& FileName) {
  TIOOperation::Run(this, [&] {
    if (ShouldRunAsync()) {
      StartWorker([this, FileName] { SavePDFFile(FileName); });
      return;
    }
    SaveFileThrough(FileName, zvfPDF, &TRadudizIO::DoSavePDF);
  });
}

void TRadudizIO::SavePDFStream(TStream* Stream) {
  TIOOperation::Run(this, [&] {
    if (ShouldRunAsync()) {
      StartWorker([this, Stream] { SavePDFStream(Stream); });
      return;
    }
    DoSavePDF(Stream);
  });
}

void TRadudizIO::ClosePDFFile() {
  if (!FPDFBuilder) return;
  std::unique_ptr<TZVPDFBuilder> builder = std::move(FPDFBuilder);
  std::unique_ptr<TStream> stream = std::move(FPDFStream);
  if (!stream) return;
  const TIOParams* p = GetParams();
  builder->SaveToStream(stream.get(), p->PDF_Title, p->PDF_Author, p->PDF_Subject, p->PDF_Keywords,
                        p->PDF_Creator, p->PDF_Producer, 0);
}

bool TRadudizIO::DoLoadRegistryFormat(TStream* Stream, Integer Width, Integer Height, const AnsiString& Password) {
  return TIOOperation::Run(this, [&]() -> bool {
    SetAbortFlag(false);
    TZVProgressRecord progress;
    InitProgress(progress);
    if (!EnsurePixelFormats({})) return false;
    TZVFileFormatInfo* entry = PDFReaderEntry();
    if (entry == nullptr) {
      Fail("PDF: no PDF reading plug-in is installed");
      return false;
    }
    TIOParams* p = GetParams();
    BeginNewPicture();
    FWork->RemoveAlphaChannel(false, 0);
    if (Width > 0 && Height > 0) {
      p->Dict->SetIntegerValue(u"PDF:DesiredWidth", Width);
      p->Dict->SetIntegerValue(u"PDF:DesiredHeight", Height);
    }
    {
      // The password is for the reader only: it does not stay with the image's parameters.
      // Removing the key makes its name, which can raise: it runs outside a destructor.
      ZVFinally(
          [&] {
            if (!Password.empty()) p->Dict->SetStringValue(u"PDF:Password", Utf8ToUtf16(Password));
            entry->ReadProc(Stream, FWork, p, false, progress);
          },
          [p] {
            if (p->Dict) p->Dict->RemoveKey(u"PDF:Password");
          });
    }
    AfterLoad(WideString(), zvfPDF, true);
    return !Aborting();
  });
}

bool TRadudizIO::LoadPDFFile(const WideString& FileName, Integer Width, Integer Height, const AnsiString& Password) {
  return TIOOperation::Run(this, [&]() -> bool {
    CheckHasBitmap();
    SetAbortFlag(true);
    TFileStream file(Utf16ToUtf8(FileName), fmOpenRead | fmShareDenyWrite);
    const bool result = DoLoadRegistryFormat(&file, Width, Height, Password);
    GetParams()->FileName = FileName;
    return result;
  });
}
