/*
 * Tests the password cipher and the Base64 helpers against a reference built directly on Crypto++
 * Twofish. FromHex, ToHex, EncryptBlock and Xor let ReferenceProtect rebuild the stored password
 * form step by step. The fixed cases pin ProtectPassword and UnprotectPassword to those stored
 * texts. The other tests check that TasCipher keeps the length of any input, chains its blocks,
 * depends on the pass phrase and refuses use before a pass phrase is set.
 */
#include "controller/cipher.h"

#include <crypto++/twofish.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace controller {
namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  // Reads two digits at a time. A trailing odd digit is dropped, because the loop needs a full
  // pair.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // The high nibble comes first, then the low one, so the byte 0xAB gives "ab".
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// Encrypts exactly one 16-byte block, so block must hold at least 16 bytes. The key length selects
// the Twofish key size.
std::string EncryptBlock(std::string_view key, std::string_view block) {
  CryptoPP::Twofish::Encryption twofish(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                        key.size());
  std::string out(16, '\0');
  twofish.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(block.data()),
                       reinterpret_cast<CryptoPP::byte*>(out.data()));
  return out;
}

std::string Xor(std::string_view a, std::string_view b) {
  std::string out(a);
  // b must be at least as long as a; only the length of a is used.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ b[i]);
  return out;
}

// The password encryption worked through step by step from its definition:
// key = SHA-1 of the pass phrase (digest taken with sha1sum) followed by four
// zero bytes; chaining value = encryption of sixteen 0xFF bytes; each whole
// block is XORed with the chaining value and encrypted, and becomes the next
// chaining value; a tail is XORed with the encryption of the chaining value.
std::string ReferenceProtect(std::string_view password) {
  // The 20-byte digest plus four zero bytes makes a 24-byte, 192-bit key.
  const std::string key =
      FromHex("bebb651c2e220ada5e86167c487769d46b5ebe3c") + std::string(4, '\0');
  std::string chain = EncryptBlock(key, std::string(16, '\xFF'));
  std::string out;
  std::size_t pos = 0;
  // The condition pos + 16 <= size lets only whole blocks into the loop. For a 20-byte password
  // the loop runs once and leaves a 4-byte tail.
  for (; pos + 16 <= password.size(); pos += 16) {
    chain = EncryptBlock(key, Xor(password.substr(pos, 16), chain));
    out += chain;
  }
  // The tail is XORed with a keystream block instead of being encrypted, so the output keeps the
  // input's length with no padding.
  if (pos < password.size()) out += Xor(password.substr(pos), EncryptBlock(key, chain));
  return Base64Encode(out);
}

// The reference uses a 24-byte key, so these published vectors check the library at that key size.
TEST(TwofishTest, CryptoppMatchesPublishedVectorsFor192BitKeys) {
  EXPECT_EQ(ToHex(EncryptBlock(std::string(24, '\0'), std::string(16, '\0'))),
            "efa71f788965bd4453f860178fc19101");
  EXPECT_EQ(ToHex(EncryptBlock(FromHex("0123456789abcdeffedcba98765432100011223344556677"),
                               std::string(16, '\0'))),
            "cfd1d2e5a9be9cdf501f13b892bd2248");
}

// Stored passwords written by any earlier run must still decode: these texts
// are fixed forever.
TEST(TasCipherTest, KnownPasswordsEncryptToTheirFixedStoredForm) {
  struct Case {
    std::string_view password;
    std::string_view stored;
  };
  // The cases cover one whole block, a block plus a tail, and a tail alone.
  const Case cases[] = {
      {"Secret#Pass_16b!", "mppbtj1daZXOmpBYc0oehA=="},
      {"TwentyBytePassword20", "Q3FHnCHrNrq1zxtjD1S/1PiyeLJ="},
      {"pw", "6jg="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(ReferenceProtect(c.password), c.stored);
    EXPECT_EQ(ProtectPassword(c.password), c.stored);
    EXPECT_EQ(UnprotectPassword(c.stored), std::string(c.password));
  }
}

TEST(TasCipherTest, RoundTripKeepsEveryLengthWithoutPadding) {
  TasCipher cipher;
  cipher.SetPassPhrase(kPasswordPassPhrase);
  for (std::size_t n : {0, 1, 4, 15, 16, 17, 20, 31, 32, 33, 100}) {
    SCOPED_TRACE(n);
    std::string plain;
    for (std::size_t i = 0; i < n; ++i) plain.push_back(static_cast<char>(i * 37 + 11));
    const std::string encrypted = cipher.EncryptString(plain);
    EXPECT_EQ(encrypted.size(), n);
    if (n > 0) {
      EXPECT_NE(encrypted, plain);
    }
    EXPECT_EQ(cipher.DecryptString(encrypted), plain);
  }
}

TEST(TasCipherTest, SixteenAndTwentyBytePasswordsStoreExactlyTheirBytes) {
  for (std::string_view password : {"0123456789abcdef", "0123456789abcdefGHIJ"}) {
    SCOPED_TRACE(password);
    const std::string stored = ProtectPassword(password);
    // Base64 turns every started group of three bytes into four characters: 16 bytes give 24
    // characters and 20 bytes give 28.
    EXPECT_EQ(stored.size(), (password.size() + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(stored)->size(), password.size());
    EXPECT_EQ(UnprotectPassword(stored), std::string(password));
  }
}

TEST(TasCipherTest, BlocksAreChained) {
  TasCipher cipher;
  cipher.SetPassPhrase(kPasswordPassPhrase);
  const std::string plain(40, 'a');  // two equal whole blocks and a tail
  const std::string encrypted = cipher.EncryptString(plain);
  // The two equal plaintext blocks encrypt differently only because each is XORed with the
  // previous ciphertext block.
  EXPECT_NE(encrypted.substr(0, 16), encrypted.substr(16, 16));

  // A change in the first block reaches every later byte.
  std::string changed = plain;
  changed[0] = 'b';
  const std::string encrypted_changed = cipher.EncryptString(changed);
  // Changing byte 0 alters the first ciphertext block, which feeds the second block and the tail's
  // keystream, so all 40 bytes differ.
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_NE(encrypted[i], encrypted_changed[i]) << i;
}

TEST(TasCipherTest, DifferentPassPhrasesGiveDifferentTexts) {
  TasCipher a;
  TasCipher b;
  a.SetPassPhrase(kPasswordPassPhrase);
  b.SetPassPhrase("another pass phrase");
  EXPECT_NE(a.EncryptString("password"), b.EncryptString("password"));
  EXPECT_NE(b.DecryptString(a.EncryptString("password")), "password");
}

TEST(TasCipherTest, UseWithoutPassPhraseIsRefused) {
  TasCipher cipher;
  EXPECT_THROW(cipher.EncryptString("x"), std::logic_error);
  EXPECT_THROW(cipher.DecryptString("x"), std::logic_error);
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), std::string(bytes));
  }
}

TEST(Base64Test, UnusedLowBitsOfTheLastCharacterAreIgnored) {
  // The unused low bits of the final character are not checked, so "Zh==" decodes like "Zg==" to
  // "f".
  EXPECT_EQ(Base64Decode("Zh=="), "f");
  EXPECT_EQ(Base64Decode("Zm/="), "fo");
}

TEST(Base64Test, MalformedTextIsRejected) {
  // Rejected inputs include lengths that are not a multiple of four, padding in the middle or with
  // too many signs, line ends, blanks, and the URL-safe characters - and _.
  for (std::string_view text : {"Z", "Zg=", "Zm9vY", "Zg==Zm9v", "Z===", "====", "Zg=A", "Zm9v\r\n",
                                "Zm 9", "Zm9*", "Zm9-", "Zm9_"}) {
    EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
  }
  EXPECT_EQ(UnprotectPassword("abcde"), std::nullopt);
  EXPECT_EQ(kBase64FormatError, "Base64: Incorrect string format");
}

}  // namespace
}  // namespace controller
