// Loading textures.bin and its images; the render targets' pseudo-textures.
#include "gpu/TextureTable.h"

#include "archive/ByteReader.h"
#include "archive/FileTable.h"
#include "diag/ErrorLog.h"
#include "gfx/d3dx8.h"
#include "gpu/TargetTable.h"

#include <cstdio>

namespace {
// A picture's header can claim far more pixels than its bytes hold (a few runs of a
// run-length file): one larger than the device's largest texture is refused before
// anything is decoded.
void refuseOversizedPicture(const std::string& name, const FileData& file, const D3DCAPS8& caps)
{
    // A picture whose header cannot be read passes here and is left to the decoder in load().
    D3DXIMAGE_INFO info {};
    if (FAILED(D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info)))
        return;
    // A limit of 0 switches its test off. With a limit of 2048, a width of 2048 passes and 2049 is
    // refused. The thrown value is a std::string, so a handler for std::exception does not catch
    // it.
    if ((caps.MaxTextureWidth && info.Width > caps.MaxTextureWidth)
        || (caps.MaxTextureHeight && info.Height > caps.MaxTextureHeight))
        throw "Texture \"" + name + "\" is " + std::to_string(info.Width) + " x "
            + std::to_string(info.Height) + " pixels, more than the device's largest texture ("
            + std::to_string(caps.MaxTextureWidth) + " x " + std::to_string(caps.MaxTextureHeight) + ")";
}

// Index 2 gives "<Target 2>"; find() recognises these names by the leading bracket.
std::string targetTextureName(std::int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "<Target %i>", static_cast<int>(index));
    return name;
}
}

TextureTable::TextureTable(const DeviceContext& context, FileTable& files, const TargetTable* targets,
    const LoadingProgress& progress, const TextureReuse& reuse)
    : context_(context)
{
    FileData file;
    files.take("textures.bin", file);
    // Noted before the data moves into the reader, as the progress figure needs it later.
    std::size_t fileSize = file.size();
    ByteReader reader(std::move(file));
    while (reader.remaining() > 0) {
        auto texture = std::make_unique<Texture>();
        // A record is a 16-bit name length, the name without terminator, the mip flag, a 32-bit
        // colour key, the alpha reference and the format kind: 9 bytes plus the name.
        std::uint16_t nameLength = reader.readU16();
        texture->name.resize(nameLength);
        reader.read(texture->name.data(), nameLength);
        texture->mipFlag = reader.readU8();
        texture->colourKey = reader.readU32();
        texture->alphaRef = reader.readU8();
        texture->formatKind = reader.readU8();
        texture->id = nextId_++;
        // A texture offered by the callback shares its device texture, which saves decoding the
        // image again; name, id and alpha reference remain those of this record.
        if (const Texture* loaded = reuse ? reuse(*texture) : nullptr) {
            texture->texture = loaded->texture;
            texture->width = loaded->width;
            texture->height = loaded->height;
        } else {
            load(*texture, files);
        }
        // A later record of the same name replaces the earlier texture, which is
        // released and freed here rather than kept alive for the whole run.
        files_[texture->name] = std::move(texture);
        // The product is formed in 64 bits because a position above about 42 million times 100
        // overflows 32 bits. The loop body needs remaining bytes, so fileSize is not 0 here.
        if (progress)
            progress(static_cast<int>(std::uint64_t(reader.position()) * 100 / fileSize));
    }
    // Target n gets id n - 1, independent of the nextId_ counter. The entries exist even without a
    // target table, but then have no device texture.
    for (std::int32_t n = 1; n <= 4; ++n) {
        auto target = std::make_unique<Texture>();
        target->name = targetTextureName(n);
        target->mipFlag = 1;
        target->formatKind = 1;
        target->id = n - 1;
        targetTextures_[target->name] = std::move(target);
    }
    if (targets)
        bindTargets(*targets);
}

TextureTable::~TextureTable() = default;

void TextureTable::load(Texture& texture, FileTable& files)
{
    texture.texture.reset();
    FileData file;
    if (!files.take(texture.name, file))
        throw std::string("Cannot open texture file \"") + texture.name + "\"";
    refuseOversizedPicture(texture.name, file, context_.profile.caps);
    // Without the mip flag a single level is made. The managed pool lets these textures survive a
    // device reset, so only the target textures need binding again.
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(&context_.device, file.data(),
        static_cast<UINT>(file.size()), D3DX_DEFAULT, D3DX_DEFAULT, texture.mipFlag ? D3DX_DEFAULT : 1, 0,
        context_.profile.textureFormat(texture.formatKind), D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
        texture.colourKey, nullptr, nullptr, texture.texture.addressOf());
    // A decoding failure is reported but does not stop loading: the entry stays without a texture,
    // and its size of 0 x 0 passes the square test below.
    if (FAILED(hr)) {
        ErrorLog::instance().reportDeviceError("D3DXCreateTextureFromFileInMemoryEx", hr);
        texture.texture.reset();
    }
    texture.width = texture.height = 0;
    if (texture.texture) {
        // The size is read from the created texture, since D3DX may have changed it from the one
        // in the file.
        ComPtr<IDirect3DSurface8> level;
        D3DSURFACE_DESC description {};
        if (SUCCEEDED(texture.texture->GetSurfaceLevel(0, level.addressOf()))
            && SUCCEEDED(level->GetDesc(&description))) {
            texture.width = description.Width;
            texture.height = description.Height;
        }
    }
    if (texture.width != texture.height)
        throw std::string("Texture \"") + texture.name + "\" is not square";
}

Texture* TextureTable::find(const std::string& name) const
{
    // A name starting with '<' is looked up only among the target textures.
    const auto& map = !name.empty() && name[0] == '<' ? targetTextures_ : files_;
    auto found = map.find(name);
    return found == map.end() ? nullptr : found->second.get();
}

void TextureTable::bindTarget(std::int32_t index, const TargetTable& targets)
{
    auto found = targetTextures_.find(targetTextureName(index));
    if (found == targetTextures_.end())
        return;
    Texture& pseudo = *found->second;
    // Dropping the old reference first matters around a device reset: after
    // TargetTable::releaseAll() this pointer could be the last one keeping the texture alive. A
    // target without a texture leaves the entry empty.
    pseudo.texture.reset();
    if (index != 0 && static_cast<std::uint32_t>(index) < targets.size()) {
        const RenderTarget& target = targets.target(static_cast<std::size_t>(index));
        if (target.texture) {
            pseudo.texture = target.texture;
            // Takes the drawn area, not the texture size: an 800 x 600 picture in a 1024 x 1024
            // texture counts as 800 x 600.
            pseudo.width = target.viewport.Width;
            pseudo.height = target.viewport.Height;
        }
    }
}

void TextureTable::bindTargets(const TargetTable& targets)
{
    // Index 0 has no entry, so bindTarget() returns at its lookup.
    for (std::int32_t index = 0; index < 5; ++index)
        bindTarget(index, targets);
}

void TextureTable::applyToStage(IDirect3DDevice8& deviceRef, const Texture& texture, DWORD stage)
{
    IDirect3DDevice8* device = &deviceRef;
    device->SetTexture(stage, texture.texture.get());
    // An alpha reference of 0 means no alpha test. The test is switched off explicitly, or the
    // previous texture's setting would carry over. It belongs to the whole device, not to a stage,
    // so with several stages the last call decides.
    if (texture.texture && texture.alphaRef != 0) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(texture.alphaRef));
    } else {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
}
