// Choosing the capture output from its path.
#include "app/capture/FrameSink.h"

#include "app/capture/PngFrameWriter.h"
#include "app/capture/VideoCapture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

// Decides by the file extension alone whether a capture becomes a video or a folder of pictures,
// and builds the matching sink. The path need not exist: "Clip.MP4" means video, while "frames.v2"
// means a folder.
bool isVideoPath(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".mp4" || extension == ".mkv" || extension == ".mov" || extension == ".m4v";
}

std::unique_ptr<FrameSink> openFrameSink(const CaptureSettings& settings)
{
    if (isVideoPath(settings.path)) {
        // The music settings matter to this branch alone; pictures carry no sound.
        VideoCapture::Options options;
        options.musicBytes = settings.musicBytes;
        options.musicStartMs = settings.musicStartMs;
        options.musicName = settings.musicName;
        return std::make_unique<VideoCapture>(
            settings.path, settings.width, settings.height, settings.fps, settings.musicPath, options);
    }
    return std::make_unique<PngFrameWriter>(settings.path);
}
