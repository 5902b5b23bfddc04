// Writes the seeds of the occlusion-geometry fuzz corpus into a folder:
// good blocks from the writer, and damaged ones.
#include <cstdio>
#include <string>

#include "tools/media_trailer_writer.h"
#include "tools/geometry_writer.h"

// Takes exactly one argument, the folder. Any other count prints the usage and exits with 2, and a
// failed write exits with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: geometry_seeds <folder>\n");
    return 2;
  }
  const std::string out = argv[1];
  using testkit::GeometryWall;
  testkit::GeometryBlock room;
  // A closed 10 x 10 room of walls 3 high, all double-sided but the second. Each wall faces (z1 -
  // z0, x0 - x1), away from the centre; the first gives (0, -10), toward -z.
  room.polygons = {GeometryWall(-5, -5, 5, -5, 0, 3, 0.5f, 0.3f, true), GeometryWall(5, -5, 5, 5, 0, 3, 0.8f, 1, false),
                   GeometryWall(5, 5, -5, 5, 0, 3, 1, 1, true), GeometryWall(-5, 5, -5, -5, 0, 3, 0.2f, 0, true)};
  // Defaults keep reverb 1 and double-sided; all three vertices lie in the plane z = 2.
  testkit::GeometryPolygon triangle;
  triangle.direct = 0.6f;
  triangle.vertices = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
  room.polygons.push_back(triangle);
  testkit::GeometryBlock tiles;
  // Four unit squares tiling x and y from -1 to 1 at z = 2; i = 3 gives x = 0, y = 0.
  for (int i = 0; i < 4; ++i) {
    testkit::GeometryPolygon square;
    const float x = float(i % 2) - 1, y = float(i / 2) - 1;
    square.vertices = {{x, y, 2}, {x + 1, y, 2}, {x + 1, y + 1, 2}, {x, y + 1, 2}};
    tiles.polygons.push_back(square);
  }
  testkit::GeometryBlock many;
  // Forty walls laid out 7 per row, with direct factors stepping by 1/4, reverb by 1/2, and
  // alternating sidedness.
  for (int i = 0; i < 40; ++i)
    many.polygons.push_back(GeometryWall(float(i % 7), float(i / 7), float(i % 7) + 1, float(i / 7) + 0.5f, 0, 1,
                                         float(i % 5) / 4, float(i % 3) / 2, i % 2 == 0));
  testkit::GeometryBlock lying = room;
  // Claims 9 vertices for a polygon that holds 4. This count disagrees with the 12 floats written
  // for it and with the header total, which still sums the real sizes.
  lying.polygons[1].vertexCount = 9;
  testkit::GeometryBlock bent = room;
  // Moves the third vertex's z from -5 to 1, so the quadrilateral is no longer flat.
  bent.polygons[0].vertices[2][2] = 1;
  // "empty" has no polygons, so it is only the 16-byte header with version 1 and both counts 0.
  const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
      {"room", testkit::BuildGeometryBlock(room)},
      {"tiles", testkit::BuildGeometryBlock(tiles)},
      {"many", testkit::BuildGeometryBlock(many)},
      {"empty", testkit::BuildGeometryBlock({})},
      {"lying_count", testkit::BuildGeometryBlock(lying)},
      {"bent", testkit::BuildGeometryBlock(bent)},
  };
  // Each seed is written to folder/name; the first failed write stops the loop, and the files
  // already written stay.
  for (const auto& [name, bytes] : seeds)
    if (!testkit::WriteFileBytes(out + "/" + name, bytes)) return 1;
  return 0;
}
