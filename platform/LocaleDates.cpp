/*
 * Splits a day count into a date and milliseconds and lets Qt's system locale format them.
 */
#include "LocaleDates.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <cmath>

WideString LocaleShortDateText(double Value, bool WithTime) {
  // Written as a negated comparison so that NaN is rejected too.
  if (!(Value >= 1.0) || Value > 2958465.0) return WideString();
  const double days = std::floor(Value);
  // 1.5 gives 43200000 ms, noon on 1899-12-31.
  const qint64 ms = qint64(std::llround((Value - days) * 86400000.0));
  QDateTime dt(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0));
  dt = dt.addMSecs(ms);
  const QLocale loc = QLocale::system();
  const QString s = WithTime ? loc.toString(dt, QLocale::ShortFormat) : loc.toString(dt.date(), QLocale::ShortFormat);
  return s.toStdU16String();
}
