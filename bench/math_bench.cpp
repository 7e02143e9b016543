// Quaternion products, 4x4 matrix products and point transforms of Keel beside a plain scalar
// implementation written here (and Eigen or glm where their headers are installed), over
// arrays of 1024 values so that loads and stores count as they do in real loops.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/math/math_types.h"

#if __has_include(<Eigen/Geometry>)
#include <Eigen/Geometry>
// Left undefined when the header is absent; an undefined name counts as 0 in the #if tests below,
// so the case and its registration drop out together.
#define KEEL_BENCH_HAVE_EIGEN 1
#endif
#if __has_include(<glm/gtc/quaternion.hpp>)
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#define KEEL_BENCH_HAVE_GLM 1
#endif

namespace {

constexpr int kCount = 1024;

// The member order matters: Quats fills the four floats by position, and {0, 0, 0, 1} is the
// identity only while w comes last.
struct ScalarQuat {
  float x, y, z, w;
};
// Indexed [row][column] for row vectors, so a transform's translation sits in row 3.
struct ScalarMatrix {
  float m[4][4];
};
struct ScalarVec {
  float x, y, z;
};

// Hamilton product a * b, which does not commute: a = (1, 0, 0, 0) and b = (0, 1, 0, 0) give z =
// 1, while swapping them gives z = -1.
ScalarQuat ScalarMultiply(const ScalarQuat& a, const ScalarQuat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Row i of a times column j of b. The result is built in a local whose 16 elements are all
// written, so it needs no initial value.
ScalarMatrix ScalarMultiply(const ScalarMatrix& a, const ScalarMatrix& b) {
  ScalarMatrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
    }
  }
  return r;
}

// Treats p as the row vector (x, y, z, 1): row 3 is added unscaled as the translation. Column 3 is
// not read and there is no divide by w, so this suits affine transforms only.
ScalarVec ScalarApply(const ScalarMatrix& m, const ScalarVec& p) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// The engine is seeded afresh with the same number on each call, so equal n gives equal values and
// rival implementations work on identical inputs.
std::vector<float> Values(int n) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(random);
  return v;
}

// Q must accept four floats in x, y, z, w order. Types whose constructor takes w first have to be
// filled separately from the same values.
template <class Q>
std::vector<Q> Quats() {
  const std::vector<float> v = Values(kCount * 4);
  std::vector<Q> q(kCount);
  for (int i = 0; i < kCount; ++i) q[i] = {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
  return q;
}

template <class M>
std::vector<M> Matrices() {
  const std::vector<float> v = Values(kCount * 16);
  std::vector<M> m(kCount);
  for (int i = 0; i < kCount; ++i) {
    // k runs through the matrix row by row: k = 6 lands in m[1][2].
    for (int k = 0; k < 16; ++k) m[i].m[k / 4][k % 4] = v[16 * i + k];
  }
  return m;
}

// Each product feeds the next, as in a chain of transforms, so that no step is skipped.
void QuatKeel(benchmark::State& state) {
  const auto q = Quats<keel::Quaternion>();
  keel::Quaternion acc = keel::Quaternion::Identity();
  for (auto _ : state) {
    // acc carries over from one iteration of the state loop to the next, so the dependency chain
    // is never cut.
    for (const keel::Quaternion& b : q) acc = keel::Quaternion::Multiply(acc, b);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
void QuatScalar(benchmark::State& state) {
  const auto q = Quats<ScalarQuat>();
  ScalarQuat acc{0, 0, 0, 1};
  for (auto _ : state) {
    for (const ScalarQuat& b : q) acc = ScalarMultiply(acc, b);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Independent products of pairs (throughput).
void MatrixKeel(benchmark::State& state) {
  const auto m = Matrices<keel::Matrix44>();
  std::vector<keel::Matrix44> out(kCount);
  for (auto _ : state) {
    // Pairs the array with its own reverse, 0 with 1023 and 1 with 1022, so one input array
    // supplies both operands.
    for (int i = 0; i < kCount; ++i) out[i] = keel::Matrix44::Multiply(m[i], m[kCount - 1 - i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
void MatrixScalar(benchmark::State& state) {
  const auto m = Matrices<ScalarMatrix>();
  std::vector<ScalarMatrix> out(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i] = ScalarMultiply(m[i], m[kCount - 1 - i]);
    // Lets the buffer's address escape; together with the clobber below, this makes the compiler
    // treat the stored results as read, so the stores cannot be dropped.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void TransformKeel(benchmark::State& state) {
  // One matrix serves all the points. It is copied out because the vector it comes from is a
  // temporary.
  const keel::Matrix44 m = Matrices<keel::Matrix44>()[0];
  const std::vector<float> v = Values(kCount * 3);
  std::vector<keel::Float3> points(kCount), out(kCount);
  for (int i = 0; i < kCount; ++i) points[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i] = m.ApplyToPoint(points[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
void TransformScalar(benchmark::State& state) {
  const ScalarMatrix m = Matrices<ScalarMatrix>()[0];
  const std::vector<float> v = Values(kCount * 3);
  std::vector<ScalarVec> points(kCount), out(kCount);
  for (int i = 0; i < kCount; ++i) points[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i] = ScalarApply(m, points[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

#if KEEL_BENCH_HAVE_EIGEN
void QuatEigen(benchmark::State& state) {
  const std::vector<float> v = Values(kCount * 4);
  std::vector<Eigen::Quaternionf> q(kCount);
  for (int i = 0; i < kCount; ++i) {
    // Eigen's constructor takes w first, hence index 4 * i + 3 in front; the quaternions equal
    // those Quats builds.
    q[i] = Eigen::Quaternionf(v[4 * i + 3], v[4 * i], v[4 * i + 1], v[4 * i + 2]);
  }
  Eigen::Quaternionf acc = Eigen::Quaternionf::Identity();
  for (auto _ : state) {
    for (const auto& b : q) acc = acc * b;
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
#endif

#if KEEL_BENCH_HAVE_GLM
void QuatGlm(benchmark::State& state) {
  const std::vector<float> v = Values(kCount * 4);
  std::vector<glm::quat> q(kCount);
  for (int i = 0; i < kCount; ++i) {
    q[i] = glm::quat(v[4 * i + 3], v[4 * i], v[4 * i + 1], v[4 * i + 2]);
  }
  // The identity again, with w first in glm's constructor.
  glm::quat acc(1, 0, 0, 0);
  for (auto _ : state) {
    for (const auto& b : q) acc = acc * b;
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
#endif

}  // namespace

// The part before the slash names the work and the part after it the implementation, so rivals in
// one case must share the prefix exactly.
BENCHMARK(QuatKeel)->Name("quaternion_multiply_chain/keel");
BENCHMARK(QuatScalar)->Name("quaternion_multiply_chain/scalar");
#if KEEL_BENCH_HAVE_EIGEN
BENCHMARK(QuatEigen)->Name("quaternion_multiply_chain/eigen");
#endif
#if KEEL_BENCH_HAVE_GLM
BENCHMARK(QuatGlm)->Name("quaternion_multiply_chain/glm");
#endif
BENCHMARK(MatrixKeel)->Name("matrix44_multiply/keel");
BENCHMARK(MatrixScalar)->Name("matrix44_multiply/scalar");
BENCHMARK(TransformKeel)->Name("matrix44_apply_to_point/keel");
BENCHMARK(TransformScalar)->Name("matrix44_apply_to_point/scalar");

// The registrations above run during static initialisation, so the cases are already known when
// main starts.
int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
