// What the fuzz targets share: the recording device installed as the program's
// device and display, a file table standing in for the archive, and helpers that
// read the fuzzer's bytes as the loaders expect them.
#pragma once

#include "app/Display.h"
#include "archive/FileTable.h"
#include "diag/ErrorLog.h"
#include "gfx/DeviceAccess.h"
#include "gfx/PresentParameters.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "gpu/StateBlock.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// A capable recording device and a display that holds it, made once per process.
// The call log is emptied after every input so that it does not grow without end.
class RecordingDisplay {
public:
    static RecordingDisplay& instance()
    {
        static RecordingDisplay display;
        return display;
    }

    recording::RecordingDevice& device() { return *device_; }
    Display& display() { return *display_; }

    // After an input: state blocks go, the log is emptied.
    void reset()
    {
        StateBlockRegistry::instance().releaseAll();
        device_->log().clear();
    }

private:
    RecordingDisplay()
    {
        // Failures the program survives are logged; a run of millions of inputs keeps
        // no file of them.
        ErrorLog::instance().close();
        const recording::AdapterConfig adapter = recording::capableAdapter();
        auto* direct3d = new recording::RecordingDirect3D({ adapter });
        display_ = std::make_unique<Display>(direct3d);
        display_->presentParameters = windowedPresentParameters(640, 480);
        display_->caps = adapter.caps;
        IDirect3DDevice8* created = nullptr;
        D3DPRESENT_PARAMETERS parameters = display_->presentParameters;
        if (FAILED(direct3d->CreateDevice(
                0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created)))
            std::abort();
        device_ = static_cast<recording::RecordingDevice*>(created);
        setTheDevice(device_);
    }

    std::unique_ptr<Display> display_;
    recording::RecordingDevice* device_ = nullptr;
};

// The files of the fuzz target's seed folder (fuzz/data/NAME), read once: the
// images, scenes and geometries that the loaders under test refer to.
inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string dataPath(const std::string& name)
{
    return std::string(MOONQUARRY_FUZZ_DATA_DIR "/") + name;
}

// A file table of the given files plus one more, as the archive would give them.
inline std::unique_ptr<FileTable> fileTable(
    const std::vector<std::pair<std::string, Bytes>>& files, const std::string& name, const Bytes& bytes)
{
    FileTable::Entries entries;
    for (const auto& [fileName, fileBytes] : files)
        entries[fileName] = FileData(fileBytes.data(), fileBytes.size());
    entries[name] = FileData(bytes.data(), bytes.size());
    return std::make_unique<FileTable>(std::move(entries));
}

// Runs a loader; the texts it throws for bad input are the expected outcome.
template <typename Action> void expectingErrors(Action&& action)
{
    try {
        action();
    } catch (const char*) {
    } catch (const std::string&) {
    }
}

} // namespace fuzz
