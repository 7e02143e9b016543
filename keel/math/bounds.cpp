#include "keel/math/bounds.h"

#include "keel/base/check.h"

namespace keel {

namespace {

// The computed radius of SphereBounds::FromPoints is widened by this factor, so that rounding
// never leaves a point just outside.
constexpr float SphereRadiusScale = 1.001f;

Float3 Absolute(const Float3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// |e.x row0| + |e.y row1| + |e.z row2|: the half-sizes of a box carried through m.
Float3 CarriedExtent(const Float3& e, const Matrix44& m) {
  return Absolute(m.Row3(0) * e.x) + Absolute(m.Row3(1) * e.y) + Absolute(m.Row3(2) * e.z);
}

AxisBox BoxOfCorners(const Float3 (&corners)[8]) {
  AxisBox box = AxisBox::Invalid();
  for (const Float3& c : corners) box.Add(c);
  return box;
}

void Corners(const AxisBox& box, Float3 (&out)[8]) {
  for (int32 i = 0; i < 8; ++i) {
    out[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
              (i & 4) ? box.max.z : box.min.z};
  }
}

template <class Box, class Point>
Box BoxOfPoints(const Point* points, int32 count) {
  Box box{};
  int32 i = 0;
  // Four points a step, then the rest; the same result as one at a time.
  for (; i + 4 <= count; i += 4) {
    box.Add(points[i]);
    box.Add(points[i + 1]);
    box.Add(points[i + 2]);
    box.Add(points[i + 3]);
  }
  for (; i < count; ++i) box.Add(points[i]);
  return box;
}

// An upper bound of the square of the most m's 3x3 part lengthens a vector: of the largest
// eigenvalue of the rows' Gram matrix G. Both the largest absolute row sum of G (Gershgorin)
// and its trace (the squared Frobenius norm) bound it; the row sum is exact for the row-scaled
// rotations that transforms make, the trace is the better one for some shears.
float StretchSquaredBound(const Matrix44& m) {
  const Float3 r[3] = {m.Row3(0), m.Row3(1), m.Row3(2)};
  const float g01 = std::fabs(Dot(r[0], r[1]));
  const float g02 = std::fabs(Dot(r[0], r[2]));
  const float g12 = std::fabs(Dot(r[1], r[2]));
  const float g00 = Dot(r[0], r[0]), g11 = Dot(r[1], r[1]), g22 = Dot(r[2], r[2]);
  const float rowSum = std::fmax(std::fmax(g00 + g01 + g02, g01 + g11 + g12), g02 + g12 + g22);
  return std::fmin(rowSum, g00 + g11 + g22);
}

}  // namespace

void AxisBox2D::Add(const Float2& p) {
  if (!valid) {
    min = max = p;
    valid = 1;
    return;
  }
  min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y)};
  max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y)};
}

AxisBox AxisBox::TransformByMatrix(const Matrix44& m) const {
  if (!valid) return Invalid();
  const Float3 center = (min + max) * 0.5f;
  const Float3 extent = (max - min) * 0.5f;
  const Float3 newExtent = CarriedExtent(extent, m);
  const Float3 newCenter = m.ApplyToPoint(center);
  return {newCenter - newExtent, newCenter + newExtent, 1};
}

AxisBox AxisBox::TransformByTransform(const QuatTransform& t) const {
  return TransformByMatrix(t.ScaledMatrix());
}

AxisBox AxisBox::InverseTransformBy(const QuatTransform& t) const {
  Float3 corners[8];
  Corners(*this, corners);
  const Quaternion inverse = t.rotation.Conjugate();
  const Float3 r = ReciprocalScaleOrZero(t.scale, ReciprocalTolerance).Xyz();
  for (Float3& c : corners) {
    c = ComponentProduct(inverse.Rotate(c - t.translation.Xyz()), r);
  }
  return BoxOfCorners(corners);
}

AxisBox AxisBox::TransformByProjection(const Matrix44& m) const {
  Float3 corners[8];
  Corners(*this, corners);
  for (Float3& c : corners) {
    const Float4 r = m.Apply(Float4::FromFloat3(c, 1.0f));
    c = r.Xyz() * (1.0f / r.w);
  }
  return BoxOfCorners(corners);
}

AxisBox AxisBox::FromPoints(const Float3* points, int32 count) {
  return BoxOfPoints<AxisBox>(points, count);
}

AxisBox AxisBox::FromArray(const GrowableArray<Float3>& points) {
  AxisBox box = Invalid();
  for (int32 i = 0; i < points.Count(); ++i) box.Add(points[i]);
  return box;
}

AxisBox2D AxisBox2D::FromPoints(const Float2* points, int32 count) {
  return BoxOfPoints<AxisBox2D>(points, count);
}

AxisBox2D AxisBox2D::FromArray(const GrowableArray<Float2>& points) {
  AxisBox2D box{};
  for (const Float2& p : points) box.Add(p);
  return box;
}

BoxAndSphere BoxAndSphere::TransformByMatrix(const Matrix44& m) const {
  const Float3 extent = CarriedExtent(boxExtent, m);
  const float radius = std::sqrt(StretchSquaredBound(m)) * sphereRadius;
  return {m.ApplyToPoint(origin), extent, std::fmin(radius, extent.Length())};
}

BoxAndSphere BoxAndSphere::TransformByTransform(const QuatTransform& t) const {
  return TransformByMatrix(t.ScaledMatrix());
}

SphereBounds SphereBounds::TransformByMatrix(const Matrix44& m) const {
  return {m.ApplyToPoint(center), std::sqrt(StretchSquaredBound(m)) * radius};
}

SphereBounds SphereBounds::TransformByTransform(const QuatTransform& t) const {
  const float s = std::fmax(std::fmax(std::fabs(t.scale.x), std::fabs(t.scale.y)),
                            std::fabs(t.scale.z));
  return {t.ApplyToPoint(center), radius * s};
}

SphereBounds SphereBounds::FromPoints(const Float3* points, int32 count) {
  if (count < 1) return {{0.0f, 0.0f, 0.0f}, 0.0f};
  const AxisBox box = AxisBox::FromPoints(points, count);
  const Float3 center = (box.min + box.max) * 0.5f;
  float m = 0.0f;
  for (int32 i = 0; i < count; ++i) m = std::fmax(m, (points[i] - center).LengthSquared());
  return {center, std::sqrt(m) * SphereRadiusScale};
}

SphereBounds& SphereBounds::Merge(const SphereBounds& other) {
  constexpr float tol = DegenerateEpsilon;
  if (radius == 0.0f || radius != radius) {
    *this = other;
    return *this;
  }
  const float enclosedBy = other.radius + tol - radius;
  if (!(radius > other.radius + tol) &&
      enclosedBy * enclosedBy >= (center - other.center).LengthSquared()) {
    *this = other;
    return *this;
  }
  Float3 v = other.center - center;
  const float t = v.LengthSquared();
  const float encloses = radius + tol - other.radius;
  if (!(other.radius > radius + tol) && encloses * encloses >= t) return *this;
  if (t > NormalizeEpsilon) v = v * ReciprocalSqrtRefined(t);
  center = ((center - v * radius) + (other.center + v * other.radius)) * 0.5f;
  radius = (std::sqrt(t) + radius + other.radius) * 0.5f;
  return *this;
}

void ClusterPoints(GrowableArray<Float3>& centers, const GrowableArray<Float3>& points,
                   int32 iterations, int32 minClusterSize) {
  if (points.Count() == 0 || centers.Count() == 0) return;
  // A point this far (squared) from every center joins no cluster.
  constexpr float ClusterDistanceLimit = 1e30f;
  struct Cluster {
    Float3 sum;
    int32 count;
  };
  GrowableArray<Cluster> clusters;
  clusters.AppendUnset(centers.Count());
  for (Cluster& c : clusters) c = {{0.0f, 0.0f, 0.0f}, 0};
  // The sums are not reset between iterations: each one adds to the earlier ones.
  for (int32 iteration = 0; iteration < iterations; ++iteration) {
    for (const Float3& p : points) {
      float best = ClusterDistanceLimit;
      int32 nearest = -1;
      for (int32 i = 0; i < centers.Count(); ++i) {
        const float d = (p - centers[i]).LengthSquared();
        if (d < best) {
          best = d;
          nearest = i;
        }
      }
      if (nearest < 0) continue;
      clusters[nearest].sum = clusters[nearest].sum + p;
      ++clusters[nearest].count;
    }
    for (int32 i = 0; i < centers.Count(); ++i) {
      if (clusters[i].count >= 1) {
        centers[i] = clusters[i].sum * (1.0f / static_cast<float>(clusters[i].count));
      }
    }
  }
  for (int32 i = centers.Count() - 1; i >= 0; --i) {
    if (clusters[i].count < minClusterSize) centers.RemoveAt(i);
  }
}

}  // namespace keel
