// Counted payloads and the token type ids of the expression self-tests.
#include "keel/expressions/expression_test_values.h"

namespace keel {

// Keeps a running total of live payload objects, so that a test can compare it before and after
// token values are copied, moved and destroyed. Every change of the total goes through Count,
// which writes to whichever counter is installed at that moment. A payload must therefore be
// created and released under the same counter, or the total drifts. The type ids at the end tell
// the test tokens apart.
int32* LiveTestValueCount = nullptr;

namespace {

void Count(int32 delta) {
  if (LiveTestValueCount != nullptr) *LiveTestValueCount += delta;
}

}  // namespace

CountedTestValue::CountedTestValue(int32 v) : value(v), alive(true) { Count(1); }

// The member defaults start the new object as not alive, so the assignment's Release does nothing
// and the total stays unchanged.
CountedTestValue::CountedTestValue(CountedTestValue&& source) noexcept { *this = std::move(source); }

CountedTestValue& CountedTestValue::operator=(CountedTestValue&& source) noexcept {
  if (this == &source) return *this;
  // The target's own value goes first: with two live objects the total drops from 2 to 1, and the
  // handover below leaves it there.
  Release();
  value = source.value;
  alive = source.alive;
  source.value = -1;
  source.alive = false;
  return *this;
}

CountedTestValue::CountedTestValue(const CountedTestValue& source) { *this = source; }

CountedTestValue& CountedTestValue::operator=(const CountedTestValue& source) {
  if (this == &source) return *this;
  // Only a change of alive moves the total; copying one live object over another keeps it at 2.
  if (source.alive && !alive) Count(1);
  if (!source.alive && alive) Count(-1);
  alive = source.alive;
  value = source.value;
  return *this;
}

CountedTestValue::~CountedTestValue() { Release(); }

void CountedTestValue::Release() {
  // A moved-from object arrives here no longer alive, so its destructor takes nothing off.
  if (!alive) return;
  alive = false;
  Count(-1);
}

KEEL_DEFINE_TOKEN_TYPE_ID(TestPlusTokenTypeId, 0x2b9f41d7, 0x6a1c4e08, 0x9d3e51a2, 0x0f7c3b64)
KEEL_DEFINE_TOKEN_TYPE_ID(TestAndTokenTypeId, 0x7e25c913, 0xb04f4a6d, 0x8c61f2e0, 0x53d9a817)
KEEL_DEFINE_TOKEN_TYPE_ID(TestOrTokenTypeId, 0xc3a8065e, 0x1d7b4f92, 0xa5e0c37b, 0x64f21d09)
KEEL_DEFINE_TOKEN_TYPE_ID(TestShortPostfixTokenTypeId, 0x591ed2a4, 0xe8364c1f, 0xb2a7d905,
                               0x3c8e6f71)
KEEL_DEFINE_TOKEN_TYPE_ID(TestLongPostfixTokenTypeId, 0x0ad47b38, 0x42e94d56, 0x97c1b8e3,
                               0xd50f2a6c)
KEEL_DEFINE_TOKEN_TYPE_ID(TestBoolTokenTypeId, 0xf61c83b5, 0x7a2d4e0b, 0x8e93f14a, 0x2b76c5d8)
KEEL_DEFINE_TOKEN_TYPE_ID(TestRatioTokenTypeId, 0x34b7e0c2, 0x9f0a4813, 0xa6d25c7e, 0xe1483b9f)
KEEL_DEFINE_TOKEN_TYPE_ID(CountedTestValueTokenTypeId, 0x8d62a1f0, 0x35c74be9, 0xbf1e6d24,
                               0x4a09c37e)
KEEL_DEFINE_TOKEN_TYPE_ID(LargeCountedTestValueTokenTypeId, 0x6e0b5d93, 0xd4a14f27,
                               0x93f6b0c8, 0x1f5d82ab)

}  // namespace keel
