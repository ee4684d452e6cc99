/*
 * Checks TIniFile against real files in the test temp directory, covering lookup, typed reads,
 * edits and errors. Each test prepares its file with TempIni, works through a TIniFile, and where
 * it writes, compares the raw bytes read by FileText, so line endings, comments and untouched
 * lines count too.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include "IniFiles.h"
#include "Lists.h"

namespace {
// Removes any leftover from an earlier run first; with create false the path is returned with no
// file behind it.
std::string TempIni(const char* name, const std::string& content = "", bool create = true) {
  std::string path = testing::TempDir() + "/" + name;
  std::remove(path.c_str());
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // path is returned.
  if (create) std::ofstream(path, std::ios::binary) << content;
  return path;
}
std::string FileText(const std::string& path) {
  // Binary mode keeps \r\n as it is, which the expected texts rely on.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
}  // namespace

TEST(IniFile, ReadsCaseInsensitivelyWithTrimAndQuotes) {
  std::string path = TempIni("read.ini",
                             "; comment\n[Options]\n  Width = 640 \nTitle=\"  spaced  \"\nHex=0x1F\nDollar=$10\n"
                             "Bad=12a\nFlag=2\nEmpty=\nnoequals\n[options]\nWidth=1\n[Other]\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("OPTIONS", "width", "x"), "640");
  EXPECT_EQ(ini.ReadString("Options", "Title", ""), "  spaced  ");
  EXPECT_EQ(ini.ReadString("Options", "Missing", "dflt"), "dflt");
  // A key that is present but empty gives the empty string; the default is for missing keys.
  EXPECT_EQ(ini.ReadString("Options", "Empty", "dflt"), "");
  // The later [options] section has Width=1, but the first matching section wins.
  EXPECT_EQ(ini.ReadInteger("Options", "Width", 0), 640);
  EXPECT_EQ(ini.ReadInteger("Options", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Options", "Dollar", 0), 16);
  // "12a" is not wholly a number, so the default comes back rather than 12.
  EXPECT_EQ(ini.ReadInteger("Options", "Bad", -5), -5);
  EXPECT_TRUE(ini.ReadBool("Options", "Flag", false));
  EXPECT_FALSE(ini.ReadBool("Options", "Empty", false));
  EXPECT_TRUE(ini.ReadBool("Options", "Missing", true));
  TStringList keys;
  ini.ReadSection("options", &keys);
  EXPECT_EQ(keys.CommaText(), "Width,Title,Hex,Dollar,Bad,Flag,Empty");
  ini.ReadSections(&keys);
  // Section names are listed as spelled in the file, including the repeated one and Other, which
  // has no keys.
  EXPECT_EQ(keys.CommaText(), "Options,options,Other");
  EXPECT_TRUE(ini.ValueExists("OPTIONS", "TITLE"));
  EXPECT_FALSE(ini.ValueExists("Options", "noequals"));
  EXPECT_TRUE(ini.SectionExists("Options"));
  EXPECT_FALSE(ini.SectionExists("Other"));  // no keys
  EXPECT_FALSE(ini.SectionExists("None"));
  ini.ReadSectionValues("Options", &keys);
  EXPECT_EQ(keys.Strings(0), "Width=640");
}

TEST(IniFile, WritesThroughKeepingTheRestOfTheFile) {
  std::string path = TempIni("write.ini", "; keep me\r\n[OPTIONS]\r\nWidth=1\r\nOther = x\r\n");
  {
    TIniFile ini(path);
    // The line is replaced in place and takes the caller's spelling, WIDTH, while the section
    // header keeps its own.
    ini.WriteInteger("options", "WIDTH", -20);
    ini.WriteBool("Options", "Alpha", true);
    ini.WriteString("LANGUAGE", "File", "Deutsch.lng");
  }
  EXPECT_EQ(FileText(path),
            "; keep me\r\n[OPTIONS]\r\nWIDTH=-20\r\nOther = x\r\nAlpha=1\r\n\r\n[LANGUAGE]\r\nFile=Deutsch.lng\r\n");
  TIniFile again(path);
  EXPECT_EQ(again.ReadInteger("Options", "Width", 0), -20);
  again.DeleteKey("options", "other");
  again.EraseSection("language");
  again.WriteBool("Options", "Alpha", false);
  // Erasing LANGUAGE leaves the blank line that was written before its header.
  EXPECT_EQ(FileText(path), "; keep me\r\n[OPTIONS]\r\nWIDTH=-20\r\nAlpha=0\r\n\r\n");
  again.UpdateFile();
  EXPECT_EQ(TIniFile(path).ReadString("OPTIONS", "alpha", ""), "0");
}

TEST(IniFile, MissingFileAndWriteErrors) {
  std::string path = TempIni("new.ini", "", false);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("A", "B", "d"), "d");
  ini.WriteString("A", "B", "c");
  EXPECT_EQ(FileText(path), "[A]\r\nB=c\r\n");
  // A value with a line break would read back as another key.
  EXPECT_THROW(ini.WriteString("A", "B", "1\r\nInjected=1"), EIniFileException);
  // An equals sign in the key would move the split between key and value when read back.
  EXPECT_THROW(ini.WriteString("A", "K=V", "1"), EIniFileException);
  EXPECT_FALSE(ini.ValueExists("A", "Injected"));
  // Construction with an unreachable path does not throw; the error comes with the first write.
  TIniFile bad("/nonexistent-dir/x.ini");
  try {
    bad.WriteString("A", "B", "c");
    FAIL();
  } catch (const EIniFileException& e) {
    EXPECT_STREQ(e.what(), "Unable to write to /nonexistent-dir/x.ini");
  }
}
