// The kinds of history request a host may make and what each asks of the
// broker: the look-back limit, the interval, the most records per answer and
// the time window. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/datetime.h"

namespace history {

// The host's request kinds (AType). Any other value is refused.
inline constexpr std::int32_t kKindDaily = 0;
inline constexpr std::int32_t kKindMinute = 1;
inline constexpr std::int32_t kKindTick = 3;

// Records per tick chunk: an answer this long was cut by the broker, so more
// records of the window may wait.
inline constexpr std::int32_t kTickChunkSize = 25000;

// What a request of one kind passes to the broker's "sendRequest".
struct KindRules {
  std::int32_t LookBackDays = 0;  // the oldest age, in days, that is still sent
  std::int32_t Interval = 0;
  std::int32_t Count = 0;
};

// The rules of `kind`; nullopt for a kind the server does not serve.
std::optional<KindRules> RulesOf(std::int32_t kind);

// A request date split into its calendar day; nullopt for a value that is
// not a day of the calendar (not finite, before year 1 or after year 9999).
struct CalendarDay {
  int year = 0;
  int month = 0;
  int day = 0;
};
std::optional<CalendarDay> SplitDate(runtime::TDateTime date);

// `value` truncated (resp. rounded) to a whole day number, 0 when it has no
// 32-bit day number.
std::int32_t TruncatedDay(runtime::TDateTime value);
std::int32_t RoundedDay(runtime::TDateTime value);

// The age of a request in days as the look-back limits count it: the days
// from `date` to `now`, rounded half to even, plus one, and at least 1.
std::int32_t RequestAge(runtime::TDateTime now, runtime::TDateTime date);

// The window a request asks for: start and end, both included.
struct Window {
  runtime::TDateTime Start = 0;
  runtime::TDateTime End = 0;
};
// Daily bars: 1 January to 31 December of `day`'s year. Minute bars and
// ticks: from midnight of `day` to midnight of the next day.
Window WindowOf(std::int32_t kind, const CalendarDay& day);

}  // namespace history
