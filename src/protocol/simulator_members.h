// The members of the simulated brokerage's control interface
// (VXOrderServerMB.Simulator): name, in and out signatures and argument
// names. The server's adaptor checks calls against it and generates the
// introspection from it; the sample host builds its calls from it.
//
// Constants only; any thread.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

struct SimulatorMember {
  const char* name;
  const char* in;         // D-Bus signature of the arguments
  const char* out;        // D-Bus signature of the result; empty: none
  const char* arg_names;  // the arguments' names, comma-separated
};

inline constexpr SimulatorMember kSimulatorMembers[] = {
    {"SetServerUp", "ib", "", "server,up"},
    {"CutInternet", "", "", ""},
    {"RestoreInternet", "", "", ""},
    {"InternetConnected", "", "b", ""},
    {"RaiseCriticalShutdown", "", "", ""},
    {"PlaceExternalOrder", "ssiiiddis", "s",
     "account,symbol,side,quantity,orderType,price,stopPrice,timeInForce,route"},
    {"ReplaceOrder", "sid", "b", "orderNumber,quantity,price"},
    {"FillOrder", "sid", "b", "orderNumber,quantity,price"},
    {"RejectOrder", "ss", "b", "orderNumber,reason"},
    {"CloseSession", "", "", ""},
    {"SetPrices", "sdddii", "b", "symbol,bid,ask,last,bidSize,askSize"},
    {"SetUpdateRate", "sd", "b", "symbol,perSecond"},
    {"SetDefaultAccount", "s", "b", "account"},
    {"SetHistoryTicksPerDay", "i", "b", "ticks"},
    {"WorkingOrders", "", "a(sssiid)", ""},
    {"Positions", "", "a(ssid)", ""},
};

// The member named `name` (exact), or null.
const SimulatorMember* FindSimulatorMember(std::string_view name);

// Introspection XML of the control object's interface.
std::string SimulatorIntrospection();

}  // namespace protocol
