/*
 * Builds the parameter table and the module table once each, on first use, and answers lookups
 * from them. The parameter build joins literal rows with generated curve bands and voices into 435
 * base rows, then appends copies for the numbered instances, the second compressor and one closing
 * row. The copying stages read rows laid down earlier, so they must come after them. Generated
 * texts live in stores beside the rows, which hold plain pointers into them, and the id index is
 * filled once the rows are complete. The host layout walks the finished table in order.
 */
#include "params/ParamSpec.h"

#include "params/ParamRows.h"
#include "params/Rounding.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zarvik
{
namespace
{
constexpr int numberedInstanceFirst = 2;
constexpr int numberedInstanceLast = 4;
// The sum of the five base parts: 193 head rows, 8 * 12 = 96 curve rows, 81 middle rows, 4 * 5 =
// 20 voice rows and 45 tail rows. It also bounds the copy loop for the numbered instances, so it
// has to change together with those parts.
constexpr size_t baseRowCount = 435;
constexpr size_t totalRowCount = 1391;

/** Texts of generated rows; a deque never moves its elements, so rows may point into it. */
using TextStore = std::deque<std::string>;

// Takes over the text and returns a pointer that lasts as long as the store. The text must be in
// its final place before c_str() is taken, because a short string usually keeps its characters
// inside the string object itself and moving it would leave the pointer behind.
const char* keep (TextStore& store, std::string text)
{
    store.push_back (std::move (text));
    return store.back().c_str();
}

bool startsWith (std::string_view text, std::string_view prefix) noexcept
{
    return text.substr (0, prefix.size()) == prefix;
}

std::string_view viewOf (const juce::String& text) noexcept
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

using IdIndex = std::unordered_map<std::string_view, int>;

//==============================================================================
/** The parameter table with the stores its generated texts live in and its id index.
    The stores are declared first so that they are released after the rows that point into them. */
struct BuiltParamTable
{
    TextStore bandTexts;
    TextStore instanceTexts;
    TextStore comp2Texts;
    ParamSpecTable rows;
    // Keys are views of the row ids, so they depend on the texts behind the rows staying where
    // they are.
    IdIndex indexById;
    std::vector<int> inIdOrder;

    // Positions given out here become host parameter indexes, so inserting or reordering a stage
    // moves the rows behind it.
    BuiltParamTable()
    {
        // Reserving everything up front means no row moves during the build either.
        rows.reserve (totalRowCount);

        rows.insert (rows.end(), std::begin (paramrows::headRows), std::end (paramrows::headRows));
        appendCurveBands();
        rows.insert (rows.end(), std::begin (paramrows::middleRows), std::end (paramrows::middleRows));
        appendVoices();
        rows.insert (rows.end(), std::begin (paramrows::tailRows), std::end (paramrows::tailRows));
        jassert (rows.size() == baseRowCount);

        appendNumberedInstances();
        appendSecondCompressor();
        rows.insert (rows.end(), std::begin (paramrows::lastRows), std::end (paramrows::lastRows));
        jassert (rows.size() == totalRowCount);

        indexById.reserve (rows.size());
        // For a repeated id emplace keeps the first row, which leaves the index smaller than the
        // table; the check below catches that in debug builds.
        for (size_t i = 0; i < rows.size(); ++i)
            indexById.emplace (rows[i].id, (int) i);
        jassert (indexById.size() == rows.size());

        inIdOrder.resize (rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            inIdOrder[i] = (int) i;
        // strcmp goes by unsigned bytes, not by locale: comp2_on sorts before comp_on because '2'
        // (50) is lower than '_' (95).
        std::sort (inIdOrder.begin(), inIdOrder.end(), [this] (int a, int b) { return std::strcmp (rows[(size_t) a].id, rows[(size_t) b].id) < 0; });
    }

    void appendCurveBands()
    {
        // Bands count from 1 because the number goes into ids and names, while the defaults start
        // at 0: band 3 makes ids beginning with curve_b3_ and reads defaults[2].
        for (int band = 1; band <= paramrows::curveBandCount; ++band)
        {
            for (auto& field : paramrows::curveBandFields)
            {
                ParamSpec row;
                row.id = keep (bandTexts, "curve_b" + std::to_string (band) + "_" + field.suffix);
                row.module = "curve";
                row.name = keep (bandTexts, "Curve Band " + std::to_string (band) + " " + field.name);
                row.type = field.type;
                row.minValue = field.minValue;
                row.maxValue = field.maxValue;
                row.defaultValue = field.defaults[band - 1];
                row.step = field.step;
                row.skew = field.skew;
                row.unit = field.unit;
                row.choices = field.choices;
                row.numChoices = field.numChoices;
                rows.push_back (row);
            }
        }
    }

    void appendVoices()
    {
        for (int voice = 0; voice < paramrows::voiceCount; ++voice)
        {
            for (int f = 0; f < paramrows::voiceFieldCount; ++f)
            {
                auto& field = paramrows::voiceFields[f];
                // Ids and names lie voice by voice, five to a voice: field 3 of voice 2 sits at 2
                // * 5 + 3 = 13. Skew and choices keep their ParamSpec defaults.
                const auto n = voice * paramrows::voiceFieldCount + f;
                ParamSpec row;
                row.id = paramrows::voiceRowIds[n];
                row.module = "voices";
                row.name = paramrows::voiceRowNames[n];
                row.type = field.type;
                row.minValue = field.minValue;
                row.maxValue = field.maxValue;
                row.defaultValue = field.defaults[voice];
                row.step = field.step;
                row.unit = field.unit;
                rows.push_back (row);
            }
        }
    }

    // Instances 2 to 4 of every hardware kind start switched off; so does the first curve band,
    // which is the only band of a fresh curve that is on.
    void appendNumberedInstances()
    {
        // The number is the outer loop, so the copies stand as all kinds for 2, then for 3, then
        // for 4; within a kind they keep the order of the base rows.
        for (int n = numberedInstanceFirst; n <= numberedInstanceLast; ++n)
        {
            const auto number = std::to_string (n);

            for (auto* kindText : hardwareKinds())
            {
                const std::string_view kind (kindText);
                const auto prefix = std::string (kind) + "_";
                const auto onId = prefix + "on";
                const auto* module = keep (instanceTexts, std::string (kind) + "x" + number);

                // Stopping at the base rows keeps the growing tail out of the search, so a copy is
                // never copied again.
                for (size_t i = 0; i < baseRowCount; ++i)
                {
                    const auto source = rows[i];
                    const std::string_view sourceId (source.id);
                    // Both tests have to pass: the module text equals the kind, and the id begins
                    // with the kind and an underscore. A row of the module under another id
                    // beginning gets no numbered copy.
                    if (kind != source.module || ! startsWith (sourceId, prefix))
                        continue;

                    auto copy = source;
                    // Only the kind is cut off, so the underscore stays: curve_b1_on becomes
                    // curvex2 + _b1_on = curvex2_b1_on.
                    copy.id = keep (instanceTexts, std::string (module) + std::string (sourceId.substr (kind.size())));
                    copy.module = module;
                    copy.name = keep (instanceTexts, std::string (source.name) + " (" + number + ")");
                    if (sourceId == onId || sourceId == "curve_b1_on")
                        copy.defaultValue = 0.0f;
                    rows.push_back (copy);
                }
            }
        }
    }

    // The second compressor is a copy of the first that starts on, with its own algorithm.
    void appendSecondCompressor()
    {
        // Fixes the end before the first append, as the loop adds to the vector it walks. The scan
        // also passes the numbered copies, but their ids begin with a kind, an x and a number, so
        // neither prefix matches them.
        const auto snapshotSize = rows.size();
        for (size_t i = 0; i < snapshotSize; ++i)
        {
            const auto source = rows[i];
            const std::string_view sourceId (source.id);
            if (! startsWith (sourceId, "comp_") && ! startsWith (sourceId, "fx_comp_"))
                continue;

            auto id = std::string (sourceId);
            // The prefix test above guarantees a match, at the start or after fx_: comp_on becomes
            // comp2_on and fx_comp_algorithm becomes fx_comp2_algorithm.
            id.replace (id.find ("comp_"), 5, "comp2_");

            auto copy = source;
            copy.id = keep (comp2Texts, id);
            copy.module = "comp2";
            copy.name = keep (comp2Texts, std::string ("LA-2A ") + source.name);
            if (id == "fx_comp2_algorithm")
                copy.defaultValue = 2.0f;
            else if (id == "comp2_on")
                copy.defaultValue = 1.0f;
            rows.push_back (copy);
        }
    }
};

// A local static is initialised once even if several threads arrive together; the others wait.
// Afterwards the table is const, so its rows can be handed out by reference without a lock.
const BuiltParamTable& builtParamTable()
{
    // A throwing build leaves the static uninitialised, so the next caller builds again.
    static const BuiltParamTable table;
    return table;
}

//==============================================================================
struct BuiltModuleTable
{
    TextStore texts;
    std::vector<ModuleInfo> rows;
    IdIndex indexById;

    BuiltModuleTable()
    {
        // 17 kinds times 3 numbers are 51 rows, which with the 27 base rows makes 78.
        rows.reserve ((size_t) paramrows::baseModuleCount + hardwareKinds().size() * (numberedInstanceLast - numberedInstanceFirst + 1));
        rows.insert (rows.end(), std::begin (paramrows::baseModuleRows), std::end (paramrows::baseModuleRows));

        for (int n = numberedInstanceFirst; n <= numberedInstanceLast; ++n)
        {
            const auto number = std::to_string (n);
            for (auto* kind : hardwareKinds())
            {
                for (int i = 0; i < paramrows::baseModuleCount; ++i)
                {
                    const auto& base = paramrows::baseModuleRows[i];
                    if (std::string_view (base.id) != kind)
                        continue;

                    const auto id = std::string (kind) + "x" + number;
                    const auto suffix = " (" + number + ")";
                    ModuleInfo row;
                    row.id = keep (texts, id);
                    row.longName = keep (texts, base.longName + suffix);
                    row.label = keep (texts, base.label + suffix);
                    // Spelled from the new id whatever the base row holds here, in the same form
                    // the parameter copies get: clipx3 gives clipx3_on.
                    row.enableParam = keep (texts, id + "_on");
                    rows.push_back (row);
                }
            }
        }

        indexById.reserve (rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            indexById.emplace (rows[i].id, (int) i);
    }
};

const BuiltModuleTable& builtModuleTable()
{
    static const BuiltModuleTable table;
    return table;
}

int findIn (const IdIndex& index, const juce::String& id)
{
    const auto found = index.find (viewOf (id));
    return found != index.end() ? found->second : -1;
}

} // namespace

//==============================================================================
const ParamSpecTable& paramSpecs()
{
    return builtParamTable().rows;
}

const ParamSpec* findParamSpec (const juce::String& id)
{
    const auto& table = builtParamTable();
    const auto index = findIn (table.indexById, id);
    return index >= 0 ? &table.rows[(size_t) index] : nullptr;
}

int paramSpecIndex (const juce::String& id)
{
    return findIn (builtParamTable().indexById, id);
}

const std::vector<int>& paramSpecsInIdOrder()
{
    return builtParamTable().inIdOrder;
}

const std::vector<ModuleInfo>& moduleInfos()
{
    return builtModuleTable().rows;
}

juce::StringArray moduleIds()
{
    juce::StringArray ids;
    for (const auto& info : moduleInfos())
        ids.add (info.id);
    return ids;
}

const ModuleInfo* findModuleInfo (const juce::String& id)
{
    const auto& table = builtModuleTable();
    const auto index = findIn (table.indexById, id);
    return index >= 0 ? &table.rows[(size_t) index] : nullptr;
}

const std::array<const char*, 17>& hardwareKinds()
{
    // The order of this list sets the order of the numbered copies in both tables, so moving a
    // name also moves host parameter indexes.
    static const std::array<const char*, 17> kinds { "pre1073", "eqp1a", "distress", "cl1b", "ce1", "echo201", "verb224", "curve", "tdeess",
                                                      "tair", "tape", "spool", "lumen", "tlim", "clip", "voices", "e4000" };
    return kinds;
}

//==============================================================================
std::unique_ptr<juce::RangedAudioParameter> createHostParameter (const ParamSpec& spec)
{
    const juce::ParameterID parameterId { spec.id, 1 };
    const auto name = juce::String::fromUTF8 (spec.name);

    switch (spec.type)
    {
        case paramBool:
            return std::make_unique<juce::AudioParameterBool> (parameterId, name, spec.defaultValue >= 0.5f);

        case paramFloat:
            // The closing false turns symmetric skew off, so the skew bends the range from its low
            // end rather than outwards from the middle.
            return std::make_unique<juce::AudioParameterFloat> (parameterId, name,
                                                                juce::NormalisableRange<float> (spec.minValue, spec.maxValue, spec.step, spec.skew, false),
                                                                spec.defaultValue,
                                                                juce::AudioParameterFloatAttributes().withLabel (juce::String::fromUTF8 (spec.unit)));

        case paramChoice:
        {
            juce::StringArray names;
            for (int i = 0; i < spec.numChoices; ++i)
                names.add (juce::String::fromUTF8 (spec.choices[i]));
            // The default is an index into the names held as a float, rounded half to even before
            // the cast: 2.5 selects entry 2.
            return std::make_unique<juce::AudioParameterChoice> (parameterId, name, names, (int) roundHalfEven (spec.defaultValue));
        }

        default:
            return nullptr;
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // A row of unknown type adds no parameter and later ones would move up, so host index and
    // table position agree only while every row has one of the three types.
    for (auto& spec : paramSpecs())
        if (auto parameter = createHostParameter (spec))
            layout.add (std::move (parameter));

    return layout;
}

} // namespace zarvik
