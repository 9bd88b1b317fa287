// An RGBA picture to paint on, and the ways to save it (PNG, DDS).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb mix(Rgb a, Rgb b, float t);

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    void set(int x, int y, Rgb c, float alpha = 1.0f);
    // Alpha-blends c over the pixel.
    void blend(int x, int y, Rgb c, float coverage);
    Rgb get(int x, int y) const;
    const std::vector<std::uint8_t>& rgba() const { return pixels_; }

    void fillRect(int x0, int y0, int x1, int y1, Rgb c);

    void savePng(const std::string& path) const;
    // Uncompressed 32-bit DDS (A8R8G8B8, no mipmaps).
    void saveDdsArgb(const std::string& path) const;
    // DXT1-compressed DDS (width and height multiples of 4).
    void saveDdsDxt1(const std::string& path) const;

private:
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};

// Text drawn with FreeType in a face found by fontconfig.
class Lettering {
public:
    // pattern: a fontconfig pattern such as "DejaVu Sans:bold". Throws a
    // std::string when no face can be loaded.
    explicit Lettering(const std::string& pattern);
    ~Lettering();
    Lettering(const Lettering&) = delete;
    Lettering& operator=(const Lettering&) = delete;

    std::string fontFile() const { return file_; }
    int measure(const std::string& text, int pixelSize);
    // Draws text with its baseline at y, centred on x.
    void drawCentred(Canvas& canvas, const std::string& text, int x, int baseline, int pixelSize, Rgb colour);

private:
    struct Impl;
    Impl* impl_;
    std::string file_;
};
