// Our compressor for RAR's version-29 LZ method: hash-chain match finding with lazy
// evaluation and the repeat-distance codes, Huffman tables per block, a 4 MiB window.
// In a solid run the window and the repeat distances carry over from file to file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RarEncoder {
public:
    struct Settings {
        // Candidates followed along a hash chain before settling.
        int maxChain = 16;
        // A match this long ends the search at once.
        int niceLength = 128;
        // Matches shorter than this are checked against a match one byte later...
        int lazyLength = 16;
        // ...with a quarter of the chain when they are at least this long.
        int goodLength = 8;
        // Bytes the encoder will see in all (0: as many as the first file has); sizes
        // the match finder's tables.
        std::size_t expectedInput = 0;
    };

    // The dictionary size the file headers must announce (flag bits 0x00E0).
    static constexpr std::uint32_t windowSize = 4u << 20;

    RarEncoder();
    explicit RarEncoder(Settings settings);
    ~RarEncoder();

    // Compresses one file. With solid, the file continues the window of the files
    // compressed before (its header must carry the solid flag); otherwise it starts
    // afresh. Returns the packed bytes, which end with the end-of-file code.
    std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t size, bool solid);

private:
    struct State;
    Settings settings_;
    std::unique_ptr<State> state_;
};
