// UnitPreferences: the process-wide choice of units for each unit kind, with a switch and a
// change notification.
#pragma once

#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/expressions/units.h"

namespace keel {

// Each kind's list holds only units of that kind. Changes replace the data and then broadcast
// the change list. Used from one thread at a time.
class UnitPreferences {
 public:
  // Enabled, with one unit for the kinds that have a usual one (centimetres, degrees, metres
  // per second, Celsius, kilograms, degrees per second, milliwatts, newtons, pixels, seconds).
  UnitPreferences();
  // Copies and moves share no storage with the source; the change callbacks are cloned.
  UnitPreferences(const UnitPreferences& other) = default;
  UnitPreferences(UnitPreferences&& other) noexcept;

  // The instance, made on first use and kept until exit.
  static UnitPreferences& Get();

  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // The chosen units of a kind; an empty list for a kind out of range.
  const GrowableArray<UnitCode>& UnitsOfKind(UnitKind kind) const;
  // Replaces the units of a kind with those of units[0, count) that are of that kind (NoUnit
  // and units of other kinds are left out). Kinds out of range and the kind of NoUnit are
  // left alone, and nothing is broadcast for them.
  void SetUnitsOfKind(UnitKind kind, const UnitCode* units, int32 count);
  // The same for one unit.
  void SetUnitOfKind(UnitKind kind, UnitCode unit) { SetUnitsOfKind(kind, &unit, 1); }

  CallbackList<void()>& Changed() { return changed_; }

 private:
  bool enabled_ = true;
  GrowableArray<UnitCode> unitsByKind_[kUnitKindCount];
  CallbackList<void()> changed_;
};

}  // namespace keel
