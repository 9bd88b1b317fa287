// Debug lines said once per effect and problem.
#include "effects/EffectNotices.h"

#include "platform/DebugOutput.h"

void EffectNotices::sayOnce(unsigned problem, const std::string& text)
{
    std::uint32_t bit = 1u << (problem & 31u);
    if (said_ & bit)
        return;
    said_ |= bit;
    OutputDebugStringA(("Moonquarry: " + text + "\r\n").c_str());
}
