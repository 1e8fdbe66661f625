#include "TtsStandIn.h"

#include "processor/ZarvikProcessor.h"
#include "speech/CredentialStore.h"
#include "speech/PhraseCache.h"
#include "speech/SpeechAudio.h"
#include "speech/SpeechEngine.h"
#include "support/EditorTesting.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/SpokenAudio.h"
#include "support/TempHome.h"
#include "ui/EditorReplies.h"
#include "ui/PlimFxEditor.h"
#include "ui/SpeechText.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarvik::test
{
namespace
{
constexpr const char* spokenTurnKey = "spoken-turn-test-key";
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

/** Points the plug-in's own speech-to-text search at the command grammar the build wrote. */
struct GrammarModel
{
    GrammarModel() { speech::CredentialStore::setValue ("local_model_path", ZURI_SPEECH_GRAMMAR); }
};

/** An editor over a prepared processor whose voice is the text-to-speech stand-in and whose
    recogniser is pocketsphinx with the command grammar, in a throw-away home. */
class SpokenTurnTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { standIn = new TtsStandIn (spokenTurnKey); }
    static void TearDownTestSuite()
    {
        delete standIn;
        standIn = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (standIn->error().isEmpty()) << standIn->error();
        standIn->forgetRequests();
        ASSERT_TRUE (standIn->script ("[]"));
        processor.setRateAndBufferSizeDetails (hostRate, hostBlock);
        processor.prepareToPlay (hostRate, hostBlock);
        editor = std::make_unique<ui::PlimFxEditor> (processor);
        // The test is the timer: it ticks in step with the audio it feeds.
        editor->stopTimer();
    }

    void TearDown() override
    {
        // The editor holds a reference to the processor, so it goes first. Messages still queued
        // are run last, while the processor and the temporary home still exist.
        editor.reset();
        processor.releaseResources();
        drainMessages();
    }

    speech::SpeechEngine& speech() { return processor.getSpeechEngine(); }

    /** Renders one host block of `input` (mono into both channels, silence when null) and adds
        what came out to `output`; the controller's clock moves on by the block's length. */
    void renderBlock (const float* input, int count)
    {
        // Starting from silence also covers a count below hostBlock: the rest of the block stays
        // zero, yet a full block is processed and collected.
        block.clear();
        if (input != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, count);
        processor.processBlock (block, midi);
        // startOutput must have sized the buffer before this, because addFrom writes a full block
        // at outputLength and does not make the buffer grow.
        for (int ch = 0; ch < 2; ++ch)
            output.addFrom (ch, outputLength, block, ch, 0, hostBlock);
        outputLength += hostBlock;
        // One block is 512 / 48000 s, so the clock moves on by about 10.67 ms.
        nowMs += 1000.0 * hostBlock / hostRate;
        // The editor's timer runs 20 times a second of audio.
        if (++blocksSinceTick * hostBlock >= (int) (hostRate / 20.0))
        {
            // Four blocks are 2048 samples, short of the 2400 in a twentieth of a second; the
            // fifth makes 2560, so the tick falls on every fifth block.
            blocksSinceTick = 0;
            editor->timerCallback();
        }
    }

    /** Waits for the worker's synthesis, then plays the reply out through the processor until
        the engine has finished speaking; what came out is in `output`. */
    void playReply()
    {
        // Rendering starts only once synthesis is complete, so the collected sound does not depend
        // on the worker's speed. A failed ASSERT leaves just this helper, and the calling test
        // goes on to its next check.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return speech().isSynthesisDone(); }, 20000));
        startOutput();
        // The bound of 2000 blocks is about 21.3 s of audio. A reply that does not end by then
        // fails the idle check below instead of hanging the test.
        for (int i = 0; i < 2000 && speech().getState() == speech::SpeechEngine::State::speaking; ++i)
            renderBlock (nullptr, hostBlock);
        EXPECT_EQ (speech().getState(), speech::SpeechEngine::State::idle);
    }

    void startOutput()
    {
        // Room for 2100 blocks, about 22.4 s, which is 100 more than playReply can render. The
        // clear matters because renderBlock adds to what is already there.
        output.setSize (2, hostBlock * 2100);
        output.clear();
        outputLength = 0;
    }

    static TtsStandIn* standIn;

    // Members are constructed from top to bottom, and that order is needed: the temporary home
    // comes before the grammar path is stored, and both the environment variables and that path
    // are in place before the processor is constructed. Destruction runs the other way, so the
    // processor is gone before the environment and the home are.
    TempHome home;
    EditorTestEnvVar key { "PLIM_TTS_API_KEY", spokenTurnKey };
    EditorTestEnvVar base { "PLIM_TTS_BASE_URL", standIn->baseUrl().toStdString() };
    EditorTestEnvVar noScan { "KIV_RACK_NO_SCAN", "1" };
    EditorTestEnvVar noChildWindows { "KIV_NO_CHILDWIN", "1" };
    GrammarModel grammar;
    EditorTestWebViews webViews;
    ZarvikProcessor processor;
    std::unique_ptr<ui::PlimFxEditor> editor;

    juce::AudioBuffer<float> block { 2, hostBlock };
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> output;
    int outputLength = 0;
    int blocksSinceTick = 0;
    double nowMs = 1000.0;
};

TtsStandIn* SpokenTurnTest::standIn = nullptr;
} // namespace

TEST_F (SpokenTurnTest, ASpokenCommandRunsToASpokenReplyAndTheReplyComesFromTheCacheTheSecondTime)
{
    ASSERT_TRUE (speech().gates.sttReady.load()) << "no speech-to-text model";
    ASSERT_TRUE (speech().gates.ttsAvailable.load()) << "no voice";
    speech().setMonitorArmed (true);

    // The command takes the rack back to a fresh one; this parameter is away from it.
    const juce::String command ("reset everything");
    auto* threshold = processor.getState().getParameter ("comp_threshold_db");
    ASSERT_NE (threshold, nullptr);
    const auto fresh = threshold->getValue();
    threshold->setValueNotifyingHost (0.9f);
    const auto before = threshold->getValue();
    // Without a real difference here, the later check that the reset moved the parameter would
    // prove nothing.
    ASSERT_NE (before, fresh);

    auto& controller = editor->getMainController();
    // The controller now measures time in rendered audio, so its wait for quiet does not depend on
    // how fast the machine runs the loops.
    controller.clock = [this] { return nowMs; };

    // The recording at the host's rate, fed in host blocks while the controller listens.
    const auto spoken16k = spokenAudio16k (command);
    ASSERT_FALSE (spoken16k.empty()) << "espeak-ng did not speak";
    std::vector<float> spoken;
    speech::resampleLinear (spoken16k, spoken, 16000.0, hostRate);

    controller.toggleListening();
    ASSERT_EQ (controller.phase, ui::MainController::listening);
    ASSERT_EQ (speech().getState(), speech::SpeechEngine::State::listening);
    startOutput();
    // Only whole blocks are fed; a tail of fewer than 512 samples is left out.
    for (size_t at = 0; at + hostBlock <= spoken.size(); at += hostBlock)
        renderBlock (spoken.data() + at, hostBlock);
    EXPECT_TRUE (controller.voiceHeard);
    EXPECT_EQ (controller.phase, ui::MainController::listening);

    // Quiet after the voice: the controller stops listening by itself.
    for (int i = 0; i < 500 && controller.phase == ui::MainController::listening; ++i)
        renderBlock (nullptr, hostBlock);
    // The loop above allows 500 blocks, about 5.3 s of simulated quiet, for the controller to stop
    // by itself.
    ASSERT_EQ (controller.phase, ui::MainController::transcribing);

    // No block is rendered during this wait, so neither the simulated clock nor the editor's tick
    // advances. The finished turn therefore stays unspoken until the test calls timerCallback
    // itself.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.phase != ui::MainController::transcribing; }, 30000));
    EXPECT_EQ (editor->getTranscript(), command);
    ASSERT_FALSE (processor.getTextPipeline().getHistory().empty());
    const auto turn = processor.getTextPipeline().getHistory().back();
    EXPECT_EQ (turn.text, command);
    EXPECT_EQ (turn.ruleId, "voice:reset-all");
    EXPECT_NE (threshold->getValue(), before);
    EXPECT_NEAR (threshold->getValue(), fresh, 1.0e-6f);

    // The editor's timer notices the finished turn and speaks its reply under its cache key.
    const auto reply = turn.reply;
    ASSERT_TRUE (reply.isNotEmpty());
    standIn->forgetRequests();
    editor->timerCallback();
    EXPECT_EQ (editor->getStatusText(), reply);
    EXPECT_EQ (speech().getState(), speech::SpeechEngine::State::speaking);
    playReply();
    const auto requests = standIn->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (juce::JSON::parse (requests[0]["body"].toString())["text"].toString(), ui::speechTextForReply (reply));

    // Checked before any level is measured, since a single NaN or infinity would make the figures
    // below meaningless.
    ASSERT_TRUE (allFinite (output));
    const auto firstLevel = rms (output, 0, 0, outputLength);
    EXPECT_GT (firstLevel, 0.01f);
    EXPECT_GT (bandPowerDb (output, 1, hostRate, 200.0, 4000.0, 0, outputLength), -50.0f);

    // The same reply again plays from the phrase cache, without a request.
    standIn->forgetRequests();
    editor->speakReply (reply);
    playReply();
    EXPECT_EQ (standIn->requests().size(), 0);
    ASSERT_TRUE (allFinite (output));
    // The margin is half the first level: a first level of 0.10 accepts 0.05 to 0.15. This shows
    // that the cached reply is audible at a similar level, not that the samples are identical.
    EXPECT_NEAR (rms (output, 0, 0, outputLength), firstLevel, firstLevel * 0.5f);
}

TEST_F (SpokenTurnTest, TheTimerSpeaksAFinishedTurnsReplyOnlyWithTheMonitorArmedAndNeverAfterAPresetLoad)
{
    const struct
    {
        const char* what;
        bool armed;
        bool followsReply;
        bool spoken;
    } cases[] = {
        { "monitor not armed", false, true, false },
        { "monitor armed", true, true, true },
        { "a preset load, which spoke for itself", true, false, false },
    };
    auto& pipeline = processor.getTextPipeline();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        standIn->forgetRequests();
        speech().setMonitorArmed (c.armed);
        // Each case has its own wording, so neither a phrase cached by an earlier case nor its
        // status text can be mistaken for this one's.
        const juce::String reply ("Here is a new reply - for the " + juce::String (c.what) + ".");
        ui::UiContext::logTurn (pipeline, "hello there", reply, c.followsReply);
        editor->timerCallback();
        EXPECT_EQ (speech().getState() == speech::SpeechEngine::State::speaking, c.spoken);
        EXPECT_EQ (editor->getStatusText() == reply, c.spoken);
        if (c.spoken)
        {
            playReply();
            const auto requests = standIn->requests();
            ASSERT_EQ (requests.size(), 1);
            EXPECT_EQ (juce::JSON::parse (requests[0]["body"].toString())["text"].toString(), ui::speechTextForReply (reply));
            EXPECT_GT (rms (output, 0, 0, outputLength), 0.01f);
        }
        else
        {
            // Pending messages get their chance to run first, so a request they might start would
            // show in the count.
            EXPECT_TRUE (drainMessages());
            EXPECT_EQ (standIn->requests().size(), 0);
        }
    }
}

TEST_F (SpokenTurnTest, APresetReplyIsShownButNotSpokenWhileMutedOrHidden)
{
    const struct
    {
        const char* credential;
        bool spoken;
    } cases[] = {
        { "voice_muted", false },
        { "robot_hidden", false },
        { nullptr, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.credential != nullptr ? c.credential : "neither");
        // Both settings are put back each round because the store keeps the previous case's value.
        // They are written after the editor was built, so the outcome depends on the values stored
        // when the reply arrives.
        speech::CredentialStore::setValue ("voice_muted", "0");
        speech::CredentialStore::setValue ("robot_hidden", "0");
        if (c.credential != nullptr)
            speech::CredentialStore::setValue (c.credential, "1");
        speech().setMonitorArmed (false);
        standIn->forgetRequests();

        editor->setStatusAndSpeak ("Loaded Warm Pop.");
        EXPECT_EQ (editor->getStatusText(), "Loaded Warm Pop.");
        // Showing the preset text arms the monitor and marks it as explained even when nothing is
        // spoken, so both are expected in all three cases.
        EXPECT_TRUE (speech().gates.monitorArmed.load());
        EXPECT_TRUE (speech().monitorExplained.load());
        EXPECT_EQ (speech().getState() == speech::SpeechEngine::State::speaking, c.spoken);
        if (c.spoken)
        {
            playReply();
            EXPECT_EQ (standIn->requests().size(), 1);
        }
        else
        {
            EXPECT_TRUE (drainMessages());
            EXPECT_EQ (standIn->requests().size(), 0);
        }
    }
}

// The order of the steps counts: the held preset text comes last, because once it is up a refused
// reply no longer changes the status. No block is rendered, so no tick runs in between.
TEST_F (SpokenTurnTest, ARefusedReplyShowsWhyButNeverReplacesAHeldStatus)
{
    speech().setMonitorArmed (true);
    speech().setMuted (true);
    editor->speakReply ("Done.");
    EXPECT_EQ (editor->getStatusText(), "Speech is muted.");

    // A reason without a sentence of its own.
    speech().setMuted (false);
    // Swapping the provider makes the next refusal come from a missing voice and no longer from
    // muting.
    speech().setProviders (std::make_unique<speech::NullTts>(), nullptr);
    editor->speakReply ("Done.");
    EXPECT_EQ (editor->getStatusText(), "Voice reply unavailable. Check Voice setup.");

    // A preset load's text stays while it is held.
    editor->setStatusAndSpeak ("Loaded Warm Pop.");
    EXPECT_EQ (editor->getStatusText(), "Loaded Warm Pop.");
    editor->speakReply ("Something else.");
    EXPECT_EQ (editor->getStatusText(), "Loaded Warm Pop.");
    EXPECT_EQ (standIn->requests().size(), 0);
}

TEST_F (SpokenTurnTest, TheControllersOwnRepliesAreNeverCached)
{
    speech().setMonitorArmed (true);
    ui::UiContext::logTurn (processor.getTextPipeline(), "hello there", "Hello from the rack.", true);
    // The editor speaks the turn's reply first, and keeps it in the cache.
    editor->timerCallback();
    playReply();
    const auto cacheFolder = speech::PhraseCache ("eleven-v1", 1).getFolder();
    // Finding exactly one file also proves that this is the folder the engine writes to; a wrong
    // folder would hold none and make the last check empty.
    ASSERT_EQ (cacheFolder.getNumberOfChildFiles (juce::File::findFiles, "*.pla"), 1);
    standIn->forgetRequests();

    auto& controller = editor->getMainController();
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE (run);
        controller.speakReply();
        EXPECT_EQ (speech().getState(), speech::SpeechEngine::State::speaking);
        playReply();
        // The log is cleared once before the loop, so the count adds up: 1 after the first run, 2
        // after the second. A second run served from the cache would leave it at 1.
        EXPECT_EQ (standIn->requests().size(), run);
    }
    EXPECT_EQ (cacheFolder.getNumberOfChildFiles (juce::File::findFiles, "*.pla"), 1);
}

} // namespace zarvik::test
