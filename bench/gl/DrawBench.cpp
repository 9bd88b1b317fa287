// CPU cost of the OpenGL device per frame against a bare GL loop issuing the same GL calls:
// 1,000 indexed draws of 1,000 triangles with 20 state-block switches per frame, headless.
// The bare loop replays the GL call stream one device frame produced (captured through
// libepoxy's dispatch pointers), so both sides make exactly the same GL calls; the
// difference is the time the Direct3D layer adds. Also counts shader compiles after the
// first frame, which must stay zero.
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/d3d8.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Must be a multiple of kStateBlockSwitches. With 1010 draws the group size would still be 50, and
// draw 1000 would ask for block 20 of an array that ends at 19.
constexpr int kDraws = 1000;
// The vertex and index buffers are sized from this, so it has to be final before buildScene()
// runs.
int kTrianglesPerDraw = 1000; // first argument overrides
constexpr int kStateBlockSwitches = 20;
int kFrames = 15; // second argument overrides

// Counts only processor time spent by the calling thread: time blocked in a wait and work done on
// threads of the driver are not in it.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------------------------------
// Capture and replay of the GL calls a frame makes.

enum Fn {
    // A further GL function needs an entry here, a member in Real, a hook, its HOOK and UNHOOK
    // lines and a case in replay(). kFnCount stays last because it sizes callCounts.
    kBindBuffer, kBufferData, kBufferSubData, kBindFramebuffer, kEnable, kDisable, kDrawElementsBaseVertex,
    kDrawArrays, kViewport, kVertexAttribPointer, kUseProgram, kStencilOp, kStencilMask, kStencilFunc, kScissor,
    kSamplerParameteri, kSamplerParameterf, kSamplerParameterfv, kPolygonOffset, kPolygonMode, kFlush,
    kEnableVertexAttribArray, kDisableVertexAttribArray, kDepthRange, kDepthMask, kDepthFunc, kCullFace,
    kColorMask, kClearStencil, kClearDepth, kClearColor, kClear, kBlendFunc, kBlendEquation, kBindVertexArray,
    kBindTexture, kBindSampler, kActiveTexture, kFnCount
};

// One recorded GL call. Integers, enums and pointers go into i and floating-point arguments into
// f, in the slots the matching case of replay() reads back. Six integer slots are enough for the
// longest call, VertexAttribPointer.
struct Call {
    Fn fn;
    std::uint64_t i[6];
    double f[4];
    // A copy of the bytes an upload was given, since the caller's memory may hold something else
    // by the time of the replay.
    std::vector<std::uint8_t> data;
};

std::vector<Call> captured;
// While this is false the hooks still forward to the driver but add nothing to captured, which
// lets the first frame run through them unrecorded.
bool capturing = false;
long callCounts[kFnCount] = {};

// Holds the driver's own entry points. Taking each type from epoxy's pointer gives every member
// the exact signature, so removeHooks() can assign it back without a cast.
struct Real {
#define REAL(name) decltype(epoxy_gl##name) name;
    REAL(BindBuffer) REAL(BufferData) REAL(BufferSubData) REAL(BindFramebuffer) REAL(Enable) REAL(Disable)
    REAL(DrawElementsBaseVertex) REAL(DrawArrays) REAL(Viewport) REAL(VertexAttribPointer) REAL(UseProgram)
    REAL(StencilOp) REAL(StencilMask) REAL(StencilFunc) REAL(Scissor) REAL(SamplerParameteri)
    REAL(SamplerParameterf) REAL(SamplerParameterfv) REAL(PolygonOffset) REAL(PolygonMode) REAL(Flush)
    REAL(EnableVertexAttribArray) REAL(DisableVertexAttribArray) REAL(DepthRange) REAL(DepthMask) REAL(DepthFunc)
    REAL(CullFace) REAL(ColorMask) REAL(ClearStencil) REAL(ClearDepth) REAL(ClearColor) REAL(Clear) REAL(BlendFunc)
    REAL(BlendEquation) REAL(BindVertexArray) REAL(BindTexture) REAL(BindSampler) REAL(ActiveTexture)
#undef REAL
} real;

// Gives the hook a call to fill in. The reference is good only until the next record(), because
// growing the vector may move its elements; the hooks finish with it before they forward the call.
Call& record(Fn fn)
{
    ++callCounts[fn];
    static Call scratch;
    if (!capturing) {
        // Outside a capture the hooks write into this throwaway call, so they need no branch for
        // their arguments.
        scratch = Call{};
        return scratch;
    }
    captured.push_back(Call{fn, {}, {}, {}});
    return captured.back();
}

// Widens an argument to a 64-bit slot without loss. A negative value is sign-extended and comes
// back when replay() narrows it: -1 is stored as all ones and becomes GLint -1 again. Pointers
// keep their numeric value.
template <class T>
std::uint64_t u(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return std::uint64_t(reinterpret_cast<std::uintptr_t>(v));
    else
        return std::uint64_t(v);
}

// The pattern of all the hooks: note the arguments, then pass them on unchanged, so the device
// renders as usual during the capture. The signatures have to match epoxy's pointers.
void APIENTRY hBindBuffer(GLenum a, GLuint b) { auto& c = record(kBindBuffer); c.i[0] = a; c.i[1] = b; real.BindBuffer(a, b); }
void APIENTRY hBufferData(GLenum a, GLsizeiptr b, const void* d, GLenum e)
{
    auto& c = record(kBufferData);
    c.i[0] = a; c.i[1] = u(b); c.i[2] = e;
    // A null pointer asks GL for storage without contents. It leaves data empty, which replay()
    // turns back into a null pointer; the size is kept in i[1] either way.
    if (d && capturing) c.data.assign(static_cast<const std::uint8_t*>(d), static_cast<const std::uint8_t*>(d) + b);
    real.BufferData(a, b, d, e);
}
void APIENTRY hBufferSubData(GLenum a, GLintptr b, GLsizeiptr s, const void* d)
{
    auto& c = record(kBufferSubData);
    c.i[0] = a; c.i[1] = u(b); c.i[2] = u(s);
    if (capturing) c.data.assign(static_cast<const std::uint8_t*>(d), static_cast<const std::uint8_t*>(d) + s);
    real.BufferSubData(a, b, s, d);
}
void APIENTRY hBindFramebuffer(GLenum a, GLuint b) { auto& c = record(kBindFramebuffer); c.i[0] = a; c.i[1] = b; real.BindFramebuffer(a, b); }
void APIENTRY hEnable(GLenum a) { record(kEnable).i[0] = a; real.Enable(a); }
void APIENTRY hDisable(GLenum a) { record(kDisable).i[0] = a; real.Disable(a); }
void APIENTRY hDrawElementsBaseVertex(GLenum m, GLsizei n, GLenum t, const void* p, GLint b)
{
    auto& c = record(kDrawElementsBaseVertex);
    // The pointer is kept as a number and the indices are not copied. That works for a byte offset
    // into the bound element buffer, which is still valid at replay; memory of the caller would
    // not be. The same holds for the last argument of VertexAttribPointer.
    c.i[0] = m; c.i[1] = u(n); c.i[2] = t; c.i[3] = u(p); c.i[4] = u(b);
    real.DrawElementsBaseVertex(m, n, t, p, b);
}
void APIENTRY hDrawArrays(GLenum m, GLint f, GLsizei n) { auto& c = record(kDrawArrays); c.i[0] = m; c.i[1] = u(f); c.i[2] = u(n); real.DrawArrays(m, f, n); }
void APIENTRY hViewport(GLint x, GLint y, GLsizei w, GLsizei h) { auto& c = record(kViewport); c.i[0] = u(x); c.i[1] = u(y); c.i[2] = u(w); c.i[3] = u(h); real.Viewport(x, y, w, h); }
void APIENTRY hVertexAttribPointer(GLuint l, GLint s, GLenum t, GLboolean n, GLsizei st, const void* p)
{
    auto& c = record(kVertexAttribPointer);
    c.i[0] = l; c.i[1] = u(s); c.i[2] = t; c.i[3] = n; c.i[4] = u(st); c.i[5] = u(p);
    real.VertexAttribPointer(l, s, t, n, st, p);
}
void APIENTRY hUseProgram(GLuint p) { record(kUseProgram).i[0] = p; real.UseProgram(p); }
void APIENTRY hStencilOp(GLenum a, GLenum b, GLenum d) { auto& c = record(kStencilOp); c.i[0] = a; c.i[1] = b; c.i[2] = d; real.StencilOp(a, b, d); }
void APIENTRY hStencilMask(GLuint m) { record(kStencilMask).i[0] = m; real.StencilMask(m); }
void APIENTRY hStencilFunc(GLenum f, GLint r, GLuint m) { auto& c = record(kStencilFunc); c.i[0] = f; c.i[1] = u(r); c.i[2] = m; real.StencilFunc(f, r, m); }
void APIENTRY hScissor(GLint x, GLint y, GLsizei w, GLsizei h) { auto& c = record(kScissor); c.i[0] = u(x); c.i[1] = u(y); c.i[2] = u(w); c.i[3] = u(h); real.Scissor(x, y, w, h); }
void APIENTRY hSamplerParameteri(GLuint s, GLenum p, GLint v) { auto& c = record(kSamplerParameteri); c.i[0] = s; c.i[1] = p; c.i[2] = u(v); real.SamplerParameteri(s, p, v); }
void APIENTRY hSamplerParameterf(GLuint s, GLenum p, GLfloat v) { auto& c = record(kSamplerParameterf); c.i[0] = s; c.i[1] = p; c.f[0] = v; real.SamplerParameterf(s, p, v); }
void APIENTRY hSamplerParameterfv(GLuint s, GLenum p, const GLfloat* v)
{
    auto& c = record(kSamplerParameterfv);
    c.i[0] = s; c.i[1] = p;
    // Four floats are read whatever the parameter is. That fits a border colour, the parameter
    // that takes four; a pointer to a single value would be read past its end.
    for (int k = 0; k < 4; ++k) c.f[k] = v[k];
    real.SamplerParameterfv(s, p, v);
}
void APIENTRY hPolygonOffset(GLfloat a, GLfloat b) { auto& c = record(kPolygonOffset); c.f[0] = a; c.f[1] = b; real.PolygonOffset(a, b); }
void APIENTRY hPolygonMode(GLenum a, GLenum b) { auto& c = record(kPolygonMode); c.i[0] = a; c.i[1] = b; real.PolygonMode(a, b); }
void APIENTRY hFlush() { record(kFlush); real.Flush(); }
void APIENTRY hEnableVertexAttribArray(GLuint l) { record(kEnableVertexAttribArray).i[0] = l; real.EnableVertexAttribArray(l); }
void APIENTRY hDisableVertexAttribArray(GLuint l) { record(kDisableVertexAttribArray).i[0] = l; real.DisableVertexAttribArray(l); }
// The depth range and the clear depth are doubles in GL, which is why f holds doubles. Float
// arguments pass through it and back unchanged.
void APIENTRY hDepthRange(GLdouble a, GLdouble b) { auto& c = record(kDepthRange); c.f[0] = a; c.f[1] = b; real.DepthRange(a, b); }
void APIENTRY hDepthMask(GLboolean m) { record(kDepthMask).i[0] = m; real.DepthMask(m); }
void APIENTRY hDepthFunc(GLenum f) { record(kDepthFunc).i[0] = f; real.DepthFunc(f); }
void APIENTRY hCullFace(GLenum f) { record(kCullFace).i[0] = f; real.CullFace(f); }
void APIENTRY hColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) { auto& c = record(kColorMask); c.i[0] = r; c.i[1] = g; c.i[2] = b; c.i[3] = a; real.ColorMask(r, g, b, a); }
void APIENTRY hClearStencil(GLint s) { record(kClearStencil).i[0] = u(s); real.ClearStencil(s); }
void APIENTRY hClearDepth(GLdouble d) { record(kClearDepth).f[0] = d; real.ClearDepth(d); }
void APIENTRY hClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { auto& c = record(kClearColor); c.f[0] = r; c.f[1] = g; c.f[2] = b; c.f[3] = a; real.ClearColor(r, g, b, a); }
void APIENTRY hClear(GLbitfield m) { record(kClear).i[0] = m; real.Clear(m); }
void APIENTRY hBlendFunc(GLenum a, GLenum b) { auto& c = record(kBlendFunc); c.i[0] = a; c.i[1] = b; real.BlendFunc(a, b); }
void APIENTRY hBlendEquation(GLenum a) { record(kBlendEquation).i[0] = a; real.BlendEquation(a); }
void APIENTRY hBindVertexArray(GLuint a) { record(kBindVertexArray).i[0] = a; real.BindVertexArray(a); }
void APIENTRY hBindTexture(GLenum a, GLuint b) { auto& c = record(kBindTexture); c.i[0] = a; c.i[1] = b; real.BindTexture(a, b); }
void APIENTRY hBindSampler(GLuint a, GLuint b) { auto& c = record(kBindSampler); c.i[0] = a; c.i[1] = b; real.BindSampler(a, b); }
void APIENTRY hActiveTexture(GLenum a) { record(kActiveTexture).i[0] = a; real.ActiveTexture(a); }

// libepoxy's first-call stubs resolve a function only while its dispatch pointer still
// points at the stub itself; once a hook sits in that pointer the stub jumps back through
// it, so a hook calling the stub would spin forever. The real entry points are therefore
// taken from the driver by name, and both the device and the bare loop call exactly them.
template <class F>
void resolve(F& slot, const char* name)
{
    // A missing entry point ends the process, so no hook can be left with a null function to call.
    slot = reinterpret_cast<F>(eglGetProcAddress(name));
    if (!slot) {
        std::fprintf(stderr, "No GL entry point %s\n", name);
        std::exit(1);
    }
}

void installHooks()
{
// The order inside the macro matters: the entry point is resolved before the hook goes into
// epoxy's pointer, because the hook calls it at once.
#define HOOK(name) resolve(real.name, "gl" #name); epoxy_gl##name = h##name;
    HOOK(BindBuffer) HOOK(BufferData) HOOK(BufferSubData) HOOK(BindFramebuffer) HOOK(Enable) HOOK(Disable)
    HOOK(DrawElementsBaseVertex) HOOK(DrawArrays) HOOK(Viewport) HOOK(VertexAttribPointer) HOOK(UseProgram)
    HOOK(StencilOp) HOOK(StencilMask) HOOK(StencilFunc) HOOK(Scissor) HOOK(SamplerParameteri)
    HOOK(SamplerParameterf) HOOK(SamplerParameterfv) HOOK(PolygonOffset) HOOK(PolygonMode) HOOK(Flush)
    HOOK(EnableVertexAttribArray) HOOK(DisableVertexAttribArray) HOOK(DepthRange) HOOK(DepthMask) HOOK(DepthFunc)
    HOOK(CullFace) HOOK(ColorMask) HOOK(ClearStencil) HOOK(ClearDepth) HOOK(ClearColor) HOOK(Clear) HOOK(BlendFunc)
    HOOK(BlendEquation) HOOK(BindVertexArray) HOOK(BindTexture) HOOK(BindSampler) HOOK(ActiveTexture)
#undef HOOK
}

// After the capture the device calls the driver's entry points directly, as the bare loop
// does, so that the timed frames pay for no recording.
void removeHooks()
{
// Puts in the resolved entry point, not the value epoxy held before, so the device and replay()
// reach the driver through the same address.
#define UNHOOK(name) epoxy_gl##name = real.name;
    UNHOOK(BindBuffer) UNHOOK(BufferData) UNHOOK(BufferSubData) UNHOOK(BindFramebuffer) UNHOOK(Enable)
    UNHOOK(Disable) UNHOOK(DrawElementsBaseVertex) UNHOOK(DrawArrays) UNHOOK(Viewport) UNHOOK(VertexAttribPointer)
    UNHOOK(UseProgram) UNHOOK(StencilOp) UNHOOK(StencilMask) UNHOOK(StencilFunc) UNHOOK(Scissor)
    UNHOOK(SamplerParameteri) UNHOOK(SamplerParameterf) UNHOOK(SamplerParameterfv) UNHOOK(PolygonOffset)
    UNHOOK(PolygonMode) UNHOOK(Flush) UNHOOK(EnableVertexAttribArray) UNHOOK(DisableVertexAttribArray)
    UNHOOK(DepthRange) UNHOOK(DepthMask) UNHOOK(DepthFunc) UNHOOK(CullFace) UNHOOK(ColorMask) UNHOOK(ClearStencil)
    UNHOOK(ClearDepth) UNHOOK(ClearColor) UNHOOK(Clear) UNHOOK(BlendFunc) UNHOOK(BlendEquation)
    UNHOOK(BindVertexArray) UNHOOK(BindTexture) UNHOOK(BindSampler) UNHOOK(ActiveTexture)
#undef UNHOOK
}

// The bare GL loop: the captured calls, straight to the driver.
void replay(const std::vector<Call>& calls)
{
    // Object names are replayed as they were recorded, so the buffers, textures, samplers and
    // programs of the captured frame must still exist: the scene has to outlive every replay.
    for (const Call& c : calls) {
        const auto* i = c.i;
        // Without a default, a compiler that checks enum switches can point out a function with no
        // case; the empty kFnCount case completes the list.
        switch (c.fn) {
        case kBindBuffer: real.BindBuffer(GLenum(i[0]), GLuint(i[1])); break;
        case kBufferData: real.BufferData(GLenum(i[0]), GLsizeiptr(i[1]), c.data.empty() ? nullptr : c.data.data(), GLenum(i[2])); break;
        case kBufferSubData: real.BufferSubData(GLenum(i[0]), GLintptr(i[1]), GLsizeiptr(i[2]), c.data.data()); break;
        case kBindFramebuffer: real.BindFramebuffer(GLenum(i[0]), GLuint(i[1])); break;
        case kEnable: real.Enable(GLenum(i[0])); break;
        case kDisable: real.Disable(GLenum(i[0])); break;
        case kDrawElementsBaseVertex: real.DrawElementsBaseVertex(GLenum(i[0]), GLsizei(i[1]), GLenum(i[2]), reinterpret_cast<const void*>(i[3]), GLint(i[4])); break;
        case kDrawArrays: real.DrawArrays(GLenum(i[0]), GLint(i[1]), GLsizei(i[2])); break;
        case kViewport: real.Viewport(GLint(i[0]), GLint(i[1]), GLsizei(i[2]), GLsizei(i[3])); break;
        case kVertexAttribPointer: real.VertexAttribPointer(GLuint(i[0]), GLint(i[1]), GLenum(i[2]), GLboolean(i[3]), GLsizei(i[4]), reinterpret_cast<const void*>(i[5])); break;
        case kUseProgram: real.UseProgram(GLuint(i[0])); break;
        case kStencilOp: real.StencilOp(GLenum(i[0]), GLenum(i[1]), GLenum(i[2])); break;
        case kStencilMask: real.StencilMask(GLuint(i[0])); break;
        case kStencilFunc: real.StencilFunc(GLenum(i[0]), GLint(i[1]), GLuint(i[2])); break;
        case kScissor: real.Scissor(GLint(i[0]), GLint(i[1]), GLsizei(i[2]), GLsizei(i[3])); break;
        case kSamplerParameteri: real.SamplerParameteri(GLuint(i[0]), GLenum(i[1]), GLint(i[2])); break;
        case kSamplerParameterf: real.SamplerParameterf(GLuint(i[0]), GLenum(i[1]), GLfloat(c.f[0])); break;
        // GL wants a float array here, so one is rebuilt from the stored doubles.
        case kSamplerParameterfv: { GLfloat v[4] = {GLfloat(c.f[0]), GLfloat(c.f[1]), GLfloat(c.f[2]), GLfloat(c.f[3])}; real.SamplerParameterfv(GLuint(i[0]), GLenum(i[1]), v); break; }
        case kPolygonOffset: real.PolygonOffset(GLfloat(c.f[0]), GLfloat(c.f[1])); break;
        case kPolygonMode: real.PolygonMode(GLenum(i[0]), GLenum(i[1])); break;
        case kFlush: real.Flush(); break;
        case kEnableVertexAttribArray: real.EnableVertexAttribArray(GLuint(i[0])); break;
        case kDisableVertexAttribArray: real.DisableVertexAttribArray(GLuint(i[0])); break;
        case kDepthRange: real.DepthRange(c.f[0], c.f[1]); break;
        case kDepthMask: real.DepthMask(GLboolean(i[0])); break;
        case kDepthFunc: real.DepthFunc(GLenum(i[0])); break;
        case kCullFace: real.CullFace(GLenum(i[0])); break;
        case kColorMask: real.ColorMask(GLboolean(i[0]), GLboolean(i[1]), GLboolean(i[2]), GLboolean(i[3])); break;
        case kClearStencil: real.ClearStencil(GLint(i[0])); break;
        case kClearDepth: real.ClearDepth(c.f[0]); break;
        case kClearColor: real.ClearColor(GLfloat(c.f[0]), GLfloat(c.f[1]), GLfloat(c.f[2]), GLfloat(c.f[3])); break;
        case kClear: real.Clear(GLbitfield(i[0])); break;
        case kBlendFunc: real.BlendFunc(GLenum(i[0]), GLenum(i[1])); break;
        case kBlendEquation: real.BlendEquation(GLenum(i[0])); break;
        case kBindVertexArray: real.BindVertexArray(GLuint(i[0])); break;
        case kBindTexture: real.BindTexture(GLenum(i[0]), GLuint(i[1])); break;
        case kBindSampler: real.BindSampler(GLuint(i[0]), GLuint(i[1])); break;
        case kActiveTexture: real.ActiveTexture(GLenum(i[0])); break;
        case kFnCount: break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The scene

struct Vertex {
    // Eight floats, 32 bytes, which is also the stride given to SetStreamSource. The order has to
    // agree with the format code 0x112 that buildScene() passes to both CreateVertexBuffer and
    // SetVertexShader.
    float x, y, z, nx, ny, nz, u, v;
};

// Members are destroyed in reverse order, so the texture and buffers are released before the
// device and the device before the Direct3D object. Keep d3d and device first.
struct Scene {
    ComPtr<IDirect3D8> d3d;
    ComPtr<IDirect3DDevice8> device;
    ComPtr<IDirect3DVertexBuffer8> vertices;
    ComPtr<IDirect3DIndexBuffer8> indices;
    ComPtr<IDirect3DTexture8> texture;
    // The handles EndStateBlock returns; drawFrame() picks one by the number of the draw group.
    DWORD blocks[kStateBlockSwitches] = {};
    std::vector<D3DMATRIX> worlds;
    UINT vertexCount = 0;
};

bool buildScene(Scene& s)
{
    // Has to come before the device is created, since it decides how that is done.
    gl::setHeadless(true);
    s.d3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
    // A small target keeps the pixel work low; what is measured is the cost of issuing calls.
    D3DPRESENT_PARAMETERS pp = windowedPresentParameters(128, 128, D3DFMT_D24X8);
    if (!s.d3d || FAILED(s.d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                             s.device.addressOf())))
        return false;
    IDirect3DDevice8* d = s.device.get();
    // A strip-like band of 1,000 small triangles, listed with 16-bit indices.
    s.vertexCount = kTrianglesPerDraw + 2;
    // Each triangle after the first adds one vertex: 1000 triangles need 1002 vertices, or 32,064
    // bytes, and 3000 two-byte indices, or 6000 bytes.
    d->CreateVertexBuffer(s.vertexCount * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED,
                          s.vertices.addressOf());
    d->CreateIndexBuffer(kTrianglesPerDraw * 3 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                         s.indices.addressOf());
    BYTE* data = nullptr;
    s.vertices->Lock(0, 0, &data, 0);
    auto* v = reinterpret_cast<Vertex*>(data);
    // Vertices come in pairs, one low and one high, each pair 0.002 further right: vertex 5 lies
    // at x = 2 * 0.002 - 0.5 = -0.496 and y = 0.01.
    for (UINT i = 0; i < s.vertexCount; ++i)
        v[i] = {float(i / 2) * 0.002f - 0.5f, (i & 1) ? 0.01f : 0.0f, 0.5f, 0, 0, -1, float(i & 1), 0};
    s.vertices->Unlock();
    s.indices->Lock(0, 0, &data, 0);
    auto* idx = reinterpret_cast<WORD*>(data);
    // Neighbouring triangles share two vertices. The largest index is the triangle count plus 1,
    // at most 20,001 under the limit set in main(), so it fits a 16-bit index.
    for (int t = 0; t < kTrianglesPerDraw; ++t) {
        idx[t * 3 + 0] = WORD(t);
        idx[t * 3 + 1] = WORD(t + 1);
        idx[t * 3 + 2] = WORD(t + 2);
    }
    s.indices->Unlock();
    s.texture.attach(nullptr);
    d->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, s.texture.addressOf());

    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {0.2f, 0.2f, 0.2f, 1};
    d->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    // The vertex format, stream and indices are set once and stay bound. drawFrame() relies on
    // that and changes only state blocks and world matrices between its draws.
    d->SetVertexShader(0x112);
    d->SetStreamSource(0, s.vertices.get(), sizeof(Vertex));
    d->SetIndices(s.indices.get(), 0);

    // 20 state blocks of the kinds a scene switches: materials (texture, blending,
    // stage operations), fog and z states.
    for (int b = 0; b < kStateBlockSwitches; ++b) {
        // Between Begin and End, Direct3D 8 records the settings instead of applying them. Each
        // block sets the same list of states, so applying one leaves nothing behind from the block
        // before.
        d->BeginStateBlock();
        // Odd blocks blend and leave depth writing off; even blocks are opaque and write depth.
        // The remainders by 3, 4 and 5 below mix in the rest: block 3 blends without a texture and
        // uses the second stage, block 14 is opaque, fogged and textured and adds in stage 0.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, (b & 1) ? TRUE : FALSE);
        d->SetRenderState(D3DRS_SRCBLEND, (b & 1) ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLEND, (b & 1) ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
        d->SetRenderState(D3DRS_ZWRITEENABLE, (b & 1) ? FALSE : TRUE);
        // The product stays within the lower 24 bits, so the alpha byte remains 0xFF: the largest,
        // 19 * 0x0A0B0C, is 12,505,572, below 16,777,216. That holds up to block 25.
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | DWORD(b * 0x0A0B0C));
        d->SetRenderState(D3DRS_FOGENABLE, (b % 4) == 2 ? TRUE : FALSE);
        d->SetTexture(0, (b % 3) ? s.texture.get() : nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, (b % 5) == 4 ? D3DTOP_ADD : D3DTOP_MODULATE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, (b % 5) == 3 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        // Gives each block its own material. Over the 20 blocks red falls from 1.0 to 0.43 and
        // blue rises from 0.25 to 0.63, all within the colour range.
        material.Diffuse = {1.0f - b * 0.03f, 0.5f, 0.25f + b * 0.02f, 1};
        d->SetMaterial(&material);
        d->EndStateBlock(&s.blocks[b]);
    }
    // A grid of 10 columns and 100 rows, one matrix per draw, with the translation in the fourth
    // row as Direct3D has it. Draw 537 is in column 7, row 53: x = 0.10, y = 0.045. Consecutive
    // matrices differ, so no draw can reuse the transform of the one before.
    for (int i = 0; i < kDraws; ++i) {
        D3DMATRIX m{};
        m._11 = m._22 = m._33 = m._44 = 1.0f;
        m._41 = float(i % 10) * 0.05f - 0.25f;
        m._42 = float(i / 10) * 0.015f - 0.75f;
        s.worlds.push_back(m);
    }
    return true;
}

// The same frame serves for warming up, for the capture and for the timing, so the recorded calls
// stand for the work the device is timed on.
void drawFrame(Scene& s)
{
    IDirect3DDevice8* d = s.device.get();
    d->BeginScene();
    // A count of 0 with no rectangles clears the whole target.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    const int drawsPerBlock = kDraws / kStateBlockSwitches;
    for (int i = 0; i < kDraws; ++i) {
        // Switches at the start of each group of 50 draws: draw 0 applies block 0, draw 50 block 1
        // and draw 950 block 19.
        if (i % drawsPerBlock == 0)
            d->ApplyStateBlock(s.blocks[i / drawsPerBlock]);
        d->SetTransform(D3DTS_WORLD, &s.worlds[i]);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s.vertexCount, 0, kTrianglesPerDraw);
    }
    d->EndScene();
    // Presenting belongs to the frame: its hooked GL calls are captured, and its time counts for
    // the Direct3D side.
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1. The upper limit keeps the vertex
    // numbers within 16-bit indices.
    if (argc > 1)
        kTrianglesPerDraw = std::clamp(std::atoi(argv[1]), 1, 20000);
    if (argc > 2)
        kFrames = std::clamp(std::atoi(argv[2]), 1, 1000);
    Scene scene;
    if (!buildScene(scene)) {
        std::fprintf(stderr, "No headless OpenGL device\n");
        return 1;
    }
    // Installed after the scene is built, so creating the device and its resources does not go
    // through the hooks.
    installHooks();
    // First frame: compiles the programs this scene needs.
    drawFrame(scene);
    // Waits for the first frame to end, so that its work does not run into the next one. glFinish
    // is not hooked and so never appears in the recorded stream.
    glFinish();
    const std::uint64_t compilesAfterFirstFrame = gl::programCompileCount(scene.device.get());

    // Capture the GL calls of one steady frame.
    std::fill(std::begin(callCounts), std::end(callCounts), 0L);
    // The second frame is taken because the first also contains work that is done only once, such
    // as compiling programs.
    capturing = true;
    drawFrame(scene);
    capturing = false;
    glFinish();
    // Must come before the timing loop; otherwise the device side would pay for the hooks while
    // replay() calls the driver directly.
    removeHooks();
    const std::vector<Call> frameCalls = captured;

    std::vector<double> layer, bare;
    // The two sides take turns going first, so that neither always inherits the other's
    // caches or pending GPU work.
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int side = 0; side < 2; ++side) {
            // Even frames time the device first, odd frames the replay. In frame 1, side 0
            // compares true with false and selects the replay, and side 1 compares false with
            // false and selects the device.
            const bool device = (side == 0) == (frame % 2 == 0);
            const double t0 = threadSeconds();
            if (device)
                drawFrame(scene);
            else
                replay(frameCalls);
            // Inside the timed stretch on both sides, so neither leaves unfinished GPU work for
            // the other. Since the clock counts thread time, sleeping in this wait adds nothing.
            glFinish();
            (device ? layer : bare).push_back(threadSeconds() - t0);
        }
    }
    // The count covers the captured frame as well as the timed ones.
    const std::uint64_t compilesLater = gl::programCompileCount(scene.device.get()) - compilesAfterFirstFrame;
    std::sort(layer.begin(), layer.end());
    std::sort(bare.begin(), bare.end());
    // Takes the middle of the sorted times, the eighth of 15; for an even number it is the upper
    // of the two middle ones. At least one frame is guaranteed by the limit on kFrames.
    double layerMedian = layer[layer.size() / 2], bareMedian = bare[bare.size() / 2];

    // Counted from the recording as a check on the capture: each indexed draw reaching GL as one
    // DrawElementsBaseVertex gives kDraws here.
    long draws = 0;
    for (const Call& c : frameCalls)
        draws += c.fn == kDrawElementsBaseVertex;
    std::printf("Frame: %d indexed draws x %d triangles, %d state-block switches; %zu GL calls per frame "
                "(%ld draws)\n",
                kDraws, kTrianglesPerDraw, kStateBlockSwitches, frameCalls.size(), draws);
    std::printf("CPU per frame (median of %d, this thread): Direct3D layer %.3f ms, bare GL loop %.3f ms\n", kFrames,
                layerMedian * 1e3, bareMedian * 1e3);
    // The times are in seconds: a layer median of 0.0012 against 0.0010 prints a ratio of 1.200,
    // 0.200 ms added per frame and 200 ns per draw.
    std::printf("Ratio layer / bare GL: %.3f (target <= 1.2); added by the layer: %.3f ms per frame, %.0f ns per draw\n",
                layerMedian / bareMedian, (layerMedian - bareMedian) * 1e3, (layerMedian - bareMedian) * 1e9 / kDraws);
    std::printf("Shader compiles: %llu in the first frame, %llu after it (target 0)\n",
                (unsigned long long)compilesAfterFirstFrame, (unsigned long long)compilesLater);
    // Only a shader compile after the first frame fails the run; the time ratio is printed against
    // its target but does not affect the exit status.
    return compilesLater == 0 ? 0 : 1;
}
