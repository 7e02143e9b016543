#include "keel/config/main_config_values.h"

#include <atomic>
#include <mutex>

#include "keel/base/text_to_number.h"
#include "keel/config/config_layers.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_writer.h"

namespace keel {
namespace {

struct MainFloatCache {
  std::once_flag readOnce;
  std::atomic<bool> written{false};
  std::atomic<float> value{1.0f};
};

MainFloatCache& Cache() {
  static MainFloatCache cache;
  return cache;
}

}  // namespace

float ReadMainConfigFloatOnce() {
  MainFloatCache& cache = Cache();
  if (!cache.written.load(std::memory_order_acquire)) {
    std::call_once(cache.readOnce, [&cache] {
      if (GlobalConfigStore == nullptr || GlobalIniFileNames[0].IsEmpty()) return;
      float value = 0;
      if (GlobalConfigStore->GetFloat(kMainConfigFloatSection, kMainConfigFloatKey, &value, GlobalIniFileNames[0]) &&
          !cache.written.load(std::memory_order_acquire)) {
        cache.value.store(value, std::memory_order_release);
      }
    });
  }
  return cache.value.load(std::memory_order_acquire);
}

void WriteMainConfigFloat(float value) {
  MainFloatCache& cache = Cache();
  cache.value.store(value, std::memory_order_release);
  cache.written.store(true, std::memory_order_release);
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
