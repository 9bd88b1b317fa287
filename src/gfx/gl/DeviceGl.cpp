// Device life of the OpenGL device: creation, back buffer, render targets, Clear,
// Present, device loss and Reset, resource creation.
#include "gfx/gl/DeviceGl.h"

#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/Direct3D8Gl.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gfx/gl/GlDevice.h"

#include <algorithm>
#include <cstring>

namespace gl {
namespace {

// Frames a simulated loss keeps the device lost before it can be reset.
constexpr int kLostFrames = 3;
// Frames the application may run ahead of the driver. Without a limit Mesa's llvmpipe
// queues dozens of frames and, once its queue is full, drains all of them in one frame.
constexpr std::size_t kFramesAhead = 2;
constexpr std::size_t kStreamCapacity = 2u << 20; // each of a stream's buffers
// About 110 versions of the vertex block in each buffer.
constexpr std::size_t kUniformStreamCapacity = 256u << 10;

} // namespace

DeviceGl::DeviceGl(Direct3D8Gl* direct3d, UINT adapter, HWND focusWindow, DWORD behaviour,
                   const D3DPRESENT_PARAMETERS& parameters, std::unique_ptr<GlContext> context, const D3DCAPS8& caps,
                   const FormatSupport& formats)
    : direct3d_(direct3d), adapter_(adapter), focusWindow_(focusWindow), behaviour_(behaviour),
      parameters_(parameters), caps_(caps), formats_(formats), context_(std::move(context))
{
    direct3d_->AddRef();
    context_->makeCurrent();
    // Direct3D's conventions: upper-left origin and 0..1 depth, so row 0 of every target and
    // texture is the top row; the first vertex gives the colour of a flat triangle.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glFrontFace(GL_CW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    cache_.invalidate();

    glGenVertexArrays(1, &vao_);
    cache_.bindVertexArray(vao_);
    GLint uniformAlignment = 16;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformAlignment);
    uniformAlignment_ = std::size_t(std::max(uniformAlignment, 16));
    vertexUniformStream_.create(kUniformStreamCapacity);
    fragmentUniformStream_.create(kUniformStreamCapacity);
    streamVertices_.create(kStreamCapacity);
    streamIndices_.create(kStreamCapacity);
    glGenSamplers(D3DMAXTEXTURESTAGES, samplers_);
    for (DWORD s = 0; s < D3DMAXTEXTURESTAGES; ++s)
        samplerKeys_[s].addressU = ~0u;

    createBackBuffer();
    setDefaultState();
    if (backBuffer_) {
        D3DVIEWPORT8 whole{0, 0, parameters_.BackBufferWidth, parameters_.BackBufferHeight, 0.0f, 1.0f};
        SetViewport(&whole);
    }
}

DeviceGl::~DeviceGl()
{
    context_->makeCurrent();
    for (GLsync fence : frameFences_)
        glDeleteSync(fence);
    stateBlocks_.clear();
    releaseInputBindings();
    releaseAndClear(renderTarget_);
    releaseAndClear(depthStencil_);
    releaseAndClear(backBuffer_);
    releaseAndClear(autoDepth_);
    // Resources the application still holds outlive the device without their GL objects.
    for (TrackedResource* resource : std::set<TrackedResource*>(resources_))
        resource->orphan();
    resources_.clear();
    for (auto& [key, framebuffer] : framebuffers_)
        glDeleteFramebuffers(1, &framebuffer);
    programs_.clear();
    glDeleteSamplers(D3DMAXTEXTURESTAGES, samplers_);
    vertexUniformStream_.release();
    fragmentUniformStream_.release();
    streamVertices_.release();
    streamIndices_.release();
    glDeleteVertexArrays(1, &vao_);
    context_.reset();
    direct3d_->Release();
}

ULONG DeviceGl::Release()
{
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

void DeviceGl::releaseInputBindings()
{
    for (auto& texture : state_.textures)
        texture.reset();
    state_.stream0.buffer.reset();
    state_.indices.buffer.reset();
    dirty_ |= kDirtyVertexKey | kDirtyFragmentKey | kDirtyFragmentUniforms | kDirtySamplers;
}

void DeviceGl::track(TrackedResource* resource) { resources_.insert(resource); }
void DeviceGl::untrack(TrackedResource* resource) { resources_.erase(resource); }

void DeviceGl::forgetTexture(GLuint texture)
{
    cache_.forgetTexture(texture);
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        if (it->first.first == texture || it->first.second == texture) {
            cache_.forgetFramebuffer(it->second);
            if (boundFramebuffer_ == it->second) {
                boundFramebuffer_ = 0;
                dirty_ |= kDirtyFramebuffer;
            }
            glDeleteFramebuffers(1, &it->second);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

void DeviceGl::forgetBuffer(GLuint buffer)
{
    if (layoutBuffer_ == buffer)
        layoutFvf_ = ~0u;
}

void DeviceGl::createBackBuffer()
{
    const FormatInfo* colour = findFormat(parameters_.BackBufferFormat);
    if (!backBuffer_)
        backBuffer_ = new SurfaceGl(this, parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                                    D3DUSAGE_RENDERTARGET, *colour, false, false);
    else
        backBuffer_->resize(parameters_.BackBufferWidth, parameters_.BackBufferHeight, *colour);
    if (parameters_.EnableAutoDepthStencil) {
        const FormatInfo* depth = findFormat(parameters_.AutoDepthStencilFormat);
        if (!autoDepth_)
            autoDepth_ = new SurfaceGl(this, parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                                       D3DUSAGE_DEPTHSTENCIL, *depth, false, false);
        else
            autoDepth_->resize(parameters_.BackBufferWidth, parameters_.BackBufferHeight, *depth);
    } else {
        releaseAndClear(autoDepth_);
    }
    if (renderTarget_)
        renderTarget_->Release();
    renderTarget_ = backBuffer_;
    renderTarget_->AddRef();
    if (depthStencil_)
        depthStencil_->Release();
    depthStencil_ = autoDepth_;
    if (depthStencil_)
        depthStencil_->AddRef();
    dirty_ |= kDirtyFramebuffer;
}

GLuint DeviceGl::framebufferFor(SurfaceGl* colour, SurfaceGl* depth)
{
    std::pair<GLuint, GLuint> key{colour ? colour->glTexture() : 0, depth ? depth->glTexture() : 0};
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end())
        return found->second;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    cache_.bindFramebuffer(framebuffer);
    if (colour) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour->glTexture(),
                               GLint(colour->glLevel()));
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    if (depth) {
        GLenum attachment = depth->format().internalFormat == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                   : GL_DEPTH_ATTACHMENT;
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, depth->glTexture(), GLint(depth->glLevel()));
    }
    framebuffers_.emplace(key, framebuffer);
    return framebuffer;
}

void DeviceGl::bindRenderTargets()
{
    if (!(dirty_ & kDirtyFramebuffer))
        return;
    dirty_ &= ~kDirtyFramebuffer;
    boundFramebuffer_ = framebufferFor(renderTarget_, depthStencil_);
    cache_.bindFramebuffer(boundFramebuffer_);
    updateAlphaRead();
}

// ---------------------------------------------------------------------------------------
// Device life

HRESULT DeviceGl::TestCooperativeLevel()
{
    // A lost device draws no frames, so the loss also runs out as the program keeps testing it.
    if (lossState_ == 1) {
        if (--lostFramesLeft_ <= 0)
            lossState_ = 2;
        return D3DERR_DEVICELOST;
    }
    if (lossState_ == 2)
        return D3DERR_DEVICENOTRESET;
    return D3D_OK;
}

HRESULT DeviceGl::GetDirect3D(IDirect3D8** ppD3D8)
{
    if (!ppD3D8)
        return D3DERR_INVALIDCALL;
    direct3d_->AddRef();
    *ppD3D8 = direct3d_;
    return D3D_OK;
}

HRESULT DeviceGl::GetDeviceCaps(D3DCAPS8* pCaps)
{
    if (!pCaps)
        return D3DERR_INVALIDCALL;
    *pCaps = caps_;
    return D3D_OK;
}

HRESULT DeviceGl::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    if (!pMode)
        return D3DERR_INVALIDCALL;
    if (!parameters_.Windowed) {
        *pMode = {parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                  parameters_.FullScreen_RefreshRateInHz ? parameters_.FullScreen_RefreshRateInHz : 60,
                  parameters_.BackBufferFormat};
        return D3D_OK;
    }
    return direct3d_->GetAdapterDisplayMode(adapter_, pMode);
}

HRESULT DeviceGl::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    if (!pParameters)
        return D3DERR_INVALIDCALL;
    *pParameters = {adapter_, D3DDEVTYPE_HAL, focusWindow_, behaviour_};
    return D3D_OK;
}

void DeviceGl::releaseBindingsOfDefaultPool()
{
    // The device's own references do not keep a default-pool resource alive across Reset.
    auto isDefault = [](IDirect3DResource8* resource) {
        auto* tracked = dynamic_cast<TrackedResource*>(resource);
        return tracked && tracked->pool() == D3DPOOL_DEFAULT;
    };
    for (auto& texture : state_.textures)
        if (texture && isDefault(texture.get())) {
            texture.reset();
            dirty_ |= kDirtyFragmentKey | kDirtySamplers;
        }
    if (state_.stream0.buffer && isDefault(state_.stream0.buffer.get()))
        state_.stream0.buffer.reset();
    if (state_.indices.buffer && isDefault(state_.indices.buffer.get()))
        state_.indices.buffer.reset();
    if (renderTarget_ != backBuffer_) {
        std::exchange(renderTarget_, backBuffer_)->Release();
        backBuffer_->AddRef();
    }
    if (depthStencil_ != autoDepth_) {
        if (depthStencil_)
            depthStencil_->Release();
        depthStencil_ = autoDepth_;
        if (depthStencil_)
            depthStencil_->AddRef();
    }
    dirty_ |= kDirtyFramebuffer;
}

HRESULT DeviceGl::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    if (lossState_ == 1)
        return D3DERR_DEVICELOST;
    context_->makeCurrent();
    releaseBindingsOfDefaultPool();
    std::size_t alive = std::count_if(resources_.begin(), resources_.end(),
                                      [](TrackedResource* r) { return r->countsForReset(); });
    if (alive > 0 || !stateBlocks_.empty())
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS parameters = *pPresentationParameters;
    D3DDISPLAYMODE display{};
    direct3d_->GetAdapterDisplayMode(adapter_, &display);
    fillBackBufferFormat(parameters, display.Format);
    if (parameters.BackBufferWidth == 0)
        parameters.BackBufferWidth = parameters_.BackBufferWidth;
    if (parameters.BackBufferHeight == 0)
        parameters.BackBufferHeight = parameters_.BackBufferHeight;
    if (FAILED(callrules::presentParameters(formats_, parameters)))
        return D3DERR_INVALIDCALL;
    parameters_ = parameters;
    createBackBuffer();
    // Reset returns every state to its default, as Direct3D does.
    releaseInputBindings();
    state_.lights.clear();
    setDefaultState();
    D3DVIEWPORT8 whole{0, 0, parameters_.BackBufferWidth, parameters_.BackBufferHeight, 0.0f, 1.0f};
    SetViewport(&whole);
    lossState_ = 0;
    inScene_ = false;
    return D3D_OK;
}

HRESULT DeviceGl::Present(const RECT*, const RECT*, HWND, const RGNDATA*)
{
    if (lossState_ != 0) {
        if (lossState_ == 1 && --lostFramesLeft_ <= 0)
            lossState_ = 2;
        return D3DERR_DEVICELOST;
    }
    context_->makeCurrent();
    if (!context_->headless()) {
        int width = 0, height = 0;
        context_->drawableSize(width, height);
        GLuint source = framebufferFor(backBuffer_, nullptr);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        cache_.setScissor(false);
        cache_.forgetFramebuffer(source);
        cache_.forgetFramebuffer(0);
        cache_.forgetFramebuffer(boundFramebuffer_);
        // Row 0 of the back buffer is the top; the window's row 0 is the bottom.
        glBlitFramebuffer(0, 0, GLint(parameters_.BackBufferWidth), GLint(parameters_.BackBufferHeight), 0, height,
                          width, 0, GL_COLOR_BUFFER_BIT,
                          (UINT(width) == parameters_.BackBufferWidth && UINT(height) == parameters_.BackBufferHeight)
                              ? GL_NEAREST
                              : GL_LINEAR);
        context_->swapBuffers();
        dirty_ |= kDirtyFramebuffer;
    }
    limitFramesAhead();
    // Frames count towards a simulated loss only while the simulation is on: one
    // switched on when the demo starts is not already due from the loading screen's.
    const int every = simulatedDeviceLoss();
    if (every > 0 && ++framesPresentedWhileLossSimulated_ % every == 0) {
        lossState_ = 1;
        lostFramesLeft_ = kLostFrames;
    }
    return D3D_OK;
}

void DeviceGl::limitFramesAhead()
{
    frameFences_.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    while (frameFences_.size() > kFramesAhead) {
        glClientWaitSync(frameFences_.front(), GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(frameFences_.front());
        frameFences_.pop_front();
    }
}

HRESULT DeviceGl::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface8** ppBackBuffer)
{
    if (!ppBackBuffer || BackBuffer != 0)
        return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Resources

HRESULT DeviceGl::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                IDirect3DTexture8** ppTexture)
{
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (HRESULT hr = callrules::createTexture(caps_, formats_, Width, Height, Levels, Usage, Format, Pool); FAILED(hr))
        return hr;
    const FormatInfo* info = findFormat(Format);
    if (!info)
        return D3DERR_INVALIDCALL;
    context_->makeCurrent();
    *ppTexture = new TextureGl(this, Width, Height, callrules::textureLevels(Width, Height, Levels), Usage, *info,
                               Pool);
    return D3D_OK;
}

HRESULT DeviceGl::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                     IDirect3DVertexBuffer8** ppVertexBuffer)
{
    if (!ppVertexBuffer)
        return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    if (FAILED(callrules::createVertexBuffer(Length)))
        return D3DERR_INVALIDCALL;
    context_->makeCurrent();
    *ppVertexBuffer = new VertexBufferGl(this, Length, Usage, FVF, Pool);
    return D3D_OK;
}

HRESULT DeviceGl::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                    IDirect3DIndexBuffer8** ppIndexBuffer)
{
    if (!ppIndexBuffer)
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    if (FAILED(callrules::createIndexBuffer(Length, Format)))
        return D3DERR_INVALIDCALL;
    context_->makeCurrent();
    *ppIndexBuffer = new IndexBufferGl(this, Length, Usage, Format, Pool);
    return D3D_OK;
}

HRESULT DeviceGl::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                     BOOL Lockable, IDirect3DSurface8** ppSurface)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    const FormatInfo* info = findFormat(Format);
    if (!info || FAILED(callrules::createSurface(formats_, D3DUSAGE_RENDERTARGET, Width, Height, Format, MultiSample)))
        return D3DERR_INVALIDCALL;
    context_->makeCurrent();
    *ppSurface = new SurfaceGl(this, Width, Height, D3DUSAGE_RENDERTARGET, *info, Lockable != FALSE, true);
    return D3D_OK;
}

HRESULT DeviceGl::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                            D3DMULTISAMPLE_TYPE MultiSample, IDirect3DSurface8** ppSurface)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    const FormatInfo* info = findFormat(Format);
    if (!info || FAILED(callrules::createSurface(formats_, D3DUSAGE_DEPTHSTENCIL, Width, Height, Format, MultiSample)))
        return D3DERR_INVALIDCALL;
    context_->makeCurrent();
    *ppSurface = new SurfaceGl(this, Width, Height, D3DUSAGE_DEPTHSTENCIL, *info, false, true);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Render targets and frames

HRESULT DeviceGl::SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil)
{
    auto* colour = dynamic_cast<SurfaceGl*>(pRenderTarget);
    auto* depth = dynamic_cast<SurfaceGl*>(pNewZStencil);
    if ((pRenderTarget && !colour) || (pNewZStencil && !depth))
        return D3DERR_INVALIDCALL;
    auto facts = [](const SurfaceGl* s) {
        return callrules::SurfaceFacts{s->usage(), s->format().format, s->width(), s->height()};
    };
    const callrules::SurfaceFacts colourFacts = colour ? facts(colour) : callrules::SurfaceFacts{};
    const callrules::SurfaceFacts depthFacts = depth ? facts(depth) : callrules::SurfaceFacts{};
    if (FAILED(callrules::setRenderTarget(colour ? &colourFacts : nullptr, depth ? &depthFacts : nullptr,
                                          facts(renderTarget_))))
        return D3DERR_INVALIDCALL;
    SurfaceGl* newColour = colour ? colour : renderTarget_;
    newColour->AddRef();
    renderTarget_->Release();
    renderTarget_ = newColour;
    // As on Direct3D 8, a null depth surface leaves the target without depth.
    if (depth)
        depth->AddRef();
    if (depthStencil_)
        depthStencil_->Release();
    depthStencil_ = depth;
    dirty_ |= kDirtyFramebuffer;
    // Direct3D 8 sets the viewport to the whole new target.
    D3DVIEWPORT8 whole{0, 0, renderTarget_->width(), renderTarget_->height(), 0.0f, 1.0f};
    state_.viewport = whole;
    dirty_ |= kDirtyViewport;
    return D3D_OK;
}

HRESULT DeviceGl::GetRenderTarget(IDirect3DSurface8** ppRenderTarget)
{
    if (!ppRenderTarget)
        return D3DERR_INVALIDCALL;
    renderTarget_->AddRef();
    *ppRenderTarget = renderTarget_;
    return D3D_OK;
}

HRESULT DeviceGl::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface)
{
    if (!ppZStencilSurface)
        return D3DERR_INVALIDCALL;
    *ppZStencilSurface = depthStencil_;
    if (!depthStencil_)
        return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    return D3D_OK;
}

HRESULT DeviceGl::BeginScene()
{
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT DeviceGl::EndScene()
{
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    glFlush();
    return D3D_OK;
}

HRESULT DeviceGl::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil)
{
    if (FAILED(callrules::clear(Count, pRects, Flags, depthStencil_ ? depthStencil_->format().format : D3DFMT_UNKNOWN)))
        return D3DERR_INVALIDCALL;
    if (lostNow())
        return D3D_OK;
    context_->makeCurrent();
    bindRenderTargets();
    GLbitfield mask = 0;
    if (Flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        cache_.setColourMask(15);
        glClearColor(float((Color >> 16) & 0xFF) / 255.0f, float((Color >> 8) & 0xFF) / 255.0f,
                     float(Color & 0xFF) / 255.0f, float(Color >> 24) / 255.0f);
    }
    if (Flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        DepthState depth;
        depth.test = false;
        depth.write = true;
        depth.func = GL_ALWAYS;
        cache_.setDepth(depth);
        glClearDepth(std::clamp(Z, 0.0f, 1.0f));
    }
    if (Flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        StencilState stencil;
        cache_.setStencil(stencil);
        glClearStencil(GLint(Stencil));
    }
    dirty_ |= kDirtyRasterState;
    // Clears are limited to the viewport, and to the rectangles when given.
    LONG vx1 = LONG(state_.viewport.X), vy1 = LONG(state_.viewport.Y);
    LONG vx2 = vx1 + LONG(state_.viewport.Width), vy2 = vy1 + LONG(state_.viewport.Height);
    auto clearBox = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max(x1, vx1);
        y1 = std::max(y1, vy1);
        x2 = std::min(x2, vx2);
        y2 = std::min(y2, vy2);
        if (x2 <= x1 || y2 <= y1)
            return;
        cache_.setScissor(true, x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
    };
    if (Count == 0) {
        clearBox(vx1, vy1, vx2, vy2);
    } else {
        for (DWORD i = 0; i < Count; ++i)
            clearBox(pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2);
    }
    cache_.setScissor(false);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Read-back extensions

bool DeviceGl::readSurface(SurfaceGl* surface, std::vector<std::uint8_t>& rgba)
{
    if (!surface || surface->format().depth || surface->format().compressed)
        return false;
    context_->makeCurrent();
    GLuint framebuffer = framebufferFor(surface, nullptr);
    cache_.bindFramebuffer(framebuffer);
    dirty_ |= kDirtyFramebuffer;
    // Every byte is written by the read: a buffer of the right size is reused as it is.
    rgba.resize(std::size_t(surface->width()) * surface->height() * 4);
    glReadPixels(0, 0, GLsizei(surface->width()), GLsizei(surface->height()), GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    return true;
}

bool DeviceGl::readBackBuffer(std::vector<std::uint8_t>& rgba, UINT& width, UINT& height)
{
    width = backBuffer_->width();
    height = backBuffer_->height();
    return readSurface(backBuffer_, rgba);
}

bool readBackBuffer(IDirect3DDevice8* device, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height)
{
    auto* ours = dynamic_cast<DeviceGl*>(device);
    return ours && ours->readBackBuffer(rgba, width, height);
}

bool readSurface(IDirect3DDevice8* device, IDirect3DSurface8* surface, std::vector<std::uint8_t>& rgba)
{
    auto* ours = dynamic_cast<DeviceGl*>(device);
    auto* ourSurface = dynamic_cast<SurfaceGl*>(surface);
    return ours && ourSurface && ours->readSurface(ourSurface, rgba);
}

bool warmUp(IDirect3DDevice8* device, DWORD fvf, D3DPRIMITIVETYPE type)
{
    auto* ours = dynamic_cast<DeviceGl*>(device);
    return ours && ours->warmUp(fvf, type);
}

bool finishDrawing(IDirect3DDevice8* device)
{
    auto* ours = dynamic_cast<DeviceGl*>(device);
    if (!ours)
        return false;
    ours->makeCurrent();
    glFinish();
    return true;
}

std::uint64_t programCompileCount(IDirect3DDevice8* device)
{
    auto* ours = dynamic_cast<DeviceGl*>(device);
    return ours ? ours->programs().compileCount() : 0;
}

} // namespace gl
