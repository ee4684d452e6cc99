// The open and save dialogs, run for real and driven from the tests as a user would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "Buttons.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "StrUtils.h"
#include "Messages.h"
#include "WinApi.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvdialogfilter.h"
#include "zvioparams.h"
#include "zviopreviews.h"
#include "zvopensavedlg.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"
#include "zvtestsupport.h"

namespace zvt_opensavedlg_test {

namespace {

using Names = std::vector<std::string>;

// A scratch folder for one test. Tests declare it before their dialog, so it is destroyed after
// the dialog and the files outlive whatever shows them. The destructor deletes the whole tree,
// including subfolders a test added.
struct TFolder {
  std::string Path;
  explicit TFolder(const std::string& Name) {
    const char* tmp = std::getenv("TEST_TMPDIR");
    // An empty TEST_TMPDIR counts as unset. With neither set, TFolder("open") in process 123
    // becomes /tmp/dlg_open_123; the process id keeps test processes running side by side out of
    // one another's folders.
    Path = std::string(tmp && *tmp ? tmp : "/tmp/") + "dlg_" + Name + "_" + std::to_string(getpid());
    // Clears what an earlier run under the same process id may have left when it ended before its
    // destructor. Some tests compare the full list of names in the folder, so it must start empty.
    std::system(("rm -rf '" + Path + "'").c_str());
    mkdir(Path.c_str(), 0755);
  }
  ~TFolder() { std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

// Writes a blank W by H picture by way of the library's own saver; the tests rely on the extension
// in Path to settle the file format. Quality matters for JPEG alone, and 0 leaves the component's
// default in place.
void WriteImage(const std::string& Path, Integer W, Integer H, TZVPixelFormat Format = zv24RGB,
                Integer Quality = 0) {
  TZVBitmap bmp(W, H, Format);
  bmp.Fill(0);
  TRadudizIO io(nullptr);
  // The component works on a bitmap it does not own here. Since bmp is declared first it is
  // destroyed last, so the attachment stays valid for as long as io exists.
  io.AttachBitmap(&bmp);
  // The parameters are told the sample format as well as the bitmap, so that a zv1g picture is
  // stored with one bit per pixel; the preview test expects "2 Colors" for such a file.
  io.GetParams()->SetSampleFormat(Format);
  if (Quality) io.GetParams()->JPEG_Quality = Quality;
  io.SaveToFile(Utf8ToUtf16(Path));
}

using zvtest::WhenShown;

// An open or a save dialog on Dir that lists the files of Filter only.
std::unique_ptr<TOpenRadudizDialog> MakeDialog(bool Save, const std::string& Dir,
                                               const std::string& Filter = "Portable Network Graphics (*.png)|*.png") {
  // The caller holds either kind through the base class. Code that needs the save dialog's own
  // methods casts back with static_cast, which is right only when Save was true.
  std::unique_ptr<TOpenRadudizDialog> dlg =
      Save ? std::make_unique<TSaveRadudizDialog>(nullptr) : std::make_unique<TOpenRadudizDialog>(nullptr);
  // Turned off before the filter is set, so that the entries passed in, and their numbering, are
  // the ones the dialog works with.
  dlg->SetAutoSetFilter(false);
  dlg->SetFilter(Filter);
  dlg->SetInitialDir(Dir);
  return dlg;
}

// A click of the left button at the middle of Where, in the dialog window's client coordinates.
void ClickAt(TFileDialog& Sys, const TRect& Where) {
  // In a helper this assertion leaves the helper alone: the failure is recorded, no click is sent
  // and the caller carries on. That is one reason callers end with a fallback that cancels the
  // dialog.
  ASSERT_GT(Where.Width(), 0);
  const Integer x = (Where.Left + Where.Right) / 2, y = (Where.Top + Where.Bottom) / 2;
  // The press carries ssLeft because the button is down at that moment; the release carries an
  // empty state because it is up again by then.
  InjectMouse(Sys.Form(), WM_LBUTTONDOWN, ssLeft, x, y);
  InjectMouse(Sys.Form(), WM_LBUTTONUP, {}, x, y);
}

}  // namespace

// Prepares the application object before each test and fixes the word language, since the tests
// compare captions with English text such as "Fit" and "100 x 100 pixels, 16M Colors". A test that
// changes words or the desktop language has to put them back itself.
struct OpenSaveDialogs : ::testing::Test {
  void SetUp() override {
    Application->Initialize();
    GetGlobalSettings()->WordsLanguage = 1;
  }
};

// ---------------------------------------------------------------------------------------------
// Filter rules

TEST_F(OpenSaveDialogs, FilterIndexesComeFromWholePatternTokens) {
  // A filter is a row of description|pattern pairs, and entries are counted from 1. Here 1 is all
  // images, 2 all files, 3 JPEG, 4 TIFF, 5 PNG, 6 Photoshop and 7 PostScript. The descriptions
  // hold patterns too, so the halves must not be mixed up.
  const std::string open =
      "All Image Files (*.jpeg;*.jpg;*.tiff...)|*.tif;*.tiff;*.jpg;*.jpeg;*.png;*.psd;*.ps|All Files (*.*)|*.*|"
      "JPEG Image (*.jpg;*.jpeg;*.jpe;*.jif)|*.jpg;*.jpeg;*.jpe;*.jif|"
      "TIFF Image (*.tif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif|Portable Network Graphics (*.png)|*.png|"
      "Photoshop PSD (*.psd;*.psb)|*.psd;*.psb|PostScript (*.ps;*.eps)|*.ps;*.eps";
  const std::string save = "TIFF Image (*.tif)|*.tif;*.tiff|Photoshop PSD (*.psd)|*.psd|PostScript (*.ps)|*.ps";
  // The first entry with the extension wins, so ".png" gives 1, not 5, and case is ignored. An
  // unlisted or empty extension falls back to 1. Tokens are compared whole: ".ps" gives 3 in the
  // save filter although "*.psd" in entry 2 begins with the same letters, and ".s" matches
  // nothing.
  struct Case {
    const std::string* Filter;
    const char* Ext;
    Integer Want;
  } byExt[] = {
      {&open, ".png", 1}, {&open, ".PNG", 1},  {&open, ".xyz", 1}, {&open, "", 1},
      {&save, ".tiff", 1}, {&save, ".ps", 3}, {&save, ".psd", 2}, {&save, ".s", 1},
  };
  for (const auto& c : byExt)
    EXPECT_EQ(TOpenRadudizDialog::FilterIndexOfExtension(*c.Filter, c.Ext), c.Want) << c.Ext;
  // Looking up by format passes over the broad all-images entry and finds the format's own: PNG
  // gives 5 here, where its extension gave 1. BMP, which the save filter lacks, gives 1, while
  // zvfBMPRAW gives 0, so a caller must be ready for an index that names no entry.
  struct FormatCase {
    const std::string* Filter;
    TZVFileFormat Type;
    Integer Want;
  } byFormat[] = {
      {&open, zvfPNG, 5}, {&open, zvfJPEG, 3}, {&open, zvfTIFF, 4}, {&open, zvfPSD, 6}, {&open, zvfPS, 7},
      {&save, zvfPS, 3},  {&save, zvfBMP, 1},  {&open, zvfBMPRAW, 0},
  };
  for (const auto& c : byFormat)
    EXPECT_EQ(TOpenRadudizDialog::FilterIndexOfFormat(*c.Filter, c.Type), c.Want) << int(c.Type);
  // The first token alone counts, so "*.jpg;*.jpeg" gives ".jpg". A wildcard within the extension,
  // a pattern without a dot and an empty pattern give an empty result, because none of them can be
  // appended to a file name.
  struct ExtCase {
    const char* Pattern;
    const char* Want;
  } first[] = {{"*.jpg;*.jpeg", ".jpg"}, {"*.png", ".png"}, {"*.*", ""}, {"*.j?g", ""}, {"", ""}, {"*", ""}};
  for (const auto& c : first) EXPECT_EQ(TOpenRadudizDialog::FirstPatternExtension(c.Pattern), c.Want) << c.Pattern;
  // The index counts from 1, so 2 is the all-files entry. An index past the end gives an empty
  // pattern instead of failing.
  EXPECT_EQ(TOpenRadudizDialog::FilterPattern(open, 2), "*.*");
  EXPECT_EQ(TOpenRadudizDialog::FilterPattern(open, 99), "");
}

TEST_F(OpenSaveDialogs, InitialDirDropsOneTrailingSlash) {
  TOpenRadudizDialog dlg(nullptr);
  // The root keeps its slash, since dropping it would leave an empty path. One dialog serves the
  // whole table, so each value also has to replace the one before it; the last case clears "a"
  // again.
  struct Case {
    const char* Set;
    const char* Want;
  } cases[] = {{"/", "/"}, {"/a/", "/a"}, {"/a/b", "/a/b"}, {"a", "a"}, {"", ""}};
  for (const auto& c : cases) {
    dlg.SetInitialDir(c.Set);
    EXPECT_EQ(dlg.InitialDir(), c.Want);
  }
}

TEST_F(OpenSaveDialogs, TheFirstFilterIndexFollowsTheNameAndThePreselectedFormat) {
  TFolder dir("index");
  // FilterDefault is a file format, with -1 for none, and FilterIndex is the index set beforehand.
  // The preset format wins when there is no name or the name has its extension, giving 4 for PNG.
  // Otherwise the name's extension is looked up from the first entry, so "x.jpg" gives 1. With
  // neither, the set index 3 stands.
  struct Case {
    const char* Name;
    const char* FileName;
    Integer FilterDefault;
    Integer FilterIndex;
    Integer Want;
  } cases[] = {
      {"name's extension in the all-images entry", "photo.png", -1, 3, 1},
      {"preset format, no name", "", zvfPNG, 1, 4},
      {"preset format of the name", "x.png", zvfPNG, 1, 4},
      {"preset format not the name's", "x.jpg", zvfPNG, 5, 1},
      {"no name, no preset", "", -1, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenRadudizDialog dlg(nullptr);
    dlg.SetAutoSetFilter(false);
    dlg.SetFilter("All (*.jpg;*.png)|*.jpg;*.png|All Files|*.*|JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png|BMP|*.bmp");
    dlg.SetInitialDir(dir.Path);
    // An empty case name must stay empty. Joined to the folder it would become the folder's path
    // with a slash at the end, and the dialog would be given a name after all.
    dlg.SetFileName(*c.FileName ? dir / c.FileName : "");
    dlg.SetFilterDefault(c.FilterDefault);
    dlg.SetFilterIndex(c.FilterIndex);
    Integer seen = 0;
    // The callback is registered first, because Execute does not return until the dialog closes.
    // It therefore has to end by closing the dialog, and whatever the test checks later is copied
    // out to locals while the window is still there.
    WhenShown(dlg, [&](TFileDialog& sys) {
      seen = sys.FilterIndex();
      sys.ClickCancel();
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(seen, c.Want);
    // The index is compared with the one set, not the one shown: in the first case the dialog
    // opened on entry 1, yet the property still reads 3 after the cancel.
    EXPECT_EQ(dlg.FilterIndex(), c.FilterIndex);  // a cancelled run keeps it
  }
}

// ---------------------------------------------------------------------------------------------
// The open dialog, run

TEST_F(OpenSaveDialogs, OpenDialogPreviewsSelectionsAndReturnsTheConfirmedFile) {
  TFolder dir("open");
  WriteImage(dir / "a.png", 100, 100);
  WriteImage(dir / "b.bmp", 100, 100, zv1g);
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before the dialog reads it. The .png extension gets it listed although its content
  // cannot be loaded.
  std::ofstream(dir / "c.png") << "not a picture";
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetTitle("\xE6\x89\x93\xE5\xBC\x80\xE5\x9B\xBE\xE5\x83\x8F");
  // The extra slash is deliberate: the results below are compared with paths that have a single
  // separator, so the dialog must not carry this one into them.
  dlg.SetInitialDir(dir.Path + "/");
  dlg.SetShowFormats(zvsfImagesOnly);
  // The handlers write into one shared list, so the test checks the order between different events
  // and not just how often each occurs.
  Names events;
  dlg.OnSelectionChange = [&](TObject*) { events.push_back("sel"); };
  dlg.OnFolderChange = [&](TObject*) { events.push_back("folder"); };
  dlg.OnTypeChange = [&](TObject*) { events.push_back("type"); };
  dlg.OnCanClose = [&](TObject*, bool&) { events.push_back("can close"); };
  dlg.OnClose = [&](TObject*) { events.push_back("close"); };
  std::vector<Names> labels;
  // Copies the three captions at the moment of the call. The labels are reused for the next
  // selection, so a later read would see the last file only.
  auto snapshot = [&] {
    labels.push_back({dlg.PicLabel(1)->Caption(), dlg.PicLabel(2)->Caption(), dlg.PicLabel(3)->Caption()});
  };
  WhenShown(dlg, [&](TFileDialog& sys) {
    EXPECT_EQ(sys.Form()->Caption(), dlg.Title());
    EXPECT_EQ(dlg.PicturePanel()->Parent(), sys.Form());
    EXPECT_EQ(dlg.InfoPanel()->Parent(), sys.Form());
    // Left to right, the preview starts exactly where the area of the standard controls ends,
    // without gap or overlap.
    EXPECT_EQ(dlg.PicturePanel()->Left(), dlg.GetTemplateArea().Right);
    EXPECT_TRUE(dlg.PreviewCheck()->Visible());
    EXPECT_EQ(dlg.ZoomCombo()->Items()->Count(), 11);
    EXPECT_EQ(dlg.ZoomCombo()->Text(), "Fit");
    sys.SelectFiles({"a.png"});
    snapshot();
    EXPECT_TRUE(dlg.PreviewButton()->Enabled());
    EXPECT_TRUE(dlg.ZoomCombo()->Enabled());
    EXPECT_EQ(dlg.PreviewView()->ImageBitmap()->Width(), 100);
    sys.SelectFiles({"b.bmp"});
    snapshot();
    sys.SelectFiles({"c.png"});  // not a picture: the preview empties
    snapshot();
    EXPECT_FALSE(dlg.PreviewButton()->Enabled());
    EXPECT_FALSE(dlg.ZoomCombo()->Enabled());
    EXPECT_TRUE(dlg.PreviewView()->IsImageEmpty());
    // These steps run while the preview is empty. Choosing the type and setting the folder must
    // raise their own events, and the later selection of a.png makes that file the result.
    sys.SelectType(2);
    sys.SetFolder(dir.Path);
    sys.SelectFiles({"a.png"});
    sys.ClickOk();
  });
  ASSERT_TRUE(dlg.Execute());
  // The first "folder" comes from the dialog opening, before the callback selects anything. The
  // three selections follow, then the type, the folder set again and the last selection. Neither
  // the type nor the folder change adds a "sel" of its own. "can close" comes before "close", as a
  // handler may still refuse there.
  EXPECT_EQ(events, (Names{"folder", "sel", "sel", "sel", "type", "folder", "sel", "can close", "close"}));
  // The size is taken from the disk because the length of the compressed file depends on the
  // encoder. The memory size follows from the picture's dimensions and can be written out.
  const std::string fileSize = std::to_string(FileSizeByPath(dir / "a.png")) + " bytes (File), ";
  ASSERT_EQ(labels.size(), 3u);
  // The memory figure is 100 x 100 pixels at 3 bytes, or 30000 bytes; divided by 1024 that is
  // 29.3, shown without its fraction as 29 KB.
  EXPECT_EQ(labels[0], (Names{"Portable Network Graphics (PNG)", "100 x 100 pixels, 16M Colors",
                              fileSize + "29 KB (Mem)"}));
  EXPECT_EQ(labels[1][0], "Windows Bitmap (BMP v3)");
  EXPECT_EQ(labels[1][1], "100 x 100 pixels, 2 Colors");
  // At one bit per pixel the picture needs 1250 bytes, or 1600 with rows padded to 4 bytes. Either
  // way it is between 1 and 2 KB, and the fraction is dropped.
  EXPECT_NE(labels[1][2].find(", 1 KB (Mem)"), std::string::npos) << labels[1][2];
  EXPECT_EQ(labels[2], (Names{"", "", ""}));
  EXPECT_EQ(dlg.FileName(), dir / "a.png");
  EXPECT_EQ(dlg.Files(), (Names{dir / "a.png"}));
  EXPECT_EQ(dlg.FilterIndex(), 2);
  EXPECT_EQ(dlg.SelectedFrame(), 0);
  // The panels belong to this dialog object and are merely lent to the system window during a run.
  // They must be detached afterwards, since that window does not outlast the run and the panels
  // are needed again for the next.
  EXPECT_EQ(dlg.PicturePanel()->Parent(), nullptr);
  EXPECT_EQ(dlg.InfoPanel()->Parent(), nullptr);

  // A second run has the same eleven zoom choices, "Fit" chosen.
  WhenShown(dlg, [&](TFileDialog& sys) {
    EXPECT_EQ(dlg.ZoomCombo()->Items()->Count(), 11);
    EXPECT_EQ(dlg.ZoomCombo()->ItemIndex(), 0);
    sys.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
  // A cancelled run treats its two results differently: FileName keeps the file from the run
  // before, while Files is emptied. Callers that read Files after a cancel see nothing chosen.
  EXPECT_EQ(dlg.FileName(), dir / "a.png");
  EXPECT_TRUE(dlg.Files().empty());
}

// A click on a file in the list shows it in the preview, and Open opens that file, not the name
// the box held before.
TEST_F(OpenSaveDialogs, AClickOnAFilePreviewsItAndOpenOpensIt) {
  TFolder dir("click");
  WriteImage(dir / "a.png", 100, 100);
  WriteImage(dir / "b.bmp", 60, 40, zv1g);
  TOpenRadudizDialog dlg(nullptr);
  // The name box starts out with another file, so the test fails if the click updates the preview
  // but leaves the old name for Open to use.
  dlg.SetFileName(dir / "b.bmp");  // the file opened before
  std::string shown;
  WhenShown(dlg, [&](TFileDialog& sys) {
    sys.ListedNames();
    ClickAt(sys, sys.FileBounds("a.png"));
    EXPECT_EQ(sys.NameText(), "a.png");
    EXPECT_EQ(dlg.PreviewView()->ImageBitmap()->Width(), 100);
    shown = dlg.PicLabel(2)->Caption();
    ClickAt(sys, sys.OkButtonBounds());
    // If the click missed or was ignored, the dialog would stay up and Execute would never return.
    // Cancelling turns that into a false result, which the assertion after the run reports.
    if (sys.Running() && sys.Form()->ModalResult() == mrNone) sys.ClickCancel();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(shown, "100 x 100 pixels, 16M Colors");
  EXPECT_EQ(dlg.FileName(), dir / "a.png");
}

// A double-click, or Enter after a click, on any cell of a file's row chooses that file: the name
// is the row's whatever column was hit, in either dialog and every view of the list.
TEST_F(OpenSaveDialogs, ActivatingAnyCellOfARowChoosesItsFile) {
  TFolder dir("activate");
  WriteImage(dir / "a.png", 30, 20);
  WriteImage(dir / "b.png", 40, 10);
  const TZVCommonDialogView modes[] = {zvdvSmallIcons, zvdvMediumIcons, zvdvLargeIcons, zvdvExtraLargeIcons,
                                       zvdvTiles,      zvdvList,        zvdvDetails};
  // Six views have one column to hit and the details view has four, which makes ten cells. With
  // two dialogs and two ways of activating, that is forty runs, each with a new dialog so that
  // nothing carries over.
  for (const bool save : {false, true})
    for (const TZVCommonDialogView mode : modes)
      for (Integer column = 0; column < (mode == zvdvDetails ? 4 : 1); ++column)
        for (const bool byEnter : {false, true}) {
          SCOPED_TRACE(std::string(save ? "save" : "open") + ", view " + std::to_string(Integer(mode)) + ", column " +
                       std::to_string(column) + (byEnter ? ", Enter" : ", double-click"));
          std::unique_ptr<TOpenRadudizDialog> dlg = MakeDialog(save, dir.Path);
          dlg->SetFileView(mode);
          dlg->SetOptions(ofHideReadOnly | ofOverwritePrompt);
          std::string asked;
          WhenShown(*dlg, [&](TFileDialog& sys) {
            // The file exists and ofOverwritePrompt is set, so the save dialog asks before
            // closing. The question has to be answered from inside the handler, or the dialog
            // would stay open; its text is kept to check that it names the file.
            sys.OnPrompt = [&](TObject*, const std::string& Text) {
              asked = Text;
              sys.AnswerPrompt(true);
            };
            sys.ListedNames();
            const TRect cell = sys.FileBounds("b.png", column);
            EXPECT_GT(cell.Width(), 0);
            // The point is kept in locals because the double-click must land where the first click
            // did.
            const Integer x = (cell.Left + cell.Right) / 2, y = (cell.Top + cell.Bottom) / 2;
            InjectMouse(sys.Form(), WM_LBUTTONDOWN, ssLeft, x, y);
            InjectMouse(sys.Form(), WM_LBUTTONUP, {}, x, y);
            if (byEnter) {
              // No window is named, so the key goes to whatever has the focus. That is the point
              // of the check: the click on the cell must have moved the focus to the list.
              InjectKey(nullptr, VK_RETURN, {}, true, u'\r');
              InjectKey(nullptr, VK_RETURN, {}, false, u'\r');
            } else {
              // A double-click arrives from Windows as press, release, double-click, release. The
              // first two messages were sent above, so the second press is replaced by
              // WM_LBUTTONDBLCLK and still needs its own release.
              InjectMouse(sys.Form(), WM_LBUTTONDBLCLK, ssLeft, x, y);
              InjectMouse(sys.Form(), WM_LBUTTONUP, {}, x, y);
            }
            if (sys.Running() && sys.Form()->ModalResult() == mrNone) sys.ClickCancel();
          });
          EXPECT_TRUE(dlg->Execute());
          EXPECT_EQ(dlg->FileName(), dir / "b.png");
          // The save dialog asks before it replaces the file chosen.
          if (save) {
            EXPECT_NE(asked.find("b.png"), std::string::npos) << asked;
          }
        }
}

// Enter in the file list chooses what OK chooses: the files selected, which the name box names,
// not the row that has the focus (Ctrl with an arrow moves it alone). A double-click still
// chooses the row clicked, and Enter on a folder selected alone opens it.
TEST_F(OpenSaveDialogs, EnterInTheListChoosesTheSelectionAsOkDoes) {
  TFolder dir("enter");
  for (const char* n : {"a.png", "b.png", "c.png", "d.png"}) WriteImage(dir / n, 20, 10);
  mkdir((dir / "sub").c_str(), 0755);
  // Sends a full press and release to the focused control. Char is the character the key types: a
  // carriage return for Enter, and 0 for the arrows, which type nothing.
  auto key = [](Word Key, TShiftState Shift = {}, char16_t Char = 0) {
    InjectKey(nullptr, Key, Shift, true, Char);
    InjectKey(nullptr, Key, Shift, false, Char);
  };
  // With the skips below this makes twelve runs: seven for the open dialog, which has the folder
  // case in both views, and five for the save dialog.
  for (const bool save : {false, true})
    for (const TZVCommonDialogView mode : {zvdvList, zvdvDetails})
      for (const std::string how : {"shift", "ctrl", "double-click", "folder"}) {
        // The row chosen by a double-click and the folder opened need no second view or dialog.
        if ((how == "double-click" && mode != zvdvList) || (how == "folder" && save))
          continue;
        SCOPED_TRACE(std::string(save ? "save" : "open") + (mode == zvdvList ? ", list, " : ", details, ") + how);
        std::unique_ptr<TOpenRadudizDialog> dlg = MakeDialog(save, dir.Path);
        dlg->SetFileView(mode);
        dlg->SetOptions(ofHideReadOnly | ofAllowMultiSelect);
        std::string named, folder;
        WhenShown(*dlg, [&](TFileDialog& sys) {
          // Keys sent without a window depend on the focus, which is settled once the form is
          // active. Sent earlier, they could miss the list.
          ASSERT_TRUE(zvtest::PumpUntil([&] { return sys.Form()->Active(); }));
          ASSERT_EQ(sys.ListedNames(), (Names{"a.png", "b.png", "c.png", "d.png", "sub"}));
          if (how == "folder") {
            // A file is clicked first so that the name box already holds a.png when the folder is
            // selected. Enter must then open the folder rather than choose the name left from
            // before.
            ClickAt(sys, sys.FileBounds("a.png"));
            ClickAt(sys, sys.FileBounds("sub"));
            key(VK_RETURN, {}, u'\r');
            folder = sys.Folder();
          } else {
            ClickAt(sys, sys.FileBounds("a.png"));
            if (how == "double-click") {
              // Extends the selection to a.png and b.png first. The double-click on d.png must
              // replace that selection, so the result is d.png alone.
              key(VK_DOWN, ssShift);
              const TRect d = sys.FileBounds("d.png");
              const Integer x = (d.Left + d.Right) / 2, y = (d.Top + d.Bottom) / 2;
              InjectMouse(sys.Form(), WM_LBUTTONDOWN, ssLeft, x, y);
              InjectMouse(sys.Form(), WM_LBUTTONUP, {}, x, y);
              InjectMouse(sys.Form(), WM_LBUTTONDBLCLK, ssLeft, x, y);
              InjectMouse(sys.Form(), WM_LBUTTONUP, {}, x, y);
            } else {
              // Starting on a.png, two steps down reach c.png. With Shift the selection grows to
              // a, b and c; with Ctrl the focus moves to c.png while a.png stays the one selected.
              const TShiftState move = how == "shift" ? TShiftState(ssShift) : TShiftState(ssCtrl);
              key(VK_DOWN, move);
              key(VK_DOWN, move);
              named = sys.NameText();
              key(VK_RETURN, {}, u'\r');
            }
          }
          // In the folder case this is the expected way out: Enter opened the folder and left the
          // dialog running, so the cancel here is what makes Execute return false.
          if (sys.Running() && sys.Form()->ModalResult() == mrNone) sys.ClickCancel();
        });
        const bool chosen = dlg->Execute();
        if (how == "shift") {
          // Several names are put in quotes with spaces between them, while a single name, as in
          // the Ctrl case, stands bare.
          EXPECT_EQ(named, "\"a.png\" \"b.png\" \"c.png\"");
          EXPECT_TRUE(chosen);
          EXPECT_EQ(dlg->Files(), (Names{dir / "a.png", dir / "b.png", dir / "c.png"}));
        } else if (how == "ctrl") {
          EXPECT_EQ(named, "a.png");
          EXPECT_TRUE(chosen);
          EXPECT_EQ(dlg->Files(), (Names{dir / "a.png"}));
        } else if (how == "double-click") {
          EXPECT_TRUE(chosen);
          EXPECT_EQ(dlg->Files(), (Names{dir / "d.png"}));
        } else {
          EXPECT_EQ(folder, dir / "sub");  // the folder opened; nothing was chosen
          EXPECT_FALSE(chosen);
        }
      }
}

namespace {
// What has the keyboard focus in a running dialog: one of its own controls, a control of the
// panels by its name, or "(none)" when no control shows it (the window itself has it).
std::string FocusName(TFileDialog& Sys) {
  // Indexed by the TFileDialogControl value, so the names must stay in the order of those values.
  // The empty first entry fills a place; fdcNone is dealt with before the table is read.
  static const char* const kOwn[] = {"",     "folder",    "up", "places", "files", "name",
                                     "type", "read-only", "ok", "cancel", "help"};
  if (const TFileDialogControl c = Sys.FocusedControl(); c != fdcNone) return kOwn[c];
  // The preview panels' controls are unknown to the system dialog, so the one with the focus is
  // found through its window handle. The form itself is excluded because focus on it means that no
  // control has it.
  TWinControl* w = FindControl(GetFocus());
  return w && w != Sys.Form() ? w->Name() : "(none)";
}

// The stops Tab (Shift+Tab with Back) reaches from the focus, starting with it, until it comes
// back to it (at most 30).
Names WalkTabs(TFileDialog& Sys, bool Back) {
  // The start is put in once and not repeated when the walk returns to it, so a full cycle yields
  // each stop a single time.
  Names seen{FocusName(Sys)};
  const TShiftState shift = Back ? TShiftState(ssShift) : TShiftState();
  // The limit ends a walk that never returns to its start, for instance one caught in a smaller
  // loop. Such a walk gives 31 names and fails the comparison instead of hanging.
  for (int i = 0; i < 30; ++i) {
    InjectKey(nullptr, VK_TAB, shift, true);
    InjectKey(nullptr, VK_TAB, shift, false);
    const std::string now = FocusName(Sys);
    if (now == seen.front()) return seen;
    seen.push_back(now);
  }
  return seen;
}
}  // namespace

// Tab and Shift+Tab walk every control of the dialog, the standard ones and the preview
// panels', in one cycle that comes back to where it started; from there the keys act again
// on the standard controls (Enter in the name box opens, Enter on Cancel cancels).
TEST_F(OpenSaveDialogs, TabWalksTheStandardAndThePanelsControlsInOneCycle) {
  TFolder dir("tabs");
  WriteImage(dir / "a.png", 20, 10);
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    std::unique_ptr<TOpenRadudizDialog> dlg =
        MakeDialog(save, dir.Path, "Portable Network Graphics (*.png)|*.png|JPEG Image (*.jpg)|*.jpg");
    TRadudizIO io(nullptr);
    // The component is declared after the dialog and so destroyed before it. The dialog copes with
    // that order by dropping the attachment when the component goes.
    if (save) static_cast<TSaveRadudizDialog*>(dlg.get())->SetAttachedRadudizIO(&io);
    Names forward, back;
    WhenShown(*dlg, [&](TFileDialog& sys) {
      ASSERT_TRUE(zvtest::PumpUntil([&] { return sys.Form()->Active(); }));
      // A picture has to be previewed before the walk, because the zoom list is disabled without
      // one and a disabled control is no stop for Tab.
      sys.SelectFiles({"a.png"});
      if (save) {
        // Called directly so that the button's state is up to date before the walk starts; while
        // disabled, it would be missing from the stops.
        static_cast<TSaveRadudizDialog*>(dlg.get())->UpdateAdvancedButton();
        EXPECT_TRUE(dlg->AdvancedButton()->Enabled());
      }
      forward = WalkTabs(sys, false);
      back = WalkTabs(sys, true);
      if (!save) {
        // Both walks ended where they began, in the name box, which holds a.png from the
        // selection. Enter there must open that file.
        InjectKey(nullptr, VK_RETURN, {}, true, u'\r');
      } else {
        // Three steps from the name box pass the type list and the OK button and stop on Cancel,
        // where Enter must cancel and not save.
        for (int i = 0; i < 3; ++i) {
          InjectKey(nullptr, VK_TAB, {}, true);
          InjectKey(nullptr, VK_TAB, {}, false);
        }
        EXPECT_EQ(FocusName(sys), "cancel");
        InjectKey(nullptr, VK_RETURN, {}, true, u'\r');
      }
      if (sys.Running() && sys.Form()->ModalResult() == mrNone) sys.ClickCancel();
    });
    const bool chosen = dlg->Execute();
    const Names panels = save ? Names{"ZoomCombo", "AdvancedButton", "PreviewCheck"} : Names{"ZoomCombo", "PreviewCheck"};
    Names want{"name", "type", "ok", "cancel"};
    want.insert(want.end(), panels.begin(), panels.end());
    want.insert(want.end(), {"folder", "up", "places", "files"});
    EXPECT_EQ(forward, want);
    Names wantBack{want.front()};
    // Backwards the walk starts at the same stop and then takes the others from the end. Stopping
    // one short of rend leaves out the first name, which is already in the list: name, files,
    // places, up, folder, and so on to type.
    wantBack.insert(wantBack.end(), want.rbegin(), want.rend() - 1);
    EXPECT_EQ(back, wantBack);
    EXPECT_EQ(chosen, !save);
    if (!save) {
      EXPECT_EQ(dlg->FileName(), dir / "a.png");
    }
  }
}

TEST_F(OpenSaveDialogs, MultiSelectPreviewsTheFirstQuotedNameAndCanCloseVetoes) {
  TFolder dir("multi");
  WriteImage(dir / "a.png", 30, 20);
  WriteImage(dir / "b.png", 40, 10);
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(dir.Path);
  dlg.SetOptions(ofAllowMultiSelect | ofFileMustExist);
  int asked = 0;
  // Refuses the first attempt and allows the second, so one run shows both that a refusal keeps
  // the dialog open and that a later OK still works.
  dlg.OnCanClose = [&](TObject*, bool& can) { can = ++asked > 1; };
  WhenShown(dlg, [&](TFileDialog& sys) {
    // Given in reverse order on purpose: a.png is 30 pixels wide and b.png 40, so the width tells
    // which of the two was previewed.
    sys.SelectFiles({"b.png", "a.png"});
    // The list gives the names in order; the first is previewed.
    EXPECT_EQ(dlg.PreviewView()->ImageBitmap()->Width(), 30);
    sys.TypeName("\"b.png\" \"a.png\"");
    sys.ClickOk();
    EXPECT_TRUE(dlg.Files().empty());  // refused: the dialog stays
    EXPECT_EQ(sys.Form()->ModalResult(), mrNone);
    sys.ClickOk();
  });
  ASSERT_TRUE(dlg.Execute());
  // Typed names keep the order in which they were typed, unlike names selected in the list, and
  // FileName is the first of them.
  EXPECT_EQ(dlg.Files(), (Names{dir / "b.png", dir / "a.png"}));
  EXPECT_EQ(dlg.WideFiles().size(), 2u);
  EXPECT_EQ(dlg.FileName(), dir / "b.png");
}

TEST_F(OpenSaveDialogs, InformationLinesCountMemoryByBitDepthAndFrames) {
  TOpenRadudizDialog dlg(nullptr);
  TIOParams p(nullptr);
  p.FileType = zvfPNG;
  // No file is read here; the parameters are filled by hand. Until the bit depth is changed below,
  // the defaults count as 24 bits per pixel, so 100 x 100 gives 30000 bytes, or 29 KB.
  p.Width = p.FileWidth = 100;
  p.Height = p.FileHeight = 100;
  dlg.ShowImageInfo(&p);
  const std::string mem24 = dlg.PicLabel(3)->Caption();
  EXPECT_TRUE(mem24.ends_with(", 29 KB (Mem)")) << mem24;
  p.BitsPerSample = p.SamplesPerPixel = 1;
  dlg.ShowImageInfo(&p);
  const std::string mem1 = dlg.PicLabel(3)->Caption();
  EXPECT_TRUE(mem1.ends_with(", 1 KB (Mem)")) << mem1;
  EXPECT_EQ(dlg.InfoLabel(1)->Caption(), "");  // the panel is in use
  // An unknown type blanks the lines even though the width and height are still set, so figures
  // from an earlier file cannot remain on display.
  p.FileType = zvfUnknown;
  dlg.ShowImageInfo(&p);
  EXPECT_EQ(dlg.PicLabel(1)->Caption(), "");
  EXPECT_EQ(dlg.PicLabel(3)->Caption(), "");
}

TEST_F(OpenSaveDialogs, AFixedZoomReloadsAReducedJpegAtFullSizeAndFitDoesNot) {
  TFolder dir("zoom");
  WriteImage(dir / "big.jpg", 2000, 1500, zv24RGB, 60);
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(dir.Path);
  std::vector<Integer> widths;
  std::vector<bool> full;
  // Records the loaded width and the full-size flag together after each step, since the two have
  // to agree.
  auto note = [&] {
    widths.push_back(dlg.PreviewView()->ImageBitmap()->Width());
    full.push_back(dlg.FullResolution());
  };
  WhenShown(dlg, [&](TFileDialog& sys) {
    sys.SelectFiles({"big.jpg"});
    note();
    dlg.ZoomCombo()->SetItemIndex(8);  // "200%"
    EXPECT_EQ(dlg.ZoomCombo()->Text(), "200%");
    // Setting the index in code merely changes the choice. The zoom is carried out by this call,
    // which also loads the file again when the bitmap held is a reduced one.
    dlg.ApplyPreviewZoom();
    note();
    EXPECT_EQ(dlg.PreviewView()->Zoom(), 200);
    dlg.ZoomCombo()->SetItemIndex(0);  // "Fit"
    dlg.ApplyPreviewZoom();
    note();
    EXPECT_TRUE(dlg.PreviewView()->AutoShrink());
    // The line gives the size stored in the file, not that of the loaded bitmap, so it reads 2000
    // x 1500 whether or not the preview was reduced.
    EXPECT_EQ(dlg.PicLabel(2)->Caption(), "2000 x 1500 pixels, 16M Colors");
    sys.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
  ASSERT_EQ(widths.size(), 3u);
  // A large JPEG is first loaded at a reduced size. The test asks only that it be narrower than
  // the file's 2000 pixels, so the exact reduction can change without breaking it.
  EXPECT_LT(widths[0], 2000);
  EXPECT_FALSE(full[0]);
  EXPECT_EQ(widths[1], 2000);
  EXPECT_TRUE(full[1]);
  EXPECT_EQ(widths[2], 2000);  // "Fit" shrinks without loading again
}

TEST_F(OpenSaveDialogs, ClearingThePreviewCheckLeavesOnlyTheParametersLines) {
  TFolder dir("check");
  WriteImage(dir / "a.png", 64, 32);
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(dir.Path);
  WhenShown(dlg, [&](TFileDialog& sys) {
    dlg.PreviewCheck()->SetChecked(false);
    EXPECT_FALSE(dlg.ZoomCombo()->Enabled());
    sys.SelectFiles({"a.png"});
    EXPECT_TRUE(dlg.PreviewView()->IsImageEmpty());
    EXPECT_EQ(dlg.PicLabel(2)->Caption(), "64 x 32 pixels, 16M Colors");
    // The file is not selected again: checking the box must itself load the current selection into
    // the preview.
    dlg.PreviewCheck()->SetChecked(true);
    EXPECT_FALSE(dlg.PreviewView()->IsImageEmpty());
    sys.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
}

TEST_F(OpenSaveDialogs, TheFullSizeWindowIsAtLeast200PixelsEachWay) {
  TFolder dir("full");
  WriteImage(dir / "small.png", 150, 100);
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(dir.Path);
  TRect seen;
  std::string name, caption;
  bool closedByEscape = false;
  TTimer closer(nullptr);
  closer.SetEnabled(false);
  closer.SetInterval(1);
  // ShowFullSizeWindow does not return until its window closes, so the test acts from a timer,
  // which ticks in that window's message loop. The form is looked up on the screen by name, and
  // until it is there and modal the timer simply tries again.
  closer.OnTimer = [&](TObject*) {
    TCustomForm* f = nullptr;
    for (Integer i = 0; i < Screen->FormCount(); ++i)
      if (Screen->Forms(i)->Name() == "PreviewForm" && Screen->Forms(i)->Modal()) f = Screen->Forms(i);
    if (!f) return;
    closer.SetEnabled(false);
    // Read before the key is sent, because the form may be gone once it has been closed.
    seen = f->BoundsRect();
    name = f->Name();
    caption = f->Caption();
    InjectKey(f, VK_ESCAPE, {}, true, 27);
    InjectKey(f, VK_ESCAPE, {}, false);
    closedByEscape = f->ModalResult() != mrNone;
    // Should Escape fail, the window is closed anyway so that the test can end; closedByEscape was
    // recorded beforehand and still reports the failure.
    if (!closedByEscape) f->SetModalResult(mrCancel);
  };
  WhenShown(dlg, [&](TFileDialog& sys) {
    sys.SelectFiles({"small.png"});
    closer.SetEnabled(true);
    dlg.ShowFullSizeWindow();
    sys.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(name, "PreviewForm");
  EXPECT_TRUE(closedByEscape);
  EXPECT_EQ(caption, dir / "small.png");
  // The picture is 150 x 100, below the minimum in both directions, so width and height are each
  // raised to 200.
  EXPECT_EQ(seen.Width(), 200);
  EXPECT_EQ(seen.Height(), 200);
}

// ---------------------------------------------------------------------------------------------
// The save dialog

TEST_F(OpenSaveDialogs, SaveDialogFollowsTheTypeAndCompletesTheName) {
  TFolder dir("save");
  // Choosing a type replaces an extension the filter knows, so photo.jpg becomes photo.png at
  // once, and leaves an unknown one such as .xyz alone. A name without an extension is unchanged
  // in the box and is completed on OK, with the first extension of the current entry: .png for
  // entry 2, .jpg for entry 1.
  struct Case {
    const char* Name;
    const char* Typed;
    Integer Type;            // entry chosen after typing (0: none)
    const char* AfterType;   // the name box then
    const char* Result;
  } cases[] = {
      {"extension follows the type", "photo.jpg", 2, "photo.png", "photo.png"},
      {"unknown extension stays", "photo.xyz", 2, "photo.xyz", "photo.xyz"},
      {"no extension gets the entry's", "photo", 2, "photo", "photo.png"},
      {"no extension, first entry", "photo", 0, "photo", "photo.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSaveRadudizDialog dlg(nullptr);
    dlg.SetAutoSetFilter(false);
    dlg.SetFilter("JPEG Image (*.jpg;*.jpeg)|*.jpg;*.jpeg|Portable Network Graphics (*.png)|*.png");
    dlg.SetInitialDir(dir.Path);
    std::string after;
    int types = 0;
    dlg.OnTypeChange = [&](TObject*) { ++types; };
    WhenShown(dlg, [&](TFileDialog& sys) {
      EXPECT_TRUE(dlg.FormatTimer()->Enabled());
      sys.TypeName(c.Typed);
      if (c.Type) sys.SelectType(c.Type);
      after = sys.NameText();
      sys.ClickOk();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(after, c.AfterType);
    // Typing a name must not count as a change of type, so the case that chooses no entry expects
    // no event.
    EXPECT_EQ(types, c.Type ? 1 : 0);
    EXPECT_EQ(dlg.FileName(), dir / c.Result);
    EXPECT_FALSE(dlg.FormatTimer()->Enabled());  // the format watch ends with the dialog
  }
}

// With its preview panels beside the standard controls, the save dialog still opens with the
// focus in the name box: a typed name replaces the suggested one and Enter saves it.
TEST_F(OpenSaveDialogs, TypingANameAndEnterSaves) {
  TFolder dir("typed");
  mkdir((dir / "sub").c_str(), 0755);  // what Enter in the file list would open instead
  TSaveRadudizDialog dlg(nullptr);
  dlg.SetAutoSetFilter(false);
  dlg.SetFilter("JPEG Image (*.jpg;*.jpeg)|*.jpg;*.jpeg|Portable Network Graphics (*.png)|*.png");
  dlg.SetInitialDir(dir.Path);
  dlg.SetFileName("untitled.jpg");
  bool stayed = false;
  WhenShown(dlg, [&](TFileDialog& sys) {
    ASSERT_TRUE(zvtest::PumpUntil([&] { return sys.Form()->Active(); }));
    // The letters go to the focused control one at a time with no key code. The first must replace
    // the suggested untitled.jpg, which works only if the box has the focus and its text is
    // selected.
    for (char16_t ch : std::u16string(u"typed")) InjectKey(nullptr, 0, {}, true, ch);
    InjectKey(nullptr, VK_RETURN, {}, true, u'\r');
    stayed = sys.Running() && sys.Form()->ModalResult() == mrNone;
    if (stayed) sys.ClickCancel();
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_FALSE(stayed);
  // The suggested name's extension went with the rest of the text; .jpg comes back from the first
  // filter entry.
  EXPECT_EQ(dlg.FileName(), dir / "typed.jpg");
}

TEST_F(OpenSaveDialogs, AdvancedFollowsTheFormatAndCancelRestoresTheParameters) {
  TFolder dir("advanced");
  TRadudizIO io(nullptr);
  // Quality 75 and the BMP type are the state to be restored: the dialog changes both during the
  // run, and the cancel has to undo both.
  io.GetParams()->JPEG_Quality = 75;
  io.GetParams()->FileType = zvfBMP;
  TSaveRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(dir.Path);
  dlg.SetExOptions(sdShowAdvanced);
  dlg.SetAttachedRadudizIO(&io);
  dlg.SetAttachedRadudizIO(nullptr);  // keeps the attachment
  EXPECT_EQ(dlg.AttachedRadudizIO(), &io);
  // Static because the hook below captures nothing; a lambda without captures can still use a
  // static local, so the page set it receives can be checked after the run.
  static Word gPages = 0;
  // Takes the place of the save options window. It changes a parameter and returns true, as if the
  // user had confirmed, so the test runs without a second modal window.
  SetPreviewsDialogHook([](TRadudizIO* IO, Word Pages) {
    gPages = Pages;
    IO->GetParams()->JPEG_Quality = 20;  // what the user changes in the save options
    return true;
  });
  WhenShown(dlg, [&](TFileDialog& sys) {
    EXPECT_FALSE(dlg.PreviewCheck()->Visible());
    EXPECT_TRUE(dlg.AdvancedButton()->Visible());
    EXPECT_EQ(dlg.PicturePanel()->Parent(), nullptr);  // no preview in this layout
    sys.TypeName("photo.jpg");
    // Besides enabling the button, this writes the format of the typed name into the attached
    // component, so the options open for the format about to be saved.
    dlg.UpdateAdvancedButton();
    EXPECT_TRUE(dlg.AdvancedButton()->Enabled());
    EXPECT_EQ(io.GetParams()->FileType, zvfJPEG);
    dlg.AdvancedButton()->Click();
    EXPECT_EQ(io.GetParams()->JPEG_Quality, 20);
    sys.TypeName("photo.ico");
    dlg.UpdateAdvancedButton();
    EXPECT_FALSE(dlg.AdvancedButton()->Enabled());  // no save-options page for icons
    sys.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
  SetPreviewsDialogHook(ExecuteIOPreviewsDialog);  // the library's own again
  EXPECT_EQ(gPages, 4);  // the JPEG page
  // The quality had been confirmed as 20 in the options and the type had followed the typed names,
  // yet the cancel of the save dialog itself takes back both.
  EXPECT_EQ(io.GetParams()->JPEG_Quality, 75);
  EXPECT_EQ(io.GetParams()->FileType, zvfBMP);
  EXPECT_FALSE(dlg.FormatTimer()->Enabled());
  {
    // This component is destroyed at the closing brace while the dialog lives on. The dialog must
    // notice, or it would keep a pointer to a destroyed object.
    TRadudizIO other(nullptr);
    dlg.SetAttachedRadudizIO(&other);
  }
  EXPECT_EQ(dlg.AttachedRadudizIO(), nullptr);  // freed: the attachment is cleared
}

TEST_F(OpenSaveDialogs, FileViewHelpAndTheNarrowLayout) {
  TFolder dir("layout");
  std::string deep = dir.Path;
  // Paths of any length: three folders of 100 characters each.
  for (int i = 0; i < 3; ++i) {
    // Each name has 100 characters, within the usual limit of 255 for a single name, while the
    // three with their slashes add 303 to the path. That takes the result past 300, as checked at
    // the end.
    deep += "/" + std::string(100, char('a' + i));
    mkdir(deep.c_str(), 0755);
  }
  WriteImage(deep + "/x.png", 8, 8);
  Integer helped = 0;
  ZVShowHelpContext = [&](Integer Context) { helped = Context; };
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(deep);
  dlg.SetFileView(zvdvDetails);
  dlg.SetHelpContext(42);
  dlg.SetOptions(ofHideReadOnly | ofShowHelp);
  // Without the extended layout the information panel, the zoom list and the text lines are
  // absent, but the preview itself still has to work.
  dlg.SetExtendedDialog(false);
  WhenShown(dlg, [&](TFileDialog& sys) {
    EXPECT_EQ(sys.FileListView(), flvDetails);
    sys.SetFileListView(flvList);
    sys.SetFolder(dir.Path);
    EXPECT_EQ(sys.FileListView(), flvDetails);  // forced again after the folder change
    sys.SetFolder(deep);
    sys.ClickHelp();
    EXPECT_EQ(dlg.InfoPanel()->Parent(), nullptr);
    EXPECT_FALSE(dlg.ZoomCombo()->Visible());
    EXPECT_FALSE(dlg.PicLabel(1)->Visible());
    sys.SelectFiles({"x.png"});
    // Asked while the dialog is still running, so it must come from the current selection; the
    // property checked after the run is the confirmed result.
    EXPECT_EQ(dlg.GetFileName(), deep + "/x.png");
    EXPECT_FALSE(dlg.PreviewView()->IsImageEmpty());
    sys.ClickOk();
  });
  ASSERT_TRUE(dlg.Execute());
  // The handler is global and refers to a local of this test, so it has to be removed before the
  // local goes out of scope.
  ZVShowHelpContext = nullptr;
  EXPECT_EQ(helped, 42);
  EXPECT_EQ(dlg.FileName(), deep + "/x.png");
  EXPECT_GT(dlg.FileName().size(), 300u);
}

// Under a right-to-left desktop the preview half is mirrored with the rest: it stands left of the
// standard controls, the zoom list at its right with its buttons left of it; either way the list
// is as wide as its longest word, and a closed dialog keeps its left-to-right places.
TEST_F(OpenSaveDialogs, ThePreviewHalfIsMirroredRightToLeftAndTheZoomListFitsItsWord) {
  TFolder dir("mirror");
  // Puts a longer word into the zoom list, so that its width has to follow the text instead of a
  // fixed size.
  SetWord(143, "Einpassen");
  // These variables take precedence over LANG when the language is chosen. With them removed, LANG
  // alone decides between the two passes.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(var);
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl);
    setenv("LANG", rtl ? "ar_EG.UTF-8" : "de_DE.UTF-8", 1);
    // Has to follow the change of LANG, which it reads to settle the language and the reading
    // direction.
    InstallDesktopTranslation();
    ASSERT_EQ(DesktopRightToLeft(), rtl);
    TOpenRadudizDialog dlg(nullptr);
    dlg.SetInitialDir(dir.Path);
    // Taken before the first run as the reference for the places after it.
    const Integer comboLeft = dlg.ZoomCombo()->Left(), checkWidth = dlg.PreviewCheck()->Width();
    WhenShown(dlg, [&](TFileDialog& sys) {
      const TRect area = dlg.GetTemplateArea();
      TControl *combo = dlg.ZoomCombo(), *preview = dlg.PreviewButton(), *play = dlg.PlayButton();
      EXPECT_GE(combo->Width(), dlg.ZoomCombo()->ItemsWidth());
      EXPECT_GT(combo->Width(), 70);  // wider than the English "Fit" needed
      if (rtl) {
        // In the mirrored layout the order from left to right is play button, preview button, zoom
        // list, with the whole picture panel left of the standard controls. The comparisons allow
        // gaps but no overlap.
        EXPECT_LE(dlg.PicturePanel()->Left() + dlg.PicturePanel()->Width(), area.Left);
        EXPECT_LE(preview->Left() + preview->Width(), combo->Left());
        EXPECT_LE(play->Left() + play->Width(), preview->Left());
        EXPECT_GT(dlg.PreviewCheck()->Left(), dlg.InfoPanel()->Width() / 2);
        EXPECT_EQ(dlg.PreviewCheck()->Alignment(), taLeftJustify);  // its box at the right
      } else {
        EXPECT_EQ(dlg.PicturePanel()->Left(), area.Right);
        EXPECT_LE(combo->Left() + combo->Width(), preview->Left());
        EXPECT_LE(preview->Left() + preview->Width(), play->Left());
      }
      sys.ClickCancel();
    });
    // Mirroring moves the controls themselves, so it must be undone when the dialog closes.
    // Otherwise the second run would mirror places that were already mirrored.
    for (int run = 0; run < 2; ++run) {  // the second run starts from the same places
      EXPECT_FALSE(dlg.Execute());
      EXPECT_EQ(dlg.ZoomCombo()->Left(), comboLeft);
      EXPECT_EQ(dlg.PreviewCheck()->Width(), checkWidth);
      EXPECT_EQ(dlg.PreviewCheck()->Alignment(), taRightJustify);
    }
  }
  // Puts back the desktop language first and then the English words, as both are shared by the
  // whole process and later tests compare English captions.
  unsetenv("LANG");
  InstallDesktopTranslation();
  FillWordsEnglish();
}

TEST_F(OpenSaveDialogs, AMultiFrameFileShowsItsFrameCount) {
  TFolder dir("frames");
  // Two 1 x 1 frames with a two-colour table.
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                               0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0,
                               0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  std::ofstream(dir / "two.gif", std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(dir.Path);
  std::string size;
  WhenShown(dlg, [&](TFileDialog& sys) {
    sys.SelectFiles({"two.gif"});
    size = dlg.PicLabel(2)->Caption();
    sys.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
  // The count is still available after a cancelled run, when the window has gone.
  EXPECT_EQ(dlg.FrameCount(), 2);
  EXPECT_TRUE(size.ends_with(", 2 frames")) << size;
}

// The input/output component's open prompt, through the dialog the library's start-up installs:
// the library's open dialog (the file and its frame come back), or the platform's plain one.
TEST_F(OpenSaveDialogs, TheComponentsOpenPromptRunsEitherDialog) {
  TFolder dir("prompt");
  WriteImage(dir / "a.png", 8, 8);
  TRadudizIO io(nullptr);
  // Acts on the dialog the prompt runs (it belongs to the component while it runs).
  auto drive = [&](std::function<void(TComponent*, TFileDialog&)> Action) {
    HWND w = 0;
    w = AllocateHWnd([&, Action](TMessage& m) {
      if (m.Msg != WM_USER) return;
      // The prompt creates its dialog internally and gives no access to it, but the component owns
      // it while it runs, so it can be found among the component's children.
      for (Integer i = 0; i < io.ComponentCount(); ++i) {
        TComponent* c = io.Components(i);
        TFileDialog* sys = dynamic_cast<TFileDialog*>(c);
        // The library's dialog wraps a system dialog and the plain one is a system dialog itself,
        // so both cases end with the same kind of pointer. A dialog not yet running is passed
        // over.
        if (auto* lib = dynamic_cast<TOpenRadudizDialog*>(c)) sys = lib->SystemDialog();
        if (sys && sys->Running()) {
          Action(c, *sys);
          return;
        }
      }
      PostMessage(w, WM_USER, 0, 0);
    });
    PostMessage(w, WM_USER, 0, 0);
    return w;
  };
  TZVOpenPromptOptions options;
  options.Title = "Pick one";
  // A value no prompt here would choose, so that the checks can tell an untouched frame index from
  // one that was set.
  io.GetParams()->SetFrameIndex(5);
  HWND w = drive([&](TComponent* c, TFileDialog& sys) {
    auto* lib = dynamic_cast<TOpenRadudizDialog*>(c);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->Title(), "Pick one");
    EXPECT_TRUE(lib->Options().Contains(ofEnableSizing));
    sys.ClickCancel();
  });
  EXPECT_EQ(io.PromptOpenFileName(Utf8ToUtf16(dir.Path), u"", options), u"");
  DeallocateHWnd(w);
  EXPECT_EQ(io.GetParams()->ImageIndex, 5);  // a cancelled prompt leaves the frame alone

  w = drive([&](TComponent*, TFileDialog& sys) {
    sys.TypeName("a.png");
    sys.ClickOk();
  });
  EXPECT_EQ(io.PromptOpenFileName(Utf8ToUtf16(dir.Path), u"", options), Utf8ToUtf16(dir / "a.png"));
  DeallocateHWnd(w);
  // The library's dialog returns a frame along with the file. For this single picture it is 0,
  // which replaces the 5 set earlier.
  EXPECT_EQ(io.GetParams()->ImageIndex, 0);  // the frame chosen in the dialog
  // The dialog exists just for the prompt; none may be left behind in the component's list of
  // children.
  EXPECT_EQ(io.ComponentCount(), 0);

  // The setting is global, so it is switched back after the prompt to keep later tests on the
  // library's own dialog.
  GetGlobalSettings()->UsePlainOpenDialog = true;
  io.GetParams()->SetFrameIndex(5);
  w = drive([&](TComponent* c, TFileDialog& sys) {
    EXPECT_EQ(dynamic_cast<TOpenRadudizDialog*>(c), nullptr);
    EXPECT_EQ(sys.Title(), "Pick one");
    sys.TypeName("a.png");
    sys.ClickOk();
  });
  EXPECT_EQ(io.PromptOpenFileName(Utf8ToUtf16(dir.Path), u"", options), Utf8ToUtf16(dir / "a.png"));
  DeallocateHWnd(w);
  GetGlobalSettings()->UsePlainOpenDialog = false;
  EXPECT_EQ(io.GetParams()->ImageIndex, 5);  // the plain dialog chooses no frame
}

}  // namespace zvt_opensavedlg_test
