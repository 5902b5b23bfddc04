/*
 * Implements a sphere collision shape and a radius-one point shape built on it. The collision
 * geometry is an octahedron subdivided once and projected onto the unit sphere. EnsureTable builds
 * its 18 welded vertices and 96 half-edges while no sphere is live, and each sphere scales them by
 * its radius. Support queries ignore those vertices and snap the direction to a latitude-longitude
 * grid whose step depends on the radius. Drawing uses a finer 512-triangle mesh, built once.
 */
#include "physics/collision_sphere.h"

#include <cmath>

#include "physics/class_id.h"
#include "physics/maths.h"
#include "physics/polyhedron.h"
#include "physics/weld.h"

namespace {

// Unit vertices and half-edge table shared by every live sphere; g_live counts spheres, so
// EnsureTable rebuilds them only while none is live.
phVec4 g_unit[18];
phHalfEdge g_table[96];
int g_live = 0;

constexpr float kTwoPi = 6.28318f;

// Octahedron, counter-clockwise seen from outside.
const phVec4 kAxes[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
constexpr int kOctahedron[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                   {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};

// Direction of a + b pushed back onto the unit sphere, with w reset to 1 for a point.
phVec4 Midpoint(const phVec4& a, const phVec4& b)
{
    phVec4 m = a + b;
    const float len = std::sqrt(phLengthSq(m));
    m = m * (1.0f / len);
    m.w = 1.0f;
    return m;
}

// Appends the three points of every triangle at depth 0.
void Subdivide(const phVec4& a, const phVec4& b, const phVec4& c, int depth, phVec4*& out)
{
    if (depth == 0) {
        *out++ = a;
        *out++ = b;
        *out++ = c;
        return;
    }
    // Each level splits a triangle into four with the same winding, so depth k appends 3 * 4^k
    // points per face: depth 1 gives 96 for the octahedron, depth 3 gives 1536.
    const phVec4 ab = Midpoint(a, b);
    const phVec4 bc = Midpoint(b, c);
    const phVec4 ca = Midpoint(c, a);
    Subdivide(a, ab, ca, depth - 1, out);
    Subdivide(b, bc, ab, depth - 1, out);
    Subdivide(c, ca, bc, depth - 1, out);
    Subdivide(ab, bc, ca, depth - 1, out);
}

void OctahedronPoints(int depth, phVec4* out)
{
    for (const auto& tri : kOctahedron) {
        Subdivide(kAxes[tri[0]], kAxes[tri[1]], kAxes[tri[2]], depth, out);
    }
}

// Unit triangles of the display sphere, built once.
const phVec4* DisplayTriangles()
{
    static phVec4 points[512 * 3];
    // Static initialisation fills the 512 triangles once, on the first call.
    static const bool built = [] {
        OctahedronPoints(3, points);
        return true;
    }();
    (void)built;
    return points;
}

}  // namespace

bool phCollisionSphere::EnsureTable()
{
    // A live sphere means the tables are built and in use, so they are left alone.
    if (g_live != 0) {
        return true;
    }
    phVec4 points[96];
    OctahedronPoints(1, points);
    std::int32_t map[96];
    // The 96 corners of 32 triangles must weld into 18 vertices (6 axis points, 12 edge
    // midpoints); any other count fails the build.
    const int unique = WeldVertices(&points[0].x, sizeof(phVec4), 12, 0, 96, map, 0.001f);
    if (unique != 18) {
        return false;
    }
    // Takes the first 18 entries of points as the welded vertices that map indexes.
    for (int i = 0; i < 18; ++i) {
        g_unit[i] = points[i];
    }
    phPolyhedron poly;
    for (int t = 0; t < 32; ++t) {
        // Welded indices let neighbouring triangles share vertices, so phPolyhedron can pair their
        // edges.
        poly.AddTriangle(map[t * 3], map[t * 3 + 1], map[t * 3 + 2]);
    }
    return poly.EndFaces() && poly.Export(g_table, 96) == 96;
}

phCollisionSphere* phCollisionSphere::Create(std::uint32_t signature, float radius, const phMat4& offset)
{
    if (!EnsureTable()) {
        return nullptr;
    }
    return new phCollisionSphere(signature, radius, offset);
}

phCollisionSphere* phCollisionSphere::Create(float radius, const phMat4& offset)
{
    return Create(MakeSphereSignature(radius, offset), radius, offset);
}

std::uint32_t phCollisionSphere::MakeSphereSignature(float radius, const phMat4& offset)
{
    return MakeSignature(kKindSphere, &radius, 1, offset);
}

int phCollisionSphere::LiveCount() { return g_live; }

phCollisionSphere::phCollisionSphere(std::uint32_t signature, float radius, const phMat4& offset)
    : phConvexCollision(signature, offset, kKindSphere), m_radius(radius)
{
    // Grid cells per turn for SupportVertex: 256 per unit of radius, kept within 128 to 1024.
    // Radius 0.25 gives 64, raised to 128; radius 2 gives 512; radius 10 gives 2560, cut to 1024;
    // negative radii give 128.
    const float cells = std::floor(256.0f * radius);
    // Clamped before the conversion so huge or NaN radii stay defined.
    const int n = cells >= 1024.0f ? 1024 : (cells >= 128.0f ? static_cast<int>(cells) : 128);
    m_step = kTwoPi / static_cast<float>(n);
    m_invStep = 1.0f / m_step;
    // Cosine and sine of one step feed the angle-addition steps in SupportVertex.
    m_cosStep = std::cos(m_step);
    m_sinStep = std::sin(m_step);
    for (int i = 0; i < 18; ++i) {
        m_points[i] = g_unit[i] * radius;
        // Keeps the unit point's w rather than scaling it.
        m_points[i].w = g_unit[i].w;
    }
    ++g_live;
    SetGeometry(m_points, 18, g_table, 96);
    Init();
}

phCollisionSphere::~phCollisionSphere()
{
    --g_live;
    ClearGeometry();
}

std::uint32_t phCollisionSphere::GetTypeId() const { return phGetClassId(phClassIndex::CollisionSphere); }

bool phCollisionSphere::IsType(std::uint32_t id) const
{
    static const std::uint32_t kId = phGetClassId(phClassIndex::CollisionSphere);
    return id == kId || phConvexCollision::IsType(id);
}

void phCollisionSphere::CalcAABB(const phMat4& m, phVec4& outMin, phVec4& outMax) const
{
    outMin = {m[3].x - m_radius, m[3].y - m_radius, m[3].z - m_radius, 1.0f};
    outMax = {m[3].x + m_radius, m[3].y + m_radius, m[3].z + m_radius, 1.0f};
}

int phCollisionSphere::ForEachFace(phFaceContext* context, phFaceCallback callback) const
{
    if (callback == nullptr) {
        return 0;
    }
    // The offset is combined with the caller's matrix, or used alone when context is null; the
    // callback still receives the null context.
    const phMat4 m = phMultiply(GetOffsetMatrix(), context != nullptr ? context->matrix : GetIdentityMatrix());
    const phVec4* unit = DisplayTriangles();
    for (int t = 0; t < 512; ++t) {
        float triple[9];
        for (int k = 0; k < 3; ++k) {
            const phVec4 p = unit[t * 3 + k] * m_radius;
            triple[k * 3 + 0] = p.x;
            triple[k * 3 + 1] = p.y;
            triple[k * 3 + 2] = p.z;
        }
        // Transformed in place, three floats per point.
        TransformPoints(m, triple, 3 * sizeof(float), triple, 3 * sizeof(float), 3);
        callback(context, 3, triple, 0);
    }
    // Count of points passed, three per triangle, whatever the callback did.
    return 512 * 3;
}

float phCollisionSphere::RayCast(const phVec4& p0, const phVec4& p1, phRayHit* hit, phRayPrefilter prefilter,
                                 void* userData) const
{
    if (prefilter != nullptr && prefilter(userData, this) == 0) {
        return kRayMiss;
    }
    const phVec4 d = p1 - p0;
    // Solves |p0 + t d|^2 = r^2 in local space with the centre at the origin and takes the nearer
    // root. With r = 1, p0 = (-3,0,0) and p1 = (3,0,0): a = 36, b = -36, c = 8, disc = 144, t =
    // (36 - 12) / 72 = 1/3, the hit point being (-1,0,0).
    const float a = phDot(d, d);
    const float b = 2.0f * phDot(p0, d);
    const float c = phDot(p0, p0) - m_radius * m_radius;
    const float disc = b * b - 4.0f * a * c;
    // A zero-length or NaN segment fails a > 0.
    if (!(a > 0.0f) || disc < 0.0f) {
        return kRayMiss;
    }
    const float t = (-b - std::sqrt(disc)) / (2.0f * a);
    // A start inside the sphere makes the nearer root negative and so misses, as does a sphere
    // lying wholly behind p0.
    if (t < 0.0f) {
        return kRayMiss;
    }
    // A root at or past p1 is still returned, but hit is filled only for t < 1; a hit point at the
    // centre gets a zero normal.
    if (t < 1.0f && hit != nullptr) {
        const phVec4 p = p0 + d * t;
        const float len = std::sqrt(phLengthSq(p));
        hit->normal = len > 0.0f ? p * (1.0f / len) : phVec4{0, 0, 0, 0};
        hit->normal.w = 1.0f;
        hit->userId = static_cast<std::int64_t>(GetUserId());
    }
    return t;
}

std::uint32_t phCollisionSphere::GetSignature() const { return MakeSphereSignature(m_radius, GetOffsetMatrix()); }

phVec4 phCollisionSphere::SupportVertex(const phVec4& d) const
{
    const float r = m_radius;
    // Within about 1.1 degrees of plus or minus x, the pole itself is returned.
    if (d.x > 0.9998f) {
        return {r, 0.0f, 0.0f, 0.0f};
    }
    if (d.x < -0.9998f) {
        return {-r, 0.0f, 0.0f, 0.0f};
    }
    // d is taken as unit: its azimuth a about x and its elevation b = asin(d.x) are floored to the
    // step grid, giving the lower corner of the grid cell.
    const float a = std::floor(std::atan2(d.y, d.z) * m_invStep) * m_step;
    const float b = std::floor(std::asin(d.x) * m_invStep) * m_step;
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    // Angle addition gives the sine and cosine of b + step and a + step without further
    // trigonometric calls.
    const float sb1 = sb * m_cosStep + cb * m_sinStep;
    const float cb1 = cb * m_cosStep - sb * m_sinStep;
    const float sa1 = sa * m_cosStep + ca * m_sinStep;
    const float ca1 = ca * m_cosStep - sa * m_sinStep;
    // The four corners of the cell, each at distance r because cb^2 (sa^2 + ca^2) + sb^2 = 1.
    const phVec4 candidates[4] = {
        {r * sb, r * cb * sa, r * cb * ca, 0.0f},
        {r * sb1, r * cb1 * sa, r * cb1 * ca, 1.0f},
        {r * sb, r * cb * sa1, r * cb * ca1, 1.0f},
        {r * sb1, r * cb1 * sa1, r * cb1 * ca1, 1.0f},
    };
    // The corner with the largest dot product with d wins; on a tie the earlier one is kept.
    int best = 0;
    float bestDot = phDot(candidates[0], d);
    for (int i = 1; i < 4; ++i) {
        const float dot = phDot(candidates[i], d);
        if (dot > bestDot) {
            bestDot = dot;
            best = i;
        }
    }
    return candidates[best];
}

int phCollisionSphere::CalcPlaneContacts(const phVec4& normal, const phVec4& point, phVec4* out) const
{
    // The one contact is normal times the plane's offset along it. For normal (0,1,0) and point
    // (2,0.5,3) it is (0,0.5,0).
    out[0] = normal * phDot(normal, point);
    out[0].w = normal.w;
    return 1;
}

phCollisionPointShape* phCollisionPointShape::Create()
{
    // Checked here because the point shape's constructor does not build the tables.
    if (!EnsureTable()) {
        return nullptr;
    }
    return new phCollisionPointShape();
}

// A radius-one sphere with the fixed kSignature and no offset.
phCollisionPointShape::phCollisionPointShape()
    : phCollisionSphere(kSignature, 1.0f, GetIdentityMatrix())
{
}

// Reports zero inertia and a zero centre.
void phCollisionPointShape::CalcInertia(phVec4& outInertia, phVec4& outCentre) const
{
    outInertia = {0.0f, 0.0f, 0.0f, 0.0f};
    outCentre = {0.0f, 0.0f, 0.0f, 0.0f};
}
