// A point or a direction in three dimensions, in single precision: the
// positions and directions of the visualiser calculators and the tracker
// positions, speeds and orientations of the PosiStageNet codec. Its name is
// the interface's record name. The effect engine keeps its own vector in
// double precision (`fx_mover::FxVec3`), which its pan and tilt solving needs.
#pragma once

namespace vntcore::vec3 {

struct CuVec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

}  // namespace vntcore::vec3
