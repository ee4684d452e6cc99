#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvmakernote.h"

namespace zvt_makernote_test {

namespace {
struct TBytes {
  explicit TBytes(bool IntelOrder = true) : Intel(IntelOrder) {}
  bool Intel;
  std::vector<Byte> B;
  TBytes& u16(Word v) {
    if (Intel) { B.push_back(Byte(v)); B.push_back(Byte(v >> 8)); }
    else { B.push_back(Byte(v >> 8)); B.push_back(Byte(v)); }
    return *this;
  }
  TBytes& u32(DWord v) {
    for (int i = 0; i < 4; ++i) B.push_back(Byte(v >> (8 * (Intel ? i : 3 - i))));
    return *this;
  }
  TBytes& raw(const std::string& s) { B.insert(B.end(), s.begin(), s.end()); return *this; }
  TBytes& zeros(size_t n) { B.resize(B.size() + n, 0); return *this; }
  TBytes& entry(Word Tag, Word Type, DWord Count, DWord Value) { return u16(Tag).u16(Type).u32(Count).u32(Value); }
};

std::vector<Byte> Contents(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

// A Nikon type-3 note: signature, a big-endian embedded header, three entries (inline
// UNDEFINED, two inline SHORTs, out-of-line ASCII counted from the header), then the data.
std::vector<Byte> NikonNote() {
  TBytes n{false};
  n.raw(std::string("Nikon\0\2\x10\0\0", 10)).raw(std::string("MM\0\x2A\0\0\0\x08", 8));
  n.u16(3);
  n.u16(1).u16(7).u32(4).raw("0210");
  n.u16(2).u16(3).u32(2).u16(0).u16(200);
  n.entry(3, 2, 6, 50);
  n.u32(0).raw(std::string("ABCDE\0", 6));
  return n.B;
}
}  // namespace

TEST(MakerNote, IdentifiesMakersByTheirSignature) {
  struct TCase {
    std::string Note;
    Byte Kind, Base, Order;
    size_t SignatureLength;
  };
  const TCase cases[] = {
      {std::string("Nikon\0\2\x10\0\0MM", 12), 1, 1, 1, 10},
      {std::string("Nikon\0\2\x11\0\0", 10), 1, 1, 1, 10},
      {std::string("Nikon\0\1\0xx", 10), 0, 0, 0, 8},
      {"FUJIFILM\x0c\0\0\0", 2, 1, 2, 8},
      {std::string("QVC\0\0\0", 6), 0, 0, 3, 6},
      {std::string("OLYMP\0\2\0", 8), 0, 2, 0, 8},
      {"SONY", 0, 0, 0, 12},  // a note shorter than the signature matches over its length
      {"Canon", 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Note);
    TZVEXIFMakerNoteDeviceInfo info;
    TZVTagsHandler::IdentifyMakerNote(reinterpret_cast<const Byte*>(c.Note.data()),
                                      static_cast<Integer>(c.Note.size()), info);
    EXPECT_EQ(info.HeaderKind, c.Kind);
    EXPECT_EQ(info.OffsetBase, c.Base);
    EXPECT_EQ(info.ByteOrderRule, c.Order);
    EXPECT_EQ(info.Signature.size(), c.SignatureLength);
  }
}

TEST(MakerNote, NikonNoteRebuildsAndWritesBackUnchanged) {
  const std::vector<Byte> note = NikonNote();
  TMemoryStream s;
  s.WriteBuffer(std::string(30, '.').data(), 30);
  s.WriteBuffer(note.data(), static_cast<Int64>(note.size()));
  s.SetPosition(30);
  TZVTagsHandler h;
  h.ReadMakerNote(&s, static_cast<Integer>(note.size()), true, 30, true);
  EXPECT_EQ(h.RawNote(), note);
  EXPECT_FALSE(h.NoteReader.IntelByteOrder);
  const std::vector<Byte> rebuilt = {3, 0,
                                     1, 0, 7, 0, 4, 0, 0, 0, '0', '2', '1', '0',
                                     2, 0, 3, 0, 2, 0, 0, 0, 0, 0, 0, 200,
                                     3, 0, 2, 0, 6, 0, 0, 0, 38, 0, 0, 0,
                                     'A', 'B', 'C', 'D', 'E', 0};
  EXPECT_EQ(Contents(h.RebuiltIFD), rebuilt);
  ASSERT_EQ(h.NoteReader.EntryCount(), 3);
  EXPECT_EQ(h.NoteReader.ReadValue(1, 1), 200u);
  EXPECT_EQ(h.NoteReader.ReadString(3, true), "ABCDE");

  TMemoryStream out;
  out.WriteBuffer("0123456789", 10);
  EXPECT_EQ(h.WriteMakerNote(&out, 0), static_cast<Integer>(note.size()));
  EXPECT_EQ(out.Position(), 10 + static_cast<Int64>(note.size()));
  const std::vector<Byte> written = Contents(out);
  EXPECT_EQ(std::vector<Byte>(written.begin() + 10, written.end()), note);

  TZVTagsHandler copy;
  copy.Assign(&h);
  EXPECT_EQ(copy.NoteReader.ReadString(3, true), "ABCDE");
  EXPECT_EQ(copy.NoteReader.ReadValue(1, 1), 200u);
}

TEST(MakerNote, UnknownNoteCountsFromTheEnclosingTiffAndKeepsItsByteOrderWhenWritten) {
  // A big-endian TIFF starting at stream position 10; the note lies at 40 (TIFF offset 30).
  TBytes n{false};
  n.u16(2);
  n.entry(1, 2, 5, 30 + 30);  // "WXYZ" at note offset 30
  n.entry(2, 3, 3, 30 + 36);  // three SHORTs at note offset 36
  n.u32(0).zeros(30 - n.B.size()).raw(std::string("WXYZ\0\0", 6)).u16(0x0102).u16(0x0304).u16(0x0506);
  TMemoryStream s;
  s.WriteBuffer(std::string(40, '.').data(), 40);
  s.WriteBuffer(n.B.data(), static_cast<Int64>(n.B.size()));
  s.SetPosition(40);
  TZVTagsHandler h;
  h.ReadMakerNote(&s, static_cast<Integer>(n.B.size()), false, 40, true, nullptr, 10);
  ASSERT_EQ(h.NoteReader.EntryCount(), 2);
  EXPECT_FALSE(h.NoteReader.IntelByteOrder);
  EXPECT_EQ(h.NoteReader.ReadString(1, true), "WXYZ");
  EXPECT_EQ(h.NoteReader.ReadInt64Array(2), (std::vector<Int64>{0x0102, 0x0304, 0x0506}));

  // Written into a little-endian structure at offset 8, it stays big-endian and reads back there.
  TMemoryStream out;
  out.WriteBuffer("IIxxxxxx", 8);
  const Integer size = h.WriteMakerNote(&out, 0);
  const std::vector<Byte> want = {0, 2,
                                  0, 1, 0, 2, 0, 0, 0, 5, 0, 0, 0, 38,
                                  0, 2, 0, 3, 0, 0, 0, 3, 0, 0, 0, 44,
                                  0, 0, 0, 0,
                                  'W', 'X', 'Y', 'Z', 0, 0, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(size, static_cast<Integer>(want.size()));
  const std::vector<Byte> written = Contents(out);
  EXPECT_EQ(std::vector<Byte>(written.begin() + 8, written.end()), want);
  out.SetPosition(8);
  TZVTagsHandler back;
  back.ReadMakerNote(&out, size, true, 8, true);
  EXPECT_FALSE(back.NoteReader.IntelByteOrder);
  EXPECT_EQ(back.NoteReader.ReadString(1, true), "WXYZ");
  EXPECT_EQ(back.NoteReader.ReadInt64Array(2), (std::vector<Int64>{0x0102, 0x0304, 0x0506}));
}

TEST(MakerNote, MalformedNotes) {
  // 300 entries: no rebuilt directory; the raw copy goes only with the clear-on-failure flag.
  TBytes many{true};
  many.u16(300).zeros(4000);
  for (bool clear : {true, false}) {
    TMemoryStream s;
    s.WriteBuffer(many.B.data(), static_cast<Int64>(many.B.size()));
    s.SetPosition(0);
    TZVTagsHandler h;
    h.ReadMakerNote(&s, static_cast<Integer>(many.B.size()), true, 0, clear);
    EXPECT_EQ(h.RebuiltIFD.Size(), 0);
    EXPECT_EQ(h.RawNoteSize(), clear ? 0 : static_cast<Integer>(many.B.size()));
  }

  // Three entries declared, room for two: the rebuilt directory declares the two it holds.
  // The second entry's data lies outside the note: count and value become 0.
  TBytes cut{true};
  cut.u16(3).entry(1, 3, 1, 7).entry(2, 4, 4, 5000).zeros(11);
  TMemoryStream s;
  s.WriteBuffer(cut.B.data(), static_cast<Int64>(cut.B.size()));
  s.SetPosition(0);
  TZVTagsHandler h;
  h.ReadMakerNote(&s, static_cast<Integer>(cut.B.size()), true, 0, true);
  const std::vector<Byte> rebuilt = Contents(h.RebuiltIFD);
  ASSERT_GE(rebuilt.size(), 26u);
  EXPECT_EQ(rebuilt[0] | (rebuilt[1] << 8), 2);
  ASSERT_EQ(h.NoteReader.EntryCount(), 2);
  EXPECT_EQ(h.NoteReader.ReadValue(0, 0), 7u);
  EXPECT_EQ(h.NoteReader.GetValueCount(1), 0);
  EXPECT_EQ(h.NoteReader.GetValueOffset(1), 0u);

  // A length beyond the stream keeps nothing and reads nothing.
  s.SetPosition(0);
  h.ReadMakerNote(&s, 100000, true, 0, false);
  EXPECT_EQ(h.RawNoteSize(), 0);
  EXPECT_EQ(h.NoteReader.EntryCount(), 0);
}

// A note larger than a JPEG segment holds is written whole (a TIFF has room for it; a JPEG
// segment leaves it out, see BuildExifBlock): its value moves with it, nothing is cut.
TEST(MakerNote, ANoteLargerThanAJpegSegmentIsWrittenWhole) {
  TBytes n{true};
  n.u16(1).entry(1, 7, 70000, 18).u32(0);
  for (size_t k = 0; k < 70000; ++k) n.B.push_back(Byte(k * 7));
  TMemoryStream s;
  s.WriteBuffer(n.B.data(), static_cast<Int64>(n.B.size()));
  s.SetPosition(0);
  TZVTagsHandler h;
  h.ReadMakerNote(&s, static_cast<Integer>(n.B.size()), true, 0, true);
  ASSERT_EQ(h.NoteReader.EntryCount(), 1);
  TMemoryStream out;
  out.WriteBuffer("ab", 2);
  EXPECT_EQ(h.WriteMakerNote(&out, 0), Integer(n.B.size()));
  std::vector<Byte> moved = n.B;
  moved[10] = 18 + 2;  // the value's offset, counted from the structure, moved with the note
  const std::vector<Byte> written = Contents(out);
  EXPECT_TRUE(std::equal(moved.begin(), moved.end(), written.begin() + 2, written.end()));
}

TEST(MakerNote, RelocatorShiftsOffsetsWithinTheNoteOnly) {
  // Note at 10, 26 bytes: an inline SHORT and an out-of-line LONG pair at TIFF offset 100.
  // What follows the note looks like a further entry and must stay as it is.
  TBytes n{true};
  n.zeros(10).u16(2).entry(1, 3, 1, 5).entry(2, 4, 2, 100);
  n.entry(3, 4, 2, 200);
  const std::vector<Byte> before = n.B;
  TMemoryStream s;
  s.WriteBuffer(n.B.data(), static_cast<Int64>(n.B.size()));
  TZVTagsHandlerRelocator(&s, true, 64, 10, 26).Relocate();
  std::vector<Byte> want = before;
  want[10 + 2 + 12 + 8] = 164;
  EXPECT_EQ(Contents(s), want);

  // Offsets counted from the note itself move with the note.
  const std::vector<Byte> nikon = NikonNote();
  TMemoryStream t;
  t.WriteBuffer(nikon.data(), static_cast<Int64>(nikon.size()));
  TZVTagsHandlerRelocator(&t, true, 64, 0, static_cast<Integer>(nikon.size())).Relocate();
  EXPECT_EQ(Contents(t), nikon);
}

TEST(MakerNote, NotesOfEachOffsetRuleReadBackAfterWriting) {
  struct TCase {
    const char* Name;
    std::string Signature;
    bool HasPosition;     // a 32-bit directory position follows the signature
    Integer OffsetFrom;   // 0 the note start, -1 the enclosing structure's start (the note at 40)
  };
  const TCase cases[] = {
      {"FUJIFILM", "FUJIFILM", true, 0},
      {"LEICA", std::string("LEICA\0\0\0", 8), false, 0},
      {"OLYMP", std::string("OLYMP\0\2\0", 8), false, -1},
      {"unknown", "", false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes n{true};
    n.raw(c.Signature);
    if (c.HasPosition) n.u32(static_cast<DWord>(c.Signature.size() + 4));
    const DWord data = static_cast<DWord>(n.B.size() + 2 + 12 + 4);
    n.u16(1).entry(7, 2, 6, c.OffsetFrom == 0 ? data : 40 + data).u32(0).raw(std::string("notes\0", 6));
    TMemoryStream s;
    s.WriteBuffer(std::string(40, '.').data(), 40);
    s.WriteBuffer(n.B.data(), static_cast<Int64>(n.B.size()));
    s.SetPosition(40);
    TZVTagsHandler h;
    h.ReadMakerNote(&s, static_cast<Integer>(n.B.size()), true, 40, true);
    ASSERT_EQ(h.NoteReader.ReadString(7, true), "notes");

    TMemoryStream out;
    out.WriteBuffer("IIxxxxxxxxxxxxxxxxxxxxxx", 24);
    const Integer size = h.WriteMakerNote(&out, 0);
    ASSERT_GT(size, 0);
    const std::vector<Byte> written = Contents(out);
    EXPECT_EQ(std::string(written.begin() + 24, written.begin() + 24 + c.Signature.size()), c.Signature);
    out.SetPosition(24);
    TZVTagsHandler back;
    back.ReadMakerNote(&out, size, true, 24, true);
    EXPECT_EQ(back.NoteReader.ReadString(7, true), "notes");
  }
}

}  // namespace zvt_makernote_test
