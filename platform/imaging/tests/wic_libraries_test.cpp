#include <gtest/gtest.h>

#include <cstring>
#include "Classes.h"
#include "WicImaging.h"
#include "zvlazylib.h"
#include "zvsonames.h"

namespace zvt_wic_libraries_test {

// The leading bytes of each format whose library is opened on first use. With the library
// missing the read raises the format's "not available" error, never crashes, and once the
// library is back the same data reaches its decoder again.
TEST(WicLibraries, MissingLibraryNamesTheFormat) {
  struct TCase {
    const char* Soname;
    const char* Format;
    std::vector<Byte> Head;
  };
  auto bytes = [](const char* S, size_t N) { return std::vector<Byte>(S, S + N); };
  const TCase cases[] = {
      {.Soname = ZV_SONAME_HEIF, .Format = "HEIF/AVIF", .Head = bytes("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24)},
      {.Soname = ZV_SONAME_WEBP, .Format = "WebP", .Head = bytes("RIFF\x04\0\0\0WEBPVP8 ", 16)},
      {.Soname = ZV_SONAME_JXRGLUE, .Format = "JPEG XR", .Head = bytes("II\xbc\x01\x08\0\0\0\0\0\0\0\0\0\0\0", 16)},
      {.Soname = ZV_SONAME_RAW_R, .Format = "Camera RAW", .Head = bytes("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16)},
  };
  auto factory = WICCreateImagingFactory();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format);
    TMemoryStream s;
    s.WriteBuffer(c.Head.data(), Int64(c.Head.size()));
    ZVRedirectLazyLibrary(c.Soname, "libzv-missing-for-test.so.0");
    s.SetPosition(0);
    TWICDecoder d;
    try {
      factory->CreateDecoderFromStream(&s, &d);
      ADD_FAILURE() << "no exception";
    } catch (const ELibraryNotAvailable& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string(c.Format) + " is not available: ", 0), 0u) << e.what();
    }
    ZVRedirectLazyLibrary(c.Soname, "");
    // The bytes are too short to decode: with the library there, a plain failure.
    s.SetPosition(0);
    EXPECT_EQ(factory->CreateDecoderFromStream(&s, &d), WINCODEC_ERR_BADIMAGE);
  }
}

}  // namespace zvt_wic_libraries_test
