// The recording device and the OpenGL device tell the same truth: the same calls are
// accepted and refused by both, their caps are the same card, and Direct3D's format
// questions get the same answers. Each case also states which answer is right.
#include "GlTestDevice.h"

#include "gfx/recording/RecordingDirect3D.h"

#include <functional>
#include <string>
#include <utility>

namespace {

// Runs the same calls on two Direct3D 8 devices, one drawing through OpenGL and one recording, and
// requires the same verdict from both. The first test walks a table of named cases; small builder
// functions turn arguments into a `Call`, which is handed a device, makes what it needs there and
// returns the one result to be judged. Each case also states the right answer, so devices that are
// wrong together still fail. The cases share the fixture's two devices in table order, so the next
// case sees what one leaves behind. The other tests compare caps, device creation, state blocks
// and Reset.
struct VertexXyz {
    float x, y, z;
};

// What one device call needs beyond the device: resources made on that same device.
using Call = std::function<HRESULT(IDirect3DDevice8*)>;

// One row of the table: a name for the failure trace, the verdict Direct3D calls for, and the call
// to make. The call runs once on each device, so it has to build its resources anew from the
// device it is given.
struct ParityCase {
    const char* name;
    bool accepted;
    Call call;
};

const VertexXyz kTriangle[3] = { { 0, 0, 0.5f }, { 1, 0, 0.5f }, { 0, 1, 0.5f } };
// Three 16-bit indices take 6 bytes, which is also the default size of the index buffer in
// drawFromBuffer.
const WORD kIndices[3] = { 0, 1, 2 };

D3DMATRIX identity()
{
    return identityMatrix();
}

// The other fields stay zero. The range is left to the caller because it decides the verdict for a
// point light: 10 and 0 are accepted, -1 and NaN refused.
D3DLIGHT8 pointLight(float range)
{
    D3DLIGHT8 light {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = { 1, 1, 1, 1 };
    light.Range = range;
    light.Attenuation0 = 1;
    return light;
}

// Takes a plain number so that the cases can ask for values without an enumerator. World matrix n
// is state 256 + n, so 511 is the last one, 255, and 512 is past the end; 24 comes just after
// D3DTS_TEXTURE7, which is 23.
Call setTransform(DWORD state)
{
    // Captured by value, since the call runs after this function has returned.
    return [state](IDirect3DDevice8* d) {
        const D3DMATRIX m = identity();
        return d->SetTransform(D3DTRANSFORMSTATETYPE(state), &m);
    };
}

Call getTransform(DWORD state)
{
    return [state](IDirect3DDevice8* d) {
        D3DMATRIX m;
        return d->GetTransform(D3DTRANSFORMSTATETYPE(state), &m);
    };
}

Call setLight(D3DLIGHT8 light)
{
    // Light 7 can stay set on the device afterwards; the case that expects a light never set asks
    // for another one, 99.
    return [light](IDirect3DDevice8* d) { return d->SetLight(7, &light); };
}

Call createTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    return [=](IDirect3DDevice8* d) {
        // The texture is released when the call returns. A default-pool texture still alive at the
        // end of the table would make the final Reset fail.
        ComPtr<IDirect3DTexture8> texture;
        return d->CreateTexture(width, height, levels, usage, format, pool, texture.addressOf());
    };
}

Call setViewport(D3DVIEWPORT8 viewport)
{
    return [viewport](IDirect3DDevice8* d) {
        // The old viewport is read first and put back whatever the outcome, so later cases keep
        // it; the verdict is taken before that. In the wrapping case 0xFFFFFFF0 + 32 is 16 in 32
        // bits, which would pass for inside a 64-pixel target; in the case past the target, 32 +
        // 33 = 65 is one pixel too far.
        D3DVIEWPORT8 previous;
        d->GetViewport(&previous);
        const HRESULT hr = d->SetViewport(&viewport);
        d->SetViewport(&previous);
        return hr;
    };
}

Call drawUp(DWORD primitive)
{
    return [primitive](IDirect3DDevice8* d) {
        // Setting the vertex format first keeps the verdict from depending on what an earlier case
        // left; only the primitive type varies.
        d->SetVertexShader(D3DFVF_XYZ);
        return d->DrawPrimitiveUP(D3DPRIMITIVETYPE(primitive), 1, kTriangle, sizeof kTriangle[0]);
    };
}

// A vertex buffer of `vertices` triangle vertices bound as stream 0, and the draw.
Call drawFromBuffer(UINT vertices, UINT startVertex, bool indexed, UINT indexBytes = sizeof kIndices)
{
    // Sizes decide the verdict. Three vertices are 36 bytes and just enough for one triangle from
    // vertex 0; starting at 1 would need a fourth. One indexed triangle needs three 16-bit
    // indices, so an index buffer of 4 bytes, holding two, falls short.
    return [=](IDirect3DDevice8* d) {
        ComPtr<IDirect3DVertexBuffer8> buffer;
        if (FAILED(d->CreateVertexBuffer(
                vertices * sizeof(VertexXyz), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, buffer.addressOf())))
            return E_FAIL;
        ComPtr<IDirect3DIndexBuffer8> indices;
        if (FAILED(d->CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.addressOf())))
            return E_FAIL;
        d->SetVertexShader(D3DFVF_XYZ);
        d->SetStreamSource(0, buffer.get(), sizeof(VertexXyz));
        d->SetIndices(indices.get(), 0);
        const HRESULT hr = indexed ? d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertices, 0, 1)
                                   : d->DrawPrimitive(D3DPT_TRIANGLELIST, startVertex, 1);
        // Unbound before the buffers go out of scope, so no later case draws from this stream.
        d->SetStreamSource(0, nullptr, 0);
        d->SetIndices(nullptr, 0);
        return hr;
    };
}

Call lockTexture(DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT level, const RECT* rect = nullptr)
{
    return [=](IDirect3DDevice8* d) {
        ComPtr<IDirect3DTexture8> texture;
        // Two levels are tried first, so that level 1 exists and level 2 is the first past the
        // end. Where a kind of texture is refused with two, one level will do, because the cases
        // with a usage or the default pool lock level 0.
        if (FAILED(d->CreateTexture(16, 16, 2, usage, format, pool, texture.addressOf()))
            && FAILED(d->CreateTexture(16, 16, 1, usage, format, pool, texture.addressOf())))
            return E_FAIL;
        D3DLOCKED_RECT locked;
        const HRESULT hr = texture->LockRect(level, &locked, rect, 0);
        if (SUCCEEDED(hr))
            texture->UnlockRect(level);
        return hr;
    };
}

Call clear(DWORD count, DWORD flags)
{
    // The rectangle pointer is null in every case, so a count above 0 asks for rectangles that are
    // not there.
    return [=](IDirect3DDevice8* d) { return d->Clear(count, nullptr, flags, 0, 1.0f, 0); };
}

// DXT1 stores blocks of 4 x 4 texels, so a left edge of 2 cuts through one. The other edges, 0, 8
// and 4, are multiples of 4 and the rectangle fits the 16 x 16 level, which leaves the alignment
// as the one cause of refusal.
const RECT kMisalignedRect { 2, 0, 8, 4 };

// Builds the table afresh at each call. Order matters: cases run on the same two devices, so the
// Resets stay at the end, where they cannot wipe states that other cases rely on, and a case that
// opens a state block or binds a resource has to undo it.
std::vector<ParityCase> parityCases()
{
    // Starts from a light whose range is refused for a point light, to show that the range is not
    // checked once the type is directional.
    D3DLIGHT8 directional = pointLight(-1.0f);
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Direction = { 0, 0, 1 };
    D3DLIGHT8 badType = pointLight(1.0f);
    // Direct3D 8 has light types 1 to 3, so 4 is the first one past them.
    badType.Type = D3DLIGHTTYPE(4);
    return {
        // Transforms.
        { "SetTransform 0", false, setTransform(0) },
        { "SetTransform VIEW", true, setTransform(D3DTS_VIEW) },
        { "SetTransform PROJECTION", true, setTransform(D3DTS_PROJECTION) },
        { "SetTransform 4", false, setTransform(4) },
        { "SetTransform TEXTURE7", true, setTransform(D3DTS_TEXTURE7) },
        { "SetTransform 24", false, setTransform(24) },
        { "SetTransform WORLD", true, setTransform(D3DTS_WORLD) },
        { "SetTransform WORLDMATRIX(255)", true, setTransform(511) },
        { "SetTransform 512", false, setTransform(512) },
        { "SetTransform without a matrix", false,
            [](IDirect3DDevice8* d) { return d->SetTransform(D3DTS_VIEW, nullptr); } },
        { "GetTransform 24", false, getTransform(24) },
        { "GetTransform WORLDMATRIX(9)", true, getTransform(265) },
        // Lights and material.
        { "SetLight point, range 10", true, setLight(pointLight(10.0f)) },
        { "SetLight point, range 0", true, setLight(pointLight(0.0f)) },
        { "SetLight point, negative range", false, setLight(pointLight(-1.0f)) },
        { "SetLight point, NaN range", false, setLight(pointLight(std::nanf(""))) },
        { "SetLight directional, negative range", true, setLight(directional) },
        { "SetLight type 4", false, setLight(badType) },
        { "SetLight without a light", false, [](IDirect3DDevice8* d) { return d->SetLight(0, nullptr); } },
        { "GetLight never set", false,
            [](IDirect3DDevice8* d) {
                D3DLIGHT8 l;
                return d->GetLight(99, &l);
            } },
        { "SetMaterial without a material", false,
            [](IDirect3DDevice8* d) { return d->SetMaterial(nullptr); } },
        // States.
        { "SetRenderState NORMALORDER", true,
            [](IDirect3DDevice8* d) { return d->SetRenderState(D3DRS_NORMALORDER, 1); } },
        { "SetRenderState 174", false,
            [](IDirect3DDevice8* d) { return d->SetRenderState(D3DRENDERSTATETYPE(174), 0); } },
        { "SetTextureStageState stage 8", false,
            [](IDirect3DDevice8* d) { return d->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE); } },
        { "SetTextureStageState type 29", false,
            [](IDirect3DDevice8* d) { return d->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(29), 0); } },
        { "SetTexture stage 8", false, [](IDirect3DDevice8* d) { return d->SetTexture(8, nullptr); } },
        { "SetTexture stage 7, none", true, [](IDirect3DDevice8* d) { return d->SetTexture(7, nullptr); } },
        { "SetVertexShader 0x112", true, [](IDirect3DDevice8* d) { return d->SetVertexShader(0x112); } },
        { "SetVertexShader odd handle", false,
            [](IDirect3DDevice8* d) { return d->SetVertexShader(0x113); } },
        { "SetStreamSource 1", false, [](IDirect3DDevice8* d) { return d->SetStreamSource(1, nullptr, 0); } },
        { "SetViewport whole target", true, setViewport({ 0, 0, 64, 64, 0, 1 }) },
        { "SetViewport 0 x 0", false, setViewport({ 0, 0, 0, 0, 0, 1 }) },
        { "SetViewport past the target", false, setViewport({ 32, 0, 33, 64, 0, 1 }) },
        { "SetViewport wrapping around", false, setViewport({ 0xFFFFFFF0u, 0, 32, 64, 0, 1 }) },
        // Drawing.
        { "DrawPrimitiveUP triangle list", true, drawUp(D3DPT_TRIANGLELIST) },
        { "DrawPrimitiveUP primitive type 0", false, drawUp(0) },
        { "DrawPrimitiveUP primitive type 7", false, drawUp(7) },
        { "DrawPrimitiveUP while recording a state block", false,
            [](IDirect3DDevice8* d) {
                d->BeginStateBlock();
                // drawUp returns a call, which is run at once on this device. The draw is what
                // must be refused; its SetVertexShader is recorded into the block and goes away
                // with it.
                const HRESULT hr = drawUp(D3DPT_TRIANGLELIST)(d);
                DWORD token = 0;
                // Recording is ended even though the draw was refused; left open, it would take in
                // the states set by later cases, and a block left undeleted would make Reset fail.
                if (SUCCEEDED(d->EndStateBlock(&token)))
                    d->DeleteStateBlock(token);
                return hr;
            } },
        { "DrawIndexedPrimitiveUP 8-bit indices", false,
            [](IDirect3DDevice8* d) {
                // D3DFMT_A8 is one byte wide but is not an index format. The other arguments match
                // the accepted case that follows.
                return d->DrawIndexedPrimitiveUP(
                    D3DPT_TRIANGLELIST, 0, 3, 1, kIndices, D3DFMT_A8, kTriangle, sizeof kTriangle[0]);
            } },
        { "DrawIndexedPrimitiveUP", true,
            [](IDirect3DDevice8* d) {
                d->SetVertexShader(D3DFVF_XYZ);
                return d->DrawIndexedPrimitiveUP(
                    D3DPT_TRIANGLELIST, 0, 3, 1, kIndices, D3DFMT_INDEX16, kTriangle, sizeof kTriangle[0]);
            } },
        { "DrawPrimitive without a stream", false,
            [](IDirect3DDevice8* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1); } },
        { "DrawPrimitive inside the buffer", true, drawFromBuffer(3, 0, false) },
        { "DrawPrimitive past the buffer", false, drawFromBuffer(3, 1, false) },
        { "DrawIndexedPrimitive", true, drawFromBuffer(3, 0, true) },
        { "DrawIndexedPrimitive past the indices", false, drawFromBuffer(3, 0, true, 4) },
        // Textures and surfaces.
        { "CreateTexture A8R8G8B8 6 x 10", true,
            createTexture(6, 10, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) },
        { "CreateTexture 0 x 16", false, createTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) },
        { "CreateTexture 8192 x 8192", false,
            createTexture(8192, 8192, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) },
        { "CreateTexture 8 levels of 64", false,
            createTexture(64, 64, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) },
        { "CreateTexture full chain", true, createTexture(64, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) },
        { "CreateTexture L8", true, createTexture(16, 16, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED) },
        { "CreateTexture A8", true, createTexture(16, 16, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED) },
        { "CreateTexture A8L8", true, createTexture(16, 16, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED) },
        { "CreateTexture P8", false, createTexture(16, 16, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED) },
        { "CreateTexture DXT1", true, createTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED) },
        { "CreateTexture DXT2", true, createTexture(16, 16, 1, 0, D3DFMT_DXT2, D3DPOOL_MANAGED) },
        { "CreateTexture DXT4", true, createTexture(16, 16, 1, 0, D3DFMT_DXT4, D3DPOOL_MANAGED) },
        { "CreateTexture V8U8", true, createTexture(16, 16, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED) },
        { "CreateTexture render target", true,
            createTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT) },
        { "CreateTexture A4R4G4B4 render target", true,
            createTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT) },
        { "CreateTexture managed render target", false,
            createTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED) },
        { "CreateTexture L8 render target", false,
            createTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DPOOL_DEFAULT) },
        { "CreateTexture D24S8 depth texture", true,
            createTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT) },
        { "CreateTexture D16 depth texture", true,
            createTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3DPOOL_DEFAULT) },
        { "CreateTexture D32 depth texture", true,
            createTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D32, D3DPOOL_DEFAULT) },
        { "CreateTexture depth texture of 2 levels", false,
            createTexture(64, 64, 2, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT) },
        { "CreateTexture D24S8 without depth usage", false,
            createTexture(64, 64, 1, 0, D3DFMT_D24S8, D3DPOOL_MANAGED) },
        { "CreateRenderTarget X8R8G8B8", true,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DSurface8> s;
                return d->CreateRenderTarget(
                    32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, s.addressOf());
            } },
        { "CreateRenderTarget two samples", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DSurface8> s;
                // Same size and format as the accepted case before it, so the sample count alone
                // is refused.
                return d->CreateRenderTarget(
                    32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, FALSE, s.addressOf());
            } },
        { "CreateRenderTarget D24S8", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DSurface8> s;
                return d->CreateRenderTarget(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, FALSE, s.addressOf());
            } },
        { "CreateDepthStencilSurface D24S8", true,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DSurface8> s;
                return d->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, s.addressOf());
            } },
        { "CreateDepthStencilSurface D15S1", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DSurface8> s;
                return d->CreateDepthStencilSurface(32, 32, D3DFMT_D15S1, D3DMULTISAMPLE_NONE, s.addressOf());
            } },
        { "CreateVertexBuffer of 0 bytes", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DVertexBuffer8> b;
                return d->CreateVertexBuffer(0, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, b.addressOf());
            } },
        { "CreateIndexBuffer INDEX32", true,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DIndexBuffer8> b;
                // Twelve bytes hold three 32-bit indices; the refused case after it has the same
                // size with a colour format.
                return d->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, b.addressOf());
            } },
        { "CreateIndexBuffer A8R8G8B8", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DIndexBuffer8> b;
                return d->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, b.addressOf());
            } },
        { "LockRect managed", true, lockTexture(0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 1) },
        { "LockRect past the last level", false, lockTexture(0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 2) },
        { "LockRect default pool", false, lockTexture(0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0) },
        { "LockRect dynamic default pool", true,
            lockTexture(D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0) },
        { "LockRect render target", false,
            lockTexture(D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0) },
        { "LockRect DXT1 between blocks", false,
            lockTexture(0, D3DFMT_DXT1, D3DPOOL_MANAGED, 0, &kMisalignedRect) },
        // Targets and frames.
        { "Clear nothing", false, clear(0, 0) },
        { "Clear an unknown flag", false, clear(0, D3DCLEAR_TARGET | 0x10) },
        { "Clear rectangles not given", false, clear(2, D3DCLEAR_TARGET) },
        { "Clear target, depth and stencil", true,
            clear(0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL) },
        { "SetRenderTarget with a smaller depth surface", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DSurface8> depth;
                if (FAILED(d->CreateDepthStencilSurface(
                        16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, depth.addressOf())))
                    return E_FAIL;
                // A null target keeps the current one, which is 64 x 64 here, so a 16 x 16 depth
                // surface cannot cover it.
                return d->SetRenderTarget(nullptr, depth.get());
            } },
        { "SetRenderTarget to a plain texture's level", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DTexture8> texture;
                ComPtr<IDirect3DSurface8> level;
                if (FAILED(
                        d->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.addressOf()))
                    || FAILED(texture->GetSurfaceLevel(0, level.addressOf())))
                    return E_FAIL;
                // The level matches the back buffer in size, but its texture was made without
                // D3DUSAGE_RENDERTARGET.
                return d->SetRenderTarget(level.get(), nullptr);
            } },
        // State blocks.
        { "BeginStateBlock twice", false,
            [](IDirect3DDevice8* d) {
                d->BeginStateBlock();
                // The second begin is the one judged. It must leave the first recording open, so a
                // single end below closes it.
                const HRESULT hr = d->BeginStateBlock();
                DWORD token = 0;
                if (SUCCEEDED(d->EndStateBlock(&token)))
                    d->DeleteStateBlock(token);
                return hr;
            } },
        { "EndStateBlock without a begin", false,
            [](IDirect3DDevice8* d) {
                DWORD t;
                // Relies on earlier cases having closed their recordings; an open one would make
                // this succeed.
                return d->EndStateBlock(&t);
            } },
        { "ApplyStateBlock unknown", false, [](IDirect3DDevice8* d) { return d->ApplyStateBlock(12345); } },
        { "DeleteStateBlock unknown", false, [](IDirect3DDevice8* d) { return d->DeleteStateBlock(12345); } },
        // Reset (last: it returns every state to its default).
        { "Reset to a P8 back buffer", false,
            [](IDirect3DDevice8* d) {
                D3DPRESENT_PARAMETERS p = windowedPresentParameters(64, 64, D3DFMT_D24S8, D3DFMT_P8);
                return d->Reset(&p);
            } },
        { "Reset while a render target is held", false,
            [](IDirect3DDevice8* d) {
                ComPtr<IDirect3DTexture8> target;
                d->CreateTexture(
                    8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.addressOf());
                D3DPRESENT_PARAMETERS p = windowedPresentParameters(64, 64);
                // `target` is still held while Reset runs, and lives in the default pool, so Reset
                // is refused. It is released on return, which clears the way for the plain Reset
                // in the next case.
                return d->Reset(&p);
            } },
        { "Reset", true,
            [](IDirect3DDevice8* d) {
                D3DPRESENT_PARAMETERS p = windowedPresentParameters(64, 64);
                return d->Reset(&p);
            } },
    };
}

class DeviceParityTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first; the second device is then created from a copy of the same
        // `parameters`, because CreateDevice may write to what it is given.
        GlDeviceTest::SetUp();
        recordingD3d = recording::createRecordingDirect3D();
        D3DPRESENT_PARAMETERS pp = parameters;
        ASSERT_EQ(recordingD3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                      &pp, recordingDevice.addressOf()),
            D3D_OK);
    }

    // Declared before the device, so it is destroyed after it.
    ComPtr<recording::RecordingDirect3D> recordingD3d;
    ComPtr<IDirect3DDevice8> recordingDevice;
};

// Reduces a result to two words. Two devices that refuse with different error codes still agree,
// and a failure prints readable text.
std::string verdict(HRESULT hr)
{
    return SUCCEEDED(hr) ? "accepted" : "refused";
}

} // namespace

TEST_F(DeviceParityTest, BothDevicesAcceptAndRefuseTheSameCalls)
{
    int disagreements = 0;
    for (const ParityCase& c : parityCases()) {
        SCOPED_TRACE(c.name);
        // Both devices take the cases in the same order, so each meets a case after the same
        // history of calls.
        const HRESULT onGl = c.call(device.get());
        const HRESULT onRecording = c.call(recordingDevice.get());
        EXPECT_EQ(verdict(onGl), verdict(onRecording)) << "OpenGL and recording devices disagree";
        EXPECT_EQ(verdict(onGl), c.accepted ? "accepted" : "refused");
        disagreements += SUCCEEDED(onGl) != SUCCEEDED(onRecording);
    }
    EXPECT_EQ(disagreements, 0);
}

TEST_F(DeviceParityTest, BothPresentTheSameCard)
{
    // Zeroed so that a field neither device writes compares equal in the byte comparison below.
    D3DCAPS8 onGl {}, onRecording {};
    ASSERT_EQ(device->GetDeviceCaps(&onGl), D3D_OK);
    ASSERT_EQ(recordingDevice->GetDeviceCaps(&onRecording), D3D_OK);
    EXPECT_EQ(std::memcmp(&onGl, &onRecording, sizeof onGl), 0);
    // Eight stages, 0 to 7, matches the table, where SetTexture takes stage 7 and refuses stage 8.
    EXPECT_EQ(onGl.MaxSimultaneousTextures, 8u);
    EXPECT_TRUE(onGl.RasterCaps & D3DPRASTERCAPS_ZBIAS);
    EXPECT_FALSE(onGl.TextureCaps & (D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP));
    EXPECT_EQ(onGl.VertexShaderVersion, 0u);
    EXPECT_EQ(onGl.PixelShaderVersion, 0u);
    EXPECT_EQ(onGl.MaxUserClipPlanes, 0u);

    // Every format question, for every use, gets the same answer.
    const D3DFORMAT formats[]
        = { D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
              D3DFMT_A4R4G4B4, D3DFMT_R8G8B8, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_P8, D3DFMT_V8U8,
              D3DFMT_Q8W8V8U8, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_D16,
              D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D16_LOCKABLE };
    const DWORD usages[] = { 0, D3DUSAGE_RENDERTARGET, D3DUSAGE_DEPTHSTENCIL };
    const D3DRESOURCETYPE types[] = { D3DRTYPE_TEXTURE, D3DRTYPE_SURFACE, D3DRTYPE_CUBETEXTURE };
    int differences = 0;
    for (D3DFORMAT format : formats)
        for (DWORD usage : usages)
            for (D3DRESOURCETYPE type : types) {
                // The exact codes are compared here, not just accepted or refused. With 25
                // formats, 3 usages and 3 types this makes 225 questions. No right answer is
                // stated, so a new format can be added to the list alone.
                const HRESULT a
                    = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format);
                const HRESULT b = recordingD3d->CheckDeviceFormat(
                    0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format);
                EXPECT_EQ(a, b) << "format " << format << ", usage " << usage << ", type " << type;
                differences += a != b;
            }
    for (D3DFORMAT format : formats) {
        EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, format, TRUE),
            recordingD3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, format, TRUE))
            << "back buffer " << format;
        EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, format),
            recordingD3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, format))
            << "depth " << format;
    }
    EXPECT_EQ(differences, 0);
}

// Creates a fresh device from each Direct3D object for every row and compares the verdicts.
// Exactly one kind of vertex processing has to be named: none and two are both refused.
TEST_F(DeviceParityTest, BothCreateDevicesOnTheSameTerms)
{
    struct Case {
        const char* name;
        DWORD behaviour;
        D3DFORMAT backBuffer, depth;
        bool accepted;
    };
    const Case cases[] = {
        { "hardware processing", D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8, D3DFMT_D24S8, true },
        { "no vertex processing named", 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, false },
        { "two kinds of vertex processing",
            D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8,
            D3DFMT_D24S8, false },
        { "R5G6B5 and D16", D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_R5G6B5, D3DFMT_D16, true },
        { "X1R5G5B5 back buffer", D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X1R5G5B5, D3DFMT_D16, false },
        { "colour as depth", D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper takes the depth format before the back buffer's, the reverse of the order in
        // Case. Each device gets its own copy, because CreateDevice may write to the parameters.
        D3DPRESENT_PARAMETERS p1 = windowedPresentParameters(32, 32, c.depth, c.backBuffer), p2 = p1;
        // Scoped to the loop body, so both devices are released before the next row.
        ComPtr<IDirect3DDevice8> onGl, onRecording;
        const HRESULT a = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.behaviour, &p1, onGl.addressOf());
        const HRESULT b = recordingD3d->CreateDevice(
            0, D3DDEVTYPE_HAL, nullptr, c.behaviour, &p2, onRecording.addressOf());
        EXPECT_EQ(verdict(a), verdict(b));
        EXPECT_EQ(verdict(a), c.accepted ? "accepted" : "refused");
    }
}

TEST_F(DeviceParityTest, BothKeepTheStatesSetAndApplied)
{
    D3DMATRIX ninth = identity();
    // A translation makes the matrix differ from identity, which is what an unset transform would
    // return.
    ninth._41 = 3.0f;
    ninth._42 = -2.0f;
    // Every field differs from the default full viewport, so none can match by chance.
    const D3DVIEWPORT8 corner { 8, 8, 16, 16, 0.25f, 0.75f };
    for (IDirect3DDevice8* d : { device.get(), recordingDevice.get() }) {
        SCOPED_TRACE(d == device.get() ? "OpenGL" : "recording");
        // A world matrix the fixed function never reads is still kept.
        ASSERT_EQ(d->SetTransform(D3DTS_WORLDMATRIX(9), &ninth), D3D_OK);
        D3DMATRIX read {};
        ASSERT_EQ(d->GetTransform(D3DTS_WORLDMATRIX(9), &read), D3D_OK);
        EXPECT_EQ(std::memcmp(&read, &ninth, sizeof read), 0);

        // A block sets exactly its states, whatever was current while it was recorded.
        DWORD token = 0;
        ASSERT_EQ(d->BeginStateBlock(), D3D_OK);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetViewport(&corner);
        // Light 3 has not been set before. Direct3D gives such a light default values when it is
        // enabled, a directional light along +z, which the checks at the end of the loop look for.
        d->LightEnable(3, TRUE);
        ASSERT_EQ(d->EndStateBlock(&token), D3D_OK);
        DWORD zenable = 0;
        d->GetRenderState(D3DRS_ZENABLE, &zenable);
        // Calls made while recording go into the block alone, so the current state is still the
        // default TRUE.
        EXPECT_EQ(zenable, DWORD(D3DZB_TRUE));

        ASSERT_EQ(d->ApplyStateBlock(token), D3D_OK);
        d->GetRenderState(D3DRS_ZENABLE, &zenable);
        EXPECT_EQ(zenable, DWORD(D3DZB_FALSE));
        D3DVIEWPORT8 viewport {};
        d->GetViewport(&viewport);
        EXPECT_EQ(std::memcmp(&viewport, &corner, sizeof viewport), 0);
        BOOL enabled = FALSE;
        D3DLIGHT8 light {};
        ASSERT_EQ(d->GetLightEnable(3, &enabled), D3D_OK);
        EXPECT_TRUE(enabled);
        ASSERT_EQ(d->GetLight(3, &light), D3D_OK);
        EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
        EXPECT_EQ(light.Direction.z, 1.0f);
        EXPECT_EQ(d->DeleteStateBlock(token), D3D_OK);
    }
}

TEST_F(DeviceParityTest, ABlockSetsItsViewportWhateverTheCurrentTarget)
{
    // Applying a block sets its states without checking them again: a viewport recorded
    // for the back buffer is set while a smaller target is current.
    const D3DVIEWPORT8 whole { 0, 0, 64, 64, 0.0f, 1.0f };
    for (IDirect3DDevice8* d : { device.get(), recordingDevice.get() }) {
        SCOPED_TRACE(d == device.get() ? "OpenGL" : "recording");
        DWORD token = 0;
        ASSERT_EQ(d->BeginStateBlock(), D3D_OK);
        // Accepted here because the 64 x 64 back buffer is still the current target.
        ASSERT_EQ(d->SetViewport(&whole), D3D_OK);
        ASSERT_EQ(d->EndStateBlock(&token), D3D_OK);

        ComPtr<IDirect3DSurface8> backBuffer;
        ASSERT_EQ(d->GetRenderTarget(backBuffer.addressOf()), D3D_OK);
        ComPtr<IDirect3DTexture8> small;
        ComPtr<IDirect3DSurface8> level;
        ASSERT_EQ(d->CreateTexture(
                      16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, small.addressOf()),
            D3D_OK);
        ASSERT_EQ(small->GetSurfaceLevel(0, level.addressOf()), D3D_OK);
        // This also sets the viewport to 16 x 16, so the 64 read back below can only have come
        // from the block. A direct SetViewport of that size would be refused now.
        ASSERT_EQ(d->SetRenderTarget(level.get(), nullptr), D3D_OK);

        ASSERT_EQ(d->ApplyStateBlock(token), D3D_OK);
        D3DVIEWPORT8 viewport {};
        d->GetViewport(&viewport);
        EXPECT_EQ(viewport.Width, 64u);
        EXPECT_EQ(viewport.Height, 64u);

        // The back buffer goes back in before the small target is released at the end of the loop
        // body.
        d->SetRenderTarget(backBuffer.get(), nullptr);
        d->DeleteStateBlock(token);
    }
}

TEST_F(DeviceParityTest, ResetTakesAnUnknownBackBufferFormatFromTheDisplay)
{
    // Created with a 16-bit back buffer and reset with no format named, both devices take
    // the display's format, as CreateDevice does.
    D3DPRESENT_PARAMETERS p1 = windowedPresentParameters(32, 32, D3DFMT_UNKNOWN, D3DFMT_R5G6B5), p2 = p1;
    ComPtr<IDirect3DDevice8> onGl, onRecording;
    ASSERT_EQ(d3d->CreateDevice(
                  0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p1, onGl.addressOf()),
        D3D_OK);
    ASSERT_EQ(recordingD3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p2,
                  onRecording.addressOf()),
        D3D_OK);
    // Each device is paired with the object that made it, since the display format has to be asked
    // of that object. The pointers are borrowed; the ComPtr variables above keep the objects
    // alive.
    const std::pair<IDirect3D8*, IDirect3DDevice8*> devices[]
        = { { d3d.get(), onGl.get() }, { recordingD3d.get(), onRecording.get() } };
    for (const auto& [direct3d, d] : devices) {
        SCOPED_TRACE(d == onGl.get() ? "OpenGL" : "recording");
        D3DDISPLAYMODE display {};
        ASSERT_EQ(direct3d->GetAdapterDisplayMode(0, &display), D3D_OK);
        // If the display were R5G6B5 too, keeping the old format and taking the display's would
        // look the same, and the final check would prove nothing.
        ASSERT_NE(display.Format, D3DFMT_R5G6B5);
        // Made anew for each device, because Reset may write the chosen format into it.
        D3DPRESENT_PARAMETERS reset = windowedPresentParameters(32, 32, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN);
        ASSERT_EQ(d->Reset(&reset), D3D_OK);
        ComPtr<IDirect3DSurface8> backBuffer;
        ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, backBuffer.addressOf()), D3D_OK);
        D3DSURFACE_DESC desc {};
        ASSERT_EQ(backBuffer->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, display.Format);
    }
}
