// The per-user directories of the library: configuration, state, cache and runtime files each
// go in a keel/ folder under the user's XDG directory of that kind.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// Each is an absolute directory ending with '/': $XDG_CONFIG_HOME/keel/ (else
// $HOME/.config/keel/), $XDG_STATE_HOME/keel/ (else $HOME/.local/state/keel/),
// $XDG_CACHE_HOME/keel/ (else $HOME/.cache/keel/) and $XDG_RUNTIME_DIR/keel/ (else the cache
// directory's runtime/ folder). A variable that is not an absolute path is passed over, as
// the XDG rules ask; without a usable $HOME the fallback is under /tmp/keel-<uid>/. Read from
// the environment on every call; nothing is created.
WideString UserConfigDirectory();
WideString UserStateDirectory();
WideString UserCacheDirectory();
WideString UserRuntimeDirectory();

}  // namespace keel
