#!/usr/bin/python3
"""Writes presets/StyleRecipesData.cpp: the house-style recipes that build_style_chain reads, as
JSON, zlib-compressed and scrambled with an xorshift32 keystream (seed RECIPES_SEED), the way the
preset library is stored.

A recipe lists the roles of a vocal chain in order. Each role names plug-ins of other makers, best
first, with the values to give them, and a built-in unit to fall back on. A candidate marked
"exact" is the style's own plug-in; the others are substitutes, among them zam-plugins, which
Debian installs, so that a real plug-in is placed on this machine. The equaliser curves are drawn
from a seeded generator, so the output is the same on every run. The styles are named after
artists of tools/artist_register.json; the script refuses a label whose artist is not there.
Re-run after changing the recipes or the register:

    /usr/bin/python3 tools/make_style_recipes.py [--out DIR]
"""

import argparse
import json
import pathlib
import random
import zlib

from scrambled_bytes import byte_rows, scramble

SEED = 0x57E1C4A1
RECIPES_SEED = 0x3C6EF372
ROOT = pathlib.Path(__file__).resolve().parent.parent


def exact(plugin, params=None, eq=None):
    c = {"plugin": plugin, "exact": True, "params": params or {}}
    if eq:
        c["eq"] = eq
    return c


def substitute(plugin, params=None):
    return {"plugin": plugin, "exact": False, "params": params or {}}


def builtin(module, score, params):
    return {"module": module, "score": score, "params": params}


# Shared by every style: weight, candidates best first, built-in fallback. "comp1" and "console"
# have no built-in of their own: the 1176 stage and the equaliser curve take over their jobs.
ROLES = {
    "tune": {"weight": 3,
             "candidates": [exact("Auto-Tune Pro", {"Retune Speed": "0", "Humanize": "0"}),
                            exact("Auto-Tune Artist", {"Retune Speed": "0", "Humanize": "0"}),
                            substitute("Waves Tune Real-Time", {"Note Transition": "0"}),
                            substitute("Graillon 2", {"Correction Amount": "100"})],
             "builtin": builtin("pitch", 0.7, {"pitch_retune_ms": "0", "pitch_humanize": "0"})},
    "clean": {"weight": 1,
              "candidates": [exact("Clarity Vx", {}), exact("NS1", {"NS1": "30"}),
                             substitute("ZamGate", {"Threshold": "-52", "Attack": "5", "Release": "120"})],
              "builtin": builtin("gate", 0.6, {"fx_gate_suppression": "35", "fx_gate_aggressive": "20"})},
    "eq": {"weight": 2,
           "candidates": [exact("Pro-Q 3", {}, eq="proq"),
                          substitute("ZamEQ2", {"Frequency L": "110", "Boost/Cut L": "-4", "Frequency 1": "320",
                                                "Boost/Cut 1": "-2", "Frequency H": "9000", "Boost/Cut H": "3"})],
           "builtin": builtin("curve", 0.8, {"curve_output": "0"})},
    "comp1": {"weight": 2,
              "candidates": [exact("RCompressor", {"Threshold": "-18 dB", "Ratio": "3", "Attack": "8 ms", "Release": "120 ms"}),
                             exact("CLA-2A", {"Peak Reduction": "45", "Gain": "40", "Comp/Limit": "Comp"}),
                             substitute("ZamCompX2", {"Threshold": "-20", "Ratio": "3", "Attack": "15", "Release": "150"})]},
    "console": {"weight": 1,
                "candidates": [exact("SSLChannel", {}), exact("Scheps Omni Channel", {})]},
    "comp76": {"weight": 2,
               "candidates": [exact("CLA-76", {"Input": "12", "Output": "-12", "Attack": "3", "Release": "5", "Ratio": "4"}),
                              substitute("ZamComp", {"Threshold": "-22", "Ratio": "4", "Attack": "5", "Release": "80", "Makeup": "4"})],
               "builtin": builtin("comp", 0.8, {"comp_input_db": "6", "comp_ratio": "4", "comp_attack_ms": "0.8",
                                                "comp_release_ms": "120", "comp_mix": "1"})},
    "deess": {"weight": 1,
              "candidates": [exact("DeEsser", {"Threshold": "-22 dB", "Frequency": "6500 Hz"}),
                             substitute("Pro-DS", {"Threshold": "-20 dB"})],
              "builtin": builtin("tdeess", 0.85, {"tdeess_threshold": "0.45", "tdeess_freq": "6500"})},
    "air": {"weight": 1,
            "candidates": [exact("Fresh Air", {"Mid Air": "25 %", "High Air": "40 %"})],
            "builtin": builtin("tair", 0.85, {"tair_mid": "0.25", "tair_high": "0.4"})},
    "sat": {"weight": 1,
            "candidates": [exact("Saturn 2", {}), substitute("ZamTube", {"Tube Drive": "2"})],
            "builtin": builtin("tape", 0.6, {"tape_input": "3", "tape_mix": "0.6"})},
    "double": {"weight": 1,
               "candidates": [exact("Doubler2", {"Mix": "35 %"})],
               "builtin": builtin("voices", 0.7, {"voices_mix": "35"})},
    "limit": {"weight": 1,
              "candidates": [exact("L1 limiter", {"Threshold": "-4 dB", "Ceiling": "-0.3 dB"}),
                             substitute("Pro-L 2", {"Output Level": "-0.3 dB"}),
                             substitute("ZaMaximX2", {"Threshold": "-4", "Output Ceiling": "-0.5", "Release": "25"})],
              "builtin": {"score": 0.9, "params": {"lim_ceiling_db": "-0.5", "lim_release_ms": "120"}}},
    "delay": {"weight": 1,
              "candidates": [exact("H-Delay", {"Delay": "1/8", "Feedback": "25 %", "Dry/Wet": "18 %"}),
                             substitute("ZamDelay", {"Time": "250", "Feedback": "0.25"})],
              "builtin": builtin("echo201", 0.7, {"echo201_mix": "0.18"})},
    "verb": {"weight": 1,
             "candidates": [exact("ValhallaVintageVerb", {"Mix": "15 %", "Decay": "1.6 s"}),
                            substitute("ZamVerb", {"Wet / Dry": "20"})],
             "builtin": builtin("verb224", 0.7, {"verb224_mix": "0.15", "verb224_predelay": "0.1"})},
}

# Style id -> (artist of the register or None, label, roles in chain order, overrides).
STYLES = {
    "zelvo": ("Zelvo", "Zelvo", ["tune", "clean", "eq", "comp1", "comp76", "deess", "air", "limit", "delay", "verb"], {}),
    "zelvo_melodic": ("Zelvo", "Zelvo Melodic",
                      ["tune", "eq", "comp1", "console", "comp76", "deess", "air", "double", "delay", "verb", "limit"],
                      {"tune": {"candidates": [exact("Auto-Tune Pro", {"Retune Speed": "20", "Humanize": "15"}),
                                               exact("Auto-Tune Artist", {"Retune Speed": "20", "Humanize": "15"}),
                                               substitute("Waves Tune Real-Time", {"Note Transition": "20"})]},
                       "tune.builtin.params": {"pitch_retune_ms": "20", "pitch_humanize": "15"},
                       "delay.builtin.params": {"echo201_mix": "0.25"},
                       "verb.builtin.params": {"verb224_mix": "0.22"}}),
    "zelvo_rage": ("Zelvo", "Zelvo Rage", ["tune", "eq", "comp76", "sat", "deess", "air", "limit", "delay"],
                   {"comp76.params": {"Ratio": "8"},
                    "sat": {"candidates": [exact("Saturn 2", {}), exact("Decapitator", {}), substitute("ZamTube", {"Tube Drive": "4"})]},
                    "sat.builtin.params": {"tape_input": "8"}}),
    "quillo": ("Quillo", "Quillo", ["tune", "eq", "comp1", "comp76", "deess", "sat", "air", "delay", "verb", "limit"],
               {"comp1": {"candidates": [exact("CLA-2A", {"Peak Reduction": "50", "Gain": "42", "Comp/Limit": "Comp"})]},
                "verb": {"candidates": [exact("ValhallaVintageVerb", {"Mix": "20 %", "Decay": "2.4 s"}), substitute("ZamVerb", {"Wet / Dry": "25"})]},
                "verb.builtin.params": {"verb224_mix": "0.2"}}),
    "clean": (None, "Clean", ["clean", "eq", "comp76", "deess", "air", "limit"],
              {"comp76.builtin.params": {"comp_input_db": "3"}}),
}


def curve(rng, low_cut, mud, presence, air):
    """Four bands: a low cut, a cut in the mud, a presence bell and an air shelf."""
    return [
        {"shape": "Low Cut", "freq": low_cut, "q": 0.71},
        {"shape": "Bell", "freq": round(rng.uniform(*mud)), "q": round(rng.uniform(0.8, 1.6), 2), "gain": round(rng.uniform(-4.0, -1.5), 1)},
        {"shape": "Bell", "freq": round(rng.uniform(*presence)), "q": round(rng.uniform(0.7, 1.2), 2), "gain": round(rng.uniform(1.0, 3.0), 1)},
        {"shape": "High Shelf", "freq": round(rng.uniform(*air)), "q": 0.7, "gain": round(rng.uniform(1.5, 4.0), 1)},
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=pathlib.Path, default=ROOT, help="folder the source tree's files are written under")
    out_root = parser.parse_args().out
    rng = random.Random(SEED)
    register = json.loads((ROOT / "tools" / "artist_register.json").read_text())
    artists = {a["name"] for a in register["artists"]}

    styles = {}
    curves = {}
    for style_id, (artist, label, roles, overrides) in STYLES.items():
        if artist is not None and (artist not in artists or not label.startswith(artist)):
            raise SystemExit(f"{style_id}: {artist} is not an artist of the register")
        for role in roles:
            assert role in ROLES, role
        curves[style_id] = curve(rng, 90 if style_id != "clean" else 70, (250, 450), (2500, 4500), (9000, 12000))
        styles[style_id] = {"label": label, "roles": roles, "override": overrides, "eq": style_id}

    recipes = {"styles": styles, "roles": ROLES, "eq_curves": curves}
    text = json.dumps(recipes, indent=None, separators=(",", ":"), ensure_ascii=False)
    packed = scramble(zlib.compress(text.encode("utf-8"), 9), RECIPES_SEED)
    path = out_root / "presets" / "StyleRecipesData.cpp"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(
        "// Generated by tools/make_style_recipes.py; do not edit.\n"
        "#include \"presets/StyleRecipes.h\"\n\n"
        "namespace zarvik::detail\n{\n"
        "const unsigned char styleRecipesPacked[] = {\n" + byte_rows(packed) + "\n};\n"
        f"const int styleRecipesPackedSize = {len(packed)};\n"
        f"const std::uint32_t styleRecipesSeed = 0x{RECIPES_SEED:08X}u;\n"
        "} // namespace zarvik::detail\n")


if __name__ == "__main__":
    main()
