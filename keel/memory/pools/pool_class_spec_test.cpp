/*
 * Checks the span arithmetic of the standard class list on 4 KiB and 64 KiB pages, then the
 * arguments MakePoolClassSpec must reject. Both list tests build through one helper with 4 KiB
 * units, so only the page size differs between them.
 */
#include "keel/memory/pools/pool_class_spec.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

std::vector<PoolClassSpec> Standard(uint64 page) {
  // The builder cannot see how much room out has, so 80 records are set up for the 74 it writes,
  // and the list is then cut to length.
  std::vector<PoolClassSpec> specs(80);
  specs.resize(BuildStandardSizeClasses(page, specs.data(), 4096, 16, 0x20000, 4096));
  return specs;
}

TEST(PoolClassSpecTest, StandardListOnSmallPages) {
  const std::vector<PoolClassSpec> specs = Standard(4096);
  // 49 listed classes plus 25 stepped ones, from 0x8000 to 0x20000 in steps of 0x1000.
  ASSERT_EQ(specs.size(), 74u);
  EXPECT_EQ(specs.front().blockSize, 16u);
  EXPECT_EQ(specs[kStandardListedClassCount - 1].blockSize, kLargestListedClassSize);
  EXPECT_EQ(specs.back().blockSize, 0x20000u);
  EXPECT_EQ(specs.back().blocksPerSpan, 1u);
  for (size_t k = 0; k < specs.size(); ++k) {
    const PoolClassSpec& spec = specs[k];
    EXPECT_EQ(spec.blockSize % 16, 0u) << k;
    if (k > 0) {
      EXPECT_GT(spec.blockSize, specs[k - 1].blockSize) << k;
    }
    EXPECT_EQ(spec.blocksPerSpan, spec.pagesPerSpan * 4096u / spec.blockSize) << k;
    EXPECT_GE(spec.blocksPerSpan, 1u) << k;
    if (spec.blockSize >= 0x8000) {
      EXPECT_EQ(spec.pagesPerSpan, spec.blockSize / 4096) << k;
      EXPECT_EQ(spec.blocksPerSpan, 1u) << k;
    }
  }
}

TEST(PoolClassSpecTest, LargePagesHoldWholeTargets) {
  const std::vector<PoolClassSpec> specs = Standard(65536);
  ASSERT_EQ(specs.size(), 74u);
  auto find = [&](uint32 size) {
    for (const PoolClassSpec& spec : specs) {
      if (spec.blockSize == size) return spec;
    }
    // A missing size gives a record of zeros, which fails the expectations below.
    return PoolClassSpec{};
  };
  EXPECT_EQ(find(3072).pagesPerSpan, 3u);     // a target of 3 units needs 3 pages of 16 units
  EXPECT_EQ(find(0x10000).pagesPerSpan, 1u);  // 16 units fit one page
  EXPECT_EQ(find(16).pagesPerSpan, 1u);
  EXPECT_EQ(find(16).blocksPerSpan, 4096u);
  EXPECT_EQ(find(24576).pagesPerSpan, 3u);  // 6 units: 48 is the first multiple of 6
}

TEST(PoolClassSpecTest, BadRecordsAreCheckedErrors) {
  ScopedCheckThrows throws;
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  PoolClassSpec spec;
  // Pages of 2,048 and 6,144 both leave 2,048 under the mask 4,095, 24 % 16 is 8, and a 1 MiB page
  // holds 65,536 blocks of 16 bytes, one more than allowed.
  const Case cases[] = {
      {"page below unit", [&] { MakePoolClassSpec(spec, 16, 2048, 1, 4096, 16); }},
      {"page not a multiple of unit", [&] { MakePoolClassSpec(spec, 16, 6144, 1, 4096, 16); }},
      {"size not a multiple of alignment", [&] { MakePoolClassSpec(spec, 24, 4096, 1, 4096, 16); }},
      {"too many blocks", [&] { MakePoolClassSpec(spec, 16, 1 << 20, 1, 4096, 16); }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.call(), CheckFailedError) << c.name;
  MakePoolClassSpec(spec, 16, 4096, 250, 4096, 16);  // 250 pages: a whole multiple
  // The span also passes the block limit: 250 * 4,096 / 16 is 64,000.
  EXPECT_EQ(spec.pagesPerSpan, 250u);
}

}  // namespace
}  // namespace keel
