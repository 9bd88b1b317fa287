// Vertex-format sizes and the bounding sphere of a vertex array.
#include "gfx/d3dx8.h"

#include <cmath>
#include <cstring>

// Derives the byte size of a vertex from its FVF code and uses it as the stride for walking a
// vertex array. The sphere takes two passes: the first averages the positions into the centre, the
// second finds the largest distance from it. Such a sphere is not in general the smallest: x
// positions 0, 0 and 3 give centre 1 and radius 2.
UINT D3DXGetFVFVertexSize(DWORD FVF)
{
    UINT size = 0;
    switch (FVF & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: break;
    }
    if (FVF & D3DFVF_NORMAL) size += 12;
    if (FVF & D3DFVF_PSIZE) size += 4;
    if (FVF & D3DFVF_DIFFUSE) size += 4;
    if (FVF & D3DFVF_SPECULAR) size += 4;
    // Each set has a two-bit size code from bit 16 up, so eight sets use up the DWORD and the loop
    // stops there. Code 0 means two floats: position, normal and one such set make 12 + 12 + 8 =
    // 32 bytes.
    const DWORD sets = (FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD set = 0; set < sets && set < 8; ++set) {
        switch ((FVF >> (set * 2 + 16)) & 3) {
        case D3DFVF_TEXTUREFORMAT1: size += 4; break;
        case D3DFVF_TEXTUREFORMAT2: size += 8; break;
        case D3DFVF_TEXTUREFORMAT3: size += 12; break;
        case D3DFVF_TEXTUREFORMAT4: size += 16; break;
        }
    }
    return size;
}

HRESULT D3DXComputeBoundingSphere(const void* pPointsFVF, DWORD NumVertices, DWORD FVF, D3DXVECTOR3* pCenter,
                                  float* pRadius)
{
    if (!pCenter || !pRadius || (NumVertices > 0 && !pPointsFVF)) return D3DERR_INVALIDCALL;
    const UINT stride = D3DXGetFVFVertexSize(FVF);
    // The position helper reads 12 bytes, so a smaller vertex cannot hold one.
    if (stride < 12) return D3DERR_INVALIDCALL;

    const auto* bytes = static_cast<const unsigned char*>(pPointsFVF);
    auto position = [&](DWORD i) {
        float p[3];
        std::memcpy(p, bytes + std::size_t(i) * stride, sizeof p);
        return D3DXVECTOR3(p[0], p[1], p[2]);
    };

    // Accumulated in double so that large vertex counts keep their precision.
    double sx = 0, sy = 0, sz = 0;
    for (DWORD i = 0; i < NumVertices; ++i) {
        const D3DXVECTOR3 p = position(i);
        sx += p.x;
        sy += p.y;
        sz += p.z;
    }
    // Without vertices the division is skipped, and centre and radius are both zero.
    D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    if (NumVertices > 0) centre = D3DXVECTOR3(float(sx / NumVertices), float(sy / NumVertices), float(sz / NumVertices));

    float radiusSq = 0.0f;
    for (DWORD i = 0; i < NumVertices; ++i) {
        const D3DXVECTOR3 d = position(i) - centre;
        const float lengthSq = D3DXVec3LengthSq(&d);
        if (lengthSq > radiusSq) radiusSq = lengthSq;
    }
    *pCenter = centre;
    *pRadius = std::sqrt(radiusSq);
    return D3D_OK;
}
