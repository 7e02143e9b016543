// Unit kinds, conversion factors, unit names and the unit ladders.
#include "keel/expressions/units.h"

#include <numbers>

#include "keel/base/check.h"

namespace keel {

namespace {

// Kind of each unit code 0 to 52.
constexpr UnitKind kUnitKinds[kUnitCodeCount] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0-9 length
    1,  1,                                   // 10-11 angle
    2,  2,  2,                               // 12-14 speed
    3,  3,  3,                               // 15-17 temperature
    4,  4,  4,  4,  4,  4,  4,  4,           // 18-25 mass
    5,  5,  5,                               // 26-28 angular speed
    6,  6,  6,  6,  6,                       // 29-33 power
    7,  7,  7,  7,  7,                       // 34-38 force
    8,  9,  10, 11,                          // 39-42 single units
    12, 12, 12, 12, 12, 12, 12,              // 43-49 time
    13,                                      // 50 frames
    14, 14,                                  // 51-52 proportion
};

// Indexed by unit code, so the entries must stay in the order of the codes. A list that is too
// short still compiles and leaves null pointers at its end.
constexpr const char16* kUnitNames[kUnitCodeCount] = {
    u"\u00b5m", u"mm",   u"cm",   u"m",       u"km",   u"in",   u"ft",  u"yd",  u"mi",  u"nmi",
    u"\u00b0",  u"rad",  u"m/s",  u"km/h",    u"mph",  u"\u00b0C", u"\u00b0F", u"K", u"\u00b5g",
    u"mg",      u"g",    u"kg",   u"t",       u"oz",   u"lb",   u"st",  u"\u00b0/s", u"rad/s",
    u"rpm",     u"mW",   u"W",    u"kW",      u"MW",   u"hp",   u"\u00b5N", u"mN", u"N", u"kN",
    u"MN",      u"px",   u"dB",   u"cd",      u"lx",   u"ms",   u"s",   u"min", u"h",   u"d",
    u"mo",      u"y",    u"fr",   u"%",       u"",
};

// Prefix factors shared by several kinds.
constexpr double kMicro = 1e-6;   // codes 0 and 18
constexpr double kMilli = 1e-3;   // codes 1, 19, 29 and the products of 14 and 43
constexpr double kCenti = 1e-2;   // code 2 and percent
constexpr double kKilo = 1e3;     // codes 4, 21, 31
constexpr double kMega = 1e6;     // codes 22, 32
// Imperial lengths, each as a multiple of the one below it.
constexpr double kInchInMetres = 0.0254;
constexpr double kInchesPerFoot = 12;
constexpr double kFeetPerYard = 3;
constexpr double kYardsPerMile = 1760;
constexpr double kNauticalMileInMetres = 1852;
// Speed: metres per second in kilometres per hour.
constexpr double kMetrePerSecondInKph = 3.6;
// Imperial masses, each as a multiple of the one below it.
constexpr double kOunceInGrams = 28.349523125;
constexpr double kOuncesPerPound = 16;
constexpr double kPoundsPerStone = 14;
constexpr double kHorsepowerInWatts = 745.69987158227022;
// Force prefixes of their own, so that the force scale can change apart from the others.
constexpr double kMicronewton = 1e-6;
constexpr double kMillinewton = 1e-3;
constexpr double kKilonewton = 1e3;
constexpr double kMeganewton = 1e6;
// Time, in hours.
constexpr double kSixtieth = 1.0 / 60.0;
constexpr double kHoursPerDay = 24;
constexpr double kDaysPerYear = 365.242;
// A month is a twelfth of the year: 365.242 * 24 / 12 = 730.484 hours, or about 30.43683 days. The
// day rung of the time ladder repeats that figure as its step, so the two must change together.
constexpr double kHoursPerMonth = kDaysPerYear * kHoursPerDay / 12;
// Multiplier pairs: into the kind's base unit, then back out of it.
constexpr double kRadianToDegree = 180 / std::numbers::pi;
constexpr double kDegreeToRadian = std::numbers::pi / 180;
constexpr double kRpmToDegreePerSecond = 6;
constexpr double kDegreePerSecondToRpm = 1.0 / 6.0;
constexpr double kRatioToPercent = 100;
// Temperature in kelvin: Celsius + 273.15; Fahrenheit * 5/9 + 459.67 * 5/9.
constexpr double kCelsiusOffset = 273.15;
constexpr double kFahrenheitScaleIn = 5.0 / 9.0;
// The offset is already scaled to kelvin, about 255.372. For 32 degrees Fahrenheit, 32 * 5/9 +
// 255.372 gives 273.15 K.
constexpr double kFahrenheitOffsetIn = 459.67 * 5.0 / 9.0;
constexpr double kFahrenheitScaleOut = 1.8;
constexpr double kFahrenheitOffsetOut = 459.67;

using FactorFunction = double (*)(UnitCode);

// Leads into the base unit for the kinds that convert by multiplier pairs: 60 rpm * 6 = 360
// degrees per second. The default of 1 serves the base units themselves.
double MultiplierInto(UnitCode code) {
  switch (code) {
    case units::Radian: return kRadianToDegree;
    case units::RadianPerSecond: return kRadianToDegree;
    case units::RevolutionPerMinute: return kRpmToDegreePerSecond;
    case units::Percent: return kCenti;
    default: return 1;
  }
}

// Must stay the inverse of MultiplierInto: a code added to one switch needs its counterpart in the
// other, or a conversion there and back changes the value.
double MultiplierOutOf(UnitCode code) {
  switch (code) {
    case units::Radian: return kDegreeToRadian;
    case units::RadianPerSecond: return kDegreeToRadian;
    case units::RevolutionPerMinute: return kDegreePerSecondToRpm;
    case units::Percent: return kRatioToPercent;
    default: return 1;
  }
}

// Null tells ConvertUnits to use its own switch instead. Kind 5 gives null although
// UnitFactorCodes27To28 exists, because angular speed converts by multiplier pairs.
FactorFunction ScaleFactorsOfKind(UnitKind kind) {
  switch (kind) {
    case 0: return &UnitFactorCodes0To9;
    case 2: return &UnitFactorCodes12To14;
    case 4: return &UnitFactorCodes18To25;
    case 6: return &UnitFactorCodes29To33;
    case 7: return &UnitFactorCodes34To38;
    case 12: return &UnitFactorCodes43To49;
    default: return nullptr;
  }
}

// UnitCode is unsigned, so the upper bound is the only test needed before indexing the tables.
// NoUnit and the codes 54 to 255 fail it.
bool IsUnit(UnitCode code) { return code < kUnitCodeCount; }

}  // namespace

const UnitKind* UnitKindTable() { return kUnitKinds; }

UnitKind UnitKindOf(UnitCode code) {
  // The failed check does not stop the program, so the early return is what keeps the table from
  // being read past its end. Codes above NoUnit take this path too.
  if (!KEEL_ENSURE_MSG(IsUnit(code), "a number without a unit has no unit kind")) return UnitKindNone;
  return kUnitKinds[code];
}

bool UnitsShareKind(UnitCode a, UnitCode b) {
  // Both range tests come before the table reads and guard them through short-circuit evaluation.
  return IsUnit(a) && IsUnit(b) && kUnitKinds[a] == kUnitKinds[b];
}

// This relation does not carry over: Metre goes with NoUnit and NoUnit goes with Kilogram, yet
// Metre does not go with Kilogram. Compare every pair that matters rather than a chain.
bool UnitsCompatible(UnitCode a, UnitCode b) {
  return a == NoUnit || b == NoUnit || UnitsShareKind(a, b);
}

// Unlike UnitKindOf, it reports no failed check for NoUnit, so it suits values that may lack a
// unit.
bool UnitHasKind(UnitCode unit, UnitKind kind) { return IsUnit(unit) && kUnitKinds[unit] == kind; }

double UnitFactorCodes0To9(UnitCode code) {
  switch (code) {
    case 0: return kMicro;
    case 1: return kMilli;
    case 2: return kCenti;
    case 4: return kKilo;
    case 5: return kInchInMetres;
    case 6: return kInchesPerFoot * kInchInMetres;
    case 7: return kFeetPerYard * kInchesPerFoot * kInchInMetres;
    // 1760 * 3 * 12 * 0.0254 = 1609.344 metres.
    case 8: return kYardsPerMile * kFeetPerYard * kInchesPerFoot * kInchInMetres;
    case 9: return kNauticalMileInMetres;
    default: return 1;
  }
}

double UnitFactorCodes12To14(UnitCode code) {
  switch (code) {
    case 12: return kMetrePerSecondInKph;
    // Derived from the mile in metres, so the two cannot drift apart: 1609.344 * 0.001 = 1.609344
    // km/h.
    case 14: return UnitFactorCodes0To9(units::Mile) * kMilli;
    default: return 1;
  }
}

double UnitFactorCodes18To25(UnitCode code) {
  switch (code) {
    case 18: return kMicro;
    case 19: return kMilli;
    case 21: return kKilo;
    case 22: return kMega;
    case 23: return kOunceInGrams;
    case 24: return kOuncesPerPound * kOunceInGrams;
    // 14 * 16 * 28.349523125 = 6350.29318 grams.
    case 25: return kPoundsPerStone * kOuncesPerPound * kOunceInGrams;
    default: return 1;
  }
}

double UnitFactorCodes27To28(UnitCode code) {
  // The guard matters because MultiplierInto also knows Radian and Percent; without it, codes 11
  // and 51 would not give 1 here.
  return code == 27 || code == 28 ? MultiplierInto(code) : 1;
}

double UnitFactorCodes29To33(UnitCode code) {
  switch (code) {
    case 29: return kMilli;
    case 31: return kKilo;
    case 32: return kMega;
    case 33: return kHorsepowerInWatts;
    default: return 1;
  }
}

double UnitFactorCodes34To38(UnitCode code) {
  switch (code) {
    case 34: return kMicronewton;
    case 35: return kMillinewton;
    case 37: return kKilonewton;
    case 38: return kMeganewton;
    default: return 1;
  }
}

double UnitFactorCodes43To49(UnitCode code) {
  switch (code) {
    // Milliseconds to seconds, to minutes, to hours: the base of this kind is the hour.
    case 43: return kMilli * kSixtieth * kSixtieth;
    case 44: return kSixtieth * kSixtieth;
    case 45: return kSixtieth;
    case 47: return kHoursPerDay;
    case 48: return kHoursPerMonth;
    case 49: return kDaysPerYear * kHoursPerDay;
    default: return 1;
  }
}

double ConvertUnits(double value, UnitCode from, UnitCode to) {
  // This also turns away NoUnit and codes out of range, so the table read and the factor calls
  // below see only real units of one kind.
  if (!UnitsShareKind(from, to)) return value;
  const UnitKind kind = kUnitKinds[from];
  if (const FactorFunction factor = ScaleFactorsOfKind(kind)) {
    // Multiplying before dividing fixes how the result rounds, and a test compares it exactly; a
    // ratio computed beforehand could differ in the last bit. For 1.5 m in cm: 1 * 1.5 / 0.01 =
    // 150.
    return (factor(from) * value) / factor(to);
  }
  switch (kind) {
    case 1:
    case 5:
    case 14:
      // 25 percent as a ratio: 25 * 0.01 * 1 = 0.25.
      return (MultiplierInto(from) * value) * MultiplierOutOf(to);
    // Temperatures have offsets as well as scales, so each goes through kelvin: 100 Celsius
    // becomes 373.15 K, then 373.15 * 1.8 - 459.67 = 212 Fahrenheit.
    case 3: {
      double kelvin = value;
      if (from == units::Celsius) {
        kelvin = value + kCelsiusOffset;
      } else if (from == units::Fahrenheit) {
        kelvin = value * kFahrenheitScaleIn + kFahrenheitOffsetIn;
      }
      if (to == units::Celsius) return kelvin - kCelsiusOffset;
      if (to == units::Fahrenheit) return kelvin * kFahrenheitScaleOut - kFahrenheitOffsetOut;
      return kelvin;
    }
    // Reached by kinds 8 to 11 and 13, where both units are necessarily the same one.
    default:
      return value;
  }
}

NumberWithUnit& NumberWithUnit::AssignConverted(const NumberWithUnit& source) {
  // Tested first, so that a target without a unit adopts the source's unit instead of taking the
  // value alone.
  if (unit == NoUnit) {
    unit = source.unit;
    value = source.value;
  } else if (source.unit == NoUnit || source.unit == unit) {
    // Equal units skip ConvertUnits, which would send a temperature through kelvin and could round
    // it.
    value = source.value;
  } else if (UnitsShareKind(source.unit, unit)) {
    // The target keeps its unit: 250 cm assigned to a length in metres stores 2.5. No branch
    // handles different kinds, and the returned reference does not tell the caller that nothing
    // was assigned.
    value = ConvertUnits(source.value, source.unit, unit);
  }
  return *this;
}

// The names are string literals, so callers may keep the pointer and must not free it.
const char16* UnitNameOf(UnitCode unit) { return IsUnit(unit) ? kUnitNames[unit] : nullptr; }

namespace {

struct UnitLadderTables {
  UnitLadder ladders[7];

  // A step counts how many of its unit make one of the next rung, as in 12 inches to a foot. Rungs
  // are appended in table order, so each ladder must be listed from its smallest unit upwards.
  UnitLadderTables() {
    static constexpr struct {
      int32 ladder;
      UnitLadderRung rung;
    } kRungs[] = {
        {0, {0, 1000}},  {0, {1, 10}},   {0, {2, 100}},  {0, {3, 1000}}, {0, {4, 0}},
        {1, {5, 12}},    {1, {6, 3}},    {1, {7, 1760}}, {1, {8, 0}},
        {2, {18, 1000}}, {2, {19, 1000}}, {2, {20, 1000}}, {2, {21, 1000}}, {2, {22, 0}},
        {3, {23, 16}},   {3, {24, 14}},  {3, {25, 0}},
        {4, {29, 1000}}, {4, {30, 1000}}, {4, {31, 1000}}, {4, {32, 0}},
        {5, {34, 1000}}, {5, {35, 1000}}, {5, {36, 1000}}, {5, {37, 1000}}, {5, {38, 0}},
        {6, {43, 1000}}, {6, {44, 60}},  {6, {45, 60}},  {6, {46, 24}},  {6, {47, 30.436834f}},
        {6, {48, 12}},   {6, {49, 0}},
    };
    for (const auto& entry : kRungs) ladders[entry.ladder].Add(entry.rung);
  }
};

// The ranges are wider than the rungs: Horsepower (33) gets the power ladder without standing on
// it, so code that searches a ladder for its own unit may not find it. NauticalMile (9) falls just
// past the imperial lengths and gets -1.
int32 LadderIndexOf(UnitCode code) {
  if (code <= 4) return 0;
  if (code <= 8) return 1;
  if (code >= 18 && code <= 22) return 2;
  if (code >= 23 && code <= 25) return 3;
  if (code >= 29 && code <= 33) return 4;
  if (code >= 34 && code <= 38) return 5;
  if (code >= 43 && code <= 49) return 6;
  return -1;
}

}  // namespace

const UnitLadder* GetUnitLadder(UnitCode code) {
  const int32 index = LadderIndexOf(code);
  if (index < 0) return nullptr;
  static const UnitLadderTables tables;
  // Codes of one ladder get the same pointer, so comparing pointers tells whether two units share
  // a ladder.
  return &tables.ladders[index];
}

}  // namespace keel
