/*
 * Checks FloatToStrF against tables of value, format, precision, digits and expected text. The
 * tables go through CheckCases, one per group of formats, while infinities and NaN are run through
 * the five formats in a loop. The rows sit on the edges where the result changes shape: a switch
 * to exponent form, a carry into a new digit, a limit on precision or digits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "StrUtils.h"

namespace {

struct TFloatCase {
  // Most fractions in the tables carry the L suffix, so they are not first rounded to double.
  // Dropping it can move a value across a rounding half.
  Extended Value;
  TFloatFormat Format;
  Integer Precision;
  // The meaning depends on the format: the least number of exponent digits for general and
  // exponent, the decimal places for fixed, number and currency.
  Integer Digits;
  const char* Text;
};

void CheckCases(const std::initializer_list<TFloatCase>& Cases) {
  // A failed row does not stop the loop, so the message repeats the row's inputs to identify it.
  for (const auto& c : Cases)
    EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits), c.Text)
        << "value " << static_cast<double>(c.Value) << " format " << int(c.Format) << " precision " << c.Precision
        << " digits " << c.Digits;
}

}  // namespace

TEST(FloatToStrF, GeneralSwitchesToExponentOutsideThePrecisionAndBelowTenThousandth) {
  // Precision counts significant digits. 12345 has five integer digits, more than the 4 allowed,
  // so it turns to exponent form and 1.2345 rounds to 1.235E4. At the small end 0.0001 is still
  // written out, while 0.00001 becomes 1E-5. Trailing zeros are dropped.
  CheckCases({
      {.Value = 0, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "0"},
      {.Value = 0.5L, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "0.5"},
      {.Value = -2.5L, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "-2.5"},
      {.Value = 0.0001L, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "0.0001"},
      {.Value = 0.00001L, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "1E-5"},
      {.Value = 0.000015L, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "1.5E-5"},
      {.Value = 123456789012345.0L, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "123456789012345"},
      {.Value = 1234567890123456.0L, .Format = ffGeneral, .Precision = 15, .Digits = 0,
       .Text = "1.23456789012346E15"},
      {.Value = 1e20L, .Format = ffGeneral, .Precision = 15, .Digits = 0, .Text = "1E20"},
      // Digits is the least number of exponent digits, held to 4.
      {.Value = 1.5e20L, .Format = ffGeneral, .Precision = 15, .Digits = 3, .Text = "1.5E020"},
      {.Value = -1e-10L, .Format = ffGeneral, .Precision = 15, .Digits = 9, .Text = "-1E-0010"},
      {.Value = 2.0L / 3, .Format = ffGeneral, .Precision = 4, .Digits = 0, .Text = "0.6667"},
      {.Value = 12345, .Format = ffGeneral, .Precision = 4, .Digits = 0, .Text = "1.235E4"},
      // Rounding carries into a new integer digit, which then no longer fits four digits.
      {.Value = 9999.5L, .Format = ffGeneral, .Precision = 4, .Digits = 0, .Text = "1E4"},
      // Precision is held to 2..18.
      {.Value = 1.0L / 3, .Format = ffGeneral, .Precision = 1, .Digits = 0, .Text = "0.33"},
      {.Value = 1.0L / 3, .Format = ffGeneral, .Precision = 40, .Digits = 0, .Text = "0.333333333333333333"},
  });
}

TEST(FloatToStrF, ExponentShowsPrecisionDigitsAndASignedExponent) {
  // Precision includes the digit before the point, and zeros are kept: 1.5 with 4 gives 1.500.
  // Digits pads the exponent up to a limit of 4, so 6 gives E+0005, and 0 leaves it at its
  // shortest. With two digits 9.96 rounds up to 10, which moves the exponent to 1.0E+1.
  CheckCases({
      {.Value = 1.5L, .Format = ffExponent, .Precision = 4, .Digits = 2, .Text = "1.500E+00"},
      {.Value = -0.000123456L, .Format = ffExponent, .Precision = 3, .Digits = 0, .Text = "-1.23E-4"},
      {.Value = 0, .Format = ffExponent, .Precision = 3, .Digits = 1, .Text = "0.00E+0"},
      {.Value = 123456, .Format = ffExponent, .Precision = 2, .Digits = 6, .Text = "1.2E+0005"},
      {.Value = 9.96L, .Format = ffExponent, .Precision = 2, .Digits = 0, .Text = "1.0E+1"},
  });
}

TEST(FloatToStrF, FixedNumberAndCurrencyRoundHalfAwayFromZero) {
  // Rounding comes before grouping, so 999.999 gains its separator as 1,000.00. Precision applies
  // before the places are filled: 123.456 with 4 digits becomes 123.5, then 123.50. Decimal places
  // stop at 18, even when 30 are asked for. In currency the minus sign stands before the dollar
  // sign.
  CheckCases({
      {.Value = 12.3456L, .Format = ffFixed, .Precision = 15, .Digits = 2, .Text = "12.35"},
      {.Value = 0.125L, .Format = ffFixed, .Precision = 15, .Digits = 2, .Text = "0.13"},
      {.Value = 2.5L, .Format = ffFixed, .Precision = 15, .Digits = 0, .Text = "3"},
      {.Value = -2.5L, .Format = ffFixed, .Precision = 15, .Digits = 0, .Text = "-3"},
      {.Value = 0.005L, .Format = ffFixed, .Precision = 15, .Digits = 2, .Text = "0.01"},
      {.Value = 0.5L, .Format = ffFixed, .Precision = 15, .Digits = 3, .Text = "0.500"},
      // The binary value of 9.995 lies below the half: no double rounding through 18 digits.
      {.Value = 9.995, .Format = ffFixed, .Precision = 15, .Digits = 2, .Text = "9.99"},
      // A value that rounds to zero carries no sign.
      {.Value = -0.001L, .Format = ffFixed, .Precision = 15, .Digits = 2, .Text = "0.00"},
      // Precision limits the significant digits; the places are filled with zeros.
      {.Value = 123.456L, .Format = ffFixed, .Precision = 4, .Digits = 2, .Text = "123.50"},
      {.Value = 0.5L, .Format = ffFixed, .Precision = 15, .Digits = 30, .Text = "0.500000000000000000"},
      // More integer digits than the precision: the general form.
      {.Value = 1e20L, .Format = ffFixed, .Precision = 15, .Digits = 2, .Text = "1E20"},
      {.Value = 123456.789L, .Format = ffNumber, .Precision = 4, .Digits = 0, .Text = "1.235E5"},
      {.Value = 1234567.891L, .Format = ffNumber, .Precision = 15, .Digits = 2, .Text = "1,234,567.89"},
      {.Value = -1234.5L, .Format = ffNumber, .Precision = 15, .Digits = 0, .Text = "-1,235"},
      {.Value = 999.999L, .Format = ffNumber, .Precision = 15, .Digits = 2, .Text = "1,000.00"},
      {.Value = 100, .Format = ffNumber, .Precision = 15, .Digits = 0, .Text = "100"},
      {.Value = 0.25L, .Format = ffNumber, .Precision = 15, .Digits = 1, .Text = "0.3"},
      {.Value = 1234.5L, .Format = ffCurrency, .Precision = 15, .Digits = 2, .Text = "$1,234.50"},
      {.Value = -3, .Format = ffCurrency, .Precision = 15, .Digits = 2, .Text = "-$3.00"},
  });
}

TEST(FloatToStrF, InfinitiesAndNaN) {
  const Extended inf = std::numeric_limits<Extended>::infinity();
  // Precision and digits have no effect on these values, and currency adds no dollar sign.
  for (TFloatFormat f : {ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency}) {
    EXPECT_EQ(FloatToStrF(inf, f, 15, 2), "INF");
    EXPECT_EQ(FloatToStrF(-inf, f, 15, 2), "-INF");
    EXPECT_EQ(FloatToStrF(std::numeric_limits<Extended>::quiet_NaN(), f, 15, 2), "NAN");
  }
}
