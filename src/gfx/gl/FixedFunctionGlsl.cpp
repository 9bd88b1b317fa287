// The GLSL sources of the fixed-function pipeline: one vertex and one fragment source,
// specialised by the #defines that ProgramCache.cpp writes from the keys, with the
// per-stage pieces expanded in place of the lines that name them.
#include "gfx/gl/FixedFunctionGlsl.h"

namespace gl {

// Position, normal, lighting, coordinates and fog are worked out in that order, because generated
// coordinates and lights read the finished viewPosition and viewNormal. A pre-transformed vertex
// stores 1/w, so ndc is multiplied by the recovered w and GL's divide returns it unchanged: x = 0
// in a 640-wide viewport at 0 gives 2 * 0.5 / 640 - 1 = -0.9984, the first pixel's centre.
// BLEND_WEIGHTS must stay at 3 or less, since weights[BLEND_WEIGHTS] takes the remainder: 0.5 and
// 0.3 leave 0.2. Every vTex starts as (0, 0, 0, 1), so unused stages are defined. Fog leaves
// unclamped; the fragment shader clamps it after interpolation.
const char* const kVertexSource = R"glsl(
// Uniforms shared by every program; layout must match VertexUniforms in GlUniforms.h.
struct Light {
    vec4 diffuse;
    vec4 specular;
    vec4 ambient;
    vec4 position;    // camera space; w = range
    vec4 direction;   // camera space, normalised; w = falloff
    vec4 attenuation; // a0, a1, a2, 0
    vec4 spot;        // cos(theta / 2), cos(phi / 2)
};
struct BlendMatrix {
    mat4 worldViewProjection;
    mat4 worldView;
    mat4 normalMatrix;
};
layout(std140) uniform VertexUniforms {
    BlendMatrix matrices[4];
    mat4 textureMatrix[8];
    vec4 viewport;   // x, y, width, height in pixels
    vec4 pixelShift; // x, y: clip-space shift of the pixel centres; z: 1 keeps pre-transformed z
    vec4 fogParams;  // end, 1 / (end - start), density
    vec4 materialDiffuse;
    vec4 materialAmbient;
    vec4 materialSpecular;
    vec4 materialEmissive;
    vec4 ambientPower; // rgb: AMBIENT render state, a: material power
    Light lights[8];
};

layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inBlendWeights;
layout(location = 2) in vec3 inNormal;
layout(location = 3) in vec4 inDiffuse;
layout(location = 4) in vec4 inSpecular;
layout(location = 5) in vec4 inTexCoord[8];

// Direct3D's pixel centres are at integer positions, GL's at +0.5. Rows shift by a bit
// less than half a pixel: GL's edge rule in y is the opposite of Direct3D's top-left rule
// once rows count downwards, and the shortfall settles ties the way Direct3D does.
#define PIXEL_SHIFT_Y (63.0 / 128.0)

#if WRAP_PRIMITIVE != 0
// The geometry stage unwraps the coordinates of each primitive and passes everything on.
out VertexData {
#if FLAT
    flat vec4 diffuse;
    flat vec4 specular;
#else
    vec4 diffuse;
    vec4 specular;
#endif
    vec4 tex[8];
    float fog;
} vsOut;
#define vDiffuse vsOut.diffuse
#define vSpecular vsOut.specular
#define vTex vsOut.tex
#define vFog vsOut.fog
#else
#if FLAT
flat out vec4 vDiffuse;
flat out vec4 vSpecular;
#else
out vec4 vDiffuse;
out vec4 vSpecular;
#endif
out vec4 vTex[8];
out float vFog;
#endif
invariant gl_Position;

#if NUM_LIGHTS > 0
const int lightType[8] = int[8](LIGHT_TYPES);
#endif

// Direct3D pads a texture set of k < 4 components with 1 and then zeros.
vec4 padSet(vec4 t, int components)
{
    if (components == 1) return vec4(t.x, 1.0, 0.0, 0.0);
    if (components == 2) return vec4(t.xy, 1.0, 0.0);
    if (components == 3) return vec4(t.xyz, 1.0);
    return t;
}

vec4 materialColour(int source, vec4 material)
{
    if (source == 1) return HAS_DIFFUSE != 0 ? inDiffuse : material;
    if (source == 2) return HAS_SPECULAR != 0 ? inSpecular : material;
    return material;
}

// Stage coordinates: the chosen source, then the texture transform; a projected result
// carries its divisor in w for the fragment shader.
vec4 stageCoordinate(int set, int generation, int components, int count, int projected, mat4 matrix,
                     vec3 viewPosition, vec3 viewNormal)
{
    vec4 t;
    if (generation == 1) t = vec4(viewNormal, 1.0);
    else if (generation == 2) t = vec4(viewPosition, 1.0);
    // The view direction runs from the eye to the vertex, or along +z for a distant viewer.
    else if (generation == 3) t = vec4(reflect(LOCAL_VIEWER != 0 ? normalize(viewPosition) : vec3(0.0, 0.0, 1.0), viewNormal), 1.0);
    else t = padSet(inTexCoord[set], components);
    if (count < 2) return t;
    t = matrix * t;
    if (count == 2) return projected != 0 ? vec4(t.x, t.y, 0.0, t.y) : vec4(t.xy, 0.0, 1.0);
    if (count == 3) return projected != 0 ? vec4(t.xyz, t.z) : vec4(t.xyz, 1.0);
    return projected != 0 ? t : vec4(t.xyz, 1.0);
}

void main()
{
#if PRETRANSFORMED
    // Pixels of the render target, Direct3D pixel centres at integer positions.
    float w = inPosition.w == 0.0 ? 1.0 : 1.0 / inPosition.w;
    vec3 ndc = vec3(2.0 * (inPosition.x + 0.5 - viewport.x) / viewport.z - 1.0,
                    1.0 - 2.0 * (inPosition.y + PIXEL_SHIFT_Y - viewport.y) / viewport.w,
                    inPosition.z * pixelShift.z);
    gl_Position = vec4(ndc * w, w);
    vDiffuse = HAS_DIFFUSE != 0 ? inDiffuse : vec4(1.0);
    vSpecular = HAS_SPECULAR != 0 ? inSpecular : vec4(0.0);
    for (int s = 0; s < 8; ++s) vTex[s] = vec4(0.0, 0.0, 0.0, 1.0);
STAGE_COORDINATES_PRETRANSFORMED
#if VERTEX_FOG == 4
    vFog = HAS_SPECULAR != 0 ? inSpecular.a : 1.0;
#else
    vFog = 1.0;
#endif
#else
    vec4 position = vec4(inPosition.xyz, 1.0);
    vec3 viewPosition;
    vec3 viewNormal = vec3(0.0);
#if BLEND_WEIGHTS == 0
    viewPosition = (matrices[0].worldView * position).xyz;
    gl_Position = matrices[0].worldViewProjection * position;
#if HAS_NORMAL
    viewNormal = mat3(matrices[0].normalMatrix) * inNormal;
#endif
#else
    // The last weight is one minus the sum of the others.
    float weights[4];
    float rest = 1.0;
    for (int i = 0; i < BLEND_WEIGHTS; ++i) {
        weights[i] = inBlendWeights[i];
        rest -= weights[i];
    }
    weights[BLEND_WEIGHTS] = rest;
    // The clip position blends the same products the unblended path uses: a vertex with
    // all its weight on the first matrix lands exactly where an unblended one does.
    vec4 blended = vec4(0.0);
    vec4 clip = vec4(0.0);
    for (int i = 0; i <= BLEND_WEIGHTS; ++i) {
        blended += weights[i] * (matrices[i].worldView * position);
        clip += weights[i] * (matrices[i].worldViewProjection * position);
#if HAS_NORMAL
        viewNormal += weights[i] * (mat3(matrices[i].normalMatrix) * inNormal);
#endif
    }
    viewPosition = blended.xyz;
    gl_Position = clip;
#endif
#if NORMALIZE_NORMALS
    // A zero normal stays zero rather than becoming NaN.
    float normalLength = length(viewNormal);
    viewNormal = normalLength > 0.0 ? viewNormal / normalLength : viewNormal;
#endif
    gl_Position.xy += vec2(pixelShift.x, -pixelShift.y) * gl_Position.w;

#if LIGHTING
    vec4 cd = materialColour(DIFFUSE_SOURCE, materialDiffuse);
    vec4 cs = materialColour(SPECULAR_SOURCE, materialSpecular);
    vec4 ca = materialColour(AMBIENT_SOURCE, materialAmbient);
    vec4 ce = materialColour(EMISSIVE_SOURCE, materialEmissive);
    vec3 ambientSum = vec3(0.0);
    vec3 diffuseSum = vec3(0.0);
    vec3 specularSum = vec3(0.0);
#if NUM_LIGHTS > 0
    for (int i = 0; i < NUM_LIGHTS; ++i) {
        vec3 L;
        float attenuation = 1.0;
        if (lightType[i] == 3) {
            L = -lights[i].direction.xyz;
        } else {
            vec3 toLight = lights[i].position.xyz - viewPosition;
            float d = length(toLight);
            if (d > lights[i].position.w) continue;
            L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, -1.0);
            vec3 a = lights[i].attenuation.xyz;
            attenuation = min(1.0 / (a.x + a.y * d + a.z * d * d), 3.402823e38);
            if (lightType[i] == 2) {
                float rho = dot(lights[i].direction.xyz, -L);
                float cosTheta = lights[i].spot.x;
                float cosPhi = lights[i].spot.y;
                if (rho <= cosPhi) attenuation = 0.0;
                else if (rho <= cosTheta)
                    attenuation *= pow((rho - cosPhi) / (cosTheta - cosPhi), lights[i].direction.w);
            }
        }
        ambientSum += lights[i].ambient.rgb * attenuation;
#if HAS_NORMAL
        float nDotL = dot(viewNormal, L);
        if (nDotL > 0.0) {
            diffuseSum += lights[i].diffuse.rgb * (nDotL * attenuation);
#if SPECULAR_ENABLE
#if LOCAL_VIEWER
            vec3 H = normalize(L - normalize(viewPosition));
#else
            vec3 H = normalize(L - vec3(0.0, 0.0, 1.0));
#endif
            float nDotH = dot(viewNormal, H);
            if (nDotH > 0.0)
                specularSum += lights[i].specular.rgb * (pow(nDotH, ambientPower.a) * attenuation);
#endif
        }
#endif
    }
#endif
    vDiffuse = vec4(clamp(ca.rgb * (ambientPower.rgb + ambientSum) + cd.rgb * diffuseSum + ce.rgb, 0.0, 1.0), cd.a);
#if SPECULAR_ENABLE
    vSpecular = vec4(clamp(cs.rgb * specularSum, 0.0, 1.0), cs.a);
#else
    vSpecular = vec4(0.0, 0.0, 0.0, cs.a);
#endif
#else
    vDiffuse = HAS_DIFFUSE != 0 ? inDiffuse : vec4(1.0);
    vSpecular = HAS_SPECULAR != 0 ? inSpecular : vec4(0.0);
#endif

    for (int s = 0; s < 8; ++s) vTex[s] = vec4(0.0, 0.0, 0.0, 1.0);
STAGE_COORDINATES

#if VERTEX_FOG >= 1 && VERTEX_FOG <= 3
    float fogDistance = RANGE_FOG != 0 ? length(viewPosition) : abs(viewPosition.z);
#if VERTEX_FOG == 1
    vFog = exp(-fogParams.z * fogDistance);
#elif VERTEX_FOG == 2
    vFog = exp(-(fogParams.z * fogDistance) * (fogParams.z * fogDistance));
#else
    vFog = (fogParams.x - fogDistance) * fogParams.y;
#endif
#elif VERTEX_FOG == 4
    vFog = HAS_SPECULAR != 0 ? inSpecular.a : 1.0;
#else
    vFog = 1.0;
#endif
#endif
}
)glsl";

const char* const kFragmentSource = R"glsl(
layout(std140) uniform FragmentUniforms {
    vec4 textureFactor;
    vec4 fogColor;
    vec4 fragmentFog; // end, 1 / (end - start), density
    vec4 alphaReference; // x: ALPHAREF & 0xFF
    vec4 bumpMatrix[8];  // M00, M01, M10, M11
    vec4 depthScale[8];  // x: 1 / (2^bits - 1) of a depth texture
};

#if FLAT
flat in vec4 vDiffuse;
flat in vec4 vSpecular;
#else
in vec4 vDiffuse;
in vec4 vSpecular;
#endif
in vec4 vTex[8];
in float vFog;
out vec4 fragColour;

STAGE_SAMPLERS

vec4 current;
vec4 temp;
vec4 texel;
vec2 bumpOffset;

vec4 argument(int a)
{
    vec4 v;
    int source = a & 15;
    if (source == 0) v = vDiffuse;
    else if (source == 1) v = current;
    else if (source == 2) v = texel;
    else if (source == 3) v = textureFactor;
    else if (source == 4) v = vSpecular;
    else v = temp;
    if ((a & 16) != 0) v = vec4(1.0) - v;
    if ((a & 32) != 0) v = v.aaaa;
    return v;
}

vec4 operation(int op, vec4 a0, vec4 a1, vec4 a2)
{
    if (op == 2) return a1;
    if (op == 3) return a2;
    if (op == 4) return a1 * a2;
    if (op == 5) return clamp(2.0 * a1 * a2, 0.0, 1.0);
    if (op == 6) return clamp(4.0 * a1 * a2, 0.0, 1.0);
    if (op == 7) return clamp(a1 + a2, 0.0, 1.0);
    if (op == 8) return clamp(a1 + a2 - 0.5, 0.0, 1.0);
    if (op == 9) return clamp(2.0 * (a1 + a2 - 0.5), 0.0, 1.0);
    if (op == 10) return clamp(a1 - a2, 0.0, 1.0);
    if (op == 11) return clamp(a1 + a2 - a1 * a2, 0.0, 1.0);
    if (op == 12) return mix(a2, a1, vDiffuse.a);
    if (op == 13) return mix(a2, a1, texel.a);
    if (op == 14) return mix(a2, a1, textureFactor.a);
    if (op == 15) return clamp(a1 + a2 * (1.0 - texel.a), 0.0, 1.0);
    if (op == 16) return mix(a2, a1, current.a);
    if (op == 17) return a1 * a2;
    if (op == 18) return clamp(a1 + a1.a * a2, 0.0, 1.0);
    if (op == 19) return clamp(a1 * a2 + a1.a, 0.0, 1.0);
    if (op == 20) return clamp((1.0 - a1.a) * a2 + a1, 0.0, 1.0);
    if (op == 21) return clamp((1.0 - a1) * a2 + a1.a, 0.0, 1.0);
    if (op == 24) return vec4(clamp(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5), 0.0, 1.0));
    if (op == 25) return clamp(a1 * a2 + a0, 0.0, 1.0);
    if (op == 26) return mix(a2, a1, a0);
    return current;
}

void stage(int colorOp, int c0, int c1, int c2, int alphaOp, int x0, int x1, int x2, int resultTemp, int index)
{
    if (colorOp == 22 || colorOp == 23) {
        // The perturbation applies to the next stage's coordinate; colour passes.
        mat2 m = mat2(bumpMatrix[index].xy, bumpMatrix[index].zw);
        bumpOffset = m * texel.rg;
        return;
    }
    bumpOffset = vec2(0.0);
    vec4 result;
    result.rgb = operation(colorOp, argument(c0), argument(c1), argument(c2)).rgb;
    if (colorOp == 24) result.a = result.r;
    else if (alphaOp <= 1) result.a = current.a;
    else result.a = operation(alphaOp, argument(x0), argument(x1), argument(x2)).a;
    if (resultTemp != 0) temp = result;
    else current = result;
}

// Rows are drawn 1/128 pixel higher than Direct3D puts them (PIXEL_SHIFT_Y); coordinates
// are read 1/128 pixel further down so that texel-aligned copies stay exact.
#define ROW_SHIFT (1.0 / 128.0)

#define SAMPLE(index, kind, projected, sampler) \
    { vec4 tc = vTex[index] - dFdy(vTex[index]) * ROW_SHIFT; \
      if (projected != 0) tc.xyz /= tc.w; \
      vec2 uv = tc.xy + bumpOffset; \
      if (kind == 1) texel = texture(sampler, uv); \
      else texel = vec4(0.0, 0.0, 0.0, 1.0); }

#define SAMPLE_DEPTH(index, projected, sampler) \
    { vec4 tc = vTex[index] - dFdy(vTex[index]) * ROW_SHIFT; \
      if (projected != 0) tc.xyz /= tc.w; \
      texel = vec4(texture(sampler, vec3(tc.xy + bumpOffset, clamp(tc.z * depthScale[index].x, 0.0, 1.0)))); }

bool alphaPasses(float alpha)
{
    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
    float r = alphaReference.x;
    if (ALPHA_FUNC == 1) return false;
    if (ALPHA_FUNC == 2) return a < r;
    if (ALPHA_FUNC == 3) return a == r;
    if (ALPHA_FUNC == 4) return a <= r;
    if (ALPHA_FUNC == 5) return a > r;
    if (ALPHA_FUNC == 6) return a != r;
    if (ALPHA_FUNC == 7) return a >= r;
    return true;
}

void main()
{
    current = vDiffuse;
    temp = vec4(0.0);
    texel = vec4(0.0, 0.0, 0.0, 1.0);
    bumpOffset = vec2(0.0);
STAGE_CASCADE
    vec4 colour = current;
#if SPECULAR_ADD
    colour.rgb = clamp(colour.rgb + vSpecular.rgb, 0.0, 1.0);
#endif
#if FOG_SOURCE != 0
#if FOG_SOURCE == 1
    float fog = vFog;
#else
#if FOG_SOURCE == 2
    float fogDistance = 1.0 / gl_FragCoord.w;
#else
    float fogDistance = gl_FragCoord.z;
#endif
#if TABLE_FOG == 1
    float fog = exp(-fragmentFog.z * fogDistance);
#elif TABLE_FOG == 2
    float fog = exp(-(fragmentFog.z * fogDistance) * (fragmentFog.z * fogDistance));
#else
    float fog = (fragmentFog.x - fogDistance) * fragmentFog.y;
#endif
#endif
    // A NaN factor (start == end at the end distance) means no fog.
    fog = isnan(fog) ? 1.0 : clamp(fog, 0.0, 1.0);
    colour.rgb = mix(fogColor.rgb, colour.rgb, fog);
#endif
    if (!alphaPasses(colour.a)) discard;
#if ALPHA_READ
    fragColour = colour;
#else
    fragColour = vec4(colour.rgb, 1.0);
#endif
}
)glsl";

// The input block must match the vertex shader's VertexData member for member, FLAT included,
// while the outputs keep the names the fragment source reads, so that source works with or without
// this stage. All eight coordinates are copied first and STAGE_UNWRAP then overwrites the wrapped
// ones. Every output is written again for each vertex, since EmitVertex leaves outputs undefined.
// In unwrap, a first value of 0.9 and a vertex at 0.1 give floor(-0.3) = -1, so the vertex becomes
// 1.1. The first vertex gets floor(0.5) = 0 and stays put, as do components whose mask is 0.
const char* const kGeometrySource = R"glsl(
#if WRAP_PRIMITIVE == 3
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
#define VERTICES 3
#else
layout(lines) in;
layout(line_strip, max_vertices = 2) out;
#define VERTICES 2
#endif

in VertexData {
#if FLAT
    flat vec4 diffuse;
    flat vec4 specular;
#else
    vec4 diffuse;
    vec4 specular;
#endif
    vec4 tex[8];
    float fog;
} gsIn[];

#if FLAT
flat out vec4 vDiffuse;
flat out vec4 vSpecular;
#else
out vec4 vDiffuse;
out vec4 vSpecular;
#endif
out vec4 vTex[8];
out float vFog;
invariant gl_Position;

// A wrapped component lies on a circle of circumference 1: each vertex takes the value
// nearest the first vertex's, so that interpolation goes the short way round (from 0.9 to
// 0.1 through 1.0, not through 0.5).
vec4 unwrap(vec4 t, vec4 first, int wrap)
{
    vec4 mask = vec4((wrap & 1) != 0, (wrap & 2) != 0, (wrap & 4) != 0, (wrap & 8) != 0);
    return t - mask * floor(t - first + 0.5);
}

void main()
{
    for (int i = 0; i < VERTICES; ++i) {
        gl_Position = gl_in[i].gl_Position;
        vDiffuse = gsIn[i].diffuse;
        vSpecular = gsIn[i].specular;
        vFog = gsIn[i].fog;
        for (int s = 0; s < 8; ++s) vTex[s] = gsIn[i].tex[s];
STAGE_UNWRAP
        EmitVertex();
    }
    EndPrimitive();
}
)glsl";

// The per-stage pieces the sources name on lines of their own; '@' stands for the stage
// number.
const char* const kPretransformedCoordinateTemplate = R"glsl(
#if NUM_STAGES > @
    vTex[@] = padSet(inTexCoord[S@_SET], S@_COMPONENTS);
#endif
)glsl";

// The text uses viewPosition and viewNormal, locals of the branch for untransformed vertices, so
// it can only expand there, after the normal is final. Stage and vertex set are separate numbers:
// two stages may read one set through different texture matrices. Padding puts a 1 after the last
// component, which makes the matrix column at that place a translation: (0.25, 0.5) becomes (0.25,
// 0.5, 1, 0), and an identity matrix with 0.5 at the top of its third column moves it to (0.75,
// 0.5). A count below 2 skips the matrix, and stages from NUM_STAGES up keep main's default.
const char* const kCoordinateTemplate = R"glsl(
#if NUM_STAGES > @
    vTex[@] = stageCoordinate(S@_SET, S@_GEN, S@_COMPONENTS, S@_COUNT, S@_PROJECTED, textureMatrix[@], viewPosition, viewNormal);
#endif
)glsl";

// Both arguments come from gsIn, never from vTex, whose contents are undefined once EmitVertex has
// run; the reference is also the first vertex's unmodified value for the whole primitive. With
// S@_WRAP = 3, a first vertex at (0.9, 0.2) and another at (0.1, 0.8) give (1.1, -0.2); with 1,
// only x moves and the result is (1.1, 0.8). A stage without wrap bits keeps the plain copy made
// just before. There is no NUM_STAGES test here, and GLSL does not treat an undefined name in #if
// as 0, so S@_WRAP must be defined for every stage expanded.
const char* const kUnwrapTemplate = R"glsl(
#if S@_WRAP != 0
        vTex[@] = unwrap(gsIn[i].tex[@], gsIn[0].tex[@], S@_WRAP);
#endif
)glsl";

// The test for 2 must agree with the one in kStageTemplate: a shadow sampler takes a vec3 whose
// third component is the depth to compare and returns one float, while an ordinary sampler takes a
// vec2 and returns a vec4, so a mismatch fails to compile. Kind 0 still declares a sampler2D,
// because SAMPLE names the sampler in its text even where kind == 1 is false. The declarations
// stand at global scope ahead of main, which uses them, and carry no NUM_STAGES test, so
// S@_SAMPLER needs a value for every stage expanded.
const char* const kSamplerTemplate = R"glsl(
#if S@_SAMPLER == 2
uniform sampler2DShadow tex@;
#else
uniform sampler2D tex@;
#endif
)glsl";

// Sampling must come before the stage call: it fills texel, which the arguments, several blend
// operations and the bump matrix read, and it uses the bumpOffset left by the previous stage
// before this call replaces it. The sampling macros wrap their bodies in braces, so tc and uv can
// be declared again for each stage. For example, with operation 5, a texel of 0.5 and a current of
// 0.8 give 2 * 0.5 * 0.8 = 0.8. With S@_RESULT_TEMP set, the result goes to temp and current
// passes on unchanged; main outputs current, so a result left in temp shows only if a later stage
// reads it.
const char* const kStageTemplate = R"glsl(
#if NUM_STAGES > @
#if S@_SAMPLER == 2
    SAMPLE_DEPTH(@, S@_PROJECTED, tex@)
#else
    SAMPLE(@, S@_SAMPLER, S@_PROJECTED, tex@)
#endif
    stage(S@_COLOROP, S@_COLORARG0, S@_COLORARG1, S@_COLORARG2, S@_ALPHAOP, S@_ALPHAARG0, S@_ALPHAARG1, S@_ALPHAARG2, S@_RESULT_TEMP, @);
#endif
)glsl";

} // namespace gl
