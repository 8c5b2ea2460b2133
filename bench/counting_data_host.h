#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hostfeed/host_callback.h"

namespace bench {

// A host in the same process that receives the quote deliveries: it reads
// each record's symbol and values, so no delivery is cut short, and counts
// the records. Depth and history are taken and ignored.
class CountingDataHost final : public hostfeed::HostDataCallbackFactory {
 public:
  std::unique_ptr<hostfeed::HostDataCallback> Create() override {
    return std::make_unique<Instance>(*this);
  }
  std::uint64_t records() const { return records_.load(std::memory_order_acquire); }

 private:
  using QuoteRecord = hostfeed::QuoteRecord;

  struct Instance final : hostfeed::HostDataCallback {
    explicit Instance(CountingDataHost& owner) : host(owner) {}
    com::HRESULT DeliverQuote(const QuoteRecord& r) override { return Read({&r, 1}); }
    com::HRESULT DeliverQuotes10(std::span<const QuoteRecord> r) override { return Read(r); }
    com::HRESULT DeliverQuoteBlock(std::span<const QuoteRecord> r) override { return Read(r); }
    com::HRESULT DeliverDepth(const QuoteRecord&) override { return com::S_OK; }
    com::HRESULT DeliverDepth10(std::span<const QuoteRecord>) override { return com::S_OK; }
    com::HRESULT DeliverHistory(const hostfeed::HistoryRecord&) override { return com::S_OK; }
    com::HRESULT DeliverHistory10(std::span<const hostfeed::HistoryRecord>) override {
      return com::S_OK;
    }
    com::HRESULT Read(std::span<const QuoteRecord> records) {
      for (const QuoteRecord& r : records) {
        const auto* symbol = r.Symbol.TryGet<std::string>();
        const auto* values = r.Values.TryGet<std::vector<double>>();
        checksum += (symbol ? symbol->size() : 0) + (values ? values->size() : 0);
      }
      host.records_.fetch_add(records.size(), std::memory_order_release);
      return com::S_OK;
    }
    CountingDataHost& host;
    std::uint64_t checksum = 0;
  };

  std::atomic<std::uint64_t> records_{0};
};

}  // namespace bench
