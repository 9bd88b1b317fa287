// A material of a scene: names of its textures, its render parameters and colours,
// and an animated opacity. Objects point into their scene's material vector.
#pragma once

#include "gfx/d3d8.h"
#include "gpu/StateBlock.h"
#include "scene/Controllers.h"

#include <cstdint>
#include <string>

class Texture;

struct Material {
    explicit Material(std::int32_t index = 0)
        : index(index)
    {
    }
    Material(Material&&) = default;
    Material& operator=(Material&&) = default;

    std::string name;
    std::string textureNames[3];
    std::string extraNames[2];
    std::int32_t shading = 0;
    std::int32_t blendMode = 0; // 0 opaque, else blended: decides the drawing list
    std::int32_t alphaSource = 0;
    D3DCOLOR ambient = 0x00800000;
    D3DCOLOR diffuse = 0x00800000;
    D3DCOLOR specular = 0;
    D3DCOLOR emissive = 0;
    float power = 0.0f;

    // Kept by the renderer: the block holds the material's colours and blend states
    // and deletes its device block when the material goes.
    Texture* firstTexture = nullptr;
    StateBlock stateBlock;
    std::int32_t technique = 0;

    std::int32_t index;
    Controller1D opacity { 0.0f };
    float currentOpacity = 0.0f;
};
