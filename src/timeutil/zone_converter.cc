#include "timeutil/zone_converter.h"

#include <cmath>

namespace timeutil {
namespace {

constexpr int kYearsAhead = 100;
constexpr int kLastYear = 9999;
// Times are kept to the millisecond; sums of days and offsets may land a hair
// before a change that they reach exactly, so comparisons allow half of one.
constexpr double kHalfMs = 0.5 / 86400000.0;

// Calendar year of a TDateTime (proleptic Gregorian), without the rest of
// DecodeDateTime's work.
int YearOf(TDateTime t) {
  if (!(t > -693594.0 && t < 2958466.0)) return 0;  // before year 1 or after 9999 (or NaN)
  // Days since 0000-03-01, then the civil-from-days algorithm, year part only.
  const std::int64_t z = static_cast<std::int64_t>(std::floor(t)) - 25569 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  return static_cast<int>(yoe + era * 400 + (mp >= 10 ? 1 : 0));
}

}  // namespace

TasTimeTool::TasTimeTool(const TasTimeZoneInformation& zone, int current_year)
    : zone_(zone),
      multiple_rules_(zone.Rules.size() > 1),
      first_rule_(zone.NewestRule()),
      base_offset_(first_rule_.BaseOffset) {
  for (const auto& rule : zone.Rules) has_daylight_ = has_daylight_ || rule->HasDaylight;
  if (!has_daylight_) return;
  const int years = std::min(std::max(current_year, 1) + kYearsAhead, kLastYear + 1);
  transitions_.resize(static_cast<std::size_t>(years));
  for (int year = 1; year < years; ++year) {
    transitions_[static_cast<std::size_t>(year)] = ComputeTransitions(year);
  }
}

const TasTimeZone& TasTimeTool::RuleOf(TDateTime t) const {
  return multiple_rules_ ? zone_.RuleForDate(t) : first_rule_;
}

TasTimeTool::Transitions TasTimeTool::ComputeTransitions(int year) const {
  if (year < 1 || year > kLastYear) return {};
  const TasTimeZone& rule = multiple_rules_ ? zone_.RuleForYear(year) : first_rule_;
  if (!rule.HasDaylight) return {};
  return {TransitionDate(rule.Record.DaylightDate, year),
          TransitionDate(rule.Record.StandardDate, year)};
}

TasTimeTool::Transitions TasTimeTool::TransitionsOf(int year) const {
  if (year >= 1 && static_cast<std::size_t>(year) < transitions_.size()) {
    return transitions_[static_cast<std::size_t>(year)];
  }
  return ComputeTransitions(year);
}

TDateTime TasTimeTool::DaylightStartDate(int year) const {
  return has_daylight_ ? ComputeTransitions(year).daylight_start : 0;
}

TDateTime TasTimeTool::StandardStartDate(int year) const {
  return has_daylight_ ? ComputeTransitions(year).standard_start : 0;
}

bool TasTimeTool::IsDaylightTime(TDateTime t) const {
  if (!has_daylight_) return false;
  const Transitions tr = TransitionsOf(YearOf(t));
  if (tr.daylight_start == tr.standard_start) return false;  // no daylight period that year
  if (tr.daylight_start > tr.standard_start) {  // southern hemisphere: the period spans new year
    return t + kHalfMs >= tr.daylight_start || t + kHalfMs < tr.standard_start;
  }
  return t + kHalfMs >= tr.daylight_start && t + kHalfMs < tr.standard_start;
}

TDateTime TasTimeTool::LocalToUniversal(TDateTime t) const {
  if (!has_daylight_) return t + base_offset_;
  const TasTimeZone& rule = RuleOf(t);
  if (!rule.HasDaylight) return t + rule.BaseOffset;
  return t + (IsDaylightTime(t) ? rule.DaylightOffset : rule.StandardOffset);
}

TDateTime TasTimeTool::UniversalToLocal(TDateTime u) const {
  if (!has_daylight_) return u - base_offset_;
  const TasTimeZone& rule = RuleOf(u);
  if (!rule.HasDaylight) return u - rule.BaseOffset;
  // The two readings of the local clock at `u`; daylight time applies when
  // the standard-time clock has reached the start and the daylight clock has
  // not yet reached the end.
  const TDateTime standard = u - rule.StandardOffset;
  const TDateTime daylight = u - rule.DaylightOffset;
  const Transitions tr = TransitionsOf(YearOf(standard));
  if (tr.daylight_start == tr.standard_start) return standard;
  const bool after_start = standard + kHalfMs >= tr.daylight_start;
  const bool before_end = daylight + kHalfMs < tr.standard_start;
  const bool in_daylight = tr.daylight_start > tr.standard_start ? (after_start || before_end)
                                                                 : (after_start && before_end);
  return in_daylight ? daylight : standard;
}

}  // namespace timeutil
