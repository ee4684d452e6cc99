// What the view benchmarks share: the library started once, and a view filling a borderless
// form of a given client size with its window created.
#pragma once
#include <memory>
#include <mutex>
#include "Forms.h"
#include "radudizview.h"
#include "zvstartup.h"

inline void ZVBenchStartLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallLibraries();
    LibraryStaticInit();
  });
}

struct TZVBenchView {
  std::unique_ptr<TForm> Form;
  TRadudizView* View = nullptr;
  TZVBenchView(Integer Width, Integer Height) {
    ZVBenchStartLibrary();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(Width, Height);
    View = new TRadudizView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, Width, Height);
    View->HandleNeeded();
  }
};
