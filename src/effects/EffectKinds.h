// The effect kinds a script can start, each with its factory: the table the effect
// registry is built from.
#pragma once

#include <span>

class EffectFactory;

struct EffectKind {
    // The name a start command gives, compared byte by byte.
    const char* name;
    const EffectFactory& factory;
};

std::span<const EffectKind> effectKinds();
