// The common interface of everything the timeline shows: an object that draws itself
// into one render target at a local time.
#pragma once

#include <cstdint>

struct RenderContext;

// Sums and differences of demo times wrap around in 32 bits, as the signed 32-bit
// arithmetic of the timeline does on the machines it was made for.
constexpr std::int32_t wrappingAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrappingSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

class Effect {
public:
    virtual ~Effect() = default;
    // Called between BeginScene and EndScene with demo time minus startTime. Each
    // effect selects its render target first.
    virtual void draw(const RenderContext& context, std::int32_t localTime) = 0;
    // The command of type 8 calls this; no effect of this system reacts to it.
    virtual void setParameters(std::int32_t a, std::int32_t b) { }
    // Drops every device resource the effect holds itself, to be rebuilt on the next
    // draw. Called on expiry and before a device reset; safe to call any number of times.
    virtual void releaseResources() { }
    // For a frame that a jump in time passes over: moves on, without drawing, whatever
    // the effect carries from one drawing to the next, as drawing at localTime would.
    // Most effects draw from the time alone and carry nothing.
    virtual void advance(const RenderContext& context, std::int32_t localTime) { }
    // Back to how the effect was before its first drawing, for a timeline that starts
    // again; what it keeps between drawings is dropped.
    virtual void rewind() { releaseResources(); }

    // Demo time at which the local time is 0.
    std::int32_t startTime = 0;
    // First demo time at which the effect is no longer drawn.
    std::int32_t endTime = 0;
    // Index of the render target drawn into; 0 is the back buffer.
    std::int32_t target = 0;
};
