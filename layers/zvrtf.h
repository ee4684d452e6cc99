// RTF in and out for the rich-text engine: the reader fills a formatted document from RTF text
// (layer records, keyword text and the clipboard hand it outside bytes), the writer produces RTF
// that the reader takes back exactly.
//
// Covered: font table (name, charset), colour table (automatic colour), bold, italic, underline,
// strike-out, font size and colour, alignment (left, right, centre, justify), first, left and
// right indents, bullets and numbering (style and start), tab stops, paragraphs, line breaks,
// tabs, Unicode text (\uN with its fallback) and 8-bit text in the document's or the font's code
// page. Pictures, \binN data and destinations the reader does not know are skipped.
#pragma once
#include <string>
#include "RichText.h"

// Groups nest at most this deep; deeper input raises.
constexpr int kRTFMaxDepth = 200;

// Raises EZVException for text that is not RTF or nests too deep; anything else unknown is
// skipped.
void ReadRTF(const std::string& Rtf, TRichTextDocument& Document);
std::string WriteRTF(const TRichTextDocument& Document);
// Whether the text starts as RTF does ("{\rtf").
bool IsRTFText(const std::string& Text);
