// The Get calls of the Direct3D 8 state.
#include "gfx/StateQueries.h"

#include "gfx/CallRules.h"

namespace statequeries {

// These queries copy one value out of the DeviceState they are given, only after their checks
// pass, and leave that state unchanged. Here the checks are delegated to callrules::getTransform,
// and any failure it reports becomes D3DERR_INVALIDCALL.
HRESULT getTransform(const DeviceState& state, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix)
{
    if (FAILED(callrules::getTransform(type, matrix)))
        return D3DERR_INVALIDCALL;
    *matrix = state.transform(type);
    return D3D_OK;
}

HRESULT getViewport(const DeviceState& state, D3DVIEWPORT8* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = state.viewport;
    return D3D_OK;
}

HRESULT getMaterial(const DeviceState& state, D3DMATERIAL8* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = state.material;
    return D3D_OK;
}

HRESULT getLight(const DeviceState& state, DWORD index, D3DLIGHT8* light)
{
    const auto found = state.lights.find(index);
    // The lookup uses find, so asking about an unknown index adds no light.
    if (!light || found == state.lights.end())
        return D3DERR_INVALIDCALL;
    *light = found->second.light;
    return D3D_OK;
}

HRESULT getLightEnable(const DeviceState& state, DWORD index, BOOL* enabled)
{
    const auto found = state.lights.find(index);
    // A light that has an entry but is off succeeds with FALSE; only a missing entry or a null
    // pointer fails.
    if (!enabled || found == state.lights.end())
        return D3DERR_INVALIDCALL;
    *enabled = found->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT getRenderState(const DeviceState& state, D3DRENDERSTATETYPE type, DWORD* value)
{
    // The cast to DWORD turns a negative type into a large number, so one upper bound keeps the
    // array index in range.
    if (!value || DWORD(type) >= D3DRS_MAX)
        return D3DERR_INVALIDCALL;
    *value = state.renderStates[type];
    return D3D_OK;
}

HRESULT getTextureStageState(
    const DeviceState& state, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    // Stage and type are both array indices, so each needs its own bound before the read.
    if (!value || stage >= D3DMAXTEXTURESTAGES || DWORD(type) >= D3DTSS_MAX)
        return D3DERR_INVALIDCALL;
    *value = state.stageStates[stage][type];
    return D3D_OK;
}

HRESULT getVertexShader(const DeviceState& state, DWORD* handle)
{
    if (!handle)
        return D3DERR_INVALIDCALL;
    *handle = state.vertexShader;
    return D3D_OK;
}

} // namespace statequeries
