// Lookups between texts and their identities: the text of a registered identity, the key of
// a text's display string, and the identity record a tracking host keeps for a text.
#pragma once

#include <optional>

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// The registered display string of the identity as a text (holding a copy of the source when
// one is given); false and out unchanged when there is none, or when the source differs from
// the one registered. Also met as LocalizationService::FindKeyedText.
bool FindLocalizedText(const PooledTextKey& textNamespace, const PooledTextKey& key,
                       LocalizedText& out, const WideString* source = nullptr);

// The key, or the namespace, under which the text's display string is registered, if it is.
std::optional<WideString> FindTextKeyOfText(const LocalizedText& text);
std::optional<WideString> FindTextNamespaceOfText(const LocalizedText& text);

// What a tracking host records of a text: its identity, when its display string is registered.
struct TextIdentityInfo {
  explicit TextIdentityInfo(const LocalizedText& text);

  const LocalizedText* text;
  uint8 found = 0;
  WideString textNamespace;
  WideString key;
  uint32 flags;
};

}  // namespace keel
