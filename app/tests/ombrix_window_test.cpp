#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Canvas.h"
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "KvBmpBtn.h"
#include "KvPanel.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvStatus.h"
#include "KvToolBtn.h"
#include "KvTrkBar.h"
#include "Menus.h"
#include "MessageBox.h"
#include "ShellApi.h"
#include "StdCtrls.h"
#include "StrUtils.h"
#include "WinApi.h"
#include "ombrix_test_support.h"
#include "radudizview.h"
#include "zvopensavedlg.h"
#include "zvtestsupport.h"

namespace zvt_ombrix_window_test {

using namespace ombrixtest;

namespace {

const std::string kSaveAs = "\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA";                 // "save as"
const std::string kOpenPicture = "\xE6\x89\x93\xE5\xBC\x80\xE5\x9B\xBE\xE7\x89\x87";  // "open picture"

void ExpectLoaded(TComponent* C) {
  EXPECT_FALSE(C->ComponentState().Contains(csLoading)) << C->Name();
  for (Integer i = 0; i < C->ComponentCount(); ++i) ExpectLoaded(C->Components(i));
}

}  // namespace

// The window is built in code with every component loaded, then created in language 6 (the
// Chinese texts from the shipped file), and its settings are written on closing, byte for byte.
TEST(OmbrixWindow, BuiltInCodeStartsInChineseAndWritesItsSettings) {
  const std::string folder = MakeProgramFolder("window");
  auto w = MakeWindow(folder);
  ExpectLoaded(w.get());
  for (TKvTrackBar* t : {w->TrackBarSize, w->TrackBarTranBegin, w->TrackBarTranEnd}) {
    EXPECT_EQ(t->TrackWidth(), 4) << t->Name();
    EXPECT_EQ(t->ThumbStyle(), tsCustom) << t->Name();
    EXPECT_EQ(t->ThumbLength(), 18) << t->Name();
    EXPECT_EQ(t->Width(), 181);
  }
  for (TKvBmpButton* b : {w->BtnLeft, w->BtnTop, w->BtnRight, w->BtnBottom}) {
    EXPECT_EQ(b->Width(), b->Bitmaps()->Up()->Width()) << b->Name();
    EXPECT_EQ(b->Height(), b->Bitmaps()->Up()->Height()) << b->Name();
    EXPECT_EQ(b->GroupIndex(), 2);
  }
  EXPECT_TRUE(w->BtnBottom->Down());
  EXPECT_EQ(w->GetReflectionPosition(), 4);
  EXPECT_FALSE(w->BtnSaveAs->Enabled());
  EXPECT_FALSE(w->ImageLoaded);
  EXPECT_EQ(w->ReflectionLayer, -1);

  // Language 6 whatever the settings say.
  EXPECT_EQ(w->Caption(), "Vantrel V2.4.2.0");
  EXPECT_EQ(Application->Title(), "Vantrel V2.4.2.0");
  EXPECT_EQ(w->Font()->Name(), "\xE5\xAE\x8B\xE4\xBD\x93");
  EXPECT_EQ(w->Font()->Size(), 9);
  EXPECT_EQ(w->Tag(), 6);
  EXPECT_FALSE(w->M_Language->Visible());
  EXPECT_FALSE(w->Label6->Font()->Style().Contains(fsBold));
  EXPECT_FALSE(w->CheckBoxWave->Font()->Style().Contains(fsBold));
  EXPECT_EQ(w->BtnOpen->Caption(), "\xE6\x89\x93\xE5\xBC\x80(&O)");
  EXPECT_EQ(w->M_Files->Caption(), "  \xE6\x96\x87\xE4\xBB\xB6(&F)  ");
  EXPECT_EQ(Ms_OpenError, "\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6");
  // The dialogs' titles are drawn with the window's font, which has their glyphs.
  EXPECT_EQ(ResolvedFontFamily(*w->Font()), "WenQuanYi Micro Hei");
  EXPECT_TRUE(FontHasGlyphs(*w->Font(), Utf8ToUtf16(kSaveAs + kOpenPicture)));
  EXPECT_EQ(w->OpenRadudizDialog1, nullptr);  // built when first used, after the first window
  w->EnsureFileDialogs();
  EXPECT_EQ(w->OpenRadudizDialog1->Title(), kOpenPicture);
  EXPECT_EQ(w->SaveRadudizDialog1->Title(), kSaveAs);
  EXPECT_EQ(w->SaveRadudizDialog1->Filter(), SaveDialogFilter());
  EXPECT_FALSE(w->SaveRadudizDialog1->AutoSetFilter());

  // Nothing but the labels reacts before a picture is opened.
  const double zoom = w->RadudizDis->Zoom();
  w->BtnZoomOut->Click();
  w->BtnFit->Click();
  w->BtnLeft->Click();
  EXPECT_EQ(w->RadudizDis->Zoom(), zoom);
  EXPECT_EQ(w->RadudizDis->GetLayerCount(), 1);
  w->TrackBarSize->SetPosition(25);
  EXPECT_EQ(w->Label9->Caption(), "75%");
  w->TrackBarTranEnd->SetPosition(0);
  EXPECT_EQ(w->Label2->Caption(), "100%");
  w->M_Files->Click();
  EXPECT_FALSE(w->M_SaveAs->Enabled());
  w->TrackBarSize->SetPosition(0);
  w.reset();
  EXPECT_EQ(ReadBytes(folder + "Options.ini"),
            "[OPTIONS]\r\nPos=4\r\nDis=0\r\nSize=100\r\nTranB=0\r\nTranE=100\r\nWave=0\r\nAmplitude=10\r\n"
            "WaveLength=30\r\nPhase=0\r\nColor=0\r\nRemoveAlpa=0\r\nBkColor=16777215\r\n\r\n[LANGUAGE]\r\n"
            "Default=6\r\n");
}

// Settings come back as the controls show them; out-of-range and malformed values take the
// rules of the settings file.
TEST(OmbrixWindow, SettingsAreReadIntoTheControlsAndWrittenBack) {
  const std::string folder = MakeProgramFolder("settings");
  WriteBytes(folder + "Options.ini",
             "[OPTIONS]\nPos=7\nDis=-20\nSize=30\nTranB=150\nTranE=40\nWave=abc\nAmplitude=12\nWaveLength=0\n"
             "Phase=90\nColor=2\nRemoveAlpa=1\nBkColor=0xFF\n[LANGUAGE]\nDefault=3\n");
  auto w = MakeWindow(folder);
  EXPECT_TRUE(w->BtnBottom->Down());
  EXPECT_EQ(w->SpinEditSpc->AsInteger(), -20);
  EXPECT_EQ(w->TrackBarSize->Position(), 70);
  EXPECT_EQ(w->Label9->Caption(), "30%");
  EXPECT_EQ(w->TrackBarTranBegin->Position(), 100);
  EXPECT_EQ(w->TrackBarTranEnd->Position(), 60);
  EXPECT_FALSE(w->CheckBoxWave->Checked());
  EXPECT_EQ(w->SpinEditBC->AsInteger(), 0);
  EXPECT_TRUE(w->RadioButtonBW->Checked());
  EXPECT_EQ(w->GetColorMode(), 2);
  EXPECT_TRUE(w->CheckBoxRemoveAlpa->Checked());
  EXPECT_EQ(w->PanelBkColor->Color(), TColor(255));
  EXPECT_EQ(w->Tag(), 6);
  w.reset();
  EXPECT_EQ(ReadBytes(folder + "Options.ini"),
            "[OPTIONS]\r\nPos=4\r\nDis=-20\r\nSize=30\r\nTranB=100\r\nTranE=40\r\nWave=0\r\nAmplitude=12\r\n"
            "WaveLength=0\r\nPhase=90\r\nColor=2\r\nRemoveAlpa=1\r\nBkColor=255\r\n[LANGUAGE]\r\nDefault=6\r\n");
}

// The four number fields take a retyped value as typed: emptied, the field stays empty while the
// change handler reads it (with a picture loaded, so every change recomposes), and the digit
// typed next is the whole value, kept in the settings.
TEST(OmbrixWindow, ANumberFieldEmptiedAndRetypedHoldsTheTypedValue) {
  const std::string folder = MakeProgramFolder("retype");
  auto w = MakeWindow(folder);
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  w->CheckBoxWave->SetChecked(true);
  w->Show();
  for (TKvSpinEdit* s : {w->SpinEditSpc, w->SpinEditZF, w->SpinEditBC, w->SpinEditXW}) {
    SCOPED_TRACE(s->Name());
    EXPECT_TRUE(s->AllowBlank());
    EXPECT_TRUE(s->AllowKeyEdit());
    EXPECT_TRUE(s->FlatButtons());
    EXPECT_TRUE(s->FrameVisible());
    EXPECT_TRUE(s->IntegersOnly());
    s->SetValue(37);
    w->ActivateSettingsPage(s == w->SpinEditSpc ? 0 : 1);
    s->SetFocus();
    s->SelectAll();
    InjectKey(s, VK_BACK, TShiftState{}, true, u'\b');
    InjectKey(s, VK_BACK, TShiftState{}, false);
    EXPECT_EQ(s->Text(), "");
    EXPECT_EQ(s->Value(), 0);
    InjectKey(s, 0, TShiftState{}, true, u'5');
    EXPECT_EQ(s->Text(), "5");
    EXPECT_EQ(s->AsInteger(), 5);
  }
  EXPECT_EQ(w->CurrentSettings().WaveLength, 5);
  w.reset();
  const std::string ini = ReadBytes(folder + "Options.ini");
  for (const char* line : {"Dis=5\r\n", "Amplitude=5\r\n", "WaveLength=5\r\n", "Phase=5\r\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
}

// A keyboard user reaches the colour group by Tab (its checked button) and chooses with the
// arrows, which stay inside the group and skip its hidden button; the next Tab leaves the group
// and Shift+Tab comes back to the button now checked.
TEST(OmbrixWindow, TheArrowsChooseTheColourModeFromTheKeyboard) {
  const std::string folder = MakeProgramFolder("arrows");
  auto w = MakeWindow(folder);
  w->Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return w->Active(); }));
  w->ActivateSettingsPage(0);
  w->TrackBarTranEnd->SetFocus();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return w->TrackBarTranEnd->Focused(); }));
  auto key = [](Word Key, TShiftState Shift, char16_t Char = 0) {
    InjectKey(nullptr, Key, Shift, true, Char);
    InjectKey(nullptr, Key, Shift, false);
  };
  key(VK_TAB, {}, u'\t');
  ASSERT_TRUE(w->RadioButtonColor->Focused());
  struct {
    Word Key;
    TKvRadioButton* Chosen;
    Integer Mode;
  } steps[] = {{VK_DOWN, w->RadioButtonH, 1},
               {VK_DOWN, w->RadioButtonColor, 0},
               {VK_RIGHT, w->RadioButtonH, 1},
               {VK_LEFT, w->RadioButtonColor, 0},
               {VK_UP, w->RadioButtonH, 1}};
  for (const auto& s : steps) {
    key(s.Key, {});
    EXPECT_TRUE(s.Chosen->Focused()) << s.Chosen->Name();
    EXPECT_TRUE(s.Chosen->Checked()) << s.Chosen->Name();
    EXPECT_EQ(w->GetColorMode(), s.Mode) << s.Chosen->Name();
  }
  key(VK_TAB, {}, u'\t');
  EXPECT_FALSE(w->RadioButtonH->Focused());
  EXPECT_FALSE(w->RadioButtonColor->Focused());
  key(VK_TAB, ssShift, u'\t');
  EXPECT_TRUE(w->RadioButtonH->Focused());
  EXPECT_EQ(w->GetColorMode(), 1);
}

// The tool's open dialog from the keyboard: Tab and Shift+Tab walk the standard controls and the
// preview panel's, the frame strip of a multi-frame file among them, in one cycle; the strip
// shows that it has the focus (its chosen frame is framed wider than when it has not).
TEST(OmbrixWindow, TheOpenDialogsTabOrderIsOneCycleThroughItsFrameStripToo) {
  const std::string folder = MakeProgramFolder("open-tabs");
  // Two 1 x 1 frames with a two-colour table.
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                               0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0,
                               0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  WriteBytes(folder + "two.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  auto w = MakeWindow(folder);
  w->Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return w->Active(); }));
  w->EnsureFileDialogs();
  TOpenRadudizDialog* dlg = w->OpenRadudizDialog1;
  auto focusName = [&](TFileDialog& Sys) -> std::string {
    static const char* const kOwn[] = {"",     "folder",    "up", "places", "files", "name",
                                       "type", "read-only", "ok", "cancel", "help"};
    if (const TFileDialogControl c = Sys.FocusedControl(); c != fdcNone) return kOwn[c];
    TWinControl* f = FindControl(GetFocus());
    return f && f != Sys.Form() ? f->Name() : "(none)";
  };
  auto strip = [&] {
    TWinControl* c = dlg->FrameStrip()->Control();
    auto b = std::make_unique<TBitmap>(c->Width(), c->Height());
    c->PaintTo(b->Canvas(), 0, 0);
    return b;
  };
  std::vector<std::string> forward, back;
  std::unique_ptr<TBitmap> focused, unfocused;
  WhenDialogShows(dlg, [&](TFileDialog& sys) {
    ASSERT_TRUE(zvtest::PumpUntil([&] { return sys.Form()->Active(); }));
    sys.SetFolder(folder.substr(0, folder.size() - 1));
    sys.SelectFiles({"two.gif"});
    ASSERT_TRUE(dlg->FrameStrip()->Control()->Visible());
    for (const bool b : {false, true}) {
      std::vector<std::string>& seen = b ? back : forward;
      seen.push_back(focusName(sys));
      for (int i = 0; i < 30; ++i) {
        InjectKey(nullptr, VK_TAB, b ? TShiftState(ssShift) : TShiftState(), true);
        InjectKey(nullptr, VK_TAB, b ? TShiftState(ssShift) : TShiftState(), false);
        const std::string now = focusName(sys);
        if (!b && now == "FrameStrip") focused = strip();
        if (!b && seen.back() == "FrameStrip") unfocused = strip();
        if (now == seen.front()) break;
        seen.push_back(now);
      }
    }
    sys.ClickCancel();
  });
  w->BtnOpen->Click();
  const std::vector<std::string> want{"name",       "type",         "ok",     "cancel", "FrameStrip",
                                      "PreviewCheck", "folder", "up",     "places", "files"};
  EXPECT_EQ(forward, want);
  std::vector<std::string> wantBack{want.front()};
  wantBack.insert(wantBack.end(), want.rbegin(), want.rend() - 1);
  EXPECT_EQ(back, wantBack);
  ASSERT_TRUE(focused && unfocused);
  bool differs = false;
  for (Integer y = 0; y < focused->Height() && !differs; ++y)
    for (Integer x = 0; x < focused->Width() && !differs; ++x)
      differs = focused->GetPixelColor(x, y) != unfocused->GetPixelColor(x, y);
  EXPECT_TRUE(differs);
}

// Each number field selects as any edit field does: Ctrl+A, Shift with the arrows, Home and End,
// a double click on the number. A left press into a field places the caret where it lands, the
// same whatever had the focus before (a file just opened, the other page, another field);
// entering a field otherwise selects the whole number, so that typing replaces it.
// Alt+O and Alt+S press the tool buttons whose captions underline O and S, from the number
// field that holds the focus (a field that takes no letters): the menu has the first say (Alt+F
// opens File), then the window's controls; a disabled Save As takes nothing.
TEST(OmbrixWindow, AltLettersPressTheToolButtonsWhoseCaptionsUnderlineThem) {
  const std::string folder = MakeProgramFolder("accelerators");
  auto w = MakeWindow(folder);
  w->Show();
  int opens = 0, saves = 0;
  w->BtnOpen->OnClick = [&](TObject*) { ++opens; };
  w->BtnSaveAs->OnClick = [&](TObject*) { ++saves; };
  struct {
    const char* Name;
    bool Loaded;  // a picture is open: Save As is enabled
    Word Key;
    int Opens, Saves;
    bool Menu;
  } cases[] = {
      {"Alt+O", false, 'O', 1, 0, false},
      {"Alt+S, Save As disabled", false, 'S', 0, 0, false},
      {"Alt+F", false, 'F', 0, 0, true},
      {"Alt+S, Save As enabled", true, 'S', 0, 1, false},
  };
  for (const auto& c : cases) {
    if (c.Loaded && !w->ImageLoaded) w->OpenFile(DataFile("columns-10x4.png"), 0);
    ASSERT_EQ(w->BtnSaveAs->Enabled(), c.Loaded) << c.Name;
    w->ActivateSettingsPage(0);
    w->SpinEditSpc->SetFocus();
    const std::string text = w->SpinEditSpc->Text();
    opens = saves = 0;
    InjectKey(w->SpinEditSpc, c.Key, ssAlt, true, char16_t(c.Key - 'A' + 'a'));
    InjectKey(w->SpinEditSpc, c.Key, ssAlt, false);
    EXPECT_EQ(MenuActive(), c.Menu) << c.Name;
    CloseMenus();
    EXPECT_EQ(opens, c.Opens) << c.Name;
    EXPECT_EQ(saves, c.Saves) << c.Name;
    EXPECT_EQ(w->SpinEditSpc->Text(), text) << c.Name;
  }
}

TEST(OmbrixWindow, TheNumberFieldsSelectAsAnyEditField) {
  const std::string folder = MakeProgramFolder("fields");
  auto w = MakeWindow(folder);
  w->OpenFile(DataFile("columns-10x4.png"), 0);
  ASSERT_TRUE(w->ImageLoaded);
  w->Show();
  ASSERT_TRUE(zvtest::PumpUntil([&] { return w->Active(); }));
  TKvSpinEdit* const fields[] = {w->SpinEditSpc, w->SpinEditZF, w->SpinEditBC, w->SpinEditXW};
  using P = std::pair<Integer, Integer>;
  auto sel = [](TKvSpinEdit* s) { return P(s->SelStart(), s->SelLength()); };
  // The client column of the boundary before character Pos (the number is right-aligned, left
  // of the spin buttons).
  auto xOf = [](TKvSpinEdit* s, Integer Pos) {
    TCanvas* c = s->Canvas();
    c->Font()->Assign(*s->Font());
    return s->ClientWidth() - s->RightMargin() - 1 - c->TextWidth(s->Text()) +
           c->TextWidth(s->Text().substr(0, size_t(Pos)));
  };
  auto key = [](TKvSpinEdit* s, Word Key, TShiftState Shift, char16_t Char = 0) {
    InjectKey(s, Key, Shift, true, Char);
    InjectKey(s, Key, Shift, false);
  };
  for (int round = 0; round < 3; ++round) {
    if (round == 1) w->OpenFile(DataFile("columns-10x4.png"), 0);
    for (TKvSpinEdit* s : fields) {
      SCOPED_TRACE(std::to_string(round) + " " + s->Name());
      s->SetValue(20);
      const Integer page = s == w->SpinEditSpc ? 0 : 1;
      if (round == 2) w->ActivateSettingsPage(1 - page);
      w->ActivateSettingsPage(page);
      const Integer x = xOf(s, 1), y = s->ClientHeight() / 2;
      InjectMouse(s, WM_LBUTTONDOWN, {}, x, y);
      InjectMouse(s, WM_LBUTTONUP, {}, x, y);
      ASSERT_TRUE(s->Focused());
      EXPECT_EQ(sel(s), P(1, 0));  // the caret between 2 and 0, nothing selected
      key(s, 'A', ssCtrl, u'\x01');
      EXPECT_EQ(sel(s), P(0, 2));
      key(s, VK_BACK, {}, u'\b');
      key(s, 0, {}, u'5');
      EXPECT_EQ(s->Text(), "5");
      s->SetValue(20);
      key(s, VK_END, {});
      key(s, VK_LEFT, ssShift);
      EXPECT_EQ(sel(s), P(1, 1));
      key(s, VK_HOME, ssShift);
      EXPECT_EQ(sel(s), P(0, 2));
      key(s, VK_HOME, {});
      key(s, VK_END, ssShift);
      EXPECT_EQ(sel(s), P(0, 2));
      key(s, VK_RIGHT, {});
      InjectMouse(s, WM_LBUTTONDOWN, {}, x, y);
      InjectMouse(s, WM_LBUTTONUP, {}, x, y);
      InjectMouse(s, WM_LBUTTONDBLCLK, {}, x, y);
      InjectMouse(s, WM_LBUTTONUP, {}, x, y);
      EXPECT_EQ(s->SelText(), "20");
    }
  }
  // Entered other than by a press on it, a field has its whole number selected.
  w->ActivateSettingsPage(1);
  w->CheckBoxWave->SetFocus();
  w->SpinEditBC->SetSelStart(0);
  w->SpinEditBC->SetFocus();
  EXPECT_EQ(sel(w->SpinEditBC), P(0, 2));
  EXPECT_EQ(w->CurrentSettings().Gap, 20);
}

// A close given while a composition runs, with an Open waiting for it, closes the window: the
// Open is dropped and no dialog comes, whether the close is served during the composition or
// only after its last part (which serves no messages) has ended.
TEST(OmbrixWindow, ACloseDuringACompositionDropsTheQueuedOpen) {
  const std::string folder = MakeProgramFolder("close-composing");
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "served after the composition" : "served during the composition");
    auto w = MakeWindow(folder);
    w->Show();
    TZVBitmap* picture = w->SourceView->GetImageBitmap();
    picture->Allocate(1600, 1200, zv24RGB);
    for (Integer y = 0; y < picture->Height(); ++y) {
      auto* row = static_cast<TRGB*>(picture->GetScanline(y));
      for (Integer x = 0; x < picture->Width(); ++x) row[x] = TRGB{Byte(x), Byte(y), Byte(x + y)};
    }
    w->ImageLoaded = true;
    RemoveReflectionLayers(w->RadudizDis);
    w->ReflectionLayer = AddReflectionLayer(w->RadudizDis);
    // The Open click and the close (as the desktop gives it, through the message queue).
    bool asked = false;
    auto openThenClose = [&] {
      if (asked || !w->Composing()) return;
      asked = true;
      w->BtnOpen->Click();
      PostMessage(w->Handle(), WM_CLOSE, 0, 0);
    };
    // Late: from the composition's last part, after its last wait. Early: from a timer, which
    // the composition's wait serves.
    if (late) w->RadudizDis->OnImageChange = [&](TObject*) { openThenClose(); };
    TTimer* timer = new TTimer(w.get());
    timer->SetInterval(1);
    timer->SetEnabled(!late);
    timer->OnTimer = [&](TObject*) { openThenClose(); };
    // A dialog that opens anyway is recorded and cancelled.
    Integer dialogs = 0;
    TTimer* watch = new TTimer(w.get());
    watch->SetInterval(5);
    watch->OnTimer = [&](TObject*) {
      for (Integer i = 0; i < Screen->FormCount(); ++i)
        if (TCustomForm* f = Screen->Forms(i); f != w.get() && f->Visible() && f->ModalResult() == mrNone) {
          ++dialogs;
          f->SetModalResult(mrCancel);
        }
    };
    for (Integer i = 0; i < 40 && !asked; ++i) {
      w->BtnTop->Click();
      w->BtnBottom->Click();
    }
    ASSERT_TRUE(asked);
    zvtest::PumpUntil([&] { return dialogs > 0; }, 300);
    timer->SetEnabled(false);
    watch->SetEnabled(false);
    w->RadudizDis->OnImageChange = nullptr;
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(w->Visible());
    EXPECT_TRUE(w->Closing());
    EXPECT_FALSE(w->Composing());
  }
}

// The language menu's languages: captions are trimmed before the padding, a missing file
// changes nothing and keeps the messages, language 7 does nothing.
// The save dialog's sixteen filters, each text with the patterns inside its parentheses.
TEST(OmbrixWindow, TheSaveFiltersPairEachTextWithItsPatterns) {
  const std::string f = SaveDialogFilter();
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t p; (p = f.find('|', start)) != std::string::npos; start = p + 1) parts.push_back(f.substr(start, p - start));
  parts.push_back(f.substr(start));
  ASSERT_EQ(parts.size(), 32u);
  EXPECT_EQ(parts[0], "TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)");
  EXPECT_EQ(parts[13], "*.png");
  EXPECT_EQ(parts[30], "Photoshop PSD (*.psd)");
  for (size_t i = 0; i < parts.size(); i += 2) {
    const size_t open = parts[i].rfind('('), close = parts[i].rfind(')');
    ASSERT_NE(open, std::string::npos) << parts[i];
    EXPECT_EQ(parts[i].substr(open + 1, close - open - 1), parts[i + 1]);
    // Each pattern's extension names the filter's own format index.
    EXPECT_EQ(FormatIndexFromFileName("x" + parts[i + 1].substr(1, parts[i + 1].find(';') - 1)), Integer(i / 2 + 1))
        << parts[i + 1];
  }
}

// A file that does not open shows the message the language gives, then the file and why.
TEST(OmbrixWindow, AFailedOpenShowsTheFileAndTheReasonAfterTheMessage) {
  InstallOmbrix();  // the codecs, as the window installs them
  const std::string folder = MakeProgramFolder("failed-open");
  std::filesystem::create_directory(folder + "pictures.jpg");
  WriteBytes(folder + "junk.png", std::string(64, 'Z'));
  WriteBytes(folder + "junk.dat", std::string(64, 'Z'));
  WriteBytes(folder + "cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
  const struct {
    const char* Name;
    const char* Reason;
  } cases[] = {
      {"junk.png", "Not a PNG file"},
      {"junk.dat", "its content matches no known format"},
      {"cut.jpg", "JPEG"},
      {"missing.jpg", "Cannot open file"},
      {"pictures.jpg", "Cannot open file"},
  };
  const std::string saved = Ms_OpenError;
  Ms_OpenError = "Can not open file";
  for (const auto& c : cases) {
    const std::string name = folder + c.Name;
    SCOPED_TRACE(name);
    TRadudizView view(nullptr);
    EXPECT_FALSE(LoadSourceImage(&view, name));
    const std::string text = OpenFailureText(name, view.GetIOComponent()->LastError());
    EXPECT_EQ(text.rfind("Can not open file\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"" + name + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(c.Reason, text.find(name) + name.size()), std::string::npos) << text;
  }
  Ms_OpenError = saved;
  std::filesystem::remove_all(folder);
}

TEST(OmbrixWindow, LanguagesApplyFromTheMenuWithoutWideningTheCaptions) {
  const std::string folder = MakeProgramFolder("languages");
  auto w = MakeWindow(folder);
  w->ApplyLanguage(0);
  w->ApplyLanguage(0);
  EXPECT_EQ(w->M_Files->Caption(), "  &File  ");
  EXPECT_EQ(w->BtnOpen->Caption(), "&Open");
  EXPECT_EQ(w->Caption(), "Ombrix Image 2.4.1.0 Free version");
  EXPECT_EQ(w->Font()->Name(), "Tahoma");
  EXPECT_EQ(ResolvedFontFamily(*w->Font()), "DejaVu Sans");
  EXPECT_TRUE(w->M_English->Checked());
  EXPECT_EQ(Ms_Error, "Error");
  w->M_German->Click();  // no German file ships: nothing but the title, font and check change
  EXPECT_TRUE(w->M_German->Checked());
  EXPECT_FALSE(w->M_English->Checked());
  EXPECT_EQ(w->BtnOpen->Caption(), "&Open");
  EXPECT_EQ(Ms_Error, "Error");
  EXPECT_EQ(w->Tag(), 1);
  w->ApplyLanguage(7);
  EXPECT_EQ(w->Tag(), 1);
}

// Help opens the guide page shipped beside the program, in the language's version.
TEST(OmbrixWindow, HelpOpensTheShippedGuidePage) {
  const std::string folder = MakeProgramFolder("help");
  auto w = MakeWindow(folder);
  std::vector<std::string> opened;
  SetOpenURLRecorder([&](const std::string& a) {
    opened.push_back(a);
    return true;
  });
  w->BtnNewVer->Click();
  w->ApplyLanguage(0);
  w->BtnNewVer->Click();
  SetOpenURLRecorder(nullptr);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "file://" + folder + "Help/guide-zh.html");
  EXPECT_EQ(opened[1], "file://" + folder + "Help/guide.html");
  EXPECT_TRUE(std::filesystem::exists(folder + "Help/guide-zh.html"));
}

// When the guide cannot be shown (no browser for it, no opener at all, the file gone), a box
// names the guide's file so that the user can open it by hand; an opened guide shows none.
TEST(OmbrixWindow, HelpWithoutABrowserSaysWhereTheGuideIs) {
  const std::string folder = MakeProgramFolder("help-fails");
  auto w = MakeWindow(folder);
  const std::string guide = folder + "Help/guide-zh.html";
  std::vector<TMessageBoxRecord> boxes;
  SetMessageBoxRecorder([&](const TMessageBoxRecord& b) {
    boxes.push_back(b);
    return IDOK;
  });
  const struct {
    int Opener;  // xdg-open's status, -1: none installed
    bool Missing;
    const char* Why;
  } cases[] = {{0, false, nullptr},
               {3, false, "no program to open it"},
               {-1, false, "xdg-open is not installed"},
               {0, true, "the file is missing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Opener);
    boxes.clear();
    if (c.Missing) std::filesystem::rename(guide, guide + ".gone");
    {
      zvtest::TFakeOpener opener(c.Opener);
      w->BtnNewVer->Click();
      // The opener's end comes back through the message loop (a bounded wait: no box comes when it opened).
      zvtest::PumpUntil([&] { return !boxes.empty(); }, c.Why ? zvtest::kHangMs : 500);
    }
    if (c.Missing) std::filesystem::rename(guide + ".gone", guide);
    if (!c.Why) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find(guide), std::string::npos) << boxes[0].Text;
    EXPECT_NE(boxes[0].Text.find(c.Why), std::string::npos) << boxes[0].Text;
    // The reason, whose own words may end in a parenthesis, is not put in another one.
    EXPECT_EQ(boxes[0].Text.find("))"), std::string::npos) << boxes[0].Text;
    // The box's own words are the language's (Chinese here), the file on a line of its own.
    EXPECT_EQ(boxes[0].Text.rfind(FillInMessage(Ms_GuideError, {}).substr(0, 9), 0), 0u) << boxes[0].Text;
    EXPECT_NE(boxes[0].Text.find("\n" + guide), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(boxes[0].Caption, Ms_Error);
  }
  SetMessageBoxRecorder(nullptr);
}

// Every error box is titled with the language's word for an error: a file that does not open,
// an error that reaches the message loop, a guide that cannot be shown. The status bar's text
// while saving is the language's too.
TEST(OmbrixWindow, ErrorBoxesAreTitledAlikeAndTheTextsComeFromTheLanguage) {
  const std::string folder = MakeProgramFolder("titles");
  WriteBytes(folder + "junk.png", std::string(64, 'Z'));
  auto w = MakeWindow(folder);
  std::vector<TMessageBoxRecord> boxes;
  SetMessageBoxRecorder([&](const TMessageBoxRecord& b) {
    boxes.push_back(b);
    return IDOK;
  });
  const std::string error = "\xE9\x94\x99\xE8\xAF\xAF";  // "error" in Chinese
  for (Byte language : {Byte(6), Byte(0)}) {
    SCOPED_TRACE(int(language));
    w->ApplyLanguage(language);
    const std::string title = language == 6 ? error : "Error";
    boxes.clear();
    w->OpenFile(folder + "junk.png", 0);
    ShowApplicationError(w.get(), std::runtime_error("The disk is full"));
    {
      zvtest::TFakeOpener opener(3);
      w->BtnNewVer->Click();
      zvtest::PumpUntil([&] { return boxes.size() == 3; }, zvtest::kHangMs);
    }
    ASSERT_EQ(boxes.size(), 3u);
    for (const TMessageBoxRecord& b : boxes) EXPECT_EQ(b.Caption, title) << b.Text;
    EXPECT_EQ(boxes[1].Text, "The disk is full.");
    EXPECT_EQ(boxes[1].Flags, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(TFrmOmbrix::SavingText("/p/a.png", 42),
              language == 6 ? "\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xBF\x9D\xE5\xAD\x98\xE2\x80\x9C/p/a.png\xE2\x80\x9D... 42%"
                            : "Saving \"/p/a.png\"... 42%");
  }
  SetMessageBoxRecorder(nullptr);
}

}  // namespace zvt_ombrix_window_test
