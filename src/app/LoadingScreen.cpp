// The loading screen.
#include "app/LoadingScreen.h"

#include "gfx/d3dx8.h"
#include "gpu/Overlay.h"

#include <algorithm>

namespace {
// Draws the loading picture and a progress bar as one frame per report. The current stage and its
// percentage become a fraction of the whole bar, which then becomes the pixel width of the fill
// inside the frame. The stage is read at each draw, so it has to be set before that stage's
// loaders report.
constexpr D3DCOLOR frameColour = 0xff000000;
constexpr D3DCOLOR fillColour = 0xff88618d;
}

LoadingScreen::LoadingScreen(const DeviceContext& deviceContext)
    : context(deviceContext)
{
    // A picture that cannot be created leaves the bar over whatever the buffer holds.
    D3DXCreateTextureFromFileInMemory(
        &context.device, loadingPictureJpeg, static_cast<UINT>(loadingPictureJpegSize), picture.addressOf());
}

LoadingScreen::~LoadingScreen()
{
    picture.reset();
}

RECT LoadingScreen::barRect(UINT width, UINT height)
{
    // Multiplying before the integer division keeps the proportions: 1024 x 768 gives left 64, top
    // 565, right 961 and bottom 591.
    return RECT { static_cast<LONG>(width * 50 / 800), static_cast<LONG>(height * 442 / 600),
        static_cast<LONG>(width * 751 / 800), static_cast<LONG>(height * 462 / 600) };
}

double LoadingScreen::fractionFor(std::int32_t stage, int percent)
{
    // Every stage weighs a quarter of the bar.
    double start = std::clamp(stage, 0, 4);
    double end = start + 1;
    // Stage 2 at 50 percent gives (0.5 + 2) * 0.25 = 0.625.
    return (percent * 0.01 * (end - start) + start) * 0.25;
}

RECT LoadingScreen::fillRectFor(const RECT& bar, double fraction)
{
    // One pixel on each side belongs to the frame. A bar from 50 to 751 leaves 699, so 0.625 fills
    // 436 pixels and ends at 487.
    LONG inner = bar.right - bar.left - 2;
    return RECT { bar.left + 1, bar.top + 1, bar.left + 1 + static_cast<LONG>(inner * fraction),
        bar.bottom - 1 };
}

void LoadingScreen::draw(int percent)
{
    IDirect3DDevice8* device = &context.device;
    HRESULT cooperation = device->TestCooperativeLevel();
    if (cooperation == D3DERR_DEVICELOST || cooperation == D3DERR_DEVICENOTRESET)
        return;
    device->BeginScene();
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    for (DWORD stageIndex = 0; stageIndex < 3; ++stageIndex)
        context.profile.setStageFiltering(*device, stageIndex, true);
    UINT width = context.profile.backBufferWidth();
    UINT height = context.profile.backBufferHeight();
    if (picture)
        drawTexturedRect(
            context, RECT { 0, 0, static_cast<LONG>(width), static_cast<LONG>(height) }, picture.get());
    fraction = fractionFor(stage, percent);
    RECT bar = barRect(width, height);
    drawFrame(context, bar, frameColour);
    RECT fill = fillRectFor(bar, fraction);
    // A small fraction truncates to no pixels at all, and the empty rectangle is then not drawn.
    if (fill.right > bar.left + 1)
        fillRect(context, fill, fillColour);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
