/*
 * Turns a session or preset between live plug-in parameters, a PresetDocument held in memory, and
 * versioned JSON text or files. Reading runs from readFromFile through fromJsonText and parseJson
 * to fromVar; text is scanned for deep nesting and oversized number literals before JUCE's
 * recursive parser sees it, and an older schema is migrated before any field is read. Writing runs
 * from toVar to JSON text, with toPresetText dropping the session-only flags on the way to a file.
 * Numbers are checked while still doubles, so nothing out of range is narrowed to float. Both
 * directions lean on the parameter table, which decides the ids, ranges and modules of grouped
 * values.
 */
#include "processor/PresetDocument.h"

#include "params/ParamSpec.h"
#include "params/Rounding.h"
#include "processor/DocumentMigration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarvik
{
namespace
{
/** A table row with its id as a ready string, for walking the table in key order. */
struct KeyedParamSpec
{
    juce::String key;
    const ParamSpec* spec = nullptr;
    // Position of the row in paramSpecs() before sorting, kept because the processor's parameter
    // list follows table order and not key order.
    int tableIndex = -1;
};

/** The parameter table in the order of a ParamMap's keys, so that documents are filled by
    appending instead of inserting into the middle. */
const std::vector<KeyedParamSpec>& paramSpecsInKeyOrder()
{
    // A function-local static is built once, on first use, and its initialisation is thread-safe,
    // so the returned reference stays valid for later callers.
    static const auto rows = []
    {
        std::vector<KeyedParamSpec> v;
        const auto& table = paramSpecs();
        for (size_t i = 0; i < table.size(); ++i)
            v.push_back ({ juce::String (table[i].id), &table[i], (int) i });
        // The comparison has to be the one a ParamMap sorts by; with another order the end() hints
        // given by fromParameters and tableDefaults would point at the wrong place.
        std::stable_sort (v.begin(), v.end(), [] (const auto& a, const auto& b) { return ParamKeyLess() (a.key, b.key); });
        return v;
    }();
    return rows;
}

/** A JSON number or boolean as a double; strings, objects, arrays and null are the wrong type. */
std::optional<double> readNumber (const juce::var& v)
{
    // JSON true and false become 1.0 and 0.0, which matches how encodeParamValue writes boolean
    // parameters, so they survive a round trip.
    if (v.isBool())
        return (bool) v ? 1.0 : 0.0;

    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double) v;

    return std::nullopt;
}

/** A finite number that fits a float; anything else (NaN, infinities, 1e300) is dropped. */
std::optional<float> readFiniteFloat (const juce::var& v)
{
    auto number = readNumber (v);

    // The size test comes before the cast because narrowing a double beyond the float range is
    // undefined. For example 1e39 is a finite double but exceeds the largest float, about 3.4e38,
    // so it is dropped.
    if (! number || ! std::isfinite (*number) || std::abs (*number) > (double) std::numeric_limits<float>::max())
        return std::nullopt;

    return (float) *number;
}

/** "schema_version" as an integer: a whole JSON number or a text of digits; none otherwise. */
std::optional<int> readVersion (const juce::var& v)
{
    if (v.isInt() || v.isInt64())
    {
        auto n = (juce::int64) v;
        // A 64-bit value outside int is refused instead of wrapped, so 4294967303 cannot pass
        // itself off as version 7.
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? std::optional<int> ((int) n) : std::nullopt;
    }

    if (v.isDouble())
    {
        auto d = (double) v;
        // 7.0 is accepted as 7, while 7.5 fails the floor test. The 1e9 bound keeps the cast to
        // int defined.
        return std::isfinite (d) && std::abs (d) < 1.0e9 && d == std::floor (d) ? std::optional<int> ((int) d) : std::nullopt;
    }

    if (v.isString())
    {
        auto text = v.toString().trim();
        auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

        // " 7 " reads as 7 and "-3" as -3, which fromVar then refuses by range. An empty text or a
        // lone "-" leaves no digits and gives none. Nine digits are the limit because 999999999
        // still fits an int.
        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;

        return text.getIntValue();
    }

    return std::nullopt;
}

/** Text of a string, number or boolean; objects, arrays and null have no useful text form. */
juce::String readText (const juce::var& v)
{
    if (v.isString() || v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return v.toString();

    return {};
}

// Any nonzero number or a JSON true sets the flag. A missing member, null or text such as "true"
// reads as false, because readNumber takes no strings.
bool readFlag (const juce::var& v)
{
    auto number = readNumber (v);
    return number && *number != 0.0;
}

//==============================================================================
/** Flat map form: every member becomes an entry under its own key, unclamped but finite. */
void readFlatMap (const juce::var& v, ParamMap& into)
{
    // A value that is not an object leaves the map untouched, so a missing section simply reads as
    // empty.
    if (auto* object = v.getDynamicObject())
        for (auto& member : object->getProperties())
            if (auto value = readFiniteFloat (member.value))
                into[member.name.toString()] = *value;
}

/** Module-grouped form: every object member's parameters, whatever module they are filed under. */
void readGroupedMap (const juce::var& v, ParamMap& into)
{
    auto* outer = v.getDynamicObject();

    if (outer == nullptr)
        return;

    // The outer key is never compared with the parameter's own module, so values survive a
    // parameter moving between modules. If one id appears under two modules, the later one
    // overwrites the earlier.
    for (auto& module : outer->getProperties())
    {
        auto* inner = module.value.getDynamicObject();

        if (inner == nullptr)
            continue;

        for (auto& member : inner->getProperties())
        {
            const auto id = member.name.toString();
            auto number = readNumber (member.value);

            // Infinity has to be dropped here, since the clamp below would otherwise turn it into
            // the parameter's maximum or minimum.
            if (! number || ! std::isfinite (*number))
                continue;

            // An id without a table row is ignored, apart from the one retired id handled below.
            if (auto* spec = findParamSpec (id))
            {
                // Clamp in double first: an out-of-range double must never be narrowed to float.
                into[id] = (float) juce::jlimit ((double) spec->minValue, (double) spec->maxValue, *number);
            }
            else if (id == "demon_formant")
            {
                // The retired id has no row, so it comes in unclamped for the legacy rewrite.
                if (auto value = readFiniteFloat (member.value))
                    into[id] = *value;
            }
        }
    }
}

juce::var writeFlatMap (const ParamMap& map)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    // Infinity and NaN have no JSON form, and an empty text is not a valid JUCE property name, so
    // such entries are left out.
    for (auto& [key, value] : map)
        if (key.isNotEmpty() && std::isfinite (value))
            object->setProperty (key, (double) value);

    return juce::var (object.get());
}

// Gives each parameter type its JSON form: a boolean for switches, split at 0.5, a whole number
// for choices and a double for the rest. readNumber accepts all three on the way back.
juce::var encodeParamValue (const ParamSpec& spec, float value)
{
    if (spec.type == paramBool)
        return value >= 0.5f;

    if (spec.type == paramChoice)
    {
        // The bound keeps the cast defined for values set in code far outside any choice list.
        return (int) roundHalfEven (juce::jlimit (-1.0e9, 1.0e9, (double) value));
    }

    return (double) value;
}

/** Module-grouped form: one object per module-table row that received a member, in table order. */
juce::var writeGroupedMap (const ParamMap& map)
{
    // Collects the objects by module id first, because the map's keys arrive in key order and a
    // module's parameters can lie scattered among those of others.
    std::unordered_map<std::string, juce::DynamicObject::Ptr> byModule;

    for (auto& [key, value] : map)
    {
        auto* spec = findParamSpec (key);

        if (spec == nullptr || spec->module == nullptr || ! std::isfinite (value))
            continue;

        // Looking up a new module inserts a null pointer, and the reference lets the lines below
        // fill that same slot with its object.
        auto& object = byModule[spec->module];

        if (object == nullptr)
            object = new juce::DynamicObject();

        object->setProperty (key, encodeParamValue (*spec, value));
    }

    juce::DynamicObject::Ptr result (new juce::DynamicObject());

    // Walking the module table fixes the output order, which the unordered map could not. A module
    // id without a table row is never reached, so its parameters are not written.
    for (auto& row : moduleInfos())
        if (auto found = byModule.find (row.id); found != byModule.end())
            result->setProperty (row.id, juce::var (found->second.get()));

    return juce::var (result.get());
}

juce::var writeTextArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> items;

    for (auto& text : texts)
        items.add (text);

    return items;
}

//==============================================================================
float readParameterPlain (juce::RangedAudioParameter& parameter)
{
    // getValue() is normalised to 0..1; the conversion gives the plain units that documents store.
    return parameter.convertFrom0to1 (parameter.getValue());
}

void writeParameterPlain (juce::RangedAudioParameter& parameter, float plain)
{
    // The clamp is on the normalised value, so a plain value outside the parameter's range cannot
    // hand the host anything beyond 0..1.
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter.convertTo0to1 (plain)));
}

/** What parsing needs to know before it starts: the deepest nesting of arrays and objects
    outside string literals, and the number literals that JUCE's parser would overflow on (its
    64-bit accumulator takes the integer digits, and its exponent is a plain int), each with the
    text that reads as the same value without overflowing. Works on UTF-8 bytes: every
    structural character is ASCII, and no byte of a multi-byte sequence is. */
struct JsonPrescan
{
    struct Rewrite
    {
        // Byte offsets into the scanned UTF-8 text; `to` is one past the literal's last byte.
        size_t from = 0, to = 0;
        std::string text;
    };

    int deepest = 0;
    std::vector<Rewrite> rewrites;
};

/** The number literal in text[from..to) (digits, an optional fraction and an optional exponent)
    in exponent form: one integer digit, so that the parser's accumulator never sees more, and an
    exponent of at most six digits, which overflows nothing and still reads as infinity or zero
    where the literal was beyond a double. */
std::string exponentForm (const char* text, size_t from, size_t to)
{
    auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    size_t i = from;
    std::string digits;
    while (i < to && isDigit (text[i]))
        digits += text[i++];
    // Counted before the fraction's digits are appended to the same string, as this is where the
    // decimal point stood.
    const auto integerDigits = (long long) digits.size();
    if (i < to && text[i] == '.')
        for (++i; i < to && isDigit (text[i]); ++i)
            digits += text[i];

    long long exponent = 0;
    if (i < to && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        const bool negative = i < to && text[i] == '-';
        if (i < to && (text[i] == '-' || text[i] == '+'))
            ++i;
        // Saturates at 10000000 so that an exponent with thousands of digits cannot overflow. The
        // cap still lies beyond what the six-digit clamp below lets through.
        for (; i < to && isDigit (text[i]); ++i)
            exponent = std::min (exponent * 10 + (text[i] - '0'), 10000000LL);
        if (negative)
            exponent = -exponent;
    }

    // Leading zeros would count as significant digits in the parser's fraction.
    const auto zeros = (long long) std::min (digits.find_first_not_of ('0'), digits.size());
    // For an all-zero literal the search finds nothing, the minimum becomes the full length, and
    // everything is erased; that is the "0.0" case below.
    digits.erase (0, (size_t) zeros);
    if (digits.empty())
        return "0.0";

    // Moves the decimal point to just behind the first significant digit. Take "0.00123e5": the
    // digits are 000123, with one integer digit and three leading zeros, so the exponent is 5 + 1
    // - 3 - 1 = 2 and the result is 1.23e2, the same 123. A plain 20-digit integer gets exponent
    // 19.
    exponent = std::clamp (exponent + integerDigits - zeros - 1, -999999LL, 999999LL);
    return digits.substr (0, 1) + "." + (digits.size() > 1 ? digits.substr (1) : std::string ("0")) + "e"
           + std::to_string (exponent);
}

// Walks the text once without checking its syntax; malformed JSON is left for the parser to
// report. Rewrites are collected from left to right and never overlap, which parseJson relies on
// when it splices them in.
JsonPrescan prescanJson (const char* text, size_t size)
{
    // 18 digits always fit a signed 64-bit integer, and 6 exponent digits an int.
    constexpr size_t maxSafeDigits = 18;
    constexpr size_t maxExponentDigits = 6;

    JsonPrescan scan;
    int depth = 0;
    // Holds the character that opened the current string literal, or 0 outside one, so an
    // apostrophe inside a double-quoted text does not end it.
    char quote = 0;

    auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            // Depth is raised before the comparison, so "[[1]]" counts as 2 and a bare number as
            // 0.
            scan.deepest = std::max (scan.deepest, ++depth);
        }
        else if (c == '}' || c == ']')
        {
            --depth;
        }
        else if (isDigit (c))
        {
            // A whole number literal: integer digits, fraction, exponent.
            auto end = i;
            while (end < size && isDigit (text[end]))
                ++end;
            const auto integerDigits = end - i;
            if (end < size && text[end] == '.')
                for (++end; end < size && isDigit (text[end]);)
                    ++end;
            size_t exponentDigits = 0;
            if (end < size && (text[end] == 'e' || text[end] == 'E'))
            {
                ++end;
                if (end < size && (text[end] == '-' || text[end] == '+'))
                    ++end;
                // Leading zeros of an exponent do not count towards the limit. In 1e0000000012
                // `leading` stays true through the zeros and turns false at the 1, leaving two
                // counted digits and no rewrite.
                bool leading = true;
                for (; end < size && isDigit (text[end]); ++end)
                    if (! (leading = leading && text[end] == '0'))
                        ++exponentDigits;
            }

            // Ordinary literals stay exactly as written. A minus sign lies before `i` and so
            // outside the replaced range, which is why exponentForm never deals with a sign.
            if (integerDigits > maxSafeDigits || exponentDigits > maxExponentDigits)
                scan.rewrites.push_back ({ i, end, exponentForm (text, i, end) });

            // The loop's own increment then lands on the first byte after the literal. Without
            // this jump the remaining digits would be scanned again as new literals.
            i = end - 1;
        }
    }

    return scan;
}

void setError (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}
} // namespace

//==============================================================================
PresetDocument::PresetDocument (const PresetDocument& other)
    : name (other.name),
      values (other.values),
      author (other.author),
      description (other.description),
      created (other.created),
      version (other.version),
      tags (other.tags),
      styleId (other.styleId),
      styleName (other.styleName),
      macros (other.macros),
      base (other.base),
      overrides (other.overrides),
      ai (other.ai.clone()), // a var shares its object; a document owns its own copy
      suppressed (other.suppressed),
      sessionStyles (other.sessionStyles),
      speechMonitorArmed (other.speechMonitorArmed),
      speechMonitorExplained (other.speechMonitorExplained)
{
}

// Starts from default fields and swaps, so the moved-from document ends up as an empty one and not
// in a half-moved state.
PresetDocument::PresetDocument (PresetDocument&& other) noexcept
{
    swapWith (other);
}

PresetDocument& PresetDocument::operator= (const PresetDocument& other)
{
    if (this != &other)
    {
        // The copy is finished before anything here changes, so if copying throws, this document
        // keeps its old contents.
        PresetDocument copy (other);
        swapWith (copy);
    }

    return *this;
}

PresetDocument& PresetDocument::operator= (PresetDocument&& other) noexcept
{
    if (this != &other)
    {
        // Going through an empty document leaves `other` empty, while the old contents of this one
        // are released with `moved`. A direct swap would have left them in `other`.
        PresetDocument moved;
        moved.swapWith (other);
        swapWith (moved);
    }

    return *this;
}

// Both assignments and the move constructor go through this list. A new field must be added here
// and in the copy constructor, or it is silently lost on a move or a copy.
void PresetDocument::swapWith (PresetDocument& other) noexcept
{
    name.swapWith (other.name);
    values.swap (other.values);
    author.swapWith (other.author);
    description.swapWith (other.description);
    created.swapWith (other.created);
    version.swapWith (other.version);
    tags.swapWith (other.tags);
    styleId.swapWith (other.styleId);
    styleName.swapWith (other.styleName);
    macros.swap (other.macros);
    base.swap (other.base);
    overrides.swap (other.overrides);
    ai.swapWith (other.ai);
    suppressed.swapWith (other.suppressed);
    sessionStyles.swap (other.sessionStyles);
    std::swap (speechMonitorArmed, other.speechMonitorArmed);
    std::swap (speechMonitorExplained, other.speechMonitorExplained);
}

//==============================================================================
PresetDocument PresetDocument::fromParameters (juce::AudioProcessorValueTreeState& parameters, const juce::String& documentName)
{
    PresetDocument document;
    document.name = documentName;

    const auto& rows = paramSpecsInKeyOrder();
    document.values.reserve (rows.size());
    // The plug-in's processor holds one parameter per table row in table order; looking each
    // one up by id in the tree would cost more than the whole rest of this.
    const auto& inOrder = parameters.processor.getParameters();
    const auto parameterFor = [&] (const KeyedParamSpec& row) -> juce::RangedAudioParameter*
    {
        // The position is only a shortcut: the type and the id are checked before it is used, and
        // any mismatch falls back to the lookup by id.
        if (row.tableIndex < inOrder.size())
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (inOrder.getUnchecked (row.tableIndex)); p != nullptr && p->paramID == row.key)
                return p;
        return parameters.getParameter (row.key);
    };
    for (const auto& row : rows)
    {
        // A table row without a parameter in the tree is skipped, so the document holds no entry
        // for it.
        if (auto* parameter = parameterFor (row))
        {
            const auto value = readParameterPlain (*parameter);

            if (std::isfinite (value))
                document.values.emplace_hint (document.values.end(), row.key, value);
        }
    }

    return document;
}

const ParamMap& PresetDocument::tableDefaults()
{
    static const auto defaults = []
    {
        ParamMap m;
        // Uses the same sorted rows as fromParameters, so each default is appended at the end.
        m.reserve (paramSpecsInKeyOrder().size());
        for (const auto& row : paramSpecsInKeyOrder())
            m.emplace_hint (m.end(), row.key, row.spec->defaultValue);
        return m;
    }();
    return defaults;
}

void PresetDocument::applyToParameters (juce::AudioProcessorValueTreeState& parameters) const
{
    // Parameters the document does not mention keep their current setting; nothing is reset to its
    // default. Entries with an unknown id or a non-finite value are passed over.
    for (auto& [id, value] : values)
        if (std::isfinite (value))
            if (auto* parameter = parameters.getParameter (id))
                writeParameterPlain (*parameter, value);
}

PresetDocument PresetDocument::forModules (const PresetDocument& source, const juce::StringArray& moduleIds)
{
    // Suppressed modules, session styles and the speech-monitor flags are not carried over and
    // stay at their empty defaults.
    PresetDocument document;
    document.name = source.name;
    document.author = source.author;
    document.description = source.description;
    document.created = source.created;
    document.version = source.version;
    document.tags = source.tags;
    document.styleId = source.styleId;
    document.styleName = source.styleName;
    document.macros = source.macros;
    document.overrides = source.overrides;
    // Assigning a var would share its object between the two documents, so an edit to one would
    // show up in the other.
    document.ai = source.ai.clone();

    auto keep = [&moduleIds] (const ParamMap& from, ParamMap& into)
    {
        // Ids without a table row are dropped as well, since they belong to no module that could
        // be listed.
        for (auto& [id, value] : from)
            if (auto* spec = findParamSpec (id))
                if (spec->module != nullptr && moduleIds.contains (spec->module))
                    into[id] = value;
    };

    keep (source.values, document.values);
    keep (source.base, document.base);
    return document;
}

//==============================================================================
juce::var PresetDocument::toVar() const
{
    // Empty sections are left out altogether, and fromVar reads a missing section back as empty.
    // Only the schema version, the name and "modules" are written in every case.
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("schema_version", schemaVersion);
    object->setProperty ("name", name);

    // One filled field is enough for all four to be written, the others as empty text.
    if (author.isNotEmpty() || description.isNotEmpty() || created.isNotEmpty() || version.isNotEmpty())
    {
        juce::DynamicObject::Ptr metadata (new juce::DynamicObject());
        metadata->setProperty ("author", author);
        metadata->setProperty ("description", description);
        metadata->setProperty ("created", created);
        metadata->setProperty ("plim_version", version);
        object->setProperty ("metadata", juce::var (metadata.get()));
    }

    if (! tags.isEmpty())
        object->setProperty ("tags", writeTextArray (tags));

    if (styleId.isNotEmpty() || styleName.isNotEmpty())
    {
        juce::DynamicObject::Ptr style (new juce::DynamicObject());
        style->setProperty ("id", styleId);
        style->setProperty ("name", styleName);
        object->setProperty ("style", juce::var (style.get()));
    }

    if (! macros.empty())
        object->setProperty ("macros", writeFlatMap (macros));

    if (! overrides.empty())
        object->setProperty ("overrides", writeFlatMap (overrides));

    if (! suppressed.isEmpty())
        object->setProperty ("suppressed", writeTextArray (suppressed));

    if (! sessionStyles.empty())
    {
        juce::Array<juce::var> styles;

        for (auto& sessionStyle : sessionStyles)
        {
            juce::DynamicObject::Ptr entry (new juce::DynamicObject());
            entry->setProperty ("id", sessionStyle.id);
            entry->setProperty ("name", sessionStyle.name);
            entry->setProperty ("macros", writeFlatMap (sessionStyle.macros));
            styles.add (juce::var (entry.get()));
        }

        object->setProperty ("session_styles", styles);
    }

    if (! base.empty())
        object->setProperty ("base", writeGroupedMap (base));

    // Cloned so that a caller editing the returned value cannot change this document.
    if (! ai.isVoid())
        object->setProperty ("ai", ai.clone());

    if (speechMonitorArmed || speechMonitorExplained)
    {
        juce::DynamicObject::Ptr session (new juce::DynamicObject());
        session->setProperty ("speech_monitor_armed", speechMonitorArmed);
        session->setProperty ("speech_monitor_explained", speechMonitorExplained);
        object->setProperty ("session", juce::var (session.get()));
    }

    // Grouped writing keeps only ids known to the table, so any other entry in `values` does not
    // survive a save.
    object->setProperty ("modules", writeGroupedMap (values));
    return juce::var (object.get());
}

juce::String PresetDocument::toJsonText() const
{
    // The false asks for indented text over several lines, and 15 is the most decimal places a
    // number gets.
    return juce::JSON::toString (toVar(), false, 15);
}

juce::String PresetDocument::toPresetText() const
{
    // Clears the flags on a copy because this document must keep them. With both false, toVar
    // leaves out the whole "session" member.
    PresetDocument copy (*this);
    copy.speechMonitorArmed = false;
    copy.speechMonitorExplained = false;
    return copy.toJsonText();
}

bool PresetDocument::writeToFile (const juce::File& file) const
{
    // The two false arguments select UTF-8 over UTF-16 and leave out the byte order mark.
    return file.replaceWithText (toPresetText(), false, false, "\r\n");
}

//==============================================================================
std::optional<PresetDocument> PresetDocument::fromVar (const juce::var& json, juce::String* error)
{
    // A borrowed pointer: the object belongs to `json`, or to `upgraded` once a migration has
    // replaced it below.
    auto* source = json.getDynamicObject();

    if (source == nullptr)
    {
        setError (error, "The document is not a JSON object.");
        return std::nullopt;
    }

    const auto versionValue = source->getProperty ("schema_version");

    if (versionValue.isVoid())
    {
        setError (error, "The document has no schema version.");
        return std::nullopt;
    }

    const auto version = readVersion (versionValue);

    // Versions 2 to 7 are accepted. Newer documents are refused too, since their meaning cannot be
    // known here.
    if (! version || *version < 2 || *version > schemaVersion)
    {
        // Shortened to 32 characters so that a long text in the version field cannot flood the
        // message. An object or array has no text and is shown as "not a number".
        const auto shown = readText (versionValue).substring (0, 32);
        setError (error, "The document's schema version (" + (shown.isEmpty() ? juce::String ("not a number") : shown) + ") is not supported.");
        return std::nullopt;
    }

    // The upgrade edits the object in place; work on a deep copy so the caller's value stays as it was.
    juce::DynamicObject::Ptr upgraded;

    if (*version != schemaVersion)
    {
        upgraded = source->clone();

        if (! migratePresetDocument (*upgraded, *version))
        {
            setError (error, "The document could not be upgraded.");
            return std::nullopt;
        }

        // `upgraded` is declared outside this block so that the object outlives it; every read
        // below goes through this pointer.
        source = upgraded.get();
    }

    // Captures the pointer by value, so it has to be created after the migration has settled which
    // object to read.
    auto member = [source] (const char* key) { return source->getProperty (key); };

    PresetDocument document;
    document.name = readText (member ("name"));

    readGroupedMap (member ("modules"), document.values);
    readGroupedMap (member ("base"), document.base);
    // Has to follow the grouped reads, which let the retired id through unclamped for this step.
    // Values and base are separate maps, so each needs its own pass.
    rewriteLegacyDemonFormant (document.values);
    rewriteLegacyDemonFormant (document.base);

    readFlatMap (member ("macros"), document.macros);
    readFlatMap (member ("overrides"), document.overrides);

    if (auto* metadata = member ("metadata").getDynamicObject())
    {
        document.author = readText (metadata->getProperty ("author"));
        document.description = readText (metadata->getProperty ("description"));
        document.created = readText (metadata->getProperty ("created"));
        document.version = readText (metadata->getProperty ("plim_version"));
    }

    if (auto* style = member ("style").getDynamicObject())
    {
        document.styleId = readText (style->getProperty ("id"));
        document.styleName = readText (style->getProperty ("name"));
    }

    // getArray() gives null for anything that is not an array, so a wrongly typed section is
    // skipped and does not fail the document.
    if (auto* tags = member ("tags").getArray())
        for (auto& tag : *tags)
            if (! tag.isObject() && ! tag.isArray())
                document.tags.add (readText (tag));

    if (auto* suppressed = member ("suppressed").getArray())
    {
        for (auto& entry : *suppressed)
        {
            const auto moduleId = readText (entry);

            // Keeps only ids from the module table, each once and in the order of first
            // appearance.
            if (findModuleInfo (moduleId) != nullptr && ! document.suppressed.contains (moduleId))
                document.suppressed.add (moduleId);
        }
    }

    if (auto* styles = member ("session_styles").getArray())
    {
        for (auto& entry : *styles)
        {
            auto* object = entry.getDynamicObject();

            if (object == nullptr)
                continue;

            SessionStyle sessionStyle;
            sessionStyle.id = readText (object->getProperty ("id"));
            sessionStyle.name = readText (object->getProperty ("name"));
            readFlatMap (object->getProperty ("macros"), sessionStyle.macros);

            // A style without a name is dropped, but one without an id is kept.
            if (sessionStyle.name.isNotEmpty())
                document.sessionStyles.push_back (std::move (sessionStyle));
        }
    }

    // Gives the document its own copy, independent of the caller's JSON. A missing member stays
    // void, and toVar then leaves it out.
    document.ai = member ("ai").clone();

    if (auto* session = member ("session").getDynamicObject())
    {
        document.speechMonitorArmed = readFlag (session->getProperty ("speech_monitor_armed"));
        document.speechMonitorExplained = readFlag (session->getProperty ("speech_monitor_explained"));
    }

    return document;
}

juce::var PresetDocument::parseJson (const juce::String& text, juce::String* error)
{
    // The pointer refers to the storage of `text`, and the offsets in the scan count bytes of it,
    // so the splicing below must use these bytes and not character positions.
    const auto* utf8 = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    const auto scan = prescanJson (utf8, size);

    // A depth of exactly maxJsonDepth is still read; one level more is refused before the parser
    // can recurse into it.
    if (scan.deepest > maxJsonDepth)
    {
        setError (error, "The document is nested too deeply to be read.");
        return {};
    }

    auto source = text;

    if (! scan.rewrites.empty())
    {
        std::string rewritten;
        // Only an estimate of the growth per literal, to save reallocations; the string still
        // grows if more is needed.
        rewritten.reserve (size + 8 * scan.rewrites.size());
        size_t from = 0;

        for (const auto& r : scan.rewrites)
        {
            // Copies the untouched bytes between the previous literal and this one, then the
            // replacement, and moves on past the old literal. The append after the loop adds the
            // tail.
            rewritten.append (utf8 + from, r.from - from);
            rewritten.append (r.text);
            from = r.to;
        }

        rewritten.append (utf8 + from, size - from);
        source = juce::String::fromUTF8 (rewritten.data(), (int) rewritten.size());
    }

    juce::var parsed;
    auto result = juce::JSON::parse (source, parsed);

    if (result.failed())
    {
        setError (error, "The document is not valid JSON: " + result.getErrorMessage());
        return {};
    }

    return parsed;
}

std::optional<PresetDocument> PresetDocument::fromJsonText (const juce::String& text, juce::String* error)
{
    // A local text is needed because the caller may pass no `error`, and the failure must still be
    // noticed here. The message decides and not the void result; a void value without a message
    // goes on to fromVar, which refuses it as not being an object.
    juce::String parseError;
    auto parsed = parseJson (text, &parseError);

    if (parseError.isNotEmpty())
    {
        setError (error, parseError);
        return std::nullopt;
    }

    return fromVar (parsed, error);
}

std::optional<PresetDocument> PresetDocument::readFromFile (const juce::File& file, juce::String* error)
{
    if (! file.existsAsFile())
    {
        setError (error, "There is no document file at " + file.getFullPathName() + ".");
        return std::nullopt;
    }

    // Read through a bounded stream: the size on disk is not trusted (special files report 0).
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
    {
        setError (error, "The document file could not be opened: " + stream.getStatus().getErrorMessage());
        return std::nullopt;
    }

    juce::MemoryBlock bytes;
    // Asks for one byte beyond the limit so that an oversized file can be told from one that fits
    // exactly: 16777216 bytes pass, while 16777217 mean there was more.
    stream.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes + 1);

    if ((juce::int64) bytes.getSize() > maxFileBytes)
    {
        setError (error, "The document file is larger than 16 MB and was not read.");
        return std::nullopt;
    }

    // The limit above keeps the size well inside an int, so the cast cannot lose anything.
    return fromJsonText (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), error);
}

} // namespace zarvik
