// A user of the installed library: strings, containers, compression and expressions, each
// checked, so that a header or a link dependency missing from the package fails here.
#include <cstdio>
#include <cstring>

#include "keel/containers/growable_array.h"
#include "keel/expressions/expression_evaluation.h"
#include "keel/expressions/expression_evaluator.h"
#include "keel/io/codec/compression.h"
#include "keel/strings/wide_string.h"

int main() {
  using namespace keel;
  WideString text(u"keel");
  text.AppendFormatted(u" %d", 42);
  if (!WideString::Equals(text, WideString(u"keel 42"), false)) return 1;

  GrowableArray<int32> values;
  for (int32 i = 0; i < 100; ++i) values.Add(i * i);
  if (values.Count() != 100 || values[99] != 9801) return 2;

  const char source[] = "a text that compresses, a text that compresses, a text that compresses";
  uint8 packed[256];
  int32 packedSize = sizeof(packed);
  if (!CompressBuffer(ZlibFormatName(), packed, packedSize, source, sizeof(source))) return 3;
  char back[sizeof(source)];
  if (!UncompressBuffer(ZlibFormatName(), back, sizeof(back), packed, packedSize) ||
      std::memcmp(back, source, sizeof(source)) != 0) {
    return 4;
  }

  const NumericExpressionEvaluator evaluator;
  const NumberOrError result = EvaluateNumberExpression(evaluator, u"1.5 + 0.5 * 3", 0.0);
  if (!result.IsValue() || result.Value() != 3.0) return 5;

  std::printf("keel consumer: ok\n");
  return 0;
}
