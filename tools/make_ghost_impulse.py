#!/usr/bin/env python3
"""Makes assets/embedded/ghost-impulse.wav, the stereo reverb tail that the ghost effect reverses.

No recorded impulse can be shipped, so this synthesises one with a fixed seed: two
uncorrelated noise channels under an envelope whose Schroeder energy decay passes through
-10 dB at 0.56 s, -20 dB at 1.10 s, -40 dB at 1.89 s and -60 dB at 2.48 s, with its single
peak of 0.98 full scale at 64.6 ms. Output: RIFF WAVE, 16-bit PCM, stereo, 44100 Hz,
150,998 frames (604,036 bytes), non-zero up to the last frame.

Run with Debian's Python:  /usr/bin/python3 tools/make_ghost_impulse.py
"""
import os
import wave

import numpy as np

RATE = 44100
FRAMES = 150_998
PEAK = 0.98
PEAK_TIME = 0.0646
SEED = 20261216

# Points of the remaining-energy curve (seconds, dB), extended past the last named point so
# the tail keeps decaying to the end of the file.
EDC_POINTS = [(0.0, 0.0), (0.56, -10.0), (1.10, -20.0), (1.89, -40.0), (2.48, -60.0),
              (FRAMES / RATE, -86.0)]


def target_edc_db(t):
    times, dbs = zip(*EDC_POINTS)
    return np.interp(t, times, dbs)


def main():
    rng = np.random.default_rng(SEED)
    t = np.arange(FRAMES) / RATE

    # Energy density is minus the derivative of the remaining energy.
    remaining = 10.0 ** (target_edc_db(np.append(t, FRAMES / RATE)) / 10.0)
    remaining[-1] = 0.0
    density = np.maximum(remaining[:-1] - remaining[1:], 0.0)
    envelope = np.sqrt(density)

    # A short build-up to the peak instead of an instant onset, holding the same energy over
    # the build-up so the decay curve stays where it should be.
    peak_index = int(round(PEAK_TIME * RATE))
    onset = np.clip(t / PEAK_TIME, 0.0, 1.0) ** 1.5
    head = slice(0, peak_index)
    wanted = np.sum(density[head])
    envelope[head] *= onset[head]
    envelope[head] *= np.sqrt(wanted / np.sum(envelope[head] ** 2))

    x = np.stack([rng.standard_normal(FRAMES) * envelope for _ in range(2)])

    # Noise makes the realised energy wander; pin it to the wanted density in 10 ms windows.
    window = RATE // 100
    wanted_density = envelope ** 2
    for start in range(0, FRAMES, window):
        seg = slice(start, min(start + window, FRAMES))
        have = np.sum(x[:, seg] ** 2) / 2.0
        want = np.sum(wanted_density[seg])
        if have > 0.0:
            x[:, seg] *= np.sqrt(want / have)

    # Scale so the loudest noise sample sits clearly below the peak, then place the peak.
    x *= 0.90 / np.max(np.abs(x))
    x = np.clip(x, -0.95, 0.95)
    x[0, peak_index] = PEAK
    x[1, peak_index] = -0.5 * PEAK

    pcm = np.round(x * 32767.0).astype(np.int64)
    # Quantising would zero the quietest end of the tail; keep every sample at least one step.
    tiny = pcm == 0
    signs = np.where(rng.random(pcm.shape) < 0.5, -1, 1)
    pcm[tiny] = signs[tiny]
    pcm = np.clip(pcm, -32768, 32767).astype("<i2")

    out = os.path.join(os.path.dirname(__file__), "..", "assets", "embedded", "ghost-impulse.wav")
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.T.copy().tobytes())
    print(out, os.path.getsize(out), "bytes")


if __name__ == "__main__":
    main()
