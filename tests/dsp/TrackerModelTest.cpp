/*
 * Checks the pitch network from its file format up to its answers. One group of tests parses the
 * embedded model, then damages copies of it at computed byte offsets and expects an error. Another
 * compares each fast path (matrix product, frequency-domain layers, trimmed taps, two frames in
 * one pass) with a slower or separate calculation of the same result. The rest run synthetic
 * frames through parse, F0Work::prepare, runF0Network and decodeF0, in that order, because the
 * work area is sized from the parsed model. Random input comes from fixed seeds, so a failure can
 * be repeated.
 */
#include "dsp/pitch/F0Model.h"
#include "dsp/pitch/F0SpectralConv.h"
#include "dsp/pitch/F0Tracker.h"
#include "dsp/pitch/NeuralGemm.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace zarvik::dsp;

namespace
{

// Returns a copy of the embedded bytes, so a test can cut or overwrite them without touching the
// data other tests read.
std::vector<unsigned char> embeddedModel()
{
    const auto* p = reinterpret_cast<const unsigned char*> (BinaryData::F0Tracker_crpt);
    return { p, p + BinaryData::F0Tracker_crptSize };
}

// Byte offsets inside the embedded file: 8 bytes of magic and version, then per layer a
// 16-byte header and its floats, then the dense header.
constexpr int kLayerShape[6][4] = { { 512, 4, 1, 128 }, { 64, 1, 128, 16 }, { 64, 1, 16, 16 },
                                    { 64, 1, 16, 16 },  { 64, 1, 16, 32 },  { 64, 1, 32, 64 } };

// Gives the byte position of a layer's header; layer 6 gives the dense header behind the last
// convolution. The stride in column 1 takes no part in the size. Layer 0 takes 16 + 4 x (512 x 1 x
// 128 + 3 x 128) = 263696 bytes, so layer 1 starts at 263704.
std::size_t layerOffset (int layer)
{
    std::size_t off = 8;
    for (int i = 0; i < layer; ++i)
        off += 16 + 4 * ((std::size_t) kLayerShape[i][0] * kLayerShape[i][2] * kLayerShape[i][3] + 3 * (std::size_t) kLayerShape[i][3]);
    return off;
}

// Overwrites four bytes in place, lowest byte first, so the value 2 becomes 2, 0, 0, 0. The vector
// is not grown: at + 3 must already lie inside it.
void putU32 (std::vector<unsigned char>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (unsigned char) (v >> (8 * i));
}

constexpr double kPi = 3.14159265358979323846;

} // namespace

TEST (TrackerModel, EmbeddedFileParsesWithTheDocumentedShapes)
{
    const auto bytes = embeddedModel();
    // The six layers end at byte 1576232. The remaining 370088 bytes are the 8-byte dense header
    // and 4 x (256 x 360 + 360) bytes of floats. A model of another shape breaks this sum and also
    // the offsets that the damage tests write to.
    ASSERT_EQ (bytes.size(), 1946320u);

    F0Model m;
    ASSERT_TRUE (m.parse (bytes.data(), bytes.size())) << m.error;
    EXPECT_TRUE (m.error.empty());

    // The output length is the input length divided by the stride, rounded up, and pooling halves
    // it for the next layer. The padding is split in two with the smaller half in front: layer 0
    // needs 512 + 4 x 255 - 1024 = 508, so 254 come before; a kernel of 64 with stride 1 needs 63,
    // so 31 come before.
    const int expected[6][4] = { // input length, output length, padding before, pooled length
                                 { 1024, 256, 254, 128 }, { 128, 128, 31, 64 }, { 64, 64, 31, 32 },
                                 { 32, 32, 31, 16 },      { 16, 16, 31, 8 },    { 8, 8, 31, 4 } };
    for (int i = 0; i < 6; ++i)
    {
        const auto& L = m.layers[(size_t) i];
        EXPECT_EQ ((int) L.kernel, kLayerShape[i][0]);
        EXPECT_EQ (L.stride, kLayerShape[i][1]);
        EXPECT_EQ ((int) L.inChannels, kLayerShape[i][2]);
        EXPECT_EQ (L.outChannels, kLayerShape[i][3]);
        EXPECT_EQ (L.inputLength, expected[i][0]) << "layer " << i;
        EXPECT_EQ (L.outputLength, expected[i][1]) << "layer " << i;
        EXPECT_EQ (L.paddingBefore, expected[i][2]) << "layer " << i;
        EXPECT_EQ (L.pooledLength, expected[i][3]) << "layer " << i;
    }
    // The last layer leaves 64 channels of 4 pooled positions, which makes the 256 dense inputs.
    EXPECT_EQ (m.denseInput, 256);
    // im2col is the larger buffer: kernel x input channels x output length of layer 2.
    EXPECT_EQ (m.im2colSize, 1048576u);
    // The largest activation is layer 0 before pooling: 128 channels x 256 positions = 32768.
    EXPECT_EQ (m.activationSize, 32768u);
}

// Each case damages one thing in a good file and expects the message for that fault. The order of
// the checks in the parser therefore matters: a check moved forward could answer with another
// message first.
TEST (TrackerModel, MalformedFilesAreRejectedWithAClearError)
{
    const auto good = embeddedModel();
    // The message is only a part of the expected error text, so the wording around it may change.
    struct Case
    {
        const char* name;
        std::function<void (std::vector<unsigned char>&)> damage;
        const char* message;
    };
    const auto dense = layerOffset (6);
    // Offsets 8 and 12 are the kernel and stride of layer 0, and offset 8 within a header is its
    // input channel count. The mismatch case writes 17 there for layer 2, while layer 1 puts out
    // 16 channels. The case with cut weights keeps 100 bytes of layer 1: its 16-byte header is
    // whole and 84 bytes of floats follow. The dense case keeps 6 of 8 header bytes.
    const std::vector<Case> cases = {
        { "empty", [] (auto& b) { b.clear(); }, "too short" },
        { "magic only", [] (auto& b) { b.resize (4); }, "too short" },
        { "wrong magic", [] (auto& b) { b[0] = 'X'; }, "magic" },
        { "wrong version", [] (auto& b) { putU32 (b, 4, 2); }, "version" },
        { "layer header cut off", [] (auto& b) { b.resize (14); }, "header cut off" },
        { "zero kernel", [] (auto& b) { putU32 (b, 8, 0); }, "positive" },
        { "negative stride", [] (auto& b) { putU32 (b, 12, 0xFFFFFFFFu); }, "positive" },
        { "channel mismatch", [] (auto& b) { putU32 (b, layerOffset (2) + 8, 17); }, "differ" },
        { "weights cut off", [] (auto& b) { b.resize (layerOffset (1) + 100); }, "cut off" },
        { "dense header cut off", [dense] (auto& b) { b.resize (dense + 6); }, "dense layer header" },
        { "dense input not 256", [dense] (auto& b) { putU32 (b, dense, 255); }, "dense input size" },
        { "dense output not 360", [dense] (auto& b) { putU32 (b, dense + 4, 361); }, "not 360" },
        { "one byte short", [] (auto& b) { b.pop_back(); }, "dense weights cut off" },
        { "huge kernel", [] (auto& b) { putU32 (b, 8, 0x7FFFFFFFu); }, "implausible" },
    };

    for (const auto& c : cases)
    {
        // Every case starts from the undamaged bytes, so damage does not add up from one case to
        // the next.
        auto bytes = good;
        c.damage (bytes);
        F0Model m;
        EXPECT_FALSE (m.parse (bytes.data(), bytes.size())) << c.name;
        EXPECT_FALSE (m.loaded) << c.name;
        EXPECT_NE (m.error.find (c.message), std::string::npos) << c.name << ": " << m.error;

        // The tracker has to refuse the same bytes and hand on the model's error text unchanged.
        F0Tracker tracker;
        EXPECT_FALSE (tracker.loadModel (bytes.data(), bytes.size())) << c.name;
        EXPECT_FALSE (tracker.hasModel()) << c.name;
        EXPECT_EQ (tracker.getModelError(), m.error);
    }
}

TEST (TrackerModel, RandomDamageNeverCrashesAndNeverLoadsATruncatedFile)
{
    const auto good = embeddedModel();
    std::mt19937 rng (99);
    for (int trial = 0; trial < 200; ++trial)
    {
        auto bytes = good;
        // The upper limit is size - 1, so at least one byte is always missing and no trial can
        // hold the whole file. A cut of 0 gives an empty file.
        const auto cut = std::uniform_int_distribution<std::size_t> (0, bytes.size() - 1) (rng);
        bytes.resize (cut);
        F0Model m;
        EXPECT_FALSE (m.parse (bytes.data(), bytes.size())) << "cut at " << cut;
        EXPECT_FALSE (m.error.empty());
    }
    for (int trial = 0; trial < 200; ++trial)
    {
        // Scribbles over the headers: the parse may fail or succeed, but must stay in bounds.
        auto bytes = good;
        for (int k = 0; k < 4; ++k)
        {
            // About one write in eight lands in the 8 bytes of the dense header, the others in one
            // of the six 16-byte layer headers. Weights are left alone, since it is the shape
            // fields that decide sizes and indices.
            const auto at = std::uniform_int_distribution<int> (0, 7) (rng) == 0 ? layerOffset (6) + (size_t) (rng() % 8)
                                                                                  : layerOffset ((int) (rng() % 6)) + (size_t) (rng() % 16);
            bytes[at] = (unsigned char) rng();
        }
        F0Model m;
        if (m.parse (bytes.data(), bytes.size()))
        {
            // A model that still parses is run with a work area sized from its own shapes. The
            // result is not compared with anything; the run only has to finish. The frame and
            // activation buffers stay at 1024 and 360 floats, so a model that parses must still
            // fit these two sizes.
            F0Work w;
            w.prepare (m);
            std::vector<float> frame (1024, 0.1f), act (360);
            runF0Network (m, w, frame.data(), act.data());
        }
    }
}

TEST (TrackerModel, MatrixProductMatchesPlainLoops)
{
    // M, N and K: a is M x K, b is K x N and the product is M x N. Besides large products the list
    // has odd sizes and a K of 1, where the dimensions do not divide evenly into small powers of
    // two.
    const int shapes[][3] = { { 128, 256, 512 }, { 16, 128, 1100 }, { 64, 8, 2048 }, { 5, 13, 300 }, { 4, 16, 1 }, { 7, 3, 9 } };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (const auto& s : shapes)
    {
        const int M = s[0], N = s[1], K = s[2];
        // The output starts at 99, so a product that adds to the old contents or skips an element
        // shows up as a large error.
        std::vector<float> a ((size_t) M * K), b ((size_t) K * N), fast ((size_t) M * N, 99.0f), ref ((size_t) M * N);
        for (auto& x : a)
            x = d (rng);
        for (auto& x : b)
            x = d (rng);
        neuralSgemm (M, N, K, a.data(), b.data(), fast.data());
        neuralSgemmReference (M, N, K, a.data(), b.data(), ref.data());
        float worst = 0.0f;
        for (size_t i = 0; i < ref.size(); ++i)
            worst = std::max (worst, std::abs (fast[i] - ref[i]));
        // Rounding errors of a sum grow roughly with the square root of its length, so the limit
        // does too: about 9.1e-4 for K = 512 and 4e-5 for K = 1.
        EXPECT_LT (worst, 1.0e-5f * std::sqrt ((float) K) * 4.0f) << M << "x" << N << "x" << K;
    }
}

TEST (TrackerModel, DecoderAveragesOnlyExistingBinsAtTheEdges)
{
    std::vector<float> a (360, 0.0f);
    a[0] = 1.0f;
    a[1] = 1.0f;
    auto d = decodeF0 (a.data());
    EXPECT_FLOAT_EQ (d.peak, 1.0f);
    // Bins are 20 cents apart and bin 0 lies at 1997.379 cents above 10 Hz. Equal weights in bins
    // 0 and 1 average to bin 0.5, which adds 10 cents. Bins below 0 must not enter the average.
    EXPECT_NEAR (1200.0 * std::log2 (d.hz / 10.0), 1997.379408437619 + 10.0, 1e-6); // first of the tie, bins 0..4

    std::fill (a.begin(), a.end(), 0.0f);
    a[359] = 0.8f;
    a[355] = 0.8f;
    d = decodeF0 (a.data());
    // The two equal peaks are four bins apart and both count, so the weighted mean is bin 357. The
    // window around either of them stays within the 360 bins.
    EXPECT_NEAR (1200.0 * std::log2 (d.hz / 10.0), 1997.379408437619 + 20.0 * 357, 1e-6);

    // With no activation there is no weight to divide by, and the decoder answers 0 Hz. Callers
    // must test for that before they take a logarithm.
    std::fill (a.begin(), a.end(), 0.0f);
    d = decodeF0 (a.data());
    EXPECT_EQ (d.hz, 0.0);
}

TEST (TrackerModel, SilentFrameStillProducesActivations)
{
    const auto bytes = embeddedModel();
    F0Model m;
    ASSERT_TRUE (m.parse (bytes.data(), bytes.size()));
    F0Work w;
    w.prepare (m);
    // Starting at -1 makes a bin that the network does not write fail the range check below.
    std::vector<float> frame (1024, 0.0f), act (360, -1.0f);
    runF0Network (m, w, frame.data(), act.data());
    EXPECT_TRUE (std::all_of (act.begin(), act.end(), [] (float x) { return x > 0.0f && x < 1.0f; }));
    EXPECT_LT (decodeF0 (act.data()).peak, 0.5f);

    // Without a fitting work area the network gives zeros instead of writing out of bounds.
    F0Work small;
    // This work area was never prepared. The activations still hold the positive values of the run
    // above, so zeros here prove that the call cleared them.
    runF0Network (m, small, frame.data(), act.data());
    EXPECT_TRUE (std::all_of (act.begin(), act.end(), [] (float x) { return x == 0.0f; }));
}

//==============================================================================
// Held-out synthetic voices: harmonic tones with formants, vibrato, jitter and noise, drawn
// with a seed the training never used, and noise frames for the voicing check.
namespace
{
// One network input of 1024 samples at 16 kHz, with the pitch it was made from.
struct Frame
{
    std::vector<float> x;
    double hz; // 0 = unvoiced
};

// The order of the random draws is part of the test data: adding, removing or moving a draw
// changes this frame and all later ones from the same generator.
Frame makeVoicedFrame (std::mt19937& rng)
{
    std::uniform_real_distribution<double> u (0.0, 1.0);
    // Spreads the pitch evenly in octaves from 60 to 1000 Hz rather than in Hz; a draw of 0.5
    // gives about 245 Hz.
    const double hz = 60.0 * std::pow (1000.0 / 60.0, u (rng));
    const double vibDepth = 40.0 * u (rng), vibRate = 4.0 + 3.0 * u (rng), vibPhase = 2 * kPi * u (rng);
    const double f1 = 300 + 600 * u (rng), f2 = 900 + 1500 * u (rng), tilt = 0.5 + 1.2 * u (rng);
    const double snrDb = 15.0 + 30.0 * u (rng);
    std::normal_distribution<double> n (0.0, 1.0);

    Frame f { std::vector<float> (1024), hz };
    std::vector<double> phases (40);
    for (auto& p : phases)
        p = 2 * kPi * u (rng);
    double phase = 0.0, power = 0.0;
    std::vector<double> s (1024);
    for (int i = 0; i < 1024; ++i)
    {
        const double t = (i - 512) / 16000.0;
        // Subtracting the sine of the start phase makes the vibrato zero at t = 0, which is sample
        // 512. The stored pitch is therefore exact in the middle of the frame, whatever the
        // vibrato does towards its ends.
        const double inst = hz * std::pow (2.0, vibDepth * (std::sin (2 * kPi * vibRate * t + vibPhase) - std::sin (vibPhase)) / 1200.0);
        // The phase is summed step by step, so it stays continuous while the frequency changes.
        phase += 2 * kPi * inst / 16000.0;
        double v = 0.0;
        // Partials stop below 7500 Hz to stay under the 8000 Hz limit of the sample rate: a 1000
        // Hz voice gets 7 of them, a 60 Hz voice all 40.
        for (int h = 1; h <= 40 && h * hz < 7500.0; ++h)
        {
            const double fh = h * hz;
            // Each partial falls with its number and is raised near the two formants. The 0.1
            // keeps partials far from both from vanishing.
            const double g = std::pow (h, -tilt) * (0.1 + 1.0 / (1.0 + std::pow ((fh - f1) / 120.0, 2)) + 0.6 / (1.0 + std::pow ((fh - f2) / 200.0, 2)));
            v += g * std::sin (h * phase + phases[(size_t) h - 1]);
        }
        s[(size_t) i] = v;
        power += v * v;
    }
    // Noise is set relative to the level of the finished tone, so the ratio holds for any
    // formants; 20 dB gives a tenth of the tone's RMS.
    const double noise = std::sqrt (power / 1024.0) * std::pow (10.0, -snrDb / 20.0);
    for (int i = 0; i < 1024; ++i)
        f.x[(size_t) i] = (float) (0.3 * (s[(size_t) i] + noise * n (rng)));
    return f;
}

// Kind 0 is white noise, 1 its low-pass part and any other value what the low-pass leaves over.
// The pitch of 0 marks the frame as unvoiced.
Frame makeNoiseFrame (std::mt19937& rng, int kind)
{
    std::normal_distribution<double> n (0.0, 1.0);
    Frame f { std::vector<float> (1024), 0.0 };
    double lp = 0.0;
    for (auto& x : f.x)
    {
        const double w = n (rng);
        lp += 0.2 * (w - lp);
        x = (float) (0.1 * (kind == 0 ? w : (kind == 1 ? lp : w - lp)));
    }
    return f;
}
} // namespace

TEST (TrackerModel, EmbeddedNetworkTracksHeldOutVoicesAndSeparatesVoicing)
{
    const auto bytes = embeddedModel();
    F0Model m;
    ASSERT_TRUE (m.parse (bytes.data(), bytes.size()));
    F0Work w;
    w.prepare (m);
    std::vector<float> act (360);

    std::mt19937 rng (424242);
    const int voicedCount = 300, noiseCount = 60;
    int within = 0;
    std::vector<float> voicedConf, noiseConf;
    for (int i = 0; i < voicedCount; ++i)
    {
        const auto f = makeVoicedFrame (rng);
        runF0Network (m, w, f.x.data(), act.data());
        const auto d = decodeF0 (act.data());
        // The test for 0 Hz comes first because the logarithm of 0 is infinite. Half a semitone is
        // the limit, so an octave error of 1200 cents counts as a miss.
        if (d.hz > 0.0 && std::abs (1200.0 * std::log2 (d.hz / f.hz)) < 50.0)
            ++within;
        voicedConf.push_back (d.peak);
    }
    for (int i = 0; i < noiseCount; ++i)
    {
        const auto f = makeNoiseFrame (rng, i % 3);
        runF0Network (m, w, f.x.data(), act.data());
        noiseConf.push_back (decodeF0 (act.data()).peak);
    }

    // The integer sums give at least 285 of 300 voiced frames here, and below 270 of 300 voiced
    // and 57 of 60 noise frames for the confidence limit.
    EXPECT_GE (within, voicedCount * 95 / 100) << within << " of " << voicedCount << " frames within 50 cents";
    std::printf ("[ info     ] %d of %d held-out voiced frames within 50 cents\n", within, voicedCount);

    // Voicing: confidence above 0.5 for nearly all voiced frames, below it for nearly all noise.
    const auto above = std::count_if (voicedConf.begin(), voicedConf.end(), [] (float c) { return c > 0.5f; });
    const auto below = std::count_if (noiseConf.begin(), noiseConf.end(), [] (float c) { return c < 0.5f; });
    EXPECT_GE (above, (long) voicedCount * 90 / 100);
    EXPECT_GE (below, (long) noiseCount * 95 / 100);
    std::sort (voicedConf.begin(), voicedConf.end());
    std::sort (noiseConf.begin(), noiseConf.end());
    // After sorting, index 150 is the voiced median and index 57 the noise value near the 95th
    // percentile. This compares the two groups directly and does not depend on the 0.5 limit.
    EXPECT_GT (voicedConf[voicedConf.size() / 2], noiseConf[noiseConf.size() * 95 / 100]);
    std::printf ("[ info     ] confidence > 0.5: %d of %d voiced, %d of %d noise frames; voiced median %.2f, noise 95th percentile %.2f\n",
                 (int) above, voicedCount, noiseCount - (int) below, noiseCount, voicedConf[voicedConf.size() / 2],
                 noiseConf[noiseConf.size() * 95 / 100]);
}

TEST (TrackerModel, FrequencyDomainLayersGiveTheMatrixProductsActivations)
{
    const auto bytes = embeddedModel();
    F0Model m;
    ASSERT_TRUE (m.parse (bytes.data(), bytes.size()));
    F0Work fast, direct;
    fast.prepare (m);
    direct.prepare (m);
    int spectralLayers = 0;
    // Prepare decides which layers get a frequency-domain version. Removing the pointers
    // afterwards sends those layers back to the matrix product with the same weights.
    for (auto& layer : direct.spectral)
    {
        spectralLayers += layer != nullptr ? 1 : 0;
        layer.reset(); // every layer through im2col and the matrix product
    }
    EXPECT_GE (spectralLayers, 2) << "the two wide layers run through the frequency domain";

    std::mt19937 rng (777);
    std::vector<float> a (360), b (360);
    for (int i = 0; i < 12; ++i)
    {
        // Every fourth frame is noise. The indices 3, 7 and 11 leave 0, 1 and 2 when divided by
        // three, so each noise kind comes up once.
        const auto f = i % 4 == 3 ? makeNoiseFrame (rng, i % 3) : makeVoicedFrame (rng);
        runF0Network (m, fast, f.x.data(), a.data());
        runF0Network (m, direct, f.x.data(), b.data());
        float worst = 0.0f;
        for (size_t j = 0; j < a.size(); ++j)
            worst = std::max (worst, std::abs (a[j] - b[j]));
        EXPECT_LT (worst, 2.0e-5f) << "frame " << i;
        // The allowed difference is a thousandth of the pitch, 0.2 Hz at 200 Hz, and not less than
        // 0.001 Hz when no pitch was found.
        EXPECT_NEAR (decodeF0 (a.data()).hz, decodeF0 (b.data()).hz, 1.0e-3 * std::max (1.0, decodeF0 (b.data()).hz));
    }
}

// The comparison is exact, not within a tolerance: handling two frames together must not change
// the order of any rounding, or the result would depend on how frames happened to be paired.
TEST (TrackerModel, TwoFramesInOnePassGiveTheActivationsOfOneAtATime)
{
    const auto bytes = embeddedModel();
    F0Model m;
    ASSERT_TRUE (m.parse (bytes.data(), bytes.size()));
    F0Work pair, single;
    pair.prepare (m);
    single.prepare (m);

    std::mt19937 rng (4242);
    std::vector<float> alone0 (360), alone1 (360), both0 (360), both1 (360);
    for (int i = 0; i < 6; ++i)
    {
        const auto f0 = makeVoicedFrame (rng);
        const auto f1 = i % 2 == 0 ? makeVoicedFrame (rng) : makeNoiseFrame (rng, i % 3);
        runF0Network (m, single, f0.x.data(), alone0.data());
        runF0Network (m, single, f1.x.data(), alone1.data());
        // Both arrays use the same index, so activation k belongs to frame k.
        const float* frames[2] = { f0.x.data(), f1.x.data() };
        float* acts[2] = { both0.data(), both1.data() };
        runF0Networks (m, pair, frames, acts, 2);
        for (size_t j = 0; j < 360; ++j)
        {
            ASSERT_EQ (both0[j], alone0[j]) << "pair " << i << ", first frame, bin " << j;
            ASSERT_EQ (both1[j], alone1[j]) << "pair " << i << ", second frame, bin " << j;
        }
    }
}

TEST (TrackerModel, TapsThatOnlyMeetPaddingAreLeftOutWithoutChangingAnActivation)
{
    const auto bytes = embeddedModel();
    F0Model m;
    ASSERT_TRUE (m.parse (bytes.data(), bytes.size()));
    F0Work trimmed, full;
    trimmed.prepare (m);
    full.prepare (m);
    int narrowed = 0;
    // An entry in tapWeights marks a layer that prepare has narrowed. Clearing it makes that layer
    // use its full kernel again, so the two work areas differ in nothing else.
    for (size_t i = 0; i < full.tapWeights.size(); ++i)
    {
        if (! full.tapWeights[i].empty())
        {
            ++narrowed;
            EXPECT_LT (full.taps[i].count, (int) m.layers[i].kernel);
        }
        full.tapWeights[i].clear(); // every matrix-product layer over its whole kernel
    }
    // The last layers see 16 and 8 positions through 64 taps: most taps fall on padding.
    EXPECT_GE (narrowed, 2);

    std::mt19937 rng (5150);
    std::vector<float> a (360), b (360);
    for (int i = 0; i < 12; ++i)
    {
        const auto f = i % 4 == 3 ? makeNoiseFrame (rng, i % 3) : makeVoicedFrame (rng);
        runF0Network (m, trimmed, f.x.data(), a.data());
        runF0Network (m, full, f.x.data(), b.data());
        // A tap on padding multiplies zero, so leaving it out must not alter a single bit. In the
        // last layer, with 8 positions and 31 zeros in front, only taps 24 to 38 ever meet a
        // sample: 15 of 64.
        for (size_t j = 0; j < a.size(); ++j)
            ASSERT_EQ (a[j], b[j]) << "frame " << i << ", bin " << j;
    }
}

TEST (TrackerModel, FrequencyDomainLayerMatchesDirectSumsForEveryBlockAndLaneShape)
{
    // kernel, stride, input channels, output channels, input length: the network's two wide
    // layers, then shapes that cut the sequences into three or more blocks, leave the last
    // output block without a partner, fill only some lanes of a batch, or stride by three.
    const int shapes[][5] = { { 512, 4, 1, 128, 1024 }, { 64, 1, 128, 16, 128 }, { 63, 3, 2, 7, 300 },
                              { 9, 1, 3, 5, 200 },      { 64, 1, 16, 16, 64 },   { 40, 2, 5, 3, 517 } };
    std::mt19937 rng (9090);
    std::normal_distribution<float> normal (0.0f, 1.0f);
    for (const auto& s : shapes)
    {
        F0ConvLayer L;
        L.kernel = (std::uint32_t) s[0];
        L.stride = s[1];
        L.inChannels = (std::uint32_t) s[2];
        L.outChannels = s[3];
        L.inputLength = s[4];
        // Same shape rules as the network: 300 samples with stride 3 give 100 positions. A kernel
        // of 63 then needs 63 + 3 x 99 - 300 = 60 zeros, 30 of them in front.
        L.outputLength = (s[4] + s[1] - 1) / s[1];
        L.paddingBefore = std::max (0, s[0] + s[1] * (L.outputLength - 1) - s[4]) / 2;
        L.weights.resize ((size_t) s[0] * (size_t) s[2] * (size_t) s[3]);
        for (auto& w : L.weights)
            w = normal (rng);
        // The huge negative start value exposes any output position that the convolution does not
        // write.
        std::vector<float> in ((size_t) s[2] * (size_t) s[4]), out ((size_t) s[3] * (size_t) L.outputLength, -1.0e30f);
        for (auto& x : in)
            x = normal (rng);

        // One object serves all the passes below, so a pass that left something behind for the
        // next would break the exact comparisons.
        F0SpectralConv conv;
        conv.prepare (L);
        conv.process (in.data(), out.data());

        // Two inputs in one pass give each the same output to the bit as a pass of its own.
        std::vector<float> other (in.size()), otherAlone (out.size()), pairFirst (out.size()), pairSecond (out.size());
        for (auto& x : other)
            x = normal (rng);
        conv.process (other.data(), otherAlone.data());
        const float* ins[2] = { in.data(), other.data() };
        float* outs[2] = { pairFirst.data(), pairSecond.data() };
        conv.process (ins, outs, 2);
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_EQ (pairFirst[i], out[i]) << "kernel " << s[0] << ", first input, value " << i;
            ASSERT_EQ (pairSecond[i], otherAlone[i]) << "kernel " << s[0] << ", second input, value " << i;
        }

        for (int o = 0; o < s[3]; ++o)
            for (int p = 0; p < L.outputLength; ++p)
            {
                double sum = 0.0, size = 0.0;
                for (int c = 0; c < s[2]; ++c)
                    for (int t = 0; t < s[0]; ++t)
                    {
                        // Input position under tap t for output position p. Positions outside the
                        // input are padding and add nothing, so they are skipped.
                        const int x = t - L.paddingBefore + s[1] * p;
                        if (x < 0 || x >= s[4])
                            continue;
                        const double term = (double) L.weights[((size_t) o * (size_t) s[2] + (size_t) c) * (size_t) s[0] + (size_t) t]
                                          * in[(size_t) c * (size_t) s[4] + (size_t) x];
                        sum += term;
                        // The limit follows the sum of the absolute terms. Large terms can cancel
                        // to a sum near zero, and a limit relative to that sum would be too strict
                        // for single precision.
                        size += std::abs (term);
                    }
                ASSERT_NEAR (out[(size_t) o * (size_t) L.outputLength + (size_t) p], sum, 2.0e-6 * size + 1.0e-6)
                    << "kernel " << s[0] << ", stride " << s[1] << ", output " << o << ", position " << p;
            }
    }
}
