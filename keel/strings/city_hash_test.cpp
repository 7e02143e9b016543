/*
 * Pins the hash functions in three ways: against stored reference values, against each other
 * through the identity that ties the one-seed form to the two-seed form, and, when
 * KEEL_HAVE_ABSL_CITY is defined, against Abseil's implementation on pseudo-random bytes. The
 * stored values belong to the byte sequence that Pattern makes, so its formula and the included
 * table have to change together.
 */
#include "keel/strings/city_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#if defined(KEEL_HAVE_ABSL_CITY)
#include "absl/hash/internal/city.h"
#endif

namespace keel {
namespace {

std::vector<uint8> Pattern(size_t n) {
  std::vector<uint8> bytes(n);
  // The cast keeps the low byte, so values wrap: i = 36 gives 255 and i = 37 gives 262 - 256 = 6.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8>(i * 7 + 3);
  return bytes;
}

// Values of the reference implementation, so that the hashes are pinned even where no second
// implementation is installed. Lengths cover every size class of both hashes.
TEST(CityHashTest, FixedReferenceValues) {
  const struct {
    uint32 length;
    uint32 hash32;
    uint64 hash64;
    uint64 withSeed;  // seed 0x0123456789ABCDEF
  } cases[] = {
#include "keel/strings/internal/city_hash_vectors.inc"
  };
  for (const auto& c : cases) {
    const std::vector<uint8> data = Pattern(c.length);
    EXPECT_EQ(CityHash32(data.data(), c.length), c.hash32) << c.length;
    EXPECT_EQ(CityHash64(data.data(), c.length), c.hash64) << c.length;
    EXPECT_EQ(CityHash64WithSeed(data.data(), c.length, 0x0123456789ABCDEFull), c.withSeed)
        << c.length;
  }
}

TEST(CityHashTest, SeededFormsAgree) {
  const std::vector<uint8> data = Pattern(100);
  for (uint32 length : {0u, 5u, 20u, 40u, 100u}) {
    EXPECT_EQ(CityHash64WithSeed(data.data(), length, 42),
              CityHash64WithSeeds(data.data(), length, 0x9AE16A3B2F90404Full, 42));
  }
}

#if defined(KEEL_HAVE_ABSL_CITY)
TEST(CityHashTest, EqualsAnIndependentImplementationForLengthsUpTo300) {
  // The constant seed makes every run draw the same bytes, offsets and seeds, so a failure can be
  // repeated.
  std::mt19937_64 random(3);
  // Room for the largest offset plus the longest input, 7 + 300 = 307 bytes; raising either bound
  // means raising this size.
  std::vector<uint8> buffer(310);
  for (int round = 0; round < 4; ++round) {
    for (uint32 length = 0; length <= 300; ++length) {
      // Starting 0 to 7 bytes into the buffer varies the alignment of the input, which must not
      // affect a hash.
      const size_t offset = random() % 8;
      for (uint32 i = 0; i < length; ++i) buffer[offset + i] = static_cast<uint8>(random());
      const uint8* data = buffer.data() + offset;
      const char* chars = reinterpret_cast<const char*>(data);
      const uint64 seed0 = random();
      const uint64 seed1 = random();
      ASSERT_EQ(CityHash32(data, length), absl::hash_internal::CityHash32(chars, length)) << length;
      ASSERT_EQ(CityHash64(data, length), absl::hash_internal::CityHash64(chars, length)) << length;
      ASSERT_EQ(CityHash64WithSeed(data, length, seed0),
                absl::hash_internal::CityHash64WithSeed(chars, length, seed0))
          << length;
      ASSERT_EQ(CityHash64WithSeeds(data, length, seed0, seed1),
                absl::hash_internal::CityHash64WithSeeds(chars, length, seed0, seed1))
          << length;
    }
  }
}
#endif

}  // namespace
}  // namespace keel
