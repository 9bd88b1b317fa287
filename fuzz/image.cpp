// Pictures (PNG, JPEG, BMP, TGA, DDS): the description read, then the picture made
// into a texture on the recording device in the format the first byte picks (with a
// colour key and the full mip chain), as the texture list loads them.
#include "FuzzSupport.h"

#include "gfx/ComPtr.h"
#include "gfx/d3dx8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const D3DFORMAT formats[] = { D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, D3DFMT_DXT1, D3DFMT_DXT3,
        D3DFMT_V8U8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_L8 };
    fuzz::RecordingTarget& target = fuzz::RecordingTarget::instance();
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    ++data;
    --size;
    D3DXIMAGE_INFO info {};
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info)))
        return 0;
    // The player refuses pictures larger than the device's textures before decoding
    // them; larger claims would only make slow inputs of the decoder's own work.
    if (std::uint64_t(info.Width) * info.Height > 1024 * 1024)
        return 0;
    ComPtr<IDirect3DTexture8> texture;
    D3DXCreateTextureFromFileInMemoryEx(&target.device(), data, UINT(size), D3DX_DEFAULT, D3DX_DEFAULT,
        (choice & 8) ? 1 : D3DX_DEFAULT, 0, formats[choice & 7], D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
        (choice & 16) ? 0xFF000000 : 0, nullptr, nullptr, texture.addressOf());
    texture.reset();
    target.reset();
    return 0;
}
