#include <gtest/gtest.h>

#include "LocaleDates.h"

// The short date of the user's locale: the date alone, or the date and then the time; nothing
// for values outside the calendar the texts cover.
TEST(LocaleDates, ShortDateAndTimeWithinTheCalendar) {
  const WideString date = LocaleShortDateText(45000.75, false);  // 2023-03-15, 18:00
  const WideString dateTime = LocaleShortDateText(45000.75, true);
  ASSERT_FALSE(date.empty());
  EXPECT_NE(date.find(u"15"), WideString::npos);
  EXPECT_GT(dateTime.size(), date.size());
  EXPECT_EQ(dateTime.compare(0, date.size(), date), 0);
  EXPECT_NE(LocaleShortDateText(45001.0, false), date);
  EXPECT_TRUE(LocaleShortDateText(0.5, true).empty());
  EXPECT_TRUE(LocaleShortDateText(-3.0, false).empty());
  EXPECT_TRUE(LocaleShortDateText(2958466.0, false).empty());
  EXPECT_FALSE(LocaleShortDateText(2958465.0, false).empty());  // 9999-12-31
}
