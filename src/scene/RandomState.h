// The program's random generator: one 32-bit word, multiplied by 134775813 on each
// draw, yielding the low 24 bits of the product. There is no additive term: a state
// of 0 stays 0. The particle systems draw from it.
#pragma once

#include <cstdint>

class RandomState {
public:
    explicit RandomState(std::uint32_t seed)
        : state_(seed)
    {
    }

    // r in 0 .. 16777215.
    std::uint32_t next()
    {
        state_ *= 134775813u;
        return state_ & 0xFFFFFFu;
    }
    // 0 .. 1
    float unit() { return float(next()) * 5.960464833e-8f; }
    // -1 .. 1
    float signedUnit() { return float(next()) * 1.192092967e-7f - 1.0f; }
    // 0 .. 2 pi
    float angle() { return float(next()) * 3.74507061e-7f; }

    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_;
};
