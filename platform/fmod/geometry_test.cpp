// The occlusion block's reader and the crossing test, on blocks from the
// writer in tools/.
#include "platform/fmod/geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "tools/geometry_writer.h"

namespace {

using platform::fmod::OcclusionGeometry;
using testkit::GeometryBlock;
using testkit::GeometryPolygon;
using testkit::GeometryWall;

OcclusionGeometry Load(const GeometryBlock& block) {
  std::vector<uint8_t> bytes = testkit::BuildGeometryBlock(block);
  OcclusionGeometry geometry;
  std::string error;
  EXPECT_EQ(geometry.Read(bytes.data(), bytes.size(), &error), FMOD_OK) << error;
  return geometry;
}

// The direct and reverb levels left of a sound at `to` heard at `from`,
// through the tree and through every polygon.
std::pair<float, float> Levels(const OcclusionGeometry& geometry, FMOD_VECTOR from, FMOD_VECTOR to) {
  float direct = 1, reverb = 1, everyDirect = 1, everyReverb = 1;
  geometry.Occlude(from, to, &direct, &reverb);
  geometry.OccludeEveryPolygon(from, to, &everyDirect, &everyReverb);
  // The same factors, perhaps multiplied in another order.
  EXPECT_NEAR(direct, everyDirect, everyDirect * 1e-5f);
  EXPECT_NEAR(reverb, everyReverb, everyReverb * 1e-5f);
  return {direct, reverb};
}

TEST(OcclusionGeometryTest, WallsBetweenListenerAndSound) {
  // Walls across x from -1 to 1, 2 high, along z = 2 and z = 4; the listener
  // at the origin. A wall along +x faces -z, towards the listener.
  const GeometryPolygon half = GeometryWall(-1, 2, 1, 2, -1, 1, 0.5f, 0.25f, true);
  const GeometryPolygon fifth = GeometryWall(-1, 4, 1, 4, -1, 1, 0.2f, 1.0f, true);
  GeometryPolygon oneSided = half;
  oneSided.doubleSided = false;
  const FMOD_VECTOR origin{0, 0, 0};
  const struct {
    const char* what;
    std::vector<GeometryPolygon> walls;
    FMOD_VECTOR listener, sound;
    float direct, reverb;
  } cases[] = {
      {"straight behind the wall", {half}, origin, {0, 0, 3}, 0.5f, 0.75f},
      {"beside it", {half}, origin, {3, 0, 3}, 1, 1},
      {"in front of it", {half}, origin, {0, 0, 1.5f}, 1, 1},
      {"two walls multiply", {half, fifth}, origin, {0, 0, 5}, 0.5f * 0.8f, 0.75f * 0},
      {"single-sided, from its front", {oneSided}, origin, {0, 0, 3}, 0.5f, 0.75f},
      {"single-sided, from its back", {oneSided}, {0, 0, 3}, origin, 1, 1},
      {"double-sided, from its back", {half}, {0, 0, 3}, origin, 0.5f, 0.75f},
      {"the sound on the wall itself", {half}, origin, {0, 0, 2}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OcclusionGeometry geometry = Load({c.walls, {}, {}, {}});
    auto [direct, reverb] = Levels(geometry, c.listener, c.sound);
    EXPECT_FLOAT_EQ(direct, c.direct);
    EXPECT_FLOAT_EQ(reverb, c.reverb);
  }
}

TEST(OcclusionGeometryTest, ASharedEdgeOrCornerCountsOnce) {
  // Four squares of factor 0.5 tiling the plane z = 2 round the point
  // (0, 0, 2): each of their edges on the axes is shared by two of them,
  // and the corner by all four. Two are wound one way and two the other.
  GeometryBlock block;
  const float q[4][2] = {{0, 0}, {-1, 0}, {-1, -1}, {0, -1}};
  for (int i = 0; i < 4; ++i) {
    GeometryPolygon square;
    square.direct = 0.5f;
    square.reverb = 0.5f;
    const float x = q[i][0], y = q[i][1];
    square.vertices = {{x, y, 2}, {x + 1, y, 2}, {x + 1, y + 1, 2}, {x, y + 1, 2}};
    if (i % 2) std::swap(square.vertices[1], square.vertices[3]);
    block.polygons.push_back(square);
  }
  const OcclusionGeometry geometry = Load(block);
  const struct {
    const char* what;
    FMOD_VECTOR listener, sound;
  } cases[] = {
      {"through the middle of one square", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 4}},
      {"through an edge, straight", {0.5f, 0, 0}, {0.5f, 0, 4}},
      {"through another edge, straight", {0, 0.5f, 0}, {0, 0.5f, 4}},
      {"through an edge, across it", {-1, 0.5f, 0}, {1, 0.5f, 4}},
      {"through the shared corner, straight", {0, 0, 0}, {0, 0, 4}},
      {"through the shared corner, slanting", {-1, -1, 0}, {1, 1, 4}},
      {"through the shared corner, along a diagonal", {-1, 0, 0}, {1, 0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(Levels(geometry, c.listener, c.sound).first, 0.5f);
  }
}

TEST(OcclusionGeometryTest, TheTreeFindsWhatEveryPolygonFinds) {
  // Many small walls, single- and double-sided, at random, and segments at
  // random among them.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-50, 50), size(0.5f, 5), factor(0, 1);
  GeometryBlock block;
  for (int i = 0; i < 2000; ++i) {
    const float x = place(random), z = place(random), y = place(random) / 10;
    block.polygons.push_back(GeometryWall(x, z, x + size(random), z + size(random) - 2.5f, y, y + size(random),
                                          factor(random), factor(random), i % 3 != 0));
  }
  const OcclusionGeometry geometry = Load(block);
  int occluded = 0;
  for (int i = 0; i < 500; ++i) {
    const FMOD_VECTOR from{place(random), place(random) / 10, place(random)};
    const FMOD_VECTOR to{place(random), place(random) / 10, place(random)};
    occluded += Levels(geometry, from, to).first < 1;
  }
  EXPECT_GT(occluded, 100);  // the test says something about the tree
}

TEST(OcclusionGeometryTest, AnEmptyBlockIsAnEmptyGeometry) {
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, testkit::BuildGeometryBlock({})}) {
    OcclusionGeometry geometry;
    EXPECT_EQ(geometry.Read(bytes.data(), bytes.size(), nullptr), FMOD_OK);
    EXPECT_EQ(geometry.PolygonCount(), 0u);
    float direct = 1, reverb = 1;
    geometry.Occlude({0, 0, 0}, {0, 0, 5}, &direct, &reverb);
    EXPECT_EQ(direct, 1);
  }
}

TEST(OcclusionGeometryTest, RefusesDamagedBlocks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto wall = [] { return GeometryWall(-1, 2, 1, 2, -1, 1, 0.5f, 0.5f, true); };
  auto with = [&](auto change) {
    GeometryBlock block{{wall(), wall()}, {}, {}, {}};
    change(block);
    return testkit::BuildGeometryBlock(block);
  };
  std::vector<uint8_t> badMagic = with([](GeometryBlock&) {});
  badMagic[0] = 'X';
  std::vector<uint8_t> truncated = with([](GeometryBlock&) {});
  truncated.pop_back();
  const struct {
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {{'S', 'G', 'E', 'O', 1, 0, 0}, "the block is 7 bytes, shorter than its 16-byte header"},
      {badMagic, "the block does not start with \"SGEO\""},
      {with([](GeometryBlock& b) { b.version = 2; }), "the block is of version 2, not 1"},
      {truncated, "the header's 2 polygons and 8 vertices take 144 bytes, but the block has 143"},
      {with([](GeometryBlock& b) { b.polygonCount = 0x40000000; }),
       "the header's 1073741824 polygons and 8 vertices take 17179869296 bytes, but the block has 144"},
      {with([](GeometryBlock& b) { b.vertexCount = 0xFFFFFFFF; }),
       "the header's 2 polygons and 4294967295 vertices take 51539607588 bytes, but the block has 144"},
      // Counts that fit the size but not each other.
      {with([](GeometryBlock& b) { b.polygons[0].vertexCount = 100; }),
       "polygon 0 runs past the end of the block"},
      {with([](GeometryBlock& b) { b.polygons[1].vertexCount = 3; }),
       "the block has 12 bytes after its last polygon"},
      {with([](GeometryBlock& b) {
         b.polygons[1].vertices.resize(2);
         b.polygons[0].vertices.push_back({1, -1, 2});
         b.polygons[0].vertices.push_back({0, -1, 2});
       }),
       "polygon 0 has the same vertex twice in a row"},
      {with([](GeometryBlock& b) {
         b.polygons[0].vertices.resize(2);
         b.polygons[1].vertices.push_back({1, -1.5f, 2});
         b.polygons[1].vertices.push_back({0, -1.5f, 2});
       }),
       "polygon 0 has 2 vertices; a polygon has at least 3"},
      {with([&](GeometryBlock& b) { b.polygons[1].direct = 1.5f; }), "polygon 1 has a direct occlusion outside 0 to 1"},
      {with([&](GeometryBlock& b) { b.polygons[1].direct = nan; }), "polygon 1 has a direct occlusion outside 0 to 1"},
      {with([&](GeometryBlock& b) { b.polygons[0].reverb = -0.1f; }), "polygon 0 has a reverb occlusion outside 0 to 1"},
      {with([](GeometryBlock& b) { b.polygons[0].flags = 3; }), "polygon 0 has unknown flags"},
      {with([&](GeometryBlock& b) { b.polygons[1].vertices[2][1] = inf; }),
       "polygon 1 has a vertex that is not a finite number"},
      {with([&](GeometryBlock& b) { b.polygons[1].vertices[2][0] = nan; }),
       "polygon 1 has a vertex that is not a finite number"},
      // A corner 0.05 off the plane of a wall 2 wide: past a tolerance of 0.002.
      {with([](GeometryBlock& b) { b.polygons[1].vertices[2][2] = 2.05f; }), "polygon 1 is not flat"},
      {with([](GeometryBlock& b) { b.polygons[0].vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}; }),
       "polygon 0 has no area"},
      // An arrow head: one corner turns the other way.
      {with([](GeometryBlock& b) { b.polygons[0].vertices = {{0, 0, 0}, {2, 1, 0}, {0, 2, 0}, {1, 1, 0}}; }),
       "polygon 0 is not convex"},
      // A five-pointed star drawn in one stroke turns the same way at every
      // corner, twice round.
      {with([](GeometryBlock& b) {
         b.polygons[0].vertices = {{0, 10, 0}, {5.878f, -8.090f, 0}, {-9.511f, 3.090f, 0}, {9.511f, 3.090f, 0},
                                   {-5.878f, -8.090f, 0}};
       }),
       "polygon 0 is not convex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    OcclusionGeometry geometry;
    std::string error;
    EXPECT_EQ(geometry.Read(c.bytes.data(), c.bytes.size(), &error), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(geometry.PolygonCount(), 0u);
  }
  // A slight tilt, within the tolerance, is flat enough.
  std::vector<uint8_t> tilted = with([](GeometryBlock& b) { b.polygons[1].vertices[2][2] = 2.001f; });
  OcclusionGeometry geometry;
  EXPECT_EQ(geometry.Read(tilted.data(), tilted.size(), nullptr), FMOD_OK);
  EXPECT_EQ(geometry.PolygonCount(), 2u);
}

}  // namespace
