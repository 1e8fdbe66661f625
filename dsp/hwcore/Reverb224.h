#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zarvik::dsp::hwcore
{

/** Program reverb: eight factory programs, a three-band decay network of eight modulated prime
    delay lines mixed by a Hadamard matrix, diffused early reflections, a depth cluster, stepped
    pre-delay, a bass cut and an equal-power mix. Runs in sub-blocks of at most 32 samples. */
class Reverb224
{
public:
    static constexpr int numLines = 8;
    static constexpr int numPrograms = 8;
    static constexpr int maxSubBlock = 32;
    static constexpr int numEarlyTaps = 40;

    //==============================================================================
    void prepare (double sampleRate);
    void reset() noexcept;
    bool isPrepared() const noexcept { return prepared; }

    /** Control-rate step: program changes, smoothed knobs, bass cut, decay, pre-delay. */
    void updateControls() noexcept;
    /** Recomputes band gains and program values when their inputs moved (or when forced). */
    void updateDecay (bool forced) noexcept;
    /** Processes at most 32 samples of both channels in place. */
    void process (float* left, float* right, int numSamples) noexcept;
    /** Runs a whole block: sub-blocks of 32 samples, each after a control update. */
    void processBlock (float* left, float* right, int numSamples) noexcept;
    /** Repairs filter state: flushes tiny values and clears the tank when it blew up. */
    void sanitizeState() noexcept;
    void clearTank() noexcept;

    //==============================================================================
    int program = 0;
    float bass = 0.5f, mid = 0.5f, crossover = 0.5f, treble = 0.5f;
    float depth = 0.5f, predelay = 0.0f, diffusion = 0.75f, mix = 1.0f;

    //==============================================================================
    int getLineLength (int programIndex, int line) const noexcept { return primeLengths[(size_t) programIndex][(size_t) line]; }
    int getActiveProgram() const noexcept { return activeProgram; }
    int getPredelaySamples() const noexcept { return predelayCurrent; }
    bool isBassCutOn() const noexcept { return bassCutOn; }
    float getBassCutHz() const noexcept { return bassCutHz; }
    float getEarlyLevel() const noexcept { return earlyLevel; }
    /** Decay gain per pass of a line for the bass, mid and treble bands. */
    std::array<float, 3> getBandGains (int line) const noexcept { return bandGains[(size_t) line]; }

    /** Pre-delay in samples for a 0..1 setting: six steps from 9.8 to 134 ms. */
    static int steppedPredelaySamples (float setting, double sampleRate) noexcept;

private:
    enum class ProgramState
    {
        idle,
        fadingOut,
        switching,
        fadingIn
    };

    /** Where the running positions wrap: a power of two less one, above every line's length. */
    static constexpr int positionWrap = (1 << 30) - 1;

    struct DelayBuffer
    {
        std::vector<float> data;
        int mask = 0;

        void allocate (int minimumSize);
        void clear() noexcept { std::fill (data.begin(), data.end(), 0.0f); }
        float read (int position) const noexcept { return data[(size_t) (position & mask)]; }
        void write (int position, float v) noexcept { data[(size_t) (position & mask)] = v; }
        /** `write` of n samples from `position` on, in at most two copies. */
        void writeRun (int position, const float* v, int n) noexcept
        {
            const int from = position & mask;
            const int first = std::min (n, mask + 1 - from);
            std::memcpy (data.data() + from, v, sizeof (float) * (size_t) first);
            std::memcpy (data.data(), v + first, sizeof (float) * (size_t) (n - first));
        }
        /** n samples from `position` on, in at most two copies. */
        void readRun (int position, float* v, int n) const noexcept
        {
            const int from = position & mask;
            const int first = std::min (n, mask + 1 - from);
            std::memcpy (v, data.data() + from, sizeof (float) * (size_t) first);
            std::memcpy (v + first, data.data(), sizeof (float) * (size_t) (n - first));
        }
    };

    struct Diffuser
    {
        DelayBuffer buffer;
        int delay = 1;
        int position = 0;

        float process (float in, float g) noexcept
        {
            const float delayed = buffer.read (position - delay);
            const float v = in + g * delayed;
            buffer.write (position, v);
            position = (position + 1) & positionWrap;
            return delayed - g * v;
        }

        /** `process` over a run of at most maxSubBlock samples in place: when the delay reaches
            back past the run's start and the ring holds the run beyond it, every read comes
            before the run's writes, so the reads, the arithmetic and the writes go a run at a
            time; otherwise sample by sample. */
        void processRun (float* x, int n, float g) noexcept
        {
            if (delay < n || delay + n > buffer.mask + 1)
            {
                for (int i = 0; i < n; ++i)
                    x[i] = process (x[i], g);
                return;
            }
            float delayed[maxSubBlock], v[maxSubBlock];
            buffer.readRun (position - delay, delayed, n);
            for (int i = 0; i < n; ++i)
            {
                v[i] = x[i] + g * delayed[i];
                x[i] = delayed[i] - g * v[i];
            }
            buffer.writeRun (position, v, n);
            position = (position + n) & positionWrap;
        }
    };

    struct SvfState
    {
        float ic1 = 0.0f, ic2 = 0.0f;
    };

    /** The loop's response at three points in each band (its middle and a sixth of an octave
        either side), from the crossover pair, the treble split and the four-point read. */
    struct ProbePoint
    {
        std::complex<double> low, lowMid;
        double readGain = 1.0;
    };
    static constexpr int probePoints = 3;

    void measureProbe (const std::array<HwBiquad, 2>& crossover, const HwBiquad& split, double crossoverHz, double splitHz) noexcept;
    /** The band gains that give the wanted loop gains at the middle of each band. */
    std::array<double, 3> calibrateBands (const std::array<double, 3>& wanted) const noexcept;
    float targetEarlyLevel() const noexcept;
    static float readCluster (const DelayBuffer& b, int position, float delay) noexcept;
    /** The part, with the tank's eight lines in vectors of `width` floats. */
    template <int width>
    void processPart (float* left, float* right, int numSamples) noexcept;
    void processPartBaseline (float* left, float* right, int numSamples) noexcept;
    void processPartAvx2 (float* left, float* right, int numSamples) noexcept;
    float bassCut (float in, std::array<SvfState, 2>& stages) const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    bool prepared = false;
    int activeProgram = 0;
    ProgramState programState = ProgramState::idle;
    int programCounter = 0, programFadeLength = 16;
    float fadeGain = 1.0f;

    float smoothMid = 0.5f, smoothBass = 0.5f, smoothTreble = 0.5f, smoothCrossover = 0.5f;
    float smoothDiffusion = 0.75f, smoothDepth = 0.5f, smoothMix = 1.0f;
    // What the cluster taps and the mix law derived from the depth and mix last seen (not a
    // number: nothing seen yet, work them out at the next sample).
    float clusterDepthSeen = std::numeric_limits<float>::quiet_NaN(), clusterSpan = 0.0f, clusterDirect = 0.0f, clusterNorm = 1.0f;
    float mixSeen = std::numeric_limits<float>::quiet_NaN(), mixDryGain = 0.0f, mixWetGain = 1.0f;
    std::array<float, 5> lastDecayInputs { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    float earlyLevel = 1.13f;
    float controlStep = 0.0f, fastStep = 0.0f, slowStep = 0.0f;

    int predelayCurrent = 1, predelayTarget = 1, predelayFade = 0, predelayFadeLength = 16;
    std::array<DelayBuffer, 2> predelayLines;
    int predelayPosition = 0;

    std::array<DelayBuffer, 2> earlyBuffers, clusterBuffers;
    int sharedPosition = 0;
    std::array<std::array<Diffuser, 4>, 2> diffusers;
    std::array<std::array<int, numEarlyTaps>, 2> earlyDelays {};
    std::array<std::array<float, numEarlyTaps>, 2> earlyGains {};

    std::array<std::array<HwBiquad, 2>, 2> inputLowPass;
    std::array<HwBiquad, 2> clusterLowPass;

    std::array<std::array<int, numLines>, numPrograms> primeLengths {};
    std::array<DelayBuffer, numLines> tank;
    int tankPosition = 0;
    std::array<int, numLines> activeLengths {}, tapA {}, tapB {};
    std::array<std::array<float, 3>, numLines> bandGains {};
    // The lines' filters are designed here (their states are not used) ...
    std::array<std::array<HwBiquad, 2>, numLines> crossoverFilters;
    std::array<HwBiquad, numLines> splitFilters;
    // Measured again only when the crossover, the split or the rate moves (a rate below 0:
    // not measured yet).
    std::array<std::array<ProbePoint, probePoints>, 3> probe {};
    double probeCrossoverHz = 0.0, probeSplitHz = 0.0, probeRate = -1.0;

    /** ... and run here: one filter of every line, coefficients and states side by side. */
    struct LineFilter
    {
        float b0[numLines] {}, b1[numLines] {}, b2[numLines] {}, a1[numLines] {}, a2[numLines] {};
        float s1[numLines] {}, s2[numLines] {};

        void setCoefficients (int l, const HwBiquad& q) noexcept
        {
            b0[l] = q.b0;
            b1[l] = q.b1;
            b2[l] = q.b2;
            a1[l] = q.a1;
            a2[l] = q.a2;
        }

        float process (int l, float x) noexcept
        {
            const float y = b0[l] * x + s1[l];
            s1[l] = b1[l] * x - a1[l] * y + s2[l];
            s2[l] = b2[l] * x - a2[l] * y;
            return y;
        }

        /** `process` for lines l onwards, one in each lane of a vector of floats: `x` becomes
            the output. (Through a reference: the vector may be wider than the baseline's
            registers.) */
        template <typename Lanes>
        void processLanes (int l, Lanes& x) noexcept
        {
            Lanes c0, c1, c2, d1, d2, t1, t2;
            std::memcpy (&c0, b0 + l, sizeof (Lanes));
            std::memcpy (&c1, b1 + l, sizeof (Lanes));
            std::memcpy (&c2, b2 + l, sizeof (Lanes));
            std::memcpy (&d1, a1 + l, sizeof (Lanes));
            std::memcpy (&d2, a2 + l, sizeof (Lanes));
            std::memcpy (&t1, s1 + l, sizeof (Lanes));
            std::memcpy (&t2, s2 + l, sizeof (Lanes));
            const Lanes y = c0 * x + t1;
            const Lanes n1 = c1 * x - d1 * y + t2;
            const Lanes n2 = c2 * x - d2 * y;
            std::memcpy (s1 + l, &n1, sizeof n1);
            std::memcpy (s2 + l, &n2, sizeof n2);
            x = y;
        }

        void clear() noexcept
        {
            std::fill (std::begin (s1), std::end (s1), 0.0f);
            std::fill (std::begin (s2), std::end (s2), 0.0f);
        }

        /** Flushes tiny states; `blown` is set when a state is huge or not a number. */
        void flush (int l, bool& blown) noexcept
        {
            if (std::abs (s1[l]) >= 1.0e6f || std::abs (s2[l]) >= 1.0e6f || std::isnan (s1[l]) || std::isnan (s2[l]))
                blown = true;
            if (std::abs (s1[l]) < 1.0e-25f)
                s1[l] = 0.0f;
            if (std::abs (s2[l]) < 1.0e-25f)
                s2[l] = 0.0f;
        }
    };
    std::array<LineFilter, 3> lineFilters; // low pass, second low pass, treble split
    float bandLow[numLines] {}, bandMid[numLines] {}, bandHigh[numLines] {};
    int tankMask = 0;
    // How many samples the tank runs before its writes must land: no read reaches that close.
    int tankRun = 1;
    std::array<float, numLines> oscCos {}, oscSin {}, rotCos {}, rotSin {};
    float modulationDepth = 0.0f, diffusionCoefficient = 0.7f, outputGain = 0.46f;

    bool bassCutOn = false;
    float bassCutHz = 20.0f, svfA1 = 0.0f, svfA2 = 0.0f, svfA3 = 0.0f;
    std::array<std::array<SvfState, 2>, 2> bassCutStates {};

    std::uint32_t quantiseMask = 0xffffffffu, quantiseAdd = 0;
    int sanitizeCounter = 0;
};

} // namespace zarvik::dsp::hwcore
