// QuoteHandler: every level-one update the broker pushes for a streamed
// symbol, merged into its real-time record and turned into jobs for the
// quote thread.
//
// An update is dated by the broker's time stamp when the settings do not ask
// for the server's clock and the stamp lies within five seconds of the
// server's UTC time, else by that time. The first update that carries a
// description fills the record's symbol information and, while streaming,
// sends the information job once ahead of the quote. Forex updates pass the
// plausibility filter when it is on: an accepted update sets last, bid and
// ask; a rejected one only fills what was never set, and still sends a quote
// with the previous prices. While streaming every update becomes one quote
// job; nothing is merged or throttled here.
//
// Updates while not connected, and for symbols that are not (or no longer)
// streamed, are dropped: the latter cost one failed look-up. A failure while
// processing an update is recorded and the update dropped.
//
// Main thread only (the broker's events arrive there).
#pragma once

#include "brokersdk/records.h"
#include "marketdata/stream_parts.h"

namespace marketdata {

class QuoteHandler {
 public:
  explicit QuoteHandler(StreamParts& parts) : parts_(parts), table_(parts.table) {}
  QuoteHandler(const QuoteHandler&) = delete;
  QuoteHandler& operator=(const QuoteHandler&) = delete;

  void OnQuoteData(const brokersdk::QuoteRecord& update) EXCLUDES(table_.SymbolLock);

 private:
  // Merges the update and queues its jobs; false when the symbol is not
  // streamed.
  bool Process(const brokersdk::QuoteRecord& update, runtime::TDateTime stamp,
               runtime::TDateTime now_utc) REQUIRES(table_.SymbolLock);

  StreamParts& parts_;
  StreamSymbolTable& table_;
};

}  // namespace marketdata
