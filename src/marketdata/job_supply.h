// JobSupply: the data jobs of the quote stream (quotes, symbol information,
// depth, prints), and what keeps a host that reads more slowly than the feed
// from making the server hold ever more while it loses nothing that matters.
//
// A quote job is a whole snapshot of its symbol: while the symbol's last
// quote job still waits in the host feed's quote queue, a newer quote takes
// its place (its position in the queue is kept), so the host gets the newest
// quote of every symbol, late but never stale, and what waits is bounded by
// the number of symbols. A forced quote (flag 17) is never replaced, and
// another job of the symbol queued after its quote (its information, a
// print) ends the replacing. Prints are not snapshots: the quote queue keeps
// them, dropping the oldest past hostfeed::kPrintBacklog. Depth comes as
// level changes: past kDepthBacklog depth jobs waiting, a symbol's depth
// updates are dropped and the symbol is marked; once the host has caught up
// (below half of that), the stream asks the broker for the marked symbols'
// whole books again (TakeDepthToRefresh), so the host's books are right
// again.
//
// Each backlog episode writes one line to the activity log when it begins and
// one when nothing has been replaced or dropped for five seconds, with the
// counts per kind.
//
// As a last bound, should the jobs alive still grow past the pool's capacity
// by `overflow_limit`, the supply hands out no job (the update is dropped for
// the host; the real-time record is still updated) until they have fallen to
// half, with a log line when that begins and ends.
//
// Main thread only (the quote stream's handlers). REQUIRES: the feed, when
// given, outlives the supply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostfeed/host_feed.h"
#include "marketdata/stream_symbols.h"
#include "server/module_context.h"

namespace marketdata {

// Jobs beyond the pool's capacity that the stream may have alive (extra
// jobs, and the extras the pool keeps for reuse alike):
// with the pool about 100,000 jobs (some 40 MB), ten seconds of a busy feed.
inline constexpr std::int64_t kJobOverflowLimit = 90000;
// Depth jobs that may wait for the host before depth updates are dropped.
inline constexpr int kDepthBacklog = 20000;
// How long nothing is replaced or dropped before a backlog episode ends.
inline constexpr std::uint32_t kBacklogQuietMs = 5000;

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
  // Hand a filled job of `record`'s symbol (null: nothing) to the quote
  // thread: a quote snapshot (in place of the one still waiting, unless
  // `forced`), or any other job (information, a print). REQUIRES: the
  // record's table's SymbolLock is held.
  void QueueSnapshot(TVXOrderServerRealTime& record, hostfeed::TDataStreamJob* job, bool forced);
  void QueueQuoteRecord(TVXOrderServerRealTime& record, hostfeed::TDataStreamJob* job);
  // A job of no symbol's (the marker) to the quote thread.
  void QueueQuote(hostfeed::TDataStreamJob* job) {
    if (job != nullptr) feed_->QueueQuoteJob(job);
  }
  // A depth job of `record`'s symbol to the depth thread, or dropped while
  // the host is behind on depth (above). REQUIRES: SymbolLock held.
  void QueueDepth(TVXOrderServerRealTime& record, hostfeed::TDataStreamJob* job);
  // The symbols whose depth was dropped, once the host has caught up: their
  // whole books are to be sent again. Empty otherwise.
  std::vector<std::string> TakeDepthToRefresh();

  bool Shedding() const { return shedding_; }
  // Jobs not made because the host was behind, in total.
  std::uint64_t Dropped() const { return dropped_; }

  // Depth updates dropped while the host was behind, in total.
  std::uint64_t DepthDropped() const { return depth_dropped_; }

  // Writes the log lines of a backlog or shedding episode that began or
  // ended since the last call. Call without SymbolLock held (the log has its
  // own lock).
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

  // The backlog: depth dropped, the symbols to refresh, and the episode.
  std::uint64_t depth_dropped_ = 0;
  std::vector<std::string> depth_behind_;
  struct BacklogCounts {
    std::uint64_t quotes = 0, prints = 0, depth = 0;
    bool operator==(const BacklogCounts&) const = default;
  };
  BacklogCounts BacklogNow() const;
  bool behind_ = false;
  BacklogCounts last_counts_;
  BacklogCounts episode_start_;
  std::uint32_t last_change_tick_ = 0;
};

}  // namespace marketdata
