// The input/output component's formats that carry layers or objects: the layers file (26), SVG
// output (31) and the vector-object formats (25, 27).
#include <atomic>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvlayersfile.h"
#include "zvlayerstream.h"
#include "zvsvg.h"
#include "zvview.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {
// Loads and saves pictures made of layers or vector objects, using the attached view when it has
// the needed interface and otherwise, for loads, a temporary view built by a registered maker and
// flattened into FWork. The file methods open or name a file and pass the work to the stream
// methods. The registry procedures wrap those same methods: each read or SVG write makes a
// component of its own, copies the parameters in, runs it and turns a raised abort flag into an
// exception. A maker has to be set before a load that has no suitable view.
std::atomic<TZVTemporaryViewMaker> gTemporaryViewMaker{nullptr};
// Both makers start as null and are atomic, so one thread can set them while another loads; the
// loads test for null and fail with a message.
std::atomic<TZVTemporaryViewMaker> gTemporaryVectMaker{nullptr};

constexpr const char* kNeedsAView = "Must be attached to a TRadudizView to save in RUZ format";
}  // namespace

void SetTemporaryViewMaker(TZVTemporaryViewMaker Maker) { gTemporaryViewMaker.store(Maker); }
TZVTemporaryViewMaker GetTemporaryViewMaker() { return gTemporaryViewMaker.load(); }
void SetTemporaryVectMaker(TZVTemporaryViewMaker Maker) { gTemporaryVectMaker.store(Maker); }
TZVTemporaryViewMaker GetTemporaryVectMaker() { return gTemporaryVectMaker.load(); }

// Raises the caller's abort flag, if the record has one, before throwing, so code that polls the
// flag also sees the failure. It never returns normally.
void RegistryFail(TZVProgressRecord& Progress, const std::string& Why) {
  if (Progress.Aborting) Progress.Aborting->store(true);
  throw EZVException(Why);
}

namespace {
bool TestLayersFile(TStream* Stream, TZVFileFormat) { return IsLayersStream(Stream); }

// Through the registry a layers file reads as its layers merged (or its stored merged image),
// by a component of its own.
void RegistryReadLayers(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                        TZVProgressRecord& Progress) {
  // Takes the picture when the caller passes no bitmap. Declared before the component, it is
  // destroyed after it, so the attached bitmap outlives its user.
  TZVBitmap scratch;
  TRadudizIO io(nullptr);
  io.AttachBitmap(Bitmap ? Bitmap : &scratch);
  // The parameters must go in before the read, since RUZ_GetThumbnail decides which route
  // DoLoadLayers takes.
  if (Params != io.GetParams()) io.GetParams()->Assign(Params);
  if (ParamsOnly) io.ProbeLayersStream(Stream, false);
  else io.DoLoadLayers(Stream, false);
  // Copied back before the abort test, so the caller receives the parameters even when the next
  // line throws.
  if (Params != io.GetParams()) Params->Assign(io.GetParams());
  if (io.Aborting()) RegistryFail(Progress, io.LastError());
}

// Only a view holds layers to write: a bare image cannot be one.
void RegistryWriteLayers(TStream*, const TZVBitmap&, TIOParams*, TZVProgressRecord& Progress) {
  RegistryFail(Progress, kNeedsAView);
}

// Through the registry an image is written as SVG the way the component writes it without a
// view: one embedded image. The component works on a copy, the caller's image stays as it is.
void RegistryWriteSVG(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  TZVBitmap work;
  work.Assign(ZVReadOnlySource(Bitmap));
  TRadudizIO io(nullptr);
  io.AttachBitmap(&work);
  if (Params != io.GetParams()) io.GetParams()->Assign(Params);
  io.SaveSVGStream(Stream);
  if (io.Aborting()) RegistryFail(Progress, io.LastError());
}

// Through the registry an objects file reads as a load by format id reads it: its objects drawn by
// a temporary editor (a layers-and-objects file's layers merged under them). A parameters-only
// read draws them too, into a scratch image, for their size.
template <TZVFileFormat Type>
void RegistryReadVector(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                        TZVProgressRecord& Progress) {
  TZVBitmap scratch;
  TRadudizIO io(nullptr);
  // A parameters-only read draws into the scratch image even if a bitmap was passed, which leaves
  // the caller's picture untouched.
  io.AttachBitmap(Bitmap && !ParamsOnly ? Bitmap : &scratch);
  if (Params != io.GetParams()) io.GetParams()->Assign(Params);
  const bool read = io.LoadVectorStream(Stream, Type) && !io.Aborting();
  if (read) {
    TIOParams* p = io.GetParams();
    // The size comes from the drawn result: a canvas of 640 by 480 sets Width and FileWidth to
    // 640, Height and FileHeight to 480.
    p->Width = p->FileWidth = io.WorkBitmap()->Width();
    p->Height = p->FileHeight = io.WorkBitmap()->Height();
  }
  if (Params != io.GetParams()) Params->Assign(io.GetParams());
  if (!read) RegistryFail(Progress, io.LastError());
}

// Only an editor holds objects to write: a bare image cannot be one.
template <TZVFileFormat Type>
void RegistryWriteVector(TStream*, const TZVBitmap&, TIOParams*, TZVProgressRecord& Progress) {
  RegistryFail(Progress, std::string("Must be attached to a TRadudizVect to save in ") +
                             (Type == zvfALL ? "ALL" : "DUZ") + " format");
}
}  // namespace

void InstallVectorFileFormats(TZVTestProc DUZTest, TZVTestProc ALLTest) {
  // The read and write procedures receive no format id, so each format gets its own template
  // instance with the id built in.
  InstallCodec({.FileType = zvfDUZ,
                .ReadProc = RegistryReadVector<zvfDUZ>,
                .WriteProc = RegistryWriteVector<zvfDUZ>,
                .TestProc = DUZTest});
  InstallCodec({.FileType = zvfALL,
                .ReadProc = RegistryReadVector<zvfALL>,
                .WriteProc = RegistryWriteVector<zvfALL>,
                .TestProc = ALLTest});
}

void InstallLayersFileFormat() {
  InstallCodec(
      {.FileType = zvfRUZ, .ReadProc = RegistryReadLayers, .WriteProc = RegistryWriteLayers, .TestProc = TestLayersFile});
  // SVG is registered with a writer only; no read or test procedure is given.
  InstallCodec({.FileType = zvfSVG, .WriteProc = RegistryWriteSVG});
}

void TRadudizIO::RefreshWorkFromView() {
  // When the bitmap belongs to the view, the pointer is fetched again so that FWork follows
  // whatever bitmap the view now reports. An owned bitmap is kept.
  if (FAttachedView && !FOwnsWork) FWork = FAttachedView->GetImageBitmap();
}

// ---------------------------------------------------------------------------------------------
// Layers file

void TRadudizIO::ProbeLayersStream(TStream* Stream, bool WithImage) {
  TIOOperation::Run(this, [&] {
    // The flag goes up first and comes down only after the header has reached the parameters, so
    // the early return leaves the operation marked as failed. The stream is not rewound here; a
    // caller that reads on must do that.
    SetAbortFlag(true);
    TZVLayersFileHeader h;
    if (!ReadLayersFileHeader(Stream, h, true, WithImage ? FWork : nullptr)) {
      SetLastError("Radudiz Layers: the stream holds no layers file");
      return;
    }
    LayersFileHeaderToParams(h, GetParams());
    GetParams()->FileType = zvfRUZ;
    SetAbortFlag(false);
  });
}

// Takes one of three routes: the stored merged image if RUZ_GetThumbnail is set, the attached
// view's own loading, or a temporary view whose merged layers are copied to FWork. If a thumbnail
// is wanted but not found, the third route runs even with a view attached. Append matters only to
// the second.
bool TRadudizIO::DoLoadLayers(TStream* Stream, bool Append) {
  return TIOOperation::Run(this, [&]() -> bool {
    SetAbortFlag(false);
    const Int64 start = Stream->Position();
    TIOParams* p = GetParams();
    BeginNewPicture();
    auto* view = dynamic_cast<IZVIOView*>(FAttachedView);
    bool done = false;
    if (p->RUZ_GetThumbnail) {
      // The merged image stored in the file, when it has one.
      ProbeLayersStream(Stream, true);
      // A width of 1 or less counts as no stored image: 160 is accepted, 1 sends the stream back
      // to its start for a full merge. An abort flag left by this probe is settled by the next
      // one.
      done = !Aborting() && FWork && FWork->Width() > 1;
      if (done) UpdateAttachedView();
      else Stream->SetPosition(start);
    }
    if (!done && !p->RUZ_GetThumbnail && view) {
      // The view's own component may not be this one: the header fills these parameters.
      ProbeLayersStream(Stream, false);
      // The probe has consumed the header, and the view's loader needs the stream from its first
      // byte.
      Stream->SetPosition(start);
      const bool loaded =
          !Aborting() && view->LoadLayersFromStream(Stream, Append, [this](TObject* S, Integer P) { DoProgress(S, P); });
      SetAbortFlag(!loaded);
      // Runs whether or not the load succeeded, so FWork does not keep a pointer fetched before
      // it.
      RefreshWorkFromView();
    } else if (!done) {
      ProbeLayersStream(Stream, false);
      Stream->SetPosition(start);
      if (!Aborting()) {
        // Read once into a local, so the null test and the call use the same maker even if another
        // thread changes it meanwhile.
        TZVTemporaryViewMaker maker = GetTemporaryViewMaker();
        if (!maker) {
          Fail("Radudiz Layers: merging the layers needs the image view library, which is not started");
          return false;
        }
        if (!FWork) throw EZVException("Active layer does not contain bitmap");
        std::unique_ptr<TZVView> temporary = maker();
        auto* merger = dynamic_cast<IZVIOView*>(temporary.get());
        if (!merger || !merger->LoadLayersFromStream(Stream, false, nullptr)) {
          Fail("Radudiz Layers: the layers could not be read");
        } else {
          merger->MergeAllLayers(true);
          // The pixels are copied because the temporary view, and its bitmap with it, is gone at
          // the end of this block.
          FWork->Assign(temporary->GetImageBitmap());
          UpdateAttachedView();
        }
      }
    }
    p->FileName.clear();
    p->FileType = zvfRUZ;
    // A cause recorded by an earlier step is kept; the general message fills in only when there is
    // none.
    if (!Aborting()) ClearModified(true);
    else if (LastError().empty()) SetLastError("Radudiz Layers: reading the stream failed or was stopped");
    return !Aborting();
  });
}

bool TRadudizIO::LoadLayersFile(const WideString& FileName, bool Append) {
  return TIOOperation::Run(this, [&] {
    // Raised before the file is opened, so a failure to open is not taken for a finished load;
    // DoLoadLayers lowers it.
    SetAbortFlag(true);
    TFileStream file(Utf16ToUtf8(FileName), fmOpenRead | fmShareDenyWrite);
    const bool result = DoLoadLayers(&file, Append);
    // Has to follow the load, because DoLoadLayers clears FileName.
    GetParams()->FileName = FileName;
    return result;
  });
}

void TRadudizIO::DoSaveLayers(TStream* Stream) {
  auto* view = dynamic_cast<IZVIOView*>(FAttachedView);
  TIOParams* p = GetParams();
  try {
    // Thrown inside the try block, so a view without the layer interface ends in the same Fail
    // call, with the same prefix, as an error raised while writing.
    if (!view) throw EZVException(kNeedsAView);
    // LeaveOutBackground is the inverse of the parameter: RUZ_BackgroundLayer true keeps the
    // background layer. The thumbnail is always requested.
    view->SaveLayersToStream(Stream, p->RUZ_Compression,
                             {.LeaveOutBackground = !p->RUZ_BackgroundLayer, .WithThumbnail = true},
                             [this](TObject* S, Integer P) { DoProgress(S, P); });
    SetAbortFlag(false);
  } catch (const std::exception& e) {
    Fail(std::string("Radudiz Layers: ") + e.what());
  }
}

void TRadudizIO::SaveLayersStream(TStream* Stream) {
  TIOOperation::Run(this, [&] {
    if (!FAttachedView) throw EZVException(kNeedsAView);
    DoSaveLayers(Stream);
  });
}

void TRadudizIO::SaveLayersFile(const WideString& FileName) {
  TIOOperation::Run(this, [&] {
    // Tested before SaveFileThrough gets the name, so a component without a view does not reach
    // the file step.
    if (!FAttachedView) throw EZVException(kNeedsAView);
    SaveFileThrough(FileName, zvfRUZ, &TRadudizIO::DoSaveLayers);
  });
}

// ---------------------------------------------------------------------------------------------
// SVG

void TRadudizIO::DoSaveSVG(TStream* Stream) {
  SetAbortFlag(false);
  TZVProgressRecord progress;
  InitProgress(progress);
  // An editor's objects are written as layers of a temporary view.
  std::unique_ptr<TZVView> objects;
  if (auto* editor = dynamic_cast<IZVIOVectEditor*>(FAttachedView)) objects = editor->ObjectsAsLayers();
  TZVView* view = objects ? objects.get() : FAttachedView;
  // Layers are written only if the view has both interfaces; a null view fails the casts too. The
  // writer then gets either the layers or FWork, never both.
  IZVLayerView* layers = dynamic_cast<IZVIOView*>(view) ? dynamic_cast<IZVLayerView*>(view) : nullptr;
  WriteSVGDocument(std::string(), Stream, layers, layers ? nullptr : FWork, GetParams()->SVG_ImageCompression,
                   progress);
}

void TRadudizIO::SaveSVGStream(TStream* Stream) {
  TIOOperation::Run(this, [&] {
    DoSaveSVG(Stream);
    if (Aborting()) SetLastError("Scalable Vector Graphics: nothing to write");
  });
}

void TRadudizIO::SaveSVGFile(const WideString& FileName) {
  TIOOperation::Run(this, [&] { SaveFileThrough(FileName, zvfSVG, &TRadudizIO::DoSaveSVG); });
}

// ---------------------------------------------------------------------------------------------
// Vector objects

bool TRadudizIO::LoadVectorStream(TStream* Stream, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] {
    CheckHasBitmap();
    BeginNewPicture();
    GetParams()->FileType = FileType;
    const bool layers = FileType == zvfALL;
    // With an editor attached the objects stay in it as objects; nothing is stamped into a bitmap
    // on this route.
    if (auto* editor = dynamic_cast<IZVIOVectEditor*>(FAttachedView)) {
      const bool read = layers ? editor->LoadLayersAndObjectsFromStream(Stream) : editor->LoadObjectsFromStream(Stream, false);
      if (read && !layers) editor->FitCanvasToObjects();
      if (!read) SetLastError(FormatName(FileType) + ": the stream holds no vector objects");
      return read;
    }
    TZVTemporaryViewMaker maker = GetTemporaryVectMaker();
    std::unique_ptr<TZVView> temporary = maker ? maker() : nullptr;
    // Casting a null pointer gives null, so a missing maker and a view that is no editor share one
    // failure branch.
    auto* editor = dynamic_cast<IZVIOVectEditor*>(temporary.get());
    if (!editor) {
      Fail(FormatName(FileType) + ": reading requires the vector-object editor, which is not started");
      return false;
    }
    const bool read = layers ? editor->LoadLayersAndObjectsFromStream(Stream) : editor->LoadObjectsFromStream(Stream, false);
    if (!read) {
      Fail(FormatName(FileType) + ": the stream holds no vector objects");
      return false;
    }
    if (layers) {
      if (auto* merger = dynamic_cast<IZVIOView*>(temporary.get())) merger->MergeAllLayers(true);
    } else {
      editor->FitCanvasToObjects();
    }
    // Stamping comes after the merge or canvas fit and before the copy: the objects must be drawn
    // into the temporary image before FWork takes it.
    editor->StampAllObjects(true, true);
    FWork->Assign(temporary->GetImageBitmap());
    UpdateAttachedView();
    ClearModified(false);
    return true;
  });
}

bool TRadudizIO::LoadVectorFile(const WideString& FileName, TZVFileFormat FileType) {
  return TIOOperation::Run(this, [&] {
    // Refuses other formats before opening anything: zvfRUZ, for instance, fails here with the
    // file unread.
    if (FileType != zvfDUZ && FileType != zvfALL) {
      Fail(FormatName(FileType) + ": not a vector-object format");
      return false;
    }
    SetAbortFlag(true);
    TFileStream file(Utf16ToUtf8(FileName), fmOpenRead | fmShareDenyWrite);
    const bool result = LoadVectorStream(&file, FileType);
    // The stream method knows no name, so it is stored here, after an unsuccessful read as well.
    GetParams()->FileName = FileName;
    GetParams()->FileType = FileType;
    return result;
  });
}
