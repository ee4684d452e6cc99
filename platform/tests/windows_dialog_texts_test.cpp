// The platform's dialogs in German and Arabic: every label, button, check box and list is at
// least as wide as its text needs in its font, right-to-left texts carry no mnemonic mark (its
// underline breaks the joined letters), and paths and file names read left to right.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "Forms.h"
#include "MessageBox.h"
#include "WinApi.h"

namespace zvt_windows_dialog_texts_test {

const std::string kLri = "\xE2\x81\xA6", kPdi = "\xE2\x81\xA9";  // U+2066, U+2069

// Whether a UTF-8 text holds Hebrew or Arabic letters (U+0590..U+08FF).
bool HasRightToLeftLetters(const std::string& Text) {
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]), n = static_cast<unsigned char>(Text[i + 1]);
    if ((c >= 0xD6 && c <= 0xDF) || (c == 0xE0 && n >= 0xA0 && n <= 0xA3)) return true;
  }
  return false;
}

bool HasMnemonic(const std::string& Text) {
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == '&') {
      if (i + 1 < Text.size() && Text[i + 1] == '&') ++i;
      else return true;
    }
  return false;
}

// Captions, labels and buttons are sized from their texts: each is shown whole. A text that shows
// Path (a folder of any length, which its box shows elided or scrolled, as every file dialog does)
// is not held to fitting: it reads left to right, isolated as such inside a right-to-left text.
void ExpectWhole(const std::vector<TShownText>& Texts, bool RightToLeft, const std::string& Path = std::string()) {
  ASSERT_FALSE(Texts.empty());
  for (const TShownText& t : Texts) {
    SCOPED_TRACE(t.Kind + " \"" + t.Text + "\"");
    if (!Path.empty() && t.Text.find(Path) != std::string::npos) {
      if (RightToLeft) {
        EXPECT_NE(t.Text.find(kLri + Path + kPdi), std::string::npos);
      }
      continue;
    }
    EXPECT_GE(t.Width, t.Needed);
    if (t.Kind != "edit" && t.Kind != "combo") {
      EXPECT_EQ(t.RightToLeft, RightToLeft);
    }
    if (HasRightToLeftLetters(t.Text)) {
      EXPECT_FALSE(HasMnemonic(t.Text));
    }
  }
}

const TShownText* Find(const std::vector<TShownText>& Texts, const std::string& Kind, const std::string& Part) {
  for (const TShownText& t : Texts)
    if (t.Kind == Kind && t.Text.find(Part) != std::string::npos) return &t;
  return nullptr;
}

struct TDesktopLanguage {
  explicit TDesktopLanguage(const char* Lang) {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(var);
    setenv("LANG", Lang, 1);
    Application->Initialize();
    InstallDesktopTranslation();
  }
  ~TDesktopLanguage() {
    unsetenv("LANG");
    InstallDesktopTranslation();
  }
};

struct TCase {
  const char* Lang;
  bool RightToLeft;
  const char* TypeLabel;  // a part of the type list's label
};
const TCase kCases[] = {{.Lang = "de_DE.UTF-8", .RightToLeft = false, .TypeLabel = "Dateien des Typs"},
                        {.Lang = "ar_EG.UTF-8", .RightToLeft = true, .TypeLabel = "\xD8\xA7\xD9\x84"}};

// The save dialog and its overwrite question: texts whole, the folder's path, the name box and
// the file name in the question read left to right, the places and the type label translated.
TEST(DialogTexts, TheSaveDialogAndItsQuestionShowWholeTextsWithPathsLeftToRight) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Lang);
    TDesktopLanguage language(c.Lang);
    ASSERT_EQ(DesktopRightToLeft(), c.RightToLeft);
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp/") + "dialogtexts_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/existing.png") << "x";
    TFileDialog dlg(nullptr);
    dlg.SetKind(fdkSave);
    dlg.SetOptions(ofOverwritePrompt | ofHideReadOnly);
    // A type whose description is right to left: its pattern list reads left to right.
    const std::string arabicType = "\xD9\x83\xD9\x84 \xD8\xA7\xD9\x84\xD8\xB5\xD9\x88\xD8\xB1 ";  // "all pictures"
    dlg.SetFilter(arabicType + "(*.png;*.jpg...)|*.png;*.jpg|Alle Bilder (*.png;*.jpg)|*.png;*.jpg");
    dlg.SetInitialDir(folder);
    dlg.SetExtraSpace(200, 40);
    std::vector<TShownText> texts, question;
    std::string prompt;
    TRect std, name;
    TTimer* asked = new TTimer(&dlg);
    asked->SetEnabled(false);
    asked->SetInterval(1);
    asked->OnTimer = [&](TObject*) {
      if (!dlg.PromptWindow()) return;
      asked->SetEnabled(false);
      question = ShownTexts(dlg.PromptWindow());
      prompt = dlg.PromptText();
      dlg.AnswerPrompt(false);
    };
    TTimer* shown = new TTimer(&dlg);
    shown->SetEnabled(false);
    shown->SetInterval(1);
    shown->OnTimer = [&](TObject*) {
      shown->SetEnabled(false);
      dlg.SetNameText("existing.png");
      texts = ShownTexts(dlg.Form()->Handle());
      std = dlg.StandardRect();
      name = dlg.NameBoxBounds();
      asked->SetEnabled(true);
      dlg.ClickOk();  // the question, answered No: the dialog stays
      dlg.ClickCancel();
    };
    dlg.OnInitDone = [shown](TObject*) { shown->SetEnabled(true); };
    EXPECT_FALSE(dlg.Execute());
    std::system(("rm -rf '" + folder + "'").c_str());

    ExpectWhole(texts, c.RightToLeft, folder);
    ExpectWhole(question, c.RightToLeft, folder);
    const TShownText* path = Find(texts, "combo", folder);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->Text, c.RightToLeft ? kLri + folder + kPdi : folder);
    const TShownText* edit = Find(texts, "edit", "existing.png");
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->RightToLeft);
    EXPECT_NE(prompt.find(c.RightToLeft ? kLri + "existing.png" + kPdi : "existing.png"), std::string::npos) << prompt;
    EXPECT_NE(Find(texts, "label", c.TypeLabel), nullptr);
    const TShownText* type = Find(texts, "combo", "(*.png;*.jpg...)");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Text, c.RightToLeft ? arabicType + kLri + "(*.png;*.jpg...)" + kPdi : arabicType + "(*.png;*.jpg...)");
    // (German calls the computer "Computer" too.)
    const std::vector<std::string> english = c.RightToLeft
                                                 ? std::vector<std::string>{"Home", "Computer", "Save as type:", "Up"}
                                                 : std::vector<std::string>{"Home", "Save as type:", "Up"};
    for (const std::string& e : english)
      for (const TShownText& t : texts) EXPECT_NE(t.Text, e) << t.Kind;
    // Mirrored, the standard controls stand right of the caller's room.
    EXPECT_EQ(std.Left, c.RightToLeft ? 200 : 0);
    EXPECT_GE(name.Left, std.Left);
    EXPECT_LE(name.Right, std.Right);
  }
}

// The message box and the colour dialog, toolkit dialogs, come out whole too.
TEST(DialogTexts, TheMessageBoxAndTheColourDialogShowWholeTexts) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Lang);
    TDesktopLanguage language(c.Lang);
    for (UINT flags : {MB_OK | MB_ICONERROR, MB_YESNO | MB_ICONQUESTION, MB_OKCANCEL}) {
      std::vector<TShownText> box;
      HWND helper = AllocateHWnd([&](TMessage& m) {
        if (m.Msg != WM_USER) return;
        box = ShownTexts(ShownMessageBox());
        PostMessage(ShownMessageBox(), WM_CLOSE, 0, 0);
      });
      PostMessage(helper, WM_USER, 0, 0);
      MessageBox(0, "Die Datei kann nicht gespeichert werden.", "Ombrix", flags);
      DeallocateHWnd(helper);
      SCOPED_TRACE(flags);
      ExpectWhole(box, c.RightToLeft);
    }
    TColorDialog dlg(nullptr);
    std::vector<TShownText> colour;
    dlg.OnShow = [&](TObject*) {
      colour = ShownTexts(dlg.Handle());
      PostMessage(dlg.Handle(), WM_CLOSE, 0, 0);
    };
    EXPECT_FALSE(dlg.Execute());
    ExpectWhole(colour, c.RightToLeft);
  }
}

}  // namespace zvt_windows_dialog_texts_test
