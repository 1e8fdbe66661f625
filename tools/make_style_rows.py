#!/usr/bin/env python3
"""Writes ai/StyleCatalogueInventedData.cpp: the artist and store rows of the style catalogue and
the replacement lists, from the invented artist register (tools/artist_register.json).

Every name comes from the register; amounts are drawn from fixed per-flavour recipes with a
seeded jitter, so the output is the same on every run."""

import json
import pathlib
import random

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEED = 4104

CONCEPTS = ["brightness", "warmth", "aggression", "punch", "presence", "air", "width", "space",
            "thickness", "energy", "clarity", "modern", "vintage", "wetness", "forward",
            "smoothness", "body", "excitement", "tuning"]

# The order of a replacement list; a ninth amount, when present, is brightness.
REPLACEMENT_ORDER = ["clarity", "punch", "smoothness", "tuning", "aggression", "air", "space", "width", "brightness"]

# What each flavour of the register sounds like, as concept amounts (8 to 10 pairs each).
FLAVOURS = {
    "modern_aggressive": [("aggression", 55), ("tuning", -70), ("brightness", 30), ("punch", 35), ("energy", 45),
                          ("presence", 30), ("modern", 40), ("space", 10), ("clarity", 20)],
    "wide_ambient": [("width", 60), ("space", 55), ("wetness", 40), ("air", 25), ("tuning", 10),
                     ("smoothness", 20), ("forward", -20), ("warmth", 15)],
    "polished_wide": [("modern", 45), ("width", 45), ("brightness", 25), ("presence", 25), ("air", 25),
                      ("clarity", 25), ("tuning", -30), ("space", 25), ("punch", 15)],
    "dark_saturated": [("brightness", -30), ("warmth", 45), ("aggression", 35), ("thickness", 30), ("air", -25),
                       ("vintage", 30), ("space", 20), ("punch", 20), ("tuning", -20), ("body", 20)],
    "clean_intimate": [("clarity", 40), ("forward", 40), ("space", -30), ("wetness", -35), ("smoothness", 25),
                       ("presence", 20), ("tuning", 30), ("width", -10)],
    "smooth_melodic": [("smoothness", 40), ("warmth", 30), ("tuning", 15), ("space", 30), ("width", 30),
                       ("wetness", 25), ("air", 15), ("brightness", 10), ("aggression", -20)],
    "bright_energetic": [("brightness", 40), ("energy", 45), ("presence", 35), ("punch", 30), ("excitement", 30),
                         ("tuning", -40), ("air", 25), ("width", 20), ("clarity", 20)],
    "bright_thin": [("brightness", 45), ("body", -35), ("thickness", -30), ("air", 35), ("presence", 30),
                    ("tuning", -45), ("width", 15), ("space", 15)],
    "distorted_wide": [("aggression", 60), ("width", 55), ("excitement", 40), ("tuning", -60), ("space", 25),
                       ("brightness", 20), ("energy", 40), ("warmth", 20), ("punch", 25)],
    "hazy_wide": [("width", 55), ("space", 45), ("wetness", 45), ("brightness", -15), ("air", 20),
                  ("smoothness", 30), ("tuning", 5), ("forward", -30), ("vintage", 20)],
    "warm_melodic": [("warmth", 50), ("tuning", 20), ("smoothness", 30), ("body", 25), ("space", 30),
                     ("width", 25), ("brightness", -10), ("vintage", 20), ("wetness", 20)],
    "dark_melodic": [("tuning", 25), ("warmth", 35), ("brightness", -25), ("air", -15), ("space", 35),
                     ("wetness", 30), ("smoothness", 25), ("body", 20), ("width", 25)],
}

# Short sentences of the treatment each flavour gets.
TREATMENTS = {
    "modern_aggressive": "hard-tuned, clamped and bright, pushed to the front of the beat",
    "wide_ambient": "wide and airy, set inside a long ambient tail",
    "polished_wide": "polished and wide with a tuned, glossy top end",
    "dark_saturated": "dark and saturated, with thick low mids and a rolled-off top",
    "clean_intimate": "clean and close, with almost no room around it",
    "smooth_melodic": "smooth and melodic, with soft esses and a roomy plate",
    "bright_energetic": "bright and energetic, dense with presence and drive",
    "bright_thin": "bright and thin, with the body pulled out and the air lifted",
    "distorted_wide": "distorted and wide, hard-tuned with an excited top",
    "hazy_wide": "hazy and wide, washed in doubles and a soft reverb",
    "warm_melodic": "warm and melodic, with a gentle tune and a full body",
    "dark_melodic": "dark and melodic, warm underneath with a wet, roomy tail",
}

# The store rows' bases: artist-based rows first, then the genre rows; the rest are melodic_rap.
ARTIST_BASES = {
    "artist.quillo.dark_melodic": ["store.the-quillo-preset", "store.quillo-static-prayer", "store.quillo-v2",
                                   "store.the-quillo-preset-bundle", "store.vantablu-neon-chapel",
                                   "store.vantablu-blue-hour", "store.calder-voss-night-shift",
                                   "store.glassmire-undertow", "store.dimoraux-slow-ember", "store.vorrakin-ashes",
                                   "store.halcyra-moonlit", "store.ostra-lune-tidewater", "store.bellamine-soft-focus"],
    "artist.zelvo.modern_aggressive": ["store.the-mainstream-preset", "store.zelvo-rage-mode"],
    "artist.nyra_solenne.wide_ambient": ["store.nyra-solenne-aurora-tape"],
    "artist.kade_marlo.polished_wide": ["store.kade-marlo-gold-teeth"],
}
GENRE_BASES = {
    "clean_vocal": ["store.the-default-template", "store.default-mixing-template-version-2", "store.default-template",
                    "store.ozzo-grae-vocal-template", "store.the-recording-template", "store.oru2", "store.fenlo-lowkey"],
    "trap": ["store.treshko-block-party", "store.treshko-curbside", "store.hyperpop-vocal-preset-stock-waves",
             "store.hyperpop"],
    "modern_pop": ["store.the-zelvo-pack"],
}

# Genre rows' amounts, needed to derive the store rows' replacement lists.
GENRES = {
    "clean_vocal": [("clarity", 35), ("presence", 20), ("punch", 18), ("body", 8), ("smoothness", 12)],
    "modern_pop": [("modern", 45), ("brightness", 25), ("presence", 25), ("air", 20), ("space", 25), ("width", 20),
                   ("punch", 20), ("clarity", 20), ("tuning", -20)],
    "trap": [("aggression", 40), ("tuning", -60), ("brightness", 20), ("punch", 25), ("space", 18), ("width", 15),
             ("clarity", 15)],
    "melodic_rap": [("tuning", 15), ("warmth", 20), ("space", 30), ("width", 25), ("brightness", 12),
                    ("smoothness", 15), ("wetness", 20)],
}

# The artist rows that keep their built lists (one of the twelve); the rest are replaced.
KEEP_ARTIST = "artist.quillo.dark_melodic"
STORE_REPLACEMENTS = 27
PERSON_ALIAS = "jessa quill"


def c_text(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def jitter(rng, amount, spread=6):
    return max(-100, min(100, amount + rng.randint(-spread, spread)))


def main():
    register = json.loads((ROOT / "tools" / "artist_register.json").read_text(encoding="utf-8"))
    rng = random.Random(SEED)
    artists = {a["styleId"]: a for a in register["artists"] if a.get("styleId")}
    by_key = {a["key"]: a for a in register["artists"]}
    catalog = {c["name"]: c for c in register["catalog"]}
    preset_names = {p["id"]: p["name"] for p in register["presets"]}
    preset_names.update(register["styles"].get("names", {}))
    assert PERSON_ALIAS in by_key

    artist_rows = []
    artist_macros = {}
    for style_id in register["styles"]["artist"]:
        flavour_slug = style_id.split(".")[2]
        key = style_id.split(".")[1].replace("_", " ")
        artist = artists.get(style_id) or by_key[key]
        name = register["styles"].get("names", {}).get(style_id, artist["name"])
        entry = catalog.get(artist["name"], {})
        vibe = entry.get("vibe", TREATMENTS[flavour_slug])
        description = "%s: %s." % (vibe[0].upper() + vibe[1:], TREATMENTS[flavour_slug])
        aliases = [a for a in artist["aliases"] if a == a.lower()][:3]
        macros = [(c, jitter(rng, v)) for c, v in FLAVOURS[flavour_slug]]
        assert 2 <= len(aliases) <= 3 and 8 <= len(macros) <= 10
        artist_macros[style_id] = macros
        artist_rows.append((style_id, name, description, aliases, macros))

    bases = {}
    for base, ids in list(ARTIST_BASES.items()) + list(GENRE_BASES.items()):
        for i in ids:
            bases[i] = base
    store_rows = []
    for store_id in register["styles"]["store"]:
        base = bases.get(store_id, "melodic_rap")
        offsets = [rng.randint(-3, 3) for _ in range(4)]
        store_rows.append((store_id, preset_names[store_id], base, offsets))

    def store_amounts(store_id, base, offsets):
        amounts = dict(artist_macros.get(base) or GENRES[base])
        for concept, offset in zip(["brightness", "space", "width", "punch"], offsets):
            amounts[concept] = amounts.get(concept, 0) + offset
        return amounts

    replacements = []
    for style_id, _, _, _, macros in artist_rows:
        if style_id != KEEP_ARTIST:
            replacements.append((style_id, dict(macros)))
    chosen = sorted(rng.sample(range(len(store_rows)), STORE_REPLACEMENTS))
    for index in chosen:
        store_id, _, base, offsets = store_rows[index]
        replacements.append((store_id, store_amounts(store_id, base, offsets)))

    lists = []
    for style_id, amounts in replacements:
        values = [jitter(rng, amounts.get(c, 0), 8) for c in REPLACEMENT_ORDER[:8]]
        if rng.random() < 0.5:
            values.append(jitter(rng, amounts.get("brightness", 0), 8))
        lists.append((style_id, values))

    out = []
    out.append("// Generated by tools/make_style_rows.py from tools/artist_register.json; do not edit.")
    out.append('#include "ai/StyleCatalogue.h"')
    out.append("")
    out.append("namespace zarvik::ai")
    out.append("{")
    out.append("namespace")
    out.append("{")
    out.append("juce::String utf8 (const char* text)")
    out.append("{")
    out.append("    return juce::String::fromUTF8 (text);")
    out.append("}")
    out.append("} // namespace")
    out.append("")
    out.append("const std::vector<StyleEntry>& artistStyleRows()")
    out.append("{")
    out.append("    static const std::vector<StyleEntry> rows {")
    for style_id, name, description, aliases, macros in artist_rows:
        out.append("        { %s, utf8 (%s)," % (c_text(style_id), c_text(name)))
        out.append("          utf8 (%s)," % c_text(description))
        out.append("          { %s }," % ", ".join("utf8 (%s)" % c_text(a) for a in aliases))
        out.append("          { %s } }," % ", ".join("{ %d, %d.0f }" % (CONCEPTS.index(c), v) for c, v in macros))
    out.append("    };")
    out.append("    return rows;")
    out.append("}")
    out.append("")
    out.append("const std::vector<StoreVariation>& storeVariationRows()")
    out.append("{")
    out.append("    static const std::vector<StoreVariation> rows {")
    for store_id, name, base, offsets in store_rows:
        out.append("        { %s, %s, %s, %s }," % (c_text(store_id), c_text(name), c_text(base),
                                                   ", ".join(str(o) for o in offsets)))
    out.append("    };")
    out.append("    return rows;")
    out.append("}")
    out.append("")
    out.append("const std::vector<StyleReplacement>& styleReplacementRows()")
    out.append("{")
    out.append("    static const std::vector<StyleReplacement> rows {")
    for style_id, values in lists:
        out.append("        { %s, { %s } }," % (c_text(style_id), ", ".join("%d.0f" % v for v in values)))
    out.append("    };")
    out.append("    return rows;")
    out.append("}")
    out.append("")
    out.append("const char* melodicRapPersonAlias()")
    out.append("{")
    out.append("    return %s;" % c_text(PERSON_ALIAS))
    out.append("}")
    out.append("")
    out.append("} // namespace zarvik::ai")
    out.append("")
    (ROOT / "ai" / "StyleCatalogueInventedData.cpp").write_text("\n".join(out), encoding="utf-8")


if __name__ == "__main__":
    main()
