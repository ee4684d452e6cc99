// The resampling engine: the filter table with its kernels, the two-pass kernel resample
// (horizontal pass in row bands on the thread pool, vertical pass on the calling thread), and
// the dispatcher that picks a path by filter and pixel formats. Destinations come sized by the
// caller.
#pragma once
#include "hyzvdefs.h"
#include "zvthreads.h"

class TZVBitmap;

double TriangleKernel(double x);
double HermiteKernel(double x);
double BellKernel(double x);
double BSplineKernel(double x);
double Lanczos3Kernel(double x);
double MitchellKernel(double x);
double BoxKernel(double x);
double LinearKernel(double x);
double SincValue(double x);

struct TResampleKernel {
  double (*Kernel)(double x);
  double Support;
};
// The kernel and support of filters rfTriangle .. rfLinear; nullptr/0 for the others.
TResampleKernel GetResampleKernel(TResampleFilter Filter);

// One destination column (or row): source indexes and 8.8 fixed-point weights, none of them 0.
struct TContributorList {
  std::vector<Integer> Start;  // first pair of entry i; Start[i + 1] ends it
  std::vector<Integer> Index;
  std::vector<Integer> Weight;
  Integer Count(Integer i) const { return Start[size_t(i) + 1] - Start[size_t(i)]; }
};
// The contributors of Dest entries over Source entries (corner-aligned scale, mirrored at the
// edges, clamped into 0 .. Source - 1).
TContributorList BuildContributors(Integer Source, Integer Dest, TResampleFilter Filter);

// The platform scaler behind the rfWIC* filters (WICResampleBitmap); the codec library installs
// it at start-up. Unset, those filters leave Dest as the caller prepared it.
extern void (*ZVWICResampleBitmap)(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TObject* Proc,
                                   const TZVProgressEvent& OnProgress, TResampleFilter Filter);

// Resamples Source into Dest by Filter; Dest may become zv24RGB. SourceAlpha steers the
// high-quality bilinear path only. Rect limits the area computed by rfFastLinear.
void _ResampleEx(TZVBitmap* Source, TZVBitmap* Dest, TZVBitmap* SourceAlpha, TResampleFilter Filter,
                 const TZVProgressEvent& OnProgress, TObject* Sender, const TRect* Rect);
void ResampleGray8(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter, const TRect* Rect);
void ResampleGray16(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter);
// Dest is zv1g for the projections, zv24RGB (grey) otherwise.
void _Resample1BitEx(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter);
// Dest filled with Source's pixel (0, 0).
void FillFromSinglePixel(TZVBitmap* Source, TZVBitmap* Dest);

// The horizontal pass of one band of rows of a 24-bit source into the intermediate.
struct TResampleHorizParams;
class TResampleHorizThread : public TZVExecutor {
 public:
  TResampleHorizThread(bool UseThread, Integer FirstRow, Integer RowCount, const TResampleHorizParams& Params,
                       Integer ThreadIndex);
  ~TResampleHorizThread() override;
  void Execute() override;

 private:
  std::unique_ptr<TResampleHorizParams> FParams;
  Integer FFirstRow, FRowCount, FThreadIndex;
};
