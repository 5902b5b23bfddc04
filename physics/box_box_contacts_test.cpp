#include "physics/box_box_contacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "physics/collision_box.h"
#include "physics/contacts.h"
#include "physics/maths.h"
#include "physics/minkowski_solver.h"
#include "physics/rigid_body.h"

namespace {

phMat4 Place(const phQuat& q, float x, float y, float z) { return MatrixFromQuaternion(q, {x, y, z, 1}); }

phQuat About(float x, float y, float z, float degrees)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    const float h = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(h) / len;
    return phQuatNormalise(phQuat{x * s, y * s, z * s, std::cos(h)});
}

struct Box {
    Box(const phVec4& size, const phMat4& m) : body(nullptr, phCollisionBox::Create(size.x, size.y, size.z, GetIdentityMatrix()))
    {
        body.collision->Release();
        body.SetMass(1, 1, 1, 1);
        body.SetMatrix(m);
    }
    phRigidBody body;
};

struct Pose {
    const char* name;
    phVec4 sizeA;
    phQuat turnA;
    phVec4 sizeB;
    phQuat turnB;
    phVec4 atB;  // A sits at the origin
    bool decided;  // no two axes tie
};

// Every point of `of` has one of `in` within tol.
std::string Unmatched(const phContactRecord* of, int nOf, const phContactRecord* in, int nIn, double tol)
{
    for (int i = 0; i < nOf; ++i) {
        bool found = false;
        for (int j = 0; j < nIn && !found; ++j) {
            found = phLength(of[i].point - in[j].point) < tol;
        }
        if (!found) {
            return std::to_string(of[i].point.x) + " " + std::to_string(of[i].point.y) + " " +
                   std::to_string(of[i].point.z);
        }
    }
    return "";
}

// The box-box path against the general path on one pose: both find no
// contact, or the same normal, depth and points within the general path's
// tolerance. Returns false when the box-box path leaves the pose undecided.
bool ExpectSameContacts(const Pose& p)
{
    Box a(p.sizeA, Place(p.turnA, 0, 0, 0));
    Box b(p.sizeB, Place(p.turnB, p.atB.x, p.atB.y, p.atB.z));
    phContactRecord fast[16];
    phContactRecord general[16];
    const int n = ContactsBoxBox(&a.body, &b.body, fast, 16);
    const int g = ContactsByPenetration(&a.body, &b.body, general, 16);
    if (n == kBoxBoxUndecided) {
        EXPECT_GT(g, 0) << p.name << ": undecided, yet the general path finds no contact";
        return false;
    }
    EXPECT_EQ(n, g) << p.name;
    if (n != g || n == 0) {
        return true;
    }
    for (int i = 0; i < n; ++i) {
        EXPECT_GT(phDot(fast[i].normal, general[0].normal), 0.9999f) << p.name;
        EXPECT_NEAR(phLength(fast[i].normal), 1.0f, 1e-5f) << p.name;
        EXPECT_NEAR(fast[i].penetration, general[0].penetration, 1.0 / 2048.0) << p.name;
        EXPECT_EQ(fast[i].point.w, 1.0f) << p.name;
    }
    EXPECT_EQ(Unmatched(fast, n, general, g, 0.01), "") << p.name << ": a fast point the general path lacks";
    EXPECT_EQ(Unmatched(general, g, fast, n, 0.01), "") << p.name << ": a general point the fast path lacks";
    return true;
}

}  // namespace

TEST(BoxBoxContacts, AgreesWithTheGeneralPathOnATableOfPoses)
{
    const phVec4 unit = {1, 1, 1, 0};
    const phQuat none{};
    // Standing on a corner: the body diagonal turned onto the vertical.
    const phQuat corner = phQuatMultiply(About(0, 0, 1, 35.26439f), About(1, 0, 0, -45.0f));
    // Faces lying exactly flat on each other tie; a tilt of a few degrees
    // decides for the face that overlaps less.
    const Pose poses[] = {
        {"face on face, off centre", unit, none, unit, none, {0.3f, 0.95f, 0.2f, 1}, false},
        {"face on face, below", unit, none, {3, 0.5f, 3, 0}, none, {0.4f, -0.7f, -0.1f, 1}, false},
        {"face on face, sideways", {2, 1, 1, 0}, none, unit, none, {1.45f, 0.1f, 0.3f, 1}, false},
        {"face on face, turned about the normal", unit, none, unit, About(0, 1, 0, 45), {0, 0.97f, 0, 1}, false},
        {"touching, shallower than the allowance", unit, none, unit, none, {0.1f, 0.996f, 0, 1}, false},
        {"face on face, the upper one tilted", unit, none, unit, About(1, 0, 0.3f, 3), {0.3f, 0.95f, 0.2f, 1}, true},
        {"face on a wide base, tilted", {6, 1, 6, 0}, none, unit, About(0.2f, 1, 1, 4), {-1.3f, 0.97f, 0.4f, 1},
         true},
        {"face on face, both tilted", unit, About(0, 0, 1, 5), unit, About(1, 0, 0, 3), {0.2f, 0.94f, 0.1f, 1},
         true},
        {"edge on edge, crossed", unit, About(0, 0, 1, 45), unit, About(1, 0, 0, 45), {0, 1.36f, 0, 1}, true},
        {"edge on face", unit, none, unit, About(0, 0, 1, 45), {0.1f, 1.16f, 0.05f, 1}, true},
        {"vertex on face", {3, 1, 3, 0}, none, unit, corner, {0.2f, 0.5f + 0.866f - 0.04f, -0.3f, 1}, true},
        {"both turned", {1.5f, 0.7f, 1.2f, 0}, About(1, 2, 3, 40), {0.9f, 1.3f, 0.8f, 0}, About(-2, 1, 0.5f, 70),
         {0.3f, 0.9f, 0.2f, 1}, true},
        {"separated along a face", unit, none, unit, none, {0.1f, 1.05f, 0, 1}, true},
        {"separated along an edge crossing only", unit, About(0, 0, 1, 45), unit, About(1, 0, 0, 45),
         {0, 1.45f, 0, 1}, true},
    };
    for (const Pose& p : poses) {
        EXPECT_EQ(ExpectSameContacts(p), p.decided) << p.name;
    }
}

TEST(BoxBoxContacts, AgreesWithTheGeneralPathOnRandomPoses)
{
    std::mt19937 rng(77);
    std::normal_distribution<float> gauss(0, 1);
    std::uniform_real_distribution<float> size(0.5f, 2.0f), pos(-1.2f, 1.2f);
    int overlapping = 0;
    int undecided = 0;
    for (int i = 0; i < 400; ++i) {
        const Pose p = {"random",
                        {size(rng), size(rng), size(rng), 0},
                        phQuatNormalise(phQuat{gauss(rng), gauss(rng), gauss(rng), gauss(rng)}),
                        {size(rng), size(rng), size(rng), 0},
                        phQuatNormalise(phQuat{gauss(rng), gauss(rng), gauss(rng), gauss(rng)}),
                        {pos(rng), pos(rng), pos(rng), 1},
                        true};
        Box a(p.sizeA, Place(p.turnA, 0, 0, 0));
        Box b(p.sizeB, Place(p.turnB, p.atB.x, p.atB.y, p.atB.z));
        phContactRecord r[16];
        overlapping += ContactsBoxBox(&a.body, &b.body, r, 16) != 0 ? 1 : 0;
        SCOPED_TRACE(i);
        undecided += ExpectSameContacts(p) ? 0 : 1;
    }
    EXPECT_GT(overlapping, 100);
    // Turned at random, two axes rarely tie.
    EXPECT_LT(undecided, overlapping / 20);
}

// Raised across the touching height, a box turned about the vertical is
// undecided while it overlaps by more than a sliver (its face and the lower
// one's tie), as the general path says. Overlapping by less, touching, or
// apart by less than the touching gap, it rests on the lower face: the
// general search, which cannot see so thin an overlap, is run on the pair
// pressed together, and the points are laid back between the real faces.
// Further apart it has no contacts. Tilted above the middle of the lower
// box, it rests on its lowest edge and is decided for the lower box's face,
// which overlaps less: the normal (from the upper box towards the lower) is
// exactly that face's.
TEST(BoxBoxContacts, TiesAreUndecidedAndApartIsApart)
{
    Box a({1, 1, 1, 0}, Place(phQuat{}, 0, 0, 0));
    for (const float y : {0.9f, 0.99f, 0.999f, 1.0f, 1.00005f, 1.0002f, 1.01f, 1.5f}) {
        Box b({1, 1, 1, 0}, Place(About(0, 1, 0, 30), 0.2f, y, 0.1f));
        phContactRecord fast[16];
        phContactRecord general[16];
        const int n = ContactsBoxBox(&b.body, &a.body, fast, 16);
        const int g = ContactsByPenetration(&b.body, &a.body, general, 16);
        const bool deep = y < 1.0f - phMinkowskiSolver::kSectionDepth;
        const bool touching = !deep && y - 1.0f < phMinkowskiSolver::kTouchGap;
        if (deep) {
            EXPECT_EQ(n, kBoxBoxUndecided) << y;
            EXPECT_GT(g, 0) << y;
        } else if (touching) {
            // The turned square's corners and its crossings with the lower
            // one's edges, at the height of the lower face.
            EXPECT_GE(n, 4) << y;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(fast[i].normal.y, 1.0f, 1e-6f) << y;
                EXPECT_NEAR(fast[i].point.y, 0.5f + 0.5f * (y - 1.0f), 1e-5f) << y;
                EXPECT_EQ(fast[i].penetration, 0.0f) << y;
            }
        } else {
            EXPECT_EQ(n, 0) << y;
            EXPECT_EQ(g, 0) << y;
        }

        Box tilted({1, 1, 1, 0}, Place(About(1, 0, 0, 3), 0, y, 0));
        const int t = ContactsBoxBox(&a.body, &tilted.body, fast, 16);
        if (y > 1.01f) {
            EXPECT_EQ(t, 0) << y;
            continue;
        }
        ASSERT_GT(t, 0) << y;
        for (int i = 0; i < t; ++i) {
            EXPECT_EQ(fast[i].normal.x, 0.0f) << y;
            EXPECT_EQ(fast[i].normal.y, -1.0f) << y;
            EXPECT_EQ(fast[i].normal.z, 0.0f) << y;
        }
    }
}

// Boxes thinner than the depth at which faces resting flat are cut, on a
// thin plate or a thick base, square or turned about the vertical, placed
// touching, overlapping a little, or apart by less than the touching gap;
// on the thick base also sunk by the depth that contacts leave unpushed,
// the thin box wholly below the base's top face. Through the pair driver's
// dispatch in both orders: every case gives at least four points, between
// the two faces and within the upper box's square, each normal straight
// from the second box towards the first.
TEST(BoxBoxContacts, ThinBoxesRestingFlatMeetWithTheirNormalsApart)
{
    struct Case {
        float lower, upper;  // thicknesses
        float overlap;  // negative: apart
    };
    const float sunk = phMinkowskiSolver::kDepthAllowance;
    const Case cases[] = {
        {0.003f, 0.003f, 0.0f},   {0.003f, 0.003f, 1e-4f}, {0.003f, 0.003f, 1e-3f}, {0.003f, 0.003f, 2.5e-3f},
        {0.003f, 0.001f, 0.0f},   {0.003f, 0.001f, 1e-3f}, {0.001f, 0.001f, 0.0f},  {0.001f, 0.001f, 4e-4f},
        {0.001f, 0.002f, -5e-5f}, {0.002f, 0.002f, 1e-3f}, {1.0f, 0.003f, 0.0f},    {1.0f, 0.001f, 1e-4f},
        {1.0f, 0.003f, sunk},     {1.0f, 0.001f, sunk},    {1.0f, 0.002f, 0.5f * sunk},
    };
    for (const Case& c : cases) {
        for (const float turn : {0.0f, 30.0f}) {
            const float top = 0.25f;
            Box lower({1, c.lower, 1, 0}, Place(phQuat{}, 0.1f, top - 0.5f * c.lower, -0.2f));
            Box upper({0.6f, c.upper, 0.6f, 0},
                      Place(About(0, 1, 0, turn), 0.12f, top + 0.5f * c.upper - c.overlap, -0.15f));
            const std::string what = std::to_string(c.lower) + " under " + std::to_string(c.upper) + ", overlap " +
                                     std::to_string(c.overlap) + ", turned " + std::to_string(turn);
            for (const bool upperFirst : {true, false}) {
                phRigidBody* b0 = upperFirst ? &upper.body : &lower.body;
                phRigidBody* b1 = upperFirst ? &lower.body : &upper.body;
                phContactRecord rec[128];
                float time = 1.0f / 60.0f;
                const int n = CalculateConvexContacts(time, b0, b1, rec, 128);
                EXPECT_GE(n, 4) << what;
                for (int i = 0; i < n; ++i) {
                    EXPECT_GT(rec[i].normal.y * (upperFirst ? 1.0f : -1.0f), 0.9999f) << what;
                    // Between the two faces, inside the upper box's square.
                    EXPECT_NEAR(rec[i].point.y, top - 0.5f * c.overlap, 0.5f * std::fabs(c.overlap) + 1e-5f) << what;
                    EXPECT_LE(std::hypot(rec[i].point.x - 0.12f, rec[i].point.z + 0.15f), 0.3f * std::sqrt(2.0f) + 1e-4f)
                        << what;
                }
            }
        }
    }
}

// The touching rule far from the origin, where the spacing of floats is
// 1/16384 and more: boxes placed against each other (stacked near the
// ground, stacked at a height of 1,000, side by side, and on a slope, where
// the upper box's place along the slope's normal rounds in every
// component), square or turned, meet with the normal of their faces; apart
// by 2 mm they do not.
TEST(BoxBoxContacts, BoxesPlacedTouchingMeetFarFromTheOrigin)
{
    struct Case {
        const char* name;
        phVec4 at;  // A's centre
        phQuat tilt;  // both boxes'
        phVec4 normal;  // A's face towards B, before the tilt
    };
    const Case cases[] = {
        {"stacked near the ground", {1000.37f, 0.5f, -999.71f, 1}, phQuat{}, {0, 1, 0, 0}},
        {"stacked at 1,000", {0.37f, 1000.21f, 0.4f, 1}, phQuat{}, {0, 1, 0, 0}},
        {"stacked high, off to the side", {-707.3f, 707.9f, 3.1f, 1}, phQuat{}, {0, 1, 0, 0}},
        {"side by side", {999.5f, 0.5f, 12.3f, 1}, phQuat{}, {1, 0, 0, 0}},
        {"on a slope", {700.37f, 700.5f, -3.7f, 1}, About(0.3f, 0.2f, 1, 20), {0, 1, 0, 0}},
        {"on a steep slope", {-1000.1f, 25.3f, 301.7f, 1}, About(1, 0, 0.4f, 50), {0, 1, 0, 0}},
        {"on a slope, 2,500 out", {2500.3f, 12.5f, -40.1f, 1}, About(0.3f, 0.2f, 1, 20), {0, 1, 0, 0}},
    };
    const phVec4 sizeA = {1.5f, 1.0f, 1.5f, 0};
    const phVec4 sizeB = {0.6f, 0.4f, 0.6f, 0};
    for (const Case& c : cases) {
        for (const float turn : {0.0f, 30.0f}) {
            for (const float apart : {0.0f, 0.002f}) {
                const phVec4 n = phRotate(MatrixFromQuaternion(c.tilt, {0, 0, 0, 1}), c.normal);
                const float reach = phDot(c.normal, {0.5f * sizeA.x + 0.5f * sizeB.x, 0.5f * sizeA.y + 0.5f * sizeB.y,
                                                     0.5f * sizeA.z + 0.5f * sizeB.z, 0});
                phVec4 at = c.at + n * (reach + apart);
                at.w = 1.0f;
                Box a(sizeA, Place(c.tilt, c.at.x, c.at.y, c.at.z));
                Box b(sizeB, Place(phQuatMultiply(c.tilt, About(c.normal.x, c.normal.y, c.normal.z, turn)), at.x,
                                   at.y, at.z));
                const std::string what = std::string(c.name) + ", turned " + std::to_string(turn) + ", apart " +
                                         std::to_string(apart);
                phContactRecord rec[128];
                float time = 1.0f / 60.0f;
                const int count = CalculateConvexContacts(time, &b.body, &a.body, rec, 128);
                if (apart > 0.0f) {
                    EXPECT_EQ(count, 0) << what;
                    continue;
                }
                EXPECT_GE(count, 4) << what;
                for (int i = 0; i < count; ++i) {
                    EXPECT_GT(phDot(rec[i].normal, n), 0.9999f) << what;
                }
            }
        }
    }

    // At random, 1,000 and 3,000 units out, square or tilted at random,
    // placed touching or apart by parts of the gap there (c / 2^22, with c
    // the largest coordinate): those whose rounded places leave them apart
    // by less than three quarters of it meet, those apart by more than
    // five quarters do not.
    std::mt19937 rng(3);
    std::normal_distribution<float> gauss(0, 1);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (const float out : {1000.0f, 3000.0f}) {
        int near = 0;
        int far = 0;
        for (int i = 0; i < 600; ++i) {
            const phQuat tilt =
                i % 2 == 0 ? phQuat{} : phQuatNormalise(phQuat{gauss(rng), gauss(rng), gauss(rng), gauss(rng)});
            phVec4 dir = {unit(rng), unit(rng), unit(rng), 0};
            dir = dir * (out / phLength(dir));
            const phVec4 pa = {dir.x, dir.y, dir.z, 1};
            const phVec4 n = phRotate(MatrixFromQuaternion(tilt, {0, 0, 0, 1}), {0, 1, 0, 0});
            const float c = std::max({std::fabs(pa.x), std::fabs(pa.y), std::fabs(pa.z)});
            const double touchGap = c / 4194304.0;
            const float parts[] = {0.0f, 0.5f, 0.7f, 1.4f};
            phVec4 at = pa + n * (0.7f + parts[i % 4] * static_cast<float>(touchGap));
            at.w = 1.0f;
            Box a(sizeA, Place(tilt, pa.x, pa.y, pa.z));
            Box b(sizeB, Place(phQuatMultiply(tilt, About(0, 1, 0, 30)), at.x, at.y, at.z));
            // The gap that the rounded places leave, in double precision.
            const phMat4& ma = a.body.collisionMatrix;
            const phMat4& mb = b.body.collisionMatrix;
            double gap = -0.5 * sizeA.y;
            for (int k = 0; k < 3; ++k) {
                gap += (static_cast<double>(mb[3][k]) - ma[3][k]) * ma[1][k];
                double along = 0.0;
                for (int j = 0; j < 3; ++j) {
                    along += static_cast<double>(mb[k][j]) * ma[1][j];
                }
                gap -= 0.5 * sizeB[k] * std::fabs(along);
            }
            phContactRecord rec[128];
            float time = 1.0f / 60.0f;
            const int count = CalculateConvexContacts(time, &b.body, &a.body, rec, 128);
            if (gap < 0.75 * touchGap) {
                ++near;
                EXPECT_GE(count, 4) << out << " " << i << ", apart " << gap;
            } else if (gap > 1.25 * touchGap) {
                ++far;
                EXPECT_EQ(count, 0) << out << " " << i << ", apart " << gap;
            }
        }
        EXPECT_GT(near, 400) << out;
        EXPECT_GT(far, 100) << out;
    }
}
