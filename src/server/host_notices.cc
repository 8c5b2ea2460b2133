#include "server/host_notices.h"

#include "base/swallowed_failure.h"

namespace server {

std::unique_ptr<hostfeed::HostCallback> HostNotices::CreateInstance(const std::string& use) {
  try {
    return factory_.Create();
  } catch (...) {
    base::RecordSwallowedFailure("creating the host's " + use);
    return nullptr;
  }
}

bool HostNotices::OpenOrderCallback() {
  CloseOrderCallback();
  OrderCallback = CreateInstance("order callback");
  if (OrderCallback) ++order_instances_;
  return OrderCallback != nullptr;
}

void HostNotices::CloseOrderCallback() {
  DropWaiting();
  try {
    OrderCallback.reset();
  } catch (...) {
    base::RecordSwallowedFailure("releasing the host's order callback");
  }
}

void HostNotices::NotifyOrderHost(const std::string& name, std::vector<com::Variant> args,
                                  std::int64_t subject, hostfeed::NoticeReply reply) {
  if (OrderCallback == nullptr) {
    if (reply) reply(false);
    return;
  }
  Notice notice{name, subject, std::move(args), std::move(reply)};
  // Behind notices that wait, or past the instance's bound: this one waits
  // too, in place of an older one about the same subject.
  if (waiting_.empty() && !OrderCallback->Busy()) {
    Send(std::move(notice));
    return;
  }
  const Key key(notice.name, notice.subject);
  if (const auto found = waiting_by_subject_.find(key); found != waiting_by_subject_.end()) {
    hostfeed::NoticeReply replaced = std::move(found->second->reply);
    *found->second = std::move(notice);
    if (replaced) replaced(false);
    return;
  }
  waiting_.push_back(std::move(notice));
  waiting_by_subject_.emplace(key, std::prev(waiting_.end()));
}

void HostNotices::Send(Notice notice) {
  const std::uint32_t instance = order_instances_;
  hostfeed::NoticeReply reply = std::move(notice.reply);
  // Each answer may let the instance take a waiting notice.
  hostfeed::NoticeReply answered = [this, instance, reply](bool taken) {
    if (reply) reply(taken);
    if (instance == order_instances_) SendWaiting();
  };
  try {
    OrderCallback->Invoke(notice.name, notice.args, std::move(answered));
  } catch (...) {
    // The host's failure is its own; the server goes on unchanged.
    base::RecordSwallowedFailure("host notice " + notice.name);
    if (reply) reply(false);
  }
}

void HostNotices::SendWaiting() {
  // A reply that comes back inside Invoke (as in tests) lands here while the
  // loop below runs; the loop sends what it lets through.
  if (sending_waiting_) return;
  sending_waiting_ = true;
  while (!waiting_.empty() && OrderCallback != nullptr && !OrderCallback->Busy()) {
    Notice notice = std::move(waiting_.front());
    waiting_by_subject_.erase(Key(notice.name, notice.subject));
    waiting_.pop_front();
    Send(std::move(notice));
  }
  sending_waiting_ = false;
}

void HostNotices::DropWaiting() {
  std::list<Notice> dropped;
  dropped.swap(waiting_);
  waiting_by_subject_.clear();
  for (Notice& notice : dropped) {
    if (notice.reply) notice.reply(false);
  }
}

}  // namespace server
