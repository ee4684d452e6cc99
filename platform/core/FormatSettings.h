// The number format settings that the controls read: one decimal separator for the process,
// "." unless a program sets another (the platform's regional setting has no counterpart here).
#pragma once
#include "SysTypes.h"

char DecimalSeparator();
void SetDecimalSeparator(char Value);
