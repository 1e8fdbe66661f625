#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zarvik
{
class ZarvikProcessor;
}

namespace zarvik::ui
{

/** The presets the user saves from the plug-in's state. A preset is up to three files sharing a
    stem in one folder: the document (".plimpreset"), the rack part (".rack.json") and a 128 x 128
    cover (".png"). Nothing is kept in memory between calls; every operation runs on the message
    thread and reports failure by its result, never by throwing. */
namespace UserPresets
{
/** The user's application-data folder / "KIV Zuri V2" / "User Presets" (not created here). */
juce::File folder();

/** One entry {"id", "display", "cover"} per readable preset document of the folder, in the order
    the folder listing gives them; "cover" only for a cover file of at most 199,999 bytes. */
juce::var list();

/** Saves the processor's state under a display name (trimmed, 1 to 80 characters, no control
    characters) as a new preset and makes it the current preset. Nothing is left on disk when any
    of its files cannot be written. */
bool save (ZarvikProcessor& processor, const juce::String& name, juce::String& newId);

/** Restores the processor from a preset: its document with the rack part laid over it. */
bool load (ZarvikProcessor& processor, const juce::String& id);

/** Gives the preset a new display name; the id, created time, rack part and cover stay. */
bool rename (const juce::String& id, const juce::String& newName);

/** Replaces the preset's cover with a picture sent as "data:image/...;base64," followed by JUCE's
    MemoryBlock text form (byte count, full stop, JUCE's 64-character alphabet), scaled to 128 x 128. */
bool setIcon (const juce::String& id, const juce::String& dataUrl);

/** Moves the preset's files to the Trash; nothing is ever deleted outright. */
bool remove (const juce::String& id);

/** The document of an id "user." + stem, where the stem is made only of hexadecimal digits and
    dashes; an empty file for any other id, so no id reaches outside the folder. */
juce::File pathFor (const juce::String& id);

/** Writes the rack keys of a plug-in state text beside the preset file, as stem + ".rack.json";
    false when it could not be written. */
bool saveRackPart (const juce::String& stateText, const juce::File& presetFile);

/** The preset text with the rack part beside the preset file laid over it, or with the defaults
    of a preset saved before rack parts existed. */
juce::String loadRackPart (const juce::String& presetText, const juce::File& presetFile);

/** What writes a rack part's text to its file (replacing it whole, CR LF line ends). Replaceable
    so that tests can make the write fail. */
std::function<bool (const juce::File& file, const juce::String& text)>& rackPartWriter();
} // namespace UserPresets

} // namespace zarvik::ui
