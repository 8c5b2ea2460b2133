/*
 * Builds each argument type's zero value and, from it, a member's frame: one slot per declared
 * argument, in declaration order, in and out alike.
 */
#include "protocol/arg_frame.h"

#include <stdexcept>
#include <string>

namespace protocol {

ArgValue ZeroValue(std::string_view type) {
  // A type longer than one letter maps to NUL and so reaches the throw.
  switch (type.size() == 1 ? type[0] : '\0') {
    case 'i':
      return std::int32_t{0};
    case 'd':
      return 0.0;
    case 'b':
      return false;
    case 'v':
      return com::Variant();
  }
  throw std::invalid_argument("no argument type '" + std::string(type) + "'");
}

ArgFrame::ArgFrame(const MemberSpec& member) : member_(&member) {
  values_.reserve(member.args().size());
  for (const ArgSpec& arg : member.args()) values_.push_back(ZeroValue(arg.type));
}

}  // namespace protocol
