// The language files' messages and code pages.
#include "MLFunctions.h"
#include "UnitOmbrix.h"

std::string Ms_Error, Ms_OpenError, Ms_AppError;

Integer LanguageCodePage(Integer Language) { return Language == 6 ? 936 : 1252; }

void LoadLanguageMessages(const std::string& FileName, Integer CodePage) {
  const TLanguageFile file(FileName, CodePage);
  for (std::string* message : {&Ms_Error, &Ms_OpenError, &Ms_AppError}) {
    const char* key = message == &Ms_Error ? "Ms_Error" : message == &Ms_OpenError ? "Ms_OpenError" : "Ms_AppError";
    *message = ExpandLineBreaks(file.ReadString("Messages", key, *message));
  }
}
