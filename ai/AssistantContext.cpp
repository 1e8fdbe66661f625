/*
 * Collects the current style, macros, recent changes and undo state into one JSON object. Values
 * come from the resolved document, from copies of the intent's overrides and suppressed modules,
 * and from book. Entries with nothing to say are left out, so a reader has to take a missing key
 * as empty, false or not asked for.
 */
#include "ai/RequestEngine.h"

#include "params/Rounding.h"

#include <cmath>

namespace zarvik::ai
{

float documentValue (const PresetDocument& document, const juce::String& paramId)
{
    // A missing parameter reads as 0, so a missing switch counts as off.
    return documentValueOr (document, paramId, 0.0f);
}

juce::String documentChoiceText (const PresetDocument& document, const juce::String& paramId)
{
    const auto* spec = findParamSpec (paramId);
    const auto found = document.values.find (paramId);
    // Unknown, unset and non-choice parameters all give an empty text, which callers have to allow
    // for.
    if (spec == nullptr || found == document.values.end() || spec->numChoices <= 0 || spec->choices == nullptr)
        return {};
    // The limits keep the double within int range for the cast, and a non-finite value becomes 0.
    // The second clamp picks an existing entry: 7.6 with five choices rounds to 8 and gives index
    // 4.
    const auto v = std::isfinite (found->second) ? juce::jlimit (-1.0e6, 1.0e6, roundHalfEven ((double) found->second)) : 0.0;
    return spec->choices[juce::jlimit (0, spec->numChoices - 1, (int) v)];
}

juce::var RequestEngine::contextJson (const ContextOptions& options) const
{
    // Held to the end, so all reads of book below happen under it. The intent's lock is taken
    // inside it, just for the two copies; code that needs both must keep this order to avoid a
    // deadlock.
    const juce::ScopedLock styles (stylesLock);
    const auto resolvedNow = intent.resolvedState();
    // A reference into resolvedNow, which therefore has to stay in scope.
    const auto& resolved = resolvedNow->document;
    const auto status = statusFrom (resolved);
    ParamMap overrides;
    IdSet suppressed;
    {
        const juce::ScopedLock sl (intent.getLock());
        overrides = intent.overrides;
        suppressed = intent.suppressed;
    }

    // context shares ownership from the next line on, so the raw pointer stays valid until the
    // return.
    auto* object = new juce::DynamicObject();
    juce::var context (object);
    const auto strings = [] (const juce::StringArray& list)
    {
        juce::Array<juce::var> array;
        for (const auto& s : list)
            array.add (s);
        return juce::var (array);
    };

    if (status.presetName.isNotEmpty())
        object->setProperty ("style", status.presetName);
    if (status.preset.isNotEmpty())
        object->setProperty ("preset", status.preset);

    if (! status.concepts.empty())
    {
        auto* macros = new juce::DynamicObject();
        for (const auto& c : status.concepts)
            macros->setProperty (c.conceptId, (int) roundHalfEven ((double) c.amount));
        object->setProperty ("macros", juce::var (macros));
    }

    if (book.lastTargetId.isNotEmpty())
    {
        auto* last = new juce::DynamicObject();
        last->setProperty ("kind", book.lastTargetKind);
        last->setProperty ("id", book.lastTargetId);
        // A direction of 0 is neither up nor down and is left out.
        if (book.lastDirection != 0.0f)
            last->setProperty ("direction", book.lastDirection > 0.0f ? "up" : "down");
        object->setProperty ("last", juce::var (last));
    }
    if (book.focusedModule.isNotEmpty())
        object->setProperty ("focus", book.focusedModule);

    if (options.recentCount > 0 && ! book.recentRequests.isEmpty())
    {
        juce::StringArray recent;
        // recentCount is an upper limit, filled from the front of the list.
        for (int i = 0; i < juce::jmin (options.recentCount, book.recentRequests.size()); ++i)
            recent.add (book.recentRequests[i]);
        object->setProperty ("recent", strings (recent));
    }
    if (options.justMovedCount > 0 && ! book.recentMacroChanges.empty())
    {
        juce::StringArray moved;
        for (const auto& m : book.recentMacroChanges)
        {
            if (moved.size() >= options.justMovedCount)
                break;
            moved.add (m.conceptId);
        }
        object->setProperty ("just_moved", strings (moved));
    }

    if (options.includeOffList)
    {
        // Only modules that are out against expectation: switched off by the user, or normally in.
        juce::StringArray off;
        for (const auto& info : moduleInfos())
        {
            // Modules without an enable parameter have no switch to read and are passed over.
            const auto* spec = info.enableParam != nullptr ? findParamSpec (info.enableParam) : nullptr;
            if (spec == nullptr || documentValue (resolved, spec->id) >= 0.5f)
                continue;
            if (overrides.count (spec->id) > 0 || spec->defaultValue >= 0.5f)
                off.add (info.id);
        }
        if (! off.isEmpty())
            object->setProperty ("off", strings (off));
    }

    if (! suppressed.empty())
    {
        juce::StringArray reset;
        for (const auto& m : suppressed)
            reset.add (m);
        object->setProperty ("reset_modules", strings (reset));
    }

    // Needs pitch_on and a root. Trimming removes the space that an empty scale would leave behind
    // the root.
    if (options.includeKey && documentValue (resolved, "pitch_on") >= 0.5f)
        if (const auto root = documentChoiceText (resolved, "pitch_root"); root.isNotEmpty())
            object->setProperty ("key", (root + " " + documentChoiceText (resolved, "pitch_scale")).trim());

    if (! book.savedStyles.empty())
    {
        juce::StringArray names;
        for (const auto& s : book.savedStyles)
            names.add (s.name);
        object->setProperty ("saved_styles", strings (names));
    }
    if (status.canUndo)
        object->setProperty ("can_undo", true);
    if (status.canRedo)
        object->setProperty ("can_redo", true);
    return context;
}

} // namespace zarvik::ai
