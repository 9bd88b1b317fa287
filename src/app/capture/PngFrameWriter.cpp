// Numbered PNG frames, encoded with stb_image_write and written with every write
// checked (stb's own file writing does not report a full disk).
#include "app/capture/PngFrameWriter.h"

#include <stb/stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void failWriting(const std::string& path, int error)
{
    throw std::string("Cannot write \"") + path + "\" (" + std::strerror(error) + ")";
}

// Writes the bytes to an open file; an errno value on failure, else 0.
int writeAll(int file, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += std::size_t(n);
    }
    return 0;
}

// A new file beside `path` for its next content; throws naming `path` when none can be made.
int createTemporary(const std::string& path, std::string& temporary)
{
    const std::filesystem::path target(path);
    for (int attempt = 0;; ++attempt) {
        const std::string name = "." + target.filename().string() + ".partial-" + std::to_string(getpid())
            + "-" + std::to_string(attempt);
        temporary = (target.parent_path() / name).string();
        const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file >= 0)
            return file;
        if (errno != EEXIST || attempt == 100)
            failWriting(path, errno);
    }
}

// A device or a pipe named as the picture's file (/dev/stdout) is written as it is;
// it cannot be replaced.
bool writesInPlace(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

void writeInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (file < 0)
        failWriting(path, errno);
    int error = writeAll(file, bytes);
    if (::close(file) != 0 && error == 0)
        error = errno;
    if (error)
        failWriting(path, error);
}

// The whole file goes to a temporary file beside it, which then takes its name: a
// write that fails (a full disk) leaves the file that was there as it was.
void writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (writesInPlace(path)) {
        writeInPlace(path, bytes);
        return;
    }
    std::string temporary;
    const int file = createTemporary(path, temporary);
    int error = writeAll(file, bytes);
    // Some file systems report a failed write only when the file is closed.
    if (::close(file) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        failWriting(path, error);
    }
}

} // namespace

namespace {

// Makes the folder when it is not there; returns it.
const std::string& createdFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw "Cannot create capture folder \"" + folder + "\" (" + error.message() + ")";
    return folder;
}

} // namespace

PngFrameWriter::PngFrameWriter(const std::string& folder)
    : folder_(folder)
    , lock_(createdFolder(folder))
{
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
