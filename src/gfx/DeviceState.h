// The fixed-function state of a Direct3D 8 device as plain data, with the platform's
// initial values, and the record of a state block (the states set while recording).
// Device implementations keep their current state in a DeviceState and their state
// blocks as StateBlockRecords.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/d3d8.h"

#include <array>
#include <map>
#include <optional>
#include <utility>

struct LightSlot {
    D3DLIGHT8 light;
    bool enabled = false;
};

struct StreamBinding {
    ComPtr<IDirect3DVertexBuffer8> buffer;
    UINT stride = 0;
};

struct IndexBinding {
    ComPtr<IDirect3DIndexBuffer8> buffer;
    UINT baseVertexIndex = 0;
};

struct DeviceState {
    std::array<DWORD, D3DRS_MAX> renderStates{};
    std::array<std::array<DWORD, D3DTSS_MAX>, D3DMAXTEXTURESTAGES> stageStates{};
    // Transforms not present are the identity.
    std::map<DWORD, D3DMATRIX> transforms;
    D3DVIEWPORT8 viewport{};
    D3DMATERIAL8 material{};
    std::map<DWORD, LightSlot> lights;
    std::array<ComPtr<IDirect3DBaseTexture8>, D3DMAXTEXTURESTAGES> textures;
    DWORD vertexShader = 0;
    StreamBinding stream0;
    IndexBinding indices;

    D3DMATRIX transform(D3DTRANSFORMSTATETYPE state) const;
};

// The initial state of a device (also restored by Reset). ZENABLE is on exactly when the
// device has an automatic depth buffer; SOFTWAREVERTEXPROCESSING when it was created for
// software vertex processing.
void setDefaultDeviceState(DeviceState& state, bool autoDepthStencil, bool softwareVertexProcessing);

// The light Direct3D creates when LightEnable names an index that was never set: a white
// directional light shining along +z.
D3DLIGHT8 defaultLight();

D3DMATRIX identityMatrix();

// Render states and texture-stage states whose DWORD holds the bits of a float.
bool isFloatRenderState(D3DRENDERSTATETYPE state);
bool isFloatTextureStageState(D3DTEXTURESTAGESTATETYPE type);

// What a state block holds: exactly the states set while it was recorded, with their
// values. Applying it sets those states and no others.
struct StateBlockRecord {
    std::map<D3DRENDERSTATETYPE, DWORD> renderStates;
    std::map<std::pair<DWORD, D3DTEXTURESTAGESTATETYPE>, DWORD> stageStates;
    std::map<D3DTRANSFORMSTATETYPE, D3DMATRIX> transforms;
    std::map<DWORD, ComPtr<IDirect3DBaseTexture8>> textures;
    std::optional<D3DVIEWPORT8> viewport;
    std::optional<D3DMATERIAL8> material;
    std::map<DWORD, D3DLIGHT8> lights;
    std::map<DWORD, BOOL> lightEnables;
    std::optional<DWORD> vertexShader;
    std::optional<StreamBinding> stream0;
    std::optional<IndexBinding> indices;

    // Replaces every recorded value with the device's current one (CaptureStateBlock).
    void capture(const DeviceState& state);
    // Writes the recorded states into the device's state (ApplyStateBlock); enabling a
    // light never set creates the default light, as LightEnable does.
    void applyTo(DeviceState& state) const;
    // The same without the bindings (textures, stream source and indices).
    void applyStatesTo(DeviceState& state) const;
};
