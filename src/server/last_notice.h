// LastNotice: what the host was last told in one kind of notice about one
// subject (a position, an order's status), so that a notice that would only
// repeat it is left out. The broker reports everything again after a
// reconnect, and a change may be posted twice before its notice is built; the
// host hears each state once.
//
// What was told belongs to an audience: the broker login the notice followed
// and the host's order instance it went to. After a new login, or to a new
// instance, nothing counts as told, so the first notice always goes out.
//
// A notice counts as told from when it is sent until the host fails it (an
// error reply, no reply in time): a failed notice is forgotten, so the next
// report of the same state (the reload after a reconnect) tells the host
// again.
//
// A plain value kept beside its subject and guarded by the subject's lock.
#pragma once

#include <cstdint>
#include <tuple>

namespace server {

struct NoticeAudience {
  std::uint32_t login = 0;           // BrokerSession::Logins
  std::uint32_t order_instance = 0;  // HostNotices::OrderInstances()

  friend bool operator==(const NoticeAudience&, const NoticeAudience&) = default;
};

// `Values` are the notice's values that can change for its subject, compared
// exactly as the notice sends them.
template <class... Values>
class LastNotice {
 public:
  // Whether telling `audience` these values would repeat the last notice.
  bool Repeats(const NoticeAudience& audience, const Values&... values) const {
    return told_ && audience_ == audience && values_ == std::tie(values...);
  }
  // A notice of these values went to the host.
  void Record(const NoticeAudience& audience, const Values&... values) {
    told_ = true;
    audience_ = audience;
    values_ = std::tuple<Values...>(values...);
  }
  // The host failed the notice of these values: unless a newer notice was
  // sent since, nothing counts as told.
  void Forget(const NoticeAudience& audience, const Values&... values) {
    if (Repeats(audience, values...)) told_ = false;
  }

 private:
  bool told_ = false;
  NoticeAudience audience_;
  std::tuple<Values...> values_;
};

}  // namespace server
