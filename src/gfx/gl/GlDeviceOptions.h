// Process-wide switches of the OpenGL device that the command line sets: headless
// rendering, a weaker presented card, simulated device loss.
#pragma once

namespace gl {

// Headless: one adapter, EGL context, no window. Also chosen automatically when SDL video
// cannot start, or when MOONQUARRY_HEADLESS=1.
void setHeadless(bool headless);
bool headlessRequested();

// Presents a weaker Direct3D 8 card (2 blend matrices, no table fog, no DOT3 or
// bump mapping, 2 simultaneous textures) so fallback paths can be seen. Also set by
// MOONQUARRY_WEAK_CARD=1.
void setWeakCard(bool weak);
bool weakCard();

// Every `frames` presented frames the device is lost for a few frames and then needs a
// Reset; 0 turns the simulation off. Only frames presented while it is on count.
void setSimulatedDeviceLoss(int frames);
int simulatedDeviceLoss();

} // namespace gl
