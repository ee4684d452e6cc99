// The component's further services: source export, the open prompt, the save-options dialog's
// settings and the acquisition and print-preview objects.
#include <algorithm>
#include <atomic>
#include <cmath>
#include "Canvas.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "radudizio.h"
#include "zvacquire.h"
#include "zvdialogfilter.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvprintpreview.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"

namespace {

// Turns the current image into source text, Base64 or text art, asks an installed hook for a file
// to open, and owns the helper objects for acquisition and print preview. An export to a file
// stores its name in the parameters and then runs the stream export, which encodes the image in
// memory and prints the bytes. The helpers are linked by raw pointers, so their creation and
// release follow a set order. The abort flag is shared with the acquisition objects and is what
// ends a WIA transfer's progress.
std::atomic<TZVOpenPromptHook> gOpenPromptHook{nullptr};

// From the darkest to the lightest.
constexpr char kTextArtRamp[] = "W@#*+:.,  ";
// Tested after a byte is added, so lines run slightly past it: Pascal entries of 4 characters
// break at 72 (18 bytes), "0x" entries of 5 at 75 (15 bytes), the indent not counted.
constexpr size_t kExportLineLimit = 70;

std::string ExportHexByte(Byte B) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[B >> 4], kDigits[B & 15]};
}

// The file's base name with its first "." replaced by "_": a path's folders, and a dot in a
// folder's name, do not reach the variable name.
std::string ExportVariableName(const WideString& FileName) {
  // Both separators count as folder ends: "pics.old/logo.png" gives "logo_png".
  std::string name = Utf16ToUtf8(FileName);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name[dot] = '_';
  return name;
}

}  // namespace

// One hook serves the whole process. Storing null removes it, and PromptOpenFileName then answers
// with an empty name.
void SetOpenPromptHook(TZVOpenPromptHook Hook) { gOpenPromptHook.store(Hook); }

void TRadudizIO::CreateServiceObjects() {
  FPreviewFont = std::make_unique<TFont>();
  FTwainParams = std::make_unique<TZVTwainParams>(this);
  FDcimParams = std::make_unique<TZVDcimAcquire>(this);
  FAcquireParams = std::make_unique<TZVAcquireParams>(this);
  // These are borrowed pointers: the component keeps ownership of both objects, which therefore
  // have to exist before this point.
  FAcquireParams->TwainParams = FTwainParams.get();
  FAcquireParams->DcimParams = FDcimParams.get();
  FPrintPreviewParams = std::make_unique<TIOPrintPreviewParams>();
}

// FAcquireParams goes before the two objects it points to, so it never holds a pointer to a freed
// one.
void TRadudizIO::FreeServiceObjects() {
  FWia.reset();
  FAcquireParams.reset();
  FTwainParams.reset();
  FDcimParams.reset();
  FPrintPreviewParams.reset();
  FPreviewFont.reset();
}

void TRadudizIO::SetAbortFlag(bool Value) {
  FAborting.store(Value);
  // The null checks let the flag be set while the service objects do not exist, before their
  // creation or after their release.
  if (FAcquireParams) FAcquireParams->Aborting = Value;
  if (FDcimParams) FDcimParams->Aborting = Value;
}

void TRadudizIO::SetPreviewFont(TFont* Value) {
  if (Value) FPreviewFont->Assign(*Value);
}

// Created on first use and kept by the component; callers must not delete it. The callback
// captures this, so the object must not outlive the component.
TZVWia* TRadudizIO::GetWia() {
  if (!FWia) {
    FWia = std::make_unique<TZVWia>(this);
    FWia->OnProgress = [this](Integer Percent) { return WiaProgress(Percent); };
  }
  return FWia.get();
}

bool TRadudizIO::WiaProgress(Integer Percent) {
  // The event comes first, so a handler that sets the abort flag already changes the result of
  // this same call.
  if (OnProgress) OnProgress(this, Percent);
  return !FAborting.load();
}

void TRadudizIO::EncodeForExport(TZVFileFormat FileType, TStream* Encoded, std::string& Name) {
  // A stream export also takes its variable name from the parameters, thus from whatever file name
  // they hold at that time.
  Name = ExportVariableName(GetParams()->FileName);
  SaveToStream(Encoded, FileType);
  // Saving leaves the position behind the data; readers of Encoded expect to start at its first
  // byte.
  Encoded->SetPosition(0);
}

void TRadudizIO::ExportSourceFile(const WideString& FileName, TZVFileFormat FileType, Byte Language) {
  CheckHasBitmap();
  TReplacingFileStream file(Utf16ToUtf8(FileName));
  // Set before the export because EncodeForExport derives the variable name from it. An exception
  // from the export skips Commit.
  GetParams()->FileName = FileName;
  ExportSourceStream(&file, FileType, Language);
  file.Commit();
}

// Language 0 writes a Pascal constant array, 1 a list of "0x" bytes, 2 Base64 and 3 text art;
// other values write nothing.
void TRadudizIO::ExportSourceStream(TStream* Stream, TZVFileFormat FileType, Byte Language) {
  CheckHasBitmap();
  if (Language <= 2) {
    TMemoryStream encoded;
    std::string name;
    EncodeForExport(FileType, &encoded, name);
    const Int64 size = encoded.Size();
    std::vector<Byte> bytes(static_cast<size_t>(size));
    if (size > 0) encoded.ReadBuffer(bytes.data(), size);
    // Reading the bytes moved the position to the end; the Base64 branch reads the stream again
    // from its start.
    encoded.SetPosition(0);
    const std::string sizeName = name + "_Size";
    if (Language == 2) {
      WriteStreamAsBase64(&encoded, Stream, 76);
      return;
    }
    const bool pascal = Language == 0;
    if (pascal) {
      StreamWriteLine(Stream, "const");
      StreamWriteLine(Stream, "  " + sizeName + " = " + std::to_string(size) + ";");
      StreamWriteLine(Stream, "  " + name + " : array [0.." + sizeName + " - 1] of byte = (");
    } else {
      StreamWriteLine(Stream, "\\\\ Size=" + std::to_string(size));
    }
    // An empty encoding has no last byte: the header lines stand alone.
    if (bytes.empty()) return;
    const std::string indent = pascal ? "    " : "";
    const std::string prefix = pascal ? "$" : "0x";
    std::string buffer;
    // Stops before the last byte, which must not be followed by a comma. Pascal bytes 1, 2, 3 give
    // "$01,$02," here and "$03);" below.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
      buffer += prefix + ExportHexByte(bytes[i]) + ",";
      if (buffer.size() > kExportLineLimit) {
        StreamWriteLine(Stream, indent + buffer);
        buffer.clear();
      }
    }
    // The buffer can be empty here: of 19 Pascal bytes, 18 fill the first line and the last one
    // stands alone.
    StreamWriteLine(Stream, indent + buffer + prefix + ExportHexByte(bytes.back()) + (pascal ? ");" : ""));
    return;
  }
  if (Language != 3) return;
  // Text art reads a 24-bit copy: the user's image stays as it is.
  TZVBitmap copy;
  copy.Assign(WorkBitmap());
  if (copy.IsEmpty() || !copy.EnsurePixelFormatIn(TZVPixelFormatSet{zv24RGB}, true)) return;
  const TZVRadudizGlobalSettings* s = GetGlobalSettings();
  for (Integer y = 0; y < copy.Height(); ++y) {
    std::string line(static_cast<size_t>(copy.Width()), ' ');
    for (Integer x = 0; x < copy.Width(); ++x) {
      TRGB p;
      copy.GetPixel24(x, y, p);
      // The division by 100 treats the weights as percentages; weights adding up to 100 keep white
      // at 255.
      const Integer grey = (p.r * s->GrayWeightR + p.g * s->GrayWeightG + p.b * s->GrayWeightB) / 100;
      // Grey 0 gives index 0 ("W"), 128 gives 4 ("+") and 255 gives 9 (a space). The clamp keeps
      // the index inside the ramp when the weights add up to more than 100.
      const Integer index = std::clamp(static_cast<Integer>(std::trunc(grey / 255.0 * 9)), 0, 9);
      line[static_cast<size_t>(x)] = kTextArtRamp[index];
    }
    StreamWriteLine(Stream, line);
  }
}

WideString TRadudizIO::PromptOpenFileName(const WideString& InitialDir, const WideString& InitialFileName,
                                          const TZVOpenPromptOptions& Options) {
  TZVOpenPromptRequest r;
  r.PlainDialog = GetGlobalSettings()->UsePlainOpenDialog;
  r.InitialDir = InitialDir;
  r.InitialFileName = InitialFileName;
  r.Options = Options;
  // A filter given by the caller wins; one is built only for the plain dialog and only when the
  // caller's is empty.
  if (r.PlainDialog && r.Options.Filter.empty())
    BuildFileDialogFilter(false, Options.ShowFormats, Options.AutoFilterFileType, r.Options.Filter, false,
                          Options.ExtraFilters);
  if (!r.PlainDialog) {
    r.AutoAdjustDPI = AutoAdjustDPI();
    r.FilteredAdjustDPI = FilteredAdjustDPI();
  }
  // Loaded once, so a hook removed by another thread between the test and the call cannot turn the
  // call into one through null.
  TZVOpenPromptHook hook = gOpenPromptHook.load();
  if (!hook || !hook(this, r)) return WideString();
  // Reached only after the hook accepted. A plain dialog leaves the frame index in the parameters
  // as it was.
  if (!r.PlainDialog) GetParams()->SetFrameIndex(r.FrameIndex);
  return r.FileName;
}
