// Grouping of points around a list of centers (k-means style), beside the bounding boxes and
// spheres built from point sets that the value types declare.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/math/math_types.h"

namespace keel {

// Moves each center to the mean of the points nearest to it, iterations times (the sums of
// every iteration are kept together), then removes the centers with fewer than
// minClusterSize members; the others keep their order.
void ClusterPoints(GrowableArray<Float3>& centers, const GrowableArray<Float3>& points,
                   int32 iterations, int32 minClusterSize);

}  // namespace keel
