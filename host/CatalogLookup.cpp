/*
 * Answers questions about the scanned plug-in list: lookup by identifier, lookup by loose name,
 * and listings for a text search or a page. The loose lookup and both listings leave out
 * instruments and whatever `isUsable` refuses, which covers Apple's own units, app extensions and
 * VST3 bundles without x86-64 code. Names are compared through `pluginNameKey`, so case, spaces
 * and punctuation do not matter there. The only state kept here between calls is the cache that
 * pairs a name with its VST3 build.
 */
#include "host/AudioUnitRegistrar.h"
#include "host/PluginCatalog.h"

#include <map>
#include <optional>
#include <set>

namespace zarvik::host
{
namespace
{
constexpr std::uint32_t cpuX86_64 = 0x01000007;
constexpr int maxFatArchitectures = 16;

const char* const appleReason = "Apple built-in Audio Unit (not used in KIV Zuri)";
const char* const appExtensionReason = "AUv3 app extension (not hosted in Zuri)";
const char* const armOnlyReason = "Apple Silicon-only plugin";

// `lookedUp` is separate from `twin` so that a search that found nothing is remembered too and is
// not repeated.
struct TwinRecord
{
    bool lookedUp = false;
    std::optional<juce::PluginDescription> twin;
};

/** Audio Unit name (exact text) to its VST3 build; one search per name and process. */
std::map<juce::String, TwinRecord>& vst3TwinCache()
{
    static std::map<juce::String, TwinRecord> cache;
    return cache;
}

// Cuts the channel suffix: "Comp (m->s)" becomes "Comp". A name that starts with a bracket gives
// an empty text, which callers must replace.
juce::String baseName (const juce::String& name)
{
    return name.upToFirstOccurrenceOf ("(", false, false).trim();
}

// Packs the first four characters with the first one in the highest byte, so "aufx" becomes
// 0x61756678. The token must have at least four characters; `isAppExtension` checks the length
// before calling.
std::uint32_t codeOf (const juce::String& token)
{
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | ((std::uint32_t) token[i] & 0xffu);
    return code;
}

// The result is false in each case, which lets `isUsable` refuse and explain in one return
// statement. A null `reason` is accepted.
bool refuse (juce::String* reason, const char* text)
{
    if (reason != nullptr)
        *reason = text;
    return false;
}

bool isAppExtension (const juce::String& fileOrIdentifier)
{
    // Whatever stands before the first slash is dropped, so "AudioUnit:Effects/aufx,abcd,Wxyz"
    // leaves three codes. Any other count, or a code that is not four characters long, means the
    // text is no component identifier.
    const auto codes = fileOrIdentifier.contains ("/") ? fileOrIdentifier.fromFirstOccurrenceOf ("/", false, false) : fileOrIdentifier;
    const auto tokens = juce::StringArray::fromTokens (codes, ",", {});
    if (tokens.size() != 3)
        return false;
    for (const auto& token : tokens)
        if (token.length() != 4)
            return false;

    const auto type = codeOf (tokens[0]), subtype = codeOf (tokens[1]), maker = codeOf (tokens[2]);
    // Records marked `described` are passed over. The first remaining record with the same three
    // codes decides, and without one the unit is not treated as an extension.
    for (const auto& record : registeredAudioComponents())
        if (! record.described && record.type == type && record.subtype == subtype && record.manufacturer == maker)
            return (record.flags & 4u) != 0; // kAudioComponentFlag_IsV3AudioUnit
    return false;
}

std::uint32_t readBigEndian (juce::InputStream& in)
{
    return (std::uint32_t) in.readIntBigEndian();
}

/** Whether the bundle's Mach-O binary holds x86-64 code; unreadable or foreign binaries count as usable. */
bool binaryRunsHere (const juce::File& bundle)
{
    auto files = bundle.getChildFile ("Contents/MacOS").findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
    if (files.isEmpty())
        return true;
    // The order of a directory listing is not guaranteed, so sorting makes the choice of the first
    // file repeatable.
    files.sort();

    juce::FileInputStream in (files.getReference (0));
    if (! in.openedOk() || in.getTotalLength() < 4)
        return true;

    // `readInt` is little-endian, so the leading bytes CA FE BA BE of a universal file arrive as
    // 0xBEBAFECA.
    const auto magic = (std::uint32_t) in.readInt();
    if (magic == 0xBEBAFECAu || magic == 0xCAFEBABEu)
    {
        const auto count = (std::int32_t) readBigEndian (in);
        if (count <= 0)
            return false;
        // The count comes from the file, so the loop is also bounded by the architecture limit and
        // by the end of the stream.
        for (int i = 0; i < juce::jmin ((int) count, maxFatArchitectures) && ! in.isExhausted(); ++i)
        {
            if (readBigEndian (in) == cpuX86_64)
                return true;
            // An entry takes 20 bytes: the 4-byte CPU type just read and 16 bytes for subtype,
            // offset, size and alignment. Skipping those puts the stream on the next CPU type.
            in.skipNextBytes (16);
        }
        return false;
    }
    // In a thin 64-bit binary the CPU type follows the magic directly, in the file's own
    // little-endian order.
    if (magic == 0xFEEDFACFu)
        return (std::uint32_t) in.readInt() == cpuX86_64;
    return true;
}
} // namespace

//==============================================================================
juce::String pluginNameKey (const juce::String& name)
{
    // Turns "EQ-7 (s)" into "eq7s". A name without Latin letters or digits gives an empty key,
    // which matches as a prefix of everything, so callers must test for it.
    return name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

bool isListedFilePresent (const juce::PluginDescription& description)
{
    const auto& path = description.fileOrIdentifier;
    if (path.contains ("/.Trash"))
        return false;
    const auto lower = path.toLowerCase();
    // Only identifiers that end like a plug-in file are checked on disk. Others, such as Audio
    // Unit identifiers, name no file and count as present.
    if (lower.endsWith (".vst3") || lower.endsWith (".component") || lower.endsWith (".vst"))
        return juce::File::isAbsolutePath (path) && juce::File (path).exists();
    return true;
}

// Tests run from cheap to costly: text comparisons first, and the binary is opened only for a VST3
// with an absolute path. `reason` is written on refusal and left untouched otherwise.
bool PluginCatalog::isUsable (const juce::PluginDescription& d, juce::String* reason)
{
    if (d.manufacturerName.trim().equalsIgnoreCase ("Apple") || isAppleAudioUnitId (d.fileOrIdentifier))
        return refuse (reason, appleReason);

    if (d.pluginFormatName == "AudioUnit")
        return isAppExtension (d.fileOrIdentifier) ? refuse (reason, appExtensionReason) : true;

    if (d.pluginFormatName != "VST3")
        return true;

    if (juce::File::isAbsolutePath (d.fileOrIdentifier) && ! binaryRunsHere (juce::File (d.fileOrIdentifier)))
        return refuse (reason, armOnlyReason);
    return true;
}

//==============================================================================
std::optional<juce::PluginDescription> PluginCatalog::findById (const juce::String& id) const
{
    // List order decides when several entries share a name. Unlike `resolve`, this applies no
    // usability or file check, so the caller gets the entry just as the scan stored it.
    for (const auto& d : list.getTypes())
        if (d.createIdentifierString() == id || d.name.equalsIgnoreCase (id))
            return d;
    return std::nullopt;
}

// Scores each candidate by how its key meets the query's and returns the best one. For some names
// an Audio Unit result is exchanged for its listed VST3 build at the end.
std::optional<juce::PluginDescription> PluginCatalog::resolve (const juce::String& query) const
{
    const auto queryKey = pluginNameKey (query);
    if (queryKey.isEmpty())
        return std::nullopt;

    // Kept in a local for the whole function, because `best` points into it and the twin search
    // walks it again.
    const auto types = list.getTypes();
    const juce::PluginDescription* best = nullptr;
    int bestScore = 0;

    for (const auto& d : types)
    {
        if (d.isInstrument || ! isUsable (d) || ! isListedFilePresent (d))
            continue;

        const auto nameKey = pluginNameKey (d.name);
        if (nameKey.isEmpty())
            continue; // a name of punctuation alone would match every query
        // An empty base key would be a prefix of every query and score 70, so the full name's key
        // takes its place.
        auto baseKey = pluginNameKey (baseName (d.name));
        if (baseKey.isEmpty())
            baseKey = nameKey;

        int score = 0;
        if (baseKey == queryKey || nameKey == queryKey)
            score = 100;
        else if (baseKey.startsWith (queryKey) || queryKey.startsWith (baseKey))
            score = 70;
        else if (nameKey.contains (queryKey))
            score = 50;
        else
            continue;

        // The adjustments only rank builds of similar match quality. For the query "comp", a
        // stereo VST3 "Comp (s)" gets 100 + 10 + 2 = 112, and an Audio Unit "Comp (m->s)" with two
        // outputs gets 100 + 10 - 5 = 105.
        if (d.name.endsWith ("(s)") || d.numOutputChannels >= 2)
            score += 10;
        if (d.name.contains ("->"))
            score -= 5;
        if (d.pluginFormatName == "VST3")
            score += 2;

        // The strict comparison keeps the earlier entry on a tie. The lowest possible match is 50
        // - 5 = 45, so any match beats the starting 0.
        if (score > bestScore)
        {
            bestScore = score;
            best = &d;
        }
    }

    if (best == nullptr)
        return std::nullopt;

    const auto bestKey = pluginNameKey (best->name);
    if (best->pluginFormatName != "VST3" && (bestKey.startsWith ("kivdemon") || bestKey.startsWith ("kiveq")))
    {
        // The VST3 build is taken from what the scan listed; finding it by loading files named
        // after the plug-in would run unscanned code in this process.
        auto& record = vst3TwinCache()[best->name];
        if (! record.lookedUp)
        {
            // Set before the search, so that a failed one is remembered as well. Without a twin
            // the function falls through and returns the entry it had picked.
            record.lookedUp = true;
            for (const auto& d : types)
                if (d.pluginFormatName == "VST3" && pluginNameKey (d.name) == bestKey && isUsable (d))
                {
                    record.twin = d;
                    break;
                }
        }
        if (record.twin.has_value())
            return record.twin;
    }
    return *best;
}

//==============================================================================
juce::var PluginCatalog::toText (const juce::String& query, int limit) const
{
    juce::StringArray words;
    words.addTokens (query.toLowerCase(), " ,", {});
    words.removeEmptyStrings();

    juce::Array<juce::var> found;
    std::set<juce::String> taken;
    for (const auto& d : list.getTypes())
    {
        if (d.isInstrument || ! isUsable (d))
            continue;

        const auto haystack = (d.name + " " + d.manufacturerName + " " + d.category).toLowerCase();
        // Each word has to occur somewhere in name, maker or category, in any order. An empty
        // query has no words and therefore matches everything.
        bool all = true;
        for (const auto& word : words)
            all = all && haystack.contains (word);
        if (! all)
            continue;

        auto shown = baseName (d.name);
        if (shown.isEmpty())
            shown = d.name;
        // The key uses the shortened name, so mono, stereo and other format builds of one plug-in
        // share a single entry. `limit` thus counts distinct plug-ins.
        if (! taken.insert (shown + "|" + d.manufacturerName).second)
            continue;

        auto* o = new juce::DynamicObject();
        o->setProperty ("name", shown);
        o->setProperty ("maker", d.manufacturerName);
        o->setProperty ("category", d.category);
        // `DynamicObject` is reference-counted; wrapping the raw pointer in a `juce::var` gives it
        // its owner.
        found.add (juce::var (o));
        if (found.size() >= limit)
            break;
    }
    return juce::var (found);
}

juce::var PluginCatalog::toJson() const
{
    // The map keeps makers in sorted order, which becomes their order in the result.
    std::map<juce::String, juce::Array<juce::var>> groups;
    std::set<juce::String> taken;
    for (const auto& d : list.getTypes())
    {
        if (d.isInstrument || ! isUsable (d) || ! isListedFilePresent (d))
            continue;
        // Duplicates are judged by the full identifier here, so different builds of one plug-in
        // stay separate entries, unlike in `toText`.
        const auto id = d.createIdentifierString();
        if (! taken.insert (id).second)
            continue;

        auto* o = new juce::DynamicObject();
        o->setProperty ("id", id);
        o->setProperty ("name", d.name);
        o->setProperty ("format", d.pluginFormatName);
        o->setProperty ("category", d.category);
        o->setProperty ("version", d.version);
        o->setProperty ("channels", juce::String (d.numInputChannels) + "x" + juce::String (d.numOutputChannels));
        groups[d.manufacturerName.isEmpty() ? juce::String ("Other") : d.manufacturerName].add (juce::var (o));
    }

    juce::Array<juce::var> makers;
    for (auto& [maker, plugins] : groups)
    {
        auto* g = new juce::DynamicObject();
        g->setProperty ("name", maker);
        g->setProperty ("plugins", plugins);
        makers.add (juce::var (g));
    }

    // Read once, so that the "scanning" and "elapsedMs" values in one answer cannot contradict
    // each other if the scan ends meanwhile.
    const bool running = scanning.load();
    const auto start = scanStartMs.load();
    auto* o = new juce::DynamicObject();
    o->setProperty ("makers", makers);
    o->setProperty ("scanning", running);
    o->setProperty ("current", statusText());
    o->setProperty ("done", filesDone.load());
    o->setProperty ("total", filesTotal.load());
    o->setProperty ("elapsedMs", running && start > 0 ? (double) (juce::Time::currentTimeMillis() - start) : 0.0);
    return juce::var (o);
}

} // namespace zarvik::host
