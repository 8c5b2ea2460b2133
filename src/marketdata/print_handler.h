// PrintHandler: time-and-sales prints of streamed symbols, turned into quote
// jobs for the quote thread.
//
// A print is dated by its last quote's day (AlignToQuoteDay) unless the
// settings ask for the server's clock; one that cannot be dated is dropped,
// and so are forex prints. The job carries the time (the dated time when it
// lies within five seconds of the server's UTC time, else that time), the
// trade price and size, and flag 18 for a print of type 1.
//
// Prints while not connected or not streaming, and of symbols that are not
// streamed, are dropped. Main thread only.
#pragma once

#include "brokersdk/records.h"
#include "marketdata/stream_parts.h"

namespace marketdata {

class PrintHandler {
 public:
  explicit PrintHandler(StreamParts& parts) : parts_(parts), table_(parts.table) {}
  PrintHandler(const PrintHandler&) = delete;
  PrintHandler& operator=(const PrintHandler&) = delete;

  void OnTSData(const brokersdk::TimeSalesRecord& print) EXCLUDES(table_.SymbolLock);

 private:
  void Process(const brokersdk::TimeSalesRecord& print) REQUIRES(table_.SymbolLock);

  StreamParts& parts_;
  StreamSymbolTable& table_;
};

}  // namespace marketdata
