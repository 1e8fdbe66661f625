/*
 * Converts AI requests between JSON, a typed Request, a readable line and an Intent. fromJson
 * accepts several spellings for a key and resolves the operation word through findRequestOp, which
 * compares normalised words with the operation table and then with the aliases. Missing or
 * unusable fields keep their defaults instead of raising an error. toJson writes the main spelling
 * of each key, so its output can be read back by fromJson. cleanRequestName and parseSwitchWord
 * are separate helpers for free text, the former decoding UTF-8 by itself.
 */
#include "ai/Request.h"

#include <cmath>

namespace zarvik::ai
{
namespace
{
/** A word as operation lookups compare it: trimmed, lower case, blanks and hyphens as "_". */
juce::String operationKey (const juce::String& word)
{
    // For example " Apply-Style " becomes "apply_style". Names and aliases in the tables must be
    // written in this form to be found.
    return word.trim().toLowerCase().replaceCharacter (' ', '_').replaceCharacter ('-', '_');
}

/** Labels lower-cased with underscores, by row; made once so a lookup builds no table. */
const std::vector<juce::String>& labelKeys()
{
    static const std::vector<juce::String> keys = []
    {
        std::vector<juce::String> k;
        // Rows are taken in table order without gaps, because findRequestOp uses one index for
        // both lists.
        for (const auto& row : requestOpTable())
            k.push_back (juce::String (row.label).toLowerCase().replaceCharacter (' ', '_'));
        return k;
    }();
    return keys;
}

// The order of the keys decides, not the order in the object. A key that is present with a null
// value still ends the search, so later spellings are not tried.
const juce::var* firstPresent (juce::DynamicObject& object, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (const auto* value = object.getProperties().getVarPointer (juce::Identifier (key)); value != nullptr)
            return value;
    return nullptr;
}

juce::String readText (const juce::var& v)
{
    if (v.isVoid() || v.isUndefined())
        return {};
    if (v.isString())
        return v.toString();
    if (v.isInt() || v.isInt64() || v.isDouble())
        return v.toString();
    // Booleans, arrays and objects become one line of JSON text, so true reads as "true".
    return juce::JSON::toString (v, true);
}

/** A number as the JSON form gives it; non-finite values count as absent (nullopt). */
std::optional<double> readNumber (const juce::var& v)
{
    double d = 0.0;
    // Null, arrays, objects and text without a leading number leave d at 0, so they count as zero
    // and not as absent.
    if (v.isBool())
        d = (bool) v ? 1.0 : 0.0;
    else if (v.isInt() || v.isInt64() || v.isDouble())
        d = (double) v;
    else if (v.isString())
        d = v.toString().trimStart().getDoubleValue();
    if (! std::isfinite (d))
        return std::nullopt;
    return d;
}

bool readTruth (const juce::var& v)
{
    if (v.isBool())
        return (bool) v;
    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double) v != 0.0;
    if (v.isString())
    {
        const auto t = v.toString().trim();
        if (t.equalsIgnoreCase ("true") || t.equalsIgnoreCase ("yes"))
            return true;
        // Other text counts by its leading whole number: "2" is true, "0" is not.
        return t.getLargeIntValue() != 0;
    }
    return false;
}

bool isLetterOrDigit (juce::juce_wchar c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Printable ASCII letters and digits were accepted above, so what is left below 0xa0 is
    // punctuation and control codes. U+FFFD stands for malformed input and must not pass as a
    // letter.
    if (c < 0xa0 || c == 0xfffd)
        return false;
    if (juce::CharacterFunctions::isLetterOrDigit (c))
        return true;
    // The C locale classifies nothing beyond ASCII, so accented and non-Latin letters would be
    // lost from names: count every code point outside the punctuation and symbol blocks.
    const bool latin1Symbol = c < 0xc0 || c == 0xd7 || c == 0xf7;
    const bool symbolBlock = (c >= 0x2000 && c <= 0x2bff) || (c >= 0x3000 && c <= 0x303f)
                          || (c >= 0xfe00 && c <= 0xfe6f) || (c >= 0xff00 && c <= 0xff0f)
                          || (c >= 0xfff0 && c <= 0xffff) || (c >= 0x1f000 && c <= 0x1faff)
                          || (c >= 0xe000 && c <= 0xf8ff);
    return ! latin1Symbol && ! symbolBlock;
}

/** Decodes UTF-8 by code point; a malformed sequence gives U+FFFD and skips one byte. */
juce::juce_wchar nextCodePoint (const juce::uint8* s, size_t size, size_t& i) noexcept
{
    // Needs i below size, and moves i forward by at least one byte on each path, so a caller's
    // loop comes to an end on broken input too.
    const auto lead = s[i];
    if (lead < 0x80)
    {
        ++i;
        return lead;
    }
    size_t extra = 0;
    juce::uint32 code = 0, least = 0;
    // The lead byte gives the number of following bytes and the top bits of the code. The bytes
    // 0xc3 0xa9 give 3, then 3 * 64 + 0x29 = 0xe9. The value in least is the smallest code that
    // needs this length.
    if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1fu; least = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; least = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; least = 0x10000; }
    else
    {
        ++i;
        return 0xfffd;
    }
    // The sequence needs extra + 1 bytes; a text cut off in the middle must not be read past its
    // end.
    if (size - i <= extra)
    {
        ++i;
        return 0xfffd;
    }
    for (size_t k = 1; k <= extra; ++k)
    {
        if ((s[i + k] & 0xc0) != 0x80)
        {
            ++i;
            return 0xfffd;
        }
        code = (code << 6) | (s[i + k] & 0x3fu);
    }
    // Rejects codes written longer than needed, such as 0xc0 0x80 for zero, along with surrogates
    // and values beyond the Unicode range.
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
    {
        ++i;
        return 0xfffd;
    }
    i += extra + 1;
    return (juce::juce_wchar) code;
}
} // namespace

//==============================================================================
const RequestOpInfo& requestOpInfo (RequestOp op)
{
    // Uses the enum value as the row index, so the table must keep the order of RequestOp. A value
    // out of range gets the last row, which means that the table may not be empty.
    const auto& rows = requestOpTable();
    const auto index = (int) op;
    if (index >= 0 && index < (int) rows.size())
        return rows[(size_t) index];
    return rows.back();
}

// Returns the row of an operation word, or null if it is empty or not known. Names and labels are
// tried before aliases, so an alias cannot take over a real name.
const RequestOpInfo* findRequestOp (const juce::String& word)
{
    const auto key = operationKey (word);
    if (key.isEmpty())
        return nullptr;
    const auto& rows = requestOpTable();
    const auto& labels = labelKeys();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The unknown operation is a fallback and not something to ask for, so its name and label
        // do not match here.
        if (rows[i].op == (int) RequestOp::unknown)
            continue;
        if (key == rows[i].name || key == labels[i])
            return &rows[i];
    }
    for (const auto& alias : requestOpAliases())
        if (key == alias.word)
            return &requestOpInfo (alias.op);
    return nullptr;
}

const juce::StringArray& requestOpNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray n;
        for (const auto& row : requestOpTable())
            if (row.op != (int) RequestOp::unknown)
                n.add (row.name);
        return n;
    }();
    return names;
}

//==============================================================================
Request Request::modify (const juce::String& target, const juce::String& amount)
{
    Request r (RequestOp::modify, target);
    r.amount = amount;
    return r;
}

Request Request::applyStyle (const juce::String& styleId, float intensity)
{
    Request r (RequestOp::apply_style, styleId);
    r.intensity = intensity;
    return r;
}

juce::var Request::toJson() const
{
    auto* object = new juce::DynamicObject();
    // The var takes over the reference-counted object at once, so it is released without a delete.
    juce::var json (object);
    object->setProperty ("op", juce::String (requestOpInfo (op).name));
    const std::pair<const char*, const juce::String*> texts[] {
        { "target", &target }, { "amount", &amount }, { "name", &name },
        { "root", &root }, { "scale", &scale }, { "utterance", &utterance },
    };
    // Empty texts are left out; fromJson turns a missing key into an empty text again.
    for (const auto& [key, text] : texts)
        if (text->isNotEmpty())
            object->setProperty (key, *text);
    if (! targets.isEmpty())
    {
        juce::Array<juce::var> list;
        for (const auto& t : targets)
            list.add (t);
        object->setProperty ("targets", list);
    }
    if (! weights.empty())
    {
        juce::Array<juce::var> list;
        for (const auto w : weights)
            list.add ((double) w);
        object->setProperty ("weights", list);
    }
    // Written just for the operations that use it, so an intensity set on another operation does
    // not survive a round trip.
    if (op == RequestOp::apply_style || op == RequestOp::blend_styles)
        object->setProperty ("intensity", (double) intensity);
    if (op == RequestOp::bypass)
        object->setProperty ("on", on);
    // If the options are an object, the var shares it instead of copying it, so later changes to
    // that object show on both sides.
    if (! options.isVoid())
        object->setProperty ("options", options);
    return json;
}

juce::String Request::toJsonText() const
{
    return juce::JSON::toString (toJson(), true, 15);
}

// Builds a request from loosely shaped JSON. Something other than an object gives a default
// request, and an operation word that is not recognised leaves the default operation while the
// other fields are still read.
Request Request::fromJson (const juce::var& json)
{
    Request r;
    auto* object = json.getDynamicObject();
    if (object == nullptr || json.isArray())
        return r;

    if (const auto* v = firstPresent (*object, { "op", "operation", "intent", "action" }))
        if (const auto* row = findRequestOp (readText (*v)))
            r.op = (RequestOp) row->op;

    const auto text = [object] (std::initializer_list<const char*> keys)
    {
        const auto* v = firstPresent (*object, keys);
        return v == nullptr ? juce::String() : readText (*v);
    };
    r.target = text ({ "target", "subject", "what" });
    r.amount = text ({ "amount", "value", "delta", "by" });
    r.name = text ({ "name", "as", "preset", "style_name" });
    r.root = text ({ "root", "key" });
    r.scale = text ({ "scale", "mode" });
    r.utterance = text ({ "utterance", "text", "said" });

    // The array check applies to the first key found: a "targets" that is plain text is ignored,
    // and "styles" is then not looked at.
    if (const auto* v = firstPresent (*object, { "targets", "styles", "references" }); v != nullptr && v->isArray())
        for (const auto& element : *v->getArray())
            r.targets.add (readText (element));

    if (const auto* v = firstPresent (*object, { "weights", "mix" }); v != nullptr && v->isArray())
        for (const auto& element : *v->getArray())
        {
            // A weight too large for a float would become infinite and poison every share.
            const auto d = readNumber (element).value_or (0.0);
            const auto f = (float) d;
            // An unusable weight is stored as 0 instead of being skipped, which keeps the position
            // of the weights after it: 0.5, null, 2 becomes 0.5, 0, 2.
            r.weights.push_back (std::isfinite (f) ? f : 0.0f);
        }

    if (const auto* v = firstPresent (*object, { "intensity", "strength" }); v != nullptr && ! v->isVoid())
        if (const auto d = readNumber (*v))
            r.intensity = (float) juce::jlimit (0.0, 1.0, *d);

    if (const auto* v = firstPresent (*object, { "on", "enabled", "active" }); v != nullptr && ! v->isVoid())
        r.on = readTruth (*v);
    // Read after "on" and inverted, so it has the last word: with "on" and "off" both true, the
    // result is off.
    if (const auto* v = firstPresent (*object, { "off", "bypass" }); v != nullptr && ! v->isVoid())
        r.on = ! readTruth (*v);

    if (const auto* v = firstPresent (*object, { "options", "meta" }))
        r.options = *v;
    return r;
}

// Joins the filled-in fields into one line for people to read, in a fixed order after the
// operation's label.
juce::String Request::describe() const
{
    juce::String line (requestOpInfo (op).label);
    if (target.isNotEmpty())
        line << " " << target;
    if (! targets.isEmpty())
        line << " " << targets.joinIntoString (" + ");
    if (amount.isNotEmpty())
        line << " " << amount;
    if (name.isNotEmpty())
        line << " as \"" << name << "\"";
    if (root.isNotEmpty() || scale.isNotEmpty())
        line << " " << root << " " << scale;
    if (op == RequestOp::bypass)
        line << (on ? " on" : " off");
    // Full strength goes unmentioned, with a little room for float rounding; 0.7 adds " at 70 %".
    if ((op == RequestOp::apply_style || op == RequestOp::blend_styles) && intensity < 0.999f)
        line << " at " << juce::roundToInt (intensity * 100.0f) << " %";
    // Removes the blank left at the end when there is a root without a scale.
    return line.trim();
}

//==============================================================================
Intent Intent::fromRequest (const Request& request)
{
    Intent i;
    i.target = request.target;
    i.amount = request.amount;
    i.root = request.root;
    i.scale = request.scale;
    i.intensity = request.intensity;
    i.on = request.on;
    i.utterance = request.utterance;
    switch (request.op)
    {
        case RequestOp::modify: i.kind = IntentKind::move; break;
        case RequestOp::set: i.kind = IntentKind::set; break;
        case RequestOp::apply_style: i.kind = IntentKind::style; break;
        case RequestOp::reset: i.kind = IntentKind::reset; break;
        case RequestOp::bypass: i.kind = IntentKind::bypass; break;
        case RequestOp::key: i.kind = IntentKind::key; break;
        case RequestOp::undo: i.kind = IntentKind::undo; break;
        case RequestOp::redo: i.kind = IntentKind::redo; break;
        // Operations without a kind of their own, blend_styles among them, arrive as other.
        default: i.kind = IntentKind::other; break;
    }
    return i;
}

//==============================================================================
bool parseSwitchWord (const juce::String& text, bool& value)
{
    static const char* const onWords[] { "on", "true", "1", "yes", "enable", "enabled", "in", "engage", "engaged", "max" };
    static const char* const offWords[] { "off", "false", "0", "no", "disable", "disabled", "out", "bypass", "bypassed", "none", "min" };
    // The whole text has to be one of the words, so "on please" is not recognised. When the result
    // is false, value is left untouched, and the caller's default survives.
    const auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return false;
    for (const auto* w : onWords)
        if (t == w)
        {
            value = true;
            return true;
        }
    for (const auto* w : offWords)
        if (t == w)
        {
            value = false;
            return true;
        }
    return false;
}

bool isLetterOrDigitOfAnyScript (juce::juce_wchar c) noexcept
{
    return isLetterOrDigit (c);
}

juce::String cleanRequestName (const juce::String& text)
{
    // The pointer refers to the string's own storage and holds as long as text is not changed. The
    // size leaves out the closing zero byte.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto size = text.getNumBytesAsUTF8();
    juce::String out;
    out.preallocateBytes (size + 1);
    for (size_t i = 0; i < size;)
    {
        const auto c = nextCodePoint (bytes, size, i);
        if (isLetterOrDigit (c) || c == ' ' || c == '#' || c == '\'' || c == '(' || c == ')' || c == '-' || c == '_')
            out += juce::String::charToString (c);
        else if (c == '.' || c == '/' || c == ':' || c == '\\')
            continue;
        else
            out += " ";
    }
    // One pass only halves a run of blanks, so it is repeated until no pair is left.
    while (out.contains ("  "))
        out = out.replace ("  ", " ");
    out = out.trim();
    if (out.length() > 40)
        out = out.substring (0, 40).trim();
    return out;
}

} // namespace zarvik::ai
