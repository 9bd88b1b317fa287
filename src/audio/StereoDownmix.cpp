// Stereo downmix of the WAV channel layouts (mono to 7.1).
#include "audio/StereoDownmix.h"

#include <cstddef>

namespace audio {

void downmixToStereo(const float* in, int channels, int frames, float* out)
{
    constexpr float c = downmixCentre;
    constexpr float s = downmixSurround;
    for (int i = 0; i < frames; ++i, in += channels, out += 2) {
        float left, right;
        switch (channels) {
        case 1:
            left = right = in[0];
            break;
        case 3: // L R C
            left = in[0] + c * in[2];
            right = in[1] + c * in[2];
            break;
        case 4: // L R BL BR
            left = in[0] + s * in[2];
            right = in[1] + s * in[3];
            break;
        case 5: // L R C BL BR
            left = in[0] + c * in[2] + s * in[3];
            right = in[1] + c * in[2] + s * in[4];
            break;
        case 6: // L R C LFE BL BR
            left = in[0] + c * in[2] + s * in[4];
            right = in[1] + c * in[2] + s * in[5];
            break;
        case 7: // L R C LFE BC SL SR: the back centre goes half into each side
            left = in[0] + c * in[2] + s * c * in[4] + s * in[5];
            right = in[1] + c * in[2] + s * c * in[4] + s * in[6];
            break;
        case 8: // L R C LFE BL BR SL SR
            left = in[0] + c * in[2] + s * in[4] + s * in[6];
            right = in[1] + c * in[2] + s * in[5] + s * in[7];
            break;
        default: // stereo, or a layout without a known meaning
            left = in[0];
            right = in[1];
            break;
        }
        out[0] = left;
        out[1] = right;
    }
}

} // namespace audio
