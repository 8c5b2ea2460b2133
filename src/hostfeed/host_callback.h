// The host's callback component ("Vantix.VXDataServerCallback") as the server
// calls it.
//
// HostCallback is one late-bound instance: notices are called by name with
// positional arguments (OnOrderStatusUpdate, OnPositionInfoUpdate, ...); what
// the host writes back is ignored. HostDataCallback is one early-bound
// instance that the delivery threads feed with quote, depth and history
// records; each call returns an automation result code. The factories create
// instances; a creation failure throws com::ComError and leaves the caller's
// holder empty.
//
// An instance belongs to the thread that created it: the controller's notice
// instances to the main thread, each delivery thread's data instance to that
// thread. Factories may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "com/hresult.h"
#include "com/variant.h"
#include "protocol/host_callback_members.h"

namespace hostfeed {

// Names of the host's late-bound notices, checked against the interface's table.
inline constexpr const char* kOnOrderServerStatusUpdate = "OnOrderServerStatusUpdate";
inline constexpr const char* kOnDisconnected = "OnDisconnected";
inline constexpr const char* kOnHeartBeatUpdate = "OnHeartBeatUpdate";
inline constexpr const char* kOnOrderStatusUpdate = "OnOrderStatusUpdate";
inline constexpr const char* kOnOrderModified = "OnOrderModified";
inline constexpr const char* kOnAccountListUpdate = "OnAccountListUpdate";
inline constexpr const char* kOnAccountInfoUpdate = "OnAccountInfoUpdate";
inline constexpr const char* kOnPositionInfoUpdate = "OnPositionInfoUpdate";
static_assert(protocol::AreHostNotices({kOnOrderServerStatusUpdate, kOnDisconnected,
                                        kOnHeartBeatUpdate, kOnOrderStatusUpdate, kOnOrderModified,
                                        kOnAccountListUpdate, kOnAccountInfoUpdate,
                                        kOnPositionInfoUpdate}),
              "the notice names are the notices of the host's table "
              "(protocol/host_callback_members.h)");

// What became of a notice once the host answered: true when it took it (a
// success reply), false for an error reply, no reply in time, or a host that
// went away.
using NoticeReply = std::function<void(bool taken)>;

class HostCallback {
 public:
  virtual ~HostCallback() = default;
  // Sends the notice `name` with `args` in order and returns; `reply`, when
  // given, is called later on this thread with the host's answer (once,
  // unless the instance is destroyed first). Throws com::ComError when the
  // notice cannot be sent at all: an unknown name, wrong arguments, a host
  // that refused it at once, or while Busy().
  virtual void Invoke(const std::string& name, const std::vector<com::Variant>& args,
                      NoticeReply reply = {}) = 0;
  // True while no further notice can be sent until the host answers some of
  // those it has.
  virtual bool Busy() const { return false; }
};

class HostCallbackFactory {
 public:
  virtual ~HostCallbackFactory() = default;
  // A new instance of the host's component. Throws com::ComError on failure.
  virtual std::unique_ptr<HostCallback> Create() = 0;
};

// A quote or depth record: the symbol, the field codes present, and their values.
struct QuoteRecord {
  com::Variant Symbol;
  com::Variant FieldIds;
  com::Variant Values;
};

// A history record: the request's tag, the column codes, the rows, the number
// of filled rows, and whether more follows for this tag.
struct HistoryRecord {
  std::int32_t Tag = 0;
  com::Variant FieldIds;
  com::Variant Values;
  std::int32_t RecordCount = 0;
  std::int32_t MoreData = 0;
};

class HostDataCallback {
 public:
  virtual ~HostDataCallback() = default;
  virtual com::HRESULT DeliverQuote(const QuoteRecord& record) = 0;
  // REQUIRES: exactly ten records.
  virtual com::HRESULT DeliverQuotes10(std::span<const QuoteRecord> records) = 0;
  // REQUIRES: at most 1000 records.
  virtual com::HRESULT DeliverQuoteBlock(std::span<const QuoteRecord> records) = 0;
  virtual com::HRESULT DeliverDepth(const QuoteRecord& record) = 0;
  virtual com::HRESULT DeliverDepth10(std::span<const QuoteRecord> records) = 0;
  virtual com::HRESULT DeliverHistory(const HistoryRecord& record) = 0;
  virtual com::HRESULT DeliverHistory10(std::span<const HistoryRecord> records) = 0;
};

class HostDataCallbackFactory {
 public:
  virtual ~HostDataCallbackFactory() = default;
  // A new instance for the calling thread. Throws com::ComError on failure.
  virtual std::unique_ptr<HostDataCallback> Create() = 0;
};

// Calls a notice inside its own error guard: a failure of the host is ignored
// and changes nothing. Does nothing when `callback` is empty. Returns whether
// the host took the notice.
bool NotifyHost(HostCallback* callback, const std::string& name,
                const std::vector<com::Variant>& args);

}  // namespace hostfeed
