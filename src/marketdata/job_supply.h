// JobSupply: the data jobs of the quote stream (quotes, symbol information,
// depth, prints), with a bound on the memory a host that does not keep up
// can make the server hold.
//
// Jobs come from the host feed's pool; when the pool is dry the pool makes
// extra jobs, which in the normal case lets a burst through without losing
// anything: every update becomes a job, and the delivery queues neither
// merge, reorder nor drop what they accept. A host that stops answering
// fails its delivery call at the call's timeout, which stops its queue; but
// a host that answers, only too slowly, would let the jobs grow without end
// (a quote job holds about 420 bytes: 10,000 updates a second are some 4 MB
// a second, a gigabyte in five minutes), so the supply sheds instead: once
// the jobs alive beyond the pool's capacity reach `overflow_limit`, it hands
// out no job (the caller drops that update for the host; the real-time record
// is still updated) until the backlog has fallen to half the limit, and
// counts what it dropped. Each such episode writes one line to the activity
// log when it begins and one when it ends.
//
// Main thread only (the quote stream's handlers). REQUIRES: the feed, when
// given, outlives the supply.
#pragma once

#include <cstdint>

#include "hostfeed/host_feed.h"
#include "server/module_context.h"

namespace marketdata {

// Jobs beyond the pool's capacity that the stream may have alive (extra
// jobs, and the extras the pool keeps for reuse alike):
// with the pool about 100,000 jobs (some 40 MB), ten seconds of a busy feed.
inline constexpr std::int64_t kJobOverflowLimit = 90000;

class JobSupply {
 public:
  explicit JobSupply(hostfeed::HostFeed* feed, std::int64_t overflow_limit = kJobOverflowLimit)
      : feed_(feed), overflow_limit_(overflow_limit) {}
  JobSupply(const JobSupply&) = delete;
  JobSupply& operator=(const JobSupply&) = delete;

  bool HasFeed() const { return feed_ != nullptr; }

  // A job to fill; nullptr without a feed, or while shedding (counted as
  // dropped).
  hostfeed::TDataStreamJob* Acquire();
  // Hand a filled job (null: nothing) to the quote or depth thread.
  void QueueQuote(hostfeed::TDataStreamJob* job) {
    if (job != nullptr) feed_->QueueQuoteJob(job);
  }
  void QueueDepth(hostfeed::TDataStreamJob* job) {
    if (job != nullptr) feed_->QueueDepthJob(job);
  }

  bool Shedding() const { return shedding_; }
  // Jobs not made because the host was behind, in total.
  std::uint64_t Dropped() const { return dropped_; }

  // Writes the log line of a shedding episode that began or ended since the
  // last call. Call without SymbolLock held (the log has its own lock).
  void ReportChanges(server::ModuleContext& context);

 private:
  hostfeed::HostFeed* const feed_;
  const std::int64_t overflow_limit_;
  bool shedding_ = false;
  bool began_ = false;  // an episode began and is not yet logged
  bool ended_ = false;  // an episode ended and is not yet logged
  std::uint64_t dropped_ = 0;
  std::uint64_t dropped_at_begin_ = 0;
  std::uint64_t dropped_in_episode_ = 0;
};

}  // namespace marketdata
