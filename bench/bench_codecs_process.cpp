// A program of the codecs alone (bench/image_job: CodecsStaticInit, then one JPEG read) as a
// whole process beside djpeg on the same 24-megapixel file: start-up, loading of shared libraries
// and first touch of memory included. The two run in turn, A B A B, and the ratio is taken per
// pair, so that a machine whose speed drifts keeps the ratio meaningful. Also counted: the shared
// libraries the program maps (from its /proc/self/maps), which should be those a JPEG read uses,
// no format library of another format.
// Goal: ours within 2 x djpeg (vs_djpeg, the median of the pairs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

extern char** environ;

namespace {

std::string TempJpeg() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/bench_codecs_process.jpg";
}

// 6000 x 4000 at quality 90, gradients with grain, so that the file has about the detail (and
// the size, some 6 MB) of a camera photograph.
void MakeJpeg(const std::string& Path) {
  TZVBitmap b(6000, 4000, zv24RGB);
  uint32_t noise = 2463534242u;
  for (Integer y = 0; y < b.Height(); ++y) {
    Byte* row = static_cast<Byte*>(b.Scanline(y));
    for (Integer x = 0; x < b.Width(); ++x) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      const Integer grain = Integer(noise & 31) - 16;
      row[3 * x] = Byte(std::clamp(x / 24 + grain, 0, 255));
      row[3 * x + 1] = Byte(std::clamp(y / 16 + grain, 0, 255));
      row[3 * x + 2] = Byte(std::clamp((x + y) / 40 + grain, 0, 255));
    }
  }
  TFileStream f(Path, fmCreate);
  TIOParams p;
  p.JPEG_Quality = 90;
  TZVProgressRecord pr;
  WriteJPEGStream(&f, b, &p, pr);
}

// Runs Argv with its output thrown away; wall milliseconds, or -1 when it fails.
double RunMs(const std::vector<std::string>& Argv) {
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The libraries image_job maps, one name a line.
std::vector<std::string> MappedBy(const std::string& Jpeg) {
  std::vector<std::string> names;
  if (FILE* p = popen(("'" + std::string(ZV_IMAGE_JOB) + "' --maps '" + Jpeg + "'").c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string n(line);
      while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
      if (!n.empty()) names.push_back(n);
    }
    pclose(p);
  }
  return names;
}

double Median(std::vector<double> V) {
  if (V.empty()) return -1;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

void BM_CodecsOnlyJpegProcess(benchmark::State& State) {
  const std::string jpeg = TempJpeg();
  MakeJpeg(jpeg);
  const bool peer = RunMs({"djpeg", "-outfile", "/dev/null", jpeg}) > 0;
  std::vector<double> ours, theirs, ratios;
  for (auto _ : State) {
    const double a = RunMs({ZV_IMAGE_JOB, jpeg});
    if (a < 0) {
      State.SkipWithError("image_job failed");
      break;
    }
    State.SetIterationTime(a / 1000.0);
    ours.push_back(a);
    if (peer) {
      const double b = RunMs({"djpeg", "-outfile", "/dev/null", jpeg});
      theirs.push_back(b);
      if (b > 0) ratios.push_back(a / b);
    }
  }
  const std::vector<std::string> libs = MappedBy(jpeg);
  State.counters["ours_ms"] = Median(ours);
  State.counters["file_MB"] = double(TFileStream(jpeg, fmOpenRead).Size()) / 1e6;
  State.counters["libraries"] = double(libs.size());
  if (peer) {
    State.counters["djpeg_ms"] = Median(theirs);
    State.counters["vs_djpeg"] = Median(ratios);
  } else {
    State.SetLabel("djpeg (libjpeg-turbo-progs) not installed: no comparison");
  }
  std::fprintf(stderr, "image_job maps %zu libraries:", libs.size());
  for (const std::string& n : libs) std::fprintf(stderr, " %s", n.c_str());
  std::fprintf(stderr, "\n");
  std::remove(jpeg.c_str());
}

}  // namespace

BENCHMARK(BM_CodecsOnlyJpegProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
