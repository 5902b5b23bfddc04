/*
 * Gives a convex polyhedron, stored as vertices plus half-edges that each name a vertex, a twin
 * and the next edge around their face, the queries of the collision base class. Init must run
 * after SetGeometry: it integrates the faces for centre and volume, caches six start edges that
 * seed the support hill-climb, and derives the local box used by CalcAABB and the ray prefilter.
 * Face walks follow next links and mark visited edges, so each face loop goes once to an
 * integrator, a callback or the plane clipper. RayCast advances along the segment using support
 * points and a small simplex solver. CalcPlaneContacts climbs to an edge crossing a plane, traces
 * the section and thins it.
 */
#include "physics/convex_collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/class_id.h"
#include "physics/mass_integrals.h"
#include "physics/maths.h"
#include "physics/memory.h"
#include "physics/scratch.h"

namespace {

// Cap on neighbour tests in one SupportVertex call; once it is reached, the best vertex found so
// far is returned.
constexpr int kSupportEdgeLimit = 128;
// Cap on advancement iterations in RayCast.
constexpr int kRayIterations = 128;
// Cap on steps in the TraceSection walk and the CalcPlaneContacts climb, so a malformed edge graph
// cannot loop forever.
constexpr int kTraceSteps = 512;
// Squared distance under which consecutive section points count as one, a distance of 1e-4.
constexpr float kPointMergeSq = 1e-8f;

float DistSq(const phVec4& a, const phVec4& b) { return phLengthSq(a - b); }

// Closest point to the origin of the simplex of up to four points. Keeps
// only the points that support it and returns it.
struct Simplex {
    phVec4 points[4];  // points of the shape
    // Number of valid entries in points, 0 to 4; RayCast stops adding at 4.
    int count = 0;
};

// Closest point of the affine hull of ys[idx...] to the origin with its
// barycentric weights; false when degenerate.
bool AffineClosest(const double (*ys)[3], const int* idx, int k, double* lambda, double* v)
{
    // A single point is its own affine hull, with weight 1.
    if (k == 1) {
        lambda[0] = 1.0;
        std::memcpy(v, ys[idx[0]], sizeof(double) * 3);
        return true;
    }
    // Minimises |y0 + sum mu_i e_i|^2 with e_i = y_i - y0 by solving the normal equations G mu =
    // rhs, where G is the Gram matrix of the e_i. Example: y0 = (1,0,0), y1 = (-1,0,0) gives e =
    // (-2,0,0), G = 4, rhs = 2, mu = 0.5, so lambda = {0.5, 0.5} and v = 0.
    const double* y0 = ys[idx[0]];
    double e[3][3];
    for (int i = 1; i < k; ++i) {
        for (int c = 0; c < 3; ++c) {
            e[i - 1][c] = ys[idx[i]][c] - y0[c];
        }
    }
    const int m = k - 1;
    double g[3][3];
    double rhs[3];
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            g[i][j] = e[i][0] * e[j][0] + e[i][1] * e[j][1] + e[i][2] * e[j][2];
        }
        rhs[i] = -(e[i][0] * y0[0] + e[i][1] * y0[1] + e[i][2] * y0[2]);
    }
    double mu[3] = {0, 0, 0};
    // Product of the Gram diagonals, so the singular tests below are relative to edge lengths
    // rather than absolute.
    double scale = 1.0;
    for (int i = 0; i < m; ++i) {
        scale *= g[i][i];
    }
    if (m == 1) {
        // Coincident points give a zero-length edge and no unique solution.
        if (g[0][0] <= 1e-24) {
            return false;
        }
        mu[0] = rhs[0] / g[0][0];
    } else if (m == 2) {
        const double det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
        // A determinant tiny next to the diagonal product means the three points are collinear.
        if (std::fabs(det) <= 1e-12 * scale || det == 0.0) {
            return false;
        }
        mu[0] = (rhs[0] * g[1][1] - g[0][1] * rhs[1]) / det;
        mu[1] = (g[0][0] * rhs[1] - rhs[0] * g[1][0]) / det;
    } else {
        const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                           g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                           g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
        // Four coplanar points are rejected here; the caller still tries their subsets.
        if (std::fabs(det) <= 1e-12 * scale || det == 0.0) {
            return false;
        }
        // Cramer's rule: mu[col] is the determinant of G with column col replaced by rhs, divided
        // by det.
        for (int col = 0; col < 3; ++col) {
            double a[3][3];
            std::memcpy(a, g, sizeof(a));
            for (int r = 0; r < 3; ++r) {
                a[r][col] = rhs[r];
            }
            mu[col] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
                      det;
        }
    }
    // The weights sum to one: lambda[0] takes what the others leave, and v is y0 moved along each
    // edge by its mu.
    lambda[0] = 1.0;
    for (int c = 0; c < 3; ++c) {
        v[c] = y0[c];
    }
    for (int i = 0; i < m; ++i) {
        lambda[i + 1] = mu[i];
        lambda[0] -= mu[i];
        for (int c = 0; c < 3; ++c) {
            v[c] += mu[i] * e[i][c];
        }
    }
    return true;
}

// Reduces the simplex (in the space x - point) to the face nearest the origin.
phVec4 ClosestOfSimplex(Simplex& s, const phVec4& x)
{
    // Coordinates are widened to double before differencing, so the solver and the distance
    // comparison run in double.
    double ys[4][3];
    for (int i = 0; i < s.count; ++i) {
        ys[i][0] = static_cast<double>(x.x) - s.points[i].x;
        ys[i][1] = static_cast<double>(x.y) - s.points[i].y;
        ys[i][2] = static_cast<double>(x.z) - s.points[i].z;
    }
    double bestDist = -1.0;
    double best[3] = {0, 0, 0};
    int bestMask = 0;
    // Tries all 2^count - 1 nonempty subsets, at most 15. A subset counts only if every weight of
    // its affine closest point is strictly positive, so that point lies inside that face. The
    // smallest accepted distance is the hull's closest point: each accepted point lies in the
    // hull, and the true one is accepted for its own face.
    for (int mask = 1; mask < (1 << s.count); ++mask) {
        int idx[4] = {0, 0, 0, 0};
        int k = 0;
        for (int i = 0; i < s.count; ++i) {
            if (mask & (1 << i)) {
                idx[k++] = i;
            }
        }
        double lambda[4];
        double v[3];
        if (!AffineClosest(ys, idx, k, lambda, v)) {
            continue;
        }
        bool inside = true;
        for (int i = 0; i < k; ++i) {
            // The negated test also rejects NaN weights.
            if (!(lambda[i] > 0.0)) {
                inside = false;
            }
        }
        if (!inside) {
            continue;
        }
        const double d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (bestDist < 0.0 || d < bestDist) {
            bestDist = d;
            std::memcpy(best, v, sizeof(best));
            bestMask = mask;
        }
    }
    // The simplex keeps only the winning face's points. Singletons always pass, so with count > 0
    // some mask wins; with count 0 the simplex stays empty and the zero vector is returned.
    Simplex reduced;
    for (int i = 0; i < s.count; ++i) {
        if (bestMask & (1 << i)) {
            reduced.points[reduced.count++] = s.points[i];
        }
    }
    s = reduced;
    return {static_cast<float>(best[0]), static_cast<float>(best[1]), static_cast<float>(best[2]), 0.0f};
}

// The integrator is laid after the face context so IntegrateFace can cast the context pointer that
// ForEachFace passes back to the whole struct; base must stay the first member.
struct IntegralContext {
    phFaceContext base;
    phMassIntegrals integrals;
};

// Face callback for ForEachFace: adds each face, given as count packed xyz float triples, to the
// integrals. The last argument is ignored.
void IntegrateFace(phFaceContext* context, int count, const float* triples, int)
{
    reinterpret_cast<IntegralContext*>(context)->integrals.AddFace(triples, 3, count);
}

}  // namespace

phConvexCollision::phConvexCollision(std::uint32_t signature, const phMat4& offset, std::uint32_t kind)
    : phCollision(signature, offset, kind)
{
}

// Frees the arrays handed to SetGeometry; after ClearGeometry the pointers passed here are null.
phConvexCollision::~phConvexCollision()
{
    phFree(m_vertices);
    phFree(m_edges);
}

std::uint32_t phConvexCollision::GetTypeId() const { return phGetClassId(phClassIndex::ConvexCollision); }

bool phConvexCollision::IsType(std::uint32_t id) const
{
    // Looked up once and cached; other ids go up the base class chain.
    static const std::uint32_t kId = phGetClassId(phClassIndex::ConvexCollision);
    return id == kId || phCollision::IsType(id);
}

// Takes the arrays as given, so the destructor frees them. Both counts are narrowed to 16 bits and
// must be at most 65535. Init must run afterwards, because the cached start edges, centre and box
// come from this geometry.
void phConvexCollision::SetGeometry(phVec4* vertices, int vertexCount, phHalfEdge* edges, int edgeCount)
{
    m_vertices = vertices;
    m_vertexCount = static_cast<std::uint16_t>(vertexCount);
    m_edges = edges;
    m_edgeCount = static_cast<std::uint16_t>(edgeCount);
}

// Detaches the arrays so the destructor no longer frees them.
void phConvexCollision::ClearGeometry()
{
    m_vertices = nullptr;
    m_edges = nullptr;
}

// With no edges, the integrals stay empty and the box collapses onto vertex 0 or the origin,
// because SupportVertex has nothing to climb.
void phConvexCollision::Init()
{
    phMassIntegrals integrals;
    if (m_edgeCount > 0) {
        phScratch<unsigned char> visited(m_edgeCount);
        phScratch<float> face(std::size_t{m_edgeCount} * 3);
        // If either scratch buffer could not be allocated, no face is integrated, and centre and
        // volume come from empty integrals.
        if (visited && face) {
            std::memset(visited.Data(), 0, m_edgeCount);
            for (int e = 0; e < m_edgeCount; ++e) {
                if (visited[e]) {
                    continue;
                }
                int n = 0;
                int cur = e;
                // n < m_edgeCount bounds both the loop and the face buffer, which holds
                // m_edgeCount points.
                while (!visited[cur] && n < m_edgeCount) {
                    visited[cur] = 1;
                    const phVec4& v = m_vertices[m_edges[cur].vertex];
                    face[n * 3 + 0] = v.x;
                    face[n * 3 + 1] = v.y;
                    face[n * 3 + 2] = v.z;
                    ++n;
                    cur = m_edges[cur].next;
                }
                integrals.AddFace(face.Data(), 3, n);
            }
        }
        // Slot axis*2 holds the start edge for +axis and axis*2+1 the one for -axis; SupportVertex
        // and CalcPlaneContacts pick their seed from these.
        for (int axis = 0; axis < 3; ++axis) {
            phVec4 dir = {0, 0, 0, 0};
            dir[axis] = 1.0f;
            m_start[axis * 2] = SupportEdge(dir);
            dir[axis] = -1.0f;
            m_start[axis * 2 + 1] = SupportEdge(dir);
        }
    }
    m_centre = integrals.Centre();
    // The w component carries the volume.
    m_centre.w = static_cast<float>(integrals.volume);

    // Box from the extreme vertices along each axis: for hi = 3 and lo = -1, the half-size is 2
    // and the centre 1.
    for (int axis = 0; axis < 3; ++axis) {
        phVec4 dir = {0, 0, 0, 0};
        dir[axis] = 1.0f;
        const float hi = SupportVertex(dir)[axis];
        dir[axis] = -1.0f;
        const float lo = SupportVertex(dir)[axis];
        m_boxHalf[axis] = (hi - lo) * 0.5f;
        m_boxCentre[axis] = (hi + lo) * 0.5f;
    }
    m_boxHalf.w = 1.0f;
    m_boxCentre.w = 1.0f;
}

int phConvexCollision::SupportEdge(const phVec4& dir) const
{
    if (m_edgeCount == 0) {
        return 0;
    }
    // Hill-climbs from edge 0 and returns an edge whose vertex has the largest dot with dir;
    // returns 0 when there are no edges.
    int edge = 0;
    float best = phDot(m_vertices[m_edges[0].vertex], dir);
    // Every move strictly raises the dot product, so the climb ends.
    for (;;) {
        const int first = edge;
        int cur = edge;
        bool moved = false;
        do {
            // Rotates through the edges of the current vertex: the twin's vertex is the neighbour
            // tested, and the twin's next is the following edge around the same vertex. The first
            // strictly better neighbour is taken, and on a convex shape a vertex with no better
            // neighbour is the support.
            const int twin = m_edges[cur].twin;
            const float d = phDot(m_vertices[m_edges[twin].vertex], dir);
            if (d > best) {
                best = d;
                edge = twin;
                moved = true;
                break;
            }
            cur = m_edges[twin].next;
        } while (cur != first);
        // Equal dots never move the climb, so on a tie the first vertex reached wins.
        if (!moved) {
            return edge;
        }
    }
}

phVec4 phConvexCollision::SupportVertex(const phVec4& d) const
{
    if (m_edgeCount == 0) {
        return m_vertexCount > 0 ? m_vertices[0] : phVec4{0, 0, 0, 0};
    }
    // Seeds from the cached start edge for the dominant axis of d and its sign. Ties between |x|
    // and |y| favour x, and |z| must be strictly larger to win. Example: d = (0.2, -0.9, 0.3)
    // picks axis 1 and, because d.y < 0, slot 3.
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int axis = 0;
    if (ay > ax) {
        axis = 1;
    }
    if (az > std::fabs(d[axis])) {
        axis = 2;
    }
    int edge = m_start[axis * 2 + (d[axis] < 0.0f ? 1 : 0)];
    float best = phDot(m_vertices[m_edges[edge].vertex], d);
    int examined = 0;
    int first = edge;
    int cur = edge;
    // Same climb as SupportEdge, run as one loop capped at kSupportEdgeLimit neighbour tests; past
    // the cap, the best vertex so far is returned.
    while (examined < kSupportEdgeLimit) {
        const int twin = m_edges[cur].twin;
        const float dd = phDot(m_vertices[m_edges[twin].vertex], d);
        ++examined;
        if (dd > best) {
            best = dd;
            edge = twin;
            // first becomes the edge back to the old vertex, whose dot is already known to be
            // lower, so the ring around the new vertex ends when it reaches that edge.
            first = twin;
            cur = m_edges[twin].twin;  // back edge; start the turn after it
            cur = m_edges[cur].next;
            if (cur == first) {
                break;
            }
            continue;
        }
        cur = m_edges[twin].next;
        if (cur == first) {
            break;
        }
    }
    return m_vertices[m_edges[edge].vertex];
}

void phConvexCollision::CalcAABB(const phMat4& m, phVec4& outMin, phVec4& outMax) const
{
    // The centre moves as a point, and each world half-extent j sums |m[i][j]| times local
    // half-extent i. Example: m[0] = (0,1,0), m[1] = (-1,0,0), m[2] = (0,0,1) with halves (2,1,1)
    // gives world halves (1,2,1).
    phVec4 c = phTransformPoint(m, m_boxCentre);
    for (int j = 0; j < 3; ++j) {
        const float ext = std::fabs(m[0][j]) * m_boxHalf.x + std::fabs(m[1][j]) * m_boxHalf.y +
                          std::fabs(m[2][j]) * m_boxHalf.z;
        outMin[j] = c[j] - ext;
        outMax[j] = c[j] + ext;
    }
    outMin.w = 1.0f;
    outMax.w = 1.0f;
}

int phConvexCollision::ForEachFace(phFaceContext* context, phFaceCallback callback) const
{
    if (m_edgeCount == 0 || callback == nullptr) {
        return 0;
    }
    // Vertices are placed by the offset matrix combined with the context's matrix, or with
    // identity when context is null.
    const phMat4 m = phMultiply(GetOffsetMatrix(), context != nullptr ? context->matrix : GetIdentityMatrix());
    phScratch<float> placed(std::size_t{m_vertexCount} * 3);
    phScratch<float> face(std::size_t{m_edgeCount} * 3);
    phScratch<unsigned char> visited(m_edgeCount);
    // Returns 0 without calling back if any scratch buffer is missing.
    if (!placed || !face || !visited) {
        return 0;
    }
    // Each vertex is transformed once into packed xyz triples, so shared vertices are not
    // transformed again for every face.
    TransformPoints(m, placed.Data(), 3 * sizeof(float), &m_vertices[0].x, sizeof(phVec4), m_vertexCount);
    std::memset(visited.Data(), 0, m_edgeCount);
    int walked = 0;
    for (int e = 0; e < m_edgeCount; ++e) {
        if (visited[e]) {
            continue;
        }
        int n = 0;
        int cur = e;
        while (!visited[cur] && n < m_edgeCount) {
            visited[cur] = 1;
            std::memcpy(&face[n * 3], &placed[std::size_t(m_edges[cur].vertex) * 3], 3 * sizeof(float));
            ++n;
            cur = m_edges[cur].next;
        }
        walked += n;
        // face is reused for the next loop, so the callback must copy anything it keeps. The
        // return value is the total of the loop sizes.
        callback(context, n, face.Data(), 0);
    }
    return walked;
}

float phConvexCollision::RayCast(const phVec4& p0, const phVec4& p1, phRayHit* hit, phRayPrefilter prefilter,
                                 void* userData) const
{
    // A prefilter answering 0 rejects this shape before any geometry is touched.
    if (prefilter != nullptr && prefilter(userData, this) == 0) {
        return kRayMiss;
    }
    // Segment points are p0 + r*t for t in [0,1]. The slab test against the local box only
    // rejects; the advancement below still starts at p0.
    const phVec4 r = p1 - p0;
    float tMin = 0.0f;
    float tMax = 1.0f;
    for (int a = 0; a < 3; ++a) {
        const float lo = m_boxCentre[a] - m_boxHalf[a];
        const float hi = m_boxCentre[a] + m_boxHalf[a];
        // Nearly parallel to this slab: a miss when p0 lies outside it.
        if (std::fabs(r[a]) < 1e-8f) {
            if (p0[a] < lo || p0[a] > hi) {
                return kRayMiss;
            }
            continue;
        }
        float t0 = (lo - p0[a]) / r[a];
        float t1 = (hi - p0[a]) / r[a];
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
        if (tMin > tMax) {
            return kRayMiss;
        }
    }

    // Ray cast by conservative advancement over a simplex of support points:
    // the ray point x moves forward to each separating plane found.
    const float len = std::sqrt(phLengthSq(r) + 1e-24f);
    // len gets a tiny addend so a zero-length segment does not divide by zero; d is the unit ray
    // direction.
    const phVec4 d = r * (1.0f / len);
    float lambda = 0.0f;
    phVec4 x = p0;
    phVec4 normal = {0, 0, 0, 0};
    bool advanced = false;
    Simplex simplex;
    // Starting from the shape's extreme point against the ray, v runs from the shape to x.
    phVec4 v = x - SupportVertex(phVec4{-d.x, -d.y, -d.z, 0.0f});
    for (int iter = 0; iter < kRayIterations && phLengthSq(v) > 1e-10f; ++iter) {
        // Support mappings such as the sphere's expect unit directions.
        const phVec4 p = SupportVertex(phVec4{v.x, v.y, v.z, 0.0f} * (1.0f / std::sqrt(phLengthSq(v))));
        const phVec4 w = x - p;
        const float vw = phDot(v, w);
        // v·w > 0 means the plane through p with normal v separates x from the shape. If the ray
        // does not head into that plane (v·r >= 0), it can never hit; otherwise lambda jumps to
        // where the ray meets the plane. Example: v·w = 2 and v·r = -4 advance lambda by 0.5; past
        // 1, the segment ends before the plane.
        if (vw > 0.0f) {
            const float vr = phDot(v, r);
            if (vr >= 0.0f) {
                return kRayMiss;
            }
            lambda -= vw / vr;
            if (lambda > 1.0f) {
                return kRayMiss;
            }
            x = p0 + r * lambda;
            // The normal of the last separating plane becomes the hit normal.
            normal = v;
            advanced = true;
        }
        bool known = false;
        for (int i = 0; i < simplex.count; ++i) {
            // Exact equality: this support point is already in the simplex.
            if (DistSq(simplex.points[i], p) == 0.0f) {
                known = true;
            }
        }
        if (known && vw <= 0.0f) {
            break;  // no progress possible
        }
        if (!known) {
            // Four points leave no room for a new one, so the loop stops and the checks below
            // decide the result.
            if (simplex.count == 4) {
                break;
            }
            simplex.points[simplex.count++] = p;
        }
        // v is recomputed from the moved x, and the simplex shrinks to the face nearest it.
        v = ClosestOfSimplex(simplex, x);
    }
    // A segment that starts inside reports no hit.
    if (!advanced || phLengthSq(v) >= 1e-8f || !(lambda < 1.0f)) {
        // It is also a miss when v never fell near zero (the loop ran out), or when the hit lies
        // at or past p1.
        return kRayMiss;
    }
    // The normal is unit length with w = 1 and points from the shape toward the ray point. The
    // return value is the hit fraction of the segment, strictly between 0 and 1, because every
    // advance adds a positive step.
    if (hit != nullptr) {
        const float nl = std::sqrt(phLengthSq(normal));
        hit->normal = nl > 0.0f ? normal * (1.0f / nl) : normal;
        hit->normal.w = 1.0f;
        hit->userId = static_cast<std::int64_t>(GetUserId());
    }
    return lambda;
}

float phConvexCollision::GetVolume() const
{
    // Recomputes by integrating every face. ForEachFace applies the offset matrix, so the faces
    // are those placed by it.
    IntegralContext ctx{{GetIdentityMatrix()}, {}};
    ForEachFace(&ctx.base, IntegrateFace);
    return static_cast<float>(ctx.integrals.volume);
}

void phConvexCollision::CalcInertia(phVec4& outInertia, phVec4& outCentre) const
{
    // Centre and inertia come from the same face integration, over the offset-placed faces.
    IntegralContext ctx{{GetIdentityMatrix()}, {}};
    ForEachFace(&ctx.base, IntegrateFace);
    outCentre = ctx.integrals.Centre();
    outInertia = ctx.integrals.Inertia();
}

void phConvexCollision::CalcVolumeBelowPlane(phVec4& out, const phMat4& matrix, phPlaneCallback planeCallback,
                                             void* userData) const
{
    // With the default plane, dist(p) = p.y - 100000000, so any vertex with y below that lies
    // behind it and the whole shape counts.
    phVec4 plane = {0.0f, 1.0f, 0.0f, -100000000.0f};
    if (planeCallback != nullptr) {
        phVec4 world = plane;
        // A nonzero answer replaces the default with the world plane moved into local space: the
        // normal is unrotated by matrix, and w gains the normal's dot with matrix[3].
        if (planeCallback(GetUserId(), userData, matrix, world) != 0) {
            plane = phUnrotate(matrix, world);
            plane.w = world.w + phDot(world, matrix[3]);
        }
    }
    double volume = 0.0;
    double moment[3] = {0.0, 0.0, 0.0};
    if (m_edgeCount > 0) {
        // Signed distance in double; positive means in front, the side that is clipped away.
        auto dist = [&](const phVec4& p) {
            return static_cast<double>(plane.x) * p.x + static_cast<double>(plane.y) * p.y +
                   static_cast<double>(plane.z) * p.z + plane.w;
        };
        // Apex of the tetrahedra: on the cutting plane when it cuts, so the
        // cap face adds nothing; else the vertex centroid.
        double apex[3] = {0.0, 0.0, 0.0};
        bool cuts = false;
        for (int i = 0; i < m_vertexCount; ++i) {
            apex[0] += m_vertices[i].x;
            apex[1] += m_vertices[i].y;
            apex[2] += m_vertices[i].z;
            // cuts is true when some vertex lies strictly in front of the plane.
            cuts = cuts || dist(m_vertices[i]) > 0.0;
        }
        for (double& c : apex) {
            c /= m_vertexCount;
        }
        const double nn = static_cast<double>(phLengthSq(plane));
        // Projects the apex onto the plane along its normal; nn > 0 guards against a zero normal.
        if (cuts && nn > 0.0) {
            const double k = (plane.x * apex[0] + plane.y * apex[1] + plane.z * apex[2] + plane.w) / nn;
            apex[0] -= k * plane.x;
            apex[1] -= k * plane.y;
            apex[2] -= k * plane.z;
        }
        phScratch<unsigned char> visited(m_edgeCount);
        // Each edge adds at most two points, its kept start and a crossing, hence 2 * m_edgeCount
        // triples.
        phScratch<double> poly(std::size_t{m_edgeCount} * 2 * 3);
        if (visited && poly) {
            std::memset(visited.Data(), 0, m_edgeCount);
            for (int e = 0; e < m_edgeCount; ++e) {
                if (visited[e]) {
                    continue;
                }
                // Clip the face loop to the part behind the plane.
                int n = 0;
                int cur = e;
                int steps = 0;
                while (!visited[cur] && steps < m_edgeCount) {
                    visited[cur] = 1;
                    ++steps;
                    const phVec4& a = m_vertices[m_edges[cur].vertex];
                    const phVec4& b = m_vertices[Destination(cur)];
                    const double da = dist(a);
                    const double db = dist(b);
                    // Vertices on the plane (da = 0) are kept. A crossing needs strict, opposite
                    // signs at both ends, so a touching edge adds no extra point. Example: da = -1
                    // and db = 3 give t = 0.25.
                    if (da <= 0.0) {
                        poly[n * 3 + 0] = a.x;
                        poly[n * 3 + 1] = a.y;
                        poly[n * 3 + 2] = a.z;
                        ++n;
                    }
                    if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
                        const double t = da / (da - db);
                        poly[n * 3 + 0] = a.x + t * (b.x - a.x);
                        poly[n * 3 + 1] = a.y + t * (b.y - a.y);
                        poly[n * 3 + 2] = a.z + t * (b.z - a.z);
                        ++n;
                    }
                    cur = m_edges[cur].next;
                }
                // Fans from poly[0]. Each triangle forms a tetrahedron with the apex; its signed
                // volume is det/6, and its centroid, the mean of its four corners, weights the
                // moment.
                for (int i = 1; i + 1 < n; ++i) {
                    const double* p = &poly[0];
                    const double* q = &poly[i * 3];
                    const double* s = &poly[(i + 1) * 3];
                    const double a[3] = {p[0] - apex[0], p[1] - apex[1], p[2] - apex[2]};
                    const double b[3] = {q[0] - apex[0], q[1] - apex[1], q[2] - apex[2]};
                    const double c[3] = {s[0] - apex[0], s[1] - apex[1], s[2] - apex[2]};
                    const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                                       a[2] * (b[0] * c[1] - b[1] * c[0]);
                    const double vol = det / 6.0;
                    volume += vol;
                    for (int k = 0; k < 3; ++k) {
                        moment[k] += vol * (apex[k] + p[k] + q[k] + s[k]) * 0.25;
                    }
                }
            }
        }
    }
    phVec4 centroid = {0, 0, 0, 1};
    // Below 1e-8 the centroid falls back to the local origin. out carries the centroid placed by
    // matrix, with the local volume in w.
    if (volume >= 1e-8) {
        centroid = {static_cast<float>(moment[0] / volume), static_cast<float>(moment[1] / volume),
                    static_cast<float>(moment[2] / volume), 1.0f};
    }
    out = phTransformPoint(matrix, centroid);
    out.w = static_cast<float>(volume);
}

int phConvexCollision::TraceSection(int start, const phVec4& plane, phVec4* out) const
{
    // Traces the polygon where plane cuts the surface, starting at edge start, which runs from in
    // front of the plane to behind it. out needs room for kTraceCapacity points.
    int count = 0;
    int e = start;
    for (int step = 0; step < kTraceSteps; ++step) {
        const phVec4& a = m_vertices[m_edges[e].vertex];
        const phVec4& b = m_vertices[Destination(e)];
        const float da = phDot(plane, a) + plane.w;
        const float denom = phDot(plane, b - a);
        // Point where the edge meets the plane; an edge parallel to it (denom 0) falls back to its
        // start.
        phVec4 p = denom != 0.0f ? a - (b - a) * (da / denom) : a;
        p.w = a.w;
        // A point within kPointMergeSq of the previous one is dropped.
        if (count == 0 || DistSq(p, out[count - 1]) >= kPointMergeSq) {
            if (count == kTraceCapacity) {
                // Too many points: keep every second one.
                for (int i = 0; i < kTraceCapacity / 2; ++i) {
                    // Keeps indices 0, 2, 4 and so on in place, halving the count before the new
                    // point is added.
                    out[i] = out[i * 2];
                }
                count = kTraceCapacity / 2;
            }
            out[count++] = p;
        }
        // Around this face to the edge that comes back in front of the plane.
        int f = m_edges[e].next;
        // f leaves e's destination, which is behind the plane. The walk stops at the face edge
        // whose destination is in front, so that edge's twin is the next front-to-behind crossing,
        // in the neighbouring face.
        bool front = Distance(plane, Destination(f)) > 0.0f;
        for (int guard = 0; guard < m_edgeCount && !front; ++guard) {
            f = m_edges[f].next;
            front = Distance(plane, Destination(f)) > 0.0f;
        }
        // With no such edge in this face, or once back at start, the trace ends.
        if (!front) {
            break;
        }
        e = m_edges[f].twin;
        if (e == start) {
            break;
        }
    }
    // Drops a closing point that repeats the first.
    if (count > 1 && DistSq(out[count - 1], out[0]) < kPointMergeSq) {
        --count;
    }
    return count;
}

int phConvexCollision::CalcPlaneContacts(const phVec4& normal, const phVec4& point, phVec4* out) const
{
    if (m_edgeCount == 0) {
        return 0;
    }
    // Plane passing through point, with w = -normal·point.
    phVec4 plane = normal;
    plane.w = -phDot(normal, point);

    // Seeds from the cached extreme edge for the normal's dominant axis, on the + or - side,
    // whichever start vertex lies nearer the plane.
    int axis = 0;
    if (std::fabs(normal.y) > std::fabs(normal.x)) {
        axis = 1;
    }
    if (std::fabs(normal.z) > std::fabs(normal[axis])) {
        axis = 2;
    }
    const int plus = m_start[axis * 2];
    const int minus = m_start[axis * 2 + 1];
    int edge = std::fabs(Distance(plane, m_edges[plus].vertex)) < std::fabs(Distance(plane, m_edges[minus].vertex))
                   ? plus
                   : minus;
    float d = Distance(plane, m_edges[edge].vertex);
    const bool downhill = d > 0.0f;
    // A start exactly on the plane, or a NaN distance, gives no contacts.
    if (!(d > 0.0f) && !(d < 0.0f)) {
        return 0;
    }
    int crossing = -1;
    // Climbs toward the plane: downhill from in front, uphill from behind. The first neighbour on
    // the other side gives the crossing, oriented front to behind (cur when descending, its twin
    // when climbing). Reaching a local extreme with no crossing means the shape does not meet the
    // plane.
    for (int step = 0; step < kTraceSteps && crossing < 0; ++step) {
        const int first = edge;
        int cur = edge;
        bool moved = false;
        do {
            const int twin = m_edges[cur].twin;
            const float df = Distance(plane, m_edges[twin].vertex);
            if (downhill ? df < d : df > d) {
                if (downhill ? df < 0.0f : df >= 0.0f) {
                    crossing = downhill ? cur : twin;
                } else {
                    edge = twin;
                    d = df;
                    moved = true;
                }
                break;
            }
            cur = m_edges[twin].next;
        } while (cur != first);
        if (crossing < 0 && !moved) {
            return 0;
        }
    }
    if (crossing < 0) {
        return 0;
    }

    // The section is traced into a local buffer of kTraceCapacity points, so out only needs room
    // for kMaxPlaneContacts.
    phVec4 points[kTraceCapacity];
    int count = TraceSection(crossing, plane, points);

    // Reduce to kMaxPlaneContacts by dropping the points that span the least area.
    while (count > kMaxPlaneContacts) {
        // Each round weighs a point by |normal · ((b - a) x (c - a))| with its two neighbours,
        // proportional to the triangle they form. Points go lightest first, skipping any whose
        // neighbour already went this round so the remaining weights stay valid. The lightest
        // always goes, so each round shrinks count. Example: 7 points with a limit of 4 need 3
        // removals.
        float weight[kTraceCapacity];
        int order[kTraceCapacity];
        bool dropped[kTraceCapacity];
        for (int i = 0; i < count; ++i) {
            const phVec4& a = points[(i + count - 2) % count];
            const phVec4& b = points[(i + count - 1) % count];
            const phVec4& c = points[i];
            weight[(i + count - 1) % count] = std::fabs(phDot(normal, phCross(b - a, c - a)));
            order[i] = i;
            dropped[i] = false;
        }
        // stable_sort keeps equal weights in outline order.
        std::stable_sort(order, order + count, [&](int l, int r) { return weight[l] < weight[r]; });
        const int need = count - kMaxPlaneContacts;
        int removed = 0;
        for (int k = 0; k < count && removed < need; ++k) {
            const int i = order[k];
            if (!dropped[(i + count - 1) % count] && !dropped[(i + 1) % count]) {
                dropped[i] = true;
                ++removed;
            }
        }
        // Survivors are compacted in their original order.
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            if (!dropped[i]) {
                points[kept++] = points[i];
            }
        }
        count = kept;
    }
    std::copy(points, points + count, out);
    return count;
}
