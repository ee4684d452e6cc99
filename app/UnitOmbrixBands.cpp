// The reflection composed in one pass over the pixels, in bands of rows on worker threads: the
// canvas (the picture placed in its enlarged area, flattened when asked) and the reflection
// (flip, grey, wave, fade and flattening per pixel), written straight into their new storage.
// It gives the very bytes that the step routines give (UnitOmbrixCompose.cpp), which stay for the
// pictures this pass does not take.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "UnitOmbrix.h"
#include "radudizproc.h"
#include "radudizproc_colour.h"
#include "radudizproc_filters.h"
#include "radudizview.h"
#include "zvbilinear.h"
#include "zvsettings.h"
#include "zvthreads.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

constexpr TComposeSteps kCanvasSteps = ComposeSteps({1, 2}), kReflectionSteps = ComposeSteps({4, 5, 6, 7});

bool Has(TComposeSteps Steps, Integer Step) { return (Steps & ComposeSteps({Step})) != 0; }

// Rows of a bitmap in one-block or segment memory, fetched on the calling thread so that the
// bands touch nothing but bytes.
template <class T>
std::vector<T*> RowsOf(TZVBitmap* B) {
  std::vector<T*> rows(size_t(B->Height()));
  for (Integer y = 0; y < B->Height(); ++y) rows[size_t(y)] = static_cast<T*>(B->GetScanline(y));
  return rows;
}

bool PlainMemory(const TZVBitmap* B) {
  return B->Location() == zvMemory && !B->IsVirtual() && !B->HasFileStorage() && !B->MemoryNotOwned();
}

// Everything a band needs, prepared on the calling thread.
struct TJob {
  Integer W = 0, H = 0;  // the source
  const TRGB* const* Src = nullptr;
  const Byte* const* SrcAlpha = nullptr;  // nil: the source is opaque
  std::vector<const TRGB*> SrcRows;
  std::vector<const Byte*> SrcAlphaRows;

  // The canvas: size, where the source's pixel (0, 0) lands, the fill of the added area.
  bool Canvas = false, CanvasPlane = false, CanvasFlatten = false;
  Integer CW = 0, CH = 0, DX = 0, DY = 0;
  TRGB Fill{};
  std::vector<TRGB*> CanvasRows;
  std::vector<Byte*> CanvasAlphaRows;

  bool Reflection = false, Horizontal = false, Grey = false, ReflectionFlatten = false, Columns = false;
  Integer WR = 21, WG = 71, WB = 8;  // grey weights
  std::unique_ptr<TZVWaveGeometry> Wave;
  std::vector<Integer> Fade;
  std::vector<TRGB*> ReflRows;
  std::vector<Byte*> ReflAlphaRows;
  TRGB Background{};  // what flattening blends onto

  const std::atomic<bool>* Cancel = nullptr;
  Integer Bands = 1;
  std::atomic<Integer> Left{0};
  std::atomic<bool> CanvasOpaque{true}, ReflectionOpaque{true};
  std::mutex Lock;
  std::condition_variable Done;

  bool Cancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }
  void RunBand(Integer Band);
  void CanvasRow(Integer y, bool& Opaque) const;
  // Row y's pixels without the wave.
  void ReflectionRow(Integer y) const;
  // N pixels of row y from column X on, a column apart in direction Step (1 or -1), with the
  // wave's Samples for them.
  void WaveRun(Integer y, Integer X, Integer Step, Integer N, const TZVWaveGeometry::TSample* Samples) const;
  // Row y's flattening and opacity, once its pixels are written.
  void FinishReflectionRow(Integer y, bool& Opaque) const;
  // The wave's rows y and H-1-y, their samples taken a few columns at a time.
  void WaveRowPair(Integer y, bool& Opaque) const;
  TRGB Pixel(Integer x, Integer y) const;  // of the flipped (and greyed) source
  Byte Alpha(Integer x, Integer y) const;  // of the flipped source's plane
};

void FlattenRow(TRGB* Row, const Byte* Alpha, Integer Count, const TRGB& Bg) {
  for (Integer x = 0; x < Count; ++x) {
    TRGB& p = Row[x];
    p.b = FlattenChannel(p.b, Bg.b, Alpha[x]);
    p.g = FlattenChannel(p.g, Bg.g, Alpha[x]);
    p.r = FlattenChannel(p.r, Bg.r, Alpha[x]);
  }
}

bool AllOpaque(const Byte* Alpha, Integer Count) {
  for (Integer x = 0; x < Count; ++x)
    if (Alpha[x] != 255) return false;
  return true;
}

void TJob::CanvasRow(Integer y, bool& Opaque) const {
  TRGB* out = CanvasRows[size_t(y)];
  Byte* alpha = CanvasPlane ? CanvasAlphaRows[size_t(y)] : nullptr;
  const Integer sy = y - DY;
  Integer x0 = CW, x1 = CW;  // the columns the source covers
  if (sy >= 0 && sy < H) {
    x0 = std::clamp(DX, 0, CW);
    x1 = std::clamp(DX + W, x0, CW);
  }
  std::fill(out, out + x0, Fill);
  std::fill(out + x1, out + CW, Fill);
  if (alpha) {
    std::memset(alpha, 0, size_t(x0));
    std::memset(alpha + x1, 0, size_t(CW - x1));
  }
  if (x1 > x0) {
    std::memcpy(out + x0, Src[sy] + (x0 - DX), size_t(x1 - x0) * sizeof(TRGB));
    if (alpha) {
      if (SrcAlpha) std::memcpy(alpha + x0, SrcAlpha[sy] + (x0 - DX), size_t(x1 - x0));
      else std::memset(alpha + x0, 255, size_t(x1 - x0));
    }
  }
  if (alpha) {
    if (CanvasFlatten) FlattenRow(out, alpha, CW, Background);
    if (Opaque) Opaque = AllOpaque(alpha, CW);
  }
}

inline TRGB TJob::Pixel(Integer x, Integer y) const {
  TRGB p = Horizontal ? Src[y][W - 1 - x] : Src[H - 1 - y][x];
  if (Grey) p.r = p.g = p.b = GreyOf(p.r, p.g, p.b, WR, WG, WB);
  return p;
}

inline Byte TJob::Alpha(Integer x, Integer y) const {
  return Horizontal ? SrcAlpha[y][W - 1 - x] : SrcAlpha[H - 1 - y][x];
}

void TJob::ReflectionRow(Integer y) const {
  TRGB* out = ReflRows[size_t(y)];
  Byte* alpha = ReflAlphaRows[size_t(y)];
  for (Integer x = 0; x < W; ++x) {
    out[x] = Pixel(x, y);
    alpha[x] = FadeAlpha(SrcAlpha ? Alpha(x, y) : Byte(255), Fade[size_t(Columns ? x : y)]);
  }
}

void TJob::WaveRun(Integer y, Integer X, Integer Step, Integer N, const TZVWaveGeometry::TSample* Samples) const {
  TRGB* out = ReflRows[size_t(y)];
  Byte* alpha = ReflAlphaRows[size_t(y)];
  for (Integer i = 0, x = X; i < N; ++i, x += Step) {
    // The wave samples the flipped and greyed picture: bilinear between four of its pixels,
    // channel by channel, the alpha plane alike.
    const TZVWaveGeometry::TSample& s = Samples[i];
    const TZVQuickBilinearWeights w(s.FX, s.FY);
    const TRGB p00 = Pixel(s.X, s.Y), p10 = Pixel(s.X + 1, s.Y), p01 = Pixel(s.X, s.Y + 1), p11 = Pixel(s.X + 1, s.Y + 1);
    out[x].b = Byte(w(p00.b, p10.b, p01.b, p11.b));
    if (Grey) {  // three equal channels
      out[x].g = out[x].r = out[x].b;
    } else {
      out[x].g = Byte(w(p00.g, p10.g, p01.g, p11.g));
      out[x].r = Byte(w(p00.r, p10.r, p01.r, p11.r));
    }
    Byte a = 255;
    if (SrcAlpha) a = Byte(w(Alpha(s.X, s.Y), Alpha(s.X + 1, s.Y), Alpha(s.X, s.Y + 1), Alpha(s.X + 1, s.Y + 1)));
    alpha[x] = FadeAlpha(a, Fade[size_t(Columns ? x : y)]);
  }
}

void TJob::FinishReflectionRow(Integer y, bool& Opaque) const {
  if (ReflectionFlatten) FlattenRow(ReflRows[size_t(y)], ReflAlphaRows[size_t(y)], W, Background);
  if (Opaque) Opaque = AllOpaque(ReflAlphaRows[size_t(y)], W);
}

void TJob::WaveRowPair(Integer y, bool& Opaque) const {
  // The samples of a few columns and their mirrors at a time: the geometry shares its costly
  // part between the four mirrored pixels, and no band holds a whole row of samples.
  constexpr Integer kColumns = 128;
  TZVWaveGeometry::TSample top[2 * kColumns], bottom[2 * kColumns];
  const Integer y2 = H - 1 - y, half = (W + 1) / 2;
  for (Integer x0 = 0; x0 < half; x0 += kColumns) {
    const Integer n = std::min(kColumns, half - x0);
    Wave->RowPairColumns(y, x0, n, top, bottom);
    // The middle column of an odd width comes twice, with the same result.
    WaveRun(y, x0, 1, n, top);
    WaveRun(y, W - 1 - x0, -1, n, top + n);
    if (y2 != y) {
      WaveRun(y2, x0, 1, n, bottom);
      WaveRun(y2, W - 1 - x0, -1, n, bottom + n);
    }
  }
  FinishReflectionRow(y, Opaque);
  if (y2 != y) FinishReflectionRow(y2, Opaque);
}

void TJob::RunBand(Integer Band) {
  struct TDone {
    TJob& Job;
    ~TDone() {
      std::lock_guard<std::mutex> hold(Job.Lock);
      Job.Left.fetch_sub(1);
      Job.Done.notify_all();
    }
  } done{*this};
  bool canvasOpaque = true, reflOpaque = true;
  if (Canvas) {
    const Integer y0 = Integer(Int64(CH) * Band / Bands), y1 = Integer(Int64(CH) * (Band + 1) / Bands);
    for (Integer y = y0; y < y1 && !Cancelled(); ++y) CanvasRow(y, canvasOpaque);
  }
  if (Reflection && !Wave) {
    const Integer y0 = Integer(Int64(H) * Band / Bands), y1 = Integer(Int64(H) * (Band + 1) / Bands);
    for (Integer y = y0; y < y1 && !Cancelled(); ++y) {
      ReflectionRow(y);
      FinishReflectionRow(y, reflOpaque);
    }
  } else if (Reflection) {
    // The wave's rows in mirrored pairs, y and H-1-y, which share the costly part of their
    // geometry.
    const Integer pairs = (H + 1) / 2;
    const Integer p0 = Integer(Int64(pairs) * Band / Bands), p1 = Integer(Int64(pairs) * (Band + 1) / Bands);
    for (Integer y = p0; y < p1 && !Cancelled(); ++y) WaveRowPair(y, reflOpaque);
  }
  if (!canvasOpaque) CanvasOpaque = false;
  if (!reflOpaque) ReflectionOpaque = false;
}

class TBand : public TZVExecutor {
 public:
  TBand(bool UseThread, TJob& Job, Integer Index) : TZVExecutor(UseThread), FJob(Job), FIndex(Index) {}
  void Execute() override { FJob.RunBand(FIndex); }

 private:
  TJob& FJob;
  Integer FIndex;
};

// Where the source lands on the canvas and the canvas's size, as the processing component's
// canvas resize places it (right and bottom aligned for positions 1 and 2); false when the
// canvas keeps the picture's size.
bool CanvasGeometry(Integer W, Integer H, Integer Position, Integer Gap, Integer& CW, Integer& CH, Integer& DX,
                    Integer& DY) {
  CW = W, CH = H, DX = 0, DY = 0;
  Integer w = W, h = H;
  if (Position == 1 || Position == 3) w = 2 * W + Gap;
  else h = 2 * H + Gap;
  if (w <= 0 || h <= 0 || (w == W && h == H)) return false;
  CW = w, CH = h;
  if (Position <= 2) DX = w - W, DY = h - H;
  return true;
}

// The background the canvas resize fills the added area with: that colour as the container's
// own fill writes it into a pixel.
TRGB CanvasFill(TRadudizView* View) {
  TZVBitmap one(1, 1, zv24RGB);
  one.FillRect(0, 0, 0, 0, double(View->Background()));
  return *static_cast<const TRGB*>(one.constScanLine(0));
}

// Hands the built storage to a layer's bitmap; the bitmap keeps its own events and takes the
// source's attributes, as a copy of the source would.
void Install(TZVBitmap& Built, TZVBitmap* Target, TZVBitmap* Source, bool Opaque) {
  const TNotifyEvent onChange = Target->OnChange;
  const TZVProgressEvent onProgress = Target->OnProgress;
  if (TZVBitmap* plane = Built.GetAlphaChannelOrNil()) plane->Full = Opaque;
  Built.MoveDataTo(Target);
  Target->OnChange = onChange;
  Target->OnProgress = onProgress;
  Target->CopyAttributesFrom(Source, true);
  Target->Changed();
}

}  // namespace

bool ComposeReflectionBands(TRadudizView* View, TRadudizView* Source, const TReflectionSettings& S,
                            Integer ReflectionLayer, TComposeSteps Steps, const std::function<void()>& Waiting,
                            const std::atomic<bool>* Cancel) {
  if (ReflectionLayer != 1 || View->GetLayerCount() <= ReflectionLayer) return false;
  TZVBitmap* src = Source->GetImageBitmap();
  const bool canvas = (Steps & kCanvasSteps) != 0, reflection = (Steps & kReflectionSteps) != 0;
  // Only whole parts: the canvas with its flattening, the reflection with its own.
  if (canvas && (Steps & kCanvasSteps) != kCanvasSteps) return false;
  if (reflection && (Steps & kReflectionSteps) != kReflectionSteps) return false;
  if ((Has(Steps, 8) && !canvas) || (Has(Steps, 9) && !reflection)) return false;
  if (!src || src->PixelFormat() != zv24RGB || !PlainMemory(src) || src->Width() < 2 || src->Height() < 2)
    return false;
  if (const TZVBitmap* plane = src->GetAlphaChannelOrNil(); plane && (!PlainMemory(plane) || plane->IsEmpty()))
    return false;
  if (S.Position < 1 || S.Position > 4 || S.ColorMode == 2) return false;
  TZVBitmap* base = View->GetLayer(0)->GetBitmap();
  TZVBitmap* refl = View->GetLayer(ReflectionLayer)->GetBitmap();
  if (!base || !refl || base == refl || !PlainMemory(base) || !PlainMemory(refl)) return false;

  TJob job;
  job.W = src->Width(), job.H = src->Height();
  job.SrcRows = RowsOf<const TRGB>(src);
  job.Src = job.SrcRows.data();
  if (TZVBitmap* plane = src->GetAlphaChannelOrNil()) {
    job.SrcAlphaRows = RowsOf<const Byte>(plane);
    job.SrcAlpha = job.SrcAlphaRows.data();
  }
  job.Background = ColorToRGBRecord(S.BackgroundColor);
  job.Cancel = Cancel;

  // The layers being recomposed give their storage up first: the old and the new picture are
  // never held at once. Until the new one is in place the view draws them as empty.
  TZVBitmap builtCanvas, builtRefl;
  if (canvas) {
    base->FreeStorage(true);
    const bool resized = CanvasGeometry(job.W, job.H, S.Position, S.Gap, job.CW, job.CH, job.DX, job.DY);
    job.Canvas = true;
    job.CanvasPlane = resized || job.SrcAlpha;
    job.CanvasFlatten = Has(Steps, 8) && !S.KeepAlpha;
    job.Fill = CanvasFill(View);
    if (!builtCanvas.Allocate(job.CW, job.CH, zv24RGB) || !PlainMemory(&builtCanvas)) return false;
    job.CanvasRows = RowsOf<TRGB>(&builtCanvas);
    if (job.CanvasPlane) job.CanvasAlphaRows = RowsOf<Byte>(builtCanvas.GetAlphaChannel());
  }
  if (reflection) {
    refl->FreeStorage(true);
    job.Reflection = true;
    job.Horizontal = S.Position == 1 || S.Position == 3;
    job.Columns = job.Horizontal;
    job.Grey = S.ColorMode == 1;
    const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
    job.WR = gs->GrayWeightR, job.WG = gs->GrayWeightG, job.WB = gs->GrayWeightB;
    if (S.WaveEnabled && S.WaveLength != 0 && S.Amplitude != 0)
      job.Wave = std::make_unique<TZVWaveGeometry>(job.W, job.H, S.Amplitude, S.WaveLength, S.Phase, false);
    job.Fade = FadeLineValues(job.Columns ? job.W : job.H, S.StartAlpha, S.EndAlpha, S.Position, S.Share);
    job.ReflectionFlatten = Has(Steps, 9) && !S.KeepAlpha;
    if (!builtRefl.Allocate(job.W, job.H, zv24RGB) || !PlainMemory(&builtRefl)) return false;
    job.ReflRows = RowsOf<TRGB>(&builtRefl);
    job.ReflAlphaRows = RowsOf<Byte>(builtRefl.GetAlphaChannel());
  }

  const Integer pixels = std::max(job.CW, job.W) * std::max(job.CH, job.H);
  job.Bands = pixels < GetGlobalSettings()->ThreadingMinPixels ? 1 : std::max(GetProcessorCoreCount(), 1);
  job.Left = job.Bands;
  {
    TZVThreadPool pool;
    for (Integer i = 0; i < job.Bands; ++i) pool.Add(std::make_unique<TBand>(job.Bands > 1, job, i));
    if (Waiting) {
      std::unique_lock<std::mutex> hold(job.Lock);
      while (job.Left.load() > 0) {
        hold.unlock();
        Waiting();
        hold.lock();
        job.Done.wait_for(hold, std::chrono::milliseconds(10), [&] { return job.Left.load() == 0; });
      }
    }
    pool.WaitAll();
  }
  if (job.Cancelled()) return true;

  if (canvas) Install(builtCanvas, base, src, job.CanvasOpaque);
  if (reflection) Install(builtRefl, refl, src, job.ReflectionOpaque);
  if (Has(Steps, 3)) PlaceReflectionLayer(View, Source, S.Position, S.Gap, ReflectionLayer);
  if (Has(Steps, 8) || Has(Steps, 9)) View->SetEnableAlphaChannel(S.KeepAlpha);
  // The layer the step routines leave current, and the notice they give.
  View->SetCurrentLayer(reflection ? ReflectionLayer : 0);
  View->Update();
  View->ImageChange(zvcsProcessed);
  return true;
}
