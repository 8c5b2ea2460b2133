// DepthHandler: market-depth (level two) records of streamed symbols, turned
// into depth jobs for the depth thread.
//
// A record of a symbol that is not forex is dated by its last quote's day
// (AlignToQuoteDay) unless the settings ask for the server's clock; one that
// cannot be dated is dropped. The job carries the time (the dated time when
// it lies within five seconds of the server's UTC time, else that time), the
// price and size under the bid or ask codes of the record's side, the market
// maker and the depth flag (3 for a level at the inside, else 0). The
// subscription's depth bit is not consulted: whatever the broker sends for
// a streamed symbol goes on.
//
// Records while not connected or not streaming, and of symbols that are not
// streamed, are dropped. Main thread only.
#pragma once

#include "brokersdk/records.h"
#include "marketdata/stream_parts.h"

namespace marketdata {

class DepthHandler {
 public:
  explicit DepthHandler(StreamParts& parts) : parts_(parts), table_(parts.table) {}
  DepthHandler(const DepthHandler&) = delete;
  DepthHandler& operator=(const DepthHandler&) = delete;

  void OnLevel2Data(const brokersdk::Level2Record& record) EXCLUDES(table_.SymbolLock);

 private:
  void Process(const brokersdk::Level2Record& record) REQUIRES(table_.SymbolLock);

  StreamParts& parts_;
  StreamSymbolTable& table_;
};

// The market maker shown for a depth level: the plain identifier when the
// displayed text begins with it ("NSDQ.B", "NSDQ" -> "NSDQ"), else the text.
const std::string& DepthMarketMaker(const brokersdk::Level2Record& record);

}  // namespace marketdata
