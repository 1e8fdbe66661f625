#include "ui/UsageProfile.h"

namespace zarvik::ui::usagewords
{
const juce::StringArray& technical()
{
    static const juce::StringArray words { " db",       "hz",         " ms",   "ratio",     "threshold", "attack",    "release",
                                           "sidechain", "side chain", " q ",   "shelf",     "bell",      "de ess",    "deess",
                                           "saturation", "parallel",  " bus",  " send",     "lufs",      "gain stag", "pre delay",
                                           "predelay",  "feedback",   "formant", "retune",  "humanize",  "low cut",   "high cut",
                                           "hpf",       "lpf",        "transient", "1176",  "la2a",      "pro q",     "cla" };
    return words;
}

const juce::StringArray& novice()
{
    static const juce::StringArray phrases { "how do i", "how do you", "what does", "what is", "what's a", "help", "idk",
                                             "i don't know", "make it sound good", "sound better", "sound pro", "fix my", "is this good" };
    return phrases;
}

const juce::StringArray& genres()
{
    // Matched in this order by substring, so "trap" is found before "rap", "afro" shadows
    // "afrobeats" and "plugg" shadows "pluggnb".
    static const juce::StringArray words { "trap",  "rage",   "melodic",  "drill",  "r&b",       "rnb",       "pop",
                                           "hip hop", "rap",  "afro",     "afrobeats", "country", "rock",     "emo",
                                           "plugg", "jersey", "lo-fi",    "lofi",   "gospel",    "dancehall", "reggaeton",
                                           "edm",   "house",  "phonk",    "pluggnb" };
    return words;
}

const std::vector<GenreArtist>& genreArtists()
{
    // From tools/artist_register.json: the catalogue artist with the "Rage Mode" title, three
    // recording artists the register files under "rage", and one it files under "melodic_trap".
    static const std::vector<GenreArtist> rows { { "zelvo", "rage" },
                                                 { "loutres", "rage" },
                                                 { "drousdis", "rage" },
                                                 { "zaicam", "rage" },
                                                 { "comskak", "melodic" } };
    return rows;
}
} // namespace zarvik::ui::usagewords
