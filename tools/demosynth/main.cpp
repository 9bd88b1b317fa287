// demosynth: synthesizes the sample demo's soundtrack, an original piece of
// 36 bars at 120 beats per minute (72 seconds): drums, bass, chords and an
// arpeggio, mixed, mastered below full scale and written as Ogg Vorbis (or WAV).
#include "Synth.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: demosynth OUT.ogg|OUT.wav [--bars N]\n"
        "Writes the sample demo's music: 2 s per bar, 36 bars unless --bars says\n"
        "otherwise, 44100 Hz stereo, peak at -1.5 dBFS.\n");
    return 2;
}

bool endsWith(const std::string& s, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    int bars = Song::defaultBars;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bars" && i + 1 < argc) {
            bars = std::atoi(argv[++i]);
            if (bars < 1 || bars > 400)
                return usage();
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (out.empty() && arg[0] != '-') {
            out = arg;
        } else {
            return usage();
        }
    }
    if (out.empty())
        return usage();

    const StereoBuffer mix = Song::render(bars);

    SF_INFO info {};
    info.samplerate = Song::sampleRate;
    info.channels = 2;
    info.format = endsWith(out, ".wav") ? (SF_FORMAT_WAV | SF_FORMAT_PCM_16) : (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "demosynth: cannot write %s: %s\n", out.c_str(), sf_strerror(nullptr));
        return 1;
    }
    if (info.format & SF_FORMAT_VORBIS) {
        double quality = 0.6;
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    const std::vector<float> interleaved = mix.interleaved();
    const sf_count_t frames = sf_count_t(mix.left.size());
    // Small blocks: the Vorbis encoder allocates its analysis buffer on the
    // stack and fails on a whole piece handed over at once.
    sf_count_t written = 0;
    while (written < frames) {
        const sf_count_t block = std::min<sf_count_t>(4096, frames - written);
        const sf_count_t done = sf_writef_float(file, interleaved.data() + written * 2, block);
        if (done != block)
            break;
        written += done;
    }
    sf_close(file);
    if (written != frames) {
        std::fprintf(stderr, "demosynth: writing %s failed\n", out.c_str());
        return 1;
    }
    std::printf("demosynth: %s, %.1f s, peak %.3f\n", out.c_str(), double(frames) / Song::sampleRate, mix.peak());
    return 0;
}
