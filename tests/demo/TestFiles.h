// Whole files and pictures for the demo tests, which write projects and read what the
// tools and the player made of them.
#pragma once

#include <stb/stb_image.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfiles {

inline void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The whole file; empty when it cannot be read.
inline std::string read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const
    {
        const unsigned char* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
        return { p[0], p[1], p[2] };
    }
};

// A picture file as RGB rows from the top; empty when it cannot be read.
inline Picture load(const std::filesystem::path& path)
{
    Picture p;
    int n = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &n, 3);
    if (data) {
        p.rgb.assign(data, data + std::size_t(p.width) * std::size_t(p.height) * 3);
        stbi_image_free(data);
    }
    return p;
}

} // namespace testfiles
