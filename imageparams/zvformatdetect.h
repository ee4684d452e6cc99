// Finding a file's format from its name or its leading bytes, over the format registry.
#pragma once
#include <string>
#include "SysTypes.h"
#include "zvformats.h"

class TStream;

// The format whose leading bytes the stream holds; the position is restored. 0 when unknown.
// The registry's content tests decide first, then the library's own signatures.
TZVFileFormat DetectStreamFormat(TStream* Stream);
// Mode 0: the content only; 1: the content, only when it agrees with the extension; 2: the
// content, else the extension's format. 0 when unknown or when the file cannot be read.
TZVFileFormat DetectFileFormat(const WideString& FileName, Integer Mode);
// The registry's format of an extension (leading dot ignored, any case); MPE, MPG and MPEG give
// the MPEG video id, WMV the WMV id; else 0.
TZVFileFormat FileFormatFromExtension(const std::string& Extension);
// FileFormatFromExtension of the name's extension.
TZVFileFormat FileFormatFromFileName(const std::string& FileName);
