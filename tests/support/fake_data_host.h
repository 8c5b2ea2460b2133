// FakeDataHost: the host's data component as the delivery threads see it,
// for tests. Records every delivery call with its records rendered in order
// ("IBM [4, 6] [12.5, 300]"; history as "tag fields values count more"), can
// refuse to make instances and fail one chosen call (a failure code, an
// error, no answer in time, the host gone), and make each call take time on
// a manual clock. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "com/com_error.h"
#include "hostfeed/host_callback.h"
#include "runtime/manual_clock.h"

namespace testsupport {

// One delivery call: the operation and its records rendered in order.
struct Call {
  std::string op;
  std::vector<std::string> records;
};

enum class FailureMode { kNone, kFailureCode, kThrow, kLate, kGone };

class FakeDataHost final : public hostfeed::HostDataCallbackFactory {
 public:
  std::unique_ptr<hostfeed::HostDataCallback> Create() override {
    std::lock_guard lock(mutex_);
    if (refuse_create_) throw com::ComError(com::E_FAIL, "no host component");
    ++created_;
    return std::make_unique<Instance>(*this);
  }

  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int created() {
    std::lock_guard lock(mutex_);
    return created_;
  }
  void RefuseCreate(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_create_ = refuse;
  }
  // Every call from now on takes `ms` of `clock`'s time (null: none).
  void SetCallCost(runtime::ManualClock* clock, std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    cost_clock_ = clock;
    cost_ms_ = ms;
  }
  // The call with this number (counted from 0 over every instance) fails.
  void FailCall(int number, FailureMode mode) {
    std::lock_guard lock(mutex_);
    fail_number_ = number;
    fail_mode_ = mode;
  }

 private:
  struct Instance final : hostfeed::HostDataCallback {
    explicit Instance(FakeDataHost& owner) : host(owner) {}
    com::HRESULT DeliverQuote(const hostfeed::QuoteRecord& r) override {
      return Quotes("DeliverQuote", {&r, 1});
    }
    com::HRESULT DeliverQuotes10(std::span<const hostfeed::QuoteRecord> r) override {
      return Quotes("DeliverQuotes10", r);
    }
    com::HRESULT DeliverQuoteBlock(std::span<const hostfeed::QuoteRecord> r) override {
      return Quotes("DeliverQuoteBlock", r);
    }
    com::HRESULT DeliverDepth(const hostfeed::QuoteRecord& r) override {
      return Quotes("DeliverDepth", {&r, 1});
    }
    com::HRESULT DeliverDepth10(std::span<const hostfeed::QuoteRecord> r) override {
      return Quotes("DeliverDepth10", r);
    }
    com::HRESULT DeliverHistory(const hostfeed::HistoryRecord& r) override {
      return History("DeliverHistory", {&r, 1});
    }
    com::HRESULT DeliverHistory10(std::span<const hostfeed::HistoryRecord> r) override {
      return History("DeliverHistory10", r);
    }

    com::HRESULT Quotes(const char* op, std::span<const hostfeed::QuoteRecord> records) {
      Call call{op, {}};
      for (const hostfeed::QuoteRecord& r : records) {
        call.records.push_back(r.Symbol.ToText() + " " + r.FieldIds.DebugString() + " " +
                               r.Values.DebugString());
      }
      return host.Record(std::move(call));
    }
    com::HRESULT History(const char* op, std::span<const hostfeed::HistoryRecord> records) {
      Call call{op, {}};
      for (const hostfeed::HistoryRecord& r : records) {
        call.records.push_back(std::to_string(r.Tag) + " " + r.FieldIds.DebugString() + " " +
                               r.Values.DebugString() + " " + std::to_string(r.RecordCount) + " " +
                               std::to_string(r.MoreData));
      }
      return host.Record(std::move(call));
    }
    FakeDataHost& host;
  };

  com::HRESULT Record(Call call) {
    std::lock_guard lock(mutex_);
    const bool fail = static_cast<int>(calls_.size()) == fail_number_;
    calls_.push_back(std::move(call));
    if (cost_clock_ != nullptr) cost_clock_->Advance(cost_ms_);
    if (!fail) return com::S_OK;
    switch (fail_mode_) {
      case FailureMode::kThrow:
        throw com::ComError(com::E_FAIL, "host failed");
      case FailureMode::kLate:
        return com::RPC_E_TIMEOUT;
      case FailureMode::kGone:
        return com::RPC_E_DISCONNECTED;
      default:
        return com::E_FAIL;
    }
  }

  std::mutex mutex_;
  std::vector<Call> calls_;
  int created_ = 0;
  bool refuse_create_ = false;
  int fail_number_ = -1;
  runtime::ManualClock* cost_clock_ = nullptr;
  std::uint32_t cost_ms_ = 0;
  FailureMode fail_mode_ = FailureMode::kNone;
};

}  // namespace testsupport
