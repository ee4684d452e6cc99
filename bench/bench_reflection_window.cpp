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
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "KvBmpBtn.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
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

// A gap typed with Remove Alpha Channel ticked, the same gap change unticked, and one flattening
// pass of the reflection alone (the one pass's flattening of the whole reflection onto the canvas
// under it, as a change of the reflection with the alpha removed ends), in the same iterations;
// each change from the click until it is composed and painted. The ticked change builds the
// canvas as the unticked one does and flattens the reflection anew where the picture under it
// changed. The gaps move the reflection over the picture and off it, by up to 500 rows (the
// gap's lowest). Goals: ticked at most 1.2 x (unticked + the flattening pass), and 0.5 s.
// Counters, medians over the iterations: ticked_ms (the manual time is the same), unticked_ms,
// flatten_ms, their CPU (the whole process, all threads), ticked_vs_budget (ticked / (unticked +
// flattening)) and worst_ticked_ms.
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
    State.SetIterationTime(ticked.back());
  }
  removeAlpha(false);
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
