// Clear and a first pre-transformed draw, with Direct3D's fill rule on every edge.
#include "GlTestDevice.h"

// Clears the target to one colour, draws one green rectangle over it and samples pixels around its
// corners: columns and rows 10 to 19 must be green, while 9 and 20 must still show the clear
// colour.
TEST_F(GlDeviceTest, ClearAndPreTransformedRectCoverExactlyTheirPixels)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    EXPECT_TRUE(near(at(5, 5), {0x10, 0x20, 0x30, 255}, 0));
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->BeginScene();
    drawColourRect(10, 10, 20, 20, 0xFF00FF00);
    device->EndScene();
    readBack();
    EXPECT_TRUE(near(pixel(15, 15), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(9, 9), {0x10, 0x20, 0x30, 255}, 0));
    EXPECT_TRUE(near(pixel(10, 10), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(19, 19), {0, 255, 0, 255}, 0));
    // The right and bottom edges are exclusive, so 20 is already background.
    EXPECT_TRUE(near(pixel(20, 20), {0x10, 0x20, 0x30, 255}, 0));
    EXPECT_TRUE(near(pixel(10, 20), {0x10, 0x20, 0x30, 255}, 0));
    EXPECT_TRUE(near(pixel(20, 10), {0x10, 0x20, 0x30, 255}, 0));
    EXPECT_TRUE(near(pixel(19, 10), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(10, 19), {0, 255, 0, 255}, 0));
}
