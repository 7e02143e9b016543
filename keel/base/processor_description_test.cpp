/*
 * Checks the decoding against a made-up processor, then the real machine's description for
 * plausibility. SetUpProcessor rebuilds the shared table g_leaves, and DescribeProcessor reads it
 * through QueryTable, so the table must be set up before each call. The fallback passed is 32, a
 * size no case reports, so a result of 32 shows that the fallback was taken.
 */
#include "keel/base/processor_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace keel {
namespace {

// A made-up processor: leaves answered from a table, and none beyond it.
std::map<uint32, CpuidRegisters> g_leaves;

bool QueryTable(uint32 leaf, CpuidRegisters* out) {
  const auto found = g_leaves.find(leaf);
  if (found == g_leaves.end()) return false;
  *out = found->second;
  return true;
}

uint32 Word(const char* four) {
  uint32 word;
  std::memcpy(&word, four, 4);
  return word;
}

void SetUpProcessor(uint32 highestExtended, uint32 lineSizeWord) {
  g_leaves.clear();
  // Registers are listed a, b, c, d, so the vendor's middle part, which belongs in d, stands last.
  g_leaves[0] = {0xd, Word("Genu"), Word("ntel"), Word("ineI")};
  g_leaves[1] = {0x000906ea, 0, 0x7ffafbbf, 0};
  g_leaves[0x80000000] = {highestExtended, 0, 0, 0};
  const char brand[49] = "  Test(R) Processor 9000 @ 3.60GHz              ";
  for (uint32 i = 0; i < 3; ++i) {
    const char* part = brand + i * 16;
    g_leaves[0x80000002 + i] = {Word(part), Word(part + 4), Word(part + 8), Word(part + 12)};
  }
  g_leaves[0x80000006] = {0, 0, lineSizeWord, 0};
  // Drops the extended leaves above the highest one claimed: with 0x80000001 the brand and cache
  // leaves go, while leaves 0 and 1 stay. erase returns the next entry, so the iterator is
  // advanced only past an entry that is kept.
  for (auto it = g_leaves.begin(); it != g_leaves.end();) {
    it = it->first >= 0x80000001 && it->first > highestExtended ? g_leaves.erase(it) : ++it;
  }
}

TEST(ProcessorDescriptionTest, FieldsComeFromTheirLeaves) {
  struct Case {
    uint32 highestExtended;
    uint32 lineSizeWord;
    bool brand;
    int32 lineSize;
  };
  const Case cases[] = {
      {0x80000008, 0x01006040, true, 64},
      {0x80000008, 0x01006080, true, 128},
      // No brand leaves (and so no cache leaf): the brand stays all zero, the rest is filled.
      {0x80000001, 0x01006040, false, 32},
      // A line size that is no power of two, or none: the fallback.
      {0x80000008, 0x01006030, true, 32},
      {0x80000008, 0x01006000, true, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highestExtended);
    SCOPED_TRACE(c.lineSizeWord);
    SetUpProcessor(c.highestExtended, c.lineSizeWord);
    const ProcessorDescription d = DescribeProcessor(&QueryTable, 32);
    EXPECT_STREQ(d.vendor, "GenuineIntel");
    EXPECT_EQ(d.signature, 0x000906ea);
    EXPECT_EQ(d.features, 0x7ffafbbf);
    EXPECT_EQ(d.cacheLineSize, c.lineSize);
    if (c.brand) {
      EXPECT_EQ(std::string(d.brand), "  Test(R) Processor 9000 @ 3.60GHz              ");
    }
    // After a 48-character brand the remaining 16 bytes must be zero; without one, all 64.
    for (size_t i = c.brand ? 48 : 0; i < sizeof d.brand; ++i) ASSERT_EQ(d.brand[i], 0) << i;
  }
}

TEST(ProcessorDescriptionTest, ThisMachineIsDescribed) {
  const ProcessorDescription& d = GetProcessorDescription();
  // Equal addresses show that both calls return the same stored description.
  EXPECT_EQ(&GetProcessorDescription(), &d);
  EXPECT_EQ(std::strlen(d.vendor), 12u);
  EXPECT_GT(d.cacheLineSize, 0);
  EXPECT_EQ(d.cacheLineSize & (d.cacheLineSize - 1), 0);
}

}  // namespace
}  // namespace keel
