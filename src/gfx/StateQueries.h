// The Get calls of the Direct3D 8 state, answered alike by both devices from their
// DeviceState: each returns D3D_OK or the error the call must return.
#pragma once

#include "gfx/DeviceState.h"
#include "gfx/d3d8.h"

namespace statequeries {

HRESULT getTransform(const DeviceState& state, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix);
HRESULT getViewport(const DeviceState& state, D3DVIEWPORT8* viewport);
HRESULT getMaterial(const DeviceState& state, D3DMATERIAL8* material);
// A light never set (nor enabled) is refused.
HRESULT getLight(const DeviceState& state, DWORD index, D3DLIGHT8* light);
HRESULT getLightEnable(const DeviceState& state, DWORD index, BOOL* enabled);
HRESULT getRenderState(const DeviceState& state, D3DRENDERSTATETYPE type, DWORD* value);
HRESULT getTextureStageState(
    const DeviceState& state, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
HRESULT getVertexShader(const DeviceState& state, DWORD* handle);

} // namespace statequeries
