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
// The polytope search stops within kDepthTolerance of the surface, so an
// overlap below this leaves its normal free to lean far off the faces.
constexpr float kShallow = phMinkowskiSolver::kSectionDepth;
// Coordinates beyond which B's centre in A's space is taken from the
// difference of the two places.
constexpr float kExactBeyond = 64.0f;

}  // namespace

int ContactsBoxBox(phRigidBody* a, phRigidBody* b, phContactRecord* out, int capacity)
{
    const auto* boxA = static_cast<const phCollisionBox*>(a->collision);
    const auto* boxB = static_cast<const phCollisionBox*>(b->collision);
    const phMat4& matA = a->collisionMatrix;
    const phMat4& matB = b->collisionMatrix;
    // Everything in A's space: B's axes are the rows of m, its centre m[3].
    phMat4 m = phMultiply(matB, InverseRigid(matA));
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float ca = std::fabs(matA[3][i]);
        const float cb = std::fabs(matB[3][i]);
        largest = ca > largest ? ca : largest;
        largest = cb > largest ? cb : largest;
    }
    // The product takes each place on its own and rounds B's centre by up
    // to about 2c / 2^23, c the largest coordinate: beyond kExactBeyond more
    // than a quarter of the touching gap. There the centre comes from the
    // difference of the two places, exact for bodies near each other, so
    // only the places' own roundings are left for the gap. Nearer, the
    // product is kept, so that scenes settled there keep their results bit
    // for bit.
    if (largest > kExactBeyond) {
        const phVec4 apart = matB[3] - matA[3];
        m[3] = {phDot(apart, matA[0]), phDot(apart, matA[1]), phDot(apart, matA[2]), 1.0f};
    }
    const phVec4& ha = boxA->GetHalfExtents();
    const phVec4& hb = boxB->GetHalfExtents();
    const float hA[3] = {ha.x, ha.y, ha.z};
    const float hB[3] = {hb.x, hb.y, hb.z};
    const float t[3] = {m[3].x, m[3].y, m[3].z};
    // r[i][j]: component i of B's axis j, the cosine between A's axis i and
    // B's axis j.
    float r[3][3];
    float absR[3][3];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            r[i][j] = m[j][i];
            absR[i][j] = std::fabs(r[i][j]);
        }
    }

    // The fifteen axes: A's faces, B's faces, then the edge crossings A_i ×
    // B_j (left out where the edges are parallel). The overlap along a unit
    // axis is the sum of the two boxes' half widths along it less the
    // distance of the centres along it; for a crossing, whose length is that
    // of the sine between the edges, all three are divided by its length.
    float depth[15];
    int edgeOf[15];
    float edgeLength[15];
    int count = 0;
    float least = INFINITY;
    // Boxes placed against each other touch: an axis separates them only
    // by more than the touching gap.
    const float touchGap = phMinkowskiSolver::TouchGap(largest);
    auto keep = [&](float d) {
        depth[count++] = d;
        least = d < least ? d : least;
        return d > -touchGap;
    };
    for (int i = 0; i < 3; ++i) {
        if (!keep(hA[i] + hB[0] * absR[i][0] + hB[1] * absR[i][1] + hB[2] * absR[i][2] - std::fabs(t[i]))) {
            return 0;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const float along = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (!keep(hA[0] * absR[0][j] + hA[1] * absR[1][j] + hA[2] * absR[2][j] + hB[j] - std::fabs(along))) {
            return 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float lenSq = r[i1][j] * r[i1][j] + r[i2][j] * r[i2][j];
            if (lenSq < kParallelSq) {
                continue;
            }
            const float len = std::sqrt(lenSq);
            const float ra = hA[i1] * absR[i2][j] + hA[i2] * absR[i1][j];
            const float rb = hB[j1] * absR[i][j2] + hB[j2] * absR[i][j1];
            const float apart = std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]);
            edgeOf[count] = 3 * i + j;
            edgeLength[count] = len;
            if (!keep((ra + rb - apart) / len)) {
                return 0;
            }
        }
    }

    static constexpr phVec4 kAxes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    auto axis = [&](int k) {
        if (k < 3) {
            return kAxes[k];
        }
        if (k < 6) {
            return phVec4{m[k - 3].x, m[k - 3].y, m[k - 3].z, 0.0f};
        }
        const int i = edgeOf[k] / 3;
        const int j = edgeOf[k] % 3;
        phVec4 l = phCross(kAxes[i], {r[0][j], r[1][j], r[2][j], 0.0f}) * (1.0f / edgeLength[k]);
        l.w = 0.0f;
        return l;
    };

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
        const phVec4 l = axis(e);
        bool alongFace = false;
        for (int k = 0; k < 6 && faces > 0 && !alongFace; ++k) {
            alongFace = depth[k] <= least + kTie && std::fabs(phDot(l, axis(k))) > kSnapCos;
        }
        if (!alongFace) {
            chosen = e;
            ++directions;
        }
    }
    // From A towards B: the direction in which A's deepest point lies in B.
    const phVec4 centre = {t[0], t[1], t[2], 0.0f};
    auto towardsB = [&](int k) {
        const phVec4 l = axis(k);
        return phDot(l, centre) < 0.0f ? -l : l;
    };
    if (directions != 1) {
        if (least >= kShallow) {
            return kBoxBoxUndecided;
        }
        // Faces that merely touch or overlap by a sliver: the search runs
        // with B moved in along the axis of least overlap until the boxes
        // overlap by kShallow, and the points go back by half the move onto
        // the real mid-plane. The depth found is below the allowance, as the
        // real one is. Boxes thinner along the axis than twice that are
        // pressed only to half their summed half widths: further in, B's
        // centre would near or pass A's, and the search would push B out
        // through A's far side.
        int k = 0;
        while (depth[k] != least) {
            ++k;
        }
        const phVec4 l = towardsB(k);
        const float halfWidths = least + phDot(l, centre);
        float pressed = 0.5f * halfWidths < kShallow ? 0.5f * halfWidths : kShallow;
        pressed = pressed > least ? pressed : least;
        phVec4 shift = phRotate(matA, l * (least - pressed));
        shift.w = 0.0f;
        phMat4 movedB = matB;
        movedB[3] += shift;
        phMinkowskiSolver solver;
        solver.Setup(boxA, matA, boxB, movedB);
        const int found = solver.ContactsByPenetration(0, out, capacity);
        for (int i = 0; i < found; ++i) {
            out[i].point -= shift * 0.5f;
        }
        return found;
    }
    const phVec4 n = towardsB(chosen);

    const phVec4 sa = boxA->SupportVertex(n);
    const phVec4 nb = {-phDot(n, m[0]), -phDot(n, m[1]), -phDot(n, m[2]), 0.0f};
    const phVec4 sb = phTransformPoint(m, boxB->SupportVertex(nb));
    return ContactsFromSections(boxA, matA, boxB, matB, m, {n.x, n.y, n.z, -depth[chosen]}, sa + sb, 0, out,
                                capacity);
}
