// Loading a folder of 1,000 photographs (3000 x 2000 JPEG, quality 90) into the thumbnail view:
// a 1600 x 1000 client, 100 x 100 thumbnails, zvtThumb, a pool of 5 and of the core count.
// Measured: the time to the first screen (until OnAllDisplayed) and the time to all 1,000
// thumbnails (LookAheadCount 1000, ReleaseDistance -1), with the memory held at the end as a
// counter. Peers on the same files: vipsthumbnail and a Pillow script (draft and thumbnail in a
// process pool of the same size), each run in parallel when installed. The photographs are made
// once, into the build tree (ZV_MVIEW_PHOTOS). Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true for interleaved runs and their medians.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "Classes.h"
#include "Forms.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "pil_peer.h"
#include "zvmview.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {

constexpr Integer kPhotoCount = 1000, kPhotoWidth = 3000, kPhotoHeight = 2000;

std::string PhotoFolder() { return ZV_MVIEW_PHOTOS; }
// The name carries its own leading slash, so the folder is given without a trailing one. Zero
// padding (index 7 gives /photo0007.jpg) makes the sorted order of the names the order of the
// indexes, and both peers find the files by the pattern photo*.jpg.
std::string PhotoName(Integer I) {
  char name[32];
  std::snprintf(name, sizeof name, "/photo%04d.jpg", I);
  return PhotoFolder() + name;
}

// A photograph-like picture: a sky-to-ground gradient, soft hills, a sun, fine grain and texture,
// different for every seed.
void MakePhoto(TZVBitmap& B, Integer Seed) {
  B.Allocate(kPhotoWidth, kPhotoHeight, zv24RGB);
  // Unsigned arithmetic wraps by definition, and the odd multiplier gives each seed its own
  // starting state, so a photograph comes out the same whichever thread makes it.
  uint32_t noise = 2654435761u * uint32_t(Seed + 1);
  // The sun's centre stays within x 300 to 2699 and y 200 to 699: seed 7 gives 300 + 2779 % 2400 =
  // 679 and 200 + 917 % 500 = 617.
  const double sunX = 300 + (Seed * 397) % 2400, sunY = 200 + (Seed * 131) % 500, phase = Seed * 0.37;
  for (Integer y = 0; y < kPhotoHeight; ++y) {
    TRGB* row = B.GetPixel24Address(0, y);
    const double horizon = 1100 + 180 * std::sin(phase + y * 0.0);
    for (Integer x = 0; x < kPhotoWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The top four bits, 0 to 15, become a grain of -8 to 7; the low bits of such a generator
      // repeat after short periods and would show as a pattern.
      const int grain = int(noise >> 28) - 8;
      // The hill line lies between 720 and 1480, so every column has both sky and ground, and the
      // division by hill below is never by zero.
      const double hill = horizon + 140 * std::sin(x * 0.0021 + phase) + 60 * std::sin(x * 0.011 + phase * 2);
      double r, g, b;
      if (y < hill) {
        const double t = y / hill;
        r = 90 + 110 * t, g = 140 + 80 * t, b = 230 - 40 * t;
        const double d = std::hypot(x - sunX, y - sunY);
        if (d < 260) {
          // The glow fades linearly to nothing at radius 260, which leaves no visible rim; at
          // distance 130 red gains 80.
          const double s = 1 - d / 260;
          r += 160 * s, g += 130 * s, b += 40 * s;
        }
      } else {
        const double t = (y - hill) / (kPhotoHeight - hill + 1);
        const double tex = 25 * std::sin(x * 0.05 + y * 0.03) * std::sin(y * 0.07 - x * 0.02);
        r = 70 + 60 * t + tex, g = 110 - 30 * t + tex, b = 40 + 20 * t;
      }
      // Blue comes first in TRGB. The clamp must precede the cast: next to the sun red can pass
      // 255, and converting an out-of-range double to Byte is undefined.
      row[x] = TRGB{Byte(std::clamp(b + grain, 0.0, 255.0)), Byte(std::clamp(g + grain, 0.0, 255.0)),
                    Byte(std::clamp(r + grain, 0.0, 255.0))};
    }
  }
}

// Runs its work once per process and skips photographs already on disk, so only the first run pays
// for making them. Benchmarks call it before their timed loop.
void EnsurePhotos() {
  static bool done = [] {
    std::filesystem::create_directories(PhotoFolder());
    // Workers share nothing but this counter: each takes the next index until it reaches
    // kPhotoCount, and each has a bitmap of its own, so no lock is needed.
    std::atomic<Integer> next{0};
    auto work = [&] {
      TZVBitmap b;
      for (Integer i; (i = next++) < kPhotoCount;) {
        if (std::filesystem::exists(PhotoName(i))) continue;
        MakePhoto(b, i);
        std::unique_ptr<TRadudizIO> io = TRadudizIO::CreateForBitmap(&b);
        io->GetParams()->JPEG_Quality = 90;
        // Written under another name and renamed when complete, because the exists test above
        // would accept a half-written file left by an interrupted run. The format is passed
        // explicitly, as the .part name does not tell it.
        const std::string tmp = PhotoName(i) + ".part";
        io->SaveToFile(Utf8ToUtf16(tmp), zvfJPEG);
        std::filesystem::rename(tmp, PhotoName(i));
      }
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the count is unknown; at least one worker must run.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    return true;
  }();
  (void)done;
}

// The second field of statm is the resident size in pages: 25600 pages of 4096 bytes give 100. A
// failed read gives 0.
double ResidentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Argument 0 stands for the core count; a positive argument is the pool size itself.
Integer PoolOf(benchmark::State& State) {
  return State.range(0) > 0 ? Integer(State.range(0)) : Integer(std::thread::hardware_concurrency());
}

// One view over the folder; painting is stood in for by running the loading pass whenever a
// load has finished, as the view's repaint does.
struct LoadRun {
  std::unique_ptr<TForm> Form;
  TRadudizMView* View = nullptr;
  std::atomic<Integer> Loaded{0};
  bool AllDisplayed = false;
  LoadRun(Integer Pool, bool Everything) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(1620, 1020);
    View = new TRadudizMView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 1600, 1000);
    View->HandleNeeded();
    View->SetThumbWidth(100);
    View->SetThumbHeight(100);
    View->SetStoreType(zvtThumb);
    View->SetThreadPoolSize(Pool);
    // Without this the view keeps its own look-ahead and release settings, which is what the
    // first-screen run measures.
    if (Everything) {
      View->LookAheadCount = kPhotoCount;
      View->ReleaseDistance = -1;
    }
    // The handlers capture this, so a LoadRun must stay where it was built; they are set before
    // the images go in, so that no load goes uncounted.
    View->OnImageLoaded = [this](TObject*, Integer) { ++Loaded; };
    View->OnAllDisplayed = [this](TObject*) { AllDisplayed = true; };
    View->BeginImagesUpdate();
    for (Integer i = 0; i < kPhotoCount; ++i) {
      View->InsertImage(i, 0);
      View->SetImageFileName(i, Utf8ToUtf16(PhotoName(i)));
    }
    View->EndImagesUpdate();
  }
  // Pumps messages and loads until Done holds. There is no time limit: a condition that never
  // comes true keeps it looping.
  void RunUntil(const std::function<bool()>& Done) {
    // Differs from any count, so the first turn calls LoadVisibleImages even though nothing has
    // loaded yet.
    Integer seen = -1;
    while (!Done()) {
      Application->ProcessMessages();
      if (Loaded.load() != seen) {
        // Taken before the call, so a load that finishes during it changes the count again and
        // brings another pass.
        seen = Loaded.load();
        View->LoadVisibleImages();
      } else {
        // Gives up the core while nothing has changed; the end of a run may be noticed about this
        // much late.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  }
};

void StartLibrary() {
  static bool started = [] {
    InstallLibraries();
    LibraryStaticInit();
    return true;
  }();
  (void)started;
}

void BM_MViewFirstScreen(benchmark::State& State) {
  StartLibrary();
  EnsurePhotos();
  double memory = 0;
  for (auto _ : State) {
    State.PauseTiming();
    // Building the view and filling it with names stays outside the timing, as does its
    // destruction below.
    auto run = std::make_unique<LoadRun>(PoolOf(State), false);
    State.ResumeTiming();
    run->RunUntil([&] { return run->AllDisplayed; });
    State.PauseTiming();
    // Read while the view still holds its thumbnails; the counter reports the last iteration.
    memory = ResidentMegabytes();
    run.reset();
    State.ResumeTiming();
  }
  State.counters["pool"] = PoolOf(State);
  State.counters["rss_MB"] = memory;
}
// Real time is used because the pool's threads do the work, which the calling thread's CPU time
// would miss.
BENCHMARK(BM_MViewFirstScreen)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MViewAllThumbnails(benchmark::State& State) {
  StartLibrary();
  EnsurePhotos();
  double memory = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto run = std::make_unique<LoadRun>(PoolOf(State), true);
    State.ResumeTiming();
    // Counts OnImageLoaded calls rather than waiting for AllDisplayed, which concerns only the
    // visible images.
    run->RunUntil([&] { return run->Loaded.load() >= kPhotoCount; });
    State.PauseTiming();
    memory = ResidentMegabytes();
    run.reset();
    State.ResumeTiming();
  }
  State.counters["pool"] = PoolOf(State);
  State.counters["rss_MB"] = memory;
}
BENCHMARK(BM_MViewAllThumbnails)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peers: the same 1,000 files, the same parallelism, 100 x 100 thumbnails.
bool PeerAvailable(const char* Command) {
  return std::system((std::string("command -v ") + Command + " >/dev/null 2>&1").c_str()) == 0;
}

// Times the whole command, process start included. A nonzero exit status ends the benchmark with
// an error instead of a figure.
void RunPeer(benchmark::State& State, const std::string& Command) {
  for (auto _ : State) {
    if (std::system(Command.c_str()) != 0) {
      State.SkipWithError("the peer failed");
      return;
    }
  }
  State.counters["pool"] = PoolOf(State);
}

void BM_PeerVipsThumbnail(benchmark::State& State) {
  EnsurePhotos();
  if (!PeerAvailable("vipsthumbnail")) {
    State.SkipWithError("vipsthumbnail is not installed");
    return;
  }
  // A folder of its own keeps the thumbnails out of the photo*.jpg pattern that selects the input.
  const std::string out = PhotoFolder() + "/vips-out";
  std::filesystem::create_directories(out);
  // Each process gets 25 files, so 1,000 files make 40 processes, with at most the pool size
  // running at once. vipsthumbnail replaces %s with the input's base name.
  RunPeer(State, "ls " + PhotoFolder() + "/photo*.jpg | xargs -P " + std::to_string(PoolOf(State)) +
                     " -n 25 vipsthumbnail --size 100x100 -o " + out + "/%s.jpg");
}
BENCHMARK(BM_PeerVipsThumbnail)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PeerPillow(benchmark::State& State) {
  EnsurePhotos();
  if (std::system((std::string(pilpeer::Python()) + " -c 'import PIL' >/dev/null 2>&1").c_str()) != 0) {
    State.SkipWithError("Pillow is not installed");
    return;
  }
  const std::string script = PhotoFolder() + "/pillow_thumbs.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts. Each worker returns just the size, which keeps pixel data from being
  // copied between processes; chunks of 10 make 100 tasks.
  std::ofstream(script) << "import glob, sys\n"
                           "from concurrent.futures import ProcessPoolExecutor\n"
                           "from PIL import Image\n"
                           "def thumb(p):\n"
                           "    im = Image.open(p)\n"
                           "    im.draft('RGB', (100, 100))\n"
                           "    im.thumbnail((100, 100))\n"
                           "    return im.size\n"
                           "if __name__ == '__main__':\n"
                           "    files = sorted(glob.glob(sys.argv[1] + '/photo*.jpg'))\n"
                           "    with ProcessPoolExecutor(int(sys.argv[2])) as ex:\n"
                           "        list(ex.map(thumb, files, chunksize=10))\n";
  RunPeer(State, std::string(pilpeer::Python()) + " " + script + " " + PhotoFolder() + " " + std::to_string(PoolOf(State)));
}
BENCHMARK(BM_PeerPillow)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
