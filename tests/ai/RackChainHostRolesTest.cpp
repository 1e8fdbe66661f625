/*
 * Pins the word tables and lookups that turn plug-in names and spoken words into units, effect
 * kinds, positions and send keys. The lookups run over lists of inputs with their expected
 * answers, where an empty string or zero stands for no match. The fixture tests build up a set of
 * installed plug-ins step by step and watch which one is picked for a kind, so the order of those
 * steps matters.
 */
#include "ChainHostEnv.h"

using namespace zarvik;

TEST (PluginRoles, TablesHoldTheirRowsInOrder)
{
    // A row added to or taken from a table fails here, so the count has to change with it.
    EXPECT_EQ (host::kivUnitTable().size(), 8u);
    EXPECT_EQ (host::pluginUnitTable().size(), 38u);
    EXPECT_STREQ (host::pluginUnitTable().front().word, "autotune");
    EXPECT_STREQ (host::pluginUnitTable().back().word, "eq");
    EXPECT_EQ (host::effectKindWordTable().size(), 28u);
    EXPECT_EQ (host::kindAliasTable().size(), 20u);
    EXPECT_EQ (host::pluginEquivalentTable().size(), 4u);
    EXPECT_EQ (host::kindPluginTable().size(), 12u);
    EXPECT_EQ (host::houseRoleTable().size(), 10u);
    EXPECT_EQ (host::sendableUnitKeys().size(), 22);
    EXPECT_EQ (host::sendWordAliases().size(), 64u);
    EXPECT_EQ (host::knownPluginsForRole ("comp").size(), 8);
    EXPECT_EQ (host::knownPluginsForRole ("delay").joinIntoString ("|"), "Fruity Delay 3|H-Delay");
    EXPECT_TRUE (host::knownPluginsForRole ("sat").isEmpty());
    // Roles are matched with their case, so "Comp" finds none where "comp" finds eight.
    EXPECT_TRUE (host::knownPluginsForRole ("Comp").isEmpty());
}

TEST (PluginRoles, NamesMapToUnitsKindsAndPositions)
{
    EXPECT_EQ (host::normalisedName ("Dry/Wet Mix"), "dry/wetmix");
    EXPECT_EQ (host::normalisedName ("--"), "");

    // "KIV Rack" is no unit in spite of its prefix. "EQ" counts at the start of a name but not in
    // the middle, while "Decapitator" is found there too.
    const struct { const char* name; const char* unit; } units[] = {
        { "KIV Tune", "pitch" },   { "KIV Limiter", "limiter" }, { "VST3-KIV Gate", "gate" },  { "KIV Rack", "" },      { "KIVRack Pro", "" },
        { "CLA-76 (Waves)", "comp" }, { "Decapitator", "tape" }, { "My Decapitator 2", "tape" }, { "Compressor", "comp2" },
        { "L1 limiter", "limiter" }, { "Some EQ thing", "" },  { "EQ Eight", "curve" },      { "The Valhalla Delay", "echo201" },
        { "Big (L1 edition)", "" },
    };
    for (const auto& u : units)
        EXPECT_EQ (host::unitForPlugin (u.name), u.unit) << u.name;

    // The hall inside "Valhalla" and "hallway" doesn't count as a word of its own, and an
    // underscore parts words as a space does.
    const struct { const char* text; const char* kind; } spaces[] = {
        { "hall reverb", "reverb" }, { "ValhallaDelay", "delay" }, { "shimmer verb", "shimmer" }, { "a hall", "reverb" },
        { "hallway", "" },           { "KIV Echo", "delay" },      { "tape_echo", "delay" },      { "compressor", "" },
    };
    for (const auto& s : spaces)
        EXPECT_EQ (host::spaceEffectKind (s.text), s.kind) << s.text;

    // The whole text has to be a kind: case, outer spaces and a plural are forgiven, but "a comp"
    // gives nothing.
    const struct { const char* text; const char* kind; } kinds[] = {
        { "Compressors", "comp" }, { "stereo imager", "width" }, { "EQ", "eq" }, { "a comp", "" }, { " reverbs ", "verb" }, { "noise gate", "gate" },
    };
    for (const auto& k : kinds)
        EXPECT_EQ (host::effectKindWord (k.text), k.kind) << k.text;

    // Zero means no position. Number words are read up to twelfth but not thirteenth, and the long
    // run of digits ends at 999999999 instead of overflowing an int.
    const struct { const char* text; int position; } ordinals[] = {
        { "3rd", 3 }, { "#2", 2 }, { "twelfth", 12 }, { "thirteenth", 0 }, { "rd", 0 }, { "21st", 21 }, { "Second", 2 }, { "five", 5 }, { "", 0 },
        { "99999999999999th", 999999999 }, { "x3", 0 },
    };
    for (const auto& o : ordinals)
        EXPECT_EQ (host::parseOrdinal (o.text), o.position) << o.text;
}

namespace
{
class InstalledPlugins : public test::ChainHostEnv
{
};
} // namespace

TEST_F (InstalledPlugins, TheBestPluginOfAKindFollowsTheHouseListThenTheKindTable)
{
    EXPECT_FALSE (host::RackChainHost::bestInstalledForKind ("compressor").has_value());

    listed ("Pro-C 2");
    listed ("Maximus");
    // Maximus was listed after Pro-C 2 and still wins, so the order comes from the tables, not
    // from the installation.
    EXPECT_EQ (host::RackChainHost::bestInstalledForKind ("compressor")->name, "Maximus");
    EXPECT_EQ (host::RackChainHost::bestInstalledForKind (" COMP ")->name, "Maximus");

    // A plug-in met only under a Fruity name is never picked.
    listed ("Fruity Delay 3");
    EXPECT_FALSE (host::RackChainHost::bestInstalledForKind ("echo").has_value());
    listed ("H-Delay");
    EXPECT_EQ (host::RackChainHost::bestInstalledForKind ("echo")->name, "H-Delay");

    // Kinds without a house list use the kind table alone; an unknown kind gives none.
    listed ("Saturn 2");
    EXPECT_EQ (host::RackChainHost::bestInstalledForKind ("distortion")->name, "Saturn 2");
    EXPECT_FALSE (host::RackChainHost::bestInstalledForKind ("kazoo").has_value());

    // The preferred name of an equivalent comes before the name itself.
    listed ("RComp");
    listed ("RCompressor");
    EXPECT_EQ (host::RackChainHost::bestInstalledForKind ("comp")->name, "RCompressor");

    // The candidates are tried in their order: "Saturn" matches the installed "Saturn 2" before
    // Maximus gets a turn.
    EXPECT_EQ (host::firstInstalledOf ({ "Nothing", "Saturn", "Maximus" })->name, "Saturn 2");
    EXPECT_FALSE (host::firstInstalledOf ({ "Nothing" }).has_value());
}

TEST_F (InstalledPlugins, KivPluginsAreKnownByIdOrName)
{
    const auto d = listed ("KIV Double");
    EXPECT_EQ (host::kivPluginUnit (d.createIdentifierString()), "width");
    EXPECT_EQ (host::kivPluginUnit ("AudioUnit-KIV Ghost"), "ghost");
    EXPECT_EQ (host::kivPluginUnit ("KIV Rack"), "");
    // A unit word without KIV in front isn't enough.
    EXPECT_EQ (host::kivPluginUnit ("Other Tune"), "");
}

TEST (SendUnits, KeysAreTakenAsTypedOrByTheirWords)
{
    // The flag opens the alias words: "reverb" gives verb224 with it and nothing without it. Copy
    // keys pass as typed, as verb224x3 does, but curvex5 is refused.
    const struct { const char* word; bool aliases; const char* key; } cases[] = {
        { "builtin:lumen", false, "lumen" }, { "KIV Lumen", false, "lumen" }, { "verb224x3", false, "verb224x3" }, { "comp", false, "" },
        { "comp", true, "" },                { "1176", true, "comp" },        { "reverb", true, "verb224" },        { "reverb", false, "" },
        { "ghost", true, "ghost" },          { "tune", true, "pitch" },       { "pitch", true, "" },                { "curvex5", false, "" },
        { "  Tape Echo ", true, "echo201" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::sendUnitKey (c.word, c.aliases), c.key) << c.word << " " << c.aliases;
}
