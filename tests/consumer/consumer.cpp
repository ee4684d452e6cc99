// A program that links the image library from another project: it starts the library, loads a
// picture into a view, shows it in a thumbnail browser and a vector editor (off screen), and
// shuts the library down.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include "Forms.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvmview.h"
#include "zvstartup.h"
#include "zvvect.h"
#include "zvxBitmaps.h"

namespace {

// Any failed step throws, so a normal return means all three controls took the picture. The
// controls are created with the form as owner and are not deleted here.
void Run(const std::string& Picture) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetClientSize(480, 200);

  auto* view = new TRadudiz(form.get());
  view->SetParent(form.get());
  view->SetBounds(0, 0, 160, 200);
  TRadudizIO* io = view->GetIOComponent();
  if (!io->LoadFromFile(Utf8ToUtf16(Picture))) throw std::runtime_error("the view cannot load it: " + io->LastError());
  // This reference points into the view's own bitmap and is read until the final printf, so the
  // view has to keep its picture until then.
  const TZVBitmap& picture = *view->ImageBitmap();
  if (picture.Width() <= 0 || picture.Height() <= 0) throw std::runtime_error("the view holds no picture");

  auto* browser = new TRadudizMView(form.get());
  browser->SetParent(form.get());
  browser->SetBounds(160, 0, 160, 200);
  browser->FillWithFileFrames(Picture, false);
  if (browser->GetImageCount() != 1) throw std::runtime_error("the thumbnail browser does not hold it");

  auto* editor = new TRadudizVect(form.get());
  editor->SetParent(form.get());
  editor->SetBounds(320, 0, 160, 200);
  // The form is not shown here, so the editor needs this option for PaintNow to exercise its
  // drawing code.
  editor->SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen});
  editor->ImageBitmap()->Assign(view->ImageBitmap());
  editor->Update();
  editor->PaintNow();
  if (editor->ImageBitmap()->Width() != picture.Width()) throw std::runtime_error("the vector editor does not hold it");

  std::printf("%s: %d x %d, in a view, a thumbnail browser and a vector editor\n", Picture.c_str(),
              picture.Width(), picture.Height());
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status is 2 for wrong usage, 1 when Run throws and 0 on success.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PICTURE\n", argv[0]);
    return 2;
  }
  InstallLibraries();
  LibraryStaticInit();
  int status = 0;
  try {
    // Run destroys its form on return, and on a throw before the handler's body runs, so no
    // control outlives the library's shutdown below.
    Run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    status = 1;
  }
  LibraryStaticFinalize();
  return status;
}
