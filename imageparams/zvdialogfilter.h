// The filter texts of the open and save dialogs, built from the format registry: pairs of a
// display text and a pattern list ("*.jpg;*.jpeg"), all joined by '|'.
#pragma once
#include <string>
#include "SysTypes.h"
#include "hyzvdefs.h"  // TZVShowFormats
#include "zvformats.h"


// Formats whose files hold several images (8222: PDF through a plug-in).
bool IsMultiImageFileType(TZVFileFormat FileType);
// Text without one final ';'.
AnsiString StripTrailingSemicolon(const AnsiString& Text);
// Builds the filter of an open or save dialog. An open dialog's filter starts with the entry of
// PresetFileType (when given; the other format entries are then left out), the all-images entry
// (not for zvsfAllOnly) and the all-files entry; a save dialog lists the writable formats, or
// only the preset's entry. ExtraFilters ("display|pattern|...") are appended.
void BuildFileDialogFilter(bool IsSave, TZVShowFormats ShowFormats, TZVFileFormat PresetFileType, AnsiString& Filter,
                           bool MultiImageOnly, const AnsiString& ExtraFilters);
