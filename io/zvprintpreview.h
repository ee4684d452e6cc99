// The print preview's settings. Nothing in this system prints: the object holds its defaults and
// gives them as text, one "KEY=value" line per setting.
#pragma once
#include <string>
#include "Colors.h"
#include "SysTypes.h"

class TIOPrintPreviewParams {
 public:
  double MarginTop = 1.0, MarginLeft = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
  Byte Position = 4;
  Byte Size = 1;
  double Width = -1, Height = -1;
  double Gamma = 1.0;
  bool PrintThumbnails = false;
  Integer ThumbnailColumns = 4, ThumbnailRows = 5;
  double ThumbnailSpacing = 0.1;
  Byte ThumbnailStyle = 1;
  bool ThumbnailShowText = true;
  Integer ContactSheetWidth = 1200, ContactSheetHeight = 800;
  Integer ContactSheetMargins = 12, ContactSheetSpacing = 6;
  Integer HeadingSize = 5;
  TColor HeadingColor = 0;
  Integer DlgWidth = 0, DlgHeight = 0;
  bool DlgMaximized = false;
  bool PrintSelected = false;
  Integer MaxiDlgWidth = 0, MaxiDlgHeight = 0;
  bool MaxiDlgMaximized = true;

  // "MARGINTOP=1" ... "MAXIDLGMAXIMIZED=true", in the order above, lines ending CR LF; reals
  // with "." whatever the locale.
  std::string GetText() const;
  // Sets the keys a text names (case-insensitive; other lines are ignored). Raises EZVException
  // naming the key for a value that does not read as its type; nothing changes then.
  void SetText(const std::string& Text);
};
