// The serial forms of text keys and identities: a PooledTextKey as its characters alone or
// with its hash, and a TextIdentity as its namespace key then its key, in a plain stream or
// through the structured layer.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/text/localization/key_string_pool.h"

namespace keel {

enum class TextKeySerialForm : uint8 {
  kString,          // the characters as a stream string
  kHashRecomputed,  // uint32 hash, then the characters; the stored hash is read and dropped
  kHashKept,        // the same bytes, for archives whose readers rely on the stored hash
};

// Loading interns the characters; a string of no characters gives the empty key. A failed
// load leaves the key as it was. The key always carries the hash the pool computes: a stored
// hash that differs is never taken (a key filed under a wrong hash could not be found again).
void SerializePooledTextKey(SerialStream& stream, PooledTextKey& key, TextKeySerialForm form);
// The structured twin: on a binary stream the same bytes as the plain form; on a text-format
// stream the string form is one string value and the hashed forms a record of two fields,
// hash then string.
void SerializePooledTextKeyStructured(SerialNode node, PooledTextKey& key, TextKeySerialForm form);

// The key of a text read from outside: its units up to the first zero (a key is read as a
// zero-terminated text), interned; the empty key when none are left.
PooledTextKey PooledTextKeyOfLoadedText(WideString&& text);

// The namespace, then the key, each in the form.
void SerializeTextIdentity(SerialStream& stream, TextIdentity& identity, TextKeySerialForm form);
// A record of two fields, namespace then key, each through the structured key form.
void SerializeTextIdentityStructured(SerialNode node, TextIdentity& identity, TextKeySerialForm form);

}  // namespace keel
