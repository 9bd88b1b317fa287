// Folding any channel layout into stereo with the usual downmix coefficients:
// centre and surrounds at -3 dB into both sides of their half, the LFE dropped.
#pragma once

namespace audio {

// The weight of the centre and of each surround channel in its side.
constexpr float downmixCentre = 0.70710678f;
constexpr float downmixSurround = 0.70710678f;

// Folds `frames` interleaved frames of `channels` channels in the WAV order into
// stereo frames at `out` (which may be `in` itself for two channels or more).
// Mono plays on both sides;
// layouts beyond 7.1 keep their first two channels.
void downmixToStereo(const float* in, int channels, int frames, float* out);

} // namespace audio
