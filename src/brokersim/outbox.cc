/*
 * Queues events for clients and hands them out later on the task loop. Closures and quote, depth,
 * print and option records collect in the filling batch, one drain task is posted per burst, and
 * Drain swaps batches and delivers every event in the order raised. Sinks register per kind with
 * cookies from one shared counter; quote sinks subscribe per symbol with flag bits, and a record
 * reaches only those whose flags include its kind. The posted task finds its outbox through a
 * process-wide slot table keyed by slot and generation, so a task that runs after the outbox is
 * destroyed does nothing. Failures of sinks are recorded and swallowed.
 */
#include "brokersim/outbox.h"

#include <algorithm>
#include <mutex>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "com/com_error.h"

namespace brokersim {
namespace {

// Live outboxes by slot and generation, so that the closure an outbox posts
// to the loop can find it again without owning it. The closure then holds two
// integers, which std::function keeps without allocating.
class LiveOutboxes {
 public:
  struct Handle {
    std::uint32_t slot;
    std::uint32_t generation;
  };
  static LiveOutboxes& Instance() {
    static LiveOutboxes* instance = new LiveOutboxes();  // lives as long as the process
    return *instance;
  }
  // Reuses the first free slot and bumps its generation, e.g. slot 0 freed at generation 1 gives
  // {0, 2}; a new slot starts at generation 1.
  Handle Register(Outbox* outbox) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].outbox == nullptr) {
        slots_[i].outbox = outbox;
        return Handle{i, ++slots_[i].generation};
      }
    }
    slots_.push_back(Slot{outbox, 1});
    return Handle{static_cast<std::uint32_t>(slots_.size() - 1), 1};
  }
  void Unregister(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The generation stays, so the slot's next owner gets a newer one.
    slots_[handle.slot].outbox = nullptr;
  }
  Outbox* Find(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot& slot = slots_[handle.slot];
    // A handle to a freed slot finds null, and one whose slot was reused finds a different
    // generation, so it never reaches the newer outbox.
    return slot.generation == handle.generation ? slot.outbox : nullptr;
  }

 private:
  struct Slot {
    Outbox* outbox;
    std::uint32_t generation;
  };
  std::mutex mutex_;
  std::vector<Slot> slots_;  // guarded by mutex_
};

// Records from earlier batches are reused and still hold what they held then; the vector grows
// only when every record is in use.
template <class Record>
Record& NextSlot(std::vector<Record>& slots, std::size_t& count) {
  if (count == slots.size()) slots.emplace_back();
  return slots[count++];
}

}  // namespace

template <class Sink>
std::uint32_t Outbox::SinkList<Sink>::Add(Sink* sink, std::uint32_t& next_cookie) {
  // Thrown before the cookie counter advances.
  if (sink == nullptr) throw com::ComError(com::E_INVALIDARG, "Advise: no sink");
  // The counter is shared by all sink lists, so no two sinks of any kind get the same cookie.
  const std::uint32_t cookie = next_cookie++;
  sinks_.emplace_back(cookie, sink);
  return cookie;
}

template <class Sink>
void Outbox::SinkList<Sink>::Remove(std::uint32_t cookie) {
  // An unknown cookie changes nothing.
  sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(),
                              [cookie](const auto& e) { return e.first == cookie; }),
               sinks_.end());
}

template <class Sink>
void Outbox::SinkList<Sink>::Deliver(const std::function<void(Sink&)>& call) const {
  // Sinks are looked up at delivery, so one detached in between is not called.
  const auto copy = sinks_;
  for (const auto& [cookie, sink] : copy) {
    const bool attached =
        std::any_of(sinks_.begin(), sinks_.end(),
                    [cookie = cookie](const auto& e) { return e.first == cookie; });
    if (!attached) continue;
    try {
      call(*sink);
    } catch (...) {
      // A sink's failure is its own; the broker goes on with the next one.
      base::RecordSwallowedFailure(place_);
    }
  }
}

Outbox::Outbox(runtime::TaskPoster& poster) : poster_(poster) {
  const auto handle = LiveOutboxes::Instance().Register(this);
  live_slot_ = handle.slot;
  live_generation_ = handle.generation;
}

Outbox::~Outbox() {
  LiveOutboxes::Instance().Unregister(LiveOutboxes::Handle{live_slot_, live_generation_});
}

std::uint32_t Outbox::AddComMgrSink(brokersdk::IMbtComMgrEvents* sink) {
  return comgr_sinks_.Add(sink, next_cookie_);
}
void Outbox::RemoveComMgrSink(std::uint32_t cookie) { comgr_sinks_.Remove(cookie); }
std::uint32_t Outbox::AddOrderSink(brokersdk::IMbtOrderClientEvents* sink) {
  return order_sinks_.Add(sink, next_cookie_);
}
void Outbox::RemoveOrderSink(std::uint32_t cookie) { order_sinks_.Remove(cookie); }
std::uint32_t Outbox::AddHistorySink(brokersdk::IMbtHistMgrEvents* sink) {
  return history_sinks_.Add(sink, next_cookie_);
}
void Outbox::RemoveHistorySink(std::uint32_t cookie) { history_sinks_.Remove(cookie); }

// Returns the flags newly added: a new sink gets all it asked for; e.g. holding 1 and asking 3
// stores 3 and returns 2.
std::int32_t Outbox::Subscribe(std::size_t symbol, brokersdk::QuoteSink* sink, std::int32_t flags) {
  if (symbol >= quote_sinks_.size()) quote_sinks_.resize(symbol + 1);
  auto& subs = quote_sinks_[symbol];
  auto it = std::find_if(subs.begin(), subs.end(),
                         [sink](const QuoteSubscription& s) { return s.sink == sink; });
  if (it == subs.end()) {
    subs.push_back(QuoteSubscription{sink, flags});
    return flags;
  }
  const std::int32_t added = flags & ~it->flags;
  it->flags |= flags;
  return added;
}

// Clears only the given flags and drops the subscription once none are left; an unknown symbol or
// sink changes nothing.
void Outbox::Unsubscribe(std::size_t symbol, brokersdk::QuoteSink* sink, std::int32_t flags) {
  if (symbol >= quote_sinks_.size()) return;
  auto& subs = quote_sinks_[symbol];
  for (auto it = subs.begin(); it != subs.end(); ++it) {
    if (it->sink != sink) continue;
    it->flags &= ~flags;
    if (it->flags == 0) subs.erase(it);
    return;
  }
}

bool Outbox::HasSubscriber(std::size_t symbol) const {
  return symbol < quote_sinks_.size() && !quote_sinks_[symbol].empty();
}

bool Outbox::HasSubscriber(std::size_t symbol, std::int32_t flag) const {
  if (symbol >= quote_sinks_.size()) return false;
  for (const QuoteSubscription& sub : quote_sinks_[symbol]) {
    if (sub.flags & flag) return true;
  }
  return false;
}

// The event refers to its closure by position in the batch's closure list.
void Outbox::Raise(std::function<void()> closure) {
  filling_.events.push_back(
      Pending{Kind::kClosure, 0, static_cast<std::uint32_t>(filling_.closures.size())});
  filling_.closures.push_back(std::move(closure));
  ScheduleDrain();
}

void Outbox::RaiseComMgr(std::function<void(brokersdk::IMbtComMgrEvents&)> call) {
  Raise([this, call = std::move(call)] { comgr_sinks_.Deliver(call); });
}

void Outbox::RaiseOrder(std::function<void(brokersdk::IMbtOrderClientEvents&)> call) {
  Raise([this, call = std::move(call)] { order_sinks_.Deliver(call); });
}

void Outbox::RaiseHistory(std::function<void(brokersdk::IMbtHistMgrEvents&)> call) {
  Raise([this, call = std::move(call)] { history_sinks_.Deliver(call); });
}

// The symbol and slot are narrowed to 32 bits for the pending entry.
void Outbox::Push(Kind kind, std::size_t symbol, std::size_t slot) {
  filling_.events.push_back(
      Pending{kind, static_cast<std::uint32_t>(symbol), static_cast<std::uint32_t>(slot)});
  ScheduleDrain();
}

// Push takes the count before NextSlot increments it, so the event and the record share a slot.
// The caller fills the record after return, before the drain delivers it; the reference may dangle
// once another record of the kind is queued.
brokersdk::QuoteRecord& Outbox::QueueQuote(std::size_t symbol) {
  Push(Kind::kQuote, symbol, filling_.quote_count);
  return NextSlot(filling_.quotes, filling_.quote_count);
}

brokersdk::Level2Record& Outbox::QueueDepth(std::size_t symbol) {
  Push(Kind::kDepth, symbol, filling_.depth_count);
  return NextSlot(filling_.depth, filling_.depth_count);
}

brokersdk::TimeSalesRecord& Outbox::QueuePrint(std::size_t symbol) {
  Push(Kind::kPrint, symbol, filling_.print_count);
  return NextSlot(filling_.prints, filling_.print_count);
}

brokersdk::OptionsRecord& Outbox::QueueOption(std::size_t symbol) {
  Push(Kind::kOption, symbol, filling_.option_count);
  return NextSlot(filling_.options, filling_.option_count);
}

void Outbox::ScheduleDrain() {
  // At most one drain is posted until it runs.
  if (drain_posted_) return;
  drain_posted_ = true;
  const LiveOutboxes::Handle handle{live_slot_, live_generation_};
  // Captures the handle, not this, so a task that outlives the outbox does nothing.
  poster_.PostTask([handle] {
    if (Outbox* outbox = LiveOutboxes::Instance().Find(handle)) outbox->Drain();
  });
}

void Outbox::Drain() {
  // Cleared first, so events raised during delivery can post a new drain.
  drain_posted_ = false;
  // A sink ran the loop from inside a delivery. What was raised since waits
  // for the delivery in progress, which posts the next drain when it ends;
  // posting one from here would keep that nested loop busy for ever.
  if (delivering_) return;
  delivering_ = true;
  const std::shared_ptr<void> keep_alive = owner_.lock();  // a sink may drop the last owner
  // spare_ was emptied by the last drain, so events raised during delivery go into a fresh batch
  // and the one being walked does not change.
  std::swap(filling_, spare_);
  Batch& batch = spare_;
  for (const Pending& e : batch.events) {
    try {
      if (e.kind == Kind::kClosure) {
        batch.closures[e.slot]();
      } else {
        DeliverData(batch, e);
      }
    } catch (...) {
      base::RecordSwallowedFailure("brokersim: event delivery");
    }
  }
  // Cleared but not shrunk, so the next batches reuse the storage.
  batch.events.clear();
  batch.closures.clear();
  batch.quote_count = batch.depth_count = batch.print_count = batch.option_count = 0;
  delivering_ = false;
  // Events raised during delivery, including those a nested drain turned away, get a drain here.
  if (!filling_.events.empty()) ScheduleDrain();
}

void Outbox::DeliverData(const Batch& batch, const Pending& e) {
  // Depth records go to depth subscribers, prints to time-and-sales, quotes and options to
  // level-one.
  const std::int32_t flag = e.kind == Kind::kDepth   ? brokersdk::kAdviseDepth
                            : e.kind == Kind::kPrint ? brokersdk::kAdviseTimeAndSales
                                                     : brokersdk::kAdviseLevelOne;
  // Subscriptions are read afresh for every sink: one may change them.
  for (std::size_t k = 0; e.symbol < quote_sinks_.size() && k < quote_sinks_[e.symbol].size();
       ++k) {
    // A copy, because the sink may change the list while it is called.
    const QuoteSubscription sub = quote_sinks_[e.symbol][k];
    if ((sub.flags & flag) == 0) continue;
    try {
      switch (e.kind) {
        case Kind::kQuote:
          sub.sink->OnQuoteData(batch.quotes[e.slot]);
          break;
        case Kind::kOption:
          sub.sink->OnOptionsData(batch.options[e.slot]);
          break;
        case Kind::kDepth:
          sub.sink->OnLevel2Data(batch.depth[e.slot]);
          break;
        default:
          sub.sink->OnTSData(batch.prints[e.slot]);
          break;
      }
    } catch (...) {
      // A sink's failure does not stop the stream.
      base::RecordSwallowedFailure("brokersim: quote sink");
    }
  }
}

}  // namespace brokersim
