/*
 * Turns the editor's live state into the snapshots and events the web page draws from. pushState
 * gathers parameters, preset details, assistant state and readings into one object; buildMeters
 * and buildUnitMeters fill its meters, and the free helpers convert levels, spectra and delay
 * times. The snapshot is also written as JSON text and compared with the previous text, so an
 * unchanged delta push is dropped. The editor remembers the parameter values and heavy values it
 * has sent to keep deltas small, and a full push repeats both. The payload functions build the
 * smaller one-off events.
 */
#include "ui/PlimFxEditor.h"

#include "ai/RackChainHost.h"
#include "dsp/CompressorModule.h"
#include "dsp/DemonModule.h"
#include "dsp/GhostConvEngine.h"
#include "dsp/LimiterModule.h"
#include "dsp/StereoWidthModule.h"
#include "dsp/hwcore/CurveModule.h"
#include "dsp/hwcore/HwUnits.h"
#include "dsp/hwcore/SuiteNoiseModule.h"
#include "host/PluginCatalog.h"
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "speech/CredentialStore.h"
#include "ui/PrefsStore.h"
#include "ui/SpeechText.h"
#include "ui/UiContext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace zarvik::ui
{
namespace editorstate
{
// Must stay a power of two, because ring positions are wrapped with `& (fftSize - 1)`, and the FFT
// objects passed in must be of this size. The band limits 1023 and 1024 and the divisor 512
// further down also follow from it.
constexpr int fftSize = 2048;

/** The snapshot as JSON text on one line. Written by hand rather than with juce::JSON because the
    page must always be able to parse it: every value that is not a finite number, text, bool,
    array or object (NaN, infinity, undefined, functions, binary data) becomes null. Numbers carry
    at most 15 decimal places. */
void appendJsonString (std::string& out, const juce::String& text)
{
    out += '"';
    // The walk is over UTF-8 bytes. Bytes from 0x80 up are copied unchanged, so a character of
    // several bytes stays whole.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Without the unsigned cast, a byte such as 0xC3 could be negative where char is signed,
        // pass the `c < 0x20` test and be escaped as if it were a control character.
        const auto c = (unsigned char) *p;
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                {
                    static const char* digits = "0123456789abcdef";
                    out += "\\u00";
                    out += digits[c >> 4];
                    out += digits[c & 15];
                }
                else
                {
                    out += (char) c;
                }
        }
    }
    out += '"';
}

void appendJsonNumber (std::string& out, double value)
{
    // JSON has no way to write NaN or infinity, and one such token would make the page's parser
    // reject the whole snapshot.
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }
    // The longest finite double in fixed form needs a sign, 309 digits, the point and 15 decimals,
    // 326 characters in total, so the conversion always fits.
    char buffer[400];
    auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 15);
    auto* end = result.ptr;
    if (std::find (buffer, end, '.') != end)
    {
        // 0.250000000000000 becomes 0.25, and 3.000000000000000 becomes 3 once the bare point is
        // dropped too. The test for a point keeps this from eating the zeros of a whole number
        // such as 100.
        while (end > buffer && end[-1] == '0')
            --end;
        if (end > buffer && end[-1] == '.')
            --end;
    }
    // Negative zero and tiny negatives such as -1e-20 end up as "-0" after trimming. Writing them
    // as 0 keeps a meaningless sign from making two snapshots differ.
    if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0')
        out += '0';
    else
        out.append (buffer, (size_t) (end - buffer));
}

void appendJson (std::string& out, const juce::var& value)
{
    if (value.isString())
        appendJsonString (out, value.toString());
    else if (value.isBool())
        out += (bool) value ? "true" : "false";
    else if (value.isInt() || value.isInt64())
        out += std::to_string ((juce::int64) value);
    else if (value.isDouble())
        appendJsonNumber (out, (double) value);
    else if (auto* array = value.getArray())
    {
        out += '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += ',';
            // Nested values go through the same function, so a value that contains itself would
            // never finish.
            appendJson (out, array->getReference (i));
        }
        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        out += '{';
        // Properties are written in the order they are stored. pushState sets its keys in a fixed
        // sequence, so an equal state gives an equal text, which its comparison with the last push
        // needs.
        const auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out += ',';
            appendJsonString (out, properties.getName (i).toString());
            out += ':';
            appendJson (out, properties.getValueAt (i));
        }
        out += '}';
    }
    else
    {
        out += "null";
    }
}

/** A chain meter's linear peak in dB, -90 for silence, nothing below -90. */
double meterDb (float linear)
{
    // Written as a negated comparison so that NaN takes this branch along with zero and negative
    // peaks.
    if (! (linear > 0.0f))
        return -90.0;
    // A peak of 1.0 gives 0 dB and 0.5 gives about -6.02. An infinite peak stays infinite here and
    // reaches the page as null.
    return std::max (20.0 * std::log10 ((double) linear), -90.0);
}

/** A reading of a unit, sent as it is (the writer turns a non-finite one into null). */
juce::var reading (float value)
{
    return juce::var ((double) value);
}

double roundTo (double value, double scale)
{
    // The scale sets the decimals kept: -12.34 with a scale of 10 becomes -12.3.
    return std::round (value * scale) / scale;
}

/** A spectrum value turned into dB between `floorDb` and `ceilingDb`, one decimal. */
double spectrumDb (double magnitude, double ceilingDb)
{
    // NaN and zero keep this starting value, while infinity is given the ceiling. A magnitude of
    // 2.0 is about 6.02 dB, so it reads 6.0 with a ceiling of 6 and 0.0 with a ceiling of 0.
    double db = -90.0;
    if (magnitude > 0.0 && std::isfinite (magnitude))
        db = std::max (20.0 * std::log10 (magnitude), -90.0);
    else if (std::isinf (magnitude))
        db = ceilingDb;
    return roundTo (std::clamp (db, -90.0, ceilingDb), 10.0);
}

/** Hann-windows `samples` (oldest first; a sample that is not finite counts as silence) into
    `buffer` and leaves its magnitude spectrum there. */
const std::vector<double>& hannWindow()
{
    static const std::vector<double> window = []
    {
        std::vector<double> w ((size_t) fftSize);
        // Dividing by fftSize - 1 makes the window symmetric: it is zero at both the first and the
        // last sample. It is computed once and shared by the single and the paired transform.
        for (int n = 0; n < fftSize; ++n)
            w[(size_t) n] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * n / (fftSize - 1));
        return w;
    }();
    return window;
}

void magnitudeSpectrum (juce::dsp::FFT& fft, std::vector<float>& buffer, const float* samples, int head)
{
    const auto& window = hannWindow();

    // JUCE's frequency-only transform works in place and needs twice fftSize floats. assign also
    // clears the upper half left over from the previous call.
    buffer.assign ((size_t) (fftSize * 2), 0.0f);
    for (int n = 0; n < fftSize; ++n)
    {
        // head is the oldest sample and the mask wraps at the end of the ring: with head 2000, n =
        // 47 reads index 2047 and n = 48 reads index 0.
        const float x = samples[(head + n) & (fftSize - 1)];
        buffer[(size_t) n] = std::isfinite (x) ? (float) (x * window[(size_t) n]) : 0.0f;
    }
    fft.performFrequencyOnlyForwardTransform (buffer.data());
}

/** The magnitude spectra of two real blocks (oldest sample at each head) from one complex
    transform: the first block is the real part, the second the imaginary part, and the two
    spectra are separated by their conjugate symmetry. Half the work of two transforms. */
void magnitudeSpectraPair (juce::dsp::FFT& fft, std::vector<juce::dsp::Complex<float>>& scratch, const float* a, int headA,
                           const float* b, int headB, std::vector<float>& magnitudesA, std::vector<float>& magnitudesB)
{
    const auto& window = hannWindow();
    // One allocation holds the input in its first half and the output in its second. Both pointers
    // are taken after the resize, which may move the storage.
    scratch.resize ((size_t) (fftSize * 2));
    auto* in = scratch.data();
    auto* out = scratch.data() + fftSize;
    for (int n = 0; n < fftSize; ++n)
    {
        const float x = a[(headA + n) & (fftSize - 1)];
        const float y = b[(headB + n) & (fftSize - 1)];
        const auto w = window[(size_t) n];
        // A single NaN would spread into every bin, and here into the spectra of both blocks, so
        // samples that are not finite are replaced by silence before the transform.
        in[n] = { std::isfinite (x) ? (float) (x * w) : 0.0f, std::isfinite (y) ? (float) (y * w) : 0.0f };
    }
    fft.perform (in, out, false);
    magnitudesA.resize ((size_t) fftSize);
    magnitudesB.resize ((size_t) fftSize);
    for (int k = 0; k < fftSize; ++k)
    {
        const auto z = out[k];
        // Bin k pairs with bin fftSize - k: 1 with 2047, 2 with 2046. The mask turns 2048 into 0,
        // so bin 0 pairs with itself instead of reading past the end.
        const auto mirror = std::conj (out[(fftSize - k) & (fftSize - 1)]);
        // With the input a + ib the output is A + iB, and for real blocks the conjugated mirror
        // bin is A - iB. Half the sum is therefore A, and half the difference is iB, whose
        // magnitude equals that of B.
        const auto sum = (z + mirror) * 0.5f;
        const auto difference = (z - mirror) * 0.5f;
        magnitudesA[(size_t) k] = std::sqrt (sum.real() * sum.real() + sum.imag() * sum.imag());
        magnitudesB[(size_t) k] = std::sqrt (difference.real() * difference.real() + difference.imag() * difference.imag());
    }
}

/** The clip unit's 64 bands from a magnitude spectrum. */
juce::var clipBands (const float* magnitudes, double sampleRate)
{
    static const auto edges = []
    {
        std::array<double, 65> f {};
        // 65 edges bound 64 bands spaced evenly in pitch, from 30 Hz up to 30 * 666.6667 = 20000
        // Hz. Neighbouring edges differ by a factor of about 1.107.
        for (int k = 0; k <= 64; ++k)
            f[(size_t) k] = 30.0 * std::pow (666.6667, k / 64.0);
        return f;
    }();
    // The lower limit keeps a rate of zero, as before playback is set up, from causing a division
    // by zero. At 48000 Hz a bin is 23.4375 Hz wide.
    const double binHz = std::max (sampleRate, 1.0) / fftSize;

    juce::Array<juce::var> bands;
    bands.ensureStorageAllocated (64);
    for (int e = 0; e < 64; ++e)
    {
        auto lo = (long long) std::floor (edges[(size_t) e] / binHz);
        // Bin 0 is the constant offset and is kept out of the lowest bands. At 48000 Hz the first
        // band runs from 30 / 23.4375 = 1.28 to 33.2 / 23.4375 = 1.42, so it covers bins 1 and 2.
        if (lo < 2)
            lo = 1;
        const auto uncappedLo = lo;
        // 1023 is the last bin below half the sample rate. At low rates the upper bands lie beyond
        // it and read that same bin, so the page still gets 64 values.
        lo = std::min (lo, 1023LL);
        auto hi = (long long) std::ceil (std::min (edges[(size_t) e + 1] / binHz, 1.0e9));
        if (hi < lo)
            hi = uncappedLo;
        hi = std::min (hi, 1023LL);

        double sum = 0.0;
        for (auto b = lo; b <= hi; ++b)
            sum += (double) magnitudes[b] * magnitudes[b];
        // The mean square over the bins used keeps a wide band from reading higher merely because
        // it has more bins. A full-scale sine centred on a bin peaks near 2048 / 2 * 0.5 = 512
        // under the Hann window, so dividing by 512 puts it at about 0 dB.
        bands.add (spectrumDb (std::sqrt (sum / (double) (hi - lo + 1)) / 512.0, 6.0));
    }
    return bands;
}

/** The curve unit's 160 points from a magnitude spectrum. */
juce::var curvePoints (const float* magnitudes, double sampleRate)
{
    static const auto frequencies = []
    {
        std::array<double, 160> f {};
        // 160 points spaced evenly in pitch from 10 Hz to 30000 Hz.
        for (int k = 0; k < 160; ++k)
            f[(size_t) k] = 10.0 * std::pow (3000.0, k / 159.0);
        return f;
    }();
    const double rate = std::max (sampleRate, 1.0);
    const double binHz = rate / fftSize;
    const double nyquist = rate / 2.0;
    // The square root of the ratio between neighbouring points, 3000^(1/159), or about 1.0516.
    // Each point thus covers the range up to the midpoint towards its neighbours, and this number
    // must change with the frequency table.
    constexpr double halfStep = 1.0254968;
    auto bin = [magnitudes] (long long index) { return (double) magnitudes[std::clamp (index, 0LL, (long long) fftSize - 1)]; };

    juce::Array<juce::var> points;
    points.ensureStorageAllocated (160);
    for (int n = 0; n < 160; ++n)
    {
        const double f = frequencies[(size_t) n];
        // Points above half the sample rate have no data but still take a place, so the list keeps
        // its 160 entries. At 48000 Hz this applies to the last five, which lie above 24000 Hz.
        if (f > nyquist)
        {
            points.add (-90.0);
            continue;
        }
        const double bLo = f / halfStep / binHz;
        const double bHi = f * halfStep / binHz;
        double magnitude = 0.0;
        // Low points cover less than two bins, where averaging would show steps, so the value is
        // interpolated between the two nearest bins. At 48000 Hz this applies up to about 931 Hz;
        // 100 Hz falls at 4.27, giving bin 4 plus 0.27 of the way to bin 5.
        if (bHi - bLo < 2.0)
        {
            // The lower limit keeps bin 0 out: at 48000 Hz the 10 Hz point falls at 0.43 and is
            // read from bin 1.
            const double m = std::clamp (f / binHz, 1.0, 1023.0);
            const auto below = (long long) std::floor (m);
            magnitude = bin (below) + (bin (below + 1) - bin (below)) * (m - (double) below);
        }
        else
        {
            auto lo = (long long) std::floor (bLo);
            auto hi = (long long) std::ceil (bHi);
            if (lo < 2)
                lo = 1;
            if (hi < 2)
                hi = 1;
            // Unlike clipBands, this lets the range include bin 1024, the one exactly at half the
            // sample rate.
            lo = std::min (lo, 1024LL);
            hi = std::max (std::min (hi, 1024LL), lo);
            double sum = 0.0;
            for (auto b = lo; b <= hi; ++b)
                sum += bin (b) * bin (b);
            magnitude = std::sqrt (sum / (double) (hi - lo + 1));
        }
        // The same division by 512 as in clipBands, but with the ceiling at 0 dB where the clip
        // unit allows 6.
        points.add (spectrumDb (magnitude / 512.0, 0.0));
    }
    return points;
}

/** The snapshot's fixed keys, made once: building an identifier from a text looks it up in a
    shared pool, and a push writes several hundred of them. */
namespace keyIds
{
// The quoted text is the property name sent to the page, so changing it renames that property in
// the snapshot. Some identifiers serve several units, such as inDb and vuDb.
const juce::Identifier bpm ("bpm");
const juce::Identifier ceilingDb ("ceilingDb");
const juce::Identifier cents ("cents");
const juce::Identifier chatHistory ("chatHistory");
const juce::Identifier correlation ("correlation");
const juce::Identifier dryDb ("dryDb");
const juce::Identifier duckDb ("duckDb");
const juce::Identifier dynamicDb ("dynamicDb");
const juce::Identifier effectOrder ("effectOrder");
const juce::Identifier envelope ("envelope");
const juce::Identifier gateDb ("gateDb");
const juce::Identifier greetingEnabled ("greetingEnabled");
const juce::Identifier hintsEnabled ("hintsEnabled");
const juce::Identifier ideasRequest ("ideasRequest");
const juce::Identifier inDb ("inDb");
const juce::Identifier inputDb ("inputDb");
const juce::Identifier inputHz ("inputHz");
const juce::Identifier latencyBuiltInMs ("latencyBuiltInMs");
const juce::Identifier latencyMs ("latencyMs");
const juce::Identifier latencyPlugins ("latencyPlugins");
const juce::Identifier listeningSounds ("listeningSounds");
const juce::Identifier localAI ("localAI");
const juce::Identifier lowerDb ("lowerDb");
const juce::Identifier meters ("meters");
const juce::Identifier micLevel ("micLevel");
const juce::Identifier ms ("ms");
const juce::Identifier name ("name");
const juce::Identifier noiseReductionDb ("noiseReductionDb");
const juce::Identifier outPeak ("outPeak");
const juce::Identifier outRms ("outRms");
const juce::Identifier outputDb ("outputDb");
const juce::Identifier params ("params");
const juce::Identifier peak ("peak");
const juce::Identifier pendingPresetReplace ("pendingPresetReplace");
const juce::Identifier pluginVersion ("pluginVersion");
const juce::Identifier prefsRev ("prefsRev");
const juce::Identifier presetChain ("presetChain");
const juce::Identifier presetId ("presetId");
const juce::Identifier presetName ("presetName");
const juce::Identifier presetReply ("presetReply");
const juce::Identifier processingMode ("processingMode");
const juce::Identifier reductionDb ("reductionDb");
const juce::Identifier replyLevel ("replyLevel");
const juce::Identifier replyVoice ("replyVoice");
const juce::Identifier returnDb ("returnDb");
const juce::Identifier riseMs ("riseMs");
const juce::Identifier savePresetStatus ("savePresetStatus");
const juce::Identifier scopePost ("scopePost");
const juce::Identifier scopePre ("scopePre");
const juce::Identifier selectedEffect ("selectedEffect");
const juce::Identifier sends ("sends");
const juce::Identifier showRobot ("showRobot");
const juce::Identifier specPost ("specPost");
const juce::Identifier specPre ("specPre");
const juce::Identifier spectrumPost ("spectrumPost");
const juce::Identifier spectrumPre ("spectrumPre");
const juce::Identifier status ("status");
const juce::Identifier targetMidi ("targetMidi");
const juce::Identifier tempoBpm ("tempoBpm");
const juce::Identifier tempoFallback ("tempoFallback");
const juce::Identifier timeMs ("timeMs");
const juce::Identifier tracking ("tracking");
const juce::Identifier transcript ("transcript");
const juce::Identifier truePeakDb ("truePeakDb");
const juce::Identifier uiMode ("uiMode");
const juce::Identifier upperDb ("upperDb");
const juce::Identifier userPresets ("userPresets");
const juce::Identifier voice ("voice");
const juce::Identifier voiceChange ("voiceChange");
const juce::Identifier voiceLevel ("voiceLevel");
const juce::Identifier voiceMuted ("voiceMuted");
const juce::Identifier voiceOnset ("voiceOnset");
const juce::Identifier voiceWave ("voiceWave");
const juce::Identifier voiceWaveHead ("voiceWaveHead");
const juce::Identifier voices ("voices");
const juce::Identifier vuDb ("vuDb");
} // namespace keyIds

/** The effect keys as identifiers, made once. */
const std::vector<juce::Identifier>& effectKeyIds()
{
    // Kept in the same order as effectKeys(), because buildMeters looks up both with one index.
    static const std::vector<juce::Identifier> ids = []
    {
        std::vector<juce::Identifier> all;
        for (const auto& key : effectKeys())
            all.emplace_back (key);
        return all;
    }();
    return ids;
}

/** The parameter ids as texts, made once. */
const std::vector<juce::String>& parameterIds()
{
    // Kept in the same order as paramSpecs(), since pushState uses a single index for the spec
    // count, the id and the cached value.
    static const std::vector<juce::String> ids = []
    {
        std::vector<juce::String> all;
        for (const auto& spec : paramSpecs())
            all.emplace_back (spec.id);
        return all;
    }();
    return ids;
}

/** The kind of an effect key: its first instance's key. */
const juce::String& kindOf (int effectIndex)
{
    const auto& keys = effectKeys();
    if (effectIndex < firstExtraInstanceIndex)
        return keys.getReference (effectIndex);
    // Extra instances follow the first ones in rounds, with one key per kind in each round. The
    // remainder finds the place within the round, so the extra at offset 0 and the one at offset
    // numMultiInstanceKinds are of the same kind.
    return keys.getReference (firstMultiInstanceIndex + (effectIndex - firstExtraInstanceIndex) % numMultiInstanceKinds);
}

/** The chain's meter slot of an effect. */
int meterSlot (int effectIndex)
{
    // Effect numbers and meter slots are two different numberings. Effects 1 and 2, the two
    // compressors, share one slot; from 7 on the slot is one higher than the effect, so 7 reads
    // slot 8.
    switch (effectIndex)
    {
        case 0: return ChainEngine::pitchSlot;
        case 1: case 2: return ChainEngine::compressorSlot;
        case 3: return ChainEngine::limiterSlot;
        case 4: return ChainEngine::harmoniserSlot;
        case 5: return ChainEngine::widthSlot;
        case 6: return ChainEngine::convolutionSlot;
        default: return effectIndex + 1;
    }
}

/** Spool delay time and tempo as the page shows them. */
std::pair<double, double> spoolTimeAndTempo (const dsp::hwcore::SpoolDelay& core)
{
    const int mode = core.sync;
    // Mode 2 takes the host's tempo; the other modes report the unit's own.
    const double tempo = mode == 2 ? core.hostTempo : (double) core.bpm;
    // Outside the two synced modes the time set on the unit is shown as it is, without the limits
    // applied below.
    if (mode != 1 && mode != 2)
        return { (double) core.time, tempo };
    const auto division = (size_t) std::clamp (core.division, 0, 17);
    // 60000 / tempo is the length of one beat: 500 ms at 120 bpm, so a division of half a beat
    // gives 250 ms. The division index is clamped first so it cannot read outside the table.
    const double ms = 60000.0 / tempo * dsp::hwcore::SpoolDelay::divisionBeats[division];
    // The result is kept between 1 and 3500 ms, so an endless time from a tempo of zero shows as
    // 3500. NaN is passed on and reaches the page as null.
    return { std::isnan (ms) ? ms : std::clamp (ms, 1.0, 3500.0), tempo };
}

template <typename Core>
const dsp::HwModule<Core>* hwUnit (const dsp::DspModule& module)
{
    // Gives null when the module is not this unit, which callers use as their test for the type.
    return dynamic_cast<const dsp::HwModule<Core>*> (&module);
}

juce::var zeros (int count)
{
    juce::Array<juce::var> values;
    values.insertMultiple (0, juce::var (0.0), count);
    return values;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** The same heavy value as before: the very same array or object, or an equal plain value. */
bool sameHeavyValue (const juce::var& a, const juce::var& b)
{
    // Contents are not compared, just whether both hold the same storage. A list edited in place
    // would look unchanged and a delta push would leave it out, so a change must come as a new
    // array or object.
    if (a.isArray() || b.isArray())
        return a.getArray() == b.getArray();
    if (a.isObject() || b.isObject())
        return a.getDynamicObject() == b.getDynamicObject();
    return a.equalsWithSameType (b);
}

juce::var orNull (const juce::var& value)
{
    // The snapshot object itself is handed to emit, so the writer's rule of turning undefined into
    // null does not reach that copy. Void is put in its place here.
    return value.isUndefined() ? juce::var() : value;
}
} // namespace editorstate

//==============================================================================
std::function<bool (const PlimFxEditor&)>& PlimFxEditor::showingCheck()
{
    // Returned by reference and shared by all editors, so assigning to it changes how each of them
    // decides whether it is on show. pushState tests for an empty function first, since calling
    // one would throw.
    static std::function<bool (const PlimFxEditor&)> check = [] (const PlimFxEditor& editor) { return editor.isShowing(); };
    return check;
}

void PlimFxEditor::pushState (bool full)
{
    using namespace editorstate;

    // This returns before any cache is touched, so changes made while the page is hidden stay
    // pending and go out with the next push that is shown.
    if (webView == nullptr || ! showingCheck() || ! showingCheck() (*this))
        return;

    const auto& specs = paramSpecs();
    // The cache is empty before the first push, which therefore becomes a full one even when a
    // delta was asked for.
    if (full || paramCache.size() != specs.size())
    {
        paramCache.resize (specs.size(), 0.0f);
        full = true;
    }

    auto* state = new juce::DynamicObject();
    // This var owns the object. The raw pointer above is used to fill it and stays valid for as
    // long as the var does.
    const juce::var snapshot (state);

    {
        auto* params = new juce::DynamicObject();
        const auto& ids = parameterIds();
        for (size_t i = 0; i < specs.size(); ++i)
        {
            const auto& id = ids[i];
            const auto value = (float) context->paramValue (id);
            // A NaN on either side never compares equal, so it is sent every time.
            if (full || ! (value == paramCache[i]))
                params->setProperty (id, (double) value);
            // Each pass refreshes the cache, so the next delta compares with the value last looked
            // at.
            paramCache[i] = value;
        }
        state->setProperty (keyIds::params, juce::var (params));
    }

    // Loaded once for the whole push; the lambda below treats a missing entry and a blank one
    // alike and returns the fallback for both.
    const auto credentials = speech::CredentialStore::load();
    auto credential = [&credentials] (const char* key, const char* fallback)
    {
        const auto text = credentials[key].toString();
        return text.isNotEmpty() ? text : juce::String (fallback);
    };

    juce::String intentPresetName;
    {
        auto& intent = processor.getIntent();
        // The lock is held just long enough to copy the name, not for the rest of the push.
        const juce::ScopedLock sl (intent.getLock());
        intentPresetName = intent.presetName;
    }

    // A label from a chain built on request comes first, then the id the editor set, then the
    // context's. The "built:" prefix lets the page tell such a label from a preset id.
    state->setProperty (keyIds::presetId, builtPresetLabel.isNotEmpty() ? "built:" + builtPresetLabel
                                    : presetId.isNotEmpty()        ? presetId
                                                                   : context->currentPresetId());
    state->setProperty (keyIds::pendingPresetReplace, processor.pendingPresetReplace);
    state->setProperty (keyIds::presetName, builtPresetLabel.isNotEmpty() ? builtPresetLabel : intentPresetName);

    // The user presets (with their covers) and the preset chain are large and rarely change, so a
    // delta push carries them only when they did; the page keeps the values it has.
    const bool sendHeavy = full || ! heavySent || ! sameHeavyValue (userPresets, sentUserPresets)
                           || ! sameHeavyValue (presetChain, sentPresetChain);
    if (sendHeavy)
        state->setProperty (keyIds::userPresets, orNull (userPresets));
    state->setProperty (keyIds::savePresetStatus, saveStatus);
    state->setProperty (keyIds::pluginVersion, "4.0.0");
    state->setProperty (keyIds::voiceChange, voiceChange.isObject() ? voiceChange : juce::var());
    state->setProperty (keyIds::replyVoice, credential ("tts_voice_id", "pIhFCAjDggVZKc4SE2PO"));
    state->setProperty (keyIds::hintsEnabled, credential ("startup_hints", "1") != "0");
    state->setProperty (keyIds::processingMode, processor.isLiveMode() ? "live" : "mixing");
    state->setProperty (keyIds::prefsRev, PrefsStore::revision());
    state->setProperty (keyIds::selectedEffect, selectedEffect);
    if (sendHeavy)
        state->setProperty (keyIds::presetChain, orNull (presetChain));
    if (sendHeavy)
    {
        // Keeping these copies does more than record what was sent. They hold on to the old
        // storage, so a new list cannot turn up at the same address and pass for the old one in
        // sameHeavyValue.
        sentUserPresets = userPresets;
        sentPresetChain = presetChain;
        heavySent = true;
    }

    {
        juce::Array<juce::var> order;
        for (const auto& key : processor.getEffectOrder())
            order.add (key);
        state->setProperty (keyIds::effectOrder, order);
    }
    state->setProperty (keyIds::ideasRequest, ideasCount);

    auto& rack = processor.getHostedRack();
    // Slot latencies are refreshed before the totals and the report below are read, so the figures
    // in one snapshot belong together.
    rack.refreshSlotLatencies();
    const double rate = std::max (processor.getSampleRate(), 1.0);
    // Samples become milliseconds: 480 samples at 48000 Hz are 10 ms. The rate has a lower limit
    // of 1 so a rate of zero does not divide.
    state->setProperty (keyIds::latencyMs, processor.getLatencySamples() * 1000.0 / rate);
    state->setProperty (keyIds::latencyBuiltInMs, processor.getChain().latencySamples() * 1000.0 / rate);
    {
        juce::Array<juce::var> plugins;
        const auto report = rack.latencyReport();
        if (auto* entries = report.getArray())
            for (const auto& entry : *entries)
            {
                auto* plugin = new juce::DynamicObject();
                plugin->setProperty (keyIds::name, entry["name"].toString());
                plugin->setProperty (keyIds::ms, (double) entry["samples"] * 1000.0 / rate);
                plugins.add (juce::var (plugin));
            }
        state->setProperty (keyIds::latencyPlugins, plugins);
    }
    state->setProperty (keyIds::greetingEnabled, credential ("voice_greeting", "1") != "0");

    // The assistant's state word and text.
    auto& speech = processor.getSpeechEngine();
    // Read once, so the word, the text and the microphone hints below agree even if the controller
    // moves on meanwhile.
    const int phase = mainController->phase;
    // The first match wins: listening, then processing, then speaking. A busy context hides speech
    // that is still playing.
    juce::String word = "idle";
    if (phase == 2)
        word = "listening";
    else if (phase == 3 || phase == 4 || context->isBusy())
        word = "processing";
    else if (speech.gates.speakingActive.load())
        word = "speaking";

    juce::String text;
    if (word == "listening")
        text = juce::String::fromUTF8 ("Listening \xe2\x80\x94 click to finish");
    else if (word == "processing")
        text = "Applying your request...";
    else
        text = statusText.isNotEmpty() ? statusText : context->lastReply();

    // The microphone hints replace the last reply, but they give way to an explicit status and to
    // speech in progress.
    if (word != "speaking" && statusText.isEmpty())
    {
        if (phase == 9)
            text = "No active microphone input. Choose your connected input and enable its channel in Options > Audio settings.";
        else if (phase == 8)
            text = juce::SystemStats::getOperatingSystemName().contains ("Windows")
                       ? "Allow KIV Zuri microphone access in Windows Privacy settings."
                       : "Allow KIV Zuri microphone access in macOS System Settings.";
    }

    {
        const auto reply = presetReply.isNotEmpty() ? presetReply : statusText;
        // While the hold time runs, the reply is written back into statusText on each push. The
        // text for this push was chosen above, so a changed status shows from the next push on.
        if (statusExpiryMs > nowMs() && reply.isNotEmpty())
        {
            statusText = reply;
            state->setProperty (keyIds::presetReply, reply);
        }
        else
        {
            state->setProperty (keyIds::presetReply, juce::var());
        }
    }

    state->setProperty (keyIds::uiMode, credential ("ui_mode", "normal"));
    state->setProperty (keyIds::showRobot, firstRun);
    state->setProperty (keyIds::listeningSounds, credential ("listening_sounds", "1") != "0");
    {
        const auto& model = processor.getLocalModel();
        state->setProperty (keyIds::localAI, model != nullptr ? orNull (model->statusJson()) : juce::var());
    }
    // Unlike the heavy values, the history depends on its own flag alone, and the key is left out
    // when nothing is new. Anything that is not an array goes out as an empty list.
    if (chatHistoryDirty)
    {
        state->setProperty (keyIds::chatHistory, chatHistory.isArray() ? chatHistory : juce::var (juce::Array<juce::var>()));
        chatHistoryDirty = false;
    }
    state->setProperty (keyIds::voiceMuted, credential ("voice_muted", "0") == "1");

    {
        juce::String shownTranscript = transcript;
        if (shownTranscript.isEmpty())
        {
            const auto heard = correctTranscript (speech.lastTranscript());
            // The level range heard is passed along with the text, so the check can weigh both
            // before a transcript is shown. It is never below zero, even if no range has been
            // measured yet.
            const auto level = std::max (0.0f, mainController->levelMax - mainController->levelMin);
            if (isMeaningfulTranscript (heard.toStdString(), level))
                shownTranscript = heard;
        }
        state->setProperty (keyIds::transcript, shownTranscript);
    }
    state->setProperty (keyIds::voice, word);
    if (word == "listening")
    {
        // The head is read once and the loop counts from it, so the 256 values are the ones just
        // before it, oldest first, and match the head sent along with them.
        const int head = speech.waveformHead();
        juce::Array<juce::var> wave;
        wave.ensureStorageAllocated (256);
        for (int i = 0; i < 256; ++i)
            wave.add (roundTo ((double) speech.waveformAt (head - 256 + i), 10000.0));
        state->setProperty (keyIds::voiceWave, wave);
        // The mask keeps the low 30 bits, so the number sent is never negative and starts again at
        // 0 after 0x3FFFFFFF.
        state->setProperty (keyIds::voiceWaveHead, head & 0x3FFFFFFF);
    }
    state->setProperty (keyIds::status, text);

    state->setProperty (keyIds::peak, reading (processor.getOutputPeak()));
    state->setProperty (keyIds::replyLevel, reading (speech.getReplyLevel()));
    const auto meter = processor.getInputMeter().snapshot();
    state->setProperty (keyIds::voiceLevel, reading (meter.full));
    state->setProperty (keyIds::voiceOnset, reading (meter.onset));
    state->setProperty (keyIds::micLevel, reading (processor.getInputLevel()));
    state->setProperty (keyIds::inputHz, reading (context->tunerInputHz()));
    state->setProperty (keyIds::targetMidi, context->tunerTargetMidi());
    state->setProperty (keyIds::cents, reading (context->tunerCents()));
    state->setProperty (keyIds::tracking, context->tunerTracking());
    state->setProperty (keyIds::meters, buildMeters());

    // The reserve uses the last text's size as a guess plus some room, which saves repeated growth
    // on each push.
    std::string json;
    json.reserve (lastStateJson.size() + 1024);
    appendJson (json, snapshot);
    // A full push goes out even when its text is the same, since the page may have just loaded.
    // Comparing text also copes with NaN readings: they become null and match, whereas as numbers
    // they would never be equal.
    if (full || json != lastStateJson)
        emit ("plimFxState", snapshot);
    lastStateJson = std::move (json);
}

juce::var PlimFxEditor::buildMeters()
{
    using namespace editorstate;

    auto* meters = new juce::DynamicObject();
    const juce::var result (meters);

    const auto removed = processor.getRemovedModules();
    const double rate = processor.getSampleRate();
    const auto& keys = effectKeys();
    for (int i = 0; i < keys.size(); ++i)
    {
        const auto& key = keys.getReference (i);
        // The first effect, pitch in meterSlot, is reported only while it is selected.
        if (i == 0 && selectedEffect != key)
            continue;
        // Removed extra instances are left out entirely, while the first instance of a kind is
        // still reported after removal.
        if (i >= firstExtraInstanceIndex && removed.contains (key))
            continue;
        meters->setProperty (effectKeyIds()[(size_t) i], buildUnitMeters (i, key, rate));
    }

    auto& chain = processor.getChain();
    juce::Array<juce::var> sends;
    for (int bus = 0; bus < ChainEngine::numBuses; ++bus)
    {
        auto* send = new juce::DynamicObject();
        // The bus values are already in dB, so they skip meterDb. Relaxed loads are enough here:
        // each is a separate reading for display and nothing depends on their order.
        send->setProperty (keyIds::returnDb, reading (chain.busMeterDb[(size_t) bus].load (std::memory_order_relaxed)));
        send->setProperty (keyIds::duckDb, reading (chain.busReductionDb[(size_t) bus].load (std::memory_order_relaxed)));
        sends.add (juce::var (send));
    }
    meters->setProperty (keyIds::sends, sends);

    float noiseReduction = 0.0f;
    // Another kind of module in this place, or a bypassed one, leaves the reduction at 0 so the
    // page does not show a stale value.
    if (auto* noise = dynamic_cast<const dsp::SuiteNoiseModule*> (&chain.noiseSuppressor()))
        if (! noise->bypassed)
            noiseReduction = noise->reductionDb.load (std::memory_order_relaxed);
    meters->setProperty (keyIds::noiseReductionDb, reading (noiseReduction));
    return result;
}

juce::var PlimFxEditor::buildUnitMeters (int effectIndex, const juce::String& key, double sampleRate)
{
    using namespace editorstate;
    namespace hw = dsp::hwcore;

    auto& chain = processor.getChain();
    // The chain's peaks are stored by slot and the modules by effect number, so the two must not
    // be swapped below.
    const int slot = meterSlot (effectIndex);
    const auto inputDb = meterDb (chain.peakIn[(size_t) slot].load (std::memory_order_relaxed));

    auto* unit = new juce::DynamicObject();
    const juce::var result (unit);
    unit->setProperty (keyIds::inputDb, inputDb);
    unit->setProperty (keyIds::outputDb, meterDb (chain.peakOut[(size_t) slot].load (std::memory_order_relaxed)));

    const auto& kind = kindOf (effectIndex);
    // For these kinds inDb repeats the chain's input peak and vuDb comes from the chain's RMS
    // level. Other kinds take them from their own meters further down.
    if (kind == "demon" || kind == "width" || kind == "ghost")
    {
        unit->setProperty (keyIds::vuDb, meterDb (chain.rmsOut[(size_t) slot].load (std::memory_order_relaxed)));
        unit->setProperty (keyIds::inDb, inputDb);
    }

    // The second compressor is fetched by its own accessor; the other effects are found by number.
    const auto& module = effectIndex == ChainEngine::comp2Effect ? chain.secondCompressor() : chain.effectModule (effectIndex);
    const bool bypassed = module.bypassed;
    // A bypassed unit reports no reduction, whatever its meter last held.
    auto gainReduction = [bypassed] (float db) { return bypassed ? juce::var (0.0) : reading (db); };

    if (kind == "comp" || kind == "comp2")
    {
        const auto* comp = dynamic_cast<const dsp::CompressorModule*> (&module);
        unit->setProperty (keyIds::reductionDb, comp != nullptr ? gainReduction (comp->gainReductionDb) : juce::var (0.0));
        unit->setProperty (keyIds::vuDb, comp != nullptr ? reading (comp->outputLevelDb) : juce::var (-90.0));
    }
    else if (kind == "limiter")
    {
        const auto* limiter = dynamic_cast<const dsp::LimiterModule*> (&module);
        // The limiter is judged by its bypass parameter rather than by the module's flag, so the
        // gainReduction helper is not used here. A missing parameter counts as not bypassed.
        const auto* switchedOff = processor.getState().getRawParameterValue ("fx_limiter_bypass");
        const bool off = switchedOff != nullptr && switchedOff->load() >= 0.5f;
        unit->setProperty (keyIds::reductionDb, limiter != nullptr && ! off ? reading (limiter->reductionDb) : juce::var (0.0));
        unit->setProperty (keyIds::truePeakDb, limiter != nullptr ? reading (limiter->truePeakDb) : juce::var (-90.0));
    }
    else if (kind == "demon")
    {
        const auto* demon = dynamic_cast<const dsp::DemonModule*> (&module);
        unit->setProperty (keyIds::dryDb, demon != nullptr ? reading (demon->dryLevelDb) : juce::var (-90.0));
        unit->setProperty (keyIds::lowerDb, demon != nullptr ? reading (demon->lowerLevelDb) : juce::var (-90.0));
        unit->setProperty (keyIds::upperDb, demon != nullptr ? reading (demon->upperLevelDb) : juce::var (-90.0));
    }
    else if (kind == "width")
    {
        const auto* width = dynamic_cast<const dsp::StereoWidthModule*> (&module);
        unit->setProperty (keyIds::correlation, width != nullptr ? reading (width->correlation) : juce::var (1.0));
    }
    else if (kind == "ghost")
    {
        // Fetched again from the chain because `module` is const and this cast needs an engine
        // that can be changed.
        auto* ghost = dynamic_cast<plimghost::GhostConvEngine*> (&chain.effectModule (effectIndex));
        unit->setProperty (keyIds::envelope, ghost != nullptr ? reading (ghost->takeEnvelope()) : juce::var (0.0));
        unit->setProperty (keyIds::riseMs, ghost != nullptr ? reading (ghost->getRiseMs()) : juce::var (0.0));
        unit->setProperty (keyIds::tempoBpm, ghost != nullptr ? reading (ghost->getTempoBpm()) : juce::var (0.0));
        unit->setProperty (keyIds::tempoFallback, ghost != nullptr && ghost->isTempoFallback());
    }
    else if (kind == "pre1073" || kind == "eqp1a")
    {
        const dsp::DspModule& m = module;
        // The two units have no shared base visible here, so a pointer to whichever output meter
        // was found stands in for one. It stays null when neither cast succeeds.
        const std::atomic<float>* vu = nullptr;
        if (auto* pre = hwUnit<hw::Pre1073> (m))
            vu = &pre->outDb;
        else if (auto* eq = hwUnit<hw::EqP1A> (m))
            vu = &eq->outDb;
        unit->setProperty (keyIds::vuDb, vu != nullptr ? reading (vu->load (std::memory_order_relaxed)) : juce::var (-90.0));
    }
    else if (kind == "curve")
    {
        const auto* curve = dynamic_cast<const dsp::CurveModule*> (&module);
        if (curve != nullptr && ! bypassed)
        {
            // One buffer holds both rings, the signal before the unit in the first half and after
            // it in the second. It is a member, so repeated pushes reuse its storage.
            ringBuffer.resize ((size_t) (dsp::CurveModule::ringSize * 2));
            curve->readRing (false, ringBuffer.data());
            curve->readRing (true, ringBuffer.data() + dsp::CurveModule::ringSize);
            // Head 0 treats each half as already laid out oldest first. The transform reads
            // fftSize samples from each, so ringSize must not be smaller than that.
            magnitudeSpectraPair (*fft, complexBuffer, ringBuffer.data(), 0, ringBuffer.data() + dsp::CurveModule::ringSize, 0,
                                  spectrumA, spectrumB);
            unit->setProperty (keyIds::spectrumPre, curvePoints (spectrumA.data(), sampleRate));
            unit->setProperty (keyIds::spectrumPost, curvePoints (spectrumB.data(), sampleRate));
            juce::Array<juce::var> gains;
            for (int band = 0; band < dsp::CurveModule::numBands; ++band)
                gains.add (reading (curve->getDisplayGainDb (band)));
            unit->setProperty (keyIds::dynamicDb, gains);
        }
        else
        {
            unit->setProperty (keyIds::spectrumPre, juce::var());
            unit->setProperty (keyIds::spectrumPost, juce::var());
            // The band count stays the same when the unit is off, so the page gets zeros for the
            // gains and null for the spectra.
            unit->setProperty (keyIds::dynamicDb, zeros (dsp::CurveModule::numBands));
        }
        juce::Array<juce::var> peaks, rms;
        for (int channel = 0; channel < 2; ++channel)
        {
            peaks.add (curve != nullptr ? reading (curve->getPeakDb (channel)) : juce::var (-90.0));
            rms.add (curve != nullptr ? reading (curve->getRmsDb (channel)) : juce::var (-90.0));
        }
        unit->setProperty (keyIds::outPeak, peaks);
        unit->setProperty (keyIds::outRms, rms);
    }
    else
    {
        // The modelled units that share the frame's meters.
        const dsp::HwModule<hw::SpoolDelay>* spool = hwUnit<hw::SpoolDelay> (module);
        const dsp::HwModule<hw::ClipperTC>* clip = hwUnit<hw::ClipperTC> (module);
        const dsp::HwModule<hw::VoicesDoubler>* voices = hwUnit<hw::VoicesDoubler> (module);
        const dsp::HwModule<hw::Console4000E>* console = hwUnit<hw::Console4000E> (module);

        // These values stand if none of the casts below succeeds: silence on both levels and no
        // reduction.
        float vu = -90.0f, in = -90.0f, reduction = 0.0f;
        auto take = [&] (const auto* frame)
        {
            if (frame == nullptr)
                return false;
            vu = frame->outDb.load (std::memory_order_relaxed);
            in = frame->inDb.load (std::memory_order_relaxed);
            reduction = frame->reductionDb.load (std::memory_order_relaxed);
            return true;
        };
        // The chain of `||` stops at the first unit that matches and fills the three readings. The
        // result of the expression itself is not needed. A new unit that shares these meters must
        // be added here as well.
        take (hwUnit<hw::Distress> (module)) || take (hwUnit<hw::OptoCL1B> (module)) || take (hwUnit<hw::DeEsserDS> (module))
            || take (hwUnit<hw::KivLimiter> (module)) || take (hwUnit<hw::ChorusCE1> (module))
            || take (hwUnit<hw::TapeEcho201> (module)) || take (hwUnit<hw::Reverb224> (module))
            || take (hwUnit<hw::AirEnhancer> (module)) || take (hwUnit<hw::TapeMachine> (module))
            || take (hwUnit<hw::LumenVerb> (module)) || take (spool) || take (clip) || take (voices) || take (console);

        if (kind == "distress")
        {
            unit->setProperty (keyIds::reductionDb, gainReduction (reduction));
            unit->setProperty (keyIds::vuDb, reading (vu));
        }
        else if (kind == "cl1b" || kind == "tdeess" || kind == "tlim")
        {
            unit->setProperty (keyIds::reductionDb, gainReduction (reduction));
            unit->setProperty (keyIds::vuDb, reading (vu));
            unit->setProperty (keyIds::inDb, reading (in));
        }
        else if (kind == "spool")
        {
            unit->setProperty (keyIds::vuDb, reading (vu));
            unit->setProperty (keyIds::inDb, reading (in));
            // Without the unit both values are 0, which the page also gets before the first
            // reading.
            const auto [ms, bpm] = spool != nullptr ? spoolTimeAndTempo (spool->core) : std::pair<double, double> { 0.0, 0.0 };
            unit->setProperty (keyIds::timeMs, ms);
            unit->setProperty (keyIds::bpm, bpm);
        }
        else if (kind == "clip")
        {
            unit->setProperty (keyIds::inDb, reading (in));
            unit->setProperty (keyIds::vuDb, reading (vu));
            unit->setProperty (keyIds::reductionDb, gainReduction (reduction));
            // The linear ceiling becomes dB: 1.0 gives 0 and 0.5 gives about -6.02. A ceiling of
            // zero gives minus infinity, which the writer turns into null.
            unit->setProperty (keyIds::ceilingDb, clip != nullptr ? 20.0 * std::log10 ((double) clip->core.ceiling) : 0.0);
            if (clip != nullptr && ! bypassed)
            {
                // The two rings share one write position, which is also their oldest sample.
                const int head = std::clamp (clip->core.scopeIndex, 0, hw::ClipperTC::scopeSize - 1);
                ringBuffer.resize ((size_t) (fftSize * 2));
                for (int n = 0; n < fftSize; ++n)
                {
                    // The copy straightens both rings so they start at the oldest sample, which is
                    // why head 0 is passed on below. The wrap uses fftSize, so the rings must hold
                    // exactly that many samples.
                    ringBuffer[(size_t) n] = clip->core.scopePre[(size_t) ((head + n) % fftSize)];
                    ringBuffer[(size_t) (fftSize + n)] = clip->core.scopePost[(size_t) ((head + n) % fftSize)];
                }
                unit->setProperty (keyIds::scopePre, scopeArray (ringBuffer.data()));
                unit->setProperty (keyIds::scopePost, scopeArray (ringBuffer.data() + fftSize));
                magnitudeSpectraPair (*fft, complexBuffer, ringBuffer.data(), 0, ringBuffer.data() + fftSize, 0, spectrumA, spectrumB);
                unit->setProperty (keyIds::specPre, clipBands (spectrumA.data(), sampleRate));
                unit->setProperty (keyIds::specPost, clipBands (spectrumB.data(), sampleRate));
            }
        }
        else if (kind == "voices")
        {
            unit->setProperty (keyIds::vuDb, reading (vu));
            unit->setProperty (keyIds::inDb, reading (in));
            juce::Array<juce::var> levels;
            // The four entries are present in any case, with zeros when the unit is missing or
            // bypassed, so the page can rely on the length.
            for (int v = 0; v < 4; ++v)
                levels.add (voices != nullptr && ! bypassed ? reading (voices->core.voiceMeters[(size_t) v].load (std::memory_order_relaxed))
                                                            : juce::var (0.0));
            unit->setProperty (keyIds::voices, levels);
        }
        else if (kind == "e4000")
        {
            unit->setProperty (keyIds::reductionDb, gainReduction (reduction));
            // The gate has a meter of its own in the console's core, separate from the
            // compressor's reduction above, but bypass zeroes both.
            unit->setProperty (keyIds::gateDb, console != nullptr ? gainReduction (console->core.gateReductionDb) : juce::var (0.0));
            unit->setProperty (keyIds::vuDb, reading (vu));
            unit->setProperty (keyIds::inDb, reading (in));
        }
        else
        {
            // ce1, echo201, verb224, tair, tape, lumen.
            unit->setProperty (keyIds::vuDb, reading (vu));
            unit->setProperty (keyIds::inDb, reading (in));
        }
    }
    return result;
}

//==============================================================================
juce::var PlimFxEditor::scopeArray (const float* samples)
{
    juce::Array<juce::var> points;
    points.ensureStorageAllocated (240);
    for (int group = 0; group < 240; ++group)
    {
        // 240 groups of four samples are the last 960 of 2048: the first group starts at 1088, and
        // 1088 + 240 * 4 is exactly 2048. The caller must therefore pass a full block, oldest
        // sample first.
        const float* four = samples + 1088 + group * 4;
        double best = std::isnan (four[0]) ? 0.0 : (double) four[0];
        // Keeps the sample farthest from zero together with its sign, so short peaks survive the
        // thinning: 0.1, -0.7, 0.4, 0.2 gives -0.7. A NaN compares false and is passed over.
        for (int k = 1; k < 4; ++k)
            if (std::abs ((double) four[k]) > std::abs (best))
                best = four[k];
        // The limit of 1.5 leaves room to show signal above full scale and also catches infinity.
        points.add (editorstate::roundTo (std::clamp (best, -1.5, 1.5), 1000.0));
    }
    return points;
}

juce::var PlimFxEditor::clipSpectrum (const float* samples, double sampleRate)
{
    // Transforms a single block in fftBuffer, which is overwritten on each call and is separate
    // from the buffers of the paired transform.
    editorstate::magnitudeSpectrum (*fft, fftBuffer, samples, 0);
    return editorstate::clipBands (fftBuffer.data(), sampleRate);
}

juce::var PlimFxEditor::curveSpectrum (const float* ring, int head, double sampleRate)
{
    // Here the ring may be passed as it stands: head names its oldest sample and magnitudeSpectrum
    // does the wrapping.
    editorstate::magnitudeSpectrum (*fft, fftBuffer, ring, head);
    return editorstate::curvePoints (fftBuffer.data(), sampleRate);
}

//==============================================================================
juce::var PlimFxEditor::presetSwitchPayload (int token, const juce::String& id, const juce::String& label)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("token", token);
    payload->setProperty ("id", id);
    payload->setProperty ("label", label);
    return juce::var (payload);
}

juce::var PlimFxEditor::presetLoadingPayload (bool active, const juce::String& token, bool ok, int plugins)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("active", active);
    payload->setProperty ("token", token);
    payload->setProperty ("ok", ok);
    // The count of plugins is sent only with the event that ends a load, because it is not known
    // at the start.
    if (! active)
        payload->setProperty ("plugins", plugins);
    return juce::var (payload);
}

juce::var PlimFxEditor::mousePayload (double u, double v, bool down, bool alt)
{
    auto* payload = new juce::DynamicObject();
    // A position that is not finite becomes null, so the page can tell it from a real coordinate
    // such as 0.
    payload->setProperty ("u", std::isfinite (u) ? juce::var (u) : juce::var());
    payload->setProperty ("v", std::isfinite (v) ? juce::var (v) : juce::var());
    payload->setProperty ("down", down);
    payload->setProperty ("alt", alt);
    return juce::var (payload);
}

void PlimFxEditor::sendPresetSwitch (int token, const juce::String& id, const juce::String& label)
{
    emit ("kivPresetSwitch", presetSwitchPayload (token, id, label));
}

void PlimFxEditor::sendPresetLoading (bool active, const juce::String& token, bool ok)
{
    // A load that was not queued has no token, and so no overlay to end.
    if (token.isEmpty() || webView == nullptr)
        return;
    int plugins = 0;
    // Counted after the load has finished, so it covers the plugins now in the rack, including any
    // that were there before.
    if (! active)
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            if (processor.getHostedRack().slotInstance (slot) != nullptr)
                ++plugins;
    emit ("kivPresetLoading", presetLoadingPayload (active, token, ok, plugins));
}

void PlimFxEditor::sendAgentHistory()
{
    if (webView != nullptr)
        emit ("kivAgentHistory", processor.getChainHost()->historyJson());
}

void PlimFxEditor::sendHostCatalog()
{
    if (webView != nullptr)
        emit ("kivHostCatalog", host::PluginCatalog::shared()->toJson());
}

void PlimFxEditor::sendFaceClick()
{
    emit ("kivFaceClick", true);
}

void PlimFxEditor::sendMouse (double u, double v, bool down, bool alt)
{
    emit ("plimFxMouse", mousePayload (u, v, down, alt));
}

void PlimFxEditor::sendVisualOpen()
{
    emit ("kivVisualOpen", juce::var());
}

void PlimFxEditor::sendVisualBubble()
{
    emit ("kivVisualBubble", juce::var());
}

juce::var PlimFxEditor::faceFitPayload (const host::FaceFit* fit, int detachedSlot) const
{
    auto* payload = new juce::DynamicObject();
    // No fit means the face has left the page, so a shorter form with "detached" set is sent, and
    // the slot comes from the caller because the face may no longer know it.
    if (fit == nullptr)
    {
        payload->setProperty ("shown", false);
        payload->setProperty ("slot", detachedSlot);
        payload->setProperty ("detached", true);
        payload->setProperty ("name", face != nullptr ? face->getDetachedName() : juce::String());
        return juce::var (payload);
    }
    payload->setProperty ("shown", face != nullptr && face->showsEditor());
    payload->setProperty ("slot", face != nullptr ? face->getSlot() : -1);
    payload->setProperty ("x", fit->bounds.getX());
    payload->setProperty ("y", fit->bounds.getY());
    payload->setProperty ("w", fit->bounds.getWidth());
    payload->setProperty ("h", fit->bounds.getHeight());
    payload->setProperty ("scale", std::isfinite (fit->scale) ? juce::var (fit->scale) : juce::var());
    payload->setProperty ("overlay", true);
    // Without a face there is nothing left to settle, so the page is not kept waiting.
    payload->setProperty ("settled", face == nullptr || ! face->isSettling());
    return juce::var (payload);
}

} // namespace zarvik::ui
