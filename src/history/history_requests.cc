/*
 * Queues the host's history requests, sends them to the broker one at a time and turns the
 * broker's answers into data jobs for the host feed. Waiting requests sit in HistoryRequests under
 * HistoryRequestLock. The request that is sent becomes a job in HistoryJobs under HistoryLock,
 * found again by its tag when answers, errors or cancels arrive. Messages posted through the
 * module context drive the work: a work message sends the next request once no job runs, and a
 * next-chunk message pages a tick request back through its window.
 */
#include "history/history_requests.h"

#include <algorithm>
#include <utility>

#include "base/swallowed_failure.h"
#include "com/com_error.h"
#include "history/history_answers.h"
#include "history/history_kinds.h"
#include "runtime/event_queue_thread.h"
#include "server/messages.h"

namespace history {
namespace {

using hostfeed::TDataStreamJob;

// A second and a millisecond as fractions of a day, the unit of these TDateTime values.
constexpr double kOneSecond = 1.0 / 86400.0;
constexpr double kOneMillisecond = 1.0 / 86400000.0;

}  // namespace

HistoryRequestDispatcher::HistoryRequestDispatcher(server::ModuleContext& context,
                                                   hostfeed::HostFeed* feed,
                                                   const marketdata::StreamingState& streaming)
    : context_(context), feed_(feed), streaming_(streaming) {
  context_.SetHandler(server::kMsgWorkHistoryRequests,
                      [this](std::int32_t, std::int32_t) { SendNextRequest(); });
  context_.SetHandler(server::kMsgHistoryNotice,
                      [this](std::int32_t, std::int32_t) { SendQueuedNotices(); });
  context_.SetHandler(server::kMsgNextTickChunk,
                      [this](std::int32_t wparam, std::int32_t) { RequestNextChunk(wparam); });
}

HistoryRequestDispatcher::~HistoryRequestDispatcher() {
  {
    base::MutexLock lock(HistoryRequestLock);
    // Waiting requests go back to the dispatcher's own pool without any answer to the host.
    for (TasRequestObject* request : HistoryRequests) request_pool_.Release(request);
    HistoryRequests.clear();
  }
  // Running jobs are left to the pool they came from: the program ends the
  // feed (and its pool, which frees every job it made) before the
  // controller, so the feed must not be touched here.
  base::MutexLock lock(HistoryLock);
  HistoryJobs.clear();
}

void HistoryRequestDispatcher::RequestHistory(std::string symbol, std::int32_t kind,
                                              runtime::TDateTime date, std::int32_t tag) {
  bool was_empty = false;
  {
    base::MutexLock lock(HistoryRequestLock);
    was_empty = HistoryRequests.empty();
    TasRequestObject* request = request_pool_.Acquire();
    request->Symbol = std::move(symbol);
    request->Kind = kind;
    request->Date = date;
    request->Tag = tag;
    HistoryRequests.push_back(request);
  }
  // Only a push into an empty queue posts the work message: while requests wait, SendNextRequest
  // reposts on each path that leaves some queued, so no post per request is needed.
  if (was_empty) {
    context_.PostDelayed(server::kMsgWorkHistoryRequests, 0, runtime::kRetryForever,
                         kFirstSendDelayMs);
  }
}

void HistoryRequestDispatcher::SendNextRequest() {
  // A try_lock rather than a blocking lock: when HistoryLock is held elsewhere, the work message
  // comes back after kBusyRetryDelayMs instead of waiting for the lock.
  if (!HistoryLock.try_lock()) {
    context_.PostDelayed(server::kMsgWorkHistoryRequests, 0, runtime::kRetryForever,
                         kBusyRetryDelayMs);
    return;
  }
  const bool running = !HistoryJobs.empty();
  HistoryLock.unlock();
  // One request runs at a time: while any job is in HistoryJobs the next request waits, retried
  // after kNextRequestDelayMs.
  if (running) {
    context_.PostDelayed(server::kMsgWorkHistoryRequests, 0, runtime::kRetryForever,
                         kNextRequestDelayMs);
    return;
  }

  std::string symbol;
  std::int32_t kind = 0;
  runtime::TDateTime date = 0;
  std::int32_t tag = 0;
  bool more = false;
  {
    base::MutexLock lock(HistoryRequestLock);
    if (HistoryRequests.empty()) return;
    TasRequestObject* request = HistoryRequests.front();
    HistoryRequests.pop_front();
    more = !HistoryRequests.empty();
    symbol = std::move(request->Symbol);
    kind = request->Kind;
    date = request->Date;
    tag = request->Tag;
    request_pool_.Release(request);
  }

  TDataStreamJob* job = NewJob(symbol, kind, tag);
  const std::optional<CalendarDay> day = SplitDate(date);
  if (!day) {
    // Not a calendar day: nothing to ask the broker, but the host gets its
    // final answer so that it never waits for one.
    AnswerEmpty(job);
    if (more) {
      context_.PostDelayed(server::kMsgWorkHistoryRequests, 0, runtime::kRetryForever,
                           kFirstSendDelayMs);
    }
    return;
  }
  // The job's date is the truncated day number, so 45000.75 gives 45000; FillBars and FillTicks
  // later compare record times against it.
  job->RequestDate = TruncatedDay(date);

  const std::optional<KindRules> rules = RulesOf(kind);
  // A minute request 400 days old has age 401, above its LookBackDays of 366, so it is refused and
  // answered empty without asking the broker; an unknown kind is refused the same way.
  bool refused = !rules || RequestAge(context_.clock().Now(), date) > rules->LookBackDays;
  const Window window = WindowOf(kind, *day);
  if (job->IsTick) {
    job->WindowStart = window.Start;
    job->WindowEnd = window.End;
  }
  if (!refused) {
    try {
      SendToBroker(kind, symbol, tag, window.Start, window.End);
    } catch (...) {
      base::RecordSwallowedFailure("history: sendRequest");
      refused = true;
    }
  }
  // A refused request or a failed send ends at once with an empty final answer, and the queue goes
  // on after kFirstSendDelayMs.
  if (refused) {
    AnswerEmpty(job);
    if (more) {
      context_.PostDelayed(server::kMsgWorkHistoryRequests, 0, runtime::kRetryForever,
                           kFirstSendDelayMs);
    }
    return;
  }
  {
    // The job becomes running only after sendRequest returned without throwing; OnData, OnError
    // and RequestNextChunk look it up here by tag.
    base::MutexLock lock(HistoryLock);
    HistoryJobs.push_back(job);
  }
  if (more) {
    context_.PostDelayed(server::kMsgWorkHistoryRequests, 0, runtime::kRetryForever,
                         kNextRequestDelayMs);
  }
}

void HistoryRequestDispatcher::SendToBroker(std::int32_t kind, const std::string& symbol,
                                            std::int32_t tag, runtime::TDateTime start,
                                            runtime::TDateTime end) {
  const std::shared_ptr<brokersdk::IMbtHistMgr>& manager = context_.broker().HistMgr;
  // Both missing-object cases throw ComError just as a failing call would, so each caller handles
  // them in its one catch.
  if (!manager) throw com::ComError(com::E_FAIL, "no history manager");
  const KindRules rules = *RulesOf(kind);
  std::shared_ptr<com::Dispatch> requester = kind == kKindDaily    ? manager->GetDailyRequester()
                                             : kind == kKindMinute ? manager->GetMinuteRequester()
                                                                   : manager->GetTickRequester();
  if (!requester) throw com::ComError(com::E_FAIL, "no history requester");
  // The broker gets the symbol, the tag (which OnData and OnError match against their request id),
  // the kind's interval, the window, the kind's count and false; minute requests add a trailing
  // true.
  std::vector<com::Variant> args{
      com::Variant(symbol), com::Variant(tag), com::Variant(rules.Interval),
      com::Variant(start),  com::Variant(end), com::Variant(rules.Count),
      com::Variant(false)};
  if (kind == kKindMinute) args.emplace_back(true);
  requester->Invoke("sendRequest", args);
}

void HistoryRequestDispatcher::SendQueuedNotices() {
  // Notices go out only while the host streams. Each waiting request gets one job with
  // QueuedNotice set, no values and MoreData 1, and stays in the queue.
  if (!streaming_.Active) return;
  base::MutexLock lock(HistoryRequestLock);
  for (const TasRequestObject* request : HistoryRequests) {
    TDataStreamJob* job = NewJob(request->Symbol, request->Kind, request->Tag);
    job->QueuedNotice = true;
    job->RequestDate = RoundedDay(request->Date);
    job->MoreData = 1;
    Deliver(job);
  }
}

void HistoryRequestDispatcher::RequestNextChunk(std::int32_t tag) {
  // HistoryLock stays held across the broker call, so the job cannot be cancelled or finished
  // while its next chunk is being asked for.
  base::MutexLock lock(HistoryLock);
  TDataStreamJob* job = FindRunning(tag);
  // A job cancelled or finished since the message was posted is no longer running, and the message
  // does nothing.
  if (job == nullptr) return;
  try {
    SendToBroker(kKindTick, job->Symbol, tag, job->WindowStart, job->WindowEnd);
  } catch (...) {
    // The chunks delivered so far stay delivered; the request ends empty.
    base::RecordSwallowedFailure("history: sendRequest of the next tick chunk");
    RemoveRunning(job);
    AnswerEmpty(job);
  }
}

void HistoryRequestDispatcher::OnData(std::int32_t request_id,
                                      std::shared_ptr<brokersdk::HistoryResult> result) {
  if (request_id < 0) return;
  TDataStreamJob* running = nullptr;
  {
    base::MutexLock lock(HistoryLock);
    running = FindRunning(request_id);
    if (running == nullptr) return;  // cancelled, or a late answer
    // Bar answers and answers without a result end the request here; a tick job stays running so
    // that later chunks can be asked for.
    if (!running->IsTick || !result) RemoveRunning(running);
  }
  if (!result) {
    // An answer without a result object: the request ends empty rather
    // than run for ever.
    AnswerEmpty(running);
    return;
  }
  if (running->IsTick) {
    OnTickData(running, *result);
  } else {
    try {
      FillBars(*result, running->HistoryKind == kKindDaily, *running);
      Deliver(running);
    } catch (...) {
      base::RecordSwallowedFailure("history: reading a bar answer");
      AnswerEmpty(running);
    }
  }
  try {
    result->ReleaseResult();
  } catch (...) {
    base::RecordSwallowedFailure("history: releasing an answer");
  }
}

void HistoryRequestDispatcher::OnTickData(TDataStreamJob* running,
                                          brokersdk::HistoryResult& result) {
  // The chunk goes out in a job of its own; the running job keeps the
  // request's window for the next chunk.
  TDataStreamJob* chunk_job = NewJob(running->Symbol, running->HistoryKind, running->Tag);
  chunk_job->QueuedNotice = running->QueuedNotice;
  chunk_job->RequestDate = running->RequestDate;
  chunk_job->RecordCount = running->RecordCount;
  chunk_job->MoreData = running->MoreData;
  chunk_job->WindowStart = running->WindowStart;
  chunk_job->WindowEnd = running->WindowEnd;

  // Only the caller that removes the job from HistoryJobs disposes it, so a job that CancelRequest
  // already took and disposed is not disposed twice.
  auto finish_running = [&] {
    bool removed = false;
    {
      base::MutexLock lock(HistoryLock);
      removed = RemoveRunning(running);
    }
    if (removed) Dispose(running);
  };

  TickChunk chunk;
  try {
    chunk = FillTicks(result, *chunk_job);
  } catch (...) {
    base::RecordSwallowedFailure("history: reading a tick answer");
    finish_running();
    AnswerEmpty(chunk_job);
    return;
  }
  if (chunk.Received <= 0 || chunk.LastTime == 0) {
    // No records, or records without a time: nothing to page back from.
    finish_running();
    AnswerEmpty(chunk_job);
    return;
  }
  chunk_job->MoreData = 1;
  // A chunk shorter than kTickChunkSize is the last one: it goes out with MoreData 0 and the
  // request ends.
  if (chunk.Received < kTickChunkSize) {
    chunk_job->MoreData = 0;
    finish_running();
  } else {
    // A full chunk: the broker may have cut its last second short, so those
    // rows wait for the next chunk, whose window ends where that second
    // begins.
    if (chunk.LastGroupRow > 0) chunk_job->RecordCount = chunk.LastGroupRow;
    bool still_running = false;
    {
      base::MutexLock lock(HistoryLock);
      // CancelRequest or RequestNextChunk may have taken the job since OnData found it, so the
      // window moves and a next chunk is asked for only while the job is still running.
      still_running =
          std::find(HistoryJobs.begin(), HistoryJobs.end(), running) != HistoryJobs.end();
      if (still_running) {
        if (chunk.LastGroupRow > 0) {
          running->WindowEnd = chunk.LastGroupTime;
        } else {
          // One second filled the whole chunk: step back a second, and at
          // least past the chunk's oldest record, so no chunk is asked twice.
          running->WindowEnd =
              std::min(running->WindowEnd - kOneSecond, chunk.LastTime - kOneMillisecond);
        }
      }
    }
    if (still_running) {
      context_.PostDelayed(server::kMsgNextTickChunk, running->Tag, runtime::kRetryForever,
                           kNextChunkDelayMs);
    }
  }
  Deliver(chunk_job);
}

void HistoryRequestDispatcher::OnError(std::int32_t request_id, std::int32_t, std::int32_t code) {
  if (request_id < 0) return;
  context_.AddLogLine("hist request " + std::to_string(request_id) + " error " +
                      std::to_string(code));
  TDataStreamJob* job = nullptr;
  {
    base::MutexLock lock(HistoryLock);
    job = TakeRunning(request_id);
  }
  if (job != nullptr) AnswerEmpty(job);
}

void HistoryRequestDispatcher::CancelRequest(std::int32_t tag) {
  context_.AddLogLine("cancel " + std::to_string(tag));
  {
    // A request still waiting is dropped with no answer; a running job is looked for only when no
    // waiting request has that tag.
    base::MutexLock lock(HistoryRequestLock);
    auto waiting = std::find_if(HistoryRequests.begin(), HistoryRequests.end(),
                                [tag](const TasRequestObject* r) { return r->Tag == tag; });
    if (waiting != HistoryRequests.end()) {
      TasRequestObject* request = *waiting;
      HistoryRequests.erase(waiting);
      request_pool_.Release(request);
      return;
    }
  }
  TDataStreamJob* job = nullptr;
  {
    base::MutexLock lock(HistoryLock);
    job = TakeRunning(tag);
  }
  // A cancelled running job is disposed, not answered, so the host receives no final answer for
  // it.
  if (job != nullptr) Dispose(job);
}

int HistoryRequestDispatcher::WaitingCount() {
  base::MutexLock lock(HistoryRequestLock);
  return static_cast<int>(HistoryRequests.size());
}

int HistoryRequestDispatcher::RunningCount() {
  base::MutexLock lock(HistoryLock);
  return static_cast<int>(HistoryJobs.size());
}

bool HistoryRequestDispatcher::RunningWindow(std::int32_t tag, runtime::TDateTime& start,
                                             runtime::TDateTime& end) {
  base::MutexLock lock(HistoryLock);
  const TDataStreamJob* job = FindRunning(tag);
  if (job == nullptr || !job->IsTick) return false;
  start = job->WindowStart;
  end = job->WindowEnd;
  return true;
}

TDataStreamJob* HistoryRequestDispatcher::FindRunning(std::int32_t tag) {
  auto it = std::find_if(HistoryJobs.begin(), HistoryJobs.end(),
                         [tag](const TDataStreamJob* job) { return job->Tag == tag; });
  return it == HistoryJobs.end() ? nullptr : *it;
}

TDataStreamJob* HistoryRequestDispatcher::TakeRunning(std::int32_t tag) {
  TDataStreamJob* job = FindRunning(tag);
  if (job != nullptr) RemoveRunning(job);
  return job;
}

// Returns whether the job was still listed, which tells the caller whether it, and not a competing
// path, ended the job.
bool HistoryRequestDispatcher::RemoveRunning(TDataStreamJob* job) {
  auto it = std::find(HistoryJobs.begin(), HistoryJobs.end(), job);
  if (it == HistoryJobs.end()) return false;
  HistoryJobs.erase(it);
  return true;
}

TDataStreamJob* HistoryRequestDispatcher::NewJob(const std::string& symbol, std::int32_t kind,
                                                 std::int32_t tag) {
  // Jobs come from the feed's pool when there is a feed, else from the dispatcher's own pool;
  // Deliver and Dispose return them the same way.
  TDataStreamJob* job = feed_ != nullptr ? feed_->AcquireJob() : own_jobs_.Acquire();
  // Notices and empty answers carry no field codes and no values at all
  // (empty variants), as the host expects of them.
  job->FieldIds = com::Variant();
  job->Values = com::Variant();
  job->Symbol = symbol;
  job->Tag = tag;
  job->HistoryKind = kind;
  job->IsTick = kind == kKindTick;
  job->QueuedNotice = false;
  job->RequestDate = 0;
  job->RecordCount = 0;
  job->MoreData = 0;
  job->WindowStart = 0;
  job->WindowEnd = 0;
  return job;
}

void HistoryRequestDispatcher::AnswerEmpty(TDataStreamJob* job) {
  job->FieldIds = com::Variant();
  job->Values = com::Variant();
  job->RecordCount = 0;
  job->MoreData = 0;
  Deliver(job);
}

void HistoryRequestDispatcher::Deliver(TDataStreamJob* job) {
  if (feed_ != nullptr) {
    feed_->QueueHistoryJob(job);
  } else {
    // Without a feed, a delivered job goes straight back to the dispatcher's own pool, so nothing
    // reaches a host.
    hostfeed::ReturnToPool(own_jobs_, job);
  }
}

void HistoryRequestDispatcher::Dispose(TDataStreamJob* job) {
  if (feed_ != nullptr) {
    feed_->DisposeJob(job);
  } else {
    hostfeed::ReturnToPool(own_jobs_, job);
  }
}

}  // namespace history
