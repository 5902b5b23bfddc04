#pragma once
// Writes the sound layer's saved-geometry block (the scene file's occlusion
// block): a header with its counts, then each polygon's occlusion factors,
// flags and vertices. Knows the layout on its own, so reading what it writes
// checks the sound layer's reader. Counts can be overridden to write damaged
// blocks on purpose.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace testkit {

struct GeometryPolygon {
  float direct = 1.0f;  // occlusion of the direct sound, 0 to 1
  float reverb = 1.0f;  // of its reverb
  bool doubleSided = true;
  std::vector<std::array<float, 3>> vertices;  // flat and convex; the front by (v1 - v0) x (v2 - v0)
  std::optional<uint32_t> vertexCount;         // written in place of the real one
  std::optional<uint32_t> flags;               // written in place of the double-sided bit
};

struct GeometryBlock {
  std::vector<GeometryPolygon> polygons;
  std::optional<uint32_t> version, polygonCount, vertexCount;
};

std::vector<uint8_t> BuildGeometryBlock(const GeometryBlock& block);

// A wall from (x0, z0) to (x1, z1) standing on y = bottom up to top: one
// quadrilateral whose front faces (z1 - z0, x0 - x1) in x and z (a wall
// running along +x faces -z).
GeometryPolygon GeometryWall(float x0, float z0, float x1, float z1, float bottom, float top, float direct,
                             float reverb, bool doubleSided);

}  // namespace testkit
