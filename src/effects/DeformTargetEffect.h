// "DeformTarget": the picture another render target holds, drawn into this effect's
// target through a grid of screen-space vertices that a wave, a ripple, a swirl or a
// bulge moves every frame, with a strength that fades in and out over the effect's life.
#pragma once

#include "effects/DeformGrid.h"
#include "effects/Effect.h"
#include "effects/EffectNotices.h"
#include "script/ScriptArgument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DeformTargetEffect final : public Effect {
public:
    // Arguments: 0 source target; 1 deformation (0 wave, 1 ripple, 2 swirl, 3 bulge);
    // 2 columns; 3 amplitude (real; degrees for the swirl); 4 fade-in ms (negative:
    // inverted envelope); 5 fade-out ms; 6 period ms; 7 wavelength (real, a fraction of
    // the viewport's height); 8 and 9 horizontal and vertical phase (real, radians).
    explicit DeformTargetEffect(const ScriptArgumentList& arguments);
    void draw(const RenderContext& context, std::int32_t localTime) override;

    // The deformation at a local time.
    DeformFrame frameAt(std::int32_t localTime) const;

    std::int32_t source;
    std::int32_t deformType;
    std::int32_t columns;
    float amplitude;
    std::int32_t fadeIn;
    std::int32_t fadeOut;
    std::int32_t period;
    float wavelength;
    float phaseX;
    float phaseY;

private:
    // The arguments the chosen deformation divides by or multiplies with are usable;
    // otherwise says which is not, once.
    bool argumentsUsable();
    bool gridUsable(const GridSize& size, float width, float height);
    std::string missingArguments() const;

    // How many arguments the script gave; the rest read as 0.
    std::size_t argumentsGiven_;
    EffectNotices notices_;
    // Kept between frames so that drawing allocates nothing once warm.
    std::vector<OverlayTexturedVertex> vertices_;
    std::vector<std::uint16_t> indices_;
    int indexColumns_ = 0, indexRows_ = 0;
};
