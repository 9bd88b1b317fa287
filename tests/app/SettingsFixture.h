// What the settings dialog's tests share: recording adapters with given modes, a
// settings file of the test's own, and the messages the dialog showed.
#pragma once

#include "app/SettingsDialogControls.h"
#include "gfx/ComPtr.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

inline D3DDISPLAYMODE displayMode(UINT width, UINT height, UINT refresh, D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    return D3DDISPLAYMODE { width, height, refresh, format };
}

// An adapter that lists exactly these modes (in this order) and accepts the common
// back-buffer formats for them.
inline recording::AdapterConfig adapterWithModes(const char* description, std::vector<D3DDISPLAYMODE> modes)
{
    recording::AdapterConfig adapter = recording::capableAdapter();
    std::strncpy(adapter.identifier.Description, description, sizeof adapter.identifier.Description - 1);
    adapter.modes = std::move(modes);
    adapter.backBufferFormats = { D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5 };
    return adapter;
}

inline ComPtr<recording::RecordingDirect3D> recordingAdapters(std::vector<recording::AdapterConfig> adapters)
{
    return recording::createRecordingDirect3D(std::move(adapters));
}

// The bytes of a file; empty when it cannot be read.
inline std::vector<unsigned char> fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Where the build puts modules.
inline const std::filesystem::path builtModules = std::filesystem::path(MOONQUARRY_BINARY_DIR) / "lib";

class RecordedMessages final : public SettingsDialogMessages {
public:
    void showMessage(const char* text, const char* caption) override { shown.emplace_back(text, caption); }
    std::vector<std::pair<std::string, std::string>> shown;
};

// A settings file in a folder of the test's own, removed afterwards.
class WithSettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
            / ("mq-settings-dialog-" + std::to_string(getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        path = (folder / "Tarvelle" / "Nimbrel.conf").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void remember(const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }
    std::string remembered() const
    {
        std::ifstream in(path);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    SettingsStore store() const { return SettingsStore(path); }

    std::filesystem::path folder;
    std::string path;
};
