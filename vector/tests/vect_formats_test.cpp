// The objects formats in the format registry with this library installed: the input/output
// component's registry walk proves their reading and writing through the component, and the
// open dialog's filter offers and opens their files.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>
#include "../../io/tests/io_registry_walk.h"
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "vect_test_support.h"
#include "zvdialogfilter.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvopensavedlg.h"

namespace zvt_vect_formats_test {

using namespace vecttest;

namespace {
// An editor holding a green image layer and a blue box: what the objects formats are written from.
struct TObjectsSource {
  THostedVect H{40, 30, 20, 10};
  TObjectsSource() {
    TZVBitmap layer(4, 4, zv24RGB);
    layer.Fill(0x00FF00);
    H.View->AppendLayer(zvlkImage, 12, 2, 4, 4, &layer, true, false, true, false);
    H.View->AddObjectFromRecord(MakeObject(zvokBox, 1, 1, 5, 5, clBlack, clBlue));
  }
  TRadudizIO* IO() { return H.View->GetIOComponent(); }
};

std::string ScratchFolder() {
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp/") + "vectformats_" + std::to_string(getpid());
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}
}  // namespace

TEST(VectFormats, TheRegistryClaimsWhatTheComponentReadsAndWrites) {
  TObjectsSource source;
  TZVBitmap image(6, 4, zv24RGB);
  image.Fill(0x336699);
  iotest::TRegistryWalk walk;
  walk.Image = &image;
  walk.ViewWriter = [&](TZVFileFormat) { return source.IO(); };
  EXPECT_GT(iotest::WalkTheRegistry(walk), 20);

  struct Case {
    TZVFileFormat Type;
    Integer Width, Height;  // as a probe reads them: the objects' extent, the layers' size
  } cases[] = {{zvfDUZ, 6, 6}, {zvfALL, 20, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Integer(c.Type));
    const TZVFileFormatInfo* info = FindFileFormatInfo(c.Type);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->ReadProc, nullptr);
    EXPECT_NE(info->WriteProc, nullptr);
    const std::vector<Byte>& sample = walk.Samples[c.Type];
    ASSERT_FALSE(sample.empty());
    TMemoryStream s;
    s.WriteBuffer(sample.data(), Int64(sample.size()));
    s.SetPosition(0);
    EXPECT_EQ(DetectStreamFormat(&s), c.Type);
    // A probe reads the size through the registry's reader and leaves the image alone.
    TZVBitmap back;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&back);
    ASSERT_TRUE(io.ProbeStream(&s, c.Type)) << io.LastError();
    EXPECT_EQ(io.GetParams()->Width, c.Width);
    EXPECT_EQ(io.GetParams()->Height, c.Height);
    EXPECT_EQ(back.Width(), 0);
    // A bare image is no objects file: refused, nothing written.
    TMemoryStream out;
    TRadudizIO bare(nullptr);
    bare.AttachBitmap(&image);
    EXPECT_THROW(bare.SaveToStream(&out, c.Type), std::exception);
    EXPECT_EQ(out.Size(), 0);
  }

  // The open filter lists them in the registry's order, between Photoshop and the layers file;
  // the layer formats' save filter offers them after the layer formats.
  AnsiString open, save;
  BuildFileDialogFilter(false, zvsfImagesOnly, zvfUnknown, open, false, "");
  EXPECT_NE(open.find(";*.psd;*.psb;*.duz;*.all;*.ruz;*.radudiz;*.lyr;"), AnsiString::npos) << open;
  EXPECT_NE(open.find("|Vectorial Objects (*.duz)|*.duz|Layers and Objects (*.all)|*.all|"), AnsiString::npos) << open;
  BuildFileDialogFilter(true, zvsfLayerFormatsPriority, zvfUnknown, save, false, "");
  EXPECT_NE(save.find("|Vectorial Objects (*.duz)|*.duz|Layers and Objects (*.all)|*.all"), AnsiString::npos)
      << save;
}

TEST(VectFormats, ObjectsFilesOpenThroughTheOpenDialogsFilter) {
  Application->Initialize();
  const std::string dir = ScratchFolder();
  TObjectsSource source;
  source.IO()->SaveToFile(Utf8ToUtf16(dir + "/a.duz"));
  source.IO()->SaveToFile(Utf8ToUtf16(dir + "/b.all"));
  std::ofstream(dir + "/c.txt") << "no picture";
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(dir + "/");
  dlg.SetShowFormats(zvsfImagesOnly);
  std::vector<std::string> listed;
  TTimer* timer = new TTimer(&dlg);
  timer->SetEnabled(false);
  timer->SetInterval(1);
  timer->OnTimer = [&](TObject*) {
    timer->SetEnabled(false);
    TFileDialog& sys = *dlg.SystemDialog();
    sys.SelectType(1);  // all image files
    listed = sys.ListedNames();
    // A file the filter hides cannot be chosen: the run ends without one.
    if (std::find(listed.begin(), listed.end(), "a.duz") == listed.end()) return sys.ClickCancel();
    sys.SelectFiles({"a.duz"});
    sys.ClickOk();
  };
  dlg.OnShow = [&](TObject*) { timer->SetEnabled(true); };
  ASSERT_TRUE(dlg.Execute());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a.duz", "b.all"}));
  EXPECT_EQ(dlg.FileName(), dir + "/a.duz");
  for (const char* name : {"a.duz", "b.all"}) {
    TZVBitmap image;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&image);
    EXPECT_TRUE(io.LoadFromFile(Utf8ToUtf16(dir + "/" + name))) << name << ": " << io.LastError();
    EXPECT_EQ(io.GetParams()->FileType, name[0] == 'a' ? zvfDUZ : zvfALL);
    EXPECT_EQ(PixelAt(&image, 3, 3), TColor(clBlue)) << name;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Now that the registry reads them, a thumbnail browser lists objects files and its loader thread
// reads them: the temporary editor that draws them works on any thread.
TEST(VectFormats, ObjectsFilesReadOnAWorkerThread) {
  const std::string dir = ScratchFolder();
  TObjectsSource source;
  for (const char* name : {"a.duz", "b.all"}) {
    const WideString path = Utf8ToUtf16(dir + "/" + name);
    source.IO()->SaveToFile(path);
    std::string error = "no answer";
    TZVBitmap image;
    std::thread worker([&] {
      try {
        TRadudizIO io(nullptr);
        io.AttachBitmap(&image);
        if (io.LoadFromFileByContent(path)) error.clear();
        else error = io.LastError();
      } catch (const std::exception& e) {
        error = e.what();
      }
    });
    worker.join();
    EXPECT_EQ(error, "") << name;
    EXPECT_EQ(PixelAt(&image, 3, 3), TColor(clBlue)) << name;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace zvt_vect_formats_test
