#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/api.h"
#include "physics/contact_reduction.h"
#include "physics/joints.h"
#include "physics/maths.h"
#include "physics/row_solver.h"

namespace {

constexpr float kG = 9.8f;
constexpr float kStep = 1.0f / 60.0f;
// Per-step velocity loss of a body with the flat interface's damping.
constexpr double kDamping = 0.1045 * 0.02;

void Gravity(phRigidBody* body)
{
    float m, ix, iy, iz;
    physBodyGetMassMatrix(body, &m, &ix, &iy, &iz);
    const float f[3] = {0.0f, -kG * m, 0.0f};
    physBodySetForce(body, f);
}

phMat4 Placed(float x, float y, float z, const phQuat& q = phQuat{})
{
    return MatrixFromQuaternion(q, {x, y, z, 1.0f});
}

void SetMatrix(phRigidBody* body, const phMat4& m) { physBodySetMatrix(body, &m[0].x); }

// A world with the engine's settings; the library's default memory.
struct World {
    explicit World(phPhysWorld* existing = nullptr)
    {
        world = existing != nullptr ? existing : physWorldCreate(nullptr, nullptr);
        physSetSolverModel(world, 10);
        physSetFrictionModel(world, 1);
    }
    ~World() { physWorldDestroy(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // freeze 0 keeps the library's sleep thresholds.
    phRigidBody* Box(float sx, float sy, float sz, const phMat4& at, float mass, bool gravity = true,
                     float freeze = 0.1f)
    {
        phCollision* shape = physCreateBox(world, sx, sy, sz, nullptr);
        phRigidBody* body = physCreateBody(world, shape);
        physReleaseCollision(world, shape);
        if (mass > 0.0f) {
            physBodySetMassMatrix(body, mass, mass * (sy * sy + sz * sz) / 12, mass * (sx * sx + sz * sz) / 12,
                                  mass * (sx * sx + sy * sy) / 12);
            if (gravity) {
                physBodySetForceAndTorqueCallback(body, Gravity);
            }
            if (freeze > 0.0f) {
                physBodySetFreezeThreshold(body, freeze, freeze);
            }
        }
        SetMatrix(body, at);
        return body;
    }
    phRigidBody* Ground() { return Box(20.0f, 1.0f, 20.0f, Placed(0, -0.5f, 0), 0.0f); }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            physWorldUpdate(world, kStep);
        }
    }

    phPhysWorld* world = nullptr;
};

bool Asleep(const phRigidBody* b) { return (b->flags & phRigidBody::kFlagActive) == 0; }

// 36 turned boxes of mixed sizes in three layers of a 4 x 3 grid, dropped
// together; `half` gets each box's half extents.
std::vector<phRigidBody*> TurnedBoxHeap(World& w, std::vector<phVec4>* half = nullptr)
{
    std::vector<phRigidBody*> boxes;
    for (int i = 0; i < 36; ++i) {
        const float size = 0.4f + 0.1f * static_cast<float>(i % 4);
        const float x = static_cast<float>(i % 4) * 0.8f - 1.2f + 0.05f * static_cast<float>(i % 3);
        const float z = static_cast<float>((i / 4) % 3) * 0.8f - 0.8f;
        const float y = 0.4f + 0.75f * static_cast<float>(i / 12);
        const phQuat q = phQuatFromAxisAngle({0, 1, 0, 0}, 0.37f * static_cast<float>(i));
        boxes.push_back(w.Box(size, 0.5f, size * 1.3f, Placed(x, y, z, q), 1.0f));
        if (half) {
            half->push_back({size * 0.5f, 0.25f, size * 0.65f, 0});
        }
    }
    return boxes;
}

}  // namespace

// Velocity after n steps of free fall under the solver's damping recurrence
// v' = v(1 - c) + g h, worked out in double precision.
TEST(World, FreeFallFollowsTheDampingRecurrence)
{
    World w;
    phRigidBody* box = w.Box(1, 1, 1, Placed(0, 50, 0), 2.0f);
    const double h = kStep;
    for (int n = 1; n <= 90; ++n) {
        physWorldUpdate(w.world, kStep);
        const double expected = kG * h * (1.0 - std::pow(1.0 - kDamping, n)) / kDamping;
        ASSERT_NEAR(-box->velocity.y, expected, 1e-4 * expected) << n;
        ASSERT_LE(-box->velocity.y, kG * h * n * (1.0 + 1e-5)) << n;
    }
    EXPECT_FALSE(Asleep(box));
}

TEST(World, BoxSettlesOnTheGroundWithinTheAllowanceAndSleeps)
{
    World w;
    w.Ground();
    phRigidBody* box = w.Box(1, 1, 1, Placed(0, 0.8f, 0), 1.0f);
    w.Run(300);
    // Contacts push out only what lies deeper than 1/128.
    EXPECT_LE(box->matrix[3].y, 0.5f + 1e-4f);
    EXPECT_GE(box->matrix[3].y, 0.5f - 1.0f / 128.0f - 1e-3f);
    EXPECT_NEAR(box->matrix[3].x, 0.0f, 1e-3f);
    EXPECT_NEAR(box->matrix[1].y, 1.0f, 1e-4f);
    EXPECT_TRUE(Asleep(box));
    EXPECT_EQ(box->awakeNode, nullptr);
    EXPECT_EQ(w.world->ContactCount(), 1u);
    // A sleeping world steps without touching the pair.
    const float y = box->matrix[3].y;
    w.Run(30);
    EXPECT_EQ(box->matrix[3].y, y);
}

namespace {

struct Settings {
    const char* name;
    int solverModel;
    int frictionModel;
};
// The library's defaults, the engine's, and the engine's solver with the
// library's friction model.
constexpr Settings kSettings[] = {{"library", 0, 0}, {"engine", 10, 1}, {"engine, friction 0", 10, 0}};

// A dropped scene of unit boxes: each box starts kGap above its resting place
// (box on box, row on row), and rest[i] is that place.
struct Drop {
    std::vector<phRigidBody*> boxes;
    std::vector<phVec4> rest;
    std::vector<int> level;  // contacts between the box and the ground, itself included
};

constexpr float kGap = 0.05f;
// Between neighbouring boxes of a pyramid's row.
constexpr float kRowGap = 0.1f;

void Add(World& w, Drop& d, float x, int level, float z = 0.0f, float gap = kGap, float freeze = 0.0f)
{
    const float y = 0.5f + static_cast<float>(level);
    d.boxes.push_back(w.Box(1, 1, 1, Placed(x, y + gap * static_cast<float>(level + 1), z), 1.0f, true, freeze));
    d.rest.push_back({x, y, z, 1});
    d.level.push_back(level);
}

// Runs until every box sleeps (at most 10 s), then checks rest: nothing moves
// in another second, no box tilts or leaves its support, and each has sunk at most the
// 1/128 each contact under it may overlap unpushed, plus kSinkMargin.
void CheckDropComesToRest(World& w, const Drop& d, const char* what, float slide)
{
    // A box falls asleep once |v|² < k1·t2 (k1 at most 1, t2 = 0.001 by
    // default), and the contacts under it push it out at softness × 10 = 1
    // per second per unit of extra depth: the extra depth left when the
    // island sleeps is at most √0.001.
    const float kSinkMargin = std::sqrt(0.001f);
    // The scenes are mirror images of themselves and dropped straight: a
    // box may wander sideways by no more than the gap between the boxes of
    // a row (it would meet its neighbour), stacks by no more than the 1/128
    // a contact may overlap unpushed.
    int steps = 0;
    auto asleep = [&] {
        for (const phRigidBody* b : d.boxes) {
            if (!Asleep(b)) {
                return false;
            }
        }
        return true;
    };
    while (!asleep() && steps < 600) {
        w.Run(1);
        ++steps;
    }
    ASSERT_TRUE(asleep()) << what;
    std::vector<phMat4> at;
    for (const phRigidBody* b : d.boxes) {
        at.push_back(b->matrix);
    }
    w.Run(60);
    for (std::size_t i = 0; i < d.boxes.size(); ++i) {
        const phMat4& m = d.boxes[i]->matrix;
        EXPECT_TRUE(Asleep(d.boxes[i])) << what << " box " << i;
        EXPECT_EQ(std::memcmp(&m, &at[i], sizeof(phMat4)), 0) << what << " box " << i << " moved in its sleep";
        const phVec4 p = m[3];
        const phVec4 r = d.rest[i];
        EXPECT_LE(std::hypot(p.x - r.x, p.z - r.z), slide) << what << " box " << i;
        EXPECT_GT(m[1].y, 0.999f) << what << " box " << i;
        const float allowance = static_cast<float>(d.level[i] + 1) / 128.0f;
        EXPECT_LE(p.y, r.y + 1e-3f) << what << " box " << i;
        EXPECT_GE(p.y, r.y - allowance - kSinkMargin) << what << " box " << i;
    }
}

}  // namespace

// Ten boxes dropped onto each other: they come to rest and stay upright.
TEST(World, DroppedStackOfTenComesToRest)
{
    for (const Settings& s : kSettings) {
        World w;
        physSetSolverModel(w.world, s.solverModel);
        physSetFrictionModel(w.world, s.frictionModel);
        w.Ground();
        Drop d;
        for (int i = 0; i < 10; ++i) {
            Add(w, d, 0.0f, i);
        }
        CheckDropComesToRest(w, d, s.name, 1.0f / 128.0f);
    }
}

// The same column away from the origin, where positions round unevenly and
// no symmetry keeps it straight: dropped from 5 cm apart and placed touching,
// with the library's and the engine's sleep thresholds. It must neither
// creep nor rock: a face resting flat on another is met whole at its
// corners (not at the corner the rounding tilts deepest, nor at points a
// clip strews along shared edges), the normal between two boxes is a face's
// own, and a body at rest keeps no speed to pass on to its neighbours.
// The settings are those whose solve reaches the column's forces: its normal
// rows need about a dozen iterations when a box lands, which the bounded
// count of 10 gives them by solving them first, and so does 5 under
// friction model 0 (whose first solve takes the work of a whole solve).
// Bounded 5 and 3 under friction model 1, and 3 and 2 under friction model
// 0, cannot: the landing steps end far from their forces and the column
// leans or falls. Largest drift over the benchmark's columns after 8 s:
// 0.16, 0.40 and 11.5 under friction model 1, 0.006 and 0.07 under friction
// model 0 (bounded 3 leans by 0.02 with the library's sleep thresholds);
// Bullet with as many iterations: 0.17, 0.24 and 0.46. Given a dozen
// iterations on the normal rows of a landing step every count stands; a
// Gauss-Seidel sweep down and up the contact graph before them does not
// help: it loads the four corners of a face unevenly and tips the column
// (bounded 10 under friction model 1 then falls). The benchmark measures
// every setting beside Bullet.
TEST(World, ColumnOfTenOffTheOriginStandsStraightAndStill)
{
    struct Placement {
        float x, z;
    };
    constexpr Placement kPlacements[] = {{0.37f, 0.0f}, {3.0f, 0.0f}, {-7.25f, 1.3f}};
    constexpr Settings kStraight[] = {
        {"exact, friction 0", 0, 0},           {"growing, friction 0", 1, 0},
        {"bounded 5, friction 0", 5, 0},       {"bounded 10, friction 0", 10, 0},
        {"bounded 20, friction 0", 20, 0},     {"bounded 1000, friction 0", 1000, 0},
        {"exact, friction 1", 0, 1},           {"growing, friction 1", 1, 1},
        {"bounded 10, friction 1", 10, 1},     {"bounded 20, friction 1", 20, 1},
        {"bounded 1000, friction 1", 1000, 1}};
    for (const Settings& s : kStraight) {
        for (const Placement& p : kPlacements) {
            for (const float gap : {kGap, 0.0f}) {
                for (const float freeze : {0.0f, 0.1f}) {
                    World w;
                    physSetSolverModel(w.world, s.solverModel);
                    physSetFrictionModel(w.world, s.frictionModel);
                    w.Ground();
                    Drop d;
                    for (int i = 0; i < 10; ++i) {
                        Add(w, d, p.x, i, p.z, gap, freeze);
                    }
                    const std::string what = std::string(s.name) + " at x " + std::to_string(p.x) + (gap > 0.0f ? " dropped" : " placed") +
                                             (freeze > 0.0f ? ", freeze 0.1" : "");
                    CheckDropComesToRest(w, d, what.c_str(), 1.0f / 128.0f);
                }
            }
        }
    }
}

namespace {

struct Brick {
    float x, y, z;
    float length;
};

// Bricks of 0.3 x 0.3 placed with their faces exactly touching, as walls are
// built: two side by side on the ground and one across their joint; and a
// short running-bond wall whose bricks leave joints of 1/200 of a length,
// each odd course one brick shorter and shifted by half, an odd course on
// top, so every brick stands on the course below or is held down by the
// one above. The ground's top face is centred on `at`.
std::vector<Brick> TouchingBricks(bool wall, const phVec4& at)
{
    const float x0 = at.x - 7.25f;
    std::vector<Brick> bricks;
    if (!wall) {
        bricks = {{x0, at.y + 0.15f, at.z, 0.6f}, {x0 + 0.6f, at.y + 0.15f, at.z, 0.6f},
                  {x0 + 0.3f, at.y + 0.45f, at.z, 0.6f}};
        return bricks;
    }
    for (int course = 0; course < 4; ++course) {
        const bool odd = course % 2 != 0;
        for (int column = 0; column < (odd ? 4 : 5); ++column) {
            bricks.push_back({x0 + 0.6f * static_cast<float>(column) + (odd ? 0.3f : 0.0f),
                              at.y + 0.3f * (0.5f + static_cast<float>(course)), at.z, 0.6f * 0.995f});
        }
    }
    return bricks;
}

}  // namespace

// Bricks placed touching meet in their faces from the first step, so none
// drops into the one below, and they stand: kept awake or left to fall
// asleep, no brick settles further than the 1/128 that contacts leave
// unpushed nor tilts, and after three seconds they stand still; under the
// engine's settings and the library's; a few units from the origin, where
// positions round unevenly, and a thousand units out, where their spacing
// is 1/16384 and more.
TEST(World, BricksPlacedTouchingStandStill)
{
    const float far = 1000.0f * 0.57735f;
    const phVec4 sites[] = {{0, 0, 1.3f, 1}, {8.5f, 1000.0f, 2.6f, 1}, {far + 7.25f, far, -far, 1}};
    for (const phVec4& site : sites) {
        for (const Settings& s : kSettings) {
            for (const bool wall : {false, true}) {
                for (const bool awake : {true, false}) {
                    World w;
                    const float size[2][3] = {{-2000, -2000, -2000}, {2000, 2000, 2000}};
                    physWorldSetSize(w.world, size[0], size[1]);
                    physSetSolverModel(w.world, s.solverModel);
                    physSetFrictionModel(w.world, s.frictionModel);
                    w.Box(20.0f, 1.0f, 20.0f, Placed(site.x, site.y - 0.5f, site.z), 0.0f);
                    const std::vector<Brick> placed = TouchingBricks(wall, site);
                    std::vector<phRigidBody*> bricks;
                    for (const Brick& b : placed) {
                        bricks.push_back(w.Box(b.length, 0.3f, 0.3f, Placed(b.x, b.y, b.z), 2.0f));
                        if (awake) {
                            bricks.back()->flags &= ~phRigidBody::kFlagAutoSleep;
                        }
                    }
                    const std::string what = std::string(s.name) + (wall ? ", wall" : ", three bricks") +
                                             (awake ? ", kept awake" : ", sleeping") + ", at " +
                                             std::to_string(site.x) + " " + std::to_string(site.y);
                    auto expectInPlace = [&](float tolerance, const char* when) {
                        for (std::size_t i = 0; i < bricks.size(); ++i) {
                            const phMat4& m = bricks[i]->matrix;
                            EXPECT_NEAR(m[3].x, placed[i].x, tolerance) << what << when << " brick " << i;
                            EXPECT_NEAR(m[3].y, placed[i].y, tolerance) << what << when << " brick " << i;
                            EXPECT_NEAR(m[3].z, placed[i].z, tolerance) << what << when << " brick " << i;
                            EXPECT_GT(m[1].y, 0.99999f) << what << when << " brick " << i;
                        }
                    };
                    // One step of free fall would take a brick g h² = 0.0027 down.
                    w.Run(1);
                    expectInPlace(2e-4f, ", first step");
                    w.Run(179);
                    expectInPlace(1.0f / 128.0f, ", after 3 s");
                    std::vector<phVec4> at;
                    for (const phRigidBody* b : bricks) {
                        EXPECT_EQ(Asleep(b), !awake) << what;
                        at.push_back(b->matrix[3]);
                    }
                    w.Run(60);
                    for (std::size_t i = 0; i < bricks.size(); ++i) {
                        EXPECT_LE(phLength(bricks[i]->matrix[3] - at[i]), 1e-4f) << what << " brick " << i;
                    }
                }
            }
        }
    }
}

namespace {

// What the process callback saw of one pair's contact points.
struct NormalWatch {
    const phRigidBody* upper = nullptr;
    int points = 0;
    int wrong = 0;
    float worst = 1.0f;  // least normal.y seen
};

int WatchNormal(phMaterialPair* material, phContactConstraint* contact)
{
    auto* watch = static_cast<NormalWatch*>(material->userData);
    float at[3];
    float normal[3];
    physMaterialGetContactPositionAndNormal(material, at, normal);
    // From the second body towards the first; the movable body is first.
    const float up = contact->child == watch->upper ? normal[1] : -normal[1];
    ++watch->points;
    watch->wrong += up > 0.9999f ? 0 : 1;
    watch->worst = up < watch->worst ? up : watch->worst;
    return 1;
}

}  // namespace

// Boxes of 0.6 x t x 0.6 for t of 1, 2 and 3 mm, thinner than the depth at
// which faces resting flat are cut, on a fixed plate of 3 mm or on the
// ground, square to it or turned about the vertical: placed touching, they
// rest where they were put and fall asleep; kept awake, they stay there
// with their contact points passed to the callback every step; dropped a
// little (1 mm onto the plate, 5 mm onto the ground), they land and fall
// asleep, on the ground no deeper than the 1/128 that contacts leave
// unpushed, on the plate no deeper than the landing step took them (two
// thin boxes never overlap that far). Every contact normal points from the
// lower body up into the upper one.
TEST(World, ThinBoxesRestOnAThinPlateAndOnTheGround)
{
    struct Start {
        const char* name;
        float dropOnPlate, dropOnGround;
        bool awake;
    };
    const Start starts[] = {{"placed", 0, 0, false}, {"kept awake", 0, 0, true}, {"dropped", 0.001f, 0.005f, false}};
    for (const Settings& s : kSettings) {
        for (const bool plate : {true, false}) {
            for (const float t : {0.001f, 0.002f, 0.003f}) {
                for (const float turn : {0.0f, 0.5236f}) {
                    for (const Start& start : starts) {
                        World w;
                        physSetSolverModel(w.world, s.solverModel);
                        physSetFrictionModel(w.world, s.frictionModel);
                        const float top = plate ? 0.4f : 0.0f;
                        if (plate) {
                            w.Box(1.0f, 0.003f, 1.0f, Placed(0.3f, top - 0.0015f, -0.2f), 0.0f);
                        } else {
                            w.Ground();
                        }
                        const float y = top + 0.5f * t;
                        const float drop = plate ? start.dropOnPlate : start.dropOnGround;
                        const phQuat q = phQuatFromAxisAngle({0, 1, 0, 0}, turn);
                        phRigidBody* box = w.Box(0.6f, t, 0.6f, Placed(0.35f, y + drop, -0.25f, q), 1.0f);
                        if (start.awake) {
                            box->flags &= ~phRigidBody::kFlagAutoSleep;
                        }
                        NormalWatch watch;
                        watch.upper = box;
                        physMaterialSetCollisionCallbacks(w.world, 0, 0, &watch, nullptr, WatchNormal, nullptr);
                        const std::string what = std::string(s.name) + (plate ? ", plate" : ", ground") + ", t " +
                                                 std::to_string(t) + ", turned " + std::to_string(turn) + ", " +
                                                 start.name;
                        w.Run(240);
                        const phMat4& m = box->matrix;
                        EXPECT_LE(m[3].y, y + 1e-4f) << what;
                        EXPECT_GE(m[3].y, y - (plate ? 1e-3f : 1.0f / 128.0f + 1e-3f)) << what;
                        EXPECT_NEAR(m[3].x, 0.35f, 1e-3f) << what;
                        EXPECT_NEAR(m[3].z, -0.25f, 1e-3f) << what;
                        EXPECT_GT(m[1].y, 0.9999f) << what;
                        EXPECT_EQ(Asleep(box), !start.awake) << what;
                        EXPECT_GT(watch.points, start.awake ? 4 * 239 : 0) << what;
                        EXPECT_EQ(watch.wrong, 0) << what << ", least normal.y " << watch.worst;
                    }
                }
            }
        }
    }
}

// A pyramid of 55 boxes (ten rows, each box on two below, 0.1 apart), under
// every setting.
TEST(World, DroppedPyramidOf55ComesToRest)
{
    for (const Settings& s : kSettings) {
        World w;
        physSetSolverModel(w.world, s.solverModel);
        physSetFrictionModel(w.world, s.frictionModel);
        w.Ground();
        Drop d;
        for (int row = 0; row < 10; ++row) {
            for (int k = 0; k < 10 - row; ++k) {
                Add(w, d, (static_cast<float>(k) - static_cast<float>(9 - row) * 0.5f) * (1.0f + kRowGap), row);
            }
        }
        CheckDropComesToRest(w, d, s.name, kRowGap);
    }
}

// A heap of turned boxes of mixed sizes, three layers dropped together with
// the engine's settings: box pairs whose separating axes decide, boxes
// landing flat on the ground or on each other where the general search
// decides. It comes to rest within 10 s with no box sunk into the ground
// beyond the contacts' allowance and the sleep margin, and none thrown out
// of the heap.
TEST(World, HeapOfTurnedBoxesComesToRest)
{
    World w;
    w.Ground();
    std::vector<phVec4> half;
    const std::vector<phRigidBody*> boxes = TurnedBoxHeap(w, &half);
    auto asleep = [&] {
        for (const phRigidBody* b : boxes) {
            if (!Asleep(b)) {
                return false;
            }
        }
        return true;
    };
    for (int steps = 0; steps < 600 && !asleep(); ++steps) {
        w.Run(1);
    }
    ASSERT_TRUE(asleep());
    const float sink = 1.0f / 128.0f + std::sqrt(0.001f);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const phMat4& m = boxes[i]->matrix;
        const float lowest = m[3].y - (std::fabs(m[0].y) * half[i].x + std::fabs(m[1].y) * half[i].y +
                                       std::fabs(m[2].y) * half[i].z);
        EXPECT_GE(lowest, -sink) << "box " << i;
        EXPECT_LT(std::fabs(m[3].x), 3.0f) << "box " << i;
        EXPECT_LT(std::fabs(m[3].z), 3.0f) << "box " << i;
    }
}

// A box on a slope with friction 0.9 / 0.7: it holds below the friction
// angle; above, it slides with g(sin θ - 0.7 cos θ), damped by the solver's
// recurrence.
TEST(World, BoxOnAnInclineHoldsOrSlides)
{
    struct Case {
        float degrees;
        bool slides;
    };
    for (const Case& c : {Case{20.0f, false}, Case{32.0f, false}, Case{55.0f, true}, Case{65.0f, true}}) {
        World w;
        const std::uint32_t g = physMaterialCreateGroupID(w.world);
        physMaterialSetDefaultFriction(w.world, g, 0, 0.9f, 0.7f);
        const float a = c.degrees * 3.14159265f / 180.0f;
        // The slope falls towards +x: rotation about z by -a.
        const phQuat q = phQuatFromAxisAngle({0, 0, 1, 0}, -a);
        const phMat4 slope = Placed(0, 0, 0, q);
        w.Box(40, 1, 10, slope, 0.0f);
        // Resting on the slope's upper face, 0.5 + 0.5 above its centre line.
        const phVec4 up = slope[1];
        phMat4 at = slope;
        at[3] = {up.x * 1.0f, up.y * 1.0f, up.z * 1.0f, 1.0f};
        phRigidBody* box = w.Box(1, 1, 1, at, 1.0f);
        physBodySetMaterialGroupID(box, g);
        const phVec4 down = slope[0];  // along the slope, +x side is lower
        w.Run(30);
        const float s0 = phDot(box->matrix[3] - at[3], down);
        const float v0 = phDot(box->velocity, down);
        w.Run(30);
        const float s1 = phDot(box->matrix[3] - at[3], down);
        const float v1 = phDot(box->velocity, down);
        if (!c.slides) {
            EXPECT_NEAR(s1, 0.0f, 0.03f) << c.degrees;
            EXPECT_NEAR(s1, s0, 0.002f) << c.degrees;
            continue;
        }
        // From v0, 30 steps at the kinetic value with the damping recurrence.
        const double accel = kG * (std::sin(a) - 0.7 * std::cos(a));
        double v = v0;
        for (int i = 0; i < 30; ++i) {
            v = v * (1.0 - kDamping) + accel * kStep;
        }
        EXPECT_NEAR(v1, v, 0.03 * v) << c.degrees << " from " << v0;
        EXPECT_GT(s1, s0) << c.degrees;
    }
}

TEST(World, RestitutionGivesTheRebound)
{
    for (float e : {0.2f, 0.5f, 0.8f}) {
        World w;
        const std::uint32_t g = physMaterialCreateGroupID(w.world);
        physMaterialSetDefaultElasticity(w.world, g, g, e);
        phRigidBody* ground = w.Ground();
        physBodySetMaterialGroupID(ground, g);
        phRigidBody* box = w.Box(1, 1, 1, Placed(0, 1.5f, 0), 1.0f);
        physBodySetMaterialGroupID(box, g);
        float impact = 0.0f;
        float rebound = 0.0f;
        for (int i = 0; i < 60 && rebound == 0.0f; ++i) {
            const float before = box->velocity.y;
            physWorldUpdate(w.world, kStep);
            if (box->velocity.y > 0.0f) {
                impact = -before;
                rebound = box->velocity.y;
            }
        }
        ASSERT_GT(impact, 3.0f) << e;
        // The step that turns it also adds g h before the contact sees it.
        EXPECT_NEAR(rebound, e * (impact + kG * kStep), 0.05f * e * impact + 0.02f) << e;
    }
}

// Two boxes in empty space: momentum only decays by the damping, and the
// collision never adds kinetic energy.
TEST(World, CollisionKeepsMomentumAndNeverAddsEnergy)
{
    World w;
    phRigidBody* a = w.Box(1, 1, 1, Placed(-1.2f, 0, 0), 1.0f, false);
    phRigidBody* b = w.Box(1, 1, 1, Placed(1.2f, 0, 0), 3.0f, false);
    a->velocity = {2.0f, 0, 0, 0};
    b->velocity = {-0.5f, 0, 0, 0};
    const double p0 = 1.0 * 2.0 + 3.0 * -0.5;
    auto energy = [&] {
        return 0.5 * 1.0 * phLengthSq(a->velocity) + 0.5 * 3.0 * phLengthSq(b->velocity) +
               0.5 * phDot(a->omega, phMulPerAxis(a->omega, a->mass)) +
               0.5 * phDot(b->omega, phMulPerAxis(b->omega, b->mass));
    };
    double last = energy();
    bool touched = false;
    for (int n = 1; n <= 60; ++n) {
        physWorldUpdate(w.world, kStep);
        touched = touched || w.world->ContactCount() > 0;
        const double p = 1.0 * a->velocity.x + 3.0 * b->velocity.x;
        ASSERT_NEAR(p, p0 * std::pow(1.0 - kDamping, n), 1e-4) << n;
        const double e = energy();
        ASSERT_LE(e, last * (1.0 + 1e-6)) << n;
        last = e;
    }
    EXPECT_TRUE(touched);
    EXPECT_LT(a->velocity.x, b->velocity.x + 1e-3f);
}

// The vector and the scalar build run the same steps. The scene keeps its
// contacts firm: where a contact only grazes, rounding alone decides whether
// it exists, and the two runs part ways.
TEST(World, VectorAndScalarSolversAgree)
{
    std::vector<phVec4> result[2];
    for (int simd = 0; simd < 2; ++simd) {
        World w;
        w.world->simd = simd != 0;
        w.Ground();
        std::vector<phRigidBody*> boxes;
        for (int i = 0; i < 3; ++i) {
            boxes.push_back(w.Box(1, 1, 1, Placed(0, 0.49f + 0.98f * i, 0), 1.0f + i));
        }
        phRigidBody* slider = w.Box(1, 0.5f, 1, Placed(4, 0.24f, 0), 2.0f);
        slider->velocity = {3.0f, 0, 1.0f, 0};
        w.Run(60);
        for (phRigidBody* b : boxes) {
            result[simd].push_back(b->matrix[3]);
        }
        result[simd].push_back(slider->matrix[3]);
    }
    for (std::size_t i = 0; i < result[0].size(); ++i) {
        EXPECT_NEAR(result[0][i].x, result[1][i].x, 1e-4f) << i;
        EXPECT_NEAR(result[0][i].y, result[1][i].y, 1e-4f) << i;
        EXPECT_NEAR(result[0][i].z, result[1][i].z, 1e-4f) << i;
    }
}

namespace {

int g_systemAllocations = 0;
void* CountingAlloc(std::size_t size)
{
    ++g_systemAllocations;
    return std::malloc(size);
}
void CountingRelease(void* block, std::size_t) { std::free(block); }

}  // namespace

TEST(World, StepsAfterWarmUpAllocateNothing)
{
    phPhysWorld* world = physWorldCreate(CountingAlloc, CountingRelease);
    ASSERT_NE(world, nullptr);
    {
        World scene(world);
        scene.Ground();
        for (int i = 0; i < 3; ++i) {
            scene.Box(1, 1, 1, Placed(0, 0.5f + i, 0), 1.0f);
        }
        // A box that keeps hitting the ground and leaving it again.
        phRigidBody* bouncer = scene.Box(1, 1, 1, Placed(4, 2.0f, 0), 1.0f);
        const std::uint32_t g = physMaterialCreateGroupID(world);
        physMaterialSetDefaultElasticity(world, g, 0, 2.0f);
        physBodySetMaterialGroupID(bouncer, g);
        scene.Run(120);
        g_systemAllocations = 0;
        scene.Run(120);
        EXPECT_EQ(g_systemAllocations, 0);
        EXPECT_GT(bouncer->matrix[3].y, 0.6f);
    }
    phSetMemoryHooks(nullptr, nullptr);
}

namespace {

float g_lift = 0.0f;
void Lift(phRigidBody* body) { body->force = {0.0f, g_lift * body->mass.w, 0.0f, 0.0f}; }

}  // namespace

// An island of n bodies is at rest when |a|² < k2·t0 and |v|² < k1·t2, with
// p = min(1.1^n, 5) counting the placeholder body, k1 = 0.2 p, k2 = 12 k1:
// alone p = 1.1 (k1 = 0.22, k2 = 2.64); thirty bodies joined in a chain
// p = 5 (k1 = 1, k2 = 12). Each case sits 1% inside or outside a limit.
TEST(World, RestFactorGrowsWithTheIslandUpToFive)
{
    struct Case {
        int bodies;
        double v2;  // |v|² after the step
        double a2;  // |a|²
        bool rest;
    };
    const Case cases[] = {
        {1, 0.99 * 0.22, 0, true},    {1, 1.01 * 0.22, 0, false}, {1, 0, 0.99 * 2.64, true},
        {1, 0, 1.01 * 2.64, false},   {30, 0.99, 0, true},        {30, 1.01, 0, false},
        {30, 0, 0.99 * 12.0, true},   {30, 0, 1.01 * 12.0, false},
    };
    for (const Case& c : cases) {
        World w;
        g_lift = static_cast<float>(std::sqrt(c.a2));
        // The speed it has after a step of that acceleration.
        const float v = static_cast<float>(std::sqrt(c.v2)) - g_lift * kStep;
        std::vector<phRigidBody*> chain;
        for (int i = 0; i < c.bodies; ++i) {
            phRigidBody* b = w.Box(0.5f, 0.5f, 0.5f, Placed(2.0f * i, 0, 0), 1.0f, false);
            physBodySetForceAndTorqueCallback(b, Lift);
            b->linearDamping = 0.0f;
            b->velocity = {0.0f, v, 0.0f, 0.0f};
            b->flags &= ~phRigidBody::kFlagEquilibrium;
            for (float& t : b->sleepThresholds) {
                t = 1.0f;
            }
            if (i > 0) {
                ASSERT_NE(BallJoint::Create(*w.world, b, chain.back(), {2.0f * i - 1.0f, 0, 0, 1}, {1, 0, 0, 0}),
                          nullptr);
            }
            chain.push_back(b);
        }
        w.Run(1);
        for (const phRigidBody* b : chain) {
            // A body found at rest keeps no speed.
            ASSERT_NEAR(phLengthSq(b->velocity), c.rest ? 0.0 : c.v2, 1e-4) << c.bodies;
            EXPECT_EQ((b->flags & phRigidBody::kFlagEquilibrium) != 0, c.rest)
                << c.bodies << " bodies, v² " << c.v2 << " a² " << c.a2;
        }
    }
}

// With bit 3 a spinning body feels -ω × Iω. Inertia (1, 2, 3) and ω = (1, 1, 0):
// Iω = (1, 2, 0), ω × Iω = (0, 0, 1), so one step gives Δω = (0, 0, -h/3);
// without the bit ω stays.
TEST(World, GyroscopicTorqueTurnsTheSpinAsEulersEquationsSay)
{
    for (bool on : {true, false}) {
        World w;
        phRigidBody* b = w.Box(1, 1, 1, Placed(0, 0, 0), 1.0f, false);
        physBodySetMassMatrix(b, 1.0f, 1.0f, 2.0f, 3.0f);
        b->linearDamping = 0.0f;
        for (float& d : b->angularDamping) {
            d = 0.0f;
        }
        b->omega = {1.0f, 1.0f, 0.0f, 0.0f};
        b->flags &= ~phRigidBody::kFlagEquilibrium;
        if (on) {
            b->flags |= phRigidBody::kFlagKeepAngularMomentum;
        } else {
            b->flags &= ~phRigidBody::kFlagKeepAngularMomentum;
        }
        w.Run(1);
        EXPECT_NEAR(b->omega.x, 1.0f, 1e-6f) << on;
        EXPECT_NEAR(b->omega.y, 1.0f, 1e-6f) << on;
        EXPECT_NEAR(b->omega.z, on ? -kStep / 3.0 : 0.0, 1e-6) << on;
    }
}

// The same scene stepped twice in one process, the second time after bodies
// were made and destroyed so the pools hand out other addresses in another
// order: every box ends bit for bit where it did the first time.
TEST(World, StepsAlikeWhateverTheAllocatorHandsOut)
{
    auto run = [](int decoys) {
        World w;
        physSetFrictionModel(w.world, 0);
        std::vector<phRigidBody*> spare;
        for (int i = 0; i < decoys; ++i) {
            spare.push_back(w.Box(1, 1, 1, Placed(50.0f + static_cast<float>(i) * 2.0f, 5, 0), 1.0f));
        }
        // Destroyed last first, their slots come back in falling address order.
        for (auto it = spare.rbegin(); it != spare.rend(); ++it) {
            physDestroyBody(w.world, *it);
        }
        w.Ground();
        Drop d;
        for (int row = 0; row < 4; ++row) {
            for (int k = 0; k < 4 - row; ++k) {
                Add(w, d, (static_cast<float>(k) - static_cast<float>(3 - row) * 0.5f) * 1.02f, row);
            }
        }
        w.Run(120);
        std::vector<phMat4> at;
        for (const phRigidBody* b : d.boxes) {
            at.push_back(b->matrix);
        }
        return at;
    };
    const std::vector<phMat4> first = run(0);
    const std::vector<phMat4> second = run(40);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(phMat4)), 0) << "box " << i;
    }
}

// The vector build's loops over four rows at a time against its row-by-row
// form, bit for bit: a heap of turned boxes of mixed sizes falling together
// under both friction models, with rows reaching their bounds and islands
// of every size.
TEST(World, WideSolverLoopsMatchRowByRow)
{
    for (int friction = 0; friction < 2; ++friction) {
        auto run = [friction](bool wide, int& largestIsland) {
            World w;
            physSetFrictionModel(w.world, friction);
            w.world->Solver()->SetWideLoops(wide);
            w.Ground();
            const std::vector<phRigidBody*> boxes = TurnedBoxHeap(w);
            largestIsland = 0;
            for (int step = 0; step < 100; ++step) {
                w.Run(1);
                const int rows = w.world->Solver()->RowCount();
                largestIsland = rows > largestIsland ? rows : largestIsland;
            }
            std::vector<phVec4> state;
            for (const phRigidBody* b : boxes) {
                for (int k = 0; k < 4; ++k) {
                    state.push_back(b->matrix[k]);
                }
                state.push_back(b->velocity);
                state.push_back(b->omega);
            }
            return state;
        };
        int wideRows = 0;
        int narrowRows = 0;
        const std::vector<phVec4> wide = run(true, wideRows);
        const std::vector<phVec4> narrow = run(false, narrowRows);
        // Islands large enough for the four-wide loops and their tails.
        EXPECT_GT(wideRows, 64) << "friction model " << friction;
        EXPECT_EQ(wideRows, narrowRows) << "friction model " << friction;
        ASSERT_EQ(wide.size(), narrow.size());
        EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), wide.size() * sizeof(phVec4)), 0)
            << "friction model " << friction;
    }
}
