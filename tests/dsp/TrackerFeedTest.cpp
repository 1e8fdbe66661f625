/*
 * Feeds synthetic tones, voice-like signals, noise and silence through the tracker and checks
 * which pitch it reports at a given input position, and when. The usual path is to load the model,
 * choose thread and mode, start, process audio at the host rate, analyse the frames that have
 * become complete, then read back by host sample position. Inside the tracker the audio runs at 16
 * kHz, with a frame centred every 160 samples that needs 512 samples beyond its centre; the
 * expected frame counts follow from this. Other tests cover the lock-free hand-over between
 * threads, a worker that fails to start, the latency at several rates and the shortcut for digital
 * silence.
 */
#include "TrackerTestSupport.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <system_error>
#include <thread>

namespace tracker_feed_test
{

using namespace zarvik::dsp;
using namespace zarvik::test;

namespace
{

// Signed distance, positive when hz is sharp of refHz, so callers take the absolute value. Both
// arguments must be above zero. At 220 Hz, 25 cents up is about 223.2 Hz.
double centsBetween (double hz, double refHz)
{
    return 1200.0 * std::log2 (hz / refHz);
}

// Readings count cents from 10 Hz, so 220 Hz is stored as about 5351. An unpitched reading of 0
// cents comes out as 10 Hz, far outside the tolerances used here, so it cannot pass for a match.
double readingHz (const F0Tracker::PitchReading& r)
{
    return 10.0 * std::pow (2.0, r.cents / 1200.0);
}

/** A tracker with the embedded model, started without its thread. */
void startSync (F0Tracker& t, double fs, bool live = false)
{
    // ASSERT macros return from the enclosing function, which is why this helper returns void.
    ASSERT_TRUE (loadEmbeddedTrackerModel (t)) << t.getModelError();
    t.setUseThread (false);
    // The mode is set before start, because the latency that start settles depends on it.
    t.liveMode = live;
    t.start (fs, 512);
    ASSERT_FALSE (t.isThreadRunning());
}

} // namespace

TEST (TrackerFeed, TracksSinesAtCommonRates)
{
    struct Case
    {
        double fs, hz;
    };
    // The rates cover resampling ratios to 16 kHz of 3, 2.75625, 6 and about 1.38, so whole and
    // fractional steps are both exercised.
    const Case cases[] = { { 48000, 110 }, { 48000, 220 }, { 48000, 440 }, { 48000, 880 }, { 44100, 155.56 }, { 44100, 659.26 }, { 96000, 330 }, { 22050, 196 } };
    for (const auto& c : cases)
    {
        F0Tracker t;
        startSync (t, c.fs);
        const int n = (int) (0.5 * c.fs);
        const auto in = makeSine (c.fs, c.hz, n, 1, 0.5f);
        runTrackerSynchronously (t, in.getReadPointer (0), n);

        double worst = 0.0;
        // Half a second is 8000 samples at 16 kHz, so the last complete frame is number 46,
        // centred at 0.46 s; reading stops short of it. Starting at 0.1 s keeps clear of the
        // frames that reach back before the input began.
        for (double sec = 0.1; sec < 0.45; sec += 0.01)
        {
            const auto r = t.readPitchAt (sec * c.fs);
            ASSERT_TRUE (r.found) << c.fs << " Hz rate, " << c.hz << " Hz tone, at " << sec << " s";
            EXPECT_GT (r.confidence, 0.5f) << c.hz;
            worst = std::max (worst, std::abs (centsBetween (readingHz (r), c.hz)));
        }
        EXPECT_LT (worst, 25.0) << c.fs << " Hz rate, " << c.hz << " Hz tone";
    }
}

TEST (TrackerFeed, TracksAVocalLikeSignal)
{
    const double fs = 48000.0;
    const int n = (int) (1.4 * fs);
    const auto in = makeVocalLike (fs, n, 1);
    F0Tracker t;
    startSync (t, fs);
    runTrackerSynchronously (t, in.getReadPointer (0), n);

    int checked = 0, within = 0;
    // Steps by 10 ms, one frame hop, with a 50 ms reference window centred on pos. The start and
    // the loop condition keep that window inside the signal.
    for (int pos = 4800; pos + 1200 < n; pos += 480)
    {
        // Reference pitch from the signal itself, only where the voice is clearly present.
        if (rms (in, 0, pos - 1200, 2400) < 0.05f)
            continue;
        const double ref = estimatePitchHz (in, 0, fs, pos - 1200, 2400, 100.0, 400.0);
        if (ref <= 0.0)
            continue;
        const auto r = t.readPitchAt (pos);
        ++checked;
        // A missing or unpitched reading counts as a miss here, since the reference did find a
        // voice.
        if (r.found && r.cents > 0.0f && std::abs (centsBetween (readingHz (r), ref)) < 50.0)
            ++within;
    }
    // Without this floor, a signal whose positions were all skipped would pass the next check as 0
    // of 0.
    ASSERT_GT (checked, 60);
    // Integer division rounds the limit down: if all 128 positions were checked, 121 would have to
    // match.
    EXPECT_GE (within, checked * 95 / 100) << within << " of " << checked;
}

TEST (TrackerFeed, NoiseAndSilenceHaveLowConfidence)
{
    const double fs = 48000.0;
    const int n = (int) (0.5 * fs);
    const auto noise = makeNoise (n, 1, 0.3f, 11);
    juce::AudioBuffer<float> silenceBuffer (1, n);
    silenceBuffer.clear();
    // The braced list in the loop below needs pointers of one type; the const reference makes this
    // address a pointer to const, like that of noise.
    const auto& silence = silenceBuffer;


    for (const auto* in : { &noise, &silence })
    {
        F0Tracker t;
        startSync (t, fs);
        runTrackerSynchronously (t, in->getReadPointer (0), n);
        int found = 0;
        for (double sec = 0.05; sec < 0.45; sec += 0.01)
        {
            const auto r = t.readPitchAt (sec * fs);
            found += r.found ? 1 : 0;
            EXPECT_LT (r.confidence, 0.5f) << (in == &noise ? "noise" : "silence") << " at " << sec;
        }
        // About 40 positions are read. A reading that was not found could also show low
        // confidence, so most of them must really exist.
        EXPECT_GT (found, 30);
    }
}

TEST (TrackerFeed, FirstFrameNeedsHalfAFrameOfInput)
{
    // 512 samples at 16 kHz are 1536 samples at 48 kHz; before them no frame may be analysed.
    F0Tracker t;
    startSync (t, 48000.0);
    const auto in = makeSine (48000.0, 220.0, 2000, 1);
    std::vector<float> out (2000);
    // 1500 samples are 500 at 16 kHz, 12 short of completing frame 0.
    t.process (in.getReadPointer (0), out.data(), 1500);
    EXPECT_EQ (t.analysePendingFrames(), 0);
    EXPECT_FALSE (t.readPitchAt (0.0).found);

    // The total of 1600 samples is about 533 at 16 kHz: enough for frame 0, while frame 1 needs
    // 672.
    t.process (in.getReadPointer (0, 1500), out.data(), 100);
    EXPECT_EQ (t.analysePendingFrames(), 1);
    // Half of the first frame lies before the input began: digital silence whose edge the network
    // would read as a pitch, so the frame counts as unpitched.
    const auto first = t.readPitchAt (0.0);
    EXPECT_TRUE (first.found);
    EXPECT_EQ (first.cents, 0.0f);
    EXPECT_EQ (first.confidence, 0.0f);

    // The first frame wholly inside the input (frame 4, complete at 1152 samples at 16 kHz) reads the tone.
    const auto more = makeSine (48000.0, 220.0, 4000, 1);
    std::vector<float> rest (4000);
    // Continues the same tone from sample 1600, where the earlier calls stopped. The total of 4000
    // samples is 1333 at 16 kHz, which completes frames 0 to 5; frame 0 is already done, so five
    // are left.
    t.process (more.getReadPointer (0, 1600), rest.data(), 2400);
    EXPECT_EQ (t.analysePendingFrames(), 5);
    // Frame 4 is centred on sample 640 at 16 kHz, which is host sample 1920.
    const auto r = t.readPitchAt (4 * 160 * 3.0);
    EXPECT_TRUE (r.found);
    EXPECT_NEAR (r.cents, 1200.0 * std::log2 (220.0 / 10.0), 30.0);
    EXPECT_GT (r.confidence, 0.5f);
}

TEST (TrackerFeed, ResetMakesEveryResultStale)
{
    const double fs = 48000.0;
    F0Tracker t;
    startSync (t, fs);
    const auto in = makeSine (fs, 330.0, 24000, 1);
    runTrackerSynchronously (t, in.getReadPointer (0), 24000);
    ASSERT_TRUE (t.readPitchAt (4800.0).found);

    t.reset();
    EXPECT_FALSE (t.readPitchAt (4800.0).found);
    EXPECT_FALSE (t.readPitchAt (0.0).found);
    EXPECT_TRUE (t.readPitchAt (-1000.0).found); // before the start: known silence

    // Positions count from zero again after the reset. Host sample 4800 is now the centre of frame
    // 10, complete at 2112 samples at 16 kHz, and 9600 host samples supply 3200.
    runTrackerSynchronously (t, in.getReadPointer (0), 9600);
    const auto r = t.readPitchAt (4800.0);
    ASSERT_TRUE (r.found);
    EXPECT_NEAR (centsBetween (readingHz (r), 330.0), 0.0, 25.0);
}

TEST (TrackerFeed, SynchronousPathMatchesTheThread)
{
    const double fs = 44100.0;
    const int n = (int) (0.6 * fs);
    const auto in = makeVocalLike (fs, n, 1, 3);

    F0Tracker sync;
    startSync (sync, fs);
    runTrackerSynchronously (sync, in.getReadPointer (0), n, 441);

    F0Tracker threaded;
    ASSERT_TRUE (loadEmbeddedTrackerModel (threaded));
    // No call to setUseThread here: the worker is what a tracker starts with by default.
    threaded.start (fs, 441);
    ASSERT_TRUE (threaded.isThreadRunning());
    std::vector<float> out (441);
    for (int i = 0; i + 441 <= n; i += 441)
    {
        threaded.process (in.getReadPointer (0, i), out.data(), 441);
        // Wait (bounded) until the worker has analysed every frame now complete.
        const int count16k = (i + 441) * 16000 / 44100 - 1;
        // A block of 441 samples is 160 at 16 kHz, and the count above is kept one sample low to
        // allow for rounding. After four blocks it is 639, which gives (639 - 512) / 160 + 1 = 1
        // frame; after three it is 479 and gives none.
        const auto frames = (std::uint32_t) (count16k < 512 ? 0 : (count16k - 512) / 160 + 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (threaded.getFramesAnalysed() < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        ASSERT_GE (threaded.getFramesAnalysed(), frames);
    }

    int compared = 0;
    // Frame k is centred on host sample 441 k. Stopping 4410 samples before the end leaves more
    // than the 1411 or so that a frame needs after its centre.
    for (int k = 0; k * 160 * 44100 / 16000 < n - 4410; ++k)
    {
        const double pos = k * 160.0 * fs / 16000.0;
        const auto a = sync.readPitchAt (pos);
        const auto b = threaded.readPitchAt (pos);
        ASSERT_TRUE (a.found && b.found) << "frame " << k;
        // Compared exactly, not within a tolerance: where the analysis runs must not change its
        // result.
        EXPECT_EQ (a.cents, b.cents) << "frame " << k;
        EXPECT_EQ (a.confidence, b.confidence) << "frame " << k;
        ++compared;
    }
    EXPECT_GT (compared, 40);
}

TEST (TrackerFeed, FramesHeldForTheNextBlockGiveTheSameCorrectedVoice)
{
    // A render may leave a lone newest frame for the next block, so that frames go through the
    // network in pairs, but only while no reading can reach it yet: the corrected voice stays
    // the same to the bit. The live mode reads the newest frame and never waits.
    struct Case
    {
        double fs;
        int block;
        bool live;
        bool expectHolds;
    };
    const Case cases[] = { { 48000.0, 512, false, true }, { 44100.0, 441, false, true }, { 96000.0, 1024, false, true },
                           { 48000.0, 2048, false, false }, { 48000.0, 512, true, false } };
    for (const auto& c : cases)
    {
        const int n = (int) (1.5 * c.fs);
        const auto in = makeVocalLike (c.fs, n, 1, 11);
        F0Tracker every, held;
        startSync (every, c.fs, c.live);
        ASSERT_TRUE (loadEmbeddedTrackerModel (held));
        held.setUseThread (false);
        held.liveMode = c.live;
        held.start (c.fs, c.block);
        // Restarts the tracker that startSync began with blocks of 512, so that both run with the
        // block size of the case.
        every.start (c.fs, c.block);
        for (auto* t : { &every, &held })
        {
            t->retuneMs = 0.0f;
            // The mask has bits 0, 2, 4, 5, 7, 9 and 11 set, one for each semitone of the scale
            // above the key.
            t->setKeyAndScale (0, 0x0AB5); // C major, so that the voice is pulled onto notes
        }

        std::vector<float> a ((size_t) c.block), b ((size_t) c.block);
        int blocksWithAHeldFrame = 0;
        double moved = 0.0;
        for (int i = 0; i + c.block <= n; i += c.block)
        {
            // Both render before either analyses, so a block can use only frames from earlier
            // blocks. A frame held back too long would show as a differing sample in the next
            // block.
            every.process (in.getReadPointer (0, i), a.data(), c.block);
            held.process (in.getReadPointer (0, i), b.data(), c.block);
            for (int j = 0; j < c.block; ++j)
            {
                ASSERT_EQ (a[(size_t) j], b[(size_t) j]) << c.fs << " Hz, block " << c.block << ", sample " << i + j;
                // The output lags by the latency, so it is compared with the input that many
                // samples earlier, clamped to sample 0 at the start.
                moved = std::max (moved, (double) std::abs (a[(size_t) j] - in.getSample (0, std::max (0, i + j - every.getLatencySamples()))));
            }
            every.analysePendingFrames();
            held.analyseFramesForNextBlock();
            blocksWithAHeldFrame += held.getFramesAnalysed() < every.getFramesAnalysed() ? 1 : 0;
            ASSERT_GE (held.getFramesAnalysed() + 1, every.getFramesAnalysed()) << "at most one frame waits";
        }
        EXPECT_GT (moved, 0.01) << "the corrector moved the voice, so the readings were used";
        if (c.expectHolds)
            EXPECT_GT (blocksWithAHeldFrame, 20) << c.fs << " Hz, block " << c.block;
        else
            EXPECT_EQ (blocksWithAHeldFrame, 0) << c.fs << " Hz, block " << c.block << (c.live ? ", live" : "");
    }
}

TEST (TrackerFeed, ResultRingHandsOverWithoutLocksOrTornValues)
{
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<float>::is_always_lock_free);

    F0ResultRing ring;
    ring.clear();
    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> written { -1 };
    std::thread writer ([&] {
        for (std::int64_t k = 0; ! stop.load (std::memory_order_relaxed); ++k)
        {
            // Both values derive from k, so a mix of two frames would show: frame 1234 carries
            // 1234 and 0.234. The release store below pairs with the reader's acquire load, so a
            // reader that sees k also sees what was published for it.
            ring.publish (k, 7, (float) k, (float) (k % 1000) * 0.001f);
            written.store (k, std::memory_order_release);
        }
    });

    // On a loaded machine the writer may start late: let it lap the ring once before reading.
    while (written.load (std::memory_order_acquire) < 2 * (std::int64_t) F0ResultRing::size)
        std::this_thread::yield();

    std::int64_t accepted = 0;
    std::mt19937 rng (1);
    for (int i = 0; i < 300000; ++i)
    {
        const auto newest = written.load (std::memory_order_acquire);
        // Reaches back up to 1099 frames, clamped at frame 0. The writer may overwrite a slot
        // meanwhile, so a refused read is no failure; only accepted values have to match.
        const auto k = std::max<std::int64_t> (0, newest - (std::int64_t) (rng() % 1100));
        float cents = -1.0f, conf = -1.0f;
        if (ring.read (k, 7, cents, conf))
        {
            ++accepted;
            ASSERT_EQ (cents, (float) k);
            ASSERT_EQ (conf, (float) (k % 1000) * 0.001f);
        }
        float c2, p2;
        ASSERT_FALSE (ring.read (k, 8, c2, p2)); // another generation never matches
    }
    stop.store (true);
    writer.join();
    EXPECT_GT (accepted, 0);

    // The writer has been joined, so the ring no longer changes. The newest frame must be
    // readable, and the one a full ring length older must be gone.
    const auto frames = written.load() + 1;
    float cents = 0.0f, conf = 0.0f;
    EXPECT_TRUE (ring.read (frames - 1, 7, cents, conf));
    EXPECT_FALSE (ring.read (frames - 1 - F0ResultRing::size, 7, cents, conf)); // overwritten
}

namespace
{
class TrackerWithoutThreads : public F0Tracker
{
protected:
    // Throws what the std::thread constructor throws when the system has no thread to give, so the
    // failure can be produced at will.
    void launchWorker() override { throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again), "thread constructor failed"); }
};
} // namespace

TEST (TrackerFeed, FailedThreadStartFallsBackAsIfThereWereNoModel)
{
    TrackerWithoutThreads t;
    ASSERT_TRUE (loadEmbeddedTrackerModel (t));
    EXPECT_TRUE (t.hasModel());
    EXPECT_NO_THROW (t.start (48000.0, 512));
    EXPECT_FALSE (t.isThreadRunning());
    EXPECT_FALSE (t.hasModel());
}

TEST (TrackerFeed, AntiAliasAndLatencyFollowTheRate)
{
    F0Tracker t;
    ASSERT_TRUE (loadEmbeddedTrackerModel (t));
    t.setUseThread (false);
    // The normal mode delays by 80 ms: 0.08 x 44100 = 3528. A rate of 0 gives the 48 kHz figure.
    const std::pair<double, int> normal[] = { { 48000.0, 3840 }, { 44100.0, 3528 }, { 0.0, 3840 } };
    for (const auto& [fs, latency] : normal)
    {
        t.liveMode = false;
        t.start (fs, 512);
        EXPECT_EQ (t.getLatencySamples(), latency) << fs;
    }
    // The live mode delays by 2 ms, rounded up to whole samples: 88.2 becomes 89 at 44.1 kHz.
    const std::pair<double, int> live[] = { { 48000.0, 96 }, { 44100.0, 89 }, { 8000.0, 16 } };
    for (const auto& [fs, latency] : live)
    {
        t.liveMode = true;
        t.start (fs, 512);
        EXPECT_EQ (t.getLatencySamples(), latency) << fs;
    }
}

TEST (TrackerFeed, DigitalSilenceCostsNoNetworkPassAndReadsAsTheNetworkWouldSayIt)
{
    const double fs = 48000.0;
    F0Tracker t;
    startSync (t, fs);
    const int n = (int) (0.5 * fs);
    std::vector<float> silence ((size_t) n, 0.0f);
    runTrackerSynchronously (t, silence.data(), n);
    // Silent frames still count as analysed, so readers find a result for them although the
    // network never ran.
    EXPECT_GT (t.getFramesAnalysed(), 40u);
    EXPECT_EQ (t.getNetworkPasses(), 0u);

    // The stored reading is the network's own for a zero frame.
    F0Model model;
    ASSERT_TRUE (model.parse (BinaryData::F0Tracker_crpt, (size_t) BinaryData::F0Tracker_crptSize));
    F0Work work;
    work.prepare (model);
    std::vector<float> zeros (1024, 0.0f), act (360);
    runF0Network (model, work, zeros.data(), act.data());
    const auto d = decodeF0 (act.data());
    const auto r = t.readPitchAt (0.3 * fs);
    ASSERT_TRUE (r.found);
    // The tracker stores an unpitched frame as zero cents and zero confidence, so the decoded
    // result is mapped the same way before comparing.
    EXPECT_FLOAT_EQ (r.confidence, d.hz > 0.0 ? d.peak : 0.0f);
    EXPECT_FLOAT_EQ (r.cents, d.hz > 0.0 ? (float) (1200.0 * std::log2 (d.hz / 10.0)) : 0.0f);

    // Sound brings the network back.
    const auto tone = makeSine (fs, 220.0, n, 1, 0.5f);
    // The tracker is not restarted, so the tone follows directly on the silence, and the passes
    // counted are the tone's alone.
    runTrackerSynchronously (t, tone.getReadPointer (0), n);
    EXPECT_GT (t.getNetworkPasses(), 40u);
}

} // namespace tracker_feed_test
