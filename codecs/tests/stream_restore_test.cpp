// The readers that look ahead in a stream and put its position back: when going back raises (a
// decompression stream, a file whose seek fails), the caller gets the error and the program goes on.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvps.h"

namespace zvt_stream_restore_test {

namespace {

std::vector<Byte> MetafileHeader() {
  std::vector<Byte> b(120, 0);
  b[0] = 1;  // an enhanced metafile's first record
  b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
  return b;
}

TEST(StreamRestore, AStreamThatCannotGoBackGivesItsErrorToTheCaller) {
  TIOParams meta;
  meta.EXIF_HasEXIFData = true;
  meta.EXIF_Make = "Maker";
  const std::vector<Byte> exif = BuildExifBlock(&meta, false);
  struct TCase {
    const char* Name;
    std::vector<Byte> Bytes;
    std::function<void(TStream*)> Read;
  } cases[] = {
      {"FindExifInStream", exif, [](TStream* S) { FindExifInStream(S); }},
      {"ReadExifAndThumbnail", exif,
       [](TStream* S) {
         TIOParams p;
         ReadExifAndThumbnail(S, &p, true);
       }},
      {"ReadTiffTagsIntoParams", exif,
       [](TStream* S) {
         TIOParams p;
         ReadTiffTagsIntoParams(S, &p);
       }},
      {"IsEMFStream", MetafileHeader(), [](TStream* S) { IsEMFStream(S); }},
      {"IsWMFStream", MetafileHeader(), [](TStream* S) { IsWMFStream(S); }},
  };
  for (const TCase& c : cases) {
    codecio::TForwardOnlyStream s;
    s.Write("abc", 3);
    s.Write(c.Bytes.data(), Int64(c.Bytes.size()));
    s.SetPosition(3);
    s.Armed = true;
    std::string error;
    try {
      c.Read(&s);
    } catch (const EZVException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "the stream cannot go back") << c.Name;
    // Able to go back again, the same stream reads as any other.
    s.Armed = false;
    s.SetPosition(3);
    EXPECT_NO_THROW(c.Read(&s)) << c.Name;
    EXPECT_EQ(s.Position(), 3) << c.Name;
  }
}

}  // namespace

}  // namespace zvt_stream_restore_test
