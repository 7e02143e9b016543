/*
 * Keeps one process-wide reader pointer without owning it; the release in the exchange pairs with
 * the getter's acquire, so an installed reader is seen fully built.
 */
#include "keel/platform/main_settings_reader.h"

#include <atomic>

namespace keel {
namespace {

std::atomic<MainSettingsReader*> g_reader{nullptr};

}  // namespace

MainSettingsReader* GetMainSettingsReader() { return g_reader.load(std::memory_order_acquire); }

MainSettingsReader* SetMainSettingsReader(MainSettingsReader* reader) {
  return g_reader.exchange(reader, std::memory_order_acq_rel);
}

}  // namespace keel
