#include "marketdata/streaming.h"

#include <string>
#include <vector>

#include "base/swallowed_failure.h"
#include "hostfeed/field_codes.h"
#include "marketdata/symbol_translation.h"
#include "server/messages.h"

namespace marketdata {

Streaming::Streaming(StreamingParts parts)
    : context_(parts.context),
      market_(parts.market),
      feed_(parts.feed),
      quote_stream_(QuoteStreamParts{parts.context, state_, parts.session, parts.network,
                                     parts.market, parts.feed, std::move(parts.times)}) {
  context_.SetHandler(server::kMsgStreamMarker,
                      [this](std::int32_t, std::int32_t) { QueueStreamMarker(); });
}

void Streaming::StartStreaming() {
  if (!context_.controller().Initialized()) return;
  if (state_.Active) StopStreaming();
  state_.Active = true;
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
  state_.Active = false;
  if (!context_.controller().Initialized()) return;
  std::vector<std::string> symbols;
  {
    StreamSymbolTable& table = market_.stream();
    base::MutexLock lock(table.SymbolLock);
    symbols = table.CopySymbols();
  }
  for (const std::string& symbol : symbols) {
    quote_stream_.DeleteSymbol(com::Variant(symbol));
    quote_stream_.DeleteDepthSymbol(com::Variant(symbol));
  }
  CloseStreamCallback();
  if (feed_ != nullptr) feed_->StopThreads();
  context_.PostDelayed(server::kMsgRefreshStatus, 0, runtime::kRetryNoneAlt, 0);
}

void Streaming::NotifyServerStopped() {
  if (!state_.Active) return;
  hostfeed::NotifyHost(StreamCallback.get(), hostfeed::kOnDisconnected, {});
  CloseStreamCallback();
}

void Streaming::CloseStreamCallback() {
  try {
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
  if (!state_.Active) {
    facts.IsForex = KindOfSymbol(symbol) == SymbolKind::kForex;
    return facts;
  }
  StreamSymbolTable& table = market_.stream();
  base::MutexLock lock(table.SymbolLock);
  if (const TVXOrderServerRealTime* rt = table.FindRecord(symbol)) {
    facts.IsForex = rt->IsForex;
    if (rt->QuoteValueA.Present) facts.QuoteValueA = rt->QuoteValueA.Value;
    if (rt->QuoteValueB.Present) facts.QuoteValueB = rt->QuoteValueB.Value;
    if (rt->QuoteValueC.Present) facts.QuoteValueC = rt->QuoteValueC.Value;
  }
  return facts;
}

}  // namespace marketdata
