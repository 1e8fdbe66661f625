/*
 * Builds a swelling reversed impulse as long as the chosen rise time, convolves the input with it
 * and mixes the result, after soft clipping, width and a predelay, with the dry signal. Setters
 * store atomics and mark the impulse dirty where its shape depends on them. refreshImpulse turns
 * that mark into a request, wakeShaper gets the shaping thread going, and a later refreshImpulse
 * takes the finished convolution and starts a crossfade. Two convolutions exist on the playing
 * side at most: the current one and the one being faded out, which goes back to the shaping thread
 * for deletion.
 */
#include "dsp/GhostConvEngine.h"
#include "dsp/FiniteGuard.h"
#include "dsp/FastTanh.h"

#include <BinaryData.h>

#include <cmath>

namespace plimghost
{
namespace
{
// Caps the memory taken by the source at 1,048,576 frames per channel.
constexpr int maxSourceFrames = 1 << 20;

int nearest (double x) noexcept { return (int) std::lround (x); }

// Both limits are exclusive, and NaN fails both comparisons, so a missing or absurd host tempo
// ends up at the fallback.
bool usableTempo (float bpm) noexcept { return bpm > 20.0f && bpm < 999.0f; }

// Larger c means brighter: each output moves the share c of the way to the input, so with 0.08 a
// step from 0 to 1 reads 0.08, then 0.1536. Each channel starts from a state of zero.
void onePoleLowPass (juce::AudioBuffer<float>& b, float c) noexcept
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        auto* x = b.getWritePointer (ch);
        float y = 0.0f;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            y += c * (x[i] - y);
            x[i] = y;
        }
    }
}
} // namespace

//==============================================================================
/** Shapes impulses and builds ready-to-run convolutions away from the audio thread. It sleeps
    until it is woken with work: a new impulse the audio thread asked for, or a convolution the
    audio thread has finished with, which it deletes. Both hand-overs are single atomic slots,
    so the audio thread never waits, allocates or frees. */
class GhostConvEngine::ShapingThread final : public juce::Thread
{
public:
    explicit ShapingThread (GhostConvEngine& e) : juce::Thread ("Ghost impulse shaper"), engine (e) {}

    ~ShapingThread() override
    {
        signalThreadShouldExit();
        notify();
        // A rebuild takes milliseconds and is never waited out inside: the thread is never killed.
        stopThread (-1);
        delete incoming.exchange (nullptr);
        delete outgoing.exchange (nullptr);
    }

    /** Audio thread: asks for a new impulse. Only a flag: the message thread's wake() starts the work. */
    void request() noexcept { requested.store (true); }

    bool hasWork() const noexcept
    {
        // A request counts as work only while the incoming slot is empty, because run() will not
        // build until the last result has been collected. Waking it earlier would only send it
        // back to sleep.
        return outgoing.load() != nullptr || (requested.load() && incoming.load() == nullptr);
    }

    /** Any thread but the audio thread. */
    void wake()
    {
        if (hasWork())
            notify();
    }

    bool isBusy() const noexcept { return requested.load() || building.load() || incoming.load() != nullptr; }

    /** Audio thread: the convolution built last, if one waits; the caller owns it. */
    GhostConvolver* takeIncoming() noexcept { return incoming.exchange (nullptr, std::memory_order_acq_rel); }

    /** Audio thread: hands a convolution back for deletion; false while the last one waits. */
    bool giveBack (GhostConvolver* convolution) noexcept
    {
        GhostConvolver* expected = nullptr;
        // Succeeds only on an empty slot, so a convolution still waiting for deletion is never
        // overwritten and leaked. On false the caller keeps ownership and has to try again.
        return outgoing.compare_exchange_strong (expected, convolution, std::memory_order_acq_rel);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            delete outgoing.exchange (nullptr, std::memory_order_acq_rel);
            if (! requested.load() || incoming.load (std::memory_order_acquire) != nullptr)
            {
                // Sleeps without a timeout, so progress depends on wake() being called after a
                // request, after a hand-back and after the incoming slot is emptied while a
                // request is pending.
                wait (-1);
                continue;
            }

            // Cleared before the settings are read: a request that arrives during the build sets
            // the flag again and leads to another pass, instead of being wiped out at the end.
            requested.store (false);
            building.store (true);
            const auto settings = engine.snapshotSettings();
            float riseMs = 0.0f;
            auto convolution = engine.makeConvolution (engine.buildImpulse (settings, riseMs));
            engine.publishTempo (settings, riseMs);
            // A plain store is enough, since the slot was seen empty above and only this thread
            // fills it. The release order makes the finished object visible to the acquiring
            // exchange in takeIncoming, and building drops only afterwards, so isBusy() stays true
            // across the hand-over.
            incoming.store (convolution.release(), std::memory_order_release);
            building.store (false);
        }
    }

private:
    GhostConvEngine& engine;
    std::atomic<bool> requested { false }, building { false };
    std::atomic<GhostConvolver*> incoming { nullptr }, outgoing { nullptr };
};

//==============================================================================
GhostConvEngine::GhostConvEngine()
{
    spec = { 44100.0, 512, 2 };
}

GhostConvEngine::~GhostConvEngine()
{
    // The thread goes first: it holds a reference to this engine and may be in the middle of a
    // build that reads its members.
    shaper.reset();
    previous.reset();
    current.reset();
}

std::unique_ptr<GhostConvolver> GhostConvEngine::makeConvolution (const juce::AudioBuffer<float>& impulse) const
{
    // Without latency: a head of partitions one block long, and a tail of partitions eight
    // blocks long, so that a long impulse at small blocks does not cost one transform and a pass
    // over hundreds of partitions per block.
    const int channels = impulse.getNumChannels();
    // An impulse without channels has no read pointers to pass on. Below, a mono impulse serves
    // both sides, because the second index falls back to channel 0.
    if (channels < 1)
        return std::make_unique<GhostConvolver> (nullptr, nullptr, 0, blockSize);
    return std::make_unique<GhostConvolver> (impulse.getReadPointer (0), impulse.getReadPointer (juce::jmin (1, channels - 1)),
                                             impulse.getNumSamples(), blockSize);
}

void GhostConvEngine::wakeShaper()
{
    if (shaper != nullptr)
        shaper->wake();
}

float GhostConvEngine::riseTimeMs (bool sync, float freeRiseMs, float bpm, int divisionIndex) noexcept
{
    if (sync)
    {
        // At 100 bpm a beat lasts 600 ms. The fallback of 500 ms is a beat at 120 bpm, the same
        // tempo publishTempo reports in that case.
        const float beatMs = usableTempo (bpm) ? 60000.0f / bpm : 500.0f;
        return juce::jlimit (50.0f, 8000.0f, beatTable[juce::jlimit (0, 8, divisionIndex)] * beatMs);
    }
    return juce::jlimit (50.0f, 4000.0f, freeRiseMs);
}

//==============================================================================
void GhostConvEngine::setRiseMs (float ms) noexcept
{
    // NaN becomes the lower limit, here 50 ms, so it never reaches the length calculation. The new
    // value is stored in any case; the comparison only decides whether a rebuild is worth its
    // cost.
    const auto v = zarvik::dsp::limitNaNLow (ms, 50.0f, 4000.0f);
    if (std::abs (rise.exchange (v) - v) > 0.05f)
        dirty.store (true);
}

void GhostConvEngine::setSpace (float amount) noexcept
{
    const auto v = zarvik::dsp::limitNaNLow (amount, 0.0f, 1.0f);
    if (std::abs (space.exchange (v) - v) > 0.002f)
        dirty.store (true);
}

void GhostConvEngine::setMix (float amount) noexcept { mix.store (zarvik::dsp::limitNaNLow (amount, 0.0f, 1.0f)); }

void GhostConvEngine::setPredelayMs (float ms) noexcept { predelay.store (zarvik::dsp::limitNaNLow (ms, 0.0f, 200.0f)); }

void GhostConvEngine::setTone (float amount) noexcept
{
    const auto v = zarvik::dsp::limitNaNLow (amount, 0.0f, 1.0f);
    if (std::abs (tone.exchange (v) - v) > 0.002f)
        dirty.store (true);
}

void GhostConvEngine::setWidth (float amount) noexcept { width.store (zarvik::dsp::limitNaNLow (amount, 0.0f, 1.0f)); }

void GhostConvEngine::setSyncOn (bool on) noexcept
{
    if (syncOn.exchange (on) != on)
        dirty.store (true);
}

void GhostConvEngine::setHostBpm (float bpm) noexcept
{
    const auto v = juce::jmax (0.0f, bpm);
    const auto old = hostBpm.exchange (v);
    if (syncOn.load())
    {
        // Compares the resulting rise times rather than the tempos, after the clamping, so a tempo
        // change that leaves the rise at its limit or within 1 ms costs no rebuild. With sync off
        // the tempo is only stored; switching sync on marks the impulse dirty by itself.
        const auto div = division.load();
        if (std::abs (riseTimeMs (true, 0.0f, v, div) - riseTimeMs (true, 0.0f, old, div)) > 1.0f)
            dirty.store (true);
    }
}

void GhostConvEngine::setDivision (int index) noexcept
{
    const auto v = juce::jlimit (0, 8, index);
    if (division.exchange (v) != v)
        dirty.store (true);
}

void GhostConvEngine::setCharacter (int index) noexcept
{
    const auto v = juce::jlimit (0, 2, index);
    if (character.exchange (v) != v)
        dirty.store (true);
}

void GhostConvEngine::setOutputDb (float db) noexcept { outputDb.store (zarvik::dsp::limitNaNLow (db, -24.0f, 24.0f)); }

void GhostConvEngine::setBypassed (bool shouldBypass) noexcept { wetBypassed.store (shouldBypass); }

//==============================================================================
juce::AudioBuffer<float> GhostConvEngine::loadReversedImpulse()
{
    juce::AudioBuffer<float> result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (BinaryData::ghostimpulse_wav, (size_t) BinaryData::ghostimpulse_wavSize, false), true));

    if (reader != nullptr && reader->lengthInSamples > 0)
    {
        const auto frames = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) maxSourceFrames);
        result.setSize (2, frames);
        result.clear();
        reader->read (&result, 0, frames, 0, true, true);
        if (frames >= 2)
            result.reverse (0, frames);
        return result;
    }

    // If the embedded file cannot be read, a silent stereo buffer stands in, so the later steps
    // still have samples to work on and the wet path is merely silent.
    result.setSize (2, 2048);
    result.clear();
    return result;
}

juce::AudioBuffer<float> GhostConvEngine::shapeImpulse (const juce::AudioBuffer<float>& source, const ShapeSettings& s, int numSamples)
{
    juce::AudioBuffer<float> copy (source);
    // Fewer than two samples cannot be interpolated, so the result is silence of the requested
    // length, at least two samples.
    if (copy.getNumSamples() < 2)
    {
        juce::AudioBuffer<float> silent (2, juce::jmax (numSamples, 2));
        silent.clear();
        return silent;
    }

    // Character 1 skips this filter; 0 is the darkest and 2 lies between them. The tone filtering
    // below comes on top.
    if (s.character == 0)
        onePoleLowPass (copy, 0.08f);
    else if (s.character == 2)
        onePoleLowPass (copy, 0.42f);

    // Splits the control at its centre into two amounts, of which at least one is zero: tone 0.25
    // gives dark 0.5 and a coefficient of 0.56, while tone 0.75 gives bright 0.5.
    const float t = juce::jlimit (0.0f, 1.0f, s.tone);
    const float dark = juce::jmax (2.0f * (0.5f - t), 0.0f);
    const float bright = juce::jmax (2.0f * (t - 0.5f), 0.0f);
    if (dark > 0.0001f)
    {
        // Darker the further below the centre: no filtering at 0.5, the strongest (0.12) at 0.
        onePoleLowPass (copy, juce::jlimit (0.0f, 0.999f, 1.0f - 0.88f * dark));
    }
    if (bright > 0.0001f)
    {
        for (int ch = 0; ch < copy.getNumChannels(); ++ch)
        {
            auto* x = copy.getWritePointer (ch);
            float previous = 0.0f;
            for (int i = 0; i < copy.getNumSamples(); ++i)
            {
                const float current = x[i];
                // Adds a share of the difference from the previous sample, which lifts the highs.
                // The unfiltered sample must be saved in current first, since x[i] is overwritten
                // in place.
                x[i] = current + 0.35f * bright * (current - previous);
                previous = current;
            }
        }
    }

    // Space: the reversed tail keeps its quiet late part and fades out the approach to the onset.
    const int total = copy.getNumSamples();
    // Space 0 keeps 28 % of the source and 1 keeps all of it. For 100000 samples at space 0.5 that
    // is 64000, with the fade starting at 39680.
    int keep = nearest (total * (0.28 + 0.72 * (double) s.space));
    if (keep < 33)
        keep = 32;
    int fadeStart = nearest (0.62 * keep);
    if (fadeStart < 9)
        fadeStart = 8;
    // The minimum of 32 can exceed a very short source, so the end of the fade is limited to the
    // samples that exist.
    const int fadeEnd = juce::jmin (keep, total);
    if (fadeStart < fadeEnd)
    {
        const int h = fadeEnd - fadeStart < 2 ? 1 : fadeEnd - fadeStart;
        for (int ch = 0; ch < copy.getNumChannels(); ++ch)
        {
            auto* x = copy.getWritePointer (ch);
            for (int i = fadeStart; i < fadeEnd; ++i)
                x[i] *= 0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * (float) (i - fadeStart) / (float) h));
        }
    }
    int length = total;
    if (keep < total)
    {
        for (int ch = 0; ch < copy.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (copy.getWritePointer (ch, fadeEnd), total - fadeEnd);
        // Only the kept part is resampled below, so a smaller space stretches a shorter piece of
        // the source over the same rise time.
        length = keep;
    }

    if (copy.getNumChannels() >= 2)
    {
        const float w = juce::jlimit (0.0f, 1.0f, s.width);
        auto* l = copy.getWritePointer (0);
        auto* r = copy.getWritePointer (1);
        for (int i = 0; i < length; ++i)
        {
            // Mid and side: a width of 0 leaves the mid in both channels, and 1 gives back the
            // original left and right.
            const float m = 0.5f * (l[i] + r[i]);
            const float side = w * 0.5f * (l[i] - r[i]);
            l[i] = m + side;
            r[i] = m - side;
        }
    }

    const int channels = juce::jmax (1, copy.getNumChannels());
    // At least two samples, because both the resampling step and the swell divide by m - 1.
    const int m = juce::jmax (numSamples, 2);
    juce::AudioBuffer<float> result (channels, m);
    result.clear();

    const int j = juce::jmax (length, 1) - 1;
    // Maps the first output sample to the first source sample and the last to the last: 64000 kept
    // samples onto 22050 give a step of about 2.9026.
    const double step = (double) j / (double) (m - 1);
    for (int c = 0; c < channels; ++c)
    {
        const auto* src = copy.getReadPointer (juce::jmin (c, copy.getNumChannels() - 1));
        auto* out = result.getWritePointer (c);
        for (int k = 0; k < m; ++k)
        {
            const double p = k * step;
            // Rounding may carry the last position to either side of j, so both the index and its
            // right-hand neighbour are limited to the final valid sample.
            const int i = juce::jlimit (0, j, (int) std::floor (p));
            const float a = src[i];
            out[k] = a + (src[juce::jmin (i + 1, j)] - a) * (float) (p - i);
        }
    }

    // Swell: x^2 e^(-3.6x) rises to its peak a little past the middle, then falls into the vocal.
    for (int c = 0; c < channels; ++c)
    {
        auto* out = result.getWritePointer (c);
        for (int k = 0; k < m; ++k)
        {
            // x runs from 0 to 1 over the impulse whatever its length. The peak lies at 2 / 3.6,
            // about 0.556, and the last sample still has about 65 % of the peak's weight.
            const double x = (double) k / (double) (m - 1);
            out[k] *= (float) (x * x * std::exp (-3.6 * x));
        }
    }

    double energy = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < m; ++k)
            energy += (double) result.getSample (c, k) * result.getSample (c, k);
    // Scales the sum of squares over all channels to 0.55 squared, about 0.3025, so the wet level
    // does not grow with the rise time. A practically silent impulse is left alone, which avoids a
    // division by zero.
    if (energy >= 1.0e-12)
        result.applyGain ((float) (0.55 / std::sqrt (energy)));

    return result;
}

//==============================================================================
GhostConvEngine::ShapeSettings GhostConvEngine::snapshotSettings() const noexcept
{
    ShapeSettings s;
    s.riseMs = rise.load();
    s.space = space.load();
    s.tone = tone.load();
    s.width = width.load();
    s.syncOn = syncOn.load();
    s.hostBpm = hostBpm.load();
    s.division = division.load();
    s.character = character.load();
    return s;
}

juce::AudioBuffer<float> GhostConvEngine::buildImpulse (const ShapeSettings& s, float& riseMs) const
{
    riseMs = riseTimeMs (s.syncOn, s.riseMs, s.hostBpm, s.division);
    // The rise time becomes the impulse length: 500 ms at 48 kHz give 24000 samples.
    const int n = juce::jmax (1, nearest (riseMs * sampleRate / 1000.0));
    auto impulse = shapeImpulse (sourceImpulse, s, n);
    ++rebuildCount;
    return impulse;
}

void GhostConvEngine::publishTempo (const ShapeSettings& s, float riseMs) noexcept
{
    riseMsPublished.store (riseMs);
    const bool usable = usableTempo (s.hostBpm);
    tempoBpmPublished.store (usable ? s.hostBpm : 120.0f);
    tempoFallbackPublished.store (! usable);
}

void GhostConvEngine::updatePredelay() noexcept
{
    const int limit = lineLength < 2 ? 0 : lineLength - 1;
    // At least one sample of delay even at 0 ms, and never more than the line can look back. 20 ms
    // at 48 kHz are 960 samples.
    predelaySamples = juce::jmin (limit, juce::jmax (nearest (predelay.load() * sampleRate / 1000.0), 1));
}

float GhostConvEngine::outputGainTarget() const noexcept
{
    const float db = outputDb.load();
    return juce::Decibels::decibelsToGain (db, -60.0f);
}

void GhostConvEngine::setRampTargets (bool jump) noexcept
{
    // Bypass only takes the wet share to zero; the dry signal still passes through the output
    // gain.
    const float m = wetBypassed.load() ? 0.0f : mix.load();
    if (jump)
    {
        mixRamp.setCurrentAndTargetValue (m);
        widthRamp.setCurrentAndTargetValue (width.load());
        outputRamp.setCurrentAndTargetValue (outputGainTarget());
        return;
    }
    mixRamp.setTargetValue (m);
    widthRamp.setTargetValue (width.load());
    outputRamp.setTargetValue (outputGainTarget());
}

//==============================================================================
void GhostConvEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    // The old thread must be gone before anything below changes: its builds read the sample rate,
    // block size and source impulse without a lock.
    shaper.reset();
    previous.reset();
    current.reset();

    sampleRate = newSpec.sampleRate > 0.0 ? newSpec.sampleRate : 44100.0;
    blockSize = newSpec.maximumBlockSize >= 2 ? (int) newSpec.maximumBlockSize : 1;
    sourceImpulse = loadReversedImpulse();

    // Room for the longest predelay the setter allows, 200 ms, plus a block and a small margin.
    lineLength = blockSize + juce::jmax (nearest (0.2 * sampleRate), 1) + 8;
    for (auto& line : predelayLines)
        line.assign ((size_t) lineLength, 0.0f);
    writeIndex = 0;
    predelaySamples = 0;

    // Sized once for the largest block: process works in chunks of at most this many samples.
    for (auto* work : { &workBuffer, &fadeBuffer })
    {
        work->setSize (2, blockSize);
        work->clear();
    }
    fadeLength = juce::jmax (1, nearest (0.05 * sampleRate));
    fadeRemaining = 0;

    for (auto* ramp : { &mixRamp, &widthRamp, &outputRamp })
        ramp->reset ((int) std::floor (0.02 * sampleRate));
    mixRamp.setCurrentAndTargetValue (mix.load());
    widthRamp.setCurrentAndTargetValue (width.load());
    outputRamp.setCurrentAndTargetValue (outputGainTarget());

    // Cleared before the snapshot, so a setting changed after it marks the impulse dirty again and
    // is picked up by the next refresh.
    dirty.store (false);
    const auto settings = snapshotSettings();
    float riseMs = 0.0f;
    // The first impulse is built right here, so a convolution is in place before the shaping
    // thread starts and no fade is needed.
    current = makeConvolution (buildImpulse (settings, riseMs));
    updatePredelay();
    publishTempo (settings, riseMs);

    shaper = std::make_unique<ShapingThread> (*this);
    shaper->startThread();
}

void GhostConvEngine::reset()
{
    // Clears the signal history but keeps the impulses. Ending the fade also lets the next
    // refreshImpulse hand the previous convolution back.
    for (auto* c : { current.get(), previous.get() })
        if (c != nullptr)
            c->reset();
    fadeRemaining = 0;
    for (auto& line : predelayLines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    workBuffer.clear();
    fadeBuffer.clear();
    setRampTargets (true);
}

void GhostConvEngine::refreshImpulse() noexcept
{
    if (shaper == nullptr)
        return;

    // The convolution that played before the last hand-over goes back once its fade is over.
    if (previous != nullptr && fadeRemaining <= 0 && shaper->giveBack (previous.get()))
        (void) previous.release();

    // The old impulse keeps playing until the shaping thread delivers the new one; then the
    // two are crossfaded.
    if (previous == nullptr)
        if (auto* next = shaper->takeIncoming())
        {
            // Reached only with previous empty, so a convolution is not dropped in the middle of
            // its fade. While a fade runs, a newer result waits in the slot.
            previous = std::move (current);
            current.reset (next);
            // With no predecessor there is nothing to fade from, and the new impulse plays at full
            // level at once.
            fadeRemaining = previous != nullptr ? fadeLength : 0;
        }

    // The dirty mark is consumed here and lives on as the request. Without a loaded impulse a
    // build is requested even when nothing changed, but not while one is already under way.
    if (dirty.exchange (false) || (! impulseLoaded() && ! shaper->isBusy()))
        shaper->request();

    updatePredelay();
}

bool GhostConvEngine::isRebuildPending() const noexcept
{
    return dirty.load() || (shaper != nullptr && shaper->isBusy());
}

void GhostConvEngine::process (juce::AudioBuffer<float>& buffer)
{
    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (c < 1 || n < 1)
        return;

    setRampTargets (false);
    // The work buffers hold blockSize samples, so a longer host block is cut up: 1200 samples at a
    // block size of 512 run as 512, 512 and 176.
    for (int start = 0; start < n; start += blockSize)
        processChunk (buffer, start, juce::jmin (blockSize, n - start));
}

void GhostConvEngine::processChunk (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    // Only the first two channels are processed; further ones keep their input.
    const int k = juce::jmin (buffer.getNumChannels(), 2);
    const bool inputClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < k; ++ch)
    {
        if (inputClear)
            workBuffer.clear (ch, 0, n);
        else
            workBuffer.copyFrom (ch, 0, buffer, ch, start, n);
    }

    if (impulseLoaded())
    {
        const bool fading = fadeRemaining > 0 && previous != nullptr;
        // Copied before the current convolution overwrites the work buffer in place, so both
        // convolutions receive the same input.
        if (fading)
            for (int ch = 0; ch < k; ++ch)
                fadeBuffer.copyFrom (ch, 0, workBuffer, ch, 0, n);

        current->process (workBuffer.getWritePointer (0), k == 2 ? workBuffer.getWritePointer (1) : nullptr, n);

        if (fading)
        {
            previous->process (fadeBuffer.getWritePointer (0), k == 2 ? fadeBuffer.getWritePointer (1) : nullptr, n);
            const int start = fadeRemaining;
            for (int ch = 0; ch < k; ++ch)
            {
                auto* mixed = workBuffer.getWritePointer (ch);
                const auto* before = fadeBuffer.getReadPointer (ch);
                for (int i = 0; i < n; ++i)
                {
                    // The old share falls linearly across chunks. At 48 kHz the fade is 2400
                    // samples long: the first has a share of 1, and after a chunk of 512 the next
                    // starts at 1888 / 2400, about 0.79. The limit at 0 covers a fade that ends
                    // inside the chunk.
                    const float oldShare = (float) juce::jmax (0, start - i) / (float) fadeLength;
                    mixed[i] = mixed[i] * (1.0f - oldShare) + before[i] * oldShare;
                }
            }
            fadeRemaining = juce::jmax (0, start - n);
        }
    }
    else
    {
        // The wet input turns silent, but the loop below still runs, so what is already in the
        // predelay lines plays out.
        for (int ch = 0; ch < k; ++ch)
            workBuffer.clear (ch, 0, n);
    }

    const int d = juce::jlimit (0, lineLength - 1, predelaySamples);
    const auto* work0 = workBuffer.getReadPointer (0);
    const auto* work1 = workBuffer.getReadPointer (k == 2 ? 1 : 0);
    auto* out0 = buffer.getWritePointer (0, start);
    auto* out1 = k == 2 ? buffer.getWritePointer (1, start) : nullptr;
    auto* line0 = predelayLines[0].data();
    auto* line1 = predelayLines[1].data();

    float blockPeak = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const float h = mixRamp.getNextValue();
        const float wd = widthRamp.getNextValue();
        const float g = outputRamp.getNextValue();

        // Limits the wet signal to -1..1 before it enters the predelay line. In mono both sides
        // are equal, so the side part vanishes and width has no effect.
        const float wl = zarvik::dsp::fastTanh (work0[j]);
        const float wr = k == 2 ? zarvik::dsp::fastTanh (work1[j]) : wl;
        const float mid = 0.5f * (wl + wr);
        const float side = wd * 0.5f * (wl - wr);
        line0[writeIndex] = mid + side;
        if (k == 2)
            line1[writeIndex] = mid - side;

        // Adding lineLength keeps the left operand from going negative: with a line of 100, a
        // write position of 3 and a delay of 10, the read position is 93.
        const int r = (writeIndex + lineLength - d) % lineLength;
        // The dry sample is read from the same place the result goes to, so both have to be
        // combined in this one statement.
        out0[j] = (line0[r] * h + out0[j] * (1.0f - h)) * g;
        blockPeak = juce::jmax (blockPeak, std::abs (out0[j]));
        if (out1 != nullptr)
        {
            out1[j] = (line1[r] * h + out1[j] * (1.0f - h)) * g;
            blockPeak = juce::jmax (blockPeak, std::abs (out1[j]));
        }
        writeIndex = (writeIndex + 1) % lineLength;
    }

    // Only ever raised here, so a peak survives later, quieter chunks.
    if (blockPeak > envelope.load())
        envelope.store (blockPeak);
}

} // namespace plimghost
