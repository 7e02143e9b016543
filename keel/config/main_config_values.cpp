/*
 * Keeps one float of the main configuration in a per-run cache, as its bit pattern. A read goes to
 * the configuration store only when the run has no value yet; a write replaces the cached bits
 * before it updates the store.
 */
#include "keel/config/main_config_values.h"

#include <bit>

#include "keel/base/text_to_number.h"
#include "keel/config/config_layers.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_writer.h"
#include "keel/platform/per_run_value.h"

namespace keel {
namespace {

constexpr float kMainConfigFloatUnread = 1.0f;

// The bits of the run's float: read at the run's first call, or written.
PerRunValue g_mainFloat;

}  // namespace

float ReadMainConfigFloatOnce() {
  return std::bit_cast<float>(g_mainFloat.Get([](uint32* bits) {
    float value = kMainConfigFloatUnread;
    // A separate variable takes the read, so whatever a failed GetFloat leaves in it, the default
    // stands.
    float read = 0;
    if (GlobalConfigStore != nullptr && !GlobalIniFileNames[0].IsEmpty() &&
        GlobalConfigStore->GetFloat(kMainConfigFloatSection, kMainConfigFloatKey, &read, GlobalIniFileNames[0])) {
      value = read;
    }
    *bits = std::bit_cast<uint32>(value);
    return true;
  }));
}

void WriteMainConfigFloat(float value) {
  // Done whether or not a store is loaded, so later reads in this run see the value either way.
  g_mainFloat.Set(std::bit_cast<uint32>(value));
  if (GlobalConfigStore != nullptr && !GlobalIniFileNames[0].IsEmpty()) {
    GlobalConfigStore->SetString(kMainConfigFloatSection, kMainConfigFloatKey, FloatSettingText(value).Chars(),
                                 GlobalIniFileNames[0]);
  }
}

WideString* AppendPlatformTextToFixedName(WideString* out) {
  *out = WideString(kPlatformSettingsPrefix);
  out->AppendUnits(kDefaultPlatformName, WideString(kDefaultPlatformName).Len());
  return out;
}

}  // namespace keel
