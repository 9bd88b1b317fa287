// Numbered PNG frames, written with stb_image_write.
#include "app/capture/PngFrameWriter.h"

#include <stb/stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

PngFrameWriter::PngFrameWriter(const std::string& folder)
    : folder_(folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error || !std::filesystem::is_directory(folder_))
        throw std::string("Cannot create capture folder \"") + folder_ + "\"";
}

std::string PngFrameWriter::framePath(int n) const
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", n);
    return (std::filesystem::path(folder_) / name).string();
}

std::string PngFrameWriter::describe() const { return folder_; }

void PngFrameWriter::addFrame(const RgbaImage& image)
{
    writePng(framePath(frames_), image);
    ++frames_;
}

void PngFrameWriter::writePng(const std::string& path, const RgbaImage& image)
{
    std::vector<std::uint8_t> rgb(std::size_t(image.width) * std::size_t(image.height) * 3);
    std::uint8_t* out = rgb.data();
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.row(y);
        for (int x = 0; x < image.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    // Frames are many and large: speed matters more than the last few percent of size.
    stbi_write_png_compression_level = 2;
    if (!stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3))
        throw std::string("Cannot write \"") + path + "\"";
}
