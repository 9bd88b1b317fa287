// Where captured frames go: a video file with the music, or a folder of PNG
// pictures. The capture session feeds one of these, frame by frame.
#pragma once

#include "app/capture/RgbaImage.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void addFrame(const RgbaImage& image) = 0;
    // Completes the output (flushes the encoders, writes the file trailer).
    // Throws on a write failure; a sink not finished is closed by its
    // destructor as well as it can.
    virtual void finish() = 0;
    // Ends an interrupted capture, keeping what was written; returns where it is.
    virtual std::string stop() { return describe(); }
    // What to tell the user about the result ("capture.mp4", "frames/").
    virtual std::string describe() const = 0;
};

struct CaptureSettings {
    std::string path; // a video file (.mp4, .mkv, .mov) or a folder for PNG frames
    int fps = 60;
    int width = 1280;
    int height = 720;
    std::string musicPath; // music muxed into a video; empty: no sound
    // Or the music file's bytes (read only while the sink is opened); they win
    // over musicPath when not empty.
    std::span<const std::uint8_t> musicBytes;
    // Where in the music the capture starts (a part of the demo, from --start).
    int musicStartMs = 0;
    // The music's name in messages (the file music.txt names), when the bytes are given.
    std::string musicName;
};

// True when the path names a video file by its extension; anything else is a folder.
bool isVideoPath(const std::string& path);

// Opens the sink the path asks for. Throws a std::string naming the path when it
// cannot be created.
std::unique_ptr<FrameSink> openFrameSink(const CaptureSettings& settings);
