#include "platform/fmod/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace platform::fmod {
namespace {

// Polygons per leaf of the tree: a few plane tests cost less than another
// level of boxes.
constexpr uint32_t kLeafPolygons = 4;
// A vertex may lie this far off its polygon's plane, as a share of the
// polygon's largest extent: what a modeller's rounding leaves, and little
// enough that the polygon still reads as one plane.
constexpr double kFlatTolerance = 1e-3;

uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

float F32(const uint8_t* p) {
  uint32_t bits = U32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A fixed order of points, so that an edge is worked out the same way from
// both polygons that share it.
bool Before(const float* a, const float* b) {
  if (a[0] != b[0]) return a[0] < b[0];
  if (a[1] != b[1]) return a[1] < b[1];
  return a[2] < b[2];
}

std::string Number(size_t n) { return std::to_string(n); }

// Room around a box from low to high on one axis, so that the rounding of
// the box test never drops a segment that touches a polygon's edge.
float Room(float low, float high) { return 1e-5f * std::max({1.0f, std::fabs(low), std::fabs(high)}); }

}  // namespace

struct OcclusionGeometry::Segment {
  double from[3];
  double to[3];
  double direction[3];
  // Two directions across the segment: ties of the edge test are settled as
  // if the segment were moved a vanishing step along the first, then a far
  // smaller one along the second. One move for all polygons, so a segment
  // through a shared edge or corner meets exactly one of its polygons.
  double across1[3];
  double across2[3];
  float start[3];
  float step[3];  // the inverse of the direction
  bool moves[3];

  Segment(const FMOD_VECTOR& listener, const FMOD_VECTOR& sound) {
    const float a[3] = {listener.x, listener.y, listener.z};
    const float b[3] = {sound.x, sound.y, sound.z};
    for (int k = 0; k < 3; ++k) {
      from[k] = a[k];
      to[k] = b[k];
      direction[k] = to[k] - from[k];
      start[k] = a[k];
      step[k] = direction[k] != 0 ? static_cast<float>(1.0 / direction[k]) : 0.0f;
      moves[k] = direction[k] != 0 && std::isfinite(step[k]);
    }
    int least = 0;
    for (int k = 1; k < 3; ++k)
      if (std::fabs(direction[k]) < std::fabs(direction[least])) least = k;
    double axis[3] = {0, 0, 0};
    axis[least] = 1;
    Cross(direction, axis, across1);
    Cross(direction, across1, across2);
  }

  // In single precision: the boxes have room for its rounding.
  bool MeetsBox(const float min[3], const float max[3]) const {
    float t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
      if (!moves[k]) {
        if (start[k] < min[k] || start[k] > max[k]) return false;
        continue;
      }
      float ta = (min[k] - start[k]) * step[k];
      float tb = (max[k] - start[k]) * step[k];
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      if (t0 > t1) return false;
    }
    return true;
  }
};

FMOD_RESULT OcclusionGeometry::Read(const uint8_t* data, size_t size, std::string* error) {
  *this = OcclusionGeometry{};
  auto refuse = [&](const std::string& why) {
    *this = OcclusionGeometry{};
    if (error) *error = why;
    return FMOD_ERR_FILE_BAD;
  };
  if (size == 0) return FMOD_OK;
  if (!data) return refuse("the block has no data");
  if (size < kGeometryHeaderSize)
    return refuse("the block is " + Number(size) + " bytes, shorter than its 16-byte header");
  if (std::memcmp(data, kGeometryMagic, sizeof kGeometryMagic) != 0)
    return refuse("the block does not start with \"SGEO\"");
  const uint32_t version = U32(data + 4);
  if (version != kGeometryVersion) return refuse("the block is of version " + Number(version) + ", not 1");
  const uint32_t polygonCount = U32(data + 8);
  const uint32_t vertexCount = U32(data + 12);
  const uint64_t needed = kGeometryHeaderSize + uint64_t{polygonCount} * kGeometryPolygonSize +
                          uint64_t{vertexCount} * kGeometryVertexSize;
  if (needed != size)
    return refuse("the header's " + Number(polygonCount) + " polygons and " + Number(vertexCount) +
                  " vertices take " + std::to_string(needed) + " bytes, but the block has " + Number(size));
  // Both counts are now bounded by the block's size.
  polygons_.reserve(polygonCount);
  vertices_.reserve(size_t{vertexCount} * 3);
  size_t at = kGeometryHeaderSize;
  for (uint32_t i = 0; i < polygonCount; ++i) {
    const std::string which = "polygon " + Number(i);
    if (size - at < kGeometryPolygonSize) return refuse(which + " runs past the end of the block");
    Polygon polygon;
    polygon.direct = F32(data + at);
    polygon.reverb = F32(data + at + 4);
    const uint32_t flags = U32(data + at + 8);
    const uint32_t count = U32(data + at + 12);
    at += kGeometryPolygonSize;
    if (!(polygon.direct >= 0.0f && polygon.direct <= 1.0f))
      return refuse(which + " has a direct occlusion outside 0 to 1");
    if (!(polygon.reverb >= 0.0f && polygon.reverb <= 1.0f))
      return refuse(which + " has a reverb occlusion outside 0 to 1");
    if (flags & ~kGeometryDoubleSided) return refuse(which + " has unknown flags");
    polygon.doubleSided = (flags & kGeometryDoubleSided) != 0;
    if (count < 3) return refuse(which + " has " + Number(count) + " vertices; a polygon has at least 3");
    if ((size - at) / kGeometryVertexSize < count) return refuse(which + " runs past the end of the block");
    polygon.first = static_cast<uint32_t>(vertices_.size() / 3);
    polygon.count = count;
    for (uint32_t k = 0; k < count * 3; ++k) {
      const float v = F32(data + at + 4 * size_t{k});
      if (!std::isfinite(v)) return refuse(which + " has a vertex that is not a finite number");
      vertices_.push_back(v);
    }
    at += size_t{count} * kGeometryVertexSize;

    // The plane: Newell's normal, as long as twice the area, and its offset
    // through the centre of the vertices.
    const float* v = vertices_.data() + size_t{polygon.first} * 3;
    double centre[3] = {0, 0, 0};
    double low[3] = {v[0], v[1], v[2]}, high[3] = {v[0], v[1], v[2]};
    for (uint32_t k = 0; k < count; ++k) {
      const float* a = v + 3 * k;
      const float* b = v + 3 * ((k + 1) % count);
      if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
        return refuse(which + " has the same vertex twice in a row");
      polygon.normal[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
      polygon.normal[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
      polygon.normal[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
      for (int c = 0; c < 3; ++c) {
        centre[c] += a[c];
        low[c] = std::min(low[c], double(a[c]));
        high[c] = std::max(high[c], double(a[c]));
      }
    }
    for (double& c : centre) c /= count;
    const double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    const double length = std::sqrt(Dot(polygon.normal, polygon.normal));
    if (!(length > 1e-9 * extent * extent) || !std::isfinite(length)) return refuse(which + " has no area");
    polygon.offset = Dot(polygon.normal, centre);
    for (uint32_t k = 0; k < count; ++k) {
      const double p[3] = {v[3 * k], v[3 * k + 1], v[3 * k + 2]};
      if (std::fabs(Dot(polygon.normal, p) - polygon.offset) / length > kFlatTolerance * extent)
        return refuse(which + " is not flat");
    }
    // Convex: every corner turns the same way, and the turns add up to one
    // round (a star turns the same way at every corner, but twice round).
    const double unit[3] = {polygon.normal[0] / length, polygon.normal[1] / length, polygon.normal[2] / length};
    double turned = 0;
    for (uint32_t k = 0; k < count; ++k) {
      const float* a = v + 3 * k;
      const float* b = v + 3 * ((k + 1) % count);
      const float* c = v + 3 * ((k + 2) % count);
      const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
      const double e2[3] = {double(c[0]) - b[0], double(c[1]) - b[1], double(c[2]) - b[2]};
      double turn[3];
      Cross(e1, e2, turn);
      const double sine = Dot(turn, unit);
      const double cosine = Dot(e1, e2);
      if (sine < -kFlatTolerance * std::sqrt(Dot(e1, e1) * Dot(e2, e2))) return refuse(which + " is not convex");
      turned += std::atan2(sine, cosine);
    }
    if (turned > 3 * std::numbers::pi) return refuse(which + " is not convex");
    polygons_.push_back(polygon);
  }
  // The header's vertex count is what the polygons hold, nothing left over.
  if (at != size) return refuse("the block has " + Number(size - at) + " bytes after its last polygon");
  Build();
  return FMOD_OK;
}

void OcclusionGeometry::Build() {
  const auto count = static_cast<uint32_t>(polygons_.size());
  order_.resize(count);
  std::iota(order_.begin(), order_.end(), 0u);
  nodes_.clear();
  if (count == 0) return;
  nodes_.reserve(2 * size_t{count} / kLeafPolygons + 2);
  // Each polygon's box: low x y z, high x y z.
  std::vector<float> boxes(size_t{count} * 6);
  for (uint32_t i = 0; i < count; ++i) {
    const Polygon& polygon = polygons_[i];
    const float* v = vertices_.data() + size_t{polygon.first} * 3;
    float* box = &boxes[6 * size_t{i}];
    for (int c = 0; c < 3; ++c) {
      box[c] = box[3 + c] = v[c];
      for (uint32_t k = 1; k < polygon.count; ++k) {
        box[c] = std::min(box[c], v[3 * k + c]);
        box[3 + c] = std::max(box[3 + c], v[3 * k + c]);
      }
      const float pad = Room(box[c], box[3 + c]);
      polygons_[i].low[c] = box[c] - pad;
      polygons_[i].high[c] = box[3 + c] + pad;
    }
  }
  BuildNode(0, count, boxes, 0);
}

namespace {

constexpr int kBins = 12;
// Levels split by cost; halving past them adds at most 26 more (no block
// holds 2^26 polygons).
constexpr int kCostDepth = 32;

struct Bounds {
  float low[3] = {INFINITY, INFINITY, INFINITY};
  float high[3] = {-INFINITY, -INFINITY, -INFINITY};
  void Add(const float* box) {
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], box[c]);
      high[c] = std::max(high[c], box[3 + c]);
    }
  }
  void Add(const Bounds& other) {
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], other.low[c]);
      high[c] = std::max(high[c], other.high[c]);
    }
  }
  // Half the surface: what a segment's chance of meeting the box goes by.
  float Area() const {
    if (!(high[0] >= low[0])) return 0;
    const float x = high[0] - low[0], y = high[1] - low[1], z = high[2] - low[2];
    return x * y + y * z + z * x;
  }
};

}  // namespace

uint32_t OcclusionGeometry::BuildNode(uint32_t begin, uint32_t end, const std::vector<float>& boxes, int depth) {
  const auto index = static_cast<uint32_t>(nodes_.size());
  Bounds all, centres;
  auto centre = [&](uint32_t polygon, int c) {
    return 0.5f * (boxes[6 * size_t{polygon} + size_t(c)] + boxes[6 * size_t{polygon} + 3 + size_t(c)]);
  };
  for (uint32_t i = begin; i < end; ++i) {
    all.Add(&boxes[6 * size_t{order_[i]}]);
    const float point[6] = {centre(order_[i], 0), centre(order_[i], 1), centre(order_[i], 2),
                            centre(order_[i], 0), centre(order_[i], 1), centre(order_[i], 2)};
    centres.Add(point);
  }
  Node node{};
  for (int c = 0; c < 3; ++c) {
    const float pad = Room(all.low[c], all.high[c]);
    node.min[c] = all.low[c] - pad;
    node.max[c] = all.high[c] + pad;
  }
  nodes_.push_back(node);
  if (end - begin <= kLeafPolygons) {
    nodes_[index].start = begin;
    nodes_[index].count = end - begin;
    return index;
  }
  // The split of least surface-area cost among bins of the centres along
  // each axis; halves where every centre is alike, and past kCostDepth
  // levels, so that no input makes the tree deeper than the traversal's stack.
  float bestCost = INFINITY;
  int bestAxis = -1, bestBin = 0;
  for (int axis = 0; axis < 3 && depth < kCostDepth; ++axis) {
    const float low = centres.low[axis], extent = centres.high[axis] - low;
    if (!(extent > 0)) continue;
    Bounds bins[kBins];
    uint32_t counts[kBins] = {};
    for (uint32_t i = begin; i < end; ++i) {
      const int bin = std::min(kBins - 1, static_cast<int>((centre(order_[i], axis) - low) / extent * kBins));
      bins[bin].Add(&boxes[6 * size_t{order_[i]}]);
      ++counts[bin];
    }
    float rightArea[kBins];
    uint32_t rightCount[kBins];
    Bounds right;
    uint32_t n = 0;
    for (int b = kBins - 1; b > 0; --b) {
      right.Add(bins[b]);
      n += counts[b];
      rightArea[b] = right.Area();
      rightCount[b] = n;
    }
    Bounds left;
    uint32_t m = 0;
    for (int b = 0; b + 1 < kBins; ++b) {
      left.Add(bins[b]);
      m += counts[b];
      if (m == 0 || rightCount[b + 1] == 0) continue;
      const float cost = left.Area() * float(m) + rightArea[b + 1] * float(rightCount[b + 1]);
      if (cost < bestCost) {
        bestCost = cost;
        bestAxis = axis;
        bestBin = b;
      }
    }
  }
  uint32_t middle;
  if (bestAxis >= 0) {
    const float low = centres.low[bestAxis], extent = centres.high[bestAxis] - low;
    middle = static_cast<uint32_t>(
        std::partition(order_.begin() + begin, order_.begin() + end,
                       [&](uint32_t polygon) {
                         return std::min(kBins - 1, static_cast<int>((centre(polygon, bestAxis) - low) / extent *
                                                                      kBins)) <= bestBin;
                       }) -
        order_.begin());
  } else {
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (centres.high[c] - centres.low[c] > centres.high[axis] - centres.low[axis]) axis = c;
    middle = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                     [&](uint32_t a, uint32_t b) { return centre(a, axis) < centre(b, axis); });
  }
  BuildNode(begin, middle, boxes, depth + 1);
  const uint32_t second = BuildNode(middle, end, boxes, depth + 1);
  nodes_[index].start = second;
  nodes_[index].count = 0;
  return index;
}

bool OcclusionGeometry::Crosses(const Polygon& polygon, const Segment& segment) const {
  const double s0 = Dot(polygon.normal, segment.from) - polygon.offset;
  const double s1 = Dot(polygon.normal, segment.to) - polygon.offset;
  if (!((s0 > 0 && s1 < 0) || (s0 < 0 && s1 > 0))) return false;
  if (!polygon.doubleSided && !(s0 > 0)) return false;
  // The segment's line passes through a convex polygon when it passes every
  // edge on the same side.
  const float* v = vertices_.data() + size_t{polygon.first} * 3;
  int side = 0;
  for (uint32_t k = 0; k < polygon.count; ++k) {
    const float* a = v + 3 * k;
    const float* b = v + 3 * ((k + 1) % polygon.count);
    const bool swapped = Before(b, a);
    if (swapped) std::swap(a, b);
    const double pa[3] = {a[0] - segment.from[0], a[1] - segment.from[1], a[2] - segment.from[2]};
    const double pb[3] = {b[0] - segment.from[0], b[1] - segment.from[1], b[2] - segment.from[2]};
    double normal[3];
    Cross(pa, pb, normal);
    double volume = Dot(normal, segment.direction);
    if (volume == 0) {
      const double edge[3] = {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
      double lean[3];
      Cross(edge, segment.direction, lean);
      volume = Dot(segment.across1, lean);
      if (volume == 0) volume = Dot(segment.across2, lean);
      if (volume == 0) return false;  // an edge along the segment: the polygon is seen edge-on
    }
    const int s = (volume > 0) != swapped ? 1 : -1;
    if (side == 0) side = s;
    else if (s != side) return false;
  }
  return true;
}

void OcclusionGeometry::Apply(const Polygon& polygon, const Segment& segment, float* direct, float* reverb) const {
  // A leaf's box holds several polygons: each one's own is cheaper to test
  // than its edges.
  if (!segment.MeetsBox(polygon.low, polygon.high) || !Crosses(polygon, segment)) return;
  *direct *= 1.0f - polygon.direct;
  *reverb *= 1.0f - polygon.reverb;
}

void OcclusionGeometry::Occlude(const FMOD_VECTOR& listener, const FMOD_VECTOR& sound, float* direct,
                                float* reverb) const {
  if (nodes_.empty()) return;
  const Segment segment(listener, sound);
  uint32_t stack[80];
  size_t depth = 0;
  stack[depth++] = 0;
  while (depth > 0) {
    const Node& node = nodes_[stack[--depth]];
    if (!segment.MeetsBox(node.min, node.max)) continue;
    if (node.count > 0) {
      for (uint32_t i = node.start; i < node.start + node.count; ++i) Apply(polygons_[order_[i]], segment, direct, reverb);
      continue;
    }
    // The tree is at most kCostDepth + 26 deep (the build halves past
    // kCostDepth), within the stack's room.
    stack[depth++] = node.start;
    stack[depth++] = static_cast<uint32_t>(&node - nodes_.data()) + 1;
  }
}

void OcclusionGeometry::OccludeEveryPolygon(const FMOD_VECTOR& listener, const FMOD_VECTOR& sound, float* direct,
                                            float* reverb) const {
  const Segment segment(listener, sound);
  for (const Polygon& polygon : polygons_) Apply(polygon, segment, direct, reverb);
}

}  // namespace platform::fmod
