/*
 * Corrects the pitch of a signal with one of three engines and blends the result with that
 * engine's dry signal, adding a two-voice doubler and, for two of the engines, a formant stage.
 * writeTo turns loose float parameters into bounded module settings, and process hands those to
 * the engines once per call before it works through the buffer in chunks. Each chunk is mixed to
 * mono, run through the current engine into the wet and dry buffers, and spread over the output
 * channels. prepare must run first, since it sizes the buffers and rings; until then process
 * leaves the audio untouched.
 */
#include "dsp/PitchCorrectorModule.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

namespace
{
float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// The clamp comes before the rounding so that a huge float still fits an int: 1e12 gives 1000000.
// NaN and infinity have no nearest integer and take the fallback.
int nearestInt (float v, int fallback) noexcept
{
    return std::isfinite (v) ? (int) std::lround (std::clamp (v, -1.0e6f, 1.0e6f)) : fallback;
}

// The fallback is in percent too, as it is scaled along with the value: 50 gives 0.5 and 150 is
// held at 1.
float percent (float v, float fallback) noexcept
{
    return std::clamp (finiteOr (v, fallback) * 0.01f, 0.0f, 1.0f);
}

// A linear ramp that lands exactly on the target, because min and max stop the last step from
// overshooting. It expects a step that is not negative.
float moveTowards (float value, float target, float step) noexcept
{
    return value < target ? std::min (value + step, target) : std::max (value - step, target);
}

// One step of an exponential approach, with k the share of the distance covered. The snap at the
// end lets the value reach its target instead of creeping towards it for ever.
float smoothTowards (float value, float target, float k) noexcept
{
    value += k * (target - value);
    return std::abs (target - value) < 0.00001f ? target : value;
}
} // namespace

//==============================================================================
void PitchCorrectorParameters::writeTo (PitchCorrectorModule& m) const noexcept
{
    m.enabled = finiteOr (on, 0.0f) >= 0.5f;
    m.key = std::clamp (nearestInt (root, 0), 0, 11);

    auto mask = PitchCorrectorModule::scaleTable[(size_t) std::clamp (nearestInt (scale, 0), 0, 3)];
    // A finite mask of zero or more overrides the scale table; a negative one, such as -1, leaves
    // the table's choice. The mask keeps its low twelve bits, and if none is set all twelve are
    // switched on, so 4096 becomes 4095 rather than a scale without notes.
    if (std::isfinite (scaleMask) && scaleMask >= 0.0f)
    {
        mask = (std::uint16_t) (nearestInt (scaleMask, 0) & 0x0FFF);
        if (mask == 0)
            mask = 4095;
    }
    m.scaleMask = mask;

    // A negative retune time goes through unchanged: each engine reads it in its own way.
    m.retuneMs = std::clamp (finiteOr (retuneMs, 0.0f), -100.0f, 400.0f);
    m.humanize = percent (humanize, 0.0f);
    // Without hasLaw these five settings keep the values the module already has.
    if (hasLaw)
    {
        m.correctionLaw = nearestInt (law, 1);
        m.stabilize = std::clamp (nearestInt (stabilize, 1), 0, 3);
        m.sustain = percent (sustain, 50.0f);
        m.doublerMix = percent (doublerMix, 0.0f);
        m.doublerWidth = percent (doublerWidth, 0.0f);
    }
    m.amount = percent (amount, 100.0f);
    m.referenceHz = std::clamp (finiteOr (referenceHz, 440.0f), 400.0f, 480.0f);
    m.lowNote = std::clamp (nearestInt (rangeLow, 28), 24, 108);
    m.highNote = std::clamp (nearestInt (rangeHigh, 96), 24, 108);
    m.formantPreservation = finiteOr (formant, 0.0f) >= 0.5f;
    m.formantShift = std::clamp (finiteOr (formantShift, 0.0f), -12.0f, 12.0f);
    m.mix = percent (mix, 100.0f);
}

//==============================================================================
PitchCorrectorModule::PitchCorrectorModule()
{
    // The module owns this engine from here until the destructor releases it.
    TuneEngine::create (tuneEngine);
}

PitchCorrectorModule::~PitchCorrectorModule()
{
    TuneEngine::destroy (tuneEngine);
}

// Both conditions count: trackerStarted is set in prepare when a model is present, so a model that
// arrives afterwards waits for the next prepare.
bool PitchCorrectorModule::trackerActive() const noexcept
{
    return trackerStarted && tracker.hasModel();
}

PitchCorrectorModule::Engine PitchCorrectorModule::currentEngine() const noexcept
{
    // A running tracker takes precedence whatever latencyMode says; the mode reached it as
    // liveMode in prepare. Otherwise mode 1 picks the tune engine and every other value the
    // analyzer.
    if (trackerActive())
        return Engine::tracker;
    return latencyMode == 1 ? Engine::tuneEngine : Engine::analyzer;
}

int PitchCorrectorModule::getLatencySamples() const
{
    switch (currentEngine())
    {
        case Engine::tracker:    return tracker.getLatencySamples();
        case Engine::tuneEngine: return TuneEngine::getLatencySamples (tuneEngine);
        case Engine::analyzer:   break;
    }
    return analyzer.outputDelay;
}

//==============================================================================
void PitchCorrectorModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    // A rate that is not positive counts as 48 kHz everywhere, ramps included.
    sampleRate = newSpec.sampleRate > 0.0 ? newSpec.sampleRate : 48000.0;
    maximumBlock = std::max (1, (int) newSpec.maximumBlockSize);

    TuneEngine::prepare (tuneEngine, maximumBlock, sampleRate);
    analyzer.prepare (sampleRate, maximumBlock);

    trackerStarted = false;
    if (tracker.hasModel())
    {
        tracker.liveMode = latencyMode == 1;
        // Offline renders analyse on the rendering thread, so every render gives the same result.
        tracker.setUseThread (! offline);
        tracker.start (sampleRate, maximumBlock);
        trackerStarted = true;
    }

    monoBuffer.assign ((size_t) maximumBlock, 0.0f);
    wetBuffer.assign ((size_t) maximumBlock, 0.0f);
    dryBuffer.assign ((size_t) maximumBlock, 0.0f);

    // The length is a power of two so that a bit mask can wrap the indices: at 48 kHz, 0.2 s is
    // 9600 samples and the ring gets 16384.
    size_t ringLength = 1;
    while (ringLength < (size_t) (0.2 * sampleRate))
        ringLength <<= 1;
    doublerRing.assign (ringLength, 0.0f);
    doublerMask = ringLength - 1;
    doublerWrite = 0;
    cycleLength = 0.12 * sampleRate;
    // Base delay, read ratio and starting phase. The ratios are 2^(-6/1200) and 2^(6/1200), six
    // cents down and six cents up, and the different phases keep the two voices' crossfades apart.
    voices[0] = { 0.012 * sampleRate, 0.9965402628278678, 0.0 };
    voices[1] = { 0.018 * sampleRate, 1.0034717485095028, 0.37 };

    // A full swing from 0 to 1 takes 30 ms, which is 1440 steps at 48 kHz.
    rampStep = (float) (1.0 / (0.03 * sampleRate));
    formant.prepare (sampleRate);

    // Set before reset, which skips the analyzer while the module is not prepared.
    prepared = true;
    reset();
}

void PitchCorrectorModule::reset()
{
    std::fill (doublerRing.begin(), doublerRing.end(), 0.0f);
    doublerWrite = 0;

    TuneEngine::reset (tuneEngine);
    if (prepared)
        analyzer.reset();
    if (trackerActive())
        tracker.reset();

    // No key, note or reference that writeTo can produce equals -1, so the next pushSettings sends
    // everything again to the engines that were just reset.
    sentKey = sentMask = sentLow = sentHigh = -1;
    sentReference = -1.0f;

    // The ramps and smoothers start on their targets, so playback after a reset begins at the
    // current settings without a glide.
    enableRamp = enabled ? 1.0f : 0.0f;
    smoothedRetune = retuneMs;
    smoothedHumanize = humanize;
    smoothedAmount = amount;
    mixRamp = mix;

    for (auto* work : { &monoBuffer, &wetBuffer, &dryBuffer })
        std::fill (work->begin(), work->end(), 0.0f);

    formant.reset (formantPreservation, formantShift);
}

//==============================================================================
void PitchCorrectorModule::pushSettings (int numSamples) noexcept
{
    const float reference = std::clamp (referenceHz, 400.0f, 480.0f);

    // All three engines get each change, not just the current one, so that a switch of engine
    // finds the new one up to date. The sent copies save repeating the calls while nothing
    // changes.
    if (key != sentKey || (int) scaleMask != sentMask)
    {
        TuneEngine::setKeyAndScale (tuneEngine, key, scaleMask);
        analyzer.setKeyAndScale (key, scaleMask);
        tracker.setKeyAndScale (key, scaleMask);
        sentKey = key;
        sentMask = scaleMask;
    }
    if (reference != sentReference)
    {
        TuneEngine::setReferenceHz (tuneEngine, reference);
        analyzer.setReferenceHz (reference);
        tracker.setReferenceHz (reference);
        sentReference = reference;
    }
    if (lowNote != sentLow || highNote != sentHigh)
    {
        TuneEngine::setNoteRange (tuneEngine, lowNote, highNote);
        analyzer.setNoteRange (lowNote, highNote);
        tracker.setNoteRange (lowNote, highNote);
        sentLow = lowNote;
        sentHigh = highNote;
    }

    // The step depends on the block length, so the glide takes about the same time at any block
    // size: 384 samples at 48 kHz are one time constant of 8 ms and cover 63 percent of the
    // distance.
    const float k = (float) (1.0 - std::exp (-numSamples / (0.008 * sampleRate)));
    smoothedRetune = smoothTowards (smoothedRetune, retuneMs, k);
    smoothedHumanize = smoothTowards (smoothedHumanize, humanize, k);
    smoothedAmount = smoothTowards (smoothedAmount, amount, k);

    TuneEngine::setRetuneMs (tuneEngine, smoothedRetune);
    TuneEngine::setHumanize (tuneEngine, smoothedHumanize);
    TuneEngine::setAmount (tuneEngine, smoothedAmount);
    TuneEngine::setFormantShift (tuneEngine, formantShift);

    // Share of the remaining correction covered per analysis hop: 1 - 10^(-hop ms / retune ms).
    const double hopSeconds = analyzer.getHopSamples() / sampleRate;
    analyzer.retuneMs = smoothedRetune;
    // Zero or less corrects at once and keeps the division away from zero. With a hop of 10 ms and
    // a retune time of 20 ms the share is 1 - 10^-0.5, about 0.68.
    analyzer.retuneCoefficient = smoothedRetune <= 0.0f
                                     ? 1.0f
                                     : (float) (1.0 - std::exp (-hopSeconds * 1000.0 * std::log (10.0) / smoothedRetune));
    analyzer.humanize = std::clamp (smoothedHumanize, 0.0f, 1.0f);
    analyzer.amount = std::clamp (smoothedAmount, 0.0f, 1.0f);

    tracker.retuneMs = smoothedRetune;
    tracker.amount = smoothedAmount;
    tracker.humanize = smoothedHumanize;
    tracker.correctionLaw = correctionLaw;
    tracker.stabilize = std::clamp (stabilize, 0, 3);
    tracker.sustain = std::clamp (sustain, 0.0f, 1.0f);
}

//==============================================================================
void PitchCorrectorModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || ! prepared)
        return;

    const juce::ScopedNoDenormals noDenormals;
    pushSettings (n);
    // The work buffers hold maximumBlock samples, so a longer buffer is taken in pieces.
    for (int start = 0; start < n; start += maximumBlock)
        processChunk (buffer, start, std::min (maximumBlock, n - start));
    publishTuner();
}

void PitchCorrectorModule::processChunk (juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    length = std::min (length, maximumBlock);
    if (length <= 0)
        return;

    const int channels = buffer.getNumChannels();
    float* mono = monoBuffer.data();
    float* wet = wetBuffer.data();
    float* dry = dryBuffer.data();

    std::fill (mono, mono + length, 0.0f);
    // The average of the channels, so identical channels keep their level in mono. The max avoids
    // dividing by zero when there are no channels.
    const float share = 1.0f / (float) std::max (channels, 1);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch, start);
        for (int i = 0; i < length; ++i)
            mono[i] += in[i] * share;
    }

    switch (currentEngine())
    {
        case Engine::tracker:
            tracker.process (mono, wet, length);
            // The tracker has no thread of its own in offline use, so its analysis is driven from
            // here after each chunk.
            if (offline)
                tracker.analyseFramesForNextBlock();
            tracker.readDelayedDry (dry, length);
            formantStage (length, true);
            break;
        // No formant stage follows here; this engine received the formant shift in pushSettings.
        case Engine::tuneEngine:
            TuneEngine::process (tuneEngine, mono, wet, length);
            TuneEngine::readDry (tuneEngine, dry, length);
            break;
        case Engine::analyzer:
            analyzer.analyse (mono, wet, length);
            analyzer.readDelayedDry (dry, length);
            formantStage (length, false);
            break;
    }

    float* const* out = buffer.getArrayOfWritePointers();

    for (int i = 0; i < length; ++i)
    {
        enableRamp = moveTowards (enableRamp, enabled ? 1.0f : 0.0f, rampStep);
        mixRamp = moveTowards (mixRamp, mix, rampStep);
        // Switching off fades to dry while the engine goes on running. With enableRamp at 0.5 and
        // mixRamp at 0.8, the output is 0.4 wet and 0.6 dry.
        const float wetGain = enableRamp * mixRamp;
        const float y = wetGain * wet[i] + (1.0f - wetGain) * dry[i];

        // Smoothed per sample with a time constant of about 500 samples. A mix going from 1 to 0
        // falls below the 0.0001 threshold after roughly 4600 samples, and the voices stop being
        // read there.
        smoothedDoublerMix += 0.002f * (doublerMix - smoothedDoublerMix);
        smoothedDoublerWidth += 0.002f * (doublerWidth - smoothedDoublerWidth);
        // The voices are read only while the doubler is heard; the ring and the phases move on regardless.
        std::array<float, 2> voicesOut {};
        if (smoothedDoublerMix > 0.0001f)
            voicesOut = doublerTick (wet[i]);
        else if (! doublerRing.empty())
        {
            // This mirrors the bookkeeping of doublerTick and must stay in step with it, so that
            // voices fading in find recent wet signal in the ring.
            doublerRing[(size_t) (doublerWrite & doublerMask)] = wet[i];
            for (auto& voice : voices)
            {
                voice.phase += 1.0 / cycleLength;
                if (voice.phase >= 1.0)
                    voice.phase -= 1.0;
            }
            ++doublerWrite;
        }
        const auto [w1, w2] = voicesOut;
        const float t = smoothedDoublerMix;
        const float u = smoothedDoublerWidth;

        const int at = start + i;
        if (channels >= 2 && t > 0.0001f)
        {
            // The squares of the two gains add up to 2 for any width from 0 to 1, which holds the
            // power of each voice. At 0 both gains are 1 and the voices sit in the middle; at 1
            // they are 1.41 and 0, one voice per side.
            const float wide = std::sqrt (1.0f + u), narrow = std::sqrt (std::max (0.0f, 1.0f - u));
            out[0][at] = y + wetGain * t * (w1 * wide + w2 * narrow);
            out[1][at] = y + wetGain * t * (w1 * narrow + w2 * wide);
            for (int ch = 2; ch < channels; ++ch)
                out[ch][at] = y;
        }
        else
        {
            const float single = t > 0.0001f ? y + wetGain * t * (w1 + w2) : y;
            for (int ch = 0; ch < channels; ++ch)
                out[ch][at] = single;
        }
    }
}

// Stores one wet sample and reads both voices from the ring. Each voice has two taps half a cycle
// apart whose delays drift steadily, which makes the read speed differ from the write speed and so
// shifts the pitch.
std::array<float, 2> PitchCorrectorModule::doublerTick (float x) noexcept
{
    std::array<float, 2> out {};
    if (doublerRing.empty())
        return out;

    doublerRing[(size_t) (doublerWrite & doublerMask)] = x;
    for (size_t v = 0; v < voices.size(); ++v)
    {
        auto& voice = voices[v];
        double sum = 0.0;
        for (double tap : { voice.phase, voice.phase + 0.5 })
        {
            if (tap >= 1.0)
                tap -= 1.0;
            // The tap moves 1 / cycleLength per sample, so the delay grows by 1 - ratio and the
            // read point advances by ratio. At 48 kHz the first voice sweeps from about 566 to 586
            // samples around its base of 576. The upper bound keeps both interpolation points
            // inside the ring.
            const double delay = limitNaNLow ((tap - 0.5) * (1.0 - voice.ratio) * cycleLength + voice.baseDelay, 0.0,
                                              (double) doublerMask - 2.0);
            const double position = (double) doublerWrite - delay;
            const double whole = std::floor (position);
            // The position is negative until the write count exceeds the delay. Going through a
            // signed integer keeps its low bits, so the mask wraps -1 to the last slot.
            const auto index = (std::uint64_t) (std::int64_t) whole;
            const double frac = position - whole;
            const double a = doublerRing[(size_t) (index & doublerMask)];
            const double b = doublerRing[(size_t) ((index + 1) & doublerMask)];
            // The squared sine is zero where a tap jumps back to the start of its sweep, which
            // hides the jump. Half a cycle apart, the two weights are sin² and cos² and add up to
            // 1.
            const double s = std::sin (pi * tap);
            sum += (a + frac * (b - a)) * s * s;
        }
        out[v] = (float) sum;
        voice.phase += 1.0 / cycleLength;
        if (voice.phase >= 1.0)
            voice.phase -= 1.0;
    }
    ++doublerWrite;
    return out;
}

void PitchCorrectorModule::formantStage (int length, bool forcedPreservation) noexcept
{
    // The tracker shifts by reading faster or slower, which moves the formants by the same
    // ratio. Putting the dry envelope back follows that move: fully from a semitone on, not at
    // all for a voice already in tune, where re-colouring the corrected voice with a separately
    // analysed envelope would only roughen a clean note.
    const float preservation = forcedPreservation ? std::min (1.0f, std::abs (tracker.correctionCents) / 100.0f) : 1.0f;
    // Runs after the engine has filled both buffers. For the tracker, a correction of 40 cents
    // gives a preservation of 0.4 and anything from 100 cents gives 1; for the analyzer the
    // formantPreservation switch decides.
    formant.process (wetBuffer.data(), dryBuffer.data(), length, forcedPreservation || formantPreservation, formantShift, preservation);
}

//==============================================================================
void PitchCorrectorModule::publishTuner() noexcept
{
    // The correction reads 0 while an engine is not locked on, whereas pitch and target note are
    // passed on as they stand.
    TunerReading r;
    switch (currentEngine())
    {
        case Engine::tracker:
            r = { tracker.pitchHz, tracker.targetNote, tracker.tracking ? tracker.correctionCents : 0.0f, tracker.tracking };
            break;
        case Engine::tuneEngine:
        {
            const auto& m = TuneEngine::meter (tuneEngine);
            r = { m.detectedHz, m.targetNote, m.locked ? m.correctionCents : 0.0f, m.locked };
            break;
        }
        case Engine::analyzer:
            r = { analyzer.detection.frequencyHz, analyzer.targetNote, analyzer.correcting ? analyzer.correctionCents : 0.0f, analyzer.correcting };
            break;
    }
    tunerHz.store (r.inputHz, std::memory_order_relaxed);
    tunerMidi.store (r.targetMidi, std::memory_order_relaxed);
    tunerCents.store (r.cents, std::memory_order_relaxed);
    tunerTracking.store (r.tracking, std::memory_order_relaxed);
}

// Each field is loaded on its own with relaxed order, so a reading may combine two neighbouring
// blocks. That suits a display; the values must not be used to order access to other data.
PitchCorrectorModule::TunerReading PitchCorrectorModule::getTunerReading() const noexcept
{
    return { tunerHz.load (std::memory_order_relaxed), tunerMidi.load (std::memory_order_relaxed),
             tunerCents.load (std::memory_order_relaxed), tunerTracking.load (std::memory_order_relaxed) };
}

} // namespace zarvik::dsp
