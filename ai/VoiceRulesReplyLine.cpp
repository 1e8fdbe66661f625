/*
 * Turns the outcome of a request into one short reply line. formatReplyLine reports a failure
 * first, then tries an artist phrase for presets and styles, and otherwise picks wording by
 * operation, from the concept's direction word, the changed control, the explanation title or the
 * result text. Nearly all of these pass through tidyReplyLine, which sets the capital, the end
 * mark and the length. The functions read their inputs and keep no state.
 */
#include "ai/VoiceRules.h"

#include "presets/ArtistCatalog.h"

#include <cmath>
#include <limits>

namespace zarvik::ai
{

juce::String tidyReplyLine (const juce::String& text)
{
    // The limit applies before the dots are added, so a shortened line can reach 63 characters.
    // The full stop is added earlier and counts: 60 characters without an end mark become 61 and
    // are cut.
    constexpr int longest = 60;
    constexpr int keptBeforeSpace = 20;

    auto line = text.trim();
    if (line.isEmpty())
        return line;
    line = capitalise (line);
    if (! line.endsWithChar ('.') && ! line.endsWithChar ('?') && ! line.endsWithChar ('!'))
        line << ".";
    if (line.length() > longest)
    {
        line = line.substring (0, longest);
        const int space = line.lastIndexOfChar (' ');
        // Cuts at a word boundary unless that would leave fewer than 20 characters; then the word
        // itself is split.
        if (space >= keptBeforeSpace)
            line = line.substring (0, space);
        line = line.trimEnd() + "...";
    }
    return line;
}

juce::String conceptDirectionWord (const juce::String& conceptId, float before, float after)
{
    const auto* soundConcept = findConcept (conceptId);
    if (soundConcept == nullptr)
        return {};
    if (std::isfinite (before) && std::isfinite (after))
    {
        // The tolerance grows with the values, so rounding noise is not reported as a move.
        // Infinite values take the other branch, because subtracting two equal infinities gives
        // NaN.
        const float difference = std::abs (before - after);
        const float larger = std::max (std::abs (before), std::abs (after));
        if (difference <= std::numeric_limits<float>::min() || difference <= larger * std::numeric_limits<float>::epsilon())
            return {};
    }
    else if (before == after)
    {
        return {};
    }
    return before < after ? soundConcept->moreWord : soundConcept->lessWord;
}

juce::String firstLineOf (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false).trim();
}

int lineCount (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return 0;
    // Blank lines between others count too, since only the ends were trimmed.
    juce::StringArray lines;
    lines.addLines (trimmed);
    return lines.size();
}

juce::String firstErrorText (const ValidationResult& validation)
{
    // Errors win over earlier issues of a lower level; without an error the whole description is
    // used.
    for (const auto& issue : validation.issues)
        if (issue.level == IssueLevel::error)
            return tidyReplyLine (issue.message);
    return tidyReplyLine (describeIssues (validation));
}

juce::String firstQuestionText (const std::vector<Resolution::Ask>& questions)
{
    return questions.empty() ? juce::String() : tidyReplyLine (questions.front().question);
}

namespace
{
bool changedSomething (const RequestOutcome& outcome)
{
    // A missing change set and an empty one both count as no change.
    return outcome.changeSet != nullptr && ! outcome.changeSet->changes.empty();
}

juce::String doneOrNoChange (const RequestOutcome& outcome)
{
    return changedSomething (outcome) ? "Done." : "No change.";
}

/** "brightness 0 -> 20": the concept's word for the move the title records. */
juce::String conceptWordOfTitle (const juce::String& title)
{
    // For "brightness 0 -> 20" the id is "brightness", before is 0 and after is 20, so the result
    // is that concept's moreWord. The id ends at the first space, so an id of several words would
    // not be found.
    const auto rest = title.fromFirstOccurrenceOf (" ", false, false);
    if (! rest.contains ("->"))
        return {};
    const auto id = title.upToFirstOccurrenceOf (" ", false, false);
    const float before = rest.upToFirstOccurrenceOf ("->", false, false).trim().getFloatValue();
    const float after = rest.fromFirstOccurrenceOf ("->", false, false).trim().getFloatValue();
    return conceptDirectionWord (id, before, after);
}

/** The changed control's own words: its more or less phrase, "X on/off" or "X up/down". */
juce::String controlWord (const Request& request, const RequestOutcome& outcome)
{
    const auto target = resolveTarget (request.target, (int) Intent::fromRequest (request).kind);
    if (target.kind != TargetRef::kindControl)
        return {};

    const auto& changes = outcome.explanation.paramChanges;
    const auto change = std::find_if (changes.begin(), changes.end(), [&] (const ParamChange& c) { return c.id == target.controlId; });
    if (change == changes.end())
        return {};
    const auto* spec = findParamSpec (change->id);
    if (spec == nullptr)
        return {};

    // Direction comes from the recorded values, not from the request's wording. Both phrases must
    // be present for either to be used, otherwise the name with "on/off" or "up/down" serves.
    const bool rose = change->after > change->before;
    const juce::String more (spec->morePhrase != nullptr ? spec->morePhrase : "");
    const juce::String less (spec->lessPhrase != nullptr ? spec->lessPhrase : "");
    if (more.isNotEmpty() && less.isNotEmpty())
        return tidyReplyLine (rose ? more : less);

    const juce::String name (spec->name != nullptr ? spec->name : "");
    if (change->id.endsWith ("_on"))
    {
        auto label = name;
        // "Demon On" finds " on" at 5 and leaves "Demon", so the reply is "Demon on." and not
        // "Demon On on."
        const int at = name.toLowerCase().lastIndexOf (" on");
        if (at >= 0)
            label = name.substring (0, at).trim();
        if (label.isEmpty())
            label = name;
        return tidyReplyLine (label + (rose ? " on" : " off"));
    }
    return tidyReplyLine (name + (rose ? " up" : " down"));
}

juce::String notesLine (const RequestOutcome& outcome, const char* noun)
{
    const auto text = outcome.result.trim();
    // Several lines become a count, such as "3 notes."; a single line is shown itself.
    const int lines = lineCount (text);
    if (lines < 2)
        return tidyReplyLine (firstLineOf (text));
    return tidyReplyLine (juce::String (lines) + noun);
}
} // namespace

juce::String formatReplyLine (const Request& request, const RequestOutcome& outcome)
{
    if (! outcome.ok)
        return tidyReplyLine (outcome.message.isNotEmpty() ? outcome.message : juce::String ("Couldn't do that"));

    if (request.op == RequestOp::load_preset || request.op == RequestOp::apply_style)
    {
        // Returned as it is, without the length limit. An empty phrase falls through to the switch
        // below.
        const auto phrase = artistPhrases (request.target).trim();
        if (phrase.isNotEmpty())
            return phrase;
    }

    // A title with "->" records raw values, so it is kept out of replies that would quote the
    // title whole.
    const auto& title = outcome.explanation.title;
    const bool plainTitle = title.isNotEmpty() && ! title.contains ("->");

    switch (request.op)
    {
        case RequestOp::modify:
        case RequestOp::set:
        {
            const auto conceptWord = conceptWordOfTitle (title);
            if (conceptWord.isNotEmpty())
                return tidyReplyLine (conceptWord);
            const auto control = controlWord (request, outcome);
            if (control.isNotEmpty())
                return control;
            return plainTitle ? tidyReplyLine (title) : doneOrNoChange (outcome);
        }
        case RequestOp::bypass:
        {
            const auto* info = findModuleInfo (request.target);
            const juce::String name = info != nullptr && info->longName != nullptr ? juce::String (info->longName) : request.target;
            return tidyReplyLine (name + (request.on ? " on" : " off"));
        }
        case RequestOp::key:
            return tidyReplyLine (title.fromFirstOccurrenceOf (":", false, false));
        case RequestOp::undo:
            return tidyReplyLine (outcome.message.isNotEmpty() ? outcome.message : juce::String ("Undone"));
        case RequestOp::redo:
            return tidyReplyLine (outcome.message.isNotEmpty() ? outcome.message : juce::String ("Redone"));
        case RequestOp::compare:
        case RequestOp::explain:
        case RequestOp::inspect:
            return tidyReplyLine (firstLineOf (outcome.result));
        case RequestOp::analyze:
            return notesLine (outcome, " notes");
        case RequestOp::suggest:
            return notesLine (outcome, " ideas");
        case RequestOp::unknown:
            return plainTitle ? tidyReplyLine (title) : doneOrNoChange (outcome);
        case RequestOp::apply_style:
        case RequestOp::build_style:
        case RequestOp::blend_styles:
        case RequestOp::reset:
        case RequestOp::reset_module:
        case RequestOp::restore_module:
        case RequestOp::save_preset:
        case RequestOp::load_preset:
        default:
            // The test is needed because fromFirstOccurrenceOf returns an empty string when the
            // separator is absent, which would lose a title without a prefix.
            return tidyReplyLine (title.contains (": ") ? title.fromFirstOccurrenceOf (": ", false, false) : title);
    }
}

} // namespace zarvik::ai
