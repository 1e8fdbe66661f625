#!/usr/bin/python3
"""Writes the artist and store preset table and what hangs off it, from the invented names of
tools/artist_register.json:

    presets/ArtistPresetRows.cpp       the 151 rows of ArtistPresetCatalog
    presets/ArtistLimiterRows.inc      their LimiterPresetTable rows (every row but the first)
    presets/ArtistSpellingRules.cpp    respellings, album phrases and squash fragments
    ui/SpeechArtistRows.cpp            the artist rows of transcript correction and reply speech
    speech/SttPrompt.cpp               the recogniser's built-in prompt, with the artist preset names
    assets/embedded/artist-catalog.json  the 43 catalogued artists

The values are drawn from a seeded generator within the ranges the preset blocks keep, so the
output is the same on every run. Re-run after changing the register:

    /usr/bin/python3 tools/make_artist_presets.py [--out DIR]
"""

import argparse
import collections
import json
import pathlib
import random
import struct

SEED = 0x2A71C0DE
ROOT = pathlib.Path(__file__).resolve().parent.parent

# ------------------------------------------------------------------------------------------
# The curve variation's seed and offsets, in the plug-in's single precision.


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def curve_seed(preset_id):
    h = 2166136261
    for b in (preset_id + "#proq").encode("utf-8"):
        h ^= b
        h = (h * 16777619) & 0xFFFFFFFF
    return h


def offset(k):
    return f32(f32(f32(f32(float(k)) / f32(999.0)) * f32(2.0)) - f32(1.0))


def freq_offset(h, band):
    return offset((h >> ((5 * band) % 32)) % 1000)


def gain_offset(h, band):
    return offset(((h >> ((5 * band + 15) % 32)) & 0xFFFF) % 1000)


def two_places(x):
    return round(x + 0.0, 2)


def curve_block(preset_id, b1):
    """The stored curve values of a row: base rack state 0's curve moved by the row's own seed.
    u and v are the plug-in's single-precision offsets; the stored values are worked out from
    them in double precision and kept to two decimals."""
    h = curve_seed(preset_id)
    u = [None] + [freq_offset(h, b) for b in range(1, 5)]

    def moved(base, factor, band):
        return two_places(base * (1.0 + factor * u[band]))

    return {
        "curve_b1_freq": moved(b1, 0.10, 1),
        "curve_b2_freq": moved(526.36, 0.12, 2),
        "curve_b2_gain": two_places(-2.38 + 0.8 * gain_offset(h, 2)),
        "curve_b3_freq": moved(1694.0, 0.12, 3),
        "curve_b3_gain": -1.78,
        "curve_b4_freq": moved(10095.78, 0.12, 4),
        "curve_b4_gain": 0.12,
    }


SECOND_CURVE = {
    "curvex2_on": 1, "curvex2_output": 0,
    "curvex2_b1_on": 1, "curvex2_b1_shape": 2, "curvex2_b1_freq": 320, "curvex2_b1_slope": 2,
    "curvex2_b1_q": 0.453, "curvex2_b1_gain": 0, "curvex2_b1_byp": 0,
    "curvex2_b2_on": 1, "curvex2_b2_shape": 0, "curvex2_b2_freq": 1500, "curvex2_b2_q": 0.45,
    "curvex2_b2_gain": 2.5, "curvex2_b2_byp": 0,
    "curvex2_b3_on": 1, "curvex2_b3_shape": 4, "curvex2_b3_freq": 4200, "curvex2_b3_slope": 2,
    "curvex2_b3_q": 0.453, "curvex2_b3_gain": 0, "curvex2_b3_byp": 0,
    "curvex2_b4_on": 0, "curvex2_b5_on": 0, "curvex2_b6_on": 0, "curvex2_b7_on": 0, "curvex2_b8_on": 0,
}

FIXED_COMMON = {
    "cl1b_output_db": 11.1, "cl1b_threshold": 0.288, "comp_threshold_db": -40.5, "distress_on": 0,
    "pitch_humanize": 0, "pitch_retune_ms": 0, "tdeess_freq": 6500, "tdeess_listen": 0, "tdeess_range": 21,
    "tdeess_threshold": 0.5, "tdeess_wide": 0, "tlim_auto": 0, "tlim_on": 1, "tlim_release": 0.01,
}

FAMILY = "store.default-mixing-template-version-2"
QUOTED = {FAMILY, "store.hyperpop-vocal-preset-stock-waves", "store.hyperpop", "store.the-default-template",
          "store.default-template", "store.the-recording-template"}


def voices_block(rng, *, on3=False, fixed=None):
    v = {"voices_on": 1, "voices_mix": rng.choice(range(55, 95, 5)), "voices_mod_depth": rng.choice([10, 15, 20])}
    v.update({"voices_v1_on": 1, "voices_v1_delay": rng.choice([10, 12]), "voices_v1_detune": rng.randint(4, 14),
              "voices_v1_gain": round(rng.uniform(-4.4, 0), 1), "voices_v1_pan": round(rng.uniform(-1, -0.73), 2)})
    v.update({"voices_v2_on": 1, "voices_v2_delay": rng.randint(17, 21), "voices_v2_detune": rng.randint(-14, -8),
              "voices_v2_gain": round(rng.uniform(-4.4, 0), 1), "voices_v2_pan": round(rng.uniform(0.73, 1), 2)})
    v["voices_v3_on"] = v["voices_v4_on"] = 1 if on3 else 0
    if on3:
        v.update({"voices_v3_delay": 24, "voices_v3_detune": rng.choice([14, 15]), "voices_v3_gain": -9, "voices_v3_pan": -0.35,
                  "voices_v4_delay": 31, "voices_v4_detune": rng.choice([-15, -14]), "voices_v4_gain": -9, "voices_v4_pan": 0.35})
    return v


def widener(rng):
    return {"width_on": 1, "width_doubler_mix": round(rng.uniform(0.4, 1.0), 2), "fx_width_mix": rng.randint(28, 60)}


def is_voices(key):
    return key.startswith("voices_")


WIDTH_EXTRA = ("width_doubler_mix", "fx_width_mix")


def build(register):
    rng = random.Random(SEED)
    rows = [{"id": p["id"], "name": p["name"], "vals": {}, "base": 0, "second": False} for p in register["presets"]]
    by_id = {r["id"]: r for r in rows}
    for i, r in enumerate(rows):
        r["index"] = i
        r["parent"] = by_id[r["id"].split("~")[0]] if "~" in r["id"] else None
        r["kind"] = r["id"].split("~")[1].split("-")[0] if "~" in r["id"] else None
    plain = rows[:72]
    variants = rows[72:]
    children = collections.defaultdict(list)
    for v in variants:
        children[v["parent"]["id"]].append(v)
    standalone = [r for r in plain if not children[r["id"]] and r["id"] not in QUOTED]
    store_alone = [r for r in standalone if r["id"].startswith("store.")]

    # Roles of particular rows.
    first = rows[0]
    base1, base3, no_curve = store_alone[-1], store_alone[-2], store_alone[-3]
    base2 = next(r for r in plain if r["id"].startswith("artist.") and [k["kind"] for k in children[r["id"]]] == ["adlib"]
                 and r is not first)
    base1["base"], base3["base"], base2["base"] = 1, 3, 2
    children[base2["id"]][0]["base"] = 2
    special = {base1["id"], base3["id"]}
    family = [by_id[FAMILY]] + children[FAMILY]

    # Limiter settings, by id, for every row but the first.
    limiter = {}
    for r in rows[1:]:
        # Most presets limit by threshold; the hot ones run into a lowered ceiling instead.
        if rng.random() < 0.18:
            limiter[r["id"]] = (0.0, -0.25 * rng.randint(0, 9))
        else:
            limiter[r["id"]] = (-0.25 * rng.randint(1, 31), 0.0)
    limiter[FAMILY] = (-2.75, 0.0)
    for suffix, thr in (("adlib-1", -3.0), ("adlib-2", -5.75), ("double-1", -0.25), ("double-2", -2.75), ("double-3", -2.25)):
        limiter[FAMILY + "~" + suffix] = (thr, 0.0)
    limiter[rows[1]["id"]] = (-7.75, 0.0)
    limiter[rows[2]["id"]] = (0.0, -2.25)

    def put(r, values):
        r["vals"].update(values)

    # Common block and curve block.
    adlibs = [v for v in variants if v["kind"] == "adlib"]
    put(base3, {"distress_on": 0})
    for r in rows:
        if r is base3:
            continue
        thr, ceil = limiter.get(r["id"], (-3.5, 0.0))
        put(r, FIXED_COMMON)
        put(r, {"tlim_threshold": thr, "tlim_ceiling": ceil})
    parent260 = next(r for r in plain if [k["kind"] for k in children[r["id"]]] == ["adlib"] and r not in (first, base2)
                     and r["id"].startswith("store.") and r["id"] not in QUOTED)
    free_b1 = [r for r in plain if not any(k["kind"] in ("double", "harmony") for k in children[r["id"]])
               and r not in (first, base1, base2, base3, no_curve, parent260) and r["id"] not in QUOTED]
    b1 = {parent260["id"]: 260.0, children[parent260["id"]][0]["id"]: 260.0, free_b1[0]["id"]: 200.0}
    for r in free_b1[1:11]:
        b1[r["id"]] = 230.0
    for r in rows:
        if r in (first, base1, base2, base3, no_curve):
            continue
        if r["id"] not in b1:
            b1[r["id"]] = 250.0 if r["kind"] == "adlib" else b1.get(r["parent"]["id"], 153.36) if r["parent"] else 153.36
        put(r, curve_block(r["id"], b1[r["id"]]))
    for r in rows:
        if r["parent"] is not None and r["kind"] != "adlib" and "curve_b1_freq" in r["vals"]:
            assert b1[r["id"]] == b1[r["parent"]["id"]]

    # The literal family.
    fam, fa1, fa2, fd1, fd2, fd3 = family
    put(fam, {"demon_on": 0, "send1_level": -22, "send2_level": -22})
    tail = {"lumen_decay": 0.496, "spool_feedback": 38}
    put(fa1, {"demon_on": 0, "ce1x2_mix": 0.53, "ce1x2_on": 1, "send1_level": -17, "send2_level": -17, **tail})
    put(fa2, {"demon_on": 0, **SECOND_CURVE, "voices_on": 1, "voices_mix": 75, "voices_mod_depth": 10, "width_on": 0,
              "send1_level": -17, "send2_level": -17, **tail})
    for n, (d, dt, g, p) in enumerate(((10, 11, -2.8, -0.91), (17, -11, -2.8, 0.91), (24, 14, -9, -0.35), (31, -14, -9, 0.35)), 1):
        put(fa2, {f"voices_v{n}_on": 1, f"voices_v{n}_delay": d, f"voices_v{n}_detune": dt, f"voices_v{n}_gain": g, f"voices_v{n}_pan": p})
    put(fd1, {"demon_on": 0, "voices_on": 1, "voices_mix": 90, "voices_mod_depth": 10, "width_on": 0,
              "send1_level": -19, "send2_level": -19, **tail})
    for n, (d, dt, g, p) in enumerate(((12, 12, -2, -1), (18, -12, -2, 1), (24, 15, -9, -0.35), (31, -15, -9, 0.35)), 1):
        put(fd1, {f"voices_v{n}_on": 1, f"voices_v{n}_delay": d, f"voices_v{n}_detune": dt, f"voices_v{n}_gain": g, f"voices_v{n}_pan": p})
    put(fd2, {"demon_on": 0, "width_on": 1, "width_doubler_mix": 1, "fx_width_mix": 60, "out_pan": -1,
              "send1_level": -19, "send2_level": -19, **tail})
    put(fd3, {"demon_on": 0, "voices_on": 1, "voices_mix": 90, "voices_mod_depth": 20, "width_on": 0, "out_pan": 1,
              "voices_v3_on": 0, "voices_v4_on": 0, "send1_level": -19, "send2_level": -19, **tail})
    for n, (d, dt, g, p) in enumerate(((10, 14, -2, -1), (20, -14, -2, 1)), 1):
        put(fd3, {f"voices_v{n}_on": 1, f"voices_v{n}_delay": d, f"voices_v{n}_detune": dt, f"voices_v{n}_gain": g, f"voices_v{n}_pan": p})
    fa2["second"] = True
    locked = {r["id"] for r in family} | special

    # Variants inherit everything their parent has (but the doubling they swap), so a feature on
    # a parent lands on its variants too.
    def inherit():
        for v in variants:
            if v["id"] in locked:
                continue
            for key, value in v["parent"]["vals"].items():
                if key.startswith("curve") or key.startswith("tlim_") or key in ("send1_level", "send2_level"):
                    continue
                if v in drop_width and key in WIDTH_EXTRA:
                    continue
                if v in drop_voices and is_voices(key):
                    continue
                if v in drop_width and key == "width_on":
                    continue
                v["vals"].setdefault(key, value)

    # Doubling: who doubles with the widener and who with the voices.
    drop_width, drop_voices = [], []
    for r in plain:
        kids = [k for k in children[r["id"]] if k["kind"] in ("double", "harmony")]
        if r["id"] in locked or not kids:
            continue
        if len(kids) == 4:  # the other parent with three doubles and a harmony
            d1, d2, d3, h1 = kids
            put(d1, {**voices_block(rng, on3=True), "width_on": 0})
            put(d2, {**widener(rng), "out_pan": -1})
            put(d3, {**voices_block(rng), "width_on": 0, "out_pan": 1})
            put(h1, {**voices_block(rng, on3=True), "width_on": 0})
            put(r, {"send1_level": -24.5, "send2_level": -26.0})
        elif len(drop_voices) < 2 and len(kids) == 1 and (kids[0]["kind"] == "harmony" or not any(k["kind"] == "adlib" for k in children[r["id"]])):
            put(r, voices_block(rng))
            put(kids[0], widener(rng))
            drop_voices.append(kids[0])
            if kids[0]["kind"] == "harmony":
                put(r, {"send1_level": -21.0, "send2_level": -23.0})
        else:
            put(r, widener(rng))
            for k in kids:
                put(k, {**voices_block(rng, on3=len(drop_width) < 3), "width_on": 0})
                drop_width.append(k)
    assert len(drop_width) == 7 and len(drop_voices) == 2, (len(drop_width), len(drop_voices))

    # Demon: two rows on their own, and one parent with its single ad-lib.
    demon_pool = [r for r in standalone if r["id"] not in special and r not in (no_curve,)]
    demon_a, demon_c = demon_pool[0], demon_pool[1]
    demon_b = next(r for r in plain if [k["kind"] for k in children[r["id"]]] == ["adlib"] and r not in (first, base2, parent260)
                   and r["id"] not in QUOTED and r["id"].startswith("store."))
    put(demon_a, {"demon_on": 1, "demon_upper_mix": 0.8, "demon_width": 1, "fx_demon_mix": 20, "demon_lower_mix": 0.8})
    put(demon_b, {"demon_on": 1, "demon_growl": 0.3, "demon_upper_mix": 0.2, "demon_width": 0.35, "fx_demon_mix": 15})
    put(demon_c, {"demon_on": 1})
    no_demon = [demon_pool[2], demon_pool[3]]
    inherit()
    for r in rows:
        if r["id"] not in locked and r not in no_demon and "demon_on" not in r["vals"]:
            put(r, {"demon_on": 0})

    # Sends of the rows that stand alone with only a reverb level.
    send2_only = [r for r in standalone if r["id"] not in special][4:14]
    for r in send2_only:
        put(r, {"send2_level": round(rng.uniform(-30, -15), 1)})

    def rows_with(key):
        return sum(1 for r in rows if key in r["vals"])

    def fill(keys, target, make, plain_ok=lambda r: True, variant_ok=lambda v: True):
        """Gives the feature `keys` to whole families, then to single variants, until exactly
        `target` rows carry keys[0]."""
        pool = [r for r in plain if r["id"] not in locked and plain_ok(r)]
        rng.shuffle(pool)
        for r in pool:
            have = rows_with(keys[0])
            if have == target:
                break
            if keys[0] in r["vals"]:
                continue
            missing = [k for k in children[r["id"]] if keys[0] not in k["vals"]]
            fam_rows = [r] + missing
            if not all(variant_ok(k) for k in missing) or have + len(fam_rows) > target:
                continue
            value = make(r)
            for k in fam_rows:
                put(k, value if k is r else make(k))
        singles = [v for v in variants if v["id"] not in locked and keys[0] not in v["vals"] and keys[0] not in v["parent"]["vals"] and variant_ok(v)]
        rng.shuffle(singles)
        for v in singles:
            if rows_with(keys[0]) == target:
                break
            put(v, make(v))
        assert rows_with(keys[0]) == target, (keys[0], rows_with(keys[0]), target)

    # Ad-lib choruses: 52 ad-libs switch on the second CE1, two plain rows of their own too.
    chorus_adlibs = [a for a in adlibs if a["id"] not in locked and a["id"] != "store.the-default-template~adlib-1"][:51]
    for a in chorus_adlibs:
        put(a, {"ce1x2_on": 1, "ce1x2_mix": round(rng.uniform(0.35, 0.75), 2)})
    chorus_plain = [r for r in standalone if r["id"] not in special and r not in send2_only and r not in no_demon][2:4]
    for r in chorus_plain:
        put(r, {"ce1x2_on": 1, "ce1x2_mix": round(rng.uniform(0.15, 0.5), 2)})
    assert rows_with("ce1x2_on") == 54
    quiet_adlib_parents = {a["parent"]["id"] for a in adlibs if "ce1x2_on" not in a["vals"]}
    fill(["ce1x2_mix"], 115, lambda r: {"ce1x2_mix": round(rng.uniform(0.15, 0.5), 2)},
         plain_ok=lambda r: r["id"] not in quiet_adlib_parents, variant_ok=lambda v: v["kind"] != "adlib")

    # Voices and widener counts are topped up on rows that double no other way.
    def no_doubling(r):
        return not any(k.startswith("voices_") or k.startswith("width") or k == "fx_width_mix" for k in r["vals"])

    partial = next(r for r in standalone if r["id"] not in special and no_doubling(r))
    put(partial, {k: v for k, v in voices_block(rng).items() if k not in ("voices_mix", "voices_mod_depth")})
    for r in [r for r in standalone if r["id"] not in special and no_doubling(r)][:2]:
        put(r, {"voices_on": 0})
    # Stacked ad-libs double with the voices too, like the family's second ad-lib.
    fill(["voices_mix"], 34, lambda r: {**voices_block(rng, on3=rows_with("voices_v3_delay") < 7), "width_on": 0},
         plain_ok=lambda r: no_doubling(r) and not children[r["id"]],
         variant_ok=lambda v: v["kind"] == "adlib" and no_doubling(v) and no_doubling(v["parent"]) and "ce1x2_on" not in v["vals"])
    fill(["width_doubler_mix", "fx_width_mix"], 46, lambda r: widener(rng),
         plain_ok=no_doubling, variant_ok=lambda v: no_doubling(v) and v["kind"] == "adlib")
    # The rest of the rows that name the widener keep it switched off.
    fill(["width_on"], 81, lambda r: {"width_on": 0})

    # The other optional ids.
    ok = lambda r: r["id"] not in special
    fill(["tape_on"], 27, lambda r: (lambda t: {"tape_on": 1, "tape_input": t, "tape_output": -t})(rng.randint(2, 9)), ok, ok)
    fill(["clip_on"], 14, lambda r: {"clip_on": 1, "clip_amount": rng.choice([3, 4]), "clip_ceiling": -0.5,
                                     "clip_mode": rng.choice([0, 1]), "clip_softness": 0.6}, ok, ok)
    fill(["distress_input"], 91, lambda r: {"distress_input": round(rng.uniform(3.6, 8.5), 2)}, ok, ok)
    fill(["distress_output"], 61, lambda r: {"distress_output": round(rng.uniform(4.78, 6.13), 2)},
         lambda r: "distress_input" in r["vals"], lambda v: "distress_input" in v["vals"])
    fill(["pre1073_hf"], 36, lambda r: {"pre1073_hf": rng.choice([-0.15, 0, 0.25, 0.45])}, ok, ok)
    fill(["eqp1a_high_boost"], 4, lambda r: {"eqp1a_high_boost": 1.5}, ok, ok)
    fill(["tair_high"], 72, lambda r: {"tair_high": round(rng.uniform(0.3, 0.78), 2)}, ok, ok)
    fill(["tair_mid"], 30, lambda r: {"tair_mid": rng.choice([0.5, 0.55])}, ok, ok)
    fill(["spool_division"], 104, lambda r: {"spool_division": rng.choice([5, 8, 9, 11])}, ok, ok)
    fill(["spool_lp"], 6, lambda r: {"spool_lp": rng.choice([3500, 4000])}, ok, ok)
    fill(["spool_analog"], 2, lambda r: {"spool_analog": 3, "spool_lofi": 1}, ok, ok)
    fill(["lumen_mode"], 114, lambda r: {"lumen_mode": rng.choice([0, 1, 2, 3, 5, 6, 7, 9, 10])}, ok, ok)
    fill(["lumen_predelay"], 10, lambda r: {"lumen_predelay": 0.3}, ok, ok)

    # Every variant sets its own reverb decay and delay feedback, and both send levels.
    for v in variants:
        if v["id"] in locked:
            continue
        put(v, {"lumen_decay": round(rng.uniform(0.36, 0.65), 3), "spool_feedback": rng.randint(32, 55)})
    fill(["lumen_decay"], 136, lambda r: {"lumen_decay": round(rng.uniform(0.248, 0.55), 3)}, ok, lambda v: False)
    fill(["spool_feedback"], 131, lambda r: {"spool_feedback": rng.randint(22, 45)}, ok, lambda v: False)
    have = [r for r in plain if "send1_level" in r["vals"]]
    pool = [r for r in plain if r not in have and r not in send2_only and r["id"] not in special]
    rng.shuffle(pool)
    for r in pool[:46 - len(have)]:
        put(r, {"send1_level": round(rng.uniform(-30, -14.7), 1), "send2_level": round(rng.uniform(-30, -16), 1)})
    for v in variants:
        if v["id"] in locked:
            continue
        p = v["parent"]["vals"]
        if "send1_level" in p:
            up1, up2 = {"adlib": (5, 5), "double": (3, 3), "harmony": (5, 6)}[v["kind"]]
            put(v, {"send1_level": round(p["send1_level"] + up1, 1), "send2_level": round(p["send2_level"] + up2, 1)})
        else:
            put(v, {"send1_level": -14.7, "send2_level": -14.3} if v["kind"] == "adlib" else {"send1_level": -16.7, "send2_level": -16.3})
    # The loudest and quietest sends the table keeps.
    loud = next(r for r in plain if r not in send2_only and "send1_level" in r["vals"] and any(k["kind"] == "adlib" for k in children[r["id"]])
                and r["id"] not in locked)
    put(loud, {"send1_level": -14.7, "send2_level": -15.0})
    for k in children[loud["id"]]:
        up1, up2 = {"adlib": (5, 5), "double": (3, 3), "harmony": (5, 6)}[k["kind"]]
        put(k, {"send1_level": round(-14.7 + up1, 1), "send2_level": round(-15.0 + up2, 1)})
    quiet = next(r for r in standalone if "send1_level" in r["vals"] and r not in send2_only)
    put(quiet, {"send1_level": -30.0, "send2_level": -30.0})

    # Second curve: 21 ad-libs, the two quoted ones and the 19 shortest others.
    firm = {fa2["id"], "store.hyperpop-vocal-preset-stock-waves~adlib-1"}
    barred = {FAMILY + "~adlib-1", "store.the-default-template~adlib-1", "store.hyperpop~adlib-1", "store.the-recording-template~adlib-1"}
    others = sorted((a for a in adlibs if a["id"] not in firm | barred), key=lambda a: (len(a["vals"]), a["index"]))[:19]
    for a in [by_id[i] for i in sorted(firm)] + others:
        put(a, SECOND_CURVE)
        a["second"] = True

    longest = sorted(len(r["vals"]) for r in rows)
    assert longest[-1] == 79 and longest[-2] < 79 and longest[0] == 1, longest[-3:]
    for r in rows:
        r["vals"] = dict(sorted(r["vals"].items(), key=lambda kv: kv[0].encode("utf-8")))
    return rows, limiter


# ------------------------------------------------------------------------------------------
def literal(value):
    text = repr(float(value))
    if text.endswith(".0"):
        text = text[:-2] + ".0"
    return text + "f"


def cpp_string(text):
    out = ""
    for ch in text:
        if ord(ch) < 128:
            out += ch
        else:
            out += "".join("\\x%02x" % b for b in ch.encode("utf-8")) + '" "'
    return '"' + out + '"'


def write_rows(rows):
    lines = ["// Generated by tools/make_artist_presets.py from tools/artist_register.json; do not edit.",
             '#include "presets/ArtistPresets.h"', "", "namespace zarvik::artistrows", "{", ""]
    for r in rows:
        lines.append(f"// {r['index']}: {r['id']}")
        lines.append(f"const PresetValue row{r['index']}[] {{")
        items = [f'{{ "{k}", {literal(v)} }},' for k, v in r["vals"].items()]
        line = "   "
        for item in items:
            if len(line) + len(item) + 1 > 118:
                lines.append(line)
                line = "   "
            line += " " + item
        lines.append(line)
        lines.append("};")
    lines += ["", "const ArtistPresetSource sources[151] {"]
    for r in rows:
        lines.append(f"    {{ \"{r['id']}\", {cpp_string(r['name'])}, {r['base']}, row{r['index']}, (int) std::size (row{r['index']}), "
                     f"{'true' if r['second'] else 'false'} }},")
    lines += ["};", "", "} // namespace zarvik::artistrows", ""]
    return "\n".join(lines)


def write_limiter(rows, limiter):
    lines = ["// Generated by tools/make_artist_presets.py; do not edit. Included by LimiterPresetTable.cpp."]
    for r in rows[1:]:
        thr, ceil = limiter[r["id"]]
        lines.append(f"{{ \"{r['id']}\", {literal(thr)}, {literal(ceil)} }},")
    return "\n".join(lines) + "\n"


def write_spelling(register):
    sp = register["spelling"]
    lines = ["// Generated by tools/make_artist_presets.py from tools/artist_register.json; do not edit.",
             '#include "presets/ArtistCatalog.h"', "", "namespace zarvik", "{", "",
             "const std::vector<ArtistRespelling>& artistRespellings()", "{",
             "    static const std::vector<ArtistRespelling> rules {"]
    for rule in sp["respellings"]:
        forms = ", ".join(cpp_string(f) for f in rule["misheard"])
        lines.append(f"        {{ {{ {forms} }}, {cpp_string(rule['canonical'])} }},")
    lines += ["    };", "    return rules;", "}", "",
              "const std::vector<ArtistAlbumPhrase>& artistAlbumPhrases()", "{",
              "    static const std::vector<ArtistAlbumPhrase> rules {"]
    for rule in sp["albumPhrases"]:
        lines.append(f"        {{ {cpp_string(rule['phrase'])}, {cpp_string(rule['id'])} }},")
    lines += ["    };", "    return rules;", "}", "",
              "const ArtistSquashRule& artistSquashRule()", "{",
              "    static const ArtistSquashRule rule { { " + ", ".join(cpp_string(f) for f in sp["squash"]["misheard"]) + " }, "
              + cpp_string(sp["squash"]["canonical"]) + " };",
              "    return rule;", "}", "", "} // namespace zarvik", ""]
    return "\n".join(lines)


def cpp_list(items):
    return "{ " + ", ".join(cpp_string(i) for i in items) + " }"


def write_speech_rows(register):
    sp = register["speech"]
    phrase, word, short = sp["phraseArtist"], sp["wordArtist"], sp["shortArtist"]
    spoken = ", ".join("{ %s, %s }" % (cpp_string(r["name"]), cpp_string(r["said"])) for r in sp["spoken"])
    lines = ["// Generated by tools/make_artist_presets.py from tools/artist_register.json; do not edit.",
             '#include "ui/SpeechText.h"', "", "namespace zarvik::ui", "{", "",
             "const SpeechArtistRows& speechArtistRows()", "{",
             "    static const SpeechArtistRows rows {",
             f"        {cpp_string(phrase['name'])},",
             f"        {cpp_list(phrase['misheard'])},",
             f"        {cpp_string(word['name'])},",
             f"        {cpp_list(word['misheard'])},",
             f"        {cpp_list(word['afterKid'])},",
             f"        {cpp_list(word['firstHalves'])},",
             f"        {cpp_list(word['secondHalves'])},",
             f"        {cpp_string(short['name'])},",
             f"        {cpp_list(short['misheard'])},",
             f"        {{ {spoken} }},",
             "    };", "    return rows;", "}", "", "} // namespace zarvik::ui", ""]
    return "\n".join(lines)


def write_stt_prompt(register):
    sp = register["speech"]
    names = {p["id"]: p["name"] for p in register["presets"]}
    artists = [names[i] for i in register["styles"]["artist"] if i in names]
    prompt = ("Vocal mixing commands. " + sp["promptChainWords"] + " Load " + ", ".join(artists + [sp["promptStyleWord"]]) + ". "
              "Tune, autotune, gate, EQ, 1176, LA-2A, de-esser, Air, limiter, Demon, Double, chorus, delay, Ghost, reverb, "
              "saturation. More reverb, less delay, key of F sharp minor, undo.")
    lines = ["// Generated by tools/make_artist_presets.py from tools/artist_register.json; do not edit.",
             '#include "speech/LocalWhisperStt.h"', "", "namespace zarvik::speech", "{", "",
             "juce::String builtInSttPrompt()", "{",
             f"    return juce::String::fromUTF8 ({cpp_string(prompt)});", "}", "", "} // namespace zarvik::speech", ""]
    return "\n".join(lines)


def write_catalog(register):
    return json.dumps(register["catalog"], ensure_ascii=False, indent=1) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=str(ROOT), help="folder to write into (default: the repository)")
    args = parser.parse_args()
    register = json.loads((ROOT / "tools" / "artist_register.json").read_text(encoding="utf-8"))
    rows, limiter = build(register)
    out = pathlib.Path(args.out)
    files = {
        "presets/ArtistPresetRows.cpp": write_rows(rows),
        "presets/ArtistLimiterRows.inc": write_limiter(rows, limiter),
        "presets/ArtistSpellingRules.cpp": write_spelling(register),
        "assets/embedded/artist-catalog.json": write_catalog(register),
        "ui/SpeechArtistRows.cpp": write_speech_rows(register),
        "speech/SttPrompt.cpp": write_stt_prompt(register),
    }
    for name, text in files.items():
        path = out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("utf-8"))


if __name__ == "__main__":
    main()
