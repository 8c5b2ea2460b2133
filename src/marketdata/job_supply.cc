/*
 * Hands out jobs and routes them into the host feed's queues, while bounding what a slow host
 * makes the server hold. Acquire sheds jobs with hysteresis on the jobs alive beyond the pool's
 * capacity. QueueSnapshot replaces a symbol's waiting quote in place, using the generation the
 * feed returned when it was queued. QueueDepth drops a marked symbol's depth until
 * TakeDepthToRefresh hands the marks out. ReportChanges turns the counters and flags these set
 * into log lines, so it runs after them, outside the symbol lock.
 */
#include "marketdata/job_supply.h"

#include <string>

#include "server/activity_log.h"

namespace marketdata {

hostfeed::TDataStreamJob* JobSupply::Acquire() {
  if (feed_ == nullptr) return nullptr;
  // Negative while the pool still has spare jobs, so shedding starts only once the jobs alive
  // exceed the capacity.
  const std::int64_t extra = feed_->pool().InUse() - feed_->pool().Capacity();
  if (shedding_) {
    // Hysteresis: with the limit at 90000, shedding begins at 90000 extra jobs and ends only at
    // 45000 or fewer, so it does not switch on and off with every job.
    if (extra > overflow_limit_ / 2) {
      ++dropped_;
      return nullptr;
    }
    shedding_ = false;
    ended_ = true;
    // The episode's drop count is fixed here; began_ and ended_ stay set until ReportChanges logs
    // them.
    dropped_in_episode_ = dropped_ - dropped_at_begin_;
  } else if (extra >= overflow_limit_) {
    shedding_ = true;
    began_ = true;
    dropped_at_begin_ = dropped_;
    ++dropped_;
    return nullptr;
  }
  return feed_->AcquireJob();
}

void JobSupply::QueueSnapshot(TVXOrderServerRealTime& record, hostfeed::TDataStreamJob* job,
                              bool forced) {
  if (job == nullptr) return;
  job->Kind = hostfeed::JobKind::kSnapshot;
  // On success `newer` now holds the old content and has gone back to the pool; on failure the
  // waiting job was taken, so this one is queued afresh below.
  if (!forced && record.WaitingQuote != nullptr &&
      feed_->ReplaceWaitingQuote(record.WaitingQuote, record.WaitingGeneration, job)) {
    return;  // the waiting job carries the newer quote now
  }
  const std::uint64_t generation = feed_->QueueQuoteJob(job);
  // A refused job (generation 0) or a forced quote leaves nothing for the next quote to replace.
  record.WaitingQuote = forced || generation == 0 ? nullptr : job;
  record.WaitingGeneration = generation;
}

void JobSupply::QueueQuoteRecord(TVXOrderServerRealTime& record, hostfeed::TDataStreamJob* job) {
  if (job == nullptr) return;
  feed_->QueueQuoteJob(job);
  record.WaitingQuote = nullptr;  // a newer quote must come after this one
}

void JobSupply::QueueDepth(TVXOrderServerRealTime& record, hostfeed::TDataStreamJob* job) {
  if (job == nullptr) return;
  // Once a symbol's depth is dropped, all of it is until its book is sent again.
  if (record.DepthBehind || feed_->DepthWaiting() >= kDepthBacklog) {
    feed_->DisposeJob(job);
    ++depth_dropped_;
    // The DepthBehind mark keeps each symbol in depth_behind_ only once, however many of its
    // updates are dropped.
    if (!record.DepthBehind) {
      record.DepthBehind = true;
      depth_behind_.push_back(record.Symbol);
    }
    return;
  }
  feed_->QueueDepthJob(job);
}

std::vector<std::string> JobSupply::TakeDepthToRefresh() {
  std::vector<std::string> symbols;
  // With kDepthBacklog at 20000, the symbols are handed out only while fewer than 10000 depth jobs
  // wait; the swap leaves the list empty.
  if (depth_behind_.empty() || feed_->DepthWaiting() >= kDepthBacklog / 2) return symbols;
  symbols.swap(depth_behind_);
  return symbols;
}

JobSupply::BacklogCounts JobSupply::BacklogNow() const {
  if (feed_ == nullptr) return {};
  return {feed_->QuotesReplaced(), feed_->PrintsDropped(), depth_dropped_};
}

void JobSupply::ReportChanges(server::ModuleContext& context) {
  const BacklogCounts now = BacklogNow();
  const std::uint32_t tick = context.clock().TickCount();
  // Any change in replaced or dropped counts starts or extends an episode; episode_start_ keeps
  // the counts from before it, so the closing line reports only this episode's numbers.
  if (!(now == last_counts_)) {
    if (!behind_) {
      behind_ = true;
      episode_start_ = last_counts_;
      context.AddLogLine(
          "Market data: the host is behind; quotes are merged per symbol, and prints and depth "
          "beyond their bounds dropped @ " +
          server::FormatLogTime(context.clock().Now()));
    }
    last_counts_ = now;
    last_change_tick_ = tick;
  } else if (behind_ && runtime::TickDiff(tick, last_change_tick_) >=
                            static_cast<std::int32_t>(kBacklogQuietMs)) {
    behind_ = false;
    context.AddLogLine("Market data: the host caught up; " +
                       std::to_string(now.quotes - episode_start_.quotes) + " quotes merged, " +
                       std::to_string(now.prints - episode_start_.prints) + " prints and " +
                       std::to_string(now.depth - episode_start_.depth) +
                       " depth updates dropped @ " + server::FormatLogTime(context.clock().Now()));
  }
  // The shedding lines are logged independently of the backlog lines above.
  if (!began_ && !ended_) return;
  const std::string at = " @ " + server::FormatLogTime(context.clock().Now());
  if (began_) {
    context.AddLogLine("Market data: the host is not keeping up; updates are dropped" + at);
    began_ = false;
  }
  if (ended_) {
    context.AddLogLine("Market data: the host caught up; " + std::to_string(dropped_in_episode_) +
                       " updates were dropped" + at);
    ended_ = false;
  }
}

}  // namespace marketdata
