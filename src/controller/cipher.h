// The protection of the stored broker password.
//
// TasCipher encrypts a byte string of any length into one of the same length
// (no padding): Twofish in cipher block chaining over the whole 16-byte blocks,
// and the remaining tail XORed with the encryption of the last chaining value.
// The key is the SHA-1 digest of a pass phrase; the initial vector is the
// encryption of a block of 0xFF bytes under that key.
//
// Base64Encode / Base64Decode: the RFC 4648 alphabet with "=" padding and no
// line breaks. Decoding is strict about the form (length a multiple of 4,
// alphabet, padding only at the end) and lenient about the unused low bits of
// the last data character.
//
// A TasCipher is not shared between threads; the functions are pure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace controller {

// The pass phrase the stored password is encrypted under.
inline constexpr std::string_view kPasswordPassPhrase = "QWR%!@TYPL@%HXCV)!@LZK";

// The message with which a malformed Base64 text is rejected.
inline constexpr std::string_view kBase64FormatError = "Base64: Incorrect string format";

class TasCipher {
 public:
  TasCipher();
  ~TasCipher();
  TasCipher(const TasCipher&) = delete;
  TasCipher& operator=(const TasCipher&) = delete;

  // Keys the cipher with the SHA-1 digest of `pass_phrase` and derives the
  // initial vector.
  void SetPassPhrase(std::string_view pass_phrase);

  // Each call starts chaining from the initial vector, so a cipher gives the
  // same result however often it is used.
  // REQUIRES: SetPassPhrase has been called (throws std::logic_error otherwise).
  std::string EncryptString(std::string_view plain) const;
  std::string DecryptString(std::string_view cipher) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string Base64Encode(std::string_view bytes);
// The decoded bytes, or nothing when `text` is not well-formed Base64
// (the failure to report is kBase64FormatError). An empty text decodes to an
// empty byte string.
std::optional<std::string> Base64Decode(std::string_view text);

// The stored form of a password: encrypted under kPasswordPassPhrase, then
// Base64-encoded.
std::string ProtectPassword(std::string_view password);
// The inverse of ProtectPassword; nothing when `stored` is not valid Base64.
std::optional<std::string> UnprotectPassword(std::string_view stored);

}  // namespace controller
