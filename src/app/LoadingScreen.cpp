// The loading screen.
#include "app/LoadingScreen.h"

#include "app/Display.h"
#include "app/LoadingProgress.h"
#include "app/Overlay.h"
#include "gfx/DeviceAccess.h"
#include "gfx/d3dx8.h"

#include <algorithm>

namespace {
constexpr D3DCOLOR frameColour = 0xff000000;
constexpr D3DCOLOR fillColour = 0xff88618d;
}

LoadingScreen::LoadingScreen()
{
    // A picture that cannot be created leaves the bar over whatever the buffer holds.
    D3DXCreateTextureFromFileInMemory(theDevice(), loadingPictureJpeg, static_cast<UINT>(loadingPictureJpegSize),
        picture.addressOf());
    setLoadingProgressListener([this](int percent) { draw(percent); });
}

LoadingScreen::~LoadingScreen()
{
    setLoadingProgressListener({});
    picture.reset();
}

RECT LoadingScreen::barRect(UINT width, UINT height)
{
    return RECT {static_cast<LONG>(width * 50 / 800), static_cast<LONG>(height * 442 / 600),
        static_cast<LONG>(width * 751 / 800), static_cast<LONG>(height * 462 / 600)};
}

double LoadingScreen::fractionFor(std::int32_t stage, int percent)
{
    // Every stage weighs a quarter of the bar.
    double start = std::clamp(stage, 0, 4);
    double end = start + 1;
    return (percent * 0.01 * (end - start) + start) * 0.25;
}

RECT LoadingScreen::fillRectFor(const RECT& bar, double fraction)
{
    LONG inner = bar.right - bar.left - 2;
    return RECT {bar.left + 1, bar.top + 1, bar.left + 1 + static_cast<LONG>(inner * fraction), bar.bottom - 1};
}

void LoadingScreen::draw(int percent)
{
    IDirect3DDevice8* device = theDevice();
    HRESULT cooperation = device->TestCooperativeLevel();
    if (cooperation == D3DERR_DEVICELOST || cooperation == D3DERR_DEVICENOTRESET)
        return;
    Display& display = theDisplay();
    device->BeginScene();
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    for (DWORD stageIndex = 0; stageIndex < 3; ++stageIndex)
        display.setStageFiltering(stageIndex, true);
    UINT width = display.presentParameters.BackBufferWidth;
    UINT height = display.presentParameters.BackBufferHeight;
    if (picture)
        drawTexturedRect(RECT {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)}, picture.get());
    fraction = fractionFor(stage, percent);
    RECT bar = barRect(width, height);
    drawFrame(bar, frameColour);
    RECT fill = fillRectFor(bar, fraction);
    if (fill.right > bar.left + 1)
        fillRect(fill, fillColour);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
