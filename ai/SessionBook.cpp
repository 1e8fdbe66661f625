/*
 * Keeps the running record of one session, which callers read back from the public fields or as
 * one block of text. The recent lists run newest first: entries go in at the front and the oldest
 * drop off the end once maxRecent is passed. The recording methods do not depend on each other's
 * results, so they may be called in any order. The preset, comparison and undo fields are printed
 * by the summary, but no method here writes them.
 */
#include "ai/SessionBook.h"

#include <cmath>

namespace zarvik::ai
{

SessionBook::SessionBook() : started (juce::Time::currentTimeMillis())
{
}

void SessionBook::recordRequest (const Request& request, bool wasChanged)
{
    // Counted before the text is looked at, so a request that describes itself as nothing still
    // adds to the totals.
    ++requests;
    if (wasChanged)
        ++changed;
    if (const auto text = request.describe(); text.isNotEmpty())
    {
        recentRequests.insert (0, text);
        while (recentRequests.size() > maxRecent)
            recentRequests.remove (recentRequests.size() - 1);
    }
}

void SessionBook::setLastTarget (const juce::String& kind, const juce::String& targetId, const juce::String& label)
{
    // An empty id leaves the earlier target whole instead of half overwritten.
    if (targetId.isEmpty())
        return;
    lastTargetKind = kind;
    lastTargetId = targetId;
    // The fallback keeps the summary from printing a blank name, as it tests only the id.
    lastTargetLabel = label.isNotEmpty() ? label : targetId;
    // Other kinds leave the focus alone, so the focused module can differ from the last target.
    if (kind == "module")
        focusedModule = targetId;
}

void SessionBook::noteConceptChanges (const ConceptAmounts& before, const ConceptAmounts& after)
{
    for (int i = 0; i < numConcepts; ++i)
    {
        // A move from 20 to 20.005 is too small to log; 20 to 25 is stored as before 20, after 25.
        // A non-finite amount on either side skips the concept.
        const float b = before[(size_t) i], a = after[(size_t) i];
        if (std::isfinite (a) && std::isfinite (b) && std::abs (a - b) >= 0.01f)
            recentMacroChanges.push_front ({ conceptIdAt (i), b, a });
    }
    // Each push went to the front in index order, so if all 19 concepts moved, 18 down to 7 remain
    // and the rest are dropped along with older entries.
    while ((int) recentMacroChanges.size() > maxRecent)
        recentMacroChanges.pop_back();
}

void SessionBook::noteModuleEdits (const juce::StringArray& moduleNames)
{
    for (const auto& name : moduleNames)
    {
        // Removing the name first moves a repeated module to the front instead of listing it
        // twice: edits to A, B, A leave A, B.
        recentModuleEdits.removeString (name);
        if (name.isEmpty())
            continue;
        recentModuleEdits.insert (0, name);
        while (recentModuleEdits.size() > maxRecent)
            recentModuleEdits.remove (recentModuleEdits.size() - 1);
    }
}

void SessionBook::setCurrentStyle (const juce::String& styleId, const juce::String& name)
{
    currentStyleId = styleId;
    currentStyleName = name;
}

const SavedStyle* SessionBook::findSavedStyle (const juce::String& word) const
{
    const auto w = word.trim().toLowerCase();
    // An empty word would otherwise match a style saved without a name.
    if (w.isEmpty())
        return nullptr;
    // The first match in list order wins. The pointer leads into savedStyles, so it may dangle
    // once that vector grows or is replaced.
    for (const auto& style : savedStyles)
        if (w == style.id.toLowerCase() || w == style.name.toLowerCase())
            return &style;
    return nullptr;
}

juce::String SessionBook::summary() const
{
    juce::String text;
    text << "Session " << id << " - " << requests << " requests, " << changed << " changed the chain\n";
    text << "Chain: " << chain << "   Style: " << (currentStyleName.isNotEmpty() ? currentStyleName : "(none)")
         << "   Preset: " << (preset.isNotEmpty() ? preset : "(unsaved)") << "\n";
    if (lastTargetId.isNotEmpty())
        text << "Last target: " << lastTargetLabel << " (" << lastTargetKind << ")\n";
    if (focusedModule.isNotEmpty())
        text << "Focused module: " << focusedModule << "\n";
    if (undoGroupId.isNotEmpty())
        text << "Undo group: " << undoGroupId << "\n";
    if (comparisonHeld)
        text << "Comparison held: " << holdLabel << "\n";
    if (! recentRequests.isEmpty())
    {
        text << "\nRecent requests\n";
        for (const auto& r : recentRequests)
            text << "  - " << r << "\n";
    }
    if (! recentMacroChanges.empty())
    {
        text << "\nRecent macro changes\n";
        for (const auto& m : recentMacroChanges)
            text << "  - " << m.conceptId << " " << formatGeneralNumber (m.before) << " -> " << formatGeneralNumber (m.after) << "\n";
    }
    if (! recentModuleEdits.isEmpty())
        text << "\nRecent module edits: " << recentModuleEdits.joinIntoString (", ") << "\n";
    return text;
}

} // namespace zarvik::ai
