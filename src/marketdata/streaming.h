// Streaming: the host's market-data stream — its switch (StartStreaming and
// StopStreaming, with the stream instance of the host's component, the
// delivery threads and the "##MBT##" marker that opens every new stream),
// the host's subscriptions, and the quote stream that turns the broker's
// level one, depth and prints into jobs for the host feed.
//
// StartStreaming and StopStreaming do nothing of the kind before the server
// is initialised (the flag still follows the host's switch on a stop).
// Starting again while streaming stops first. Stopping unsubscribes every
// streamed symbol (quotes, then depth), releases the stream instance and
// stops the delivery threads.
//
// It also answers, for an order about to be sent, what its symbol's market
// data says (OrderFacts), so no other module reads the symbol table.
//
// It hears what the delivery threads meet and logs it: a host that answers
// late (deliveries go on) and answers again, and a delivery thread that
// stopped because the host has gone (also shown in the status window and
// recorded through the failure hook) or resumed. When the host's component
// is on the bus again after it was gone (HostReturned), every delivery
// thread makes its host instance anew, and the new stream gets the marker
// and each streamed symbol's information and quote from what the server
// holds, so the subscriptions flow again without the host adding them anew.
//
// Main thread only, but for the delivery threads' reports (DeliveryObserver),
// which it posts to the main thread. Handles messages 4043 (queue the
// marker; StartStreaming queues it itself, as the new stream's first job),
// 5047 (a delivery thread's report) and, through its quote stream, 5036
// (re-subscribe). REQUIRES: everything given to the
// constructor outlives the object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/thread_annotations.h"

#include "com/variant.h"
#include "hostfeed/host_callback.h"
#include "hostfeed/host_feed.h"
#include "marketdata/market_data.h"
#include "marketdata/market_times.h"
#include "marketdata/quote_stream.h"
#include "marketdata/stream_parts.h"
#include "server/module_context.h"
#include "server/network_activity.h"
#include "server/server_state.h"

namespace marketdata {

struct StreamingParts {
  server::ModuleContext& context;
  const server::BrokerSession& session;
  server::NetworkActivity& network;
  MarketData& market;
  hostfeed::HostFeed* feed = nullptr;  // null: no delivery threads, nothing is sent
  MarketTimes times{};                 // empty functions: the process's zone tools
};

// What an order takes from its symbol's market data when it is sent: whether
// the symbol is forex, and three values the broker's first quote of it
// carried (0 when none came).
struct OrderSymbolFacts {
  bool IsForex = false;
  double QuoteValueA = 0;
  std::int32_t QuoteValueB = 0;
  std::int32_t QuoteValueC = 0;
};

class Streaming final : private hostfeed::DeliveryObserver {
 public:
  explicit Streaming(StreamingParts parts);
  Streaming(const Streaming&) = delete;
  Streaming& operator=(const Streaming&) = delete;

  void StartStreaming();
  void StopStreaming();
  bool StreamingActive() const { return state_.Active; }
  // The switch as the modules that follow it read it.
  const StreamingState& state() const { return state_; }

  // The host's subscriptions.
  void AddSymbol(const com::Variant& symbol) { quote_stream_.AddSymbol(symbol); }
  void DeleteSymbol(const com::Variant& symbol) { quote_stream_.DeleteSymbol(symbol); }
  void AddDepthSymbol(const com::Variant& symbol) { quote_stream_.AddDepthSymbol(symbol); }
  void DeleteDepthSymbol(const com::Variant& symbol) { quote_stream_.DeleteDepthSymbol(symbol); }

  // At the final close, while streaming: tells the stream instance the server
  // disconnected (OnDisconnected) and releases it.
  void NotifyServerStopped();

  // The host's component has an owner on the bus again: while streaming, the
  // stream starts over with the new host (above).
  void HostReturned();
  // What the status window shows of the deliveries: empty while all is well,
  // else which stopped and why ("Quote delivery stopped: the host has gone").
  std::string DeliveryProblem() const;

  // While streaming, the values of the symbol's streamed record (none: not
  // forex, zeros); otherwise whether the symbol's form is forex, and zeros.
  OrderSymbolFacts OrderFacts(std::string_view symbol);

  bool HasStreamCallback() const { return StreamCallback != nullptr; }
  QuoteStream& quote_stream() { return quote_stream_; }

 private:
  // Queues the marker record as a quote job (message 4043).
  void QueueStreamMarker();
  void CloseStreamCallback();

  // DeliveryObserver: on the delivery threads.
  void OnDeliveryLate(hostfeed::Stream stream) override;
  void OnDeliveryAnswered(hostfeed::Stream stream, int late) override;
  void OnDeliveryStopped(hostfeed::Stream stream, const std::string& reason) override
      EXCLUDES(ReportsLock);
  void OnDeliveryResumed(hostfeed::Stream stream) override;
  void Report(hostfeed::Stream stream, std::int32_t event, std::int32_t count);
  // Message 5047, on the main thread.
  void OnDeliveryEvent(std::int32_t wparam, std::int32_t count) EXCLUDES(ReportsLock);

  server::ModuleContext& context_;
  MarketData& market_;
  hostfeed::HostFeed* const feed_;
  StreamingState state_;
  // The host's instance for the stream's notices, while streaming.
  std::unique_ptr<hostfeed::HostCallback> StreamCallback;
  QuoteStream quote_stream_;

  // Why each stream's thread stopped, as its thread reported it.
  base::Mutex ReportsLock;
  std::array<std::string, 3> stop_reasons_ GUARDED_BY(ReportsLock);
  // What the status window shows of each stream (main thread).
  std::array<std::string, 3> problems_;
};

}  // namespace marketdata
