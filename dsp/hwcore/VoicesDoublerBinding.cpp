/*
 * Turns bound parameter values into the doubler core's public settings, the shared ones first,
 * then each voice from its own run of ids. It only assigns plain fields, so the core's line and
 * smoothing state are left alone.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/VoicesDoubler.h"

namespace zarvik::dsp
{
namespace
{
enum VoiceId
{
    // Offsets within one voice's run of ids; idsPerVoice must stay last, as its value, 5, is the
    // stride between voices.
    voiceOn, voiceGain, voicePan, voiceDelay, voiceDetune, idsPerVoice
};

/** What a voice is when its parameters are missing: two voices on, spread left to right. */
struct VoiceDefaults
{
    bool on;
    float pan, delay, detune;
};

constexpr VoiceDefaults voiceDefaults[hwcore::VoicesDoubler::numVoices] {
    { true, -0.7f, 9.4f, 6.0f },
    { false, -0.3f, 16.0f, -5.0f },
    { true, 0.3f, 23.7f, -6.0f },
    { false, 0.7f, 31.0f, 4.0f },
};
} // namespace

void writeVoicesDoublerSettings (hwcore::VoicesDoubler& core, const BoundValues& v, bool onSend) noexcept
{
    enum VoicesDoublerId
    {
        on, direct, mix, width, modShape, modRate, modDepth, output, firstVoice
    };

    // A send returns only the voices.
    core.direct = ! onSend && v.isOn (direct, true);
    core.mix = v.scaled (mix, 0.01f, 1.0f);
    core.width = v.scaled (width, 0.01f, 1.0f);
    core.modShape = v.choice (modShape, 0);
    core.modRate = v.clamped (modRate, 1.0f);
    core.modDepth = v.scaled (modDepth, 0.01f, 0.0f);
    core.output = v.gainFromDb (output, 0.0f);

    for (int n = 0; n < hwcore::VoicesDoubler::numVoices; ++n)
    {
        // With firstVoice at 8, voice 2 starts at id 18 and its pan is id 20.
        const int first = firstVoice + n * idsPerVoice;
        const auto& d = voiceDefaults[n];
        auto& voice = core.voices[(size_t) n];
        voice.on = v.isOn (first + voiceOn, d.on);
        // Stays in dB, as the core expects per voice, while output is handed over as a linear
        // gain.
        voice.gain = v.clamped (first + voiceGain, -6.0f);
        voice.pan = v.clamped (first + voicePan, d.pan);
        voice.delay = v.clamped (first + voiceDelay, d.delay);
        voice.detune = v.clamped (first + voiceDetune, d.detune);
    }
}

} // namespace zarvik::dsp
