/*
 * Reports a connection when a default route exists.
 */
#include "session/internet_state.h"

#include "timeutil/reference_time.h"

namespace session {

bool RouteInternetState::IsInternetConnected() { return timeutil::DefaultRouteExists(); }

}  // namespace session
