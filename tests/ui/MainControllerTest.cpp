/*
 * Takes the controller of a spoken exchange through its phases: listening, transcribing, thinking,
 * replying and the trouble states. A real processor and context handle the submitted turns, while
 * the microphone and transcriber are fakes that count their calls. Time stands still unless a test
 * moves it, so a test sets the clock and then presses or ticks, and limits can be checked to the
 * millisecond without waiting. Answers to turns still arrive through the real message loop, which
 * has to be run before a tick can see them. Several tests write the phase directly to start from
 * the middle of an exchange.
 */
#include "processor/ZarvikProcessor.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/MainController.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarvik::test
{
namespace
{
/** The one time of these tests, read by the controller and by the context's turn clock. */
double controllerTestNow = 1000.0;

// The context gets this function and the controller a lambda, but both read the same variable, so
// their timings cannot drift apart.
double controllerTestClock() noexcept
{
    return controllerTestNow;
}

/** A microphone whose status the test sets, counting what it is asked. */
struct FakeMic final : ui::MicSource
{
    // Listening starts under 2; the tests below use 3 for missing permission, and 4 and 5 for a
    // lost input.
    int answer = 2;
    int onRequests = 0, offRequests = 0;

    int status() override { return answer; }
    int setListening (bool on) override
    {
        ++(on ? onRequests : offRequests);
        // A request gives the same answer as a status query, so a press meets the trouble at once
        // rather than at the next tick.
        return answer;
    }
};

/** A transcriber that counts its starts and stops; a synchronous one hands back `finalText`. */
struct FakeTranscriber final : ui::Transcriber
{
    bool async = true;
    juce::String finalText;
    int starts = 0, stops = 0;

    bool start() override
    {
        ++starts;
        return true;
    }
    juce::String stop() override
    {
        ++stops;
        // In asynchronous mode the empty result means the text is still to come; the test then
        // delivers it through acceptTranscript.
        return async ? juce::String() : finalText;
    }
    juce::String latestText() override { return finalText; }
    bool isAsync() override { return async; }
};

/** A controller over a real context and processor, on the test's clock. */
struct MainControllerTest : ::testing::Test
{
    TempHome home;
    ZarvikProcessor processor;
    // Member order matters here: the context is built from the processor, and the controller keeps
    // working with the context, microphone and transcriber. Each must be declared before its user,
    // so that it is also destroyed after it.
    std::unique_ptr<ui::UiContext> context = ui::UiContext::create (processor);
    FakeMic mic;
    FakeTranscriber transcriber;
    ui::MainController controller { *context, mic, transcriber };
    std::vector<int> phases;

    MainControllerTest()
    {
        // The time is a global that outlives each fixture, so the value left by the previous test
        // has to be reset.
        controllerTestNow = 1000.0;
        context->clock = &controllerTestClock;
        controller.clock = [] { return controllerTestNow; };
        controller.onPhaseChange = [this] (int p) { phases.push_back (p); };
    }

    // The destructor body runs before the members go, so messages still queued find the controller
    // and processor alive.
    ~MainControllerTest() override { drainMessages(); }

    void at (double ms) { controllerTestNow = ms; }
    void tickAt (double ms)
    {
        at (ms);
        controller.tick();
    }
    void pressAt (double ms)
    {
        at (ms);
        controller.toggleListening();
    }
    size_t turns() { return processor.getTextPipeline().getHistory().size(); }

    /** Runs `seconds` of input through the processor: a 440 Hz tone at `amplitude`, or silence. */
    void feedInput (float amplitude, double seconds)
    {
        // Preparing happens once per fixture, so a second call carries on with the same processor
        // state instead of starting afresh.
        if (! prepared)
        {
            processor.setRateAndBufferSizeDetails (48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
            prepared = true;
        }
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // Rounded up to whole blocks: 0.2 seconds is 9600 samples, or 18.75 blocks, so 19 are run.
        // The controller's clock does not move meanwhile.
        const int blocks = (int) std::ceil (seconds * 48000.0 / 512.0);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                // The sample counter runs on across blocks and calls, which keeps the sine
                // continuous where two blocks meet.
                const auto s = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) phaseSamples++ / 48000.0);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);
        }
    }

    /** Into the transcribing phase of an asynchronous exchange, with a voice level measured. */
    void reachTranscribing()
    {
        // The second press comes 400 ms after the first, late enough to count as a stop. The
        // levels are written afterwards because starting to listen resets them.
        pressAt (1000.0);
        pressAt (1400.0);
        // A fatal assertion leaves only this helper, so the calling test would still run on.
        ASSERT_EQ (controller.phase, ui::MainController::transcribing);
        controller.levelMax = 0.6f;
        controller.levelMin = 0.1f;
    }

    bool prepared = false;
    long long phaseSamples = 0;
};
} // namespace

TEST_F (MainControllerTest, APressInsideTheMinimumListenTimeIsIgnored)
{
    pressAt (1000.0);
    EXPECT_EQ (controller.phase, ui::MainController::listening);
    EXPECT_EQ (transcriber.starts, 1);
    EXPECT_EQ (mic.onRequests, 1);
    // The highest level starts at the bottom and the lowest at the top, so the first measurement
    // can move both.
    EXPECT_EQ (controller.levelMax, 0.0f);
    EXPECT_EQ (controller.levelMin, 1.0f);

    // 200 ms after the start is too soon and the press is dropped; the one at 400 ms below is
    // taken.
    pressAt (1200.0);
    EXPECT_EQ (controller.phase, ui::MainController::listening);
    EXPECT_EQ (transcriber.stops, 0);

    // An asynchronous transcriber leaves the controller waiting for its final text.
    pressAt (1400.0);
    EXPECT_EQ (controller.phase, ui::MainController::transcribing);
    EXPECT_EQ (transcriber.stops, 1);
    EXPECT_EQ (mic.offRequests, 1);
    // 2 is listening and 3 transcribing; the ignored press adds no entry.
    EXPECT_EQ (phases, (std::vector<int> { 2, 3 }));
}

TEST_F (MainControllerTest, ASynchronousTranscriberSubmitsItsTextOrEndsQuietly)
{
    transcriber.async = false;
    const struct
    {
        const char* text;
        int phase;
        size_t newTurns;
    } cases[] = {
        { "  turn on the gate ", ui::MainController::thinking, 1 },
        { "   ", ui::MainController::idle, 0 },
    };
    double t = 1000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The first case ends in thinking, where a press would abandon the turn, so each case is
        // put back to idle.
        controller.phase = ui::MainController::idle;
        transcriber.finalText = c.text;
        const auto before = turns();
        pressAt (t);
        // The second press gets the text straight from the transcriber's stop, so the controller
        // goes on to thinking, or back to idle for blank text, without a separate transcript call.
        pressAt (t + 400.0);
        EXPECT_EQ (controller.phase, c.phase);
        // The user's turn is in the history as soon as it is submitted, so no message loop is
        // needed here.
        EXPECT_EQ (turns() - before, c.newTurns);
        if (c.newTurns > 0)
        {
            EXPECT_EQ (processor.getTextPipeline().getHistory().back().text, "turn on the gate");
        }
        // The cases start at 1000 and 11000, which keeps the clock moving forwards.
        t += 10000.0;
    }
}

TEST_F (MainControllerTest, SilenceAfterTheVoiceStopsListeningUnlessHeld)
{
    controller.autoStop = true;
    controller.silenceMs = 850.0;

    for (const bool holding : { true, false })
    {
        SCOPED_TRACE (holding ? "holding" : "not holding");
        controller.phase = ui::MainController::idle;
        controller.hold = holding;
        // The held run ends with a tick at 31000, so the second run starts well after it and time
        // never goes backwards.
        const double start = holding ? 1000.0 : 100000.0;
        pressAt (start);
        // The level is not the plain amplitude: a tone of 0.3 has to read above 0.35.
        feedInput (0.3f, 0.2);
        tickAt (start + 100.0);
        EXPECT_TRUE (controller.voiceHeard);
        EXPECT_GT (controller.levelMax, 0.35f);

        // The audio is fed before the tick, since the tick can only judge what has already been
        // measured.
        feedInput (0.0f, 1.5);
        // The voice was last heard at the tick 100 ms after the start. Exactly 850 ms of silence
        // is still allowed and 851 ms ends the recording, so the limit itself belongs to
        // listening.
        tickAt (start + 100.0 + 850.0);
        EXPECT_EQ (controller.phase, ui::MainController::listening);
        EXPECT_LT (controller.levelMin, 0.35f);
        tickAt (start + 100.0 + 851.0);
        EXPECT_EQ (controller.phase, holding ? ui::MainController::listening : ui::MainController::transcribing);
        if (holding)
        {
            // Holding has no hidden upper limit within 30 seconds.
            tickAt (start + 30000.0);
            EXPECT_EQ (controller.phase, ui::MainController::listening);
        }
    }

    // A recording that never rises above the voice level never stops by itself.
    controller.phase = ui::MainController::idle;
    controller.hold = false;
    pressAt (200000.0);
    feedInput (0.003f, 0.5);
    // Ticks run up to 204950, almost five seconds and far beyond the 850 ms of silence. That wait
    // only counts once a voice has been heard.
    for (double t = 200050.0; t < 205000.0; t += 50.0)
        tickAt (t);
    EXPECT_FALSE (controller.voiceHeard);
    EXPECT_EQ (controller.phase, ui::MainController::listening);
    // The button still stops it.
    pressAt (205000.0);
    EXPECT_EQ (controller.phase, ui::MainController::transcribing);
}

TEST_F (MainControllerTest, CancelEndsListeningTranscribingAndSpeakingOnly)
{
    // Listening and transcribing also stop the transcriber. Speaking goes to idle without touching
    // it, and the other phases are left exactly as they were.
    const struct
    {
        int phase;
        int after;
        int transcriberStops;
    } cases[] = {
        { ui::MainController::idle, ui::MainController::idle, 0 },
        { ui::MainController::listening, ui::MainController::idle, 1 },
        { ui::MainController::transcribing, ui::MainController::idle, 1 },
        { ui::MainController::thinking, ui::MainController::thinking, 0 },
        { ui::MainController::replyReady, ui::MainController::replyReady, 0 },
        { ui::MainController::speaking, ui::MainController::idle, 0 },
        { ui::MainController::replyStarting, ui::MainController::replyStarting, 0 },
        { ui::MainController::permissionNeeded, ui::MainController::permissionNeeded, 0 },
        { ui::MainController::noInput, ui::MainController::noInput, 0 },
        { ui::MainController::timedOut, ui::MainController::timedOut, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.phase);
        controller.phase = c.phase;
        // The fake keeps counting across the cases, so only the difference belongs to this one.
        const auto stops = transcriber.stops;
        controller.cancel();
        EXPECT_EQ (controller.phase, c.after);
        EXPECT_EQ (transcriber.stops - stops, c.transcriberStops);
    }
    // stop ends every phase.
    controller.phase = ui::MainController::thinking;
    // Thinking is a phase that cancel left alone in the table above, which shows the difference
    // between the two calls.
    controller.stop();
    EXPECT_EQ (controller.phase, ui::MainController::idle);
}

TEST_F (MainControllerTest, ATranscriptThatNeverArrivesTimesOutWithANotice)
{
    reachTranscribing();
    // Transcribing began at 1400, so 13400 is exactly at the 12000 ms limit and still waits; one
    // millisecond more times out.
    tickAt (1400.0 + 12000.0);
    EXPECT_EQ (controller.phase, ui::MainController::transcribing);
    tickAt (1400.0 + 12001.0);
    EXPECT_EQ (controller.phase, ui::MainController::timedOut);

    // A transcript that turns up now is not taken.
    const auto before = turns();
    // The levels and the text would both pass as speech, so it is the phase alone that turns this
    // transcript away.
    controller.acceptTranscript ("turn on the gate");
    EXPECT_EQ (turns(), before);

    // The notice has its own 4000 ms, counted from the tick that raised it at 13401. It still
    // stands at 17401 and is gone at 17402.
    tickAt (13401.0 + 4000.0);
    EXPECT_EQ (controller.phase, ui::MainController::timedOut);
    tickAt (13401.0 + 4001.0);
    EXPECT_EQ (controller.phase, ui::MainController::idle);
    EXPECT_EQ (phases, (std::vector<int> { 2, 3, 10, 0 }));

    // A press during the notice listens again at once.
    controller.phase = ui::MainController::timedOut;
    pressAt (20000.0);
    EXPECT_EQ (controller.phase, ui::MainController::listening);
}

TEST_F (MainControllerTest, MeaninglessTranscriptsEndQuietly)
{
    const struct
    {
        const char* text;
        // 0.6 over 0.1 passes as speech. 0.0 with 1.0 is the pair a fresh recording starts with,
        // so even a good sentence is dropped there.
        float levelMax, levelMin;
        int phase;
    } cases[] = {
        { "turn on the gate", 0.0f, 1.0f, ui::MainController::idle }, // nothing measured: level 0
        { "", 0.6f, 0.1f, ui::MainController::idle },
        { "a", 0.6f, 0.1f, ui::MainController::idle },
        { "um", 0.3f, 0.1f, ui::MainController::idle }, // a lone filler word said quietly
        { "turn on the gate", 0.6f, 0.1f, ui::MainController::thinking },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Each case leaves the transcribing phase, and a transcript is taken only in it. The
        // accepted sentence comes last, so its running turn cannot disturb the others.
        controller.phase = ui::MainController::transcribing;
        controller.levelMax = c.levelMax;
        controller.levelMin = c.levelMin;
        controller.acceptTranscript (c.text);
        EXPECT_EQ (controller.phase, c.phase);
    }
}

TEST_F (MainControllerTest, TheReplyIsReadyAfterTheTurnThenStartsThenEnds)
{
    auto& speech = processor.getSpeechEngine();
    reachTranscribing();
    controller.acceptTranscript ("hello there"); // small talk: answered later
    EXPECT_EQ (controller.phase, ui::MainController::thinking);
    ASSERT_TRUE (context->isBusy());
    // The turn is still being worked on, so a tick changes nothing however often it comes.
    tickAt (1500.0);
    EXPECT_EQ (controller.phase, ui::MainController::thinking);

    // The answer needs the real message loop, but the test clock stays at 1500 meanwhile. The
    // controller learns of the end only at the next tick.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! context->isBusy(); }, 5000));
    tickAt (1600.0);
    EXPECT_EQ (controller.phase, ui::MainController::replyReady);
    // The ready phase began at 1600 and lasts 620 ms: 2220 is still inside it, 2221 is past it.
    tickAt (1600.0 + 620.0);
    EXPECT_EQ (controller.phase, ui::MainController::replyReady);

    // With no voice to speak in, the reply is refused and the phase moves on regardless.
    ASSERT_FALSE (speech.gates.ttsAvailable.load());
    tickAt (1600.0 + 621.0);
    EXPECT_EQ (controller.phase, ui::MainController::replyStarting);

    // Speech that has started by the end of the wait is followed until it ends.
    speech.gates.speakingActive.store (true);
    // Speech is already active, yet the full 900 ms from 2221 are waited out: 3121 is still
    // starting and 3122 is speaking.
    tickAt (2221.0 + 900.0);
    EXPECT_EQ (controller.phase, ui::MainController::replyStarting);
    tickAt (2221.0 + 901.0);
    EXPECT_EQ (controller.phase, ui::MainController::speaking);
    tickAt (4000.0);
    EXPECT_EQ (controller.phase, ui::MainController::speaking);
    // The gate is lowered by hand, as no real voice is there to finish; the next tick then returns
    // to idle.
    speech.gates.speakingActive.store (false);
    tickAt (4050.0);
    EXPECT_EQ (controller.phase, ui::MainController::idle);
    // The numbers are not in order of time: replyStarting is 7 and comes before speaking, which is
    // 6.
    EXPECT_EQ (phases, (std::vector<int> { 2, 3, 4, 5, 7, 6, 0 }));

    // Without speech the reply-starting wait ends in idle.
    controller.phase = ui::MainController::replyReady;
    // The start time is written along with the phase, so the 620 ms count from 5000 and 5621 is
    // the first tick past them.
    controller.phaseSince = 5000.0;
    controller.autoSpeak = false;
    tickAt (5621.0);
    EXPECT_EQ (controller.phase, ui::MainController::replyStarting);
    // Even with automatic speech off the 900 ms wait runs, and it ends in idle because nothing is
    // speaking by then.
    tickAt (5621.0 + 901.0);
    EXPECT_EQ (controller.phase, ui::MainController::idle);
}

TEST_F (MainControllerTest, APressWhileThinkingAbandonsTheTurnAndListensAgain)
{
    reachTranscribing();
    controller.acceptTranscript ("hello there");
    ASSERT_EQ (controller.phase, ui::MainController::thinking);
    const auto turnId = context->getTurnId();

    pressAt (2000.0);
    EXPECT_EQ (controller.phase, ui::MainController::listening);
    EXPECT_FALSE (context->isBusy());
    // Abandoning a turn raises the id, so the old turn's number is no longer the current one when
    // its answer arrives.
    EXPECT_GT (context->getTurnId(), turnId);

    // The abandoned turn's late answer leaves the new listening alone.
    EXPECT_TRUE (drainMessages());
    tickAt (2050.0);
    EXPECT_EQ (controller.phase, ui::MainController::listening);

    // A turn abandoned while thinking ends the exchange.
    pressAt (2500.0);
    // The press at 2000 began a new recording and reset the levels, so they have to be raised
    // again before a transcript counts.
    controller.levelMax = 0.6f;
    controller.levelMin = 0.1f;
    controller.acceptTranscript ("hello there");
    ASSERT_EQ (controller.phase, ui::MainController::thinking);
    // The turn is cancelled behind the controller's back. The next tick finds the context idle
    // without an answer and ends the exchange rather than announcing a reply.
    context->cancelTurn();
    tickAt (2600.0);
    EXPECT_EQ (controller.phase, ui::MainController::idle);
}

TEST_F (MainControllerTest, MicrophoneTroubleShowsItsPhaseUntilItClears)
{
    mic.answer = 3;
    pressAt (1000.0);
    EXPECT_EQ (controller.phase, ui::MainController::permissionNeeded);
    // The trouble is found before the transcriber is touched, so there is nothing to stop later.
    EXPECT_EQ (transcriber.starts, 0);
    pressAt (1500.0); // asks for permission again, nothing else
    EXPECT_EQ (mic.onRequests, 2);
    EXPECT_EQ (controller.phase, ui::MainController::permissionNeeded);
    tickAt (1600.0);
    EXPECT_EQ (controller.phase, ui::MainController::permissionNeeded);
    // Status 0 is enough to clear the trouble. The change is noticed by a tick, without another
    // press.
    mic.answer = 0;
    tickAt (1650.0);
    EXPECT_EQ (controller.phase, ui::MainController::idle);

    // A device that loses its input while listening stops the transcriber.
    pressAt (2000.0);
    // The microphone still answers 0 here, so listening starts under that status too and not only
    // under 2.
    ASSERT_EQ (controller.phase, ui::MainController::listening);
    mic.answer = 4;
    tickAt (2050.0);
    EXPECT_EQ (controller.phase, ui::MainController::noInput);
    EXPECT_EQ (transcriber.stops, 1);
    // A press does not hide the trouble while the microphone still reports it.
    pressAt (2100.0);
    EXPECT_EQ (controller.phase, ui::MainController::noInput);

    // Trouble that turns up while the assistant thinks waits for the exchange to end.
    mic.answer = 2;
    // This tick clears the lost-input phase first; otherwise the check below could not tell new
    // trouble from old.
    tickAt (2150.0);
    controller.phase = ui::MainController::thinking;
    mic.answer = 5;
    tickAt (2200.0);
    // Only noInput is ruled out, because no turn is running and the tick may end the forced
    // thinking phase in idle.
    EXPECT_NE (controller.phase, ui::MainController::noInput);
}

TEST_F (MainControllerTest, TheEditorsMicrophoneIsTheInputBusAndTheTranscriberTheEngine)
{
    ui::MicController editorMic;
    // The status is the same before, during and after a request, so switching this microphone on
    // or off changes nothing.
    EXPECT_EQ (editorMic.status(), 2);
    EXPECT_EQ (editorMic.setListening (true), 2);
    EXPECT_EQ (editorMic.setListening (false), 2);

    auto& speech = processor.getSpeechEngine();
    ui::SpeechTranscriber speechTranscriber (&speech);
    EXPECT_TRUE (speechTranscriber.isAsync());
    // No speech-to-text model in a fresh home: the engine refuses to listen.
    ASSERT_FALSE (speech.gates.sttReady.load());
    EXPECT_FALSE (speechTranscriber.start());
    EXPECT_EQ (speech.getState(), speech::SpeechEngine::State::idle);
    // Stopping after a refused start is allowed and yields no text.
    EXPECT_TRUE (speechTranscriber.stop().isEmpty());
    EXPECT_EQ (speechTranscriber.latestText(), speech.lastTranscript());

    // Without an engine, starting fails and stopping returns empty text, so callers need no null
    // check for these two.
    ui::SpeechTranscriber none (nullptr);
    EXPECT_FALSE (none.start());
    EXPECT_TRUE (none.stop().isEmpty());
}

} // namespace zarvik::test
