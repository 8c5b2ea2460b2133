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
  // The host took a notice of these values.
  void Record(const NoticeAudience& audience, const Values&... values) {
    told_ = true;
    audience_ = audience;
    values_ = std::tuple<Values...>(values...);
  }

 private:
  bool told_ = false;
  NoticeAudience audience_;
  std::tuple<Values...> values_;
};

}  // namespace server
