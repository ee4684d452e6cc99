#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Forms.h"
#include "KvToolBtn.h"
#include "MLFunctions.h"
#include "Menus.h"
#include "StrUtils.h"
#include "UnitOmbrix.h"

namespace zvt_ombrix_language_test {

namespace {

std::string TempFile(const std::string& Name, const std::string& Bytes) {
  const char* dir = std::getenv("TEST_TMPDIR");
  std::string path = std::string(dir ? dir : "/tmp/") + Name;
  std::ofstream(path, std::ios::binary) << Bytes;
  return path;
}

}  // namespace

TEST(OmbrixLanguage, SplitByDelimiterPutsTheValueFirst) {
  std::vector<std::string> list{"old"};
  SplitByDelimiter("BtnOpen.Caption=a=b", "=", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a=b", "BtnOpen.Caption"}));
  SplitByDelimiter("no delimiter", "=", list);
  EXPECT_EQ(list, (std::vector<std::string>{"no delimiter"}));
  SplitByDelimiter("=", "=", list);
  EXPECT_EQ(list, (std::vector<std::string>{"", ""}));
}

TEST(OmbrixLanguage, ExpandLineBreaksReplacesEveryMarker) {
  EXPECT_EQ(ExpandLineBreaks("Can not#13#10open#13#10file"), "Can not\r\nopen\r\nfile");
  EXPECT_EQ(ExpandLineBreaks("#13#10"), "\r\n");
  EXPECT_EQ(ExpandLineBreaks("#13#1"), "#13#1");
}

// UTF-8 stays as it is; other bytes are taken in the language's code page.
TEST(OmbrixLanguage, TextIsUtf8ElseTheLanguagesCodePage) {
  const std::string open = "\xE6\x89\x93\xE5\xBC\x80";  // "open" in Chinese, UTF-8
  EXPECT_EQ(LanguageTextToUtf8(open, LanguageCodePage(6)), open);
  EXPECT_EQ(LanguageTextToUtf8("\xB4\xF2\xBF\xAA", LanguageCodePage(6)), open);  // the same in GBK
  EXPECT_EQ(LanguageTextToUtf8("\xEF\xBB\xBFok", 1252), "ok");
  EXPECT_EQ(LanguageTextToUtf8("Gr\xFC\xDF", LanguageCodePage(1)), "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(LanguageCodePage(6), 936);
  EXPECT_EQ(LanguageCodePage(0), 1252);
}

// Each line sets one property by component and name; only texts, hints, sizes, positions and
// colours are reachable, a bad number spoils only its own line.
TEST(OmbrixLanguage, TheFormsSectionSetsTextsSizesAndColoursOnly) {
  InstallOmbrix();
  Application->Initialize();
  TForm form(nullptr);
  form.SetName("FrmOmbrix");
  auto* button = new TKvToolButton(&form);
  button->SetName("BtnOpen");
  button->SetParent(&form);
  auto* other = new TKvToolButton(&form);
  other->SetName("BtnSaveAs");
  other->SetParent(&form);
  other->SetBounds(0, 0, 99, 65);
  auto* item = new TMenuItem(&form);
  item->SetName("M_Language");
  // GBK bytes: the file is no UTF-8, so it is read in the Chinese code page.
  const std::string file = TempFile("lang-gbk.isl",
                                    "[FrmOmbrix]\r\n"
                                    " BtnOpen . Caption = \xB4\xF2\xBF\xAA \r\n"
                                    "BtnOpen.Hint=a=b\r\n"
                                    "Caption=Title\r\n"
                                    ".Color=$FF\r\n"
                                    "BtnSaveAs.Width=abc\r\n"
                                    "BtnSaveAs.Height=70\r\n"
                                    "BtnSaveAs.Enabled=0\r\n"
                                    "M_Language.Visible=0\r\n"
                                    "M_Language.Caption=Lang\r\n"
                                    "BtnOpen.Font.Name=Courier\r\n"
                                    "Missing.Caption=x\r\n"
                                    "BtnOpen.Tag=5\r\n"
                                    "no equals sign\r\n"
                                    "[Messages]\r\n"
                                    "BtnOpen.Caption=not this section\r\n");
  TLanguageFile lf(file, LanguageCodePage(6));
  EXPECT_TRUE(ApplyLanguageSection(&form, lf));
  EXPECT_EQ(button->Caption(), "\xE6\x89\x93\xE5\xBC\x80");
  EXPECT_EQ(button->Hint(), "a=b");
  EXPECT_EQ(form.Caption(), "Title");
  EXPECT_EQ(form.Color(), TColor(0xFF));
  EXPECT_EQ(other->Width(), 99);  // "abc" skipped
  EXPECT_EQ(other->Height(), 70);  // the next line still applies
  EXPECT_TRUE(other->Enabled());
  EXPECT_TRUE(item->Visible());
  EXPECT_EQ(item->Caption(), "Lang");
  EXPECT_EQ(button->Font()->Name(), form.Font()->Name());
  EXPECT_EQ(button->Tag(), 0);
}

// A missing file or key keeps the message it had; "#13#10" becomes a line break.
TEST(OmbrixLanguage, MessagesKeepTheirDefaultsWhenMissing) {
  Ms_Error = "Error";
  Ms_OpenError = "Can not open file";
  Ms_AppError = "Application init error";
  LoadLanguageMessages(TempFile("none/missing.isl", ""), 1252);
  EXPECT_EQ(Ms_Error, "Error");
  const std::string file = TempFile("messages.isl", "[Messages]\nMs_OpenError=Can not#13#10open\nMs_Error=\"Oops\"\n");
  LoadLanguageMessages(file, 1252);
  EXPECT_EQ(Ms_Error, "Oops");
  EXPECT_EQ(Ms_OpenError, "Can not\r\nopen");
  EXPECT_EQ(Ms_AppError, "Application init error");
}

}  // namespace zvt_ombrix_language_test
