// The functions a failed compile-time check of a format calls, named so that the compiler's
// error says in words what is wrong: which argument, and what its conversion reads.
#pragma once

#include "keel/base/internal/format_spec.h"
#include "keel/base/types.h"

namespace keel::format_spec {

// The words the names below are made of: what a conversion reads.
struct A32BitInteger;
struct A64BitInteger;
struct AUtf16Unit;
struct An8BitCharacter;
struct AUtf16Text;
struct An8BitText;
struct AFloatingPointNumber;
struct APointerOrAText;

// Never defined and not constexpr: a constant evaluation that reaches one fails there, and the
// compiler's error names it with its template arguments. For u"%d files, %d bytes" given an
// int32 and an int64, g++ 12 says "call to non-'constexpr' function 'void
// keel::format_spec::TheArgumentDoesNotHaveTheTypeItsConversionReads() [with int
// ArgumentNumber = 2; ConversionReads = A32BitInteger]'" and clang 14 "non-constexpr function
// 'TheArgumentDoesNotHaveTheTypeItsConversionReads<2, keel::format_spec::A32BitInteger>'";
// both show the arguments' types in the CheckedFormat<...> they note. Arguments count from 1,
// the first after the format; a star width or precision is an argument that reads a 32-bit
// integer.
template <int ArgumentNumber, class ConversionReads>
void TheArgumentDoesNotHaveTheTypeItsConversionReads();
// The conversion has no argument: the number is the one it would take.
template <int MissingArgumentNumber, class ConversionReads>
void TheFormatHasMoreConversionsThanArguments();
// Every conversion has its argument, and more follow from this one on.
template <int FirstLeftOverArgumentNumber>
void TheFormatHasFewerConversionsThanArguments();
void TheFormatIsNotValid();
// The same for an argument past the ones the names count (kNamedArguments).
void AnArgumentPastThe16thDoesNotHaveTheTypeItsConversionReads();
void TheFormatHasMoreConversionsThanArgumentsPastThe16th();
void TheFormatHasFewerConversionsThanArgumentsPastThe16th();

inline constexpr int32 kNamedArguments = 16;

namespace names {

// Each step turns one value of the finding into a template argument of the named function.
// Every step is instantiated wherever this header is, so the steps stay few: a number and
// what its conversion reads.
#define KEEL_FORMAT_READS_CASES(CALL)                                   \
  case Reads::k32BitInteger: return CALL(A32BitInteger);                \
  case Reads::k64BitInteger: return CALL(A64BitInteger);                \
  case Reads::kUtf16Unit: return CALL(AUtf16Unit);                      \
  case Reads::k8BitCharacter: return CALL(An8BitCharacter);             \
  case Reads::kUtf16Text: return CALL(AUtf16Text);                      \
  case Reads::k8BitText: return CALL(An8BitText);                       \
  case Reads::kFloatingPointNumber: return CALL(AFloatingPointNumber);  \
  case Reads::kPointerOrText: return CALL(APointerOrAText);
#define KEEL_FORMAT_NUMBER_CASES(CALL)                                          \
  case 1: return CALL(1); case 2: return CALL(2); case 3: return CALL(3);       \
  case 4: return CALL(4); case 5: return CALL(5); case 6: return CALL(6);       \
  case 7: return CALL(7); case 8: return CALL(8); case 9: return CALL(9);       \
  case 10: return CALL(10); case 11: return CALL(11); case 12: return CALL(12); \
  case 13: return CALL(13); case 14: return CALL(14); case 15: return CALL(15); \
  case 16: return CALL(16);

template <int N>
consteval void Mismatch(Reads reads) {
#define KEEL_FORMAT_CALL(R) TheArgumentDoesNotHaveTheTypeItsConversionReads<N, R>()
  switch (reads) { KEEL_FORMAT_READS_CASES(KEEL_FORMAT_CALL) }
#undef KEEL_FORMAT_CALL
}
consteval void Mismatch(const Finding& finding) {
#define KEEL_FORMAT_CALL(N) Mismatch<N>(finding.reads)
  switch (finding.argument) { KEEL_FORMAT_NUMBER_CASES(KEEL_FORMAT_CALL) }
#undef KEEL_FORMAT_CALL
  AnArgumentPastThe16thDoesNotHaveTheTypeItsConversionReads();
}

template <int N>
consteval void Missing(Reads reads) {
#define KEEL_FORMAT_CALL(R) TheFormatHasMoreConversionsThanArguments<N, R>()
  switch (reads) { KEEL_FORMAT_READS_CASES(KEEL_FORMAT_CALL) }
#undef KEEL_FORMAT_CALL
}
consteval void Missing(const Finding& finding) {
#define KEEL_FORMAT_CALL(N) Missing<N>(finding.reads)
  switch (finding.argument) { KEEL_FORMAT_NUMBER_CASES(KEEL_FORMAT_CALL) }
#undef KEEL_FORMAT_CALL
  TheFormatHasMoreConversionsThanArgumentsPastThe16th();
}

consteval void LeftOver(const Finding& finding) {
#define KEEL_FORMAT_CALL(N) TheFormatHasFewerConversionsThanArguments<N>()
  switch (finding.argument) { KEEL_FORMAT_NUMBER_CASES(KEEL_FORMAT_CALL) }
#undef KEEL_FORMAT_CALL
  TheFormatHasFewerConversionsThanArgumentsPastThe16th();
}

#undef KEEL_FORMAT_READS_CASES
#undef KEEL_FORMAT_NUMBER_CASES

}  // namespace names

// Fails the constant evaluation it runs in with the name that says what the finding is; does
// nothing for a format that fits.
consteval void ReportFinding(const Finding& finding) {
  switch (finding.verdict) {
    case Verdict::kFits: return;
    case Verdict::kBadFormat: return TheFormatIsNotValid();
    case Verdict::kArgumentDoesNotFit:
    case Verdict::kStarIsNotAnInt32: return names::Mismatch(finding);
    case Verdict::kTooFewArguments: return names::Missing(finding);
    case Verdict::kTooManyArguments: return names::LeftOver(finding);
  }
}

}  // namespace keel::format_spec
