// Test music encoded through libsndfile's virtual I/O into memory.
#include "AudioFixtures.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace musictest {

namespace {

// The in-memory file behind libsndfile's callbacks, which get it as their user pointer. Reads and
// writes share the one position, as in an ordinary file.
struct GrowingFile {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;
};

sf_count_t length(void* user) { return sf_count_t(static_cast<GrowingFile*>(user)->bytes.size()); }
// Any whence other than SEEK_SET and SEEK_CUR counts from the end. The position is not clamped, so
// it may lie beyond the last byte.
sf_count_t seek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<GrowingFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : sf_count_t(file->bytes.size());
    file->position = base + offset;
    return file->position;
}
// Returns fewer bytes than asked near the end and 0 at or past it, which is how the library learns
// that the data is over.
sf_count_t read(void* out, sf_count_t count, void* user)
{
    auto* file = static_cast<GrowingFile*>(user);
    const sf_count_t available = std::max<sf_count_t>(0, sf_count_t(file->bytes.size()) - file->position);
    const sf_count_t n = std::min(count, available);
    std::memcpy(out, file->bytes.data() + file->position, std::size_t(n));
    file->position += n;
    return n;
}
// Grows the buffer only when the write passes its end, so seeking back and writing replaces
// earlier bytes in place. That lets a header be updated once the length is known. Bytes skipped by
// a seek past the end become zero.
sf_count_t write(const void* in, sf_count_t count, void* user)
{
    auto* file = static_cast<GrowingFile*>(user);
    if (std::size_t(file->position + count) > file->bytes.size())
        file->bytes.resize(std::size_t(file->position + count));
    std::memcpy(file->bytes.data() + file->position, in, std::size_t(count));
    file->position += count;
    return count;
}
sf_count_t tell(void* user) { return static_cast<GrowingFile*>(user)->position; }

} // namespace

// Channel 0 is a 440 Hz sine and channel 1 a 660 Hz one, each with its own phase, so swapped
// channels show up. The first frame is 12000 * sin(0.3) = 3546 on the left and 12000 * sin(1.3) =
// 11563 on the right. For two channels the peak of 12000 stays well inside 16 bits.
std::vector<std::int16_t> testSignal(int frames, int channels, int rate)
{
    std::vector<std::int16_t> samples(std::size_t(frames) * std::size_t(channels));
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double frequency = 440.0 + 220.0 * c;
            const double value = 12000.0 * std::sin(2.0 * pi * frequency * i / rate + 0.3 + c);
            samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = std::int16_t(std::lround(value));
        }
    }
    return samples;
}

std::vector<unsigned char> encode(const std::vector<std::int16_t>& samples, int channels, int rate, int format)
{
    // Must outlive the handle, because the library writes through this pointer until sf_close.
    GrowingFile file;
    SF_VIRTUAL_IO io { length, seek, read, write, tell };
    SF_INFO info {};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* handle = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!handle)
        throw std::runtime_error(std::string("cannot encode test music: ") + sf_strerror(nullptr));
    // In blocks: libvorbis' analysis buffer is sized by the write, and one write of
    // minutes of music overruns it.
    const std::size_t frames = samples.size() / std::size_t(channels);
    // Float files hold full scale as 1.0, as every audio program writes them (libsndfile
    // would store 16-bit values unscaled).
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::vector<float> block;
    // The last block is shorter: 10000 frames go out as 4096, 4096 and 1808. Empty input writes no
    // block at all.
    for (std::size_t at = 0; at < frames; at += 4096) {
        const std::size_t count = std::min<std::size_t>(4096, frames - at);
        const std::int16_t* from = samples.data() + at * std::size_t(channels);
        if (floats) {
            block.resize(count * std::size_t(channels));
            // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = float(from[i]) / 32768.0f;
            sf_writef_float(handle, block.data(), sf_count_t(count));
        } else {
            sf_writef_short(handle, from, sf_count_t(count));
        }
    }
    // Closing completes the file and may still write to it, so the bytes are taken only
    // afterwards.
    sf_close(handle);
    return file.bytes;
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in this very string, so it needs a writable buffer,
    // and the final name is known only after the call.
    std::string pattern = std::string(MOONQUARRY_BINARY_DIR) + "/music-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a test folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The extra parentheses around the first iterator keep the compiler from reading such a construct
// as a function declaration. A file that cannot be opened gives an empty vector.
std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> encodeWithSox(const std::vector<std::int16_t>& samples, int channels, int rate, const std::string& extension,
    const std::string& outputOptions)
{
    // The folder lives until the function returns; the result is read into memory before the
    // destructor deletes it.
    TempDir dir;
    writeFile(dir.file("in.wav"), encode(samples, channels, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // The paths are quoted but the options are not, so the shell splits a string such as "-e
    // floating-point -b 32" into separate arguments.
    const std::string command = "sox '" + dir.file("in.wav") + "' " + outputOptions + " '" + dir.file("out." + extension) + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("sox could not write " + extension);
    return readFile(dir.file("out." + extension));
}

// The differences are taken as doubles, since two 16-bit samples can lie up to 65535 apart.
// Differences of 3 and 4 give sqrt(25 / 2), about 3.54; a count of 0 gives 0 instead of a division
// by zero.
double rmsDifference(const std::int16_t* a, const std::int16_t* b, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

} // namespace musictest
