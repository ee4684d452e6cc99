// Settings files of sections and "key=value" lines, as the platform's profile functions keep them.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysUtils.h"

class TStringList;

ZV_DECLARE_EXCEPTION(EIniFileException, Exception)

// An INI file. Section and key names compare without regard to case; keys and values are read
// with blanks around them removed and one pair of matching surrounding quotes taken off.
// Every change is written to the file at once (lines with CR LF, UTF-8 text), keeping the other
// lines, comments and the order as they were; a new section goes to the end of the file after an
// empty line. A missing file reads as empty and is created by the first write.
class TIniFile : public TObject {
 public:
  explicit TIniFile(const std::string& FileName);
  ~TIniFile() override;
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
  // Decimal or hexadecimal ("$1F", "0x1F"); Default when the text is no number.
  Integer ReadInteger(const std::string& Section, const std::string& Ident, Integer Default) const;
  // Any number other than 0 is true.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

  // Raise EIniFileException "Unable to write to <file>" when the file cannot be written, and
  // for a section, key or value with a line break (or a key with "="), which could not be read
  // back as written.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, Integer Value);
  // Writes "1" or "0".
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

  // The key names of a section, in file order.
  void ReadSection(const std::string& Section, TStringList* Strings) const;
  // The section names, in file order.
  void ReadSections(TStringList* Strings) const;
  // The "key=value" lines of a section.
  void ReadSectionValues(const std::string& Section, TStringList* Strings) const;
  void EraseSection(const std::string& Section);
  void DeleteKey(const std::string& Section, const std::string& Ident);
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  // True when the section has at least one key (as the class library answers).
  bool SectionExists(const std::string& Section) const;
  // Writes the file as it stands in memory.
  void UpdateFile();

 private:
  struct TData;
  void Load();
  void Save();
  std::string FFileName;
  std::unique_ptr<TData> FData;
};
