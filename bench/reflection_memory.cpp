// The reflection tool's peak memory with a photograph: the window opens it (composing the
// reflection), then runs the option changes a user makes (grey, wave, gap, removing the alpha
// channel, another side), as one program. It prints the process's peak resident size, its size
// before opening, the bytes of the opened picture and of the composed layers, and the peak's
// ratio to those pictures. Goal: peak at most 1.1 x (picture + composed layers).
//
//   QT_QPA_PLATFORM=offscreen reflection_memory PHOTO
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Forms.h"
#include "KvBmpBtn.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "UnitOmbrix.h"
#include "ombrix_folder.h"
#include "radudizview.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

// A line of /proc/self/status in megabytes (VmHWM, VmRSS).
double StatusMB(const std::string& Key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Key + ":", 0) == 0) return std::stod(line.substr(Key.size() + 1)) / 1024.0;
  return 0;
}

double BitmapMB(TZVBitmap* B) {
  double bytes = double(B->RowLen()) * B->Height();
  if (TZVBitmap* plane = B->GetAlphaChannelOrNil()) bytes += double(plane->RowLen()) * plane->Height();
  return bytes / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reflection_memory PHOTO\n");
    return 2;
  }
  int rc = 0;
  {
    const TOmbrixBenchFolder folder("reflection-memory");
    auto w = std::make_unique<TFrmOmbrix>(nullptr);
    const double before = StatusMB("VmRSS");
    // The peak after each stage shows which one sets it.
    auto stage = [](const char* Name) { std::printf("%-24s peak %.0f MB\n", Name, StatusMB("VmHWM")); };
    w->OpenFile(argv[1], 0);
    stage("opened and composed");
    if (!w->ImageLoaded) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      rc = 1;
    } else {
      w->RadioButtonH->SetChecked(true);
      w->TrackBarTranBeginChange(w->RadioButtonH);
      stage("grey");
      w->CheckBoxWave->SetChecked(true);
      w->TrackBarTranBeginChange(w->CheckBoxWave);
      stage("wave");
      w->SpinEditSpc->SetValue(20);
      stage("gap");
      w->CheckBoxRemoveAlpa->SetChecked(true);
      w->CheckBoxRemoveAlpaClick(w->CheckBoxRemoveAlpa);
      stage("alpha removed");
      w->BtnRight->SetDown(true);
      w->BtnLeftClick(w->BtnRight);
      stage("right side");
      const double source = BitmapMB(w->SourceView->GetImageBitmap());
      double layers = 0;
      for (Integer i = 0; i < w->RadudizDis->GetLayerCount(); ++i)
        layers += BitmapMB(w->RadudizDis->GetLayer(i)->GetBitmap());
      const double peak = StatusMB("VmHWM");
      std::printf("peak %.0f MB (%.0f MB before opening); picture %.0f MB + composed layers %.0f MB = %.0f MB; "
                  "peak / pictures %.2f, (peak - before) / pictures %.2f\n",
                  peak, before, source, layers, source + layers, peak / (source + layers),
                  (peak - before) / (source + layers));
    }
  }
  return rc;
}
