/*
 * Embeds a hosted plug-in's editor in a given spot, either inside the parent component or in a
 * desktop window of its own over `ownHost`. `show` creates the editor, `layout` or `layoutOwn`
 * sizes and places it, `sync` follows the size the plug-in's view really has, and `settle` reveals
 * the view once it has stopped changing; a timer repeats the last two. When a slot changes, the
 * editor is closed and shown again after the slot is configured. `busy` marks size changes made
 * here, so that the component listener does not take them for the plug-in's.
 */
#include "host/EmbeddedFace.h"

#include "host/HostEventLog.h"
#include "host/HostedRack.h"
#include "host/NativeFace.h"
#include "host/OwnGuiScale.h"
#include "host/WavesGuiScale.h"
#include "ui/PrefsStore.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <cmath>

namespace zarvik::host
{
namespace embeddedface
{
juce::String rectText (juce::Rectangle<int> r)
{
    return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight());
}

juce::String sizeText (int w, int h)
{
    return juce::String (w) + "x" + juce::String (h);
}

bool positive (juce::Rectangle<int> r)
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}

/** Within 4 px in both dimensions: the same size as far as resize flips go. */
bool nearSize (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    return std::abs (a.getWidth() - b.getWidth()) <= 4 && std::abs (a.getHeight() - b.getHeight()) <= 4;
}

/** Minimum width, minimum height, maximum width and maximum height of an editor; an editor
    without limits has 0 and 1048576. */
std::array<int, 4> sizeLimitsOf (juce::AudioProcessorEditor& editor)
{
    if (auto* limits = editor.getConstrainer())
        return { limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(), limits->getMaximumHeight() };
    return { 0, 0, 1048576, 1048576 };
}

/** Whether the editor is drawn by the plug-in into an X11 window of its own: a component
    transform moves such a window but cannot draw it smaller. */
bool drawsInForeignWindow (juce::Component& component)
{
   #if JUCE_LINUX || JUCE_BSD
    if (dynamic_cast<juce::XEmbedComponent*> (&component) != nullptr)
        return true;
    for (auto* child : component.getChildren())
        if (drawsInForeignWindow (*child))
            return true;
   #endif
    return false;
}

juce::String fixedKindText (int kind)
{
    return kind == 2 ? " (fixed, OpenGL)" : kind == 1 ? " (fixed, Metal: ignores view scaling)" : " (fixed)";
}

juce::String rendererName (int kind)
{
    return kind == 0 ? "CoreGraphics" : kind == 1 ? "Metal" : kind == 2 ? "OpenGL" : "";
}

constexpr int hideDelayMs = 120;
constexpr int ownGuiScaleRestoreMs = 2500;
constexpr int maxSizeAdoptions = 8;
constexpr juce::uint32 noViewSettleMs = 2000, firstVisibleSettleMs = 700, unchangedSettleMs = 180;
constexpr float cornerRadius = 11.0f;
} // namespace embeddedface

//==============================================================================
FaceFit computeFaceFit (juce::Rectangle<int> spot, juce::Rectangle<int> native, bool resizable, int minW, int minH, int maxW, int maxH)
{
    // An empty spot or native size gives a default `FaceFit`, without reaching the divisions
    // below.
    FaceFit result;
    if (! embeddedface::positive (spot) || ! embeddedface::positive (native))
        return result;

    int w = native.getWidth(), h = native.getHeight();
    if (resizable)
    {
        // The width is filled first, and the height only if that comes out too tall. In an 800 x
        // 600 spot, a native 1000 x 500 becomes 800 x 400. A native 500 x 1000 would need a height
        // of 1600 and becomes 300 x 600 instead.
        const double a = (double) native.getWidth() / (double) native.getHeight();
        h = (int) std::floor (spot.getWidth() / a);
        if (h > spot.getHeight())
        {
            w = (int) std::floor (a * spot.getHeight());
            h = spot.getHeight();
        }
        else
        {
            w = spot.getWidth();
        }
        // Maximum limits come before minimum ones, so the minimum wins where they conflict. A
        // result larger than the spot is allowed here; the scale below makes up for it.
        if (w > maxW)
        {
            w = maxW;
            h = (int) std::floor (maxW / a);
        }
        if (h > maxH)
        {
            h = maxH;
            w = (int) std::floor (maxH * a);
        }
        if (w < minW)
        {
            w = minW;
            h = (int) std::ceil (minW / a);
        }
        if (h < minH)
        {
            h = minH;
            w = (int) std::ceil (minH * a);
        }
    }

    // Rounding down can give 0 for an extreme aspect ratio, and both values are divisors in the
    // next step.
    w = std::max (1, w);
    h = std::max (1, h);
    result.content = { 0, 0, w, h };
    // The cap of 1.0 means a face is shrunk but not enlarged. An 800 x 600 spot and a content of
    // 1000 x 500, held up by a minimum width, give a scale of 0.8 and bounds of 800 x 400.
    result.scale = (float) std::min ({ (double) spot.getWidth() / w, (double) spot.getHeight() / h, 1.0 });
    const int dw = (int) std::floor ((float) w * result.scale);
    const int dh = (int) std::floor ((float) h * result.scale);
    result.bounds = { spot.getX() + spot.getWidth() / 2 - dw / 2, spot.getY() + spot.getHeight() / 2 - dh / 2, dw, dh };
    return result;
}

FaceClock FaceClock::system()
{
    return { [] { return juce::Time::getMillisecondCounter(); },
             [] (int delayMs, std::function<void()> call) { juce::Timer::callAfterDelay (delayMs, std::move (call)); } };
}

//==============================================================================
EmbeddedFace::ParamLog::ParamLog (juce::AudioProcessor& processorIn) : processor (processorIn)
{
    processor.addListener (this);
}

EmbeddedFace::ParamLog::~ParamLog()
{
    processor.removeListener (this);
}

void EmbeddedFace::ParamLog::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // Parameter callbacks can arrive on the audio thread, so this only stores atomics and leaves
    // text and logging to `paramLogLine`. The counter goes last with release order; the acquire
    // exchange there then sees the index and value stored before it.
    lastIndex.store (index, std::memory_order_relaxed);
    lastValue.store (value, std::memory_order_relaxed);
    changes.fetch_add (1, std::memory_order_release);
}

juce::String EmbeddedFace::paramLogLine (ParamLog& log, int slot, const juce::String& pluginName)
{
    // Taking the count and clearing it in one step loses no change that arrives meanwhile. A burst
    // thus becomes one line, with the latest index and value and the number of changes.
    const int k = log.changes.exchange (0, std::memory_order_acquire);
    if (k == 0)
        return {};
    const int index = log.lastIndex.load (std::memory_order_relaxed);
    juce::String name = "#" + juce::String (index);
    const auto& parameters = log.processor.getParameters();
    if (juce::isPositiveAndBelow (index, parameters.size()) && parameters[index] != nullptr)
        name = parameters[index]->getName (40);
    const auto line = "param " + name + " = " + juce::String (log.lastValue.load (std::memory_order_relaxed), 3) + " (" + juce::String (k)
                    + " changes, slot " + juce::String (slot) + " " + pluginName + ")";
    logHostEvent (line);
    return line;
}

//==============================================================================
EmbeddedFace::EmbeddedFace (HostedRack& rackIn, FaceClock clockIn)
    : rack (rackIn), clock (std::move (clockIn))
{
    setOpaque (false);
    // Clicks on the face's own empty area pass through to what lies behind, while the editor
    // inside still receives its own.
    setInterceptsMouseClicks (false, true);
    setVisible (false);

    rack.addSlotListener (this, [this] (int changed) { slotChanged (changed); });
    // These two are single callbacks rather than listener lists, so the rack serves one face at a
    // time; the destructor empties both.
    rack.onSlotConfigured = [this] (int configured) { slotConfigured (configured); };
    rack.onHoldEnded = [this] { holdEnded(); };
}

// Callbacks are detached first, so the rack cannot call into a face that is going away. The close
// that `hide` posts will find the face gone, which is why the editor is torn down here directly.
EmbeddedFace::~EmbeddedFace()
{
    rack.onSlotConfigured = nullptr;
    rack.onHoldEnded = nullptr;
    rack.removeSlotListener (this);
    hide();
    stopTimer();
    if (editor != nullptr)
    {
        stopObservingNativeFaceFrame (editor.get());
        editor->removeComponentListener (this);
    }
    paramLog.reset();
    editor.reset();
}

// Both conditions are needed: a face that has an `ownHost` but is not on the desktop yet is
// handled by `layout`.
bool EmbeddedFace::ownWindowMode() const
{
    return ownHost != nullptr && isOnDesktop();
}

juce::String EmbeddedFace::pluginNameOf (int whichSlot) const
{
    auto* instance = rack.slotInstance (whichSlot);
    return instance != nullptr ? instance->getName() : juce::String();
}

juce::String EmbeddedFace::pluginName() const
{
    return pluginNameOf (slot);
}

// Writes the plug-in's own scale preference, which has to happen before its editor is created.
// `restore` receives a function that puts the old value back; it stays empty when nothing was
// written or no earlier value existed.
void EmbeddedFace::applyOwnGuiScale (const juce::String& name, juce::Rectangle<int> forSpot, std::function<void()>& restore)
{
    const auto* row = findOwnGuiScaleRow (name);
    if (row == nullptr)
        return;
    auto area = forSpot.reduced (2);
    if (ownWindowMode())
        area = area.getIntersection (ownHost->getLocalBounds().reduced (2));
    const int target = pickOwnGuiPercent (*row, area);
    const int current = getForeignPrefInt (row->domain, row->key, -1);
    if (target > 0 && target != current)
    {
        setForeignPrefInt (row->domain, row->key, target);
        // The old value goes back once the editor has read the new one; "unset" stays as set.
        if (current > 0)
            restore = [domain = row->domain, key = row->key, current] { setForeignPrefInt (domain, key, current); };
    }
    logHostEvent ("fit " + name + ": own " + row->key + " " + (current > 0 ? juce::String (current) + "%" : juce::String ("unset")) + " -> "
                  + juce::String (target) + "% for spot " + embeddedface::sizeText (std::max (0, area.getWidth()), std::max (0, area.getHeight()))
                  + " (the plugin's own GUI setting; sound untouched)");
}

// Returns true only after posting a request, and the caller then abandons its layout. An instance
// is sent out once: `detachedInstance` blocks a second request until `slotChanged` clears it.
bool EmbeddedFace::detachIfItCannotFit (juce::Rectangle<int> cur, juce::Rectangle<int> area, int kind)
{
    auto* instance = rack.slotInstance (slot);
    if (! onDetach || instance == nullptr || detachedInstance == instance)
        return false;
    detachedSlot = slot;
    detachedInstance = instance;
    detachedName = pluginName();
    logHostEvent ("fit " + detachedName + ": face " + embeddedface::sizeText (cur.getWidth(), cur.getHeight()) + embeddedface::fixedKindText (kind)
                  + " can't fit the spot " + embeddedface::sizeText (area.getWidth(), area.getHeight())
                  + " and has no own scale that fits: opened in its own plugin window, placeholder in the spot");
    // Posted: the editor shell deletes this face's editor in answer.
    const SafePointer<EmbeddedFace> safe (this);
    // Copied now, because `slot` may be -1 or name another plug-in when the message runs.
    const int detached = slot;
    juce::MessageManager::callAsync ([safe, detached]
    {
        if (safe != nullptr && safe->onDetach)
            safe->onDetach (detached);
    });
    return true;
}

// Returns true when a smaller size has been written and a reload is posted, so the caller must
// stop laying out. False means that this route has nothing to offer and detaching comes next.
bool EmbeddedFace::tryWavesGuiSize (juce::Rectangle<int> editorBounds, juce::Rectangle<int> area)
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr || ! instance->getPluginDescription().manufacturerName.containsIgnoreCase ("Waves"))
        return false;

    // At most five attempts per plug-in instance; a reload makes a new instance.
    if (instance != wavesInstance)
    {
        wavesInstance = instance;
        wavesAttempts = 1;
    }
    else if (wavesAttempts++ >= 5)
    {
        // The first try stores 1 and later ones compare the count before raising it. Counts 1 to 4
        // therefore pass as tries two to five, and the sixth ends here.
        return false;
    }

    const auto name = pluginName();
    const auto type = wavesTypeFromState (*instance);
    if (type.isEmpty())
    {
        logHostEvent ("fit " + name + ": Waves face too big, GenericType not in its state");
        return false;
    }

    const auto cur = readWavesGuiScale (type);
    if (cur <= 0.0)
    {
        logHostEvent ("fit " + name + ": Waves Local Server not reachable, can't set its GUI size");
        return false;
    }

    const double w = editorBounds.getWidth(), h = editorBounds.getHeight();
    // Slightly below the current scale, so that only a truly smaller candidate passes. An editor
    // of 1500 x 900 at 1.5 in an area of 1100 x 700 skips 1.5, finds 1.25 too wide at 1250, and
    // takes 1.0 for 1000 x 600.
    const double m = cur - 0.001;
    double chosen = 0.0;
    for (const double candidate : { 1.5, 1.25, 1.0 })
        if (m > candidate && w * candidate / cur <= area.getWidth() + 0.5 && h * candidate / cur <= area.getHeight() + 0.5)
        {
            chosen = candidate;
            break;
        }
    // The smallest size is taken without a fit test. If the reloaded face is still too big, no
    // candidate is left at 0.75, and the next call returns false.
    if (chosen == 0.0 && m > 0.75)
        chosen = 0.75;
    if (chosen == 0.0)
    {
        logHostEvent ("fit " + name + ": Waves face " + embeddedface::sizeText ((int) w, (int) h) + " too big even at its smallest GUI size (75%)");
        return false;
    }

    if (! writeWavesGuiScale (type, chosen))
    {
        logHostEvent ("fit " + name + ": Waves GUI size set failed");
        return false;
    }

    auto sizes = ui::PrefsStore::get ("wavesGuiSizes", juce::var());
    if (! sizes.isObject())
        sizes = juce::var (new juce::DynamicObject());
    // An `Identifier` must not be empty, so a plug-in without a name gets a placeholder key.
    const auto key = name.isEmpty() ? juce::String ("_") : name.substring (0, 60);
    sizes.getDynamicObject()->setProperty (juce::Identifier (key), type + ":" + juce::String (chosen, 2));
    ui::PrefsStore::set ("wavesGuiSizes", sizes);

    logHostEvent ("fit " + name + ": Waves face " + embeddedface::sizeText ((int) w, (int) h) + " at " + juce::String (juce::roundToInt (cur * 100.0))
                  + "% too big for " + embeddedface::sizeText (area.getWidth(), area.getHeight()) + ": Waves GUI size (" + type + ") set to "
                  + juce::String (juce::roundToInt (chosen * 100.0)) + "%, editor reopened");

    // Posted because the caller is still working with the editor, which the reload replaces. Slot
    // and spot are copied, since closing the editor sets `slot` to -1. If the reload fails, the
    // present instance gets a new editor instead.
    const juce::Component::SafePointer<EmbeddedFace> safe (this);
    const int reloadSlot = slot;
    const auto reloadSpot = spot;
    juce::MessageManager::callAsync ([safe, reloadSlot, reloadSpot]
    {
        if (safe == nullptr)
            return;
        juce::String error;
        if (safe->rack.reloadSlot (reloadSlot, error))
        {
            logHostEvent ("fit: slot " + juce::String (reloadSlot) + " reloaded for its Waves GUI size");
            safe->show (reloadSlot, reloadSpot);
        }
        else
        {
            logHostEvent ("fit: Waves reload failed: " + error);
            safe->reattach ("Waves GUI size");
        }
    });
    return true;
}

void EmbeddedFace::setEditorSize (juce::Rectangle<int> size)
{
    // The size change calls `componentMovedOrResized` at once; without the guard it would count as
    // a resize by the plug-in and start another layout.
    const juce::ScopedValueSetter<bool> guard (busy, true);
    editor->setSize (size.getWidth(), size.getHeight());
}

//==============================================================================
void EmbeddedFace::show (int newSlot, juce::Rectangle<int> newSpot)
{
    // Cancels a hide that is still waiting, so hiding and showing again within the delay keeps the
    // same editor. An invalid request below sets the flag anew through `hide`.
    hidePending = false;
    if (newSlot < 0 || ! embeddedface::positive (newSpot) || rack.slotInstance (newSlot) == nullptr)
    {
        hide();
        return;
    }

    // `slotChanged` closes the editor when its instance changes, so an editor still present for
    // this slot belongs to the current plug-in and only has to be moved.
    if (newSlot == slot && editor != nullptr)
    {
        hidden = false;
        spot = newSpot;
        if (ownHost == nullptr)
            setBounds (spot);
        setVisible (true);
        layout();
        const auto reportedBefore = lastReported;
        sync();
        // A face asked for again before its hide went through is kept; whoever asked still needs
        // to hear where it is, even when nothing moved (sync reports only a change).
        if (! settling && onFit && lastReported == reportedBefore)
            onFit (fit);
        return;
    }

    if (rack.faceHoldCount > 0)
    {
        // While the rack holds faces, the request is only remembered and `holdEnded` carries it
        // out. A later request overwrites an earlier one. `hidden` must be false, or `holdEnded`
        // would drop it.
        pendingSlot = newSlot;
        pendingSpot = newSpot;
        spot = newSpot;
        hidden = false;
        return;
    }

    hidden = false;
    closeEditor();
    if (isDetached (newSlot))
    {
        setVisible (false);
        return;
    }

    std::function<void()> restoreOwnGuiScale;
    // The preference is written before the editor is created, and its restoration is scheduled
    // before the null check, so the old value returns even when no editor was made.
    applyOwnGuiScale (pluginNameOf (newSlot), newSpot, restoreOwnGuiScale);
    editor = rack.createSlotEditor (newSlot);
    if (restoreOwnGuiScale)
        clock.callAfter (embeddedface::ownGuiScaleRestoreMs, std::move (restoreOwnGuiScale));
    sizeAdoptions = 0;
    if (editor == nullptr)
        return;

    slot = newSlot;
    paramLog = std::make_unique<ParamLog> (*rack.slotInstance (slot));
    logHostEvent ("editor shown: slot " + juce::String (slot) + " " + pluginName()
                  + (ownHost != nullptr ? " (own child window)" : " (in the Zuri window)"));

    native = editor->getLocalBounds();
    shownAtMs = clock.now();
    addAndMakeVisible (*editor);
    editor->addComponentListener (this);

    // The view stays hidden until `settle` finds it stable. The empty `lastSeenBounds` makes the
    // first real size count as a change, which starts the waiting time.
    settling = true;
    firstVisibleMs = 0;
    lastChangeMs = clock.now();
    lastSeenBounds = {};
    setNativeFaceVisible (editor.get(), false);

    observeFrame();

    spot = newSpot;
    if (ownHost == nullptr)
        setBounds (spot);
    setVisible (true);
    // The order matters: `layout` produces the bounds, `sync` corrects them to the real view and
    // reports them, and `settle` reveals nothing while they are empty.
    layout();
    sync();
    settle();
    fixOverlayOrder ("editor attach / plugin swap");

    if (ownWindowMode())
    {
        const SafePointer<EmbeddedFace> safe (this);
        // Several passes are needed, because `adoptRealSize` accepts a new size only after seeing
        // it twice, at least 100 ms apart.
        for (const int ms : { 120, 400, 1000, 2500 })
            clock.callAfter (ms, [safe]
            {
                if (safe != nullptr && safe->editor != nullptr)
                    safe->sync();
            });
        // These times lie just past the ages of 1200 and 3000 ms at which `layoutOwn` may decide
        // to shrink or detach. Without them, nothing would have to trigger a layout after the
        // limits have passed.
        for (const int ms : { 1300, 3100 })
            clock.callAfter (ms, [safe]
            {
                if (safe != nullptr && safe->editor != nullptr && safe->ownWindowMode())
                    safe->layoutOwn();
            });
    }

    startTimerHz (4);
    requestRedisplay();
}

// `hidden` takes effect at once and keeps `slotConfigured` and `holdEnded` from reopening the
// face, while the editor itself is closed only after the delay. A `show` in between clears
// `hidePending`, and the delayed call then does nothing.
void EmbeddedFace::hide()
{
    hidden = true;
    hidePending = true;
    const SafePointer<EmbeddedFace> safe (this);
    clock.callAfter (embeddedface::hideDelayMs, [safe]
    {
        if (safe == nullptr || ! safe->hidePending)
            return;
        safe->hidePending = false;
        safe->reshowSlot = -1;
        safe->pendingSlot = -1;
        safe->pendingSpot = {};
        safe->closeEditor();
    });
}

bool EmbeddedFace::isDetached (int querySlot) const
{
    // The stored instance is compared with the slot's current one and not used otherwise, so a
    // different plug-in in the same slot is embedded as usual.
    return querySlot >= 0 && querySlot == detachedSlot && detachedInstance != nullptr
        && rack.slotInstance (querySlot) == detachedInstance;
}

// Can be called without an editor. `onClosing` runs while the editor still exists, and the
// observer and listeners are removed before it is destroyed.
void EmbeddedFace::closeEditor()
{
    stopTimer();
    if (editor != nullptr)
    {
        if (onClosing)
            onClosing();
        stopObservingNativeFaceFrame (editor.get());
    }
    // The log refers to the processor and is registered as its listener, so it has to go while
    // that processor is still alive.
    paramLog.reset();
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        removeChildComponent (editor.get());
        editor.reset();
    }

    // State tied to the closed editor returns to its starting values. `spot` and `reshowSlot` are
    // kept on purpose: `slotConfigured` needs them to show the face again.
    settling = false;
    firstVisibleMs = lastChangeMs = 0;
    lastSeenBounds = {};
    frameObserved = false;
    slot = -1;
    lastReported = {};
    frozen = false;
    resizeHistory.clear();
    lastSize = previousSize = {};
    ownRect = {};
    clipped = false;
    clipOffset = {};
    visibleSize = fitArea = {};
    appliedScale = 1.0f;
    rendererKind = -1;
    shrunk = false;
    setVisible (false);
}

void EmbeddedFace::observeFrame()
{
    const SafePointer<EmbeddedFace> safe (this);
    // The callback only posts a `sync`, which then checks that the face and an editor still exist.
    // `frameObserved` records whether observing began; `sync` tries again when it did not.
    frameObserved = observeNativeFaceFrame (editor.get(), [safe]
    {
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr && ! safe->busy && safe->editor != nullptr)
                safe->sync();
        });
    });
}

//==============================================================================
void EmbeddedFace::slotChanged (int changed)
{
    // The detached mark refers to the old instance, so it is dropped even if this face shows
    // another slot at the moment.
    if (changed == detachedSlot)
    {
        detachedInstance = nullptr;
        detachedSlot = -1;
        detachedName = {};
    }
    if (changed != slot)
        return;

    const auto where = ownWindowMode() || ! spot.isEmpty() ? spot : getBounds();
    logHostEvent ("fit: slot " + juce::String (changed) + " instance changes (preset load / swap): re-showing in the face spot "
                  + embeddedface::rectText (where));
    // Set before closing, because `closeEditor` resets `slot` to -1 and `slotConfigured` would no
    // longer recognise the slot.
    reshowSlot = changed;
    closeEditor();
}

void EmbeddedFace::slotConfigured (int configured)
{
    if (hidden || ! embeddedface::positive (spot) || rack.slotInstance (configured) == nullptr)
        return;
    // Only the slot that is shown, or was shown before its change, may bring the face back; other
    // slots are configured without effect here.
    if (configured != reshowSlot && configured != slot)
        return;
    reshowSlot = -1;
    show (configured, spot);
}

void EmbeddedFace::holdEnded()
{
    if (pendingSlot < 0 || ! embeddedface::positive (pendingSpot) || hidden)
        return;
    // The request is copied and cleared first, so that `show` can store a new one if another hold
    // has begun.
    const int held = pendingSlot;
    const auto heldSpot = pendingSpot;
    pendingSlot = -1;
    pendingSpot = {};
    show (held, heldSpot);
}

//==============================================================================
void EmbeddedFace::sync()
{
    // `busy` means a layout is under way, and a pass now would measure a half-applied size.
    if (editor == nullptr || busy)
        return;
    auto* ed = editor.get();

    // The view is not in this process's reach for sizing, so the size is frozen at once and only
    // parameter changes are still logged.
    if (isNativeFaceRemote (ed))
    {
        frozen = true;
        writeParamLog();
        return;
    }

    if (ownWindowMode())
    {
        adoptRealSize();
        return;
    }

    if (! frozen)
    {
        // A plug-in that answers each layout with a new request could go on for ever, so one
        // editor may be followed at most `maxSizeAdoptions` times; `show` resets the count.
        // Differences of one pixel are taken as rounding.
        const auto requested = pluginViewRequestedSize (ed);
        if (embeddedface::positive (requested) && sizeAdoptions < embeddedface::maxSizeAdoptions
            && (std::abs (requested.getWidth() - ed->getWidth()) > 1 || std::abs (requested.getHeight() - ed->getHeight()) > 1))
        {
            ++sizeAdoptions;
            // `native` has to change before `layout`, which computes the fit from it.
            native = requested;
            logHostEvent ("plugin asked for " + embeddedface::sizeText (requested.getWidth(), requested.getHeight()) + ": using "
                          + embeddedface::sizeText (native.getWidth(), native.getHeight()));
            setEditorSize (native);
            layout();
            fixPluginSubviewFrame (ed, true);
        }
    }

    fixPluginSubviewFrame (ed, false);

    // Some size changes show only in the inner view. It is compared after the frame fix above, and
    // from a difference of two pixels its size replaces the editor's.
    const auto inner = pluginInnerViewSize (ed);
    if (embeddedface::positive (inner)
        && (std::abs (inner.getWidth() - ed->getWidth()) >= 2 || std::abs (inner.getHeight() - ed->getHeight()) >= 2))
    {
        native = inner;
        setEditorSize (inner);
        layout();
    }

    // The native view may come up after `show`, in which case the first attempt to observe it
    // found nothing.
    if (! frameObserved && hasNativeFaceView (ed))
        observeFrame();

    // The frame is synchronised before `report`, so that the reported rectangle matches what is on
    // screen.
    syncNativeFaceFrame (ed);
    writeParamLog();
    report();
    if (onSynced)
        onSynced();
}

void EmbeddedFace::writeParamLog()
{
    if (paramLog != nullptr)
        paramLogLine (*paramLog, slot, pluginName());
}

void EmbeddedFace::report()
{
    // `fit.bounds` is refreshed on each call, but the owner hears of it only when it differs from
    // the last report.
    fit.bounds = reportRect();
    if (fit.bounds != lastReported)
    {
        lastReported = fit.bounds;
        if (onFit)
            onFit (fit);
    }
}

// Runs on each timer tick until it ends `settling`. Each way out calls `onFit`, so the owner gets
// an answer even when no view appears.
void EmbeddedFace::settle()
{
    if (! settling || editor == nullptr)
        return;
    auto* ed = editor.get();

    if (isNativeFaceRemote (ed))
    {
        settling = false;
        if (onFit)
            onFit (fit);
        return;
    }

    const auto now = clock.now();
    const bool hasView = hasNativeFaceView (ed);
    if (hasView)
    {
        if (firstVisibleMs == 0)
            firstVisibleMs = now;
        // Each new size restarts the shorter wait; `firstVisibleMs` is left alone and so bounds
        // the total.
        if (ed->getLocalBounds() != lastSeenBounds)
        {
            lastSeenBounds = ed->getLocalBounds();
            lastChangeMs = now;
        }
    }
    else if (lastChangeMs != 0 && now - lastChangeMs >= embeddedface::noViewSettleMs)
    {
        // No view has come up within `noViewSettleMs`, so waiting ends and the last known fit is
        // reported.
        settling = false;
        if (onFit)
            onFit (fit);
        return;
    }

    // Whichever wait ends first is enough. With a view first seen at 1000 ms and last resized at
    // 1100 ms, the face is revealed from 1280 ms; if it keeps resizing, from 1700 ms.
    const bool settled = hasView && embeddedface::positive (fit.bounds) && firstVisibleMs != 0
                      && (now - firstVisibleMs >= embeddedface::firstVisibleSettleMs
                          || (lastChangeMs != 0 && now - lastChangeMs >= embeddedface::unchangedSettleMs));
    if (settled)
    {
        settling = false;
        setNativeFaceVisible (ed, true);
        if (onFit)
            onFit (fit);
        return;
    }
    // Repeated on each pass, because the native view may have been created since the last one.
    setNativeFaceVisible (ed, false);
}

void EmbeddedFace::timerCallback()
{
    sync();
    settle();
}

void EmbeddedFace::requestRedisplay()
{
    if (editor == nullptr || hidden || ! isVisible())
        return;
    // The posted second repaint compares this count and skips itself when a newer request exists,
    // so a burst of requests ends in one extra pass.
    ++redisplayCount;
    repaint();
    editor->repaint();
    // These faces get only the component repaints; their native view is not marked dirty.
    if (pluginName().containsIgnoreCase ("Auto-Tune") || faceRendererKind (editor.get()) == 2)
        return;
    markNativeFaceDirty (editor.get());

    const SafePointer<EmbeddedFace> safe (this);
    const int shown = slot, count = redisplayCount;
    juce::MessageManager::callAsync ([safe, shown, count]
    {
        if (safe == nullptr || ! safe->isVisible() || safe->hidden || safe->editor == nullptr || safe->slot != shown
            || safe->redisplayCount != count)
            return;
        safe->editor->repaint();
        safe->repaint();
        markNativeFaceDirty (safe->editor.get());
    });
}

// Needed because the face's own window has screen coordinates, while `ownRect` is relative to
// `ownHost`: when the host moves, the stored rectangle stays valid but the window no longer
// matches it. Returns true only if the window was moved.
bool EmbeddedFace::checkPlacement()
{
    if (! ownWindowMode() || editor == nullptr || ! embeddedface::positive (ownRect) || busy || ! isVisible())
        return false;
    const auto target = ownHost->localAreaToGlobal (ownRect);
    if (getBounds() == target)
        return false;
    logHostEvent ("face window re-placed: was " + embeddedface::rectText (getBounds()) + ", spot is " + embeddedface::rectText (target)
                  + " (the host moved/re-parented the Zuri window)");
    setBounds (target);
    repaint();
    editor->repaint();
    redisplayNativeFace (editor.get());
    return true;
}

void EmbeddedFace::reattach (const juce::String& reason)
{
    if (slot < 0 || ! embeddedface::positive (spot) || editor == nullptr)
        return;
    logHostEvent ("face re-attached: slot " + juce::String (slot) + " (" + reason + ")");
    // Copied before closing, which resets `slot`. The close itself is needed because `show` would
    // otherwise keep the existing editor and just move it.
    const int shown = slot;
    closeEditor();
    show (shown, spot);
}

//==============================================================================
void EmbeddedFace::layout()
{
    if (editor == nullptr)
        return;
    if (ownWindowMode())
    {
        layoutOwn();
        return;
    }
    const juce::ScopedValueSetter<bool> guard (busy, true);

    const auto inner = getLocalBounds().reduced (12);
    const bool resizable = editor->isResizable() && ! frozen;
    const auto limits = embeddedface::sizeLimitsOf (*editor);
    fit = computeFaceFit (inner, native, resizable, limits[0], limits[1], limits[2], limits[3]);

    // An old transform is removed first, so that sizes are set and read unscaled.
    editor->setTransform ({});
    if (resizable)
    {
        editor->setSize (fit.content.getWidth(), fit.content.getHeight());
        // The editor may enforce limits of its own, so the size it really took replaces the
        // computed one.
        if (editor->getWidth() > 0)
            fit.content = editor->getLocalBounds();
    }
    if (frozen)
        fit.scale = 1.0f;

    // A plug-in's own X11 window cannot be drawn smaller: it is shown at its size, and goes to a
    // window of its own when it does not fit.
    if (fit.scale < 0.999f && embeddedface::drawsInForeignWindow (*editor))
    {
        fit.scale = 1.0f;
        if (detachIfItCannotFit (editor->getLocalBounds(), inner, 0))
            return;
    }

    // The drawn size is centred and the scale is applied about its top left corner, which
    // therefore stays at x, y. In an 800 x 600 face, a fixed 1552 x 800 editor gets a scale of
    // 0.5, is drawn at 776 x 388 plus 12 for its full 400 height, and starts at 12, 100.
    const int dw = (int) ((float) editor->getWidth() * fit.scale);
    const int dh = (int) ((float) editor->getHeight() * fit.scale);
    const int x = inner.getX() + inner.getWidth() / 2 - dw / 2;
    const int y = inner.getY() + inner.getHeight() / 2 - dh / 2;
    editor->setTopLeftPosition (x, y);
    if (fit.scale < 0.999f)
        editor->setTransform (juce::AffineTransform::scale (fit.scale, fit.scale, (float) x, (float) y));

    applyNativeFaceScale (editor.get(), editor->getLocalBounds(), fit.scale, embeddedface::cornerRadius);
    fit.bounds = reportRect();
}

void EmbeddedFace::layoutOwn()
{
    if (editor == nullptr)
        return;
    const juce::ScopedValueSetter<bool> guard (busy, true);

    // The area lies within both the spot and the host window, each reduced by the same inset, so
    // the face cannot cover the host's edge.
    const auto areaWithin = [this] (int inset)
    {
        auto a = spot.reduced (inset);
        if (ownHost != nullptr)
            a = a.getIntersection (ownHost->getLocalBounds().reduced (inset));
        return a;
    };
    auto area = areaWithin (12);
    if (! embeddedface::positive (area))
        return;
    if (! embeddedface::positive (native))
        native = editor->getLocalBounds();
    editor->setTransform ({});

    // A resizable editor is fitted to the area and measured again, since it may refuse the size. A
    // fixed or frozen one keeps `native`.
    juce::Rectangle<int> cur;
    bool resized = false;
    if (editor->isResizable() && ! frozen)
    {
        const auto limits = embeddedface::sizeLimitsOf (*editor);
        const auto sized = computeFaceFit (area, native, true, limits[0], limits[1], limits[2], limits[3]);
        if (editor->getLocalBounds() != sized.content)
            editor->setSize (sized.content.getWidth(), sized.content.getHeight());
        cur = editor->getLocalBounds();
        resized = true;
    }
    else
    {
        cur = native.withZeroOrigin();
        if (editor->getLocalBounds() != cur)
            editor->setSize (cur.getWidth(), cur.getHeight());
    }

    // A face that misses the normal margin by a little gets the narrow one: an 800 x 600 spot
    // offers 776 x 576 first, and 796 x 596 to a face of 790 x 590.
    if (cur.getWidth() > area.getWidth() || cur.getHeight() > area.getHeight())
        if (const auto wider = areaWithin (2); embeddedface::positive (wider))
            area = wider;
    fitArea = area;
    const bool fits = cur.getWidth() <= area.getWidth() && cur.getHeight() <= area.getHeight();

    // Whether to draw smaller, ask for a smaller vendor size or detach is decided once the
    // plug-in's view had time to come up.
    const auto shownFor = clock.now() - shownAtMs;
    const bool viewKnown = embeddedface::positive (pluginViewSize (editor.get()));
    // A known view may be judged after 1200 ms, an unknown one after 3000 ms. A known view with a
    // Metal or OpenGL renderer need not wait, as the next line shows. Resized editors are left
    // out, having already gone as small as they allow.
    const bool due = shownFor >= 1200 && (shownFor >= 3000 || viewKnown);
    float scale = 1.0f;
    const bool decide = ! fits && ! resized && (due || (viewKnown && faceRendererKind (editor.get()) > 0));
    if (decide && ! frozen)
    {
        rendererKind = faceRendererKind (editor.get());
        if (rendererKind == 0)
        {
            const double w = cur.getWidth(), h = cur.getHeight();
            const double s = std::min ((double) area.getWidth() / w, (double) area.getHeight() / h);
            // Lowers the scale so that both sides come out just about whole pixels. For 801 x 600
            // in 700 x 300, s is 0.5 and the width 400.5; rounding to 400 gives a scale near
            // 0.49946, and the face is drawn at 400 x 299.
            const double sW = ((double) std::floor ((float) w * (float) s) - 0.01) / w + 0.0001;
            const double sH = ((double) std::floor ((float) h * (float) s) - 0.01) / h + 0.0001;
            const double snapped = std::min ({ s, sW, sH });
            // Below 0.3 the face is not reduced further; whatever then lies outside the area is
            // clipped below.
            scale = snapped < 0.3 ? 0.3f : (float) std::min (1.0, snapped);
        }
        // Reached when the renderer cannot be drawn smaller. A smaller vendor size keeps the face
        // in its spot, so it is tried before detaching. Either success replaces the editor later,
        // so this layout stops.
        if (scale >= 0.9995f)
        {
            if (tryWavesGuiSize (cur.withZeroOrigin(), area))
                return;
            if (detachIfItCannotFit (cur, area, rendererKind))
                return;
        }
    }

    appliedScale = scale;
    const bool smaller = scale < 0.9995f;
    const int dw = smaller ? (int) std::floor ((float) cur.getWidth() * scale) : cur.getWidth();
    const int dh = smaller ? (int) std::floor ((float) cur.getHeight() * scale) : cur.getHeight();
    const int x = area.getX() + area.getWidth() / 2 - dw / 2;
    const int y = area.getY() + area.getHeight() / 2 - dh / 2;
    const juce::Rectangle<int> drawn (x, y, dw, dh);
    auto visible = drawn.getIntersection (area);
    if (visible.isEmpty())
        visible = {};
    clipped = visible != drawn;
    // The offset is the part cut off at the left and top. A face 1000 wide in an area 800 wide at
    // x = 2 starts at -98, so the offset is 100 and the editor later sits at -100 inside the
    // window.
    clipOffset = clipped ? juce::Point<int> (visible.getX() - x, visible.getY() - y) : juce::Point<int>();
    visibleSize = clipped ? visible.withZeroOrigin() : juce::Rectangle<int>();
    ownRect = visible;

    const auto name = pluginName();
    if (clipped)
    {
        const auto sizeNote = resized ? " (resizable, at its minimum size)" : rendererKind == 2 ? " (fixed size, OpenGL: can't be drawn smaller)" : " (fixed size)";
        const auto line = "fit " + name + ": face " + embeddedface::sizeText (cur.getWidth(), cur.getHeight()) + sizeNote + " is bigger than the face spot "
                        + embeddedface::sizeText (area.getWidth(), area.getHeight()) + ": shown at native size, centred, CLIPPED to the spot ("
                        + embeddedface::sizeText (visible.getWidth(), visible.getHeight()) + " visible, "
                        + embeddedface::sizeText (dw - visible.getWidth(), dh - visible.getHeight()) + " hidden); Zuri size unchanged";
        // Layouts repeat often, so a line is logged only when it differs from the previous one.
        if (line != lastClipLog)
            logHostEvent (line);
        lastClipLog = line;
    }

    if (ownHost != nullptr)
    {
        const auto screen = ownHost->localAreaToGlobal (ownRect);
        if (getBounds() != screen)
            setBounds (screen);
    }
    // The window covers just the visible part, so the editor's position is relative to that part
    // and negative where something is cut off.
    editor->setTopLeftPosition (x - visible.getX(), y - visible.getY());

    fit.content = cur.withZeroOrigin();
    // The reduction is applied in the native view and not by a component transform, so the fit
    // reports a scale of 1 here.
    fit.scale = 1.0f;
    juce::String detail;
    if (smaller)
    {
        detail = nativeFaceApplyShrink (editor.get(), editor->getLocalBounds(), scale);
    }
    else
    {
        detail = nativeFaceApplyFit (editor.get(), 1.0f);
        // `shrunk` still holds the previous pass's state at this point: a face that returns to
        // full size needs a fresh drawing.
        if (shrunk)
            redisplayNativeFace (editor.get());
    }
    shrunk = smaller;
    fit.bounds = reportRect();

    const auto state = resized ? " (resized to the spot)" : frozen ? " (frozen)" : " (fixed size)";
    const auto outcome = smaller ? " -> drawn smaller at " + juce::String (scale, 3) + " (" + embeddedface::sizeText (dw, dh) + ", "
                                       + embeddedface::rendererName (rendererKind) + ", fully visible)"
                                 : juce::String (" -> native size") + (clipped ? " (CLIPPED to the spot)" : "");
    const auto line = "fit " + name + ": plugin " + embeddedface::sizeText (cur.getWidth(), cur.getHeight()) + state + " in spot "
                    + embeddedface::sizeText (area.getWidth(), area.getHeight()) + outcome + ", window "
                    + embeddedface::sizeText (visible.getWidth(), visible.getHeight()) + " centred at "
                    + juce::String (visible.getX() + visible.getWidth() / 2) + "," + juce::String (visible.getY() + visible.getHeight() / 2) + " [" + detail + "]";
    if (line != lastFitLog)
        logHostEvent (line);
    lastFitLog = line;
}

// Takes over the view's real size when it differs from the editor's. The first pass that sees a
// new size only notes it with the time; a later pass adopts it if it is unchanged after 100 ms, so
// sizes in passing are ignored.
void EmbeddedFace::adoptRealSize()
{
    auto* ed = editor.get();
    const auto pv = pluginViewSize (ed);
    const auto now = clock.now();
    if (! embeddedface::positive (pv)
        || (std::abs (pv.getWidth() - ed->getWidth()) <= 1 && std::abs (pv.getHeight() - ed->getHeight()) <= 1))
    {
        lastPluginView = pv;
    }
    else if (pv == lastPluginView && now - lastPluginViewMs >= 100 && ! frozen)
    {
        logHostEvent ("fit " + pluginName() + ": plugin view is " + embeddedface::sizeText (pv.getWidth(), pv.getHeight()) + " (editor said "
                      + embeddedface::sizeText (ed->getWidth(), ed->getHeight()) + "): adopting its real size");
        native = pv;
        setEditorSize (pv);
        layoutOwn();
    }
    else if (pv != lastPluginView)
    {
        lastPluginView = pv;
        lastPluginViewMs = now;
    }

    // A shrink chosen for another renderer does not suit an OpenGL view that appeared later; the
    // new layout sees the renderer and leaves the scale at 1.
    if (appliedScale < 0.9995f && ! busy && faceRendererKind (ed) == 2)
    {
        logHostEvent ("fit " + pluginName() + ": OpenGL view attached: back to native size");
        layoutOwn();
    }

    writeParamLog();
    report();
    if (onSynced)
        onSynced();
}

void EmbeddedFace::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Only resizes that come from the plug-in matter. Moves, changes made under `busy` and
    // anything after freezing are ignored.
    if (! wasResized || busy || editor == nullptr || frozen)
        return;
    if (isNativeFaceRemote (editor.get()))
    {
        frozen = true;
        return;
    }

    const auto b = editor->getLocalBounds();
    const auto now = clock.now();
    // Counts a flip back to the size before last: 800 x 600, then 1000 x 750, then 800 x 600 again
    // is one flip. Four of them within 1.5 seconds freeze the size, which ends the contest between
    // editor and layout.
    if (! embeddedface::nearSize (b, lastSize) && embeddedface::nearSize (b, previousSize) && ownWindowMode())
        resizeHistory.add (now);
    previousSize = lastSize;
    lastSize = b;

    while (! resizeHistory.isEmpty() && now - resizeHistory.getFirst() > 1500)
        resizeHistory.remove (0);
    if (resizeHistory.size() >= 4)
    {
        frozen = true;
        logHostEvent ("editor keeps resizing itself (" + juce::String (resizeHistory.size()) + " in 1.5 s): size frozen at "
                      + embeddedface::sizeText (editor->getWidth(), editor->getHeight()) + ", no scaling");
    }

    if (ownWindowMode())
    {
        // Sizes outside 20 to 4000 pixels are not stored in `native`, which therefore still holds
        // the last plausible size to restore.
        if (b.getWidth() < 20 || b.getHeight() < 20 || b.getWidth() > 4000 || b.getHeight() > 4000)
        {
            logHostEvent ("fit: editor reported an absurd size " + embeddedface::rectText (b) + ", restoring " + embeddedface::rectText (native));
            if (embeddedface::positive (native))
                setEditorSize (native);
            return;
        }
        // If this very event caused the freeze, `native` keeps its earlier value, and the layout
        // below uses that as the fixed size.
        if (! frozen)
            native = b;
    }
    else
    {
        native = b;
    }

    layout();
    sync();
}

// Gives the face's rectangle in the coordinates of `ownHost` for an own window, and of the parent
// otherwise. The visible part or the native view's frame is preferred, and component bounds stand
// in while neither is known.
juce::Rectangle<int> EmbeddedFace::reportRect() const
{
    if (editor == nullptr)
        return {};
    if (ownWindowMode())
    {
        if (embeddedface::positive (ownRect))
            return ownRect;
        return ownHost->getLocalArea (nullptr, getScreenBounds());
    }
    if (auto* parent = getParentComponent())
    {
        const auto r = nativeFaceRectIn (editor.get(), parent);
        if (embeddedface::positive (r))
            return r;
        return parent->getLocalArea (editor.get(), editor->getLocalBounds());
    }
    // Without a parent, the editor's area within the face is shifted by the face's own position.
    return getLocalArea (editor.get(), editor->getLocalBounds()) + getPosition();
}

} // namespace zarvik::host
