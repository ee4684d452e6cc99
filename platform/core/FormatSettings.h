// The number format settings that the controls read: one decimal separator for the process,
// "." unless a program sets another (the platform's regional setting has no counterpart here).
#pragma once

char DecimalSeparator();
void SetDecimalSeparator(char Value);
