// Costs of the grid effects on the headless OpenGL device at 1280 x 720, each against a
// baseline measured in the same run:
//  - DeformTarget: a full-screen deformed copy of a screen-sized render target, against
//    the bare full-screen textured pass that copies the same texture with the same point
//    sampling (drawTexturedRect). Frames alternate in blocks; the number is the ratio of
//    the medians (target: at most 1.25).
//  - Scroll: whole frames (BeginScene to Present) of a long text scrolling fast enough to
//    turn a page every half second, against the median frame of the same run: the worst
//    frame in which a new page's glyphs were rendered (target: at most 2x the median).
// Every frame ends with glFinish, so that the rendering, not only its submission, is
// timed. Usage: effects_bench [--frames N]
#include "BenchClock.h"
#include "archive/FileTable.h"
#include "effects/EffectRegistry.h"
#include "effects/ScrollEffect.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/Overlay.h"
#include "gpu/StateBlock.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"

#include <epoxy/gl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT width = 1280, height = 720;

struct FrameTime {
    double wall = 0, cpu = 0;
};

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The device, targets and textures one run draws with.
struct Bench {
    ComPtr<IDirect3D8> direct3d;
    ComPtr<IDirect3DDevice8> device;
    DeviceProfile profile;
    std::unique_ptr<TargetTable> targets;
    std::unique_ptr<FileTable> noFiles;
    std::unique_ptr<TextureTable> textures;
    RandomState random { 1 };
    RenderScratch scratch;
    std::unique_ptr<RenderContext> context;

    bool open()
    {
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        if (!direct3d)
            return false;
        D3DCAPS8 caps {};
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile = DeviceProfile(caps);
        profile.presentParameters = windowedPresentParameters(width, height);
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                &parameters, device.addressOf())))
            return false;
        const DeviceContext deviceContext { *device, profile };
        // Target 1: the screen's size.
        const std::vector<std::uint8_t> targetsFile = { 0, 0, 5 };
        targets = std::make_unique<TargetTable>(deviceContext, targetsFile);
        noFiles = std::make_unique<FileTable>(FileTable::Entries {});
        textures = std::make_unique<TextureTable>(deviceContext, *noFiles, targets.get());
        context = std::make_unique<RenderContext>(
            RenderContext { deviceContext, *targets, *textures, nullptr, random, scratch });
        return targets->size() > 1 && targets->target(1).texture;
    }

    ~Bench()
    {
        StateBlockRegistry::instance().releaseAll();
        context.reset();
        textures.reset();
        targets.reset();
        device.reset();
    }

    // A picture in target 1: coloured bands, so that the copy has work to do.
    void paintTarget1()
    {
        const RenderTarget& target = targets->target(1);
        device->SetRenderTarget(target.surface.get(), target.depthSurface.get());
        for (LONG band = 0; band < 16; ++band) {
            const D3DRECT rect { band * LONG(width) / 16, 0, (band + 1) * LONG(width) / 16, LONG(height) };
            device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF000000 | (band * 0x0F1E2D), 1.0f, 0);
        }
        targets->select(0, 0, false, false);
    }

    // One frame: the drawing between BeginScene and EndScene, optionally presented, and
    // finished on the device.
    FrameTime frame(const std::function<void()>& draw, bool present)
    {
        const double start = nowMs(), startCpu = cpuMs();
        targets->beginFrame();
        device->BeginScene();
        draw();
        device->EndScene();
        if (present)
            device->Present(nullptr, nullptr, nullptr, nullptr);
        glFinish();
        return { nowMs() - start, cpuMs() - startCpu };
    }
};

std::unique_ptr<Effect> makeEffect(const std::string& name, std::int32_t end, ScriptArgumentList arguments,
    const EffectLoadContext& context = {})
{
    auto effect = EffectRegistry::instance().createEffect(name, 0, end, 0, arguments, context);
    if (effect)
        EffectRegistry::instance().forget(effect.get());
    return effect;
}

void deformAgainstCopy(Bench& bench, int frames)
{
    bench.paintTarget1();
    IDirect3DTexture8* source = bench.targets->target(1).texture.get();
    const RECT screen { 0, 0, LONG(width), LONG(height) };
    auto copy = [&] {
        bench.targets->select(0, 0, false, false);
        bench.profile.setStageFiltering(*bench.device, 0, false);
        drawTexturedRect(*bench.context, screen, source);
    };
    std::printf("DeformTarget, full screen %u x %u, against a bare textured pass of the same target\n", width,
        height);
    std::printf("(medians of %d frames each; wall time, and processor time of all threads)\n", frames);
    std::printf("  %-30s %9s %9s %7s %9s %9s %7s\n", "grid", "copy", "deform", "ratio", "copy cpu",
        "def. cpu", "ratio");
    const struct {
        const char* name;
        int type, columns;
        float amplitude;
    } cases[] = {
        { "flat, 16 columns (144 tris)", 4, 16, 0.0f },
        { "wave, 16 columns", 0, 16, 0.03f },
        { "flat, 33 columns (1,088 tris)", 4, 33, 0.0f },
        { "swirl, 33 columns", 2, 33, 120.0f },
        { "flat, 48 columns (2,444 tris)", 4, 48, 0.0f },
        { "wave, 48 columns (the sample's)", 0, 48, 0.03f },
        { "ripple, 48 columns", 1, 48, 0.04f },
        { "bulge, 128 columns (18,034 tris)", 3, 128, 0.06f },
    };
    for (const auto& c : cases) {
        auto deform = makeEffect("DeformTarget", 1000000,
            { ScriptArgument::fromInteger(1), ScriptArgument::fromInteger(c.type),
                ScriptArgument::fromInteger(c.columns), ScriptArgument::fromReal(c.amplitude),
                ScriptArgument::fromInteger(500), ScriptArgument::fromInteger(500),
                ScriptArgument::fromInteger(1500), ScriptArgument::fromReal(0.5f),
                ScriptArgument::fromReal(0.0f), ScriptArgument::fromReal(0.0f) });
        std::int32_t time = 1000;
        auto deformed = [&] { deform->draw(*bench.context, time += 16); };
        for (int warm = 0; warm < 5; ++warm) {
            bench.frame(copy, false);
            bench.frame(deformed, false);
        }
        std::vector<double> copyWall, copyCpu, deformWall, deformCpu;
        // Blocks of ten, alternating, so that both sides see the same machine.
        for (int done = 0; done < frames; done += 10) {
            for (int i = 0; i < 10; ++i) {
                const FrameTime t = bench.frame(copy, false);
                copyWall.push_back(t.wall);
                copyCpu.push_back(t.cpu);
            }
            for (int i = 0; i < 10; ++i) {
                const FrameTime t = bench.frame(deformed, false);
                deformWall.push_back(t.wall);
                deformCpu.push_back(t.cpu);
            }
        }
        const double cw = median(copyWall), dw = median(deformWall), cc = median(copyCpu),
                     dc = median(deformCpu);
        std::printf(
            "  %-30s %9.3f %9.3f %7.3f %9.3f %9.3f %7.3f\n", c.name, cw, dw, dw / cw, cc, dc, dc / cc);
    }
}

std::string longText(int lines)
{
    static const char* const words[]
        = { "moon", "quarry", "ribbon", "glyph", "page", "texture", "twist", "light", "scroll", "credits" };
    std::string text;
    for (int n = 0; n < lines; ++n) {
        if (n % 7 == 6) {
            text += "\r\n";
            continue;
        }
        std::string line;
        for (int w = 0; w < 2 + n % 4; ++w)
            line += std::string(w ? " " : "") + words[(n * 3 + w * 7) % 10];
        text += line + " " + std::to_string(n) + "\r\n";
    }
    return text;
}

void scrollPageTurns(Bench& bench, int frames)
{
    // 2,000 lines (about 70,000 text pixels), at 1,000 pixels a second: a page every
    // 512 ms, every 31st frame at 60 frames a second.
    const std::string text = longText(2000);
    auto load = [&] {
        FileTable::Entries entries;
        entries.emplace("credits.txt", FileData(text));
        FileTable files(std::move(entries));
        return makeEffect("Scroll", 100000000,
            { ScriptArgument::fromText("credits.txt"), ScriptArgument::fromInteger(1000) },
            EffectLoadContext { nullptr, &files, bench.device.get(), &bench.profile });
    };
    // A first effect warms up the device's programs and the font's glyphs of its own.
    {
        auto warm = load();
        for (std::int32_t t = 1000; t < 3000; t += 17)
            bench.frame([&] { warm->draw(*bench.context, t); }, true);
        warm->releaseResources();
    }
    auto scroll = load();
    auto& pages = static_cast<ScrollEffect&>(*scroll);
    std::vector<double> wall, cpu, turningWall, turningCpu;
    FrameTime first;
    std::int32_t time = 1050; // the text's top just inside the view
    for (int n = 0; n < frames; ++n, time += 17) {
        const std::vector<std::int64_t> before = pages.pageIndices();
        const FrameTime t = bench.frame([&] { scroll->draw(*bench.context, time); }, true);
        if (n == 0) {
            first = t; // the three pages of the cache, rendered at once
            continue;
        }
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
        if (pages.pageIndices() != before) {
            turningWall.push_back(t.wall);
            turningCpu.push_back(t.cpu);
        }
    }
    std::printf(
        "\nScroll, %u x %u, 1000 text pixels a second, %zu frames of 17 ms of demo time, %zu turning a "
        "page\n",
        width, height, wall.size(), turningWall.size());
    std::printf("  %-36s %9s %7s %9s %7s\n", "", "wall ms", "ratio", "cpu ms", "ratio");
    const double mw = median(wall), mc = median(cpu);
    auto row = [&](const char* name, double w, double c) {
        std::printf("  %-36s %9.3f %7.3f %9.3f %7.3f\n", name, w, w / mw, c, c / mc);
    };
    row("median frame", mw, mc);
    row("median frame turning a page", median(turningWall), median(turningCpu));
    row("worst frame turning a page", worst(turningWall), worst(turningCpu));
    row("worst frame of all", worst(wall), worst(cpu));
    row("first frame (three pages at once)", first.wall, first.cpu);
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 200;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::max(10, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: effects_bench [--frames N]\n");
            return 2;
        }
    }
    Bench bench;
    if (!bench.open()) {
        std::fprintf(stderr, "effects_bench: no headless OpenGL device with a screen-sized render target\n");
        return 1;
    }
    deformAgainstCopy(bench, frames);
    scrollPageTurns(bench, frames * 3);
    return 0;
}
