// The scene loaders' view of the device and the archive.
#include "scene/SceneLoadContext.h"

#include "archive/FileTable.h"
#include "gpu/DeviceProfile.h"

// Copies a device profile's limits and usage flags into plain values, and moves files out of the
// archive table for the loaders.
SceneDeviceLimits SceneDeviceLimits::of(const DeviceProfile& profile)
{
    SceneDeviceLimits limits;
    limits.maxTextureBlendStages = profile.caps.MaxTextureBlendStages;
    limits.maxSimultaneousTextures = profile.caps.MaxSimultaneousTextures;
    limits.maxPrimitiveCount = profile.caps.MaxPrimitiveCount;
    limits.maxVertexIndex = profile.caps.MaxVertexIndex;
    limits.usageRigid = profile.vertexBufferUsageRigid;
    limits.usageBlended = profile.vertexBufferUsageBlended;
    return limits;
}

bool SceneLoadContext::takeFile(const std::string& name, FileData& bytes) const
{
    // The null test comes first, so without a table the call fails and leaves `bytes` untouched.
    return files && files->take(name, bytes);
}
