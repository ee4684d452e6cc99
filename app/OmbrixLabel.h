// The label of the window's texts. The platform's label is used where the platform has one;
// until then this small one draws its caption in its font, left- or right-aligned.
#pragma once
#include "StdCtrls.h"
#if __has_include("Buttons.h")
#define OMBRIX_PLATFORM_LABEL 1
#else
#include <string>
#include "Canvas.h"
#include "Controls.h"

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 65, 13); }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) {
    FAutoSize = Value;
    AdjustBounds();
  }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value) {
    FAlignment = Value;
    Invalidate();
  }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value) {
    FTransparent = Value;
    Invalidate();
  }
  void AdjustBounds() {
    if (!FAutoSize) return;
    TBitmap probe(1, 1);
    probe.Canvas()->SetFont(*Font());
    const TSize s = probe.Canvas()->TextExtent(Caption().empty() ? std::string(" ") : Caption());
    SetBounds(Left(), Top(), s.cx, s.cy);
  }
  void WndProc(TMessage& Message) override {
    TGraphicControl::WndProc(Message);
    if (Message.Msg == CM_TEXTCHANGED || Message.Msg == CM_FONTCHANGED) {
      AdjustBounds();
      Invalidate();
    }
  }

 protected:
  void Paint() override {
    TCanvas* c = Canvas();
    c->SetFont(*Font());
    if (!FTransparent) {
      c->Brush()->SetColor(Color());
      c->FillRect(TRect{0, 0, Width(), Height()});
    }
    c->Brush()->SetStyle(bsClear);
    // "&&" shows one ampersand; a single "&" marks the accelerator and is not shown.
    std::string text;
    const std::string& s = Caption();
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '&' && i + 1 < s.size()) ++i;
      text += s[i];
    }
    const Integer w = c->TextWidth(text);
    c->TextOut(FAlignment == taRightJustify ? Width() - w : 0, 0, text);
  }

 private:
  bool FAutoSize = true;
  TAlignment FAlignment = taLeftJustify;
  bool FTransparent = false;
};
#endif
