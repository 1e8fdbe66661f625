#!/usr/bin/python3
"""Writes the decoded preset library and the stored plug-in states, from the invented names of
tools/artist_register.json:

    presets/PresetLibraryData.cpp          the library's JSON, zlib-compressed and scrambled
                                           with an xorshift32 keystream (seed LIBRARY_SEED)
    presets/StoredPluginStatesData.cpp     the two stored-state tables
    presets/EmbeddedPresetData.cpp         the session document of the one preset that has one
                                           (EMBEDDED_ID), as plain UTF-8
    tests/presets/fixtures/eq-chunk.bin    the equaliser chunk state of the first table

Every preset id, preset name and artist comes from the register; the plug-ins are the ones the
matching tables prefer, the source host's stock plug-ins, and zam-plugins, which Debian installs,
so that real plug-ins load. The stored states are synthetic: states in the forms the test
plug-ins read (an equaliser chunk, JUCE binary XML, a vendor chunk) and wrapper bytes that carry
no marker, and one state captured from zam-plugins' ZamComp VST3 with tools/capture_state
(tools/captured_states/ZamComp.state). Values are drawn from a seeded generator, so the output
is the same on every run. Re-run after changing the register or this script:

    /usr/bin/python3 tools/make_preset_library.py [--out DIR]
"""

import argparse
import json
import math
import pathlib
import random
import struct
import zlib

from scrambled_bytes import byte_rows, scramble

SEED = 0x51B0A7ED
LIBRARY_SEED = 0x7E5C1A0B
ROOT = pathlib.Path(__file__).resolve().parent.parent
# The one preset that comes with a whole session document: a template, so not in the library.
EMBEDDED_ID = "store.ozzo-grae-vocal-template"
GAIN_SCALE = 12800

# ------------------------------------------------------------------------------------------
# Plug-ins the library names: (name, maker, role word, parameter maker)


def knob(rng, low, high, decimals=1):
    return round(rng.uniform(low, high), decimals)


def cla76(rng):
    return {"Input": str(knob(rng, -12, 18)), "Output": str(knob(rng, -24, 0)), "Attack": str(rng.randint(1, 7)),
            "Release": str(rng.randint(1, 7)), "Ratio": rng.choice(["4", "8", "12", "20"]), "Mix": str(rng.randint(60, 100))}


def cla2a(rng):
    return {"Peak Reduction": str(knob(rng, 20, 70)), "Gain": str(knob(rng, 20, 60)), "Comp/Limit": rng.choice(["Comp", "Limit"])}


def rcomp(rng):
    return {"Threshold": str(knob(rng, -30, -6)) + " dB", "Ratio": str(knob(rng, 2, 8)), "Attack": str(knob(rng, 1, 30)) + " ms",
            "Release": str(rng.randint(40, 400)) + " ms", "Gain": str(knob(rng, 0, 8)) + " dB"}


def autotune(rng):
    return {"Retune Speed": str(rng.randint(0, 25)), "Humanize": str(rng.randint(0, 40)),
            "Key": rng.choice(["C", "D", "E", "F", "G", "A", "B"]), "Scale": rng.choice(["Major", "Minor", "Chromatic"])}


def deesser(rng):
    return {"Threshold": str(knob(rng, -40, -10)) + " dB", "Frequency": str(rng.randint(4500, 8500)) + " Hz"}


def freshair(rng):
    return {"Mid Air": str(rng.randint(10, 60)) + " %", "High Air": str(rng.randint(10, 70)) + " %", "Trim": str(knob(rng, -6, 0)) + " dB"}


def limiter(rng):
    return {"Threshold": str(knob(rng, -8, -1)) + " dB", "Ceiling": str(knob(rng, -1.0, -0.1)) + " dB", "Release": str(rng.randint(5, 300)) + " ms"}


def doubler(rng):
    return {"Mix": str(rng.randint(20, 60)) + " %", "Detune": str(rng.randint(3, 15)) + " cents"}


def imager(rng):
    return {"Width": str(rng.randint(100, 160)) + " %"}


def ns1(rng):
    return {"NS1": str(rng.randint(10, 60))}


def hdelay(rng):
    return {"Delay": rng.choice(["1/4", "1/8", "1/8D", "1/16"]), "Feedback": str(rng.randint(10, 45)) + " %",
            "Dry/Wet": "100 %", "HiPass": str(rng.randint(100, 400)) + " Hz", "LoPass": str(rng.randint(3000, 9000)) + " Hz"}


def vintageverb(rng):
    return {"Mix": "100 %", "Decay": str(knob(rng, 0.8, 3.5, 2)) + " s", "PreDelay": str(rng.randint(0, 60)) + " ms",
            "Mode": rng.choice(["Concert Hall", "Plate", "Chamber", "Smooth Room"])}


def zamcomp(rng):
    return {"Threshold": str(rng.randint(-30, -10)), "Ratio": str(knob(rng, 2, 6)), "Attack": str(rng.randint(5, 30)),
            "Release": str(rng.randint(60, 300)), "Makeup": str(rng.randint(0, 6))}


def zameq(rng):
    return {"Boost/Cut 1": str(knob(rng, -4, 4)), "Frequency 1": str(rng.randint(200, 900)),
            "Boost/Cut 2": str(knob(rng, -3, 5)), "Frequency 2": str(rng.randint(2000, 6000))}


def zamdelay(rng):
    return {"Time": str(rng.randint(120, 480)), "Feedback": str(knob(rng, 0.1, 0.45, 2))}


def zamverb(rng):
    return {"Wet / Dry": str(rng.randint(40, 100)), "Master": str(rng.randint(-6, 0))}


def no_params(rng):
    return {}


CHAIN_CHOICES = {
    "clean": [("NS1", "Waves", ns1), ("Clarity Vx", "Waves", no_params)],
    "tune": [("Auto-Tune Pro", "Antares", autotune), ("Auto-Tune", "Antares", autotune), ("Auto-Tune Artist", "Antares", autotune),
             ("Auto-Tune EFX+", "Antares", autotune)],
    "eq": [("Pro-Q 3", "FabFilter", None), ("Pro-Q 2", "FabFilter", None), ("Pro-Q 4", "FabFilter", None),
           ("ZamEQ2", "Damien Zammit", zameq), ("Fruity Parametric EQ 2", "Image-Line", no_params)],
    "comp": [("CLA-76", "Waves", cla76), ("CLA-2A", "Waves", cla2a), ("RCompressor", "Waves", rcomp), ("RComp", "Waves", rcomp),
             ("ZamComp", "Damien Zammit", zamcomp), ("Fruity Limiter", "Image-Line", no_params)],
    "deess": [("DeEsser", "Waves", deesser), ("RDeEsser", "Waves", deesser), ("Pro-DS", "FabFilter", deesser)],
    "air": [("Fresh Air", "Slate Digital", freshair), ("Vitamin", "Waves", no_params)],
    "limit": [("L1 limiter", "Waves", limiter), ("L1", "Waves", limiter), ("Pro-L 2", "FabFilter", limiter)],
    "mod": [("Doubler2", "Waves", doubler), ("MetaFlanger", "Waves", no_params)],
    "width": [("S1 Imager", "Waves", imager)],
}

BUS_CHOICES = {
    "delay": [("H-Delay", "Waves", hdelay), ("SuperTap 2-Taps", "Waves", no_params), ("ZamDelay", "Damien Zammit", zamdelay),
              ("Fruity Delay 3", "Image-Line", no_params)],
    "verb": [("ValhallaVintageVerb", "Valhalla DSP", vintageverb), ("RVerb", "Waves", no_params), ("ZamVerb", "Damien Zammit", zamverb),
             ("ValhallaSupermassive", "Valhalla DSP", vintageverb)],
    "mod": [("Doubler2", "Waves", doubler), ("MetaFlanger", "Waves", no_params)],
}

CHAIN_ORDER = ["clean", "tune", "eq", "comp", "deess", "comp", "air", "eq", "mod", "width", "limit"]

# ------------------------------------------------------------------------------------------
# Equaliser bands and chunks


def bands_for(rng):
    count = rng.randint(2, 6)
    used = sorted(rng.sample(range(1, 13), count))
    bands = []
    for n in used:
        frequency = round(math.exp(rng.uniform(math.log(60), math.log(14000))), 2)
        band = {"band": n, "Shape": rng.choice(["Bell", "Bell", "Low Cut", "High Shelf", "Low Shelf"]),
                "Frequency": f"{frequency:.2f} Hz", "Gain": f"{knob(rng, -6, 5, 2):.2f} dB", "Q": f"{knob(rng, 0.4, 4.0, 3):.3f}"}
        if rng.random() < 0.3:
            band["Enabled"] = "On"
        bands.append(band)
    return bands


def eq_chunk(rng, records):
    """A chunk of 24 band records of 92 bytes after a 32-byte head, "FFBS" first: record k ends
    at byte 124 + 92k, with its in-use word 20 bytes before that end and its frequency (log2 of
    Hz), gain (dB) and Q (single floats) 12, 8 and 4 bytes before it."""
    chunk = bytearray(b"FFBS" + bytes(28) + bytes(92 * 24))
    for k, (used, hz, gain, q) in enumerate(records):
        end = 124 + 92 * k
        struct.pack_into("<i", chunk, end - 20, 1 if used else 0)
        struct.pack_into("<fff", chunk, end - 12, math.log2(hz), gain, q)
    return bytes(chunk)


def fixture_records(rng):
    """Twelve records: in use or not, and two whose frequency lies outside 10..30000 Hz."""
    records = []
    for k in range(12):
        hz = round(math.exp(rng.uniform(math.log(40), math.log(16000))), 1)
        records.append((k % 3 != 2, hz, round(rng.uniform(-6, 6), 2), round(rng.uniform(0.5, 3.0), 2)))
    records[4] = (True, 8.0, 1.0, 1.0)
    records[7] = (True, 31000.0, -1.0, 1.0)
    return records


def juce_binary_xml(xml):
    text = xml.encode("utf-8") + b"\0"
    return b"VC2!" + struct.pack("<I", len(text)) + text


def vendor_chunk(rng, size, name):
    body = (f'<PresetChunkXMLTree version="2"><Preset Name="{name}"><PresetHeader/>'
            f'<PresetData Setup="SETUP_A">{" ".join(str(rng.randint(0, 99)) for _ in range(24))}</PresetData></Preset>'
            '</PresetChunkXMLTree>').encode()
    head = b"XPst" + struct.pack("<I", len(body))
    data = head + body
    return data + bytes(rng.randint(0, 255) for _ in range(max(0, size - len(data))))


def wrapper(rng, inner, size):
    """Bytes of the source host's plug-in wrapper around a block: a length word (block length
    plus 4), four zero bytes, the block, then wrapper bytes up to `size`."""
    head = bytes(rng.randint(1, 255) for _ in range(16))
    data = head + struct.pack("<I", len(inner) + 4) + bytes(4) + inner
    return data + bytes(rng.randint(1, 255) for _ in range(max(0, size - len(data))))


def no_marker(rng, size):
    data = bytearray(rng.randint(1, 255) for _ in range(size))
    text = bytes(data)
    for marker in (b"FFBS", b"XPst", b"VC2!"):
        assert marker not in text
    return text


def cla76_state(values, size):
    attributes = " ".join(f'{k.replace(" ", "")}="{v}"' for k, v in values.items())
    xml = f'<CLA76State {attributes}/>'
    pad = max(0, size - len(juce_binary_xml(xml)) - 20)
    xml = f'<CLA76State {attributes}><Notes>{"-" * pad}</Notes></CLA76State>' if pad > 0 else xml
    return juce_binary_xml(xml)


# ------------------------------------------------------------------------------------------


def plugin_entry(rng, role, choice, with_state=None):
    name, vendor, make = choice
    entry = {"plugin": name, "vendor": vendor, "func": role}
    if rng.random() < 0.35:
        entry["calibrated"] = True
    if name.startswith("Pro-Q"):
        entry["bands"] = bands_for(rng)
    elif make is not None:
        params = make(rng)
        if params:
            entry["params"] = params
    if with_state:
        entry["state_key"] = with_state
    if rng.random() < 0.15:
        entry["slot_mix"] = round(rng.uniform(0.5, 1.0), 2)
    if rng.random() < 0.06:
        entry["bypassed"] = True
    return entry


def bus(rng, label, kind, role):
    entry = {"name": label, "kind": kind}
    if rng.random() < 0.75:
        entry["source_gain_scale"] = GAIN_SCALE
        entry["source_send_raw"] = rng.randint(1500, 9000)
        if rng.random() < 0.5:
            entry["source_return_raw"] = rng.randint(8000, 12800)
    else:
        entry["send_db"] = knob(rng, -26, -12)
        entry["return_db"] = knob(rng, -4, 0)
    if rng.random() < 0.3:
        entry["send_note"] = rng.choice(["post fader", "automated in the chorus", "ducked under the lead"])
    plugins = [plugin_entry(rng, role, rng.choice(BUS_CHOICES[role]))]
    if role == "verb" and rng.random() < 0.2:
        plugins.append(plugin_entry(rng, "mod", rng.choice(BUS_CHOICES["mod"])))
    if role == "delay" and rng.random() < 0.25:
        plugins[0]["load_priority"] = True
    if rng.random() < 0.2:
        plugins[0]["keep_plugin_mix"] = True
    entry["plugins"] = plugins
    return entry


def preset(rng, name, artist, state_keys):
    chain = []
    for role in CHAIN_ORDER:
        if rng.random() < 0.7:
            key = state_keys.pop(0) if role == "eq" and state_keys and rng.random() < 0.5 else None
            choices = CHAIN_CHOICES[role]
            choice = choices[0] if key else rng.choice(choices)
            chain.append(plugin_entry(rng, role, choice, key))
    buses = [bus(rng, "Verb", "Reverb", "verb")]
    if rng.random() < 0.7:
        buses.append(bus(rng, "Delay", "Delay", "delay"))
    if rng.random() < 0.25:
        buses.append(bus(rng, "Slap", "Delay", "delay"))
    entry = {"name": name, "artist": artist, "lead_track": rng.choice(["Lead Vox", "Lead", "Main Vocal"]), "chain": chain,
             "bus_list": buses, "source_gain_scale": GAIN_SCALE, "source_lead_fader_raw": rng.randint(8000, 12800)}
    return entry


def layer_preset(rng, name, artist):
    chain = [plugin_entry(rng, role, rng.choice(CHAIN_CHOICES[role])) for role in ("eq", "comp", "deess")]
    return {"name": name, "artist": artist, "lead_track": "Adlibs", "chain": chain,
            "bus_list": [bus(rng, "Verb", "Reverb", "verb")], "lead_fader_db": knob(rng, -9, -3)}


def write(path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=pathlib.Path, default=ROOT, help="folder the source tree's files are written under")
    out_root = parser.parse_args().out
    rng = random.Random(SEED)
    register = json.loads((ROOT / "tools" / "artist_register.json").read_text())
    names = {p["id"]: p["name"] for p in register["presets"]}
    artist_of = {}
    for artist in register["artists"]:
        for title in artist["titles"]:
            artist_of[title["presetId"]] = artist["name"]

    lead_ids = [i for i in names if i.startswith("store.") and "~" not in i and "template" not in i]
    layer_ids = [i for i in names if i.startswith("store.") and "~" in i and i.split("~", 1)[1].startswith(("adlib", "double"))]
    layer_ids = [i for i in layer_ids if i.split("~")[0] in lead_ids][:6]

    # The person-keyed stored states: equaliser chunks inside the source host's wrapper and
    # compressor states, one per preset that names them.
    people = [i for i in lead_ids if i in artist_of][:17]
    person_states = []
    for preset_id in people:
        key = preset_id + "#eq"
        records = [(True, round(math.exp(rng.uniform(math.log(80), math.log(12000))), 1), round(rng.uniform(-5, 5), 2),
                    round(rng.uniform(0.5, 2.5), 2)) for _ in range(rng.randint(2, 5))]
        person_states.append((key, wrapper(rng, eq_chunk(rng, records), rng.randint(900, 1600))))

    library = {}
    state_keys = [k for k, _ in person_states]
    for preset_id in lead_ids:
        owner = [k for k in state_keys if k.startswith(preset_id + "#")]
        library[preset_id] = preset(rng, names[preset_id], artist_of.get(preset_id, names[preset_id]), owner)
    for preset_id in layer_ids:
        base = preset_id.split("~")[0]
        library[preset_id] = layer_preset(rng, names[preset_id], artist_of.get(base, names[base]))

    # Two presets fixed by hand so that matching and settings meet every path: the first table's
    # states, the stock plug-ins of the source host, and zam-plugins that load here.
    library["store.the-quillo-preset"]["chain"] = [
        {"plugin": "Auto-Tune", "vendor": "Antares", "func": "tune", "calibrated": True, "params": autotune(rng)},
        {"plugin": "Pro-Q 3", "vendor": "FabFilter", "func": "eq", "state_key": "insert4-slot2", "bands": bands_for(rng)},
        {"plugin": "CLA-76", "vendor": "Waves", "func": "comp", "state_key": "insert4-slot0", "params": cla76(rng)},
        {"plugin": "RCompressor", "vendor": "Waves", "func": "comp", "state_key": "insert4-slot1", "params": rcomp(rng)},
        {"plugin": "ZamComp", "vendor": "Damien Zammit", "func": "comp", "state_key": "insert5-slot2", "params": zamcomp(rng)},
        {"plugin": "Fruity Limiter", "vendor": "Image-Line", "func": "limit", "state_key": "insert4-slot6"},
    ]
    library["store.hyperpop"]["bus_list"] = [
        {"name": "Verb", "kind": "Reverb", "source_gain_scale": GAIN_SCALE, "source_send_raw": 6400,
         "plugins": [{"plugin": "ZamVerb", "vendor": "Damien Zammit", "func": "verb", "params": zamverb(rng)}]},
        {"name": "Delay", "kind": "Delay", "send_db": -17.0,
         "plugins": [{"plugin": "ZamDelay", "vendor": "Damien Zammit", "func": "delay", "params": zamdelay(rng), "slot_mix": 0.8}]},
        {"name": "Stock Delay", "kind": "Delay", "send_db": -20.0,
         "plugins": [{"plugin": "Fruity Delay 3", "vendor": "Image-Line", "func": "delay"}]},
    ]

    text = json.dumps(library, indent=None, separators=(",", ":"), ensure_ascii=False)
    packed = scramble(zlib.compress(text.encode("utf-8"), 9), LIBRARY_SEED)
    write(out_root / "presets" / "PresetLibraryData.cpp",
        "// Generated by tools/make_preset_library.py; do not edit.\n"
        "#include \"presets/PresetLibrary.h\"\n\n"
        "namespace zarvik::detail\n{\n"
        "const unsigned char presetLibraryPacked[] = {\n" + byte_rows(packed) + "\n};\n"
        f"const int presetLibraryPackedSize = {len(packed)};\n"
        f"const std::uint32_t presetLibrarySeed = 0x{LIBRARY_SEED:08X}u;\n"
        "} // namespace zarvik::detail\n")

    # The first table: the same keys and kinds of state as the source project's inserts.
    fixture = eq_chunk(rng, fixture_records(rng))
    ffpr_at = 2412
    eq_state = bytearray(fixture + bytes(rng.randint(1, 255) for _ in range(5716 - len(fixture))))
    eq_state[ffpr_at:ffpr_at + 4] = b"FFpr"
    eq_state[len(fixture):len(fixture) + 4] = b"\x01\x02\x03\x04"
    eq_state = bytes(eq_state)
    assert eq_state.find(b"FFpr", 64) == ffpr_at and len(eq_state) == 5716
    write(out_root / "tests" / "presets" / "fixtures" / "eq-chunk.bin", eq_state[:ffpr_at + 8])

    first = [
        ("insert4-slot0", cla76_state(library["store.the-quillo-preset"]["chain"][2]["params"], 18516)),
        ("insert4-slot1", vendor_chunk(rng, 4576, "RCompressor")),
        ("insert4-slot2", eq_state),
        ("insert4-slot3", vendor_chunk(rng, 2951, "DeEsser")),
        ("insert4-slot4", vendor_chunk(rng, 1438, "L1 limiter")),
        ("insert4-slot5", vendor_chunk(rng, 1488, "Doubler2")),
        ("insert4-slot6", no_marker(rng, 2543)),
        ("insert5-slot2", (ROOT / "tools" / "captured_states" / "ZamComp.state").read_bytes()),
    ]

    out = ["// Generated by tools/make_preset_library.py; do not edit.",
           "#include \"presets/StoredPluginStates.h\"", "", "namespace zarvik::detail", "{", "namespace", "{"]
    for table, rows in (("first", first), ("person", person_states)):
        for i, (_, data) in enumerate(rows):
            out.append(f"const unsigned char {table}State{i}[] = {{\n{byte_rows(data)}\n}};")
    out += ["} // namespace", ""]
    for table, rows in (("first", first), ("person", person_states)):
        out.append(f"const std::vector<StoredPluginState>& {table}StoredStateRows()")
        out.append("{")
        out.append("    static const std::vector<StoredPluginState> rows {")
        for i, (key, data) in enumerate(rows):
            out.append(f"        {{ \"{key}\", {table}State{i}, {len(data)} }},")
        out.append("    };")
        out.append("    return rows;")
        out.append("}")
        out.append("")
    out.append("} // namespace zarvik::detail")
    write(out_root / "presets" / "StoredPluginStatesData.cpp", "\n".join(out) + "\n")

    write(out_root / "presets" / "EmbeddedPresetData.cpp", embedded_preset_source(names[EMBEDDED_ID]))


def zam_slot(slot, name, uid, category, bus=-1):
    """A hosted slot entry in the plug-in state's form for a zam-plugins VST3 of Debian's package."""
    desc = (f'<PLUGIN name="{name}" descriptiveName="{name}" format="VST3" category="{category}" manufacturer="Damien Zammit" '
            f'version="4.1" file="/usr/lib/vst3/{name}.vst3" uniqueId="{uid:x}" isInstrument="0" fileTime="0" infoUpdateTime="0" '
            f'numInputs="2" numOutputs="2" isShell="0" hasARAExtension="0" uid="{uid:x}"/>')
    entry = {"slot": slot, "desc": desc, "id": f"VST3-{name}-{uid:x}-{uid:x}", "state": "", "bypassed": False,
             "position": "post", "anchor": -1, "replace": False, "mix": 1.0, "bus": bus, "order": slot}
    if bus >= 0:
        entry["sendDb"] = -18.0 if name == "ZamVerb" else -22.0
        entry["busName"] = "Verb" if name == "ZamVerb" else "Delay"
    return entry


def embedded_preset_source(name):
    """The embedded session document: schema 7, a few built-in values and zam-plugins in slots
    and on two buses, with one blank bus."""
    document = {
        "schema_version": 7,
        "name": name,
        "modules": {
            "comp": {"comp_on": 1.0, "comp_threshold_db": -21.0, "comp_ratio": 4.0},
            "tdeess": {"tdeess_on": 1.0, "tdeess_range": 12.0},
        },
        "hosted_slots": [
            zam_slot(0, "ZamEQ2", 0x5A45_5132, "Fx|EQ"),
            zam_slot(1, "ZamComp", 0x5A43_4F4D, "Fx|Dynamics"),
            zam_slot(2, "ZamGEQ31", 0x5A47_3331, "Fx|EQ"),
            zam_slot(3, "ZamVerb", 0x5A56_5242, "Fx|Reverb", bus=0),
            zam_slot(4, "ZamDelay", 0x5A44_4C59, "Fx|Delay", bus=1),
            {"blankBus": 2, "busName": "Blank", "sendDb": -90.0},
        ],
    }
    text = json.dumps(document, indent=2, ensure_ascii=False)
    data = text.encode("utf-8")
    return ("// Generated by tools/make_preset_library.py; do not edit.\n"
            "#include \"presets/PresetAvailability.h\"\n\n"
            "namespace zarvik::detail\n{\n"
            "const unsigned char embeddedPresetText[] = {\n" + byte_rows(data) + "\n};\n"
            f"const int embeddedPresetTextSize = {len(data)};\n"
            "} // namespace zarvik::detail\n")


if __name__ == "__main__":
    main()
