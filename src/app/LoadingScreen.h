// The picture with a progress bar shown while the four start-up stages load; each
// report of a loader redraws it as one complete frame.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/d3d8.h"
#include "gpu/DeviceContext.h"
#include "platform/LoadingProgress.h"

#include <cstddef>
#include <cstdint>

// The embedded loading picture: a 1024 x 1024 baseline JPEG made when the program is
// built (tools/loadingpicture).
extern const unsigned char loadingPictureJpeg[];
extern const std::size_t loadingPictureJpegSize;

class LoadingScreen {
public:
    // Creates the picture texture on the context's device.
    explicit LoadingScreen(const DeviceContext& context);
    // Releases the picture.
    ~LoadingScreen();
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    // One frame: the picture and the bar at `percent` (0..100) of the current stage.
    // Nothing while the device is lost.
    void draw(int percent);

    void setStage(std::int32_t newStage) { stage = newStage; }
    // Where the loaders report their progress: each report draws the screen.
    LoadingProgress progress()
    {
        return [this](int percent) { draw(percent); };
    }
    bool hasPicture() const { return bool(picture); }
    void releasePicture() { picture.reset(); }

    // The bar's frame on a back buffer of the given size (left, top, right, bottom).
    static RECT barRect(UINT width, UINT height);
    // The filled part of the bar for a fraction 0..1; empty (right <= left + 1) at 0.
    static RECT fillRectFor(const RECT& bar, double fraction);
    // The filled fraction of the whole bar for a stage 0..3 and a percentage of it.
    static double fractionFor(std::int32_t stage, int percent);

    DeviceContext context;
    ComPtr<IDirect3DTexture8> picture; // none when its creation failed
    std::int32_t stage = 0; // 0..3, set by the entry routine
    double fraction = 0.0; // the filled part as last drawn
};
