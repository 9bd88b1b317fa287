// The program's random generator accessor.
#include "app/RandomState.h"

namespace {
RandomState fallback(1);
RandomState* current = nullptr;
}

RandomState& theRandomState() { return current ? *current : fallback; }

void setTheRandomState(RandomState* state) { current = state; }
