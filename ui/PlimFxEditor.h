#pragma once

#include "compat/Juce8Compat.h"
#include "host/DetachedPluginWindows.h"
#include "host/EmbeddedFace.h"
#include "ui/KivWebBrowser.h"
#include "ui/MainController.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarvik
{
class ZarvikProcessor;
}

namespace zarvik::ui
{
class UiContext;

/** The plug-in's editor window: a thin native shell around the rack's web page. It builds the
    conversation objects, the web view with its resource provider, page-action listener and
    native function, and the embedded plug-in face, and installs the callbacks through which the
    processor, the voice rules, the chain host and the speech engine reach back into it. When no
    web view can be made it shows a notice and JUCE's generic parameter editor instead.

    Several editors of several plug-in instances may be open at once. Everything it hands out
    holds a safe pointer to it, so a callback that arrives after the window closed does nothing.
    Message thread. */
class PlimFxEditor : public juce::AudioProcessorEditor,
                     public juce::Timer
{
public:
    explicit PlimFxEditor (ZarvikProcessor& processor);
    ~PlimFxEditor() override;

    //==============================================================================
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;

    /** Sets the size to the design size times `scale`, clamped to 0.4..1. */
    void applyUiScale (double scale);

    //==============================================================================
    /** The design size, the smallest scale and the aspect ratio. */
    static constexpr int designWidth = 1536;
    static constexpr int designHeight = 948;
    static constexpr double minScale = 0.4;
    static constexpr int minWidth = 614;
    static constexpr int minHeight = 379;
    /** The scale of an editor with no remembered width. */
    static constexpr double defaultScale = 0.98;
    /** How long the scan quiet period lasts after an opening. */
    static constexpr int scanQuietMs = 3000;
    /** How long after a preset load its variation is applied. */
    static constexpr int variationDelayMs = 400;

    /** The text shown above the generic editor when no web view could be made. */
    static juce::String fallbackText();

    //==============================================================================
    // What tests and the later parts of the editor read.
    KivWebBrowser* getWebView() const noexcept { return webView.get(); }
    host::EmbeddedFace* getFace() const noexcept { return face.get(); }
    juce::Label& getFallbackLabel() noexcept { return fallbackLabel; }
    juce::GenericAudioProcessorEditor* getFallbackEditor() const noexcept { return fallbackEditor.get(); }
    bool usesChildWindows() const noexcept { return childWindows; }
    bool isFirstRun() const noexcept { return firstRun; }
    UiContext& getContext() noexcept { return *context; }
    MainController& getMainController() noexcept { return *mainController; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    const juce::String& getPresetId() const noexcept { return presetId; }
    const juce::String& getSaveStatus() const noexcept { return saveStatus; }
    const juce::String& getSelectedEffect() const noexcept { return selectedEffect; }
    const juce::String& getTranscript() const noexcept { return transcript; }
    int getIdeasCount() const noexcept { return ideasCount; }
    /** The state snapshot's text as last built. */
    const std::string& getLastStateJson() const noexcept { return lastStateJson; }

    //==============================================================================
    // Page bridge (page actions, the native host function and the state push).

    /** Handles one page action. */
    void receive (const juce::var& message);

    /** Answers one call of the native function; `complete` is called exactly once. */
    void handleKivHost (const juce::Array<juce::var>& args, std::function<void (juce::var)> complete);

    /** Sends the page the state snapshot: everything when `full`, else what changed. Does
        nothing while there is no web view or the editor is not on screen. */
    void pushState (bool full);

    /** Whether the editor counts as showing for the state push; JUCE's own answer unless a
        test replaces it (a test has no screen). */
    static std::function<bool (const PlimFxEditor&)>& showingCheck();

    /** The newest 960 of 2048 samples as 240 peaks of four, clamped to -1.5..1.5, 3 decimals. */
    static juce::var scopeArray (const float* samples);
    /** 64 bands from 30 Hz to 20 kHz of 2048 samples in dB (-90..6, one decimal). */
    juce::var clipSpectrum (const float* samples, double sampleRate);
    /** 160 points from 10 Hz to 30 kHz of a 2048-sample ring whose oldest sample is at `head`,
        in dB (-90..0, one decimal; -90 above Nyquist). */
    juce::var curveSpectrum (const float* ring, int head, double sampleRate);

    //==============================================================================
    // The small native-to-page events. Each sends only when there is a web view.
    static juce::var presetSwitchPayload (int token, const juce::String& id, const juce::String& label);
    static juce::var presetLoadingPayload (bool active, const juce::String& token, bool ok, int plugins);
    static juce::var mousePayload (double u, double v, bool down, bool alt);
    void sendPresetSwitch (int token, const juce::String& id, const juce::String& label);
    /** Never sends for an empty token; the end of a load also tells how many slots hold a plug-in. */
    void sendPresetLoading (bool active, const juce::String& token, bool ok);
    void sendAgentHistory();
    void sendHostCatalog();
    void sendFaceClick();
    void sendMouse (double u, double v, bool down, bool alt);
    void sendVisualOpen();
    void sendVisualBubble();

    //==============================================================================
    // Preset loading.

    /** Loads a preset now: a basic preset, a catalogue preset on the built-in units alone while
        "builtinOnly" is on, or else the style with its chain inside one assistant turn. Replies,
        records the switch for undo and ends the page's loading overlay; false when nothing
        loaded. `display` is the name the page showed (may be empty). */
    bool loadPreset (const juce::String& id, const juce::String& display);
    /** loadPreset with no display name. */
    bool switchToPreset (const juce::String& id);
    /** Puts back the state before (or after) the switch recorded under `token`; an unknown
        token does nothing. */
    void restorePresetSnapshot (int token, bool after);
    /** Loads a preset behind the page's loading overlay: the output held silent, the page told
        with a token, and the load run when the page says its overlay is drawn or at the latest
        presetOverlayWaitMs later, exactly once. Without a page on screen it loads at once. */
    void queuePresetLoad (const juce::String& id);
    /** Runs the queued load when `token` is the queued one; any other token does nothing. */
    void loadPendingPreset (const juce::String& token);
    void applyPresetVariation (const juce::String& id);

    /** How long a queued load waits for the page's overlay, and how many switches can be undone. */
    static constexpr int presetOverlayWaitMs = 250;
    static constexpr int maxPresetSwitches = 40;

    /** What tests read of the preset loading. */
    const juce::String& getQueuedPresetId() const noexcept { return queuedPresetId; }
    const juce::String& getQueuedToken() const noexcept { return queuedToken; }
    const juce::String& getBuiltPresetLabel() const noexcept { return builtPresetLabel; }
    const juce::String& getPresetReply() const noexcept { return presetReply; }
    const juce::var& getPresetChain() const noexcept { return presetChain; }
    /** The switch tokens that can still be undone, oldest first. */
    juce::Array<int> getPresetSwitchTokens() const;

    /** A preset's name from its id when nothing better names it: the text after the last ".",
        "_" and "-" read as spaces, without a leading "the " and a trailing " preset". */
    static juce::String presetNameFromId (const juce::String& id);
    /** What a "Switched to ..." reply switched to; empty for any other reply. */
    static juce::String switchLabelFromReply (const juce::String& reply);

    //==============================================================================
    // Window upkeep and mouse forwarding.

    /** Keeps the child-window arrangement (face and web view as windows of their own over the
        host's window) in order: entered lazily, left for good when it cannot work. */
    void upkeepHostWindow();
    void leaveChildWindowMode();
    /** Tells the web view where the face is and which page overlays lie over it. */
    void syncFaceOverlay();
    /** One poll of the 60 Hz mouse poller: upkeep, then `plimFxMouse` when the pointer moved. */
    void emitMouse();
    void ensureDetachedWindows();

    /** What the mouse poll reads; JUCE's Desktop and the native layer unless a test replaces it. */
    struct PointerSource
    {
        std::function<juce::Point<float>()> position;          // main mouse, screen coordinates
        std::function<juce::ModifierKeys()> modifiers;         // real-time modifier keys
        std::function<bool()> anyButtonDown;
        std::function<bool()> leftDownWithoutControl;
        std::function<bool (juce::Component*)> overWindow;      // the pointer over the component's window
        std::function<bool()> foreground;                      // this process is the foreground application
        static PointerSource system();
    };
    static PointerSource& pointerSource();
    /** The clock of the upkeep's times and of the face, read when an editor is made. */
    static host::FaceClock& editorClock();

    bool inChildWindowMode() const noexcept { return childWindows; }
    juce::Rectangle<int> getFaceSpot() const noexcept { return faceSpot; }
    int getPendingFaceSlot() const noexcept { return pendingFaceSlot; }
    bool isMousePollerRunning() const noexcept { return mousePoller.isTimerRunning(); }
    host::DetachedPluginWindows* getDetachedWindows() const noexcept { return detachedWindows.get(); }

    /** Shows a file in the system's file browser; tests replace it. */
    static std::function<void (const juce::File&)>& fileRevealer();

    /** Speaks a reply through the processor's speech engine, under its phrase-cache key; a
        refused reply shows why, unless a held status text is on show. */
    void speakReply (const juce::String& text);

    /** Shows `text` for statusHoldMs and speaks it (arming the speech monitor) unless voice
        replies are muted or the robot is hidden. */
    void setStatusAndSpeak (const juce::String& text);

    /** How long a text of setStatusAndSpeak stays, and how long the self-hearing detector is
        ignored after it. */
    static constexpr double statusHoldMs = 10000.0;
    static constexpr int selfHearingPauseMs = 15000;
    /** The editor timer's rate; its once-a-second work runs every this many ticks. */
    static constexpr int ticksPerSecond = 20;

    /** The greeting lines in rotation order, and the reply voices the page may choose from. */
    static const juce::StringArray& greetingLines();
    static const juce::StringArray& replyVoices();

    /** What tests read of the page-action state. */
    const juce::StringArray& getGestureIds() const noexcept { return gestureIds; }
    const juce::String& getLoadToken() const noexcept { return loadToken; }
    const juce::Array<juce::Rectangle<int>>& getOverlayRects() const noexcept { return overlayRects; }

private:
    /** A timer that calls one function on every tick. */
    class MousePoller : public juce::Timer
    {
    public:
        std::function<void()> callback;
        void timerCallback() override
        {
            if (callback)
                callback();
        }
    };

    void applyFirstRunDefaults();
    void installHooks();
    void makeWebView();
    void installFaceCallbacks();
    void showFallback();
    void installSpeechCallbacks();
    void setInitialSize();
    void handleFinalTranscript (juce::String text);
    void handleSpeechFailure (int kind);
    void clearExpiredStatus();
    void emit (const juce::Identifier& eventId, const juce::var& payload);
    void receiveParameterAction (const juce::String& type, const juce::var& message);
    void confirmPresetReplace();
    void keepPreset();
    void armSpeechMonitor();
    void runGreeting();
    void relistUserPresets (bool ok, bool renameCurrent, const juce::String& id, const juce::String& name);
    bool loadBasicPreset (const juce::String& id, const juce::String& keptReply);
    bool loadBuiltinOnlyPreset (const juce::String& id, const juce::String& display, const juce::String& keptReply);
    bool loadGeneralPreset (const juce::String& id, const juce::String& display, const juce::String& keptReply);
    bool buildGeneralPreset (const juce::String& id, const juce::String& display, const juce::String& keptReply);
    void finishPresetLoad (const juce::String& id, bool ok, const juce::MemoryBlock& stateBefore, const juce::String& presetIdBefore);
    void emitPresetSwitch (const juce::String& id, const juce::MemoryBlock& stateBefore, const juce::String& presetIdBefore);
    void tidyAfterPresetSwitch();
    void runPresetVariationStep (const juce::String& id);
    void clearAfterPresetLoad();
    void raiseLoadMute();
    void lowerLoadMute();
    juce::var faceFitPayload (const host::FaceFit* fit, int detachedSlot) const;
    juce::var buildMeters();
    juce::var buildUnitMeters (int effectIndex, const juce::String& key, double sampleRate);
    static void checkCatalogue (juce::Component::SafePointer<PlimFxEditor> editor);

    ZarvikProcessor& processor;
    MousePoller mousePoller;

    // Conversation objects: made in this order, deleted in reverse.
    std::unique_ptr<UiContext> context;
    std::unique_ptr<MicController> mic;
    std::unique_ptr<SpeechTranscriber> transcriber;
    std::unique_ptr<MainController> mainController;

    juce::Label fallbackLabel;
    std::unique_ptr<juce::GenericAudioProcessorEditor> fallbackEditor;
    std::unique_ptr<juce::dsp::FFT> fft;

    compat::WebBrowserComponent::Options webOptions;
    std::unique_ptr<KivWebBrowser> webView;
    std::unique_ptr<host::EmbeddedFace> face;
    std::unique_ptr<host::DetachedPluginWindows> detachedWindows;
    bool childWindows = false;
    /** The page's overlay rectangles, kept by the window upkeep. */
    juce::Array<juce::Rectangle<int>> overlayRects;

    // Window upkeep.
    host::FaceClock clock;
    juce::Rectangle<int> faceSpot;
    int pendingFaceSlot = -1;
    int lastAttachResult = -2;
    juce::uint32 hostShownAtMs = 0, createdAtMs = 0;
    bool hostWasShowing = false, lateWindowNoticeGiven = false;

    // Mouse forwarding.
    float lastMouseU = -9.0f, lastMouseV = -9.0f;
    bool lastMouseDown = false, lastMouseAlt = false, pressLatch = false;
    /** Lowered first thing in teardown; read by callers on other threads. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    bool constructed = false;
    bool firstRun = false;

    // Presets.
    juce::String presetId, builtPresetLabel, saveStatus;
    juce::var userPresets;
    juce::var presetChain;

    // Preset loading: the load queued behind the page's overlay, the assistant's reply and label
    // kept for it, and the switches that can be undone, by token.
    struct PresetSwitch
    {
        juce::MemoryBlock stateBefore, stateAfter;
        juce::String presetIdBefore, presetIdAfter;
    };
    juce::String queuedPresetId, queuedToken, savedPresetReply, savedPresetLabel;
    int presetTokenCounter = 0;
    std::map<int, PresetSwitch> presetSwitches;
    int presetSwitchCounter = 0;
    bool skipTidyOnce = false;

    // Status and replies.
    juce::String statusText;
    double statusExpiryMs = 0.0;
    juce::String presetReply, transcript;
    int ideasCount = 0;

    // Chat history.
    juce::File chatHistoryPath;
    juce::var chatHistory;
    bool chatHistoryDirty = false;

    /** What the newest turn changed, for the page; void when none. */
    juce::var voiceChange;

    /** Turns the text pipeline had recorded when the timer last looked. */
    int assistantHistoryCount = 0;
    int tickCounter = 0;

    // Gestures.
    juce::StringArray gestureIds;
    std::map<juce::String, float> pendingGestureValues, gestureStartValues;

    juce::String loadToken;
    bool greetingDone = false;
    juce::Array<bool> overlayRobot;

    // State push.
    std::vector<float> paramCache;
    std::string lastStateJson;
    /** The heavy values as last sent; sent again only when they change or in a full push. */
    juce::var sentUserPresets, sentPresetChain;
    bool heavySent = false;
    std::vector<float> fftBuffer, ringBuffer, spectrumA, spectrumB;
    std::vector<juce::dsp::Complex<float>> complexBuffer;
    juce::String selectedEffect { "pitch" };

    /** Benchmarks fill the editor's lists as a long session would. */
    friend struct PlimFxEditorProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlimFxEditor)
};

/** Whether `point` lies in the rectangle at `position` of `size` and in none of the overlays
    (left and top edges inside, right and bottom edges outside). */
bool mouseInFaceSpot (juce::Point<int> point, juce::Point<int> position, juce::Point<int> size,
                      const juce::Array<juce::Rectangle<int>>& overlays);

} // namespace zarvik::ui
