// The frame controller pushes its settings through the property registry.
#include <gtest/gtest.h>

#include "Forms.h"
#include "KvFrameController.h"
#include "KvPanel.h"
#include "PropRegistry.h"

namespace {

// A control that publishes some of the controller's properties and logs each write.
class TProbeEdit : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::string> Log;
};
// The same with a notification set.
class TPickyEdit : public TProbeEdit {
 public:
  using TProbeEdit::TProbeEdit;
  Int64 Notifications = 1u << fcpFrameStyle;
};

void RegisterProbes() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallKvControls();
  for (const char* n : {"FocusColor", "FrameStyle", "FrameVisible"}) {
    std::string name = n;
    RegisterIntProp<TProbeEdit>(name, [](const TProbeEdit&) { return Int64(0); },
                                [name](TProbeEdit& e, Int64 v) { e.Log.push_back(name + "=" + std::to_string(v)); });
  }
  RegisterSetProp<TProbeEdit>("FrameSides", [](const TProbeEdit&) { return std::string("[]"); },
                              [](TProbeEdit& e, const std::string& v) { e.Log.push_back("FrameSides=" + v); });
  // The probe's own Color and ParentColor replace those of every control, to log the writes.
  RegisterIntProp<TProbeEdit>("Color", [](const TProbeEdit& e) { return Int64(e.Color()); },
                              [](TProbeEdit& e, Int64 v) { e.Log.push_back("Color=" + std::to_string(v)); });
  RegisterIntProp<TProbeEdit>("ParentColor", [](const TProbeEdit&) { return Int64(0); },
                              [](TProbeEdit& e, Int64 v) { e.Log.push_back("ParentColor=" + std::to_string(v)); });
  RegisterIntProp<TPickyEdit>("FrameControllerNotifications", [](const TPickyEdit& e) { return e.Notifications; },
                              [](TPickyEdit& e, Int64 v) { e.Notifications = v; });
}

using Log = std::vector<std::string>;

}  // namespace

TEST(KvFrameController, FullUpdatesWriteWhatTheControlPublishesInOrder) {
  RegisterProbes();
  TKvFrameController fc(nullptr);
  TProbeEdit e(nullptr);
  fc.AddControl(&e);
  fc.AddControl(&e);  // registering twice keeps one entry
  EXPECT_EQ(fc.ControlCount(), 1);
  EXPECT_EQ(e.Log, (Log{"ParentColor=0", "Color=" + std::to_string(clWindow), "FocusColor=" + std::to_string(clWindow),
                        "FrameSides=[sdLeft,sdTop,sdRight,sdBottom]", "FrameStyle=1", "FrameVisible=0"}));
  e.Log.clear();
  fc.SetParentColor(true);
  EXPECT_EQ(e.Log, (Log{"ParentColor=1"}));
  e.Log.clear();
  fc.BeginUpdate();
  fc.SetFrameStyle(fsLowered);
  fc.SetFrameVisible(true);
  EXPECT_TRUE(e.Log.empty());
  fc.EndUpdate();  // one full update: ParentColor and no Color while ParentColor is set
  EXPECT_EQ(e.Log, (Log{"ParentColor=1", "FocusColor=" + std::to_string(clWindow), "FrameSides=[sdLeft,sdTop,sdRight,sdBottom]",
                        "FrameStyle=4", "FrameVisible=1"}));
  fc.RemoveControl(&e);
  EXPECT_EQ(fc.ControlCount(), 0);
}

TEST(KvFrameController, ColourDragsTheFocusColourAlongAndNotificationsFilter) {
  RegisterProbes();
  TKvFrameController fc(nullptr);
  TProbeEdit e(nullptr);
  fc.AddControl(&e);
  e.Log.clear();
  fc.SetColor(clYellow);
  EXPECT_EQ(fc.FocusColor(), clYellow);
  EXPECT_EQ(e.Log, (Log{"Color=" + std::to_string(clYellow)}));  // no FocusColor until a full update
  TPickyEdit p(nullptr);
  fc.AddControl(&p);
  EXPECT_EQ(p.Log, (Log{"FrameStyle=1"}));
  fc.SetFrameHotTrack(true);  // makes the frame visible
  EXPECT_TRUE(fc.FrameVisible());
  fc.RemoveControl(&p);
  fc.RemoveControl(&e);
}

TEST(KvFrameController, LoadingPushesOnceAndLegacyNamesMapOntoTheirSettings) {
  RegisterProbes();
  TComponent owner(nullptr);
  auto* fc = new TKvFrameController(&owner);
  TProbeEdit e(nullptr);
  owner.BeginLoading();
  fc->AddControl(&e);
  e.Log.clear();
  SetOrdProp(fc, "FrameFlat", 1);
  EXPECT_EQ(fc->FrameStyle(), fsStatus);
  EXPECT_EQ(fc->FrameHotStyle(), fsLowered);
  SetStrProp(fc, "FrameFocusStyle", "fsRaised");
  EXPECT_EQ(fc->FrameHotStyle(), fsRaised);
  SetStrProp(fc, "FrameFlatStyle", "fsFlat");  // read and dropped
  e.Log.clear();
  owner.EndLoading();
  EXPECT_EQ(e.Log.size(), 6u);
  EXPECT_EQ(e.Log[0], "ParentColor=0");
  fc->RemoveControl(&e);
}

TEST(KvFrameController, PanelsFollowOnlyAVisibleFrameAndForgetAFreedController) {
  InstallKvControls();
  auto* fc = new TKvFrameController(nullptr);
  TKvPanel panel(nullptr);
  panel.SetFrameController(fc);
  EXPECT_EQ(panel.BorderOuter(), fsRaised);  // FrameVisible is off
  fc->SetFrameVisible(true);
  fc->UpdateFrames(fcpAll);
  EXPECT_EQ(panel.BorderOuter(), fsFlat);
  EXPECT_EQ(panel.FlatColorAdjustment(), 0);
  EXPECT_EQ(panel.BorderShadow(), DarkenColor(panel.Color(), 50));
  TKvGroupBox box(nullptr);
  box.SetFrameController(fc);
  EXPECT_EQ(box.BorderOuter(), fsNone);  // a group box follows only in its custom style
  delete fc;
  EXPECT_EQ(panel.FrameController(), nullptr);
  EXPECT_EQ(box.FrameController(), nullptr);
  // Older forms' "UseGradients" sets the gradient look.
  SetOrdProp(&panel, "UseGradients", 1);
  EXPECT_EQ(panel.VisualStyle(), vsGradient);
  SetOrdProp(&panel, "ThemeAware", 1);
}
