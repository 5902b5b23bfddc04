/*
 * Serialises a GeometryBlock into bytes, all little-endian. It writes a 16-byte header holding the
 * tag, version, polygon count and vertex total, then for each polygon two floats, a flags word, a
 * vertex count and three floats per vertex. Every optional field replaces the value the writer
 * would otherwise derive, so damaged blocks go through the same path as good ones.
 */
#include "tools/geometry_writer.h"

#include <cstring>

namespace testkit {
namespace {

// Writes the low byte first whatever the host order, so 0x01020304 becomes 04 03 02 01.
void U32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Copies the float's bit pattern into an integer, so it is written in the same byte order as the
// counts.
void F32(std::vector<uint8_t>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(out, bits);
}

}  // namespace

std::vector<uint8_t> BuildGeometryBlock(const GeometryBlock& block) {
  std::vector<uint8_t> out;
  uint32_t vertices = 0;
  // Sums the true vertex total before writing, since the header needs it ahead of the polygons.
  for (const GeometryPolygon& polygon : block.polygons) vertices += uint32_t(polygon.vertices.size());
  for (char c : {'S', 'G', 'E', 'O'}) out.push_back(uint8_t(c));
  U32(out, block.version.value_or(1));
  U32(out, block.polygonCount.value_or(uint32_t(block.polygons.size())));
  U32(out, block.vertexCount.value_or(vertices));
  for (const GeometryPolygon& polygon : block.polygons) {
    F32(out, polygon.direct);
    F32(out, polygon.reverb);
    // With no override, the flags are 1 for double-sided and 0 otherwise.
    U32(out, polygon.flags.value_or(polygon.doubleSided ? 1u : 0u));
    U32(out, polygon.vertexCount.value_or(uint32_t(polygon.vertices.size())));
    for (const auto& v : polygon.vertices)
      for (float c : v) F32(out, c);
  }
  return out;
}

GeometryPolygon GeometryWall(float x0, float z0, float x1, float z1, float bottom, float top, float direct,
                             float reverb, bool doubleSided) {
  GeometryPolygon wall;
  wall.direct = direct;
  wall.reverb = reverb;
  wall.doubleSided = doubleSided;
  // Let h = top - bottom. The order bottom-start, top-start, top-end gives the cross product (h(z1
  // - z0), 0, -h(x1 - x0)), which is the front the header promises.
  wall.vertices = {{x0, bottom, z0}, {x0, top, z0}, {x1, top, z1}, {x1, bottom, z1}};
  return wall;
}

}  // namespace testkit
