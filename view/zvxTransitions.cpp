// The transition engine: lifecycle, timer steps, progress curves and the list of effects.
#include "zvxTransitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "Messages.h"
#include "hyzvdefs.h"
#include "zvview.h"
#include "zvxTransitionsDraw.h"

// Runs a timed change from an old picture to a new one. PrepareBitmaps sizes three work bitmaps,
// the caller fills two of them, and Start takes their row pointers, locks the view's painting and
// turns the timer on. Each tick composes and shows the frame for the progress measured one tick
// earlier, then reads the clock to find the next progress or to end the run. Event handlers may
// stop the run in the middle of a tick, so FRunning is tested again after them. The row pointers
// hold only while the bitmaps keep their size, so PrepareBitmaps stops a run before resizing.
const std::array<TEffect, 249> TransitionEffectList = {{
    {"Cross Fade", 0, true},                                        // 1
    {"Fade Out", 0, true},                                          // 2
    {"Fade In", 0, true},                                           // 3
    {"Fade Out then In", 0, true},                                  // 4
    {"Wipe Left to Right", 1, true},                                // 5
    {"Wipe Left to Right 2", 1, true},                              // 6
    {"Wipe Right to Left", 1, true},                                // 7
    {"Wipe Right to Left 2", 1, true},                              // 8
    {"Wipe Top to Bottom", 1, true},                                // 9
    {"Wipe Top to Bottom 2", 1, true},                              // 10
    {"Wipe Bottom to Top", 1, true},                                // 11
    {"Wipe Bottom to Top 2", 1, true},                              // 12
    {"Slide from Top Left", 2, true},                               // 13
    {"Slide from Top Right", 2, true},                              // 14
    {"Slide from Bottom Left", 2, true},                            // 15
    {"Slide from Bottom Right", 2, true},                           // 16
    {"Push Left to Right", 3, true},                                // 17
    {"Slide Out Left to Right", 3, true},                           // 18
    {"Push Right to Left", 3, true},                                // 19
    {"Slide Out Right to Left", 3, true},                           // 20
    {"Push Top to Bottom", 3, true},                                // 21
    {"Slide Out Top to Bottom", 3, true},                           // 22
    {"Push Bottom to Top", 3, true},                                // 23
    {"Slide Out Bottom to Top", 3, true},                           // 24
    {"Random Points", 4, true},                                     // 25
    {"Random Boxes", 4, true},                                      // 26
    {"Wipe Out from Center", 5, true},                              // 27
    {"Wipe In to Center", 5, true},                                 // 28
    {"Expand Out from Center", 5, true},                            // 29
    {"Expand In to Center", 5, true},                               // 30
    {"Expand from Left", 6, false},                                 // 31
    {"Expand from Right", 6, false},                                // 32
    {"Expand from Top", 6, false},                                  // 33
    {"Expand from Bottom", 6, false},                               // 34
    {"Expand from Top Left", 6, false},                             // 35
    {"Expand from Top Right", 6, false},                            // 36
    {"Expand from Bottom Left", 6, false},                          // 37
    {"Expand from Bottom Right", 6, false},                         // 38
    {"Expand in from Left", 6, false},                              // 39
    {"Expand in from Right", 6, false},                             // 40
    {"Expand in from Top", 6, false},                               // 41
    {"Expand in from Bottom", 6, false},                            // 42
    {"Expand in to Vertical Center", 6, false},                     // 43
    {"Expand in to Horizon", 6, false},                             // 44
    {"Expand in from Sides", 6, false},                             // 45
    {"Expand in from Top and Bottom", 6, false},                    // 46
    {"Expand out from Horizon", 6, false},                          // 47
    {"Expand out from Vertical Center", 6, false},                  // 48
    {"Wipe from Top Left", 7, false},                               // 49
    {"Wipe from Top Right", 7, false},                              // 50
    {"Wipe from Bottom Left", 7, false},                            // 51
    {"Wipe from Bottom Right", 7, false},                           // 52
    {"Wipe in from Top and Bottom", 7, false},                      // 53
    {"Wipe from Horizon", 7, false},                                // 54
    {"Wipe in from Sides", 7, false},                               // 55
    {"Wipe out from Vertical Center", 7, false},                    // 56
    {"Build up from Left", 8, false},                               // 57
    {"Build up from Right", 8, false},                              // 58
    {"Build up from Top", 8, false},                                // 59
    {"Build up from Bottom", 8, false},                             // 60
    {"Unroll from Left", 8, false},                                 // 61
    {"Unroll from Right", 8, false},                                // 62
    {"Unroll from Top", 8, false},                                  // 63
    {"Unroll from Bottom", 8, false},                               // 64
    {"Slide in from Left", 9, false},                               // 65
    {"Slide in from Right", 9, false},                              // 66
    {"Slide in from Top", 9, false},                                // 67
    {"Slide in from Bottom", 9, false},                             // 68
    {"Shrink to Top Left", 9, false},                               // 69
    {"Shrink to Top Right", 9, false},                              // 70
    {"Shrink to Bottom Left", 9, false},                            // 71
    {"Shrink to Bottom Right", 9, false},                           // 72
    {"Shrink to Center", 9, false},                                 // 73
    {"Quarters Wipe in to Center", 9, false},                       // 74
    {"Quarters Expand to Center", 9, false},                        // 75
    {"Quarters Slide in to Center", 9, false},                      // 76
    {"Curved Wipe from Left", 10, false},                           // 77
    {"Curved Wipe from Right", 10, false},                          // 78
    {"Curved Wipe from Top", 10, false},                            // 79
    {"Curved Wipe from Bottom", 10, false},                         // 80
    {"Curved Wipe from Top Left", 10, false},                       // 81
    {"Curved Wipe from Top Right", 10, false},                      // 82
    {"Curved Wipe from Bottom Left", 10, false},                    // 83
    {"Curved Wipe from Bottom Right", 10, false},                   // 84
    {"Bars in from Left", 11, false},                               // 85
    {"Bars in from Right", 11, false},                              // 86
    {"Bars from Top", 11, false},                                   // 87
    {"Bars from Bottom", 11, false},                                // 88
    {"Bars Left then Right", 11, false},                            // 89
    {"Bars Right then Left", 11, false},                            // 90
    {"Bars Top then Bottom", 11, false},                            // 91
    {"Bars Bottom then Top", 11, false},                            // 92
    {"Bars from both Sides", 11, false},                            // 93
    {"Bars from Top and Bottom", 11, false},                        // 94
    {"Shredded from Left", 12, false},                              // 95
    {"Shredded from Right", 12, false},                             // 96
    {"Shredded from Top", 12, false},                               // 97
    {"Shredded from Bottom", 12, false},                            // 98
    {"Shredded from Top and Left", 12, false},                      // 99
    {"Shredded from Top and Right", 12, false},                     // 100
    {"Shredded from Bottom and Left", 12, false},                   // 101
    {"Shredded from Bottom and Right", 12, false},                  // 102
    {"Shredded from Horizon and Left", 12, false},                  // 103
    {"Shredded from Horizon and Right", 12, false},                 // 104
    {"Shredded from Top and Vertical Center", 12, false},           // 105
    {"Shredded from Bottom and Vertical Center", 12, false},        // 106
    {"Shredded from Center", 12, false},                            // 107
    {"Shredded to Center", 12, false},                              // 108
    {"Shredded in to Horizon", 12, false},                          // 109
    {"Shredded in to Vertical Center", 12, false},                  // 110
    {"Shredded out from Horizon", 12, false},                       // 111
    {"Shredded out from Vertical Center", 12, false},               // 112
    {"Expanding Rectangles", 13, false},                            // 113
    {"Expanding Triangles", 13, false},                             // 114
    {"Expanding Circles", 13, false},                               // 115
    {"Expanding Diamonds", 13, false},                              // 116
    {"Circular Wipe from Center", 14, false},                       // 117
    {"Circular Wipe to Center", 14, false},                         // 118
    {"Crisscross Wipe from Top Left", 15, false},                   // 119
    {"Crisscross Wipe from Top Right", 15, false},                  // 120
    {"Crisscross Wipe from Bottom Left", 15, false},                // 121
    {"Crisscross Wipe from Bottom Right", 15, false},               // 122
    {"Crisscross Wipe Bounce from Top Left", 15, false},            // 123
    {"Crisscross Wipe Bounce from Top Right", 15, false},           // 124
    {"Crisscross Wipe Bounce from Bottom Left", 15, false},         // 125
    {"Crisscross Wipe Bounce from Bottom Right", 15, false},        // 126
    {"Crisscross Wipe from Left Right and Top", 15, false},         // 127
    {"Crisscross Wipe from Left Right and Bottom", 15, false},      // 128
    {"Crisscross Wipe from Left Top and Bottom", 15, false},        // 129
    {"Crisscross Wipe from Top Left Right and Bottom", 15, false},  // 130
    {"Crisscross Wipe from Right Top and Bottom", 15, false},       // 131
    {"Crisscross Wipe from Bottom Left Top Right", 15, false},      // 132
    {"Wipe diagonal from Top Left", 16, false},                     // 133
    {"Wipe diagonal from Top Right", 16, false},                    // 134
    {"Wipe diagonal from Bottom Left", 16, false},                  // 135
    {"Wipe diagonal from Bottom Right", 16, false},                 // 136
    {"Diagonal Sweep Clockwise", 16, false},                        // 137
    {"Diagonal Sweep Counter-Clockwise", 16, false},                // 138
    {"Half Sweep Clockwise", 16, false},                            // 139
    {"Half Sweep Counter-Clockwise", 16, false},                    // 140
    {"Starburst Clockwise", 16, false},                             // 141
    {"Starburst Counter-Clockwise", 16, false},                     // 142
    {"Rotational Rectangle Clockwise", 16, false},                  // 143
    {"Rotational Rectangle Counter-Clockwise", 16, false},          // 144
    {"Rotational Star Clockwise", 16, false},                       // 145
    {"Rotational Star Counter-Clockwise", 16, false},               // 146
    {"Speckled Wipe from Left", 17, false},                         // 147
    {"Speckled Wipe from Right", 17, false},                        // 148
    {"Speckled Wipe from Top", 17, false},                          // 149
    {"Speckled Wipe from Bottom", 17, false},                       // 150
    {"Push Left and Slide out", 17, false},                         // 151
    {"Push Right and Slide out", 17, false},                        // 152
    {"Push up and Slide out", 17, false},                           // 153
    {"Push down and Slide out", 17, false},                         // 154
    {"Push and Squeeze Left", 17, false},                           // 155
    {"Push and Squeeze Right", 17, false},                          // 156
    {"Push and Squeeze up", 17, false},                             // 157
    {"Push and Squeeze down", 17, false},                           // 158
    {"Horizontal Blinds", 18, false},                               // 159
    {"Vertical Blinds", 18, false},                                 // 160
    {"Uneven Blinds from Left", 18, false},                         // 161
    {"Uneven Blinds from Right", 18, false},                        // 162
    {"Uneven Blinds from Top", 18, false},                          // 163
    {"Uneven Blinds from Bottom", 18, false},                       // 164
    {"Wide Bars from the Left", 18, false},                         // 165
    {"Wide Bars from the Right", 18, false},                        // 166
    {"Wide Bars from the Top", 18, false},                          // 167
    {"Wide Bars from the Bottom", 18, false},                       // 168
    {"Spiralling Rectangle Clockwise", 18, false},                  // 169
    {"Spiralling Rectangle Counter-Clockwise", 18, false},          // 170
    {"Arrow Wipe from Left", 18, false},                            // 171
    {"Arrow Wipe from Right", 18, false},                           // 172
    {"Arrow Wipe from Top", 18, false},                             // 173
    {"Arrow Wipe from Bottom", 18, false},                          // 174
    {"Horizontal Bow Tie Wipe", 18, false},                         // 175
    {"Vertical Bow Tie Wipe", 18, false},                           // 176
    {"Diagonal Cross from Center", 18, false},                      // 177
    {"Diagonal Cross to Center", 18, false},                        // 178
    {"Zigzag Wipe from Horizon", 18, false},                        // 179
    {"Zigzag Wipe from Vertical Center", 18, false},                // 180
    {"Diamond Wipe from Center", 18, false},                        // 181
    {"Diamond Wipe to Center", 18, false},                          // 182
    {"Diamond Wipe In and Out", 18, false},                         // 183
    {"Rotational Triangular Wipe", 18, false},                      // 184
    {"Random Big Boxes", 18, false},                                // 185
    {"Page Flip", 18, true},                                        // 186
    {"3D Page Flip", 18, true},                                     // 187
    {"Reverse Page Flip", 18, true},                                // 188
    {"3D Reverse Page Flip", 18, true},                             // 189
    {"Zigzag Wipe To Horizon", 18, false},                          // 190
    {"Zigzag Wipe To Vertical Center", 18, false},                  // 191
    {"Random Hearts", 18, false},                                   // 192
    {"Random 5 Pointed Stars", 18, false},                          // 193
    {"Random 6 Pointed Stars", 18, false},                          // 194
    {"Random Explosions", 18, false},                               // 195
    {"Expanding Hearts", 18, false},                                // 196
    {"Expanding 5 Pointed Stars", 18, false},                       // 197
    {"Expanding 6 Pointed Stars", 18, false},                       // 198
    {"Expanding Explosions", 18, false},                            // 199
    {"Expanding Lightning Bolts", 18, false},                       // 200
    {"Heart Wipe from Center", 18, false},                          // 201
    {"Heart Wipe to Center", 18, false},                            // 202
    {"5 Pointed Star Wipe from Center", 18, false},                 // 203
    {"5 Pointed Star Wipe to Center", 18, false},                   // 204
    {"6 Pointed Star Wipe from Center", 18, false},                 // 205
    {"6 Pointed Star Wipe to Center", 18, false},                   // 206
    {"Explosion Wipe from Center", 18, false},                      // 207
    {"Explosion Wipe to Center", 18, false},                        // 208
    {"Cross Wipe from Center", 18, false},                          // 209
    {"Cross Wipe to Center", 18, false},                            // 210
    {"Heart Wipe In and Out", 18, false},                           // 211
    {"5 Pointed Star Wipe In and Out", 18, false},                  // 212
    {"6 Pointed Star Wipe In and Out", 18, false},                  // 213
    {"Explosion Wipe In and Out", 18, false},                       // 214
    {"Cube Rotate from Left", 18, true},                            // 215
    {"Cube Rotate from Right", 18, true},                           // 216
    {"Cube Rotate from Top", 18, true},                             // 217
    {"Cube Rotate from Bottom", 18, true},                          // 218
    {"Soft Wipe from Left", 18, true},                              // 219
    {"Soft Wipe from Right", 18, true},                             // 220
    {"Soft Wipe from Top", 18, true},                               // 221
    {"Soft Wipe from Bottom", 18, true},                            // 222
    {"Twist In", 18, false},                                        // 223
    {"Twist Out", 18, false},                                       // 224
    {"Multiple Twist In", 18, false},                               // 225
    {"Multiple Twist Out", 18, false},                              // 226
    {"Random Puzzle Pieces", 18, false},                            // 227
    {"Pacman Devours from Left", 18, false},                        // 228
    {"Pacman Devours from Right", 18, false},                       // 229
    {"Pacman Devours Three Rows", 18, false},                       // 230
    {"Pacman Devours Four Rows", 18, false},                        // 231
    {"Two Simultaneous Rows of Pacman", 18, false},                 // 232
    {"Four Simultaneous Rows of Pacman", 18, false},                // 233
    {"Six Simultaneous Rows of Pacman", 18, false},                 // 234
    {"Full Sweep Clockwise", 18, false},                            // 235
    {"Expanding Sweep Clockwise", 18, false},                       // 236
    {"3D Cube Rotate from Left", 18, true},                         // 237
    {"3D Cube Rotate from Right", 18, true},                        // 238
    {"3D Cube Rotate from Top", 18, true},                          // 239
    {"3D Cube Rotate from Bottom", 18, true},                       // 240
    {"Random Boxes with Word", 18, false},                          // 241
    {"Random Letters of Word", 18, false},                          // 242
    {"Expanding Letters of Word", 18, false},                       // 243
    {"Word Wipe from Center", 18, false},                           // 244
    {"Word Wipe to Center", 18, false},                             // 245
    {"Word Wipe In and Out", 18, false},                            // 246
    {"Half Sweep with Word", 18, false},                            // 247
    {"Full Sweep with Word", 18, false},                            // 248
    {"Expanding Sweep with Word", 18, false},                       // 249
}};

// zvttPanZoom is 250 and the count is 251, because zvttNone takes the value 0. A new effect has to
// go before zvttPanZoom, with the count raised, or this no longer compiles.
static_assert(zvttPanZoom == kZVTransitionTypeCount - 1, "one value per effect and zvttNone");
// 251 values less zvttNone and zvttPanZoom leave 249 records. Only the declared size is checked:
// with too few rows in the braces the last records would be zero-filled with a null Name, and two
// swapped rows would compile too. The record of effect 186, "Page Flip", has to stay at index 185.
static_assert(std::tuple_size_v<decltype(TransitionEffectList)> == kZVTransitionTypeCount - 2,
              "one record for every effect but pan-zoom");

// Maps the elapsed share t of the duration to a progress of 0 to 1024. At t = 0.5 the linear curve
// gives 512, the exponential one 82 (slow start) and the logarithmic one 886 (fast start). The
// result is cut off, not rounded.
Integer TransitionProgress(TZVTransitionCurve Curve, double t) {
  double v;
  switch (Curve) {
    // This curve does not hit the ends exactly: t = 0 gives 6 and t = 1 gives 1003. The end of a
    // run is therefore decided by the clock in TimerTick and not by a progress of 1024.
    case zvtcExponential: v = std::exp(5 * t - 2.718) / 10 * 1024; break;
    case zvtcLogarithmic:
      // ln(0) is undefined, and the curve starts below 0: both give the start.
      if (!(t > 0)) return 0;
      // Negative until t is about 0.0066, which the test below turns into 0, and slightly too high
      // at the end: t = 1 gives about 1028, which is cut to 1024.
      v = (std::log(10 * t) + 2.718) / 5 * 1024;
      break;
    default: v = t * 1024; break;
  }
  // Written as a negated comparison so that a NaN also gives 0. Together with the next test it
  // keeps the value in range before the conversion to Integer.
  if (!(v > 0)) return 0;
  if (v >= 1024) return 1024;
  return Integer(Trunc(v));
}

// A null Owner is accepted and gives an engine without a view: it takes no paint lock and raises
// no stop event, and its frames are handed out through OnTransitionPaint or PaintStep.
TZVTransitionEffects::TZVTransitionEffects(TComponent* Owner) {
  // The type is checked before anything is allocated, and the static_cast below relies on this
  // check.
  if (Owner && !dynamic_cast<TZVView*>(Owner)) throw EZVException("Invalid Owner");
  FView = static_cast<TZVView*>(Owner);
  // The 1 x 1 bitmaps are placeholders. SizesReady refuses that size, so Start does nothing until
  // PrepareBitmaps has been called with a larger one.
  FFromBitmap = std::make_unique<TBitmap>(1, 1, pf24bit);
  FToBitmap = std::make_unique<TBitmap>(1, 1, pf24bit);
  FFrameBitmap = std::make_unique<TBitmap>(1, 1, pf24bit);
  FTimer = new TTimer(FView);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(20);
  FTimer->OnTimer = [this](TObject* Sender) { OnTimer(Sender); };
}

TZVTransitionEffects::~TZVTransitionEffects() {
  // No stop event here: the owner is going. A lock still held is given back quietly.
  if (FLocked && FView) FView->EndPaintLockQuietly();
  // The timer's handler captured this engine's pointer, so the timer has to go together with the
  // engine; a later tick would call into a destroyed object.
  delete FTimer;
}

// The old run is ended first, stop event included, while the earlier frame size is still stored.
// The bitmaps' contents are for the caller to draw after this call and before Start.
void TZVTransitionEffects::PrepareBitmaps(Integer Width, Integer Height) {
  Stop();
  FFrameWidth = Width;
  FFrameHeight = Height;
  // The bitmaps get at least 0 here, while the frame size keeps the values as passed. A zero or
  // negative size thus raises no error at this point; SizesReady rejects it later, so Start
  // returns without running.
  const Integer w = std::max(Width, 0), h = std::max(Height, 0);
  for (TBitmap* b : {FFrameBitmap.get(), FFromBitmap.get(), FToBitmap.get()}) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
  }
  FPanZoomEdges[0] = 0;
  FPanZoomEdges[7] = 0;
}

// Tells whether the bitmaps still match the frame size. StopRunning can shrink the bitmaps to 1 x
// 1 without changing FFrameWidth and FFrameHeight, so after a full stop this is false until
// PrepareBitmaps runs again. A frame of 1 x N or N x 1 is accepted when N is above 1.
bool TZVTransitionEffects::SizesReady() const {
  // The row effects read FrameWidth x 3 bytes on FrameHeight rows of all three bitmaps.
  if (FFrameWidth < 1 || FFrameHeight < 1 || (FFrameWidth == 1 && FFrameHeight == 1)) return false;
  // The bitmaps are reachable from outside through their accessors, so a caller may have changed a
  // size or format since PrepareBitmaps. Each is compared afresh on every call.
  for (const TBitmap* b : {FFrameBitmap.get(), FFromBitmap.get(), FToBitmap.get()})
    if (b->PixelFormat() != pf24bit || b->Width() != FFrameWidth || b->Height() != FFrameHeight) return false;
  return true;
}

// The order matters: end the old run, check the bitmaps, reset the counters, take the row
// pointers, lock the view, and only then read the clock and enable the timer. Nothing is drawn
// here; the first frame comes with the first tick.
void TZVTransitionEffects::Start(bool RepaintViewOnStop) {
  // Tested before the running transition is stopped, so a call with zvttNone leaves that one
  // untouched.
  if (Effect == zvttNone) return;
  // The bitmaps keep their size and contents, so the same pictures can be animated again without
  // preparing them. FRepaintViewOnStop still holds the old run's choice here, which is why it is
  // set only further down. If the size check then fails, the old run has ended all the same.
  if (FRunning) StopRunning(false);
  if (!SizesReady()) return;
  FRepaintViewOnStop = RepaintViewOnStop;
  FProgress = 0;
  // Makes ComposeFrame lay down the whole old picture first, since the routines behind the
  // dispatcher draw on top of the previous frame.
  FFirstStep = true;
  FDrawnCount = 0;
  FStepCount = 0;
  // Stores one pointer per row, so the row code can address row y directly and need not assume in
  // which order or at what distance the rows lie in memory. The pointers become invalid as soon as
  // the bitmap is resized.
  auto rows = [this](TBitmap* b, std::vector<Byte*>& table) {
    table.assign(size_t(FFrameHeight), nullptr);
    for (Integer y = 0; y < FFrameHeight; ++y) table[size_t(y)] = static_cast<Byte*>(b->ScanLine(y));
  };
  rows(FFromBitmap.get(), FFromRows);
  rows(FToBitmap.get(), FToRows);
  rows(FFrameBitmap.get(), FFrameRows);
  // Set before FRunning, because ShownBitmap hands out this pointer once FRunning is true.
  FShown = FFrameBitmap.get();
  FRunning = true;
  if (FView) {
    FView->BeginPaintLock();
    // Remembers that this engine holds a lock, so that StopRunning or the destructor gives back
    // exactly the one taken here.
    FLocked = true;
  }
  // Read after the preparation, so the time spent on the row tables does not count towards the
  // duration.
  FStartTick = GetTickCount();
  FTimer->SetEnabled(true);
}

void TZVTransitionEffects::Stop() {
  // Also when the caller has set the effect back to zvttNone meanwhile: PrepareBitmaps must never
  // resize bitmaps whose rows a running transition still holds.
  if (FRunning) StopRunning(true);
}

// Common end of a run for Stop, for a restart and for the last tick. The engine is made idle first
// and the outside calls come last, so a view paint or stop handler already finds Running false and
// ShownBitmap nil. ShrinkBitmaps is false only for a restart, which still needs the pictures.
void TZVTransitionEffects::StopRunning(bool ShrinkBitmaps) {
  FTimer->SetEnabled(false);
  FRunning = false;
  FShown = nullptr;
  if (ShrinkBitmaps) {
    // Gives the picture memory back. The contents are lost, so another run needs PrepareBitmaps
    // and both pictures drawn again.
    for (TBitmap* b : {FFrameBitmap.get(), FFromBitmap.get(), FToBitmap.get()}) b->SetSize(1, 1);
    // The row tables pointed into the old rows.
    FFromRows.clear();
    FToRows.clear();
    FFrameRows.clear();
  }
  // Without a view the work ends here: there is no lock to release, and OnTransitionStop is not
  // called either.
  if (!FView) return;
  if (FLocked) {
    // Cleared before the call into the view, so that a nested stop could not release the same lock
    // twice.
    FLocked = false;
    FView->EndPaintLockQuietly();
  }
  // Comes after the lock is released and FShown is cleared, so the view no longer gets an engine
  // bitmap from ShownBitmap for this update.
  if (FRepaintViewOnStop) FView->Update();
  if (OnTransitionStop) OnTransitionStop(FView);
}

void TZVTransitionEffects::OnTimer(TObject*) { TimerTick(); }

void TZVTransitionEffects::ShowOnView(TBitmap* Bitmap) {
  // The view shows the engine's bitmap in its own paint, asked for here synchronously.
  FShown = Bitmap;
  if (FView) FView->PaintNow();
}

// One step: step event, compose, show, paint event, then the clock. The frame lags one tick
// behind: with 1000 ms, a linear curve and ticks at 20 and 40 ms, the first tick paints 0 and
// stores 20, and the second paints 20 and stores 40.
void TZVTransitionEffects::TimerTick() {
  // The method is public and may be called when no run is active; such a call does nothing.
  if (!FRunning) return;
  // The handler runs before the frame is composed, so what it changes, such as FillColor, can
  // still affect this step. It may also call Stop, hence the second test of FRunning.
  if (OnTransitionStep) OnTransitionStep(FView, FProgress);
  if (!FRunning) return;
  ++FStepCount;
  ComposeFrame();
  if (FView) ShowOnView(FFrameBitmap.get());
  // Also called when there is no view, with a null Sender; it is then the way a tick hands its
  // frame out.
  if (OnTransitionPaint) OnTransitionPaint(FView, FFrameBitmap.get(), this, FProgress);
  // The paint or the handler may have ended the run and shrunk the bitmaps, in which case nothing
  // further may be shown or measured.
  if (!FRunning) return;
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
  // gives 32 ms.
  const Cardinal elapsed = GetTickCount() - FStartTick;
  // A duration of 0 or less finishes at the first step.
  const bool done = DurationMs <= 0 || Int64(elapsed) >= Int64(DurationMs);
  if (done) {
    // The frame composed above used the progress of the step before, so the complete new picture
    // is shown separately here. Pan-zoom is left out because its picture comes from PanZoomImage,
    // not from ToBitmap.
    if (FRepaintViewOnStop && Effect != zvttPanZoom) {
      if (FView) ShowOnView(FToBitmap.get());
      // Passes 1024 outright, since FProgress still holds the value of the last composed frame.
      if (OnTransitionPaint) OnTransitionPaint(FView, FToBitmap.get(), this, 1024);
    }
    // The handler just called may have stopped the run itself; without this test the stop event
    // would be raised twice.
    if (FRunning) StopRunning(true);
  }
  // The test for a duration of 0 or less also prevents a division by zero. With 1000 ms and a
  // linear curve, 250 ms elapsed give 256.
  FProgress = DurationMs <= 0 ? 1024 : TransitionProgress(ProgressCurve, double(elapsed) / double(DurationMs));
  FFirstStep = false;
}

// Draws the current progress for a caller with its own canvas. It does not itself move the
// progress, the step count or FFirstStep; TimerTick does that.
void TZVTransitionEffects::PaintStep(TCanvas* Canvas) {
  ComposeFrame();
  if (Canvas) Canvas->BitBlt(0, 0, FFrameWidth, FFrameHeight, FFrameBitmap->Canvas(), 0, 0, cmSrcCopy);
}

// Draws the picture for FProgress into FrameBitmap, or leaves it untouched when the run is over or
// the bitmaps no longer fit. Effects that the engine draws are tried first; the others are painted
// step by step over the previous frame.
void TZVTransitionEffects::ComposeFrame() {
  // Only bitmaps whose rows were taken at Start, unchanged since, are drawn into.
  if (!FRunning || !SizesReady() || FFrameRows.size() != size_t(FFrameHeight)) return;
  // Index 0 exists in all three tables: SizesReady demands a height of at least 1, and Start fills
  // the tables together. A bitmap resized away and back can have the right size but new memory;
  // comparing the first row's address is a cheap way to notice that.
  if (FFrameRows[0] != FFrameBitmap->ScanLine(0) || FFromRows[0] != FFromBitmap->ScanLine(0) ||
      FToRows[0] != FToBitmap->ScanLine(0))
    return;
  const Integer p = std::clamp(FProgress, 0, 1024);
  // The return value alone decides who draws; the DrawnByEngine flag in the effect list is not
  // consulted here. Both have to be changed together when an effect moves from one side to the
  // other.
  if (DrawOwnEffect(p)) return;
  // Progress can be 0 for several ticks, for example at the start of the logarithmic curve over a
  // long duration. FFirstStep covers the case where the first step is drawn with a progress above
  // 0.
  if (p == 0 || FFirstStep) {
    CopyWhole(FFromBitmap.get());
    // This flag is not a member of the class but is shared with the drawing routines. It is
    // cleared together with the fresh copy of the old picture, so that both start over at the same
    // moment.
    EffectStateSet = false;
  }
  // At 0 the frame is just the old picture copied above, so no routine is called.
  if (p >= 1) {
    TCanvas* c = FFrameBitmap->Canvas();
    // With HALFTONE, stretched copies average the source pixels, which looks smoother in routines
    // that scale a picture.
    c->SetStretchBltMode(HALFTONE);
    // Progress 512 becomes 50 percent in the dispatcher. An Effect value that neither
    // DrawOwnEffect nor the dispatcher knows raises an exception here, which passes out through
    // the tick or PaintStep.
    DrawTransitionEffect(Effect, c, FFromBitmap.get(), FToBitmap.get(),
                         TRect{0, 0, FFrameBitmap->Width(), FFrameBitmap->Height()}, p);
  }
}

// Copies a whole picture into the frame through the row tables. Source has to be FromBitmap or
// ToBitmap: anything other than FromBitmap is taken as ToBitmap. The tables must be valid, which
// ComposeFrame checks before it calls this.
void TZVTransitionEffects::CopyWhole(TBitmap* Source) {
  const std::vector<Byte*>& src = Source == FFromBitmap.get() ? FFromRows : FToRows;
  // Counts the pixel bytes only, without the padding that fills a row up to a multiple of 4: a
  // width of 5 copies 15 bytes of a 16-byte row. The cast comes before the multiplication, so the
  // product is not formed in Integer.
  const size_t bytes = size_t(FFrameWidth) * 3;
  for (Integer y = 0; y < FFrameHeight; ++y) std::memcpy(FFrameRows[size_t(y)], src[size_t(y)], bytes);
}
