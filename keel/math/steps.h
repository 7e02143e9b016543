// Frame-rate independent steps of a scalar toward a target: by a fraction of the remaining
// difference, or by at most speed * deltaTime. The vector forms are members of the value types.
#pragma once

namespace keel {

// Moves by clamp(deltaTime * speed, 0, 1) of the difference; target when speed <= 0.
float StepTowardFloat(float current, float target, float deltaTime, float speed);
// Moves by at most speed * deltaTime; a step that is not positive stays where it is (the
// vector forms do the same).
float StepTowardConstantFloat(float current, float target, float deltaTime, float speed);

}  // namespace keel
