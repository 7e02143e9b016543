// Units of measure of the expression evaluator: unit codes and kinds, conversion between units
// of one kind, numbers that carry a unit, unit names and the unit ladders.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

// One byte per unit: codes 0 to 52 are units, 53 (NoUnit) means that a number carries none.
using UnitCode = uint8;
// 0 to 14 for the kinds of units; 15 (UnitKindNone) is the kind of NoUnit.
using UnitKind = int32;

inline constexpr UnitCode NoUnit = 53;
inline constexpr int32 kUnitCodeCount = 53;
inline constexpr UnitKind UnitKindNone = 15;
inline constexpr int32 kUnitKindCount = 16;

// The unit codes, by kind. A value converts only between units of one kind.
namespace units {
// Kind 0, length (base: metre).
inline constexpr UnitCode Micrometre = 0, Millimetre = 1, Centimetre = 2, Metre = 3, Kilometre = 4,
                          Inch = 5, Foot = 6, Yard = 7, Mile = 8, NauticalMile = 9;
// Kind 1, angle (base: degree).
inline constexpr UnitCode Degree = 10, Radian = 11;
// Kind 2, speed (base: kilometre per hour).
inline constexpr UnitCode MetrePerSecond = 12, KilometrePerHour = 13, MilePerHour = 14;
// Kind 3, temperature (base: kelvin; the conversions carry offsets).
inline constexpr UnitCode Celsius = 15, Fahrenheit = 16, Kelvin = 17;
// Kind 4, mass (base: gram).
inline constexpr UnitCode Microgram = 18, Milligram = 19, Gram = 20, Kilogram = 21, Tonne = 22,
                          Ounce = 23, Pound = 24, Stone = 25;
// Kind 5, angular speed (base: degree per second).
inline constexpr UnitCode DegreePerSecond = 26, RadianPerSecond = 27, RevolutionPerMinute = 28;
// Kind 6, power (base: watt).
inline constexpr UnitCode Milliwatt = 29, Watt = 30, Kilowatt = 31, Megawatt = 32, Horsepower = 33;
// Kind 7, force (base: newton).
inline constexpr UnitCode Micronewton = 34, Millinewton = 35, Newton = 36, Kilonewton = 37,
                          Meganewton = 38;
// Kinds 8 to 11, one unit each, nothing to convert.
inline constexpr UnitCode Pixel = 39, Decibel = 40, Candela = 41, Lux = 42;
// Kind 12, time (base: hour).
inline constexpr UnitCode Millisecond = 43, Second = 44, Minute = 45, Hour = 46, Day = 47,
                          Month = 48, Year = 49;
// Kind 13, one unit, nothing to convert.
inline constexpr UnitCode Frame = 50;
// Kind 14, proportion (base: plain ratio).
inline constexpr UnitCode Percent = 51, Ratio = 52;
}  // namespace units

struct NumberWithUnit {
  double value;
  UnitCode unit;

  // Into a target without a unit: the source's unit and value. From a source without a unit,
  // or of the same unit: the value only. Units of one kind: the source's value converted into
  // the target's unit. Units of different kinds: the target is left unchanged. Also met as
  // QuantityConvertToUnit.
  NumberWithUnit& AssignConverted(const NumberWithUnit& source);
  void SetConverted(const NumberWithUnit& source) { AssignConverted(source); }

  friend bool operator==(const NumberWithUnit& a, const NumberWithUnit& b) {
    return a.value == b.value && a.unit == b.unit;
  }
};

// The kind of a unit. NoUnit has none: asking is a non-fatal failed check and gives
// UnitKindNone.
UnitKind UnitKindOf(UnitCode code);
// True when neither is NoUnit and both are of one kind.
bool UnitsShareKind(UnitCode a, UnitCode b);
// True when either is NoUnit (a plain number goes with any unit) or both are of one kind.
// A code above NoUnit is of no kind and goes only with NoUnit.
bool UnitsCompatible(UnitCode a, UnitCode b);
// True when the unit is of that kind; NoUnit and codes above it are of none.
bool UnitHasKind(UnitCode unit, UnitKind kind);

// The value expressed in unit to. It comes back unchanged when either unit is NoUnit or the two
// are of different kinds (callers that must tell those cases apart compare the kinds), and for
// the kinds that have a single unit.
double ConvertUnits(double value, UnitCode from, UnitCode to);

// The table of kinds, one entry per unit code (NoUnit excluded): for callers that convert
// quantities themselves.
const UnitKind* UnitKindTable();

// Scale factors of the scale kinds: how many base units one unit of the code is; 1 for every
// code a function does not name.
double UnitFactorCodes0To9(UnitCode code);
double UnitFactorCodes12To14(UnitCode code);
double UnitFactorCodes18To25(UnitCode code);
double UnitFactorCodes27To28(UnitCode code);
double UnitFactorCodes29To33(UnitCode code);
double UnitFactorCodes34To38(UnitCode code);
double UnitFactorCodes43To49(UnitCode code);

// The unit's display name; null for NoUnit or a code out of range.
const char16* UnitNameOf(UnitCode unit);

// A rung of a unit ladder: the unit and the step from it to the next rung (0 on the last).
struct UnitLadderRung {
  UnitCode unit;
  float step;
};
using UnitLadder = GrowableArray<UnitLadderRung>;

// The ladder of ascending units that the code belongs to (metric and imperial lengths, metric
// and imperial masses, power, force, time), or null for a unit on no ladder. The ladders are
// built on the first call (thread-safe) and never change afterwards.
const UnitLadder* GetUnitLadder(UnitCode code);

}  // namespace keel
