/*
 * Computes a member's in and out bus signatures by concatenating, in argument order, the types of
 * the arguments with the matching direction; a member without such arguments yields an empty
 * string.
 */
#include "protocol/order_server_members.h"

namespace protocol {
namespace {

std::string Signature(std::span<const ArgSpec> args, Direction direction) {
  std::string signature;
  for (const ArgSpec& arg : args) {
    if (arg.direction == direction) signature += arg.type;
  }
  return signature;
}

}  // namespace

std::string MemberSpec::InSignature() const { return Signature(args(), Direction::kIn); }
std::string MemberSpec::OutSignature() const { return Signature(args(), Direction::kOut); }

}  // namespace protocol
