/*
 * Builds the word tables that unit commands and channel strip commands are matched against. Each
 * of the two functions fills its struct once, on the first call, and then returns the same
 * constant object. The entries are substrings to look for in a clause folded by normalizeWords, so
 * they must be in that folded form themselves. Several lists overlap, and one clause can hit lists
 * of opposite meaning; check a new entry against the other lists for phrases that contain it or
 * that it contains.
 */
#include "ui/UiContextUnits.h"

namespace zarvik::ui
{

// The lists hold pointers to string literals, which live as long as the program. A capital, an
// apostrophe or a hyphen would make an entry unmatchable, because the folded clause has none:
// "What's causing" has to be written " whats causing ".
const UnitCommandWords& unitCommandWords()
{
    static const UnitCommandWords words = []
    {
        UnitCommandWords w;
        // "take the reverb off" is caught by " take the", because the two words of " take off" are
        // apart in it.
        w.remove = { " remove", " take off", " take the", " turn off", " get rid", " no more", " without", " kill the", " disable", " bypass",
                     " lose the", " drop the" };
        w.why = { " why ", " how come ", " whats causing ", " what is causing ", " too much ", " fix the ", " fix it" };
        w.explain = { " what does", " what do ", " whats the", " what is the", " what is a ", " whats a ", " explain the", " explain what",
                      " tell me about", " how does the" };
        w.notExplain = { " preset", " sound like", " key", " bpm", " tempo" };
        // A hyphen folds to a blank, so "4000-E" arrives as " 4000 e " and needs an entry beside "
        // 4000e ". " ssl " is closed on both sides and does not match inside a longer word.
        w.channelStrip = { " 4000e ",        " 4000 e ",        " e4000 ",       " e 4000 ",   " four thousand", " 4 thousand",
                           " 4k channel",    " 4k strip",       " ssl ",         " s s l ",    " channel strip", " console strip",
                           " console channel", " the console", " console eq", " console comp", " e series",    " e channel" };

        // The hard-tune artist of the invented artist register (tools/artist_register.json), by
        // name and as a transcript splits it.
        w.tune = { " tune", " tuning", " autotune", " auto tune", " robotic", " hard tune", " pitch correction", " zelvo", " zel vo" };
        // Topics that can share a clause with tuning words: "tune it to a minor key" holds "
        // tune", but also " minor" and " key".
        w.notTune = { " preset", " sound like", " make me sound", " key", " scale", " major", " minor", " 4000", " ssl" };
        w.tuneHarder = { " harder", " hard tune", " more robotic", " robotic", " snappier", " snap", " more aggressive", " stronger", " faster",
                         " even harder", " extreme", " zelvo", " zel vo" };
        // " less robotic" contains " robotic" from tuneHarder, so that clause hits both lists and
        // the order in which they are asked decides.
        w.tuneSofter = { " natural", " softer", " less robotic", " smoother", " subtle", " less hard", " slower", " gentle", " human" };
        // " stabiliz" and " stabilis" are stems that cover both spellings with any ending, as in
        // "stabilize" and "stabilising".
        w.tuneStabilise = { " stabiliz", " stabilis", " hold the note", " lock the note", " steady" };
        w.tuneDoubler = { " doubler", " double", " thicker", " thicken" };
        w.tuneMore = { " more", " up", " increase", " add", " turn on", " higher" };
        // " no " is closed by blanks, so "note", "not" and "now" do not count as less.
        w.tuneLess = { " less", " down", " lower", " reduce", " off", " remove", " no " };
        w.tuneHardest = { " even harder", " extreme", " hardest" };

        w.reverb = { " reverb", " verb ", " verbs", " tail" };
        // "pre-delay" folds to " pre delay", which also holds " delay" from the next list, while
        // "predelay" does not.
        w.preDelay = { " pre delay", " predelay" };
        w.delay = { " delay", " echo", " echoes", " repeats", " ping pong", " pingpong" };
        w.notEffectEdit = { " preset", " bus", " buses", " send ", " 4000", " ssl" };
        w.addEffectUnit = { " add", " put ", " throw", " give me", " i want a", " i need a" };
        w.intense = { " really", " super", " very", " extra", " crazy", " insanely", " so long", " huge", " massive", " endless", " infinite",
                      " forever" };
        w.longer = { " long", " longer", " bigger", " big ", " more tail", " hall", " cathedral", " stadium", " spacious", " wash" };
        w.shorter = { " short", " shorter", " tight", " tighter", " smaller", " small ", " less tail", " quick", " room", " closer", " intimate" };
        // Direction words are shared between units: " softer" stands here and in tuneSofter, so
        // the unit has to be known before the word has a meaning. " less bright" also contains "
        // bright" from the next list.
        w.darker = { " dark", " darker", " warmer", " warm ", " less bright", " muffled", " softer" };
        w.brighter = { " bright", " brighter", " shiny", " shimmer", " airy", " crisp" };

        w.bouncy = { " bouncy", " bounce", " bouncing", " ping pong", " pingpong", " left and right", " left to right", " side to side",
                     " stereo delay", " back and forth" };
        // "stop bouncing" and "ping pong off" also hold entries of bouncy, so a hit here has to
        // outweigh one there.
        w.notBouncy = { " no ping", " not bouncy", " no bounce", " mono delay", " stop bouncing", " no more ping", " ping pong off",
                        " turn off ping", " turn off the ping" };
        w.delayFaster = { " faster", " quicker", " speed up", " shorter delay", " tighter" };
        w.delaySlower = { " slower", " slow it", " longer delay", " slow down" };
        // " more repeats" and " more echoes" contain " repeats" and " echo", so they name the
        // delay by themselves; " more feedback" does not.
        w.moreRepeats = { " more repeats", " more echoes", " more feedback", " longer echoes", " more trails", " repeat more", " repeats more",
                          " keep repeating" };
        w.fewerRepeats = { " less repeats", " fewer repeats", " less echoes", " less feedback", " one repeat", " single repeat", " repeat less",
                           " repeats less" };

        w.phone = { " phone", " telephone", " radio", " walkie", " megaphone", " intercom" };
        // Every entry contains " radio", so a clause that hits this list hits phone as well. "make
        // it radio ready" even holds " make" from phoneAdd, and only this list tells it from a
        // request for the effect.
        w.radioReady = { " radio ready", " ready for radio", " for radio", " for the radio", " radio quality", " on the radio", " radio play",
                         " radio edit", " radio friendly", " radio sound " };
        w.phoneAdd = { " add", " put", " give", " make", " sound", " turn on", " effect", " filter", " eq", " like a", " vibe", " apply",
                       " want", " need", " throw", " on it", " on me", " on my" };

        w.pan = { " pan ", " pan it", " pan me", " pan my", " pan the", " panned", " panning", " hard left", " hard right" };
        w.panNotVocal = { " reverb", " delay", " echo", " chorus", " voices", " doubler", " double ", " doubles", " adlib", " beat", " ghost",
                          " send", " bus" };
        // "too hard right now" holds " hard right" from pan although no side is meant; " right
        // now" tells the two apart.
        w.notRight = { " right now", " alright", " all right " };
        // " back " is closed on both sides, so it matches in "bring it back" but not in
        // "background".
        w.centre = { " center", " centre", " middle", " back ", " straight", " mono" };
        w.aLittle = { " a little", " slightly", " a bit", " bit ", " a touch", " some " };
        w.halfway = { " half", " halfway", " a lot" };

        // Phrases that go on after the noun need singular and plural spelled out, since " turn the
        // vocal down" is not part of "turn the vocals down". " lower the vocal" is open at its end
        // and covers both.
        w.quieter = { " quieter", " less loud", " turn the vocal down", " turn my vocal down", " turn the vocals down", " turn my vocals down",
                      " turn it down", " turn me down", " lower the volume", " volume down", " less volume", " lower the vocal",
                      " lower my vocal", " bring the vocal down", " bring it down", " too loud" };
        // "the beat is too loud" holds " too loud" from quieter but is about the beat. " sibil" is
        // a stem for words such as "sibilance", while " you " is closed and does not match "your".
        w.notVocalLevel = { " beat", " music", " instrumental", " reverb", " delay", " echo", " chorus", " adlibs", " voices", " doubler",
                            " ghost", " robot", " your voice", " you ", " send", " bus", " sibil", " ess", " noise", " breath" };

        // Most entries are open at the end: " distort" covers "distorted" and "distortion". "
        // drive " is closed, so "driver" stays out.
        w.distortion = { " distort", " grit", " gritty", " dirt", " crunch", " fuzz", " overdriv", " saturat", " drive " };
        w.giveDistortion = { " add", " more ", " give", " put", " make it", " make me", " make my", " want", " need", " some ", " turn up",
                             " throw", " lets get", " can i get", " apply", " a little", " a bit" };
        // "less grit" hits distortion through " grit" and this list through " less ". "give it
        // more grit" holds " give" and " more " from giveDistortion and nothing from here.
        w.notDistortion = { " less ", " reduce", " lower", " too much", " demon" };
        return w;
    }();
    return words;
}

// These lists are independent of unitCommandWords, and the same phrase can be sorted differently:
// " bypass" and " turn off" stand under `off` here but under `remove` there. A change in one table
// does not reach the other.
const ChannelStripWords& channelStripWords()
{
    static const ChannelStripWords words = []
    {
        ChannelStripWords w;
        w.another = { " another ", " second ", " one more ", " a 2nd ", " extra " };
        w.remove = { " remove", " get rid", " delete", " take out", " take it out", " rid of", " out of the rack", " out of my rack" };
        // " off " also lies in "back off", an entry of `down`, and " no more" contains " more"
        // from `up`, so such clauses hit two lists.
        w.off = { " turn off", " switch off", " bypass", " disable", " shut off", " kill", " no more", " without", " deactivate", " off " };
        // " gate the" and " compress the" say two things at once: the same clause also hits
        // control 1 through " gate" or control 5 through " compress".
        w.on = { " add",      " put ",    " turn on",     " switch on",      " enable",       " bring",          " load",  " insert",
                 " throw",    " use ",    " activate",    " give me",        " i want",       " i need",         " pull up", " start ",
                 " on my",    " on the vocal", " on it ", " back on",        " in the chain", " in my chain",    " gate the", " compress the" };
        w.up = { " more", " up ", " up", " increase", " boost", " raise", " louder", " harder", " heavier", " higher", " push", " crank",
                 " stronger", " thicker", " fuller", " brighter" };
        // "low cut" and "cut through", words of controls 7 and 10, contain " cut " once the clause
        // is folded, so they hit this list too.
        w.down = { " less", " down", " decrease", " reduce", " lower", " cut ", " back off", " softer", " lighter", " quieter", " weaker",
                   " darker", " pull back", " tame", " too much" };
        w.open = { " open", " show", " full screen", " fullscreen", " look at", " see " };
        // The order is part of the data, as the controls are tested from the top. "compressor
        // attack" meets 4 before 5, "low end rumble" meets 7 before " low end" in 12, and the
        // general " eq" comes last. Some words also carry a direction: "thicker" picks 12 and is
        // in `up`, "darker" picks 11 and is in `down`. Moving an entry can change which control a
        // clause reaches.
        w.controls = {
            { 1, { " gate", " gating", " expander", " expand", " noise", " room sound", " background" } },
            { 2, { " ratio" } },
            { 3, { " release" } },
            { 4, { " attack", " transient" } },
            { 5, { " compress", " compression", " compressor", " squash", " comp ", " threshold", " glue", " dynamics", " control the" } },
            { 6, { " drive", " saturat", " grit", " gritty", " dirt", " dirty", " distort", " crunch", " overdrive", " color", " colour", " edge" } },
            { 7, { " low cut", " lowcut", " high pass", " highpass", " hi pass", " hpf", " rumble", " low end rumble" } },
            { 8, { " low pass", " lowpass", " lpf", " high cut", " hi cut", " highcut" } },
            { 9, { " mud", " muddy", " boxy", " boomy", " cloudy", " low mids", " low mid" } },
            { 10, { " presence", " present", " forward", " clarity", " clearer", " clear ", " upfront", " up front", " cut through", " mids", " mid " } },
            { 11, { " air", " airy", " bright", " brighter", " highs", " treble", " top end", " sparkle", " crisp", " shine", " shiny", " dark",
                    " darker", " harsh", " dull" } },
            { 12, { " bass", " low end", " lows", " body", " thicker", " fuller", " weight", " bottom" } },
            { 13, { " louder", " quieter", " volume", " level", " output", " fader", " trim" } },
            { 14, { " input", " line ", " gain " } },
            { 15, { " listen", " sidechain", " side chain", " key " } },
            { 16, { " brown", " black" } },
            { 17, { " phase", " polarity", " flip" } },
            { 18, { " eq", " equalizer", " equaliser" } },
        };
        return w;
    }();
    return words;
}

} // namespace zarvik::ui
