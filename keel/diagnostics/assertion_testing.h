// What tests of the ensure reports need beyond the public calls: the record of reported
// ensures fills once per process, so each test starts from an empty one.
#pragma once

namespace keel {

// Forgets the recorded ensure reports, so the next four are recorded afresh.
void ResetReportedEnsuresForTesting();

}  // namespace keel
