/*
 * Moves a spoken exchange from phase to phase, partly on button presses and transcripts, partly by
 * polling in tick(). Starting to listen opens the microphone and the transcriber; stopping leads
 * to transcribing, and an accepted text is submitted to the context. From there tick() watches the
 * context's busy flag to find the reply, and the engine's speaking gate to find when speech starts
 * and ends. Phase changes go through setPhase(), whose time stamp the transcription, reply and
 * notice waits are measured from.
 */
#include "ui/MainController.h"

#include "processor/ZarvikProcessor.h"
#include "speech/SpeechEngine.h"
#include "ui/SpeechText.h"
#include "ui/UiContext.h"

#include <algorithm>

namespace zarvik::ui
{
namespace maincontroller
{
bool isMicProblem (int status) noexcept
{
    return status == 3 || status == 4 || status == 5;
}

int phaseForMicStatus (int status) noexcept
{
    if (status == 3)
        return MainController::permissionNeeded;
    if (status == 4 || status == 5)
        return MainController::noInput;
    return MainController::idle;
}
} // namespace maincontroller

//==============================================================================
bool SpeechTranscriber::start()
{
    return engine != nullptr && engine->startListening().ok;
}

juce::String SpeechTranscriber::stop()
{
    if (engine != nullptr)
        engine->stopListening();
    return {};
}

juce::String SpeechTranscriber::latestText()
{
    return engine != nullptr ? engine->lastTranscript() : juce::String();
}

//==============================================================================
MainController::MainController (UiContext& contextIn, MicSource& micIn, Transcriber& transcriberIn)
    : ui (contextIn), mic (micIn), transcriber (transcriberIn)
{
}

MainController::~MainController()
{
    onPhaseChange = nullptr;
}

speech::SpeechEngine& MainController::engine()
{
    return ui.getProcessor().getSpeechEngine();
}

float MainController::inputLevel() const
{
    return ui.getProcessor().getInputMeter().snapshot().full;
}

void MainController::setPhase (int next, double now)
{
    // Setting the current phase again changes nothing, so tick() can restate a phase without
    // restarting its wait or calling the listener twice.
    if (next == phase)
        return;
    phase = next;
    phaseSince = now;
    if (onPhaseChange)
        onPhaseChange (next);
}

void MainController::startListening (double now)
{
    const auto status = mic.setListening (true);
    // Live input (0) and the host's bus (2) may go on. Muted input (1) has no phase of its own and
    // falls back to idle, while 3 leads to permissionNeeded and 4 or 5 to noInput.
    if (status != 0 && status != 2)
    {
        setPhase (maincontroller::phaseForMicStatus (status), now);
        return;
    }

    // Whether the engine agreed is not looked at: the page only offers the button when speech
    // to text is ready, and a refused start ends in the transcription time-out.
    transcriber.start();
    if (phase != listening)
    {
        setPhase (listening, now);
        phaseSince = listenSince = lastVoiceAt = now;
        voiceHeard = false;
        // Starting from 0 and 1, the first measured level replaces both extremes: a reading of 0.2
        // sets them both to 0.2, a rise of zero.
        levelMax = 0.0f;
        levelMin = 1.0f;
    }
}

//==============================================================================
void MainController::toggleListening()
{
    const auto now = clock();
    switch (phase)
    {
        case idle:
        case 1:
        case timedOut:
            startListening (now);
            return;

        case listening:
        {
            if (now - listenSince < minListenMs)
                return;
            // The phase changes before the transcriber is stopped, since acceptTranscript() takes
            // text only while transcribing and would drop one delivered from inside stop().
            setPhase (transcribing, now);
            const auto text = transcriber.stop().trim();
            mic.setListening (false);
            // An asynchronous transcriber leaves the phase at transcribing until
            // acceptTranscript() or the time-out ends it; the lines below serve a synchronous one.
            if (transcriber.isAsync())
                return;
            if (text.isNotEmpty())
            {
                setPhase (thinking, now);
                ui.submit (text);
            }
            else
            {
                setPhase (idle, now);
            }
            return;
        }

        case transcribing:
        case thinking:
            ui.cancelTurn();
            engine().cancelListening();
            transcriber.stop();
            startListening (now);
            return;

        case replyReady:
        case replyStarting:
            engine().stopSpeaking();
            startListening (now);
            return;

        case speaking:
            engine().stopSpeaking();
            setPhase (idle, now);
            return;

        case permissionNeeded:
            // Asking again is how a new permission request is made.
            mic.setListening (true);
            return;

        default:
            return;
    }
}

void MainController::stop()
{
    engine().stopSpeaking();
    mic.setListening (false);
    setPhase (idle, clock());
}

void MainController::cancel()
{
    if (phase == listening || phase == transcribing)
    {
        engine().cancelListening();
        transcriber.stop();
        mic.setListening (false);
    }
    else if (phase == speaking)
    {
        engine().stopSpeaking();
    }
    else
    {
        return;
    }
    setPhase (idle, clock());
}

void MainController::acceptTranscript (const juce::String& text)
{
    if (phase != transcribing)
        return;

    const auto t = text.trim();
    // How far the input rose above its quietest point while listening; 0 when nothing was measured.
    const auto level = std::max (0.0f, levelMax - std::min (levelMax, levelMin));
    if (isMeaningfulTranscript (t.toStdString(), level))
    {
        setPhase (thinking, clock());
        ui.submit (t);
    }
    else
    {
        setPhase (idle, clock());
    }
}

void MainController::speakReply()
{
    const auto text = ui.lastReply().trim();
    // No cache key: a reply of this path is never kept in the phrase cache.
    if (text.isNotEmpty())
        engine().speak (text, {});
}

//==============================================================================
void MainController::tick()
{
    const auto now = clock();
    auto& speech = engine();
    speech.tick();

    const auto status = mic.status();
    if (maincontroller::isMicProblem (status))
    {
        // Transcribing, thinking, a ready reply and speech no longer need input, so a microphone
        // problem doesn't interrupt them.
        if (phase != transcribing && phase != thinking && phase != replyReady && phase != speaking)
        {
            if (phase == listening)
                transcriber.stop();
            setPhase (maincontroller::phaseForMicStatus (status), now);
            return;
        }
    }
    else if (phase == permissionNeeded || phase == noInput)
    {
        setPhase (idle, now);
    }

    ui.expireStaleTurn (now);

    if (ui.takeChanged())
    {
        // Forgetting the previous busy state keeps the old turn's end from being read below as a
        // finished reply.
        wasBusy = false;
        if (phase == transcribing || phase == thinking || phase == replyReady)
            setPhase (idle, now);
    }

    const bool busy = ui.isBusy();
    if (busy)
    {
        // Listening goes on through a busy context: leaving it for the thinking phase would
        // leave the engine capturing (and the rack playing dry) with nobody to stop it.
        if (phase != transcribing && phase != thinking && phase != replyReady && phase != listening)
            setPhase (thinking, now);
    }
    else if (wasBusy)
    {
        // Busy at the last tick and not now means the turn has ended.
        if (phase != replyReady)
            setPhase (replyReady, now);
    }
    else if (phase == thinking)
    {
        // A turn can start and finish between two ticks, 50 ms apart at 20 Hz, without busy being
        // seen; thinking with an idle context is therefore taken as answered too.
        setPhase (replyReady, now);
    }
    wasBusy = busy;

    switch (phase)
    {
        case listening:
        {
            const auto level = inputLevel();
            levelMax = std::max (levelMax, level);
            levelMin = std::min (levelMin, level);
            if (level > voiceLevel)
            {
                lastVoiceAt = now;
                voiceHeard = true;
            }
            // Silence counts only after a voice was heard, so a slow start isn't cut off. With
            // silenceMs at 850, listening since 1000 and the last voice at 3000, a tick at 3850
            // waits and one at 3900 stops. Calling toggleListening() takes the same path as the
            // button.
            if (autoStop && ! hold && voiceHeard && now - lastVoiceAt > silenceMs && now - listenSince > minListenMs)
                toggleListening();
            return;
        }

        case transcribing:
            if (transcriber.isAsync() && now - phaseSince > transcribeTimeoutMs)
            {
                // A transcript that still arrives after this finds the phase at timedOut and is
                // ignored by acceptTranscript().
                speech.cancelListening();
                setPhase (timedOut, now);
            }
            return;

        case replyReady:
            if (now - phaseSince > replyReadyWaitMs)
            {
                // With autoSpeak off the phase still moves on, so speech started by other code is
                // picked up by the gate after the next wait.
                if (autoSpeak)
                {
                    speakReply();
                    if (phase == replyStarting)
                        return;
                }
                setPhase (replyStarting, now);
            }
            return;

        case replyStarting:
            if (now - phaseSince > replyStartWaitMs)
                setPhase (speech.gates.speakingActive.load() ? speaking : idle, now);
            return;

        case speaking:
            if (! speech.gates.speakingActive.load())
                setPhase (idle, now);
            return;

        case timedOut:
            if (now - phaseSince > timeoutNoticeMs)
                setPhase (idle, now);
            return;

        default:
            return;
    }
}

} // namespace zarvik::ui
