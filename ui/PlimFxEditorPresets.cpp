// The editor's preset loading: the load queued behind the page's loading overlay, the three ways
// a preset id loads (basic presets, catalogue presets on the built-in units alone, and the style
// with its chain), the spoken reply, and the events that end the overlay.

#include "ui/PlimFxEditor.h"

#include "ai/RackChainHost.h"
#include "ai/StyleCatalogue.h"
#include "presets/ApplyBasicPreset.h"
#include "presets/ArtistBase.h"
#include "presets/ArtistCatalog.h"
#include "presets/ArtistPresets.h"
#include "presets/BasicPresets.h"
#include "presets/BuiltinVersion.h"
#include "presets/PresetAvailability.h"
#include "processor/ZarvikProcessor.h"
#include "speech/SpeechEngine.h"
#include "ui/PrefsStore.h"
#include "ui/PresetIndex.h"
#include "ui/UiContext.h"

#include <utility>

namespace zarvik::ui
{
namespace editorpresets
{
/** A name the page showed is a label, never an essay: longer ones are cut before they reach a
    reply or the assistant history. */
constexpr int longestDisplayName = 120;

/** How long the self-hearing detector is ignored once the variation follows a load. */
constexpr int variationSelfHearingPauseMs = 12000;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The second trim removes a space the cut can leave at the end, as when character 120 falls
// between two words.
juce::String shownName (const juce::String& display)
{
    return display.trim().substring (0, longestDisplayName).trim();
}

/** Restores a member when the scope ends, whichever way it ends. */
template <typename Value>
struct Restore
{
    // The saved value is taken by value, so passing the same member twice, as the preset loads do,
    // stores a copy now and writes it back at the end of the scope. Copying is deleted so the
    // write happens once.
    Restore (Value& target, Value value) : member (target), saved (std::move (value)) {}
    ~Restore() { member = saved; }
    Restore (const Restore&) = delete;
    Restore& operator= (const Restore&) = delete;
    Value& member;
    Value saved;
};
} // namespace editorpresets

//==============================================================================
juce::String PlimFxEditor::presetNameFromId (const juce::String& id)
{
    // An id without a dot is kept whole. For example "user.The-Big_Room preset" becomes "The Big
    // Room preset", then loses the leading "The " (4 characters) and the trailing " preset" (7),
    // leaving "Big Room".
    auto name = id.fromLastOccurrenceOf (".", false, false).replaceCharacter ('_', ' ').replaceCharacter ('-', ' ').trim();
    if (name.startsWithIgnoreCase ("the "))
        name = name.substring (4).trim();
    if (name.endsWithIgnoreCase (" preset"))
        name = name.dropLastCharacters (7).trim();
    return name;
}

juce::String PlimFxEditor::switchLabelFromReply (const juce::String& reply)
{
    static const juce::String lead ("Switched to ");
    if (! reply.contains (lead))
        return {};
    // The cut is at the last full stop, so a name may hold one itself: "Switched to Mr. Blue."
    // gives "Mr. Blue".
    const auto rest = reply.fromFirstOccurrenceOf (lead, false, false);
    return rest.contains (".") ? rest.upToLastOccurrenceOf (".", false, false) : rest;
}

//==============================================================================
void PlimFxEditor::raiseLoadMute()
{
    processor.getHostedRack().stateLoadGuard.raise (processor.millisecondClock());
}

void PlimFxEditor::lowerLoadMute()
{
    processor.getHostedRack().stateLoadGuard.lower();
}

void PlimFxEditor::queuePresetLoad (const juce::String& id)
{
    if (! alive->load())
        return;

    auto* host = processor.getChainHost();
    // Both texts are set aside because the load may run later, and the host's fields could change
    // before then. loadPendingPreset puts them back just before it loads.
    savedPresetReply = host->loadReplyText;
    savedPresetLabel = host->nextPresetLabel;

    // With no page on show there is no overlay to wait for, so the load runs at once further down.
    if (webView != nullptr && showingCheck() && showingCheck() (*this))
    {
        raiseLoadMute();
        queuedPresetId = id;
        // A later request overwrites both the id and the token. If "h1" is still waiting when "h2"
        // is queued, the timer for "h1" finds a different token and loads nothing.
        queuedToken = "h" + juce::String (++presetTokenCounter);
        host->presetLoadPending = true;
        sendPresetLoading (true, queuedToken, true);

        // Whichever comes first loads, the page's word that its overlay is drawn or this timer;
        // the timer lowers the mute it raised either way.
        const SafePointer<PlimFxEditor> safe (this);
        // The token is captured by value because queuedToken may belong to another request by the
        // time the timer fires. The pointer is tested again after the load, since the editor may
        // be gone by then.
        juce::Timer::callAfterDelay (presetOverlayWaitMs, [safe, token = queuedToken]
        {
            if (safe == nullptr)
                return;
            safe->loadPendingPreset (token);
            if (safe != nullptr)
                safe->lowerLoadMute();
        });
        return;
    }

    loadPreset (id, {});
    savedPresetReply.clear();
    savedPresetLabel.clear();
}

void PlimFxEditor::loadPendingPreset (const juce::String& token)
{
    if (token.isEmpty() || token != queuedToken || ! alive->load())
        return;

    // The request is claimed before loading starts, so whichever of the page and the timer comes
    // second finds an empty queue token and returns.
    const auto id = std::exchange (queuedPresetId, {});
    queuedToken.clear();

    auto* host = processor.getChainHost();
    // Empty saved texts are not written back, so they cannot erase something the host was given in
    // the meantime.
    if (savedPresetReply.isNotEmpty())
        host->loadReplyText = savedPresetReply;
    if (savedPresetLabel.isNotEmpty())
        host->nextPresetLabel = savedPresetLabel;
    savedPresetReply.clear();
    savedPresetLabel.clear();

    // loadPreset has no token parameter, so the token travels through this member and is sent back
    // with the event that ends the overlay.
    loadToken = token;
    loadPreset (id, {});
}

bool PlimFxEditor::switchToPreset (const juce::String& id)
{
    return loadPreset (id, {});
}

//==============================================================================
bool PlimFxEditor::loadPreset (const juce::String& id, const juce::String& display)
{
    // An editor on its way out loads nothing.
    if (! alive->load())
        return false;

    // Taken out at once so a later load cannot end the overlay with the same token. It is empty
    // for a load that was not queued, and sendPresetLoading then sends nothing.
    const auto token = std::exchange (loadToken, {});

    juce::MemoryBlock stateBefore;
    processor.getStateInformation (stateBefore);
    // Cleared before the build; while it is empty and no built label is set, pushState reports the
    // id held by the context.
    const auto presetIdBefore = std::exchange (presetId, {});

    auto* host = processor.getChainHost();
    // The reply and the label are meant for one load, so they are taken from the host here and the
    // next load does not inherit them.
    const auto keptReply = std::exchange (host->loadReplyText, {});
    builtPresetLabel = std::exchange (host->nextPresetLabel, {});
    processor.replaceConfirmed = false;

    bool ok = false;
    // Basic presets take their own way even when the built-in-only preference is on, and "user."
    // presets go the general way in spite of it.
    if (id.startsWith ("basics."))
        ok = loadBasicPreset (id, keptReply);
    else if ((bool) PrefsStore::get ("builtinOnly", false) && ! id.startsWith ("user."))
        ok = loadBuiltinOnlyPreset (id, display, keptReply);
    else
        ok = loadGeneralPreset (id, display, keptReply);

    // The switch is recorded and sent before the overlay is told to end, so the page hears of the
    // new preset first.
    finishPresetLoad (id, ok, stateBefore, presetIdBefore);
    sendPresetLoading (false, token, ok);
    return ok;
}

void PlimFxEditor::finishPresetLoad (const juce::String& id, bool ok, const juce::MemoryBlock& stateBefore, const juce::String& presetIdBefore)
{
    auto* host = processor.getChainHost();
    host->presetLoadPending = false;

    if (! ok)
    {
        // The step was for the preset that did not load.
        host->afterPresetLoad = nullptr;
        return;
    }

    host->routeGhostToSend();
    // The step is removed before it is called, so it cannot run again for the next load. It runs
    // ahead of emitPresetSwitch so that its changes are part of the stateAfter snapshot.
    if (auto step = std::exchange (host->afterPresetLoad, nullptr))
        step();
    emitPresetSwitch (id, stateBefore, presetIdBefore);
}

void PlimFxEditor::clearAfterPresetLoad()
{
    processor.unsavedChanges = false;
    processor.pendingPresetReplace.clear();
    processor.replaceConfirmed = false;
    processor.getTextPipeline().clearFollowUps();
}

//==============================================================================
bool PlimFxEditor::loadBasicPreset (const juce::String& id, const juce::String& keptReply)
{
    // Set before the state is touched and cleared on both ways out; an early return added here
    // must clear it as well.
    processor.presetLoading = true;
    context->cancelTurn();

    bool applied = false;
    {
        // The rack reset inside the load forgets the editor's label; the load keeps it.
        const editorpresets::Restore<juce::String> label (builtPresetLabel, builtPresetLabel);
        applied = applyBasicPreset (processor, id);
    }

    if (! applied)
    {
        statusText = "Could not load this preset.";
        pushState (true);
        processor.presetLoading = false;
        return false;
    }

    clearAfterPresetLoad();
    presetId = id;
    {
        // The lock covers just the copy of the processor's chain, so this thread holds it briefly.
        const juce::ScopedLock sl (processor.layoutLock);
        presetChain = processor.presetChain;
    }

    juce::String name ("the preset");
    if (const auto* basic = findBasicPreset (id); basic != nullptr && basic->name != nullptr && *basic->name != 0)
        name = juce::String::fromUTF8 (basic->name);

    setStatusAndSpeak (keptReply.isNotEmpty() ? keptReply : "Switched to " + name + ".");
    pushState (true);
    processor.presetLoading = false;
    return true;
}

bool PlimFxEditor::loadBuiltinOnlyPreset (const juce::String& id, const juce::String& display, const juce::String& keptReply)
{
    processor.presetLoading = true;
    context->cancelTurn();

    const auto* row = findArtistPreset (id);
    bool applied = false;
    {
        const editorpresets::Restore<juce::String> label (builtPresetLabel, builtPresetLabel);
        // An id missing from the catalogue skips the apply call and takes the same fallback as a
        // failed one: the default rack.
        applied = row != nullptr && applyArtistPreset (processor, id);
        if (! applied)
            processor.resetRackToDefaults();
    }
    // What a reset to the default rack left switched off stays in place.
    skipTidyOnce = ! applied;

    clearAfterPresetLoad();
    presetId = id;
    {
        const juce::ScopedLock sl (processor.layoutLock);
        presetChain = processor.presetChain;
    }

    const auto shown = editorpresets::shownName (display);
    // row is dereferenced only when applied is true, which implies it is not null.
    const auto name = applied ? artistPresetName (*row) : shown.isNotEmpty() ? shown : juce::String ("the default rack");
    setStatusAndSpeak (keptReply.isNotEmpty() ? keptReply : "Switched to " + name + ".");
    pushState (true);
    processor.presetLoading = false;
    // The fallback counts as a successful load too, so loadPreset records a switch and the user
    // can go back from it.
    return true;
}

bool PlimFxEditor::loadGeneralPreset (const juce::String& id, const juce::String& display, const juce::String& keptReply)
{
    // The faces wait, the output stays silent and no change counts as the user's while the rack
    // is rebuilt; all of it is released however the build ends.
    struct LoadScope
    {
        explicit LoadScope (PlimFxEditor& e) : editor (e)
        {
            editor.processor.getHostedRack().beginFaceHold();
            editor.processor.presetLoading = true;
            editor.context->cancelTurn();
            editor.raiseLoadMute();
        }
        // Released in the reverse order of the constructor. Since this is a destructor, the early
        // return in buildGeneralPreset for an unknown style is covered as well.
        ~LoadScope()
        {
            editor.lowerLoadMute();
            editor.processor.presetLoading = false;
            editor.processor.getHostedRack().endFaceHold();
        }
        LoadScope (const LoadScope&) = delete;
        LoadScope& operator= (const LoadScope&) = delete;
        PlimFxEditor& editor;
    } scope (*this);

    return buildGeneralPreset (id, display, keptReply);
}

bool PlimFxEditor::buildGeneralPreset (const juce::String& id, const juce::String& display, const juce::String& keptReply)
{
    using namespace editorpresets;

    // The part from "~" on marks a variant of a style: "a.b~2" looks up "a.b", and an id without
    // "~" is used whole.
    const auto baseId = id.upToFirstOccurrenceOf ("~", false, false);
    const auto* style = ai::findStyle (baseId);
    if (style == nullptr || ! context->applyStyle (baseId))
        return false;

    processor.getTextPipeline().clearFollowUps();
    transcript.clear();

    const auto shown = shownName (display);
    auto* host = processor.getChainHost();
    host->beginTurn ("Load preset " + (shown.isNotEmpty() ? shown : id));

    // Read before the preset's state overwrites the parameters, because enableBuiltinSubstitutes
    // needs the values from before the load.
    const auto valuesBefore = host->builtinParamValues();
    const auto document = embeddedPresetJson (id);
    const auto availability = host->presetAvailability (id, document);
    const auto mode = availability["mode"].toString();
    host->builtinVersionLoaded = mode == "kiv";

    const auto forgetRemovedModules = [this]
    {
        const juce::ScopedLock sl (processor.layoutLock);
        processor.removedModules.clear();
    };

    juce::var chain;
    if (host->builtinVersionLoaded)
    {
        host->chainLoadedAtMs = nowMs();
        forgetRemovedModules();
        chain = host->loadBuiltinVersion (availability);
        // The list was emptied just above, so after this loop it holds the modules this built-in
        // version leaves out, with nothing from the previous preset.
        for (const auto& key : host->presetRemovedModules)
            processor.setModuleRemoved (key, true);
    }
    else if (document.isObject())
    {
        host->chainLoadedAtMs = nowMs();
        const auto text = juce::JSON::toString (document, true, 15);
        // The length is given in UTF-8 bytes, not characters; a name with accented letters takes
        // more bytes than it has characters, and a character count would cut the text short.
        processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        // Done after setStateInformation, so nothing that call put in the list survives into the
        // snapshot load.
        forgetRemovedModules();
        chain = host->loadPresetSnapshot (id, document);
        if (mode == "partial")
            host->enableBuiltinSubstitutes (availability, valuesBefore);
    }
    else
    {
        chain = host->buildDecodedPresetChain (id);
    }

    presetChain = presetLoadStatus (chain, availability);
    host->applyPresetTweaks (id);
    {
        const juce::ScopedLock sl (processor.layoutLock);
        processor.presetChain = presetChain;
    }

    const bool decoded = (bool) presetChain["decoded"];
    if (decoded || host->builtinVersionLoaded)
        context->absorbManualEdits();

    // A plain style leaves presetId empty, and pushState then falls back to the context's current
    // id. A variant must be set here because the context was given only baseId.
    if (id != baseId)
        presetId = id;

    host->endTurn (decoded ? "Built " + presetChain["name"].toString() + " (closeness " + presetChain["closeness"].toString() + "%)"
                           : presetChain["message"].toString());
    sendAgentHistory();

    // The sources are tried from the most specific to the most general: the host's prepared reply,
    // a phrase for the id, a phrase for the shown name, the index text, and last a sentence built
    // from the best name available.
    auto reply = keptReply;
    if (reply.isEmpty())
        reply = artistPhrases (id);
    if (reply.isEmpty() && shown.isNotEmpty())
        reply = artistPhraseByName (shown);
    if (reply.isEmpty())
        if (const auto* entry = findPresetIndexEntry (id))
            reply = entry->text;
    if (reply.isEmpty())
    {
        auto name = shown.isNotEmpty() ? shown : style->name.trim();
        if (name.isEmpty())
            name = presetNameFromId (id);
        reply = "Switched to " + (name.isNotEmpty() ? name : juce::String ("Preset")) + ".";
    }

    statusText = reply;
    presetReply = reply;
    // pushState compares this with the same high-resolution counter, so the reply stays on the
    // page for statusHoldMs from now.
    statusExpiryMs = nowMs() + statusHoldMs;
    pushState (false);

    setStatusAndSpeak (reply);
    pushState (false);

    const SafePointer<PlimFxEditor> safe (this);
    // The variation runs after this load has returned. The id is copied into the timer, and the
    // safe pointer covers an editor closed during the delay.
    juce::Timer::callAfterDelay (variationDelayMs, [safe, id]
    {
        if (safe != nullptr)
            safe->runPresetVariationStep (id);
    });

    processor.unsavedChanges = false;
    processor.pendingPresetReplace.clear();
    processor.replaceConfirmed = false;
    return true;
}

void PlimFxEditor::runPresetVariationStep (const juce::String& id)
{
    if (! alive->load())
        return;

    processor.getSpeechEngine().suppressSelfHearing (editorpresets::variationSelfHearingPauseMs);
    // Changes made by the variation must not count as the user's, yet an edit the user made during
    // the delay must. So the flags are reset only when nothing was unsaved on entry.
    const bool wasUnsaved = processor.unsavedChanges;
    processor.presetLoading = true;
    applyPresetVariation (id);
    processor.presetLoading = false;
    if (! wasUnsaved)
    {
        processor.unsavedChanges = false;
        processor.pendingPresetReplace.clear();
        processor.replaceConfirmed = false;
    }
    // Once the reply's hold time has passed, this step sends no push of its own.
    if (editorpresets::nowMs() < statusExpiryMs)
        pushState (false);
}

} // namespace zarvik::ui
