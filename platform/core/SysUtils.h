// Exceptions and arithmetic helpers of the runtime library.
#pragma once
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include "SysTypes.h"

// Root of every exception the system raises; carries a message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string msg) : FMessage(std::move(msg)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string m) { FMessage = std::move(m); }
 private:
  std::string FMessage;
};

#define ZV_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {             \
   public:                               \
    using Base::Base;                    \
  };

ZV_DECLARE_EXCEPTION(EAbort, Exception)
ZV_DECLARE_EXCEPTION(EConvertError, Exception)
ZV_DECLARE_EXCEPTION(EOutOfMemory, Exception)
ZV_DECLARE_EXCEPTION(EInOutError, Exception)
ZV_DECLARE_EXCEPTION(EListError, Exception)
ZV_DECLARE_EXCEPTION(EStreamError, Exception)
ZV_DECLARE_EXCEPTION(EFCreateError, EStreamError)
ZV_DECLARE_EXCEPTION(EFOpenError, EStreamError)
// A name that leads to no regular file (a named pipe, a socket, a device) opened for reading.
ZV_DECLARE_EXCEPTION(EFNotRegularFile, EFOpenError)
ZV_DECLARE_EXCEPTION(EReadError, EStreamError)
ZV_DECLARE_EXCEPTION(EWriteError, EStreamError)
ZV_DECLARE_EXCEPTION(ERangeError, Exception)
ZV_DECLARE_EXCEPTION(EInvalidOperation, Exception)
ZV_DECLARE_EXCEPTION(EInvalidArgument, Exception)
ZV_DECLARE_EXCEPTION(EIntOverflow, Exception)
ZV_DECLARE_EXCEPTION(EZeroDivide, Exception)
ZV_DECLARE_EXCEPTION(EThread, Exception)
ZV_DECLARE_EXCEPTION(EOSError, Exception)

namespace zvdetail {
// A floating value as a 64-bit integer; NaN gives 0 and values beyond the range saturate, so
// that a hostile or broken input never reaches an undefined conversion.
inline Int64 SaturateToInt64(long double v) {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775807.0L) return INT64_MAX;
  if (v <= -9223372036854775808.0L) return INT64_MIN;
  return static_cast<Int64>(v);
}
}  // namespace zvdetail

// Round to nearest, ties to even (the runtime's Round), for any floating type.
// rint in the default rounding mode is nearbyint without the cost of saving the FP environment.
inline Int64 Round(long double v) { return zvdetail::SaturateToInt64(std::rintl(v)); }
inline Int64 Round(double v) { return zvdetail::SaturateToInt64(std::rint(v)); }
inline Int64 Round(float v) { return zvdetail::SaturateToInt64(std::rint(static_cast<double>(v))); }
// Cut towards zero.
inline Int64 Trunc(long double v) { return zvdetail::SaturateToInt64(v); }
inline Int64 Trunc(double v) { return zvdetail::SaturateToInt64(v); }
inline Int64 Trunc(float v) { return zvdetail::SaturateToInt64(v); }
inline long double Frac(long double v) { return v - std::truncl(v); }
inline double Frac(double v) { return v - std::trunc(v); }
// (a * b) / c in 64 bits, rounded half away from zero; -1 when c is 0, like the platform call.
Integer MulDiv(Integer a, Integer b, Integer c);

// Pascal div/mod: truncating, like C++.
inline Integer Div(Integer a, Integer b) { return a / b; }
inline Integer Mod(Integer a, Integer b) { return a % b; }

// The runtime's pseudo-random generator: 0 <= result < Range (0 when Range <= 0).
Integer Random(Integer Range);
double RandomFloat();
void RandSeed(uint32_t Seed);
// Seeds the generator from the high-resolution clock.
void Randomize();
// The generator's whole state: a routine that reseeds it for repeatable draws saves the state
// first and puts it back afterwards, so that the other users' sequence goes on undisturbed.
struct TRandomState {
  std::string Data;
};
TRandomState SaveRandomState();
void RestoreRandomState(const TRandomState& State);
