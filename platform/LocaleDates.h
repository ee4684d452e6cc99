// Dates in the user's locale, for texts shown to the user. Here, not in the core, because the
// locale's formats come from the toolkit's locale data: programs that show no dates link none.
#pragma once
#include "SysTypes.h"

// A date (days since 1899-12-30, the fraction the time of day) in the user's locale's short date
// format, with the time when asked; empty below 1.0 or past 9999-12-31.
WideString LocaleShortDateText(double Value, bool WithTime);
