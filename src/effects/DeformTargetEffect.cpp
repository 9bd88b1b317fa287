// The DeformTarget effect.
#include "effects/DeformTargetEffect.h"

#include "effects/EffectArguments.h"
#include "effects/GridIndices.h"
#include "effects/ScreenEffect.h"
#include "gpu/StateBlockRecorders.h"
#include "gpu/TargetTable.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace {
// Draws the picture of one render target into another through a deformed grid. The draw method
// checks the source, then the arguments, then the grid size, and gives up at the first problem,
// which notices_ says once. Only after these checks does frameAt supply the deformation for the
// vertices, while the indices are rebuilt just when the grid size changes. Arguments the script
// left out read as 0, so argumentsGiven_ is kept to let some messages tell a missing value from a
// 0 that was written.
constexpr float twoPi = 6.2831855f;

// Each value is a bit number in EffectNotices, so the values must differ and stay below 32. Two
// messages under one value share its single chance to be said.
enum Problem : unsigned {
    problemSource,
    problemPeriod,
    problemWavelength,
    problemNotANumber,
    problemViewport,
    problemColumns,
    problemRows,
    problemVertices,
};

// The arguments in their order, as messages name them.
const char* const argumentNames[] = { "source", "deformation", "columns", "amplitude", "fade-in", "fade-out",
    "period", "wavelength", "horizontal phase", "vertical phase" };
constexpr std::size_t argumentCount = std::size(argumentNames);
// These positions must agree with the constructor's argument order and with argumentNames, because
// they are compared with argumentsGiven_.
enum ArgumentIndex : std::size_t { columnsArgument = 2, periodArgument = 6, wavelengthArgument = 7 };

std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}
}

DeformTargetEffect::DeformTargetEffect(const ScriptArgumentList& arguments)
    : source(argumentAt(arguments, 0).integer())
    , deformType(argumentAt(arguments, 1).integer())
    , columns(argumentAt(arguments, 2).integer())
    , amplitude(argumentAt(arguments, 3).real())
    , fadeIn(argumentAt(arguments, 4).integer())
    , fadeOut(argumentAt(arguments, 5).integer())
    , period(argumentAt(arguments, 6).integer())
    , wavelength(argumentAt(arguments, 7).real())
    , phaseX(argumentAt(arguments, 8).real())
    , phaseY(argumentAt(arguments, 9).real())
    , argumentsGiven_(arguments.size())
{
}

// Said in place of a value the script left out (which reads as 0): how many arguments
// it gave and which are missing.
std::string DeformTargetEffect::missingArguments() const
{
    // With 6 arguments given, the text reads "6 of its 10 arguments given, missing period,
    // wavelength, horizontal phase, vertical phase". Callers use it only when the argument they
    // complain about was left out, so the list is never empty.
    std::string text = std::to_string(argumentsGiven_) + " of its " + std::to_string(argumentCount)
        + " arguments given, missing ";
    for (std::size_t i = argumentsGiven_; i < argumentCount; ++i)
        text += std::string(i > argumentsGiven_ ? ", " : "") + argumentNames[i];
    return text;
}

DeformFrame DeformTargetEffect::frameAt(std::int32_t localTime) const
{
    DeformFrame frame;
    frame.kind = deformType;
    // endTime is widened before the subtraction, so that times far apart cannot overflow 32 bits.
    frame.strength
        = deformEnvelope(localTime, std::int64_t(endTime) - startTime, fadeIn, fadeOut) * amplitude;
    // Degrees to radians: an amplitude of 90 at an envelope of 0.5 gives a strength of 45 and an
    // angle of about 0.785. It is filled in for every kind, but only the swirl reads it.
    frame.angle = frame.strength * 0.017453292f;
    // Only the wave and the ripple move with time and space; the others never divide.
    if (period != 0)
        frame.timePhase = static_cast<float>(localTime) * twoPi / static_cast<float>(period);
    if (wavelength != 0.0f)
        frame.waveNumber = twoPi / wavelength;
    frame.phaseX = phaseX;
    frame.phaseY = phaseY;
    return frame;
}

bool DeformTargetEffect::argumentsUsable()
{
    // Only these two kinds use the period and the wavelength, so a 0 there does not stop a swirl
    // or a bulge.
    const bool moving = deformType == deformWave || deformType == deformRipple;
    if (moving && period == 0) {
        notices_.sayOnce(problemPeriod,
            "DeformTarget: "
                + (periodArgument < argumentsGiven_ ? "period 0 has no cycle to animate" : missingArguments())
                + "; nothing is drawn");
        return false;
    }
    if (moving && wavelength == 0.0f) {
        notices_.sayOnce(problemWavelength,
            "DeformTarget: "
                + (wavelengthArgument < argumentsGiven_ ? "wavelength 0 has no wave" : missingArguments())
                + "; nothing is drawn");
        return false;
    }
    // Only values the chosen kind really uses can stop the drawing. A kind outside 0 to 3 uses
    // none of them and draws the flat grid.
    const struct {
        const char* name;
        float value;
        bool used;
    } reals[] = {
        { "amplitude", amplitude, deformType >= deformWave && deformType <= deformBulge },
        { "wavelength", wavelength, moving },
        { "horizontal phase", phaseX, deformType == deformWave },
        { "vertical phase", phaseY, deformType == deformWave },
    };
    for (const auto& real : reals) {
        if (real.used && !std::isfinite(real.value)) {
            notices_.sayOnce(problemNotANumber,
                std::string("DeformTarget: ") + real.name + " " + number(real.value)
                    + " is not a finite number; nothing is drawn");
            return false;
        }
    }
    return true;
}

bool DeformTargetEffect::gridUsable(const GridSize& size, float width, float height)
{
    const std::string viewport = std::to_string(static_cast<long long>(width)) + " x "
        + std::to_string(static_cast<long long>(height));
    switch (size.problem) {
    case GridProblem::none:
        return true;
    case GridProblem::emptyViewport:
        notices_.sayOnce(problemViewport,
            "DeformTarget: the viewport of target " + std::to_string(target) + " is " + viewport
                + "; nothing is drawn");
        return false;
    case GridProblem::tooFewColumns:
        notices_.sayOnce(problemColumns,
            "DeformTarget: "
                + (columnsArgument < argumentsGiven_ ? "columns " + std::to_string(columns) + " is below 2"
                                                     : missingArguments())
                + "; nothing is drawn");
        return false;
    case GridProblem::tooFewRows:
        notices_.sayOnce(problemRows,
            "DeformTarget: columns " + std::to_string(columns) + " give fewer than 2 rows on a " + viewport
                + " viewport; nothing is drawn");
        return false;
    case GridProblem::tooManyVertices:
        notices_.sayOnce(problemVertices,
            "DeformTarget: columns " + std::to_string(columns) + " give a grid of more than "
                + std::to_string(maxDeformVertices) + " vertices on a " + viewport
                + " viewport; nothing is drawn");
        return false;
    }
    // Every enumerator returns inside the switch, so this covers only a value outside the
    // enumeration.
    return false;
}

void DeformTargetEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    // The target is selected before any check, so it is the current one even when nothing gets
    // drawn; the rectangle also gives the grid its size.
    const RECT rect = selectTargetViewport(context, target);
    TargetTable& targets = context.targets;
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends.
    if (static_cast<std::uint32_t>(source) >= targets.size()) {
        notices_.sayOnce(problemSource,
            "DeformTarget: source target " + std::to_string(source) + " does not exist; nothing is drawn");
        return;
    }
    const RenderTarget& from = targets.target(static_cast<std::size_t>(source));
    // Also keeps the divisions for sourceU and sourceV below from dividing by 0.
    if (from.width == 0 || from.height == 0) {
        notices_.sayOnce(problemSource,
            "DeformTarget: source target " + std::to_string(source) + " has no picture; nothing is drawn");
        return;
    }
    if (!argumentsUsable())
        return;
    DeformArea area;
    area.x = static_cast<float>(rect.left);
    area.y = static_cast<float>(rect.top);
    area.width = static_cast<float>(rect.right - rect.left);
    area.height = static_cast<float>(rect.bottom - rect.top);
    const GridSize size = deformGridSize(columns, area.width, area.height);
    if (!gridUsable(size, area.width, area.height))
        return;
    // The picture may fill only part of its texture: a viewport 640 wide in a texture 1024 wide
    // gives 0.625, which keeps the grid from sampling beyond the picture.
    area.sourceU = static_cast<float>(from.viewport.Width) / static_cast<float>(from.width);
    area.sourceV = static_cast<float>(from.viewport.Height) / static_cast<float>(from.height);

    buildDeformVertices(frameAt(localTime), size, area, vertices_);
    // The indices depend on the grid size alone. The remembered counts start at 0 and a usable
    // grid has at least 2 by 2 vertices, so the first drawing always builds them.
    if (indexColumns_ != size.columns || indexRows_ != size.rows) {
        buildGridIndices(size.columns, size.rows, indices_);
        indexColumns_ = size.columns;
        indexRows_ = size.rows;
    }
    IDirect3DDevice8& device = context.device;
    if (from.texture)
        device.SetTexture(0, from.texture.get());
    DeformTargetStateBlocks& blocks = deformTargetStateBlocks();
    blocks.apply(context, 0);
    // Vertices and indices are read straight from the vectors, so there is no device buffer to
    // release before a reset. The limit checked by gridUsable keeps every vertex within reach of a
    // 16-bit index. Direct3D 8 clears stream 0 and the index buffer setting in this call, so later
    // drawing must set its own.
    device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(size.vertices()),
        static_cast<UINT>(size.triangles()), indices_.data(), D3DFMT_INDEX16, vertices_.data(),
        sizeof(OverlayTexturedVertex));
    blocks.apply(context, 1);
}
