// What the scene loaders need from the rest of the program: the archive's files,
// the device limits and the shadow-map pool. Kept behind these few functions so
// that the loaders and the tools can also run on data and limits of their own.
#pragma once

#include "archive/FileData.h"
#include "platform/Win32Types.h"

#include <cstdint>
#include <string>

// Moves a data file's bytes out of the archive's file table; false when the file
// (or the table) is absent.
bool takeSceneDataFile(const std::string& name, FileData& bytes);

struct SceneDeviceLimits {
    DWORD maxTextureBlendStages = 8;
    DWORD maxSimultaneousTextures = 8;
    DWORD maxPrimitiveCount = 0xFFFFF;
    DWORD maxVertexIndex = 0xFFFFF;
    DWORD usageRigid = 0; // usage flag for vertices without blend weights
    DWORD usageBlended = 0; // and with them
};

// The display's device capabilities, or the limits set below (without either: the
// generous defaults above).
SceneDeviceLimits sceneDeviceLimits();
// Makes the loaders use fixed limits (tools, tests); null returns to the display's.
void setSceneDeviceLimits(const SceneDeviceLimits* limits);

// Shadow-map reservation, as the projectors of a scene ask for it while loading.
class ShadowMapReserver {
public:
    virtual ~ShadowMapReserver() = default;
    virtual void rewind() = 0;
    // An entry index, or -1 when no shadow map can be had.
    virtual int reserve(bool wantDepth) = 0;
};
// The pool in use; without one, nothing is reserved and every request gives -1.
void setShadowMapReserver(ShadowMapReserver* reserver);
ShadowMapReserver* shadowMapReserver();
