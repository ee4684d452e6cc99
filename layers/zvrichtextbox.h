// A formatted text without a window: the document parsed from RTF by our own reader, its default
// character format, and the routines that lay it out with the platform's text engine and render
// it onto any canvas at independent horizontal and vertical zoom. Text layers draw their
// formatted text through one; the rich-text control edits one.
#pragma once
#include <string>
#include "Canvas.h"
#include "RichText.h"
#include "SysTypes.h"

class TZVRichTextBox {
 public:
  TZVRichTextBox() = default;
  virtual ~TZVRichTextBox() = default;
  TZVRichTextBox(const TZVRichTextBox&) = delete;
  TZVRichTextBox& operator=(const TZVRichTextBox&) = delete;

  // The document as RTF; setting an empty text clears it. Setting raises EZVException for text
  // that is not RTF or nests too deep, leaving the document as it was.
  std::string RTFText() const;
  virtual void SetRTFText(const std::string& Value);
  // The plain text (UTF-8, paragraphs separated by CR LF).
  std::string Text() const;
  // An empty document.
  virtual void Clear();
  TRichTextDocument& Document() { return FDocument; }
  const TRichTextDocument& Document() const { return FDocument; }
  bool WordWrap() const { return FWordWrap; }
  virtual void SetWordWrap(bool Value) { FWordWrap = Value; }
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

 protected:
  TRichTextDocument FDocument;
  TRichCharFormat FDefault;
  bool FWordWrap = true;
};
