/*
 * Holds the order-processing flag: start and stop set or clear it, open or close the host's order
 * callback and log the time; the stopped notice goes out only while the flag is set.
 */
#include "orders/order_processing.h"

#include "hostfeed/host_callback.h"

namespace orders {

void OrderProcessing::StartOrderProcessing() {
  OrderProcessingActive_ = true;
  context_.host().OpenOrderCallback();
  context_.AddLogLine("Start Order Processing @ " + server::FormatLogTime(context_.clock().Now()));
}

void OrderProcessing::StopOrderProcessing() {
  OrderProcessingActive_ = false;
  context_.host().CloseOrderCallback();
  context_.AddLogLine("Stop Order Processing @ " + server::FormatLogTime(context_.clock().Now()));
}

void OrderProcessing::NotifyServerStopped() {
  if (!OrderProcessingActive_) return;
  context_.host().NotifyOrderHost(hostfeed::kOnOrderServerStatusUpdate, {com::Variant(0)});
}

}  // namespace orders
