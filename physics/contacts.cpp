/*
 * Computes contact records between rigid bodies, for convex pairs and for a convex body against
 * the faces of a polygon soup. CalculateConvexContacts and CalculatePolygonContacts clamp the
 * capacity and choose a path by shape kind and by the continuous flag. A discrete hit sets the
 * caller's time to 0, while a sweep sets it to the earliest impact found. Each path then stamps
 * body and collision pointers on its records. The face paths walk the queried faces with
 * FaceCursor and keep only contacts whose normal agrees with the face, using FilterFaceContacts.
 * They thin the buffer when it nears capacity and finally drop edge contacts that lie close to a
 * face contact, using PruneEdgeContacts.
 */
#include "physics/contacts.h"

#include <cmath>

#include "physics/box_box_contacts.h"
#include "physics/class_id.h"
#include "physics/collision_box.h"
#include "physics/collision_sphere.h"
#include "physics/contact_reduction.h"
#include "physics/maths.h"
#include "physics/minkowski_solver.h"
#include "physics/polygon_soup.h"
#include "physics/rigid_body.h"

namespace {

constexpr std::uint32_t kKindBox = phCollision::kKindBox;
constexpr std::uint32_t kKindSphere = phCollision::kKindSphere;
// Kinds the dispatch knows of that no shape here has.
constexpr std::uint32_t kKindNoContacts9 = 9;
constexpr std::uint32_t kKindNoContacts11 = 11;
// Caps the box-box, continuous convex and general solver paths at 16 records, even when the caller
// offers more room.
constexpr int kGeneralCapacity = 16;
// Depth subtracts this from every overlap, so an overlap smaller than it reports zero penetration.
constexpr float kDepthAllowance = phMinkowskiSolver::kDepthAllowance;

// Keeps capacity within kMaxContactCapacity, which also sizes the local marks arrays; without it
// FilterFaceContacts could write past them.
int Clamp(int capacity) { return capacity < kMaxContactCapacity ? capacity : kMaxContactCapacity; }
int Min(int a, int b) { return a < b ? a : b; }

// Gives the body's shape as a convex only when the class check passes; a null body, a null shape
// or another type gives null. The class id is looked up once.
const phConvexCollision* Convex(const phRigidBody* b)
{
    if (b == nullptr || b->collision == nullptr) {
        return nullptr;
    }
    static const std::uint32_t convexId = phGetClassId(phClassIndex::ConvexCollision);
    return b->collision->IsType(convexId) ? static_cast<const phConvexCollision*>(b->collision) : nullptr;
}

// Same check as Convex but for the soup type. The pointer is non-const because face queries fill
// the soup's shared face object.
phCollisionPolygonalSoup* Soup(const phRigidBody* b)
{
    if (b == nullptr || b->collision == nullptr) {
        return nullptr;
    }
    static const std::uint32_t soupId = phGetClassId(phClassIndex::CollisionPolygonalSoup);
    return b->collision->IsType(soupId) ? static_cast<phCollisionPolygonalSoup*>(b->collision) : nullptr;
}

// Forces w to 1 on the point and 0 on the normal so later transforms treat them as a position and
// a direction. Body fields are left for FillBodies.
void Write(phContactRecord& r, const phVec4& point, const phVec4& normal, std::int64_t userId, float depth)
{
    r.point = {point.x, point.y, point.z, 1.0f};
    r.normal = {normal.x, normal.y, normal.z, 0.0f};
    r.userId = userId;
    r.penetration = depth;
}

// Takes the magnitude of a signed separation, minus the allowance, floored at zero; a separation
// of -0.5 gives 0.5 minus the allowance.
float Depth(float overlap)
{
    const float d = std::fabs(overlap) - kDepthAllowance;
    return d > 0.0f ? d : 0.0f;
}

// Dereferences both bodies' shapes, so callers reach it only after Convex or Soup succeeded; a
// count of 0 touches nothing.
void FillBodies(phContactRecord* records, int count, phRigidBody* b0, phRigidBody* b1)
{
    for (int i = 0; i < count; ++i) {
        records[i].body0 = b0;
        records[i].body1 = b1;
        records[i].collision0 = b0->collision;
        records[i].collision1 = b1->collision;
    }
}

// Walks the faces of a query result, checking every count and index
// against the arrays before the face object reads them.
class FaceCursor {
public:
    // Validates the query result once: a null array, a non-positive count, or a stride under 12
    // bytes or not a multiple of 4 leaves no faces and no vertices. The stride is passed in
    // floats.
    FaceCursor(const phFaceQueryResult& r, phCollisionConvexPolygon& face) : m_r(r), m_face(face)
    {
        const bool sound = r.faceCount > 0 && r.vertexCounts != nullptr && r.attributes != nullptr &&
                           r.indices != nullptr && r.vertices != nullptr && r.strideBytes >= 12 &&
                           r.strideBytes % 4 == 0 && r.vertexCount > 0 && r.indexCount > 0;
        m_faces = sound ? r.faceCount : 0;
        face.SetVertexArray(sound ? r.vertices : nullptr, r.strideBytes / 4, sound ? r.vertexCount : 0);
    }

    // Loads the next face that can be read; false at the end.
    bool Next(int& attribute)
    {
        // The index offset advances even for faces LoadFace rejects, so each face's run starts
        // where the previous run ended.
        while (m_next < m_faces) {
            const int f = m_next++;
            const int count = m_r.vertexCounts[f];
            // A run longer than the indices left stops every later face too, since their starting
            // offsets can no longer be trusted.
            if (count < 0 || count > m_r.indexCount - m_offset) {
                m_faces = 0;  // the index run cannot be followed further
                return false;
            }
            const int* indices = m_r.indices + m_offset;
            m_offset += count;
            if (m_face.LoadFace(indices, count)) {
                attribute = m_r.attributes[f];
                return true;
            }
        }
        return false;
    }

private:
    // Held by reference, so the query result must outlive the cursor.
    const phFaceQueryResult& m_r;
    phCollisionConvexPolygon& m_face;
    // m_faces is the number of faces still allowed, m_next the next face number, and m_offset the
    // start of that face's run in the flat index array.
    int m_faces = 0;
    int m_next = 0;
    int m_offset = 0;
};

// Crosses the first two edges of the first three vertices, so the winding sets the direction. The
// tiny epsilon turns a degenerate face into a zero vector instead of NaN.
phVec4 FaceFrontNormal(const phCollisionConvexPolygon& face)
{
    const phVec4 a = face.Vertex(0);
    const phVec4 b = face.Vertex(1);
    const phVec4 c = face.Vertex(2);
    const phVec4 n = phCross(b - a, c - b);
    const phVec4 unit = n * (1.0f / std::sqrt(phLengthSq(n) + 1e-24f));
    return {unit.x, unit.y, unit.z, 0.0f};
}

// The discrete slab test: the convex's extent along the face normal must
// meet the slab 0.1 either side of the face plane. (Asking it to reach 0.1
// beyond the plane on both sides would drop every shallow contact.)
bool SetupFaceForConvex(phCollisionConvexPolygon& face, const phConvexCollision* convex, const phMat4& toPolygon)
{
    const phVec4 n = FaceFrontNormal(face);
    // SupportVertex works in the convex's own frame, so the normal is turned into it and the
    // support points are carried back with toPolygon.
    phVec4 dir = phUnrotate(toPolygon, n);
    dir.w = 0.0f;
    const phVec4 front = phTransformPoint(toPolygon, convex->SupportVertex(dir));
    const phVec4 back = phTransformPoint(toPolygon, convex->SupportVertex(-dir));
    const phVec4 q = face.Vertex(0);
    // Example: a convex spanning -0.05..0.3 along n gives e1 = -0.15 and e2 = 0.4, a negative
    // product, so it is accepted; 0.2..0.5 gives 0.1 and 0.6, so it is rejected.
    const float e1 = phDot(n, back - q) - 0.1f;
    const float e2 = phDot(n, front - q) + 0.1f;
    if (e1 * e2 >= 0.0f) {
        return false;
    }
    // Fixes the face with this normal before the solver reads it.
    face.CopyVertices(n);
    return true;
}

// Discrete convex-against-faces loop shared with the continuous fallback.
int ConvexPolygonsLoop(phRigidBody* polygon, phRigidBody* convexBody, const phConvexCollision* convex,
                       phCollisionPolygonalSoup* soup, const phMat4& toPolygon, const phVec4& boxMin,
                       const phVec4& boxMax, phContactRecord* out, int capacity)
{
    // The query box is in the polygon body's space, the frame the faces are in.
    phFaceQueryResult result;
    soup->QueryFaces(boxMin, boxMax, result);
    phCollisionConvexPolygon& face = soup->FaceObject();
    FaceCursor cursor(result, face);
    // Holds one flag per record, written by FilterFaceContacts and read by PruneEdgeContacts;
    // sizing relies on the clamped capacity.
    std::uint8_t marks[kMaxContactCapacity];
    int count = 0;
    int attribute = 0;
    phMinkowskiSolver solver;
    while (count < capacity && cursor.Next(attribute)) {
        if (!SetupFaceForConvex(face, convex, toPolygon)) {
            continue;
        }
        solver.Setup(convex, convexBody->collisionMatrix, &face, polygon->collisionMatrix);
        // The solver appends after the records already kept, with only the room left; the face
        // attribute becomes the userId.
        const int n = solver.ContactsByPenetration(static_cast<std::int64_t>(attribute), out + count, capacity - count);
        phVec4 faceNormal = phRotate(polygon->collisionMatrix, face.Normal());
        faceNormal.w = 0.0f;
        // Only the new records [count, count+n) are filtered, so earlier faces' records and marks
        // stay as they were.
        count = FilterFaceContacts(faceNormal, count, count + n, out, marks);
        // With fewer than two slots left, the buffer is thinned to a quarter of capacity (16 gives
        // 4) so later faces still have room; marks are passed so they stay in step with the
        // records.
        if (capacity - count < 2) {
            count = phThinContacts(out, count, capacity / 4, 0.01f, marks);
        }
    }
    if (count >= 2) {
        count = PruneEdgeContacts(count, out, marks);
    }
    return count;
}

}  // namespace

// Centres are read from the translation row of each collision matrix.
int ContactsSphereSphere(phRigidBody* a, phRigidBody* b, phContactRecord* out)
{
    const auto* sa = static_cast<const phCollisionSphere*>(a->collision);
    const auto* sb = static_cast<const phCollisionSphere*>(b->collision);
    const float ra = sa->GetRadius();
    const float rb = sb->GetRadius();
    phVec4 ca = a->collisionMatrix[3];
    phVec4 cb = b->collisionMatrix[3];
    ca.w = cb.w = 1.0f;
    const phVec4 d = cb - ca;
    const float len2 = phLengthSq(d);
    // Centres closer than 0.01 give no usable direction, so a fixed upward normal is reported with
    // depth 0.01 at the top of a's surface.
    if (len2 < 0.0001f) {
        const phVec4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        Write(out[0], ca + up * ra, up, 0, 0.01f);
        return 1;
    }
    const float len = std::sqrt(len2);
    const float s = len - (ra + rb);
    // Spheres must overlap by more than kMinOverlap; merely touching gives nothing.
    if (s > -kMinOverlap) {
        return 0;
    }
    const float depth = Depth(s);
    // The normal points from b to a. Example: radii 1, a at the origin, b at x = 1.5: s = -0.5 and
    // the normal is -x. The point is at x = 1 - depth/2, halfway into the overlap.
    const phVec4 normal = (ca - cb) * (1.0f / len);
    Write(out[0], ca - normal * (ra - depth * 0.5f), normal, 0, depth);
    return 1;
}

int ContactsBoxSphere(phRigidBody* box, phRigidBody* sphere, phContactRecord* out, int capacity)
{
    const auto* shape = static_cast<const phCollisionBox*>(box->collision);
    const auto* ball = static_cast<const phCollisionSphere*>(sphere->collision);
    const phMat4& m = box->collisionMatrix;
    const phVec4 c = phUntransformPoint(m, sphere->collisionMatrix[3]);
    const phVec4& h = shape->GetHalfExtents();
    const float r = ball->GetRadius();
    int region = 0;
    int scale = 1;
    phVec4 nearest = c;
    // Encodes, per axis, 0 for inside, 1 below and 2 above in base 3, clamping the nearest point
    // to the face. A centre (1.4, 0, 0) against half-extent 1 gives region 2 and nearest (1, 0,
    // 0).
    for (int a = 0; a < 3; ++a) {
        int i = 0;
        if (c[a] < -h[a]) {
            i = 1;
            nearest[a] = -h[a];
        } else if (c[a] > h[a]) {
            i = 2;
            nearest[a] = h[a];
        }
        region += i * scale;
        scale *= 3;
    }
    // A centre inside the box has no outside nearest point, so the general solver is used instead.
    if (region == 0) {
        return ContactsByPenetration(box, sphere, out, Min(capacity, kGeneralCapacity));
    }
    const phVec4 toBox = nearest - c;
    const float dist = phLength(toBox);
    const float s = dist - r;
    // The !(dist > 0) test also rejects a zero or NaN distance before the division below.
    if (s > -kMinOverlap || !(dist > 0.0f)) {
        return 0;
    }
    // The normal runs from the sphere's centre toward the box. In the example above, dist = 0.4
    // with r = 0.5 gives s = -0.1, and the local point is x = 1.4 - 0.45 = 0.95.
    const phVec4 normal = toBox * (1.0f / dist);
    const phVec4 point = c + normal * (r + s * 0.5f);
    phVec4 worldNormal = phRotate(m, normal);
    worldNormal.w = 0.0f;
    Write(out[0], phTransformPoint(m, point), worldNormal, 0, Depth(s));
    return 1;
}

// General convex pair through the Minkowski solver, with userId 0; gives 0 unless both shapes are
// convex and there is room.
int ContactsByPenetration(phRigidBody* a, phRigidBody* b, phContactRecord* out, int capacity)
{
    const phConvexCollision* ca = Convex(a);
    const phConvexCollision* cb = Convex(b);
    if (ca == nullptr || cb == nullptr || capacity <= 0) {
        return 0;
    }
    phMinkowskiSolver solver;
    solver.Setup(ca, a->collisionMatrix, cb, b->collisionMatrix);
    return solver.ContactsByPenetration(0, out, capacity);
}

int CalculateConvexContacts(float& time, phRigidBody* b0, phRigidBody* b1, phContactRecord* buffer, int capacity)
{
    capacity = Clamp(capacity);
    const phConvexCollision* c0 = Convex(b0);
    const phConvexCollision* c1 = Convex(b1);
    if (c0 == nullptr || c1 == nullptr || capacity <= 0) {
        return 0;
    }
    int n = 0;
    // The sweep is used when either body carries the continuous flag; the solver lowers time to
    // the impact it finds.
    if (((b0->flags | b1->flags) & phRigidBody::kFlagContinuous) != 0) {
        phVec4 v0, w0, v1, w1;
        b0->PredictVelocities(time, v0, w0);
        b1->PredictVelocities(time, v1, w1);
        // The velocity of b1 relative to b0 is expressed in b0's frame.
        phVec4 rel = phUnrotate(b0->collisionMatrix, v1 - v0);
        rel.w = 0.0f;
        phMinkowskiSolver solver;
        solver.Setup(c0, b0->collisionMatrix, c1, b1->collisionMatrix);
        n = solver.ContinuousContacts(time, rel, 0, buffer, Min(capacity, kGeneralCapacity));
    } else {
        const std::uint32_t k0 = c0->GetKind();
        const std::uint32_t k1 = c1->GetKind();
        if (k0 == kKindBox && k1 == kKindBox) {
            n = ContactsBoxBox(b0, b1, buffer, Min(capacity, kGeneralCapacity));
            // When the box-box routine cannot settle the case it returns kBoxBoxUndecided, and the
            // general solver fills the buffer instead.
            if (n == kBoxBoxUndecided) {
                n = ContactsByPenetration(b0, b1, buffer, Min(capacity, kGeneralCapacity));
            }
        } else if (k0 == kKindBox && k1 == kKindSphere) {
            n = ContactsBoxSphere(b0, b1, buffer, capacity);
        } else if (k0 == kKindSphere && k1 == kKindBox) {
            // Sphere first: the box-sphere result, with the box as b1, is negated so its normal
            // still points from b1 toward b0, as on the other paths.
            n = ContactsBoxSphere(b1, b0, buffer, capacity);
            for (int i = 0; i < n; ++i) {
                buffer[i].normal = -buffer[i].normal;
            }
        } else if (k0 == kKindSphere && k1 == kKindSphere) {
            n = ContactsSphereSphere(b0, b1, buffer);
        } else if (k0 == kKindNoContacts11 || k1 == kKindNoContacts11) {
            n = 0;
        } else {
            n = ContactsByPenetration(b0, b1, buffer, Min(capacity, kGeneralCapacity));
        }
        // A discrete hit reports time 0; no hit leaves the caller's time untouched.
        if (n != 0) {
            time = 0.0f;
        }
    }
    FillBodies(buffer, n, b0, b1);
    return n;
}

// Expects b0 convex and b1 a soup; the polygon helpers below take the soup body first.
int CalculatePolygonContacts(phPhysWorld* world, float& time, phRigidBody* b0, phRigidBody* b1,
                             phContactRecord* buffer, int capacity)
{
    capacity = Clamp(capacity);
    const phConvexCollision* c0 = Convex(b0);
    if (c0 == nullptr || Soup(b1) == nullptr || capacity <= 0) {
        return 0;
    }
    int n = 0;
    if (((b0->flags | b1->flags) & phRigidBody::kFlagContinuous) == 0) {
        if (c0->GetKind() == kKindSphere) {
            n = ContactsSpherePolygons(world, b1, b0, buffer, capacity);
        } else if (c0->GetKind() != kKindNoContacts9) {
            n = ContactsConvexPolygons(world, b1, b0, buffer, capacity);
        }
        if (n != 0) {
            time = 0.0f;
        }
    } else if (c0->GetKind() != kKindNoContacts11) {
        // The continuous routine sets time itself, to the earliest impact or to 0 when it falls
        // back to the discrete loop.
        n = ContactsConvexPolygonsContinuous(world, time, b0, b1, buffer, capacity);
    }
    FillBodies(buffer, n, b0, b1);
    return n;
}

int ContactsSpherePolygons(phPhysWorld*, phRigidBody* polygon, phRigidBody* sphere, phContactRecord* out,
                           int capacity)
{
    phCollisionPolygonalSoup* soup = Soup(polygon);
    if (soup == nullptr || capacity <= 0 || sphere->collision == nullptr) {
        return 0;
    }
    capacity = Clamp(capacity);
    const phMat4& pm = polygon->collisionMatrix;
    // The sphere's centre and bounding box are taken into the polygon body's space for the face
    // query.
    const phVec4 c = phUntransformPoint(pm, sphere->collisionMatrix[3]);
    const float r = static_cast<const phCollisionSphere*>(sphere->collision)->GetRadius();
    const phVec4 ext = {r, r, r, 0.0f};
    phVec4 boxMin = c - ext;
    phVec4 boxMax = c + ext;
    boxMin.w = boxMax.w = 1.0f;
    phFaceQueryResult result;
    soup->QueryFaces(boxMin, boxMax, result);
    phCollisionConvexPolygon& face = soup->FaceObject();
    FaceCursor cursor(result, face);
    std::uint8_t marks[kMaxContactCapacity];
    int count = 0;
    int attribute = 0;
    while (cursor.Next(attribute)) {
        float best = INFINITY;
        phVec4 closest = {};
        // Fans each face from vertex 0 into triangles and keeps the closest point over all of
        // them.
        for (int i = 1; i + 1 < face.Count(); ++i) {
            const phVec4 q = ClosestPointOnTriangle(c, face.Vertex(0), face.Vertex(i), face.Vertex(i + 1));
            const float d2 = phLengthSq(c - q);
            if (d2 < best) {
                best = d2;
                closest = q;
            }
        }
        // The distance check happens before CopyVertices, so faces out of reach cost no setup.
        if (r * r < best) {
            continue;
        }
        const phVec4 front = FaceFrontNormal(face);
        face.CopyVertices(front);
        const phVec4 d = c - closest;
        const float len = phLength(d);
        const float s = len - r;
        // Written negated so a NaN separation is skipped as well.
        if (!(s < -kMinOverlap)) {
            continue;
        }
        // A centre in the face plane takes the face's own normal.
        const phVec4 normal = len > 1e-12f ? d * (1.0f / len) : front;
        phVec4 worldNormal = phRotate(pm, normal);
        worldNormal.w = 0.0f;
        // The point lies halfway into the overlap and the face attribute becomes the userId.
        Write(out[count], phTransformPoint(pm, c - normal * (r + s * 0.5f)), worldNormal, static_cast<std::int64_t>(attribute),
              Depth(s));
        phVec4 faceNormal = phRotate(pm, front);
        faceNormal.w = 0.0f;
        count = FilterFaceContacts(faceNormal, count, count + 1, out, marks);
        // The next face writes at out[count], so a full buffer is thinned down to a single record
        // first.
        if (count >= capacity) {
            count = phThinContacts(out, count, 1, 0.01f, marks);
        }
    }
    if (count >= 2) {
        count = PruneEdgeContacts(count, out, marks);
    }
    return count;
}

int ContactsConvexPolygons(phPhysWorld*, phRigidBody* polygon, phRigidBody* convexBody, phContactRecord* out,
                           int capacity)
{
    phCollisionPolygonalSoup* soup = Soup(polygon);
    const phConvexCollision* convex = Convex(convexBody);
    if (soup == nullptr || convex == nullptr || capacity <= 0) {
        return 0;
    }
    capacity = Clamp(capacity);
    // Maps the convex's local frame into the polygon's local frame: the convex matrix times the
    // inverse of the polygon's.
    const phMat4 toPolygon = phMultiply(convexBody->collisionMatrix, InverseRigid(polygon->collisionMatrix));
    phVec4 boxMin, boxMax;
    convex->CalcAABB(toPolygon, boxMin, boxMax);
    return ConvexPolygonsLoop(polygon, convexBody, convex, soup, toPolygon, boxMin, boxMax, out, capacity);
}

int ContactsConvexPolygonsContinuous(phPhysWorld*, float& time, phRigidBody* convexBody, phRigidBody* polygon,
                                     phContactRecord* out, int capacity)
{
    phCollisionPolygonalSoup* soup = Soup(polygon);
    const phConvexCollision* convex = Convex(convexBody);
    if (soup == nullptr || convex == nullptr || capacity <= 0) {
        return 0;
    }
    capacity = Clamp(capacity);
    const phMat4& pm = polygon->collisionMatrix;
    const phMat4& cm = convexBody->collisionMatrix;
    const phMat4 toPolygon = phMultiply(cm, InverseRigid(pm));
    phVec4 boxMin, boxMax;
    convex->CalcAABB(toPolygon, boxMin, boxMax);
    // Times above 1 are treated as 1; a test passes 2.5 and gets an impact fraction.
    if (time > 1.0f) {
        time = 1.0f;
    }

    phVec4 v, w;
    convexBody->PredictVelocities(time, v, w);
    v.w = 0.0f;
    const float speed2 = phLengthSq(v);
    // Sweeps only when |v|² exceeds 0.5 and the travel over the step is more than a quarter of the
    // convex's extent along the motion. A speed of 1 over 0.1 moves 0.1 against a 0.5-wide ball's
    // quarter of 0.125, so it stays discrete.
    bool sweep = speed2 > 0.5f;
    if (sweep) {
        const float speed = std::sqrt(speed2);
        phVec4 dir = phUnrotate(cm, v * (1.0f / speed));
        dir.w = 0.0f;
        const float extent = phDot(convex->SupportVertex(dir) - convex->SupportVertex(-dir), dir);
        sweep = 0.25f * extent < speed * time;
    }
    if (!sweep) {
        time = 0.0f;
        return ConvexPolygonsLoop(polygon, convexBody, convex, soup, toPolygon, boxMin, boxMax, out, capacity);
    }

    // A sweep clears the equilibrium flag and scales angular velocity by 0.9, keeping its w
    // component; 2 becomes 1.8.
    convexBody->flags &= ~phRigidBody::kFlagEquilibrium;
    const float spinW = convexBody->omega.w;
    convexBody->omega = convexBody->omega * 0.9f;
    convexBody->omega.w = spinW;

    // Widen the box along the travel, taken into the polygon's space where
    // the box is: the world-space travel, used as it is, widens a turned
    // polygon body's box along the wrong axes and misses its faces.
    phVec4 travel = phUnrotate(pm, v * time);
    // An axis grows only when the travel exceeds 30% of the box's size on it, and only by the
    // excess, on the side moved toward. A 0.5-wide box moving 10 gains 9.85.
    for (int a = 0; a < 3; ++a) {
        const float ext = 0.3f * (boxMax[a] - boxMin[a]);
        const float m = travel[a];
        if (std::fabs(m) > ext) {
            if (m > 0.0f) {
                boxMax[a] += m - ext;
            } else {
                boxMin[a] += m + ext;
            }
        }
    }
    phFaceQueryResult result;
    soup->QueryFaces(boxMin, boxMax, result);
    phCollisionConvexPolygon& face = soup->FaceObject();
    FaceCursor cursor(result, face);

    phVec4 pv, pw;
    polygon->PredictVelocities(time, pv, pw);
    // The polygon's velocity relative to the convex, in the convex's frame, is what
    // ContinuousContacts sweeps.
    phVec4 rel = phUnrotate(cm, pv - v);
    rel.w = 0.0f;
    phMinkowskiSolver solver;
    float tMin = time;
    int count = 0;
    int attribute = 0;
    while (count < capacity && cursor.Next(attribute)) {
        // Accepted when some of the convex lies in front of the face.
        const phVec4 n = FaceFrontNormal(face);
        phVec4 dir = phUnrotate(toPolygon, n);
        dir.w = 0.0f;
        const phVec4 p = phTransformPoint(toPolygon, convex->SupportVertex(dir));
        // The face is skipped when even the convex's front-most point along the normal lies behind
        // its plane.
        if (phDot(n, p - face.Vertex(0)) < 0.0f) {
            continue;
        }
        face.CopyVertices(n);
        solver.Setup(convex, cm, &face, pm);
        // Each face starts from the earliest time found so far, so walls met at 0.2 and 0.4 of the
        // step give 0.2 in either order.
        float t = tMin;
        const int found = solver.ContinuousContacts(t, rel, static_cast<std::int64_t>(attribute), out + count, capacity - count);
        tMin = t < tMin ? t : tMin;
        count += found;
        if (capacity - count < 2) {
            // No marks are passed, since this path does not filter by face normal.
            count = phThinContacts(out, count, capacity / 4, 0.01f);
        }
    }
    time = tMin;
    return count;
}

// Records in [first, count) whose normal makes a cosine below 0.1 with the face (beyond about 84°)
// are replaced by the last record. The index is not advanced, so the moved record is checked too.
// Mark 0 means a face contact (cosine at least 0.999) and 1 an edge contact.
int FilterFaceContacts(const phVec4& faceNormal, int first, int count, phContactRecord* records, std::uint8_t* marks)
{
    int i = first;
    while (i < count) {
        const float c = phDot(records[i].normal, faceNormal);
        if (c < 0.1f) {
            records[i] = records[--count];
            continue;
        }
        marks[i] = c < 0.999f ? 1 : 0;
        ++i;
    }
    return count;
}

// Moves mark-0 face contacts to the front, swapping marks along with the records, then removes
// edge contacts lying within 0.2 (squared 0.04) of any face contact by swapping in the last
// record. Returns the new count.
int PruneEdgeContacts(int count, phContactRecord* records, std::uint8_t* marks)
{
    // Face contacts first.
    int split = 0;
    for (int i = 0; i < count; ++i) {
        if (marks[i] == 0) {
            if (i != split) {
                const phContactRecord r = records[i];
                records[i] = records[split];
                records[split] = r;
                const std::uint8_t m = marks[i];
                marks[i] = marks[split];
                marks[split] = m;
            }
            ++split;
        }
    }
    // With no face contacts, or no edge contacts, there is nothing to compare, so the count is
    // returned unchanged.
    if (split == 0 || split == count) {
        return count;
    }
    int i = split;
    while (i < count) {
        bool near = false;
        for (int j = 0; j < split && !near; ++j) {
            near = phLengthSq(records[i].point - records[j].point) < 0.04f;
        }
        if (near) {
            records[i] = records[count - 1];
            marks[i] = marks[count - 1];
            --count;
            continue;
        }
        ++i;
    }
    return count;
}
