// Debug lines about an effect that cannot draw what its arguments ask for: each problem
// is said once per effect, not on every frame.
#pragma once

#include <cstdint>
#include <string>

class EffectNotices {
public:
    // Writes "Moonquarry: <text>\r\n" to the debug output the first time `problem` (a
    // number from 0 to 31 chosen by the effect) comes up.
    void sayOnce(unsigned problem, const std::string& text);

private:
    std::uint32_t said_ = 0;
};
