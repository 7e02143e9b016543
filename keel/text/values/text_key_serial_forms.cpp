// The serial forms of text keys and identities.
#include "keel/text/values/text_key_serial_forms.h"

#include <string>
#include <utility>

#include "keel/strings/string_serial_form.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Moves pooled keys and identities through a stream, as characters alone or as a hash followed by
// characters. The plain and structured entry points share the same character transfer, and loaded
// characters pass through one function that cuts and interns them. An identity is its namespace
// key and then its key, so save and load must keep that order.
void TransferCharacters(SerialStream& stream, PooledTextKey& key) {
  if (!stream.IsLoading()) {
    WideString text(key.chars);
    StringSerialize(stream, text);
    return;
  }
  WideString text;
  StringSerialize(stream, text);
  // Returning before the assignment is what leaves the caller's key untouched after a failed read.
  if (stream.HasError()) return;
  key = PooledTextKeyOfLoadedText(std::move(text));
}

void TransferHash(SerialStream& stream, PooledTextKey& key) {
  // The stream works on a local copy: saving writes the key's hash, while loading advances past
  // the stored one and drops it.
  uint32 hash = key.hash;
  stream.SerializeInt32(hash);
}

}  // namespace

PooledTextKey PooledTextKeyOfLoadedText(WideString&& text) {
  // Units a, b, zero, c have Len 4 but length 2 here, so only "ab" is interned; without an inner
  // zero the string is moved whole.
  const int32 length = static_cast<int32>(std::char_traits<char16>::length(text.Chars()));
  if (length == text.Len()) return PooledTextKey(std::move(text));
  return PooledTextKey(text.Left(length));
}

void SerializePooledTextKey(SerialStream& stream, PooledTextKey& key, TextKeySerialForm form) {
  if (form != TextKeySerialForm::kString) TransferHash(stream, key);
  TransferCharacters(stream, key);
}

void SerializePooledTextKeyStructured(SerialNode node, PooledTextKey& key, TextKeySerialForm form) {
  SerialStream& stream = node.Stream();
  // Only a hashed form on a text-format stream needs the named fields below.
  if (!stream.IsTextFormat() || form == TextKeySerialForm::kString) {
    SerializePooledTextKey(stream, key, form);
    return;
  }
  const SerialRecord record = node.EnterRecord();
  uint32 hash = key.hash;
  record.EnterField(u"Hash") << hash;
  SerialNode text = record.EnterField(u"Text");
  TransferCharacters(text.Stream(), key);
}

void SerializeTextIdentity(SerialStream& stream, TextIdentity& identity, TextKeySerialForm form) {
  SerializePooledTextKey(stream, identity.textNamespace, form);
  SerializePooledTextKey(stream, identity.key, form);
}

void SerializeTextIdentityStructured(SerialNode node, TextIdentity& identity, TextKeySerialForm form) {
  const SerialRecord record = node.EnterRecord();
  SerializePooledTextKeyStructured(record.EnterField(u"Namespace"), identity.textNamespace, form);
  SerializePooledTextKeyStructured(record.EnterField(u"Key"), identity.key, form);
}

}  // namespace keel
