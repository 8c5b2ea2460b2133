// InternetState: the platform's answer to "is there an internet connection?".
//
// With a real broker it is whether the computer has a default route; with
// the simulated brokerage it is the simulator's own internet, so that an
// outage can be injected. Called on the main thread.
#pragma once

#include <functional>

namespace session {

class InternetState {
 public:
  virtual ~InternetState() = default;
  virtual bool IsInternetConnected() = 0;
};

// A default route exists (/proc/net/route or /proc/net/ipv6_route).
class RouteInternetState final : public InternetState {
 public:
  bool IsInternetConnected() override;
};

// Answers with a function (the simulated brokerage's internet state).
class FunctionInternetState final : public InternetState {
 public:
  explicit FunctionInternetState(std::function<bool()> connected)
      : connected_(std::move(connected)) {}
  bool IsInternetConnected() override { return connected_ && connected_(); }

 private:
  std::function<bool()> connected_;
};

}  // namespace session
