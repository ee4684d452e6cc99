// The language files' messages and code pages, and the tool's error boxes.
#include "MLFunctions.h"
#include "UnitOmbrix.h"

// Keeps the program's message texts as shared globals and shows errors with them.
// SetDefaultMessages has to run before LoadLanguageMessages, which hands each current text to the
// file lookup as the fallback for its key. When a second language is loaded without resetting the
// defaults, that fallback is whatever the previous load left.
std::string Ms_Error, Ms_OpenError, Ms_AppError, Ms_Saving, Ms_GuideError, Ms_SaveOptionsError, Ms_SaveAlphaError;

Integer LanguageCodePage(Integer Language) { return Language == 6 ? 936 : 1252; }

void SetDefaultMessages() {
  Ms_Error = "Error";
  Ms_OpenError = "Can not open file";
  Ms_AppError = "Application init error";
  Ms_Saving = "Saving \"%s\"...";
  Ms_GuideError = "The guide could not be opened: %s.\r\n\r\nOpen this file in a web browser:";
  Ms_SaveOptionsError =
      "The save options cannot hold this picture: %s.\r\n\r\nChoose other options with %s in the Save As dialog.";
  Ms_SaveAlphaError =
      "The save options cannot hold this picture: %s.\r\n\r\nChoose other options with %s in the Save As dialog, or "
      "tick Remove Alpha Channel on the Additional page.";
}

// Each value takes the place of the next %s in order. Inserted text is not searched again, so a
// file name that itself holds %s stays intact. Surplus values are dropped, and a surplus %s stays
// in the result.
std::string FillInMessage(const std::string& Template, std::initializer_list<std::string> Values) {
  std::string out;
  auto next = Values.begin();
  size_t from = 0;
  for (size_t at; next != Values.end() && (at = Template.find("%s", from)) != std::string::npos; ++next) {
    out += Template.substr(from, at - from) + *next;
    from = at + 2;
  }
  return out + Template.substr(from);
}

void LoadLanguageMessages(const std::string& FileName, Integer CodePage) {
  const TLanguageFile file(FileName, CodePage);
  const struct {
    std::string* Message;
    const char* Key;
  } messages[] = {{&Ms_Error, "Ms_Error"},   {&Ms_OpenError, "Ms_OpenError"},   {&Ms_AppError, "Ms_AppError"},
                  {&Ms_Saving, "Ms_Saving"}, {&Ms_GuideError, "Ms_GuideError"},
                  {&Ms_SaveOptionsError, "Ms_SaveOptionsError"}, {&Ms_SaveAlphaError, "Ms_SaveAlphaError"}};
  for (const auto& m : messages) *m.Message = ExpandLineBreaks(file.ReadString("Messages", m.Key, *m.Message));
}

void ShowErrorBox(HWND Owner, const std::string& Text, UINT Icon) {
  // The title needs a literal fallback because Ms_Error is empty until SetDefaultMessages has run.
  MessageBox(Owner, Text, Ms_Error.empty() ? std::string("Error") : Ms_Error, MB_OK | Icon);
}

void ShowApplicationError(TObject*, const std::exception& E) {
  std::string text = E.what();
  if (!text.empty() && text.back() != '.') text += '.';
  ShowErrorBox(0, text);
}
