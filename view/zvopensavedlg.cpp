// The dialogs' base and the open dialog's side of the platform dialog: the filter, the filter
// index, the default extension and the returned names.
#include "zvopensavedlg.h"

#include <algorithm>

#include "Buttons.h"
#include "ComCtrls.h"
#include "CompilerWarnings.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "StrUtils.h"
#include "hyzvutils.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvdialogfilter.h"
#include "zvfilebuf.h"
#include "zvformatdetect.h"
#include "zvtexthelpers.h"

std::function<void(Integer HelpContext)> ZVShowHelpContext;

namespace {

// Taking unsigned char matters: passing std::tolower a negative char, as the bytes of UTF-8 names
// can be, is undefined.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The halves of a filter text: description, pattern, description, pattern...
std::vector<std::string> FilterParts(const std::string& Filter) {
  // Descriptions land on even positions and patterns on odd ones, which is why the callers start
  // at 1 and step by 2. "A|*.a|B|*.b" gives four parts, with the patterns at 1 and 3. An empty
  // filter still gives one empty part, so the result is never empty.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = Filter.find('|', start);
    parts.push_back(Filter.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return parts;
    start = p + 1;
  }
}

// The lower-case "*.ext" tokens of a pattern list.
std::vector<std::string> PatternTokens(const std::string& Pattern) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t p = Pattern.find(';', start);
    std::string t = TrimText(Pattern.substr(start, p == std::string::npos ? std::string::npos : p - start));
    // Blank tokens, as from "*.jpg;;*.png" or a trailing ';', are dropped here, so an empty
    // pattern gives an empty list.
    if (!t.empty()) tokens.push_back(Lower(t));
    if (p == std::string::npos) return tokens;
    start = p + 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TZVCommonDialog

TZVCommonDialog::TZVCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}

TZVCommonDialog::~TZVCommonDialog() = default;

// Dialog stays the caller's. FDialog points at it for the length of the run, and that pointer is
// what switches the getters of the derived class from stored to live values. The active form and
// control are noted first, because showing the dialog moves the focus.
bool TZVCommonDialog::RunModal(TFileDialog& Dialog) {
  TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
  TWinControl* focused = Screen ? Screen->ActiveControl() : nullptr;
  FDialog = &Dialog;
  // These four notifications cannot be refused, so DialogMessage gets a throwaway flag. OnFileOk
  // below passes the dialog's own Accept through, which lets a handler keep the dialog open.
  Dialog.OnInitDone = [this](TObject*) {
    bool r = true;
    DialogMessage(zvdnInitDone, r);
  };
  Dialog.OnSelectionChange = [this](TObject*) {
    bool r = true;
    DialogMessage(zvdnSelChange, r);
  };
  Dialog.OnFolderChange = [this](TObject*) {
    bool r = true;
    DialogMessage(zvdnFolderChange, r);
  };
  Dialog.OnTypeChange = [this](TObject*) {
    bool r = true;
    DialogMessage(zvdnTypeChange, r);
  };
  Dialog.OnFileOk = [this](TObject*, bool& Accept) { DialogMessage(zvdnFileOk, Accept); };
  Dialog.OnClose = [this](TObject*) { DoClose(); };
  Dialog.OnHelp = [this](TObject*) {
    if (FHelpContext != 0 && ZVShowHelpContext) ZVShowHelpContext(FHelpContext);
  };
  // A destructor does the clean-up so that it also runs when Execute throws. FDialog is cleared
  // before the focus moves, so code reacting to the focus change already sees the dialog as
  // closed. The form is focused before the control, since the control is the final target.
  struct TRestore {
    TZVCommonDialog* Self;
    TCustomForm* Active;
    TWinControl* Focused;
    ~TRestore() {
      Self->FDialog = nullptr;
      if (Active && Active->Visible() && Active->HandleAllocated()) Active->SetFocus();
      if (Focused && Focused->HandleAllocated() && Focused->CanFocus()) Focused->SetFocus();
    }
  } restore{this, active, focused};
  // Declared after the restore guard and therefore destroyed before it: the masking has ended by
  // the time the focus goes back.
  TZVFPExceptionsDisabler fp;
  return Dialog.Execute(active && active->HandleAllocated() ? active->Handle() : 0);
}

void TZVCommonDialog::DialogMessage(TZVDialogNotify Code, bool&) {
  if (Code == zvdnInitDone) DoShow();
  // The list's view mode is forced after every folder change.
  if (Code == zvdnFolderChange && FFileView != zvdvDefault && FDialog) {
    // Indexed by TZVCommonDialogView, so the order must match that enum: zvdvTiles is 5 and picks
    // flvTiles. Entry 0 only fills the place of zvdvDefault, which the test above keeps out.
    static constexpr TFileListView kModes[] = {flvList,           flvSmallIcons, flvMediumIcons, flvLargeIcons,
                                               flvExtraLargeIcons, flvTiles,      flvList,        flvDetails};
    FDialog->SetFileListView(kModes[FFileView]);
  }
}

void TZVCommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

void TZVCommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

// ---------------------------------------------------------------------------------------------
// TOpenRadudizDialog: the filter rules

std::string TOpenRadudizDialog::FilterPattern(const std::string& Filter, Integer Index) {
  const std::vector<std::string> parts = FilterParts(Filter);
  // Entry 1 has its pattern at part 1, entry 2 at part 3. For Index 0 the unsigned value wraps to
  // a huge number, but the Index >= 1 test below comes first and yields the empty string.
  const size_t i = size_t(Index - 1) * 2 + 1;
  return Index >= 1 && i < parts.size() ? parts[i] : std::string();
}

// Compares whole tokens, so ".jp" does not match "*.jpg". With "JPEG|*.jpg;*.jpeg|PNG|*.png" and
// Ext "PNG", the wanted token is "*.png", found in part 3, and 3 / 2 + 1 gives entry 2. A result
// of 1 can mean either a match in the first entry or no match at all.
Integer TOpenRadudizDialog::FilterIndexOfExtension(const std::string& Filter, const std::string& Ext) {
  if (Ext.empty()) return 1;
  ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
  const std::string want = "*" + Lower(Ext[0] == '.' ? Ext : "." + Ext);
  ZV_GCC_WARNING_ON
  const std::vector<std::string> parts = FilterParts(Filter);
  for (size_t i = 1; i < parts.size(); i += 2) {
    const std::vector<std::string> tokens = PatternTokens(parts[i]);
    if (std::find(tokens.begin(), tokens.end(), want) != tokens.end()) return Integer(i / 2 + 1);
  }
  return 1;
}

Integer TOpenRadudizDialog::FilterIndexOfFormat(const std::string& Filter, TZVFileFormat FileType) {
  const std::string first = GetFileFormatExtension(FileType, 0);
  if (first.empty()) return 0;
  // Holds the format's extensions in the same "*.ext" lower-case form that PatternTokens returns,
  // so the two can be compared directly.
  std::vector<std::string> own;
  for (Integer i = 0; i < GetFileFormatExtensionCount(FileType); ++i)
    own.push_back("*." + Lower(GetFileFormatExtension(FileType, i)));
  const std::string want = "*." + Lower(first);
  const std::vector<std::string> parts = FilterParts(Filter);
  for (size_t i = 1; i < parts.size(); i += 2) {
    const std::vector<std::string> tokens = PatternTokens(parts[i]);
    if (std::find(tokens.begin(), tokens.end(), want) == tokens.end()) continue;
    // Skips entries that mix formats. If a format owns jpg and jpeg, an entry "*.jpg;*.png" holds
    // the first extension but fails here on "*.png", while "*.jpg;*.jpeg" passes. A mixed entry
    // can still be chosen by the fallback below.
    if (std::all_of(tokens.begin(), tokens.end(),
                    [&](const std::string& t) { return std::find(own.begin(), own.end(), t) != own.end(); }))
      return Integer(i / 2 + 1);
  }
  return FilterIndexOfExtension(Filter, "." + first);
}

std::string TOpenRadudizDialog::FirstPatternExtension(const std::string& Pattern) {
  const size_t dot = Pattern.find('.');
  if (dot == std::string::npos) return "";
  // The search for ';' starts at the dot, so the cut ends with the token that holds it: in
  // "*.jpg;*.jpeg" the dot is at 1 and the ';' at 5, giving ".jpg". Later dots stay in, so
  // "*.tar.gz" gives ".tar.gz".
  const size_t end = Pattern.find(';', dot);
  std::string ext = TrimText(Pattern.substr(dot, end == std::string::npos ? std::string::npos : end - dot));
  // A pattern such as "*.*" names no extension.
  if (ext.size() < 2 || ext.find_first_of("*?") != std::string::npos) return "";
  return ext;
}

// ---------------------------------------------------------------------------------------------
// TOpenRadudizDialog: properties and the run

std::string TOpenRadudizDialog::GetFileName() const {
  // During the run the platform dialog holds the current name; FFileName is what was set before or
  // taken on a confirm.
  if (FDialog) return FDialog->CurrentPath();
  return FFileName;
}

std::u16string TOpenRadudizDialog::GetWideFileName() const { return Utf8ToUtf16(GetFileName()); }

void TOpenRadudizDialog::SetFileName(const std::string& Value) { FFileName = Value; }

Integer TOpenRadudizDialog::GetFilterIndex() const { return FDialog ? FLiveFilterIndex : FFilterIndex; }

void TOpenRadudizDialog::SetInitialDir(const std::string& Value) {
  // One trailing delimiter goes, unless it is the root itself.
  if (Value.size() > 1 && Value.back() == '/') FInitialDir = Value.substr(0, Value.size() - 1);
  else FInitialDir = Value;
}

void TOpenRadudizDialog::ReadLegacyProperty(const std::string&, const std::string&) {}

// Keeps both lists parallel, the same name at the same index in UTF-8 and UTF-16. An empty
// selection empties the lists but leaves FFileName as it was.
void TOpenRadudizDialog::TakeFileNames(const TFileDialog& Dialog) {
  FFiles.clear();
  FWideFiles.clear();
  for (const std::string& f : Dialog.Files()) {
    FFiles.push_back(f);
    FWideFiles.push_back(Utf8ToUtf16(f));
  }
  if (!FFiles.empty()) FFileName = FFiles.front();
}

bool TOpenRadudizDialog::DoExecute(TFileDialogKind Kind) {
  FFiles.clear();
  FWideFiles.clear();
  if (FPlayButton) FPlayButton->SetVisible(!FAlwaysAnimate);
  FSelectedFrame = 0;
  // The filter index: the name's extension, then the preselected format.
  Integer index = FFilterIndex;
  if (!FFileName.empty()) index = FilterIndexOfExtension(FFilter, GetLowerFileExt(FFileName, true));
  // The preselected format overrides the extension's entry only when no name is given or the name
  // already belongs to that format. A preset name of another format therefore keeps the entry of
  // its own extension. Values of 0 and below mean no preselection.
  if (FFilterDefault > 0 &&
      (FFileName.empty() || FileFormatFromFileName(FFileName) == TZVFileFormat(FFilterDefault)))
    index = FilterIndexOfFormat(FFilter, TZVFileFormat(FFilterDefault));
  // FilterIndexOfFormat returns 0 for a format without extensions, and a caller may have set such
  // an index; entries count from 1.
  if (index <= 0) index = 1;
  // Set before the run, so that a type notification reporting this same entry is not passed on as
  // a change.
  FLiveFilterIndex = index;
  FCurrentFilterPattern = FilterPattern(FFilter, index);

  TFileDialog dlg(nullptr);
  dlg.SetKind(Kind);
  dlg.SetTitle(FTitle);
  dlg.SetFilter(FFilter);
  dlg.SetFilterIndex(index);
  dlg.SetInitialDir(FInitialDir);
  dlg.SetFileName(FFileName);
  dlg.SetOptions(FOptions);
  dlg.SetShowPlacesBar(ShowPlacesBar());
  std::string defExt = FDefaultExt;
  // The fallback goes into a local, so FDefaultExt keeps the caller's setting and the next run
  // derives its extension anew.
  if (defExt.empty()) defExt = FirstPatternExtension(FCurrentFilterPattern);
  dlg.SetDefaultExt(defExt);
  Integer right = 0, bottom = 0;
  // Reads FTemplateName, which must have been chosen before this call, as Execute does.
  TemplateSpace(right, bottom);
  dlg.SetExtraSpace(right, bottom);
  const bool ok = RunModal(dlg);
  if (ok) {
    TakeFileNames(dlg);
    // Just these two flags are results of the run; the other options keep the values the caller
    // set, whatever the dialog did to its own copy.
    TOpenOptions o = FOptions & ~(ofExtensionDifferent | ofReadOnly);
    o |= dlg.Options() & (ofExtensionDifferent | ofReadOnly);
    FOptions = o;
    // Read from dlg because RunModal has already cleared FDialog. A cancelled run leaves the
    // stored index alone, so the next one starts from the old value.
    FFilterIndex = dlg.FilterIndex();
  } else {
    FFiles.clear();
    FWideFiles.clear();
  }
  return ok;
}

// FDialog is set whenever this runs through the handlers of RunModal. The class's own reaction
// comes first and the base's after it, so OnFolderChange is called before the base forces the view
// mode.
void TOpenRadudizDialog::DialogMessage(TZVDialogNotify Code, bool& Result) {
  switch (Code) {
    case zvdnTypeChange: {
      const Integer index = FDialog->FilterIndex();
      FCurrentFilterPattern = FilterPattern(FFilter, index);
      // The dialog's default extension follows the type; one that is a pattern is never used.
      FDialog->SetDefaultExt(FirstPatternExtension(FCurrentFilterPattern));
      if (index != FLiveFilterIndex) {
        // Stored before the event, so a handler asking for FilterIndex gets the new entry.
        FLiveFilterIndex = index;
        DoTypeChange();
      }
      break;
    }
    case zvdnFileOk: {
      // The names are taken before the question, so an OnCanClose handler can inspect Files and
      // WideFiles. A refusal empties both lists again.
      TakeFileNames(*FDialog);
      const bool can = DoCanClose();
      if (!can) {
        FFiles.clear();
        FWideFiles.clear();
        Result = false;
        return;
      }
      break;
    }
    case zvdnFolderChange:
      DoFolderChange();
      break;
    case zvdnSelChange:
      DoSelectionChange();
      break;
    case zvdnInitDone:
      FCurrentFilterPattern = FilterPattern(FFilter, FLiveFilterIndex);
      break;
  }
  TZVCommonDialog::DialogMessage(Code, Result);
}

// Without a handler the confirm goes through.
bool TOpenRadudizDialog::DoCanClose() {
  bool can = true;
  if (OnCanClose) OnCanClose(this, can);
  return can;
}

void TOpenRadudizDialog::DoFolderChange() {
  if (OnFolderChange) OnFolderChange(this);
}

void TOpenRadudizDialog::DoTypeChange() {
  if (OnTypeChange) OnTypeChange(this);
}

bool TOpenRadudizDialog::Execute() {
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  // Pairs with the OnCreateCustomControls call above on every way out, including an exception. The
  // owner's destroy event comes before the panels are detached.
  struct TEnd {
    TOpenRadudizDialog* Self;
    ~TEnd() {
      if (Self->OnDestroyCustomControls) Self->OnDestroyCustomControls(Self);
      Self->DetachPanels();
    }
  } end{this};
  // zvspTall shares the default layout here; only zvspLarge takes the wider one. The name has to
  // be set before DoExecute, which reserves the panel room by it.
  FTemplateName = FPreviewSize == zvspLarge ? "IDD_ZVTEMPLATE2" : "IDD_ZVTEMPLATE";
  SetCaptions();
  FPreviewCheck->Show();
  // Must precede DoExecute, which picks its entry from FFilter and hands that text to the dialog.
  if (FAutoSetFilter)
    BuildFileDialogFilter(false, FShowFormats, TZVFileFormat(FAutoSetFilterFileType), FFilter, false, ExtraFilters);
  return DoExecute(fdkOpen);
}

TRect TOpenRadudizDialog::GetTemplateArea() const { return FDialog ? FDialog->StandardRect() : TRect{}; }

void TOpenRadudizDialog::TemplateSpace(Integer& Right, Integer& Bottom) const {
  // The layouts in dialog units (width, height, and the standard controls' placeholder), as the
  // dialog font measures them: 6 pixels per 4 units across, 13 per 8 down, at 96 dots per inch.
  struct TTemplate {
    const char* Name;
    Integer W, H, PlaceLeft, PlaceTop, PlaceW, PlaceH;
  } static constexpr kTemplates[] = {{"IDD_ZVTEMPLATE", 443, 168, 2, 4, 278, 145},
                                     {"IDD_ZVTEMPLATE2", 543, 168, 2, 4, 278, 145},
                                     {"IDD_ZVTEMPLATE1", 288, 168, 10, 4, 270, 145}};
  // A name missing from the table leaves both at 0, so no room is added.
  Right = Bottom = 0;
  for (const auto& t : kTemplates)
    if (FTemplateName == t.Name) {
      // What remains of the layout after the placeholder and its margin: for IDD_ZVTEMPLATE 443 -
      // 2 - 278 = 163 units, or 244.5 pixels before rounding, and 168 - 4 - 145 = 19 units down,
      // or 30.875. Scaled then converts from 96 dots per inch to the screen's.
      Right = Scaled(MulDiv(t.W - t.PlaceLeft - t.PlaceW, 6, 4));
      Bottom = Scaled(MulDiv(t.H - t.PlaceTop - t.PlaceH, 13, 8));
    }
}

Integer TOpenRadudizDialog::Scaled(Integer V) const {
  // At 144 dots per inch 100 becomes 150; without a Screen the value stays as it is.
  return MulDiv(V, Screen ? Screen->PixelsPerInch() : 96, 96);
}

// ---------------------------------------------------------------------------------------------
// The input/output component's open prompt. The dialog belongs to the component while it runs.

bool ExecuteOpenPrompt(TRadudizIO* IO, TZVOpenPromptRequest& Request) {
  const TZVOpenPromptOptions& o = Request.Options;
  const std::string dir = Utf16ToUtf8(Request.InitialDir), name = Utf16ToUtf8(Request.InitialFileName);
  // The plain dialog has no preview or frame choice, so this branch leaves Request.FrameIndex
  // untouched.
  if (Request.PlainDialog) {
    auto dlg = std::make_unique<TFileDialog>(IO);
    dlg->SetKind(fdkOpen);
    dlg->SetInitialDir(dir);
    dlg->SetFileName(name);
    dlg->SetOptions(dlg->Options() | ofEnableSizing);
    dlg->SetFilter(o.Filter);
    // An index of 0 or below means the caller did not choose, and the dialog keeps its own
    // default.
    if (o.FilterIndex > 0) dlg->SetFilterIndex(o.FilterIndex);
    if (!o.Title.empty()) dlg->SetTitle(o.Title);
    if (!dlg->Execute()) return false;
    Request.FileName = Utf8ToUtf16(dlg->FileName());
    return true;
  }
  auto dlg = std::make_unique<TOpenRadudizDialog>(IO);
  dlg->SetInitialDir(dir);
  dlg->SetFileName(name);
  dlg->SetAlwaysAnimate(o.AlwaysAnimate);
  dlg->SetOptions(dlg->Options() | ofEnableSizing);
  if (!o.Filter.empty()) {
    dlg->SetFilter(o.Filter);
    // Otherwise Execute would run the filter builder on FFilter and the caller's text would not
    // stand.
    dlg->SetAutoSetFilter(false);
  }
  dlg->SetAutoSetFilterFileType(o.AutoFilterFileType);
  dlg->SetFilterDefault(o.DefaultFilter);
  // Just a starting value: DoExecute replaces it when a file name is preset or a default format
  // applies.
  if (o.FilterIndex > 0) dlg->SetFilterIndex(o.FilterIndex);
  dlg->SetAutoAdjustDPI(Request.AutoAdjustDPI);
  dlg->SetFilteredAdjustDPI(Request.FilteredAdjustDPI);
  dlg->ExtraFilters = o.ExtraFilters;
  dlg->SetShowFormats(o.ShowFormats);
  if (!o.Title.empty()) dlg->SetTitle(o.Title);
  // A cancel returns before Request is written, so its name and frame stay as the caller passed
  // them.
  if (!dlg->Execute()) return false;
  Request.FrameIndex = dlg->SelectedFrame();
  // The dialog has closed by now, so this is the stored name, the first of those confirmed.
  Request.FileName = dlg->GetWideFileName();
  return true;
}
