// Maker notes laid out as cameras write them (the directory first; values and previews after the
// directories, beyond the note's own bytes, as in a TIFF, or in them, as in a JPEG) through a tag
// edit and through a save: every value and the preview read back as before, by a walk of the
// note as its maker lays it out and, when installed, by exiftool.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include "Classes.h"
#include "tiff_test_support.h"
#include "tiffhandler_support.h"
#include "zvbinary.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmakernote.h"
#include "zvmarkers.h"
#include "zvtestcommand.h"
#include "zvtiff.h"
#include "zvtiffdir.h"
#include "zvtiffhandler.h"
#include "zvxBitmaps.h"

namespace zvt_makernote_move_test {

namespace {
using namespace tiffhandlertest;
using tifftest::TDir;

// How one maker lays out its note.
struct TKind {
  const char* Name;
  const char* Make;
  std::string Prefix;  // the bytes before the directory (signature, own header)
  Integer Base;        // -1: offsets count from the TIFF header; else from this byte of the note
  Integer Order;       // 0 the file's byte order, 1 little-endian, 2 big-endian
  bool Saved;          // a save keeps the note (the reader's table reads it); it leaves the others out
  Word PairStart = 0;  // the preview given by a start and a length entry
  Word PairLength = 0;
  Word PreviewBlob = 0;  // the preview as an out-of-line value of its own (a pair points at it too)
  // A directory that gives the preview: Nikon's preview directory (0x0011, a LONG) by 0x0201 and
  // 0x0202, Olympus's camera settings (0x2020, of the directory type) by 0x0101 and 0x0102.
  Word PreviewDirectory = 0;
  bool ScanDirectory = false;  // Nikon: an empty scan directory (0x0e10)
  size_t PreviewFill = 301;    // the preview's bytes between its markers
};

std::string Text(const char* S, size_t N) { return std::string(S, N); }

// The file's byte order decides where a kind's header names none.
std::vector<TKind> Kinds(bool BigEndian) {
  const std::string nikonHeader = BigEndian ? Text("MM\0\x2a\0\0\0\x08", 8) : Text("II\x2a\0\x08\0\0\0", 8);
  const std::string order = BigEndian ? "MM" : "II";
  return {
      {"older Olympus", "OLYMPUS OPTICAL CO.,LTD", Text("OLYMP\0\1\0", 8), -1, 0, false, 0, 0, 0, 0x2020},
      {"Nikon type 3 with preview and scan directories", "NIKON CORPORATION",
       Text("Nikon\0\2\x10\0\0", 10) + nikonHeader, 10, BigEndian ? 2 : 1, true, 0, 0, 0, 0x0011, true},
      {"Coolpix", "NIKON", Text("Nikon\0\1\0", 8), -1, 1, true},
      {"Casio", "CASIO COMPUTER CO.,LTD.", Text("QVC\0\0\0", 6), -1, 2, true, 0x0004, 0x0003, 0x2000},
      {"Pentax", "Asahi Optical Co.,Ltd", Text("AOC\0", 4) + order, -1, 0, false, 0x0004, 0x0003},
      {"Sigma", "SIGMA", Text("SIGMA\0\0\0\1\0", 10), -1, 0, false, 0x001a, 0x001b},
      {"Minolta", "Minolta Co., Ltd.", "", -1, 0, true, 0x0088, 0x0089},
      {"Sony", "SONY", Text("SONY DSC \0\0\0", 12), -1, 0, true},
      {"Coolpix without a header, with a preview directory", "NIKON", "", -1, 0, true, 0, 0, 0, 0x0011},
      {"newer Olympus", "OLYMPUS IMAGING CORP.", Text("OLYMPUS\0", 8) + order + Text("\3\0", 2), 0, 0, false, 0, 0, 0,
       0x2020},
  };
}

// The start and length entries of the kind's preview directory.
std::pair<Word, Word> DirectoryPair(const TKind& K) {
  return K.PreviewDirectory == 0x2020 ? std::pair<Word, Word>{0x0101, 0x0102} : std::pair<Word, Word>{0x0201, 0x0202};
}

const std::string kInside = "Camera type 4711";
const std::vector<DWord> kBeyondLongs = {7, 8, 9};
constexpr DWord kRationalNum = 11126, kRationalDen = 1000;
constexpr Word kShort = 42;
std::vector<Byte> Preview(const TKind& K) {
  std::vector<Byte> p = {0xFF, 0xD8};
  for (size_t k = 0; k < K.PreviewFill; ++k) p.push_back(Byte(k * 7 + 3));
  p.insert(p.end(), {0xFF, 0xD9});
  return p;
}

// What a walk of the note reads: a text inside the note, three LONGs and a RATIONAL beyond it, a
// SHORT in its entry, the preview (where every place that gives it gives the same) and whether the
// scan directory reads as an empty one.
struct TNoteRead {
  std::string Inside;
  std::vector<DWord> Longs;
  DWord Num = 0, Den = 0;
  Word Short = 0;
  std::vector<Byte> Preview;
  bool Scan = false;
  bool operator==(const TNoteRead&) const = default;
};

void PrintTo(const TNoteRead& R, std::ostream* Os) {
  *Os << "\"" << R.Inside << "\", " << R.Longs.size() << " longs";
  for (DWord v : R.Longs) *Os << " " << v;
  *Os << ", " << R.Num << "/" << R.Den << ", short " << R.Short << ", preview of " << R.Preview.size() << " bytes"
      << (R.Scan ? ", a scan directory" : "");
}

bool HasPreview(const TKind& K) { return K.PairStart || K.PreviewBlob || K.PreviewDirectory; }

TNoteRead Expected(const TKind& K) {
  return {kInside,        kBeyondLongs, kRationalNum,
          kRationalDen,   kShort,       HasPreview(K) ? Preview(K) : std::vector<Byte>(),
          K.ScanDirectory};
}

struct TPut {
  bool Big;
  void operator()(std::vector<Byte>& B, UInt64 V, Integer Size) const {
    for (Integer k = 0; k < Size; ++k) B.push_back(Byte(V >> (8 * (Big ? Size - 1 - k : k))));
  }
  void At(std::vector<Byte>& B, size_t Pos, UInt64 V) const {
    std::vector<Byte> v;
    (*this)(v, V, 4);
    std::copy(v.begin(), v.end(), B.begin() + Int64(Pos));
  }
};

bool NoteBig(const TKind& K, bool FileBig) { return K.Order == 0 ? FileBig : K.Order == 2; }

// The note's entries: tag, type, count, and the value (inline) or where its data goes.
enum TWhere { kInline, kInNote, kAfter };
struct TEntryPlan {
  Word Tag, Type;
  DWord Count;
  TWhere Where;
  std::vector<Byte> Data;  // in the note's byte order; inline values padded to 4
};

std::vector<TEntryPlan> Plan(const TKind& K, bool Big) {
  const TPut put{Big};
  std::vector<TEntryPlan> p;
  p.push_back({0x0e01, 2, DWord(kInside.size() + 1), kInNote, {}});
  p.back().Data.assign(kInside.begin(), kInside.end());
  p.back().Data.push_back(0);
  p.push_back({0x0e02, 4, 3, kAfter, {}});
  for (DWord v : kBeyondLongs) put(p.back().Data, v, 4);
  p.push_back({0x0e03, 5, 1, kAfter, {}});
  put(p.back().Data, kRationalNum, 4), put(p.back().Data, kRationalDen, 4);
  p.push_back({0x0e04, 3, 1, kInline, {}});
  put(p.back().Data, kShort, 2), put(p.back().Data, 0, 2);
  if (K.PreviewBlob) p.push_back({K.PreviewBlob, 7, DWord(Preview(K).size()), kAfter, Preview(K)});
  if (K.PairStart) {
    // Its value: where the preview went (set once the blob, when there is one, has a place).
    if (K.PreviewBlob) p.push_back({K.PairStart, 4, 1, kInline, {0, 0, 0, 0}});
    else p.push_back({K.PairStart, 4, 1, kAfter, Preview(K)});
    p.push_back({K.PairLength, 4, 1, kInline, {}});
    put(p.back().Data, Preview(K).size(), 4);
  }
  // The directories, made where they are placed.
  if (K.PreviewDirectory) p.push_back({K.PreviewDirectory, Word(K.PreviewDirectory == 0x2020 ? 13 : 4), 1, kAfter, {}});
  if (K.ScanDirectory) p.push_back({0x0e10, 4, 1, kAfter, {}});
  std::sort(p.begin(), p.end(), [](const TEntryPlan& A, const TEntryPlan& B) { return A.Tag < B.Tag; });
  return p;
}

// A camera's TIFF whose EXIF directory holds a note of the kind: its directory and the inside text
// in the note's bytes; the other values, the directories and the preview after the structure's
// directories, where cameras put them in a TIFF, or (InNote) in the note's bytes as well, as a
// camera's JPEG holds them.
std::vector<Byte> CameraTiff(const TKind& K, bool FileBig, bool InNote = false) {
  const bool big = NoteBig(K, FileBig);
  const TPut put{big};
  const std::vector<TEntryPlan> plan = Plan(K, big);
  const size_t dir = K.Prefix.size(), n = plan.size();
  std::vector<Byte> note(K.Prefix.begin(), K.Prefix.end());
  put(note, n, 2);
  for (const TEntryPlan& e : plan) {
    put(note, e.Tag, 2), put(note, e.Type, 2), put(note, e.Count, 4);
    std::vector<Byte> field = e.Where == kInline ? e.Data : std::vector<Byte>();
    field.resize(4, 0);
    note.insert(note.end(), field.begin(), field.end());
  }
  put(note, 0, 4);
  // A place in the note or in the file; the offsets to set once the note's place is known.
  struct TPlace {
    size_t At;
    bool InNote;
  };
  std::vector<std::pair<TPlace, TPlace>> offsets;  // where the offset stands, where it points
  TPlace blob{0, false};
  auto append = [](std::vector<Byte>& B, const std::vector<Byte>& Bytes) {
    if (B.size() % 2) B.push_back(0);
    B.insert(B.end(), Bytes.begin(), Bytes.end());
    return B.size() - Bytes.size();
  };
  // What entry I points at, into B: its data, or a directory (the preview's, its image after it;
  // the scan directory, empty).
  auto place = [&](std::vector<Byte>& B, bool Note, size_t I) {
    const TEntryPlan& e = plan[I];
    size_t at;
    if (e.Tag == K.PreviewDirectory) {
      const auto [start, length] = DirectoryPair(K);
      std::vector<Byte> t;
      put(t, 3, 2);
      const std::tuple<Word, Word, UInt64> first = start == 0x0101
                                                       ? std::tuple<Word, Word, UInt64>{0x0100, 4, 1}
                                                       : std::tuple<Word, Word, UInt64>{0x0103, 3, 6 << (big ? 16 : 0)};
      for (auto [tag, type, value] : {first, {start, 4, 0}, {length, 4, Preview(K).size()}})
        put(t, tag, 2), put(t, type, 2), put(t, 1, 4), put(t, value, 4);
      put(t, 0, 4);
      at = append(B, t);
      offsets.push_back({{at + 2 + 12 + 8, Note}, {append(B, Preview(K)), Note}});
    } else {
      at = append(B, e.Tag == 0x0e10 ? std::vector<Byte>(6, 0) : e.Data);
    }
    if (e.Tag == K.PreviewBlob) blob = {at, Note};
    offsets.push_back({{dir + 2 + 12 * I + 8, true}, {at, Note}});
  };
  // The values first, the directories and the preview after them.
  auto late = [&](const TEntryPlan& E) {
    return E.Tag == K.PreviewDirectory || E.Tag == 0x0e10 || (E.Tag == K.PairStart && !K.PreviewBlob);
  };
  for (bool last : {false, true})
    for (size_t i = 0; i < n; ++i)
      if (late(plan[i]) == last && (plan[i].Where == kInNote || (InNote && plan[i].Where == kAfter)))
        place(note, true, i);
  size_t at = 0;
  std::vector<Byte> file = CameraFile(K.Make, "Model 1", note, FileBig, at);
  for (bool last : {false, true})
    for (size_t i = 0; i < n; ++i)
      if (late(plan[i]) == last && !InNote && plan[i].Where == kAfter) place(file, false, i);
  for (size_t i = 0; i < n; ++i)
    if (K.PreviewBlob && plan[i].Tag == K.PairStart) offsets.push_back({{dir + 2 + 12 * i + 8, true}, blob});
  const size_t base = K.Base < 0 ? 0 : at + size_t(K.Base);
  auto inFile = [&](TPlace P) { return P.At + (P.InNote ? at : 0); };
  for (const auto& [field, target] : offsets) put.At(file, inFile(field), inFile(target) - base);
  return file;
}

// The TIFF structure of a file: a JPEG's EXIF segment's, or the file's own.
std::vector<Byte> TiffOf(const std::vector<Byte>& File) {
  if (File.size() < 2 || File[0] != 0xFF) return File;
  static constexpr Byte kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  const auto exif = std::search(File.begin(), File.end(), std::begin(kExif), std::end(kExif));
  return std::vector<Byte>(exif == File.end() ? File.end() : exif + 6, File.end());
}

// The note's values in Saved (a TIFF or a JPEG) as its maker's layout says to read them, in the
// byte order the camera wrote it in (SourceBig: its file's): a walk of its own.
TNoteRead ReadNote(const std::vector<Byte>& Saved, const TKind& K, bool SourceBig) {
  const std::vector<Byte> file = TiffOf(Saved);
  const bool big = NoteBig(K, SourceBig);
  size_t at = 0, length = 0;
  if (!FindMakerNote(file, at, length)) return {};
  const size_t base = K.Base < 0 ? 0 : at + size_t(K.Base);
  auto bytes = [&](size_t Offset, size_t Count) {
    const size_t from = base + Offset;
    if (from > file.size() || Count > file.size() - from) return std::vector<Byte>();
    return std::vector<Byte>(file.begin() + Int64(from), file.begin() + Int64(from + Count));
  };
  // Tag -> (count, value field) of a directory at a position of the file.
  auto entries = [&](size_t Dir) {
    std::map<Word, std::pair<DWord, DWord>> e;
    if (Dir + 2 > file.size()) return e;
    const size_t n = ZVLoad16(file.data() + Dir, big);
    for (size_t i = 0; i < n && Dir + 2 + 12 * (i + 1) <= file.size(); ++i) {
      const Byte* p = file.data() + Dir + 2 + 12 * i;
      e[ZVLoad16(p, big)] = {ZVLoad32(p + 4, big), ZVLoad32(p + 8, big)};
    }
    return e;
  };
  auto top = entries(at + K.Prefix.size());
  TNoteRead r;
  const std::vector<Byte> inside = bytes(top[0x0e01].second, top[0x0e01].first);
  if (!inside.empty()) r.Inside.assign(inside.begin(), inside.end() - 1);
  const std::vector<Byte> longs = bytes(top[0x0e02].second, 12), rational = bytes(top[0x0e03].second, 8);
  for (size_t k = 0; k < longs.size(); k += 4) r.Longs.push_back(ZVLoad32(longs.data() + k, big));
  if (rational.size() == 8) r.Num = ZVLoad32(rational.data(), big), r.Den = ZVLoad32(rational.data() + 4, big);
  Byte s[4];
  ZVStore32(s, top[0x0e04].second, big);
  r.Short = ZVLoad16(s, big);
  std::vector<std::vector<Byte>> previews;
  if (K.PreviewBlob) previews.push_back(bytes(top[K.PreviewBlob].second, top[K.PreviewBlob].first));
  if (K.PairStart) previews.push_back(bytes(top[K.PairStart].second, top[K.PairLength].second));
  if (K.PreviewDirectory) {
    const auto [start, length] = DirectoryPair(K);
    auto pd = entries(base + top[K.PreviewDirectory].second);
    previews.push_back(bytes(pd[start].second, pd[length].second));
  }
  if (!previews.empty() && std::count(previews.begin(), previews.end(), previews[0]) == Int64(previews.size()))
    r.Preview = previews[0];
  r.Scan = top.count(0x0e10) && bytes(top[0x0e10].second, 6) == std::vector<Byte>(6, 0);
  return r;
}

std::string TempPath(const std::string& Name) { return tifftest::TempPath(Name); }

// exiftool's account of each file's maker note, with its warnings: every tag (unknown ones too)
// but the positions of data, which a rewrite moves. One run for all the files.
std::vector<std::string> ExiftoolNotes(const std::vector<std::vector<Byte>>& Files, const std::string& Options = "") {
  std::string paths;
  for (size_t i = 0; i < Files.size(); ++i) {
    const std::string path = TempPath("camera-note-" + std::to_string(i) + ".tif");
    WriteFile(path, Files[i]);
    paths += " '" + path + "'";
  }
  const std::string out = zvtest::CommandOutput(
      "exiftool -a -u -G1 -s -e -MakerNotes:all -Warning " + Options + paths +
      " 2>&1 | grep -v '^\\[[^]]*\\] *[A-Za-z]*\\(Offsets*\\|Start\\|IFD\\) *:\\| image files read$'");
  std::vector<std::string> each;
  size_t at = out.find("========");
  while (at != std::string::npos && each.size() < Files.size()) {
    const size_t next = out.find("========", at + 8);
    const size_t body = out.find('\n', at);
    each.push_back(out.substr(body == std::string::npos ? out.size() : body + 1,
                              (next == std::string::npos ? out.size() : next) - std::min(out.size(), body + 1)));
    at = next;
  }
  if (Files.size() == 1) each.assign(1, out);
  each.resize(Files.size());
  for (size_t i = 0; i < Files.size(); ++i) std::remove(TempPath("camera-note-" + std::to_string(i) + ".tif").c_str());
  return each;
}

}  // namespace

// Each kind in both byte orders, with each edit: every value of the note, those beyond its bytes
// and the preview among them, reads back as before; exiftool sees the same note and no fault.
TEST(MakerNoteMove, AnEditedCameraNoteKeepsWhatItPointsAtBeyondItsBytes) {
  Integer edit = 0;
  std::vector<std::vector<Byte>> files;
  std::vector<std::string> names;
  for (bool fileBig : {false, true}) {
    for (const TKind& kind : Kinds(fileBig)) {
      const auto& [editName, editTag] = TagEdits()[size_t(edit++ % 3)];
      names.push_back(std::string(kind.Name) + (fileBig ? ", MM" : ", II") + ", edit of tag " + editName);
      SCOPED_TRACE(names.back());
      const std::vector<Byte> file = CameraTiff(kind, fileBig);
      ASSERT_EQ(ReadNote(file, kind, fileBig), Expected(kind));
      const std::vector<Byte> edited = Rewrite(file, -1, editTag);
      EXPECT_EQ(ReadNote(edited, kind, fileBig), Expected(kind));
      files.push_back(file);
      files.push_back(edited);
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our walk alone read the notes";
  const std::vector<std::string> accounts = ExiftoolNotes(files);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(accounts[2 * i].find("Warning"), std::string::npos) << accounts[2 * i];
    EXPECT_NE(accounts[2 * i].find("11.126"), std::string::npos) << accounts[2 * i];
    EXPECT_EQ(accounts[2 * i + 1], accounts[2 * i]);
  }
}

}  // namespace zvt_makernote_move_test

namespace zvt_makernote_move_test {

namespace {
enum TSaveAs { kJpeg, kTiff };

std::vector<Byte> Save(TReadBack& L, TSaveAs As) {
  TMemoryStream out;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  if (As == kJpeg) {
    // As the input/output component saves a JPEG: the EXIF segment built from the params.
    const std::vector<Byte> exif = BuildExifBlock(&L.P, true);
    L.P.JPEG_MarkerList->DeleteMarkersOfType(JPEG_APP1);
    L.P.JPEG_MarkerList->AddMarker(JPEG_APP1, exif.data(), Integer(exif.size()));
    WriteJPEGStream(&out, L.B, &L.P, progress);
  } else WriteTIFFStream(&out, false, &L.B, progress, &L.P);
  EXPECT_FALSE(abort);
  return StreamBytes(out);
}

// A saved file as our reader reads it.
std::unique_ptr<TReadBack> Reread(const std::vector<Byte>& File, TSaveAs As) {
  if (As == kTiff) return ReadWithOurReader(File);
  auto r = std::make_unique<TReadBack>();
  TMemoryStream m;
  LoadBytes(m, File);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  ReadJPEGStream(&m, nullptr, &r->B, &r->P, progress, TZVJPEGReadOptions{});
  r->Aborted = abort;
  return r;
}
}  // namespace

namespace {
// A Canon note (its directory at its start, offsets from the TIFF header) whose footer names the
// place it was written at, 256 bytes after where a program later put it without its offsets (as
// the offset schema, 0xEA1D, of its EXIF directory says): the values lie where the offsets say,
// displaced by that difference.
std::vector<Byte> DisplacedCanonTiff(bool Big) {
  const TPut put{Big};
  const std::string type = "Canon PowerShot A85", owner = "Ombrix Tester";
  std::vector<Byte> note;
  put(note, 3, 2);
  note.resize(2 + 36 + 4, 0);
  const size_t typeAt = note.size();
  note.insert(note.end(), type.begin(), type.end());
  note.resize(note.size() + 2 - note.size() % 2, 0);
  const size_t ownerAt = note.size();
  note.insert(note.end(), owner.begin(), owner.end());
  note.resize(note.size() + 2 - note.size() % 2, 0);
  note.insert(note.end(), {Byte(Big ? 'M' : 'I'), Byte(Big ? 'M' : 'I'), Byte(Big ? 0 : 42), Byte(Big ? 42 : 0)});
  note.resize(note.size() + 4, 0);
  size_t at = 0;
  std::vector<Byte> file =
      CameraFile("Canon", type, note, Big, at, [](TDir& Exif) { Exif.Add(0xea1d, 9, {DWord(-256)}); });
  const size_t written = at + 256;
  size_t e = at + 2;
  for (auto [tag, type_, count, value] : {std::tuple{6, 2, type.size() + 1, written + typeAt},
                                          {9, 2, owner.size() + 1, written + ownerAt}, {12, 4, size_t(1), size_t(4711)}}) {
    std::vector<Byte> raw;
    put(raw, UInt64(tag), 2), put(raw, UInt64(type_), 2), put(raw, count, 4), put(raw, value, 4);
    std::copy(raw.begin(), raw.end(), file.begin() + Int64(e));
    e += 12;
  }
  put.At(file, at + note.size() - 4, written);
  return file;
}

// The note's two texts and number in Saved (a TIFF or a JPEG; the note in byte order Big), read
// where a footer, if it has one, says the note was written.
std::tuple<std::string, std::string, DWord> DisplacedValues(const std::vector<Byte>& Saved, bool Big) {
  const std::vector<Byte> file = TiffOf(Saved);
  size_t at = 0, length = 0;
  if (!FindMakerNote(file, at, length) || length < 8) return {};
  const Byte* footer = file.data() + at + length - 8;
  const bool displaced = std::memcmp(footer, Big ? "MM\0\x2a" : "II\x2a\0", 4) == 0;
  const Int64 shift = displaced ? Int64(at) - Int64(ZVLoad32(footer + 4, Big)) : 0;
  auto text = [&](Integer Entry) {
    const Byte* p = file.data() + at + 2 + 12 * Entry;
    const Int64 from = Int64(ZVLoad32(p + 8, Big)) + shift, count = ZVLoad32(p + 4, Big);
    if (from < 0 || from + count > Int64(file.size()) || count == 0) return std::string("(outside the file)");
    return std::string(reinterpret_cast<const char*>(file.data() + from), size_t(count - 1));
  };
  return {text(0), text(1), ZVLoad32(file.data() + at + 2 + 24 + 8, Big)};
}
}  // namespace

// An edit keeps the displacement the note had (its footer moves with its offsets); a save as JPEG
// or TIFF writes the values where its offsets then say, with no displacement, or leaves the note
// out: never values taken from other bytes.
TEST(MakerNoteMove, ANoteThatAProgramDisplacedKeepsItsValuesThroughAnEditAndASave) {
  std::vector<std::vector<Byte>> files;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    const std::vector<Byte> file = DisplacedCanonTiff(big);
    const auto want = std::tuple(std::string("Canon PowerShot A85"), std::string("Ombrix Tester"), DWord(4711));
    ASSERT_EQ(DisplacedValues(file, big), want);
    files.push_back(file);
    files.push_back(Rewrite(file, -1, TagEdits()[0].second));
    EXPECT_EQ(DisplacedValues(files.back(), big), want) << "edited";
    auto loaded = ReadWithOurReader(file);
    EXPECT_EQ(loaded->P.EXIF_MakerNote->NoteReader.ReadString(9, true), "Ombrix Tester");
    for (TSaveAs as : {kJpeg, kTiff}) {
      files.push_back(Save(*loaded, as));
      EXPECT_EQ(DisplacedValues(files.back(), big), want) << (as == kJpeg ? "JPEG" : "TIFF");
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our walk alone read the notes";
  const std::vector<std::string> accounts = ExiftoolNotes(files);
  for (size_t i = 0; i < files.size(); i += 4) {
    EXPECT_NE(accounts[i].find("Ombrix Tester"), std::string::npos) << accounts[i];
    EXPECT_EQ(accounts[i + 1], accounts[i]);
    // exiftool finds the saved notes where their offsets say: it no longer moves their base.
    const std::string adjusted =
        "[ExifTool]      Warning                         : [minor] Adjusted MakerNotes base by -256\n";
    std::string undisplaced = accounts[i];
    ASSERT_NE(undisplaced.find(adjusted), std::string::npos) << undisplaced;
    undisplaced.erase(undisplaced.find(adjusted), adjusted.size());
    for (size_t k = 2; k < 4; ++k) EXPECT_EQ(accounts[i + k], undisplaced) << k;
  }
}

namespace {
// A Canon note in big-endian order, its values inside its bytes, in a file of either order (a
// little-endian file holds it as a program that rewrote the file around it leaves it). Two of its
// values are bytes that readers take as 16-bit numbers in the note's order: the focal-length
// record in its entry (type 0x3031, length 50) and the panorama record after the directory
// (frame 2, direction 1); a text and three SHORTs are typed.
std::vector<Byte> BigEndianCanonTiff(bool FileBig) {
  const TPut put{true};
  const std::string type = "Canon PowerShot A85";
  const std::vector<Byte> panorama = {0, 1, 0, 0, 0, 2, 0, 0xa0, 0, 0, 0, 1};
  std::vector<Byte> note;
  put(note, 4, 2);
  note.resize(2 + 48 + 4, 0);
  const size_t panoramaAt = note.size();
  note.insert(note.end(), panorama.begin(), panorama.end());
  const size_t typeAt = note.size();
  note.insert(note.end(), type.begin(), type.end());
  note.resize(note.size() + 2 - note.size() % 2, 0);
  const size_t shortsAt = note.size();
  for (Word v : {Word(7), Word(0x0102), Word(0xfffe)}) put(note, v, 2);
  size_t at = 0;
  std::vector<Byte> file = CameraFile("Canon", type, note, FileBig, at);
  size_t e = at + 2;
  for (auto [tag, type_, count, value] : {std::tuple{0x0002, 7, size_t(4), size_t(0x30310032)},
                                          {0x0005, 7, panorama.size(), at + panoramaAt},
                                          {0x0006, 2, type.size() + 1, at + typeAt}, {0x0e05, 3, size_t(3), at + shortsAt}}) {
    std::vector<Byte> raw;
    put(raw, UInt64(tag), 2), put(raw, UInt64(type_), 2), put(raw, count, 4), put(raw, value, 4);
    std::copy(raw.begin(), raw.end(), file.begin() + Int64(e));
    e += 12;
  }
  return file;
}
}  // namespace

// Saved as JPEG or TIFF (both write a little-endian structure), the note keeps its own byte order
// and bytes: its byte records read the same numbers, in exiftool and in our reader, as its typed
// values do.
TEST(MakerNoteMove, ABigEndianNotesByteValuesReadAsBeforeAfterASave) {
  std::vector<std::vector<Byte>> files;
  for (bool fileBig : {true, false}) {
    for (TSaveAs as : {kJpeg, kTiff}) {
      SCOPED_TRACE(std::string(fileBig ? "MM file, " : "II file, ") + (as == kJpeg ? "JPEG" : "TIFF"));
      const std::vector<Byte> file = BigEndianCanonTiff(fileBig);
      auto loaded = ReadWithOurReader(file);
      EXPECT_EQ(loaded->P.EXIF_MakerNote->NoteReader.ReadString(0x0006, true), "Canon PowerShot A85");
      files.push_back(file);
      files.push_back(Save(*loaded, as));
      auto back = Reread(files.back(), as);
      TZVTIFFIFDReader& note = back->P.EXIF_MakerNote->NoteReader;
      EXPECT_FALSE(note.IntelByteOrder);
      EXPECT_EQ(note.ReadString(0x0002, false), std::string("01\0\x32", 4));
      EXPECT_EQ(note.ReadString(0x0005, false), std::string("\0\1\0\0\0\2\0\xa0\0\0\0\1", 12));
      EXPECT_EQ(note.ReadString(0x0006, true), "Canon PowerShot A85");
      EXPECT_EQ(note.ReadInt64Array(0x0e05), (std::vector<Int64>{7, 0x0102, 0xfffe}));
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our reader alone read the notes";
  const std::vector<std::string> accounts = ExiftoolNotes(files);
  for (size_t i = 0; i < files.size(); i += 2) {
    EXPECT_NE(accounts[i].find("FocalType                       : Unknown (12337)"), std::string::npos) << accounts[i];
    EXPECT_NE(accounts[i].find("PanoramaDirection               : Right to Left"), std::string::npos) << accounts[i];
    EXPECT_EQ(accounts[i + 1], accounts[i]);
  }
}

namespace {
// The preview a Nikon note's preview directory names, read from the note's own bytes: what a save
// wrote must hold the directory and its image.
std::vector<Byte> NikonPreviewInNote(const std::vector<Byte>& Note) {
  if (Note.size() < 18) return {};
  const bool big = Note[10] == 'M';
  const size_t base = 10;
  auto entries = [&](size_t Dir) {
    std::map<Word, DWord> e;
    if (Dir + 2 > Note.size()) return e;
    const size_t n = ZVLoad16(Note.data() + Dir, big);
    for (size_t i = 0; i < n && Dir + 2 + 12 * (i + 1) <= Note.size(); ++i)
      e[ZVLoad16(Note.data() + Dir + 2 + 12 * i, big)] = ZVLoad32(Note.data() + Dir + 2 + 12 * i + 8, big);
    return e;
  };
  auto preview = entries(base + entries(base + ZVLoad32(Note.data() + 14, big))[0x0011]);
  const size_t from = base + preview[0x0201], count = preview[0x0202];
  if (count == 0 || from > Note.size() || count > Note.size() - from) return {};
  return std::vector<Byte>(Note.begin() + Int64(from), Note.begin() + Int64(from + count));
}
}  // namespace

// A Nikon note's preview directory (and its image, past the note's bytes in the camera's file)
// is written with the note by a save as JPEG or TIFF, where its entry points at it.
TEST(MakerNoteMove, ASavedNikonNoteKeepsItsPreviewDirectory) {
  std::vector<std::vector<Byte>> saved;
  for (bool big : {false, true}) {
    const TKind nikon = Kinds(big)[1];
    ASSERT_TRUE(nikon.PreviewDirectory);
    for (TSaveAs as : {kJpeg, kTiff}) {
      SCOPED_TRACE(std::string(big ? "MM, " : "II, ") + (as == kJpeg ? "JPEG" : "TIFF"));
      auto loaded = ReadWithOurReader(CameraTiff(nikon, big));
      saved.push_back(Save(*loaded, as));
      auto back = Reread(saved.back(), as);
      EXPECT_EQ(back->P.EXIF_MakerNote->NoteReader.ReadString(0x0e01, true), kInside);
      EXPECT_EQ(NikonPreviewInNote(back->P.EXIF_MakerNote->RawNote()), Preview(nikon));
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our walk alone read the notes";
  for (const std::string& account : ExiftoolNotes(saved)) {
    EXPECT_EQ(account.find("Warning"), std::string::npos) << account;
    EXPECT_NE(account.find("PreviewImageLength              : 305"), std::string::npos) << account;
    EXPECT_NE(account.find("Nikon_0x0e04                    : 42"), std::string::npos) << account;
  }
}

// A preview that makes a written note just pass 65000 bytes, a Nikon note's (in its preview
// directory, carried with the note) or a Casio note's (one of its own values), goes with the note
// into a TIFF and into a JPEG whose segment holds it, and reads back whole. A larger one still
// goes into a TIFF; a JPEG's segment keeps the Nikon note's own values without what it carried,
// and no Casio note.
TEST(MakerNoteMove, ANotePastWhatAJpegSegmentHoldsGoesWholeIntoATIFF) {
  std::vector<std::vector<Byte>> tiffs;
  for (bool big : {false, true}) {
    for (const size_t kind : {1, 3}) {
      for (const size_t fill : {65000, 70000}) {
        TKind k = Kinds(big)[kind];
        SCOPED_TRACE(std::string(k.Name) + (big ? ", MM, " : ", II, ") + std::to_string(fill));
        k.PreviewFill = fill;
        auto loaded = ReadWithOurReader(CameraTiff(k, big, true));
        const TNoteRead all = Expected(k);
        tiffs.push_back(Save(*loaded, kTiff));
        EXPECT_EQ(ReadNote(tiffs.back(), k, big), all);
        TNoteRead own = all;
        own.Preview.clear();
        own.Scan = false;
        EXPECT_EQ(ReadNote(Save(*loaded, kJpeg), k, big), fill == 65000 ? all : k.PreviewDirectory ? own : TNoteRead{});
      }
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our walk alone read the notes";
  const std::vector<std::string> accounts = ExiftoolNotes(tiffs);
  for (size_t i = 0; i < accounts.size(); ++i) {
    EXPECT_EQ(accounts[i].find("Warning"), std::string::npos) << accounts[i];
    const std::string length = std::to_string(i % 2 ? 70004 : 65004);
    EXPECT_NE(accounts[i].find("PreviewImageLength              : " + length), std::string::npos) << accounts[i];
  }
}

// A Nikon note whose preview directory a JPEG segment just holds keeps it in a JPEG save; one whose
// preview pushes the segment just past its size is saved without it, its own values kept.
TEST(MakerNoteMove, ANikonNoteWhosePreviewOverfillsTheJpegSegmentIsSavedWithoutIt) {
  auto loaded = ReadWithOurReader(CameraTiff(Kinds(false)[1], false));
  TIOParams& p = loaded->P;
  // The block's size with the preview, by the length of a description that the save writes too.
  auto block = [&](size_t Length) {
    p.EXIF_ImageDescription = std::string(Length, 'd');
    return BuildExifBlock(&p, false).size() + 6;
  };
  const size_t limit = size_t(TZVMarkerList::MaxPayload);
  size_t past = 8 + limit - block(8), fits = past;
  while (block(past) <= limit) ++past;
  while (block(fits) > limit) --fits;
  for (auto [length, preview] : {std::pair{fits, Preview(Kinds(false)[1])}, {past, std::vector<Byte>()}}) {
    SCOPED_TRACE(preview.empty() ? "just past the segment" : "just within the segment");
    block(length);
    auto back = Reread(Save(*loaded, kJpeg), kJpeg);
    EXPECT_EQ(back->P.EXIF_MakerNote->NoteReader.ReadString(0x0e01, true), kInside);
    EXPECT_EQ(NikonPreviewInNote(back->P.EXIF_MakerNote->RawNote()), preview);
    EXPECT_FALSE(p.EXIF_MakerNote->Pointed.empty());  // the params keep what they read
  }
}

// Each kind laid out as a camera's JPEG holds its note (every value, the directories and the
// preview in the note's own bytes), in both byte orders: an edit in place, a save as JPEG or TIFF
// and a JPEG save of that JPEG keep every value, the preview wherever the note gives it and an
// empty scan directory among them, or (a note whose layout a save does not read) leave the note
// out; exiftool sees the same note and no fault.
TEST(MakerNoteMove, ANoteHoldingItsValuesKeepsThemThroughAnEditAndSaves) {
  std::vector<std::vector<Byte>> files;
  std::vector<std::string> names;  // of the files after each source, whose account is the source's
  std::vector<bool> kept;          // whether the file holds the source's note
  Integer edit = 0;
  for (bool fileBig : {false, true}) {
    for (const TKind& kind : Kinds(fileBig)) {
      const std::string name = std::string(kind.Name) + (fileBig ? ", MM" : ", II");
      SCOPED_TRACE(name);
      const std::vector<Byte> file = CameraTiff(kind, fileBig, true);
      ASSERT_EQ(ReadNote(file, kind, fileBig), Expected(kind));
      auto loaded = ReadWithOurReader(file);
      const std::vector<Byte> jpeg = Save(*loaded, kJpeg);
      const auto& [editName, editTag] = TagEdits()[size_t(edit++ % 3)];
      const std::pair<std::string, std::vector<Byte>> outs[] = {
          {std::string("edit of tag ") + editName, Rewrite(file, -1, editTag)},
          {"JPEG", jpeg},
          {"TIFF", Save(*loaded, kTiff)},
          {"JPEG of the JPEG", Save(*Reread(jpeg, kJpeg), kJpeg)}};
      files.push_back(file);
      names.push_back(name);
      kept.push_back(true);
      for (const auto& [how, out] : outs) {
        const bool keeps = kind.Saved || how.starts_with("edit");
        EXPECT_EQ(ReadNote(out, kind, fileBig), keeps ? Expected(kind) : TNoteRead{}) << how;
        files.push_back(out);
        names.push_back(name + ", " + how);
        kept.push_back(keeps);
      }
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our walk alone read the notes";
  const std::vector<std::string> accounts = ExiftoolNotes(files);
  for (size_t i = 0, source = 0; i < files.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (i % 5 == 0) source = i;
    EXPECT_EQ(accounts[i].find("Warning"), std::string::npos) << accounts[i];
    if (kept[i]) {
      EXPECT_EQ(accounts[i], accounts[source]);
    }
  }
}

namespace {
// A tree of directories nested in an older Olympus note (offsets from the TIFF header), laid out
// as cameras lay out such notes: the note's own directory in its bytes, each nested directory
// (an entry of the directory type) with its values after the structure. Node 0 is the note's
// directory; each further node names its parent and the tag pointing at it, and holds a LONG pair
// (its node, 4711) and Fill inline SHORTs; with Loop, an entry naming the note's directory again
// in place of the pair.
struct TNode {
  Integer Parent;
  Word Tag;
  Integer Fill = 0;
  bool Loop = false;
};

// The tree as an Olympus camera nests it (0x2010 to 0x5000 in the note's directory), one chain of
// Depth levels under 0x5000, further directories under the main-information copy (0x4000) up to
// Directories in all, and ImageProcessing (0x2040) holding Entries entries.
std::vector<TNode> OlympusTree(Integer Directories, Integer Depth, Integer Entries) {
  std::vector<TNode> t = {{-1, 0}};
  for (Word tag : {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x2100, 0x2200, 0x2300, 0x2400, 0x2500, 0x2600,
                   0x2700, 0x2800, 0x2900, 0x3000, 0x4000, 0x5000})
    t.push_back({0, tag, tag == 0x2040 ? Entries - 1 : 0});
  for (Integer level = 2, parent = 18; level <= Depth; ++level, parent = Integer(t.size()) - 1)
    t.push_back({parent, 0x0100});  // nodes 19, 20 ... under 0x5000 (node 18)
  for (Word k = 0; Integer(t.size()) - 1 < Directories; ++k) t.push_back({17, Word(0x3000 + k)});  // under 0x4000
  return t;
}

// Signed: the older Olympus signature before the directory (which the tag editor walks); without
// it the note reads as the reader's default row (which a save rebuilds).
std::vector<Byte> OlympusTreeTiff(const std::vector<TNode>& Tree, bool Big, bool Signed) {
  const TPut put{Big};
  auto children = [&](Integer Node) {
    std::vector<Integer> c;
    for (size_t k = 1; k < Tree.size(); ++k)
      if (Tree[k].Parent == Node) c.push_back(Integer(k));
    return c;
  };
  const std::vector<Integer> top = children(0);
  const std::string signature = Signed ? Text("OLYMP\0\1\0", 8) : "";
  std::vector<Byte> note(signature.begin(), signature.end());
  put(note, top.size() + 1, 2);
  put(note, 0x0200, 2), put(note, 3, 2), put(note, 1, 4), put(note, 5, 2), put(note, 0, 2);
  for (Integer c : top) put(note, Tree[size_t(c)].Tag, 2), put(note, 13, 2), put(note, 1, 4), put(note, 0, 4);
  put(note, 0, 4);
  size_t at = 0;
  std::vector<Byte> file = CameraFile("OLYMPUS OPTICAL CO.,LTD", "E-10", note, Big, at);
  // Each directory after the structure: its entries by tag, its pair behind them, then its
  // children, whose places its entries take.
  std::function<void(Integer, size_t)> write = [&](Integer Node, size_t Field) {
    const std::vector<Integer> c = children(Node);
    const TNode& n = Tree[size_t(Node)];
    file.resize(file.size() + file.size() % 2);
    const size_t dir = file.size(), count = c.size() + 1 + size_t(n.Fill);
    put.At(file, Field, dir);
    put(file, count, 2);
    if (n.Loop) put(file, 0x0001, 2), put(file, 13, 2), put(file, 1, 4), put(file, at + signature.size(), 4);
    else put(file, 0x0001, 2), put(file, 4, 2), put(file, 2, 4), put(file, dir + 2 + 12 * count + 4, 4);
    for (Integer k = 0; k < n.Fill; ++k) put(file, UInt64(0x1000 + k), 2), put(file, 3, 2), put(file, 1, 4), put(file, 0, 4);
    for (Integer k : c) put(file, Tree[size_t(k)].Tag, 2), put(file, 13, 2), put(file, 1, 4), put(file, 0, 4);
    put(file, 0, 4);
    put(file, UInt64(Node), 4), put(file, 4711, 4);
    for (size_t k = 0; k < c.size(); ++k) write(c[k], dir + 2 + 12 * (1 + size_t(n.Fill) + k) + 8);
  };
  for (size_t k = 0; k < top.size(); ++k) write(top[k], at + signature.size() + 2 + 12 * (k + 1) + 8);
  return file;
}

// The nodes whose pair reads back, found by a walk of the tree (in byte order Big) from the note
// of Saved (a TIFF, or a JPEG's EXIF structure).
std::set<Integer> OlympusTreeNodes(const std::vector<Byte>& Saved, bool Big) {
  const std::vector<Byte> file = TiffOf(Saved);
  std::set<Integer> found;
  size_t at = 0, length = 0;
  if (file.size() < 8 || !FindMakerNote(file, at, length)) return found;
  std::set<size_t> seen;
  std::function<void(size_t)> walk = [&](size_t Dir) {
    if (Dir + 2 > file.size() || !seen.insert(Dir).second) return;
    const size_t n = ZVLoad16(file.data() + Dir, Big);
    for (size_t i = 0; i < n && Dir + 2 + 12 * (i + 1) <= file.size(); ++i) {
      const Byte* e = file.data() + Dir + 2 + 12 * i;
      const Word tag = ZVLoad16(e, Big), type = ZVLoad16(e + 2, Big);
      const size_t value = ZVLoad32(e + 8, Big);
      if (type == 13) walk(value);
      if (tag == 0x0001 && type == 4 && value + 8 <= file.size() && ZVLoad32(file.data() + value + 4, Big) == 4711)
        found.insert(Integer(ZVLoad32(file.data() + value, Big)));
    }
  };
  walk(at + (length > 5 && std::memcmp(file.data() + at, "OLYMP", 5) == 0 ? 8 : 0));
  return found;
}
}  // namespace

// The walk of a note's nested directories holds a real camera's many directories: at its limits
// (64 directories, 3 levels below the note, 256 entries in one) an edit and a save keep every
// directory's values; just past one, only the directory past it is left as it stood (the walk
// goes depth first: the last it meets is the deepest under 0x5000), and a directory naming the
// note's own again ends the walk there.
TEST(MakerNoteMove, NestedDirectoriesAtTheWalksLimitsKeepTheirValues) {
  struct TCase {
    const char* Name;
    std::vector<TNode> Tree;
    Integer Left;  // the node left as it stood, 0: none
  };
  std::vector<TNode> loop = OlympusTree(64, 3, 256);
  loop[19].Loop = true;
  const TCase cases[] = {{"at the limits", OlympusTree(64, 3, 256), 0},
                         {"a directory more", OlympusTree(65, 3, 256), 20},
                         {"a level deeper", OlympusTree(64, 4, 256), 21},
                         {"an entry more", OlympusTree(64, 3, 257), 5},
                         {"a loop back to the note", loop, 19}};
  for (bool big : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (big ? ", MM" : ", II"));
      std::set<Integer> all, kept;
      for (Integer k = 1; k < Integer(c.Tree.size()); ++k) {
        if (!c.Tree[size_t(k)].Loop) all.insert(k);
        if (k != c.Left) kept.insert(k);
      }
      const std::vector<Byte> file = OlympusTreeTiff(c.Tree, big, true);
      ASSERT_EQ(OlympusTreeNodes(file, big), all);
      EXPECT_EQ(OlympusTreeNodes(Rewrite(file, -1, TagEdits()[0].second), big), kept);
      if (c.Left != 0) continue;
      for (TSaveAs as : {kJpeg, kTiff}) {
        auto loaded = ReadWithOurReader(OlympusTreeTiff(c.Tree, big, false));
        EXPECT_EQ(OlympusTreeNodes(Save(*loaded, as), big), kept) << (as == kJpeg ? "JPEG" : "TIFF");
      }
    }
  }
}

namespace {
// The count and value field of Tag in the note of Saved (a TIFF or a JPEG) whose directory stands
// at its start in byte order Big; count 0 and value 0 without the entry.
std::pair<DWord, DWord> NoteEntry(const std::vector<Byte>& Saved, Word Tag, bool Big) {
  const std::vector<Byte> file = TiffOf(Saved);
  size_t at = 0, length = 0;
  if (!FindMakerNote(file, at, length) || length < 2) return {};
  const size_t n = ZVLoad16(file.data() + at, Big);
  for (size_t i = 0; i < n && 2 + 12 * (i + 1) <= length; ++i) {
    const Byte* e = file.data() + at + 2 + 12 * i;
    if (ZVLoad16(e, Big) == Tag) return {ZVLoad32(e + 4, Big), ZVLoad32(e + 8, Big)};
  }
  return {};
}

// A saved file, or the TIFF structure an edit rewrote, as our reader reads it.
std::unique_ptr<TReadBack> ReadAny(const std::vector<Byte>& File) {
  return Reread(File, !File.empty() && File[0] == 0xFF ? kJpeg : kTiff);
}

// The Print Image Matching block (entry 0x0E00) a camera puts in its note: its header and version,
// then 18 entries, 124 bytes in the note's byte order.
std::vector<Byte> PrintIM(bool Big) {
  const TPut put{Big};
  std::vector<Byte> b = {'P', 'r', 'i', 'n', 't', 'I', 'M', 0, '0', '3', '0', '0', 0, 0};
  put(b, 18, 2);
  for (DWord k = 0; k < 18; ++k) put(b, 0x0100 + k, 2), put(b, 0x00010001 * k + 7, 4);
  return b;
}

// A Pentax Optio 330's note as Casio made it: its directory at its start, of SHORTs and the
// PrintIM block, whose offset (40) counts from the start of its own entry, three before the last:
// the block follows the directory's next-directory field. Counted from the note, 40 lies in the
// entry table; counted from the TIFF header, in the structure's first directory.
std::vector<Byte> EntryBasedPentaxTiff(bool Big) {
  const TPut put{Big};
  const std::vector<Byte> printIM = PrintIM(Big);
  std::vector<Word> tags;
  for (Word t = 0x0001; t <= 0x000c; ++t) tags.push_back(t);
  tags.insert(tags.end(), {0x0e00, 0x1000, 0x1001, 0x1003});
  std::vector<Byte> note;
  put(note, tags.size(), 2);
  const size_t data = 2 + 12 * tags.size() + 4;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == 0x0e00)
      put(note, 0x0e00, 2), put(note, 7, 2), put(note, printIM.size(), 4), put(note, data - (2 + 12 * i), 4);
    else put(note, tags[i], 2), put(note, 3, 2), put(note, 1, 4), put(note, UInt64(tags[i]) << (Big ? 16 : 0), 4);
  }
  put(note, 0, 4);
  note.insert(note.end(), printIM.begin(), printIM.end());
  size_t at = 0;
  return CameraFile("Asahi Optical Co.,Ltd", "PENTAX Optio 330", note, Big, at);
}
}  // namespace

// A note whose offsets count from their own entries keeps its PrintIM block through an edit in
// place (where it stays so counted) and through saves as JPEG and TIFF (which count it as the
// note's other offsets): never a value taken from the note's entry table. exiftool reads the
// block in each.
TEST(MakerNoteMove, ANoteCountingFromItsEntriesKeepsItsPrintIMThroughAnEditAndSaves) {
  std::vector<std::vector<Byte>> files;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    const std::vector<Byte> file = EntryBasedPentaxTiff(big);
    const std::string printIM(reinterpret_cast<const char*>(PrintIM(big).data()), PrintIM(big).size());
    auto loaded = ReadWithOurReader(file);
    EXPECT_EQ(loaded->P.EXIF_MakerNote->NoteReader.ReadString(0x0e00, false), printIM);
    const std::vector<Byte> jpeg = Save(*loaded, kJpeg);
    const std::pair<std::string, std::vector<Byte>> outs[] = {{"edit", Rewrite(file, -1, TagEdits()[0].second)},
                                                              {"JPEG", jpeg},
                                                              {"TIFF", Save(*loaded, kTiff)},
                                                              {"JPEG of the JPEG", Save(*Reread(jpeg, kJpeg), kJpeg)}};
    files.push_back(file);
    for (const auto& [how, out] : outs) {
      auto back = ReadAny(out);
      EXPECT_EQ(back->P.EXIF_MakerNote->NoteReader.ReadString(0x0e00, false), printIM) << how;
      EXPECT_EQ(back->P.EXIF_MakerNote->NoteReader.ReadInteger(0x1003, 0, 0), 0x1003) << how;
      files.push_back(out);
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our reader alone read the notes";
  const std::vector<std::string> accounts = ExiftoolNotes(files, "-PrintIM:all");
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(accounts[i].find("Warning"), std::string::npos) << accounts[i];
    EXPECT_NE(accounts[i].find("PrintIMVersion                  : 0300"), std::string::npos) << accounts[i];
    EXPECT_EQ(accounts[i], accounts[i - i % 5]);
  }
}

namespace {
constexpr Word kMinoltaStart = 0x0088, kMinoltaLength = 0x0089;

// The TIFF structure that a JPEG's EXIF segment holds.
std::vector<Byte> ExifSegment(const std::vector<Byte>& Jpeg) {
  static constexpr Byte kApp1[] = {0xFF, 0xE1};
  const auto app1 = std::search(Jpeg.begin(), Jpeg.end(), std::begin(kApp1), std::end(kApp1));
  if (Jpeg.end() - app1 < 10) return {};
  const size_t length = size_t(app1[2]) << 8 | app1[3];
  return std::vector<Byte>(app1 + 10, app1 + std::min<Int64>(2 + Int64(length), Jpeg.end() - app1));
}

// A Minolta DiMAGE's JPEG: its note (no signature; a SHORT, a text inside it and the preview's
// start and length) in the EXIF segment, the preview after the picture's end, beyond the segment.
std::vector<Byte> MinoltaJpegWithTrailingPreview(bool Big, const std::vector<Byte>& PreviewBytes) {
  const TPut put{Big};
  std::vector<Byte> note;
  put(note, 4, 2);
  const size_t text = 2 + 48 + 4;
  for (auto [tag, type, count, value] :
       {std::tuple<Word, Word, UInt64, UInt64>{0x0001, 3, 1, UInt64(kShort) << (Big ? 16 : 0)},
        {kMinoltaStart, 4, 1, 0},
        {kMinoltaLength, 4, 1, PreviewBytes.size()},
        {0x0e01, 2, kInside.size() + 1, 0}})
    put(note, tag, 2), put(note, type, 2), put(note, count, 4), put(note, value, 4);
  put(note, 0, 4);
  note.insert(note.end(), kInside.begin(), kInside.end());
  note.push_back(0);
  size_t at = 0;
  std::vector<Byte> tiff = CameraFile("Minolta Co., Ltd.", "DiMAGE 7Hi", note, Big, at);
  put.At(tiff, at + 2 + 36 + 8, at + text);
  TReadBack source;
  source.B.Allocate(16, 8, zv24RGB);
  source.B.Fill(0x408ac0);
  std::vector<Byte> exif = {'E', 'x', 'i', 'f', 0, 0};
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  source.P.JPEG_MarkerList->AddMarker(JPEG_APP1, exif.data(), Integer(exif.size()));
  TMemoryStream m;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  WriteJPEGStream(&m, source.B, &source.P, progress);
  std::vector<Byte> jpeg = StreamBytes(m);
  const size_t tiffAt =
      size_t(std::search(jpeg.begin(), jpeg.end(), exif.begin(), exif.begin() + 6) - jpeg.begin()) + 6;
  put.At(jpeg, tiffAt + at + 2 + 12 + 8, jpeg.size() - tiffAt);
  jpeg.insert(jpeg.end(), PreviewBytes.begin(), PreviewBytes.end());
  return jpeg;
}
}  // namespace

// The preview of a Minolta JPEG lies beyond the EXIF segment that a read holds: saves as JPEG
// and TIFF and an edit of the segment in place write its start entry with no value (count 0),
// never a start moved onto other bytes; the note's other values read back as before.
TEST(MakerNoteMove, APreviewBeyondWhatWasReadIsWrittenWithNoStart) {
  const TKind minolta = Kinds(false)[6];
  ASSERT_EQ(minolta.PairStart, kMinoltaStart);
  std::vector<Byte> preview = Preview(minolta);
  preview[2] = 0xFF;  // a marker after the start of image, as in a JPEG
  std::vector<std::vector<Byte>> files;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    const std::vector<Byte> jpeg = MinoltaJpegWithTrailingPreview(big, preview);
    const auto [count, start] = NoteEntry(jpeg, kMinoltaStart, big);
    ASSERT_EQ(count, 1u);
    const std::vector<Byte> segment = ExifSegment(jpeg);
    ASSERT_GT(start, segment.size());
    ASSERT_EQ(std::vector<Byte>(jpeg.end() - Int64(preview.size()), jpeg.end()), preview);
    auto loaded = Reread(jpeg, kJpeg);
    ASSERT_FALSE(loaded->Aborted);
    EXPECT_EQ(loaded->P.EXIF_MakerNote->NoteReader.ReadString(0x0e01, true), kInside);
    const std::pair<std::string, std::vector<Byte>> outs[] = {{"edit", Rewrite(segment, -1, TagEdits()[0].second)},
                                                              {"JPEG", Save(*loaded, kJpeg)},
                                                              {"TIFF", Save(*loaded, kTiff)}};
    files.push_back(jpeg);
    for (const auto& [how, out] : outs) {
      EXPECT_EQ(NoteEntry(out, kMinoltaStart, big), (std::pair<DWord, DWord>{0, 0})) << how;
      EXPECT_EQ(NoteEntry(out, kMinoltaLength, big), (std::pair<DWord, DWord>{0, 0})) << how;
      auto back = ReadAny(out);
      EXPECT_EQ(back->P.EXIF_MakerNote->NoteReader.ReadString(0x0e01, true), kInside) << how;
      EXPECT_EQ(back->P.EXIF_MakerNote->NoteReader.ReadInteger(0x0001, 0, 0), kShort) << how;
      files.push_back(out);
    }
  }
  if (!zvtest::HaveTool("exiftool"))
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our reader alone read the notes";
  // As exiftool reads a file by default (composite tags too): the source's preview is found, and
  // no saved pair is taken for one.
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = TempPath("minolta-preview-" + std::to_string(i) + (files[i][0] == 0xFF ? ".jpg" : ".tif"));
    WriteFile(path, files[i]);
    const std::string account = zvtest::CommandOutput("exiftool -a -G1 -s -Warning -PreviewImage '" + path + "' 2>&1");
    std::remove(path.c_str());
    EXPECT_EQ(account.find("Warning"), std::string::npos) << account;
    EXPECT_EQ(account.find("PreviewImage                    : (Binary data 305 bytes") != std::string::npos, i % 4 == 0)
        << account;
  }
}
}  // namespace zvt_makernote_move_test
