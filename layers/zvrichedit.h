// The library's rich-text engine: RTF text as a property, parsed by our own reader into a
// formatted document, laid out by the platform's text engine and rendered onto any canvas at
// independent horizontal and vertical zoom. Text layers keep a hidden instance (no window is
// needed) to draw their formatted text; its two measuring routines size the layer's box.
#pragma once
#include <memory>
#include <string>
#include "Canvas.h"
#include "RichText.h"
#include "SysTypes.h"

// The level that the rich-edit library's file version gives: 5.30 -> 3, 5.41 -> 4, 5.50 -> 5,
// 12.x -> 6, anything else 2.
Integer RichEditLevelFromVersion(Integer Major, Integer Minor);
// The level of the engine here: a fixed level at which zoom works.
Integer RichEditLibraryLevel();

class TZVRichEdit : public TObject {
 public:
  TZVRichEdit();
  ~TZVRichEdit() override;

  // The document as RTF; setting an empty text clears it. Setting raises EZVException for text
  // that is not RTF or nests too deep, leaving the document as it was.
  std::string RTFText() const;
  void SetRTFText(const std::string& Value);
  // The plain text (UTF-8, paragraphs separated by CR LF).
  std::string Text() const;
  void SetText(const std::string& Value);
  void Clear();
  TRichTextDocument& Document() { return FDocument; }
  const TRichTextDocument& Document() const { return FDocument; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value) { FWordWrap = Value; }
  // Percent; 0 resets to 100.
  Integer Zoom() const { return FZoom; }
  void SetZoom(Integer Value);
  // The format of new text and of a text set plainly.
  TRichCharFormat& DefAttributes() { return FDefault; }
  // The default text's height in pixels.
  Integer DefaultTextHeight() const;

  // Renders the text into Rect of DC (target pixels) at ZoomX, ZoomY; an empty Rect is the whole
  // target. HAlign and VAlign: 0 near edge, 1 centre, 2 far edge, from one measuring pass. The
  // canvas's transform is left as it was.
  void DrawToDC(TCanvas* DC, TRect Rect, Integer HAlign, Integer VAlign, double ZoomX, double ZoomY);
  // The text's height in pixels laid out at Width (below 1: unwrapped).
  Integer GetRichTextHeight(TCanvas* DC, Integer Width);
  // The right end of the widest unwrapped line + 1.
  Integer GetMaxLineWidth();

 private:
  TRichTextDocument FDocument;
  TRichCharFormat FDefault;
  bool FWordWrap = true;
  Integer FZoom = 100;
};
