#!/usr/bin/python3
"""Makes assets/test-vocal.wav: a short synthetic vocal-like phrase (no recorded audio).

A glottal pulse train with a sung melody, vibrato and jitter is shaped by vowel formants
(a cascade of two-pole resonators), cut into syllables, with breath noise and a few
sibilant and plosive bursts, and a little stereo room. Seeded, so every run writes the
same file: 4 s, 48 kHz, stereo, 24-bit PCM.

Usage: /usr/bin/python3 tools/make_test_vocal.py [output.wav]
"""

import struct
import sys
from pathlib import Path

import numpy as np

SEED = 20240611
RATE = 48000
SECONDS = 4.0
PEAK_DBFS = -3.0

# Vowel formants (Hz) and bandwidths (Hz), roughly a tenor's.
VOWELS = {
    "a": ((730, 90), (1090, 110), (2440, 160)),
    "e": ((530, 70), (1840, 100), (2480, 160)),
    "i": ((290, 60), (2250, 100), (2890, 160)),
    "o": ((570, 80), (840, 100), (2410, 160)),
    "u": ((300, 60), (870, 90), (2240, 160)),
}

# Syllables: start (s), length (s), vowel, pitch (Hz), consonant before it ("s", "t" or "").
SYLLABLES = [
    (0.10, 0.42, "a", 196.0, ""),
    (0.58, 0.30, "e", 220.0, "t"),
    (0.95, 0.55, "o", 247.0, "s"),
    (1.62, 0.36, "i", 220.0, ""),
    (2.05, 0.60, "a", 262.0, "s"),
    (2.75, 0.34, "u", 220.0, "t"),
    (3.15, 0.70, "o", 196.0, ""),
]


def resonator(x, freq, bandwidth):
    """Two-pole resonator with unity gain at its centre frequency."""
    r = np.exp(-np.pi * bandwidth / RATE)
    theta = 2.0 * np.pi * freq / RATE
    a1 = -2.0 * r * np.cos(theta)
    a2 = r * r
    gain = (1.0 - r) * np.sqrt(1.0 - 2.0 * r * np.cos(2.0 * theta) + r * r)
    y = np.zeros_like(x)
    y1 = y2 = 0.0
    for n, v in enumerate(x):
        out = gain * v - a1 * y1 - a2 * y2
        y[n] = out
        y2, y1 = y1, out
    return y


def glottal_source(rng, length, pitch):
    """Pulse train with vibrato and jitter, spectrally tilted like a voice."""
    t = np.arange(length) / RATE
    vibrato = 1.0 + 0.012 * np.sin(2.0 * np.pi * 5.5 * t + rng.uniform(0, 2 * np.pi))
    glide = 1.0 + 0.03 * np.exp(-t / 0.05)  # a small scoop into the note
    jitter = 1.0 + 0.003 * rng.standard_normal(length).cumsum() / np.sqrt(length)
    freq = pitch * vibrato * glide * jitter
    phase = np.cumsum(freq / RATE)
    saw = 2.0 * (phase - np.floor(phase)) - 1.0
    # Rosenberg-like pulse: smooth open phase, sharp closure.
    pulse = np.where(saw < 0.2, np.sin(np.pi * (saw + 1.0) / 1.2) ** 2, 0.0)
    diff = np.diff(pulse, prepend=0.0)
    # One-pole low-pass for a -12 dB/oct-ish tilt above the first harmonics.
    out = np.zeros(length)
    state = 0.0
    for n, v in enumerate(diff):
        state += 0.35 * (v - state)
        out[n] = state
    return out / np.sqrt(np.mean(out ** 2))  # unit RMS, so breath and consonant levels are relative to it


def envelope(length, attack, release):
    env = np.ones(length)
    a = min(int(attack * RATE), length // 2)
    r = min(int(release * RATE), length // 2)
    if a > 0:
        env[:a] = np.linspace(0.0, 1.0, a) ** 2
    if r > 0:
        env[-r:] = np.linspace(1.0, 0.0, r) ** 2
    return env


def consonant(rng, kind):
    if kind == "s":
        length = int(0.11 * RATE)
        noise = rng.standard_normal(length)
        hiss = resonator(noise, 6500.0, 2500.0) + 0.6 * resonator(noise, 9000.0, 3000.0)
        return 0.5 * hiss * envelope(length, 0.02, 0.04)
    if kind == "t":
        length = int(0.03 * RATE)
        noise = rng.standard_normal(length)
        burst = resonator(noise, 3500.0, 2000.0)
        return 0.9 * burst * envelope(length, 0.001, 0.025)
    return np.zeros(0)


def make(rng):
    total = int(SECONDS * RATE)
    dry = np.zeros(total)

    for start, duration, vowel, pitch, cons in SYLLABLES:
        s = int(start * RATE)
        length = int(duration * RATE)
        voiced = glottal_source(rng, length, pitch)
        breath = 0.05 * rng.standard_normal(length)  # about -26 dB under the voice
        shaped = np.zeros(length)
        for i, (f, bw) in enumerate(VOWELS[vowel]):
            shaped += (1.0, 0.5, 0.25)[i] * resonator(voiced + breath, f, bw)
        shaped *= envelope(length, 0.04, 0.08)
        dry[s:s + length] += shaped

        c = consonant(rng, cons)
        if len(c):
            cs = max(0, s - len(c) + int(0.01 * RATE))
            dry[cs:cs + len(c)] += c[: total - cs] * np.max(np.abs(shaped))

    # A small room: a few early reflections, different per side, for a natural stereo image.
    left = dry.copy()
    right = dry.copy()
    for delay_ms, gain, side in ((11.0, 0.18, 0), (17.0, 0.15, 1), (23.0, 0.10, 0), (29.0, 0.09, 1)):
        d = int(delay_ms * RATE / 1000.0)
        target = left if side == 0 else right
        target[d:] += gain * dry[:-d]

    stereo = np.stack([left, right], axis=1)
    stereo += 10 ** (-72 / 20) * rng.standard_normal(stereo.shape)  # a quiet noise floor
    stereo *= 10 ** (PEAK_DBFS / 20) / np.max(np.abs(stereo))
    return stereo


def write_wav_24(path, samples):
    ints = np.clip(np.round(samples * 8388607.0), -8388608, 8388607).astype(np.int32)
    frames = ints.reshape(-1)
    raw = bytearray(len(frames) * 3)
    le = frames.astype("<i4").view(np.uint8).reshape(-1, 4)
    raw[:] = le[:, :3].tobytes()
    channels = samples.shape[1]
    block_align = channels * 3
    header = b"RIFF" + struct.pack("<I", 36 + len(raw)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, RATE, RATE * block_align, block_align, 24)
    header += b"data" + struct.pack("<I", len(raw))
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as f:
        f.write(header)
        f.write(raw)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else str(Path(__file__).resolve().parent.parent / "assets" / "test-vocal.wav")
    rng = np.random.default_rng(SEED)
    write_wav_24(out, make(rng))
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
