#include "physics/box_box_contacts.h"

#include <cmath>

#include "physics/collision_box.h"
#include "physics/maths.h"
#include "physics/minkowski_solver.h"
#include "physics/rigid_body.h"

namespace {

// Below this squared length two edges are parallel and their crossing is no
// axis: the face axes already cover that direction.
constexpr float kParallelSq = 1e-6f;
// An edge crossing within this angle of a face axis stands for that face
// (the polytope search's answer is put on a box face the same way).
constexpr float kSnapCos = phMinkowskiSolver::kSnapCos;
// Axes whose overlaps lie this close are a tie for the polytope search.
constexpr float kTie = phMinkowskiSolver::kDepthTolerance;

phVec4 Abs(const phVec4& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), 0.0f}; }

}  // namespace

int ContactsBoxBox(phRigidBody* a, phRigidBody* b, phContactRecord* out, int capacity)
{
    const auto* boxA = static_cast<const phCollisionBox*>(a->collision);
    const auto* boxB = static_cast<const phCollisionBox*>(b->collision);
    const phMat4& matA = a->collisionMatrix;
    const phMat4& matB = b->collisionMatrix;
    // Everything in A's space: B's axes are the rows of m, its centre m[3].
    const phMat4 m = phMultiply(matB, InverseRigid(matA));
    const phVec4& ha = boxA->GetHalfExtents();
    const phVec4& hb = boxB->GetHalfExtents();
    const phVec4 t = {m[3].x, m[3].y, m[3].z, 0.0f};
    const phVec4 axisB[3] = {{m[0].x, m[0].y, m[0].z, 0.0f}, {m[1].x, m[1].y, m[1].z, 0.0f},
                             {m[2].x, m[2].y, m[2].z, 0.0f}};
    const phVec4 hbv = {hb.x, hb.y, hb.z, 0.0f};
    const phVec4 hav = {ha.x, ha.y, ha.z, 0.0f};

    // Overlap of the two boxes' extents along the unit axis l.
    auto overlap = [&](const phVec4& l) {
        const phVec4 inB = {phDot(l, axisB[0]), phDot(l, axisB[1]), phDot(l, axisB[2]), 0.0f};
        return phDot(hav, Abs(l)) + phDot(hbv, Abs(inB)) - std::fabs(phDot(l, t));
    };

    // The fifteen axes: A's faces, B's faces, then the edge crossings.
    static constexpr phVec4 kAxes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    phVec4 axes[15];
    float depth[15];
    int count = 0;
    float least = INFINITY;
    for (int k = 0; k < 6; ++k) {
        axes[count] = k < 3 ? kAxes[k] : axisB[k - 3];
        depth[count] = overlap(axes[count]);
        if (!(depth[count] > 0.0f)) {
            return 0;
        }
        least = depth[count] < least ? depth[count] : least;
        ++count;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            phVec4 l = phCross(kAxes[i], axisB[j]);
            l.w = 0.0f;
            const float lenSq = phLengthSq(l);
            if (lenSq < kParallelSq) {
                continue;
            }
            axes[count] = l * (1.0f / std::sqrt(lenSq));
            depth[count] = overlap(axes[count]);
            if (!(depth[count] > 0.0f)) {
                return 0;
            }
            least = depth[count] < least ? depth[count] : least;
            ++count;
        }
    }

    // The axis of least overlap, unless another direction ties with it. A
    // face within the tie stands for the edge crossings along it: two faces
    // resting almost flat meet across a sliver of edge crossings, and the
    // face keeps the contact's points at the face's corners.
    int chosen = -1;
    int directions = 0;
    for (int k = 0; k < 6; ++k) {
        if (depth[k] <= least + kTie) {
            chosen = k;
            ++directions;
        }
    }
    const int faces = directions;
    for (int e = 6; e < count; ++e) {
        if (depth[e] > least + kTie) {
            continue;
        }
        bool alongFace = false;
        for (int k = 0; k < 6 && faces > 0 && !alongFace; ++k) {
            alongFace = depth[k] <= least + kTie && std::fabs(phDot(axes[e], axes[k])) > kSnapCos;
        }
        if (!alongFace) {
            chosen = e;
            ++directions;
        }
    }
    if (directions != 1) {
        return kBoxBoxUndecided;
    }
    // From A towards B: the direction in which A's deepest point lies in B.
    phVec4 n = phDot(axes[chosen], t) < 0.0f ? -axes[chosen] : axes[chosen];
    n.w = 0.0f;

    const phVec4 sa = boxA->SupportVertex(n);
    const phVec4 nb = {-phDot(n, axisB[0]), -phDot(n, axisB[1]), -phDot(n, axisB[2]), 0.0f};
    const phVec4 sb = phTransformPoint(m, boxB->SupportVertex(nb));
    return ContactsFromSections(boxA, matA, boxB, matB, m, {n.x, n.y, n.z, -depth[chosen]}, sa + sb, 0, out,
                                capacity);
}
