// The history manager of the broker SDK: requesters for tick, minute and
// daily data, the answer object and the manager's events.
//
// A requester is a late-bound object answering "sendRequest" (com::Dispatch)
// with, in this order: symbol, request id, interval, window start, window end
// (TDateTime, the end included), the most records wanted, a flag reserved for
// extended data (false) and, for minute bars, true to align bars on the
// minute. A call that cannot be made throws com::ComError. The answer comes
// later as OnData (request id, result) or OnError (request id, 0, code).
//
// Record order of an answer: daily bars and ticks newest first, minute bars
// oldest first; a full answer holds the newest `count` records of the window.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "com/dispatch.h"
#include "runtime/datetime.h"

namespace brokersdk {

enum class HistoryKind { kTick, kMinute, kDaily };

// One answer. SelectRecord() chooses the record that the getters read; the
// getters of another kind read 0. ReleaseResult() frees the records; any read
// after it throws ComError(E_FAIL).
class HistoryResult {
 public:
  virtual ~HistoryResult();
  virtual HistoryKind Kind() = 0;
  virtual std::int32_t ResultCount() = 0;
  // REQUIRES: 0 <= index < ResultCount(); else throws ComError(DISP_E_BADINDEX).
  virtual void SelectRecord(std::int32_t index) = 0;
  virtual runtime::TDateTime Time() = 0;  // bar date (daily), bar start, or tick time
  // Bars: the four prices in this order.
  virtual double Open() = 0;
  virtual double High() = 0;
  virtual double Low() = 0;
  virtual double Close() = 0;
  virtual std::int32_t Volume() = 0;
  // Ticks.
  virtual double Price() = 0;
  virtual std::int32_t Size() = 0;
  virtual std::int32_t RecordKind() = 0;   // kTickTrade, kTickBid, kTickAsk
  virtual std::int32_t Filter() = 0;       // 0: a good record; other values mark records to skip
  virtual std::int32_t Millisecond() = 0;  // millisecond of the day of Time()
  virtual void ReleaseResult() = 0;
};

class IMbtHistMgrEvents {
 public:
  virtual ~IMbtHistMgrEvents();
  virtual void OnData(std::int32_t request_id, std::shared_ptr<HistoryResult> result) = 0;      // 1
  virtual void OnError(std::int32_t request_id, std::int32_t reserved, std::int32_t code) = 0;  // 2
};

class IMbtHistMgr {
 public:
  virtual ~IMbtHistMgr();
  virtual std::shared_ptr<com::Dispatch> GetTickRequester() = 0;
  virtual std::shared_ptr<com::Dispatch> GetMinuteRequester() = 0;
  virtual std::shared_ptr<com::Dispatch> GetDailyRequester() = 0;
  // Connection point, as on the order client.
  virtual std::uint32_t Advise(IMbtHistMgrEvents* sink) = 0;
  virtual void Unadvise(std::uint32_t cookie) = 0;
};

}  // namespace brokersdk
