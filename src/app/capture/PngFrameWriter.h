// Captured frames as numbered PNG pictures in a folder: frame_000000.png,
// frame_000001.png, ... (RGB; the back buffer's alpha is not part of the picture).
#pragma once

#include "app/capture/FrameSink.h"

#include <cstdint>
#include <string>
#include <vector>

class PngFrameWriter : public FrameSink {
public:
    // Creates the folder when it does not exist. Throws a std::string naming it
    // when it cannot be created.
    explicit PngFrameWriter(const std::string& folder);

    void addFrame(const RgbaImage& image) override;
    void finish() override { }
    std::string describe() const override;

    int frameCount() const { return frames_; }
    // The file of frame n.
    std::string framePath(int n) const;

    // Writes one picture as an RGB PNG; throws a std::string naming the file on failure.
    static void writePng(const std::string& path, const RgbaImage& image);

private:
    std::string folder_;
    int frames_ = 0;
};
