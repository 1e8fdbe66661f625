/*
 * Turns loose wording about an artist, a kind of voice or a genre into table rows and preset ids.
 * extractArtistName pulls a bare name out of a sentence and findArtistEntry looks it up in the
 * alias table, whose rows carry a style id for the style table. When no style id is known,
 * artistStylePrompt words the question for a language model and parseArtistStyleReply reads its
 * answer. matchStyleWordClass and the genre list serve requests that describe a sound instead. The
 * tables are built on first use and then read only, so references and pointers into them stay
 * valid. Phrases carry their own blanks as word boundaries, and the order of entries often decides
 * the result.
 */
#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include "ai/RackChainHost.h"

#include <cstring>
#include <iterator>

namespace zarvik::ui
{

namespace artistwords
{
/** The part of `text` before `cut` when `cut` occurs at position 1 or later, keeping the blank
    that begins it; true when it cut. */
bool cutBeforeWord (juce::String& text, const char* cut)
{
    // A match at position 0 is refused because cutting there would leave no name at all. The blank
    // kept at the end lets a later phrase match the new last word: " zelvo vocals please " loses "
    // please " and becomes " zelvo vocals ", which " vocals " can then cut to " zelvo ".
    const int at = text.indexOf (cut);
    if (at < 1)
        return false;
    text = text.substring (0, at + 1);
    return true;
}

// Tried in array order, and the first phrase found anywhere in the text wins, even when a later
// entry stands earlier in the sentence. The name is whatever follows the phrase.
const char* const leadPhrases[] { " a preset that sounds like ", " a preset like ", " a vocal preset like ", " a preset for ", " me sound like ",
                                  " sound like ", " sounds like ", " preset like ", " vocals like ", " vocal like ", " a vocal like ",
                                  " a sound like ", " something like ", " just like ", " me like " };

// Longer forms must stand before the shorter ones they contain. With " load " ahead of " load the
// ", the sentence " load the zelvo preset " would give "the zelvo" instead of "zelvo", and " load
// a " would leave a name that stopStarts rejects.
const char* const requestPhrases[] { " make me a ", " make me an ", " give me a ", " give me an ", " build me a ", " build me an ", " build a ",
                                     " make a ", " create a ", " get me a ", " load a ", " load the ", " load ", " do a ", " i want a ",
                                     " can i get a ", " put on a ", " switch to a ", " try a " };

// Just the first entry that cuts is applied, so the two-word endings come before plain " preset ":
// " zelvo type preset " loses both words in one cut.
const char* const requestCuts[] { " type preset ", " style preset ", " vocal preset ", " preset ", " vocals ", " vibe ", " style ", " sound " };

// Unlike requestCuts, every entry gets a try, each working on what the earlier ones left. A match
// drops the filler and everything after it, so " zelvo on my vocals tonight " ends as " zelvo ".
const char* const fillers[] { " please ", " for me ", " real quick ", " rn ", " right now ", " on this ", " on my vocals ", " on my vocal ", " on me ",
                              " type beat ", " type ", " style ", " vibe ", " vocals ", " vocal ", " preset ", " sound ", " voice ", " with ",
                              " but ", " in ", " on ", " except ", " from " };

// Removed from the front in this order without stopping at the first hit, so "the artist rapper
// zelvo" becomes "zelvo". The closing blank keeps a name that merely begins with the same letters
// whole.
const char* const frontWords[] { "the artist ", "artist ", "rapper ", "singer ", "how ", "what " };

// A name that begins with one of these words is a description or a pronoun. The closing blank
// makes "a robot" fail while a name such as "anvil" passes.
const char* const stopStarts[] { "a ", "an ", "im ", "i ", "it ", "its ", "my ", "me ", "you ", "your ", "this ", "that ", "him ", "her ", "them " };

// Compared with the whole name, so "radio" is refused but "radio zelvo" is kept. Entries have to
// be spelled as wordKey leaves them, in the same case, or they will not match.
const char* const stopNames[] { "radio",      "the radio",     "telephone", "phone",      "robot",      "chipmunk",      "monster",
                                "demon",      "alien",         "church",    "cathedral",  "stadium",    "arena",         "concert",
                                "club",       "cave",          "space",     "underwater", "walkie",     "megaphone",     "old record",
                                "vinyl",      "tape",          "lofi",      "lo fi",      "auto tune",  "autotune",      "reverb",
                                "delay",      "echo",          "adlib",     "adlibs",     "double",     "doubles",       "harmony",
                                "harmonies",  "something",     "anything",  "everyone",   "everybody",  "nothing",       "before",
                                "the original", "the song",    "the beat",  "the reference", "the demo", "a pro",        "pro",
                                "professional", "a professional", "studio", "the studio", "more",       "less",          "better",
                                "worse",      "clean",         "cleaner",   "dark",       "darker",     "bright",        "brighter" };

/** Longest name the extractor believes is a name. */
constexpr int longestArtistName = 40;

// Builds a style row from values given by position: the first value belongs to the first key, and
// so on. A row may list at most as many values as there are keys, seven here; a shorter row leaves
// the remaining parameters unset.
ArtistStyle styleRow (const char* id, juce::StringArray candidates, std::initializer_list<const char*> values)
{
    // Unit and parameter are joined by a bar, and applyArtistStyle splits them at that bar when it
    // sends the setting. The order here must agree with the column order of the values in
    // artistStyleTable.
    static const char* const keys[] { "pitch|pitch_retune_ms", "pitch|pitch_humanize", "pitch|pitch_amount", "air|air_amount",
                                      "verb|verb_mix",         "verb|verb_decay_s",    "delay|delay_mix" };
    ArtistStyle row { id, std::move (candidates), {} };
    int column = 0;
    for (const auto* value : values)
    {
        // A dash: the style leaves that parameter as the base preset has it.
        if (juce::String (value) != "-")
            row.settings.emplace_back (keys[column], value);
        // Counted for a dash as well, otherwise the values after a skipped one would slide onto
        // the wrong parameter.
        ++column;
    }
    // The id, the candidate presets and the collected key and value pairs leave as one row; a row
    // made up of dashes alone would simply have no settings.
    return row;
}
} // namespace artistwords

//==============================================================================
const std::vector<ArtistAlias>& artistAliasTable()
{
    // Built by the first call and kept for the life of the program, which is what lets
    // findArtistEntry hand out pointers to its rows.
    static const std::vector<ArtistAlias> table = []
    {
        std::vector<ArtistAlias> rows;
        rows.reserve (std::size (artistaliasrows::rows));
        // The display name goes through fromUTF8 because a juce::String made straight from a char
        // pointer expects plain ASCII, and accented letters would come out wrong.
        for (const auto& row : artistaliasrows::rows)
            rows.push_back ({ row.alias, juce::String::fromUTF8 (row.displayName), row.styleId });
        return rows;
    }();
    return table;
}

// Finds the artist a sentence names, or returns an empty string. The text is cut at the first
// joining word, then a lead phrase or else a request phrase marks where the name begins, fillers
// mark where it ends, and the stop lists reject what is no name. From " make me sound like zelvo
// on this ", the phrase " me sound like " leaves " zelvo on this ", the filler " on this " leaves
// " zelvo ", and trimming gives "zelvo".
juce::String extractArtistName (const juce::String& text)
{
    using namespace artistwords;
    auto s = wordKey (text);

    // Keeps the first instruction of a compound sentence, so " load zelvo and add reverb " is read
    // as " load zelvo ". One joiner is applied, the first in this list that occurs; one at the
    // very start is ignored since nothing would remain before it.
    for (const char* joiner : { " and then ", " and ", " then " })
    {
        const int at = s.indexOf (joiner);
        if (at >= 1)
        {
            // The blank is put back because the phrases below expect one after the last word.
            s = s.substring (0, at) + " ";
            break;
        }
    }

    juce::String name;
    bool found = false;
    for (const auto* phrase : leadPhrases)
    {
        const int at = s.indexOf (phrase);
        if (at >= 0)
        {
            // Subtracting one keeps the phrase's closing blank as the first character of the name,
            // so that the blank-led cut phrases still see whole words.
            name = s.substring (at + (int) std::strlen (phrase) - 1);
            found = true;
            break;
        }
    }
    // Request phrases are weaker evidence, since "make me a" can introduce something other than an
    // artist, so they are consulted after the lead phrases have failed.
    if (! found)
    {
        for (const auto* phrase : requestPhrases)
        {
            const int at = s.indexOf (phrase);
            if (at < 0)
                continue;
            name = s.substring (at + (int) std::strlen (phrase) - 1);
            for (const auto* cut : requestCuts)
                if (cutBeforeWord (name, cut))
                    break;
            // Set even when none of the cuts applied: " load zelvo " is enough to yield a name
            // without the word preset.
            found = true;
            break;
        }
    }
    // Without a phrase to introduce it, a name is not guessed from the remaining words.
    if (! found)
        return {};

    // Runs for names from either route. The result still has blanks at both ends here, which is
    // why the trim comes afterwards.
    for (const auto* filler : fillers)
        cutBeforeWord (name, filler);

    name = name.trim();
    for (const auto* front : frontWords)
        if (name.startsWith (front))
            name = name.substring ((int) std::strlen (front));

    // Forty characters still pass and forty-one do not; a longer remainder is more likely the rest
    // of a sentence than a name.
    if (name.isEmpty() || name.length() > longestArtistName)
        return {};
    // The added blank lets a name that is just "it" match the entry "it ", so one list covers both
    // the bare word and the word followed by more.
    const auto padded = name + " ";
    for (const auto* start : stopStarts)
        if (padded.startsWith (start))
            return {};
    for (const auto* stop : stopNames)
        if (name == stop)
            return {};
    if (name == conversationNames().personEffect)
        return {};
    return name;
}

// Looks a name up in the alias table, returning a pointer into that static table or null when the
// name is unknown. The comparison is exact after wordKey and trimming, so aliases must be stored
// in that same form to be found.
const ArtistAlias* findArtistEntry (const juce::String& name)
{
    auto key = wordKey (name).trim();
    const auto find = [] (const juce::String& alias) -> const ArtistAlias*
    {
        // With a repeated alias, the row that comes first in the table wins.
        for (const auto& row : artistAliasTable())
            if (row.alias == alias)
                return &row;
        return nullptr;
    };
    // The full key goes first, so an alias that itself begins with one of the leads below finds
    // its own row.
    if (const auto* row = find (key))
        return row;
    // One lead is dropped and the result of that second lookup is final: "the zelvo" is retried as
    // "zelvo", while "the young zelvo" is retried as "young zelvo" and no further.
    for (const char* lead : { "the ", "lil ", "young " })
        if (key.startsWith (lead))
            return find (key.substring ((int) std::strlen (lead)));
    return nullptr;
}

//==============================================================================
const char* const defaultArtistBasePreset = "artist.zelvo.modern_aggressive";

// Ties each style id to base presets, in order of preference, and to the settings laid over them.
// In the "soul" row the retune is 45, humanize 50, amount 70, and the closing dash leaves the
// delay mix to the base preset. The "pop" row has to stay, because applyArtistStyle falls back to
// it for an unknown id.
const std::vector<ArtistStyle>& artistStyleTable()
{
    using artistwords::styleRow;
    // Columns: retune ms, humanize, amount, air, reverb mix, reverb decay, delay mix.
    static const std::vector<ArtistStyle> table {
        styleRow ("pop", { "artist.kade_marlo.polished_wide", "artist.sorel_ashby.bright_thin", "store.solvane-halo-drive" },
                  { "20", "25", "-", "45", "18", "1.8", "10" }),
        styleRow ("pop_soft", { "artist.oru.clean_intimate", "artist.hazel_quorn.hazy_wide" }, { "35", "40", "-", "35", "22", "2.4", "8" }),
        styleRow ("soul", { "artist.zoe_amberline.warm_melodic", "store.bellamine-soft-focus" }, { "45", "50", "70", "40", "25", "3.0", "-" }),
        styleRow ("rnb", { "artist.lumi_varga.smooth_melodic", "store.kade-ostrin-paper-moons" }, { "15", "20", "-", "35", "20", "2.2", "14" }),
        styleRow ("melodic_trap", { "store.zelvo-melodic-nights", "store.the-quillo-preset" }, { "5", "0", "-", "40", "16", "-", "18" }),
        styleRow ("dark_trap", { "artist.brixen_vale.dark_saturated", "store.vorrakin-ashes" }, { "3", "0", "-", "25", "12", "-", "16" }),
        styleRow ("rage", { "store.zelvo-rage-mode", "artist.grimlo.distorted_wide" }, { "0", "0", "-", "50", "14", "-", "12" }),
        styleRow ("ambient_trap", { "artist.nyra_solenne.wide_ambient", "store.yuzo-breck-low-orbit" }, { "2", "0", "-", "-", "30", "3.5", "22" }),
        styleRow ("bright_rap", { "artist.tavi_renko.bright_energetic", "store.drezzy-ice-cold-summer" }, { "2", "0", "-", "55", "12", "-", "14" }),
        styleRow ("rap", { "store.treshko-block-party", "store.pimento-hot-sauce-flow" }, { "40", "50", "40", "35", "8", "1.0", "6" }),
        styleRow ("drill", { "store.ozzo-grae-sirens", "store.treshko-curbside" }, { "10", "10", "-", "30", "8", "-", "10" }),
        styleRow ("rock", { "store.craylex-redline", "store.raskovel-rust-belt" }, { "50", "60", "40", "30", "16", "1.6", "10" }),
        styleRow ("country", { "store.jessa-quill-honeycomb", "store.dimoraux-slow-ember" }, { "40", "55", "60", "35", "18", "1.8", "8" }),
        styleRow ("latin", { "store.moxie-caul-bloom", "store.kitto-tin-roof" }, { "6", "10", "-", "45", "16", "-", "16" }),
        styleRow ("hyperpop", { "store.hyperpop", "store.quennie-bubblegum-riot" }, { "0", "0", "-", "60", "14", "-", "12" }),
    };
    return table;
}

// Words the instructions for the model. The list of permitted words is taken from the style table,
// so a new row appears there by itself, but its explanation further on is fixed text and has to be
// added by hand.
juce::String artistStylePrompt()
{
    juce::StringArray ids;
    for (const auto& row : artistStyleTable())
        ids.add (row.styleId);
    // The closing advice to reply pop agrees with the fallback buildArtistPreset uses for an
    // answer it cannot read.
    return "You classify a recording artist's lead vocal style for a vocal-chain preset. Reply with exactly one word from: "
           + ids.joinIntoString (", ")
           + ". pop = polished mainstream pop; pop_soft = breathy, intimate, indie; soul = big belted gospel/soul/ballad voices; "
             "rnb = smooth R&B; melodic_trap = melodic autotuned rap; dark_trap = dark, saturated trap; rage = distorted "
             "rage/underground; ambient_trap = wide, spacey trap; bright_rap = bright, energetic, high-pitched rap; rap = clean, "
             "mostly un-tuned rap; drill = drill/grime; rock = rock/alt/punk/metal; country = country/folk/americana; latin = "
             "reggaeton, latin trap, afrobeats; hyperpop = hyperpop/glitch. If unsure, reply pop.";
}

// Picks the style id mentioned earliest in the model's answer, so extra words do no harm: in " rap
// not rock " rap stands at 0 and rock at 8, and rap wins. Returns an empty string when no id
// occurs, and the caller then chooses the default.
juce::String parseArtistStyleReply (const juce::String& reply)
{
    const auto key = wordKey (reply);
    juce::String result;
    int best = -1;
    for (const auto& row : artistStyleTable())
    {
        // Looks for the id with its underscore and with a blank instead, so the model may write
        // pop_soft or pop soft. The outer blanks stop "rap" from matching inside a longer word.
        for (const auto& needle : { " " + row.styleId + " ", " " + row.styleId.replace ("_", " ") + " " })
        {
            const int at = key.indexOf (needle);
            if (at < 0)
                continue;
            // On a tie the longer id wins. In " pop soft " both pop and pop_soft match at 0, and
            // the length check makes pop_soft the result whichever row comes first.
            if (best < 0 || at < best)
            {
                result = row.styleId;
                best = at;
            }
            else if (at == best && row.styleId.length() > result.length())
            {
                result = row.styleId;
            }
        }
    }
    return result;
}

//==============================================================================
const std::vector<StyleWordClass>& styleWordClasses()
{
    // The order of classes is a ranking, because matchStyleWordClass takes the first class with a
    // matching trigger. That is why "professional rapper" stands before "rapper" and why the broad
    // "clean" comes last. A trigger with a leading blank alone matches the start of a word, so "
    // soul" covers soulful too; those closed by a blank, such as " rap " and " sing ", avoid rapid
    // and single.
    static const std::vector<StyleWordClass> classes = []
    {
        // Static because the trigger list stores the pointer from toRawUTF8(), not a copy; a local
        // string would be destroyed and leave that pointer dangling.
        static const juce::String autotuneArtist = " " + juce::String (conversationNames().autotuneArtist);
        return std::vector<StyleWordClass> {
            { "professional rapper",
              { " professional rapper", " pro rapper", " real rapper", " industry", " radio ready", " polished rap", " clean rap", " commercial",
                " mainstream rapper", " signed rapper" },
              { "store.the-mainstream-preset", "artist.zelvo.modern_aggressive", "store.treshko-block-party", "artist.kade_marlo.polished_wide",
                "store.pimento-hot-sauce-flow" } },
            { "R&B",
              { " r&b", " r and b", " rnb", " r n b", " soul", " soulful", " slow jam", " love song", " silky", " sensual" },
              { "artist.lumi_varga.smooth_melodic", "store.lumi-varga-satin-hour", "store.kade-ostrin-paper-moons",
                "artist.zoe_amberline.warm_melodic", "store.marzel-v2" } },
            { "singer",
              { " singer", " singing", " sing ", " vocalist", " melodic", " melody", " crooner", " pop singer", " ballad" },
              { "artist.zoe_amberline.warm_melodic", "store.bellamine-soft-focus", "store.jessa-quill-honeycomb", "artist.sorel_ashby.bright_thin",
                "store.lirael-penn-long-way-down-from-the-rooftop-vocal-preset-v2", "store.zoe-amberline-honey-static" } },
            { "beautiful",
              { " beautiful", " pretty", " angelic", " gorgeous", " sweet", " soft", " gentle", " dreamy", " heavenly", " smooth" },
              { "artist.oru.clean_intimate", "store.halcyra-moonlit", "artist.nyra_solenne.wide_ambient", "store.ostra-lune-tidewater",
                "store.bellamine-soft-focus", "store.oru2" } },
            { "hard",
              { " hard", " aggressive", " rage", " raging", " hype", " angry", " loud", " gritty", " grimy", " mean", " turnt", " crazy", " punk",
                " mosh" },
              { "store.zelvo-rage-mode", "artist.grimlo.distorted_wide", "store.craylex-redline", "store.grimlo-wreckage",
                "store.raskovel-rust-belt", "store.craylex-v2" } },
            { "sad",
              { " sad", " emo", " emotional", " heartbroken", " depressed", " crying", " hurt", " pain" },
              { "store.quillo-static-prayer", "artist.hazel_quorn.hazy_wide", "store.dovi-strand-copper-rain", "store.glassmire-undertow" } },
            { "dark",
              { " dark", " moody", " evil", " sinister", " late night", " gloomy", " murky", " haunting" },
              { "artist.brixen_vale.dark_saturated", "store.vorrakin-ashes", "store.calder-voss-night-shift", "store.brixen-vale-smoke-signal" } },
            { "spacey",
              { " spacey", " space", " wavy", " psychedelic", " trippy", " floaty", " ambient", " cloud", " atmospheric", " big and wide" },
              { "artist.nyra_solenne.wide_ambient", "store.yuzo-breck-low-orbit", "store.nimbolo-cloud-nine-tape", "store.pellux-glass-hours" } },
            { "underground",
              { " underground", " plugg", " pluggnb", " soundcloud", " internet", " jerk", " new wave", " opium" },
              { "store.the-quillo-preset", "store.quillo-v2", "store.vantablu-neon-chapel", "store.vantablu-blue-hour", "store.pellux-v2",
                "store.fenlo-lowkey", "store.hazel-quorn-fog-lights" } },
            { "pop",
              { " pop", " catchy", " radio hit", " top 40", " mainstream", " poppy" },
              { "artist.kade_marlo.polished_wide", "store.solvane-halo-drive", "store.kade-marlo-gold-teeth", "store.rook-avenell-velvet-alarm" } },
            { "bouncy",
              { " bouncy", " fun", " playful", " happy", " energetic", " upbeat", " party" },
              { "artist.tavi_renko.bright_energetic", "store.drezzy-ice-cold-summer", "store.moxie-caul-bloom", "store.kitto-tin-roof" } },
            { "autotuned",
              { " autotune", " auto tune", " auto-tune", autotuneArtist.toRawUTF8(), " robotic", " tuned up" },
              { "artist.zelvo.modern_aggressive", "store.zelvo-melodic-nights", "store.hyperpop", "store.tavi-renko-v2" } },
            { "rapper",
              { " rapper", " rapping", " rap ", " rap vocal", " trap", " drill", " spit", " spitter", " hip hop", " hip-hop", " bars", " mc " },
              { "artist.zelvo.modern_aggressive", "store.treshko-block-party", "store.treshko-curbside", "store.pimento-hot-sauce-flow",
                "store.ozzo-grae-sirens", "store.drezzy-v2" } },
            { "clean",
              { " clean", " natural", " clear", " crisp", " pristine", " studio quality", " professional" },
              { "artist.oru.clean_intimate", "store.ilvy-dorran-v2", "store.tamsin-orr-v3", "store.fenlo-lowkey" } },
        };
    }();
    return classes;
}

// Holds the wording that decides whether a clause asks for a whole new sound. Phrases about the
// present sound, such as " make it ", and names of single effects are there to rule a clause out,
// so that an adjustment does not replace the preset.
const StyleRequestWords& styleRequestWords()
{
    static const StyleRequestWords words {
        { " make me ", " me sound", " i sound", " want to sound", " wanna sound", " tryna sound", " trying to sound", " sound like a ",
          " sound like an ", " i want to be ", " preset", " vibe", " style", " vocal chain", " type of vocal", " kind of vocal", " give me a " },
        { " make it ", " it sound", " that sound", " this sound" },
        { " reverb", " delay", " echo", " chorus", " eq ", " compressor", " 4000", " ssl", " clip", " limiter", " doubler", " tune " },
    };
    return words;
}

// Maps a clause to the candidate presets of one style class. Class order decides, not word order:
// "make me sound like a sad singer" gives "singer", since that class stands before "sad". Without
// a match the list is empty and className is left untouched, so callers must test the list first.
juce::StringArray matchStyleWordClass (const juce::String& clause, juce::String& className)
{
    const auto s = normalizeWords (clause);
    const auto& words = styleRequestWords();
    if (! host::containsAnyPhrase (s, words.requests))
        return {};
    // A single excluded phrase outweighs the request words, so this test has to come before the
    // classes are searched.
    if (host::containsAnyPhrase (s, words.excludedPhrases) || host::containsAnyPhrase (s, words.excludedEffects))
        return {};
    for (const auto& wordClass : styleWordClasses())
        for (const auto* trigger : wordClass.triggers)
            if (s.contains (trigger))
            {
                className = wordClass.displayName;
                return wordClass.candidates;
            }
    return {};
}

//==============================================================================
const std::vector<GenreRecommendation>& genreRecommendations()
{
    // Searched from the top by handleDryAndFixPhrases, which stops at the first row with a
    // matching word. "dark trap" therefore reaches the ghost row before the rap row, whose "trap"
    // would match as well. Put a narrow genre above the broad one that shares its words.
    static const std::vector<GenreRecommendation> genres = []
    {
        // The bar is the sole separator, so entries such as "hip hop" keep their blank. The row
        // holding genreCrew is written out in full because that word is obtained at run time.
        const auto row = [] (const char* words, const char* id) { return GenreRecommendation { juce::StringArray::fromTokens (words, "|", ""), id }; };
        return std::vector<GenreRecommendation> {
            row ("distort|rage|aggressive|crunch|grit|screamo|metal", "basics.distorted-rage-vocal"),
            row ("hyperpop|glitch", "basics.hyperpop-vocal"),
            row ("drill", "basics.drill-vocal"),
            row ("emo|rock|punk|pop punk|pop-punk", "basics.emo-rock-vocal"),
            row ("cloud|ambient|dreamy|ethereal|spacey|atmospheric", "basics.cloud-rap-vocal"),
            row ("adlib|ad-lib|ad lib", "basics.trap-adlib-vocal"),
            row ("double|doubles|dub", "basics.rap-double-vocal"),
            row ("hook|chorus|stack", "basics.wide-stack-hook"),
            row ("soul|gospel", "basics.soulful-rnb-vocal"),
            row ("r&b|rnb|r and b|rhythm and blues", "basics.dark-rnb-vocal"),
            row ("bedroom|indie|soft", "basics.bedroom-pop-vocal"),
            row ("radio|loud|commercial|mainstream", "basics.loud-radio-vocal"),
            row ("lofi|lo-fi|lo fi|tape|vintage", "basics.lofi-tape-vocal"),
            row ("phone|telephone|megaphone", "basics.telephone-lofi-vocal"),
            row ("stadium|anthem|arena|big", "basics.stadium-vocal"),
            // The ghost genre's basic preset is the catalogue's ghost row.
            GenreRecommendation { { "phonk", "ghost", "dark trap", "horror", conversationNames().genreCrew }, "basics.wide-ghost-hook" },
            row ("melodic|singing|sing|autotune|auto-tune", "basics.airy-melodic-vocal"),
            row ("pop", "basics.bright-pop-vocal"),
            row ("smooth|jazz|neo soul", "basics.smooth-lead-vocal"),
            row ("warm|hi-fi|hifi|acoustic", "basics.warm-hifi-vocal"),
            row ("rap|trap|hip hop|hip-hop|bars|freestyle", "basics.rap-slap-vocal"),
        };
    }();
    return genres;
}

} // namespace zarvik::ui
