// OpenGL 3.3 core contexts: on an SDL window (windowed or full screen) or headless
// through EGL without any display (Mesa's surfaceless platform, else a pbuffer).
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

class GlContext {
public:
    virtual ~GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // A headless context; throws a text when EGL offers none.
    static std::unique_ptr<GlContext> createHeadless();
    // A context drawing into the given SDL window (created with SDL_WINDOW_OPENGL);
    // throws a text when the window's GL context cannot be made.
    static std::unique_ptr<GlContext> createForWindow(SDL_Window* window);

    virtual void makeCurrent() = 0;
    // Shows the window's default framebuffer; does nothing headless.
    virtual void swapBuffers() = 0;
    // 0 immediate, 1 every retrace, n every n-th where the platform allows.
    virtual void setSwapInterval(int interval) = 0;
    virtual bool headless() const = 0;
    // Size of the default framebuffer in pixels (0 x 0 headless).
    virtual void drawableSize(int& width, int& height) const = 0;

    static GlContext* currentContext() { return current_; }

protected:
    GlContext() = default;
    // Bookkeeping of the current context: makeCurrent is skipped when already current.
    static GlContext* current_;
};

// True while one of our contexts is current on this thread (GL calls need one).
bool glContextCurrent();
