// The connection manager of the broker SDK: the session, the three servers'
// health, and the objects for orders, quotes and history.
//
// Logon answers at once; the quote, permission and order servers then report
// their health through OnHealthUpdate (index, state), kHealthOk meaning
// usable. Main thread only; events are delivered there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "brokersdk/history.h"
#include "brokersdk/order_client.h"
#include "brokersdk/quotes.h"
#include "com/variant.h"

namespace brokersdk {

class IMbtComMgrEvents {
 public:
  virtual ~IMbtComMgrEvents();
  virtual void OnHealthUpdate(std::int32_t index, std::int32_t state) = 0;  // 1
  virtual void OnAlertAdded(const std::string& /*alert*/) {}                // 2
  virtual void OnCriticalShutdown() = 0;                                    // 5
  virtual void OnAlertsRefresh() {}                                         // 13
};

class IMbtComMgr {
 public:
  virtual ~IMbtComMgr();

  // The two options set after creation: silent mode (no windows of the
  // SDK's own) and the splash screen.
  virtual void SetSilentMode(com::VariantBool on) = 0;
  virtual void SetEnableSplash(std::int32_t on) = 0;

  virtual std::shared_ptr<IMbtOrderClient> GetOrderClient() = 0;
  virtual std::shared_ptr<IMbtQuotes> GetQuotes() = 0;
  virtual std::shared_ptr<IMbtHistMgr> GetHistMgr() = 0;

  // Logs on (member must be kLogonMember, flags 0); true on success.
  virtual bool Logon(std::int32_t member, const std::string& user, const std::string& password,
                     std::int32_t flags) = 0;
  virtual std::string GetUserName() = 0;

  // Each drops one server's connection and makes it again.
  virtual void ReconnectPermServer() = 0;
  virtual void ReconnectOrderServer() = 0;
  virtual void ReconnectQuoteServer() = 0;

  // Connection point, as on the order client.
  virtual std::uint32_t Advise(IMbtComMgrEvents* sink) = 0;
  virtual void Unadvise(std::uint32_t cookie) = 0;
};

// Creates the connection manager, as the SDK's CoMbtComMgr does. Throws
// com::ComError when the broker software is not available.
using CoMbtComMgr = std::function<std::shared_ptr<IMbtComMgr>()>;

}  // namespace brokersdk
