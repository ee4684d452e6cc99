// The platform's own file dialog, driven from the tests as a user would drive it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Buttons.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "zvtestsupport.h"

namespace {

using Names = std::vector<std::string>;

// A fresh folder with a few files: two pictures, a text, a hidden picture, a sub-folder and a
// picture with a Chinese name.
struct TFolder {
  std::string Path;
  explicit TFolder(const std::string& Name) {
    const char* tmp = std::getenv("TEST_TMPDIR");
    Path = std::string(tmp && *tmp ? tmp : "/tmp/") + "filedlg_" + Name + "_" + std::to_string(getpid());
    std::system(("rm -rf '" + Path + "'").c_str());
    mkdir(Path.c_str(), 0755);
    mkdir((Path + "/sub").c_str(), 0755);
    for (const char* f : {"a.jpg", "b.png", "c.txt", ".hidden.png", "\xE5\x9B\xBE\xE7\x89\x87.png", "sub/d.png"})
      std::ofstream(Path + "/" + f) << "x";
  }
  ~TFolder() { std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

// Runs Script once the dialog's message loop runs.
void WhenShown(TFileDialog& Dlg, std::function<void()> Script, std::vector<std::string>* Events = nullptr) {
  TTimer* timer = new TTimer(&Dlg);  // freed with the dialog
  timer->SetEnabled(false);
  timer->SetInterval(1);
  timer->OnTimer = [timer, Script](TObject*) {
    timer->SetEnabled(false);
    Script();
  };
  Dlg.OnInitDone = [timer, Events](TObject*) {
    if (Events) Events->push_back("init");
    timer->SetEnabled(true);
  };
}

// A click of the left button at the middle of Where, in the dialog window's client coordinates.
void ClickAt(TFileDialog& Dlg, const TRect& Where, TShiftState Shift = {}) {
  ASSERT_GT(Where.Width(), 0);
  const Integer x = (Where.Left + Where.Right) / 2, y = (Where.Top + Where.Bottom) / 2;
  InjectMouse(Dlg.Form(), WM_LBUTTONDOWN, Shift | ssLeft, x, y);
  InjectMouse(Dlg.Form(), WM_LBUTTONUP, Shift, x, y);
}

const char* kFilter = "Pictures (*.jpg;*.png)|*.jpg;*.png|Texts (*.txt)|*.txt|All files (*.*)|*.*";

}  // namespace

TEST(FileDialog, OpenReportsEachStepAndReturnsTheConfirmedName) {
  Application->Initialize();
  TFolder dir("open");
  TFileDialog dlg(nullptr);
  const std::string title = "\xE6\x89\x93\xE5\xBC\x80";  // Chinese "open"
  dlg.SetTitle(title);
  dlg.SetFilter(kFilter);
  dlg.SetInitialDir(dir.Path + "/");
  dlg.SetOptions(ofHideReadOnly | ofFileMustExist);
  dlg.SetExtraSpace(250, 40);
  Names events;
  dlg.OnSelectionChange = [&](TObject*) { events.push_back("sel:" + dlg.NameText()); };
  dlg.OnFolderChange = [&](TObject*) { events.push_back("folder:" + dlg.Folder()); };
  dlg.OnTypeChange = [&](TObject*) { events.push_back("type:" + std::to_string(dlg.FilterIndex())); };
  dlg.OnFileOk = [&](TObject*, bool&) { events.push_back("ok:" + dlg.Files().at(0)); };
  dlg.OnClose = [&](TObject*) { events.push_back("close"); };
  WhenShown(dlg, [&] {
    EXPECT_EQ(dlg.Form()->Caption(), title);
    EXPECT_TRUE(dlg.Form()->Visible());
    EXPECT_TRUE(dlg.Form()->Modal());
    // Room for the caller beside and below the standard controls.
    TRect std = dlg.StandardRect();
    EXPECT_EQ(dlg.Form()->ClientWidth(), std.Right + 250);
    EXPECT_EQ(dlg.Form()->ClientHeight(), std.Bottom + 40);
    EXPECT_TRUE(dlg.PlacesBarVisible());
    EXPECT_FALSE(dlg.HelpButtonVisible());
    EXPECT_FALSE(dlg.ReadOnlyBoxVisible());
    EXPECT_EQ(dlg.TypeTexts(), (Names{"Pictures (*.jpg;*.png)", "Texts (*.txt)", "All files (*.*)"}));
    EXPECT_EQ(dlg.ListedNames(), (Names{"a.jpg", "b.png", "sub", "\xE5\x9B\xBE\xE7\x89\x87.png"}));
    dlg.SelectFiles({"b.png"});
    EXPECT_EQ(dlg.CurrentPath(), dir / "b.png");
    dlg.SelectType(2);
    EXPECT_EQ(dlg.ListedNames(), (Names{"c.txt", "sub"}));
    dlg.SetFolder(dir / "sub/");
    EXPECT_EQ(dlg.CurrentPath(), dir / "sub/b.png");  // the typed name stays
    dlg.SetFolder(dir.Path);
    dlg.TypeName("\xE5\x9B\xBE\xE7\x89\x87.png");
    dlg.ClickOk();
  }, &events);
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(events, (Names{"init", "folder:" + dir.Path, "sel:b.png", "type:2", "folder:" + dir / "sub",
                           "folder:" + dir.Path, "ok:" + dir / "\xE5\x9B\xBE\xE7\x89\x87.png", "close"}));
  EXPECT_EQ(dlg.FileName(), dir / "\xE5\x9B\xBE\xE7\x89\x87.png");
  EXPECT_EQ(dlg.Files(), (Names{dir / "\xE5\x9B\xBE\xE7\x89\x87.png"}));
  EXPECT_EQ(dlg.FilterIndex(), 2);
  EXPECT_EQ(dlg.Form(), nullptr);
}

TEST(FileDialog, CancelLeavesTheNameAndIndexAndReturnsNoFiles) {
  Application->Initialize();
  TFolder dir("cancel");
  TFileDialog dlg(nullptr);
  dlg.SetFilter(kFilter);
  dlg.SetFileName(dir / "a.jpg");
  int closed = 0;
  dlg.OnClose = [&](TObject*) { ++closed; };
  WhenShown(dlg, [&] {
    // The name's folder is the first folder and its name is in the box.
    EXPECT_EQ(dlg.Folder(), dir.Path);
    EXPECT_EQ(dlg.NameText(), "a.jpg");
    dlg.SelectType(3);
    dlg.SelectFiles({"c.txt"});
    dlg.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(dlg.Files().empty());
  EXPECT_EQ(dlg.FileName(), dir / "a.jpg");
  EXPECT_EQ(dlg.FilterIndex(), 1);
}

TEST(FileDialog, MultiSelectTakesListSelectionsAndQuotedNamesKeepingAbsoluteOnes) {
  Application->Initialize();
  TFolder dir("multi");
  TFileDialog dlg(nullptr);
  dlg.SetFilter(kFilter);
  dlg.SetInitialDir(dir.Path);
  dlg.SetOptions(ofAllowMultiSelect | ofFileMustExist);
  WhenShown(dlg, [&] {
    dlg.SelectFiles({"a.jpg", "b.png"});
    EXPECT_EQ(dlg.NameText(), "\"a.jpg\" \"b.png\"");
    // A name that is a path of its own is kept as it is.
    dlg.TypeName("\"a.jpg\" \"" + dir / "sub/d.png" + "\"  \"b.png\"");
    dlg.ClickOk();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Files(), (Names{dir / "a.jpg", dir / "sub/d.png", dir / "b.png"}));
  EXPECT_EQ(dlg.FileName(), dir / "a.jpg");
}

TEST(FileDialog, NameListsSplitOnQuotesAndFoldersJoinWithOneSlash) {
  struct Case {
    const char* Text;
    Names Want;
  } cases[] = {
      {"photo one.jpg", {"photo one.jpg"}},
      {"\"a b.jpg\" \"c.png\"", {"a b.jpg", "c.png"}},
      {"\"a.jpg\"\"b.jpg\"", {"a.jpg", "b.jpg"}},
      {"\"a.jpg\" b.jpg", {"a.jpg", "b.jpg"}},
      {"  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFileNameList(c.Text), c.Want) << c.Text;
  EXPECT_EQ(JoinFolderAndName("/", "a.png"), "/a.png");
  EXPECT_EQ(JoinFolderAndName("/img", "a.png"), "/img/a.png");
  EXPECT_EQ(JoinFolderAndName("/img", "/x/a.png"), "/x/a.png");
}

TEST(FileDialog, AVetoedConfirmKeepsTheDialogOpen) {
  Application->Initialize();
  TFolder dir("veto");
  TFileDialog dlg(nullptr);
  dlg.SetFilter(kFilter);
  dlg.SetInitialDir(dir.Path);
  int asked = 0;
  dlg.OnFileOk = [&](TObject*, bool& accept) { accept = ++asked > 1; };
  WhenShown(dlg, [&] {
    dlg.TypeName("a.jpg");
    dlg.ClickOk();
    EXPECT_TRUE(dlg.Running());
    EXPECT_EQ(dlg.Form()->ModalResult(), mrNone);
    EXPECT_TRUE(dlg.Files().empty());
    dlg.ClickOk();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(dlg.FileName(), dir / "a.jpg");
}

TEST(FileDialog, ConfirmChecksPromptsAndDefaultExtension) {
  Application->Initialize();
  TFolder dir("confirm");
  struct Case {
    const char* Name;
    TFileDialogKind Kind;
    TOpenOptions Options;
    const char* DefaultExt;
    const char* Typed;
    int Answer;             // to a question: 1 yes, 0 no, -1 none expected
    const char* Prompt;     // the start of the message shown ("" none)
    const char* Result;     // the file returned ("" the dialog stays open)
  } cases[] = {
      {"missing file", fdkOpen, ofFileMustExist, "", "nothing.jpg", -1, "", ""},
      {"missing folder", fdkSave, ofPathMustExist, "", "nowhere/x.png", -1, "", ""},
      {"overwrite refused", fdkSave, ofOverwritePrompt, "", "a.jpg", 0, "a.jpg already exists", ""},
      {"overwrite accepted", fdkSave, ofOverwritePrompt, "", "a.jpg", 1, "a.jpg already exists", "a.jpg"},
      {"create refused", fdkSave, ofCreatePrompt, "", "new.png", 0, "new.png does not exist", ""},
      {"create accepted", fdkSave, ofCreatePrompt, "", "new.png", 1, "new.png does not exist", "new.png"},
      {"default extension", fdkSave, {}, ".png", "photo", -1, "", "photo.png"},
      {"default extension without dot", fdkSave, {}, "jpg", "photo", -1, "", "photo.jpg"},
      {"pattern extension never used", fdkSave, {}, ".*", "photo", -1, "", "photo"},
      {"typed extension kept", fdkSave, {}, ".png", "photo.tif", -1, "", "photo.tif"},
      {"open keeps an existing name", fdkOpen, {}, ".png", "plain", -1, "", "plain"},
  };
  std::ofstream(dir / "plain") << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileDialog dlg(nullptr);
    dlg.SetKind(c.Kind);
    dlg.SetFilter(kFilter);
    dlg.SetInitialDir(dir.Path);
    dlg.SetOptions(c.Options);
    dlg.SetDefaultExt(c.DefaultExt);
    std::string prompt;
    dlg.OnPrompt = [&](TObject*, const std::string& text) {
      prompt = text;
      dlg.AnswerPrompt(c.Answer == 1);
    };
    bool stayed = false;
    WhenShown(dlg, [&] {
      dlg.TypeName(c.Typed);
      dlg.ClickOk();
      stayed = dlg.Form()->ModalResult() == mrNone;
      if (stayed) dlg.ClickCancel();
    });
    bool ok = dlg.Execute();
    EXPECT_EQ(ok, *c.Result != 0);
    EXPECT_EQ(stayed, *c.Result == 0);
    if (*c.Result) {
      EXPECT_EQ(dlg.FileName(), dir / c.Result);
    }
    if (*c.Prompt) {
      EXPECT_EQ(prompt.rfind(c.Prompt, 0), 0u) << prompt;
    } else if (c.Answer < 0 && *c.Result) {
      EXPECT_EQ(prompt, "");
    } else {
      EXPECT_NE(prompt, "");  // the missing file or folder is reported
    }
  }
}

// The name box has the focus when the dialog opens, its suggested name selected: what the user
// types replaces it and Enter there confirms, in both kinds of dialog.
TEST(FileDialog, TheNameBoxHasTheFocusAndEnterThereConfirms) {
  Application->Initialize();
  TFolder dir("focus");
  for (TFileDialogKind kind : {fdkSave, fdkOpen}) {
    SCOPED_TRACE(kind == fdkSave ? "save" : "open");
    TFileDialog dlg(nullptr);
    dlg.SetKind(kind);
    dlg.SetFilter(kFilter);
    dlg.SetInitialDir(dir.Path);
    dlg.SetFileName("untitled.png");
    bool stayed = false;
    WhenShown(dlg, [&] {
      ASSERT_TRUE(zvtest::PumpUntil([&] { return dlg.Form()->Active(); }));
      for (char16_t ch : std::u16string(u"b.png")) InjectKey(nullptr, 0, {}, true, ch);
      InjectKey(nullptr, VK_RETURN, {}, true, u'\r');
      InjectKey(nullptr, VK_RETURN, {}, false);
      stayed = dlg.Running() && dlg.Form()->ModalResult() == mrNone;
      if (stayed) dlg.ClickCancel();
    });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_FALSE(stayed);
    EXPECT_EQ(dlg.FileName(), dir / "b.png");
  }
}

// Tab and Shift+Tab walk the dialog's own controls (those shown) and the controls of the
// caller's panel in one cycle, whichever has the focus; Enter in the caller's control confirms
// as OK does, Enter on a button that has the focus presses it.
TEST(FileDialog, TabWalksTheOwnAndTheCallersControlsInOneCycle) {
  Application->Initialize();
  TFolder dir("tabs");
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Enter on Cancel" : "Enter in the panel");
    TFileDialog dlg(nullptr);
    dlg.SetFilter(kFilter);
    dlg.SetInitialDir(dir.Path);
    dlg.SetFileName("b.png");
    dlg.SetOptions(ofShowHelp);  // the read-only box and Help shown
    dlg.SetExtraSpace(160, 0);
    TPanel panel(nullptr);
    TEdit edit(nullptr);
    edit.SetName("Edit");
    TCheckBox check(nullptr);
    check.SetName("Check");
    auto focusName = [&]() -> std::string {
      static const char* const kOwn[] = {"",     "folder",    "up", "places", "files", "name",
                                         "type", "read-only", "ok", "cancel", "help"};
      if (const TFileDialogControl c = dlg.FocusedControl(); c != fdcNone) return kOwn[c];
      TWinControl* f = FindControl(GetFocus());
      return f && f != dlg.Form() ? f->Name() : "(none)";
    };
    auto walk = [&](TShiftState Shift) {
      Names seen{focusName()};
      for (int i = 0; i < 30; ++i) {
        InjectKey(nullptr, VK_TAB, Shift, true);
        InjectKey(nullptr, VK_TAB, Shift, false);
        const std::string now = focusName();
        if (now == seen.front()) break;
        seen.push_back(now);
      }
      return seen;
    };
    Names forward, back;
    WhenShown(dlg, [&] {
      const TRect std = dlg.StandardRect();
      panel.SetParent(dlg.Form());
      panel.SetBounds(std.Right, std.Top, 160, std.Height());
      edit.SetParent(&panel);
      edit.SetBounds(8, 8, 140, 22);
      check.SetParent(&panel);
      check.SetBounds(8, 40, 140, 22);
      ASSERT_TRUE(zvtest::PumpUntil([&] { return dlg.Form()->Active(); }));
      forward = walk({});
      back = walk(ssShift);
      // A place chosen from the keyboard opens (the last is the computer's root).
      if (!cancel) {
        for (int i = 0; i < 2; ++i) {
          InjectKey(nullptr, VK_TAB, ssShift, true);
          InjectKey(nullptr, VK_TAB, ssShift, false);
        }
        EXPECT_EQ(focusName(), "places");
        InjectKey(nullptr, VK_END, {}, true);
        InjectKey(nullptr, VK_RETURN, {}, true, u'\r');
        InjectKey(nullptr, VK_RETURN, {}, false);
        EXPECT_EQ(dlg.Folder(), "/");
        dlg.SetFolder(dir.Path);
      }
      const std::string target = cancel ? "cancel" : "Check";
      for (int i = 0; i < 12 && focusName() != target; ++i) {
        InjectKey(nullptr, VK_TAB, {}, true);
        InjectKey(nullptr, VK_TAB, {}, false);
      }
      EXPECT_EQ(focusName(), target);
      InjectKey(nullptr, VK_RETURN, {}, true, u'\r');
      InjectKey(nullptr, VK_RETURN, {}, false);
      if (dlg.Running() && dlg.Form()->ModalResult() == mrNone) dlg.ClickCancel();
    });
    EXPECT_EQ(dlg.Execute(), !cancel);
    const Names want{"name", "type", "read-only", "ok",   "cancel", "help",
                     "Edit", "Check", "folder",   "up",   "places", "files"};
    EXPECT_EQ(forward, want);
    Names wantBack{want.front()};
    wantBack.insert(wantBack.end(), want.rbegin(), want.rend() - 1);
    EXPECT_EQ(back, wantBack);
    if (!cancel) {
      EXPECT_EQ(dlg.FileName(), dir / "b.png");
    }
  }
}

TEST(FileDialog, TypedFoldersAndPatternsNavigateInsteadOfConfirming) {
  Application->Initialize();
  TFolder dir("navigate");
  TFileDialog dlg(nullptr);
  dlg.SetFilter(kFilter);
  dlg.SetInitialDir(dir.Path);
  dlg.SetOptions(ofForceShowHidden | ofShowHelp);
  dlg.SetShowPlacesBar(false);
  int help = 0;
  dlg.OnHelp = [&](TObject*) { ++help; };
  WhenShown(dlg, [&] {
    EXPECT_FALSE(dlg.PlacesBarVisible());
    EXPECT_TRUE(dlg.HelpButtonVisible());
    EXPECT_TRUE(dlg.ReadOnlyBoxVisible());
    dlg.ClickHelp();
    EXPECT_EQ(dlg.ListedNames(), (Names{".hidden.png", "a.jpg", "b.png", "sub", "\xE5\x9B\xBE\xE7\x89\x87.png"}));
    dlg.TypeName("*.jpg");
    dlg.ClickOk();
    EXPECT_EQ(dlg.Form()->ModalResult(), mrNone);
    EXPECT_EQ(dlg.ListedNames(), (Names{"a.jpg", "sub"}));
    dlg.TypeName("sub");
    dlg.ClickOk();
    EXPECT_EQ(dlg.Folder(), dir / "sub");
    EXPECT_EQ(dlg.NameText(), "");
    dlg.SetFileListView(flvDetails);
    EXPECT_EQ(dlg.FileListView(), flvDetails);
    dlg.SetReadOnlyBox(true);
    dlg.TypeName("d.png");
    dlg.ClickOk();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(help, 1);
  EXPECT_EQ(dlg.FileName(), dir / "sub/d.png");
  EXPECT_TRUE(dlg.Options() & ofReadOnly);
}

TEST(FileDialog, TheCallersPanelSitsInTheDialogAndComesBackAfterwards) {
  Application->Initialize();
  TFolder dir("panel");
  TFileDialog dlg(nullptr);
  dlg.SetFilter(kFilter);
  dlg.SetInitialDir(dir.Path);
  dlg.SetExtraSpace(120, 0);
  TPanel panel(nullptr);
  TRect placed;
  WhenShown(dlg, [&] {
    TRect std = dlg.StandardRect();
    panel.SetParent(dlg.Form());
    panel.SetBounds(std.Right, std.Top, 120, std.Height());
    placed = panel.BoundsRect();
    // Centred on the monitor.
    TRect area = Screen->WorkAreaRect();
    EXPECT_NEAR(dlg.Form()->Left() + dlg.Form()->Width() / 2, area.Left + area.Width() / 2, 1);
    dlg.ClickCancel();
  });
  dlg.OnClose = [&](TObject*) { EXPECT_EQ(panel.Parent(), dlg.Form()); };
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(panel.Parent(), nullptr);  // not freed with the dialog's window
  EXPECT_EQ(placed.Width(), 120);
}

// A click on a file in the list, in each of its views, chooses it as the platform's dialog does:
// its name replaces the one in the name box, the selection is reported, and OK confirms it. The
// arrow keys then move the choice; with several files allowed, Ctrl and Shift add to it.
TEST(FileDialog, ClicksAndArrowKeysInTheListChooseFiles) {
  Application->Initialize();
  TFolder dir("click");
  const std::string chinese = "\xE5\x9B\xBE\xE7\x89\x87.png";
  struct Case {
    const char* Name;
    TFileDialogKind Kind;
    TFileListView View;
    Word NextKey;  // the arrow that moves to the next file in this view
  } cases[] = {
      {"open, list", fdkOpen, flvList, VK_DOWN},
      {"open, icons", fdkOpen, flvMediumIcons, VK_RIGHT},
      {"open, details", fdkOpen, flvDetails, VK_DOWN},
      {"save, list", fdkSave, flvList, VK_DOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileDialog dlg(nullptr);
    dlg.SetKind(c.Kind);
    dlg.SetFilter(kFilter);
    dlg.SetFileName(dir / "b.png");  // the name of an earlier run, in the box at the start
    Names selections;
    dlg.OnSelectionChange = [&](TObject*) { selections.push_back(dlg.NameText()); };
    auto click = [&](const std::string& Name, TShiftState Shift = {}) {
      SCOPED_TRACE(Name);
      ClickAt(dlg, dlg.FileBounds(Name), Shift);
    };
    WhenShown(dlg, [&] {
      ASSERT_TRUE(zvtest::PumpUntil([&] { return dlg.Form()->Active(); }));
      dlg.SetFileListView(c.View);
      ASSERT_EQ(dlg.ListedNames(), (Names{"a.jpg", "b.png", "sub", chinese}));
      click("a.jpg");
      EXPECT_EQ(dlg.NameText(), "a.jpg");
      InjectKey(nullptr, c.NextKey, {}, true);
      InjectKey(nullptr, c.NextKey, {}, false);
      EXPECT_EQ(dlg.NameText(), "b.png");
      click("sub");  // a folder leaves the name as it is
      EXPECT_EQ(dlg.NameText(), "b.png");
      click(chinese);
      EXPECT_EQ(dlg.NameText(), chinese);
      click("a.jpg");
      // OK is clicked as the user clicks it.
      ClickAt(dlg, dlg.OkButtonBounds());
      if (dlg.Running() && dlg.Form()->ModalResult() == mrNone) dlg.ClickCancel();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), dir / "a.jpg");
    EXPECT_EQ(selections, (Names{"a.jpg", "b.png", "b.png", chinese, "a.jpg"}));
  }

  // Several files: Ctrl adds one, Shift takes the run from the last one clicked.
  for (TFileListView view : {flvList, flvLargeIcons}) {
    SCOPED_TRACE(int(view));
    TFileDialog dlg(nullptr);
    dlg.SetFilter(kFilter);
    dlg.SetInitialDir(dir.Path);
    dlg.SetOptions(ofAllowMultiSelect | ofFileMustExist);
    WhenShown(dlg, [&] {
      dlg.SetFileListView(view);
      dlg.ListedNames();
      auto click = [&](const std::string& Name, TShiftState Shift = {}) {
        SCOPED_TRACE(Name);
        ClickAt(dlg, dlg.FileBounds(Name), Shift);
      };
      click("a.jpg");
      click(chinese, ssCtrl);
      EXPECT_EQ(dlg.NameText(), "\"a.jpg\" \"" + chinese + "\"");
      click("b.png");
      click(chinese, ssShift);
      EXPECT_EQ(dlg.NameText(), "\"b.png\" \"" + chinese + "\"");
      dlg.ClickOk();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.Files(), (Names{dir / "b.png", dir / chinese}));
  }
}

// Through the real keys and pointer: Escape on a dropped list of the dialog ("Look in", the type
// list, a list of the caller's panel; dropped by a click or by Alt+Down) or on the name box's
// context menu closes that pop-up alone, the dialog keeping its typed name, folder and type, the
// focus on the box; with nothing dropped Escape cancels. Enter on a dropped list chooses its item
// and leaves the dialog open; a click on Cancel while a list is dropped only closes the list.
TEST(WindowsOnScreen, EscapeOnADroppedListOfTheFileDialogClosesOnlyTheList) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  if (!zvtest::HaveXdotool()) GTEST_SKIP() << "needs xdotool for the real keys and pointer";
  constexpr DWord kWait = zvtest::kHangMs;  // each wait ends on its event; this only bounds a hang
  TFolder dir("droplist");
  auto xdo = [](const std::string& Args) { EXPECT_EQ(std::system(("xdotool " + Args).c_str()), 0) << Args; };
  for (TFileDialogKind kind : {fdkSave, fdkOpen}) {
    SCOPED_TRACE(kind == fdkSave ? "save" : "open");
    TFileDialog dlg(nullptr);
    dlg.SetKind(kind);
    dlg.SetFilter(kFilter);
    dlg.SetInitialDir(dir / "sub");
    dlg.SetExtraSpace(0, 40);
    int moves = 0;  // the pad's, which lives as long as the dialog's window
    auto script = [&] {
      TCustomForm* form = dlg.Form();
      const Integer below = dlg.StandardRect().Bottom + 8;
      // The caller's list, as the preview's zoom list, and a pad: a pointer move that reaches the
      // pad was made after every key before it, so they have all been handled by then.
      auto* zoom = new TComboBox(form);
      zoom->SetParent(form);
      zoom->SetBounds(8, below, 100, 24);
      zoom->SetStyle(csDropDownList);
      zoom->Items()->SetCommaText("Fit,50%,100%");
      zoom->SetItemIndex(0);
      auto* pad = new TPanel(form);
      pad->SetParent(form);
      pad->SetBounds(200, below, 100, 24);
      pad->OnMouseMove = [&](TObject*, TShiftState, Integer, Integer) { ++moves; };
      // A move made while a closing list still holds the pointer is lost with it: the pointer
      // moves again, elsewhere on the pad, until a move reaches it.
      auto settled = [&] {
        moves = 0;
        const uint64_t start = zvtest::RealMs();
        for (Integer x = 10; zvtest::RealMs() - start < kWait; x = x % 90 + 10) {
          const TPoint p = pad->ClientToScreen(TPoint{x, 12});
          xdo("mousemove " + std::to_string(p.X) + " " + std::to_string(p.Y));
          if (zvtest::PumpUntil([&] { return moves > 0; }, 100)) return true;
        }
        return false;
      };
      auto at = [&](const TRect& R, const char* Button) {
        const TPoint p = form->ClientToScreen(TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2});
        return "mousemove " + std::to_string(p.X) + " " + std::to_string(p.Y) + " mousedown " + Button + " mouseup " +
               Button;
      };
      auto dropped = [&] { return dlg.PopupOpen() || zoom->DroppedDown(); };
      auto open = [&] { return dlg.Running() && form->ModalResult() == mrNone; };
      ASSERT_TRUE(zvtest::PumpUntilShown([&] { return form->Active(); }, kWait));
      xdo("type photo");
      ASSERT_TRUE(zvtest::PumpUntil([&] { return dlg.NameText() == "photo"; }, kWait)) << dlg.NameText();
      const TRect zoomBox{zoom->Left(), zoom->Top(), zoom->Left() + zoom->Width(), zoom->Top() + zoom->Height()};
      struct {
        const char* Name;
        TRect Box;
        TFileDialogControl Control;  // the focus after the Escape
        std::string Drop;
      } drops[] = {
          {"type list, a click", dlg.TypeListBounds(), fdcTypeList, at(dlg.TypeListBounds(), "1")},
          {"type list, Alt+Down", dlg.TypeListBounds(), fdcTypeList, "key alt+Down"},
          {"look in, a click", dlg.FolderBoxBounds(), fdcFolderBox, at(dlg.FolderBoxBounds(), "1")},
          {"look in, Alt+Down", dlg.FolderBoxBounds(), fdcFolderBox, "key alt+Down"},
          {"the caller's list, a click", zoomBox, fdcNone, at(zoomBox, "1")},
          {"the caller's list, Alt+Down", zoomBox, fdcNone, "key alt+Down"},
          {"the name box's menu", dlg.NameBoxBounds(), fdcNameBox, at(dlg.NameBoxBounds(), "3")},
      };
      for (const auto& d : drops) {
        SCOPED_TRACE(d.Name);
        xdo(d.Drop);
        ASSERT_TRUE(zvtest::PumpUntil(dropped, kWait));
        xdo("key Escape");
        ASSERT_TRUE(zvtest::PumpUntil([&] { return !dropped(); }, kWait));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(open()) << "the dialog closed with its pop-up";
        EXPECT_EQ(dlg.NameText(), "photo");
        EXPECT_EQ(dlg.Folder(), dir / "sub");
        EXPECT_EQ(dlg.FilterIndex(), 1);
        EXPECT_EQ(zoom->ItemIndex(), 0);
        EXPECT_EQ(dlg.FocusedControl(), d.Control);
        if (d.Control == fdcNone) {
          EXPECT_TRUE(zoom->Focused());
        }
      }
      // Enter on a dropped list chooses the item under the highlight and leaves the dialog open.
      for (const TRect& box : {dlg.TypeListBounds(), dlg.FolderBoxBounds(), zoomBox}) {
        xdo(at(box, "1"));
        ASSERT_TRUE(zvtest::PumpUntil(dropped, kWait));
        xdo("key Down Return");
        ASSERT_TRUE(zvtest::PumpUntil([&] { return !dropped(); }, kWait));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(open()) << "Enter on a list pressed OK";
      }
      EXPECT_EQ(dlg.FilterIndex(), 2);
      EXPECT_EQ(dlg.Folder(), dir.Path);
      EXPECT_EQ(zoom->ItemIndex(), 1);
      EXPECT_EQ(dlg.NameText(), "photo");
      // A click on Cancel while a list is dropped only closes the list.
      xdo(at(dlg.TypeListBounds(), "1"));
      ASSERT_TRUE(zvtest::PumpUntil(dropped, kWait));
      xdo(at(dlg.CancelButtonBounds(), "1"));
      ASSERT_TRUE(zvtest::PumpUntil([&] { return !dropped(); }, kWait));
      ASSERT_TRUE(settled());
      ASSERT_TRUE(open()) << "the click on Cancel reached it";
      xdo("key Escape");
      EXPECT_TRUE(zvtest::PumpUntil([&] { return !open(); }, kWait)) << "Escape with nothing dropped";
    };
    bool ran = false;
    WhenShown(dlg, [&] {
      ran = true;
      script();
      if (dlg.Running() && dlg.Form()->ModalResult() == mrNone) dlg.ClickCancel();  // a step failed
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_TRUE(ran);
  }
}

// ---------------------------------------------------------------------------------------------
// The small controls of the dialogs' panels.

TEST(SmallControls, LabelSizesToItsTextAndCheckBoxTogglesOnClick) {
  Application->Initialize();
  TForm form(nullptr);
  TLabel* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetCaption("Preview");
  const Integer w = label->Width();
  EXPECT_GT(w, 10);
  EXPECT_GT(label->Height(), 5);
  label->SetCaption("Preview Preview");
  EXPECT_GT(label->Width(), w);
  label->SetAutoSize(false);
  label->SetCaption("");
  EXPECT_GT(label->Width(), w);

  TCheckBox* check = new TCheckBox(&form);
  check->SetParent(&form);
  check->SetBounds(0, 30, 120, 20);
  int clicks = 0;
  check->OnClick = [&](TObject*) { ++clicks; };
  check->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  check->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  InjectMouse(check, WM_LBUTTONDOWN, ssLeft, 5, 5);
  InjectMouse(check, WM_LBUTTONUP, {}, 5, 5);
  EXPECT_FALSE(check->Checked());
  EXPECT_EQ(clicks, 2);
  check->SetAllowGrayed(true);
  InjectMouse(check, WM_LBUTTONDOWN, ssLeft, 5, 5);
  InjectMouse(check, WM_LBUTTONUP, {}, 5, 5);
  EXPECT_EQ(check->State(), cbGrayed);
}

TEST(SmallControls, SpeedButtonGroupsAndProgressBarRange) {
  Application->Initialize();
  TForm form(nullptr);
  TSpeedButton* a = new TSpeedButton(&form);
  TSpeedButton* b = new TSpeedButton(&form);
  TSpeedButton* plain = new TSpeedButton(&form);
  for (TSpeedButton* s : {a, b, plain}) {
    s->SetParent(&form);
    s->SetFlat(true);
  }
  a->SetBounds(0, 0, 23, 22);
  b->SetBounds(30, 0, 23, 22);
  plain->SetBounds(60, 0, 23, 22);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  int clicks = 0;
  a->OnClick = [&](TObject*) { ++clicks; };
  auto click = [&](TSpeedButton* s) {
    InjectMouse(&form, WM_LBUTTONDOWN, ssLeft, s->Left() + 5, 5);
    InjectMouse(&form, WM_LBUTTONUP, {}, s->Left() + 5, 5);
  };
  click(a);
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(clicks, 1);
  click(a);  // no all-up: stays down
  EXPECT_TRUE(a->Down());
  b->SetDown(true);
  EXPECT_FALSE(a->Down());
  a->SetAllowAllUp(true);  // the group shares it: a toggle
  EXPECT_TRUE(b->AllowAllUp());
  click(b);
  EXPECT_FALSE(b->Down());
  plain->SetDown(true);  // no group: never stays down
  EXPECT_FALSE(plain->Down());
  a->SetEnabled(false);
  click(a);
  EXPECT_EQ(clicks, 2);

  TProgressBar* bar = new TProgressBar(&form);
  bar->SetParent(&form);
  bar->SetBounds(0, 40, 102, 19);
  bar->SetPosition(150);
  EXPECT_EQ(bar->Position(), 100);
  EXPECT_EQ(bar->FilledWidth(), 100);
  bar->SetPosition(25);
  EXPECT_EQ(bar->FilledWidth(), 25);
  bar->SetRange(50, 60);
  EXPECT_EQ(bar->Position(), 50);
  EXPECT_EQ(bar->FilledWidth(), 0);
}
