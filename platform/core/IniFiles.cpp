#include "IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include "Classes.h"
#include "CompilerWarnings.h"
#include "Lists.h"
#include "StrUtils.h"

namespace {

constexpr off_t kMaxIniFileSize = 16 * 1024 * 1024;

struct TIniLine {
  std::string Raw;    // the line as it stands in the file
  bool IsKey = false;
  std::string Key;    // trimmed
  std::string Value;  // trimmed, quotes taken off
};

struct TIniSection {
  std::string Name;
  std::string Header;  // "[Name]" as written in the file
  std::vector<TIniLine> Lines;
};

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

TIniLine ParseLine(const std::string& raw) {
  TIniLine l;
  l.Raw = raw;
  std::string t = Trim(raw);
  if (t.empty() || t[0] == ';') return l;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return l;
  l.Key = TrimRight(t.substr(0, eq));
  if (l.Key.empty()) return l;
  l.IsKey = true;
  l.Value = Unquote(Trim(t.substr(eq + 1)));
  return l;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

ZV_GCC_WARNING_OFF("-Wsubobject-linkage")  // reported only in the unity build (CompilerWarnings.h)
struct TIniFile::TData {
  bool Bom = false;
  std::vector<TIniLine> Preamble;  // lines before the first section
  std::vector<TIniSection> Sections;

  const TIniSection* Find(const std::string& name) const {
    for (const auto& s : Sections)
      if (AnsiSameText(s.Name, name)) return &s;
    return nullptr;
  }
  TIniSection* Find(const std::string& name) {
    return const_cast<TIniSection*>(static_cast<const TData*>(this)->Find(name));
  }
  static const TIniLine* FindKey(const TIniSection* s, const std::string& key) {
    if (!s) return nullptr;
    for (const auto& l : s->Lines)
      if (l.IsKey && AnsiSameText(l.Key, key)) return &l;
    return nullptr;
  }
};
ZV_GCC_WARNING_ON

TIniFile::TIniFile(const std::string& FileName) : FFileName(FileName), FData(std::make_unique<TData>()) { Load(); }

TIniFile::~TIniFile() = default;

void TIniFile::Load() {
  TData d;
  std::string text;
  // Anything but a regular file (a pipe would wait for a writer) reads as no settings.
  int fd = OpenFileForReading(FFileName);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      // A settings file is small; refuse to swallow something else.
      if (st.st_size > kMaxIniFileSize) {
        ::close(fd);
        throw EIniFileException("Settings file " + FFileName + " is too large (" + std::to_string(st.st_size) +
                                " bytes, at most " + std::to_string(kMaxIniFileSize) + ")");
      }
      char buf[65536];
      while (text.size() <= static_cast<size_t>(kMaxIniFileSize)) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(fd);
  }
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    d.Bom = true;
    text.erase(0, 3);
  }
  TStringList lines;
  lines.SetText(text);
  TIniSection* cur = nullptr;
  for (Integer i = 0; i < lines.Count(); ++i) {
    const std::string& raw = lines.Strings(i);
    std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      d.Sections.push_back(TIniSection{name, raw, {}});
      cur = &d.Sections.back();
      continue;
    }
    (cur ? cur->Lines : d.Preamble).push_back(ParseLine(raw));
  }
  *FData = std::move(d);
}

void TIniFile::Save() {
  std::string out;
  if (FData->Bom) out = "\xEF\xBB\xBF";
  for (const auto& l : FData->Preamble) out += l.Raw + "\r\n";
  for (const auto& s : FData->Sections) {
    out += s.Header + "\r\n";
    for (const auto& l : s.Lines) out += l.Raw + "\r\n";
  }
  // Saved as every file by name is: beside it and renamed over it where nothing is lost, else where
  // it stands (a settings file stays writable in a folder the user may not write) with the old
  // settings kept to put back; never into a pipe or a device. A save that fails (a full disk, a
  // file-size limit) leaves the old settings whole.
  try {
    TReplacingFileStream f(FFileName);
    f.WriteBuffer(out.data(), Int64(out.size()));
    f.Commit();
  } catch (const Exception&) {
    throw EIniFileException("Unable to write to " + FFileName);
  }
}

void TIniFile::UpdateFile() { Save(); }

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const TIniLine* l = TData::FindKey(FData->Find(Section), Ident);
  return l ? l->Value : Default;
}

Integer TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, Integer Default) const {
  std::string s = ReadString(Section, Ident, "");
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, Default);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  // Such names or values would read back as other keys or sections.
  if (HasLineBreak(Section) || HasLineBreak(Ident) || HasLineBreak(Value) || Ident.find('=') != std::string::npos ||
      Trim(Ident).empty() || Section.find(']') != std::string::npos)
    throw EIniFileException("Unable to write to " + FFileName + ": the section, key or value cannot be stored");
  TIniSection* s = FData->Find(Section);
  if (!s) {
    // A new section goes to the end, separated from what is there by an empty line.
    bool hasContent = !FData->Sections.empty() || !FData->Preamble.empty();
    if (hasContent) {
      auto& last = FData->Sections.empty() ? FData->Preamble : FData->Sections.back().Lines;
      if (last.empty() ? !FData->Sections.empty() : !Trim(last.back().Raw).empty()) last.push_back(ParseLine(""));
    }
    FData->Sections.push_back(TIniSection{Section, "[" + Section + "]", {}});
    s = &FData->Sections.back();
  }
  TIniLine line = ParseLine(Ident + "=" + Value);
  bool replaced = false;
  for (auto& l : s->Lines) {
    if (l.IsKey && AnsiSameText(l.Key, Ident)) {
      l = line;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    // After the section's last key, before the empty lines that separate it from the next.
    size_t pos = s->Lines.size();
    while (pos > 0 && Trim(s->Lines[pos - 1].Raw).empty()) --pos;
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(pos), line);
  }
  Save();
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, Integer Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::ReadSection(const std::string& Section, TStringList* Strings) const {
  Strings->BeginUpdate();
  Strings->Clear();
  if (const TIniSection* s = FData->Find(Section))
    for (const auto& l : s->Lines)
      if (l.IsKey) Strings->Add(l.Key);
  Strings->EndUpdate();
}

void TIniFile::ReadSections(TStringList* Strings) const {
  Strings->BeginUpdate();
  Strings->Clear();
  for (const auto& s : FData->Sections) Strings->Add(s.Name);
  Strings->EndUpdate();
}

void TIniFile::ReadSectionValues(const std::string& Section, TStringList* Strings) const {
  Strings->BeginUpdate();
  Strings->Clear();
  if (const TIniSection* s = FData->Find(Section))
    for (const auto& l : s->Lines)
      if (l.IsKey) Strings->Add(l.Key + "=" + l.Value);
  Strings->EndUpdate();
}

void TIniFile::EraseSection(const std::string& Section) {
  bool changed = false;
  auto& secs = FData->Sections;
  for (size_t i = 0; i < secs.size();) {
    if (AnsiSameText(secs[i].Name, Section)) {
      secs.erase(secs.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    } else {
      ++i;
    }
  }
  if (changed) Save();
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  TIniSection* s = FData->Find(Section);
  if (!s) return;
  for (size_t i = 0; i < s->Lines.size(); ++i) {
    if (s->Lines[i].IsKey && AnsiSameText(s->Lines[i].Key, Ident)) {
      s->Lines.erase(s->Lines.begin() + static_cast<std::ptrdiff_t>(i));
      Save();
      return;
    }
  }
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  return TData::FindKey(FData->Find(Section), Ident) != nullptr;
}

bool TIniFile::SectionExists(const std::string& Section) const {
  const TIniSection* s = FData->Find(Section);
  if (!s) return false;
  for (const auto& l : s->Lines)
    if (l.IsKey) return true;
  return false;
}
