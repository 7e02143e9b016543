// How the tree-style tests turn the descriptions of their open scopes and of a test into the
// test's display path and its test name.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The non-empty descriptions joined in order with kDisplayJoinFormat, or with
// kDisplayJoinSeparator where the junction already has white space on either side.
WideString JoinDisplayPath(const GrowableArray<WideString>& descriptions);
// The same with kTestNameJoinFormat, concatenating at a white-space junction.
WideString JoinTestName(const GrowableArray<WideString>& descriptions);
// A last description that ends in a bracketed tag ("adds two numbers [Sum]") names the test by
// the tag; otherwise JoinTestName.
WideString TestNameForDescriptions(const GrowableArray<WideString>& descriptions);

// Pop removes the last description (a checked error on an empty stack).
void PushDescription(GrowableArray<WideString>& stack, const WideString& description);
void PopDescription(GrowableArray<WideString>& stack);

}  // namespace keel
