// Numbered PNG frames, encoded with stb_image_write and written with every write
// checked (stb's own file writing does not report a full disk).
#include "app/capture/PngFrameWriter.h"

#include <stb/stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void failWriting(const std::string& path, int error)
{
    throw std::string("Cannot write \"") + path + "\" (" + std::strerror(error) + ")";
}

void writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        failWriting(path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(file);
            failWriting(path, error);
        }
        done += std::size_t(n);
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(file) != 0)
        failWriting(path, errno);
}

} // namespace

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
    std::vector<std::uint8_t> png;
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(context)->insert(
            static_cast<std::vector<std::uint8_t>*>(context)->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, image.width, image.height, 3, rgb.data(), image.width * 3))
        throw std::string("Cannot encode \"") + path + "\"";
    writeWholeFile(path, png);
}
