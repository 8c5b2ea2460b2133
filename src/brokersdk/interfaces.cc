// Out-of-line destructors anchor each interface's vtable in this library.
#include "brokersdk/com_mgr.h"

namespace brokersdk {

// Defines the defaulted virtual destructors that the broker SDK's order, quote, history and
// connection-manager headers declare, so deleting an implementation through an interface pointer
// runs its own destructor.
IMbtAccount::~IMbtAccount() = default;
IMbtCollection::~IMbtCollection() = default;
IMbtOpenOrder::~IMbtOpenOrder() = default;
IMbtOrderHistory::~IMbtOrderHistory() = default;
IMbtPosition::~IMbtPosition() = default;
IMbtOrderClientEvents::~IMbtOrderClientEvents() = default;
IMbtOrderClient::~IMbtOrderClient() = default;
QuoteSink::~QuoteSink() = default;
IMbtQuotes::~IMbtQuotes() = default;
// Empty like the rest; a result's records are freed by ReleaseResult, not here.
HistoryResult::~HistoryResult() = default;
IMbtHistMgrEvents::~IMbtHistMgrEvents() = default;
IMbtHistMgr::~IMbtHistMgr() = default;
IMbtComMgrEvents::~IMbtComMgrEvents() = default;
IMbtComMgr::~IMbtComMgr() = default;

}  // namespace brokersdk
