// The host's field codes: the 32-bit labels of the values in a quote, depth or
// history record. A record carries only the codes it has values for, in the
// order its producer chose. Constants only; any thread.
#pragma once

#include <cstdint>

namespace hostfeed {

inline constexpr std::int32_t kFieldTime = 0;  // time stamp of the data, UTC
inline constexpr std::int32_t kFieldPrice1 = 1;
inline constexpr std::int32_t kFieldPrice2 = 2;
inline constexpr std::int32_t kFieldPrice3 = 3;
inline constexpr std::int32_t kFieldLast = 4;  // last trade; a bar's fourth price
inline constexpr std::int32_t kFieldPrice5 = 5;
inline constexpr std::int32_t kFieldVolume = 6;
inline constexpr std::int32_t kFieldZero = 8;  // always 0 (daily bars)
inline constexpr std::int32_t kFieldBid = 11;
inline constexpr std::int32_t kFieldAsk = 12;
inline constexpr std::int32_t kFieldBidSize = 13;
inline constexpr std::int32_t kFieldAskSize = 14;
inline constexpr std::int32_t kFieldTradePrice = 15;
inline constexpr std::int32_t kFieldTradeSize = 16;
inline constexpr std::int32_t kFieldFlag = 17;  // 1 in symbol information; -1 in the marker
inline constexpr std::int32_t kFieldTimeAndSales = 18;
inline constexpr std::int32_t kFieldDescription = 19;  // text
inline constexpr std::int32_t kFieldClassFuture = 20;
inline constexpr std::int32_t kFieldClassStock = 21;
inline constexpr std::int32_t kFieldClassIndex = 22;
inline constexpr std::int32_t kFieldClassStockOption = 23;
inline constexpr std::int32_t kFieldClassEmpty = 24;
inline constexpr std::int32_t kFieldTickKind = 28;
inline constexpr std::int32_t kFieldInstrumentFactor = 40;
inline constexpr std::int32_t kFieldMarketMaker = 41;  // text
inline constexpr std::int32_t kFieldDepthFlag = 42;
inline constexpr std::int32_t kFieldTickSize = 43;
inline constexpr std::int32_t kFieldClassForex = 44;

// The symbol of the marker record every streaming start sends, with code
// kFieldFlag = -1.
inline constexpr const char* kStreamMarkerSymbol = "##MBT##";

}  // namespace hostfeed
