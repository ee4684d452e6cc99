// Every format the registry can write: a small image written and read back through the registry's
// procedures is the same image (bilevel-only formats: the same size), and writing into a stream that takes nothing fails cleanly.
#include <gtest/gtest.h>
#include <cstring>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvioparams.h"
#include "zvbmp.h"
#include "zvformats.h"
#include "zvpng.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace zvt_registry_roundtrip_test {

namespace {
class TRefusingStream : public TMemoryStream {
 public:
  Int64 Write(const void*, Int64) override { return 0; }
};
}  // namespace

TEST(FormatRegistry, EveryWritableFormatRoundTrips) {
  InitializeFileFormats();
  TZVBitmap image(7, 5, zv24RGB);
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 7; ++x) reinterpret_cast<TRGB*>(image.GetScanline(y))[x] = MakeRGB(Byte(x * 30), Byte(y * 50), 9);
  Integer written = 0;
  for (Integer i = 0; i < GetFileFormatCount(); ++i) {
    TZVFileFormatInfo* info = GetFileFormatInfo(i);
    if (info->WriteProc == nullptr) continue;
    if (info->FileType == zvfPDF || info->FileType == zvfPS) continue;  // write-only: no reader in the library
    ++written;
    ASSERT_NE(info->ReadProc, nullptr) << info->Description;
    TIOParams params;
    TMemoryStream stream;
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    info->WriteProc(&stream, image, &params, pr);
    ASSERT_FALSE(abort) << info->Description;
    stream.SetPosition(0);
    if (info->TestProc) {
      EXPECT_TRUE(info->TestProc(&stream, info->FileType)) << info->Description;
    }
    TZVBitmap back;
    TIOParams readParams;
    readParams.DICOM_Range = zvdrKeepValues;  // DICOM's default window would stretch the samples
    info->ReadProc(&stream, &back, &readParams, false, pr);
    ASSERT_FALSE(abort) << info->Description;
    ASSERT_EQ(back.GetWidth(), 7);
    ASSERT_EQ(back.GetHeight(), 5);
    if (info->FileType == zvfWBMP) {
      // A bilevel-only format: the size comes back, the colours as black and white.
      EXPECT_EQ(back.GetPixelFormat(), zv1g);
    } else if (info->FileType == zvfJPEG || info->FileType == zvfJP2 || info->FileType == zvfJ2K ||
               info->FileType == zvfHDP) {
      // A lossy format (JPEG 2000 at its default rate, JPEG XR at its default quality): the
      // pixels come back near, not equal.
      ASSERT_EQ(back.GetPixelFormat(), zv24RGB);
      for (Integer y = 0; y < 5; ++y)
        for (Integer i = 0; i < 21; ++i)
          EXPECT_NEAR(static_cast<Byte*>(back.GetScanline(y))[i], static_cast<Byte*>(image.GetScanline(y))[i], 40)
              << "row " << y;
    } else {
      ASSERT_EQ(back.GetPixelFormat(), zv24RGB) << info->Description;
      for (Integer y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(back.GetScanline(y), image.GetScanline(y), 21), 0) << info->Description << " row " << y;
    }

    TRefusingStream refusing;
    bool failed = false;
    try {
      info->WriteProc(&refusing, image, &params, pr);
      failed = abort;
    } catch (const Exception&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << info->Description;
  }
  EXPECT_GE(written, 2);
}

}  // namespace zvt_registry_roundtrip_test
