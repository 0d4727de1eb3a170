// Component-wise comparison of vectors within a tolerance, for tests of positions and directions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "platform/math.hpp"

namespace fw::test {

// Fails (in the caller's test) when any component of `actual` is more than `tol` from `expected`,
// printing both vectors.
inline void ExpectVec(const Vector3& actual, const Vector3& expected, float tol = 1e-4f) {
  const bool near = std::abs(actual.x - expected.x) <= tol && std::abs(actual.y - expected.y) <= tol &&
                    std::abs(actual.z - expected.z) <= tol;
  EXPECT_TRUE(near) << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ") expected ("
                    << expected.x << ", " << expected.y << ", " << expected.z << ") within " << tol;
}

}  // namespace fw::test
