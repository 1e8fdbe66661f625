#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zarvik::host
{
class HostedRack;

/** Where a face is drawn: `bounds` in the Zuri editor's coordinates, `content` the editor's own
    unscaled size (0, 0, w, h), and the drawing `scale` (1 = native size). */
struct FaceFit
{
    juce::Rectangle<int> bounds, content;
    float scale = 1.0f;
};

/** Fits an editor of `native` size into `spot`: a resizable one is resized to the spot's aspect
    within its limits, a fixed one keeps its size; either is drawn at a scale of at most 1 and
    centred in the spot. Empty spots or sizes give an empty fit at scale 1. */
FaceFit computeFaceFit (juce::Rectangle<int> spot, juce::Rectangle<int> native, bool resizable,
                        int minW, int minH, int maxW, int maxH);

/** The face's sense of time: a millisecond counter and delayed calls on the message thread.
    Tests drive both by hand. */
struct FaceClock
{
    std::function<juce::uint32()> now;
    std::function<void (int delayMs, std::function<void()> call)> callAfter;

    /** JUCE's millisecond counter and `juce::Timer::callAfterDelay`. */
    static FaceClock system();
};

/** A hosted plug-in's own editor shown over its spot of the page. In the Zuri-window mode the
    face is a child component of the editor placed at the spot; in own-window mode (ownHost set
    and the face on the desktop) it is a window of its own over the spot. The face owns the
    editor for as long as the slot keeps its plug-in, follows the editor's own size requests,
    keeps its native view hidden until it has settled, and reports where it is drawn. */
class EmbeddedFace : public juce::Component,
                     private juce::ComponentListener,
                     private juce::Timer
{
public:
    explicit EmbeddedFace (HostedRack& rack, FaceClock clock = FaceClock::system());
    ~EmbeddedFace() override;

    /** Shows the slot's editor at `spot` (editor coordinates); a bad slot or spot hides the face. */
    void show (int slot, juce::Rectangle<int> spot);
    /** Takes the editor away 120 ms from now, unless a show comes first. */
    void hide();
    /** Whether the slot's current plug-in was sent to a window of its own instead of the face. */
    bool isDetached (int slot) const;

    /** Follows the editor's own size, logs its parameter changes and reports the fit. */
    void sync();
    /** Ends the settling hold once the native view has settled (or at once without one). */
    void settle();
    /** Repaints the face and the editor's native view now and once more a message later. */
    void requestRedisplay();
    /** Own-window mode: puts the face window back over its spot; whether it moved. */
    bool checkPlacement();
    /** Makes the shown slot's editor anew at the same spot. */
    void reattach (const juce::String& reason);

    /** Zuri-window mode: the editor centred in the face's spot less a 12 px margin, resized or
        drawn smaller to fit; an editor that cannot be drawn smaller and does not fit is
        detached. Own-window mode: `layoutOwn`. */
    void layout();
    /** Own-window mode: the editor at its size in the face window over the spot, drawn smaller
        through its native view, clipped, or detached when it cannot fit. */
    void layoutOwn();
    /** Own-window mode: takes the size the plug-in's view really has once seen twice. */
    void adoptRealSize();
    juce::Rectangle<int> reportRect() const;
    /** Asks a vendor's GUI-size server for a smaller editor; true when the slot is about to be
        reloaded with it. */
    bool tryWavesGuiSize (juce::Rectangle<int> editorBounds, juce::Rectangle<int> area);

    void timerCallback() override;

    //==============================================================================
    /** Logs the plug-in's parameter changes: the plug-in's threads only count and remember the
        last change, the message thread writes at most one line per sync. */
    class ParamLog final : public juce::AudioProcessorListener
    {
    public:
        explicit ParamLog (juce::AudioProcessor& processor);
        ~ParamLog() override;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
        std::atomic<int> lastIndex { -1 };
        std::atomic<int> changes { 0 };
        std::atomic<float> lastValue { 0.0f };
    };

    /** The line for the changes counted since the last one ("param ... (k changes, slot s name)"),
        written through `logHostEvent`; empty (nothing written) when there were none. */
    static juce::String paramLogLine (ParamLog& log, int slot, const juce::String& pluginName);

    //==============================================================================
    std::function<void()> onClosing;
    std::function<void (const FaceFit&)> onFit;
    std::function<void()> onSynced;
    std::function<void (int slot)> onDetach;

    /** The Zuri editor in own-window mode, else null (written by the editor shell). */
    juce::Component* ownHost = nullptr;

    /** The shown slot (-1: none), whether an editor is shown, whether it is still settling, and
        the name of the plug-in detached into its own window. */
    int getSlot() const noexcept { return slot; }
    bool showsEditor() const noexcept { return editor != nullptr; }
    bool isSettling() const noexcept { return settling; }
    juce::String getDetachedName() const { return detachedName; }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    bool isFrozen() const noexcept { return frozen; }
    /** The last fit: its bounds and scale are what the page is told. */
    const FaceFit& lastFit() const noexcept { return fit; }
    /** The rectangle last reported through onFit (editor coordinates). */
    juce::Rectangle<int> lastReportedRect() const noexcept { return lastReported; }
    /** When (face clock) the current editor was shown. */
    juce::uint32 editorShownAtMs() const noexcept { return shownAtMs; }
    bool isTimerRunning() const noexcept { return juce::Timer::isTimerRunning(); }

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    bool ownWindowMode() const;
    void closeEditor();
    void observeFrame();
    void writeParamLog();
    void report();
    void setEditorSize (juce::Rectangle<int> size);
    juce::String pluginName() const;
    void slotChanged (int changedSlot);
    void slotConfigured (int configuredSlot);
    void holdEnded();
    void applyOwnGuiScale (const juce::String& name, juce::Rectangle<int> forSpot, std::function<void()>& restore);
    bool detachIfItCannotFit (juce::Rectangle<int> cur, juce::Rectangle<int> area, int kind);
    juce::String pluginNameOf (int whichSlot) const;

    HostedRack& rack;
    FaceClock clock;

    juce::Rectangle<int> spot;
    int slot = -1;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<ParamLog> paramLog;
    bool hidden = false, hidePending = false;
    int reshowSlot = -1;
    int pendingSlot = -1;
    juce::Rectangle<int> pendingSpot;

    bool settling = false;
    juce::uint32 firstVisibleMs = 0, lastChangeMs = 0;
    juce::Rectangle<int> lastSeenBounds;
    int redisplayCount = 0;
    bool frameObserved = false;

    const void* detachedInstance = nullptr;
    int detachedSlot = -1;
    juce::String detachedName;
    juce::uint32 shownAtMs = 0;

    // Fitting.
    juce::Rectangle<int> native;
    FaceFit fit;
    bool busy = false;
    bool frozen = false;
    juce::Array<juce::uint32> resizeHistory;
    juce::Rectangle<int> lastSize, previousSize;
    int sizeAdoptions = 0;
    juce::Rectangle<int> lastReported;
    juce::Rectangle<int> ownRect;
    bool clipped = false;
    juce::Point<int> clipOffset;
    juce::Rectangle<int> visibleSize, fitArea;
    float appliedScale = 1.0f;
    int rendererKind = -1;
    bool shrunk = false;
    juce::String lastFitLog, lastClipLog;
    juce::Rectangle<int> lastPluginView;
    // Waves GUI-size attempts: the instance last tried and how often.
    const void* wavesInstance = nullptr;
    int wavesAttempts = 0;
    juce::uint32 lastPluginViewMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedFace)
};

} // namespace zarvik::host
