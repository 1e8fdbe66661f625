/*
 * Stores presets as sibling files named by a random stem and restores the processor from them.
 * Saving takes the processor's state as JSON text, writes the document, then the rack part, and
 * only then names the new preset as current. Loading runs the other way: it reads the document,
 * lays the rack keys over it and hands the merged text to the processor. Operations on an existing
 * preset start from its id, which is checked and turned into the document's path; the other files
 * are found from that path. An incoming cover passes length, text and header checks before it is
 * decoded.
 */
#include "ui/UserPresets.h"

#include "processor/PresetDocument.h"
#include "processor/ZarvikProcessor.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace zarvik::ui
{
namespace userpresets
{
constexpr const char* idPrefix = "user.";
constexpr const char* documentExtension = ".plimpreset";
constexpr const char* rackPartExtension = ".rack.json";
constexpr const char* coverExtension = ".png";

constexpr int maxNameLength = 80;
constexpr juce::int64 maxListedCoverBytes = 199999;
constexpr int maxCoverUrlLength = 3000000;
constexpr int coverSize = 128;

/** Pictures are decoded whole before scaling; a small file can declare a huge picture, so larger
    ones are refused from their header. */
constexpr juce::int64 maxCoverSourcePixels = 4096 * 4096;

/** The rack keys of the plug-in state, in the order the rack part keeps them. */
const char* const rackPartKeys[] { "hosted_slots", "effect_order", "removed_modules", "preset_chain", "send_groups", "send_layout", "hw_units" };

// Neither dots nor path separators pass, so a stem such as "../x" is refused.
bool isAcceptedStem (const juce::String& stem)
{
    return stem.isNotEmpty() && stem.containsOnly ("0123456789abcdefABCDEF-");
}

/** A display name trimmed, or nothing for a name the presets cannot carry. */
std::optional<juce::String> displayNameOf (const juce::String& name)
{
    if (name.length() > maxNameLength)
        return std::nullopt;
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Refuses the control ranges 0x00 to 0x1f and 0x7f to 0x9f, so a tab or line break inside
        // the name fails, while accented letters pass.
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return std::nullopt;
    }
    return trimmed;
}

juce::File siblingOf (const juce::File& presetFile, const char* extension)
{
    // Expects the document's path: "ab12.plimpreset" gives "ab12.rack.json". Only the last
    // extension is dropped, so a rack part's own path would give the stem "ab12.rack" and miss its
    // siblings.
    return presetFile.getSiblingFile (presetFile.getFileNameWithoutExtension() + extension);
}

juce::var parseObject (const juce::String& text)
{
    const auto json = PresetDocument::parseJson (text);
    return json.getDynamicObject() != nullptr ? json : juce::var();
}

juce::String oneLineJson (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

//==============================================================================
/** JUCE's MemoryBlock text form, checked before decoding: the decoder sizes its block from the
    count without looking at the characters, so a forged count would allocate without bound. */
std::optional<juce::MemoryBlock> decodeMemoryBlockText (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    // One to nine digits keep the count below 1,000,000,000, so the arithmetic below cannot
    // overflow.
    if (dot < 1 || dot > 9)
        return std::nullopt;
    const auto count = text.substring (0, dot);
    const auto data = text.substring (dot + 1);
    if (! count.containsOnly ("0123456789")
        || ! data.containsOnly (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
        return std::nullopt;
    const auto bytes = count.getLargeIntValue();
    // Six bits per character, rounded up: 4 bytes are 32 bits, and (32 + 5) / 6 gives 6
    // characters. A count that does not fit the text is refused before a block is sized from it.
    if ((juce::int64) data.length() != (bytes * 8 + 5) / 6)
        return std::nullopt;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text) || (juce::int64) block.getSize() != bytes)
        return std::nullopt;
    return block;
}

// Reads without a bounds check, so callers test the block's size first. The bytes 0x02 0x80 give 2
// * 256 + 128 = 640.
juce::int64 bigEndianAt (const juce::uint8* d, size_t at, int bytes)
{
    juce::int64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | d[at + (size_t) i];
    return v;
}

juce::int64 littleEndian16At (const juce::uint8* d, size_t at)
{
    return (juce::int64) d[at] | ((juce::int64) d[at + 1] << 8);
}

/** Width times height as the picture's header declares them, for the formats JUCE reads (PNG,
    JPEG, GIF); nothing for other data or a header cut short. */
std::optional<juce::int64> declaredPixels (const juce::MemoryBlock& block)
{
    const auto* d = static_cast<const juce::uint8*> (block.getData());
    const auto n = block.getSize();

    // A PNG's first chunk follows the 8-byte signature and holds the width at byte 16 and the
    // height at byte 20, so 24 bytes are enough.
    if (n >= 24 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G')
        return bigEndianAt (d, 16, 4) * bigEndianAt (d, 20, 4);

    if (n >= 4 && d[0] == 0xff && d[1] == 0xd8)
    {
        // Walks the JPEG segments after the start marker; four bytes must remain for a marker and
        // its length.
        for (size_t at = 2; at + 4 <= n;)
        {
            if (d[at] != 0xff)
                return std::nullopt;
            const auto marker = d[at + 1];
            if (marker == 0xff)
            {
                ++at;
                continue;
            }
            // These markers stand alone without a length field, so only their two bytes are
            // skipped.
            if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            {
                at += 2;
                continue;
            }
            const auto length = (size_t) bigEndianAt (d, at + 2, 2);
            // The range 0xc0 to 0xcf holds the frame headers, except for 0xc4, 0xc8 and 0xcc,
            // which are not frames.
            const bool isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (isFrame)
                return at + 9 <= n ? std::optional<juce::int64> (bigEndianAt (d, at + 5, 2) * bigEndianAt (d, at + 7, 2)) : std::nullopt;
            // The image data or the end was reached with no frame header; a length below 2 is
            // malformed, since it counts its own two bytes.
            if (marker == 0xd9 || marker == 0xda || length < 2)
                return std::nullopt;
            // The length excludes the marker: a length of 16 moves 18 bytes on.
            at += 2 + length;
        }
        return std::nullopt;
    }

    if (n >= 13 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F')
    {
        // The decoder sizes its picture from the first image's own descriptor, not the screen.
        size_t at = 13;
        // Skips the global colour table, three bytes per colour: low bits of 7 give 3 << 8 = 768
        // bytes for 256 colours.
        if ((d[10] & 0x80) != 0)
            at += (size_t) 3 << ((d[10] & 7) + 1);
        while (at < n)
        {
            const auto kind = d[at];
            if (kind == ',')
                return at + 9 <= n ? std::optional<juce::int64> (littleEndian16At (d, at + 5) * littleEndian16At (d, at + 7)) : std::nullopt;
            if (kind != '!' || at + 2 > n)
                return std::nullopt;
            at += 2;
            // Each sub-block is a length byte plus that many bytes; a zero length ends the chain
            // and is stepped over below.
            while (at < n && d[at] != 0)
                at += (size_t) d[at] + 1;
            ++at;
        }
    }
    return std::nullopt;
}

/** A user's Trash that JUCE can move into. On Linux JUCE moves files into "~/.Trash" or the
    desktop's "~/.local/share/Trash/files" and gives up when neither exists, which is the case for
    an account that never trashed anything; the desktop's folder is made then. */
bool moveToUsersTrash (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD
    if (! juce::File ("~/.Trash").isDirectory())
        juce::File ("~/.local/share/Trash/files").createDirectory();
   #endif
    return file.moveToTrash();
}
} // namespace userpresets

//==============================================================================
namespace UserPresets
{
using namespace userpresets;

juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KIV Zuri V2")
        .getChildFile ("User Presets");
}

// Checks only the form of the id, not whether the file exists; callers compare the result with an
// empty juce::File to detect a refusal.
juce::File pathFor (const juce::String& id)
{
    if (! id.startsWith (idPrefix))
        return {};
    const auto stem = id.substring (juce::String (idPrefix).length());
    if (! isAcceptedStem (stem))
        return {};
    return folder().getChildFile (stem + documentExtension);
}

std::function<bool (const juce::File&, const juce::String&)>& rackPartWriter()
{
    static std::function<bool (const juce::File&, const juce::String&)> writer = [] (const juce::File& file, const juce::String& text)
    {
        return file.replaceWithText (text, false, false, "\r\n");
    };
    return writer;
}

juce::var list()
{
    juce::Array<juce::var> entries;
    for (const auto& item : juce::RangedDirectoryIterator (folder(), false, juce::String ("*") + documentExtension, juce::File::findFiles))
    {
        const auto file = item.getFile();
        const auto stem = file.getFileNameWithoutExtension();
        // An id the other operations would refuse is no use to the page.
        if (! isAcceptedStem (stem))
            continue;
        const auto document = PresetDocument::readFromFile (file);
        if (! document)
            continue;

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", idPrefix + stem);
        entry->setProperty ("display", document->name);
        const auto cover = siblingOf (file, coverExtension);
        juce::MemoryBlock bytes;
        // The size is tested again after loading, as the file may have grown in between. The text
        // is JUCE's own count-and-characters form, not standard Base64, and is the form setIcon
        // accepts.
        if (cover.existsAsFile() && cover.getSize() <= maxListedCoverBytes && cover.loadFileAsData (bytes)
            && (juce::int64) bytes.getSize() <= maxListedCoverBytes)
            entry->setProperty ("cover", "data:image/png;base64," + bytes.toBase64Encoding());
        entries.add (juce::var (entry));
    }
    return juce::var (entries);
}

bool save (ZarvikProcessor& processor, const juce::String& name, juce::String& newId)
{
    const auto display = displayNameOf (name);
    if (! display)
        return false;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto stateText = juce::String::fromUTF8 (static_cast<const char*> (state.getData()), (int) state.getSize());
    auto document = PresetDocument::fromJsonText (stateText);
    if (! document)
        return false;

    // A fresh stem for each save means that two presets may share a display name without
    // overwriting each other.
    const auto stem = juce::Uuid().toString();
    const auto id = idPrefix + stem;
    document->name = *display;
    document->styleName = *display;
    document->created = juce::Time::getCurrentTime().toISO8601 (true);
    document->styleId = id;

    const auto presets = folder();
    if (! presets.createDirectory())
        return false;
    const auto file = presets.getChildFile (stem + documentExtension);
    if (! document->writeToFile (file))
        return false;
    // A document without its rack part would load without its hosted chain and routing.
    if (! saveRackPart (stateText, file))
    {
        file.deleteFile();
        // The writer may have failed after creating its file, so the rack part goes as well.
        siblingOf (file, rackPartExtension).deleteFile();
        return false;
    }

    // Reached only when both files are written, so a failed save leaves the current preset and
    // newId unchanged.
    processor.getIntent().setCurrentPreset (id, *display);
    newId = id;
    return true;
}

// Keys absent from the state are left out instead of written empty, so loadRackPart can still tell
// them apart and fill in its defaults.
bool saveRackPart (const juce::String& stateText, const juce::File& presetFile)
{
    const auto state = parseObject (stateText);
    auto* part = new juce::DynamicObject();
    const juce::var partVar (part);
    if (auto* source = state.getDynamicObject())
        for (const auto* key : rackPartKeys)
            if (source->hasProperty (key))
                part->setProperty (key, source->getProperty (key));
    const auto& write = rackPartWriter();
    return write != nullptr && write (siblingOf (presetFile, rackPartExtension), oneLineJson (partVar));
}

juce::String loadRackPart (const juce::String& presetText, const juce::File& presetFile)
{
    auto preset = parseObject (presetText);
    auto* object = preset.getDynamicObject();
    if (object == nullptr)
        return presetText;

    const auto partFile = siblingOf (presetFile, rackPartExtension);
    // A missing, oversized or unparsable rack part counts as none, so the preset keeps its own
    // values and gets the defaults below.
    const auto partJson = partFile.existsAsFile() && partFile.getSize() <= PresetDocument::maxFileBytes
                              ? parseObject (partFile.loadFileAsString())
                              : juce::var();
    if (auto* part = partJson.getDynamicObject())
        for (const auto* key : rackPartKeys)
            if (part->hasProperty (key))
                object->setProperty (key, part->getProperty (key));

    if (! object->hasProperty ("hosted_slots"))
        object->setProperty ("hosted_slots", juce::Array<juce::var>());
    if (! object->hasProperty ("hw_units"))
    {
        // Presets saved before rack parts existed carry their console units only in the order.
        const auto order = object->getProperty ("effect_order").toString();
        // An order with "pre1073" and "x2" gives 3, with "pre1073" alone 2; without "pre1073" the
        // key stays absent.
        if (order.contains ("pre1073"))
            object->setProperty ("hw_units", order.contains ("x2") ? 3 : 2);
    }
    return oneLineJson (preset);
}

bool load (ZarvikProcessor& processor, const juce::String& id)
{
    const auto file = pathFor (id);
    if (file == juce::File())
        return false;
    const auto document = PresetDocument::readFromFile (file);
    if (! document)
        return false;
    const auto combined = loadRackPart (document->toPresetText(), file);
    // Passes the size in UTF-8 bytes, since an accented letter can take two and a character count
    // would cut the text short.
    processor.setStateInformation (combined.toRawUTF8(), (int) combined.getNumBytesAsUTF8());
    return true;
}

bool rename (const juce::String& id, const juce::String& newName)
{
    const auto display = displayNameOf (newName);
    const auto file = pathFor (id);
    if (! display || file == juce::File())
        return false;
    auto document = PresetDocument::readFromFile (file);
    if (! document)
        return false;
    document->name = *display;
    document->styleName = *display;
    return document->writeToFile (file);
}

bool setIcon (const juce::String& id, const juce::String& dataUrl)
{
    const auto file = pathFor (id);
    if (file == juce::File() || ! file.existsAsFile() || dataUrl.length() > maxCoverUrlLength || ! dataUrl.startsWith ("data:image/"))
        return false;

    const auto bytes = decodeMemoryBlockText (dataUrl.fromFirstOccurrenceOf (",", false, false));
    if (! bytes)
        return false;
    const auto pixels = declaredPixels (*bytes);
    // Only the area is limited: 8000 x 2000 is 16,000,000 pixels and passes, while 5000 x 4000 is
    // 20,000,000 and exceeds 16,777,216.
    if (! pixels || *pixels <= 0 || *pixels > maxCoverSourcePixels)
        return false;
    const auto picture = juce::ImageFileFormat::loadFrom (bytes->getData(), bytes->getSize());
    if (! picture.isValid())
        return false;

    // Stretches to a square without keeping proportions, so a 400 x 200 picture is squeezed in
    // width.
    const auto cover = picture.rescaled (coverSize, coverSize, juce::Graphics::highResamplingQuality);
    juce::MemoryOutputStream png (256);
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (cover, png))
        return false;
    // The PNG is complete in memory by now, so any earlier failure leaves the old cover in place.
    return siblingOf (file, coverExtension).replaceWithData (png.getData(), png.getDataSize());
}

bool remove (const juce::String& id)
{
    const auto file = pathFor (id);
    // The document moves first, so when that fails the siblings are untouched and the preset stays
    // whole.
    if (file == juce::File() || ! file.existsAsFile() || ! moveToUsersTrash (file))
        return false;
    // A sibling that cannot be moved does not change the result; list looks for documents only, so
    // a leftover is not shown.
    for (const auto* extension : { coverExtension, rackPartExtension })
        if (const auto sibling = siblingOf (file, extension); sibling.existsAsFile())
            moveToUsersTrash (sibling);
    return true;
}
} // namespace UserPresets

} // namespace zarvik::ui
