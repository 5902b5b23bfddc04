// Sound-occlusion geometry: the saved-geometry block that System::loadGeometry
// reads, and the tree that answers which polygons lie between a listener and
// a sound.
//
// The block (little-endian, fixed-size fields):
//
//   offset  size  field
//   0       4     "SGEO"
//   4       4     u32 version, 1
//   8       4     u32 polygon count
//   12      4     u32 vertex count, of all polygons together
//   16            the polygons, one after another:
//     0     4     f32 direct occlusion, 0 (lets all through) to 1 (blocks all)
//     4     4     f32 reverb occlusion, 0 to 1
//     8     4     u32 flags: bit 0 double-sided; the other bits are 0
//     12    4     u32 vertex count of the polygon, at least 3
//     16    12*n  the vertices, x y z as f32
//
// The block is exactly 16 + 16 * polygons + 12 * vertices bytes long; an
// empty block (no bytes at all) is an empty geometry. A polygon is flat and
// convex. Its front is the side that (v1 - v0) x (v2 - v0) points to, taken
// over the whole outline; a single-sided polygon occludes only a listener on
// its front, a double-sided one a listener on either side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fmod/fmod.h"

namespace platform::fmod {

constexpr char kGeometryMagic[4] = {'S', 'G', 'E', 'O'};
constexpr uint32_t kGeometryVersion = 1;
constexpr size_t kGeometryHeaderSize = 16;
constexpr size_t kGeometryPolygonSize = 16;
constexpr size_t kGeometryVertexSize = 12;
constexpr uint32_t kGeometryDoubleSided = 1;

class OcclusionGeometry {
 public:
  // Reads a block as untrusted input: every count, size and number is
  // checked. On refusal `error` says why and the geometry is left empty.
  FMOD_RESULT Read(const uint8_t* data, size_t size, std::string* error);

  size_t PolygonCount() const { return polygons_.size(); }

  // Multiplies `direct` and `reverb` by (1 - the polygon's factor) for every
  // polygon the segment from `listener` to `sound` passes through. A segment
  // through an edge or a corner shared by polygons meets exactly one of them
  // (where the numbers are exact; near it, one by rounding).
  void Occlude(const FMOD_VECTOR& listener, const FMOD_VECTOR& sound, float* direct,
               float* reverb) const;
  // The same, testing every polygon: the baseline of the tree.
  void OccludeEveryPolygon(const FMOD_VECTOR& listener, const FMOD_VECTOR& sound, float* direct,
                           float* reverb) const;

 private:
  struct Polygon {
    uint32_t first = 0;  // into vertices_, in vertices
    uint32_t count = 0;
    float direct = 0;
    float reverb = 0;
    bool doubleSided = false;
    double normal[3] = {};  // not unit length; its side is the front
    double offset = 0;      // normal . v for every vertex v
    float low[3] = {};      // its box, with the tree's room for rounding
    float high[3] = {};
  };
  struct Node {
    float min[3];
    float max[3];
    uint32_t start;  // a leaf's first entry of order_; an inner node's second child
    uint32_t count;  // polygons of a leaf; 0 for an inner node (its first child follows it)
  };
  struct Segment;

  void Build();
  uint32_t BuildNode(uint32_t begin, uint32_t end, const std::vector<float>& boxes, int depth);
  bool Crosses(const Polygon& polygon, const Segment& segment) const;
  void Apply(const Polygon& polygon, const Segment& segment, float* direct, float* reverb) const;

  std::vector<Polygon> polygons_;
  std::vector<float> vertices_;  // x y z
  std::vector<Node> nodes_;
  std::vector<uint32_t> order_;  // polygon indices, grouped by leaf
};

}  // namespace platform::fmod
