// AES-256 applied in place to buffers of whole 16-byte blocks (each block on its own, with no
// chaining), the FIPS-197 block cipher beneath it, and the Base64 key-text helpers.
#pragma once

#include <cstring>

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// 32 bytes of key material in memory order; all zero stands for "no key".
struct AesKey {
  static constexpr int32 kBytes = 32;

  uint32 words[8] = {};

  static AesKey FromBytes(const uint8* bytes) {
    AesKey key;
    std::memcpy(key.words, bytes, kBytes);
    return key;
  }
  const uint8* Bytes() const { return reinterpret_cast<const uint8*>(words); }
  bool IsValid() const {
    for (uint32 w : words) {
      if (w != 0) return true;
    }
    return false;
  }
  friend bool operator==(const AesKey& a, const AesKey& b) {
    return std::memcmp(a.words, b.words, kBytes) == 0;
  }
};

inline constexpr int32 kAesBlockBytes = 16;
inline constexpr int32 kAesRoundKeyWords = 60;

// size must be a multiple of 16 and the key valid (checked errors); every 16-byte block is
// transformed on its own, so equal blocks give equal ciphertext.
void AesEncryptBuffer(uint8* data, uint32 size, const AesKey& key);
void AesDecryptBuffer(uint8* data, uint32 size, const AesKey& key);
// The code behind the buffer routines: the processor's AES instructions where it has them, else
// the tables. Both give the same bytes; the choice is made once, at the first buffer.
enum class AesImplementation : uint8 { kTables, kInstructions };
AesImplementation AesCurrentImplementation();
// Chooses the code for later buffers (tests check each path against the other). False, and
// nothing changes, when the processor lacks the instructions.
bool AesUseImplementation(AesImplementation implementation);

// The key is the text's first 32 bytes; a null text or one shorter than 32 is a checked error.
void AesEncryptBuffer(uint8* data, uint32 size, const char* keyText);
void AesDecryptBuffer(uint8* data, uint32 size, const char* keyText);
// keyLength must be at least 32; only the first 32 bytes are used.
void AesEncryptBufferWithKeyBytes(uint8* data, uint32 size, const uint8* key, uint32 keyLength);
void AesDecryptBufferWithKeyBytes(uint8* data, uint32 size, const uint8* key, uint32 keyLength);

// The block cipher. keyBits 128, 192 or 256; returns the rounds (10, 12 or 14). The
// decryption schedule is the equivalent inverse cipher's. in and out may be the same bytes.
int32 AesSetupEncryptKey(uint32 roundKeys[kAesRoundKeyWords], const uint8* key, int32 keyBits);
int32 AesSetupDecryptKey(uint32 roundKeys[kAesRoundKeyWords], const uint8* key, int32 keyBits);
void AesEncryptBlock(const uint32* roundKeys, int32 rounds, const uint8 in[16], uint8 out[16]);
void AesDecryptBlock(const uint32* roundKeys, int32 rounds, const uint8 in[16], uint8 out[16]);

// The bytes a Base64 text decodes to ('=' padding not counted); 0 for no text.
int32 Base64DecodedSize(const WideString& text);
// out := the decoded bytes; false for text that is not Base64.
bool Base64DecodeToBytes(const WideString& text, GrowableArray<uint8>& out);
// out := the decoded bytes up to the first zero, as text ("?" for bytes of 0x80 and above);
// on failure out is unchanged and the answer is false.
bool Base64DecodeToString(const WideString& text, WideString& out);

}  // namespace keel
