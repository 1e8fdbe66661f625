#!/usr/bin/python3
"""Writes the preset documents of the four base racks that every artist and store preset starts
from, one value for each parameter of the plug-in's parameter table:

    assets/embedded/artist-base-0.json .. artist-base-3.json

The ids, ranges, defaults and modules come from the parameter table's own sources in params/, so
the documents follow the table. Every value is the parameter's default unless the racks call for
something else: the module switches, the settings in which the four racks differ, and a balanced
vocal chain over the modules they use. The seed draws the documents' style ids and time stamps, so
the output is the same on every run. Re-run after changing the parameter table:

    /usr/bin/python3 tools/make_artist_base.py [--out DIR]
"""

import argparse
import datetime
import pathlib
import random
import re

SEED = 0x5EB0A5E4
ROOT = pathlib.Path(__file__).resolve().parent.parent

# ------------------------------------------------------------------------------------------
# The parameter table, read from its written-out rows and grown the way ParamSpecTable.cpp grows it.

ROW = re.compile(r'^\s*\{ "([^"]+)", "([^"]+)", "(?:[^"\\]|\\.)*", (param\w+), ([-0-9.e]+)f, ([-0-9.e]+)f, ([-0-9.e]+)f,', re.M)
BAND_FIELD = re.compile(r'^\s*\{ "([^"]+)", "[^"]*", (param\w+), ([-0-9.e]+)f, ([-0-9.e]+)f, \{ ([^}]*) \},', re.M)
VOICE_FIELD = re.compile(r'^\s*\{ (param\w+), ([-0-9.e]+)f, ([-0-9.e]+)f, \{ ([^}]*) \},', re.M)
MODULE_ROW = re.compile(r'^\s*\{ "([^"]+)", "[^"]*", "[^"]*", (?:"([^"]+)"|nullptr) \},', re.M)
KINDS = re.compile(r'hardwareKinds\(\)\s*\{\s*static const std::array<const char\*, 17> kinds \{([^}]*)\}', re.S)
TYPES = {"paramBool": "bool", "paramFloat": "float", "paramChoice": "choice"}


def floats(text):
    return [float(x.strip().rstrip("f")) for x in text.split(",") if x.strip()]


def spec(pid, module, kind, lo, hi, default):
    return {"id": pid, "module": module, "type": TYPES[kind], "min": float(lo), "max": float(hi), "default": float(default)}


def array_body(source, declaration):
    match = re.search(re.escape(declaration) + r"[^{]*\{\n(.*?)\n\};", source, re.S)
    if match is None:
        raise SystemExit("parameter rows not found: " + declaration)
    return match.group(1)


def read_parameter_table(root):
    rows_text = (root / "params/ParamRows.cpp").read_text(encoding="utf-8")
    table_text = (root / "params/ParamSpecTable.cpp").read_text(encoding="utf-8")

    def written(name):
        return [spec(*m) for m in ROW.findall(array_body(rows_text, "const ParamSpec " + name))]

    bands = [(m[0], m[1], m[2], m[3], floats(m[4])) for m in BAND_FIELD.findall(array_body(rows_text, "const CurveBandField curveBandFields"))]
    voice_ids = re.findall(r'"([^"]+)"', array_body(rows_text, "const char* const voiceRowIds"))
    voice_fields = [(m[0], m[1], m[2], floats(m[3])) for m in VOICE_FIELD.findall(array_body(rows_text, "const VoiceField voiceFields"))]
    modules = [(m[0], m[1] or None) for m in MODULE_ROW.findall(array_body(rows_text, "const ModuleInfo baseModuleRows"))]
    kinds = re.findall(r'"([^"]+)"', KINDS.search(table_text).group(1))

    rows = written("headRows")
    for band in range(1, 9):
        for suffix, kind, lo, hi, defaults in bands:
            rows.append(spec("curve_b%d_%s" % (band, suffix), "curve", kind, lo, hi, defaults[band - 1]))
    rows += written("middleRows")
    for voice in range(4):
        for f, (kind, lo, hi, defaults) in enumerate(voice_fields):
            rows.append(spec(voice_ids[voice * len(voice_fields) + f], "voices", kind, lo, hi, defaults[voice]))
    rows += written("tailRows")
    base_count = len(rows)

    # Instances 2 to 4 copy their kind's rows, switched off (the first curve band too).
    for n in (2, 3, 4):
        for kind in kinds:
            for row in rows[:base_count]:
                if row["module"] != kind or not row["id"].startswith(kind + "_"):
                    continue
                copy = dict(row, id=kind + "x%d" % n + row["id"][len(kind):], module=kind + "x%d" % n)
                if row["id"] in (kind + "_on", "curve_b1_on"):
                    copy["default"] = 0.0
                rows.append(copy)

    # The second compressor copies the first.
    for row in list(rows):
        if row["id"].startswith("comp_") or row["id"].startswith("fx_comp_"):
            pid = row["id"].replace("comp_", "comp2_", 1)
            default = {"fx_comp2_algorithm": 2.0, "comp2_on": 1.0}.get(pid, row["default"])
            rows.append(dict(row, id=pid, module="comp2", default=default))
    rows += written("lastRows")

    module_rows = list(modules)
    for n in (2, 3, 4):
        for kind in kinds:
            module_rows.append((kind + "x%d" % n, kind + "x%d_on" % n))
    return rows, module_rows, kinds


# ------------------------------------------------------------------------------------------
# The four racks.

EXTRA_PITCH = ["pitch_doubler_mix", "pitch_doubler_width", "pitch_law", "pitch_stabilize", "pitch_sustain"]
SPOOL_WIDTH = ["spool_pp_width", "spoolx2_pp_width", "spoolx3_pp_width", "spoolx4_pp_width"]
E4000 = ["e4000", "e4000x2", "e4000x3", "e4000x4"]

# Modules switched on, in chain order; the gate is on in every rack as well.
MODULES_ON = [
    ["pitch", "pre1073", "curve", "tdeess", "comp", "eqp1a", "cl1b", "tair", "demon", "spool", "ce1", "ce1x2", "lumen", "ghost", "tlim"],
    ["pitch", "pre1073", "curve", "tdeess", "comp", "eqp1a", "cl1b", "tair", "clip", "ce1x2", "lumen"],
    ["pitch", "pre1073", "curve", "tdeess", "comp", "eqp1a", "cl1b", "distress", "tair", "demon", "width", "spool", "ce1", "ce1x2", "lumen", "ghost"],
    ["pitch", "pre1073", "curve", "tdeess", "comp", "eqp1a", "cl1b", "tape", "tair", "spool", "ce1", "ce1x2", "lumen", "ghost", "tlim"],
]

# What the four racks share beyond the parameter defaults: a balanced vocal chain. Effects that
# sit on a send bus run fully wet there.
SHARED = {
    "gate_threshold_db": -40, "gate_ratio": 4, "gate_range_db": -80, "gate_attack_ms": 1, "gate_release_ms": 120, "gate_hold_ms": 40,
    "pitch_scale": 2, "pitch_retune_ms": 12, "pitch_humanize": 18,
    "pre1073_gain": 4, "pre1073_hf": 0.178, "pre1073_mid_freq": 4, "pre1073_mid_gain": 0.12, "pre1073_low_freq": 2,
    "pre1073_low_gain": -0.1, "pre1073_hpf": 2,
    "curve_b1_on": 1, "curve_b1_shape": 2, "curve_b1_slope": 2,
    "curve_b2_on": 1, "curve_b2_shape": 0, "curve_b2_q": 0.5,
    "curve_b3_on": 1, "curve_b3_shape": 0, "curve_b3_q": 0.5,
    "curve_b4_on": 1,
    "comp_attack_ms": 0.2, "comp_ratio": 3, "comp_release_ms": 50, "comp_makeup_db": 6, "comp_mix": 1,
    "eqp1a_low_freq": 2, "eqp1a_low_boost": 3.21, "eqp1a_low_atten": 4.17, "eqp1a_high_boost": 3.02, "eqp1a_high_freq": 4,
    "eqp1a_high_atten": 4.36, "eqp1a_bandwidth": 4.5,
    "cl1b_ratio": 0.45, "cl1b_release": 0.35,
    "distress_output": 5.4, "distress_ratio": 3, "distress_mix": 0.6,
    "tair_mid": 0.2,
    "demon_lower_mix": 0.6, "demon_dry_mix": 0, "demon_formant_shift": -6, "fx_demon_placement": 1,
    "width_amount": 1.2,
    "ce1_mix": 1, "ce1_intensity": 0.55,
    "spool_sync": 1, "spool_division": 11, "spool_pingpong": 1, "spool_hp": 154, "spool_mix": 100,
    "lumen_mix": 1, "lumen_size": 0.42,
    "ghost_space": 55, "ghost_predelay_ms": 20, "ghost_rise_ms": 500, "ghost_sync_on": 1, "ghost_mix": 100,
    "tlim_ceiling": -0.3,
    "lim_ceiling_db": -0.3, "lim_release_ms": 150,
    "send3_level": -60, "send4_level": 0, "out_pan": 0,
}

# The settings in which the racks differ, base 0 / 1 / 2 / 3.
DIFFERING = {
    "send1_level": (-19.7, -11.5, -14.7, -19.7), "send2_level": (-19.3, -21.2, -26.7, -35.2),
    "pitch_root": (0, 0, 0, 5),
    "curve_b1_freq": (153.36, 143.93, 153.36, 160.99), "curve_b1_q": (0.502, 0.462, 0.502, 0.502),
    "curve_b2_freq": (526.36, 526.36, 526.36, 485.83), "curve_b2_gain": (-2.38, -2.38, -2.38, -3.15),
    "curve_b3_freq": (1694, 1694, 1694, 1671.01), "curve_b3_gain": (-0.98, -0.98, -0.98, -1.78),
    "curve_b4_freq": (10095.78, 10095.78, 10095.78, 8253.11), "curve_b4_gain": (0.92, 0.92, 0.92, 0),
    "curve_b4_q": (0.5, 0.5, 0.5, 0.556), "curve_b4_shape": (0, 0, 0, 4), "curve_b4_slope": (2, 2, 2, 1),
    "tdeess_freq": (6500, 8149, 8149, 6854), "tdeess_range": (21, 17.3, 17.3, 21), "tdeess_threshold": (0.5, 0.013, 0.013, 0.5),
    "comp_threshold_db": (-40.5, -23.9, -23.9, -40.5),
    "cl1b_attack": (0.333, 0.333, 0.333, 0.372), "cl1b_output_db": (11.1, 8.5, 8.5, 11.1), "cl1b_threshold": (0.288, 0.418, 0.418, 0.288),
    "distress_input": (5.26, 5.56, 5.26, 5.26),
    "tape_input": (0, 0, 0, 8), "tape_output": (0, 0, 0, -8),
    "tair_high": (0.45, 0.45, 0.45, 0.6),
    "demon_chorus": (0.28, 0.28, 0.3, 0.28), "demon_growl": (1, 1, 0.2, 1), "demon_upper_mix": (0.65, 0.65, 0.25, 0.65),
    "demon_width": (0, 0, 0.4, 0), "fx_demon_mix": (15, 13.8, 20.4, 15),
    "fx_width_mix": (24.7, 24.7, 38, 44.3), "width_doubler_mix": (1, 1, 0.6, 1),
    "clip_amount": (1.5, 0, 1.5, 1.5), "clip_ceiling": (-0.1, -12.3, -0.1, -0.1), "clip_drive": (0, 2.8, 0, 0),
    "clip_softness": (0.5, 0.684, 0.5, 0.5),
    "spool_analog": (0, 0, 0, 3), "spool_feedback": (28, 28, 40, 28), "spool_lofi": (0, 0, 0, 1), "spool_lp": (20138, 20138, 20138, 4000),
    "ce1x2_intensity": (0.493, 0.493, 0.493, 0.508), "ce1x2_mix": (0.28, 0.372, 0.45, 1),
    "lumen_decay": (0.396, 0, 0.375, 0.244), "lumen_mode": (7, 5, 2, 10), "lumen_predelay": (0.25, 0.25, 0.3, 0.25),
    "tlim_link": (0, 1, 0, 0), "tlim_release": (0.01, 0.01, 400, 0.01), "tlim_threshold": (-3.5, 0, 0, -6),
    "voices_direct": (1, 0, 1, 1), "voices_v1_delay": (9.4, 9.5, 9.4, 9.4), "voices_v1_detune": (6, 4, 6, 6),
    "voices_v1_gain": (-6, 0, -6, -6), "voices_v1_pan": (-0.7, -1, -0.7, -0.7), "voices_v2_on": (0, 1, 0, 0),
    "voices_v2_detune": (-5, -74, -5, -5), "voices_v2_gain": (-6, 0.1, -6, -6), "voices_v2_pan": (-0.3, 1, -0.3, -0.3),
    "voices_v3_on": (1, 0, 1, 1), "voices_v3_detune": (-6, -99, -6, -6), "voices_v3_pan": (0.3, 1, 0.3, 0.3),
}
for pid in SPOOL_WIDTH:
    DIFFERING[pid] = (100, 100, None, 100)  # document 2 lacks them

NAMES = ["Main Vocal Rack", "Bright Lead Rack", "Grit Lead Rack", "Tape Lead Rack"]
OLDER_WRITER = "3.8.2"
NEWER_WRITER = "3.9.1"


def document_values(index, table, module_rows):
    """The parameter values of document `index`, in table order."""
    switches = {switch: 0 for _, switch in module_rows if switch is not None}
    for module in MODULES_ON[index]:
        switches[module + "_on"] = 1
    switches["gate_on"] = 1

    values = {}
    for row in table:
        pid = row["id"]
        if index < 3 and (row["module"] in E4000 or pid in EXTRA_PITCH):
            continue
        if pid in DIFFERING:
            value = DIFFERING[pid][index]
            if value is None:
                continue
        elif pid in switches:
            value = switches[pid]
        else:
            value = SHARED.get(pid, row["default"])
        if not row["min"] <= value <= row["max"]:
            raise SystemExit("%s: %r is outside %r..%r" % (pid, value, row["min"], row["max"]))
        values[pid] = value
    return values, [s for s in switches if s in values]


# ------------------------------------------------------------------------------------------
# Writing.


def number_text(row, value):
    if row["type"] == "bool":
        return "true" if value >= 0.5 else "false"
    if row["type"] == "choice" or float(value).is_integer():
        return str(int(round(value)))
    return repr(float(value))


def grouped(values, table, module_rows):
    """A module-grouped object, modules in module table order, ids in table order, one per line."""
    by_module = {}
    for row in table:
        if row["id"] in values:
            by_module.setdefault(row["module"], []).append("\t\t\t\"%s\": %s" % (row["id"], number_text(row, values[row["id"]])))
    parts = ["\t\t\"%s\": {\n%s\n\t\t}" % (module, ",\n".join(by_module[module])) for module, _ in module_rows if module in by_module]
    return "{\n" + ",\n".join(parts) + "\n\t}"


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def time_stamp(rng, earliest):
    moment = earliest + datetime.timedelta(days=rng.randint(3, 40), seconds=rng.randint(0, 86399), milliseconds=rng.randint(0, 999))
    offset = rng.choice([-8, -7, -5, -4, 0, 1])
    text = moment.strftime("%Y-%m-%dT%H:%M:%S") + ".%03d" % (moment.microsecond // 1000)
    return moment, text + ("%+03d:00" % offset)


def write_document(index, table, module_rows, rng, created):
    values, switch_ids = document_values(index, table, module_rows)
    by_id = {row["id"]: row for row in table}
    overrides = ",\n".join("\t\t\"%s\": %d" % (pid, 1 if values[pid] >= 0.5 else 0) for pid in switch_ids)
    style_id = "user.%032x" % rng.getrandbits(128)
    lines = [
        "{",
        "\t\"schema_version\": 7,",
        "\t\"name\": %s," % quoted(NAMES[index]),
        "\t\"metadata\": {",
        "\t\t\"author\": \"\",",
        "\t\t\"description\": \"\",",
        "\t\t\"created\": %s," % quoted(created),
        "\t\t\"plim_version\": %s" % quoted(OLDER_WRITER if index < 3 else NEWER_WRITER),
        "\t},",
        "\t\"style\": {",
        "\t\t\"id\": %s," % quoted(style_id),
        "\t\t\"name\": %s" % quoted(NAMES[index]),
        "\t},",
        "\t\"overrides\": {\n" + overrides + "\n\t},",
        "\t\"base\": " + grouped(values, table, module_rows) + ",",
        "\t\"modules\": " + grouped(values, table, module_rows),
        "}",
    ]
    assert all(pid in by_id for pid in values)
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=ROOT, help="folder to write under (default: the repository)")
    args = parser.parse_args()

    table, module_rows, _ = read_parameter_table(ROOT)
    if len(table) != 1391 or len(module_rows) != 78:
        raise SystemExit("the parameter table has %d rows and %d modules" % (len(table), len(module_rows)))

    rng = random.Random(SEED)
    moment = datetime.datetime(2025, 2, 1, 9, 0, 0)
    folder = args.out / "assets/embedded"
    folder.mkdir(parents=True, exist_ok=True)
    for index in range(4):
        moment, created = time_stamp(rng, moment)
        text = write_document(index, table, module_rows, rng, created)
        (folder / ("artist-base-%d.json" % index)).write_text(text, encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main()
