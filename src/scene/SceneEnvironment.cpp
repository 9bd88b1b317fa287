// The scene loaders' access to the archive files, the device limits and the
// shadow-map pool, with the replacements tools and tests install.
#include "scene/SceneEnvironment.h"

#include "app/Display.h"
#include "archive/FileTable.h"

#include <optional>

namespace {
// Holds two process-wide settings in function-local statics, created on first use: an optional set
// of fixed limits and a pointer to the shadow-map pool. The limits are worked out anew on each
// request, so a display created later is picked up.
std::optional<SceneDeviceLimits>& fixedLimits()
{
    static std::optional<SceneDeviceLimits> limits;
    return limits;
}
ShadowMapReserver*& reserver()
{
    static ShadowMapReserver* current = nullptr;
    return current;
}
}

bool takeSceneDataFile(const std::string& name, FileData& bytes)
{
    FileTable* table = theFileTable();
    // Without a table the result is false and bytes stays untouched.
    return table && table->take(name, bytes);
}

SceneDeviceLimits sceneDeviceLimits()
{
    // A fixed set replaces the display's values as a whole; the two are not merged.
    if (fixedLimits())
        return *fixedLimits();
    SceneDeviceLimits limits;
    if (displayExists()) {
        const Display& display = theDisplay();
        limits.maxTextureBlendStages = display.caps.MaxTextureBlendStages;
        limits.maxSimultaneousTextures = display.caps.MaxSimultaneousTextures;
        limits.maxPrimitiveCount = display.caps.MaxPrimitiveCount;
        limits.maxVertexIndex = display.caps.MaxVertexIndex;
        limits.usageRigid = display.vertexBufferUsageRigid;
        limits.usageBlended = display.vertexBufferUsageBlended;
    }
    return limits;
}

void setSceneDeviceLimits(const SceneDeviceLimits* limits)
{
    if (limits)
        fixedLimits() = *limits;
    else
        fixedLimits().reset();
}

// Only the pointer is kept, so the pool must outlive its use here.
void setShadowMapReserver(ShadowMapReserver* pool) { reserver() = pool; }
ShadowMapReserver* shadowMapReserver() { return reserver(); }
