// Process-wide switches of the OpenGL device, with their environment fallbacks.
#include "gfx/gl/GlDeviceOptions.h"

#include <cstdlib>
#include <cstring>

namespace gl {
namespace {

// The two bool queries are true if the setter last got true or the variable holds anything but an
// empty text or "0", so passing false does not override the environment.
bool environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

bool headlessSet = false;
bool weakSet = false;
int lossFrames = 0;

} // namespace

void setHeadless(bool headless) { headlessSet = headless; }
bool headlessRequested() { return headlessSet || environmentFlag("MOONQUARRY_HEADLESS"); }
void setWeakCard(bool weak) { weakSet = weak; }
bool weakCard() { return weakSet || environmentFlag("MOONQUARRY_WEAK_CARD"); }
// A negative count is stored as 0.
void setSimulatedDeviceLoss(int frames) { lossFrames = frames > 0 ? frames : 0; }
int simulatedDeviceLoss() { return lossFrames; }

} // namespace gl
