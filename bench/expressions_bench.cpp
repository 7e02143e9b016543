// The unit expression evaluator on a short text with units, with a built evaluator and with
// the evaluator built per call (as the one-call entry point does), beside a hand-written
// recursive-descent evaluator of the same arithmetic on plain numbers; and on the plain text
// beside muparser, which is given the text and evaluates it each time (its parse is done on the
// first evaluation after the text is set). The benchmark thread registers the memory cache that
// every thread of the library's own gets, as muparser's C runtime heap keeps one per thread.
#include <benchmark/benchmark.h>

#if defined(KEEL_BENCH_HAVE_MUPARSER)
#include <muParser.h>
#endif

#include "keel/expressions/expression_evaluation.h"
#include "keel/memory/memory_front_end.h"
#include "ratio_report.h"

namespace {

constexpr const char16_t* kUnitText = u"1.5m + 20cm * 3";
constexpr const char16_t* kPlainText = u"1.5 + 0.2 * 3";

// expression = term {(+|-) term}; term = factor {(*|/) factor}; factor = [-] (number | (expr)).
class RecursiveDescent {
 public:
  explicit RecursiveDescent(const char16_t* text) : p_(text) {}

  bool Evaluate(double* out) {
    ok_ = true;
    *out = Expression(0);
    SkipSpace();
    return ok_ && *p_ == 0;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void SkipSpace() {
    while (*p_ == u' ' || *p_ == u'\t') ++p_;
  }
  double Expression(int depth) {
    double value = Term(depth);
    for (SkipSpace(); *p_ == u'+' || *p_ == u'-'; SkipSpace()) {
      const bool add = *p_++ == u'+';
      const double rhs = Term(depth);
      value = add ? value + rhs : value - rhs;
    }
    return value;
  }
  double Term(int depth) {
    double value = Factor(depth);
    for (SkipSpace(); *p_ == u'*' || *p_ == u'/'; SkipSpace()) {
      const bool multiply = *p_++ == u'*';
      const double rhs = Factor(depth);
      if (!multiply && rhs == 0) ok_ = false;
      value = multiply ? value * rhs : value / rhs;
    }
    return value;
  }
  double Factor(int depth) {
    SkipSpace();
    if (*p_ == u'-') {
      ++p_;
      return -Factor(depth);
    }
    if (*p_ == u'(') {
      if (depth >= kMaxDepth) {
        ok_ = false;
        return 0;
      }
      ++p_;
      const double value = Expression(depth + 1);
      SkipSpace();
      if (*p_ != u')') ok_ = false; else ++p_;
      return value;
    }
    return Number();
  }
  double Number() {
    double value = 0;
    bool digits = false;
    for (; *p_ >= u'0' && *p_ <= u'9'; ++p_, digits = true) value = value * 10 + (*p_ - u'0');
    if (*p_ == u'.') {
      double scale = 0.1;
      for (++p_; *p_ >= u'0' && *p_ <= u'9'; ++p_, scale /= 10, digits = true) value += (*p_ - u'0') * scale;
    }
    if (!digits) ok_ = false;
    return value;
  }

  const char16_t* p_;
  bool ok_ = true;
};

void BM_ShortExpression_Keel(benchmark::State& state) {
  const keel::UnitExpressionEvaluator evaluator(keel::NoUnit);
  const keel::NumberWithUnit current = {0.0, keel::NoUnit};
  for (auto _ : state) {
    const char16_t* text = kUnitText;
    benchmark::DoNotOptimize(text);
    keel::NumberWithUnitOrError result = keel::EvaluateNumberWithUnitExpression(evaluator, text, current);
    benchmark::DoNotOptimize(result.Value().value);
  }
}
BENCHMARK(BM_ShortExpression_Keel)->Name("ShortExpression/keel");

void BM_ShortExpressionFresh_Keel(benchmark::State& state) {
  for (auto _ : state) {
    const char16_t* text = kUnitText;
    benchmark::DoNotOptimize(text);
    keel::NumberWithUnitOrError result = keel::EvaluateWithUnits(text, keel::NoUnit, nullptr);
    benchmark::DoNotOptimize(result.Value().value);
  }
}
BENCHMARK(BM_ShortExpressionFresh_Keel)->Name("ShortExpressionFreshEvaluator/keel");

void BM_RecursiveDescent(benchmark::State& state) {
  for (auto _ : state) {
    double value = 0;
    const char16_t* text = kPlainText;
    benchmark::DoNotOptimize(text);  // so that the compiler cannot evaluate the constant text
    RecursiveDescent parser(text);
    benchmark::DoNotOptimize(parser.Evaluate(&value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_RecursiveDescent)->Name("ShortExpression/recursive_descent");
BENCHMARK(BM_RecursiveDescent)->Name("ShortExpressionFreshEvaluator/recursive_descent");
BENCHMARK(BM_RecursiveDescent)->Name("ShortPlainExpression/recursive_descent");

void BM_ShortPlainExpression_Keel(benchmark::State& state) {
  const keel::UnitExpressionEvaluator evaluator(keel::NoUnit);
  const keel::NumberWithUnit current = {0.0, keel::NoUnit};
  for (auto _ : state) {
    const char16_t* text = kPlainText;
    benchmark::DoNotOptimize(text);
    keel::NumberWithUnitOrError result = keel::EvaluateNumberWithUnitExpression(evaluator, text, current);
    benchmark::DoNotOptimize(result.Value().value);
  }
}
BENCHMARK(BM_ShortPlainExpression_Keel)->Name("ShortPlainExpression/keel");

#if defined(KEEL_BENCH_HAVE_MUPARSER)
void BM_ShortPlainExpression_MuParser(benchmark::State& state) {
  mu::Parser parser;
  const mu::string_type text = "1.5 + 0.2 * 3";
  for (auto _ : state) {
    parser.SetExpr(text);
    benchmark::DoNotOptimize(parser.Eval());
  }
}
BENCHMARK(BM_ShortPlainExpression_MuParser)->Name("ShortPlainExpression/muparser_set_and_evaluate");
#endif

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks run on this thread; without its cache every block would take the pool's
  // locked path, which no thread of an engine that starts its threads through the library does.
  keel::MemoryOnThreadStart();
  return keel::bench::RunWithRatios(argc, argv);
}
