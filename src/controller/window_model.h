// WindowModel: everything the windows show and everything they can do, and
// the only way they reach the server. The controller implements it.
//
// What the windows show comes as values the controller fills when asked (a
// StatusSnapshot) and as grids read row by row on demand (GridRows), never
// as references into a module's state or its locks. What they do comes back
// as commands the controller carries out on the main thread.
//
// GUI thread only, which is the controller's main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "controller/settings_pages.h"
#include "runtime/datetime.h"
#include "server/broker_objects.h"
#include "server/settings.h"

namespace controller {

// The state the status panels, counters, tray icon and popup menu show.
struct StatusSnapshot {
  bool Initialized = false;
  bool BrokerConnected = false;     // logged in at the broker
  bool BrokerSdkAvailable = false;  // the broker's software was found
  bool OrderServerHealthy = false;
  bool QuoteServerHealthy = false;
  bool PermServerHealthy = false;
  bool Streaming = false;  // the host streams market data
  // Empty while the deliveries to the host go well, else which stopped and
  // why ("Quote delivery stopped: the host has gone").
  std::string DeliveryProblem;
  bool OrderProcessing = false;             // the host has order processing on
  runtime::TDateTime LastHostActivity = 0;  // 0: the host has not called yet
  std::int32_t OrdersReceived = 0;          // orders in the book
  std::int32_t OrdersProcessed = 0;         // sent, or cancelled while queued
  std::int32_t PositionRows = 0;
  bool AcceptOrders = false;
  bool AutoConnect = false;
};

// One of the status panels of the broker's three servers.
enum class ServerPanel { kOrderServer, kQuoteServer, kPermServer };

// A grid's rows, read on demand. Rows and columns count from 0; a cell
// beyond what the source holds now reads empty.
class GridRows {
 public:
  virtual ~GridRows() = default;
  virtual int ColumnCount() const = 0;
  virtual std::string Heading(int column) const = 0;
  virtual int RowCount() = 0;
  virtual std::string Cell(int row, int column) = 0;
};

class WindowModel {
 public:
  virtual ~WindowModel() = default;

  virtual StatusSnapshot Status() = 0;
  // The Orders grid (newest order first), the Positions grid and the log.
  virtual GridRows& OrderRows() = 0;
  virtual GridRows& PositionRows() = 0;
  virtual GridRows& LogRows() = 0;
  // The settings pages the main window edits, and the settings the broker
  // views window keeps its placement in.
  virtual SettingsPagesModel& Pages() = 0;
  virtual server::ControllerSettings& Settings() = 0;
  // The broker's objects the broker views window reads.
  virtual server::BrokerObjects& Broker() = 0;
  // The symbol lookup page; empty when none was written.
  virtual std::filesystem::path SymbolLookupPage() = 0;

  // Queues a connect unless logged in; logs out when logged in.
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  // The two boxes at the top: each sets its setting at once.
  virtual void SetAcceptOrders(bool on) = 0;
  virtual void SetAutoConnect(bool on) = 0;
  // The Debug page's buttons.
  virtual void AddSymbol(const std::string& symbol) = 0;
  virtual void DeleteSymbol(const std::string& symbol) = 0;
  virtual void StartStreaming() = 0;
  virtual void StopStreaming() = 0;
  // The user asked to close (the close decision follows).
  virtual void RequestClose() = 0;
  // A notification icon event (kTrayRightButtonDown, kTrayLeftDoubleClick).
  virtual void TrayIconEvent(std::int32_t event) = 0;
  // Asks for the orders and positions grids' row counts (messages 4036, 4037).
  virtual void RequestGridRefresh() = 0;
  // Shows the broker views once the controller's queue gets to it (5035).
  virtual void ShowBrokerViewsLater() = 0;
};

}  // namespace controller
