// The number format settings that the controls read: one decimal separator for the process,
// "." unless a program sets another (the platform's regional setting has no counterpart here).
#pragma once
#include "SysTypes.h"

char DecimalSeparator();
void SetDecimalSeparator(char Value);

// A date (days since 1899-12-30, the fraction the time of day) in the user's locale's short date
// format, with the time when asked; empty below 1.0 or past 9999-12-31.
WideString LocaleShortDateText(double Value, bool WithTime);
