// OrderProcessing: whether the host has order processing started, and the
// host's order instance that goes with it.
//
// StartOrderProcessing makes a new instance of the host's callback component
// for order notices (none when the host's component cannot be created: the
// notices are then skipped) and logs "Start Order Processing @ " with the
// time; StopOrderProcessing releases it and logs the stop. At the final
// close the host is told the server stopped (OnOrderServerStatusUpdate(0))
// when processing is on.
//
// This is the shape every domain module follows: it keeps its own state,
// reaches the rest of the server only through its ModuleContext, and offers
// operations to the controller and the automation object.
//
// Main thread only. REQUIRES: the context outlives the module.
#pragma once

#include "server/module_context.h"

namespace orders {

class OrderProcessing {
 public:
  explicit OrderProcessing(server::ModuleContext& context) : context_(context) {}
  OrderProcessing(const OrderProcessing&) = delete;
  OrderProcessing& operator=(const OrderProcessing&) = delete;

  void StartOrderProcessing();
  void StopOrderProcessing();
  bool OrderProcessingActive() const { return OrderProcessingActive_; }

  // Tells the host, when processing is on, that the server has stopped.
  void NotifyServerStopped();

 private:
  server::ModuleContext& context_;
  bool OrderProcessingActive_ = false;
};

}  // namespace orders
