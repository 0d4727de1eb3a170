// Simple meshes the game builds in code: boxes (buildings, props, vehicle bodies) and wheels.
#pragma once

#include <string>

#include "platform/mesh.hpp"

namespace fw {

// A box of `size` centred on the origin: 24 vertices (flat normals, one 0..1 texture square per
// face) and 12 triangles facing outwards. Negative sizes count as their absolute value.
MeshPtr MakeBoxMesh(const Vector3& size, std::string name = "Box");

// A wheel: a closed cylinder whose axle is the x axis, centred on the origin. `segments` (at least
// 3) is the number of sides around the tread; 4 x segments triangles facing outwards.
MeshPtr MakeWheelMesh(float radius, float width, int segments = 24, std::string name = "Wheel");

}  // namespace fw
