/*
 * Joins the registered formats, the video types and the caller's extra filters into one
 * '|'-separated dialog filter. BuildFileDialogFilter gathers everything in a TFilterState, with
 * AddFormatFilter adding a format's entry only when it can be read or written as the dialog needs.
 * The state's Filter starts each entry with '|', PresetEntry has no leading '|', and List ends
 * each pattern with ';'. The final assembly depends on these conventions when it joins the pieces
 * for an open or a save dialog.
 */
#include "zvdialogfilter.h"

#include <algorithm>
#include <vector>

#include "zvtexthelpers.h"
#include "zvwordtable.h"

namespace {

struct TFilterState {
  bool IsSave = false;
  bool MultiImageOnly = false;
  TZVShowFormats Show = zvsfImagesAndVideos;
  TZVFileFormat Preset = zvfUnknown;
  std::string Filter, List, PresetEntry;
};

// Empty pieces are kept, so "a||b" gives three parts and an empty text gives one empty part. The
// pairing of displays and patterns by position relies on that.
std::vector<std::string> SplitOn(const std::string& Text, char Sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = Text.find(Sep, start);
    out.push_back(Text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// Extensions "jpg;jpeg" give the pattern "*.jpg;*.jpeg" and add "*.jpg;*.jpeg;" to List.
void AddFormatFilter(const TZVFileFormatInfo* Entry, TFilterState& S) {
  if (!Entry || Entry->Extensions.empty()) return;
  if (S.IsSave ? (!Entry->WriteProc || (S.MultiImageOnly && !IsMultiImageFileType(Entry->FileType)))
               : !Entry->ReadProc)
    return;
  std::string pattern;
  for (const std::string& ext : SplitOn(Entry->Extensions, ';')) {
    if (ext.empty()) continue;
    const std::string piece = "*." + LowerCaseText(ext) + ";";
    pattern += piece;
    S.List += piece;
  }
  pattern = StripTrailingSemicolon(pattern);
  const TZVFormatRow* row = FindFormatRow(Entry->FileType);
  const std::string display = row && row->FilterDisplay ? row->FilterDisplay : pattern;
  const std::string piece = "|" + Entry->Description + " (" + display + ")|" + pattern;
  // Leading formats go in front, so the last one added comes first. With zvsfLayerFormatsPriority
  // this is off, or they would push ahead of the layer formats added before them.
  if (row && row->LeadsFilter && S.Show != zvsfLayerFormatsPriority) S.Filter = piece + S.Filter;
  else S.Filter += piece;
  if (Entry->FileType == S.Preset) S.PresetEntry = Entry->Description + " (" + display + ")|" + pattern;
}

}  // namespace

bool IsMultiImageFileType(TZVFileFormat FileType) {
  const TZVFormatRow* row = FindFormatRow(FileType);
  return row && row->MultiImage;
}

namespace {
// The layer formats, in the order they lead a layer-formats filter.
std::vector<TZVFileFormat> LayerFormats() {
  std::vector<const TZVFormatRow*> rows;
  for (const TZVFormatRow& r : GetFormatRows())
    if (r.LayerFormatPlace > 0) rows.push_back(&r);
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->LayerFormatPlace < b->LayerFormatPlace; });
  std::vector<TZVFileFormat> out;
  for (const TZVFormatRow* r : rows) out.push_back(r->FileType);
  return out;
}
}  // namespace

AnsiString StripTrailingSemicolon(const AnsiString& Text) {
  if (!Text.empty() && Text.back() == ';') return Text.substr(0, Text.size() - 1);
  return Text;
}

void BuildFileDialogFilter(bool IsSave, TZVShowFormats ShowFormats, TZVFileFormat PresetFileType, AnsiString& Filter,
                           bool MultiImageOnly, const AnsiString& ExtraFilters) {
  UpdateGifFormatHooks();
  TFilterState s;
  s.IsSave = IsSave;
  s.MultiImageOnly = MultiImageOnly;
  s.Show = ShowFormats;
  s.Preset = PresetFileType;
  const bool layersFirst = ShowFormats == zvsfLayerFormatsOnly || ShowFormats == zvsfLayerFormatsPriority;
  if (layersFirst)
    for (TZVFileFormat f : LayerFormats()) AddFormatFilter(FindFileFormatInfo(f), s);
  if (ShowFormats == zvsfImagesAndVideos || ShowFormats == zvsfImagesOnly || ShowFormats == zvsfAllOnly ||
      ShowFormats == zvsfLayerFormatsPriority) {
    for (Integer i = 0; i < GetFileFormatCount(); ++i) {
      const TZVFileFormatInfo* e = GetFileFormatInfo(i);
      const TZVFormatRow* row = FindFormatRow(e->FileType);
      // The layer formats were already added by the loop above; without this skip they would be
      // listed twice.
      if (ShowFormats == zvsfLayerFormatsPriority && row && row->LayerFormatPlace > 0) continue;
      AddFormatFilter(e, s);
    }
  }
  if (ShowFormats == zvsfImagesAndVideos || ShowFormats == zvsfVideosOnly || ShowFormats == zvsfAllOnly) {
    const std::string avi = LookupWordUTF8(123) + " (*.avi)|*.avi";
    s.List += "*.avi;";
    s.Filter += "|" + avi;
    if (PresetFileType == zvfAVI) s.PresetEntry = avi;
    // AVI is the one video type offered for saving; the other two appear in open dialogs only.
    if (!IsSave) {
      const std::string mpeg = "MPEG Video (*.mpeg;*.mpg)|*.mpeg;*.mpg", wmv = "Windows Media Video (*.wmv)|*.wmv";
      s.List += "*.mpeg;*.mpg;";
      s.Filter += "|" + mpeg;
      if (PresetFileType == zvfMPEG) s.PresetEntry = mpeg;
      s.List += "*.wmv;";
      s.Filter += "|" + wmv;
      if (PresetFileType == zvfWMV) s.PresetEntry = wmv;
    }
  }
  const std::string extraText = TrimText(ExtraFilters);
  std::string extraPatterns;
  const std::vector<std::string> parts = SplitOn(ExtraFilters, '|');
  // Patterns stand at the odd positions: "Raw|*.raw|Text|*.txt" gives "*.raw;*.txt".
  for (size_t i = 1; i < parts.size(); i += 2) extraPatterns += (extraPatterns.empty() ? "" : ";") + parts[i];
  extraPatterns = TrimText(extraPatterns);
  if (!extraText.empty()) {
    s.Filter += "|" + extraText;
    // A preset replaces the whole of Filter below, so the extra filters must be added to it as
    // well.
    if (!s.PresetEntry.empty()) s.PresetEntry += "|" + extraText;
  }
  if (!extraPatterns.empty()) s.List += extraPatterns + ";";
  if (IsSave) {
    // The substr drops the leading '|'; the test for an empty Filter is needed because substr(1)
    // throws on an empty string.
    Filter = !s.PresetEntry.empty() ? s.PresetEntry : (s.Filter.empty() ? s.Filter : s.Filter.substr(1));
    return;
  }
  const std::string allImages = ShowFormats == zvsfAllOnly ? std::string()
                                : LookupWordUTF8(129) + " (*.jpeg;*.jpg;*.gif;*.bmp;*.tiff...)|" +
                                      StripTrailingSemicolon(s.List) + "|";
  const std::string allFiles = LookupWordUTF8(130) + " (*.*)|*.*";
  // PresetEntry stays empty when the preset was not added, and the full list is then used. Filter
  // needs no separator here, as it is empty or starts with '|'.
  if (!s.PresetEntry.empty()) Filter = s.PresetEntry + "|" + allImages + allFiles;
  else Filter = allImages + allFiles + s.Filter;
}
