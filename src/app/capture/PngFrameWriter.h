// Captured frames as numbered PNG pictures in a folder: frame_000000.png,
// frame_000001.png, ... (RGB; the back buffer's alpha is not part of the picture).
#pragma once

#include "app/capture/CaptureFolderLock.h"
#include "app/capture/FrameSink.h"

#include <cstdint>
#include <string>
#include <vector>

class PngFrameWriter : public FrameSink {
public:
    // Creates the folder when it does not exist and takes its lock. Throws a
    // std::string naming it when it cannot be created or another capture writes there.
    explicit PngFrameWriter(const std::string& folder);

    void addFrame(const RgbaImage& image) override;
    void finish() override { }
    std::string describe() const override;

    int frameCount() const { return frames_; }
    // The file of frame n.
    std::string framePath(int n) const;

    // Writes one picture as an RGB PNG, through a temporary file beside it, so that a
    // failed write leaves the file that was there; throws a std::string naming the
    // file on failure.
    static void writePng(const std::string& path, const RgbaImage& image);

private:
    std::string folder_;
    CaptureFolderLock lock_;
    int frames_ = 0;
};
