// The packed fixed-function state keys from which GLSL programs are generated.
// Both keys are zeroed before they are filled and are compared and hashed as bytes; the
// codes stored are Direct3D 8's own values (D3DTOP_*, D3DTA_*, D3DCMP_*, D3DFOG_*).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace gl {

constexpr int kMaxStages = 8;
constexpr int kMaxLights = 8;
constexpr int kMaxBlendMatrices = 4;

// Where the vertex shader's fog factor comes from.
enum VertexFog : std::uint8_t {
    kVertexFogNone = 0,
    kVertexFogExp = 1,
    kVertexFogExp2 = 2,
    kVertexFogLinear = 3,
    kVertexFogSpecularAlpha = 4,
};

// How the fragment shader finds the fog factor.
enum FogSource : std::uint8_t {
    kFogOff = 0,
    kFogFromVertex = 1,
    kFogTableW = 2,     // eye distance from the perspective w
    kFogTableDepth = 3, // depth-buffer z, 0..1
};

enum SamplerKind : std::uint8_t {
    kSamplerNone = 0,  // no texture bound: reads give (0, 0, 0, 1)
    kSamplerColour = 1,
    kSamplerDepthCompare = 2,
};

#pragma pack(push, 1)
struct VertexStageKey {
    std::uint8_t texCoordSet;    // vertex texture set read
    std::uint8_t generation;     // 0 vertex set, 1 camera normal, 2 camera position, 3 reflection
    std::uint8_t setComponents;  // 1..4 components of that vertex set (0 when generated)
    std::uint8_t transformCount; // 0 (none) or 2..4
    std::uint8_t projected;
    std::uint8_t wrap; // D3DWRAP_* bits of the vertex set the coordinate comes from
};

// What a draw's primitives are, where it matters (wrapped coordinates are unwrapped per
// line or triangle).
enum WrapPrimitive : std::uint8_t {
    kWrapNone = 0,
    kWrapLines = 2,
    kWrapTriangles = 3,
};

struct VertexKey {
    std::uint8_t pretransformed;
    std::uint8_t hasNormal, hasDiffuse, hasSpecular;
    std::uint8_t blendWeights; // weights in the vertex that are used (0..3)
    std::uint8_t lighting, localViewer, normalizeNormals, specularEnable;
    // 0 material, 1 vertex diffuse, 2 vertex specular (resolved against the vertex format).
    std::uint8_t diffuseSource, specularSource, ambientSource, emissiveSource;
    std::uint8_t lightCount;
    std::uint8_t lightTypes[kMaxLights];
    std::uint8_t fog; // VertexFog
    std::uint8_t rangeFog;
    std::uint8_t flat;
    std::uint8_t stageCount;
    VertexStageKey stages[kMaxStages];
    std::uint8_t wrapPrimitive; // WrapPrimitive: a geometry stage unwraps coordinates
};

struct FragmentStageKey {
    std::uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    std::uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    std::uint8_t resultTemp; // RESULTARG is TEMP
    std::uint8_t sampler;    // SamplerKind
    std::uint8_t projected;
};

struct FragmentKey {
    std::uint8_t stageCount;
    FragmentStageKey stages[kMaxStages];
    std::uint8_t specularAdd;
    std::uint8_t fogSource;    // FogSource
    std::uint8_t tableFogMode; // D3DFOG_* for table fog
    std::uint8_t alphaFunc;    // D3DCMP_*; ALWAYS when the test is off
    std::uint8_t flat;
    // The fragment's alpha reaches the alpha test, a blend factor or a stored alpha
    // channel. When nothing reads it, the program writes 1 and the driver drops the
    // work that only fed it (often a whole texture read: a projected light's stage 0).
    std::uint8_t alphaRead;
};
#pragma pack(pop)

template <class Key>
inline bool keysEqual(const Key& a, const Key& b)
{
    return std::memcmp(&a, &b, sizeof(Key)) == 0;
}

template <class Key>
struct KeyHash {
    std::size_t operator()(const Key& key) const
    {
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&key), sizeof(Key)));
    }
};

template <class Key>
struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const { return keysEqual(a, b); }
};

} // namespace gl
