// Dating a time of day by the last quote: depth and time-and-sales records
// carry a usable time of day only, and take their date from the symbol's
// last quote (LastTime, UTC).
//
// The record's time of day is put on the last quote's date, unless it lies
// more than a second before the last quote's time of day: then, when the last
// quote came after 22:48 and the record's time is before 01:12, the day has
// turned and the record goes on the next date; otherwise it cannot be dated.
// A symbol without a quote yet (LastTime 0) cannot date anything.
//
// A pure function; any thread.
#pragma once

#include <optional>

#include "runtime/datetime.h"

namespace marketdata {

std::optional<runtime::TDateTime> AlignToQuoteDay(runtime::TDateTime record_time,
                                                  runtime::TDateTime last_time);

}  // namespace marketdata
