#pragma once

#include "dsp/hwcore/MatchedFilters.h"

#include <cstdint>

namespace zarvik::dsp::hwcore
{

/** Modelled console preamp: input colouring, switched drive into a twice-oversampled soft
    saturator with a peak-following bias, high-pass, three-band equaliser and output stage. */
class Pre1073
{
public:
    Pre1073();

    //==============================================================================
    /** Designs the rate-dependent constants and fixed sections (48 kHz when not positive),
        measures the latency, then resets. */
    void prepare (double newSampleRate) noexcept;

    /** Clears all signal state and snaps every smoothed and gliding value to its target. */
    void reset() noexcept;

    /** Processes in place; with a null right pointer only the left channel runs. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** The matched second-order design shared with the program equaliser. */
    static BiquadCoeffs matchAnalogBiquad (const AnalogBiquad& analog, double matchRadPerSec, double sampleRate) noexcept
    {
        return hwcore::matchAnalogBiquad (analog, matchRadPerSec, sampleRate);
    }

    /** Linear input gain the settings ask for (0 when `gain` is 0), before smoothing. */
    double inputGainTarget() const noexcept;

    //==============================================================================
    std::int32_t gain = 3;     // 0..20: off, line -10..+20 dB (1..7), microphone +20..+80 dB (8..20)
    std::int32_t midFreq = 0;  // 0..6, 0 = band off
    std::int32_t lowFreq = 0;  // 0..4, 0 = band off
    std::int32_t hpf = 0;      // 0..4, 0 = 2 Hz
    float outputDb = 0.0f;     // -24..12 dB
    float hf = 0.0f;           // -1..1
    float midGain = 0.0f;      // -1..1
    float lowGain = 0.0f;      // -1..1
    bool phase = false;
    bool eql = true;
    bool pad = false;
    bool micZLo = false;
    float inputDb = 0.0f;      // -24..12 dB
    float fader = 0.0f;        // -60..10 dB, at or below -59.9 silent

    //==============================================================================
    /** Delay of the fixed path in samples, with its fraction (mostly the all-pass pairs of the
        oversampled saturator), measured by prepare on an impulse. */
    double latencySamples = 0.0;

private:
    struct Targets
    {
        double inGain, outGain, faderGain, polarity, eqAmount;
        double logHpf, logLow, lowDb, logMid, midDb, highDb, micDb;
    };

    struct AllpassChain
    {
        double x1[4] {}, y1[4] {};
    };

    void designFixedSections (double newSampleRate) noexcept;
    static double measureLatency (double rate) noexcept;
    Targets targets() const noexcept;
    void glideStep (const Targets& t) noexcept;
    /** One sample's smoothing of the gains toward their targets; gives the output's gain. */
    double smoothGains (const Targets& t) noexcept
    {
        const double sc = smoothCoeff;
        inGain += (t.inGain - inGain) * sc;
        outGain += (t.outGain - outGain) * sc;
        faderGain += (t.faderGain - faderGain) * sc;
        polarity += (t.polarity - polarity) * sc;
        eqAmount += (t.eqAmount - eqAmount) * sc;
        return outGain * outputTrim * faderGain * polarity;
    }
    void designHighPass() noexcept;
    void designLowShelf() noexcept;
    void designMidBell() noexcept;
    void designHighShelf() noexcept;
    void designMicShelf() noexcept;
    double saturate (double sample, double& bias) const noexcept;
    void processStereo (const Targets& t, float* left, float* right, int numSamples) noexcept;
    void flushState() noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double glideCoeff = 0.0, smoothCoeff = 0.0, biasAttack = 0.0, biasLeak = 0.0, outputTrim = 1.0;

    double inGain = 0.0, outGain = 1.0, faderGain = 1.0, polarity = 1.0, eqAmount = 1.0;
    // Log frequencies start at the first table entries so a band switched on later glides
    // from a real corner rather than from 0 Hz.
    double logHpf = 0.0, logLow = 0.0, logMid = 0.0;
    double lowDb = 0.0, midDb = 0.0, highDb = 0.0, micDb = 0.0;

    BiquadSection micShelf, inShelf, presence, dcBlock, hp1, hp2, lowShelf, midBell, highShelf, outLowPass;
    AllpassChain upA[2], upB[2], downA[2], downB[2];
    double bias[2] {};
};

} // namespace zarvik::dsp::hwcore
