// The quote service of the broker SDK and the sink that receives its data.
//
// AdviseSymbol subscribes a sink to a symbol for the kinds of data its flags
// name (codes.h: level one, depth, time and sales); a second advice adds
// flags. UnadviseSymbol removes the flags it names and ends the subscription
// when none is left. Data for a symbol the broker does not know never arrives.
// Sink methods are called on the main thread, one record per call; a sink
// answers S_OK. REQUIRES: a sink outlives its subscriptions.
#pragma once

#include <cstdint>
#include <string>

#include "brokersdk/records.h"
#include "com/hresult.h"

namespace brokersdk {

class QuoteSink {
 public:
  virtual ~QuoteSink();
  virtual com::HRESULT OnQuoteData(const QuoteRecord& record) = 0;
  virtual com::HRESULT OnLevel2Data(const Level2Record& record) = 0;
  virtual com::HRESULT OnTSData(const TimeSalesRecord& record) = 0;
  virtual com::HRESULT OnOptionsData(const OptionsRecord& record) = 0;
};

class IMbtQuotes {
 public:
  virtual ~IMbtQuotes();
  virtual void AdviseSymbol(QuoteSink* sink, const std::string& symbol, std::int32_t flags) = 0;
  virtual void UnadviseSymbol(QuoteSink* sink, const std::string& symbol, std::int32_t flags) = 0;
  // Drops the quote server's connection and makes it again.
  virtual void ReconnectQuoteServer() = 0;
};

}  // namespace brokersdk
