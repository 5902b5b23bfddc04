/*
 * Serializes a SceneFile into one little-endian byte vector in this order: a header with the name
 * and five counts, then meshes, views, walk areas, the raw occlusion bytes, hotspots and the
 * script. Small helpers append fixed-width integers, float bit patterns and 64-byte names. Walk
 * areas and hotspots build their payload in a separate buffer first, so the record header can
 * carry its byte size. A set optional count or size replaces the computed value, so a header can
 * disagree with what follows it.
 */
#include "tools/scene_writer.h"

#include <cstring>

namespace testkit {
namespace {

using Out = std::vector<uint8_t>;

void U8(Out& out, uint8_t v) { out.push_back(v); }
void U16(Out& out, uint16_t v)
{
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void U32(Out& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void F32(Out& out, float v)
{
  uint32_t bits;
  // memcpy copies the float's bit pattern without breaking aliasing rules, and U32 then writes
  // those bits low byte first.
  std::memcpy(&bits, &v, 4);
  U32(out, bits);
}
void Zeros(Out& out, size_t n) { out.insert(out.end(), n, 0); }
// A 64-byte name field: the text cut to 63 bytes, zero-padded.
void Name(Out& out, const std::string& name)
{
  // A name is cut to at most 63 bytes, so the field always ends in at least one zero byte. A
  // 10-byte name gives 10 bytes followed by 54 zeros.
  const size_t n = name.size() < 63 ? name.size() : 63;
  out.insert(out.end(), name.begin(), name.begin() + ptrdiff_t(n));
  Zeros(out, 64 - n);
}
uint32_t Count(size_t n) { return uint32_t(n); }

void PolygonEntry(Out& out, uint32_t count, bool hole)
{
  U32(out, count);
  U8(out, hole ? 1 : 0);
  // Each entry is 12 bytes: the count, the hole flag, then 7 zero bytes.
  Zeros(out, 3 + 4);
}

Out WalkData(const SceneWalkArea& area)
{
  Out data;
  // Every polygon entry comes before any vertex data, and vertices follow in the same polygon
  // order.
  for (const SceneWalkPolygon& p : area.polygons) PolygonEntry(data, Count(p.vertices.size()), p.hole);
  for (const SceneWalkPolygon& p : area.polygons)
    for (const auto& v : p.vertices)
      for (float f : v) F32(data, f);
  for (const auto& t : area.triangles)
    for (uint32_t r : t) U32(data, r);
  for (const SceneWalkNode& n : area.nodes) {
    F32(data, n.x);
    F32(data, n.z);
    U16(data, uint16_t(n.unused));
    U16(data, uint16_t(n.polygon));
    Zeros(data, 4);
  }
  // The route table always has node count squared entries. With 3 nodes that is 9 routes of 8
  // bytes, or 72 bytes. Missing routes are written as defaults with next at -1, and routes beyond
  // that count are dropped.
  const size_t routes = area.nodes.size() * area.nodes.size();
  for (size_t i = 0; i < routes; ++i) {
    const SceneWalkRoute r = i < area.routes.size() ? area.routes[i] : SceneWalkRoute{};
    U8(data, r.direct);
    U8(data, r.unused);
    U16(data, uint16_t(r.next));
    F32(data, r.length);
  }
  return data;
}

Out HotspotData(const SceneHotspot& hotspot)
{
  Out data;
  // Each region header is 84 bytes, and all of them come before any region's polygons.
  for (const SceneRegion& r : hotspot.regions) {
    Name(data, r.view);
    U32(data, 0);
    U32(data, Count(r.polygons.size()));
    U32(data, 0);
    U32(data, Count(r.extras.size()));
    U32(data, 0);
  }
  for (const SceneRegion& r : hotspot.regions) {
    for (const SceneRegionPolygon& p : r.polygons) PolygonEntry(data, Count(p.points.size()), p.hole);
    for (const SceneRegionPolygon& p : r.polygons)
      for (const auto& pt : p.points) {
        U32(data, uint32_t(pt[0]));
        U32(data, uint32_t(pt[1]));
      }
    for (const auto& e : r.extras) data.insert(data.end(), e.begin(), e.end());
  }
  return data;
}

}  // namespace

SceneFile SavegameRoom()
{
    SceneFile room;
    room.name = "Room";
    SceneMesh floor;
    floor.name = "floor";
    floor.vertices = {{-100, 0, 0, 0, 1, 0}, {100, 0, 0, 0, 1, 0}, {100, 0, 200, 0, 1, 0}};
    floor.indices = {0, 1, 2};
    room.meshes = {floor};
    room.views = {{"Main", {0, 150, -500, 0, 0, 0, 1, 0.785f}}, {"Close", {0, 100, -200, 0, 0, 0, 1, 0.6f}}};
    return room;
}

std::vector<uint8_t> BuildSceneFile(const SceneFile& scene)
{
  Out out;
  Name(out, scene.name);
  // An override changes only the header word. The loops below still write every element of each
  // vector.
  U32(out, scene.meshCount.value_or(Count(scene.meshes.size())));
  U32(out, scene.viewCount.value_or(Count(scene.views.size())));
  U32(out, scene.walkAreaCount.value_or(Count(scene.walkAreas.size())));
  U32(out, scene.hotspotCount.value_or(Count(scene.hotspots.size())));
  U32(out, scene.occlusionSize.value_or(Count(scene.occlusion.size())));

  for (const SceneMesh& m : scene.meshes) {
    Name(out, m.name);
    const uint32_t vertices = m.vertexCount.value_or(Count(m.vertices.size()));
    const uint32_t indices = m.indexCount.value_or(Count(m.indices.size()));
    U32(out, vertices);
    U32(out, indices);
    // If either written count is zero, that mesh's data is left out even when its vectors hold
    // elements.
    if (vertices != 0 && indices != 0) {
      for (const auto& v : m.vertices)
        for (float f : v) F32(out, f);
      for (uint16_t i : m.indices) U16(out, i);
    }
  }
  for (const SceneView& v : scene.views) {
    Name(out, v.name);
    for (float f : v.camera) F32(out, f);
  }
  for (const SceneWalkArea& a : scene.walkAreas) {
    const Out data = WalkData(a);
    Name(out, a.name);
    // The size covers only the WalkData payload, not the 20 reserved bytes written before it.
    U32(out, a.dataSize.value_or(Count(data.size())));
    U32(out, a.polygonCount.value_or(Count(a.polygons.size())));
    U32(out, 0);
    U32(out, a.triangleCount.value_or(Count(a.triangles.size())));
    U32(out, 0);
    U32(out, a.nodeCount.value_or(Count(a.nodes.size())));
    U32(out, 0);
    out.insert(out.end(), a.reserved.begin(), a.reserved.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  // The occlusion bytes come before the hotspots, although the header lists the hotspot count
  // first.
  out.insert(out.end(), scene.occlusion.begin(), scene.occlusion.end());
  for (const SceneHotspot& h : scene.hotspots) {
    const Out data = HotspotData(h);
    U32(out, h.number);
    U32(out, h.regionCount.value_or(Count(h.regions.size())));
    U32(out, h.dataSize.value_or(Count(data.size())));
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), scene.script.begin(), scene.script.end());
  return out;
}

}  // namespace testkit
