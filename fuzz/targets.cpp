// targets.bin: the render targets it describes built on the recording device, then
// selected, released and restored as a frame and a device reset do.
#include "FuzzSupport.h"

#include "gpu/TargetTable.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RecordingTarget& target = fuzz::RecordingTarget::instance();
    fuzz::expectingErrors([&] {
        TargetTable table(target.context(), std::span<const std::uint8_t>(data, size));
        table.beginFrame();
        for (std::int32_t index = -1; index <= 5; ++index)
            table.select(index, 0xFF102030, true, false);
        table.releaseAll();
        table.restore();
        table.beginFrame();
        table.select(1, 0, false, false);
    });
    target.reset();
    return 0;
}
