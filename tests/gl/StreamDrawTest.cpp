// Draws whose vertices, indices and uniforms the device streams through its own buffers:
// every piece must reach its own draw, whatever stride the vertices have, and after the
// buffers have been filled and renewed.
#include "GlTestDevice.h"

#include "gfx/gl/StreamBuffer.h"

#include <vector>

namespace {

// A colour no two cells of the 64 x 64 target share.
D3DCOLOR cellColour(int index)
{
    return 0xFF000000u | DWORD(index & 0xFF) << 16 | DWORD((index >> 8) & 0xFF) << 8 | 0x80u;
}

} // namespace

// 4096 one-pixel draws in one scene, cycling through a 20-byte and a 24-byte vertex and an
// indexed draw whose first vertices are not used: each lands on its own pixel in the
// colour of its own texture factor (a new fragment block each draw, more versions than
// the uniform buffer holds before it is renewed).
TEST_F(GlDeviceTest, EveryUpDrawDrawsItsOwnVerticesInItsOwnColour)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->BeginScene();
    for (int i = 0; i < int(kWidth * kHeight); ++i) {
        const float x = float(i % int(kWidth)), y = float(i / int(kWidth));
        device->SetRenderState(D3DRS_TEXTUREFACTOR, cellColour(i));
        if (i % 3 == 0) {
            const VertexRhwColour quad[4] = { { x, y, 0, 1, 0 }, { x + 1, y, 0, 1, 0 }, { x, y + 1, 0, 1, 0 },
                { x + 1, y + 1, 0, 1, 0 } };
            device->SetVertexShader(0x44);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        } else if (i % 3 == 1) {
            const VertexRhwTex quad[4] = { { x, y, 0, 1, 0, 0 }, { x + 1, y, 0, 1, 0, 0 },
                { x, y + 1, 0, 1, 0, 0 }, { x + 1, y + 1, 0, 1, 0, 0 } };
            device->SetVertexShader(0x104);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        } else {
            // Vertices 0 and 1 would cover the whole target; only 2..5 are named.
            const VertexRhwColour vertices[6] = { { 0, 0, 0, 1, 0 }, { 64, 64, 0, 1, 0 }, { x, y, 0, 1, 0 },
                { x + 1, y, 0, 1, 0 }, { x, y + 1, 0, 1, 0 }, { x + 1, y + 1, 0, 1, 0 } };
            const WORD indices[4] = { 2, 3, 4, 5 };
            device->SetVertexShader(0x44);
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, 4, 2, indices, D3DFMT_INDEX16,
                          vertices, sizeof vertices[0]),
                D3D_OK);
        }
    }
    device->EndScene();
    readBack();
    int wrong = 0;
    for (int i = 0; i < int(kWidth * kHeight); ++i) {
        const D3DCOLOR c = cellColour(i);
        const Rgba expected { int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), 255 };
        const auto result = near(pixel(UINT(i) % kWidth, UINT(i) / kWidth), expected, 0);
        if (!result && ++wrong <= 5)
            ADD_FAILURE() << "cell " << i << ": " << result.message();
    }
    EXPECT_EQ(wrong, 0);
}

// The buffers on their own: pieces start at multiples of their alignment (a vertex stride
// need not be a power of two); a piece that does not fit goes to the start of the next
// buffer, the first coming round again after the last, and one larger than a buffer
// makes that buffer grow; what was written is what the buffer holds.
TEST_F(GlDeviceTest, StreamBufferPlacesPiecesAtTheirAlignmentAndMovesOnWhenFull)
{
    gl::StreamBuffer stream;
    stream.create(64);
    static_assert(gl::StreamBuffer::kBuffers == 4);
    const struct {
        std::size_t size, alignment, offset;
        int buffer;
    } pieces[] = {
        { 10, 1, 0, 0 }, { 20, 24, 24, 0 }, // 10 rounded up to the stride 24
        { 8, 16, 48, 0 }, // 44 rounded up to 16
        { 12, 4, 0, 1 }, // 56 + 12 > 64: the next buffer
        { 64, 1, 0, 2 }, // a whole buffer after 12 bytes: the next again
        { 100, 4, 0, 3 }, // larger than a buffer: the next one grows
        { 8, 1, 0, 0 }, // 100 + 8 > 100: round to the first
    };
    std::vector<GLuint> names;
    for (const auto& piece : pieces) {
        std::vector<std::uint8_t> data(piece.size);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(piece.size + i);
        const std::size_t offset = stream.append(data.data(), data.size(), piece.alignment);
        EXPECT_EQ(offset, piece.offset) << "piece of " << piece.size << " aligned to " << piece.alignment;
        if (std::size_t(piece.buffer) == names.size())
            names.push_back(stream.name());
        EXPECT_EQ(stream.name(), names[std::size_t(piece.buffer)]) << "piece of " << piece.size;
        std::vector<std::uint8_t> held(piece.size);
        glBindBuffer(GL_COPY_READ_BUFFER, stream.name());
        glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(offset), GLsizeiptr(held.size()), held.data());
        EXPECT_EQ(held, data) << "piece of " << piece.size;
    }
    ASSERT_EQ(names.size(), 4u);
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            EXPECT_NE(names[i], names[j]);
    stream.release();
    EXPECT_EQ(stream.name(), 0u);
}
