// Outbox: the simulated brokerage's events on their way to the sinks.
//
// Nothing is delivered inside a call to the simulator: every event is queued
// in the order it is raised and handed to the main loop through the
// TaskPoster, which runs one drain for everything queued since the last one.
// The drain delivers the events in that order to the sinks attached at that
// moment: connection-point sinks (com manager, order client, history manager)
// by cookie, quote sinks by the symbol and the flags of their subscription. A
// sink detached before its turn is not called; a sink's failure is recorded
// (base::RecordSwallowedFailure) and delivery goes on with the next sink.
//
// Market data (level one, depth, prints, option data) is written straight
// into reused record slots, so queuing it allocates nothing once the buffers
// have grown; the posted closure holds only two integers.
//
// A sink may run the loop from inside a delivery; what is raised meanwhile
// waits for the delivery in progress, which posts the next drain when it ends.
//
// Main thread only. REQUIRES: the TaskPoster outlives the outbox; sinks stay
// alive while attached; a record slot returned by Queue*() is filled before
// the caller returns to the loop (delivery never runs inside a Queue*() call).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "brokersdk/com_mgr.h"
#include "brokersdk/history.h"
#include "brokersdk/order_client.h"
#include "brokersdk/quotes.h"
#include "brokersdk/records.h"
#include "runtime/task_poster.h"

namespace brokersim {

// One quote sink's subscription to one symbol.
struct QuoteSubscription {
  brokersdk::QuoteSink* sink = nullptr;
  std::int32_t flags = 0;  // brokersdk::kAdviseLevelOne | kAdviseDepth | kAdviseTimeAndSales
};

class Outbox {
 public:
  explicit Outbox(runtime::TaskPoster& poster);
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // The object kept alive while a drain runs (a sink may drop its last owner).
  void SetOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

  // Connection points. Add* throws com::ComError(E_INVALIDARG) for a null
  // sink and returns the cookie; cookies are unique across the three lists.
  std::uint32_t AddComMgrSink(brokersdk::IMbtComMgrEvents* sink);
  void RemoveComMgrSink(std::uint32_t cookie);
  std::uint32_t AddOrderSink(brokersdk::IMbtOrderClientEvents* sink);
  void RemoveOrderSink(std::uint32_t cookie);
  std::uint32_t AddHistorySink(brokersdk::IMbtHistMgrEvents* sink);
  void RemoveHistorySink(std::uint32_t cookie);

  // Quote subscriptions, by symbol index. Subscribe adds `flags` to the
  // sink's subscription (making one) and returns the flags it did not have.
  // Unsubscribe removes `flags` and ends the subscription when none is left.
  std::int32_t Subscribe(std::size_t symbol, brokersdk::QuoteSink* sink, std::int32_t flags);
  void Unsubscribe(std::size_t symbol, brokersdk::QuoteSink* sink, std::int32_t flags);
  bool HasSubscriber(std::size_t symbol) const;
  bool HasSubscriber(std::size_t symbol, std::int32_t flag) const;

  // Events for the connection points' sinks.
  void RaiseComMgr(std::function<void(brokersdk::IMbtComMgrEvents&)> call);
  void RaiseOrder(std::function<void(brokersdk::IMbtOrderClientEvents&)> call);
  void RaiseHistory(std::function<void(brokersdk::IMbtHistMgrEvents&)> call);

  // Market data for the symbol's subscribers: returns the slot to fill.
  brokersdk::QuoteRecord& QueueQuote(std::size_t symbol);
  brokersdk::Level2Record& QueueDepth(std::size_t symbol);
  brokersdk::TimeSalesRecord& QueuePrint(std::size_t symbol);
  brokersdk::OptionsRecord& QueueOption(std::size_t symbol);

 private:
  // The sinks of one connection point, by cookie.
  template <class Sink>
  class SinkList {
   public:
    explicit SinkList(const char* place) : place_(place) {}
    std::uint32_t Add(Sink* sink, std::uint32_t& next_cookie);
    void Remove(std::uint32_t cookie);
    // Calls every sink attached now that is still attached at its turn.
    void Deliver(const std::function<void(Sink&)>& call) const;

   private:
    const char* place_;  // where a sink's failure is recorded
    std::vector<std::pair<std::uint32_t, Sink*>> sinks_;
  };

  enum class Kind : std::uint8_t { kClosure, kQuote, kDepth, kPrint, kOption };
  struct Pending {
    Kind kind = Kind::kClosure;
    std::uint32_t symbol = 0;
    std::uint32_t slot = 0;
  };
  // Events waiting for delivery; records live in reused slots.
  struct Batch {
    std::vector<Pending> events;
    std::vector<std::function<void()>> closures;
    std::vector<brokersdk::QuoteRecord> quotes;
    std::size_t quote_count = 0;
    std::vector<brokersdk::Level2Record> depth;
    std::size_t depth_count = 0;
    std::vector<brokersdk::TimeSalesRecord> prints;
    std::size_t print_count = 0;
    std::vector<brokersdk::OptionsRecord> options;
    std::size_t option_count = 0;
  };

  void Raise(std::function<void()> closure);
  void Push(Kind kind, std::size_t symbol, std::size_t slot);
  void ScheduleDrain();
  void Drain();
  void DeliverData(const Batch& batch, const Pending& event);

  runtime::TaskPoster& poster_;
  std::weak_ptr<void> owner_;
  SinkList<brokersdk::IMbtComMgrEvents> comgr_sinks_{"brokersim: com manager sink"};
  SinkList<brokersdk::IMbtOrderClientEvents> order_sinks_{"brokersim: order client sink"};
  SinkList<brokersdk::IMbtHistMgrEvents> history_sinks_{"brokersim: history manager sink"};
  std::uint32_t next_cookie_ = 1;
  std::vector<std::vector<QuoteSubscription>> quote_sinks_;  // by symbol index

  Batch filling_;
  Batch spare_;
  std::uint32_t live_slot_ = 0;  // this outbox's entry among the live ones
  std::uint32_t live_generation_ = 0;
  bool drain_posted_ = false;
  bool delivering_ = false;
};

}  // namespace brokersim
