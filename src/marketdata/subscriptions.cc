/*
 * Keeps the stream's symbol table and the broker's subscriptions in step. Add and Delete change a
 * record's SubscriptionFlags and AdvisedFlags under SymbolLock and queue jobs, then call the
 * broker only after the lock is released. ResubscribeAll, ResendAll and UnadviseAll copy each
 * symbol with its flags while locked, then advise or unadvise from that copy. AdvisedFlags only
 * grows while a symbol stays in the table, so the unadvise on removal names every flag it was
 * advised with.
 */
#include "marketdata/subscriptions.h"

#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/swallowed_failure.h"
#include "com/com_error.h"

namespace marketdata {

// A ComError from the text conversion counts as no text; upper-casing makes "ibm" and "IBM" one
// record.
std::optional<std::string> Subscriptions::SymbolText(const com::Variant& symbol) {
  std::string text;
  try {
    text = symbol.ToText();
  } catch (const com::ComError&) {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return base::UpperAscii(text);
}

void Subscriptions::Add(const com::Variant& symbol, std::int32_t flags) {
  if (!parts_.Initialized()) return;
  const std::optional<std::string> name = SymbolText(symbol);
  if (!name) return;
  // A new symbol is advised with just the requested flags, a known one with its merged flags:
  // record 2 plus request 5 advises 7.
  std::int32_t advise = flags;
  try {
    base::MutexLock lock(table_.SymbolLock);
    if (TVXOrderServerRealTime* r = table_.FindRecord(*name)) {
      r->SubscriptionFlags |= flags;
      advise = r->SubscriptionFlags;
      r->AdvisedFlags |= advise;
      const runtime::TDateTime now = parts_.NowUtc();
      // A repeat add sends the stored information and a forced quote job at once, without waiting
      // for the broker's next update.
      parts_.jobs.QueueQuoteRecord(*r, parts_.builder.BuildInfoJob(*r, now));
      parts_.jobs.QueueSnapshot(*r, parts_.builder.BuildQuoteJob(*r, /*force=*/true, now),
                                /*forced=*/true);
    } else {
      TVXOrderServerRealTime& added = table_.AddRecord(*name, flags);
      added.AdvisedFlags = flags;
    }
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: add a symbol");
  }
  // Runs after the lock is released and even when the table update threw; the advise below goes
  // ahead likewise.
  parts_.jobs.ReportChanges(parts_.context);
  Advise(*name, advise);
}

void Subscriptions::Delete(const com::Variant& symbol, std::int32_t flags) {
  if (!parts_.Initialized()) return;
  const std::optional<std::string> name = SymbolText(symbol);
  if (!name) return;
  std::int32_t unadvise = 0;
  try {
    base::MutexLock lock(table_.SymbolLock);
    TVXOrderServerRealTime* r = table_.FindRecord(*name);
    if (r == nullptr) return;
    // Bits come off only when every requested bit is set: flags 7 deleted with 5 leave 2, while
    // flags 2 deleted with 5 stay 2, since 2 & 5 is 0.
    if ((r->SubscriptionFlags & flags) == flags) r->SubscriptionFlags -= flags;
    if (r->SubscriptionFlags == 0) {
      // Adding the requested flags makes the unadvise name them even when AdvisedFlags lacks them.
      unadvise = r->AdvisedFlags | flags;
      table_.RemoveSymbol(*name);
    }
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: delete a symbol");
  }
  if (unadvise != 0) Unadvise(*name, unadvise);
}

void Subscriptions::ResubscribeAll() {
  if (!parts_.Initialized() || !parts_.streaming.Active) return;
  std::vector<std::pair<std::string, std::int32_t>> symbols;
  {
    base::MutexLock lock(table_.SymbolLock);
    for (const std::string& symbol : table_.CopySymbols()) {
      TVXOrderServerRealTime* r = table_.FindRecord(symbol);
      // Widening AdvisedFlags keeps it covering everything now advised, which the unadvise on
      // removal relies on.
      r->AdvisedFlags |= r->SubscriptionFlags;
      symbols.emplace_back(symbol, r->SubscriptionFlags);
    }
  }
  for (const auto& [symbol, flags] : symbols) Advise(symbol, flags);
}

void Subscriptions::ResendAll() {
  if (!parts_.Initialized() || !parts_.streaming.Active) return;
  std::vector<std::pair<std::string, std::int32_t>> symbols;
  try {
    base::MutexLock lock(table_.SymbolLock);
    const runtime::TDateTime now = parts_.NowUtc();
    for (const std::string& symbol : table_.CopySymbols()) {
      TVXOrderServerRealTime* r = table_.FindRecord(symbol);
      symbols.emplace_back(symbol, r->SubscriptionFlags);
      if (r->NeedsInfo) continue;  // nothing came yet: the first quote sends both
      parts_.jobs.QueueQuoteRecord(*r, parts_.builder.BuildInfoJob(*r, now));
      parts_.jobs.QueueSnapshot(*r, parts_.builder.BuildQuoteJob(*r, /*force=*/true, now),
                                /*forced=*/true);
    }
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: send the streamed symbols again");
  }
  parts_.jobs.ReportChanges(parts_.context);
  for (const auto& [symbol, flags] : symbols) Advise(symbol, flags);
}

void Subscriptions::RefreshDepth(const std::string& symbol) {
  std::int32_t flags = 0;
  {
    base::MutexLock lock(table_.SymbolLock);
    TVXOrderServerRealTime* r = table_.FindRecord(symbol);
    if (r == nullptr) return;
    // Cleared even when the symbol is no longer streamed for depth, in which case no broker call
    // follows.
    r->DepthBehind = false;
    flags = r->SubscriptionFlags;
  }
  if ((flags & kSubscribeDepth) == 0) return;
  Unadvise(symbol, kSubscribeDepth);
  Advise(symbol, flags);
}

void Subscriptions::UnadviseAll() {
  std::vector<std::pair<std::string, std::int32_t>> symbols;
  {
    base::MutexLock lock(table_.SymbolLock);
    for (const std::string& symbol : table_.CopySymbols()) {
      // Unadvises with AdvisedFlags rather than SubscriptionFlags and leaves the table unchanged.
      symbols.emplace_back(symbol, table_.FindRecord(symbol)->AdvisedFlags);
    }
  }
  for (const auto& [symbol, flags] : symbols) Unadvise(symbol, flags);
}

void Subscriptions::Advise(const std::string& symbol, std::int32_t flags) {
  try {
    // Nothing is called when the broker has no quote service; an exception is recorded and
    // dropped, so callers go on as if the advise succeeded.
    if (auto quotes = parts_.context.broker().Quotes) quotes->AdviseSymbol(&sink_, symbol, flags);
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: AdviseSymbol");
  }
}

void Subscriptions::Unadvise(const std::string& symbol, std::int32_t flags) {
  try {
    if (auto quotes = parts_.context.broker().Quotes) {
      quotes->UnadviseSymbol(&sink_, symbol, flags);
    }
  } catch (...) {
    base::RecordSwallowedFailure("quote stream: UnadviseSymbol");
  }
}

}  // namespace marketdata
