// demoart: paints the sample demo's pictures from code: gradients, patterns and
// lettering in our font, saved as PNG and DDS (DXT1 and 32-bit).
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Paints a fixed set of pictures from formulas and saves each one. A painter makes its own Canvas,
// fills the background, draws the details over it and saves, so the order of its steps decides
// what covers what. The pictures table ties a file name and a description to a painter; main walks
// it to list or paint, and usage prints it. One Lettering is loaded per run and lent to the
// painters. The settings picture stands outside the table and has its own option.
constexpr float pi = 3.14159265f;

// All painters share one signature, so those without lettering ignore the font. The painter picks
// the file format itself, so the extension in file has to match the save call it makes.
struct Picture {
    const char* file;
    const char* about;
    std::function<void(const std::string& path, Lettering& font)> paint;
};

// Fixed-seed hash noise: the same pictures on every build.
float hashNoise(int x, int y)
{
    // Unsigned arithmetic wraps by definition, so large coordinates are harmless. The shifts fold
    // high bits into low ones, and the division brings the result to 0 to 1.
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float(h ^ (h >> 16)) / 4294967295.0f;
}

// Needs at least two stops and two rows: a single row would divide by zero, and a single stop
// would make stops.size() - 2 wrap round.
void verticalGradient(Canvas& c, const std::vector<Rgb>& stops)
{
    for (int y = 0; y < c.height(); ++y) {
        // The row's position counted in stops: with 4 stops and 512 rows, row 256 gives 256 / 511
        // * 3 = 1.50, midway between stops 1 and 2.
        const float t = float(y) / float(c.height() - 1) * float(stops.size() - 1);
        // The bottom row lands exactly on the last stop; the cap keeps stops[i + 1] in range and
        // the blend then reaches 1.
        const std::size_t i = std::min(std::size_t(t), stops.size() - 2);
        const Rgb colour = mix(stops[i], stops[i + 1], t - float(i));
        for (int x = 0; x < c.width(); ++x)
            c.set(x, y, colour);
    }
}

// About one pixel in 400 above row 300 passes the star threshold, and a star's strength falls from
// 1 at the top to nearly 0 at row 299, so the stars fade towards the horizon.
void sky(const std::string& path, Lettering&)
{
    Canvas c(512, 512);
    verticalGradient(c, { { 0.02f, 0.02f, 0.12f }, { 0.18f, 0.05f, 0.35f }, { 0.85f, 0.3f, 0.35f }, { 1.0f, 0.75f, 0.3f } });
    // Stars in the dark upper half, a moon on the right.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 512; ++x)
            if (hashNoise(x, y) > 0.9975f)
                c.blend(x, y, { 1, 1, 1 }, 1.0f - float(y) / 300.0f);
    for (int y = 60; y < 180; ++y)
        for (int x = 320; x < 440; ++x) {
            const float d = std::hypot(float(x - 380), float(y - 120));
            // Full strength up to 47 pixels from the centre and nothing from 48 on; the pixel
            // between gets part coverage, which smooths the rim.
            c.blend(x, y, { 1.0f, 0.95f, 0.8f }, std::clamp(48.0f - d, 0.0f, 1.0f));
        }
    // Hills along the bottom.
    for (int x = 0; x < 512; ++x) {
        // The two waves add at most 44 either way, so the hilltops stay between rows 356 and 444.
        const int top = 400 + int(30 * std::sin(float(x) * 0.015f) + 14 * std::sin(float(x) * 0.041f + 1.0f));
        c.fillRect(x, top, x + 1, 512, { 0.05f, 0.03f, 0.08f });
    }
    c.savePng(path);
}

void title(const std::string& path, Lettering& font)
{
    Canvas c(512, 512);
    verticalGradient(c, { { 0.05f, 0.0f, 0.1f }, { 0.25f, 0.05f, 0.3f }, { 0.05f, 0.0f, 0.1f } });
    for (int y = 0; y < 512; y += 8) // thin scan stripes
        c.fillRect(0, y, 512, y + 1, { 0.12f, 0.02f, 0.15f });
    // Lettering comes after the stripes so that they do not cut through it.
    font.drawCentred(c, "MOONQUARRY", 256, 250, 54, { 1.0f, 0.85f, 0.35f });
    font.drawCentred(c, "the sample demo", 256, 310, 30, { 0.85f, 0.85f, 1.0f });
    c.savePng(path);
}

void plasma(const std::string& path, Lettering&)
{
    Canvas c(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const float u = float(x) / 512.0f, v = float(y) / 512.0f;
            const float p = std::sin(u * 10.0f) + std::sin(v * 12.0f + 1.0f) + std::sin((u + v) * 9.0f)
                + std::sin(std::hypot(u - 0.5f, v - 0.5f) * 20.0f);
            // Four sines add up to -4 to 4, so t runs from -1 to 1 and pi * t spans one full turn
            // of the colour waves.
            const float t = p * 0.25f;
            // The offsets 2.1 and 4.2 are about a third of a turn apart, so the channels peak in
            // different places; 0.5 + 0.5 * sin stays within 0 to 1.
            c.set(x, y, { 0.5f + 0.5f * std::sin(pi * t), 0.5f + 0.5f * std::sin(pi * t + 2.1f), 0.5f + 0.5f * std::sin(pi * t + 4.2f) });
        }
    c.savePng(path);
}

// Four flat vertical bars (red, green, blue, white): colours a test can check.
void bars(const std::string& path, Lettering&)
{
    Canvas c(256, 256);
    const Rgb colours[4] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 1 } };
    // Each bar is a quarter of the width: i = 2 paints columns 128 to 191.
    for (int i = 0; i < 4; ++i)
        c.fillRect(i * 64, 0, i * 64 + 64, 256, colours[i]);
    c.savePng(path);
}

void credits(const std::string& path, Lettering& font)
{
    Canvas c(512, 512);
    verticalGradient(c, { { 0.0f, 0.06f, 0.1f }, { 0.0f, 0.2f, 0.25f } });
    font.drawCentred(c, "music", 256, 150, 26, { 0.6f, 0.9f, 0.9f });
    font.drawCentred(c, "demosynth", 256, 190, 40, { 1, 1, 1 });
    font.drawCentred(c, "pictures", 256, 270, 26, { 0.6f, 0.9f, 0.9f });
    font.drawCentred(c, "demoart", 256, 310, 40, { 1, 1, 1 });
    font.drawCentred(c, "played by moonquarry", 256, 400, 24, { 1.0f, 0.8f, 0.4f });
    c.savePng(path);
}

// A two-colour checkerboard with a diagonal band, block-compressed.
void checker(const std::string& path, Lettering&)
{
    Canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Cells are 32 pixels wide: at (40, 10) the sum is 1 + 0, which is odd, and so the
            // cell is blue.
            const bool odd = ((x / 32) + (y / 32)) % 2;
            Rgb colour = odd ? Rgb { 0.1f, 0.6f, 0.9f } : Rgb { 0.95f, 0.95f, 0.9f };
            // The band is tested last and replaces the cell colour within 11 pixels either side of
            // the diagonal.
            if (std::abs(x - y) < 12)
                colour = { 0.9f, 0.2f, 0.4f };
            c.set(x, y, colour);
        }
    c.saveDdsDxt1(path);
}

// Glowing grid lines on deep blue, 32-bit uncompressed.
void grid(const std::string& path, Lettering&)
{
    Canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Distance to the nearest grid line each way, repeating every 32 pixels: x = 30 gives
            // min(30, 2) = 2.
            const int dx = std::min(x % 32, 32 - x % 32), dy = std::min(y % 32, 32 - y % 32);
            // The nearer line decides: the glow is 1 on a line, about 0.30 two pixels off and next
            // to nothing in the middle of a cell.
            const float glow = std::exp(-float(std::min(dx, dy)) * 0.6f);
            c.set(x, y, mix({ 0.02f, 0.02f, 0.2f }, { 0.3f, 1.0f, 0.7f }, glow));
        }
    c.saveDdsArgb(path);
}

// A soft light for billboards and sparks drawn additively: white, its alpha a bright
// core falling off smoothly to nothing at the edge, with four faint rays, so that
// a turning glow shows it turns.
void glow(const std::string& path, Lettering&)
{
    Canvas c(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Pixel centres mapped to -1 to 1; the half pixel keeps the light symmetric, with
            // columns 63 and 64 at -1/128 and 1/128.
            const float dx = (float(x) + 0.5f) / 64.0f - 1.0f, dy = (float(y) + 0.5f) / 64.0f - 1.0f;
            const float r = std::hypot(dx, dy);
            const float core = std::exp(-(r / 0.18f) * (r / 0.18f));
            // The max keeps the base from going negative in the corners, where r exceeds 1 and pow
            // with a fractional exponent would return NaN.
            const float halo = std::pow(std::max(0.0f, 1.0f - r), 2.2f) * 0.55f;
            // The rays widen outwards, from 0.012 at the centre to 0.042 at r = 1.
            const float spread = 0.012f + 0.03f * r;
            const float rays
                = (std::exp(-(dx / spread) * (dx / spread)) + std::exp(-(dy / spread) * (dy / spread)))
                * std::pow(std::max(0.0f, 1.0f - r), 1.6f) * 0.35f;
            // Fades the last 12 percent of the radius, and is squared below: r = 0.94 gives 0.5
            // and so a quarter of the alpha.
            const float edge = std::clamp((1.0f - r) / 0.12f, 0.0f, 1.0f);
            const float alpha = std::clamp(core + halo + rays, 0.0f, 1.0f) * edge * edge;
            c.set(x, y, mix({ 1.0f, 1.0f, 1.0f }, { 1.0f, 0.92f, 0.8f }, std::min(r, 1.0f)), alpha);
        }
    c.savePng(path);
}

// A projector's light: a warm disc fading to black well inside the edge, so that the
// clamped border outside the projector's cone stays dark.
void spot(const std::string& path, Lettering&)
{
    Canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // d reaches 1 at 112 pixels from the centre, about 15 short of the picture's edge.
            const float d = std::hypot(float(x) - 127.5f, float(y) - 127.5f) / 112.0f;
            const float fall = std::clamp((1.0f - d) / 0.35f, 0.0f, 1.0f);
            // A smoothstep curve, flat at both ends, so the fade shows no ring where it starts or
            // stops.
            const float light = fall * fall * (3.0f - 2.0f * fall);
            // Beyond d = 1 the inner mix runs past its first colour, but light is 0 there and the
            // pixel stays black.
            c.set(x, y, mix({ 0, 0, 0 }, mix({ 1.0f, 0.8f, 0.55f }, { 1.0f, 0.97f, 0.9f }, 1.0f - d), light));
        }
    c.savePng(path);
}

// A slide for a projector: four coloured panes behind dark glazing bars in a round
// window, black outside it.
void slide(const std::string& path, Lettering&)
{
    Canvas c(256, 256);
    const Rgb panes[4]
        = { { 1.0f, 0.7f, 0.15f }, { 0.15f, 0.85f, 0.8f }, { 0.95f, 0.3f, 0.55f }, { 0.3f, 0.45f, 1.0f } };
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float d = std::hypot(float(x) - 127.5f, float(y) - 127.5f);
            // The bars are a cross 11 pixels thick and a ring about 70 pixels from the centre.
            const bool bar = std::abs(x - 128) < 6 || std::abs(y - 128) < 6 || std::abs(d - 70.0f) < 4.0f;
            // The comparisons count as 0 or 1: top left is pane 0, top right 1, bottom left 2,
            // bottom right 3.
            const Rgb pane = panes[(y >= 128) * 2 + (x >= 128)];
            const float inside = std::clamp(116.0f - d, 0.0f, 1.0f);
            c.set(x, y, mix({ 0, 0, 0 }, bar ? Rgb { 0.05f, 0.04f, 0.03f } : pane, inside));
        }
    c.savePng(path);
}

// The player's settings dialog shows this above its lists: the moon over the quarry's
// terraces and the name, 231 x 70.
void settingsPicture(const std::string& path, Lettering& font)
{
    Canvas c(231, 70);
    verticalGradient(c, { { 0.02f, 0.02f, 0.10f }, { 0.10f, 0.06f, 0.28f }, { 0.45f, 0.20f, 0.35f } });
    // The noise is read 977 columns further along, so the stars do not repeat those of the sky
    // picture.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 231; ++x)
            if (hashNoise(x + 977, y) > 0.985f)
                c.blend(x, y, { 1, 1, 1 }, 0.9f - float(y) / 60.0f);
    for (int y = 0; y < 40; ++y)
        for (int x = 170; x < 220; ++x) {
            const float d = std::hypot(float(x - 196), float(y - 19));
            // The halo is at half strength up to 17 pixels out and gone at 22. It goes down before
            // the disc, which then covers its middle.
            c.blend(x, y, { 0.35f, 0.3f, 0.45f }, std::clamp((22.0f - d) / 10.0f, 0.0f, 0.5f));
            c.blend(x, y, { 1.0f, 0.95f, 0.8f }, std::clamp(12.0f - d, 0.0f, 1.0f));
        }
    // Terraces stepping down into the quarry, lit from the moon's side.
    for (int x = 0; x < 231; ++x) {
        // The step is 4 in the middle and drops by one every 29 columns, down to 1 at the sides. A
        // larger step puts the top lower, so the pit is deepest in the centre.
        const int step = 4 - std::abs(x - 115) / 29;
        const int top = 54 + step * 3 + int(2 * std::sin(float(x) * 0.09f));
        for (int y = top; y < 70; ++y)
            c.set(x, y, mix({ 0.10f, 0.08f, 0.14f }, { 0.03f, 0.02f, 0.05f }, float(y - top) / 12.0f));
        // The lit edge goes on after the fill, which would otherwise paint over it.
        c.blend(x, top, { 0.6f, 0.55f, 0.7f }, 0.6f);
    }
    font.drawCentred(c, "MOONQUARRY", 86, 34, 19, { 1.0f, 0.85f, 0.35f });
    font.drawCentred(c, "demo player", 86, 49, 11, { 0.8f, 0.8f, 1.0f });
    c.savePng(path);
}

const std::vector<Picture> pictures = {
    { "sky.png", "gradient sky with stars, moon and hills", sky },
    { "title.png", "the title in lettering", title },
    { "plasma.png", "sine plasma", plasma },
    { "bars.png", "four flat colour bars, 256 x 256", bars },
    { "credits.png", "credits in lettering", credits },
    { "checker.dds", "checkerboard, DXT1", checker },
    { "grid.dds", "glowing grid, A8R8G8B8", grid },
    { "spot.png", "a projector's round light, black at the edges", spot },
    { "slide.png", "a projector's slide: four panes in a round window", slide },
    { "glow.png", "soft radial glow in the alpha channel, for additive billboards", glow },
};

// Returns 2 for main to pass on, apart from the 1 of a failed run.
int usage()
{
    std::fprintf(stderr,
        "usage: demoart OUTDIR [--list]\n       demoart --settings-picture FILE\n"
        "Paints the settings dialog's picture (231 x 70, PNG) into FILE, or the sample demo's pictures into "
        "OUTDIR:\n");
    for (const Picture& p : pictures)
        std::fprintf(stderr, "  %-12s %s\n", p.file, p.about);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before the check below, which refuses a first argument starting with a dash. It loads
    // no font.
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const Picture& p : pictures)
            std::printf("%s\n", p.file);
        return 0;
    }
    const bool settings = argc == 3 && std::string(argv[1]) == "--settings-picture";
    if (!settings && (argc != 2 || argv[1][0] == '-'))
        return usage();
    try {
        if (settings) {
            Lettering font("DejaVu Sans:bold");
            settingsPicture(argv[2], font);
            return 0;
        }
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        Lettering font("DejaVu Sans:bold");
        // The first picture that cannot be written ends the run; those before it stay on disk.
        for (const Picture& p : pictures)
            p.paint((dir / p.file).string(), font);
        std::printf("demoart: %zu pictures in %s (font %s)\n", pictures.size(), dir.c_str(), font.fontFile().c_str());
    } catch (const std::string& error) {
        std::fprintf(stderr, "demoart: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
