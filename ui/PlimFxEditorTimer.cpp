#include "ui/PlimFxEditor.h"

#include "ai/RackChainHost.h"
#include "processor/ZarvikProcessor.h"
#include "speech/CredentialStore.h"
#include "speech/SpeechEngine.h"
#include "ui/ChatHistory.h"
#include "ui/EditorReplies.h"
#include "ui/SpeechText.h"
#include "ui/UiContext.h"

namespace zarvik::ui
{

void PlimFxEditor::timerCallback()
{
    auto& speech = processor.getSpeechEngine();
    speech.tick();
    mainController->tick();

    if (tickCounter >= ticksPerSecond - 1)
    {
        tickCounter = 0;
        processor.getChainHost()->checkCompressorHint (juce::Time::getMillisecondCounterHiRes());
    }
    else
    {
        ++tickCounter;
    }

    // The pipeline keeps only its newest turns, so their number stops moving once it is full;
    // the count of turns ever recorded goes on rising with every one.
    const auto& pipeline = processor.getTextPipeline();
    const auto recorded = (int) pipeline.getTurnsRecorded();
    if (recorded != assistantHistoryCount)
    {
        assistantHistoryCount = recorded;

        for (const auto& id : gestureIds)
            if (auto* parameter = processor.getState().getParameter (id))
                parameter->endChangeGesture();
        gestureIds.clear();
        pendingGestureValues.clear();
        gestureStartValues.clear();
        context->endUndoGroup();
        clearExpiredStatus();
        voiceChange = juce::var();

        const auto& history = pipeline.getHistory();
        if (! history.empty())
        {
            const auto& turn = history.back();
            appendChatEntry (chatHistory, chatHistoryPath, "user", turn.text);
            appendChatEntry (chatHistory, chatHistoryPath, "assistant", turn.reply);
            chatHistoryDirty = true;

            voiceChange = voiceChangeFor (turn, processor.getHistory().newest(), recorded, juce::Time::currentTimeMillis());

            // A turn that does not follow its reply (a preset load) has been spoken by the load.
            if (turn.success && context->lastReply().trim().isNotEmpty() && speech.gates.monitorArmed.load())
            {
                statusText = context->lastReply();
                speakReply (statusText);
            }
        }
    }

    pushState (false);
}

void PlimFxEditor::setStatusAndSpeak (const juce::String& text)
{
    statusText = text;
    presetReply = text;
    statusExpiryMs = juce::Time::getMillisecondCounterHiRes() + statusHoldMs;

    auto& speech = processor.getSpeechEngine();
    speech.suppressSelfHearing (selfHearingPauseMs);
    speech.setMonitorArmed (true);
    speech.monitorExplained.store (true);

    namespace credentials = speech::CredentialStore;
    if (credentials::getString ("voice_muted", "0") == "1" || credentials::getString ("robot_hidden", "0") == "1")
        return;

    speakReply (text);
    statusText = text;
}

void PlimFxEditor::speakReply (const juce::String& text)
{
    const auto result = processor.getSpeechEngine().speak (speechTextForReply (text), replyCacheKey (text));
    if (result.ok)
        return;

    // A reply still on show is never replaced by the reason the voice stayed silent.
    if (juce::Time::getMillisecondCounterHiRes() < statusExpiryMs)
    {
        if (presetReply.isNotEmpty())
            statusText = presetReply;
        return;
    }
    statusText = speech::speechStatusText (result.reason);
    if (statusText.isEmpty())
        statusText = "Voice reply unavailable. Check Voice setup.";
}

} // namespace zarvik::ui
