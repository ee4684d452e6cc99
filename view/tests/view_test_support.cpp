/*
 * Starts the library once for the whole test executable through a gtest environment that is
 * registered during static initialization, before the tests run. The rest builds what tests share:
 * a form filled by a borderless view, a picture computed from pixel coordinates, and the captions
 * of undo or redo steps.
 */
#include "view_test_support.h"
#include <gtest/gtest.h>
#include "zvstartup.h"

namespace {
// The library is started once for every test of this executable, as a program does.
class TViewEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InstallViewHooks();
    LibraryStaticInit();
  }
  void TearDown() override { LibraryStaticFinalize(); }
};
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new TViewEnvironment);
}  // namespace

namespace viewtest {

THostedView::THostedView(Integer ClientW, Integer ClientH, bool Radudiz) {
  Form = std::make_unique<TForm>(nullptr);
  Form->SetClientSize(ClientW, ClientH);
  View = Radudiz ? new TRadudiz(Form.get()) : new TRadudizView(Form.get());
  View->SetBorderStyle(bsNone);
  View->SetParent(Form.get());
  View->SetBounds(0, 0, ClientW, ClientH);
  View->HandleNeeded();
}

// The view was created with the form as its owner, so it is not deleted separately.
THostedView::~THostedView() { Form.reset(); }

// Byte() wraps the sums: (40, 10) gives 290, 90 and 102, stored as 34, 90 and 102.
TRGB PatternPixel(Integer X, Integer Y) {
  return MakeRGB(Byte(X * 7 + Y), Byte(Y * 5 + X), Byte((X ^ Y) * 3));
}

std::unique_ptr<TZVBitmap> MakePattern(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, PatternPixel(x, y));
  return b;
}

std::vector<std::string> StepCaptions(TRadudizProc* P, bool Redo) {
  std::vector<std::string> c(size_t(Redo ? P->GetRedoCount() : P->GetUndoCount()));
  for (size_t i = 0; i < c.size(); ++i) {
    if (Redo) P->GetRedoCaption(Integer(i), c[i]);
    else P->GetUndoCaption(Integer(i), c[i]);
  }
  return c;
}

}  // namespace viewtest
