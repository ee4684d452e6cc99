#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Canvas.h"
#include "Forms.h"
#include "MessageBox.h"
#include "ShellApi.h"
#include "zvtestsupport.h"

TEST(WindowsMessageBox, ARecorderTakesTheBoxAndGivesTheAnswer) {
  std::vector<TMessageBoxRecord> seen;
  SetMessageBoxRecorder([&](const TMessageBoxRecord& b) {
    seen.push_back(b);
    return IDNO;
  });
  EXPECT_EQ(MessageBox(0, "Line one\r\nline two", "Error", MB_YESNO | MB_ICONERROR), IDNO);
  SetMessageBoxRecorder(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Text, "Line one\r\nline two");
  EXPECT_EQ(seen[0].Caption, "Error");
  EXPECT_EQ(seen[0].Flags, MB_YESNO | MB_ICONERROR);
  EXPECT_EQ(ShownMessageBox(), 0);
}

// A shown box answers the button a WM_COMMAND names, and closing it answers Cancel when it has
// one, else its only button.
TEST(WindowsMessageBox, AShownBoxAnswersItsButtonsAndClosing) {
  Application->Initialize();
  struct TCase {
    UINT Flags;
    UINT Msg;
    WPARAM Id;
    Integer Answer;
  };
  const TCase cases[] = {
      {.Flags = MB_YESNOCANCEL | MB_ICONQUESTION, .Msg = WM_COMMAND, .Id = WPARAM(IDNO), .Answer = IDNO},
      {.Flags = MB_OKCANCEL, .Msg = WM_CLOSE, .Id = 0, .Answer = IDCANCEL},
      {.Flags = MB_OK | MB_ICONERROR, .Msg = WM_CLOSE, .Id = 0, .Answer = IDOK},
      {.Flags = MB_OK | MB_ICONERROR, .Msg = WM_COMMAND, .Id = IDOK, .Answer = IDOK},
  };
  for (const TCase& c : cases) {
    HWND seenBox = 0;
    HWND helper = AllocateHWnd([&](TMessage& m) {
      if (m.Msg != WM_USER) return;
      seenBox = ShownMessageBox();
      PostMessage(seenBox, c.Msg, c.Id, 0);
    });
    PostMessage(helper, WM_USER, 0, 0);
    EXPECT_EQ(MessageBox(0, "Text", "Caption", c.Flags), c.Answer) << c.Flags;
    EXPECT_NE(seenBox, 0);
    EXPECT_EQ(ShownMessageBox(), 0);
    DeallocateHWnd(helper);
  }
}

TEST(ShellOpen, ARecorderTakesTheAddresses) {
  std::vector<std::string> seen;
  SetOpenURLRecorder([&](const std::string& a) {
    seen.push_back(a);
    return a.starts_with("file:");
  });
  EXPECT_TRUE(OpenURL("file:///opt/guide.html"));
  EXPECT_FALSE(OpenURL("https://example.invalid/"));
  SetOpenURLRecorder(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"file:///opt/guide.html", "https://example.invalid/"}));
  EXPECT_FALSE(OpenURL(""));
}

// The desktop's opener decides, and its outcome comes back on the user-interface thread: opened,
// no program for the page (xdg-open's status 3), the program failing (4), or no opener at all.
TEST(ShellOpen, TheOpenersOutcomeComesBack) {
  Application->Initialize();
  const struct {
    int Status;
    const char* Failure;
  } cases[] = {{0, ""}, {3, "no program to open it"}, {4, "failed"}, {-1, "xdg-open is not installed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    zvtest::TFakeOpener opener(c.Status);
    bool done = false;
    std::string failure = "not told";
    OpenURLReporting("file:///opt/guide.html", [&](const std::string& Failure) {
      failure = Failure;
      done = true;
    });
    ASSERT_TRUE(zvtest::PumpUntil([&] { return done; }));
    if (*c.Failure) EXPECT_NE(failure.find(c.Failure), std::string::npos) << failure;
    else EXPECT_EQ(failure, "");
  }
}

// The design's Windows font names resolve through the font configuration to the free fonts
// that stand in for them, and the Chinese one has the glyphs of Chinese texts.
TEST(GraphicsFonts, WindowsNamesResolveToTheirStandIns) {
  TFont font;
  font.SetName("Tahoma");
  EXPECT_EQ(ResolvedFontFamily(font), "DejaVu Sans");
  font.SetName("\xE5\xAE\x8B\xE4\xBD\x93");  // SimSun in Chinese
  EXPECT_EQ(ResolvedFontFamily(font), "WenQuanYi Micro Hei");
  EXPECT_TRUE(FontHasGlyphs(font, u"\u6253\u5F00\u56FE\u7247"));
  font.SetName("Tahoma");
  EXPECT_FALSE(FontHasGlyphs(font, u"\u6253\u5F00"));
  EXPECT_TRUE(FontHasGlyphs(font, u"Open"));
}
