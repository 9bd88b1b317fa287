// What the fuzz targets share: a recording device with its profile, a file table
// standing in for the archive, the files the loaders find beside their input
// (fuzz/data), and the rule that only the texts a loader throws are expected.
#pragma once

#include "archive/FileTable.h"
#include "diag/ErrorLog.h"
#include "gfx/PresentParameters.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "gpu/DeviceContext.h"
#include "gpu/DeviceProfile.h"
#include "gpu/StateBlock.h"
#include "scene/SceneLoadContext.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;
using Files = std::vector<std::pair<std::string, Bytes>>;

// A capable recording device (640 x 480) and its profile, made once per process.
// The call log is emptied after every input so that it does not grow without end.
class RecordingTarget {
public:
    static RecordingTarget& instance()
    {
        static RecordingTarget target;
        return target;
    }

    recording::RecordingDevice& device() { return *device_; }
    DeviceContext context() { return DeviceContext { *device_, profile_ }; }
    // The loaders' view of the device, with the given files.
    SceneLoadContext sceneContext(FileTable* files)
    {
        SceneLoadContext context;
        context.files = files;
        context.limits = SceneDeviceLimits::of(profile_);
        context.device = device_;
        return context;
    }

    // After an input: state blocks go, the log is emptied.
    void reset()
    {
        StateBlockRegistry::instance().releaseAll();
        device_->log().clear();
    }

private:
    RecordingTarget()
    {
        // Failures the program survives are logged; a run of millions of inputs keeps
        // no file of them.
        ErrorLog::instance().close();
        const recording::AdapterConfig adapter = recording::capableAdapter();
        direct3d_ = recording::createRecordingDirect3D({ adapter });
        profile_ = DeviceProfile(adapter.caps);
        profile_.presentParameters = windowedPresentParameters(640, 480);
        profile_.supportsDxt1 = profile_.supportsDxt3 = profile_.supportsV8U8 = true;
        IDirect3DDevice8* created = nullptr;
        D3DPRESENT_PARAMETERS parameters = profile_.presentParameters;
        if (FAILED(direct3d_->CreateDevice(
                0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created)))
            std::abort();
        device_ = static_cast<recording::RecordingDevice*>(created);
    }

    ComPtr<recording::RecordingDirect3D> direct3d_;
    DeviceProfile profile_;
    recording::RecordingDevice* device_ = nullptr;
};

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files of fuzz/data, read once by the target that names them.
inline Files dataFiles(const std::string& folder, const std::vector<std::string>& names)
{
    Files files;
    for (const std::string& name : names)
        files.emplace_back(name, readFile(MOONQUARRY_FUZZ_DATA_DIR "/" + folder + name));
    return files;
}

// A file table of the given files plus one more, as the archive would give them.
inline std::unique_ptr<FileTable> fileTable(const Files& files, const std::string& name, const Bytes& bytes)
{
    FileTable::Entries entries;
    for (const auto& [fileName, fileBytes] : files)
        entries[fileName] = FileData(fileBytes.data(), fileBytes.size());
    entries[name] = FileData(bytes.data(), bytes.size());
    return std::make_unique<FileTable>(std::move(entries));
}

// Runs a loader; the texts it throws for bad input are the expected outcome. Any
// other exception would end the player without its message, and ends the run.
template <typename Action> void expectingErrors(Action&& action)
{
    try {
        action();
    } catch (const char*) {
    } catch (const std::string&) {
    }
}

} // namespace fuzz
