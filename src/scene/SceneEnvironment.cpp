// The scene loaders' access to the archive files, the device limits and the
// shadow-map pool, with the replacements tools and tests install.
#include "scene/SceneEnvironment.h"

#include <optional>

namespace {
SceneDataSource& dataSource()
{
    static SceneDataSource source;
    return source;
}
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

bool takeSceneDataFile(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    if (dataSource())
        return dataSource()(name, bytes);
    return false;
}

void setSceneDataSource(SceneDataSource source) { dataSource() = std::move(source); }

SceneDeviceLimits sceneDeviceLimits()
{
    if (fixedLimits())
        return *fixedLimits();
    return SceneDeviceLimits {};
}

void setSceneDeviceLimits(const SceneDeviceLimits* limits)
{
    if (limits)
        fixedLimits() = *limits;
    else
        fixedLimits().reset();
}

void setShadowMapReserver(ShadowMapReserver* pool) { reserver() = pool; }
ShadowMapReserver* shadowMapReserver() { return reserver(); }
