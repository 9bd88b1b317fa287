// The render context effects and the scene renderer draw with, over a device, the
// targets a test made and its textures (or an empty table).
#pragma once

#include "archive/FileTable.h"
#include "gpu/DeviceContext.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"

#include <optional>

class TestRenderContext {
public:
    TestRenderContext(const DeviceContext& device, TargetTable& targets, TextureTable* textures = nullptr)
        : device_(device)
        , context { device_, targets, textures ? *textures : emptyTextures(targets), nullptr, random,
            scratch }
    {
    }
    TestRenderContext(const TestRenderContext&) = delete;
    TestRenderContext& operator=(const TestRenderContext&) = delete;

    operator const RenderContext&() const { return context; }

    RandomState random { 1 };
    RenderScratch scratch;

private:
    TextureTable& emptyTextures(TargetTable& targets)
    {
        empty_.emplace(device_, noFiles_, &targets);
        return *empty_;
    }

    DeviceContext device_;
    FileTable noFiles_ { FileTable::Entries {} };
    std::optional<TextureTable> empty_;

public:
    const RenderContext context;
};
