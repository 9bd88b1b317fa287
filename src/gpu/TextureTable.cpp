// Loading textures.bin and its images; the render targets' pseudo-textures.
#include "gpu/TextureTable.h"

#include "app/Display.h"
#include "app/LoadingProgress.h"
#include "archive/ByteReader.h"
#include "archive/FileTable.h"
#include "diag/ErrorLog.h"
#include "gfx/DeviceAccess.h"
#include "gfx/d3dx8.h"
#include "gpu/TargetTable.h"

#include <cstdio>

namespace {
TextureTable* programTextures = nullptr;

std::string targetTextureName(std::int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "<Target %i>", static_cast<int>(index));
    return name;
}
}

TextureTable* theTextureTable() { return programTextures; }

TextureTable::TextureTable()
{
    FileData file;
    if (FileTable* table = theFileTable())
        table->take("textures.bin", file);
    std::size_t fileSize = file.size();
    ByteReader reader(std::move(file));
    while (reader.remaining() > 0) {
        auto texture = std::make_unique<Texture>();
        std::uint16_t nameLength = reader.readU16();
        texture->name.resize(nameLength);
        reader.read(texture->name.data(), nameLength);
        texture->mipFlag = reader.readU8();
        texture->colourKey = reader.readU32();
        texture->alphaRef = reader.readU8();
        texture->formatKind = reader.readU8();
        texture->id = nextId_++;
        load(*texture);
        // A later record of the same name replaces the earlier texture, which is
        // released and freed here rather than kept alive for the whole run.
        files_[texture->name] = std::move(texture);
        reportLoadingProgress(static_cast<int>(std::uint64_t(reader.position()) * 100 / fileSize));
    }
    programTextures = this;
    for (std::int32_t n = 1; n <= 4; ++n) {
        auto target = std::make_unique<Texture>();
        target->name = targetTextureName(n);
        target->mipFlag = 1;
        target->formatKind = 1;
        target->id = n - 1;
        targetTextures_[target->name] = std::move(target);
        bindTarget(n);
    }
}

TextureTable::~TextureTable()
{
    if (programTextures == this)
        programTextures = nullptr;
}

D3DFORMAT TextureTable::chooseFormat(int formatKind)
{
    const Display& display = theDisplay();
    if (formatKind == 0 && display.supportsDxt1)
        return D3DFMT_DXT1;
    if (formatKind == 1 && display.supportsDxt3)
        return D3DFMT_DXT3;
    if (formatKind == 2 && display.supportsV8U8)
        return D3DFMT_V8U8;
    return D3DFMT_A8R8G8B8;
}

void TextureTable::load(Texture& texture)
{
    texture.texture.reset();
    FileData file;
    FileTable* table = theFileTable();
    if (!table || !table->take(texture.name, file))
        throw std::string("Cannot open texture file \"") + texture.name + "\"";
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(theDevice(), file.data(), static_cast<UINT>(file.size()),
        D3DX_DEFAULT, D3DX_DEFAULT, texture.mipFlag ? D3DX_DEFAULT : 1, 0, chooseFormat(texture.formatKind),
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, texture.colourKey, nullptr, nullptr, texture.texture.addressOf());
    if (FAILED(hr)) {
        ErrorLog::instance().reportDeviceError("D3DXCreateTextureFromFileInMemoryEx", hr);
        texture.texture.reset();
    }
    texture.width = texture.height = 0;
    if (texture.texture) {
        ComPtr<IDirect3DSurface8> level;
        D3DSURFACE_DESC description {};
        if (SUCCEEDED(texture.texture->GetSurfaceLevel(0, level.addressOf())) && SUCCEEDED(level->GetDesc(&description))) {
            texture.width = description.Width;
            texture.height = description.Height;
        }
    }
    if (texture.width != texture.height)
        throw std::string("Texture \"") + texture.name + "\" is not square";
}

Texture* TextureTable::find(const std::string& name) const
{
    const auto& map = !name.empty() && name[0] == '<' ? targetTextures_ : files_;
    auto found = map.find(name);
    return found == map.end() ? nullptr : found->second.get();
}

void TextureTable::bindTarget(std::int32_t index)
{
    auto found = targetTextures_.find(targetTextureName(index));
    if (found == targetTextures_.end())
        return;
    Texture& pseudo = *found->second;
    pseudo.texture.reset();
    TargetTable* targets = theTargetTable();
    if (index != 0 && targets && static_cast<std::uint32_t>(index) < targets->size()) {
        const RenderTarget& target = targets->target(static_cast<std::size_t>(index));
        if (target.texture) {
            pseudo.texture = target.texture;
            pseudo.width = target.viewport.Width;
            pseudo.height = target.viewport.Height;
        }
    }
}

void TextureTable::applyToStage(const Texture& texture, DWORD stage)
{
    IDirect3DDevice8* device = theDevice();
    device->SetTexture(stage, texture.texture.get());
    if (texture.texture && texture.alphaRef != 0) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(texture.alphaRef));
    } else {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
}
