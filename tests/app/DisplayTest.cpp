// The display's start-up decisions, as tables of capabilities on the recording device.
#include "app/Display.h"
#include "gfx/DeviceAccess.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>

namespace {

using recording::AdapterConfig;

// The error log of CreateDevice failures lands in a folder of the test's own.
class InTemporaryFolder : public ::testing::Test {
protected:
    // The old working folder is saved before the change so that TearDown can return to it. The
    // process id in the folder's name keeps test processes running at the same time out of each
    // other's files.
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() / ("mq-display-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        setenv("MOONQUARRY_NO_MESSAGE_BOX", "1", 1);
    }
    void TearDown() override
    {
        // The working folder is left before it is deleted; otherwise the process would stand in a
        // folder that no longer exists, and later relative paths would fail.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path previous, folder;
};

// Both sets replace those of the capable adapter, they do not add to them. Leaving out the second
// argument therefore means an adapter without any depth texture format.
AdapterConfig adapterWith(std::set<D3DFORMAT> depth, std::set<D3DFORMAT> depthTextures = {})
{
    AdapterConfig adapter = recording::capableAdapter();
    adapter.depthStencilFormats = std::move(depth);
    adapter.depthTextureFormats = std::move(depthTextures);
    return adapter;
}

// Stands in for the user's choice of a mode. The chooser has to fill validModes itself before it
// picks, and it returns false when the adapter offers no usable mode, since front() on an empty
// list is undefined.
SettingsChooser firstMode()
{
    return [](IDirect3D8& direct3d, DisplaySettings& settings) {
        collectValidModes(direct3d, settings);
        if (settings.validModes.empty())
            return false;
        settings.mode = settings.validModes.front();
        return true;
    };
}

// Opens a headless display on a recording Direct3D object of one adapter.
struct OpenedDisplay {
    // Despite the name, nothing is opened here: each test calls open() itself, after it has had
    // the chance to arrange failures on the recorder.
    explicit OpenedDisplay(AdapterConfig adapter)
    {
        auto direct3d = recording::createRecordingDirect3D({ std::move(adapter) });
        // The plain pointer is taken before detach() empties the smart pointer. It owns nothing:
        // the display receives the reference, so `recorder` may be used only while the display
        // keeps the object alive.
        recorder = direct3d.get();
        display = std::make_unique<Display>(direct3d.detach());
        display->setOptions(DisplayOptions { .headless = true });
        display->setSettingsChooser(firstMode());
    }
    recording::RecordingDirect3D* recorder;
    std::unique_ptr<Display> display;
};

// Direct3D 8 passes float render states as DWORDs with the same bits, so values are compared by
// bit pattern and not by a numeric conversion, which would turn 0.25 into 0.
DWORD bits(float value)
{
    return std::bit_cast<DWORD>(value);
}

}

class DisplayTest : public InTemporaryFolder { };

TEST_F(DisplayTest, DepthFormatsFollowTheirOrders)
{
    struct Case {
        std::set<D3DFORMAT> depth;
        std::set<D3DFORMAT> textures;
        D3DFORMAT backBufferDepth;
        D3DFORMAT depthTexture;
    };
    // The back buffer and the depth texture follow separate orders. In the second row both sets
    // offer D24X8 and D24S8, yet the back buffer gets D24X8 and the texture D24S8. With no texture
    // format on offer the profile reports D3DFMT_UNKNOWN and opening still succeeds.
    const Case cases[] = {
        { { D3DFMT_D16 }, {}, D3DFMT_D16, D3DFMT_UNKNOWN },
        { { D3DFMT_D24X8, D3DFMT_D24S8 }, { D3DFMT_D24X8, D3DFMT_D24S8 }, D3DFMT_D24X8, D3DFMT_D24S8 },
        { { D3DFMT_D32, D3DFMT_D15S1 }, { D3DFMT_D16 }, D3DFMT_D32, D3DFMT_D16 },
        { { D3DFMT_D24X4S4, D3DFMT_D16 }, { D3DFMT_D24X8 }, D3DFMT_D24X4S4, D3DFMT_D24X8 },
    };
    for (const Case& c : cases) {
        OpenedDisplay opened(adapterWith(c.depth, c.textures));
        ASSERT_TRUE(opened.display->open());
        EXPECT_EQ(opened.display->presentParameters().AutoDepthStencilFormat, c.backBufferDepth);
        EXPECT_EQ(opened.display->profile().depthTextureFormat, c.depthTexture);
        EXPECT_EQ(theDevice(), opened.display->device());
    }
    // The display of the last row was destroyed at the end of its loop pass, and the global device
    // must have gone with it. A pointer left behind would refer to a released device.
    EXPECT_EQ(theDevice(), nullptr);
}

TEST_F(DisplayTest, DepthFormatRefusedByTheMatchCheckIsSkipped)
{
    AdapterConfig adapter = adapterWith({ D3DFMT_D24X8, D3DFMT_D16 });
    // The adapter lists D24X8 as supported, but refuses it together with this colour format. Being
    // supported is thus not enough, and the choice has to fall through to D16.
    adapter.depthStencilMismatches.insert({ D3DFMT_X8R8G8B8, D3DFMT_D24X8 });
    // With a single mode, firstMode() must take this colour format, so the refused pair is sure to
    // be the one tested.
    adapter.modes = { D3DDISPLAYMODE { 800, 600, 60, D3DFMT_X8R8G8B8 } };
    OpenedDisplay opened(adapter);
    ASSERT_TRUE(opened.display->open());
    EXPECT_EQ(opened.display->presentParameters().AutoDepthStencilFormat, D3DFMT_D16);
}

TEST_F(DisplayTest, NoDepthFormatFailsToOpen)
{
    OpenedDisplay opened(adapterWith({}));
    EXPECT_FALSE(opened.display->open());
    // Lack of a depth format is reported by a false result, not by an exception, and before any
    // attempt to create the device.
    EXPECT_EQ(opened.recorder->log().count("CreateDevice"), 0u);
}

TEST_F(DisplayTest, VertexProcessingFollowsTransformAndBlendCaps)
{
    struct Case {
        DWORD devCaps;
        DWORD blendMatrices;
        DWORD behaviour;
        DWORD rigid;
        DWORD blended;
    };
    const DWORD hw = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    // Without hardware transform everything runs in software, even with 4 blend matrices. With it,
    // 2 matrices give mixed processing: rigid buffers stay on the hardware and only blended ones
    // are marked for software. With 4, both use the hardware, and the pure device flag is added
    // when the adapter has it.
    const Case cases[] = {
        { 0, 4, D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DUSAGE_SOFTWAREPROCESSING,
            D3DUSAGE_SOFTWAREPROCESSING },
        { hw, 2, D3DCREATE_MIXED_VERTEXPROCESSING, 0, D3DUSAGE_SOFTWAREPROCESSING },
        { hw, 4, D3DCREATE_HARDWARE_VERTEXPROCESSING, 0, 0 },
        { hw | D3DDEVCAPS_PUREDEVICE, 4, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, 0, 0 },
    };
    for (const Case& c : cases) {
        AdapterConfig adapter = recording::capableAdapter();
        adapter.caps.DevCaps = c.devCaps;
        adapter.caps.MaxVertexBlendMatrices = c.blendMatrices;
        OpenedDisplay opened(adapter);
        ASSERT_TRUE(opened.display->open());
        EXPECT_EQ(opened.recorder->lastDevice()->behaviorFlags(), c.behaviour);
        EXPECT_EQ(opened.display->profile().vertexBufferUsageRigid, c.rigid);
        EXPECT_EQ(opened.display->profile().vertexBufferUsageBlended, c.blended);
    }
}

TEST_F(DisplayTest, PresentationIntervalIsTheFirstOffered)
{
    struct Case {
        DWORD offered;
        DWORD chosen;
    };
    // The order of preference shows in the first two rows: TWO is taken before IMMEDIATE, and ONE
    // before FOUR. IMMEDIATE and FOUR are still accepted when they are all that is offered.
    const Case cases[] = {
        { D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_TWO },
        { D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_FOUR, D3DPRESENT_INTERVAL_ONE },
        { D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_IMMEDIATE },
        { D3DPRESENT_INTERVAL_FOUR, D3DPRESENT_INTERVAL_FOUR },
    };
    for (const Case& c : cases) {
        AdapterConfig adapter = recording::capableAdapter();
        adapter.caps.PresentationIntervals = c.offered;
        OpenedDisplay opened(adapter);
        ASSERT_TRUE(opened.display->open());
        EXPECT_EQ(opened.display->presentParameters().FullScreen_PresentationInterval, c.chosen);
    }
}

TEST_F(DisplayTest, TooFewBlendStagesIsRefused)
{
    AdapterConfig adapter = recording::capableAdapter();
    adapter.caps.MaxTextureBlendStages = 2;
    OpenedDisplay opened(adapter);
    try {
        opened.display->open();
        FAIL() << "opened";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Your graphics adapter does not fulfil basic requirements. Sorry");
    }
}

TEST_F(DisplayTest, FailedCreateDeviceIsLoggedAndThrown)
{
    OpenedDisplay opened(recording::capableAdapter());
    // The failure is arranged before open(), so device creation is refused although the adapter
    // itself meets the requirements.
    opened.recorder->log().failCall("CreateDevice", D3DERR_NOTAVAILABLE);
    try {
        opened.display->open();
        FAIL() << "opened";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Unable to create Direct3DDevice");
    }
    // The relative path finds the log because the fixture has made its temporary folder the
    // working folder.
    EXPECT_TRUE(std::filesystem::exists("error_log.txt"));
}

TEST_F(DisplayTest, OpeningProbesFormatsClearsAndPresents)
{
    AdapterConfig adapter = recording::capableAdapter();
    // Two formats are taken away from an otherwise capable adapter, so the flags for them must
    // turn false while DXT1 stays true. This shows that each format is probed for itself.
    adapter.textureFormats.erase(D3DFMT_DXT3);
    adapter.textureFormats.erase(D3DFMT_V8U8);
    OpenedDisplay opened(adapter);
    ASSERT_TRUE(opened.display->open());
    EXPECT_TRUE(opened.display->profile().supportsDxt1);
    EXPECT_FALSE(opened.display->profile().supportsDxt3);
    EXPECT_FALSE(opened.display->profile().supportsV8U8);
    const auto names = opened.recorder->log().names();
    // This must stop the test when it fails: size() is unsigned, and size() - 2 on a shorter list
    // would wrap round to a huge index.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "Clear");
    EXPECT_EQ(names.back(), "Present");
    EXPECT_EQ(opened.display->presentParameters().SwapEffect, D3DSWAPEFFECT_DISCARD);
    // Headless does not mean windowed: the options set by OpenedDisplay leave the presentation
    // parameters at full screen.
    EXPECT_EQ(opened.display->presentParameters().Windowed, FALSE);
    // A start without failures writes no error log.
    EXPECT_FALSE(std::filesystem::exists("error_log.txt"));
}

TEST_F(DisplayTest, StageFilteringTakesTheBestFilterOfTheCaps)
{
    struct Case {
        DWORD caps;
        bool filtered;
        DWORD mag, min, mip;
    };
    const DWORD all = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFPOINT
        | D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT
        | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    // With all caps, filtering takes anisotropic for magnifying and minifying and linear between
    // mip levels; switched off, it takes point and no mip filter. The three filters are chosen
    // separately, so the third row ends with linear, point, point. An adapter without any filter
    // caps gets NONE even when filtering is asked for.
    const Case cases[] = {
        { all, true, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR },
        { all, false, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE },
        { D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT, true,
            D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_POINT },
        { 0, true, D3DTEXF_NONE, D3DTEXF_NONE, D3DTEXF_NONE },
    };
    for (const Case& c : cases) {
        AdapterConfig adapter = recording::capableAdapter();
        adapter.caps.TextureFilterCaps = c.caps;
        OpenedDisplay opened(adapter);
        ASSERT_TRUE(opened.display->open());
        opened.display->profile().setStageFiltering(*opened.display->device(), 2, c.filtered);
        DWORD mag = 0, min = 0, mip = 0;
        // The states are read back from the same stage 2 that was set, so a filter written to
        // another stage would not be found here.
        opened.display->device()->GetTextureStageState(2, D3DTSS_MAGFILTER, &mag);
        opened.display->device()->GetTextureStageState(2, D3DTSS_MINFILTER, &min);
        opened.display->device()->GetTextureStageState(2, D3DTSS_MIPFILTER, &mip);
        EXPECT_EQ(mag, c.mag);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(mip, c.mip);
    }
}

TEST_F(DisplayTest, FogUsesTableOrVertexModeAndDepthUnitsWithoutWFog)
{
    struct Case {
        DWORD rasterCaps;
        DWORD table, vertex;
        float start, end;
        DWORD enabled;
    };
    // Each row passes the same start of 40 and end of 500. Table fog is preferred to vertex fog.
    // Table fog without W-fog works in depth units, so its end becomes 1.0 where the other rows
    // keep 500. With no fog caps the distances are still written, but both modes are NONE and fog
    // is disabled.
    const Case cases[] = {
        { D3DPRASTERCAPS_FOGTABLE, D3DFOG_LINEAR, D3DFOG_NONE, 0.4f, 1.0f, TRUE },
        { D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG, D3DFOG_LINEAR, D3DFOG_NONE, 200.6f, 500.0f, TRUE },
        { D3DPRASTERCAPS_FOGVERTEX, D3DFOG_NONE, D3DFOG_LINEAR, 200.6f, 500.0f, TRUE },
        { 0, D3DFOG_NONE, D3DFOG_NONE, 200.6f, 500.0f, FALSE },
    };
    for (const Case& c : cases) {
        AdapterConfig adapter = recording::capableAdapter();
        adapter.caps.RasterCaps = c.rasterCaps;
        OpenedDisplay opened(adapter);
        ASSERT_TRUE(opened.display->open());
        opened.display->profile().setFog(*opened.display->device(), D3DFOG_LINEAR, 40.0f, 500.0f, 0.25f);
        DWORD table = 0, vertex = 0, start = 0, end = 0, density = 0, enabled = 0;
        opened.display->device()->GetRenderState(D3DRS_FOGTABLEMODE, &table);
        opened.display->device()->GetRenderState(D3DRS_FOGVERTEXMODE, &vertex);
        opened.display->device()->GetRenderState(D3DRS_FOGSTART, &start);
        opened.display->device()->GetRenderState(D3DRS_FOGEND, &end);
        opened.display->device()->GetRenderState(D3DRS_FOGDENSITY, &density);
        opened.display->device()->GetRenderState(D3DRS_FOGENABLE, &enabled);
        EXPECT_EQ(table, c.table);
        EXPECT_EQ(vertex, c.vertex);
        // The device holds the distances as raw bits, so they are turned back into floats first.
        // The start is a computed value and is compared with a small tolerance, while the density
        // below is passed on unchanged and must match bit for bit.
        EXPECT_FLOAT_EQ(std::bit_cast<float>(start), c.start);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(end), c.end);
        EXPECT_EQ(density, bits(0.25f));
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST_F(DisplayTest, WindowProcedureQuitsOnEscapeReleaseAndClose)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        bool quits;
    };
    // Only the release of the left button quits, not the press. Escape is recognised as character
    // 27 of WM_CHAR, and closing works both as WM_CLOSE and as the system command.
    const Case cases[] = {
        { WM_CHAR, 27, true },
        { WM_CHAR, 'a', false },
        { WM_LBUTTONUP, 0, true },
        { WM_LBUTTONDOWN, 0, false },
        { WM_CLOSE, 0, true },
        { WM_SYSCOMMAND, SC_CLOSE, true },
        { WM_KEYDOWN, VK_PAUSE, false },
    };
    for (const Case& c : cases) {
        MSG drained;
        // The queue is emptied first, because a WM_QUIT left by an earlier row would make this one
        // seem to quit.
        while (PeekMessageA(&drained)) { }
        Display::windowProcedure(nullptr, c.message, c.wParam, 0);
        bool quit = false;
        MSG message;
        // All waiting messages are read and the result is accumulated, so the quit message is
        // found wherever it stands in the queue and none is left for the next row.
        while (PeekMessageA(&message))
            quit = quit || message.message == WM_QUIT;
        EXPECT_EQ(quit, c.quits) << c.message << " " << c.wParam;
    }
}

TEST_F(DisplayTest, PaintAsksForARedraw)
{
    OpenedDisplay opened(recording::capableAdapter());
    ASSERT_TRUE(opened.display->open());
    EXPECT_FALSE(opened.display->forceRedraw);
    // No window handle is given, so the procedure has to reach the open display by other means
    // than its window.
    Display::windowProcedure(nullptr, WM_PAINT, 0, 0);
    EXPECT_TRUE(opened.display->forceRedraw);
}

TEST(DisplaySettingsTest, SnapsToTheLargestValidModeBelowTheWantedOne)
{
    auto mode = [](UINT w, UINT h, UINT hz, D3DFORMAT f) { return D3DDISPLAYMODE { w, h, hz, f }; };
    DisplaySettings settings;
    settings.validModes = { mode(640, 480, 60, D3DFMT_X8R8G8B8), mode(1024, 768, 60, D3DFMT_X8R8G8B8),
        mode(1024, 768, 75, D3DFMT_X8R8G8B8), mode(1280, 1024, 60, D3DFMT_X8R8G8B8) };
    // 85 Hz is not in the list. The two 1024x768 modes both lie below the wish, and the one with
    // 75 Hz wins as the larger; 1280x1024 comes after it but is too large.
    settings.mode = mode(1024, 768, 85, D3DFMT_X8R8G8B8);
    snapMode(settings);
    EXPECT_EQ(settings.mode.RefreshRate, 75u);
    EXPECT_EQ(settings.mode.Width, 1024u);

    // The first valid mode is kept when it is already above the wanted one.
    settings.validModes = { mode(1280, 1024, 60, D3DFMT_X8R8G8B8), mode(640, 480, 60, D3DFMT_X8R8G8B8) };
    // The second entry, 640x480, would fit below 800x600 but is not taken, so the result depends
    // on the order of validModes and not just on its contents.
    settings.mode = mode(800, 600, 60, D3DFMT_X8R8G8B8);
    snapMode(settings);
    EXPECT_EQ(settings.mode.Width, 1280u);

    // An equal mode keeps its own format.
    settings.validModes = { mode(800, 600, 60, D3DFMT_A8R8G8B8) };
    settings.mode = mode(800, 600, 60, D3DFMT_X8R8G8B8);
    snapMode(settings);
    // Format plays no part in finding the equal mode. The whole entry is taken over from the list,
    // so the wanted X8R8G8B8 gives way to A8R8G8B8.
    EXPECT_EQ(settings.mode.Format, D3DFMT_A8R8G8B8);
}

TEST(DisplaySettingsTest, ValidModesAreLargeEnoughWithKnownDepth)
{
    AdapterConfig adapter = recording::capableAdapter();
    adapter.modes = { D3DDISPLAYMODE { 320, 240, 60, D3DFMT_X8R8G8B8 },
        D3DDISPLAYMODE { 800, 600, 60, D3DFMT_X8R8G8B8 }, D3DDISPLAYMODE { 800, 600, 60, D3DFMT_R5G6B5 },
        D3DDISPLAYMODE { 800, 600, 60, D3DFMT_A8P8 } };
    // A8P8 is allowed as a back buffer here, so its absence from the result comes from its unknown
    // depth alone. Of the four modes, 320x240 falls out for its size and A8P8 for its depth, which
    // leaves two.
    adapter.backBufferFormats = { D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8P8 };
    auto direct3d = recording::createRecordingDirect3D({ adapter });
    DisplaySettings settings;
    collectValidModes(*direct3d, settings);
    // The size is asserted, not just expected, because the lines below index the list. They also
    // show that modes keep the adapter's order.
    ASSERT_EQ(settings.validModes.size(), 2u);
    EXPECT_EQ(settings.validModes[0].Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(settings.validModes[1].Format, D3DFMT_R5G6B5);
}
