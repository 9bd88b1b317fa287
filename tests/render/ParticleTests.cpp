// The particle step: lives, emission counts, the random draws in their order, the
// backward step, forces, and a system without an emitter.
#include "scene/SceneObjects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A system at `position` whose emitter arrow is `arrow`, stepped from `from` to `to` ms.
struct Fountain {
    explicit Fountain(D3DXVECTOR3 arrow = { 0, 2, 0 }, D3DXVECTOR3 position = { 1, 1, 1 })
    {
        emitter.vector = arrow;
        system.emitter = &emitter;
        D3DXMatrixTranslation(&system.world, position.x, position.y, position.z);
    }
    void step(std::int32_t from, std::int32_t to, RandomState& random)
    {
        system.prevTime = from;
        system.curTime = to;
        system.stepPending = true;
        system.simulate(random);
    }
    ForceField emitter;
    ParticleSystem system;
};

Particle particleWithLife(std::int32_t life)
{
    Particle p;
    p.position = D3DXVECTOR3(0, 0, 0);
    p.velocity = D3DXVECTOR3(0, 0, 0);
    p.lifeLeft = life;
    return p;
}

} // namespace

TEST(Particles, AParticleDiesWhenItsLifeIsAtMostTheStep)
{
    Fountain f;
    f.system.maxParticles = 3; // full: nothing is emitted
    f.system.particles = { particleWithLife(10), particleWithLife(11), particleWithLife(500) };
    RandomState random(7);
    f.step(100, 110, random);
    ASSERT_EQ(f.system.particles.size(), 2u);
    EXPECT_EQ(f.system.particles[0].lifeLeft, 1);
    EXPECT_EQ(f.system.particles[1].lifeLeft, 490) << "survivors keep their order";
    // A second simulate without an update does nothing.
    f.system.simulate(random);
    EXPECT_EQ(f.system.particles[0].lifeLeft, 1);
}

TEST(Particles, AStepBackwardsAdvancesByTheDistanceInTime)
{
    Fountain f;
    f.system.maxParticles = 1;
    Particle moving = particleWithLife(5000);
    moving.velocity = D3DXVECTOR3(2, 0, 0);
    f.system.particles = { moving };
    RandomState random(7);
    f.step(5000, 4000, random);
    ASSERT_EQ(f.system.particles.size(), 1u);
    EXPECT_FLOAT_EQ(f.system.particles[0].position.x, 2.0f);
    EXPECT_EQ(f.system.particles[0].lifeLeft, 4000);
}

TEST(Particles, LivesFollowTheirRange)
{
    struct Case {
        std::int32_t minLife, maxLife;
    } cases[] = { { 1000, 1000 }, { 1000, 1500 } };
    for (const Case& c : cases) {
        Fountain f;
        f.system.minLifeMs = c.minLife;
        f.system.maxLifeMs = c.maxLife;
        f.system.emissionRate = 10000;
        f.system.maxParticles = 200;
        RandomState random(12345);
        f.step(0, 20, random);
        ASSERT_GT(f.system.particles.size(), 50u);
        for (const Particle& p : f.system.particles) {
            EXPECT_GE(p.lifeLeft, c.minLife);
            if (c.maxLife == c.minLife) {
                EXPECT_EQ(p.lifeLeft, c.minLife);
            } else {
                EXPECT_LT(p.lifeLeft, c.maxLife);
            }
        }
    }
}

TEST(Particles, EmissionCountsAndTheCarriedAccumulator)
{
    // 100 per second in steps of 10 ms: one due per step, k = floor(0.5 + u), so 0 or
    // 1; when 0, the time carries over and the next step has two due.
    Fountain f;
    f.system.emissionRate = 100;
    f.system.maxParticles = 1000;
    f.system.minLifeMs = f.system.maxLifeMs = 100000;
    RandomState random(99);
    std::size_t before = 0;
    std::int32_t carried = 0;
    for (std::int32_t t = 10; t <= 2000; t += 10) {
        RandomState peek = random;
        const float due = 100.0f * float(carried + 10) * 0.001f;
        const float u = peek.unit();
        const std::size_t expected = std::size_t(std::floor(0.5f * due + u * (1.5f * due - 0.5f * due)));
        f.step(t - 10, t, random);
        const std::size_t made = f.system.particles.size() - before;
        ASSERT_EQ(made, expected) << "at " << t;
        carried = made > 0 ? 0 : carried + 10;
        EXPECT_EQ(f.system.emissionAccumulator, carried);
        before = f.system.particles.size();
    }
    EXPECT_GT(before, 150u);
    EXPECT_LT(before, 250u);
    // A full system does not emit, and its accumulator stands still.
    f.system.maxParticles = std::int32_t(before);
    const std::int32_t held = f.system.emissionAccumulator;
    f.step(2000, 2010, random);
    EXPECT_EQ(f.system.particles.size(), before);
    EXPECT_EQ(f.system.emissionAccumulator, held);
}

TEST(Particles, ANewParticleFollowsTheRandomDrawsInTheirOrder)
{
    Fountain f({ 0, 2, 0 }, { 1, 1, 1 });
    f.system.emissionRate = 10; // 100 ms: one due
    f.system.spreadAngle = 0.5f;
    f.system.minLifeMs = 1000;
    f.system.maxLifeMs = 1500;
    f.system.maxParticles = 1;
    // A seed whose first draw makes k = floor(0.5 + u) one.
    std::uint32_t seed = 1;
    while (RandomState(seed).unit() < 0.5f)
        ++seed;
    RandomState random(seed);
    f.step(0, 100, random);
    ASSERT_EQ(f.system.particles.size(), 1u);

    // The draws: u for the count, the angle of the tilt, u for the spread, r for the life.
    RandomState draws(seed);
    draws.unit();
    const float angle = draws.angle();
    const float spread = draws.unit() * 0.5f;
    const std::uint32_t r = draws.next();
    // V = (0, 2, 0): |V.y| >= 0.1, so A = V + (1, 0, 0) and P = normalise(A x V) = (0, 0, 1).
    const D3DXVECTOR3 arrow(0, 2, 0), axis(0, 1, 0), perpendicular(0, 0, 1);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, angle);
    D3DXVECTOR3 tilt;
    D3DXVec3TransformNormal(&tilt, &perpendicular, &turn);
    D3DXMatrixRotationAxis(&turn, &tilt, spread);
    D3DXVECTOR3 direction;
    D3DXVec3TransformNormal(&direction, &arrow, &turn);

    const Particle& p = f.system.particles[0];
    EXPECT_NEAR(p.position.x, 1 + direction.x, 1e-5f);
    EXPECT_NEAR(p.position.y, 1 + direction.y, 1e-5f);
    EXPECT_NEAR(p.position.z, 1 + direction.z, 1e-5f);
    EXPECT_NEAR(p.velocity.y, direction.y * 0.1f, 1e-6f) << "the step's seconds";
    EXPECT_EQ(p.lifeLeft, std::int32_t(1000 + r % 500));
    EXPECT_NEAR(D3DXVec3Length(&direction), 2.0f, 1e-5f) << "the spread keeps the arrow's length";
    EXPECT_EQ(random.state(), draws.state()) << "no other draw";
}

TEST(Particles, ForcesPushAndAFieldAtTheParticleItselfIsSkipped)
{
    ForceField lift, point;
    lift.vector = D3DXVECTOR3(0, 1, 0);
    point.origin = D3DXVECTOR3(0, 0, 2);
    point.vector = D3DXVECTOR3(0, 0, 8);
    Fountain f;
    f.system.maxParticles = 2;
    f.system.uniformForces = { &lift };
    f.system.pointForces = { &point };
    Particle atOrigin = particleWithLife(5000);
    Particle onTheField = particleWithLife(5000);
    onTheField.position = point.origin;
    f.system.particles = { atOrigin, onTheField };
    RandomState random(3);
    f.step(0, 500, random);
    // At the origin: (0, 1, 0) + (0, 0, 8) / 2^2, over half a second.
    EXPECT_FLOAT_EQ(f.system.particles[0].velocity.y, 0.5f);
    EXPECT_FLOAT_EQ(f.system.particles[0].velocity.z, 1.0f);
    // On the field: only the lift; no infinite or undefined push.
    EXPECT_FLOAT_EQ(f.system.particles[1].velocity.y, 0.5f);
    EXPECT_EQ(f.system.particles[1].velocity.z, 0.0f);
    EXPECT_EQ(random.state(), RandomState(3).state()) << "no scale or jitter draws when both are off";
}

TEST(Particles, WithoutAnEmitterNothingIsEmittedAndNothingDrawn)
{
    ParticleSystem system;
    system.emissionRate = 1000;
    system.prevTime = 0;
    system.curTime = 1000;
    RandomState random(5);
    system.simulate(random);
    EXPECT_TRUE(system.particles.empty());
    EXPECT_EQ(random.state(), 5u);
}
