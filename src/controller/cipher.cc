/*
 * Implements the length-preserving Twofish cipher, the strict Base64 wrapper and the password
 * helpers that join them. SetPassPhrase must run first: it keys both directions from the SHA-1
 * digest and fills the initial vector, and until then the string methods throw. Each string method
 * copies the initial vector into a local chain, so using a cipher leaves it unchanged.
 * ProtectPassword encrypts and then encodes; UnprotectPassword decodes and then decrypts, each
 * with a fresh cipher.
 */
#include "controller/cipher.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/sha.h>
#include <crypto++/twofish.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace controller {

namespace {

constexpr std::size_t kBlock = CryptoPP::Twofish::BLOCKSIZE;
// A 160-bit key is used by Twofish as the 192-bit key made of its 20 bytes
// followed by four zero bytes; Crypto++ takes only the 192-bit form.
constexpr std::size_t kKeyLength = 24;

using Block = std::array<CryptoPP::byte, kBlock>;

const CryptoPP::byte* Bytes(std::string_view s) {
  return reinterpret_cast<const CryptoPP::byte*>(s.data());
}

}  // namespace

// Holds the Crypto++ state out of the header; keyed stays false until SetPassPhrase has run.
struct TasCipher::Impl {
  CryptoPP::Twofish::Encryption encryption;
  CryptoPP::Twofish::Decryption decryption;
  Block initial_vector{};
  bool keyed = false;
};

TasCipher::TasCipher() : impl_(std::make_unique<Impl>()) {}

TasCipher::~TasCipher() = default;

void TasCipher::SetPassPhrase(std::string_view pass_phrase) {
  // The key array starts zeroed, so the 20-byte digest written at its front leaves its last four
  // bytes zero.
  std::array<CryptoPP::byte, kKeyLength> key{};
  static_assert(CryptoPP::SHA1::DIGESTSIZE <= kKeyLength);
  CryptoPP::SHA1().CalculateDigest(key.data(), Bytes(pass_phrase), pass_phrase.size());
  impl_->encryption.SetKey(key.data(), key.size());
  impl_->decryption.SetKey(key.data(), key.size());
  // The local key copy is cleared once both key schedules hold it.
  std::fill(key.begin(), key.end(), CryptoPP::byte{0});

  // Because the initial vector depends only on the pass phrase, equal plain texts under one phrase
  // give equal cipher texts.
  Block ones;
  ones.fill(0xFF);
  impl_->encryption.ProcessBlock(ones.data(), impl_->initial_vector.data());
  impl_->keyed = true;
}

std::string TasCipher::EncryptString(std::string_view plain) const {
  if (!impl_->keyed) throw std::logic_error("TasCipher used without a pass phrase");
  std::string out(plain.size(), '\0');
  auto* dst = reinterpret_cast<CryptoPP::byte*>(out.data());
  const CryptoPP::byte* src = Bytes(plain);
  Block chain = impl_->initial_vector;
  std::size_t pos = 0;
  // Each whole block is XORed with the previous cipher block (the initial vector first) and
  // encrypted; chain then holds that output, which is written out and carried on. Example: 20
  // bytes give one block at 0 to 15 and a 4-byte tail.
  for (; pos + kBlock <= plain.size(); pos += kBlock) {
    Block block;
    for (std::size_t i = 0; i < kBlock; ++i) block[i] = src[pos + i] ^ chain[i];
    impl_->encryption.ProcessBlock(block.data(), chain.data());
    std::copy(chain.begin(), chain.end(), dst + pos);
  }
  // The tail is XORed with the encryption of the last chaining value, so output and input lengths
  // match; a 5-byte input has no whole block and uses the encrypted initial vector.
  if (pos < plain.size()) {
    Block pad;
    impl_->encryption.ProcessBlock(chain.data(), pad.data());
    for (std::size_t i = 0; pos + i < plain.size(); ++i) dst[pos + i] = src[pos + i] ^ pad[i];
  }
  return out;
}

std::string TasCipher::DecryptString(std::string_view cipher) const {
  if (!impl_->keyed) throw std::logic_error("TasCipher used without a pass phrase");
  std::string out(cipher.size(), '\0');
  auto* dst = reinterpret_cast<CryptoPP::byte*>(out.data());
  const CryptoPP::byte* src = Bytes(cipher);
  Block chain = impl_->initial_vector;
  std::size_t pos = 0;
  for (; pos + kBlock <= cipher.size(); pos += kBlock) {
    Block block;
    // Each block is decrypted and then XORed with the previous cipher block; chain is copied from
    // the input, since the chaining runs on cipher text.
    impl_->decryption.ProcessBlock(src + pos, block.data());
    for (std::size_t i = 0; i < kBlock; ++i) dst[pos + i] = block[i] ^ chain[i];
    std::copy(src + pos, src + pos + kBlock, chain.begin());
  }
  if (pos < cipher.size()) {
    Block pad;
    // The encryption direction is used here too: the pad is rebuilt exactly as EncryptString built
    // it, and XOR with it undoes itself.
    impl_->encryption.ProcessBlock(chain.data(), pad.data());
    for (std::size_t i = 0; pos + i < cipher.size(); ++i) dst[pos + i] = src[pos + i] ^ pad[i];
  }
  return out;
}

// No line breaks are inserted, so the result is one line; an empty input gives an empty text.
std::string Base64Encode(std::string_view bytes) {
  std::string text;
  CryptoPP::StringSource source(Bytes(bytes), bytes.size(), true,
                                new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text),
                                                            /*insertLineBreaks=*/false));
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Crypto++'s decoder skips characters it does not know and accepts any
  // length, so the form is checked here first.
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" end the text; any other "=" fails the alphabet check, so a
  // last group always keeps at least two data characters.
  std::size_t data_end = text.size();
  while (data_end > 0 && text.size() - data_end < 2 && text[data_end - 1] == '=') --data_end;
  // Examples: "QQ==" leaves data_end at 2 and passes; "Q===" keeps one "=" inside the data part
  // and is rejected.
  for (std::size_t i = 0; i < data_end; ++i) {
    const char c = text[i];
    const bool known = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    if (!known) return std::nullopt;
  }
  std::string bytes;
  // Only the data characters reach the decoder; the padding has already been checked through the
  // length.
  CryptoPP::StringSource source(Bytes(text.substr(0, data_end)), data_end, true,
                                new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

std::string ProtectPassword(std::string_view password) {
  TasCipher cipher;
  cipher.SetPassPhrase(kPasswordPassPhrase);
  return Base64Encode(cipher.EncryptString(password));
}

// Malformed Base64 gives nothing before any decryption; any well-formed text decrypts to some byte
// string of its decoded length.
std::optional<std::string> UnprotectPassword(std::string_view stored) {
  std::optional<std::string> bytes = Base64Decode(stored);
  if (!bytes) return std::nullopt;
  TasCipher cipher;
  cipher.SetPassPhrase(kPasswordPassPhrase);
  return cipher.DecryptString(*bytes);
}

}  // namespace controller
