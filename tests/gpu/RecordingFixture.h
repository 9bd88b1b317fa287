// A recording device with its profile for the tests of render targets, textures,
// state blocks, overlays and effects: the device is created directly with the
// back-buffer size a test asks for.
#pragma once

#include "diag/ErrorLog.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "gpu/DeviceContext.h"
#include "gpu/StateBlock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

class RecordingSetup {
public:
    explicit RecordingSetup(UINT width = 1024, UINT height = 768,
        const std::function<void(recording::AdapterConfig&)>& adjust = {})
    {
        // Every setup starts a fresh error_log.txt in a working directory of this
        // process's own, so that test processes running side by side do not share it.
        static const bool ownDirectory = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "moonquarry-gpu-XXXXXX").string();
            if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0)
                return false;
            static std::string directory = pattern;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(directory, ignored);
            });
            return true;
        }();
        (void)ownDirectory;
        ErrorLog::resetForTests();
        recording::AdapterConfig adapter = recording::capableAdapter();
        if (adjust)
            adjust(adapter);
        direct3d = recording::createRecordingDirect3D({ adapter });
        profile = DeviceProfile(adapter.caps);
        profile.presentParameters = windowedPresentParameters(width, height);
        IDirect3DDevice8* created = nullptr;
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        HRESULT hr = direct3d->CreateDevice(
            0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created);
        if (FAILED(hr) || !created)
            throw std::string("the recording device was not created");
        device = static_cast<recording::RecordingDevice*>(created);
        device->log().clear();
    }

    ~RecordingSetup()
    {
        StateBlockRegistry::instance().releaseAll();
        device->Release();
    }

    // The device with the profile; the profile may be changed between uses.
    DeviceContext context() const { return DeviceContext { *device, profile }; }
    recording::CallLog& log() { return device->log(); }

    // The texts of the calls named `name`, e.g. "Clear(1, {0, 96, 1024, 672}, ...)".
    std::vector<std::string> calls(const std::string& name)
    {
        std::vector<std::string> texts;
        for (const recording::RecordedCall& call : log().callsNamed(name))
            texts.push_back(call.text());
        return texts;
    }

    ComPtr<recording::RecordingDirect3D> direct3d;
    recording::RecordingDevice* device = nullptr;
    DeviceProfile profile;
};

// The number of lines of error_log.txt that report a failure of `call`.
inline std::size_t errorLogLines(const std::string& call)
{
    std::ifstream file("error_log.txt");
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);)
        if (line.find(call + " failed with error ") != std::string::npos)
            ++count;
    return count;
}
