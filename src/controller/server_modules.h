// ServerModules: the domain modules the controller assembles, handed to the
// automation object so that each host call goes straight to the module that
// answers it.
//
// References only; main thread only. REQUIRES: the controller that made it
// outlives every use.
#pragma once

#include "history/history_requests.h"
#include "marketdata/market_data.h"
#include "marketdata/streaming.h"
#include "orders/order_processing.h"
#include "orders/orders.h"
#include "positions/positions.h"
#include "server/controller_services.h"
#include "session/session.h"

namespace controller {

struct ServerModules {
  server::ControllerServices& controller;  // the host-activity stamp, the lifecycle
  session::Session& session;
  orders::OrderProcessing& order_processing;
  orders::Orders& orders;
  positions::Positions& positions;
  marketdata::MarketData& market_data;
  marketdata::Streaming& streaming;
  history::HistoryRequestDispatcher& history;
};

}  // namespace controller
