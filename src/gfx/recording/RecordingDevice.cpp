// The recording Direct3D 8 device.
#include "gfx/recording/RecordingDevice.h"

#include "gfx/CallRules.h"
#include "gfx/D3DNames.h"
#include "gfx/FormatInfo.h"
#include "gfx/PresentParameters.h"
#include "gfx/StateQueries.h"
#include "gfx/recording/RecordingDirect3D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace recording {

namespace {

std::string num(DWORD value)
{
    return std::to_string(value);
}

// %g keeps six significant digits and drops trailing zeros, so 1.0f is logged as "1" and 0.5f as
// "0.5". Two floats that differ only beyond the sixth digit give the same text, which matters when
// logged arguments are compared.
std::string real(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Pads to eight upper-case digits, so 255 becomes "0x000000FF". That is ten characters and a
// terminator, which fits the buffer.
std::string hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Direct3D 8 passes float-valued states as the raw bits of the float inside a DWORD. Copying the
// bytes reinterprets them without breaking the aliasing rules, whereas a cast would convert the
// number: 0x3F800000 must come out as 1.0, not as about 1.07e9.
float bitsToFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes the sixteen elements row by row. A null matrix gives "NULL", because SetTransform builds
// its log arguments before it checks the pointer.
std::string matrixText(const D3DMATRIX* m)
{
    if (!m) return "NULL";
    std::string out = "{";
    for (int i = 0; i < 16; ++i) {
        // A semicolon separates rows and a comma separates elements within a row: i = 4 starts the
        // second row and gets "; ", i = 5 gets ", ", and i = 0 gets nothing.
        if (i) out += i % 4 ? ", " : "; ";
        out += real(m->m[i / 4][i % 4]);
    }
    return out + "}";
}

std::string colourValueText(const D3DCOLORVALUE& c)
{
    return "(" + real(c.r) + ", " + real(c.g) + ", " + real(c.b) + ", " + real(c.a) + ")";
}

std::string vectorText(const D3DVECTOR& v)
{
    return "(" + real(v.x) + ", " + real(v.y) + ", " + real(v.z) + ")";
}

// The float test comes first because a float state's DWORD would be meaningless in decimal. The
// three colour states listed are written in hex so their channels can be read, and the rest fall
// through to decimal.
std::string renderStateValueText(D3DRENDERSTATETYPE state, DWORD value)
{
    if (isFloatRenderState(state)) return real(bitsToFloat(value));
    switch (state) {
    case D3DRS_AMBIENT:
    case D3DRS_FOGCOLOR:
    case D3DRS_TEXTUREFACTOR:
        return hex(value);
    default:
        return num(value);
    }
}

// Same scheme as renderStateValueText, with the border colour as the one stage state written in
// hex.
std::string stageStateValueText(D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (isFloatTextureStageState(type)) return real(bitsToFloat(value));
    if (type == D3DTSS_BORDERCOLOR) return hex(value);
    return num(value);
}

std::string textureStageStateName(D3DTEXTURESTAGESTATETYPE type)
{
    return d3dTextureStageStateName(type);
}

} // namespace

// The adapter index is used to look up the parent's list without a check here, so the caller must
// pass a valid one. The body runs in a fixed order: the shared core is filled in first because
// surfaces are built from it, the parameters are completed next because they size and format those
// surfaces, and the defaults come last because they bind them.
RecordingDevice::RecordingDevice(RecordingDirect3D& direct3d, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                 DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& parameters)
    : core_(std::make_shared<DeviceCore>()), direct3d_(direct3d), adapter_(adapter), deviceType_(deviceType),
      focusWindow_(focusWindow), behaviorFlags_(behaviorFlags), parameters_(parameters)
{
    core_->log = direct3d.sharedLog();
    core_->device = this;
    // Keeps the parent alive for as long as the device exists, since the device reads adapter data
    // through the reference. The destructor gives this reference back.
    direct3d_.AddRef();
    // This is a copy, so writing the ordinal on the next line leaves the parent's own adapter
    // entry unchanged.
    caps_ = direct3d_.adapters()[adapter].caps;
    caps_.AdapterOrdinal = adapter;
    fillBackBufferFormat(parameters_, direct3d_.adapters()[adapter].displayMode.Format);
    // A count of 0 is stored as 1. GetBackBuffer compares its index with this count, so a stored 0
    // would make it refuse even back buffer 0.
    if (parameters_.BackBufferCount == 0) parameters_.BackBufferCount = 1;
    createImplicitSurfaces();
    restoreDefaults();
}

// Drops the bindings and state blocks while core_->device still points here, then clears that
// pointer. The core is shared with the resources and may outlive the device, so it must not be
// left holding a dangling pointer.
RecordingDevice::~RecordingDevice()
{
    stateBlocks_.clear();
    renderTarget_.reset();
    depthStencil_.reset();
    for (auto& texture : textures_) texture.reset();
    stream0_.reset();
    indices_.reset();
    // A DeviceState has room for texture, stream and index bindings of its own, so it is emptied
    // along with the separate binding members.
    state_ = {};
    core_->device = nullptr;
    // Must come before the Release below, which may drop the last reference to the parent and
    // destroy it.
    direct3d_.forgetDevice(this);
    direct3d_.Release();
}

// The new count is copied to a local because the member can no longer be read once the object has
// deleted itself. Zero is returned to the caller that dropped the last reference.
ULONG RecordingDevice::Release()
{
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// Adds an entry to the log and returns its id, which the callers use later to finish the entry or
// add to it. They pass an uninitialised HRESULT and test it at once, so the log has to write
// injected on every call. A failure there makes the caller return before it changes device state,
// except in EndStateBlock, which also abandons its recording.
std::size_t RecordingDevice::record(const char* name, std::vector<std::string> arguments, HRESULT* injected)
{
    return log().record(name, std::move(arguments), injected);
}

// Rebuilds the surfaces the device itself owns from parameters_. It leaves no render target bound,
// so restoreDefaults has to follow, as it does in the constructor and in Reset; SetViewport and
// SetRenderTarget dereference the bound target without a null test.
void RecordingDevice::createImplicitSurfaces()
{
    UINT width = parameters_.BackBufferWidth, height = parameters_.BackBufferHeight;
    // Each dimension falls back on its own, so a request for 0 by 300 gives a 640 by 300 surface.
    // The fallback sizes the surfaces only and is not written back to parameters_.
    if (width == 0) width = 640;
    if (height == 0) height = 480;
    // The bindings are released before the surfaces they may refer to are replaced below.
    renderTarget_.reset();
    depthStencil_.reset();
    // One surface stands for the whole chain, whatever BackBufferCount says. The final true is
    // passed for surfaces held here by unique_ptr; the create methods pass false for surfaces
    // handed to the application.
    backBuffer_ = std::make_unique<RecordingSurface>(core_, "backbuffer", D3DUSAGE_RENDERTARGET,
                                                     parameters_.BackBufferFormat, width, height, true);
    // Reset first, so that turning EnableAutoDepthStencil off in a later Reset leaves no old depth
    // surface behind.
    autoDepthStencil_.reset();
    if (parameters_.EnableAutoDepthStencil)
        autoDepthStencil_ = std::make_unique<RecordingSurface>(core_, "autodepthstencil", D3DUSAGE_DEPTHSTENCIL,
                                                               parameters_.AutoDepthStencilFormat, width, height, true);
}

// Puts plain states, bindings and targets back to their starting values, and expects
// createImplicitSurfaces to have run. The software vertex processing flag and the automatic depth
// buffer setting both feed into the default states.
void RecordingDevice::restoreDefaults()
{
    setDefaultDeviceState(state_, parameters_.EnableAutoDepthStencil,
                          behaviorFlags_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    for (auto& texture : textures_) texture.reset();
    stream0_.reset();
    stream0Stride_ = 0;
    indices_.reset();
    baseVertexIndex_ = 0;
    // With no automatic depth surface this passes null, which leaves depth unbound;
    // GetDepthStencilSurface then answers D3DERR_NOTFOUND.
    depthStencil_.set(autoDepthStencil_.get());
    // Comes after the default states are set, because it writes state_.viewport and the
    // full-target viewport has to be the value that remains.
    setRenderTargetSurface(backBuffer_.get());
}

// The target must be non-null and a RecordingSurface, as the cast is unchecked. restoreDefaults
// passes the device's own back buffer, and SetRenderTarget passes a pointer it has already tested
// with dynamic_cast.
void RecordingDevice::setRenderTargetSurface(IDirect3DSurface8* target)
{
    // As on Direct3D 8, a new render target resets the viewport to the whole target.
    renderTarget_.set(target);
    const PixelStore& pixels = static_cast<RecordingSurface*>(target)->pixels();
    // A 256 by 128 target gives {0, 0, 256, 128, 0, 1}. The value goes straight into state_, even
    // while a state block is being recorded.
    state_.viewport = {0, 0, pixels.width, pixels.height, 0.0f, 1.0f};
}

// Lists the default-pool resources that still have public references, which is what makes Reset
// refuse. Subresources are left out, so a resource is reported under its own label and not again
// through its parts. The sort makes the result independent of the order in core_->live.
std::vector<std::string> RecordingDevice::heldDefaultPoolResources() const
{
    std::vector<std::string> labels;
    for (RecordedResource* resource : core_->live)
        if (!resource->isSubresource() && resource->pool() == D3DPOOL_DEFAULT && resource->publicReferences() > 0)
            labels.push_back(resource->label());
    std::sort(labels.begin(), labels.end());
    return labels;
}

// Replaces any script still pending. TestCooperativeLevel uses up one result per call, so a script
// of lost, not reset, OK is reported over three calls, and the last value then stays in force.
void RecordingDevice::scriptCooperativeLevel(std::vector<HRESULT> results)
{
    cooperativeScript_.assign(results.begin(), results.end());
}

// Takes effect without a call to TestCooperativeLevel: Present fails from here on, and Reset
// refuses until the level changes. As Reset cannot clear D3DERR_DEVICELOST itself, a scripted
// result has to move the device out of it first.
void RecordingDevice::loseDevice()
{
    cooperativeLevel_ = D3DERR_DEVICELOST;
}

const FormatSupport& RecordingDevice::formats() const { return direct3d_.adapters()[adapter_]; }

// Gathers what the draw rules need to know about the current bindings, so that the rules need no
// access to the device. An unbound buffer is described by a false flag and a size of 0.
callrules::DrawInput RecordingDevice::drawInput() const
{
    auto* vertices = dynamic_cast<RecordingVertexBuffer*>(stream0_.get());
    auto* indices = dynamic_cast<RecordingIndexBuffer*>(indices_.get());
    // Zeroed so that Format is defined when no index buffer is bound. The index size then comes
    // out as 2, next to a flag saying there are no indices.
    D3DINDEXBUFFER_DESC desc{};
    if (indices) indices->GetDesc(&desc);
    return callrules::DrawInput { stateBlocks_.isRecording(), vertices != nullptr,
        vertices ? UINT(vertices->bytes().size()) : 0, stream0Stride_, indices != nullptr,
        indices ? UINT(indices->bytes().size()) : 0, desc.Format == D3DFMT_INDEX32 ? 4u : 2u,
        baseVertexIndex_ };
}

// ---------------------------------------------------------------------------------------
// Device life

HRESULT RecordingDevice::TestCooperativeLevel()
{
    HRESULT hr;
    const std::size_t id = record("TestCooperativeLevel", {}, &hr);
    // An injected failure returns before the script is read, so the scripted result is still there
    // for the next call.
    if (FAILED(hr)) return hr;
    // The popped result becomes the device's level, which Present and Reset also consult. With an
    // empty script the previous level is reported again.
    if (!cooperativeScript_.empty()) {
        cooperativeLevel_ = cooperativeScript_.front();
        cooperativeScript_.pop_front();
    }
    return finish(id, cooperativeLevel_);
}

// Not logged. The caller receives a counted reference to the parent and has to release it.
HRESULT RecordingDevice::GetDirect3D(IDirect3D8** ppD3D8)
{
    if (!ppD3D8) return D3DERR_INVALIDCALL;
    direct3d_.AddRef();
    *ppD3D8 = &direct3d_;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS8* pCaps)
{
    HRESULT hr;
    const std::size_t id = record("GetDeviceCaps", {}, &hr);
    if (FAILED(hr)) return hr;
    if (!pCaps) return finish(id, D3DERR_INVALIDCALL);
    *pCaps = caps_;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    if (!pMode) return D3DERR_INVALIDCALL;
    // A windowed device shares the desktop, so the adapter's mode is reported. A full-screen
    // device sets the mode itself, so the answer comes from the parameters it was created or last
    // reset with.
    if (parameters_.Windowed) {
        *pMode = direct3d_.adapters()[adapter_].displayMode;
    } else {
        *pMode = {parameters_.BackBufferWidth, parameters_.BackBufferHeight, parameters_.FullScreen_RefreshRateInHz,
                  parameters_.BackBufferFormat};
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    if (!pParameters) return D3DERR_INVALIDCALL;
    *pParameters = {adapter_, deviceType_, focusWindow_, behaviorFlags_};
    return D3D_OK;
}

// All checks come before the first change, so a refused Reset leaves the surfaces, states and
// parameters as they were. Once accepted, it repeats the constructor's sequence: complete the
// parameters, create the surfaces, then restore the defaults.
HRESULT RecordingDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    HRESULT hr;
    // The size and format are logged as the caller gave them, before an unspecified format is
    // filled in: a request for 800 by 600 starts with "800x600".
    const std::size_t id = record(
        "Reset",
        {pPresentationParameters ? num(pPresentationParameters->BackBufferWidth) + "x" +
                                       num(pPresentationParameters->BackBufferHeight) + " " +
                                       d3dFormatName(pPresentationParameters->BackBufferFormat)
                                 : "NULL"},
        &hr);
    if (FAILED(hr)) return hr;
    if (!pPresentationParameters) return finish(id, D3DERR_INVALIDCALL);
    // Only the lost level refuses. D3DERR_DEVICENOTRESET passes, since that is the level at which
    // Direct3D 8 expects the application to call Reset.
    if (cooperativeLevel_ == D3DERR_DEVICELOST) return finish(id, D3DERR_DEVICELOST);
    // Direct3D 8 refuses while any state block or default-pool resource is still held.
    if (!stateBlocks_.empty() || !heldDefaultPoolResources().empty())
        return finish(id, D3DERR_INVALIDCALL);

    // Works on a copy, so parameters_ stays valid if the rules refuse the request. The caller's
    // structure is not modified.
    D3DPRESENT_PARAMETERS parameters = *pPresentationParameters;
    fillBackBufferFormat(parameters, direct3d_.adapters()[adapter_].displayMode.Format);
    if (FAILED(callrules::presentParameters(formats(), parameters))) return finish(id, D3DERR_INVALIDCALL);
    parameters_ = parameters;
    // Same adjustment as in the constructor; it keeps index 0 valid in GetBackBuffer.
    if (parameters_.BackBufferCount == 0) parameters_.BackBufferCount = 1;
    createImplicitSurfaces();
    restoreDefaults();
    inScene_ = false;
    cooperativeLevel_ = D3D_OK;
    // Drops scripted results that were not used, so the next TestCooperativeLevel reports the
    // fresh D3D_OK instead of a leftover loss.
    cooperativeScript_.clear();
    return D3D_OK;
}

// Shows nothing; it logs the call and counts it. The rectangles, window and dirty region are not
// logged.
HRESULT RecordingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                 const RGNDATA* pDirtyRegion)
{
    HRESULT hr;
    const std::size_t id = record("Present", {}, &hr);
    if (FAILED(hr)) return hr;
    // Any level other than D3D_OK is answered with D3DERR_DEVICELOST, including
    // D3DERR_DEVICENOTRESET, and such a call is not counted in presents_.
    if (cooperativeLevel_ != D3D_OK) return finish(id, D3DERR_DEVICELOST);
    ++presents_;
    return D3D_OK;
}

// Valid indices run from 0 to BackBufferCount - 1, and each returns the same surface. With a count
// of 2, indices 0 and 1 succeed and 2 is refused. The type is neither logged nor checked.
HRESULT RecordingDevice::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer)
{
    HRESULT hr;
    const std::size_t id = record("GetBackBuffer", {num(BackBuffer)}, &hr);
    if (FAILED(hr)) return hr;
    if (!ppBackBuffer || BackBuffer >= parameters_.BackBufferCount) return finish(id, D3DERR_INVALIDCALL);
    // The caller gets its own reference; the surface itself stays owned by the device through
    // backBuffer_.
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_.get();
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Resources

HRESULT RecordingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                       D3DPOOL Pool, IDirect3DTexture8** ppTexture)
{
    HRESULT hr;
    const std::size_t id = record("CreateTexture",
                                  {num(Width), num(Height), num(Levels), num(Usage), d3dFormatName(Format),
                                   d3dPoolName(Pool)},
                                  &hr);
    if (FAILED(hr)) return hr;
    if (!ppTexture) return finish(id, D3DERR_INVALIDCALL);
    *ppTexture = nullptr;
    // The output pointer has been cleared by now, so a refused call leaves the caller with null.
    // The rule's own error code is passed on here, whereas the other create methods turn any
    // refusal into D3DERR_INVALIDCALL.
    if (HRESULT rule = callrules::createTexture(caps_, formats(), Width, Height, Levels, Usage, Format, Pool);
        FAILED(rule))
        return finish(id, rule);
    // Direct3D 8 takes a level count of 0 as a request for the full mip chain, so the texture is
    // built with the count from textureLevels, not with the raw argument. The log keeps the number
    // as requested.
    auto* texture = new RecordingTexture(core_, Width, Height, callrules::textureLevels(Width, Height, Levels), Usage,
                                         Format, Pool);
    // The label exists only once the object does, so it is added to the entry afterwards. It links
    // this call to later ones, such as SetTexture, that name the resource by its label.
    log().at(id).arguments.push_back("-> " + texture->label());
    *ppTexture = texture;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                            IDirect3DVertexBuffer8** ppVertexBuffer)
{
    HRESULT hr;
    const std::size_t id =
        record("CreateVertexBuffer", {num(Length), num(Usage), hex(FVF), d3dPoolName(Pool)}, &hr);
    if (FAILED(hr)) return hr;
    // One condition covers both refusals, so *ppVertexBuffer is left untouched on failure, unlike
    // the output of CreateTexture.
    if (!ppVertexBuffer || FAILED(callrules::createVertexBuffer(Length))) return finish(id, D3DERR_INVALIDCALL);
    auto* buffer = new RecordingVertexBuffer(core_, "VertexBuffer", Length, Usage, D3DFMT_VERTEXDATA, FVF, Pool);
    log().at(id).arguments.push_back("-> " + buffer->label());
    *ppVertexBuffer = buffer;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                           IDirect3DIndexBuffer8** ppIndexBuffer)
{
    HRESULT hr;
    const std::size_t id =
        record("CreateIndexBuffer", {num(Length), num(Usage), d3dFormatName(Format), d3dPoolName(Pool)}, &hr);
    if (FAILED(hr)) return hr;
    if (!ppIndexBuffer || FAILED(callrules::createIndexBuffer(Length, Format))) return finish(id, D3DERR_INVALIDCALL);
    // Index buffers have no vertex format, so 0 is passed where CreateVertexBuffer passes the FVF.
    auto* buffer = new RecordingIndexBuffer(core_, "IndexBuffer", Length, Usage, Format, 0, Pool);
    log().at(id).arguments.push_back("-> " + buffer->label());
    *ppIndexBuffer = buffer;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                            BOOL Lockable, IDirect3DSurface8** ppSurface)
{
    HRESULT hr;
    const std::size_t id = record("CreateRenderTarget",
                                  {num(Width), num(Height), d3dFormatName(Format), d3dMultiSampleTypeName(MultiSample),
                                   num(Lockable)},
                                  &hr);
    if (FAILED(hr)) return hr;
    if (!ppSurface || FAILED(callrules::createSurface(formats(), D3DUSAGE_RENDERTARGET, Width, Height, Format, MultiSample)))
        return finish(id, D3DERR_INVALIDCALL);
    // The number comes from a counter in the shared core that CreateDepthStencilSurface also uses,
    // so if a render target is surface#4, a depth surface created next is surface#5. It advances
    // only after the rules have passed; a refused call uses up no number.
    auto* surface = new RecordingSurface(core_, "surface#" + std::to_string(core_->nextLabel++),
                                         D3DUSAGE_RENDERTARGET, Format, Width, Height, false);
    log().at(id).arguments.push_back("-> " + surface->label());
    *ppSurface = surface;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                   D3DMULTISAMPLE_TYPE MultiSample, IDirect3DSurface8** ppSurface)
{
    HRESULT hr;
    const std::size_t id = record("CreateDepthStencilSurface",
                                  {num(Width), num(Height), d3dFormatName(Format), d3dMultiSampleTypeName(MultiSample)},
                                  &hr);
    if (FAILED(hr)) return hr;
    // Same checks as CreateRenderTarget, but with depth-stencil usage, so the format is judged as
    // a depth format.
    if (!ppSurface || FAILED(callrules::createSurface(formats(), D3DUSAGE_DEPTHSTENCIL, Width, Height, Format, MultiSample)))
        return finish(id, D3DERR_INVALIDCALL);
    auto* surface = new RecordingSurface(core_, "surface#" + std::to_string(core_->nextLabel++),
                                         D3DUSAGE_DEPTHSTENCIL, Format, Width, Height, false);
    log().at(id).arguments.push_back("-> " + surface->label());
    *ppSurface = surface;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Render targets and frames

HRESULT RecordingDevice::SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil)
{
    // The two arguments treat null differently: a null target keeps the current one, while a null
    // depth surface unbinds depth. The change goes directly to the device and is not captured in a
    // state block.
    HRESULT hr;
    const std::size_t id = record("SetRenderTarget", {labelOf(pRenderTarget), labelOf(pNewZStencil)}, &hr);
    if (FAILED(hr)) return hr;
    auto* target = dynamic_cast<RecordingSurface*>(pRenderTarget);
    auto* depth = dynamic_cast<RecordingSurface*>(pNewZStencil);
    // A pointer that is not null but fails the cast was not made by this recording layer, so its
    // size and format cannot be read.
    if ((pRenderTarget && !target) || (pNewZStencil && !depth)) return finish(id, D3DERR_INVALIDCALL);
    auto facts = [](RecordingSurface* surface) {
        const PixelStore& p = surface->pixels();
        return callrules::SurfaceFacts{surface->usage(), p.format, p.width, p.height};
    };
    // The empty facts are only placeholders; the rule receives a null pointer when there is no
    // surface.
    const callrules::SurfaceFacts targetFacts = target ? facts(target) : callrules::SurfaceFacts{};
    const callrules::SurfaceFacts depthFacts = depth ? facts(depth) : callrules::SurfaceFacts{};
    // The current target's facts go in as well, so that a depth surface given without a new target
    // can be judged against the one that stays bound.
    if (FAILED(callrules::setRenderTarget(target ? &targetFacts : nullptr, depth ? &depthFacts : nullptr,
                                          facts(static_cast<RecordingSurface*>(renderTarget_.get())))))
        return finish(id, D3DERR_INVALIDCALL);
    // The viewport is reset only when a target is given, even if it is the one already bound.
    // Changing depth alone keeps the viewport.
    if (target) setRenderTargetSurface(target);
    depthStencil_.set(pNewZStencil);
    return D3D_OK;
}

// No test for an empty binding is needed: the constructor binds the back buffer, and
// SetRenderTarget keeps the old target when given null.
HRESULT RecordingDevice::GetRenderTarget(IDirect3DSurface8** ppRenderTarget)
{
    HRESULT hr;
    const std::size_t id = record("GetRenderTarget", {}, &hr);
    if (FAILED(hr)) return hr;
    if (!ppRenderTarget) return finish(id, D3DERR_INVALIDCALL);
    *ppRenderTarget = renderTarget_.get();
    (*ppRenderTarget)->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface)
{
    HRESULT hr;
    const std::size_t id = record("GetDepthStencilSurface", {}, &hr);
    if (FAILED(hr)) return hr;
    if (!ppZStencilSurface) return finish(id, D3DERR_INVALIDCALL);
    *ppZStencilSurface = depthStencil_.get();
    // The output has already been set to null at this point, so a caller that ignores the error
    // does not read a stale pointer.
    if (!*ppZStencilSurface) return finish(id, D3DERR_NOTFOUND);
    (*ppZStencilSurface)->AddRef();
    return D3D_OK;
}

// Scenes cannot nest: a second BeginScene without an EndScene is refused, and the open scene stays
// open. Reset also closes the scene.
HRESULT RecordingDevice::BeginScene()
{
    HRESULT hr;
    const std::size_t id = record("BeginScene", {}, &hr);
    if (FAILED(hr)) return hr;
    if (inScene_) return finish(id, D3DERR_INVALIDCALL);
    inScene_ = true;
    return D3D_OK;
}

HRESULT RecordingDevice::EndScene()
{
    HRESULT hr;
    const std::size_t id = record("EndScene", {}, &hr);
    if (FAILED(hr)) return hr;
    if (!inScene_) return finish(id, D3DERR_INVALIDCALL);
    inScene_ = false;
    return D3D_OK;
}

// Checks and logs the call without changing any pixels. The number of logged arguments varies, as
// each rectangle adds one: a count of 2 with rectangles gives seven, and a count of 0 gives five.
HRESULT RecordingDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil)
{
    std::vector<std::string> arguments{num(Count)};
    // A null pRects ends the loop at once, even with a nonzero count, so building the log text
    // cannot dereference it. Judging that combination is left to the rule below.
    for (DWORD i = 0; pRects && i < Count; ++i)
        arguments.push_back("{" + std::to_string(pRects[i].x1) + ", " + std::to_string(pRects[i].y1) + ", " +
                            std::to_string(pRects[i].x2) + ", " + std::to_string(pRects[i].y2) + "}");
    arguments.insert(arguments.end(), {num(Flags), hex(Color), real(Z), num(Stencil)});
    HRESULT hr;
    const std::size_t id = record("Clear", std::move(arguments), &hr);
    if (FAILED(hr)) return hr;
    // The unchecked cast holds because depthStencil_ is set only from the automatic depth surface
    // or from a pointer SetRenderTarget has tested. Without one, D3DFMT_UNKNOWN tells the rule
    // that there is no depth buffer to clear.
    auto* depth = static_cast<RecordingSurface*>(depthStencil_.get());
    if (FAILED(callrules::clear(Count, pRects, Flags, depth ? depth->pixels().format : D3DFMT_UNKNOWN)))
        return finish(id, D3DERR_INVALIDCALL);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// State

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    HRESULT hr;
    const std::size_t id = record("SetTransform", {d3dTransformStateName(State), matrixText(pMatrix)}, &hr);
    if (FAILED(hr)) return hr;
    // Has to come before the matrix is copied, since the copy dereferences the pointer and relies
    // on the rule to have refused null.
    if (FAILED(callrules::setTransform(State, pMatrix))) return finish(id, D3DERR_INVALIDCALL);
    // While a block is being recorded, the value goes into the block and the device's own state
    // stays as it was; it takes effect only through ApplyStateBlock. markCaptured notes this on
    // the log entry. The other state setters follow the same pattern.
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        block->transforms[State] = *pMatrix;
    } else {
        state_.transforms[State] = *pMatrix;
    }
    return D3D_OK;
}

// Reads the device state, not a block being recorded, so after a captured SetTransform it still
// returns the earlier matrix. The call is not logged. The other getters that go through
// statequeries behave alike.
HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    return statequeries::getTransform(state_, State, pMatrix);
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT8* pViewport)
{
    HRESULT hr;
    const std::size_t id = record(
        "SetViewport",
        {pViewport ? "{" + num(pViewport->X) + ", " + num(pViewport->Y) + ", " + num(pViewport->Width) + ", " +
                         num(pViewport->Height) + ", " + real(pViewport->MinZ) + ", " + real(pViewport->MaxZ) + "}"
                   : "NULL"},
        &hr);
    if (FAILED(hr)) return hr;
    // The limits come from the target bound now, even when the viewport is only being recorded
    // into a block.
    const PixelStore& t = static_cast<RecordingSurface*>(renderTarget_.get())->pixels();
    if (FAILED(callrules::setViewport(pViewport, t.width, t.height))) return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        block->viewport = *pViewport;
    } else {
        state_.viewport = *pViewport;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT8* pViewport)
{
    return statequeries::getViewport(state_, pViewport);
}

// The log gets five arguments for a real material and the single text "NULL" for a missing one, so
// the refused call is still visible in it.
HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL8* pMaterial)
{
    HRESULT hr;
    const std::size_t id = record(
        "SetMaterial",
        pMaterial ? std::vector<std::string>{colourValueText(pMaterial->Diffuse), colourValueText(pMaterial->Ambient),
                                             colourValueText(pMaterial->Specular),
                                             colourValueText(pMaterial->Emissive), real(pMaterial->Power)}
                  : std::vector<std::string>{"NULL"},
        &hr);
    if (FAILED(hr)) return hr;
    if (!pMaterial) return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        block->material = *pMaterial;
    } else {
        state_.material = *pMaterial;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL8* pMaterial)
{
    return statequeries::getMaterial(state_, pMaterial);
}

HRESULT RecordingDevice::SetLight(DWORD Index, const D3DLIGHT8* pLight)
{
    HRESULT hr;
    std::vector<std::string> arguments{num(Index)};
    if (pLight) {
        arguments.insert(arguments.end(),
                         {num(pLight->Type), colourValueText(pLight->Diffuse), colourValueText(pLight->Specular),
                          colourValueText(pLight->Ambient), vectorText(pLight->Position),
                          vectorText(pLight->Direction), real(pLight->Range), real(pLight->Falloff),
                          real(pLight->Attenuation0), real(pLight->Attenuation1), real(pLight->Attenuation2),
                          real(pLight->Theta), real(pLight->Phi)});
    } else {
        arguments.push_back("NULL");
    }
    const std::size_t id = record("SetLight", std::move(arguments), &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(callrules::setLight(pLight))) return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        block->lights[Index] = *pLight;
    } else {
        // Only the light's description is replaced, so a light that was already enabled stays
        // enabled. Indices are map keys and need not be contiguous.
        state_.lights[Index].light = *pLight;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetLight(DWORD Index, D3DLIGHT8* pLight)
{
    return statequeries::getLight(state_, Index, pLight);
}

HRESULT RecordingDevice::LightEnable(DWORD Index, BOOL Enable)
{
    HRESULT hr;
    const std::size_t id = record("LightEnable", {num(Index), num(Enable)}, &hr);
    if (FAILED(hr)) return hr;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        // The BOOL is stored as given here, while the direct path below reduces it to true or
        // false.
        block->lightEnables[Index] = Enable;
        return D3D_OK;
    }
    auto found = state_.lights.find(Index);
    // Direct3D 8 lets a light be switched before it has been set, and gives it default values. The
    // slot is created even when Enable is FALSE, so the light exists from then on.
    if (found == state_.lights.end()) found = state_.lights.emplace(Index, LightSlot{defaultLight(), false}).first;
    found->second.enabled = Enable != FALSE;
    return D3D_OK;
}

HRESULT RecordingDevice::GetLightEnable(DWORD Index, BOOL* pEnable)
{
    return statequeries::getLightEnable(state_, Index, pEnable);
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    HRESULT hr;
    // The value is formatted according to the state, so one DWORD may be logged as a float, a hex
    // colour or a decimal number. The stored value below remains the raw DWORD.
    const std::size_t id =
        record("SetRenderState", {d3dRenderStateName(State), renderStateValueText(State, Value)}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(callrules::setRenderState(State))) return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        block->renderStates[State] = Value;
    } else {
        state_.renderStates[State] = Value;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    return statequeries::getRenderState(state_, State, pValue);
}

HRESULT RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture)
{
    HRESULT hr;
    const std::size_t id = record("SetTexture", {num(Stage), labelOf(pTexture)}, &hr);
    if (FAILED(hr)) return hr;
    // The stage is checked before it is used as an index into textures_ below. A null texture is
    // allowed and unbinds the stage; a texture that recordedResource does not recognise is
    // refused.
    if (FAILED(callrules::setTexture(Stage)) || (pTexture && !recordedResource(pTexture)))
        return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        // A null texture is stored as an entry too, so applying the block unbinds that stage. That
        // differs from a stage the block does not mention, which keeps its texture.
        block->textures[Stage] = ComPtr<IDirect3DBaseTexture8>(pTexture);
    } else {
        textures_[Stage].set(pTexture);
    }
    return D3D_OK;
}

// Reads the live binding in textures_, not state_, so the stage limit has to be tested here. An
// empty stage succeeds and returns null.
HRESULT RecordingDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture)
{
    if (!ppTexture || Stage >= D3DMAXTEXTURESTAGES) return D3DERR_INVALIDCALL;
    *ppTexture = textures_[Stage].get();
    if (*ppTexture) (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    HRESULT hr;
    const std::size_t id = record("SetTextureStageState",
                                  {num(Stage), textureStageStateName(Type), stageStateValueText(Type, Value)}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(callrules::setTextureStageState(Stage, Type))) return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        // The block is keyed by stage and type together, so it holds just the pairs that were set,
        // while the device keeps a table for each stage.
        block->stageStates[{ Stage, Type }] = Value;
    } else {
        state_.stageStates[Stage][Type] = Value;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    return statequeries::getTextureStageState(state_, Stage, Type, pValue);
}

// ---------------------------------------------------------------------------------------
// State blocks

HRESULT RecordingDevice::BeginStateBlock()
{
    HRESULT hr;
    const std::size_t id = record("BeginStateBlock", {}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(stateBlocks_.begin()))
        return finish(id, D3DERR_INVALIDCALL);
    return D3D_OK;
}

HRESULT RecordingDevice::EndStateBlock(DWORD* pToken)
{
    HRESULT hr;
    const std::size_t id = record("EndStateBlock", {}, &hr);
    if (FAILED(hr)) {
        // A failed end still ends the recording; the block is lost.
        stateBlocks_.abandon();
        return hr;
    }
    // A successful end must mean that pToken was valid, because the token is read through it two
    // lines below.
    if (FAILED(stateBlocks_.end(pToken)))
        return finish(id, D3DERR_INVALIDCALL);
    // The token is known only now, so it is added to the entry afterwards, which lets later apply,
    // capture and delete calls be matched to this block.
    log().at(id).arguments.push_back("-> " + num(*pToken));
    return D3D_OK;
}

// The bindings of a block; its other states are applied to the DeviceState.
void RecordingDevice::applyBindings(const StateBlockRecord& block)
{
    // Touches only the stages the block contains. A null texture among them unbinds its stage.
    for (const auto& [stage, texture] : block.textures)
        textures_[stage].set(texture.get());
    // Empty when the block never set stream 0, in which case the current buffer and stride stay.
    // Both are replaced together, because a stride belongs to its buffer's vertex layout.
    if (block.stream0) {
        stream0_.set(block.stream0->buffer.get());
        stream0Stride_ = block.stream0->stride;
    }
    if (block.indices) {
        indices_.set(block.indices->buffer.get());
        baseVertexIndex_ = block.indices->baseVertexIndex;
    }
}

// The live bindings are kept outside state_, in textures_, stream0_ and indices_. This builds a
// copy that has them filled in, so that CaptureStateBlock can hand over one complete state; state_
// itself is not changed.
DeviceState RecordingDevice::stateWithBindings() const
{
    DeviceState state = state_;
    // Every stage is written, empty ones included, so a capture can also record that a stage has
    // no texture.
    for (DWORD stage = 0; stage < D3DMAXTEXTURESTAGES; ++stage)
        state.textures[stage] = ComPtr<IDirect3DBaseTexture8>(textures_[stage].get());
    state.stream0 = StreamBinding { ComPtr<IDirect3DVertexBuffer8>(stream0_.get()), stream0Stride_ };
    state.indices = IndexBinding { ComPtr<IDirect3DIndexBuffer8>(indices_.get()), baseVertexIndex_ };
    return state;
}

HRESULT RecordingDevice::ApplyStateBlock(DWORD Token)
{
    HRESULT hr;
    const std::size_t id = record("ApplyStateBlock", {num(Token)}, &hr);
    if (FAILED(hr)) return hr;
    // A null result means the token cannot be applied, and it is tested before anything changes.
    const StateBlockRecord* block = stateBlocks_.toApply(Token);
    if (!block)
        return finish(id, D3DERR_INVALIDCALL);
    // Applied in two halves because the device keeps its state in two places: plain values go to
    // state_, and resource bindings to their own members. Leaving out the second would restore the
    // states but keep the old textures and buffers.
    block->applyStatesTo(state_);
    applyBindings(*block);
    return D3D_OK;
}

// Refreshes the block from the device's current values, bindings included; the device itself is
// not altered.
HRESULT RecordingDevice::CaptureStateBlock(DWORD Token)
{
    HRESULT hr;
    const std::size_t id = record("CaptureStateBlock", {num(Token)}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(stateBlocks_.capture(Token, stateWithBindings())))
        return finish(id, D3DERR_INVALIDCALL);
    return D3D_OK;
}

// Matters for Reset as well, which refuses as long as any state block remains.
HRESULT RecordingDevice::DeleteStateBlock(DWORD Token)
{
    HRESULT hr;
    const std::size_t id = record("DeleteStateBlock", {num(Token)}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(stateBlocks_.remove(Token)))
        return finish(id, D3DERR_INVALIDCALL);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Vertex input and drawing

HRESULT RecordingDevice::SetVertexShader(DWORD Handle)
{
    // The handle is logged in hex, since in Direct3D 8 it may be an FVF code, which is a set of
    // bit flags.
    HRESULT hr;
    const std::size_t id = record("SetVertexShader", {hex(Handle)}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(callrules::setVertexShader(Handle))) return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        block->vertexShader = Handle;
    } else {
        state_.vertexShader = Handle;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetVertexShader(DWORD* pHandle)
{
    return statequeries::getVertexShader(state_, pHandle);
}

HRESULT RecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride)
{
    HRESULT hr;
    const std::size_t id = record("SetStreamSource", {num(StreamNumber), labelOf(pStreamData), num(Stride)}, &hr);
    if (FAILED(hr)) return hr;
    // This system draws from stream 0 only.
    if (FAILED(callrules::setStreamSource(StreamNumber)) || (pStreamData && !recordedResource(pStreamData)))
        return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        // Buffer and stride are stored as one binding, so applyBindings restores them as a pair. A
        // null buffer is captured too and unbinds the stream when applied.
        block->stream0 = StreamBinding { ComPtr<IDirect3DVertexBuffer8>(pStreamData), Stride };
    } else {
        stream0_.set(pStreamData);
        stream0Stride_ = Stride;
    }
    return D3D_OK;
}

// Both outputs are required, and only stream 0 is accepted. With nothing bound the call succeeds
// with a null buffer; otherwise the caller must release the reference it gets.
HRESULT RecordingDevice::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride)
{
    if (!ppStreamData || !pStride || StreamNumber != 0) return D3DERR_INVALIDCALL;
    *ppStreamData = stream0_.get();
    if (*ppStreamData) (*ppStreamData)->AddRef();
    *pStride = stream0Stride_;
    return D3D_OK;
}

// Direct3D 8 takes the base vertex index here and not in the draw call, so it is kept with the
// buffer and passed to the draw rules through drawInput.
HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex)
{
    HRESULT hr;
    const std::size_t id = record("SetIndices", {labelOf(pIndexData), num(BaseVertexIndex)}, &hr);
    if (FAILED(hr)) return hr;
    if (pIndexData && !recordedResource(pIndexData)) return finish(id, D3DERR_INVALIDCALL);
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        markCaptured(id);
        block->indices = IndexBinding { ComPtr<IDirect3DIndexBuffer8>(pIndexData), BaseVertexIndex };
    } else {
        indices_.set(pIndexData);
        baseVertexIndex_ = BaseVertexIndex;
    }
    return D3D_OK;
}

HRESULT RecordingDevice::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex)
{
    if (!ppIndexData || !pBaseVertexIndex) return D3DERR_INVALIDCALL;
    *ppIndexData = indices_.get();
    if (*ppIndexData) (*ppIndexData)->AddRef();
    *pBaseVertexIndex = baseVertexIndex_;
    return D3D_OK;
}

// Draws nothing: the call is logged and then judged against the buffers bound at this moment. This
// method attaches no vertex data to the entry, unlike the user-pointer draws.
HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    HRESULT hr;
    const std::size_t id =
        record("DrawPrimitive", {d3dPrimitiveTypeName(PrimitiveType), num(StartVertex), num(PrimitiveCount)}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(callrules::drawPrimitive(drawInput(), PrimitiveType, StartVertex, PrimitiveCount)))
        return finish(id, D3DERR_INVALIDCALL);
    return D3D_OK;
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                              UINT StartIndex, UINT PrimitiveCount)
{
    HRESULT hr;
    const std::size_t id = record("DrawIndexedPrimitive",
                                  {d3dPrimitiveTypeName(PrimitiveType), num(MinIndex), num(NumVertices),
                                   num(StartIndex), num(PrimitiveCount)},
                                  &hr);
    if (FAILED(hr)) return hr;
    // The index size and base vertex come from drawInput, so the result depends on the last
    // SetIndices as well as on these arguments.
    if (FAILED(callrules::drawIndexedPrimitive(drawInput(), PrimitiveType, MinIndex, NumVertices, StartIndex,
                                               PrimitiveCount)))
        return finish(id, D3DERR_INVALIDCALL);
    return D3D_OK;
}

// The vertices come from the caller's memory, so drawInput is not needed; the rule is told only
// whether a block is being recorded.
HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                         const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    HRESULT hr;
    const std::size_t id = record(
        "DrawPrimitiveUP", {d3dPrimitiveTypeName(PrimitiveType), num(PrimitiveCount), num(VertexStreamZeroStride)}, &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(callrules::drawPrimitiveUP(
            stateBlocks_.isRecording(), PrimitiveType, pVertexStreamZeroData, VertexStreamZeroStride)))
        return finish(id, D3DERR_INVALIDCALL);
    const auto* bytes = static_cast<const std::uint8_t*>(pVertexStreamZeroData);
    // The data is copied because the caller may reuse its memory after the call. Two triangles of
    // a list need 6 vertices, so a stride of 24 copies 144 bytes. This must follow the rule check,
    // which has to have refused a null pointer.
    log().at(id).vertexData.assign(
        bytes, bytes + std::size_t(callrules::verticesOf(PrimitiveType, PrimitiveCount)) * VertexStreamZeroStride);
    // As on Direct3D 8, a user-pointer draw leaves no stream source behind.
    stream0_.reset();
    stream0Stride_ = 0;
    return D3D_OK;
}

// Stores both the vertex and the index data in the log entry, then clears both buffer bindings,
// where DrawPrimitiveUP clears only the stream.
HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                                UINT NumVertexIndices, UINT PrimitiveCount, const void* pIndexData,
                                                D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                                UINT VertexStreamZeroStride)
{
    HRESULT hr;
    const std::size_t id = record("DrawIndexedPrimitiveUP",
                                  {d3dPrimitiveTypeName(PrimitiveType), num(MinVertexIndex), num(NumVertexIndices),
                                   num(PrimitiveCount), d3dFormatName(IndexDataFormat), num(VertexStreamZeroStride)},
                                  &hr);
    if (FAILED(hr)) return hr;
    if (FAILED(callrules::drawIndexedPrimitiveUP(stateBlocks_.isRecording(), PrimitiveType, pIndexData,
            IndexDataFormat, pVertexStreamZeroData, VertexStreamZeroStride)))
        return finish(id, D3DERR_INVALIDCALL);
    const auto* vertexBytes = static_cast<const std::uint8_t*>(pVertexStreamZeroData);
    const auto* indexBytes = static_cast<const std::uint8_t*>(pIndexData);
    RecordedCall& call = log().at(id);
    // Indices count from the start of the vertex array, not from MinVertexIndex, so the copy
    // starts at the beginning and runs to the end of the used range. A minimum of 4, a count of 8
    // and a stride of 20 copy 12 * 20 = 240 bytes, and the logged indices still match the logged
    // vertices.
    call.vertexData.assign(vertexBytes,
                           vertexBytes + std::size_t(MinVertexIndex + NumVertexIndices) * VertexStreamZeroStride);
    // One index is copied for each vertex the primitives need: two triangles of a list take 6
    // indices, which is 12 bytes for 16-bit indices and 24 for 32-bit ones.
    call.indexData.assign(indexBytes, indexBytes + std::size_t(callrules::verticesOf(PrimitiveType, PrimitiveCount)) *
                                                       (IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2));
    // Stride and base vertex are cleared with their buffers, so the getters report an unbound
    // stream and index buffer with zeros. A later buffer-based draw needs SetStreamSource, and
    // SetIndices if indexed, to be called again.
    stream0_.reset();
    stream0Stride_ = 0;
    indices_.reset();
    baseVertexIndex_ = 0;
    return D3D_OK;
}

} // namespace recording
