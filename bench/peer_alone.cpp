// The benchmarks' peers alone, each in a process of its own with nothing of ours running: the
// check that a peer's figure inside a benchmark is its natural speed. Each prints the median CPU
// time of the process over its rounds (after one round untimed), the figure the benchmark's
// counter gives for the same work:
//
//   peer_alone jpeg-encode                 BM_EncodeJPEGMemory's libjpeg_ms
//   peer_alone tiff-write COMP PRED ROWS   BM_WriteTIFF/<layout>'s libtiff_ms (ROWS: that case's
//                                          rows_per_strip) or libtiff_default_ms (ROWS 0);
//                                          COMP none, lzw, packbits or zip; PRED 0 or 1
//   peer_alone lcms-lab to|from            BM_ConvertToCIELab's or BM_ConvertFromCIELab's lcms_ms
//   peer_alone qt-redraw [fast]            BM_VectRedraw10000[Fast]'s qt_ms and qt_cpu_ms
//   peer_alone qt-repaint FILE             BM_LayersRepaint's qpainter_blend_ms, from the images
//                                          the benchmark writes when ZV_PEER_IMAGES names FILE
//
// Run it pinned to the same core as the benchmark, in turn with it (taskset -c N), with
// QT_QPA_PLATFORM=offscreen for the QPainter peers. The loops are those of the benchmarks.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "jpeg_reused_dest.h"
#include "lcms_lab_peer.h"
#include "photo_pixels.h"
#include "vect_qt_peer.h"
#include "zvpixels.h"

namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

// Rounds of Fn after one untimed round; the median of their CPU times.
double MedianCpuMs(int Rounds, const std::function<void()>& Fn) {
  Fn();
  std::vector<double> t;
  for (int i = 0; i < Rounds; ++i) {
    const double c0 = CpuMs();
    Fn();
    t.push_back(CpuMs() - c0);
  }
  return Median(t);
}

// The photograph-like picture in blue, green, red rows without padding.
std::vector<uint8_t> Photo(int W, int H) {
  std::vector<uint8_t> p(size_t(W) * H * 3);
  photopixels::FillPhoto(W, H, [&](int Y) { return p.data() + size_t(Y) * W * 3; });
  return p;
}

// ---- libjpeg: a 6000 x 4000 picture at quality 90, 4:2:0, into memory kept between encodes ----

int JpegEncode() {
  constexpr int w = 6000, h = 4000;
  const std::vector<uint8_t> photo = Photo(w, h);
  TReusedDest dest;
  const double ms = MedianCpuMs(15, [&] {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    dest.Attach(info);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_ISLOW;
    info.density_unit = 1, info.X_density = info.Y_density = 300;
    jpeg_set_quality(&info, 90, TRUE);
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<uint8_t*>(photo.data()) + size_t(w) * 3 * info.next_scanline;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
  });
  std::printf("jpeg-encode: libjpeg_ms=%.2f (%zu bytes)\n", ms, dest.Used);
  return 0;
}

// ---- libtiff: a 2000 x 1500 picture, each strip's rows swapped into file order and written ----

int TiffWrite(const std::string& Comp, bool Predictor, uint32_t Rows) {
  constexpr int w = 2000, h = 1500;
  const uint16_t compression = Comp == "lzw"        ? COMPRESSION_LZW
                               : Comp == "packbits" ? COMPRESSION_PACKBITS
                               : Comp == "zip"      ? COMPRESSION_ADOBE_DEFLATE
                                                    : COMPRESSION_NONE;
  const std::vector<uint8_t> photo = Photo(w, h);
  const std::string path = "/tmp/zv-peer-alone-" + std::to_string(getpid()) + ".tif";
  bool ok = true;
  uint32_t used = 0;
  const double ms = MedianCpuMs(15, [&] {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) {
      ok = false;
      return;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (Predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const uint32_t rows = Rows ? Rows : TIFFDefaultStripSize(t, 0);
    used = rows;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    const size_t rowBytes = size_t(w) * 3;
    std::vector<uint8_t> strip(rowBytes * rows);
    for (uint32_t y = 0, s = 0; y < uint32_t(h) && ok; y += rows, ++s) {
      const uint32_t n = std::min<uint32_t>(rows, uint32_t(h) - y);
      for (uint32_t r = 0; r < n; ++r)
        ZVSwapRedBlueRow(photo.data() + (y + r) * rowBytes, strip.data() + r * rowBytes, w);
      ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(n * rowBytes)) >= 0;
    }
    TIFFClose(t);
  });
  std::remove(path.c_str());
  if (!ok) return std::fprintf(stderr, "libtiff could not write %s\n", path.c_str()), 1;
  std::printf("tiff-write %s predictor %d: %s=%.2f (rows per strip %u)\n", Comp.c_str(), int(Predictor),
              Rows ? "libtiff_ms" : "libtiff_default_ms", ms, used);
  return 0;
}

// ---- littleCMS: a 6000 x 4000 picture from 8-bit sRGB to 8-bit CIELab, or back ----

int LcmsLab(bool ToLab) {
  constexpr int w = 6000, h = 4000;
  const std::vector<uint8_t> photo = Photo(w, h);
  std::vector<uint8_t> lab(photo.size()), back(photo.size());
  const lcmspeer::TLabTransform t(ToLab), toLab(true);
  if (!t.Ready() || !toLab.Ready()) return std::fprintf(stderr, "littleCMS made no transform\n"), 1;
  const auto at = [w](const std::vector<uint8_t>& V) {
    return [&V, w](int Y) { return const_cast<uint8_t*>(V.data()) + size_t(Y) * w * 3; };
  };
  toLab.Rows(w, h, at(photo), at(lab));
  const double ms = MedianCpuMs(7, [&] {
    if (ToLab) t.Rows(w, h, at(photo), at(lab));
    else t.Rows(w, h, at(lab), at(back));
  });
  std::printf("lcms-lab %s: lcms_ms=%.2f\n", ToLab ? "to" : "from", ms);
  return 0;
}

// ---- QPainter: the editor's 10,000 figures over a 1600 x 1000 view ----

int QtRedraw(bool Fast) {
  const std::vector<vectqtpeer::TSpec> specs = vectqtpeer::MakeSpecs(10000, 1600, 1000);
  QImage target(1600, 1000, QImage::Format_RGB32);
  std::vector<double> wall, cpu;
  const int rounds = Fast ? 6 : 12;
  for (int i = 0; i <= rounds; ++i) {
    target.fill(Qt::white);
    const double c0 = CpuMs();
    const double ms = vectqtpeer::QtMilliseconds(specs, target, !Fast);
    if (i == 0) continue;  // the untimed round
    wall.push_back(ms), cpu.push_back(CpuMs() - c0);
  }
  std::printf("qt-redraw%s: qt_ms=%.2f qt_cpu_ms=%.2f\n", Fast ? " fast" : "", Median(wall), Median(cpu));
  return 0;
}

// ---- QPainter: 1,000 premultiplied images blended over a white 4000 x 3000 background ----

int QtRepaint(const char* Path) {
  struct TImage {
    QImage Image;
    QPoint At;
  };
  std::vector<TImage> images;
  FILE* f = std::fopen(Path, "rb");
  if (!f) return std::fprintf(stderr, "cannot open %s\n", Path), 1;
  int32_t head[4];
  while (std::fread(head, sizeof head, 1, f) == 1) {
    QImage image(head[2], head[3], QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < head[3]; ++y)
      if (std::fread(image.scanLine(y), 4, size_t(head[2]), f) != size_t(head[2])) break;
    images.push_back({image, QPoint(head[0], head[1])});
  }
  std::fclose(f);
  QImage background(4000, 3000, QImage::Format_RGB32);
  background.fill(Qt::white);
  QImage target(4000, 3000, QImage::Format_RGB32);
  const double ms = MedianCpuMs(60, [&] {
    QPainter p(&target);
    p.drawImage(0, 0, background);
    for (const TImage& i : images) p.drawImage(i.At, i.Image);
  });
  std::printf("qt-repaint (%zu images): qpainter_blend_ms=%.2f\n", images.size(), ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "jpeg-encode") return JpegEncode();
  if (what == "lcms-lab" && argc == 3) return LcmsLab(std::string(argv[2]) == "to");
  if (what == "tiff-write" && argc == 5)
    return TiffWrite(argv[2], std::atoi(argv[3]) != 0, uint32_t(std::atol(argv[4])));
  if (what == "qt-redraw" || (what == "qt-repaint" && argc == 3)) {
    QGuiApplication app(argc, argv);
    return what == "qt-redraw" ? QtRedraw(argc > 2 && std::string(argv[2]) == "fast") : QtRepaint(argv[2]);
  }
  std::fprintf(stderr,
               "usage: peer_alone jpeg-encode | tiff-write none|lzw|packbits|zip 0|1 ROWS | lcms-lab to|from | "
               "qt-redraw [fast] | "
               "qt-repaint FILE\n");
  return 2;
}
