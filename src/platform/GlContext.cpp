// EGL (headless) and SDL (window) implementations of GlContext.
#include "platform/GlContext.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>

// Creates OpenGL 3.3 core contexts behind one interface, either through EGL without a window or
// through SDL on a window the caller supplies. Each constructor finishes by making its context
// current, so GL calls can follow at once. current_ is shared by both classes: makeCurrent() does
// nothing when it already points to the object, and a destructor clears it only for its own
// context. Switching contexts directly through EGL or SDL would leave current_ stale, so switches
// must go through makeCurrent().
GlContext* GlContext::current_ = nullptr;

namespace {

class EglContext final : public GlContext {
public:
    EglContext()
    {
        display_ = openDisplay();
        if (display_ == EGL_NO_DISPLAY)
            throw "No EGL display for headless rendering";
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display_, &major, &minor))
            throw "EGL initialisation failed";
        // Selects desktop OpenGL for the eglCreateContext below; EGL's default is OpenGL ES.
        if (!eglBindAPI(EGL_OPENGL_API))
            throw "EGL offers no desktop OpenGL";
        const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
        bool surfaceless = extensions && std::strstr(extensions, "EGL_KHR_surfaceless_context");

        const EGLint pbufferConfig[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        // The surface type is given as 0 because EGL otherwise asks for window support, which a
        // display without windows may lack.
        const EGLint anyConfig[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // Without the extension, or when no configuration matches, a pbuffer configuration is
        // tried. Clearing surfaceless there also makes the code below create the 1 x 1 pbuffer,
        // which the context is then made current with.
        if (!surfaceless || !eglChooseConfig(display_, anyConfig, &config, 1, &count) || count == 0) {
            if (!eglChooseConfig(display_, pbufferConfig, &config, 1, &count) || count == 0)
                throw "EGL offers no suitable configuration";
            surfaceless = false;
        }
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                            EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
        if (context_ == EGL_NO_CONTEXT)
            throw "EGL cannot create an OpenGL 3.3 core context";
        if (!surfaceless) {
            const EGLint surfaceAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            surface_ = eglCreatePbufferSurface(display_, config, surfaceAttributes);
            if (surface_ == EGL_NO_SURFACE)
                throw "EGL cannot create a pbuffer";
        }
        makeCurrent();
    }

    ~EglContext() override
    {
        // Another context that is current stays so.
        if (current_ == this) {
            current_ = nullptr;
            // Released first, because EGL puts off destroying a context while it is current.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        // The display stays initialised: EGL displays are shared per process and another
        // headless context (tests make several) may still use it.
    }

    void makeCurrent() override
    {
        if (current_ == this)
            return;
        // surface_ is EGL_NO_SURFACE for a surfaceless context, which becomes current with no
        // default framebuffer.
        if (!eglMakeCurrent(display_, surface_, surface_, context_))
            throw "EGL cannot make the context current";
        // Reached only on success, so a failed switch leaves current_ as it was.
        current_ = this;
    }
    void swapBuffers() override {}
    void setSwapInterval(int) override {}
    bool headless() const override { return true; }
    void drawableSize(int& width, int& height) const override { width = height = 0; }

private:
    static EGLDisplay openDisplay()
    {
        // Asked without a display, this lists client extensions; the result is null where EGL
        // lacks that query, and the default display is used.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (clientExtensions && std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            EGLDisplay display
                = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display != EGL_NO_DISPLAY)
                return display;
        }
        return eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

class SdlContext final : public GlContext {
public:
    explicit SdlContext(SDL_Window* window) : window_(window)
    {
        // SDL reads the version and profile when it creates the context, so they are set before
        // that call.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Everything is drawn into framebuffer objects; the window needs colour only.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        context_ = SDL_GL_CreateContext(window);
        if (!context_)
            throw std::string("Cannot create an OpenGL 3.3 context: ") + SDL_GetError();
        // SDL has already made the new context current, but current_ still has to be updated.
        makeCurrent();
    }
    ~SdlContext() override
    {
        if (current_ == this)
            current_ = nullptr;
        if (context_)
            SDL_GL_DeleteContext(context_);
    }
    void makeCurrent() override
    {
        if (current_ == this)
            return;
        if (SDL_GL_MakeCurrent(window_, context_) != 0)
            throw std::string("Cannot make the OpenGL context current: ") + SDL_GetError();
        current_ = this;
    }
    void swapBuffers() override { SDL_GL_SwapWindow(window_); }
    // Only a refused interval above 1 falls back, for example from 3 to 1; a refused 0, 1 or -1 is
    // not retried.
    void setSwapInterval(int interval) override
    {
        // Late swap tearing (-1) first where asked for vsync, as drivers allow.
        if (SDL_GL_SetSwapInterval(interval) != 0 && interval > 1)
            SDL_GL_SetSwapInterval(1);
    }
    bool headless() const override { return false; }
    void drawableSize(int& width, int& height) const override { SDL_GL_GetDrawableSize(window_, &width, &height); }

private:
    // Not owned: it must stay valid while this object uses it for switching, swapping and sizing.
    SDL_Window* window_;
    SDL_GLContext context_ = nullptr;
};

} // namespace

std::unique_ptr<GlContext> GlContext::createHeadless() { return std::make_unique<EglContext>(); }

std::unique_ptr<GlContext> GlContext::createForWindow(SDL_Window* window)
{
    if (!window)
        throw "No window for the OpenGL context";
    return std::make_unique<SdlContext>(window);
}

bool glContextCurrent() { return GlContext::currentContext() != nullptr; }
