// The reflection tool's peak memory with a photograph: the window is shown, opens it (composing
// the reflection) and paints, then runs the option changes a user makes (grey, wave, gap,
// removing the alpha channel, another side), as one program. It prints the process's peak
// resident size, its size before opening, the bytes of the opened picture and of the composed
// layers, the peak's ratio to those pictures, and where the resident pages lie at the end
// (pictures, other memory of the program, its code, the libraries and fonts). Goal: peak at most
// 1.1 x (picture + composed layers).
//
//   QT_QPA_PLATFORM=offscreen reflection_memory PHOTO      (or under xvfb-run, on X)
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

// Resident megabytes of /proc/self/smaps by kind of mapping: memory (anonymous, the heap, and
// the window buffers shared with the display server), the program's own file, and the other
// files mapped (libraries, fonts, locale data). Adjacent anonymous blocks can be merged into one
// mapping, so the pictures are told apart by their known size, not by their mappings.
struct TResident {
  double Memory = 0, Program = 0, Libraries = 0;
};

TResident ResidentByKind() {
  TResident r;
  std::ifstream in("/proc/self/smaps");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string line, name;
  while (std::getline(in, line)) {
    // A mapping's first line: "start-end perms offset dev inode [path]".
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode;
      fields >> range >> perms >> offset >> dev >> inode;
      std::getline(fields >> std::ws, name);
      continue;
    }
    if (line.rfind("Rss:", 0) != 0) continue;
    const double mb = std::stod(line.substr(4)) / 1024.0;
    const bool file = !name.empty() && name[0] == '/' && name.rfind("/memfd:", 0) != 0 && name.rfind("/dev/shm/", 0) != 0 &&
                      name.rfind("/SYSV", 0) != 0;
    if (!file) r.Memory += mb;
    else if (name == self) r.Program += mb;
    else r.Libraries += mb;
  }
  return r;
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
    // Shown as a user sees it: every control that paints holds its surface.
    w->Show();
    Application->ProcessMessages();
    const double before = StatusMB("VmRSS");
    // The peak after each stage shows which one sets it.
    auto stage = [](const char* Name) { std::printf("%-24s peak %.0f MB\n", Name, StatusMB("VmHWM")); };
    w->OpenFile(argv[1], 0);
    Application->ProcessMessages();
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
      Application->ProcessMessages();
      stage("painted");
      const TResident resident = ResidentByKind();
      const double peak = StatusMB("VmHWM");
      std::printf("peak %.0f MB (%.0f MB before opening); picture %.0f MB + composed layers %.0f MB = %.0f MB; "
                  "peak / pictures %.2f, (peak - before) / pictures %.2f\n",
                  peak, before, source, layers, source + layers, peak / (source + layers),
                  (peak - before) / (source + layers));
      std::printf("resident at the end: pictures %.1f MB, other memory %.1f MB, program code %.1f MB, "
                  "libraries and fonts %.1f MB\n",
                  source + layers, resident.Memory - (source + layers), resident.Program, resident.Libraries);
      // What the goal leaves beside the pictures, against what code and libraries alone hold.
      std::printf("allowance beside the pictures %.1f MB; program code + libraries and fonts %.1f MB\n",
                  0.1 * (source + layers), resident.Program + resident.Libraries);
    }
  }
  return rc;
}
