// Opening the FFmpeg libraries for a video capture.
#include "app/capture/FfmpegLibrary.h"

// Opens FFmpeg's shared libraries at run time and hands back an object with its calls bound, or
// throws a message fit for the user. The names carry the major versions of the headers compiled
// against, because a different major version may change the structures shared with the library.
std::vector<std::string> FfmpegLibrary::sonames()
{
    return {
        "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
    };
}

std::shared_ptr<const FfmpegLibrary> FfmpegLibrary::load(const std::vector<std::string>& sonames)
{
    RuntimeLibraries libraries(sonames);
    // Plain new, since std::make_shared cannot reach the private constructor.
    std::shared_ptr<FfmpegLibrary> loaded(new FfmpegLibrary);
    MOONQUARRY_BIND_CALLS(MOONQUARRY_FFMPEG_CALLS, libraries, *loaded);
    // Absent libraries are reported before absent calls, so the user first learns what to install.
    if (!libraries.missing().empty())
        throw "Capturing video needs the FFmpeg libraries " + RuntimeLibraries::listed(sonames)
            + "; not found: " + RuntimeLibraries::listed(libraries.missing())
            + ". Install FFmpeg's libraries, or capture PNG pictures into a folder instead.";
    if (!libraries.complete())
        throw "Capturing video needs the FFmpeg libraries " + RuntimeLibraries::listed(sonames)
            + "; those found lack " + RuntimeLibraries::listed(libraries.missingCalls());
    return loaded;
}

std::shared_ptr<const FfmpegLibrary> FfmpegLibrary::load()
{
    return load(sonames());
}
