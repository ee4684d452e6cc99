// The one-line texts that describe an image's parameters under a preview: the format with its
// variant, and the size with the colour count.
#pragma once
#include <string>
#include "SysTypes.h"

class TIOParams;

// "Description (EXT variant)" or "Description (EXT)" from the registry entry of Params'
// FileType; empty when the registry has no entry.
AnsiString DescribeFileFormat(const TIOParams& Params);
// "W x H pixels, N Colors" in the words of the current language; either part may be missing.
AnsiString DescribeImageSize(const TIOParams& Params);
// "16M" for 2^24 in an English interface, else the count with thousands separators.
AnsiString ColorCountText(Int64 Count);
