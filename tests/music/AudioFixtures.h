// Test music made in the tests: a known signal encoded with libsndfile into memory,
// and helpers to place it on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace musictest {

// Interleaved frames of two sines, not zero at the first frame (so the start of the
// music can be found in recorded output).
std::vector<std::int16_t> testSignal(int frames, int channels, int rate = 44100);

// Encodes interleaved 16-bit samples into a file image; format is a libsndfile format
// (for example SF_FORMAT_FLAC | SF_FORMAT_PCM_16).
std::vector<unsigned char> encode(const std::vector<std::int16_t>& samples, int channels, int rate, int format);

// Encodes through the sox program into the format of the extension ("mp3"), with sox's
// output options ("-e floating-point -b 32"); libsndfile's own MP3 writer is not used
// for test music, its output is near silence.
std::vector<unsigned char> encodeWithSox(const std::vector<std::int16_t>& samples, int channels, int rate, const std::string& extension,
    const std::string& outputOptions = "");

// A fresh, empty folder for one test, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile(const std::string& path);

// Root-mean-square difference of two sample runs over their common length.
double rmsDifference(const std::int16_t* a, const std::int16_t* b, std::size_t count);

} // namespace musictest
