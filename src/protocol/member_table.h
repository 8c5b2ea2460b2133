// The form every bus interface of the program is described in: a constant
// table of members, each with its name, its kind and its arguments, each
// argument with its name, its bus type and its direction. The interfaces are
// the tables beside this file (order_server_members.h, simulator_members.h,
// host_callback_members.h); whatever needs an interface's shape reads it from
// its table: the adaptors' checks and dispatch, the introspection XML, the
// callers and the sample host. The helpers at the end find members by name
// and let a table of bindings check at compile time that each binds a
// member to an operation with the member's arguments, and binds every member
// once.
//
// An argument's type is one complete bus type ("v", "i", "s", "a(svv)"). In
// arguments come in the order of the call; out arguments follow in their
// order, the result last. A property is read-only and has exactly one out
// argument, its value.
//
// Constant data, usable in constant expressions; any thread. In a constant
// expression every check below that throws is a compile error.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string_view>

namespace protocol {

enum class Direction { kIn, kOut };

// What a member is to its callers. The server's objects have methods and
// properties. The host's callback component has methods of two kinds: a
// notice is called by name and its reply is not waited for; a delivery
// carries market data and its reply is waited for.
enum class MemberKind { kMethod, kProperty, kNotice, kDelivery };

// The length of the one complete type at `at` in `signature`, 0 when none
// starts there.
constexpr std::size_t CompleteTypeLength(std::string_view signature, std::size_t at = 0) {
  constexpr std::string_view kBasic = "ybnqiuxtdsogh";
  if (at >= signature.size()) return 0;
  const char c = signature[at];
  if (kBasic.find(c) != std::string_view::npos || c == 'v') return 1;
  if (c == 'a') {
    if (at + 1 < signature.size() && signature[at + 1] == '{') {
      // A dictionary entry: a basic key and one complete value type.
      if (at + 2 >= signature.size() || kBasic.find(signature[at + 2]) == std::string_view::npos) {
        return 0;
      }
      const std::size_t value = CompleteTypeLength(signature, at + 3);
      const std::size_t end = at + 3 + value;
      return value > 0 && end < signature.size() && signature[end] == '}' ? end + 1 - at : 0;
    }
    const std::size_t element = CompleteTypeLength(signature, at + 1);
    return element > 0 ? element + 1 : 0;
  }
  if (c == '(') {
    std::size_t end = at + 1;
    while (end < signature.size() && signature[end] != ')') {
      const std::size_t field = CompleteTypeLength(signature, end);
      if (field == 0) return 0;
      end += field;
    }
    return end < signature.size() && end > at + 1 ? end + 1 - at : 0;  // no empty struct
  }
  return 0;
}

// True when `type` is exactly one complete type.
constexpr bool IsCompleteType(std::string_view type) {
  return !type.empty() && CompleteTypeLength(type) == type.size();
}

struct ArgSpec {
  std::string_view name;
  std::string_view type;  // one complete type
  Direction direction;

  constexpr bool out() const { return direction == Direction::kOut; }
};

constexpr ArgSpec In(std::string_view name, std::string_view type) {
  return {name, type, Direction::kIn};
}
constexpr ArgSpec Out(std::string_view name, std::string_view type) {
  return {name, type, Direction::kOut};
}

// A type of one letter, In("Status", 'i'): the letter as a type.
constexpr std::string_view LetterType(char letter) {
  constexpr std::string_view kLetters = "ybnqiuxtdsoghv";
  const std::size_t at = kLetters.find(letter);
  if (at == std::string_view::npos) throw std::invalid_argument("no type of this letter");
  return kLetters.substr(at, 1);
}
constexpr ArgSpec In(std::string_view name, char type) { return In(name, LetterType(type)); }
constexpr ArgSpec Out(std::string_view name, char type) { return Out(name, LetterType(type)); }

// The arguments of a member that takes `count` records of the same
// arguments, one record after the other (DeliverQuotes10: ten quote
// records). With more than one record, each argument's name on the bus ends
// with the number of its record, from 1 ("Symbol1" ... "Values10").
struct Records {
  std::size_t count;
  std::span<const ArgSpec> record;
};

class MemberSpec {
 public:
  // Room for the longest member's arguments (DeliverHistory10 has 50) and
  // for its in and out signatures together.
  static constexpr std::size_t kMaxArgs = 50;
  static constexpr std::size_t kMaxSignature = 128;

  // A member with a dispatch id (IOrderServer's members have one).
  constexpr MemberSpec(std::string_view name, int dispid, MemberKind kind,
                       std::initializer_list<ArgSpec> args)
      : name_(name), dispid_(dispid), kind_(kind) {
    for (const ArgSpec& arg : args) Add(arg);
    Finish();
  }
  // A member without one.
  constexpr MemberSpec(std::string_view name, MemberKind kind, std::initializer_list<ArgSpec> args)
      : MemberSpec(name, 0, kind, args) {}
  // A member whose arguments are `records.count` records.
  constexpr MemberSpec(std::string_view name, MemberKind kind, Records records)
      : name_(name), dispid_(0), kind_(kind), records_(records.count) {
    if (records.count == 0 || records.record.empty()) {
      throw std::invalid_argument("a member of records has at least one record of arguments");
    }
    for (std::size_t r = 0; r < records.count; ++r) {
      for (const ArgSpec& arg : records.record) Add(arg);
    }
    Finish();
  }

  constexpr std::string_view name() const { return name_; }
  // 0: none.
  constexpr int dispid() const { return dispid_; }
  constexpr MemberKind kind() const { return kind_; }
  constexpr bool is_property() const { return kind_ == MemberKind::kProperty; }
  constexpr std::span<const ArgSpec> args() const { return {args_.data(), arg_count_}; }
  // How many records of the same arguments the member takes (1 unless it
  // was declared with Records), and how many arguments each has.
  constexpr std::size_t records() const { return records_; }
  constexpr std::size_t record_size() const { return arg_count_ / records_; }

  // True when every argument's type is one letter among `letters`.
  constexpr bool TypesAmong(std::string_view letters) const {
    for (const ArgSpec& arg : args()) {
      if (arg.type.size() != 1 || letters.find(arg.type[0]) == std::string_view::npos) return false;
    }
    return true;
  }

  // The bus signatures of the in and of the out arguments ("vvivii...").
  constexpr std::string_view InSignature() const { return {signatures_.data(), in_size_}; }
  constexpr std::string_view OutSignature() const {
    return {signatures_.data() + in_size_, out_size_};
  }

 private:
  constexpr void Add(const ArgSpec& arg) {
    if (arg_count_ == kMaxArgs) throw std::length_error("more arguments than kMaxArgs");
    if (!IsCompleteType(arg.type)) {
      throw std::invalid_argument("an argument's type is one complete type");
    }
    args_[arg_count_++] = arg;
  }

  constexpr void Finish() {
    if (kind_ == MemberKind::kProperty && (arg_count_ != 1 || !args_[0].out())) {
      throw std::invalid_argument("a property has exactly one out argument");
    }
    for (const Direction direction : {Direction::kIn, Direction::kOut}) {
      for (const ArgSpec& arg : args()) {
        if (arg.direction != direction) continue;
        if (direction == Direction::kOut &&
            (kind_ == MemberKind::kNotice || kind_ == MemberKind::kDelivery)) {
          throw std::invalid_argument("a notice or a delivery has in arguments only");
        }
        if (in_size_ + out_size_ + arg.type.size() > kMaxSignature) {
          throw std::length_error("signatures longer than kMaxSignature");
        }
        std::copy(arg.type.begin(), arg.type.end(),
                  signatures_.begin() + static_cast<std::ptrdiff_t>(in_size_ + out_size_));
        (direction == Direction::kIn ? in_size_ : out_size_) += arg.type.size();
      }
    }
  }

  std::string_view name_;
  int dispid_;
  MemberKind kind_;
  std::size_t records_ = 1;
  std::array<ArgSpec, kMaxArgs> args_{};
  std::size_t arg_count_ = 0;
  // The in signature, then the out signature.
  std::array<char, kMaxSignature> signatures_{};
  std::size_t in_size_ = 0;
  std::size_t out_size_ = 0;
};

// The position in `table` of the member named `name` (exact case, as on the
// bus), or table.size() when there is none.
constexpr std::size_t MemberIndex(std::span<const MemberSpec> table, std::string_view name) {
  std::size_t i = 0;
  while (i < table.size() && table[i].name() != name) ++i;
  return i;
}

// The member named `name`, or nullptr.
constexpr const MemberSpec* FindMember(std::span<const MemberSpec> table, std::string_view name) {
  const std::size_t i = MemberIndex(table, name);
  return i < table.size() ? &table[i] : nullptr;
}

// The member named `name`; throws std::out_of_range when there is none.
constexpr const MemberSpec& MemberNamed(std::span<const MemberSpec> table, std::string_view name) {
  const std::size_t i = MemberIndex(table, name);
  if (i == table.size()) throw std::out_of_range("the interface declares no member of this name");
  return table[i];
}

// The position of the (first) argument named `name` among the member's
// arguments; throws std::out_of_range when there is none.
constexpr std::size_t ArgIndex(const MemberSpec& member, std::string_view name) {
  const auto args = member.args();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].name == name) return i;
  }
  throw std::out_of_range("the member declares no argument of this name");
}

// True when every argument of every member of `table` has a type of one
// letter among `letters`.
constexpr bool UsesOnlyTypes(std::span<const MemberSpec> table, std::string_view letters) {
  return std::all_of(table.begin(), table.end(),
                     [&](const MemberSpec& member) { return member.TypesAmong(letters); });
}

// A member's name as a template argument: Bind<"NewOrder", ...>().
template <std::size_t N>
struct MemberName {
  constexpr MemberName(const char (&name)[N]) { std::copy_n(name, N, text); }  // NOLINT
  constexpr std::string_view view() const { return {text, N - 1}; }
  char text[N];
};

// True when `actual` has the types and directions of `declared`, in order
// (names aside).
constexpr bool SameArguments(std::span<const ArgSpec> declared, std::span<const ArgSpec> actual) {
  if (declared.size() != actual.size()) return false;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (declared[i].type != actual[i].type || declared[i].direction != actual[i].direction) {
      return false;
    }
  }
  return true;
}

// True when `declared` is `params` followed by `results`, in types and
// directions: what a binding's operation takes and answers.
constexpr bool SameArguments(std::span<const ArgSpec> declared, std::span<const ArgSpec> params,
                             std::span<const ArgSpec> results) {
  return declared.size() == params.size() + results.size() &&
         SameArguments(declared.first(params.size()), params) &&
         SameArguments(declared.subspan(params.size()), results);
}

// The position of the member `Name` in `kTable`, for a binding whose
// `Operation` (with a constexpr Matches of the declared arguments) runs it:
// it does not compile unless the table has such a member and the operation
// has the member's arguments.
template <const auto& kTable, MemberName Name, class Operation>
constexpr std::size_t BoundIndex() {
  constexpr std::size_t index = MemberIndex(kTable, Name.view());
  static_assert(index < std::size(kTable), "the interface declares no member of this name");
  static_assert(Operation::Matches(kTable[index].args()),
                "the operation's parameters differ from the member's declared arguments");
  return index;
}

// True when `bindings` bind each of a table's `member_count` members exactly
// once. A binding names its member by `index`, its position in the table:
// positions rather than addresses, because compilers that instrument
// pointers (sanitizer builds) do not compare addresses in constant
// expressions.
template <class Binding, std::size_t N>
constexpr bool EachMemberBoundOnce(std::size_t member_count, const Binding (&bindings)[N]) {
  for (std::size_t member = 0; member < member_count; ++member) {
    int bound = 0;
    for (const Binding& binding : bindings) bound += binding.index == member ? 1 : 0;
    if (bound != 1) return false;
  }
  return true;
}

}  // namespace protocol
