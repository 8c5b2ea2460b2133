// BrokerQuoteCache: the broker views window's own subscription at the
// broker's quote service. It keeps the latest level-one quote and option
// data of each symbol it watches and the depth book (one level per market
// level and side) of each symbol advised for depth, for the window's tabs
// to read when they repaint.
//
// Subscribe() advises the symbols once the quote object exists;
// Unsubscribe() withdraws every advice (when the window hides and before the
// cache is destroyed), so the broker never calls a sink that is gone.
//
// Main thread only: the broker delivers quote data there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brokersdk/quotes.h"

namespace ui {

class BrokerQuoteCache final : public brokersdk::QuoteSink {
 public:
  // `quotes` answers the broker's quote object, or null before it exists.
  explicit BrokerQuoteCache(std::function<std::shared_ptr<brokersdk::IMbtQuotes>()> quotes);
  ~BrokerQuoteCache() override;
  BrokerQuoteCache(const BrokerQuoteCache&) = delete;
  BrokerQuoteCache& operator=(const BrokerQuoteCache&) = delete;

  // Symbols and the advice flags to ask for them.
  void Watch(const std::string& symbol, std::int32_t flags);
  // Advises every watched symbol (once per quote object); false while the
  // broker has no quote object.
  bool Subscribe();
  void Unsubscribe();

  // The latest level one of `symbol`, or null before the first.
  const brokersdk::QuoteRecord* Quote(const std::string& symbol) const;
  const brokersdk::OptionsRecord* Option(const std::string& symbol) const;
  // The depth of `symbol` on one side, best price first.
  std::vector<brokersdk::Level2Record> Depth(const std::string& symbol, bool bids) const;

  com::HRESULT OnQuoteData(const brokersdk::QuoteRecord& record) override;
  com::HRESULT OnLevel2Data(const brokersdk::Level2Record& record) override;
  com::HRESULT OnTSData(const brokersdk::TimeSalesRecord& record) override;
  com::HRESULT OnOptionsData(const brokersdk::OptionsRecord& record) override;

 private:
  std::function<std::shared_ptr<brokersdk::IMbtQuotes>()> quotes_;
  std::shared_ptr<brokersdk::IMbtQuotes> advised_;  // the object advised, while subscribed
  std::vector<std::pair<std::string, std::int32_t>> watched_;
  std::map<std::string, brokersdk::QuoteRecord> quotes_by_symbol_;
  std::map<std::string, brokersdk::OptionsRecord> options_by_symbol_;
  // symbol -> (side is bid, price in millionths) -> the level's latest record
  std::map<std::string, std::map<std::pair<bool, std::int64_t>, brokersdk::Level2Record>> depth_;
};

}  // namespace ui
