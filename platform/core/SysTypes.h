// Integer, character and string types under the names the design uses.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>

using Integer = int32_t;
using Cardinal = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using Byte = uint8_t;
using Word = uint16_t;
using DWord = uint32_t;
using ShortInt = int8_t;
using SmallInt = int16_t;
using LongWord = uint32_t;
using Extended = long double;  // 80-bit on x86-64, as the extended-precision formulas need
using AnsiString = std::string;        // UTF-8 on Linux
using WideString = std::u16string;     // UTF-16
using UnicodeString = std::u16string;
// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

struct TPoint {
  Integer X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};
inline TPoint Point(Integer x, Integer y) { return TPoint{x, y}; }

struct TRect {
  Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
  Integer Width() const { return Right - Left; }
  Integer Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(Integer l, Integer t, Integer r, Integer b) { return TRect{l, t, r, b}; }

struct TSize {
  Integer cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};
