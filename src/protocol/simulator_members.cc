/*
 * Looks up simulator members by exact name and generates the simulator interface's introspection
 * XML from kSimulatorMembers. For each member, TakeType splits the in signature into complete
 * types, and each type is paired in order with the next comma-separated name in arg_names. A
 * nonempty out signature becomes a single argument named result.
 */
#include "protocol/simulator_members.h"

#include "protocol/bus_names.h"

namespace protocol {

const SimulatorMember* FindSimulatorMember(std::string_view name) {
  for (const SimulatorMember& member : kSimulatorMembers) {
    if (name == member.name) return &member;
  }
  return nullptr;
}

namespace {

// One complete type of a signature, from `at`; advances past it.
std::string TakeType(std::string_view signature, std::size_t& at) {
  const std::size_t start = at;
  while (at < signature.size() && signature[at] == 'a') ++at;  // arrays of what follows
  if (at < signature.size() && (signature[at] == '(' || signature[at] == '{')) {
    int depth = 0;
    // Depth counting consumes a struct or dictionary entry up to its matching closer, so "((ii)s)"
    // is taken whole; a signature that ends early stops at its end.
    do {
      const char c = signature[at++];
      if (c == '(' || c == '{') ++depth;
      if (c == ')' || c == '}') --depth;
    } while (depth > 0 && at < signature.size());
  } else if (at < signature.size()) {
    ++at;
  }
  return std::string(signature.substr(start, at - start));
}

}  // namespace

std::string SimulatorIntrospection() {
  std::string xml = "  <interface name=\"" + std::string(kSimulatorInterface) + "\">\n";
  for (const SimulatorMember& m : kSimulatorMembers) {
    xml += "    <method name=\"" + std::string(m.name) + "\">\n";
    const std::string_view in = m.in;
    std::string_view names = m.arg_names;
    for (std::size_t at = 0; at < in.size();) {
      const std::string type = TakeType(in, at);
      const std::size_t comma = names.find(',');
      const std::string_view name = names.substr(0, comma);
      // Once the names run out, the remaining arguments get empty names, because substr on an
      // empty view yields an empty view.
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
      xml += "      <arg name=\"" + std::string(name) + "\" type=\"" + type +
             "\" direction=\"in\"/>\n";
    }
    // m.out is a C string, and an empty one means the member answers nothing.
    if (*m.out) {
      xml += "      <arg name=\"result\" type=\"" + std::string(m.out) + "\" direction=\"out\"/>\n";
    }
    xml += "    </method>\n";
  }
  xml += "  </interface>\n";
  return xml;
}

}  // namespace protocol
