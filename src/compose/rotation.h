// Rotation and rendering: the turn of an export's angle.
#pragma once

#include "rotation_routines.h"

namespace ko {

// The angle in radians for an angle in degrees, clamped to -360..360 (not
// a number counts as -360); exactly 0 for 0 and a full turn.
double RotationRadians(double degrees);

}  // namespace ko
