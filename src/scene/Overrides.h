// Per-scene replacements that scenes.bin supplies for materials, projectors and
// particle systems, applied while the scene file is read.
#pragma once

#include "gfx/d3d8.h"

#include <cstdint>
#include <string>

struct MaterialOverride {
    std::string name; // the material name to match, exactly
    std::string textureNames[3];
    std::string extraNames[2];
    std::int32_t shading = 0;
    std::int32_t blendMode = 0;
    std::int32_t alphaSource = 0;
    D3DCOLOR ambient = 0;
    D3DCOLOR diffuse = 0;
    D3DCOLOR specular = 0;
    D3DCOLOR emissive = 0;
    float power = 0.0f;
};

struct ProjectorOverride {
    std::string textureName;
    float coneAngle = 0.0f;
    std::uint32_t shadowMode = 0; // 0 none, 1 colour or depth as the device allows, 2 depth wanted
    std::uint32_t blendMode = 0;
};

// The nine particle parameters, in the order of the file and of ParticleSystem.
struct ParticleOverride {
    float particleSize = 10.0f;
    std::int32_t maxParticles = 50;
    std::int32_t emissionRate = 100;
    float spreadAngle = 0.7853982f;
    std::int32_t minLifeMs = 1000;
    std::int32_t maxLifeMs = 1000;
    float jitter = 0.0f;
    float minForceScale = 1.0f;
    float maxForceScale = 1.0f;
};
