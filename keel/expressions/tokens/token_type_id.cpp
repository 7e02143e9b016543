// The token type ids of the evaluator: random version-4 identifiers, fixed for good because
// other modules may keep them.
#include "keel/expressions/tokens/token_type_id.h"

#include "keel/strings/city_hash.h"

namespace keel {

// The words are hashed as they lie in memory, with no padding between them, so ids that compare
// equal hash alike. The result depends on the order of the words and on the machine's byte order;
// the cast drops the upper half.
uint32 ExprTokenTypeId::Hash() const {
  return static_cast<uint32>(CityHash64(words, sizeof(words)));
}

// The local static is initialized once even when threads arrive together, and later calls only
// read it.
uint32 EmptyTokenTypeIdHash() {
  static const uint32 hash = kEmptyTokenTypeId.Hash();
  return hash;
}

// Each line expands to a whole function with its own static id, so the returned pointer stays
// valid and the same for later calls. Ids are compared by value: two lines with the same four
// words would make their token types indistinguishable.
KEEL_DEFINE_TOKEN_TYPE_ID(NumberTokenTypeId, 0x8444a8a3, 0x19ae4e13, 0xbcfa75ee, 0x39982bd6)
KEEL_DEFINE_TOKEN_TYPE_ID(NumberWithUnitTokenTypeId, 0x3c138bc9, 0x71314f0b, 0xbb469bf7, 0xed47d147)
KEEL_DEFINE_TOKEN_TYPE_ID(DivideTokenTypeId, 0xf99670f8, 0x74794256, 0xbb0cae6d, 0xc67cd5b6)
KEEL_DEFINE_TOKEN_TYPE_ID(DivideCurrentTokenTypeId, 0x4afe0cf8, 0xf9054360, 0xbe5dce80, 0xdc2e22f6)
KEEL_DEFINE_TOKEN_TYPE_ID(MinusTokenTypeId, 0xe6240779, 0xee2849cf, 0x95a0e648, 0x22d58713)
KEEL_DEFINE_TOKEN_TYPE_ID(SubtractFromCurrentTokenTypeId, 0x8d1e08e3, 0x5f534245, 0xa987ad7e,
                          0xdb78a4b7)
KEEL_DEFINE_TOKEN_TYPE_ID(ModuloTokenTypeId, 0x936e4434, 0x0a014f2d, 0xbeec90d3, 0x4d3ecea2)
KEEL_DEFINE_TOKEN_TYPE_ID(PlusTokenTypeId, 0x6f88756b, 0xf9234263, 0x9b13614f, 0x2706074b)
KEEL_DEFINE_TOKEN_TYPE_ID(AddToCurrentTokenTypeId, 0x05a878c9, 0x0e6c44a4, 0x9a73920d, 0x3175ab48)
KEEL_DEFINE_TOKEN_TYPE_ID(PowerTokenTypeId, 0x93388f8d, 0x1d9b4dfe, 0xbd4d6cc4, 0x12d1de99)
KEEL_DEFINE_TOKEN_TYPE_ID(SquareRootTokenTypeId, 0xe7c03e11, 0x9de84b4b, 0xba4c2b76, 0x69bf028e)
KEEL_DEFINE_TOKEN_TYPE_ID(MultiplyTokenTypeId, 0xf287b3bf, 0x35df4141, 0xa8b4f57b, 0x7e06df47)
KEEL_DEFINE_TOKEN_TYPE_ID(MultiplyCurrentTokenTypeId, 0xba359bb0, 0xceb54682, 0x9160eb4f,
                          0xd1687c7f)
KEEL_DEFINE_TOKEN_TYPE_ID(GroupCloseTokenTypeId, 0x125e4c67, 0x96eb48c4, 0x8894e09c, 0xb3cd56bf)
KEEL_DEFINE_TOKEN_TYPE_ID(GroupOpenTokenTypeId, 0xcc40a083, 0xadbf46e2, 0xa93d12bb, 0x525d7417)

}  // namespace keel
