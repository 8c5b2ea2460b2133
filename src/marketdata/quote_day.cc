/*
 * Dates a record's time of day by the symbol's last quote, on the same date or the next one, and
 * gives nullopt when neither fits.
 */
#include "marketdata/quote_day.h"

#include <cmath>

namespace marketdata {
namespace {

constexpr double kOneSecondDays = 1.0 / 86400.0;
constexpr double kLateInTheDay = 0.95;   // after 22:48
constexpr double kEarlyInTheDay = 0.05;  // before 01:12

double Frac(double x) { return x - std::trunc(x); }

}  // namespace

std::optional<runtime::TDateTime> AlignToQuoteDay(runtime::TDateTime record_time,
                                                  runtime::TDateTime last_time) {
  if (last_time == 0) return std::nullopt;
  const double r = Frac(record_time);
  const double l = Frac(last_time);
  // A record up to one second before the last quote still counts as the same day: last quote 0.5
  // takes a record at 0.499995, which is 0.43 s earlier.
  if (r - l >= -kOneSecondDays) return std::trunc(last_time) + r;
  if (l > kLateInTheDay && r < kEarlyInTheDay) return std::trunc(last_time) + 1 + r;
  return std::nullopt;
}

}  // namespace marketdata
