/*
 * Encrypts and decrypts buffers in place with AES, one 16-byte block at a time. The buffer calls
 * end in TransformBuffer, which checks the sizes, expands the key into round keys, and runs either
 * the processor's instructions or AesRounds over tables built at compile time. Both paths use the
 * same schedule, so the key setup must match the table layout and the instructions alike. The
 * chosen path is one atomic shared by the whole process. The Base64 helpers at the end stand apart
 * from the cipher.
 */
#include "keel/io/codec/aes256.h"

#include <array>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "keel/base/check.h"
#include "keel/base/cpu_features.h"
#include "keel/strings/base64.h"

namespace keel {

namespace {

// The cipher's tables, built at compile time from the field arithmetic of GF(2^8): the
// S-box and its inverse, then the four round tables and the final-round table each way.
constexpr uint8 Xtime(uint8 x) { return static_cast<uint8>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Adds up a times each set bit of b, doubling a in the field for each step. Multiply(0x63, 3)
// takes 0x63, doubles a to 0xC6, and returns 0x63 ^ 0xC6 = 0xA5.
constexpr uint8 Multiply(uint8 a, uint8 b) {
  uint8 result = 0;
  while (b != 0) {
    if (b & 1) result ^= a;
    a = Xtime(a);
    b >>= 1;
  }
  return result;
}

constexpr uint8 Rotl8(uint8 x, int n) { return static_cast<uint8>((x << n) | (x >> (8 - n))); }

// An entry of te or td joins the S-box lookup and the column mix for one input byte; the four
// tables differ only by a byte rotation, one for each position in the column. te4 and td4 hold the
// plain S-box byte for the last round, which has no mix.
struct Tables {
  uint8 sbox[256] = {};
  uint8 inverseSbox[256] = {};
  uint32 te[4][256] = {};
  uint32 te4[256] = {};
  uint32 td[4][256] = {};
  uint32 td4[256] = {};
};

// n must be 1 to 31: with 0 the left shift would be by 32 bits, which is undefined, hence the
// separate k == 0 case in BuildTables.
constexpr uint32 Rotr(uint32 x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr Tables BuildTables() {
  Tables t;
  // p walks the field's non-zero elements by powers of 3 and q by powers of its inverse, so q
  // is always p's multiplicative inverse; the affine map of the inverse is the S-box entry.
  uint8 p = 1, q = 1;
  do {
    // p ^ Xtime(p) is p times 3, and the four steps on q divide it by 3. In the first pass p
    // becomes 3 while q goes 1, 3, 0x0F, 0xFF and, with its top bit set, 0xF6; the S-box entry for
    // 3 is then 0x7B.
    p = static_cast<uint8>(p ^ Xtime(p));
    q = static_cast<uint8>(q ^ (q << 1));
    q = static_cast<uint8>(q ^ (q << 2));
    q = static_cast<uint8>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    t.sbox[p] = static_cast<uint8>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4) ^ 0x63);
  } while (p != 1);
  // Zero has no inverse and the walk above never reaches it, so its entry is the affine constant
  // alone.
  t.sbox[0] = 0x63;
  for (int x = 0; x < 256; ++x) t.inverseSbox[t.sbox[x]] = static_cast<uint8>(x);
  for (int x = 0; x < 256; ++x) {
    const uint8 s = t.sbox[x];
    const uint32 e = (uint32(Multiply(s, 2)) << 24) | (uint32(s) << 16) | (uint32(s) << 8) |
                     uint32(Multiply(s, 3));
    const uint8 v = t.inverseSbox[x];
    const uint32 d = (uint32(Multiply(v, 14)) << 24) | (uint32(Multiply(v, 9)) << 16) |
                     (uint32(Multiply(v, 13)) << 8) | uint32(Multiply(v, 11));
    for (int k = 0; k < 4; ++k) {
      t.te[k][x] = k == 0 ? e : Rotr(e, 8 * k);
      t.td[k][x] = k == 0 ? d : Rotr(d, 8 * k);
    }
    // The byte is repeated in all four lanes (0x63 becomes 0x63636363), so the last round can mask
    // out whichever lane it needs.
    t.te4[x] = uint32(s) * 0x01010101u;
    t.td4[x] = uint32(v) * 0x01010101u;
  }
  return t;
}

constexpr Tables kTables = BuildTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED);
// For input 0 the S-box gives 0x63, its double is 0xC6 and its triple 0xA5, which fixes the byte
// order of the table as well as its values.
static_assert(kTables.te[0][0] == 0xC66363A5u);

// Powers of 2 in the field, held in the top byte; doubling 0x80 wraps to 0x1B. Ten are enough: a
// 128-bit key uses the most, with i = 40 reaching index 9, while a 256-bit key stops at index 6.
constexpr uint32 kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                              0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

// Builds the word from bytes, first byte highest, so the result doesn't depend on the host's byte
// order or on alignment.
inline uint32 Load(const uint8* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}
inline void Store(uint8* p, uint32 v) {
  p[0] = static_cast<uint8>(v >> 24);
  p[1] = static_cast<uint8>(v >> 16);
  p[2] = static_cast<uint8>(v >> 8);
  p[3] = static_cast<uint8>(v);
}

inline uint32 SubWord(uint32 w) {
  return (uint32(kTables.sbox[w >> 24]) << 24) | (uint32(kTables.sbox[(w >> 16) & 0xFF]) << 16) |
         (uint32(kTables.sbox[(w >> 8) & 0xFF]) << 8) | uint32(kTables.sbox[w & 0xFF]);
}

#if defined(__x86_64__)
// One full round, with the round key added at its end; the caller must therefore xor the first
// round key in before round 1.
template <bool kDecrypt>
__attribute__((target("aes,sse2"), always_inline)) inline __m128i Round(__m128i x, __m128i k) {
  if constexpr (kDecrypt) return _mm_aesdec_si128(x, k);
  return _mm_aesenc_si128(x, k);
}

template <bool kDecrypt>
__attribute__((target("aes,sse2"), always_inline)) inline __m128i LastRound(__m128i x, __m128i k) {
  if constexpr (kDecrypt) return _mm_aesdeclast_si128(x, k);
  return _mm_aesenclast_si128(x, k);
}

// The instructions take each round key as 16 bytes in memory order, while the schedule keeps
// big-endian words; the decryption schedule is already the equivalent inverse cipher's, which is
// what AESDEC expects. Eight blocks are in flight at once, as each instruction's latency is
// several of its issue intervals.
template <bool kDecrypt>
__attribute__((target("aes,sse2"))) void TransformWithInstructions(uint8* data, uint32 size,
                                                                   const uint32* words) {
  constexpr int32 rounds = 14;  // the buffers are AES-256 only
  __m128i keys[rounds + 1];
  for (int32 r = 0; r <= rounds; ++r) {
    uint8 bytes[16];
    for (int32 i = 0; i < 4; ++i) Store(bytes + 4 * i, words[4 * r + i]);
    keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
  __m128i* blocks = reinterpret_cast<__m128i*>(data);
  const uint32 count = size / kAesBlockBytes;
  uint32 i = 0;
  // Whole groups of eight go first and the loop below takes the rest: 304 bytes are 19 blocks, so
  // two groups and then 3 single blocks.
  for (; i + 8 <= count; i += 8) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x[j] = _mm_xor_si128(_mm_loadu_si128(blocks + i + j), keys[0]);
#pragma GCC unroll 13
    for (int32 r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) x[j] = Round<kDecrypt>(x[j], keys[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) _mm_storeu_si128(blocks + i + j, LastRound<kDecrypt>(x[j], keys[rounds]));
  }
  for (; i < count; ++i) {
    __m128i x = _mm_xor_si128(_mm_loadu_si128(blocks + i), keys[0]);
    for (int32 r = 1; r < rounds; ++r) x = Round<kDecrypt>(x, keys[r]);
    _mm_storeu_si128(blocks + i, LastRound<kDecrypt>(x, keys[rounds]));
  }
  // The writes go through a volatile pointer because the compiler could otherwise drop stores to
  // an array that is not read again.
  volatile uint8* wipe = reinterpret_cast<uint8*>(keys);
  for (size_t b = 0; b < sizeof(keys); ++b) wipe[b] = 0;
}
#endif

AesImplementation DetectedImplementation() {
  return GetCpuFeatures().aes ? AesImplementation::kInstructions : AesImplementation::kTables;
}

// The static local is set up on first use, and C++ makes that safe across threads. Relaxed access
// is enough, since the value guards no other data.
std::atomic<AesImplementation>& ChosenImplementation() {
  static std::atomic<AesImplementation> chosen{DetectedImplementation()};
  return chosen;
}

template <bool kDecrypt>
void TransformBuffer(uint8* data, uint32 size, const uint8* key, uint32 keyLength) {
  uint32 roundKeys[kAesRoundKeyWords] = {};
  // A partial block is refused, not padded, so the caller must bring the buffer to a multiple of
  // 16 beforehand. A size of 0 passes and changes nothing.
  KEEL_CHECKF(size % kAesBlockBytes == 0, "AES buffer of %u bytes is not whole blocks", size);
  KEEL_CHECKF(keyLength >= 32, "AES-256 key of %u bytes", keyLength);
  const int32 rounds = kDecrypt ? AesSetupDecryptKey(roundKeys, key, 256)
                                : AesSetupEncryptKey(roundKeys, key, 256);
#if defined(__x86_64__)
  if (ChosenImplementation().load(std::memory_order_relaxed) == AesImplementation::kInstructions) {
    TransformWithInstructions<kDecrypt>(data, size, roundKeys);
  } else
#endif
  {
    for (uint32 offset = 0; offset < size; offset += kAesBlockBytes) {
      if (kDecrypt) {
        AesDecryptBlock(roundKeys, rounds, data + offset, data + offset);
      } else {
        AesEncryptBlock(roundKeys, rounds, data + offset, data + offset);
      }
    }
  }
  // The schedule is key material: it does not outlive the call on the stack.
  volatile uint32* wipe = roundKeys;
  for (int32 i = 0; i < kAesRoundKeyWords; ++i) wipe[i] = 0;
}

}  // namespace

// Copies the key into the first nk words and derives each later word from the one before it and
// the one nk back. A 256-bit key gives nk 8, 14 rounds and 60 words, which fills the array; a
// 128-bit key gives 4, 10 and 44.
int32 AesSetupEncryptKey(uint32 roundKeys[kAesRoundKeyWords], const uint8* key, int32 keyBits) {
  KEEL_CHECKF(keyBits == 128 || keyBits == 192 || keyBits == 256, "AES key of %d bits", keyBits);
  const int32 nk = keyBits / 32;
  const int32 rounds = nk + 6;
  const int32 total = 4 * (rounds + 1);
  for (int32 i = 0; i < nk; ++i) roundKeys[i] = Load(key + 4 * i);
  for (int32 i = nk; i < total; ++i) {
    uint32 temp = roundKeys[i - 1];
    if (i % nk == 0) {
      // The word is rotated left by one byte before the substitution, so 0x01020304 enters SubWord
      // as 0x02030401.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ kRcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      // Reached for 256-bit keys only, halfway through each group of eight words; there is no
      // rotation or round constant here.
      temp = SubWord(temp);
    }
    roundKeys[i] = roundKeys[i - nk] ^ temp;
  }
  return rounds;
}

int32 AesSetupDecryptKey(uint32 roundKeys[kAesRoundKeyWords], const uint8* key, int32 keyBits) {
  const int32 rounds = AesSetupEncryptKey(roundKeys, key, keyBits);
  // Reverses the order of the round keys but keeps the four words inside each. With 14 rounds the
  // swaps run from words 0 and 56 inwards and stop at word 28, whose round key stays in place.
  for (int32 i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
    for (int32 k = 0; k < 4; ++k) {
      const uint32 t = roundKeys[i + k];
      roundKeys[i + k] = roundKeys[j + k];
      roundKeys[j + k] = t;
    }
  }
  // The inverse MixColumns of every inner round key: the S-box lookup cancels the inverse
  // S-box inside the decryption tables.
  for (int32 i = 4; i < 4 * rounds; ++i) {
    // The first and last round keys are left as they are, because the opening xor and the final
    // round have no column mix to match.
    const uint32 w = roundKeys[i];
    roundKeys[i] = kTables.td[0][kTables.sbox[w >> 24]] ^ kTables.td[1][kTables.sbox[(w >> 16) & 0xFF]] ^
                   kTables.td[2][kTables.sbox[(w >> 8) & 0xFF]] ^ kTables.td[3][kTables.sbox[w & 0xFF]];
  }
  return rounds;
}

// Encryption and decryption are the same rounds over their own tables; they differ only in
// which column feeds each byte lane: the next one (kStep 1) or the previous one (kStep 3).
template <int kStep>
void AesRounds(const uint32 (&tables)[4][256], const uint32* last, const uint32* rk, int32 rounds,
               const uint8 in[16], uint8 out[16]) {
  // The whole input is read into s before anything is written, which is what lets in and out be
  // the same block.
  uint32 s[4] = {Load(in) ^ rk[0], Load(in + 4) ^ rk[1], Load(in + 8) ^ rk[2], Load(in + 12) ^ rk[3]};
  for (int32 r = 1; r < rounds; ++r) {
    rk += 4;
    // Each new column needs bytes from all four old ones, so the results wait in t until the round
    // is complete.
    uint32 t[4];
    for (int i = 0; i < 4; ++i) {
      // The column choice performs the row shift. For i = 0 the four lanes read columns 0, 1, 2, 3
      // when kStep is 1, and 0, 3, 2, 1 when it is 3.
      t[i] = tables[0][s[i] >> 24] ^ tables[1][(s[(i + kStep) & 3] >> 16) & 0xFF] ^
             tables[2][(s[(i + 2 * kStep) & 3] >> 8) & 0xFF] ^ tables[3][s[(i + 3 * kStep) & 3] & 0xFF] ^ rk[i];
    }
    for (int i = 0; i < 4; ++i) s[i] = t[i];
  }
  rk += 4;
  for (int i = 0; i < 4; ++i) {
    // Same column choice as in the rounds above, but each lookup keeps only its own lane, so the
    // bytes are substituted and shifted without being mixed.
    const uint32 word = (last[s[i] >> 24] & 0xFF000000u) ^
                        (last[(s[(i + kStep) & 3] >> 16) & 0xFF] & 0x00FF0000u) ^
                        (last[(s[(i + 2 * kStep) & 3] >> 8) & 0xFF] & 0x0000FF00u) ^
                        (last[s[(i + 3 * kStep) & 3] & 0xFF] & 0x000000FFu) ^ rk[i];
    Store(out + 4 * i, word);
  }
}

void AesEncryptBlock(const uint32* rk, int32 rounds, const uint8 in[16], uint8 out[16]) {
  AesRounds<1>(kTables.te, kTables.te4, rk, rounds, in, out);
}

void AesDecryptBlock(const uint32* rk, int32 rounds, const uint8 in[16], uint8 out[16]) {
  AesRounds<3>(kTables.td, kTables.td4, rk, rounds, in, out);
}

AesImplementation AesCurrentImplementation() {
  return ChosenImplementation().load(std::memory_order_relaxed);
}

bool AesUseImplementation(AesImplementation implementation) {
  // Only a request for the instructions can be refused; the tables need nothing from the
  // processor.
  if (implementation == AesImplementation::kInstructions &&
      DetectedImplementation() != AesImplementation::kInstructions) {
    return false;
  }
  ChosenImplementation().store(implementation, std::memory_order_relaxed);
  return true;
}

void AesEncryptBufferWithKeyBytes(uint8* data, uint32 size, const uint8* key, uint32 keyLength) {
  TransformBuffer<false>(data, size, key, keyLength);
}

void AesDecryptBufferWithKeyBytes(uint8* data, uint32 size, const uint8* key, uint32 keyLength) {
  TransformBuffer<true>(data, size, key, keyLength);
}

void AesEncryptBuffer(uint8* data, uint32 size, const AesKey& key) {
  KEEL_CHECK_MSG(key.IsValid(), "encrypting with the all-zero key");
  AesEncryptBufferWithKeyBytes(data, size, key.Bytes(), AesKey::kBytes);
}

void AesDecryptBuffer(uint8* data, uint32 size, const AesKey& key) {
  KEEL_CHECK_MSG(key.IsValid(), "decrypting with the all-zero key");
  AesDecryptBufferWithKeyBytes(data, size, key.Bytes(), AesKey::kBytes);
}

void AesEncryptBuffer(uint8* data, uint32 size, const char* keyText) {
  KEEL_CHECK_MSG(keyText != nullptr, "a null AES key text");
  // The text's characters are the key bytes themselves, with no decoding or hashing. A text of 40
  // characters passes the length check, and its last 8 play no part.
  AesEncryptBufferWithKeyBytes(data, size, reinterpret_cast<const uint8*>(keyText),
                               static_cast<uint32>(std::strlen(keyText)));
}

void AesDecryptBuffer(uint8* data, uint32 size, const char* keyText) {
  KEEL_CHECK_MSG(keyText != nullptr, "a null AES key text");
  AesDecryptBufferWithKeyBytes(data, size, reinterpret_cast<const uint8*>(keyText),
                               static_cast<uint32>(std::strlen(keyText)));
}

int32 Base64DecodedSize(const WideString& text) {
  return static_cast<int32>(Base64DecodedSize(text.Chars(), text.Len()));
}

bool Base64DecodeToBytes(const WideString& text, GrowableArray<uint8>& out) {
  const int32 size = Base64DecodedSize(text);
  const int32 old = out.Count();
  out.SetCount(size);
  // Only elements added by SetCount are cleared: growing from 3 to 5 clears 3 and 4. The array is
  // resized before decoding, so a false result can still leave out changed.
  for (int32 i = old; i < size; ++i) out[i] = 0;
  return Base64Decode(text.Chars(), text.Len(), out.Data());
}

bool Base64DecodeToString(const WideString& text, WideString& out) {
  GrowableArray<uint8> bytes;
  // One byte more than the decoded size, cleared below, so the bytes end in a zero even when the
  // text holds none.
  bytes.SetCount(Base64DecodedSize(text) + 1);
  for (uint8& b : bytes) b = 0;
  if (!Base64Decode(text.Chars(), text.Len(), bytes.Data())) return false;
  // Built apart and moved into out at the end. Decoded bytes 0x41, 0xC3, 0x00, 0x42 give "A?": the
  // second is not ASCII and the zero ends the text.
  WideString decoded;
  for (int32 i = 0; i < bytes.Count() && bytes[i] != 0; ++i) {
    decoded.AppendChar(static_cast<char16>(bytes[i] < 0x80 ? bytes[i] : u'?'));
  }
  out = std::move(decoded);
  return true;
}

}  // namespace keel
