// CPU images of the two std140 uniform blocks of the fixed-function programs (the GLSL
// declarations are in FixedFunctionGlsl.cpp). Matrices are Direct3D's row-vector
// matrices stored unchanged; the shaders multiply M * v.
#pragma once

namespace gl {

struct LightUniform {
    float diffuse[4];
    float specular[4];
    float ambient[4];
    float position[4];    // camera space; w = range
    float direction[4];   // camera space, normalised; w = falloff
    float attenuation[4]; // a0, a1, a2
    float spot[4];        // cos(theta / 2), cos(phi / 2)
};

// One blend matrix's products, side by side so that a new world matrix sends one range.
struct BlendMatrixUniform {
    float worldViewProjection[16];
    float worldView[16];
    float normalMatrix[16];
};

struct VertexUniforms {
    BlendMatrixUniform matrices[4];
    float textureMatrix[8][16];
    float viewport[4];
    float pixelShift[4];
    float fogParams[4];
    float materialDiffuse[4];
    float materialAmbient[4];
    float materialSpecular[4];
    float materialEmissive[4];
    float ambientPower[4];
    LightUniform lights[8];
};

struct FragmentUniforms {
    float textureFactor[4];
    float fogColor[4];
    float fragmentFog[4];
    float alphaReference[4];
    float bumpMatrix[8][4];
    float depthScale[8][4];
};

static_assert(sizeof(LightUniform) == 112);
static_assert(sizeof(VertexUniforms) == 64 * 20 + 16 * 8 + 112 * 8);

} // namespace gl
