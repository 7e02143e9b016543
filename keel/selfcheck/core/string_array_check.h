// The emplace-and-insert check of WideString elements in a GrowableArray, run by the
// container self-test as its last step.
#pragma once

namespace keel {

// Every failed step is a checked error: the check stops the program, it does not report.
void SelfTestStringArrayCheck();

}  // namespace keel
