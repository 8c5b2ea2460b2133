// HistoryRequestDispatcher: the host's history requests, from RequestHistory to the
// last answer delivered.
//
// A request asks for one calendar year of daily bars, one day of minute bars
// or one day of ticks of a broker symbol; the host's tag comes back with
// every answer. Requests wait in arrival order (HistoryRequests) and go to
// the broker's history manager one at a time: message 4058 sends the oldest
// when none is running, and polls every 4000 ms while one runs. A sent
// request is running: its history job waits in HistoryJobs for the broker's
// data or error event. A request the server cannot serve (an unknown kind,
// too old for its kind's look-back limit, a date that is not a calendar day,
// or a call of the history manager that fails) is answered at once with an
// empty final answer (RecordCount 0, MoreData 0).
//
// Answers become history jobs for the host feed's history thread. Daily and
// minute requests end with their one answer. Ticks come in chunks: a chunk of
// kTickChunkSize records is delivered with MoreData 1, without the rows of
// its last (possibly incomplete) second, the request's window end moves back
// to that second, and 4000 ms later message 4060 asks for the rest; the
// first shorter chunk is delivered with MoreData 0 and ends the request. An
// answer that cannot be read, or whose records all carry time 0, ends the
// request with an empty final answer. While streaming, message 4059 (every
// 2500 ms) tells the host of every waiting request (QueuedNotice, MoreData 1,
// no rows). CancelRequest drops a waiting or running request silently; a late
// answer for it finds no job and is ignored.
//
// Messages handled here: 4058, 4059, 4060 (WParam = tag). Broker events:
// the history manager's data and error events (this object is the listener
// of the broker objects' history hub).
//
// Main thread only. Locks: HistoryRequestLock guards the waiting requests,
// HistoryLock the running jobs and their windows; they are never held
// together. Message 4058 only tries HistoryLock and retries after 1000 ms
// when it is busy.
// REQUIRES: the context (with broker objects) and the streaming state
// outlive the module; the feed, when given, outlives every call (the
// destructor does not touch it).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "brokersdk/history.h"
#include "hostfeed/data_stream_job.h"
#include "hostfeed/host_feed.h"
#include "marketdata/stream_parts.h"
#include "runtime/abstract_buffer.h"
#include "server/module_context.h"

namespace history {

inline constexpr std::int32_t kRequestPoolCapacity = 2000;
inline constexpr std::uint32_t kFirstSendDelayMs = 50;
inline constexpr std::uint32_t kBusyRetryDelayMs = 1000;
inline constexpr std::uint32_t kNextRequestDelayMs = 4000;
inline constexpr std::uint32_t kNextChunkDelayMs = 4000;

// One waiting request.
class TasRequestObject : public runtime::TasAbstractBufferObject {
 public:
  std::string Symbol;
  std::int32_t Kind = 0;
  runtime::TDateTime Date = 0;
  std::int32_t Tag = 0;
};

class HistoryRequestDispatcher final : public brokersdk::IMbtHistMgrEvents {
 public:
  // `feed` receives the answers; null: answers are made and dropped.
  // Queued notices go out only while `streaming` says the host streams.
  HistoryRequestDispatcher(server::ModuleContext& context, hostfeed::HostFeed* feed,
                           const marketdata::StreamingState& streaming);
  ~HistoryRequestDispatcher() override;
  HistoryRequestDispatcher(const HistoryRequestDispatcher&) = delete;
  HistoryRequestDispatcher& operator=(const HistoryRequestDispatcher&) = delete;

  // Queues a request; the first one into an empty queue posts 4058 after
  // kFirstSendDelayMs. `symbol` is the broker's symbol as the host gave it.
  void RequestHistory(std::string symbol, std::int32_t kind, runtime::TDateTime date,
                      std::int32_t tag) EXCLUDES(HistoryRequestLock);
  // Drops the first waiting request with `tag`, else the first running one.
  void CancelRequest(std::int32_t tag) EXCLUDES(HistoryRequestLock, HistoryLock);

  // The history manager's events.
  void OnData(std::int32_t request_id, std::shared_ptr<brokersdk::HistoryResult> result) override
      EXCLUDES(HistoryLock);
  void OnError(std::int32_t request_id, std::int32_t reserved, std::int32_t code) override
      EXCLUDES(HistoryLock);

  // For the windows and tests.
  int WaitingCount() EXCLUDES(HistoryRequestLock);
  int RunningCount() EXCLUDES(HistoryLock);
  // The window of the running tick request with `tag`; false when none runs.
  bool RunningWindow(std::int32_t tag, runtime::TDateTime& start, runtime::TDateTime& end)
      EXCLUDES(HistoryLock);

 private:
  // Message 4058: sends the oldest waiting request when none is running.
  void SendNextRequest() EXCLUDES(HistoryRequestLock, HistoryLock);
  // Message 4059: a queued notice for each waiting request, while streaming.
  void SendQueuedNotices() EXCLUDES(HistoryRequestLock);
  // Message 4060: asks for the next chunk of the running tick request `tag`.
  void RequestNextChunk(std::int32_t tag) EXCLUDES(HistoryLock);

  // Calls "sendRequest" on the requester of `kind`; throws on any failure.
  void SendToBroker(std::int32_t kind, const std::string& symbol, std::int32_t tag,
                    runtime::TDateTime start, runtime::TDateTime end);
  void OnTickData(hostfeed::TDataStreamJob* running, brokersdk::HistoryResult& result)
      EXCLUDES(HistoryLock);

  // Removes and returns the first running job with `tag` (null: none).
  hostfeed::TDataStreamJob* TakeRunning(std::int32_t tag) REQUIRES(HistoryLock);
  hostfeed::TDataStreamJob* FindRunning(std::int32_t tag) REQUIRES(HistoryLock);
  // Removes `job` from the running jobs; false when it is not there.
  bool RemoveRunning(hostfeed::TDataStreamJob* job) REQUIRES(HistoryLock);

  // A job from the feed's pool with every member a history answer uses set.
  hostfeed::TDataStreamJob* NewJob(const std::string& symbol, std::int32_t kind, std::int32_t tag);
  // Hands `job` to the history thread as an empty final answer.
  void AnswerEmpty(hostfeed::TDataStreamJob* job);
  void Deliver(hostfeed::TDataStreamJob* job);
  void Dispose(hostfeed::TDataStreamJob* job);

  server::ModuleContext& context_;
  hostfeed::HostFeed* const feed_;
  const marketdata::StreamingState& streaming_;
  // Jobs made when the module has no feed; they never leave it.
  hostfeed::TDataStreamBuffer own_jobs_{1};

  runtime::TasBuffer<TasRequestObject> request_pool_{kRequestPoolCapacity};
  base::Mutex HistoryRequestLock;
  std::deque<TasRequestObject*> HistoryRequests GUARDED_BY(HistoryRequestLock);
  base::Mutex HistoryLock;
  std::vector<hostfeed::TDataStreamJob*> HistoryJobs GUARDED_BY(HistoryLock);
};

}  // namespace history
