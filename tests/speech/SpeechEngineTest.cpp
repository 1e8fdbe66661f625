/*
 * Drives a SpeechEngine with scripted speech and transcription providers and checks its gates,
 * states, transcripts, audio and shutdown. The Rig owns the engine, the providers' controls and a
 * clock moved by hand, and it records the callbacks for the tests to compare. A typical test calls
 * prepare, then speak or startListening, passes blocks through captureInput and renderOutput, and
 * runs the message loop until the provider has got far enough. The tests call tick themselves, so
 * they can check the state before and after it. Waits use real time, while partial intervals and
 * the sink's stall limit follow the test clock.
 */
#include "FakeProviders.h"

#include "speech/CredentialStore.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace speech_engine_test
{

using namespace zarvik;
using namespace zarvik::speech;
using test::FakeControl;
using test::Script;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
using State = SpeechEngine::State;

// A level that does not change makes gains simple to check: the expected output follows from the
// gain alone, not from the position in the speech.
std::vector<float> constant (int n, float level)
{
    return std::vector<float> ((size_t) n, level);
}

/** Speech-like: a tone whose loudness follows a slow syllable rhythm. The tone has exactly two
    periods in each of the detector's 64-sample groups, so its group means follow the rhythm
    whatever the delay of an echo. */
std::vector<float> syllables (int n, float level)
{
    std::vector<float> v ((size_t) n);
    // The product of the two slow sines stays within -1 and 1, so the loudness stays between 0.1
    // and 1.0 times `level`. With a level of 0.5 the tone's peaks lie between 0.05 and 0.5, and it
    // does not fall fully silent between syllables.
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (level * (0.55 + 0.45 * std::sin (2.0 * pi * 3.1 * i / rate) * std::sin (2.0 * pi * 0.7 * i / rate))
                                 * std::sin (2.0 * pi * 1500.0 * i / rate));
    return v;
}

// Runs the message loop while it waits, so posted callbacks are delivered before `done` sees their
// effect. The timeout is real time and does not depend on the Rig's clock.
bool waitFor (const std::function<bool()>& done, int timeoutMs = 5000)
{
    return test::runMessageLoopUntil (done, timeoutMs);
}

// Measures real time, because the limits on blocking calls must hold whatever the test clock says.
double elapsedMs (double since)
{
    return juce::Time::getMillisecondCounterHiRes() - since;
}

/** An engine with scripted providers and every callback recorded. */
struct Rig
{
    // The callbacks capture `this`, so a Rig must stay at the address where it was built. The
    // default speech of 20000 samples lasts about 417 ms at 48 kHz.
    explicit Rig (std::vector<float> speech = constant (20000, 0.5f), double speechRate = rate, bool withPartials = false)
    {
        // The first argument makes the engine isolated, so stored speech settings cannot change a
        // test's result.
        engine = std::make_unique<SpeechEngine> (true, clock.clock());
        engine->setProviders (std::make_unique<test::FakeTts> (tts, std::move (speech), speechRate),
                              std::make_unique<test::FakeStt> (stt, "hello", withPartials));
        engine->onStateChange = [this] (State s) { states.push_back (s); };
        // This callback runs inside the call that starts or stops speech, while onStateChange
        // arrives through the message loop. Tests may compare `speaking` at once but must run the
        // loop before they compare `states`.
        engine->onSpeakingChange = [this] (bool b) { speaking.push_back (b); };
        engine->onFinalTranscript = [this] (const juce::String& t) { finals.add (t); };
        engine->onPartialTranscript = [this] (const juce::String& t) { partials.add (t); };
        engine->onFailure = [this] (Failure f) { failures.push_back (f); };
    }

    /** Plays one host block of `n` samples on `channels` channels over `input`. */
    juce::AudioBuffer<float> render (int n, int channels = 2, float input = 0.0f) const
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), input, n);
        // Capture comes first because both calls share the buffer. In the other order the reply
        // mixed in by renderOutput would come straight back as microphone input.
        engine->captureInput (b);
        engine->renderOutput (b);
        return b;
    }

    void capture (const std::vector<float>& mono, int block = 512) const
    {
        for (size_t i = 0; i < mono.size(); i += (size_t) block)
        {
            // The last block may be shorter: 48000 samples in blocks of 512 make 93 full blocks
            // and one of 384.
            const int n = (int) std::min<size_t> ((size_t) block, mono.size() - i);
            juce::AudioBuffer<float> b (2, n);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (b.getWritePointer (ch), mono.data() + i, n);
            engine->captureInput (b);
        }
    }

    bool drain() const { return test::drainMessages(); }

    test::TestClock clock;
    // The controls are shared because a stalled provider can finish after the engine is gone, and
    // the tests still read its counters then.
    std::shared_ptr<FakeControl> tts = std::make_shared<FakeControl>(), stt = std::make_shared<FakeControl>();
    std::vector<State> states;
    std::vector<bool> speaking;
    juce::StringArray finals, partials;
    std::vector<Failure> failures;
    // Declared last so that it is destroyed first, while the clock and the containers its
    // callbacks write to still exist.
    std::unique_ptr<SpeechEngine> engine;
};
} // namespace

//==============================================================================
TEST (SpeechGates, RefuseInTheirOrder)
{
    // `speak` and `listen` are the expected reason codes, where 0 means allowed.
    struct Row
    {
        const char* name;
        std::function<void (SpeechGateFlags&)> set;
        int speak, listen;
    };
    // Rows that raise several flags show which reason wins. Speaking checks 4 off line, 5
    // recording, 1 no provider, 2 disabled and 3 muted in that order, before 6 monitor. Listening
    // checks 9 not requested, 1 no provider, 2 disabled, 8 speaking, then 7 hearing itself. Muting
    // and the monitor do not stop listening.
    const std::vector<Row> rows {
        { "all clear", [] (SpeechGateFlags&) {}, 0, 0 },
        { "offline beats everything", [] (SpeechGateFlags& f) { f.offlineRender = f.hostRecording = f.muted = f.hearingSelf = true; f.ttsAvailable = false; }, 4, 7 },
        { "recording beats no voice", [] (SpeechGateFlags& f) { f.hostRecording = f.muted = true; f.ttsAvailable = f.enabled = false; }, 5, 2 },
        { "no provider beats disabled", [] (SpeechGateFlags& f) { f.ttsAvailable = f.sttReady = f.enabled = false; }, 1, 1 },
        { "disabled beats muted and speaking", [] (SpeechGateFlags& f) { f.enabled = false; f.muted = f.speakingActive = true; }, 2, 2 },
        { "muted beats the monitor", [] (SpeechGateFlags& f) { f.muted = f.monitorRequired = true; }, 3, 0 },
        { "monitor required, not armed", [] (SpeechGateFlags& f) { f.monitorRequired = true; }, 6, 0 },
        { "monitor required and armed", [] (SpeechGateFlags& f) { f.monitorRequired = f.monitorArmed = true; }, 0, 0 },
        { "speaking beats hearing self", [] (SpeechGateFlags& f) { f.speakingActive = f.hearingSelf = true; }, 7, 8 },
        { "hearing self", [] (SpeechGateFlags& f) { f.hearingSelf = true; }, 7, 7 },
        { "not asked to listen", [] (SpeechGateFlags& f) { f.listenRequested = f.sttReady = f.enabled = false; }, 2, 9 },
    };
    for (const auto& row : rows)
    {
        SpeechGateFlags f;
        // The starting point has both providers present and listening requested, so a refusal
        // comes from the flags that the row changes.
        f.ttsAvailable = f.sttReady = f.listenRequested = true;
        row.set (f);
        const auto s = speechOutputStatus (f), l = listenStatus (f);
        EXPECT_EQ (s.reason, row.speak) << row.name;
        EXPECT_EQ (s.ok, row.speak == 0) << row.name;
        EXPECT_EQ (l.reason, row.listen) << row.name;
        EXPECT_EQ (l.ok, row.listen == 0) << row.name;
    }
}

TEST (SpeechGates, OnlyFourReasonsHaveASentence)
{
    EXPECT_EQ (speechStatusText (3), "Speech is muted.");
    EXPECT_EQ (speechStatusText (5), "Not speaking while you're recording.");
    EXPECT_EQ (speechStatusText (6), "Turn on the speech monitor to hear replies.");
    EXPECT_EQ (speechStatusText (7), "I can hear myself - I'll answer in text.");
    // Reason 0, which means allowed, and the unknown code -1 must give an empty text as well, so a
    // caller can pass a reason on without checking it first.
    for (int reason : { 0, 1, 2, 4, 8, 9, 10, -1 })
        EXPECT_TRUE (speechStatusText (reason).isEmpty()) << reason;
}

TEST (SpeechEngineSettings, ThePlugInEngineReadsTheSpeechSettingsAndAnIsolatedOneDoesNot)
{
    test::TempHome home;
    // One value is stored as text and the other as a number, and the text "0" must still read as
    // false. Both are written before the engines are built.
    ASSERT_TRUE (CredentialStore::setValue ("speech_enabled", "0"));
    ASSERT_TRUE (CredentialStore::setValue ("monitor_explained", 1));
    SpeechEngine plugIn (false), tool (true);
    EXPECT_FALSE (plugIn.gates.enabled.load());
    EXPECT_TRUE (plugIn.monitorExplained.load());
    EXPECT_TRUE (tool.gates.enabled.load());
    EXPECT_FALSE (tool.monitorExplained.load());
    // Null providers until real ones are installed.
    EXPECT_EQ (plugIn.speak ("hello").reason, 1);
    // Both calls give reason 1 although the stored setting also disables speech, because a missing
    // provider outranks reason 2.
    EXPECT_EQ (plugIn.startListening().reason, 1);
}

//==============================================================================
TEST (SpeechEngine, WhiteSpaceIsAllowedButSaysNothing)
{
    Rig rig;
    // Blank text is not a refusal, so the result is ok, but no state change, callback or provider
    // call may follow.
    EXPECT_TRUE (rig.engine->speak ("  \n ").ok);
    ASSERT_TRUE (rig.drain());
    EXPECT_EQ (rig.engine->getState(), State::idle);
    EXPECT_TRUE (rig.states.empty());
    EXPECT_TRUE (rig.speaking.empty());
    EXPECT_EQ (rig.tts->calls.load(), 0);
}

TEST (SpeechEngine, SpeakingAgainCancelsTheFirstReplyAndStartsTheNext)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    rig.tts->script = Script::stall;
    ASSERT_TRUE (rig.engine->speak ("one").ok);
    ASSERT_TRUE (waitFor ([&] { return rig.tts->calls == 1; }));

    // The script is switched once the first call has begun, so the stall belongs to "one" and the
    // success to "two".
    rig.tts->script = Script::succeed;
    ASSERT_TRUE (rig.engine->speak ("two").ok);
    // A queue of exactly 20000 samples is the second reply alone. Anything left by the cancelled
    // first one would make it longer.
    ASSERT_TRUE (waitFor ([&] { return rig.tts->sawCancel == 1 && rig.engine->playbackSize() == 20000; }));
    EXPECT_EQ (rig.tts->calls.load(), 2);
    EXPECT_EQ (rig.engine->getState(), State::speaking);
    // The false in the middle closes the first reply before the second opens, so a listener sees
    // two replies and not one long one.
    EXPECT_EQ (rig.speaking, (std::vector<bool> { true, false, true }));
    ASSERT_TRUE (rig.drain());
    EXPECT_EQ (rig.states.back(), State::speaking);
    EXPECT_TRUE (rig.failures.empty());
}

TEST (SpeechEngine, StopRightAfterStartLeavesSilenceAndNoFailure)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    rig.engine->stopSpeaking();
    EXPECT_EQ (rig.engine->getState(), State::idle);
    EXPECT_EQ (rig.speaking, (std::vector<bool> { true, false }));

    // Gives a late worker 100 ms to queue audio or post a failure. The test looks for something
    // that must not happen, so there is no condition to wait for.
    test::runMessageLoopFor (100);
    EXPECT_EQ (rig.engine->playbackSize(), 0);
    const auto out = rig.render (512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (rig.states, (std::vector<State> { State::speaking, State::idle }));
    EXPECT_TRUE (rig.failures.empty());
}

TEST (SpeechEngine, SpeechEndsInTickOncePlayedOut)
{
    Rig rig (constant (1000, 0.5f));
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    ASSERT_TRUE (waitFor ([&] { return rig.engine->isSynthesisDone(); }));
    rig.engine->tick();
    EXPECT_EQ (rig.engine->getState(), State::speaking); // still queued
    // Finished synthesis does not end the reply while samples are queued. Two blocks take up to
    // 1024 samples, which empties the queue of 1000, and the following tick can then go idle.
    rig.render (512);
    rig.render (512);
    rig.engine->tick();
    EXPECT_EQ (rig.engine->getState(), State::idle);
    EXPECT_EQ (rig.speaking, (std::vector<bool> { true, false }));
    EXPECT_FALSE (rig.engine->gates.speakingActive.load());
}

TEST (SpeechEngine, AHostBypassMutesAtTheNextTick)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    // Setting the flag does nothing by itself. The next tick raises the muted gate and ends the
    // reply, and after the flag is cleared it takes another tick before speak is allowed again.
    rig.engine->hostBypassed = true;
    rig.engine->tick();
    EXPECT_TRUE (rig.engine->gates.muted.load());
    EXPECT_EQ (rig.engine->getState(), State::idle);
    const auto refused = rig.engine->speak ("again");
    EXPECT_EQ (refused.reason, 3);
    EXPECT_EQ (speechStatusText (refused.reason), "Speech is muted.");
    rig.engine->hostBypassed = false;
    rig.engine->tick();
    EXPECT_TRUE (rig.engine->speak ("again").ok);
}

TEST (SpeechEngine, ProviderFailuresArePostedAndEndTheReply)
{
    struct Case
    {
        Script script;
        Failure failure;
        std::vector<Failure> reported;
    };
    // A cancelled request is an expected end and is not reported. The raise script is reported as
    // badData whatever its failure field holds, here ok.
    for (const auto& c : { Case { Script::fail, Failure::rateLimited, { Failure::rateLimited } },
                           Case { Script::fail, Failure::cancelled, {} },
                           Case { Script::raise, Failure::ok, { Failure::badData } },
                           Case { Script::succeed, Failure::ok, {} } })
    {
        // With no samples to play out, one tick is enough to reach idle in each case, including
        // the successful one.
        Rig rig (std::vector<float> {});
        rig.engine->prepare (512, rate);
        rig.tts->script = c.script;
        rig.tts->failure = c.failure;
        ASSERT_TRUE (rig.engine->speak ("hello").ok);
        ASSERT_TRUE (waitFor ([&] { return rig.engine->isSynthesisDone(); }));
        ASSERT_TRUE (rig.drain());
        EXPECT_EQ (rig.failures, c.reported) << (int) c.script;
        rig.engine->tick();
        EXPECT_EQ (rig.engine->getState(), State::idle);
    }
}

TEST (SpeechEngine, SpeechBeforeTheFirstPrepareIsDroppedWithoutWaiting)
{
    Rig rig;
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    // The test clock stands still here, so the provider can finish only if the sink drops its
    // audio at once. A sink waiting for its stall limit would run into the one-second timeout.
    ASSERT_TRUE (waitFor ([&] { return rig.tts->finished == 1; }, 1000));
    rig.engine->tick();
    EXPECT_EQ (rig.engine->getState(), State::idle);
    juce::AudioBuffer<float> b (2, 64);
    // A JUCE buffer loses its cleared mark when a write pointer is taken, so the check below shows
    // that renderOutput did not even start to write.
    b.clear();
    rig.engine->renderOutput (b);
    EXPECT_TRUE (b.hasBeenCleared());
}

TEST (SpeechEngine, PostedCallsAfterDeletionAreDropped)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    // The message loop has not run yet, so the state change from speak is still waiting in the
    // queue. Draining must then drop it instead of calling into the deleted engine.
    rig.engine.reset();
    ASSERT_TRUE (rig.drain());
    EXPECT_TRUE (rig.states.empty());
}

//==============================================================================
TEST (SpeechListening, AFinalTranscriptComesFromTheProviderAtSixteenKilohertz)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->startListening().ok);
    rig.capture (syllables (48000, 0.3f));
    rig.engine->stopListening();
    EXPECT_EQ (rig.engine->getState(), State::transcribing);
    ASSERT_TRUE (waitFor ([&] { return rig.finals.size() == 1; }));
    EXPECT_EQ (rig.finals[0], "hello");
    EXPECT_EQ (rig.engine->lastTranscript(), "hello");
    // The 48000 captured samples last one second, which is 16000 samples at 16 kHz.
    EXPECT_EQ (rig.stt->lastCount.load(), 16000);
    EXPECT_TRUE (rig.stt->lastFinal.load());
    EXPECT_EQ (rig.engine->getState(), State::idle);
    EXPECT_EQ (rig.states, (std::vector<State> { State::listening, State::transcribing, State::idle }));
}

TEST (SpeechListening, StoppingBeforeAnyAudioGivesAnEmptyFinalTranscript)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->startListening().ok);
    rig.engine->stopListening();
    ASSERT_TRUE (waitFor ([&] { return rig.finals.size() == 1; }));
    EXPECT_EQ (rig.finals[0], "");
    // Nothing was captured, so the provider is not called. The turn still passes through
    // transcribing and ends with an empty final, which releases a caller waiting for one.
    EXPECT_EQ (rig.stt->calls.load(), 0);
    EXPECT_EQ (rig.states, (std::vector<State> { State::listening, State::transcribing, State::idle }));
}

TEST (SpeechListening, AFailedTranscriptionStillEndsTheTurn)
{
    for (const auto script : { Script::fail, Script::raise })
    {
        Rig rig;
        rig.engine->prepare (512, rate);
        rig.stt->script = script;
        // The fail script reports this value and the raise script ends in badData anyway, so one
        // expectation serves both.
        rig.stt->failure = Failure::badData;
        ASSERT_TRUE (rig.engine->startListening().ok);
        rig.capture (syllables (9600, 0.3f));
        rig.engine->stopListening();
        ASSERT_TRUE (waitFor ([&] { return rig.finals.size() == 1; }));
        // The empty final comes in addition to the failure, so code that waits for the end of a
        // turn needs no separate path for errors.
        EXPECT_EQ (rig.finals[0], "");
        EXPECT_EQ (rig.failures, (std::vector<Failure> { Failure::badData }));
        EXPECT_EQ (rig.engine->getState(), State::idle);
    }
}

TEST (SpeechListening, CancelDuringTranscriptionLeavesNoCallback)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    rig.stt->script = Script::stall;
    ASSERT_TRUE (rig.engine->startListening().ok);
    rig.capture (syllables (9600, 0.3f));
    rig.engine->stopListening();
    // Waiting for the call puts the cancel in the middle of a running transcription rather than
    // before it starts.
    ASSERT_TRUE (waitFor ([&] { return rig.stt->calls == 1; }));
    rig.engine->cancelListening();
    // The engine is idle as soon as cancelListening returns. The provider may notice its cancel
    // later, which is why that is waited for separately.
    EXPECT_EQ (rig.engine->getState(), State::idle);
    ASSERT_TRUE (waitFor ([&] { return rig.stt->sawCancel == 1; }));
    ASSERT_TRUE (rig.drain());
    EXPECT_TRUE (rig.finals.isEmpty());
    EXPECT_TRUE (rig.failures.empty());
    EXPECT_EQ (rig.states.back(), State::idle);
}

TEST (SpeechListening, SpeakingCancelsAPendingTranscription)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    rig.stt->script = Script::stall;
    ASSERT_TRUE (rig.engine->startListening().ok);
    rig.capture (syllables (9600, 0.3f));
    rig.engine->stopListening();
    ASSERT_TRUE (waitFor ([&] { return rig.stt->calls == 1; }));
    // Speaking is allowed while a transcription is pending and takes over from it: the provider is
    // cancelled and its transcript is not delivered.
    ASSERT_TRUE (rig.engine->speak ("reply").ok);
    EXPECT_EQ (rig.engine->getState(), State::speaking);
    ASSERT_TRUE (waitFor ([&] { return rig.stt->sawCancel == 1 && rig.tts->finished == 1; }));
    ASSERT_TRUE (rig.drain());
    EXPECT_TRUE (rig.finals.isEmpty());
    // No block has been rendered, so the reply is still queued and speaking is active. Listening
    // is therefore refused with reason 8.
    EXPECT_EQ (rig.engine->startListening().reason, 8);
}

TEST (SpeechListening, PartialsComeEveryIntervalOfTheClock)
{
    Rig rig (constant (10, 0.5f), rate, true);
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->startListening().ok);
    rig.capture (syllables (48000, 0.3f));
    // Real time passes here but the test clock does not move, so no partial may be requested yet.
    test::runMessageLoopFor (120);
    EXPECT_EQ (rig.stt->calls.load(), 0);

    rig.clock.advance (400.0);
    ASSERT_TRUE (waitFor ([&] { return rig.partials.size() == 1; }));
    EXPECT_EQ (rig.partials[0], "hello");
    EXPECT_FALSE (rig.stt->lastFinal.load());
    test::runMessageLoopFor (120);
    EXPECT_EQ (rig.stt->calls.load(), 1);

    // The last partial came at 400 ms on the test clock, so the next is due at 1100 ms. The first
    // step reaches 800 ms and must give nothing, and the second reaches 1100 ms.
    rig.engine->setPartialIntervalMs (700);
    rig.clock.advance (400.0);
    test::runMessageLoopFor (120);
    EXPECT_EQ (rig.stt->calls.load(), 1);
    rig.clock.advance (300.0);
    ASSERT_TRUE (waitFor ([&] { return rig.partials.size() == 2; }));
}

//==============================================================================
TEST (SpeechAudio, RingsAndDetectorAreSizedForTheRate)
{
    struct Case
    {
        int block;
        double rate;
        int playback, capture, groups, scratch;
    };
    // A rate of 0, NAN or below zero falls back to 48000. The scratch size is held between 1 and
    // 65536 samples, so a block of 0 gives 1 and 1 << 30 gives 1 << 16.
    for (const auto& c : { Case { 512, 0.0, 524288, 2097152, 263, 512 }, Case { 0, NAN, 524288, 2097152, 263, 1 },
                           Case { 1, -5.0, 524288, 2097152, 263, 1 }, Case { 256, 44100.0, 524288, 2097152, 241, 256 },
                           Case { 1 << 30, 48000.0, 524288, 2097152, 263, 1 << 16 } })
    {
        SpeechEngine engine (true);
        engine.prepare (c.block, c.rate);
        EXPECT_EQ (engine.getSampleRate(), c.rate == 44100.0 ? 44100.0 : 48000.0);
        // Eight seconds are 384000 samples at 48 kHz and 352800 at 44.1 kHz. The next power of two
        // is 524288 for both, so the capacity does not change with the rate.
        EXPECT_EQ (engine.playbackCapacity(), c.playback) << c.rate;
        EXPECT_EQ (engine.captureCapacity(), c.capture) << c.rate;
        // The history spans about 350 ms at either rate in groups of 64 samples: 263 * 64 / 48000
        // and 241 * 64 / 44100.
        EXPECT_EQ (engine.detectorHistoryLength(), c.groups) << c.rate;
        EXPECT_EQ (engine.scratchSize(), c.scratch) << c.block;
    }
}

TEST (SpeechAudio, SpeechIsMixedIntoEveryChannelWithTheRampWhateverTheHostBlock)
{
    struct Case
    {
        int prepared, hostBlock, channels;
    };
    // The host may send more than it announced in prepare, such as 4096 samples after 512, or
    // blocks as small as 7. The output must be the same however the samples are split.
    for (const auto& c : { Case { 512, 4096, 2 }, Case { 512, 300, 2 }, Case { 0, 64, 1 }, Case { 1, 7, 2 }, Case { 64, 1000, 3 } })
    {
        Rig rig;
        rig.engine->prepare (c.prepared, rate);
        ASSERT_TRUE (rig.engine->speak ("hello").ok);
        ASSERT_TRUE (waitFor ([&] { return rig.engine->playbackSize() == 20000; }));

        // The gain climbs by 1/576 a sample (12 ms at 48 kHz) from the first sample on.
        int played = 0;
        // 1200 samples cover the whole ramp of 576 and a stretch at full gain. The largest block,
        // 4096, still leaves part of the 20000 queued.
        while (played < 1200)
        {
            const auto out = rig.render (c.hostBlock, c.channels, 0.25f);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.hostBlock; ++i)
                {
                    // `played` carries the ramp across host blocks. The first sample has a gain of
                    // 1/576 and gives 0.25 + 0.5/576, about 0.2509; from index 575 on the gain is
                    // 1 and the sum is 0.75.
                    const float gain = std::min (1.0f, (float) (played + i + 1) / 576.0f);
                    ASSERT_NEAR (out.getSample (ch, i), 0.25f + 0.5f * gain, 2.0e-4f)
                        << "prepared " << c.prepared << ", block " << c.hostBlock << ", sample " << played + i;
                }
            played += c.hostBlock;
        }
        EXPECT_NEAR (rig.engine->getReplyLevel(), 0.75f, 1.0e-4f);

        // After a stop the next block is silent at once, with no fade.
        rig.engine->stopSpeaking();
        const auto after = rig.render (c.hostBlock, c.channels, 0.25f);
        // The comparison is exact, so even a tiny remainder of the reply on one channel fails it.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (after.getReadPointer (ch), c.hostBlock), juce::Range<float> (0.25f, 0.25f));
        EXPECT_EQ (rig.engine->getReplyLevel(), 0.0f);
    }
}

TEST (SpeechAudio, SpeechIsResampledToTheHostRate)
{
    Rig rig (constant (2400, 0.5f), 24000.0);
    rig.engine->prepare (512, 44100.0);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    // 2400 samples at 24 kHz are 100 ms: 4410 samples at 44.1 kHz, less the rounding of the
    // chunk's own resampling.
    ASSERT_TRUE (waitFor ([&] { return rig.tts->finished == 1; }));
    EXPECT_NEAR (rig.engine->playbackSize(), 4410, 2);
}

TEST (SpeechAudio, OffLineRenderingAndRecordingSilenceTheOutput)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    ASSERT_TRUE (waitFor ([&] { return rig.engine->playbackSize() == 20000; }));
    rig.render (1024);
    // The switch empties the queue at once, but the output may still be fading. The next block of
    // 1024 covers the 576 samples of the fade and is ignored, and the block after it must be
    // exactly zero.
    rig.engine->setOfflineRender (true);
    EXPECT_EQ (rig.engine->playbackSize(), 0);
    rig.render (1024); // fades out within 12 ms
    EXPECT_EQ (rig.render (512).getMagnitude (0, 512), 0.0f);
    rig.engine->tick();
    EXPECT_EQ (rig.engine->getState(), State::idle);
    EXPECT_EQ (rig.engine->speak ("again").reason, 4);
}

TEST (SpeechAudio, BadInputNeverReachesTheOutputOrTheCapture)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->startListening().ok);
    // 1.0e30f is finite but far out of range, so a test for NAN and infinity alone would let it
    // through. Zero channels make a block that has a length but no data to read.
    for (int channels : { 1, 2, 0 })
        for (float bad : { NAN, INFINITY, -INFINITY, 1.0e30f })
        {
            juce::AudioBuffer<float> b (channels, 256);
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), bad, 256);
            rig.engine->captureInput (b);
            rig.engine->renderOutput (b);
        }
    juce::AudioBuffer<float> empty (2, 0);
    rig.engine->captureInput (empty);
    rig.engine->renderOutput (empty);
    // A bad value kept in the smoothing would carry on into later points, so the points are
    // checked after the whole series of bad blocks.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE (std::isfinite (rig.engine->waveformAt (i))) << i;
    rig.engine->stopListening();
    ASSERT_TRUE (waitFor ([&] { return rig.finals.size() == 1; }));
}

TEST (SpeechAudio, TheWaveformIsASmoothedDecimatedCopyOfTheVoice)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->startListening().ok);
    // One waveform point stands for 24 samples, so 9600 samples make 400 points. The negative
    // level shows that the sign is kept.
    rig.capture (constant (24 * 400, -0.5f));
    EXPECT_EQ (rig.engine->waveformHead(), 400);
    EXPECT_NEAR (rig.engine->waveformAt (399), -0.5f, 1.0e-3f);
    EXPECT_LT (rig.engine->waveformAt (0), 0.0f);
    // The smoothing starts at zero and has not caught up at the first point, which therefore lies
    // between 0 and -0.5. By point 399 it has settled.
    EXPECT_GT (rig.engine->waveformAt (0), -0.5f);
}

TEST (SpeechAudio, ALoudEchoOfOurSpeechIsHeardAndAQuietMicrophoneIsNot)
{
    struct Case
    {
        float echo;
        bool hears;
    };
    for (const auto& c : { Case { 0.2f, true }, Case { 0.0f, false } })
    {
        Rig rig (syllables (144000, 0.5f));
        rig.engine->prepare (512, rate);
        ASSERT_TRUE (rig.engine->speak ("hello").ok);
        ASSERT_TRUE (waitFor ([&] { return rig.engine->playbackSize() == 144000; }));

        juce::AudioBuffer<float> heard (1, 512);
        heard.clear();
        // The fixed seed gives the same noise in each run.
        juce::Random noise (7);
        // 180 blocks use 92160 of the 144000 queued samples. The reply is therefore still playing
        // at the end, and an idle state can only come from the detector.
        for (int block = 0; block < 180; ++block) // about two seconds
        {
            // The microphone block holds the output of the block before, so the echo reaches the
            // engine one block late, as it would in a room.
            rig.engine->captureInput (heard);
            juce::AudioBuffer<float> out (2, 512);
            out.clear();
            rig.engine->renderOutput (out);
            // What the microphone hears in the next block: the echo, or a quiet room.
            for (int i = 0; i < 512; ++i)
                heard.setSample (0, i, c.echo * out.getSample (0, i) + 1.0e-4f * (noise.nextFloat() - 0.5f));
        }
        // The gate is read after a tick, which also ends the reply if the engine hears itself.
        rig.engine->tick();
        EXPECT_EQ (rig.engine->gates.hearingSelf.load(), c.hears) << c.echo;
        EXPECT_EQ (rig.engine->getState(), c.hears ? State::idle : State::speaking) << c.echo;
        if (c.hears)
        {
            EXPECT_EQ (rig.engine->speak ("again").reason, 7);
            // The test clock does not advance after this call, so the suppression is still in
            // force when tick clears the gate and speech is allowed again.
            rig.engine->suppressSelfHearing (15000);
            rig.engine->tick();
            EXPECT_FALSE (rig.engine->gates.hearingSelf.load());
            EXPECT_TRUE (rig.engine->speak ("again").ok);
        }
    }
}

//==============================================================================
TEST (SpeechAudio, NeverAllocatesLocksOrWaitsWhileListeningOrSpeaking)
{
    if (! test::RealtimeGuard::available())
        GTEST_SKIP() << "sanitizer build";
    Rig rig (syllables (96000, 0.5f));
    rig.engine->prepare (512, rate);
    // The buffers are allocated here, before a guard exists, so their memory does not count
    // against the engine.
    juce::AudioBuffer<float> in (2, 512), out (2, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            in.setSample (ch, i, 0.1f * (float) std::sin (i * 0.05));

    ASSERT_TRUE (rig.engine->startListening().ok);
    {
        test::RealtimeGuard guard;
        for (int block = 0; block < 50; ++block)
        {
            rig.engine->captureInput (in);
            rig.engine->renderOutput (out);
        }
        EXPECT_TRUE (guard.clean());
    }
    rig.engine->cancelListening();

    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    // The wait stays outside the guard because it runs the message loop. The guarded part then
    // covers just the two audio calls, with speech ready to play.
    ASSERT_TRUE (waitFor ([&] { return rig.engine->playbackSize() > 20000; }));
    {
        test::RealtimeGuard guard;
        for (int block = 0; block < 20; ++block)
        {
            rig.engine->captureInput (in);
            rig.engine->renderOutput (out); // 4096 samples in sub-blocks of 512
        }
        EXPECT_TRUE (guard.clean());
    }
    // Shows that speech was really mixed during the guarded blocks. Without it the test could pass
    // on silence.
    EXPECT_GT (rig.engine->getReplyLevel(), 0.0f);
}

//==============================================================================
TEST (SpeechLifetime, PrepareWhileTheSinkWaitsForSpaceEndsAtOnce)
{
    // Twelve seconds do not fit the eight-second ring: the sink waits for space.
    Rig rig (constant (12 * 48000, 0.5f));
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    // The ring keeps one slot free, so it is full at capacity - 1, or 524287 samples. The speech
    // has 576000, so the sink still holds samples it cannot place.
    ASSERT_TRUE (waitFor ([&] { return rig.engine->playbackSize() == rig.engine->playbackCapacity() - 1; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Nobody drains the ring and the test clock stands still, so prepare has to release the
    // waiting sink itself. Without that it would block for as long as the sink waits.
    rig.engine->prepare (256, 44100.0);
    EXPECT_LT (elapsedMs (start), 200.0);
    EXPECT_EQ (rig.engine->getState(), State::idle);
    ASSERT_TRUE (waitFor ([&] { return rig.tts->finished == 1; }, 1000));
    // The released sink must not put the rest of the old reply into the new ring, where it would
    // play at the wrong rate.
    EXPECT_EQ (rig.engine->playbackSize(), 0);

    ASSERT_TRUE (rig.engine->speak ("again").ok);
    ASSERT_TRUE (waitFor ([&] { return rig.engine->playbackSize() > 44100; }));
    EXPECT_EQ (rig.engine->getSampleRate(), 44100.0);
}

TEST (SpeechLifetime, AFullRingThatNobodyDrainsStopsTheSinkAfterItsLimit)
{
    Rig rig (constant (12 * 48000, 0.5f));
    rig.engine->prepare (512, rate);
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    ASSERT_TRUE (waitFor ([&] { return rig.engine->playbackSize() == rig.engine->playbackCapacity() - 1; }));
    // 30 ms of real time must not end the wait, because the limit is measured on the test clock,
    // which is moved past it below.
    test::runMessageLoopFor (30);
    EXPECT_EQ (rig.tts->finished.load(), 0);
    rig.clock.advance (SpeechEngine::sinkStallLimitMs + 1.0);
    ASSERT_TRUE (waitFor ([&] { return rig.tts->finished == 1; }, 1000));
}

TEST (SpeechLifetime, DestructionDuringAStalledProviderEndsInBoundedTime)
{
    struct Case
    {
        Script script;
        double limitMs;
    };
    // The stall script answers its cancel, so the engine goes quickly. The deaf one ignores it, so
    // the destructor waits up to workerStopLimitMs and then leaves the worker behind; 400 ms allow
    // for a slow machine.
    for (const auto& c : { Case { Script::stall, 200.0 }, Case { Script::stallDeaf, SpeechEngine::workerStopLimitMs + 400.0 } })
    {
        Rig rig;
        rig.engine->prepare (512, rate);
        rig.tts->script = c.script;
        ASSERT_TRUE (rig.engine->speak ("hello").ok);
        ASSERT_TRUE (waitFor ([&] { return rig.tts->calls == 1; }));

        // Counted before the engine goes, so a state callback delivered afterwards shows up as a
        // difference.
        const auto seen = rig.states.size();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        rig.engine.reset();
        EXPECT_LT (elapsedMs (start), c.limitMs) << (int) c.script;

        // A provider that ignored its cancel finishes later on its own, touching nothing gone.
        rig.tts->released = true;
        ASSERT_TRUE (waitFor ([&] { return rig.tts->finished == 1 || rig.tts->sawCancel == 1; }, 2000));
        ASSERT_TRUE (rig.drain());
        EXPECT_TRUE (rig.failures.empty());
        EXPECT_EQ (rig.states.size(), seen);
    }
}

TEST (SpeechLifetime, ReplacingProvidersDuringAStalledProviderEndsInBoundedTime)
{
    Rig rig;
    rig.engine->prepare (512, rate);
    rig.tts->script = Script::stallDeaf;
    ASSERT_TRUE (rig.engine->speak ("hello").ok);
    ASSERT_TRUE (waitFor ([&] { return rig.tts->calls == 1; }));

    // The new provider gets its own control, so its counters cannot be mixed up with those of the
    // stalled one.
    auto next = std::make_shared<FakeControl>();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The stalled provider ignores its cancel, so this call may wait up to the stop limit but must
    // then go on. The short speech of 100 samples makes a late addition easy to see.
    rig.engine->setProviders (std::make_unique<test::FakeTts> (next, constant (100, 0.5f)), nullptr);
    EXPECT_LT (elapsedMs (start), SpeechEngine::workerStopLimitMs + 400.0);
    EXPECT_TRUE (rig.engine->speak ("again").ok);
    ASSERT_TRUE (waitFor ([&] { return next->finished == 1; }));
    EXPECT_EQ (rig.engine->playbackSize(), 100);

    // Lets the abandoned provider run to its end while the second reply is still queued.
    rig.tts->released = true;
    ASSERT_TRUE (waitFor ([&] { return rig.tts->finished == 1; }, 2000));
    ASSERT_TRUE (rig.drain());
    // The late first reply added nothing to the second.
    EXPECT_EQ (rig.engine->playbackSize(), 100);
}

} // namespace speech_engine_test
