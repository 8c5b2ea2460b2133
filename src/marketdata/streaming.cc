/*
 * Runs the host's streaming session. StartStreaming and StopStreaming switch the StreamingState
 * the quote stream reads, open and close the host's stream callback and the feed's delivery
 * threads, and post a status refresh. Delivery reports reach the observer methods, which only post
 * message 5047 with stream and event packed into one number. OnDeliveryEvent then logs each report
 * and keeps per-stream problem text for DeliveryProblem. Stop reasons pass between the two sides
 * under ReportsLock.
 */
#include "marketdata/streaming.h"

#include <string>
#include <vector>

#include "base/swallowed_failure.h"
#include "hostfeed/field_codes.h"
#include "marketdata/symbol_translation.h"
#include "server/messages.h"

namespace marketdata {

namespace {

// The events of a delivery thread's report (message 5047).
constexpr std::int32_t kEventLate = 0;
// Events are packed as slot * kEvents + event. For example, a stream in slot 1 that stops posts 1
// * 4 + 2 = 6, which OnDeliveryEvent splits back with / and %.
constexpr std::int32_t kEventAnswered = 1;
constexpr std::int32_t kEventStopped = 2;
constexpr std::int32_t kEventResumed = 3;
constexpr std::int32_t kEvents = 4;

std::size_t Slot(hostfeed::Stream stream) { return static_cast<std::size_t>(stream); }

}  // namespace

Streaming::Streaming(StreamingParts parts)
    : context_(parts.context),
      market_(parts.market),
      feed_(parts.feed),
      quote_stream_(QuoteStreamParts{parts.context, state_, parts.session, parts.network,
                                     parts.market, parts.feed, std::move(parts.times)}) {
  context_.SetHandler(server::kMsgStreamMarker,
                      [this](std::int32_t, std::int32_t) { QueueStreamMarker(); });
  context_.SetHandler(server::kMsgDeliveryEvent, [this](std::int32_t wparam, std::int32_t lparam) {
    OnDeliveryEvent(wparam, lparam);
  });
  // Registers this object as the feed's observer, so delivery reports arrive through the
  // OnDelivery methods.
  if (feed_ != nullptr) feed_->SetObserver(this);
}

void Streaming::StartStreaming() {
  if (!context_.controller().Initialized()) return;
  // A second start first stops the running stream, so its symbols are unsubscribed and its threads
  // stopped before streaming begins again.
  if (state_.Active) StopStreaming();
  state_.Active = true;
  // Problems of the previous stream are cleared, so DeliveryProblem reports none until a new stop.
  problems_ = {};
  // Without the instance the stream's notices are skipped.
  CloseStreamCallback();
  StreamCallback = context_.host().CreateInstance("stream instance");
  if (feed_ != nullptr) feed_->StartThreads();
  // The marker opens the new stream: it is the quote queue's first job, so a
  // host that clears its state on it loses nothing that follows.
  QueueStreamMarker();
  context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
}

void Streaming::StopStreaming() {
  // Active goes false before the initialization check, so the handlers stop streaming even when
  // the controller is not initialized.
  state_.Active = false;
  if (!context_.controller().Initialized()) return;
  std::vector<std::string> symbols;
  {
    StreamSymbolTable& table = market_.stream();
    base::MutexLock lock(table.SymbolLock);
    symbols = table.CopySymbols();
  }
  for (const std::string& symbol : symbols) {
    // Both the quote and the depth subscription of each symbol are taken off.
    quote_stream_.DeleteSymbol(com::Variant(symbol));
    quote_stream_.DeleteDepthSymbol(com::Variant(symbol));
  }
  CloseStreamCallback();
  if (feed_ != nullptr) feed_->StopThreads();
  problems_ = {};
  context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
}

void Streaming::HostReturned() {
  // Only a streaming host is restarted, and the marker is queued before the subscriptions are sent
  // again.
  if (!state_.Active) return;
  context_.AddLogLine("The host is on the bus again: streaming starts over");
  CloseStreamCallback();
  StreamCallback = context_.host().CreateInstance("stream instance");
  if (feed_ != nullptr) feed_->RenewInstances();
  QueueStreamMarker();
  quote_stream_.subscriptions().ResendAll();
}

std::string Streaming::DeliveryProblem() const {
  // Returns the first stream in slot order that has a problem, or an empty string when none has.
  for (const std::string& problem : problems_) {
    if (!problem.empty()) return problem;
  }
  return std::string();
}

void Streaming::OnDeliveryLate(hostfeed::Stream stream) { Report(stream, kEventLate, 0); }

void Streaming::OnDeliveryAnswered(hostfeed::Stream stream, int late) {
  Report(stream, kEventAnswered, late);
}

void Streaming::OnDeliveryStopped(hostfeed::Stream stream, const std::string& reason) {
  {
    base::MutexLock lock(ReportsLock);
    // The reason is stored before the event is posted, so the handler finds it. A later stop of
    // the same stream overwrites it.
    stop_reasons_[Slot(stream)] = reason;
  }
  Report(stream, kEventStopped, 0);
}

void Streaming::OnDeliveryResumed(hostfeed::Stream stream) { Report(stream, kEventResumed, 0); }

void Streaming::Report(hostfeed::Stream stream, std::int32_t event, std::int32_t count) {
  context_.PostDelayed(server::kMsgDeliveryEvent,
                       static_cast<std::int32_t>(Slot(stream)) * kEvents + event,
                       runtime::kRetryForever, 0, count);
}

void Streaming::OnDeliveryEvent(std::int32_t wparam, std::int32_t count) {
  // Only 0 to 11 are decoded: three streams of four events each.
  if (wparam < 0 || wparam >= 3 * kEvents) return;  // not one of ours
  const auto stream = static_cast<hostfeed::Stream>(wparam / kEvents);
  const std::string name = hostfeed::StreamName(stream);
  switch (wparam % kEvents) {
    case kEventLate:
      context_.AddLogLine(name + " delivery: the host did not answer in time; delivery goes on");
      break;
    case kEventAnswered:
      context_.AddLogLine(name + " delivery: the host answers again (" + std::to_string(count) +
                          (count == 1 ? " delivery was" : " deliveries were") + " late)");
      break;
    case kEventStopped: {
      std::string reason;
      {
        base::MutexLock lock(ReportsLock);
        reason = stop_reasons_[Slot(stream)];
      }
      // The problem text stays until the stream resumes or streaming is started or stopped.
      problems_[Slot(stream)] = name + " delivery stopped: " + reason;
      context_.AddLogLine(problems_[Slot(stream)]);
      base::RecordFailure("host feed: " + name + " delivery stopped", reason);
      context_.RequestStatusRefresh(runtime::kRetryNone);
      break;
    }
    case kEventResumed:
      problems_[Slot(stream)].clear();
      context_.AddLogLine(name + " delivery resumed to the host's new instance");
      context_.RequestStatusRefresh(runtime::kRetryNone);
      break;
  }
}

void Streaming::NotifyServerStopped() {
  if (!state_.Active) return;
  // The host is told of the disconnect only while streaming, and then the callback is released.
  // Active stays true.
  hostfeed::NotifyHost(StreamCallback.get(), hostfeed::kOnDisconnected, {});
  CloseStreamCallback();
}

void Streaming::CloseStreamCallback() {
  try {
    // Releasing the host's instance can throw; the failure is recorded so that stopping and
    // restarting go on.
    StreamCallback.reset();
  } catch (...) {
    base::RecordSwallowedFailure("releasing the host's stream callback");
  }
}

void Streaming::QueueStreamMarker() {
  if (feed_ == nullptr) return;
  hostfeed::TDataStreamJob* job = feed_->AcquireJob();
  job->Symbol = hostfeed::kStreamMarkerSymbol;
  job->FieldIdArray().push_back(hostfeed::kFieldFlag);
  job->DoubleValues().push_back(-1.0);
  feed_->QueueQuoteJob(job);
}

OrderSymbolFacts Streaming::OrderFacts(std::string_view symbol) {
  OrderSymbolFacts facts;
  // When not streaming, no record is consulted and only forex-ness is derived from the symbol
  // itself.
  if (!state_.Active) {
    facts.IsForex = KindOfSymbol(symbol) == SymbolKind::kForex;
    return facts;
  }
  StreamSymbolTable& table = market_.stream();
  base::MutexLock lock(table.SymbolLock);
  // A symbol that is not streamed gives default facts. Each quote value is copied only when a
  // quote set it.
  if (const TVXOrderServerRealTime* rt = table.FindRecord(symbol)) {
    facts.IsForex = rt->IsForex;
    if (rt->QuoteValueA.Present) facts.QuoteValueA = rt->QuoteValueA.Value;
    if (rt->QuoteValueB.Present) facts.QuoteValueB = rt->QuoteValueB.Value;
    if (rt->QuoteValueC.Present) facts.QuoteValueC = rt->QuoteValueC.Value;
  }
  return facts;
}

}  // namespace marketdata
