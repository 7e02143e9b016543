// Coordinate frames built or repaired from given axes: two axes perpendicular to a normal, and
// two axes made perpendicular to a third.
#pragma once

#include "keel/math/math_types.h"

namespace keel {

// axis1 and axis2 perpendicular to a unit normal (axis2 = axis1 x normal).
void PerpendicularAxes(const Float3& normal, Float3& axis1, Float3& axis2);
// x and y lose their components along z; a vanished one is rebuilt by a cross product; all
// three are scaled to unit length. x and y are not made perpendicular to each other.
void OrthogonalizeAgainst(Float3& x, Float3& y, Float3& z);

}  // namespace keel
