/*
 * Keeps members in a list searched by a case-insensitive linear scan. Add replaces the member of
 * an existing name, whatever its case, instead of adding a duplicate. Invoke throws
 * DISP_E_UNKNOWNNAME for unknown names. RequireArgCount throws DISP_E_BADPARAMCOUNT when the count
 * lies outside min to max inclusive.
 */
#include "com/dispatch.h"

#include "base/ascii.h"

namespace com {

void DispatchTable::Add(std::string name, Member member) {
  for (auto& entry : members_) {
    if (base::EqualsNoCase(entry.name, name)) {
      entry.member = std::move(member);
      return;
    }
  }
  members_.push_back(Entry{std::move(name), std::move(member)});
}

Variant DispatchTable::Invoke(std::string_view name, std::vector<Variant>& args) {
  for (auto& entry : members_) {
    if (base::EqualsNoCase(entry.name, name)) return entry.member(args);
  }
  throw ComError(DISP_E_UNKNOWNNAME, "Unknown name: " + std::string(name));
}

void RequireArgCount(std::string_view member, const std::vector<Variant>& args, std::size_t min,
                     std::size_t max) {
  if (args.size() < min || args.size() > max) {
    throw ComError(DISP_E_BADPARAMCOUNT, std::string(member) + ": wrong number of arguments (" +
                                             std::to_string(args.size()) + ")");
  }
}

}  // namespace com
