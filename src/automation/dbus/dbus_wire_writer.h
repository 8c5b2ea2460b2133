// DBusWireWriter: writes one D-Bus method call in the bus's wire format
// (little-endian) straight into a byte buffer that it keeps between calls,
// so a sender that writes the same kinds of message again and again
// allocates nothing once the buffer has grown to its working size.
//
// Usage: Begin(destination, path, interface, member, signature), then the
// body values in the order of the signature (Int32, Double, String, Variant,
// or containers through BeginArray/EndArray and BeginStruct), then Finish
// with the message's serial. The writer does not check the values against
// the signature: the caller writes what it declared. Strings must be valid
// UTF-8 without NUL characters (SafeText makes them so).
//
// Automation values go out as the host expects them: a variant holding the
// value's own type (`i`, `d`, `b`, `s`, `ai`, `ad`, `as`, `av`), a 2-D array
// as an array of rows (`aai`, `aad`, `aas`, `aav`), and an empty or missing
// value as an empty `av`.
//
// Not synchronised: one writer per sending thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/variant.h"

namespace automation {

class DBusWireWriter {
 public:
  // Starts a method call. REQUIRES: non-empty path and member; every text
  // valid for its place in the header.
  void Begin(std::string_view destination, std::string_view path, std::string_view interface,
             std::string_view member, std::string_view signature);
  // Ends the body and fills in its length and `serial` (non-zero).
  void Finish(std::uint32_t serial);
  // The whole message, valid until the next Begin.
  const char* data() const { return reinterpret_cast<const char*>(buffer_.data()); }
  std::size_t size() const { return buffer_.size(); }
  // Where the body starts in data().
  std::size_t body_offset() const { return body_start_; }

  void Int32(std::int32_t value);
  void Boolean(bool value);
  void Double(double value);
  // REQUIRES: valid UTF-8 without NUL (see SafeText).
  void String(std::string_view value);
  // An automation value as a `v`.
  void Variant(const com::Variant& value);

  // An array of elements aligned to `element_alignment` (1, 4 or 8);
  // returns the mark EndArray needs.
  struct ArrayMark {
    std::size_t length_at;
    std::size_t elements_at;
  };
  ArrayMark BeginArray(std::size_t element_alignment);
  void EndArray(ArrayMark mark);
  void BeginStruct() { Align(8); }

  // `text` when it is valid UTF-8 without NUL; otherwise a copy in `scratch`
  // with each invalid byte (and NUL) replaced by U+FFFD.
  static std::string_view SafeText(std::string_view text, std::string& scratch);

 private:
  void Align(std::size_t alignment);
  void PutU32(std::uint32_t value);
  void PutBytes(const void* bytes, std::size_t n);
  void Signature(std::string_view signature);
  void HeaderField(std::uint8_t code, char type, std::string_view value);
  template <class T>
  void FixedArray(const std::vector<T>& values);
  void VariantBody(const com::Variant& value);
  void Matrix(const com::Variant& value);

  std::vector<std::uint8_t> buffer_;
  std::string scratch_;
  std::size_t body_start_ = 0;
};

}  // namespace automation
