// Drawing on the OpenGL device: the fixed-function keys and uniform blocks built from the
// dirty Direct3D state, GL raster state, samplers, vertex layout and the draw calls.
#include "gfx/gl/DeviceGl.h"

#include "gfx/ComPtr.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace gl {
namespace {

// Many Direct3D float states arrive as the raw bits of a DWORD. The bytes are copied, not
// converted, and memcpy keeps that defined under the aliasing rules: 0x3F800000 gives 1.0.
float asFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The packed order is alpha, red, green, blue from the top byte down, while the output is red,
// green, blue, alpha. 0x80FF0000 gives (1, 0, 0, 0.502).
void colourToFloats(D3DCOLOR colour, float out[4])
{
    out[0] = float((colour >> 16) & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float(colour & 0xFF) / 255.0f;
    out[3] = float(colour >> 24) / 255.0f;
}

void copyColour(const D3DCOLORVALUE& colour, float out[4])
{
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
    out[3] = colour.a;
}

// Row-vector product a * b.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // The result is built in a local, so the caller may assign it over either operand.
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// The transpose of the inverse of the upper 3 x 3 part: the normal matrix in the same
// row-vector storage as the positions' matrices.
void normalMatrix(const D3DMATRIX& m, float out[16])
{
    // The letters run along the rows: a b c, then d e f, then g h i.
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    // The determinant is expanded along the first row and reuses the three cofactors just found.
    float det = a * A + b * B + c * C;
    // A singular matrix gets a factor of 0, so its normals become zero vectors instead of
    // infinities or NaNs. For a scale of (2, 1, 1) the determinant is 2 and the diagonal cofactors
    // are 1, 2, 2, giving (0.5, 1, 1).
    float s = std::fabs(det) > 1e-30f ? 1.0f / det : 0.0f;
    // inverse = adjugate / det; its transpose is the cofactor matrix / det.
    float cof[3][3] = {{A, B, C},
                       {-(b * i - c * h), a * i - c * g, -(a * h - b * g)},
                       {b * f - c * e, -(a * f - c * d), a * e - b * d}};
    // The 3 x 3 result sits in a 4 x 4 layout. The fourth row and column stay zero but for the
    // corner, so no translation reaches a normal.
    std::memset(out, 0, 16 * sizeof(float));
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            out[r * 4 + k] = cof[r][k] * s;
    out[15] = 1.0f;
}

// The point is taken with w = 1, so the fourth row adds the translation. No divide by w follows,
// which suits an affine matrix such as the view.
void transformPoint(const D3DVECTOR& p, const D3DMATRIX& m, float out[3])
{
    for (int j = 0; j < 3; ++j)
        out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
}

// Leaves out the translation row and scales the result to unit length, so a scaling matrix does
// not change how strong a direction is. A zero vector stays zero, since dividing by its length
// would give NaN.
void transformDirection(const D3DVECTOR& p, const D3DMATRIX& m, float out[3])
{
    for (int j = 0; j < 3; ++j)
        out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j];
    float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length > 0.0f)
        for (int j = 0; j < 3; ++j)
            out[j] /= length;
}

// D3DCMP_ALWAYS and values outside the enumeration, 0 included, all end in the default.
GLenum compareFunction(DWORD cmp)
{
    switch (cmp) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The two BOTH factors are not handled here and come out as GL_ONE; applyRasterState replaces the
// pair afterwards when the source blend is one of them.
GLenum blendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// The names cross over: Direct3D's saturating INCRSAT and DECRSAT are GL's plain INCR and DECR,
// while its plain INCR and DECR wrap around and need the GL _WRAP forms.
GLenum stencilOperation(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum addressMode(DWORD address)
{
    switch (address) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Which of (arg0, arg1, arg2) a texture operation reads.
unsigned argumentsRead(DWORD op)
{
    // The answer is a bit mask in which 1 stands for arg0, 2 for arg1 and 4 for arg2. The usual
    // two-argument operation gives 6, and the three-argument ones give 7.
    switch (op) {
    case D3DTOP_DISABLE:
    case D3DTOP_BUMPENVMAP:
    case D3DTOP_BUMPENVMAPLUMINANCE: return 0;
    case D3DTOP_SELECTARG1: return 2;
    case D3DTOP_SELECTARG2: return 4;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return 7;
    default: return 6;
    }
}

bool readsTexture(DWORD op, DWORD a0, DWORD a1, DWORD a2)
{
    unsigned used = argumentsRead(op);
    // These operations sample the stage's texture by definition, whatever their arguments name, so
    // they must be caught before the arguments are looked at.
    if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM || op == D3DTOP_BUMPENVMAP ||
        op == D3DTOP_BUMPENVMAPLUMINANCE)
        return true;
    // The select mask strips the complement and alpha-replicate modifiers, so a complemented
    // texture argument still counts as a texture read.
    return ((used & 1) && (a0 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
           ((used & 2) && (a1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
           ((used & 4) && (a2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
}

// Components of texture set `set` in a vertex format.
int setComponents(DWORD fvf, DWORD set)
{
    // Each set has a two-bit size code from bit 16 up, and the codes are not in order: 0 means two
    // floats, 1 three, 2 four and 3 one. A set beyond the format's count has 0 components, which
    // tells the vertex key that the data is missing.
    DWORD count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (set >= count)
        return 0;
    switch ((fvf >> (16 + set * 2)) & 3) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 1;
    default: return 2;
    }
}

int weightCount(DWORD fvf)
{
    // The position codes go up in steps of two after XYZRHW, which is 4. XYZB1 is 6 and gives (6 -
    // 4) / 2 = 1 weight; XYZB5 is 14 and gives 5. Plain XYZ and XYZRHW give 0.
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    return position >= D3DFVF_XYZB1 ? int(position - D3DFVF_XYZRHW) / 2 : 0;
}

// Bytes of one vertex of a flexible vertex format.
std::size_t vertexStride(DWORD fvf)
{
    // The fields and sizes counted here must agree with the offsets setVertexFormat walks through.
    // Position, normal, diffuse and one two-float texture set make 12 + 12 + 4 + 8 = 36 bytes.
    std::size_t bytes = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? 16 : 12 + 4 * std::size_t(weightCount(fvf));
    bytes += (fvf & D3DFVF_NORMAL) ? 12 : 0;
    bytes += (fvf & D3DFVF_PSIZE) ? 4 : 0;
    bytes += (fvf & D3DFVF_DIFFUSE) ? 4 : 0;
    bytes += (fvf & D3DFVF_SPECULAR) ? 4 : 0;
    // The count field is four bits wide and could name up to 15 sets, but only eight have size
    // codes and attribute locations.
    const DWORD sets = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (DWORD i = 0; i < sets; ++i)
        bytes += 4 * std::size_t(setComponents(fvf, i));
    return bytes;
}

// Triangle lists, and values not listed, take the default.
GLenum primitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}


} // namespace

// ---------------------------------------------------------------------------------------
// Keys

// Lighting: the material sources and the types of the enabled lights.
void DeviceGl::buildLightingKey(VertexKey& vk) const
{
    const DWORD* rs = state_.renderStates.data();
    vk.specularEnable = rs[D3DRS_SPECULARENABLE] != FALSE;
    // Picks where one material colour comes from: 0 the material, 1 the vertex diffuse, 2 the
    // vertex specular. A state that asks for a colour the vertex format lacks falls back to the
    // material, so hasDiffuse and hasSpecular must be set in the key before this runs.
    auto source = [&](DWORD state) -> std::uint8_t {
        if (!rs[D3DRS_COLORVERTEX])
            return 0;
        DWORD value = rs[state];
        if (value == D3DMCS_COLOR1 && vk.hasDiffuse)
            return 1;
        if (value == D3DMCS_COLOR2 && vk.hasSpecular)
            return 2;
        return 0;
    };
    vk.diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
    vk.specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
    vk.ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
    vk.emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
    // Enabled lights are packed without gaps in the container's order. updateLightUniforms walks
    // the same container with the same skip and the same limit, so type n here belongs to light n
    // in the uniform block; change both loops together.
    for (const auto& [index, slot] : state_.lights) {
        if (!slot.enabled)
            continue;
        if (vk.lightCount == kMaxLights)
            break;
        vk.lightTypes[vk.lightCount++] = std::uint8_t(slot.light.Type);
    }
}

// Fog: table fog wins over vertex fog; without either the specular alpha is the factor.
void DeviceGl::buildFogKeys(VertexKey& vk, FragmentKey& fk) const
{
    const DWORD* rs = state_.renderStates.data();
    // With fog off the fog fields keep the zeros that buildKeys put there.
    if (!rs[D3DRS_FOGENABLE])
        return;
    DWORD table = rs[D3DRS_FOGTABLEMODE];
    DWORD vertex = rs[D3DRS_FOGVERTEXMODE];
    if (table != D3DFOG_NONE && table <= D3DFOG_LINEAR) {
        // W fog needs a perspective projection (w depends on z); else depth-buffer z.
        const D3DMATRIX projection = state_.transform(D3DTS_PROJECTION);
        // In row-vector form w is z * _34 + _44 plus the x and y terms, so _34 = 0 with _44 = 1
        // marks an orthographic projection whose w stays at 1 and carries no distance.
        // Pre-transformed vertices bring their own w and always take the W path.
        bool perspective = vk.pretransformed || projection._34 != 0.0f || projection._44 != 1.0f;
        fk.fogSource = perspective ? kFogTableW : kFogTableDepth;
        fk.tableFogMode = std::uint8_t(table);
    } else if (vertex != D3DFOG_NONE && vertex <= D3DFOG_LINEAR && !vk.pretransformed) {
        // Vertex fog is worked out only for vertices the device transforms. Pre-transformed ones
        // go on to the specular alpha branch even when a vertex fog mode is set.
        vk.fog = std::uint8_t(vertex);
        vk.rangeFog = rs[D3DRS_RANGEFOGENABLE] != FALSE;
        fk.fogSource = kFogFromVertex;
    } else {
        // The factor still reaches the fragment through the vertex fog output; only the way the
        // vertex program obtains it differs.
        vk.fog = kVertexFogSpecularAlpha;
        fk.fogSource = kFogFromVertex;
    }
}

// Stage s's operations and arguments. False when the cascade ends before it.
bool DeviceGl::buildFragmentStageKey(DWORD s, FragmentStageKey& st) const
{
    const DWORD* ts = state_.stageStates[s].data();
    DWORD colorOp = ts[D3DTSS_COLOROP];
    // The tests come before anything is written to st, so the stage that ends the cascade leaves
    // its key all zero. Values out of range end the cascade like D3DTOP_DISABLE.
    if (colorOp == D3DTOP_DISABLE || colorOp > D3DTOP_LERP || colorOp == 0)
        return false;
    DWORD alphaOp = ts[D3DTSS_ALPHAOP];
    // A bad alpha operation only switches off the alpha half; unlike a bad colour operation, it
    // does not end the cascade.
    if (alphaOp > D3DTOP_LERP || alphaOp == 0)
        alphaOp = D3DTOP_DISABLE;
    DWORD c0 = ts[D3DTSS_COLORARG0], c1 = ts[D3DTSS_COLORARG1], c2 = ts[D3DTSS_COLORARG2];
    DWORD a0 = ts[D3DTSS_ALPHAARG0], a1 = ts[D3DTSS_ALPHAARG1], a2 = ts[D3DTSS_ALPHAARG2];
    auto* texture = static_cast<TextureGl*>(state_.textures[s].get());
    // The texture's format decides the sampler kind: a depth format is sampled with a comparison,
    // in line with the compare mode applySamplers sets.
    st.sampler = texture ? (texture->format().depth ? kSamplerDepthCompare : kSamplerColour) : kSamplerNone;
    // A stage reading a texture that is not there passes the current colour on.
    if (!texture && readsTexture(colorOp, c0, c1, c2)) {
        colorOp = D3DTOP_SELECTARG1;
        c1 = D3DTA_CURRENT;
    }
    // Colour and alpha are tested apart, so a stage without a texture can pass the current colour
    // on and still run an alpha operation that reads only, say, the diffuse colour.
    if (!texture && alphaOp != D3DTOP_DISABLE && readsTexture(alphaOp, a0, a1, a2)) {
        alphaOp = D3DTOP_SELECTARG1;
        a1 = D3DTA_CURRENT;
    }
    // Worked out after the fallback above, from the operation that will really run. Arguments it
    // does not read are stored as 0, so leftover settings in them do not produce different keys
    // for the same result.
    unsigned usedColour = argumentsRead(colorOp);
    st.colorOp = std::uint8_t(colorOp);
    // The low six bits hold the argument's source plus the complement (0x10) and alpha-replicate
    // (0x20) modifiers. A complemented texture, 0x12, is kept whole.
    st.colorArg0 = (usedColour & 1) ? std::uint8_t(c0 & 0x3F) : 0;
    st.colorArg1 = (usedColour & 2) ? std::uint8_t(c1 & 0x3F) : 0;
    st.colorArg2 = (usedColour & 4) ? std::uint8_t(c2 & 0x3F) : 0;
    // A dot product writes its result to alpha too, and the bump operations only disturb the next
    // stage's coordinates, so for these the alpha operation has no effect and its fields stay
    // zero.
    if (colorOp != D3DTOP_DOTPRODUCT3 && colorOp != D3DTOP_BUMPENVMAP
        && colorOp != D3DTOP_BUMPENVMAPLUMINANCE) {
        unsigned usedAlpha = argumentsRead(alphaOp);
        st.alphaOp = std::uint8_t(alphaOp);
        st.alphaArg0 = (usedAlpha & 1) ? std::uint8_t(a0 & 0x3F) : 0;
        st.alphaArg1 = (usedAlpha & 2) ? std::uint8_t(a1 & 0x3F) : 0;
        st.alphaArg2 = (usedAlpha & 4) ? std::uint8_t(a2 & 0x3F) : 0;
    }
    st.resultTemp = (ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
    return true;
}

// Where a textured stage's coordinates come from: a vertex set or a generated vector,
// the texture transform, the projective divide, the wrapping of its set.
void DeviceGl::buildVertexStageKey(DWORD s, DWORD fvf, bool pretransformed, VertexStageKey& vs) const
{
    const DWORD* ts = state_.stageStates[s].data();
    // The low 16 bits name the vertex set; the high 16 bits name a generated vector: 1 the
    // camera-space normal, 2 the camera-space position, 3 the reflection vector.
    DWORD index = ts[D3DTSS_TEXCOORDINDEX];
    DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    // Pre-transformed vertices skip generated coordinates and texture transforms, so only the set
    // is taken over and the projected flag stays false.
    if (pretransformed) {
        // The set is held to 0 through 7, which keeps the later wrap-state lookup and the
        // attribute location in range. A set the format does not carry gets 0 components.
        vs.texCoordSet = std::uint8_t(std::min<DWORD>(index & 0xFFFF, 7));
        vs.setComponents = std::uint8_t(setComponents(fvf, vs.texCoordSet));
    } else {
        DWORD generation = index >> 16;
        if (generation >= 1 && generation <= 3) {
            vs.generation = std::uint8_t(generation);
        } else {
            vs.texCoordSet = std::uint8_t(std::min<DWORD>(index & 0xFFFF, 7));
            vs.setComponents = std::uint8_t(setComponents(fvf, vs.texCoordSet));
        }
        // The low byte is the count of coordinates the transform yields and the projected flag
        // lies above it. 0x103 means three coordinates, divided by the last. Counts of 0 and 1
        // leave the transform off, and the projected flag is then ignored too.
        DWORD count = flags & 0xFF;
        if (count >= 2 && count <= 4) {
            vs.transformCount = std::uint8_t(count);
            vs.projected = (flags & D3DTTFF_PROJECTED) != 0;
        }
    }
    // WRAPn wraps what is interpolated from vertex set n; a projected coordinate is
    // divided after interpolation, where a circle has no meaning.
    if (vs.generation == 0 && !vs.projected)
        vs.wrap = std::uint8_t(state_.renderStates[D3DRS_WRAP0 + vs.texCoordSet] & 0xF);
}

// Whether the fragment's alpha matters beyond the alpha test: a blend factor reads it, or
// the render target keeps it (X8R8G8B8 and R5G6B5 targets drop it). Programs are keyed
// on it, so the key is dirtied only when the answer changes.
void DeviceGl::updateAlphaRead()
{
    const DWORD* rs = state_.renderStates.data();
    // The BOTH factors are included because applyRasterState turns them into a source alpha pair.
    auto readsSourceAlpha = [](DWORD factor) {
        return factor == D3DBLEND_SRCALPHA || factor == D3DBLEND_INVSRCALPHA || factor == D3DBLEND_SRCALPHASAT
            || factor == D3DBLEND_BOTHSRCALPHA || factor == D3DBLEND_BOTHINVSRCALPHA;
    };
    const bool blended = rs[D3DRS_ALPHABLENDENABLE] != FALSE
        && (readsSourceAlpha(rs[D3DRS_SRCBLEND]) || readsSourceAlpha(rs[D3DRS_DESTBLEND]));
    // Without a render target nothing stores the alpha, so only blending can make it matter.
    const bool stored = renderTarget_ && !renderTarget_->format().opaque
        && (rs[D3DRS_COLORWRITEENABLE] & D3DCOLORWRITEENABLE_ALPHA) != 0;
    const bool read = blended || stored;
    if (read != alphaRead_) {
        alphaRead_ = read;
        dirty_ |= kDirtyFragmentKey;
    }
}

void DeviceGl::buildKeys(DWORD fvf, D3DPRIMITIVETYPE type)
{
    const DWORD* rs = state_.renderStates.data();
    VertexKey vk;
    FragmentKey fk;
    // The builders write only the fields that apply, so this zeroing gives every unused field one
    // fixed value. Without it, settings that have no effect would hold stray data and split one
    // program into many.
    std::memset(&vk, 0, sizeof vk);
    std::memset(&fk, 0, sizeof fk);

    const bool pretransformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    vk.pretransformed = pretransformed;
    // Pre-transformed vertices are not lit, so a normal in their format is left out of the key.
    vk.hasNormal = !pretransformed && (fvf & D3DFVF_NORMAL) != 0;
    vk.hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    vk.hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
    vk.flat = fk.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    if (!pretransformed) {
        // The number of weights is held to what the vertex format supplies: three weights asked of
        // an XYZB2 format give 2. Other blend modes, such as the one using matrix 0 alone, leave
        // it at 0.
        DWORD blend = rs[D3DRS_VERTEXBLEND];
        if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS)
            vk.blendWeights = std::uint8_t(std::min<int>(int(blend), weightCount(fvf)));
        vk.lighting = rs[D3DRS_LIGHTING] != FALSE;
    }
    // Must follow the hasDiffuse and hasSpecular lines, which the choice of material sources
    // reads.
    if (vk.lighting)
        buildLightingKey(vk);
    // Reads vk.pretransformed, so it cannot move above the line that sets it.
    buildFogKeys(vk, fk);
    fk.specularAdd = rs[D3DRS_SPECULARENABLE] != FALSE;
    // A disabled alpha test is stored as 8, the value of D3DCMP_ALWAYS, so it shares a key with a
    // test that always passes. The clamp keeps a stray function in the range 1 to 8; 0 becomes 1,
    // which is NEVER.
    fk.alphaFunc = std::uint8_t(rs[D3DRS_ALPHATESTENABLE] ? std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8) : 8);
    // The alpha test itself needs the alpha, even when updateAlphaRead found neither blending nor
    // the target using it.
    fk.alphaRead = alphaRead_ || fk.alphaFunc != D3DCMP_ALWAYS;

    const DWORD stageLimit = std::min<DWORD>(caps_.MaxTextureBlendStages, kMaxStages);
    // The first stage that returns false stops the loop, so stages beyond it are ignored even if
    // they are set up.
    for (DWORD s = 0; s < stageLimit && buildFragmentStageKey(s, fk.stages[s]); ++s) {
        ++fk.stageCount;
        // A stage without a texture still counts in the cascade but needs no coordinates, so its
        // vertex key stays zero.
        if (!state_.textures[s].get())
            continue;
        VertexStageKey& vs = vk.stages[s];
        buildVertexStageKey(s, fvf, pretransformed, vs);
        // The divide is done per fragment, so the fragment key has to know about it as well.
        fk.stages[s].projected = vs.projected;
        // A single point has nothing to interpolate between, so it asks for no wrapping. Line
        // types come before triangle types in the enumeration, which lets one comparison tell them
        // apart.
        if (vs.wrap && type >= D3DPT_LINELIST)
            vk.wrapPrimitive = type >= D3DPT_TRIANGLELIST ? kWrapTriangles : kWrapLines;
    }
    // For points, wrap bits found above are cleared again, so the key equals the one without any
    // wrapping.
    if (!vk.wrapPrimitive)
        for (VertexStageKey& stage : vk.stages)
            stage.wrap = 0;
    vk.stageCount = fk.stageCount;
    // Normals also feed generated coordinates, lit or not; the viewer's position also
    // feeds reflection vectors. Bits nothing reads stay zero.
    bool normalCoordinates = false, reflection = false;
    for (int s = 0; s < vk.stageCount; ++s) {
        normalCoordinates |= vk.stages[s].generation == 1 || vk.stages[s].generation == 3;
        reflection |= vk.stages[s].generation == 3;
    }
    vk.normalizeNormals =
        vk.hasNormal && (vk.lighting || normalCoordinates) && rs[D3DRS_NORMALIZENORMALS] != FALSE;
    vk.localViewer = ((vk.lighting && vk.hasNormal) || reflection) && rs[D3DRS_LOCALVIEWER] != FALSE;
    // The members are replaced only when both keys are complete. prepareDraw then looks up the
    // program from them and reads wrapPrimitive on the next draw.
    vertexKey_ = vk;
    fragmentKey_ = fk;
}

// ---------------------------------------------------------------------------------------
// Uniforms and GL state

// The world-view and world-view-projection products of each blend matrix. False when
// none changed.
bool DeviceGl::updateTransformUniforms()
{
    VertexUniforms& vu = vertexUniforms_;
    bool changed = false;
    const D3DMATRIX view = state_.transform(D3DTS_VIEW);
    const D3DMATRIX projection = state_.transform(D3DTS_PROJECTION);
    // A blend matrix's products are worked out again only when its world matrix, the
    // view or the projection changed since they were last uploaded. Every path puts
    // positions through world-view-projection products made here, so that blended and
    // unblended draws of one shape land on the same depths.
    const bool viewChanged = !uniformTransformsValid_ || std::memcmp(&view, &uniformView_, sizeof view) != 0;
    const bool projectionChanged
        = !uniformTransformsValid_ || std::memcmp(&projection, &uniformProjection_, sizeof projection) != 0;
    for (int i = 0; i < kMaxBlendMatrices; ++i) {
        const D3DMATRIX world = state_.transform(D3DTS_WORLDMATRIX(UINT(i)));
        // While the stored matrices are not yet valid viewChanged is true, so the comparison is
        // cut short before it reads uniformWorld_.
        const bool worldChanged = viewChanged || std::memcmp(&world, &uniformWorld_[i], sizeof world) != 0;
        if (!worldChanged && !projectionChanged)
            continue;
        BlendMatrixUniform& m = vu.matrices[i];
        // A change of projection alone skips this block: the world-view product and the normal
        // matrix do not depend on it.
        if (worldChanged) {
            uniformWorld_[i] = world;
            const D3DMATRIX worldView = multiply(world, view);
            std::memcpy(m.worldView, &worldView, sizeof m.worldView);
            normalMatrix(worldView, m.normalMatrix);
        }
        // The uniform block doubles as the store of the world-view product. Reading it back gives
        // the same bits whether it was made just now or on an earlier draw, so nothing else may
        // overwrite these matrices while uniformTransformsValid_ is set.
        D3DMATRIX worldView;
        std::memcpy(&worldView, m.worldView, sizeof worldView);
        const D3DMATRIX wvp = multiply(worldView, projection);
        std::memcpy(m.worldViewProjection, &wvp, sizeof m.worldViewProjection);
        changed = true;
    }
    uniformView_ = view;
    uniformProjection_ = projection;
    uniformTransformsValid_ = true;
    // When the dirty flag was raised but each matrix was set to the value it already had, this is
    // false and this step alone causes no upload.
    return changed;
}

void DeviceGl::updateViewportUniforms()
{
    VertexUniforms& vu = vertexUniforms_;
    vu.viewport[0] = float(state_.viewport.X);
    vu.viewport[1] = float(state_.viewport.Y);
    vu.viewport[2] = float(state_.viewport.Width);
    vu.viewport[3] = float(state_.viewport.Height);
    // Direct3D samples pixel centres at integer positions, GL at +0.5.
    vu.pixelShift[0] = 1.0f / float(state_.viewport.Width);
    // Clip space is 2 units high, so this is 63/128 of a pixel, just under the half pixel used
    // across. At a height of 480 it is about 0.00205, where an exact half would be 0.00208.
    vu.pixelShift[1] = 2.0f * (63.0f / 128.0f) / float(state_.viewport.Height); // see PIXEL_SHIFT_Y
    // Element 2 is left alone because prepareDraw sets it from the depth test state before the
    // block is sent.
    vu.pixelShift[3] = 0.0f;
}

void DeviceGl::updateFogUniforms()
{
    float start = asFloat(state_.renderStates[D3DRS_FOGSTART]);
    float end = asFloat(state_.renderStates[D3DRS_FOGEND]);
    float density = asFloat(state_.renderStates[D3DRS_FOGDENSITY]);
    // start == end: a step at the end distance.
    float scale = end != start ? 1.0f / (end - start) : 1e30f;
    // The linear fog factor is (end - distance) * scale. With start 10 and end 110 the scale is
    // 0.01, which puts the factor at 0.5 at a distance of 60.
    float fog[4] = { end, scale, density, 0.0f };
    // Fog may be evaluated per vertex or per fragment depending on the key, so both blocks get the
    // same parameters and the caller marks both as changed.
    std::memcpy(vertexUniforms_.fogParams, fog, sizeof fog);
    std::memcpy(fragmentUniforms_.fragmentFog, fog, sizeof fog);
}

void DeviceGl::updateMaterialUniforms()
{
    VertexUniforms& vu = vertexUniforms_;
    copyColour(state_.material.Diffuse, vu.materialDiffuse);
    copyColour(state_.material.Ambient, vu.materialAmbient);
    copyColour(state_.material.Specular, vu.materialSpecular);
    copyColour(state_.material.Emissive, vu.materialEmissive);
    // This fills all four elements, so the specular power must be stored after it; it takes the
    // place of the ambient alpha.
    colourToFloats(state_.renderStates[D3DRS_AMBIENT], vu.ambientPower);
    vu.ambientPower[3] = state_.material.Power;
}

// The enabled lights, in camera space. False when none is enabled.
bool DeviceGl::updateLightUniforms()
{
    const D3DMATRIX view = state_.transform(D3DTS_VIEW);
    // Counts packed slots, not light indices. With lights 0 and 5 enabled they land in slots 0 and
    // 1, matching the types in the vertex key.
    int n = 0;
    for (const auto& [index, slot] : state_.lights) {
        if (!slot.enabled)
            continue;
        if (n == kMaxLights)
            break;
        const D3DLIGHT8& light = slot.light;
        LightUniform& lu = vertexUniforms_.lights[n++];
        copyColour(light.Diffuse, lu.diffuse);
        copyColour(light.Specular, lu.specular);
        copyColour(light.Ambient, lu.ambient);
        transformPoint(light.Position, view, lu.position);
        // A directional light has no range, so it gets a value close to the largest float, which
        // no ordinary distance exceeds.
        lu.position[3] = light.Type == D3DLIGHT_DIRECTIONAL ? 3.4e38f : light.Range;
        // The direction comes back with unit length, which comparing its dot products with the
        // spot cosines depends on.
        transformDirection(light.Direction, view, lu.direction);
        lu.direction[3] = light.Falloff;
        lu.attenuation[0] = light.Attenuation0;
        lu.attenuation[1] = light.Attenuation1;
        lu.attenuation[2] = light.Attenuation2;
        lu.attenuation[3] = 0.0f;
        // Theta and Phi are full cone angles, while a direction is compared by its angle from the
        // axis, hence the halves. A Phi of 90 degrees gives cos(45) = 0.707, and the inner cone
        // has the larger cosine.
        lu.spot[0] = std::cos(light.Theta * 0.5f);
        lu.spot[1] = std::cos(light.Phi * 0.5f);
        lu.spot[2] = lu.spot[3] = 0.0f;
    }
    return n > 0;
}

void DeviceGl::updateStageUniforms()
{
    FragmentUniforms& fu = fragmentUniforms_;
    colourToFloats(state_.renderStates[D3DRS_TEXTUREFACTOR], fu.textureFactor);
    colourToFloats(state_.renderStates[D3DRS_FOGCOLOR], fu.fogColor);
    // Kept on the 0 to 255 scale, unlike the colours above: a reference of 128 is stored as 128.0.
    fu.alphaReference[0] = float(state_.renderStates[D3DRS_ALPHAREF] & 0xFF);
    for (int s = 0; s < kMaxStages; ++s) {
        const DWORD* ts = state_.stageStates[s].data();
        fu.bumpMatrix[s][0] = asFloat(ts[D3DTSS_BUMPENVMAT00]);
        fu.bumpMatrix[s][1] = asFloat(ts[D3DTSS_BUMPENVMAT01]);
        fu.bumpMatrix[s][2] = asFloat(ts[D3DTSS_BUMPENVMAT10]);
        fu.bumpMatrix[s][3] = asFloat(ts[D3DTSS_BUMPENVMAT11]);
        auto* texture = static_cast<TextureGl*>(state_.textures[s].get());
        // Direct3D 8 takes a shadow map's reference in units of the depth format.
        unsigned bits = texture && texture->format().depth ? texture->format().depthBits : 0;
        // Multiplying by this turns a reference in integer depth units into the range 0 to 1; for
        // 16 bits the factor is 1 / 65535. The sum is done in double because a float cannot hold
        // 2^32 - 1 exactly. Stages without a depth texture get 1, which changes nothing.
        fu.depthScale[s][0] = bits ? float(1.0 / (std::ldexp(1.0, int(bits)) - 1.0)) : 1.0f;
    }
}

// Brings the two uniform blocks up to the dirty states; a block in which something
// changed is sent again, as a new copy bound where it was written.
void DeviceGl::updateUniforms()
{
    bool vertexDirty = false;
    bool fragmentDirty = false;
    if (dirty_ & kDirtyTransforms)
        vertexDirty |= updateTransformUniforms();
    if (dirty_ & kDirtyTextureMatrices) {
        for (int s = 0; s < kMaxStages; ++s) {
            const D3DMATRIX matrix = state_.transform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + s));
            std::memcpy(vertexUniforms_.textureMatrix[s], &matrix, sizeof(float) * 16);
        }
        vertexDirty = true;
    }
    if (dirty_ & kDirtyViewport) {
        updateViewportUniforms();
        vertexDirty = true;
    }
    // Both flags can mean a changed fog parameter, and updateFogUniforms writes to both blocks, so
    // both have to be sent.
    if (dirty_ & (kDirtyMaterial | kDirtyFragmentUniforms)) {
        updateFogUniforms();
        vertexDirty = fragmentDirty = true;
    }
    if (dirty_ & kDirtyMaterial) {
        updateMaterialUniforms();
        vertexDirty = true;
    }
    // Light positions and directions pass through the view matrix here, yet kDirtyTransforms alone
    // does not lead here, so a change of view has to raise kDirtyLights as well. A rebuilt vertex
    // key packs the lights again to stay in step with its types.
    if (dirty_ & (kDirtyLights | kDirtyVertexKey))
        vertexDirty |= updateLightUniforms();
    // The sampler flag counts because the depth scale depends on the format of the texture bound
    // to each stage.
    if (dirty_ & (kDirtyFragmentUniforms | kDirtySamplers)) {
        updateStageUniforms();
        fragmentDirty = true;
    }
    // On the first pass, or after uniformsBound_ was cleared, the block is bound even if no value
    // changed. GL accepts only range offsets that are multiples of its uniform alignment, which is
    // why the append is given one.
    if (vertexDirty || !uniformsBound_) {
        const std::size_t at
            = vertexUniformStream_.append(&vertexUniforms_, sizeof vertexUniforms_, uniformAlignment_);
        glBindBufferRange(GL_UNIFORM_BUFFER, kVertexUniformBinding, vertexUniformStream_.name(), GLintptr(at),
            sizeof vertexUniforms_);
    }
    if (fragmentDirty || !uniformsBound_) {
        const std::size_t at
            = fragmentUniformStream_.append(&fragmentUniforms_, sizeof fragmentUniforms_, uniformAlignment_);
        glBindBufferRange(GL_UNIFORM_BUFFER, kFragmentUniformBinding, fragmentUniformStream_.name(),
            GLintptr(at), sizeof fragmentUniforms_);
    }
    uniformsBound_ = true;
}

void DeviceGl::applyRasterState()
{
    const DWORD* rs = state_.renderStates.data();
    DepthState depth;
    // Without a depth buffer both the test and the writes are turned off, whatever the states say.
    depth.test = rs[D3DRS_ZENABLE] != D3DZB_FALSE && depthStencil_ != nullptr;
    depth.write = rs[D3DRS_ZWRITEENABLE] != FALSE && depthStencil_ != nullptr;
    depth.func = compareFunction(rs[D3DRS_ZFUNC]);
    if (!depth.test && depth.write) {
        // Direct3D writes no depth without the test; GL would need the test on to write.
        depth.write = false;
    }
    cache_.setDepth(depth);

    BlendState blend;
    blend.enabled = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    blend.source = blendFactor(rs[D3DRS_SRCBLEND]);
    blend.destination = blendFactor(rs[D3DRS_DESTBLEND]);
    // A BOTH value in the source state sets the two factors as a pair and overrides the
    // destination state, so this must come after the plain translation above.
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) {
        blend.source = GL_SRC_ALPHA;
        blend.destination = GL_ONE_MINUS_SRC_ALPHA;
    } else if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) {
        blend.source = GL_ONE_MINUS_SRC_ALPHA;
        blend.destination = GL_SRC_ALPHA;
    }
    switch (rs[D3DRS_BLENDOP]) {
    case D3DBLENDOP_SUBTRACT: blend.equation = GL_FUNC_SUBTRACT; break;
    case D3DBLENDOP_REVSUBTRACT: blend.equation = GL_FUNC_REVERSE_SUBTRACT; break;
    case D3DBLENDOP_MIN: blend.equation = GL_MIN; break;
    case D3DBLENDOP_MAX: blend.equation = GL_MAX; break;
    default: blend.equation = GL_FUNC_ADD; break;
    }
    // With blending off the factors have no effect, so they are set to one fixed combination and
    // differences in unused states do not look like a change of blend state.
    if (!blend.enabled) {
        blend.source = GL_ONE;
        blend.destination = GL_ZERO;
        blend.equation = GL_FUNC_ADD;
    }
    cache_.setBlend(blend);

    // With the upper-left origin GL sees Direct3D's clockwise triangles as clockwise.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE: cache_.setCull(GL_NONE); break;
    // Culling clockwise triangles by GL_FRONT holds only while clockwise is GL's front face. The
    // default branch covers D3DCULL_CCW and drops the counter-clockwise ones.
    case D3DCULL_CW: cache_.setCull(GL_FRONT); break;
    default: cache_.setCull(GL_BACK); break;
    }
    // The four low bits are red, green, blue and alpha, from 1 up to 8.
    cache_.setColourMask(std::uint8_t(rs[D3DRS_COLORWRITEENABLE] & 0xF));
    cache_.setPolygonMode(rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                          : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                    : GL_FILL);
    // A larger Direct3D bias brings a surface nearer, while a positive GL offset pushes it away,
    // hence the minus sign. A bias of 4 becomes -4 units with no slope term.
    cache_.setDepthBias(0.0f, -float(rs[D3DRS_ZBIAS]));

    StencilState stencil;
    bool hasStencil = depthStencil_ && depthStencil_->format().stencil;
    // A target without stencil bits turns the test off even if the state asks for it; the other
    // fields then keep their defaults.
    stencil.enabled = rs[D3DRS_STENCILENABLE] != FALSE && hasStencil;
    if (stencil.enabled) {
        stencil.func = compareFunction(rs[D3DRS_STENCILFUNC]);
        stencil.fail = stencilOperation(rs[D3DRS_STENCILFAIL]);
        stencil.depthFail = stencilOperation(rs[D3DRS_STENCILZFAIL]);
        stencil.pass = stencilOperation(rs[D3DRS_STENCILPASS]);
        stencil.reference = GLint(rs[D3DRS_STENCILREF]);
        stencil.mask = rs[D3DRS_STENCILMASK];
        stencil.writeMask = rs[D3DRS_STENCILWRITEMASK];
    }
    cache_.setStencil(stencil);
}

void DeviceGl::applySamplers()
{
    for (DWORD s = 0; s < D3DMAXTEXTURESTAGES; ++s) {
        auto* texture = static_cast<TextureGl*>(state_.textures[s].get());
        // An empty stage binds texture 0, so a texture from an earlier draw does not stay bound
        // there.
        cache_.bindTexture(int(s), texture ? texture->glTexture() : 0);
        if (!texture)
            continue;
        const DWORD* ts = state_.stageStates[s].data();
        // MAXMIPLEVEL and the texture's LOD both name the most detailed level allowed; the
        // LOD is the texture's base level already, so the sampler adds what goes beyond it.
        const DWORD lod = texture->GetLOD();
        const DWORD maxMipLevel = ts[D3DTSS_MAXMIPLEVEL];
        // The fields are filled by position, so their order must follow the declaration of
        // SamplerKey. With MAXMIPLEVEL 3 and LOD 1 the sampler starts 2 levels further down; with
        // 1 and 3 the result is 0, as the unsigned subtraction would wrap. Every value used for
        // the sampler below must be in this key, or a change to it would go unnoticed.
        SamplerKey key{ts[D3DTSS_ADDRESSU],
                       ts[D3DTSS_ADDRESSV],
                       ts[D3DTSS_MAGFILTER],
                       ts[D3DTSS_MINFILTER],
                       ts[D3DTSS_MIPFILTER],
                       ts[D3DTSS_MAXANISOTROPY],
                       ts[D3DTSS_BORDERCOLOR],
                       ts[D3DTSS_MIPMAPLODBIAS],
                       maxMipLevel > lod ? maxMipLevel - lod : 0,
                       texture->format().depth,
                       texture->GetLevelCount() > 1};
        // Bound before the comparison, because the sampler must be in place even when its
        // parameters are already right.
        cache_.bindSampler(int(s), samplers_[s]);
        if (key == samplerKeys_[s])
            continue;
        samplerKeys_[s] = key;
        GLuint sampler = samplers_[s];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(addressMode(key.addressU)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(addressMode(key.addressV)));
        float border[4];
        colourToFloats(key.border, border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        // Anisotropic and the cubic filters have higher values than LINEAR and are all treated as
        // linear here.
        bool magLinear = key.mag >= D3DTEXF_LINEAR;
        bool minLinear = key.min >= D3DTEXF_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLenum minFilter;
        // A texture with a single level takes a filter without mipmaps whatever the mip state
        // says, as does D3DTEXF_NONE.
        if (key.mip == D3DTEXF_NONE || !key.mipmapped)
            minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        else if (key.mip == D3DTEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        bool anisotropic = key.mag == D3DTEXF_ANISOTROPIC || key.min == D3DTEXF_ANISOTROPIC;
        // An anisotropy of 1 means none. The requested value is held between 1 and what the device
        // caps report, so a state of 0 cannot reach GL.
        float anisotropy = anisotropic ? float(std::clamp<DWORD>(key.anisotropy, 1, caps_.MaxAnisotropy)) : 1.0f;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, asFloat(key.lodBias));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(key.minimumLevel));
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, key.compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
        // Used only with the compare mode on: the result is 1 where the reference is less than or
        // equal to the stored depth.
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
}

void DeviceGl::setVertexFormat(DWORD fvf, GLuint buffer, std::size_t offset, UINT stride)
{
    // Setting the attributes again is skipped when format, buffer, offset and stride all match the
    // last call. With the cache disabled the remembered layout is not relied on, and everything is
    // set again.
    if (cache_.enabled() && fvf == layoutFvf_ && buffer == layoutBuffer_ && offset == layoutOffset_ &&
        stride == layoutStride_)
        return;
    layoutFvf_ = fvf;
    layoutBuffer_ = buffer;
    layoutOffset_ = offset;
    layoutStride_ = stride;
    // glVertexAttribPointer records the buffer bound at the time of the call, so the bind has to
    // come before the first attribute.
    cache_.bindArrayBuffer(buffer);
    // Locations are fixed: 0 position, 1 blend weights, 2 normal, 3 diffuse, 4 specular and 5 to
    // 12 the eight texture sets, 13 in all.
    bool used[13] = {};
    auto attribute = [&](GLuint location, GLint size, GLenum type, bool normalised, std::size_t at) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, size, type, normalised ? GL_TRUE : GL_FALSE, GLsizei(stride),
                              reinterpret_cast<const void*>(offset + at));
        used[location] = true;
    };
    std::size_t at = 0;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) {
        attribute(0, 4, GL_FLOAT, false, at);
        at += 16;
    } else {
        attribute(0, 3, GL_FLOAT, false, at);
        at += 12;
        int weights = weightCount(fvf);
        if (weights > 0) {
            // An attribute holds at most four floats, so a fifth weight is not passed on, but the
            // offset below still steps over it to reach the next field.
            attribute(1, std::min(weights, 4), GL_FLOAT, false, at);
            at += std::size_t(weights) * 4;
        }
    }
    if (fvf & D3DFVF_NORMAL) {
        attribute(2, 3, GL_FLOAT, false, at);
        at += 12;
    }
    // The point size is not given to the program, yet its four bytes must be skipped or each later
    // field would be read from the wrong place.
    if (fvf & D3DFVF_PSIZE)
        at += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        // A D3DCOLOR lies in memory as blue, green, red, alpha on a little-endian machine. GL_BGRA
        // swaps it into place and requires normalised unsigned bytes.
        attribute(3, GL_BGRA, GL_UNSIGNED_BYTE, true, at);
        at += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        attribute(4, GL_BGRA, GL_UNSIGNED_BYTE, true, at);
        at += 4;
    }
    DWORD sets = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (DWORD i = 0; i < sets; ++i) {
        int components = setComponents(fvf, i);
        attribute(5 + i, components, GL_FLOAT, false, at);
        at += std::size_t(components) * 4;
    }
    // Arrays an earlier format enabled would otherwise still be fetched, with a pointer and stride
    // that belong to another layout.
    for (GLuint location = 0; location < 13; ++location)
        if (!used[location])
            glDisableVertexAttribArray(location);
}

bool DeviceGl::prepareDraw(DWORD fvf, D3DPRIMITIVETYPE type)
{
    // The context comes first because the steps after it issue GL commands.
    context_->makeCurrent();
    bindRenderTargets();
    if (dirty_ & kDirtyViewport) {
        cache_.setViewport(GLint(state_.viewport.X), GLint(state_.viewport.Y), GLsizei(state_.viewport.Width),
            GLsizei(state_.viewport.Height));
        cache_.setDepthRange(state_.viewport.MinZ, state_.viewport.MaxZ);
    }
    // Points, lines and triangles share programs unless coordinates are wrapped.
    const bool primitiveMatters = vertexKey_.wrapPrimitive != kWrapNone || wrapRequested_;
    // The keys depend on the vertex format as well as on the dirty flags. The primitive type
    // counts only with wrapping: going from a wrapped triangle list to lines rebuilds them, while
    // without wrapping the same program is kept.
    if ((dirty_ & (kDirtyVertexKey | kDirtyFragmentKey)) || fvf != keyFvf_ || (primitiveMatters && type != keyPrimitive_)) {
        buildKeys(fvf, type);
        keyFvf_ = fvf;
        keyPrimitive_ = type;
        program_ = programs_.program(vertexKey_, fragmentKey_);
    }
    cache_.useProgram(program_);
    if (dirty_ & kDirtyViewport) {
        // Pre-transformed z stays as given with the depth test on, else it is flattened.
        bool depthTest = state_.renderStates[D3DRS_ZENABLE] != D3DZB_FALSE && depthStencil_;
        // Has to be written before updateUniforms, which sends the block when the viewport is
        // dirty. Since the value follows the depth test, a change of D3DRS_ZENABLE or of the depth
        // buffer must also raise kDirtyViewport.
        vertexUniforms_.pixelShift[2] = depthTest ? 1.0f : 0.0f;
    }
    updateUniforms();
    if (dirty_ & kDirtyRasterState)
        applyRasterState();
    if (dirty_ & kDirtySamplers)
        applySamplers();
    // The other flags have been dealt with by now and are cleared. The framebuffer flag is kept as
    // it stands, since clearing it is not this method's job.
    dirty_ &= kDirtyFramebuffer;
    return true;
}

// Gathers what the callrules checks need to know about the bound buffers. A missing buffer is
// reported with length 0, and without an index buffer the index size is given as 2 bytes.
callrules::DrawInput DeviceGl::drawInput() const
{
    auto* vertices = static_cast<VertexBufferGl*>(state_.stream0.buffer.get());
    auto* indices = static_cast<IndexBufferGl*>(state_.indices.buffer.get());
    return callrules::DrawInput { stateBlocks_.isRecording(), vertices != nullptr,
        vertices ? vertices->length() : 0, state_.stream0.stride, indices != nullptr,
        indices ? indices->length() : 0, indices && indices->indexFormat() == D3DFMT_INDEX32 ? 4u : 2u,
        state_.indices.baseVertexIndex };
}

// Runs the normal draw path once so that the program and driver state for this format and type
// exist before they are needed. Returns false without drawing for a rejected format, an unknown
// primitive type, a state block being recorded or a lost device.
bool DeviceGl::warmUp(DWORD fvf, D3DPRIMITIVETYPE type)
{
    if (FAILED(callrules::setVertexShader(fvf)) || callrules::verticesOf(type, 1) == 0
        || stateBlocks_.isRecording() || lostNow())
        return false;
    prepareDraw(fvf, type);
    // One primitive whose vertices all sit at one point: it covers no pixel, yet the driver
    // builds for it what it builds on the first real draw with this state. Points and
    // lines would still touch a pixel, so they are drawn through an empty scissor box.
    const UINT count = callrules::verticesOf(type, 1);
    const std::vector<std::uint8_t> zeros(vertexStride(fvf) * count, 0);
    const std::size_t stride = vertexStride(fvf);
    // The stride serves as the alignment, so the offset is a whole number of vertices and the draw
    // can start at offset / stride. With 36-byte vertices an offset of 7200 means vertex 200.
    const std::size_t offset = streamVertices_.append(zeros.data(), zeros.size(), stride);
    setVertexFormat(fvf, streamVertices_.name(), 0, UINT(stride));
    const bool triangles = type >= D3DPT_TRIANGLELIST;
    if (!triangles)
        cache_.setScissor(true, 0, 0, 0, 0);
    glDrawArrays(primitiveMode(type), GLint(offset / stride), GLsizei(count));
    // The empty scissor box must be switched off again, or the draws that follow would produce
    // nothing.
    if (!triangles)
        cache_.setScissor(false);
    return true;
}

// ---------------------------------------------------------------------------------------
// Draw calls

HRESULT DeviceGl::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    // The rules are checked first, so a bad call fails even with a count of zero or a lost device.
    // After that those two cases return success without touching GL or the dirty flags.
    if (FAILED(callrules::drawPrimitive(drawInput(), PrimitiveType, StartVertex, PrimitiveCount)))
        return D3DERR_INVALIDCALL;
    if (PrimitiveCount == 0 || lostNow())
        return D3D_OK;
    auto* buffer = static_cast<VertexBufferGl*>(state_.stream0.buffer.get());
    UINT count = callrules::verticesOf(PrimitiveType, PrimitiveCount);
    // prepareDraw selects the program and uniforms; setVertexFormat then points the attributes at
    // the bound buffer. Both take the format from state_.vertexShader and must see the same value.
    prepareDraw(state_.vertexShader, PrimitiveType);
    setVertexFormat(state_.vertexShader, buffer->glBuffer(), 0, state_.stream0.stride);
    glDrawArrays(primitiveMode(PrimitiveType), GLint(StartVertex), GLsizei(count));
    return D3D_OK;
}

// MinIndex and NumVertices go only to the validity check; the GL call does not need the range.
HRESULT DeviceGl::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                       UINT StartIndex, UINT PrimitiveCount)
{
    if (FAILED(callrules::drawIndexedPrimitive(drawInput(), PrimitiveType, MinIndex, NumVertices, StartIndex,
                                               PrimitiveCount)))
        return D3DERR_INVALIDCALL;
    if (PrimitiveCount == 0 || lostNow())
        return D3D_OK;
    auto* vertices = static_cast<VertexBufferGl*>(state_.stream0.buffer.get());
    auto* indices = static_cast<IndexBufferGl*>(state_.indices.buffer.get());
    UINT count = callrules::verticesOf(PrimitiveType, PrimitiveCount);
    std::size_t indexSize = indices->indexFormat() == D3DFMT_INDEX32 ? 4 : 2;
    prepareDraw(state_.vertexShader, PrimitiveType);
    setVertexFormat(state_.vertexShader, vertices->glBuffer(), 0, state_.stream0.stride);
    cache_.bindElementBuffer(indices->glBuffer());
    // GL takes the start as a byte offset into the element buffer: StartIndex 100 with 16-bit
    // indices is 200. It adds the base vertex to each index after fetching it, so the vertex
    // layout can stay at offset 0.
    glDrawElementsBaseVertex(primitiveMode(PrimitiveType), GLsizei(count),
        indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(std::size_t(StartIndex) * indexSize),
        GLint(state_.indices.baseVertexIndex));
    return D3D_OK;
}

HRESULT DeviceGl::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                  const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    if (FAILED(callrules::drawPrimitiveUP(
            stateBlocks_.isRecording(), PrimitiveType, pVertexStreamZeroData, VertexStreamZeroStride)))
        return D3DERR_INVALIDCALL;
    if (PrimitiveCount == 0 || lostNow())
        return D3D_OK;
    UINT count = callrules::verticesOf(PrimitiveType, PrimitiveCount);
    prepareDraw(state_.vertexShader, PrimitiveType);
    // The vertices start at a whole vertex index, so the layout stays as it was.
    const std::size_t offset = streamVertices_.append(pVertexStreamZeroData,
                                                      std::size_t(count) * VertexStreamZeroStride, VertexStreamZeroStride);
    setVertexFormat(state_.vertexShader, streamVertices_.name(), 0, VertexStreamZeroStride);
    // Dividing by the stride gives a whole vertex because the append was aligned to it.
    glDrawArrays(primitiveMode(PrimitiveType), GLint(offset / VertexStreamZeroStride), GLsizei(count));
    // Direct3D 8 forgets the stream source after a UP draw.
    state_.stream0.buffer.reset();
    state_.stream0.stride = 0;
    return D3D_OK;
}

HRESULT DeviceGl::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertexIndices,
                                         UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                         const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    if (FAILED(callrules::drawIndexedPrimitiveUP(stateBlocks_.isRecording(), PrimitiveType, pIndexData,
            IndexDataFormat, pVertexStreamZeroData, VertexStreamZeroStride)))
        return D3DERR_INVALIDCALL;
    if (PrimitiveCount == 0 || lostNow())
        return D3D_OK;
    UINT count = callrules::verticesOf(PrimitiveType, PrimitiveCount);
    std::size_t indexSize = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    prepareDraw(state_.vertexShader, PrimitiveType);
    // Only the vertices from MinVertexIndex on are sent; the base vertex shifts the indices.
    const auto* first = static_cast<const std::uint8_t*>(pVertexStreamZeroData) +
                        std::size_t(MinVertexIndex) * VertexStreamZeroStride;
    const std::size_t vertexOffset = streamVertices_.append(
        first, std::size_t(NumVertexIndices) * VertexStreamZeroStride, VertexStreamZeroStride);
    // Indices are copied unchanged and aligned to their own size, so indexOffset can serve
    // directly as the byte offset of the draw.
    const std::size_t indexOffset = streamIndices_.append(pIndexData, std::size_t(count) * indexSize, indexSize);
    setVertexFormat(state_.vertexShader, streamVertices_.name(), 0, VertexStreamZeroStride);
    cache_.bindElementBuffer(streamIndices_.name());
    // The base vertex undoes the skipped start of the array. With MinVertexIndex 100 and the data
    // placed at vertex 40 the base is -60, so index 100 reads vertex 40. The subtraction is done
    // in signed integers because the result can be negative.
    glDrawElementsBaseVertex(primitiveMode(PrimitiveType), GLsizei(count),
                             indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(indexOffset),
                             GLint(vertexOffset / VertexStreamZeroStride) - GLint(MinVertexIndex));
    // An indexed UP draw clears the index buffer and base vertex as well as the stream source, so
    // the application must set them again before its next draw from buffers.
    state_.stream0.buffer.reset();
    state_.stream0.stride = 0;
    state_.indices.buffer.reset();
    state_.indices.baseVertexIndex = 0;
    return D3D_OK;
}

} // namespace gl
