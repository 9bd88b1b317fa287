// Every image texture of the demo by name, loaded from the images textures.bin lists,
// and the four "<Target n>" names that stand for the render targets' textures.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/d3d8.h"
#include "gpu/DeviceContext.h"
#include "platform/LoadingProgress.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class FileTable;
class TargetTable;

struct Texture {
    ComPtr<IDirect3DTexture8> texture; // null when loading failed or the target has none
    std::string name;
    int mipFlag = 0;
    D3DCOLOR colourKey = 0;
    int alphaRef = 0;
    int formatKind = 0;
    // Unique in the table: 0 to 3 for "<Target 1>" to "<Target 4>", then 4, 5, ...
    // for the records of textures.bin in file order.
    int id = 0;
    // Level 0's size; for a target, the size of its viewport (the part holding the picture).
    UINT width = 0;
    UINT height = 0;
};

// For a record about to be loaded: a texture loaded before from the same record and
// picture, whose device texture the table may share instead of loading it again
// (a reload); null: load it.
using TextureReuse = std::function<const Texture*(const Texture& record)>;

class TextureTable {
public:
    // Loads textures.bin and every image it names from the file table onto the
    // context's device, then points the "<Target n>" names at the targets' textures
    // (none without a target table). Throws "Cannot open texture file \"name\"" for a
    // missing image, "Texture \"name\" is not square" for one whose first level is
    // not, and "Damaged data" for a textures.bin cut short.
    TextureTable(const DeviceContext& context, FileTable& files, const TargetTable* targets,
        const LoadingProgress& progress = {}, const TextureReuse& reuse = {});
    ~TextureTable();
    TextureTable(const TextureTable&) = delete;
    TextureTable& operator=(const TextureTable&) = delete;

    // Names starting with '<' are looked up among the target pseudo-textures, others
    // among the loaded ones; exact, case-sensitive match. Null when unknown.
    Texture* find(const std::string& name) const;
    // Points "<Target index>" at render target index's texture (or at none).
    void bindTarget(std::int32_t index, const TargetTable& targets);
    // bindTarget for every index: after the targets were released or restored.
    void bindTargets(const TargetTable& targets);
    // The number of ids in use (the renderer sizes its per-texture tables with it).
    int nextId() const { return nextId_; }
    const std::map<std::string, std::unique_ptr<Texture>>& files() const { return files_; }

    // Binds a texture to a stage, switching the alpha test for it.
    static void applyToStage(IDirect3DDevice8& device, const Texture& texture, DWORD stage);

private:
    void load(Texture& texture, FileTable& files);

    DeviceContext context_;

    std::map<std::string, std::unique_ptr<Texture>> files_;
    std::map<std::string, std::unique_ptr<Texture>> targetTextures_;
    int nextId_ = 4;
};
