// ExprTokenTypeId: the 16-byte identifier of a token type, and the accessors of the ids of the
// evaluator's own token types (numbers, numbers with units, operators and brackets).
#pragma once

#include "keel/base/types.h"

namespace keel {

// Four 32-bit words, word0 first. The all-zero id is "no type" (an empty token value). Ids are
// compared by value, never by address; they hash to the low 32 bits of CityHash64 over their
// 16 bytes, so they serve directly as keys of the hash containers.
struct ExprTokenTypeId {
  uint32 words[4];

  bool IsEmpty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
  uint32 Hash() const;

  friend bool operator==(const ExprTokenTypeId& a, const ExprTokenTypeId& b) {
    return ((a.words[0] ^ b.words[0]) | (a.words[1] ^ b.words[1]) | (a.words[2] ^ b.words[2]) |
            (a.words[3] ^ b.words[3])) == 0;
  }
};

static_assert(sizeof(ExprTokenTypeId) == 16);

// Defines an accessor of a token type id: the id is made once, on the first call.
#define KEEL_DEFINE_TOKEN_TYPE_ID(name, w0, w1, w2, w3)   \
  const ::keel::ExprTokenTypeId* name() {                 \
    static const ::keel::ExprTokenTypeId id = {{w0, w1, w2, w3}}; \
    return &id;                                           \
  }

// The id with no type, and its hash (made on the first call).
inline constexpr ExprTokenTypeId kEmptyTokenTypeId = {{0, 0, 0, 0}};
uint32 EmptyTokenTypeIdHash();

// Each accessor returns the address of its type's id, made once on first use (thread-safe).
const ExprTokenTypeId* NumberTokenTypeId();
const ExprTokenTypeId* NumberWithUnitTokenTypeId();
const ExprTokenTypeId* DivideTokenTypeId();
const ExprTokenTypeId* DivideCurrentTokenTypeId();
const ExprTokenTypeId* MinusTokenTypeId();
const ExprTokenTypeId* SubtractFromCurrentTokenTypeId();
const ExprTokenTypeId* ModuloTokenTypeId();
const ExprTokenTypeId* PlusTokenTypeId();
const ExprTokenTypeId* AddToCurrentTokenTypeId();
const ExprTokenTypeId* PowerTokenTypeId();
const ExprTokenTypeId* SquareRootTokenTypeId();
const ExprTokenTypeId* MultiplyTokenTypeId();
const ExprTokenTypeId* MultiplyCurrentTokenTypeId();
const ExprTokenTypeId* GroupCloseTokenTypeId();
const ExprTokenTypeId* GroupOpenTokenTypeId();

}  // namespace keel
