/*
 * Builds a D-Bus method-call message byte by byte into buffer_. Begin writes the fixed header and
 * header fields with placeholder lengths. The body is then appended through the value and array
 * writers, and Finish patches in the body length and serial, so Begin, body writes, Finish is the
 * required order. Alignment is measured from the start of the buffer, which is also the message
 * start. String values inside variants pass through SafeText, so their invalid UTF-8 becomes
 * replacement bytes.
 */
#include "automation/dbus/dbus_wire_writer.h"

#include <cstring>

namespace automation {
namespace {

// Byte offsets in the fixed 16-byte header: four single bytes, then body length, serial and
// header-field array length, each a 32-bit value patched after writing.
constexpr std::size_t kBodyLengthOffset = 4;
constexpr std::size_t kSerialOffset = 8;
constexpr std::size_t kHeaderFieldsOffset = 12;

// Header field codes.
constexpr std::uint8_t kFieldPath = 1;
constexpr std::uint8_t kFieldInterface = 2;
constexpr std::uint8_t kFieldMember = 3;
constexpr std::uint8_t kFieldDestination = 6;
constexpr std::uint8_t kFieldSignature = 8;

// The length of the valid UTF-8 sequence (without NUL) at the start of
// `text`, 0 when it is not one.
std::size_t ValidSequence(std::string_view text) {
  // Callers pass a non-empty view. A NUL byte fails every test below and so counts as invalid.
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 != 0 && b0 < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t min = 0, cp = 0;
  // The lead byte's high bits give the sequence length, and its low bits start the code point.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past the Unicode range and surrogates. For example, the bytes
  // C0 80 build cp 0, which is below min 0x80, so they return 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

// The first pass finds the longest valid prefix; when that covers everything, the input view is
// returned and scratch is untouched. Otherwise the result lives in scratch and stays valid only
// until scratch is reused.
std::string_view DBusWireWriter::SafeText(std::string_view text, std::string& scratch) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = ValidSequence(text.substr(i));
    if (n == 0) break;
    i += n;
  }
  if (i == text.size()) return text;
  scratch.assign(text.substr(0, i));
  while (i < text.size()) {
    const std::size_t n = ValidSequence(text.substr(i));
    if (n == 0) {
      // Each invalid byte is replaced on its own and the scan resumes at the next byte, so one
      // broken multi-byte sequence can yield several replacements.
      scratch += "\xEF\xBF\xBD";
      ++i;
    } else {
      scratch.append(text.substr(i, n));
      i += n;
    }
  }
  return scratch;
}

void DBusWireWriter::Align(std::size_t alignment) {
  // Pads with zero bytes to the next multiple. Size 13 with alignment 8 gives (8 - 5) % 8 = 3
  // bytes; size 16 gives none.
  const std::size_t pad = (alignment - buffer_.size() % alignment) % alignment;
  buffer_.insert(buffer_.end(), pad, 0);
}

void DBusWireWriter::PutBytes(const void* bytes, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  buffer_.insert(buffer_.end(), p, p + n);
}

// Copies the value's in-memory bytes without aligning; callers align first.
void DBusWireWriter::PutU32(std::uint32_t value) { PutBytes(&value, sizeof value); }

void DBusWireWriter::Signature(std::string_view signature) {
  // A signature is a length byte, the characters and a NUL, with no padding, so the signature must
  // be under 256 characters.
  buffer_.push_back(static_cast<std::uint8_t>(signature.size()));
  PutBytes(signature.data(), signature.size());
  buffer_.push_back(0);
}

void DBusWireWriter::HeaderField(std::uint8_t code, char type, std::string_view value) {
  // Each header field is a struct, so it starts on an 8-byte boundary. It holds a code byte, then
  // a variant: a one-letter signature followed by the value.
  Align(8);
  buffer_.push_back(code);
  const char signature[1] = {type};
  Signature(std::string_view(signature, 1));
  if (type == 'g') {
    Signature(value);
  } else {
    String(value);
  }
}

void DBusWireWriter::Begin(std::string_view destination, std::string_view path,
                           std::string_view interface, std::string_view member,
                           std::string_view signature) {
  buffer_.clear();
  // 'l' marks little-endian data, 1 a method call, 0 no flags, then protocol version 1.
  const std::uint8_t fixed[4] = {'l', 1 /* method call */, 0, 1 /* protocol version */};
  PutBytes(fixed, sizeof fixed);
  PutU32(0);  // body length, filled in by Finish
  PutU32(0);  // serial, filled in by Finish
  PutU32(0);  // length of the header fields
  const std::size_t fields_start = buffer_.size();
  HeaderField(kFieldPath, 'o', path);
  // An empty interface, destination or signature is left out entirely; path and member are always
  // written.
  if (!interface.empty()) HeaderField(kFieldInterface, 's', interface);
  HeaderField(kFieldMember, 's', member);
  if (!destination.empty()) HeaderField(kFieldDestination, 's', destination);
  if (!signature.empty()) HeaderField(kFieldSignature, 'g', signature);
  const auto fields_length = static_cast<std::uint32_t>(buffer_.size() - fields_start);
  // The length counts only the fields, not the padding Align(8) adds next.
  std::memcpy(buffer_.data() + kHeaderFieldsOffset, &fields_length, sizeof fields_length);
  Align(8);
  // The body starts on an 8-byte boundary even when it stays empty.
  body_start_ = buffer_.size();
}

void DBusWireWriter::Finish(std::uint32_t serial) {
  const auto body_length = static_cast<std::uint32_t>(buffer_.size() - body_start_);
  std::memcpy(buffer_.data() + kBodyLengthOffset, &body_length, sizeof body_length);
  std::memcpy(buffer_.data() + kSerialOffset, &serial, sizeof serial);
}

void DBusWireWriter::Int32(std::int32_t value) {
  Align(4);
  PutBytes(&value, sizeof value);
}

void DBusWireWriter::Boolean(bool value) {
  Align(4);
  // A D-Bus boolean is a 32-bit 0 or 1.
  PutU32(value ? 1 : 0);
}

void DBusWireWriter::Double(double value) {
  Align(8);
  PutBytes(&value, sizeof value);
}

void DBusWireWriter::String(std::string_view value) {
  Align(4);
  // The length excludes the terminating NUL written after the bytes.
  PutU32(static_cast<std::uint32_t>(value.size()));
  PutBytes(value.data(), value.size());
  buffer_.push_back(0);
}

DBusWireWriter::ArrayMark DBusWireWriter::BeginArray(std::size_t element_alignment) {
  Align(4);
  const std::size_t length_at = buffer_.size();
  PutU32(0);                 // the length in bytes, filled in by EndArray
  // Padding before the first element is not counted, because EndArray measures from elements_at.
  // For an empty double array begun at size 16, the length sits at 16 to 20, 4 pad bytes follow,
  // elements_at is 24, and the length stays 0.
  Align(element_alignment);  // present even when the array stays empty
  return ArrayMark{length_at, buffer_.size()};
}

void DBusWireWriter::EndArray(ArrayMark mark) {
  const auto length = static_cast<std::uint32_t>(buffer_.size() - mark.elements_at);
  std::memcpy(buffer_.data() + mark.length_at, &length, sizeof length);
}

template <class T>
void DBusWireWriter::FixedArray(const std::vector<T>& values) {
  // sizeof(T) doubles as the alignment: 4 for int32 and 8 for double, matching their D-Bus
  // alignment.
  const ArrayMark mark = BeginArray(sizeof(T));
  PutBytes(values.data(), values.size() * sizeof(T));
  EndArray(mark);
}

void DBusWireWriter::Variant(const com::Variant& value) {
  using com::VarType;
  switch (value.type()) {
    // Empty and missing values go out as an empty array of variants, since a variant must hold
    // some value.
    case VarType::kEmpty:
    case VarType::kMissing:
      Signature("av");
      break;
    case VarType::kInt32:
      Signature("i");
      break;
    case VarType::kDouble:
      Signature("d");
      break;
    case VarType::kBool:
      Signature("b");
      break;
    case VarType::kString:
      Signature("s");
      break;
    case VarType::kInt32Array:
      Signature("ai");
      break;
    case VarType::kDoubleArray:
      Signature("ad");
      break;
    case VarType::kStringArray:
      Signature("as");
      break;
    case VarType::kVariantArray:
      Signature("av");
      break;
    case VarType::kInt32Matrix:
      Signature("aai");
      break;
    case VarType::kDoubleMatrix:
      Signature("aad");
      break;
    case VarType::kStringMatrix:
      Signature("aas");
      break;
    case VarType::kVariantMatrix:
      Signature("aav");
      break;
  }
  VariantBody(value);
}

void DBusWireWriter::VariantBody(const com::Variant& value) {
  using com::VarType;
  switch (value.type()) {
    case VarType::kEmpty:
    case VarType::kMissing:
      EndArray(BeginArray(1));
      return;
    case VarType::kInt32:
      Int32(*value.TryGet<std::int32_t>());
      return;
    case VarType::kDouble:
      Double(*value.TryGet<double>());
      return;
    case VarType::kBool:
      Boolean(*value.TryGet<bool>());
      return;
    case VarType::kString:
      String(SafeText(*value.TryGet<std::string>(), scratch_));
      return;
    case VarType::kInt32Array:
      FixedArray(*value.TryGet<std::vector<std::int32_t>>());
      return;
    case VarType::kDoubleArray:
      FixedArray(*value.TryGet<std::vector<double>>());
      return;
    case VarType::kStringArray: {
      const ArrayMark mark = BeginArray(4);
      for (const std::string& s : *value.TryGet<std::vector<std::string>>()) {
        String(SafeText(s, scratch_));
      }
      EndArray(mark);
      return;
    }
    case VarType::kVariantArray: {
      // Variants align to 1, so elements follow the length with no padding.
      const ArrayMark mark = BeginArray(1);
      for (const com::Variant& v : *value.TryGet<std::vector<com::Variant>>()) Variant(v);
      EndArray(mark);
      return;
    }
    case VarType::kInt32Matrix:
    case VarType::kDoubleMatrix:
    case VarType::kStringMatrix:
    case VarType::kVariantMatrix:
      Matrix(value);
      return;
  }
}

void DBusWireWriter::Matrix(const com::Variant& value) {
  // Shared writer for the matrix types: an outer array of rows, each row an inner array aligned
  // for its cell type. The outer alignment is 4 because each element is itself an array starting
  // with a 32-bit length.
  auto rows = [&](const auto& m, auto write_cell, std::size_t alignment) {
    const ArrayMark outer = BeginArray(4);
    for (int r = 0; r < m.rows(); ++r) {
      const ArrayMark inner = BeginArray(alignment);
      for (int c = 0; c < m.columns(); ++c) write_cell(m.at(r, c));
      EndArray(inner);
    }
    EndArray(outer);
  };
  if (const auto* m = value.TryGet<com::Matrix<double>>()) {
    // Rows are stored one after another: each goes out as one copy.
    const ArrayMark outer = BeginArray(4);
    const std::size_t columns = static_cast<std::size_t>(m->columns());
    for (int r = 0; r < m->rows(); ++r) {
      const ArrayMark inner = BeginArray(8);
      // Row r starts at cell r * columns; with 3 columns, row 2 starts at cell 6 and copies 24
      // bytes.
      PutBytes(m->cells().data() + static_cast<std::size_t>(r) * columns, columns * sizeof(double));
      EndArray(inner);
    }
    EndArray(outer);
  } else if (const auto* mi = value.TryGet<com::Matrix<std::int32_t>>()) {
    rows(
        *mi, [&](std::int32_t v) { Int32(v); }, 4);
  } else if (const auto* ms = value.TryGet<com::Matrix<std::string>>()) {
    rows(
        *ms, [&](const std::string& v) { String(SafeText(v, scratch_)); }, 4);
  } else if (const auto* mv = value.TryGet<com::Matrix<com::Variant>>()) {
    // Variant cells use alignment 1, as in kVariantArray.
    rows(
        *mv, [&](const com::Variant& v) { Variant(v); }, 1);
  }
}

}  // namespace automation
