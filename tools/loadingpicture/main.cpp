// loadingpicture: paints the loading screen's picture (a moonlit quarry under a night
// sky), 1024 x 1024, and writes it as a baseline JPEG, and optionally as a C++ source
// that embeds those bytes in the player.
//
//   loadingpicture OUTPUT.jpg [OUTPUT.cpp]
#include <stb/stb_image_write.h>
#include <stb/stb_perlin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int size = 1024;

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float smoothstep(float edge0, float edge1, float x)
{
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A small fixed hash, so the picture is the same on every build.
std::uint32_t hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Height of the quarry's rim line at x (0..1), in picture fractions from the top.
float rimHeight(float x)
{
    float terraces = std::floor(x * 7.0f) / 7.0f;
    return 0.50f + 0.05f * std::sin(terraces * 9.0f) + 0.015f * stb_perlin_noise3(x * 6.0f, 0.5f, 0.0f, 0, 0, 0);
}

Colour sky(float x, float y)
{
    Colour top {0.02f, 0.02f, 0.09f};
    Colour horizon {0.33f, 0.20f, 0.38f};
    Colour c = mix(top, horizon, std::pow(y / 0.55f, 1.6f));
    // Stars: sparse cells with one bright pixel each, fading toward the horizon.
    int cx = static_cast<int>(x * size), cy = static_cast<int>(y * size);
    std::uint32_t h = hash(static_cast<std::uint32_t>(cx * 7919 + cy * 104729));
    if (h % 997 == 0) {
        float brightness = (0.4f + 0.6f * float(h >> 24) / 255.0f) * (1.0f - y / 0.55f);
        c = mix(c, Colour {0.95f, 0.93f, 1.0f}, brightness);
    }
    // The moon, upper right, with a soft halo and mottled maria.
    float mx = x - 0.72f, my = y - 0.22f;
    float distance = std::sqrt(mx * mx + my * my);
    const float radius = 0.11f;
    c = mix(c, Colour {0.55f, 0.48f, 0.62f}, 0.35f * std::exp(-std::pow((distance - radius) / 0.06f, 2.0f)) * (distance > radius));
    if (distance < radius) {
        float nz = std::sqrt(std::max(0.0f, 1.0f - (distance / radius) * (distance / radius)));
        float shade = 0.55f + 0.45f * (nz * 0.8f + (-mx / radius) * 0.25f);
        float maria = stb_perlin_fbm_noise3(x * 14.0f, y * 14.0f, 3.0f, 2.0f, 0.5f, 4);
        Colour surface = mix(Colour {0.93f, 0.91f, 0.84f}, Colour {0.62f, 0.60f, 0.58f}, smoothstep(-0.05f, 0.25f, maria));
        Colour lit {surface.r * shade, surface.g * shade, surface.b * shade};
        c = mix(c, lit, smoothstep(radius, radius - 0.004f, distance));
    }
    return c;
}

Colour quarry(float x, float y, float rim)
{
    // Terraced walls: bands whose faces are lit by the moon from the upper right.
    float depth = (y - rim) / (1.0f - rim);
    float band = depth * 9.0f;
    float face = band - std::floor(band);
    float grain = stb_perlin_fbm_noise3(x * 40.0f, y * 40.0f, 1.0f, 2.0f, 0.5f, 5);
    float strata = stb_perlin_noise3(x * 3.0f, y * 60.0f, 7.0f, 0, 0, 0);
    Colour stone = mix(Colour {0.42f, 0.38f, 0.40f}, Colour {0.78f, 0.72f, 0.66f}, 0.35f + 0.55f * depth);
    float light = face < 0.18f ? 1.12f : 0.92f - 0.25f * (face - 0.18f);
    light *= 0.9f + 0.15f * grain + 0.06f * strata + 0.1f * x;
    Colour c {stone.r * light, stone.g * light, stone.b * light};
    // Dust toward the quarry floor.
    return mix(c, Colour {0.80f, 0.74f, 0.70f}, smoothstep(0.75f, 1.0f, depth) * 0.5f);
}
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: loadingpicture OUTPUT.jpg [OUTPUT.cpp]\n");
        return 2;
    }
    std::vector<std::uint8_t> pixels(size * size * 3);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            float x = (column + 0.5f) / size, y = (row + 0.5f) / size;
            float rim = rimHeight(x);
            Colour c = y < rim ? sky(x, y) : quarry(x, y, rim);
            // A dark edge along the rim.
            c = mix(c, Colour {0.10f, 0.08f, 0.12f}, smoothstep(0.006f, 0.0f, std::fabs(y - rim)) * 0.8f);
            std::uint8_t* out = &pixels[(row * size + column) * 3];
            out[0] = static_cast<std::uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255.0f + 0.5f);
            out[1] = static_cast<std::uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255.0f + 0.5f);
            out[2] = static_cast<std::uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    std::vector<std::uint8_t> jpeg;
    auto append = [](void* context, void* data, int count) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + count);
    };
    // stb writes baseline (sequential) JPEG with three components.
    if (!stbi_write_jpg_to_func(append, &jpeg, size, size, 3, pixels.data(), 85)) {
        std::fprintf(stderr, "loadingpicture: JPEG encoding failed\n");
        return 1;
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(jpeg.data(), 1, jpeg.size(), file) != jpeg.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "loadingpicture: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        std::string source = "// Generated by tools/loadingpicture: the loading screen's picture.\n"
                             "#include <cstddef>\n\n"
                             "extern const unsigned char loadingPictureJpeg[];\n"
                             "extern const std::size_t loadingPictureJpegSize;\n\n"
                             "alignas(16) const unsigned char loadingPictureJpeg[] = {";
        char buffer[16];
        for (std::size_t i = 0; i < jpeg.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, "%s%u,", i % 20 == 0 ? "\n    " : "", jpeg[i]);
            source += buffer;
        }
        source += "\n};\nconst std::size_t loadingPictureJpegSize = sizeof loadingPictureJpeg;\n";
        FILE* cpp = std::fopen(argv[2], "wb");
        if (!cpp || std::fwrite(source.data(), 1, source.size(), cpp) != source.size() || std::fclose(cpp) != 0) {
            std::fprintf(stderr, "loadingpicture: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
