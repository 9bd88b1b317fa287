// The sample demo's piece: instruments, arrangement, mix and master.
#include "Synth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Builds the whole piece offline, note by note, in floating-point buffers. Song::render walks the
// bars, looks up the section and chord of each, has the instrument functions make mono notes and
// adds them at their start frames to separate drum, tonal and arpeggio buffers. Echo, ducking by
// the kick, summing, saturation, the final fade and peak scaling then follow in that order, each
// working on the result of the one before. One noise generator is shared by the snares and hats,
// so the order in which notes are made affects the samples.
constexpr double pi = 3.14159265358979323846;
constexpr double sr = Song::sampleRate;

// Note 69 is 440 Hz and 12 notes double the frequency, so 57 gives 220 Hz. Fractions are allowed,
// which padVoice uses for detuning.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Turns seconds into the nearest frame, for positions and lengths alike: 0.45 s gives 19845.
// Negative times become 0, since the conversion to an unsigned type could not hold them.
std::size_t at(double seconds) { return std::size_t(std::max(0.0, seconds) * sr + 0.5); }

// Deterministic noise: the piece is the same on every build.
struct Noise {
    // The seed must not be zero: shifts and exclusive-ors would keep a zero state at zero for
    // good.
    std::uint32_t state = 0x9E3779B9u;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing by 2^31 maps the 32-bit state to 0..2, and the subtraction centres it on zero.
        return float(state) / 2147483648.0f - 1.0f;
    }
};

// Band-limited saw and square from a phase in [0, 1) (polyBLEP corrections).
double polyBlep(double t, double dt)
{
    // Just after the wrap. With dt = 0.01 and t = 0.005 the scaled t is 0.5 and the result -0.25;
    // at t = 0 it is -1, which brings saw to 0, the middle of its jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    // Just before the wrap, mirrored: t = 0.995 gives 0.25, pulling the saw down from its top.
    // Outside these two samples around the jump nothing is corrected.
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}
double saw(double phase, double dt) { return 2.0 * phase - 1.0 - polyBlep(phase, dt); }
double square(double phase, double dt)
{
    // The square jumps up at phase 0 and down at 0.5. The first correction is added for the rise,
    // the second subtracted for the fall, with the phase moved by half a cycle so that the fall
    // lands on 0.
    double v = phase < 0.5 ? 1.0 : -1.0;
    v += polyBlep(phase, dt);
    v -= polyBlep(std::fmod(phase + 0.5, 1.0), dt);
    return v;
}

// One-pole low-pass filter. y carries the state from sample to sample, so each note needs its own
// instance. The coefficient is worked out anew on every call, which lets callers sweep the cutoff;
// the limit of 0.45 times the sample rate holds it below half the rate.
struct OnePole {
    double y = 0;
    double process(double x, double cutoffHz)
    {
        const double a = 1.0 - std::exp(-2.0 * pi * std::min(cutoffHz, sr * 0.45) / sr);
        y += a * (x - y);
        return y;
    }
};

// --- instruments: each returns a mono note starting at its index 0 ---

std::vector<float> kick()
{
    std::vector<float> out(at(0.45));
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        // The pitch drops from 164 Hz towards 44 Hz. Because it changes, the phase is summed step
        // by step; multiplying f by t would give the wrong pitch.
        const double f = 44.0 + 120.0 * std::exp(-t * 28.0);
        phase += f / sr;
        const double body = std::sin(2 * pi * phase) * std::exp(-t * 7.0);
        const double click = std::exp(-t * 400.0) * 0.4;
        out[i] = float(body + click);
    }
    return out;
}

std::vector<float> snare(Noise& noise)
{
    std::vector<float> out(at(0.3));
    OnePole low;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        const double n = noise.next();
        // Taking the low-passed noise away from the noise leaves the part above about 1500 Hz.
        const double bright = n - low.process(n, 1500.0);
        const double tone = std::sin(2 * pi * 185.0 * t) * std::exp(-t * 30.0);
        out[i] = float(bright * std::exp(-t * 16.0) * 0.8 + tone * 0.5);
    }
    return out;
}

std::vector<float> hat(Noise& noise, double length)
{
    std::vector<float> out(at(length));
    OnePole low;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        const double n = noise.next();
        // Scaling the decay by length makes every hat fall to e^-5, under 1 percent, at its end,
        // whether short or long.
        out[i] = float((n - low.process(n, 7000.0)) * std::exp(-t * 5.0 / length));
    }
    return out;
}

std::vector<float> bass(double note, double length)
{
    // The extra 0.03 s holds the release ramp below, which reaches zero at the end of the buffer.
    std::vector<float> out(at(length + 0.03));
    const double f = midiHz(note);
    double phase = 0;
    // Two filters in series give a steeper slope than one.
    OnePole a, b;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        phase = std::fmod(phase + f / sr, 1.0);
        const double sub = std::sin(2 * pi * phase);
        const double raw = saw(phase, f / sr) * 0.7 + sub * 0.6;
        const double cutoff = 220.0 + 1400.0 * std::exp(-t * 14.0);
        const double filtered = b.process(a.process(raw, cutoff), cutoff);
        // The 4 ms ramp avoids a click at the start of the note.
        const double attack = std::min(1.0, t / 0.004);
        const double release = t > length ? std::max(0.0, 1.0 - (t - length) / 0.03) : 1.0;
        out[i] = float(filtered * attack * release * (0.75 + 0.25 * std::exp(-t * 6.0)));
    }
    return out;
}

// One pad voice: three detuned saws, slow attack, release after `length`.
std::vector<float> padVoice(double note, double length, double detune, double cutoff)
{
    const double release = 0.5;
    std::vector<float> out(at(length + release));
    // Each call makes a single saw. render layers three calls per chord note, with detunes of
    // -0.09, 0 and 0.08 semitones.
    const double f = midiHz(note + detune);
    // Derives a start phase from the note, so voices do not all start in step and yet repeat
    // exactly. Note 57 without detune starts at 0.809.
    double phase = std::fmod(note * 0.137 + detune, 1.0);
    OnePole a, b;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        phase = std::fmod(phase + f / sr, 1.0);
        const double raw = saw(phase, f / sr);
        const double filtered = b.process(a.process(raw, cutoff), cutoff);
        double env = std::min(1.0, t / 0.35);
        // The release runs past length, so one bar's pad fades out under the attack of the next.
        if (t > length)
            env *= std::max(0.0, 1.0 - (t - length) / release);
        out[i] = float(filtered * env);
    }
    return out;
}

std::vector<float> pluck(double note, double length)
{
    std::vector<float> out(at(length));
    const double f = midiHz(note);
    double phase = 0;
    OnePole low;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        phase = std::fmod(phase + f / sr, 1.0);
        const double raw = square(phase, f / sr) * 0.6 + saw(phase, f / sr) * 0.4;
        // A 2 ms attack, then a decay that starts at once: there is no held level.
        const double env = std::min(1.0, t / 0.002) * std::exp(-t * 9.0);
        out[i] = float(low.process(raw, 900.0 + 3500.0 * std::exp(-t * 20.0)) * env);
    }
    return out;
}

// --- arrangement ---

using Chord = std::array<int, 3>; // MIDI notes, root first

// Two four-bar progressions in A minor.
const std::array<Chord, 4> progressionA = { Chord { 57, 60, 64 }, Chord { 53, 57, 60 }, Chord { 60, 64, 67 },
    Chord { 55, 59, 62 } }; // Am F C G
// Note 56, G sharp, lies outside the natural minor scale and leads back to A minor.
const std::array<Chord, 4> progressionB = { Chord { 50, 53, 57 }, Chord { 53, 57, 60 }, Chord { 57, 60, 64 },
    Chord { 52, 56, 59 } }; // Dm F Am E

// A stretch of bars with one set of instruments, lasting until the next entry's firstBar. The kick
// flag also picks the bass pattern in render.
struct Section {
    int firstBar;
    bool kick, snare, hats, busyHats, bass, arp, highArp;
    double padCutoff; // Hz; the intro opens it
    bool progressionBFirstHalf;
};

// Bars 0-35: intro, A, B, break, climax, outro.
const Section sections[] = {
    { 0, false, false, false, false, false, false, false, 500, false },
    { 4, true, false, true, false, true, false, false, 1600, false },
    { 12, true, true, true, false, true, true, false, 2000, true },
    { 20, false, false, false, false, true, true, false, 1200, false },
    { 24, true, true, true, true, true, true, true, 2600, false },
    { 32, false, false, false, false, true, false, false, 900, false },
};

const Section& sectionOf(int bar)
{
    // The last entry that starts at or before the bar wins, so the table must stay sorted by
    // firstBar. Bar 10 passes 0 and 4 and stops matching at 12.
    const Section* found = &sections[0];
    for (const Section& s : sections)
        if (bar >= s.firstBar)
            found = &s;
    return *found;
}

Chord chordOf(int bar, const Section& s)
{
    // Bar 14 is the third of its section and takes progressionB[2]; bar 16 is past the first four
    // and takes progressionA[0]. Using bar % 4 there works because the sections start on multiples
    // of four.
    const int inSection = bar - s.firstBar;
    if (s.progressionBFirstHalf && inSection < 4)
        return progressionB[std::size_t(inSection % 4)];
    return progressionA[std::size_t(bar % 4)];
}

// The arrangement's bar for a rendered bar: beyond the piece, the middle repeats.
int arrangedBar(int bar) { return bar < Song::defaultBars ? bar : 4 + (bar - 4) % (Song::defaultBars - 8); }

} // namespace

void StereoBuffer::add(std::size_t start, const std::vector<float>& mono, float gain, float pan)
{
    // Maps pan -1..1 to 0..90 degrees. In the centre sine and cosine are both 0.707, and the
    // factor of root two brings the gain back to 1; a hard-panned side gets 1.41.
    const double angle = (double(pan) + 1.0) * pi / 4.0;
    const float gl = gain * float(std::cos(angle)) * float(std::sqrt(2.0));
    const float gr = gain * float(std::sin(angle)) * float(std::sqrt(2.0));
    // Tails that run past the end of the buffer are cut off.
    for (std::size_t i = 0; i < mono.size() && start + i < frames(); ++i) {
        left[start + i] += mono[i] * gl;
        right[start + i] += mono[i] * gr;
    }
}

void StereoBuffer::mixIn(const StereoBuffer& other, float gain)
{
    for (std::size_t i = 0; i < std::min(frames(), other.frames()); ++i) {
        left[i] += other.left[i] * gain;
        right[i] += other.right[i] * gain;
    }
}

float StereoBuffer::peak() const
{
    float p = 0;
    for (std::size_t i = 0; i < frames(); ++i)
        p = std::max({ p, std::fabs(left[i]), std::fabs(right[i]) });
    return p;
}

std::vector<float> StereoBuffer::interleaved() const
{
    // Left and right alternate, the layout that the sound file writer takes.
    std::vector<float> out(frames() * 2);
    for (std::size_t i = 0; i < frames(); ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

StereoBuffer Song::render(int bars)
{
    const double beat = 60.0 / bpm;
    const double sixteenth = beat / 4;
    const std::size_t total = at(bars * barSeconds);
    // Kept apart because the echo is for the arpeggio alone and the ducking must spare the drums.
    StereoBuffer drums(total), tonal(total), arp(total);
    std::vector<double> kickTimes;
    Noise noise;
    // The kick uses no noise and is the same each time, so one copy serves all beats.
    const std::vector<float> kickNote = kick();

    for (int bar = 0; bar < bars; ++bar) {
        // Bar 36 of a longer rendering plays arranged bar 8; bar 60 is back at bar 4.
        const int arranged = arrangedBar(bar);
        const Section& s = sectionOf(arranged);
        const Chord chord = chordOf(arranged, s);
        const double t0 = bar * barSeconds;
        // The last bar rendered gets no kick and shorter pads, wherever it falls in the
        // arrangement.
        const bool lastBar = bar == bars - 1;
        const bool fill = (arranged + 1) % 8 == 0; // every eighth bar ends with a snare roll

        // Drums.
        for (int b = 0; b < 4; ++b) {
            const double t = t0 + b * beat;
            if (s.kick && !lastBar) {
                drums.add(at(t), kickNote, 0.9f, 0.0f);
                kickTimes.push_back(t);
            }
            if (s.snare && (b == 1 || b == 3))
                drums.add(at(t), snare(noise), 0.45f, 0.1f);
            if (s.hats) {
                drums.add(at(t + beat / 2), hat(noise, 0.09), 0.22f, -0.3f);
                if (s.busyHats) {
                    drums.add(at(t + sixteenth), hat(noise, 0.04), 0.1f, 0.35f);
                    drums.add(at(t + 3 * sixteenth), hat(noise, 0.04), 0.1f, 0.35f);
                }
            }
        }
        if (s.snare && fill)
            for (int k = 12; k < 16; ++k)
                drums.add(at(t0 + k * sixteenth), snare(noise), 0.18f + 0.06f * float(k - 12), 0.1f);
        if (arranged == 3) // the intro's last bar builds up with hats
            for (int k = 0; k < 16; ++k)
                drums.add(at(t0 + k * sixteenth), hat(noise, 0.05), 0.04f + 0.012f * float(k), 0.0f);

        // Bass: eighths on the root with octave and fifth steps; long notes in
        // the break and the outro.
        if (s.bass) {
            // Two octaves below the chord root, or one if the root is under 55. This keeps the
            // bass between 31 and 41: A is 57 - 24 = 33, F is 53 - 12 = 41.
            const double root = chord[0] - 24 + (chord[0] < 55 ? 12 : 0);
            if (s.kick) {
                static const int steps[8] = { 0, 0, 12, 0, 0, 12, 7, 12 };
                for (int e = 0; e < 8; ++e)
                    tonal.add(at(t0 + e * beat / 2), bass(root + steps[e], beat / 2 * 0.8), 0.42f, 0.0f);
            } else {
                tonal.add(at(t0), bass(root, barSeconds * 0.95), 0.38f, 0.0f);
            }
        }

        // Pad: the chord for the whole bar, three detuned voices per note spread
        // across the stereo field. The intro opens its filter bar by bar.
        double cutoff = s.padCutoff;
        // Gives 350, 800, 1250 and 1700 Hz for the four intro bars, in place of the section's own
        // value.
        if (arranged < 4)
            cutoff = 350.0 + 450.0 * arranged;
        // In the last bar the pad is held for 1.1 s, so its 0.5 s release ends before the 2 s bar
        // does.
        const double padLength = lastBar ? barSeconds * 0.55 : barSeconds;
        for (int n : chord) {
            tonal.add(at(t0), padVoice(n, padLength, -0.09, cutoff), 0.11f, -0.6f);
            tonal.add(at(t0), padVoice(n, padLength, 0.0, cutoff), 0.11f, 0.0f);
            tonal.add(at(t0), padVoice(n + 12, padLength, 0.08, cutoff * 1.2), 0.07f, 0.6f);
        }

        // Arpeggio: sixteenths up and down the chord over two octaves.
        if (s.arp) {
            static const int order[8] = { 0, 1, 2, 3, 4, 5, 4, 3 };
            for (int k = 0; k < 16; ++k) {
                // An index of 0..5 covers three chord notes in two octaves: 4 is the middle note
                // an octave up, so for A minor 60 + 12 = 72.
                const int index = order[k % 8];
                const double note = chord[std::size_t(index % 3)] + 12 * (index / 3) + (s.highArp ? 12 : 0);
                const float pan = (k % 2) ? 0.35f : -0.35f;
                arp.add(at(t0 + k * sixteenth), pluck(note, sixteenth * 2.5), 0.16f, pan);
            }
        }
    }

    // Ping-pong delay on the arpeggio, three sixteenths long.
    {
        const std::size_t d = at(3 * sixteenth);
        // Works in place and in ascending order, so the delayed samples already contain earlier
        // echoes. Each repeat swaps sides at 0.38 of the level before: 0.38, then 0.14.
        for (std::size_t i = d; i < total; ++i) {
            arp.left[i] += arp.right[i - d] * 0.38f;
            arp.right[i] += arp.left[i - d] * 0.38f;
        }
    }

    // Side-chain: the kick pushes the tonal parts down for a moment.
    std::vector<float> duck(total, 1.0f);
    for (double t : kickTimes) {
        for (std::size_t i = at(t), end = std::min(total, at(t + 0.4)); i < end; ++i) {
            const double dt = double(i) / sr - t;
            // The gain falls to 0.55 at the kick and is back at about 0.99 after 0.4 s. Taking the
            // minimum keeps overlapping kicks from multiplying.
            duck[i] = std::min(duck[i], float(1.0 - 0.45 * std::exp(-dt * 9.0)));
        }
    }
    for (std::size_t i = 0; i < total; ++i) {
        // Applied after the delay, so the echoes duck as well.
        tonal.left[i] *= duck[i];
        tonal.right[i] *= duck[i];
        arp.left[i] *= duck[i];
        arp.right[i] *= duck[i];
    }

    StereoBuffer mix(total);
    mix.mixIn(drums, 1.0f);
    mix.mixIn(tonal, 1.0f);
    mix.mixIn(arp, 1.0f);

    // Master: a gentle saturation rounds the drum transients, the last bar
    // fades out, then the peak is set below full scale.
    for (std::size_t i = 0; i < total; ++i) {
        // Quiet samples pass almost unchanged, since the two factors of 1.2 cancel; loud ones bend
        // towards a limit of 1 / 1.2, about 0.83.
        mix.left[i] = float(std::tanh(mix.left[i] * 1.2) / 1.2);
        mix.right[i] = float(std::tanh(mix.right[i] * 1.2) / 1.2);
    }
    const std::size_t fadeStart = at((bars - 1) * barSeconds);
    for (std::size_t i = fadeStart; i < total; ++i) {
        // g falls linearly, but its square is applied: halfway through the bar the level is 0.25.
        const float g = 1.0f - float(i - fadeStart) / float(total - fadeStart);
        mix.left[i] *= g * g;
        mix.right[i] *= g * g;
    }
    // Measured last, because saturation and fade both change the peak. A peak of 0.7 gives a gain
    // of 1.2; silence is left alone to avoid dividing by zero.
    const float peak = mix.peak();
    if (peak > 0) {
        const float gain = masterPeak / peak;
        for (std::size_t i = 0; i < total; ++i) {
            mix.left[i] *= gain;
            mix.right[i] *= gain;
        }
    }
    return mix;
}
