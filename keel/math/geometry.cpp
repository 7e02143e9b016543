/*
 * Answers point, segment, triangle, tetrahedron, box, sphere and cone queries with free functions
 * and a few members of the math types, none of which keep state between calls. The larger queries
 * are built from the smaller ones: a tetrahedron hands a point to its triangles and edges, a
 * triangle to its plane projection and edges, and a segment-triangle test goes through the plane
 * test and the barycentric weights. Many range tests are written as a negated comparison, so that
 * a NaN from a degenerate input takes the rejecting branch.
 */
#include "keel/math/geometry.h"

#include <xmmintrin.h>

#include <algorithm>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {

namespace {

// Bounds of the accepted parameter of SegmentPlaneIntersection (both exclusive).
constexpr float SegmentLowerBound = 0.0f;
constexpr float SegmentUpperBound = 1.0f;
// The third face of ClosestPointOnTetrahedron counts as crossed only beyond this distance.
constexpr float FaceThreeThreshold = 1e-6f;
// How far a swept hit may lie outside the grown box and still count.
constexpr float kSweepSideTolerance = 1e-3f;

// A vector at or below the threshold is returned unchanged rather than zeroed.
Float3 UnitWhenLong(const Float3& v) {
  const float s = v.LengthSquared();
  return s > NormalizeEpsilon ? v * ReciprocalSqrtRefined(s) : v;
}

// floor and ceiling by the round-to-nearest conversion of 2s -+ 0.5, halved.
int32 FloorByRounding(float s) { return _mm_cvtss_si32(_mm_set_ss(2.0f * s - 0.5f)) >> 1; }
// For s = 1.3 the sum -3.1 rounds to -3, the arithmetic shift gives -2 and the result is 2. Whole
// numbers land on a tie that rounds to the even neighbour: s = 2 gives -4.5, then -4, then 2.
// Twice s must fit an int32, which the caller ensures by limiting s to 1e9.
int32 CeilByRounding(float s) { return -(_mm_cvtss_si32(_mm_set_ss(-0.5f - 2.0f * s)) >> 1); }

// Works in the plane of one screen axis and depth, where the sphere is a circle at (x, z). The two
// lines from the view origin that touch the circle are projected to pixels, and each one tightens
// one end of the range. The sphere at depth 10 with radius 1 and a range of 0 to 100 has its
// tangents at about 44.97 and 55.03, giving 44 to 56.
bool SphereScreenRectAxis(float x, float z, float r, const Matrix44& projection,
                          const Float3& axis, float sign, int32* rectMin, int32* rectMax) {
  // Start and size are read before the loop because both tangents map through the original range,
  // not one already narrowed.
  const float lo = static_cast<float>(*rectMin);
  const float size = static_cast<float>(*rectMax) - lo;
  const float D = z * z * (x * x - r * r + z * z);
  // The view origin lies inside the circle in this plane, so there is no tangent and the range
  // stays as it was. This can happen with the origin outside the sphere, when the offset is along
  // the other screen axis.
  if (D < 0.0f) return *rectMin < *rectMax;
  const float root = std::sqrt(D);
  for (const float rootSign : {-1.0f, 1.0f}) {
    // (nx, nz) is the unit normal of a tangent line through the origin, solved from nx * x + nz *
    // z = r. It points from the line toward the sphere's center.
    const float nx = (x * r + rootSign * root) / (x * x + z * z);
    const float nz = (r - nx * x) / z;
    const float pz = z - nz * r;
    // A tangent point at or behind the viewer has no valid projection and sets no limit.
    if (!(pz > 0.0f)) continue;
    const float px = -(pz * nz / nx);
    const Float4 clip = projection.Apply({axis.x * px, axis.y * px, pz, 1.0f});
    const float ndc = (axis.x * clip.x + axis.y * clip.y + axis.z * clip.z) / clip.w;
    // With sign 1 this maps -1..1 to the start and end of the range; with sign -1 it is flipped,
    // so ndc 1 lands on the start.
    const float s = lo + (ndc + sign) * 0.5f * sign * size;
    // A tangent seen edge-on (or a sphere at depth 0) gives no usable coordinate; one far off
    // screen is limited so that the integer conversion stays in range.
    if (!(std::fabs(s) < 1e9f)) continue;
    // The normal points into the sphere, so a negative nx means the sphere lies on the lower side
    // of this tangent, which makes it an upper limit. The flipped axis exchanges the two cases.
    if (std::signbit(sign) != std::signbit(nx)) {
      *rectMax = std::min(*rectMax, CeilByRounding(s));
    } else {
      *rectMin = std::max(*rectMin, FloorByRounding(s));
    }
  }
  return *rectMin < *rectMax;
}

}  // namespace

// ---- distances and projections --------------------------------------------------------------

float PointLineClosest(const Float3& point, const Float3& direction, const Float3& origin,
                       Float3& closest) {
  // With a unit direction the dot product below is a distance along the line, whatever length the
  // caller passed.
  const Float3 d = NormalizeOrZero(direction);
  closest = origin + d * Dot(point - origin, d);
  return (closest - point).Length();
}

float PointLineDistance(const Float3& point, const Float3& direction, const Float3& origin) {
  Float3 closest;
  return PointLineClosest(point, direction, origin, closest);
}

float PointSegmentDistanceSquared(const Float3& point, const Float3& start, const Float3& end) {
  return (point - ClosestPointOnSegment(point, start, end)).LengthSquared();
}

float PointSegmentDistance(const Float3& point, const Float3& start, const Float3& end) {
  return std::sqrt(PointSegmentDistanceSquared(point, start, end));
}

Float3 Float3::ReflectAcrossNormal(const Float3& normal) const {
  const Float3 n = NormalizeOrZero(normal);
  // Removing the normal component twice mirrors the vector; a zero normal leaves it unchanged.
  return *this - n * (2.0f * Dot(*this, n));
}

Float3 ProjectPointOnTrianglePlane(const Float3& p, const Float3& a, const Float3& b,
                                   const Float3& c) {
  const Float3 n = NormalizeOrZero(Cross(b - a, c - a));
  return p - n * (Dot(p, n) - Dot(a, n));
}

bool PointsAreCoplanar(const Float3* points, int32 count, float tolerance) {
  if (count <= 3) return true;
  // The first three points must not lie on one line, as they alone define the plane.
  const Float3 n = NormalizeOrZero(Cross(points[2] - points[0], points[1] - points[0]));
  for (int32 i = 3; i < count; ++i) {
    if (std::fabs(Dot(points[i] - points[0], n)) > tolerance) return false;
  }
  return true;
}

int32 Plane4::ClassifyBox(const AxisBox& box) const {
  // Only two corners decide the result: the one farthest along the normal and the one farthest
  // against it. If the first is behind the plane the whole box is, and if the second is in front
  // the whole box is. A box that merely touches the plane gives 0.
  const Float3 toward{x >= 0 ? box.max.x : box.min.x, y >= 0 ? box.max.y : box.min.y,
                      z >= 0 ? box.max.z : box.min.z};
  const Float3 away{x >= 0 ? box.min.x : box.max.x, y >= 0 ? box.min.y : box.max.y,
                    z >= 0 ? box.min.z : box.max.z};
  if (Dot(Normal(), toward) - w < 0.0f) return -1;
  if (Dot(Normal(), away) - w > 0.0f) return 1;
  return 0;
}

// ---- closest points -------------------------------------------------------------------------

void ClosestPointsOfSegments(const SegmentPairQuery& q, Float3& point1, Float3& point2) {
  // Minimizes the distance between start1 + dir1 * s and start2 + dir2 * t, with both parameters
  // held to 0..1. They are carried as numerator and denominator (sN / sD, tN / tD), so the range
  // tests need no division until the end.
  const float a = Dot(q.dir1, q.dir1), b = Dot(q.dir1, q.dir2), c = Dot(q.dir2, q.dir2);
  const float d = Dot(q.dir1, q.offset), e = Dot(q.dir2, q.offset);
  const float D = a * c - b * b;
  float sN, sD, tN, tD;
  if (q.parallelFlag == 0 && D >= DegenerateEpsilon) {
    sN = b * e - c * d;
    sD = D;
    tN = a * e - b * d;
    tD = D;
    // Once s is fixed at an end, t must be solved again for that end: e / c at s = 0 and (e + b) /
    // c at s = 1.
    if (sN < 0.0f) {
      sN = 0.0f;
      tN = e;
      tD = c;
    } else if (sN > sD) {
      sN = sD;
      tN = e + b;
      tD = c;
    }
  } else {
    // Parallel lines have no single closest pair, so start1 is taken and only t is solved.
    sN = 0.0f;
    sD = 1.0f;
    tN = e;
    tD = c;
  }
  // Solves s again after t was moved to an end, as value / a held to 0..1. With dir1 = (2, 0, 0),
  // dir2 = (0, 2, 0) and offset (-1, -1, -1), t starts at -8 / 16 and becomes 0; then -d = 2 and a
  // = 4 give s = 0.5.
  const auto clampS = [&](float value) {
    if (value < 0.0f) {
      sN = 0.0f;
    } else if (value > a) {
      sN = sD;
    } else {
      sN = value;
      sD = a;
    }
  };
  if (tN < 0.0f) {
    tN = 0.0f;
    clampS(-d);
  } else if (tN > tD) {
    tN = tD;
    clampS(b - d);
  }
  // A numerator this small counts as 0, which also avoids 0 / 0 when a segment has no length.
  const float s = std::fabs(sN) >= DegenerateEpsilon ? sN / sD : 0.0f;
  const float t = std::fabs(tN) >= DegenerateEpsilon ? tN / tD : 0.0f;
  point1 = *q.start1 + q.dir1 * s;
  point2 = *q.start2 + q.dir2 * t;
}

Float3 ClosestPointOnLine(const Float3& a, const Float3& b, const Float3& p) {
  const Float3 d = b - a;
  const float s = d.LengthSquared();
  if (s >= NormalizeEpsilon) return a + d * (Dot(p - a, d) / s);
  return a;
}

Float3 ClosestPointOnSegmentClamped(const Float3& a, const Float3& b, const Float3& p) {
  const Float3 d = b - a;
  float t = Dot(p - a, d) / d.LengthSquared();
  t = t >= 0.0f ? std::fmin(t, 1.0f) : 0.0f;  // NaN of a zero-length segment gives 0
  return a + d * t;
}

Float2 ClosestPointOnSegment2D(const Float2& p, const Float2& a, const Float2& b) {
  const Float2 d = b - a;
  const float q = Dot(p - a, d);
  if (q > 0.0f) {
    const float s = Dot(d, d);
    return q < s ? a + d * (q / s) : b;
  }
  return a;
}

Float3 ClosestPointOnSegment(const Float3& p, const Float3& a, const Float3& b) {
  const Float3 d = b - a;
  // Comparing q with the squared length before dividing settles both ends without a division.
  // Coinciding ends make q zero and return a, so nothing is divided by zero.
  const float q = Dot(p - a, d);
  if (q > 0.0f) {
    const float s = d.LengthSquared();
    return q < s ? a + d * (q / s) : b;
  }
  return a;
}

Float3 ClosestPointOnTriangle(const Float3& p, const Float3& a, const Float3& b,
                              const Float3& c) {
  // Crossing the triangle normal with an edge gives a vector in the plane that points away from
  // the third vertex, for either winding. The bits of code are therefore 1 for outside a-b, 2 for
  // outside c-a and 4 for outside b-c. One bit selects that edge, and two bits select the vertex
  // the edges share, so 1 + 2 gives a.
  const Float3 n = Cross(a - b, b - c);
  const Float3 nAB = Cross(n, a - b);
  const Float3 nBC = Cross(n, b - c);
  const Float3 nCA = Cross(n, c - a);
  const int32 code = (Dot(nAB, p - b) > 0.0f ? 1 : 0) | (Dot(nCA, p - a) > 0.0f ? 2 : 0) |
                     (Dot(nBC, p - c) > 0.0f ? 4 : 0);
  switch (code) {
    case 0: return ProjectPointOnTrianglePlane(p, a, b, c);
    case 1: return ClosestPointOnSegment(p, b, a);
    case 2: return ClosestPointOnSegment(p, a, c);
    case 4: return ClosestPointOnSegment(p, b, c);
    case 3: return a;
    case 5: return b;
    case 6: return c;
    // No point is outside all three edges of a proper triangle, so 7 can come only from a
    // degenerate one.
    default:
      KEEL_LOG(MathLog, kLogLevelLog, u"Closest point of a degenerate triangle");
      return p;
  }
}

Float3 ClosestPointOnTetrahedron(const Float3& p, const Float3& a, const Float3& b,
                                 const Float3& c0, const Float3& d0) {
  // The triple product is six times the signed volume; near zero, the face normals below could not
  // tell inside from outside.
  if (!KEEL_ENSURE_MSG(std::fabs(Dot(c0 - a, Cross(b - a, d0 - c0))) > DegenerateEpsilon,
                       "closest point of a flat tetrahedron")) {
    // A flat tetrahedron is covered by its four faces.
    const Float3 candidates[4] = {
        ClosestPointOnTriangle(p, a, b, c0), ClosestPointOnTriangle(p, a, b, d0),
        ClosestPointOnTriangle(p, a, c0, d0), ClosestPointOnTriangle(p, b, c0, d0)};
    Float3 best = candidates[0];
    for (const Float3& candidate : candidates) {
      if ((candidate - p).LengthSquared() < (best - p).LengthSquared()) best = candidate;
    }
    return best;
  }
  const Float3 n = NormalizeOrZero(Cross(b - a, c0 - a));
  // The four normals below point outward only when d is on the positive side of a, b, c.
  // Exchanging c and d when it is not makes the result independent of the order in which the
  // caller lists the vertices.
  const bool swap = !(Dot(n, d0) - Dot(n, a) >= 0.0f);
  const Float3& c = swap ? d0 : c0;
  const Float3& d = swap ? c0 : d0;
  const Float3 f1 = NormalizeOrZero(Cross(c - d, a - d));
  const Float3 f2 = NormalizeOrZero(Cross(b - d, c - d));
  const Float3 f3 = NormalizeOrZero(Cross(a - d, b - d));
  const Float3 f4 = NormalizeOrZero(Cross(c - a, b - a));
  // Bit 1 is the face a-c-d, bit 2 is b-c-d, bit 4 is a-b-d and bit 8 is a-b-c. Two bits select
  // the edge the faces share and three select the common vertex: 3 is the edge c-d and 7 is d.
  const int32 code = (Dot(f1, p) - Dot(f1, d) > 0.0f ? 1 : 0) |
                     (Dot(f2, p) - Dot(f2, d) > 0.0f ? 2 : 0) |
                     (Dot(f3, p) - Dot(f3, d) > FaceThreeThreshold ? 4 : 0) |
                     (Dot(f4, p) - Dot(f4, a) > 0.0f ? 8 : 0);
  switch (code) {
    case 0: return p;
    case 1: return ClosestPointOnTriangle(p, d, c, a);
    case 2: return ClosestPointOnTriangle(p, d, b, c);
    case 4: return ClosestPointOnTriangle(p, d, a, b);
    case 8: return ClosestPointOnTriangle(p, a, c, b);
    case 3: return ClosestPointOnSegment(p, d, c);
    case 5: return ClosestPointOnSegment(p, d, a);
    case 6: return ClosestPointOnSegment(p, d, b);
    case 9: return ClosestPointOnSegment(p, a, c);
    case 10: return ClosestPointOnSegment(p, b, c);
    case 12: return ClosestPointOnSegment(p, b, a);
    case 7: return d;
    case 11: return c;
    case 13: return a;
    case 14: return b;
    default:
      KEEL_LOG(MathLog, kLogLevelLog, u"Closest point outside every face of a tetrahedron");
      return p;
  }
}

Float3 TriangleBarycentric(const Float3& p, const Float3& a, const Float3& b, const Float3& c) {
  const Float3 N = Cross(b - a, c - a);
  const float s = N.LengthSquared();
  if (!(s > NormalizeEpsilon)) {
    KEEL_LOG(MathLog, kLogLevelWarning, u"Barycentric weights of a degenerate triangle");
    return {0.0f, 0.0f, 0.0f};
  }
  // Each weight is the signed area of the triangle formed by p and the opposite edge, divided by
  // the whole area. The dot product with n drops any offset of p from the plane, so the weights
  // are those of its projection.
  const Float3 n = s == 1.0f ? N : N * ReciprocalSqrtRefined(s);
  const float k = 1.0f / Dot(n, N);
  const float u = Dot(Cross(b - p, c - p), n) * k;
  const float v = Dot(Cross(c - p, a - p), n) * k;
  return {u, v, 1.0f - u - v};
}

Float4 TetrahedronBarycentric(const Float3& p, const Float3& a, const Float3& b,
                              const Float3& c, const Float3& d) {
  if (!KEEL_ENSURE_MSG(std::fabs(Dot(b - a, Cross(c - a, d - a))) > NormalizeEpsilon,
                       "barycentric weights of a flat tetrahedron")) {
    return {0.0f, 0.0f, 0.0f, 0.0f};
  }
  Matrix44 m = Matrix44::Identity();
  // The rows are the edges from a, so the inverse expresses p - a as a sum of edges. Its three
  // factors are the weights of b, c and d, and a receives what is left of 1.
  m.SetRow(0, b - a, 0.0f);
  m.SetRow(1, c - a, 0.0f);
  m.SetRow(2, d - a, 0.0f);
  const Float4 w = m.Inverse().Apply(Float4::FromFloat3(p - a));
  return {1.0f - w.x - w.y - w.z, w.x, w.y, w.z};
}

Float3 TriangleBarycentric2D(const Float2& p, const Float2& a, const Float2& b,
                             const Float2& c) {
  // Twice the signed area. The numerators change sign with the winding as well, so the weights do
  // not depend on it.
  const float denominator = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
  // A degenerate triangle has no weights; the same answer as the three-dimensional form.
  if (!(std::fabs(denominator) > 0.0f)) return {0.0f, 0.0f, 0.0f};
  const float k = 1.0f / denominator;
  const float wa = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) * k;
  const float wb = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) * k;
  return {wa, wb, 1.0f - wa - wb};
}

// ---- intersections and direction tests ------------------------------------------------------

float LinePlaneParameter(const Float3& p0, const Float3& p1, const Plane4& plane) {
  const Float3 n = plane.Normal();
  return (plane.w - Dot(n, p0)) / Dot(n, p1 - p0);
}

bool SegmentPlaneIntersection(const Float3& p0, const Float3& p1, const Plane4& plane,
                              Float3& hit) {
  const float t = LinePlaneParameter(p0, p1, plane);
  // A crossing exactly at an end point does not count. A parallel segment gives an infinite or NaN
  // t, fails here and leaves hit untouched.
  if (!(t > SegmentLowerBound && t < SegmentUpperBound)) return false;
  hit = p0 + (p1 - p0) * t;
  return true;
}

bool SegmentTriangleIntersection(const Float3& p0, const Float3& p1, const Float3& a,
                                 const Float3& b, const Float3& c, Float3& hit,
                                 Float3& normal) {
  // Unit edges make the length of their cross product depend on the angle at a alone, not on the
  // size of the triangle. The order e2, e1 makes m the opposite of the normal of (b - a) x (c -
  // a).
  const Float3 e1 = UnitWhenLong(b - a);
  const Float3 e2 = UnitWhenLong(c - a);
  const Float3 m = UnitWhenLong(Cross(e2, e1));
  if (!SegmentPlaneIntersection(p0, p1, {m.x, m.y, m.z, Dot(m, a)}, hit)) return false;
  const Float3 w = TriangleBarycentric(hit, a, b, c);
  // Strict comparisons exclude the border, and also the all-zero weights of a degenerate triangle.
  if (!(w.x > 0.0f && w.y > 0.0f && w.z > 0.0f)) return false;
  normal = m;
  return true;
}

void SegmentClosestPoints(const Float3& p0, const Float3& p1, const Float3& q0,
                          const Float3& q1, Float3& onFirst, Float3& onSecond) {
  const SegmentPairQuery q{0, &p0, &q0, p1 - p0, q1 - q0, p0 - q0};
  ClosestPointsOfSegments(q, onFirst, onSecond);
}

void SegmentClosestPointsChecked(const Float3& p0, const Float3& p1, const Float3& q0,
                                 const Float3& q1, Float3& onFirst, Float3& onSecond) {
  SegmentPairQuery q{0, &p0, &q0, p1 - p0, q1 - q0, p0 - q0};
  const Float3 u1 = NormalizeOrZero(q.dir1);
  const Float3 u2 = NormalizeOrZero(q.dir2);
  const Float3 zero{0.0f, 0.0f, 0.0f};
  const bool firstIsPoint = u1 == zero;
  const bool secondIsPoint = u2 == zero;
  if (firstIsPoint) {
    onFirst = p0;
    onSecond = secondIsPoint ? q0 : ClosestPointOnSegment(p0, q0, q1);
    return;
  }
  if (secondIsPoint) {
    onFirst = ClosestPointOnSegment(q0, p0, p1);
    onSecond = q0;
    return;
  }
  const float dot = Dot(u1, u2);
  // For unit directions this is the squared sine of the angle between them. The D tested inside
  // ClosestPointsOfSegments also shrinks with the lengths: two perpendicular segments of length
  // 0.01 give D = 1e-8 but 1 here.
  const float crossSquared = u2.LengthSquared() * u1.LengthSquared() - dot * dot;
  q.parallelFlag = crossSquared >= DegenerateEpsilon ? 0 : 1;
  ClosestPointsOfSegments(q, onFirst, onSecond);
}

bool SegmentCrossingXY(const Float3& p0, const Float3& p1, const Float2& q0, const Float2& q1,
                       Float3& hit) {
  const Float2 d{p1.x - p0.x, p1.y - p0.y};
  const Float2 e = q1 - q0;
  const Float2 s{p0.x - q0.x, p0.y - q0.y};
  // Parallel segments give an infinite (or NaN) k and fail both range tests.
  const float k = 1.0f / (e.y * d.x - e.x * d.y);
  // u runs along q0-q1 and t along p0-p1; both ends of each segment count as crossing.
  const float u = (s.y * d.x - s.x * d.y) * k;
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  const float t = (s.y * e.x - s.x * e.y) * k;
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  hit = p0 + (p1 - p0) * t;
  return true;
}

bool TaperedCylinderFalloff(const Float3& p, const Float3& start, const Float3& axis,
                            float startRadius, float endRadius, float& falloff) {
  falloff = 0.0f;
  const float axisSquared = axis.LengthSquared();
  if (!KEEL_ENSURE_MSG(startRadius >= 0.0f && endRadius >= 0.0f && axisSquared > 0.0f,
                       "tapered cylinder with a negative radius or a zero axis")) {
    return false;
  }
  Float3 foot;
  const float dist = PointLineClosest(p, axis, start, foot);
  // The foot lies between the caps only if it is no farther than the axis length from either end.
  // This must come first, because h below is an unsigned distance and cannot show that the foot is
  // behind start.
  if ((start - foot).LengthSquared() > axisSquared ||
      (start + axis - foot).LengthSquared() > axisSquared) {
    return false;
  }
  const float axisLength = std::sqrt(axisSquared);
  const float h = (foot - start).Length();
  const float radius = endRadius / axisLength * h - startRadius / axisLength * h + startRadius;
  if (dist > radius) return false;
  // Radii 4 and 0 give radius 2 halfway, so a distance of 1 gives 0.5. A zero radius is reached
  // only with distance 0, which counts as on the axis.
  falloff = radius > 0.0f ? (radius - dist) / radius : 1.0f;
  return true;
}

AxisBox AxisBox::Overlap(const AxisBox& other) const {
  // Strict comparisons let boxes that only touch overlap in a box of zero thickness.
  if (min.x > other.max.x || other.min.x > max.x || min.y > other.max.y ||
      other.min.y > max.y || min.z > other.max.z || other.min.z > max.z) {
    return Invalid();
  }
  return {{std::fmax(min.x, other.min.x), std::fmax(min.y, other.min.y),
           std::fmax(min.z, other.min.z)},
          {std::fmin(max.x, other.max.x), std::fmin(max.y, other.max.y),
           std::fmin(max.z, other.max.z)},
          1};
}

bool AxisBox::SegmentWithExtentHit(const Float3& start, const Float3& end, const Float3& extent,
                                   Float3& location, Float3& normal, float& time) const {
  // Sweeping a box of this extent is the same as sweeping its center against a box grown by the
  // extent.
  const Float3 lo = min - extent;
  const Float3 hi = max + extent;
  const Float3 dir = end - start;
  float entry[3], side[3];
  int32 insideCount = 0;
  for (int32 k = 0; k < 3; ++k) {
    // Indexing from x relies on x, y and z lying next to each other in memory.
    const float s = (&start.x)[k], l = (&lo.x)[k], h = (&hi.x)[k], v = (&dir.x)[k];
    if (s >= l) {
      side[k] = 1.0f;
      if (s > h) {
        // Outside this pair of faces and not moving toward it, the segment can never enter.
        if (!(v < 0.0f)) return false;
        entry[k] = (h - s) / v;
      } else {
        entry[k] = 0.0f;
        ++insideCount;
      }
    } else {
      if (!(v > 0.0f)) return false;
      entry[k] = (l - s) / v;
      side[k] = -1.0f;
    }
  }
  if (insideCount == 3) {
    location = start;
    normal = {0.0f, 0.0f, 1.0f};
    time = 0.0f;
    return true;
  }
  // The segment is inside all three slabs only after the last entry, so the largest entry time
  // gives the hit and its face. Equal times prefer z, then y.
  int32 axis = entry[1] > entry[2] ? 1 : 2;
  if (entry[0] > entry[axis]) axis = 0;
  time = entry[axis];
  normal = {0.0f, 0.0f, 0.0f};
  (&normal.x)[axis] = side[axis];
  if (time < 0.0f || time > 1.0f) return false;
  location = start + dir * time;
  for (int32 k = 0; k < 3; ++k) {
    const float p = (&location.x)[k];
    if (!(p > (&lo.x)[k] - kSweepSideTolerance && p < (&hi.x)[k] + kSweepSideTolerance)) {
      return false;
    }
  }
  return true;
}

int32 SphereScreenRect(int32 rect[4], const Float3& center, float radius,
                       const Float3& viewOrigin, const Matrix44& view,
                       const Matrix44& projection) {
  // From inside the sphere or on its surface no outline can be drawn, so the rectangle is left
  // alone.
  if (!((center - viewOrigin).LengthSquared() > radius * radius)) return 2;
  const Float4 c = view.Apply(Float4::FromFloat3(center, 1.0f));
  if (!SphereScreenRectAxis(c.x, c.z, radius, projection, {1, 0, 0}, 1.0f, &rect[0], &rect[2])) {
    return 0;
  }
  return SphereScreenRectAxis(c.y, c.z, radius, projection, {0, 1, 0}, -1.0f, &rect[1],
                              &rect[3])
             ? 1
             : 0;
}

bool SphereIntersectsCone(const Float3& P, float r, const Float3& D, float s, float c) {
  if (!(s > 0.0f)) {
    // A cone without width is its axis ray; r / s would divide by zero.
    const float t = std::fmax(Dot(P, D), 0.0f);
    return (P - D * t).LengthSquared() <= r * r;
  }
  // Moving the apex back by r / s along a unit D pushes the cone's side outward by r, so the
  // sphere test becomes a test of its center against the moved cone.
  const Float3 U = P + D * (r / s);
  const float du = Dot(D, U);
  if (du <= 0.0f || du * du < U.LengthSquared() * c * c) return false;
  const float dp = Dot(D, P);
  // Behind the real apex, within this range of directions, the apex is the cone's nearest point,
  // so the sphere must reach it.
  if (-dp > 0.0f && dp * dp >= P.LengthSquared() * s * s) return P.LengthSquared() <= r * r;
  return true;
}

Float3 SphereLineNearestPoint(const Float3& C, float r, const Float3& O, const Float3& v) {
  const float B = 2.0f * Dot(v, O - C);
  // The quadratic has a leading factor of 1 only because v is a unit vector. From O = (5, 0, 0)
  // along +x, a sphere of radius 2 at the origin gives t = -3 and -7, and the smaller magnitude
  // picks (2, 0, 0).
  const float disc = B * B - 4.0f * ((C - O).LengthSquared() - r * r);
  if (disc > DegenerateEpsilon) {
    const float root = std::sqrt(disc);
    const float t1 = (root - B) * 0.5f;
    const float t2 = (-B - root) * 0.5f;
    const float t = std::fabs(t2) < std::fabs(t1) ? t2 : t1;
    return O + v * t;
  }
  // Minus half of B is the parameter of the line point closest to C.
  const Float3 p = O + v * (-B * 0.5f);
  return C + NormalizeOrZero(p - C) * r;
}

bool DirectionDotDistances(Float2& out, const Float3& direction, const Float3& axisX,
                           const Float3& axisY, const Float3& axisZ) {
  const Float3 n = NormalizeOrZero(direction);
  out.y = Dot(n, axisZ);
  // Removing the axisZ part first makes c an angle measure within the axisX-axisY plane,
  // unaffected by elevation.
  const Float3 h = NormalizeOrZero(n - axisZ * Dot(n, axisZ));
  const float c = Dot(h, axisX);
  out.x = Dot(h, axisY) >= 0.0f ? std::fabs(c) : -std::fabs(c);
  return c >= 0.0f;
}

Float2 DirectionAzimuthElevation(const Float3& direction, const Float3& axisX,
                                 const Float3& axisY, const Float3& axisZ) {
  const Float3 n = NormalizeOrZero(direction);
  const Float3 h = NormalizeOrZero(n - axisZ * Dot(n, axisZ));
  // Rounding can push a cosine slightly past 1, for which acos and asin return NaN.
  const auto clamp1 = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
  const float azimuth = std::acos(clamp1(Dot(h, axisX)));
  return {Dot(h, axisY) >= 0.0f ? azimuth : -azimuth, std::asin(clamp1(Dot(n, axisZ)))};
}

void AccumulateSignedLength(float* accumulator, const Float3& v, float scale) {
  if (!(v.x > 0 || v.y > 0 || v.z > 0)) scale = -scale;
  *accumulator = std::max(0.0f, *accumulator + v.Length() * scale);
}

}  // namespace keel
