// The computer's own zone rule, as a zone record.
//
// Built from the C library's zone rules (TZ, or the system's zone): the
// standard offset becomes Bias, the extra offset of daylight saving time
// becomes DaylightBias, and the two changes of `year` become day-in-month
// dates (the n-th or last weekday of the month) at the local time of day just
// before each change, the form the zone files use. A zone without daylight
// saving time in `year` gets StandardDate.Month 0.
//
// Reads process-wide C library state (tzset); call it on one thread at a time,
// and not while another thread changes TZ.
#pragma once

#include "timeutil/zone_record.h"

namespace timeutil {

TimeZoneRecord ComputerZoneRecord(int year);

}  // namespace timeutil
