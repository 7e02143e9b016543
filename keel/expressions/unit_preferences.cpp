// Unit preferences and their defaults.
#include "keel/expressions/unit_preferences.h"

#include <utility>

namespace keel {

// Kinds missing from the table, 9 to 11 among them, start with an empty list.
UnitPreferences::UnitPreferences() {
  static constexpr struct {
    UnitKind kind;
    UnitCode unit;
  } kDefaults[] = {
      {0, units::Centimetre}, {1, units::Degree},    {2, units::MetrePerSecond},
      {3, units::Celsius},    {4, units::Kilogram},  {5, units::DegreePerSecond},
      {6, units::Milliwatt},  {7, units::Newton},    {8, units::Pixel},
      {12, units::Second},
  };
  for (const auto& entry : kDefaults) unitsByKind_[entry.kind].Add(entry.unit);
}

// The callback list is copied, not moved, so the source keeps its callbacks; only the unit lists
// are moved out.
UnitPreferences::UnitPreferences(UnitPreferences&& other) noexcept
    : enabled_(other.enabled_), changed_(other.changed_) {
  for (int32 kind = 0; kind < kUnitKindCount; ++kind) {
    unitsByKind_[kind] = std::move(other.unitsByKind_[kind]);
  }
}

UnitPreferences& UnitPreferences::Get() {
  static UnitPreferences instance;
  return instance;
}

// Broadcasts even when the switch already had this value.
void UnitPreferences::SetEnabled(bool enabled) {
  enabled_ = enabled;
  changed_.Broadcast();
}

const GrowableArray<UnitCode>& UnitPreferences::UnitsOfKind(UnitKind kind) const {
  // Static, so that the returned reference stays valid after the call.
  static const GrowableArray<UnitCode> kNone;
  if (kind < 0 || kind >= kUnitKindCount) return kNone;
  return unitsByKind_[kind];
}

void UnitPreferences::SetUnitsOfKind(UnitKind kind, const UnitCode* units, int32 count) {
  if (kind < 0 || kind >= UnitKindNone) return;
  // Collected apart, so units may point into the list being replaced. The range test must precede
  // the table lookup. Duplicates stay, and if no unit fits, the kind ends up empty and the change
  // is still broadcast.
  GrowableArray<UnitCode> chosen;
  for (int32 i = 0; i < count; ++i) {
    if (units[i] < kUnitCodeCount && UnitKindTable()[units[i]] == kind) chosen.Add(units[i]);
  }
  unitsByKind_[kind] = std::move(chosen);
  changed_.Broadcast();
}

}  // namespace keel
