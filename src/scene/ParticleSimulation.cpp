// The particle systems' step: ageing, moving and pushing the particles, and emitting
// new ones along the emitter's arrow. The random draws happen in a fixed order, so a
// given random state gives the same particles every time.
#include "scene/SceneObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

D3DXVECTOR3 rotatedAbout(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &rotation);
    return out;
}

D3DXVECTOR3 normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

constexpr std::size_t maxReservedParticles = 65536;

// Saturates where a 32-bit millisecond count would overflow.
std::int32_t clampToInt32(std::int64_t value)
{
    return std::int32_t(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

void ParticleSystem::rewind()
{
    particles.clear();
    stepPending = true;
    prevTime = 0;
    curTime = 0;
    emissionAccumulator = 0;
}

void ParticleSystem::simulate(RandomState& random)
{
    if (!stepPending)
        return;
    stepPending = false;

    D3DXVECTOR3 uniform(0.0f, 0.0f, 0.0f);
    for (const ForceField* field : uniformForces)
        uniform += field->vector;
    // A step backwards in time also advances the particles.
    const std::int64_t dt = std::llabs(std::int64_t(curTime) - std::int64_t(prevTime));
    const float seconds = float(dt) * 0.001f;
    const bool randomScale = !(std::fabs(minForceScale - maxForceScale) <= 0.001f);
    const bool randomJitter = !(std::fabs(jitter) <= 0.001f);

    // Survivors keep their order; each is aged, moved and pushed in turn.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < particles.size(); ++i) {
        Particle particle = particles[i];
        if (dt >= particle.lifeLeft)
            continue;
        particle.lifeLeft = std::int32_t(particle.lifeLeft - dt);
        particle.position += particle.velocity * seconds;
        D3DXVECTOR3 force = uniform;
        for (const ForceField* field : pointForces) {
            const D3DXVECTOR3 d = particle.position - field->origin;
            const float distanceSquared = d.x * d.x + d.y * d.y + d.z * d.z;
            // A field at the particle's very position has no direction: it pushes nothing.
            if (distanceSquared > 0.0f)
                force += field->vector / distanceSquared;
        }
        force
            *= randomScale ? minForceScale + (maxForceScale - minForceScale) * random.unit() : minForceScale;
        if (randomJitter) {
            const float s1 = random.signedUnit(), s2 = random.signedUnit(), s3 = random.signedUnit();
            force += D3DXVECTOR3(s3 * jitter, s2 * jitter, s1 * jitter);
        }
        particle.velocity += force * seconds;
        particles[kept++] = particle;
    }
    particles.resize(kept);

    if (std::int64_t(particles.size()) >= maxParticles || !emitter)
        return;
    emissionAccumulator = clampToInt32(std::int64_t(emissionAccumulator) + dt);
    const float due = float(emissionRate) * float(emissionAccumulator) * 0.001f;
    const float u = random.unit();
    const float wanted = std::floor(0.5f * due + u * (1.5f * due - 0.5f * due));
    const double room = double(maxParticles) - double(particles.size());
    const std::int64_t count = std::int64_t(std::min(double(wanted), room));
    if (count <= 0)
        return;
    emissionAccumulator = 0;
    // Room for a full system once, so that steps after the first allocate nothing.
    if (particles.capacity() < std::size_t(maxParticles))
        particles.reserve(std::min<std::size_t>(std::size_t(maxParticles), maxReservedParticles));

    const D3DXVECTOR3 arrow = emitter->vector;
    const D3DXVECTOR3 axis = normalised(arrow);
    D3DXVECTOR3 aside = arrow;
    if (std::fabs(arrow.y) >= 0.1f || std::fabs(arrow.z) >= 0.1f)
        aside.x += 1.0f;
    else
        aside.y += 1.0f;
    D3DXVECTOR3 perpendicular;
    D3DXVec3Cross(&perpendicular, &aside, &arrow);
    perpendicular = normalised(perpendicular);

    const D3DXVECTOR3 origin(world._41, world._42, world._43);
    const std::int64_t lifeSpan = std::int64_t(maxLifeMs) - std::int64_t(minLifeMs);
    for (std::int64_t n = 0; n < count; ++n) {
        const D3DXVECTOR3 tilt = rotatedAbout(perpendicular, axis, random.angle());
        const D3DXVECTOR3 direction = rotatedAbout(arrow, tilt, spreadAngle * random.unit());
        Particle particle;
        particle.position = origin + direction;
        particle.velocity = direction * seconds;
        particle.lifeLeft = lifeSpan == 0
            ? minLifeMs
            : clampToInt32(std::int64_t(minLifeMs) + std::int64_t(random.next()) % lifeSpan);
        particles.push_back(particle);
    }
}
