// The settings file beside the program and the choice of the interface language.
#include "Canvas.h"
#include "IniFiles.h"
#include "KvBmpBtn.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvTrkBar.h"
#include "KvPanel.h"
#include "MLFunctions.h"
#include "Menus.h"
#include "SmMenuStylers.h"
#include "StdCtrls.h"
#include "StrUtils.h"
#include "UnitOmbrix.h"

namespace {

// Moves the window's settings between its controls and Options.ini, and switches the interface
// language. LoadOptions and SaveOptions must agree on every key and on how its value is converted,
// or a setting changes with each run. The form's Tag carries the language id between them: loading
// fills it, ApplyLanguage replaces it and saving writes it back. ApplyLanguage sets titles and
// fonts first, then hands the fonts to dialogs and menus, and last reads the language file.
constexpr const char* kOptions = "OPTIONS";
constexpr const char* kLanguage = "LANGUAGE";
constexpr const char* kOmbrixTitle = "Ombrix Image 2.4.1.0 Free version";

struct TLanguageDef {
  const char* File;
};
// The language files by id 0..6.
constexpr const char* kLanguageFiles[] = {"Languages/English.isl", "Languages/German.isl",  "Languages/Spanish.isl",
                                          "Languages/French.isl",  "Languages/Italian.isl", "Languages/Dutch.isl",
                                          "Languages/Chinese.isl"};
// ApplyLanguage indexes this array directly with the language id, so the count and order of
// entries must match the ids.
static_assert(std::size(kLanguageFiles) == 7);

}  // namespace

void TFrmOmbrix::LoadOptions() {
  const TIniFile ini(ProgramFolder + "Options.ini");
  switch (ini.ReadInteger(kOptions, "Pos", 4)) {
    case 1: BtnLeft->SetDown(true); break;
    case 2: BtnTop->SetDown(true); break;
    case 3: BtnRight->SetDown(true); break;
    case 4: BtnBottom->SetDown(true); break;
    // An unknown number presses no button, so the one already down stays down.
    default: break;
  }
  SpinEditSpc->SetValue(ini.ReadInteger(kOptions, "Dis", 0));
  // The file holds the complement of the bar's position: a stored 70 puts the bar at 30, and
  // SaveOptions writes 100 - 30 = 70 again. TranE works the same way, while TranB is stored as it
  // is.
  TrackBarSize->SetPosition(100 - ini.ReadInteger(kOptions, "Size", 100));
  TrackBarTranBegin->SetPosition(ini.ReadInteger(kOptions, "TranB", 0));
  TrackBarTranEnd->SetPosition(100 - ini.ReadInteger(kOptions, "TranE", 100));
  CheckBoxWave->SetChecked(ini.ReadBool(kOptions, "Wave", false));
  SpinEditZF->SetValue(ini.ReadInteger(kOptions, "Amplitude", 10));
  SpinEditBC->SetValue(ini.ReadInteger(kOptions, "WaveLength", 30));
  SpinEditXW->SetValue(ini.ReadInteger(kOptions, "Phase", 0));
  switch (ini.ReadInteger(kOptions, "Color", 0)) {
    case 1: RadioButtonH->SetChecked(true); break;
    case 2: RadioButtonBW->SetChecked(true); break;
    default: RadioButtonColor->SetChecked(true); break;
  }
  CheckBoxRemoveAlpa->SetChecked(ini.ReadBool(kOptions, "RemoveAlpa", false));
  PanelBkColor->SetColor(TColor(ini.ReadInteger(kOptions, "BkColor", 16777215)));
  // Without a stored language the Tag becomes -1, which is no index into the language files.
  SetTag(ini.ReadInteger(kLanguage, "Default", -1));
}

void TFrmOmbrix::SaveOptions() {
  TIniFile ini(ProgramFolder + "Options.ini");
  ini.WriteInteger(kOptions, "Pos", GetReflectionPosition());
  ini.WriteInteger(kOptions, "Dis", SpinEditSpc->AsInteger());
  ini.WriteInteger(kOptions, "Size", 100 - TrackBarSize->Position());
  ini.WriteInteger(kOptions, "TranB", TrackBarTranBegin->Position());
  ini.WriteInteger(kOptions, "TranE", 100 - TrackBarTranEnd->Position());
  ini.WriteBool(kOptions, "Wave", CheckBoxWave->Checked());
  ini.WriteInteger(kOptions, "Amplitude", SpinEditZF->AsInteger());
  ini.WriteInteger(kOptions, "WaveLength", SpinEditBC->AsInteger());
  ini.WriteInteger(kOptions, "Phase", SpinEditXW->AsInteger());
  ini.WriteInteger(kOptions, "Color", GetColorMode());
  ini.WriteBool(kOptions, "RemoveAlpa", CheckBoxRemoveAlpa->Checked());
  ini.WriteInteger(kOptions, "BkColor", Integer(PanelBkColor->Color()));
  ini.WriteInteger(kLanguage, "Default", Integer(Tag()));
}

void TFrmOmbrix::ApplyLanguage(Byte Language) {
  // Id 7 leaves everything as it is, Tag and CurrentLanguage included.
  if (Language == 7) return;
  std::string file;
  if (Language == 6) {
    Application->SetTitle("Vantrel V2.4.2.0");
    SetCaption("Vantrel V2.4.2.0");
    Font()->SetName("\xE5\xAE\x8B\xE4\xBD\x93");  // SimSun, in Chinese
    Font()->SetSize(9);
    for (TControl* c : std::initializer_list<TControl*>{Label6, Label7, Label10, Label12, Label14, CheckBoxWave}) {
      // Only bold is taken out of a copy of the style, so italic or underline set on these
      // controls survives.
      TFontStyles style = c->Font()->Style();
      style.Exclude(fsBold);
      c->Font()->SetStyle(style);
    }
    M_Language->SetVisible(false);
    file = kLanguageFiles[6];
  } else {
    Application->SetTitle(kOmbrixTitle);
    SetCaption(kOmbrixTitle);
    Font()->SetName("Tahoma");
    Font()->SetSize(8);
    TMenuItem* const items[] = {M_English, M_German, M_Spanish, M_French, M_Italian, M_Dutch};
    // Ids above 7 use the English file and menu item, so the array index stays within 0..5.
    const Byte id = Language <= 5 ? Language : 0;
    file = kLanguageFiles[id];
    items[id]->SetChecked(true);
  }
  // Dialogs and menu styler copy the form's font, so this has to follow the branches above that
  // choose its name and size.
  ApplyFontToDialogs(*Font());
  for (TFont* f : {SmMenuFantasyStyler1->Font(), SmMenuFantasyStyler1->SelectedItem()->Font(),
                   SmMenuFantasyStyler1->RootItem()->Font()}) {
    f->SetName(Font()->Name());
    f->SetSize(Font()->Size());
  }
  const Integer codePage = LanguageCodePage(Language);
  ApplyLanguageSection(this, TLanguageFile(ProgramFolder + file, codePage));
  // The messages are globals and not properties of a control, so they are read separately, with
  // the same file and code page.
  LoadLanguageMessages(ProgramFolder + file, codePage);
  // Trimmed first, so that applying a language again does not widen the captions.
  for (TMenuItem* m : {M_Files, M_Language}) m->SetCaption("  " + Trim(m->Caption()) + "  ");
  // SaveOptions writes this Tag, which is how the choice outlasts the run.
  SetTag(Language);
  CurrentLanguage = Language;
}
