// Small vocabulary of the class library's common controls that the skinned controls share.
#pragma once
#include <cstdint>

enum TOrientation : uint8_t { orHorizontal, orVertical };
enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

#include "Controls.h"

// The class library's progress bar: a sunken field filled from the left in the highlight colour
// by Position within Min..Max. Position is kept within the range.
class TProgressBar : public TCustomControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  Integer Min() const { return FMin; }
  Integer Max() const { return FMax; }
  void SetRange(Integer AMin, Integer AMax);
  void SetMin(Integer Value) { SetRange(Value, FMax); }
  void SetMax(Integer Value) { SetRange(FMin, Value); }
  Integer Position() const { return FPosition; }
  void SetPosition(Integer Value);
  Integer Step() const { return FStep; }
  void SetStep(Integer Value) { FStep = Value; }
  void StepIt() { SetPosition(FPosition + FStep); }
  void StepBy(Integer Delta) { SetPosition(FPosition + Delta); }
  // The width of the filled part for the current position.
  Integer FilledWidth();

 protected:
  void Paint() override;

 private:
  Integer FMin = 0, FMax = 100, FPosition = 0, FStep = 10;
};
