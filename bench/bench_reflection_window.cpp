// The reflection tool's window with a 24-megapixel photograph (6000 x 4000, 24-bit), shown, as a
// user changes an option: the time from the click until the change is composed and painted, and
// how the window keeps painting meanwhile. A timer asks the view for a repaint every millisecond;
// the view's paints while the change runs are timed. Counters: paints (per change) and
// max_gap_ms (the longest time without a paint from the click to the end, over all changes).
// Goals: 0.5 s for a change; a repaint at least every 100 ms while it runs. The CPU column is
// the whole process's processor time per change, all threads: on a loaded machine the wall
// time varies with the other work, this less.
// Arg: 0 the colour-to-grey switch, 1 a position button (everything recomposed), 2 the
// colour-to-grey switch with the wave on (the reflection recomposed through the wave).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "KvBmpBtn.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvTrkBar.h"
#include "Messages.h"
#include "StrUtils.h"
#include "UnitOmbrix.h"
#include "ombrix_folder.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

constexpr Integer kW = 6000, kH = 4000;
using TClock = std::chrono::steady_clock;

struct TWindowFixture {
  TOmbrixBenchFolder Folder{"reflection-window"};
  std::unique_ptr<TFrmOmbrix> Window;
  TWindowFixture() {
    Window = std::make_unique<TFrmOmbrix>(nullptr);
    Window->Show();
    Application->ProcessMessages();
    // The picture as opening leaves it: smooth gradients with some texture, as a photograph has.
    TZVBitmap* b = Window->SourceView->GetImageBitmap();
    b->Allocate(kW, kH, zv24RGB);
    for (Integer y = 0; y < kH; ++y) {
      auto* row = static_cast<TRGB*>(b->GetScanline(y));
      for (Integer x = 0; x < kW; ++x)
        row[x] = TRGB{Byte(x / 24 + (x * y) % 7), Byte(y / 16 + (x ^ y) % 5), Byte((x + y) / 40)};
    }
    Window->ImageLoaded = true;
    RemoveReflectionLayers(Window->RadudizDis);
    Window->ReflectionLayer = AddReflectionLayer(Window->RadudizDis);
    Window->BtnLeftClick(Window->BtnBottom);
    Application->ProcessMessages();
  }
};

TWindowFixture& Fixture() {
  static TWindowFixture f;
  return f;
}

// The window's paints while Busy() holds, with a timer asking for a repaint every millisecond:
// Measure(Work) runs one change and gives its wall time; Report puts the paints per change and the
// longest time without a paint (from the start of a change to its end, over all) as counters.
class TPaintGaps {
 public:
  TPaintGaps(TFrmOmbrix* Window, std::function<bool()> Busy) : FWindow(Window), FBusy(std::move(Busy)) {
    FWindow->RadudizDis->OnPaint = [this](TObject*) {
      if (FBusy()) FPaints.push_back(TClock::now());
    };
    FTimer.SetInterval(1);
    FTimer.OnTimer = [this](TObject*) {
      if (FBusy()) FWindow->RadudizDis->Invalidate();
    };
  }
  ~TPaintGaps() {
    FTimer.SetEnabled(false);
    FWindow->RadudizDis->OnPaint = nullptr;
  }
  double Measure(const std::function<void()>& Work) {
    FPaints.clear();
    const TClock::time_point start = TClock::now();
    Work();
    const TClock::time_point end = TClock::now();
    TClock::time_point last = start;
    FPaints.push_back(end);
    for (const TClock::time_point t : FPaints) {
      FMaxGap = std::max(FMaxGap, std::chrono::duration<double, std::milli>(t - last).count());
      last = t;
    }
    FPainted += FPaints.size() - 1;
    ++FChanges;
    return std::chrono::duration<double>(end - start).count();
  }
  void Report(benchmark::State& State) const {
    State.counters["paints"] = double(FPainted) / double(std::max(FChanges, 1));
    State.counters["max_gap_ms"] = FMaxGap;
  }

 private:
  TFrmOmbrix* FWindow;
  std::function<bool()> FBusy;
  TTimer FTimer{nullptr};
  std::vector<TClock::time_point> FPaints;
  double FMaxGap = 0;
  size_t FPainted = 0;
  Integer FChanges = 0;
};

void BM_ReflectionWindowOptionChange(benchmark::State& State) {
  TFrmOmbrix* w = Fixture().Window.get();
  const bool wave = State.range(0) == 2;
  if (w->CheckBoxWave->Checked() != wave) {
    w->CheckBoxWave->SetChecked(wave);
    w->TrackBarTranBeginChange(w->CheckBoxWave);
    Application->ProcessMessages();
    w->RadudizDis->Update();
  }
  TPaintGaps gaps(w, [w] { return w->Composing(); });
  for (auto _ : State) {
    State.SetIterationTime(gaps.Measure([&] {
      if (State.range(0) != 1) {
        w->RadioButtonH->SetChecked(!w->RadioButtonH->Checked());
        w->TrackBarTranBeginChange(w->RadioButtonH);
      } else {
        TKvBmpButton* side = w->BtnBottom->Down() ? w->BtnRight : w->BtnBottom;
        side->SetDown(true);
        w->BtnLeftClick(side);
      }
      // The change reaches the screen.
      w->RadudizDis->Update();
    }));
  }
  gaps.Report(State);
}
BENCHMARK(BM_ReflectionWindowOptionChange)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  const size_t n = V.size();
  return n == 0 ? 0 : n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Where a gap change went wrong, or "" when it went right: the reflection of an opaque picture
// below it, in colour without the wave, must lie at row H + Gap of a canvas W x (2H + Gap) whose
// top is the picture, and its rows where it starts and where it leaves the picture (those the
// gap can move over it) must be the mirrored picture faded, with the alpha removed flattened onto
// what lies under them. Only these few rows are read: the check costs next to nothing.
std::string GapChangeFault(TFrmOmbrix* W) {
  const TReflectionSettings s = W->CurrentSettings();
  const TZVBitmap* src = W->SourceView->GetImageBitmap();
  if (s.Position != 4 || s.ColorMode != 0 || s.WaveEnabled || src->PixelFormat() != zv24RGB || src->HasAlphaChannel())
    return "the check knows only an opaque 24-bit picture with a colour reflection below it, no wave";
  const Integer w = src->Width(), h = src->Height(), top = h + s.Gap;
  TZVLayer* base = W->RadudizDis->GetLayer(0);
  TZVLayer* refl = W->RadudizDis->GetLayer(W->ReflectionLayer);
  const TZVBitmap* canvas = base->GetBitmap();
  const TZVBitmap* mirror = refl->GetBitmap();
  const std::string gap = " at gap " + std::to_string(s.Gap) + (s.KeepAlpha ? "" : ", alpha removed");
  if (base->PosX() != 0 || base->PosY() != 0 || refl->PosX() != 0 || refl->PosY() != top)
    return "the reflection lies at (" + std::to_string(refl->PosX()) + ", " + std::to_string(refl->PosY()) +
           ") over the canvas at (" + std::to_string(base->PosX()) + ", " + std::to_string(base->PosY()) + ")" + gap;
  if (canvas->Width() != w || canvas->Height() != 2 * h + s.Gap || canvas->PixelFormat() != zv24RGB)
    return "the canvas is " + std::to_string(canvas->Width()) + " x " + std::to_string(canvas->Height()) + gap;
  const TZVBitmap* mirrorPlane = mirror->GetAlphaChannelOrNil();
  if (mirror->Width() != w || mirror->Height() != h || mirror->PixelFormat() != zv24RGB || !mirrorPlane)
    return "the reflection is no 24-bit picture of the picture's size with its alpha" + gap;
  const TZVBitmap* canvasPlane = canvas->GetAlphaChannelOrNil();
  const std::vector<Integer> fade = FadeLineValues(h, s.StartAlpha, s.EndAlpha, s.Position, s.Share);
  const TRGB background = ColorToRGBRecord(s.BackgroundColor);
  std::vector<TRGB> colours(static_cast<size_t>(w));
  std::vector<Byte> alpha(static_cast<size_t>(w));
  for (const Integer k : {0, -s.Gap - 1, -s.Gap}) {
    if (k < 0 || k >= h) continue;
    // The canvas under the reflection's row k: the picture, else its added area (clear; with the
    // alpha removed, the background colour).
    const Integer y = top + k;
    const auto* under = static_cast<const TRGB*>(canvas->constScanLine(y));
    const auto* picture = y < h ? static_cast<const TRGB*>(src->constScanLine(y)) : nullptr;
    for (Integer x = 0; x < w; ++x) {
      bool right = false;
      if (picture) right = std::memcmp(&under[x], &picture[x], sizeof(TRGB)) == 0;
      else if (s.KeepAlpha) right = canvasPlane && canvasPlane->GetPixel8(x, y) == 0;
      else right = std::memcmp(&under[x], &background, sizeof(TRGB)) == 0;
      if (!right) return "the canvas's row " + std::to_string(y) + " is wrong at column " + std::to_string(x) + gap;
    }
    // The reflection's row k: the picture's row H - 1 - k, faded, flattened when the alpha is removed.
    const auto* mirrored = static_cast<const TRGB*>(src->constScanLine(h - 1 - k));
    for (Integer x = 0; x < w; ++x) {
      colours[size_t(x)] = mirrored[x];
      alpha[size_t(x)] = FadeAlpha(255, fade[size_t(k)]);
    }
    if (!s.KeepAlpha) FlattenRowOnto(colours.data(), alpha.data(), w, under, w, 0, background);
    const auto* shown = static_cast<const TRGB*>(mirror->constScanLine(k));
    for (Integer x = 0; x < w; ++x)
      if (std::memcmp(&shown[x], &colours[size_t(x)], sizeof(TRGB)) != 0 ||
          mirrorPlane->GetPixel8(x, k) != alpha[size_t(x)])
        return "the reflection's row " + std::to_string(k) + " (the canvas's row " + std::to_string(y) +
               ") is wrong at column " + std::to_string(x) + gap;
  }
  return "";
}

// A gap typed with Remove Alpha Channel ticked, the same gap change unticked, and one flattening
// pass of the reflection alone (the one pass's flattening of the whole reflection onto the canvas
// under it, as a change of the reflection with the alpha removed ends), in the same iterations;
// each change from the click until it is composed and painted. The ticked change builds the
// canvas as the unticked one does and flattens the reflection anew where the picture under it
// changed. The gaps move the reflection over the picture and off it, by up to 500 rows (the
// gap's lowest). Goals: ticked at most 1.2 x (unticked + the flattening pass), and 0.5 s.
// Counters, medians over the iterations: ticked_ms (the manual time is the same), unticked_ms,
// flatten_ms, their CPU (the whole process, all threads), ticked_vs_budget (ticked / (unticked +
// flattening)) and worst_ticked_ms. After each gap change, outside the timed part, the reflection
// must have moved to the new gap (GapChangeFault): a change that leaves it where it was, or
// flattened onto what lay under it before, fails the run.
void BM_ReflectionWindowGapChange(benchmark::State& State) {
  TFrmOmbrix* w = Fixture().Window.get();
  if (w->CheckBoxWave->Checked() || w->RadioButtonH->Checked() || !w->BtnBottom->Down()) {
    w->CheckBoxWave->SetChecked(false);
    w->RadioButtonColor->SetChecked(true);
    w->BtnBottom->SetDown(true);
    w->BtnLeftClick(w->BtnBottom);
  }
  const auto removeAlpha = [w](bool Remove) {
    w->CheckBoxRemoveAlpa->SetChecked(Remove);
    w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
  };
  const auto timed = [w](const std::function<void()>& Work, std::vector<double>& Wall, std::vector<double>& Cpu) {
    const double cpu = ProcessSeconds();
    const TClock::time_point start = TClock::now();
    Work();
    w->RadudizDis->Update();
    Wall.push_back(std::chrono::duration<double>(TClock::now() - start).count());
    Cpu.push_back(ProcessSeconds() - cpu);
  };
  const Integer gaps[][2] = {{0, -100}, {-100, -30}, {6, -300}, {-300, -500}, {-500, 20}, {20, 0}};
  std::vector<double> ticked, unticked, flatten, tickedCpu, untickedCpu, flattenCpu;
  size_t i = 0;
  for (auto _ : State) {
    const Integer* g = gaps[i++ % std::size(gaps)];
    removeAlpha(false);
    w->SpinEditSpc->SetValue(g[0]);
    timed([&] { w->SpinEditSpc->SetValue(g[1]); }, unticked, untickedCpu);
    if (const std::string fault = GapChangeFault(w); !fault.empty()) {
      State.SkipWithError(fault.c_str());
      break;
    }
    timed(
        [&] {
          TReflectionSettings s = w->CurrentSettings();
          s.KeepAlpha = false;
          ComposeReflectionBands(w->RadudizDis, w->SourceView.get(), s, w->ReflectionLayer, ComposeSteps({9}), nullptr,
                                 nullptr);
        },
        flatten, flattenCpu);
    w->SpinEditSpc->SetValue(g[0]);
    removeAlpha(true);
    timed([&] { w->SpinEditSpc->SetValue(g[1]); }, ticked, tickedCpu);
    if (const std::string fault = GapChangeFault(w); !fault.empty()) {
      State.SkipWithError(fault.c_str());
      break;
    }
    State.SetIterationTime(ticked.back());
  }
  removeAlpha(false);
  if (State.error_occurred()) return;
  State.counters["ticked_ms"] = 1000 * Median(ticked);
  State.counters["unticked_ms"] = 1000 * Median(unticked);
  State.counters["flatten_ms"] = 1000 * Median(flatten);
  State.counters["ticked_cpu_ms"] = 1000 * Median(tickedCpu);
  State.counters["unticked_cpu_ms"] = 1000 * Median(untickedCpu);
  State.counters["flatten_cpu_ms"] = 1000 * Median(flattenCpu);
  State.counters["ticked_vs_budget"] = Median(ticked) / (Median(unticked) + Median(flatten));
  State.counters["worst_ticked_ms"] = 1000 * *std::max_element(ticked.begin(), ticked.end());
}
BENCHMARK(BM_ReflectionWindowGapChange)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

// A change of the start transparency (its track bar, between 20 % and 40 %), with Remove Alpha
// Channel unticked (Arg 0) and ticked (Arg 1): from the change until it is composed and painted,
// with the whole process's CPU time (all threads) beside. Budget: the same change measured by
// this benchmark on the tree before the reflection kept its flattened lines for the gap changes
// (ee80eef), on this machine (8 cores shared by several builds and benchmarks, pinned with
// taskset -c 6,7, load average 12 to 19), medians of five runs' medians. On so loaded a machine
// the wall time follows the other work; the CPU time much less. Counters: ours_ms, ours_cpu_ms
// (medians), budget_ms, budget_cpu_ms, ratio and cpu_ratio (ours / budget, goal at most 1.05),
// worst_ms.
void BM_ReflectionWindowTransparencyChange(benchmark::State& State) {
  constexpr double kBudgetMs[2] = {82.8, 393.1}, kBudgetCpuMs[2] = {83.0, 265.5};
  const bool ticked = State.range(0) == 1;
  TFrmOmbrix* w = Fixture().Window.get();
  if (w->CheckBoxWave->Checked() || w->RadioButtonH->Checked() || !w->BtnBottom->Down() ||
      w->SpinEditSpc->AsInteger() != 0) {
    w->CheckBoxWave->SetChecked(false);
    w->RadioButtonColor->SetChecked(true);
    w->SpinEditSpc->SetValue(0);
    w->BtnBottom->SetDown(true);
    w->BtnLeftClick(w->BtnBottom);
  }
  if (w->CheckBoxRemoveAlpa->Checked() != ticked) {
    w->CheckBoxRemoveAlpa->SetChecked(ticked);
    w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
  }
  w->RadudizDis->Update();
  std::vector<double> wall, cpu;
  Integer position = 20;
  for (auto _ : State) {
    position = position == 20 ? 40 : 20;
    const double c0 = ProcessSeconds();
    const TClock::time_point start = TClock::now();
    w->TrackBarTranBegin->SetPosition(position);
    w->RadudizDis->Update();
    wall.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    cpu.push_back(1000 * (ProcessSeconds() - c0));
    State.SetIterationTime(wall.back() / 1000);
  }
  if (w->CheckBoxRemoveAlpa->Checked()) {
    w->CheckBoxRemoveAlpa->SetChecked(false);
    w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
  }
  State.counters["ours_ms"] = Median(wall);
  State.counters["ours_cpu_ms"] = Median(cpu);
  State.counters["budget_ms"] = kBudgetMs[ticked];
  State.counters["budget_cpu_ms"] = kBudgetCpuMs[ticked];
  State.counters["ratio"] = Median(wall) / kBudgetMs[ticked];
  State.counters["cpu_ratio"] = Median(cpu) / kBudgetCpuMs[ticked];
  State.counters["worst_ms"] = *std::max_element(wall.begin(), wall.end());
}
BENCHMARK(BM_ReflectionWindowTransparencyChange)
    ->ArgName("ticked")
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// Saving the composed result (6000 x 8000 with its alpha) as PNG, as Save As does once the dialog
// named the file: the wall time of the save and the longest time the window went without a paint
// meanwhile (max_gap_ms, from the click to the end), while a timer asks for a repaint every
// millisecond. Goal: the window keeps painting (a repaint at least every 100 ms) while the file
// is written.
void BM_ReflectionWindowSave(benchmark::State& State) {
  TFrmOmbrix* w = Fixture().Window.get();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("zv-reflection-save-" + std::to_string(getpid()) + ".png")).string();
  TPaintGaps gaps(w, [w] { return w->Saving(); });
  for (auto _ : State) State.SetIterationTime(gaps.Measure([&] { w->SaveResultAs(file); }));
  gaps.Report(State);
  State.counters["file_mb"] = double(std::filesystem::file_size(file)) / 1e6;
  std::filesystem::remove(file);
}
BENCHMARK(BM_ReflectionWindowSave)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The peer: the same merge and write as the window made them before, on its own thread (the
// window waits meanwhile, and paints only when the file is written).
void BM_ReflectionSaveOnTheWindowsThread(benchmark::State& State) {
  TFrmOmbrix* w = Fixture().Window.get();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("zv-reflection-save-ui-" + std::to_string(getpid()) + ".png"))
          .string();
  std::vector<TClock::time_point> paints;
  w->RadudizDis->OnPaint = [&](TObject*) { paints.push_back(TClock::now()); };
  double maxGap = 0;
  for (auto _ : State) {
    const TClock::time_point start = TClock::now();
    paints.clear();
    {
      TRadudizView temp(nullptr);
      MergeLayersToRows(w->RadudizDis->GetLayer(0), w->RadudizDis->GetLayer(1), nullptr, temp.GetLayer(0)->GetBitmap(),
                        TResampleFilter(0), 0, false, false);
      temp.GetIOComponent()->GetParams()->AssignCompressionInfo(w->RadudizDis->GetIOComponent()->GetParams());
      temp.GetIOComponent()->SaveToFile(Utf8ToUtf16(file), zvfUnknown);
    }
    w->RadudizDis->Invalidate();
    w->RadudizDis->Update();
    Application->ProcessMessages();
    const TClock::time_point end = paints.empty() ? TClock::now() : paints.front();
    State.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    maxGap = std::max(maxGap, std::chrono::duration<double, std::milli>(end - start).count());
  }
  w->RadudizDis->OnPaint = nullptr;
  State.counters["max_gap_ms"] = maxGap;
  std::filesystem::remove(file);
}
BENCHMARK(BM_ReflectionSaveOnTheWindowsThread)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
