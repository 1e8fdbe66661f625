/*
 * Builds the plug-in's editor around a web page, or around a label and generic parameter controls
 * when no web view can be made. Page events and native calls enter through the web options, events
 * go back through emit(), and spoken text passes from the speech engine through
 * handleFinalTranscript() to the main controller. The constructor hangs callbacks on the
 * processor, its voice rules, chain host and speech engine, which outlive the editor, so the
 * destructor takes down those that reach the editor before it frees its parts. Callbacks that may
 * run late check a SafePointer first.
 */
#include "ui/PlimFxEditor.h"

#include "ai/PresetRequests.h"
#include "host/HostEventLog.h"
#include "host/NativeFace.h"
#include "host/PluginCatalog.h"
#include "processor/ZarvikProcessor.h"
#include "speech/CredentialStore.h"
#include "speech/SpeechProviders.h"
#include "ui/AssetPack.h"
#include "ui/ChatHistory.h"
#include "ui/PrefsStore.h"
#include "ui/PresetVariation.h"
#include "ui/SpeechText.h"
#include "ui/UiContext.h"
#include "ui/UsageProfile.h"
#include "ui/UserPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace zarvik::ui
{
namespace plimfxeditor
{
/** The speech-to-text model's marker for silence, whatever brackets or blanks surround it. */
bool isBlankAudioMarker (const juce::String& text)
{
    // "[BLANK_AUDIO]" keeps only its letters and matches; a sentence that merely contains those
    // words has more letters left and doesn't.
    juce::String letters;
    for (auto c : text.toLowerCase())
        if (c >= 'a' && c <= 'z')
            letters += c;
    return letters == "blankaudio";
}

/** Whether the face gets a child window of its own. X11 windows have no child windows (the
    native layer says so), and the window upkeep leaves child-window mode only for an
    out-of-process view, so an editor on Linux never enters that mode. */
bool wantsChildWindows()
{
    if (! host::supportsChildWindows() || std::getenv ("KIV_NO_CHILDWIN") != nullptr)
        return false;
    return (bool) PrefsStore::get ("childWindows", true);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace plimfxeditor

//==============================================================================
PlimFxEditor::PlimFxEditor (ZarvikProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), clock (editorClock())
{
    createdAtMs = clock.now();
    context = UiContext::create (processor);
    mic = std::make_unique<MicController>();
    transcriber = std::make_unique<SpeechTranscriber> (&processor.getSpeechEngine());
    // The controller keeps references to the context, the microphone and the transcriber, so they
    // are made before it and freed after it.
    mainController = std::make_unique<MainController> (*context, *mic, *transcriber);

    // Order 11 is a transform of 2 to the power 11, or 2048, points.
    fft = std::make_unique<juce::dsp::FFT> (11);

    chatHistoryPath = chatHistoryFile();
    chatHistory = loadChatHistory (chatHistoryPath);

    applyFirstRunDefaults();

    {
        // Both fields are copied under one hold of the lock, so they can't come from either side
        // of a layout change made under it.
        const juce::ScopedLock sl (processor.layoutLock);
        if (processor.selectedEffect.isNotEmpty())
            selectedEffect = processor.selectedEffect;
        presetChain = processor.presetChain;
    }

    userPresets = UserPresets::list();

    installHooks();

    mainController->autoSpeak = false;
    mainController->autoStop = true;
    mainController->silenceMs = 850;

    assistantHistoryCount = (int) processor.getTextPipeline().getTurnsRecorded();

    const SafePointer<PlimFxEditor> safe (this);
    webOptions = compat::WebBrowserComponent::Options {}
                     .withNativeIntegrationEnabled()
                     .withResourceProvider ([] (const juce::String& path) { return provideAsset (path); })
                     .withKeepPageLoadedWhenBrowserIsHidden()
                     .withEventListener ("plimFxAction", [safe] (const juce::var& payload)
                     {
                         if (payload["action"].toString() == "ready")
                             host::logHostEvent ("editor: page ready");
                         if (safe != nullptr)
                             safe->receive (payload);
                     })
                     .withNativeFunction ("kivHost", [safe] (const juce::Array<juce::var>& args,
                                                             compat::WebBrowserComponent::NativeFunctionCompletion complete)
                     {
                         // The completion is called even when the editor has gone, so the page's
                         // call gets an answer.
                         if (safe != nullptr)
                             safe->handleKivHost (args, std::move (complete));
                         else if (complete)
                             complete ({});
                     });
    if (juce::SystemStats::getEnvironmentVariable ("KIV_RACK_SKIP_ONBOARDING", {}) == "1")
        webOptions = webOptions.withUserScript ("window.__KIV_SKIP_ONBOARDING=true;");

    if (compat::WebBrowserComponent::areOptionsSupported (webOptions))
        makeWebView();

    // Covers two cases: options the platform doesn't support, and a makeWebView() that caught an
    // exception and reset the view.
    if (webView == nullptr)
        showFallback();

    auto& speech = processor.getSpeechEngine();
    speech.setEnabled (true);
    speech.setPartialIntervalMs (700);
    speech.setMuted (speech::CredentialStore::getString ("voice_muted", "0") == "1");

    buildUserProfile();

    installSpeechCallbacks();

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, designWidth, designHeight);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    context->cancelTurn();

    setInitialSize();

    // Until here resized() doesn't write the processor's editorWidth, so sizes passed through
    // while building can't overwrite the width setInitialSize() reads.
    constructed = true;

    startTimerHz (ticksPerSecond);

    mousePoller.callback = [this] { emitMouse(); };
    mousePoller.startTimerHz (60);

    host::PluginCatalog::deferScans (scanQuietMs);

    // Runs once the message loop is reached again, by which time the host may have closed the
    // editor; hence the SafePointer instead of this.
    juce::MessageManager::callAsync ([safe] { checkCatalogue (safe); });
}

PlimFxEditor::~PlimFxEditor()
{
    // Cleared first, because a worker thread in the preset loader reads this flag to learn whether
    // an editor is there.
    alive->store (false);

    // An editor that was not fully built, or is narrower than minWidth, leaves the saved width
    // alone.
    if (constructed && getWidth() > minWidth - 1)
        if ((int) PrefsStore::get ("editorWidth", 0) != getWidth())
            PrefsStore::set ("editorWidth", getWidth());

    processor.onRackReset = nullptr;

    detachedWindows.reset();

    stopTimer();
    mousePoller.stopTimer();
    mousePoller.callback = nullptr;

    // Native windows are detached and the mouse monitor removed while the components they refer to
    // still exist.
    if (childWindows)
    {
        host::nativeEventLogStop();
        host::setMouseDownMonitor (nullptr, {});
        if (face != nullptr)
        {
            face->hide();
            host::detachNativeWindow (*face);
        }
        if (webView != nullptr)
            host::detachNativeWindow (*webView);
    }

    // A SafePointer to the editor stays valid through this destructor and is cleared only by the
    // Component base, so these hooks have to be removed by hand while the members they use exist.
    // getChainOrder and setChainOrder capture just the processor and stay in place.
    auto& rules = processor.getTextPipeline().getVoiceRules();
    rules.listPresetIds = nullptr;
    processor.getChainHost()->presetLoader = nullptr;
    rules.onHelpShown = nullptr;
    rules.stopTalking = nullptr;
    rules.onPresetLoaded = nullptr;
    rules.savePresetAs = nullptr;
    auto& speech = processor.getSpeechEngine();
    speech.onFinalTranscript = nullptr;
    speech.onFailure = nullptr;

    // Comes after the speech callbacks are gone, so a transcript or failure caused by cancelling
    // can't reach the half-closed editor.
    mainController->cancel();

    // A host expects each begun gesture to be ended; closing the editor in the middle of a drag
    // would otherwise leave the parameter held.
    for (const auto& id : gestureIds)
        if (auto* parameter = processor.getState().getParameter (id))
            parameter->endChangeGesture();

    context->endUndoGroup();

    // The face goes before the web view because its onClosing callback uses the view.
    face.reset();
    webView.reset();

    fallbackEditor.reset();
    mainController.reset();
    transcriber.reset();
    mic.reset();
    context.reset();
}

//==============================================================================
void PlimFxEditor::applyFirstRunDefaults()
{
    namespace credentials = speech::CredentialStore;
    if (credentials::getString ("v3_defaults", "0") == "1")
        return;

    credentials::setValue ("ui_mode", "normal");
    credentials::setValue ("robot_hidden", "0");
    credentials::setValue ("tts_voice_id", "pIhFCAjDggVZKc4SE2PO");
    PrefsStore::set ("builtinOnly", true);
    credentials::setValue ("startup_hints", "1");
    // Written after the other defaults, so a run broken off earlier applies them again.
    credentials::setValue ("v3_defaults", "1");
    firstRun = true;
}

void PlimFxEditor::installHooks()
{
    auto& rules = processor.getTextPipeline().getVoiceRules();
    auto& proc = processor;
    const SafePointer<PlimFxEditor> safe (this);

    rules.getChainOrder = [&proc] { return proc.getEffectOrder(); };
    rules.setChainOrder = [&proc] (const juce::StringArray& order) { return proc.setEffectOrder (order); };
    rules.listPresetIds = []
    {
        // Filled on the first call and reused for the life of the process, so presets added later
        // don't appear in it.
        static const juce::StringArray ids = host::browserPresetIds();
        return ids;
    };

    // The chain agent may call the loader from its worker: off the message thread it reads only
    // the atomic flag and posts.
    processor.getChainHost()->presetLoader = [safe, token = alive] (const juce::String& id) -> bool
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->isThisTheMessageThread())
        {
            if (safe == nullptr)
                return false;
            auto& p = safe->processor;
            // Unsaved changes without a confirmed replacement go straight to loadPreset(), whose
            // result is the answer. Other loads are queued and answered true before they have
            // happened.
            if (p.unsavedChanges && ! p.replaceConfirmed)
                return safe->loadPreset (id, {});
            safe->queuePresetLoad (id);
            return true;
        }

        juce::MessageManager::callAsync ([safe, id]
        {
            if (safe != nullptr)
                safe->queuePresetLoad (id);
        });
        // Tells the worker that an editor was there to take the request, not that the preset was
        // loaded.
        return token->load();
    };

    rules.onHelpShown = [safe]
    {
        if (safe != nullptr)
            ++safe->ideasCount;
    };

    rules.stopTalking = [safe]
    {
        if (safe == nullptr)
            return;
        safe->mainController->cancel();
        safe->processor.getSpeechEngine().stopSpeaking();
    };

    processor.onRackReset = [safe]
    {
        if (safe == nullptr)
            return;
        auto& editor = *safe;
        editor.presetId.clear();
        editor.builtPresetLabel.clear();
        editor.presetReply.clear();
        {
            const juce::ScopedLock sl (editor.processor.layoutLock);
            editor.presetChain = editor.processor.presetChain;
            editor.selectedEffect = editor.processor.selectedEffect;
        }
        editor.statusText.clear();
        editor.lastStateJson.clear();
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->pushState (true);
        });
    };

    rules.onPresetLoaded = [safe] (const juce::String& id)
    {
        juce::Timer::callAfterDelay (variationDelayMs, [safe, id]
        {
            if (safe == nullptr)
                return;
            auto& p = safe->processor;
            // The variation's own edits shouldn't count as the user's. If nothing was unsaved
            // before, the flag is put back to false afterwards; if something was, it isn't cleared
            // here, nor is any pending replacement.
            const auto wasUnsaved = p.unsavedChanges;
            p.presetLoading = true;
            safe->applyPresetVariation (id);
            p.presetLoading = false;
            if (! wasUnsaved)
            {
                p.unsavedChanges = false;
                p.pendingPresetReplace.clear();
                p.replaceConfirmed = false;
            }
            safe->pushState (false);
        });
    };

    rules.savePresetAs = [safe] (const juce::String& name)
    {
        if (safe == nullptr)
            return false;
        juce::String newId;
        if (! UserPresets::save (safe->processor, name, newId))
            return false;
        safe->userPresets = UserPresets::list();
        safe->presetId = newId;
        safe->builtPresetLabel.clear();
        safe->saveStatus = "Saved " + name;
        return true;
    };
}

void PlimFxEditor::makeWebView()
{
    try
    {
        webView = std::make_unique<KivWebBrowser> (webOptions);
        addAndMakeVisible (*webView);
       #if JUCE_MAJOR_VERSION < 8
        // The port only: the page's token stays out of the log.
        if (auto* bridge = webView->getBridge())
            host::logHostEvent ("editor: web bridge on port " + juce::String (bridge->getPort()));
       #endif

        face = std::make_unique<host::EmbeddedFace> (processor.getHostedRack(), clock);

        childWindows = plimfxeditor::wantsChildWindows();
        // A face with its own window isn't added as a child component; it gets the editor through
        // ownHost instead.
        if (childWindows)
            face->ownHost = this;
        else
            addChildComponent (*face);

        installFaceCallbacks();

        if (childWindows)
        {
            const SafePointer<PlimFxEditor> safe (this);
            host::setMouseDownMonitor (face.get(), [safe]
            {
                if (safe != nullptr)
                    safe->sendFaceClick();
            });
        }

        // The page is loaded last, when the face and its callbacks are in place for what the page
        // asks.
        webView->goToURL (compat::WebBrowserComponent::getResourceProviderRoot());
    }
    catch (const std::exception& e)
    {
        // The exception ends here so that the editor still opens; the empty pointer sends the
        // constructor to the fallback.
        host::logHostEvent ("editor: no web view (" + juce::String (e.what()) + ")");
        if (webView != nullptr)
        {
            removeChildComponent (webView.get());
            webView.reset();
        }
    }
}

void PlimFxEditor::installFaceCallbacks()
{
    const SafePointer<PlimFxEditor> safe (this);

    face->onClosing = [safe]
    {
        if (safe != nullptr && safe->webView != nullptr)
            host::setWebOverlayRects (*safe->webView, {}, safe->overlayRects);
    };

    face->onFit = [safe] (const host::FaceFit& fit)
    {
        if (safe == nullptr)
            return;
        // Here a fit goes with slot -1; onDetach sends the opposite, no fit and the number of the
        // detached slot.
        if (safe->webView != nullptr)
            safe->emit ("kivFaceFit", safe->faceFitPayload (&fit, -1));
        safe->syncFaceOverlay();
    };

    face->onSynced = [safe]
    {
        if (safe != nullptr)
            safe->syncFaceOverlay();
    };

    face->onDetach = [safe] (int slot)
    {
        if (safe == nullptr || safe->face == nullptr)
            return;
        auto& editor = *safe;
        editor.face->hide();
        editor.ensureDetachedWindows();
        editor.detachedWindows->open (slot, editor.getScreenBounds());
        if (editor.webView != nullptr)
            editor.emit ("kivFaceFit", editor.faceFitPayload (nullptr, slot));
        editor.syncFaceOverlay();
    };
}

void PlimFxEditor::applyPresetVariation (const juce::String& id)
{
    // The namespace is needed: an unqualified call would find this member instead of the free
    // function.
    ui::applyPresetVariation (*context, id);
}

juce::String PlimFxEditor::fallbackText()
{
   #if JUCE_LINUX
    return "KIV Zuri browser unavailable. Install or repair the WebKitGTK runtime (libwebkit2gtk-4.0) on Linux, "
           "then reopen the editor. Native controls are available below.";
   #else
    return "KIV Zuri browser unavailable. Install or repair Microsoft Edge WebView2 Runtime on Windows, "
           "then reopen the editor. Native controls are available below.";
   #endif
}

void PlimFxEditor::showFallback()
{
    fallbackLabel.setText (fallbackText(), juce::dontSendNotification);
    fallbackLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffffu));
    fallbackLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (fallbackLabel);

    fallbackEditor = std::make_unique<juce::GenericAudioProcessorEditor> (processor);
    addAndMakeVisible (*fallbackEditor);
}

void PlimFxEditor::installSpeechCallbacks()
{
    auto& speech = processor.getSpeechEngine();
    const SafePointer<PlimFxEditor> safe (this);

    speech.onFinalTranscript = [safe] (const juce::String& text)
    {
        if (safe != nullptr)
            safe->handleFinalTranscript (text);
    };

    speech.onFailure = [safe] (speech::Failure kind)
    {
        if (safe != nullptr)
            safe->handleSpeechFailure ((int) kind);
    };
}

void PlimFxEditor::handleFinalTranscript (juce::String text)
{
    text = text.trim();
    if (plimfxeditor::isBlankAudioMarker (text))
        text.clear();
    text = correctTranscript (text);

    // Clamped because the extremes start at 0 and 1: with nothing measured the difference is -1
    // and becomes 0. A maximum of 0.6 over a minimum of 0.1 gives 0.5.
    const auto level = std::max (0.0f, mainController->levelMax - mainController->levelMin);
    if (isMeaningfulTranscript (text.toStdString(), level))
    {
        clearExpiredStatus();
        transcript = text;
        learnUsage ("said", text);
        buildUserProfile();
        mainController->acceptTranscript (text);
        return;
    }

    transcript.clear();
    // The controller is told even without usable text, so that transcribing can end now and not at
    // the time-out.
    mainController->acceptTranscript ({});
    pushState (false);
}

void PlimFxEditor::handleSpeechFailure (int kind)
{
    if (kind == (int) speech::Failure::ok || kind == (int) speech::Failure::cancelled)
        return;

    // A preset reply that hasn't expired is shown in place of the failure, so the user still gets
    // the answer as text.
    if (plimfxeditor::nowMs() < statusExpiryMs && presetReply.isNotEmpty())
    {
        statusText = presetReply;
        pushState (false);
        return;
    }

    statusText = speech::failureText ((speech::Failure) kind);
    if (statusText.isEmpty())
        statusText = "The spoken reply could not play. Try Voice setup.";
    pushState (false);
}

void PlimFxEditor::clearExpiredStatus()
{
    if (plimfxeditor::nowMs() >= statusExpiryMs)
        statusText.clear();
}

void PlimFxEditor::emit (const juce::Identifier& eventId, const juce::var& payload)
{
    if (webView != nullptr)
        webView->emitEventIfBrowserIsVisible (eventId, payload);
}

void PlimFxEditor::checkCatalogue (SafePointer<PlimFxEditor> safe)
{
    if (safe == nullptr)
        return;

    auto* catalog = host::PluginCatalog::shared();
    // A finished catalogue with at least one entry is kept; an interrupted scan or an empty list
    // starts a new one.
    if (! catalog->scanIncompleteFile() && catalog->list.getNumTypes() > 0)
        return;

    catalog->scanAsync ([safe] (int)
    {
        if (safe != nullptr)
            safe->sendHostCatalog();
    }, false);
}

//==============================================================================
void PlimFxEditor::setInitialSize()
{
    auto width = processor.editorWidth;
    if (width < 1)
        width = (int) PrefsStore::get ("editorWidth", 0);
    // The processor's width comes first, then the saved one. A width outside minWidth to
    // designWidth isn't clamped but replaced by defaultScale; half of designWidth, if allowed,
    // gives 0.5.
    const auto scale = (width < minWidth || width > designWidth) ? defaultScale : (double) width / (double) designWidth;
    applyUiScale (scale);
}

void PlimFxEditor::applyUiScale (double scale)
{
    // Checked before the clamp, which would let a NaN through. Using one scale for both sides
    // keeps the design's proportions: 1.3 is cut to 1.0, the full design size.
    if (! std::isfinite (scale))
        scale = defaultScale;
    scale = std::clamp (scale, minScale, 1.0);
    setSize (juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale));
}

void PlimFxEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000u));
}

void PlimFxEditor::resized()
{
    if (constructed && getWidth() >= minWidth)
        processor.editorWidth = getWidth();

    if (webView != nullptr)
        webView->setBounds (childWindows && webView->isOnDesktop() ? getScreenBounds() : getLocalBounds());

    if (fallbackEditor != nullptr)
    {
        // At a height of 600 the label gets 48 pixels and the controls 528; at 50, top shrinks to
        // 50 and the controls get 0, not a negative height.
        const auto top = std::min (getHeight(), 72);
        fallbackLabel.setBounds (12, 12, std::max (getWidth() - 24, 0), std::max (top - 24, 0));
        fallbackEditor->setBounds (0, top, getWidth(), getHeight() - top);
    }
}

bool PlimFxEditor::keyPressed (const juce::KeyPress& key)
{
    // Mouse buttons count as modifiers in JUCE, so without this Escape pressed during a drag
    // wouldn't match.
    const auto modifiers = key.getModifiers().withoutMouseButtons();

    if (key.getKeyCode() == juce::KeyPress::escapeKey && modifiers == juce::ModifierKeys())
    {
        mainController->cancel();
        return true;
    }

    if (modifiers.isCommandDown() && (key.getKeyCode() == 'Z' || key.getKeyCode() == 'z'))
    {
        context->undo();
        return true;
    }

    return false;
}

} // namespace zarvik::ui
