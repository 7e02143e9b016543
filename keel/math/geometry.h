// Point and primitive queries: distances, projections, closest points, barycentric weights,
// intersections of segments with planes, triangles and each other, and direction measures.
#pragma once

#include "keel/math/math_types.h"

namespace keel {

// ---- distances and projections --------------------------------------------------------------

// Distance from point to the infinite line through origin along direction (any length; a zero
// direction measures the distance to origin).
float PointLineDistance(const Float3& point, const Float3& direction, const Float3& origin);
// The same, and the closest point of the line.
float PointLineClosest(const Float3& point, const Float3& direction, const Float3& origin,
                       Float3& closest);
float PointSegmentDistance(const Float3& point, const Float3& start, const Float3& end);
float PointSegmentDistanceSquared(const Float3& point, const Float3& start, const Float3& end);
// p moved onto the plane of the triangle; a degenerate triangle returns p.
Float3 ProjectPointOnTrianglePlane(const Float3& p, const Float3& a, const Float3& b,
                                   const Float3& c);
// Whether every point lies within tolerance of the plane of the first three.
bool PointsAreCoplanar(const Float3* points, int32 count, float tolerance);

// ---- closest points -------------------------------------------------------------------------

// The input of ClosestPointsOfSegments.
struct SegmentPairQuery {
  int32 parallelFlag;  // non-zero forces the parallel case
  const Float3* start1;
  const Float3* start2;
  Float3 dir1;    // end1 - start1
  Float3 dir2;    // end2 - start2
  Float3 offset;  // start1 - start2
};
void ClosestPointsOfSegments(const SegmentPairQuery& q, Float3& point1, Float3& point2);

// Note the argument orders: the line and clamped forms take the point last.
Float3 ClosestPointOnLine(const Float3& a, const Float3& b, const Float3& p);
Float3 ClosestPointOnSegmentClamped(const Float3& a, const Float3& b, const Float3& p);
Float2 ClosestPointOnSegment2D(const Float2& p, const Float2& a, const Float2& b);
Float3 ClosestPointOnSegment(const Float3& p, const Float3& a, const Float3& b);
Float3 ClosestPointOnTriangle(const Float3& p, const Float3& a, const Float3& b,
                              const Float3& c);
// A flat tetrahedron is reported (non-fatal) and answered from its four faces.
Float3 ClosestPointOnTetrahedron(const Float3& p, const Float3& a, const Float3& b,
                                 const Float3& c, const Float3& d);
// Weights of a, b, c; (0, 0, 0) and a warning for a degenerate triangle.
Float3 TriangleBarycentric(const Float3& p, const Float3& a, const Float3& b, const Float3& c);
// Weights of a, b, c, d; a flat tetrahedron is reported (non-fatal) and gives zeros.
Float4 TetrahedronBarycentric(const Float3& p, const Float3& a, const Float3& b,
                              const Float3& c, const Float3& d);
// (0, 0, 0) for a degenerate triangle.
Float3 TriangleBarycentric2D(const Float2& p, const Float2& a, const Float2& b,
                             const Float2& c);

// ---- intersections and direction tests ------------------------------------------------------

// The parameter t of p0 + (p1 - p0) t on the plane (non-finite for a parallel line).
float LinePlaneParameter(const Float3& p0, const Float3& p1, const Plane4& plane);
bool SegmentPlaneIntersection(const Float3& p0, const Float3& p1, const Plane4& plane,
                              Float3& hit);
// hit is written whenever the plane is crossed, normal only on a hit inside the triangle.
bool SegmentTriangleIntersection(const Float3& p0, const Float3& p1, const Float3& a,
                                 const Float3& b, const Float3& c, Float3& hit, Float3& normal);
void SegmentClosestPoints(const Float3& p0, const Float3& p1, const Float3& q0,
                          const Float3& q1, Float3& onFirst, Float3& onSecond);
// The same with zero-length and parallel segments handled apart.
void SegmentClosestPointsChecked(const Float3& p0, const Float3& p1, const Float3& q0,
                                 const Float3& q1, Float3& onFirst, Float3& onSecond);
// Where the x-y projection of p0-p1 crosses q0-q1 (z interpolated along p0-p1).
bool SegmentCrossingXY(const Float3& p0, const Float3& p1, const Float2& q0, const Float2& q1,
                       Float3& hit);
// Whether p lies inside the cylinder along start..start+axis whose radius runs from
// startRadius to endRadius; falloff 1 on the axis, 0 on the surface.
bool TaperedCylinderFalloff(const Float3& p, const Float3& start, const Float3& axis,
                            float startRadius, float endRadius, float& falloff);
// Narrows rect (minX, minY, maxX, maxY) to the pixels the sphere covers: 2 when the view origin
// is inside the sphere (rect untouched), 1 when a rectangle remains, 0 otherwise.
int32 SphereScreenRect(int32 rect[4], const Float3& center, float radius,
                       const Float3& viewOrigin, const Matrix44& view,
                       const Matrix44& projection);
bool SphereIntersectsCone(const Float3& centerFromApex, float radius, const Float3& axis,
                          float sinHalfAngle, float cosHalfAngle);
// The point of the sphere nearest the line (a surface point on the line when it crosses).
Float3 SphereLineNearestPoint(const Float3& center, float radius, const Float3& origin,
                              const Float3& unitDirection);
// out.x: |cos| of the direction to axisX in the axisX-axisY plane (negated toward -axisY);
// out.y: its cosine to axisZ. True when the direction faces axisX.
bool DirectionDotDistances(Float2& out, const Float3& direction, const Float3& axisX,
                           const Float3& axisY, const Float3& axisZ);
// Azimuth (x) and elevation (y) in radians.
Float2 DirectionAzimuthElevation(const Float3& direction, const Float3& axisX,
                                 const Float3& axisY, const Float3& axisZ);
// Adds the length of v times scale to the accumulator, which never drops below 0. A vector
// with no positive component counts against it (scale negated), so opposite motions cancel.
void AccumulateSignedLength(float* accumulator, const Float3& v, float scale);

}  // namespace keel
