#include "marketdata/job_supply.h"

#include <string>

#include "server/activity_log.h"

namespace marketdata {

hostfeed::TDataStreamJob* JobSupply::Acquire() {
  if (feed_ == nullptr) return nullptr;
  const std::int64_t extra = feed_->pool().InUse() - feed_->pool().Capacity();
  if (shedding_) {
    if (extra > overflow_limit_ / 2) {
      ++dropped_;
      return nullptr;
    }
    shedding_ = false;
    ended_ = true;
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

void JobSupply::ReportChanges(server::ModuleContext& context) {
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
