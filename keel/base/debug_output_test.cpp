/*
 * Tests the debug output path with a sink that records each text in a shared list. The fixture
 * clears the list and installs the sink before a test, then puts the previous sink back, so tests
 * do not see one another's output.
 */
#include "keel/base/debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keel {
namespace {

std::vector<std::u16string>& Captured() {
  static std::vector<std::u16string> texts;
  return texts;
}

// Copies the text, because formatted text sits in a stack buffer or a heap block that is gone
// after the call.
void Capture(const char16* text) { Captured().push_back(text); }

class DebugOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured().clear();
    previous_ = SetDebugOutputSink(&Capture);
  }
  void TearDown() override { SetDebugOutputSink(previous_); }

  DebugOutputSink previous_ = nullptr;
};

TEST_F(DebugOutputTest, TextGoesToTheSinkUnchanged) {
  DebugOutputText(u"line one\n\u00e9");
  // Null is dropped before the sink is called, so only one text is recorded.
  DebugOutputText(nullptr);
  ASSERT_EQ(Captured().size(), 1u);
  EXPECT_EQ(Captured()[0], u"line one\n\u00e9");
}

TEST_F(DebugOutputTest, FormattedTextOfEveryLengthIsOutputWhole) {
  PlatformDebugOutputFormatted(u"%s=%d", u"x", 5);
  PlatformDebugOutputFormatted(u"plain");
  // These lengths straddle the 512-unit stack buffer: 511 units and the terminator just fit, while
  // 512 and more take the heap block.
  for (int length : {511, 512, 600, 5000}) {
    const std::u16string text(static_cast<size_t>(length), u'a');
    PlatformDebugOutputFormatted(u"%s", text.c_str());
  }
  ASSERT_EQ(Captured().size(), 6u);
  EXPECT_EQ(Captured()[0], u"x=5");
  EXPECT_EQ(Captured()[1], u"plain");
  EXPECT_EQ(Captured()[2].size(), 511u);
  EXPECT_EQ(Captured()[3].size(), 512u);
  EXPECT_EQ(Captured()[4].size(), 600u);
  EXPECT_EQ(Captured()[5], std::u16string(5000, u'a'));
}

TEST_F(DebugOutputTest, ABadFormatOutputsNothing) {
  PlatformDebugOutputFormatted(u"%n", 1);
  PlatformDebugOutputFormatted(u"%");
  EXPECT_TRUE(Captured().empty());
}

TEST_F(DebugOutputTest, RemovingTheSinkRestoresTheDefault) {
  EXPECT_EQ(SetDebugOutputSink(nullptr), &Capture);
  DebugOutputText(u"to standard error only when a debugger is attached");
  EXPECT_TRUE(Captured().empty());
  SetDebugOutputSink(&Capture);
}

}  // namespace
}  // namespace keel
