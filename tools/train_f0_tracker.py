#!/usr/bin/python3
"""Trains the pitch tracker's network on synthetic voices and writes its "CRPT" weight file.

The network: six 1-D convolution layers (ReLU, then a per-channel scale and shift that
fold a batch normalisation, then max-pooling by 2) and a dense sigmoid layer of 360 pitch
bins 20 cents apart. Input: 1024 samples at 16 kHz, normalised to zero mean, unit deviation.

Training data is synthesised on the fly: harmonic tones with formant envelopes, vibrato,
jitter, random spectral tilt and additive noise over a wide pitch range (voiced frames,
target a Gaussian bump around the true pitch), and several kinds of noise and near-silence
(unvoiced frames, target all zeros). Everything is seeded, so a run is reproducible up to
the floating-point order of the machine's threads.

Sung voices are made at 44.1 or 48 kHz and brought to 16 kHz by the tracker's own feed:
Rosenberg glottal pulses of varied open and speed quotient and spectral tilt through
resonator cascades of the vowels /a e i o u/ of three voice types, often with the second or
third harmonic on the first formant, with jitter, shimmer, vibrato, glides, onsets and
releases and aspiration; breath through vowel shapes, fricatives and room noise are unvoiced.

Usage: /usr/bin/python3 tools/train_f0_tracker.py [--out assets/embedded/F0Tracker.crpt]
The committed assets/embedded/F0Tracker.crpt is made in six runs, each starting from the last:
  1. --steps 10000 --stop-after 4000 --threads 4                      (random start, seed 20261216)
  2. --init <1> --steps 1500 --stop-after 1500 --max-lr 3e-4 --threads 2 --seed 20261217
  3. --init <2> --steps 2000 --stop-after 2000 --max-lr 3e-4 --threads 2 --workers 1
     --seed 20261218 --on-formant 0.6
  4. --init <3> --steps 500 --stop-after 500 --max-lr 1.5e-5 --threads 3 --workers 2
     --seed 20261220 --on-formant 0.6 --high 0.3
  5. --init <4> --steps 1000 --stop-after 1000 --max-lr 1.5e-5 --threads 3 --workers 2
     --seed 20261221 --on-formant 0.6 --high 0.3
  6. --init <5> --steps 1000 --stop-after 750 --max-lr 1.5e-5 --threads 3 --workers 2
     --seed 20261223 --on-formant 0.6 --high 0.3 --voiced-share 0.6
The last five fine-tune on sung voices; the third gives notes with a harmonic on the first formant,
where octave errors come from, twice the usual share; the fourth, at a twentieth of the rate,
adds notes at 550-1000 Hz (--high), where most of the octave errors left sat, and the fifth does
the same for twice as long. The fifth alone lifts a frame or two of breath over the voicing
threshold (read near 50 Hz, or near a close vowel's first formant), so the sixth also gives
unvoiced frames 40 % of each batch instead of 25 %; it stops at
three quarters of its schedule, where the evaluation and the plug-in's tests were best. Its
output is reproduced bit for bit from <5> with the same --threads on one machine.
Fine-tunes that also drew noise at 10-20 dB (--low-snr) or ran at 1e-4 let breath frames over the
voicing threshold or moved readings across a note change, so they were not kept. Nor was one
like the sixth with a quarter of the sung notes at 650-1000 Hz and the 2nd or 3rd harmonic on
F2 (--upper 0.25): after 500 and 750 steps the evaluation's octave errors were 0.29 % at
44.1 kHz and 0.32-0.33 % at 48 kHz, but breath went over the threshold a little more often,
one held set lost accuracy, a held /a/ at 447 Hz came out of the corrector at 30 dB purity
instead of 53 (500 steps) and a note change overshot a negative retune (750 steps). Adding
notes at 300-450 Hz with a harmonic on F1 to it (--focus 0.15) undid the gain, and so did
continuing its 750-step weights with a tenth or a thirtieth of the notes at 440-460 Hz on /a/ or
/o/ with the 2nd harmonic on F1 (--open-f1 0.1 or 0.03, seed 20261229, 400-step schedule): octave
errors of 0.42-0.56 % after 100 to 400 steps, and 0.34-0.38 % after 100 and 200.
Nor were fine-tunes of the committed file for the octave-high readings that fresh draws still
show, notes at 350-750 Hz with the 2nd or 3rd harmonic on F1 and the fundamental under noise at
10-20 dB (--buried, with --on-formant 0.6 --high 0.3 --voiced-share 0.6): --buried 0.2 over 2400
steps at 3e-5 (seed 20261230), and --buried 0.3 --buried-mirror 0.5 (half of those notes at
700-1000 Hz in the same noise) over 2400 steps at 3e-5 (seed 20261231) or 1500 at 1e-4 (seed
20261232). Judged every 250-300 steps on fresh draws of both generators (seeds 1001 and 2002, at
44.1 and 48 kHz), octave-high frames fell, on this script's draws to a fraction, but about as many
frames of notes at 800-1000 Hz came out an octave low, the few notes near 370-520 Hz read an
octave high for their whole length stayed so, and no checkpoint was better on every figure. The
best, the second run at 1800 steps (octave errors 0.73 % of frames against 0.78 %, 98.71 % within
50 cents against 98.75 %, over those eight draws), was better on every figure on this script's
draw of 960 notes (seed 7777: 98.54 % and 0.74 % at 44.1 kHz, 98.65 % and 0.77 % at 48 kHz,
three notes mostly an octave wrong at each rate) but on only two of eight held-out draws of the
C++ generator (seeds 3003, 4004, 7777 and the test's, at both rates), and fewer frames were within
50 cents on five of those. (The figures of these runs are of the tracker's check frame by frame,
before it followed notes; see below.)
What the network still reads an octave low on high close vowels, breath through a first formant
at half the pitch, the tracker's check raises instead. What it reads an octave high for a whole
note, a fundamental under the noise of a voice whose second harmonic sits on the first formant,
the check finds along the note (follow_notes): a fundamental keeps a steady phase against its
second harmonic from frame to frame and adds up, noise cancels. Along a note it also raises a frame
read at 350-560 Hz whose reading never adds up against twice it while the frame's odd multiples of
the reading are faint: breath under a high voice that no frame before shows to be an octave low.
A note read an octave high whose fundamental adds up only slowly is halved on a smaller sum when
the network itself also hears the lower octave (its activation at half the reading averages 0.2
over the note) and the note's own pitch has not added up enough to confirm it. Its limits were
chosen on draws of both generators (the C++ test's generator with seeds 101-1212 singing the same
notes at both rates, and 31001-31004; this script's 1001, 2002 and 5151). On draws never looked at
while choosing them, the C++ generator's 41001-41004, 51001-51004 and 61001-61004 at both rates go
from 607 to 512 frames an octave wrong and from seven to six notes mostly an octave wrong, no draw
worse; of this script's 960-note draws, 6262, 9999, 4242, 3131 and 7373 read as well or better at
both rates (3131: 0.71 % and 0.42 % to 0.65 % and 0.39 %), while 8888 reads worse (0.73 % to 0.74 %
at 44.1 kHz, 0.45 % to 0.48 % and one more note mostly an octave wrong at 48 kHz: a 929 Hz note
halved after 12 frames). The set below reads the same.
In a note's first frames the sum at its own pitch cannot reach the mark that confirms the note
(each of its two ratios is at most the number of frames), so a frame read an octave off just after
an onset waited until about the seventh frame to come back. From the fourth, 70 % of the most
those frames can give now confirms the note while the sum under it stays under 4; under 6, a
460 Hz voice whose onset read an octave high (its fundamental buried) had its next frames, read
right, moved up with the note, its clear third harmonic having had too few frames to add up.
Chosen on the draws above (C++ 678 to 631 frames an octave wrong; this script's 1001, 2002 and 5151
at both rates 376 to 343), then judged on fresh draws: the C++ generator's 81001-81004 and
91001-91004 at both rates go from 629 to 602 frames (one run a frame worse), this script's 5353 and
8181 from 557 to 544 (8181 at 48 kHz a frame worse); its 8888, 6262, 9999, 4242, 3131 and 7373 all
read better (1680 to 1615), and 7777 reads 98 to 90 and 98 to 99 frames; no note mostly an octave
wrong changes anywhere. Adding the components at five and seven halves of the reading to the sum
under a note did not help: where the fundamental and the third harmonic stay under the noise for a
whole note, so do the fifth and seventh, and the longer sum adds noise (halving on it was worse
or no better at every limit tried).
A jittery voice's cycle-to-cycle wobble puts components at the half multiples of its pitch, in
step with it but of a sign that changes at random from frame to frame; a run of frames of one sign
could add up past the mark and halve a note read right for the rest of its length (an 833 Hz glide
of the C++ generator, halved after 11 frames, keeps its reading with the wobble switched off, not
with the noise or the breath switched off). A halved note now gets its reading back when the sum
under it falls under 75 % of what it was at the halving: a lower voice's fundamental keeps adding
up. Chosen on the draws above (C++ 617 to 553 frames an octave wrong, ten to seven notes mostly an
octave wrong; this script's 1001 at 44.1 kHz 84 to 82 frames, its set 5151 at 44.1 kHz 14 to 8, the
others the same), then judged on fresh draws: the C++ generator's 101001-101004 and 111001-111004 at
both rates go from 453 to 431 frames and eight to seven notes (two runs better, none worse), this
script's 4545 and 6767 from 589 to 571 frames and 13 to 12 notes (6767 at 48 kHz better, the others
the same); 7777 reads the same.
--evaluate FILE prints the figures of a weight file on the evaluation set: held notes made
with other formant sets and another seed, at 44.1 and 48 kHz, for the network alone and with the
tracker's harmonic check, on the frames the plug-in analyses (centred on multiples of its hop;
the figures above of the --upper, --focus and --open-f1 runs were taken on frames half a hop
later). The plug-in's own tracker (feed, network, decoding and check) gives the same figures on
the set's audio but for a few frames (1 to 9 of 7920 on four draws of the C++ test's generator):
it follows each note from two frames before the first one judged here. For the committed file, with the check: 99.46 % of voiced frames within
50 cents and 0.10 % an octave wrong at 44.1 kHz, 99.52 % and 0.01 % at 48 kHz, no note mostly an
octave wrong, 99.72 % and 99.95 % of unvoiced frames below the voicing threshold (checked frame by
frame only: 99.31 % and 0.25 %, 99.36 % and 0.18 %). Those are flattering: the fine-tunes above
and the frame check's limits were judged on this set. Another draw of the same notes,
evaluation_set(fs, 960, seed=7777), gives 99.02 % and 0.28 % at 44.1 kHz, 99.08 % and 0.31 % at
48 kHz, one note mostly an octave wrong at each rate, and 99.85 % and 99.93 % of unvoiced frames
below the threshold (frame by frame only: 98.42 % and 0.89 %, 98.52 % and 0.87 %, four notes at
each rate); the limits of following notes were judged on two other draws (seeds 1001 and 2002) of
both generators, and those of raising a frame along a note on draws of the C++ test's generator
only (draws 8888 and 6262 of this script at 44.1 and 48 kHz, never looked at while choosing them,
move from 0.78 %, 0.46 %, 0.43 % and 0.35 % of frames an octave wrong to 0.74 %, 0.45 %, 0.39 % and
0.35 %). The aims of 99 %, under 0.3 % and no such note are not quite met on voices the choices
never saw. tests/dsp/TrackerEvaluationTest.cpp draws as many notes from the
same distribution with a generator of its own (tests/dsp/SungVoice.h, another seed) and runs them
through the plug-in's tracker; it reads as such a fresh draw does. Needs Debian's python3-numpy
and python3-torch (scripts/install-deps.sh installs the latter with ZURI_WITH_TRAINING=1).
CI never runs this; it uses the committed file.
"""

import argparse
import math
import multiprocessing
import struct
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

SR = 16000
FRAME = 1024
BINS = 360
CENTS_BIN0 = 1997.379408437619  # cents above 10 Hz of bin 0
LAYERS = [  # kernel, stride, in, out
    (512, 4, 1, 128),
    (64, 1, 128, 16),
    (64, 1, 16, 16),
    (64, 1, 16, 16),
    (64, 1, 16, 32),
    (64, 1, 32, 64),
]
BIN_CENTS = CENTS_BIN0 + 20.0 * np.arange(BINS)


def hz_to_cents(hz):
    return 1200.0 * np.log2(hz / 10.0)


# -----------------------------------------------------------------------------------------
# Network


class Tracker(nn.Module):
    def __init__(self):
        super().__init__()
        self.convs = nn.ModuleList()
        self.norms = nn.ModuleList()
        self.pads = []
        length = FRAME
        for kernel, stride, cin, cout in LAYERS:
            out_len = -(-length // stride)
            total = max(0, kernel + stride * (out_len - 1) - length)
            before = total // 2
            self.pads.append((before, total - before))
            self.convs.append(nn.Conv1d(cin, cout, kernel, stride))
            self.norms.append(nn.BatchNorm1d(cout))
            length = out_len // 2
        self.final_len = length
        self.dense = nn.Linear(LAYERS[-1][3] * length, BINS)
        self.frozen_norms = False

    def train(self, mode=True):
        # Fine-tuning keeps the folded normalisation of the file it started from.
        super().train(mode)
        if self.frozen_norms:
            for norm in self.norms:
                norm.eval()
        return self

    def forward(self, x):
        x = x.unsqueeze(1)
        for conv, norm, pad in zip(self.convs, self.norms, self.pads):
            x = F.pad(x, pad)
            x = norm(F.relu(conv(x)))
            x = F.max_pool1d(x, 2)
        # Flattened position by position: index = position x channels + channel.
        x = x.transpose(1, 2).reshape(x.shape[0], -1)
        return self.dense(x)  # logits; the sigmoid is part of the loss and of the decoder


def normalise(frames):
    m = frames.mean(axis=1, keepdims=True)
    s = np.maximum(frames.std(axis=1, keepdims=True), 1e-8)
    return (frames - m) / s


# -----------------------------------------------------------------------------------------
# Synthetic data


def formant_gain(freqs, formants):
    """Amplitude of a sum of resonances (centre, bandwidth, gain) at the given frequencies."""
    g = np.full(freqs.shape, 0.05)
    for centre, bw, gain in formants:
        g = g + gain / (1.0 + ((freqs - centre[..., None]) / bw[..., None]) ** 2)
    return g


def make_voiced(rng, n, fmin=40.0, fmax=1700.0):
    f0 = np.exp(rng.uniform(math.log(fmin), math.log(fmax), n))
    t = np.arange(FRAME) / SR
    centre = FRAME // 2

    # Vibrato, slow glide and jitter shape the instantaneous pitch.
    vib_rate = rng.uniform(3.5, 7.5, n)[:, None]
    vib_depth = rng.uniform(0.0, 60.0, n)[:, None] * (rng.random(n) < 0.7)[:, None]
    vib_phase = rng.uniform(0, 2 * np.pi, n)[:, None]
    glide = rng.normal(0.0, 300.0, n)[:, None] * (rng.random(n) < 0.3)[:, None]  # cents per second
    jitter = np.cumsum(rng.normal(0.0, 1.0, (n, FRAME)), axis=1) * rng.uniform(0.0, 0.4, n)[:, None]
    cents = (vib_depth * np.sin(2 * np.pi * vib_rate * t[None, :] + vib_phase)
             + glide * (t[None, :] - t[centre]) + jitter)
    cents -= cents[:, centre:centre + 1]  # the label is the pitch at the frame's centre
    inst = f0[:, None] * 2.0 ** (cents / 1200.0)
    phase = 2 * np.pi * np.cumsum(inst, axis=1) / SR

    max_h = 48
    h = np.arange(1, max_h + 1)
    freqs = f0[:, None] * h[None, :]
    formants = []
    for lo, hi, bw_lo, bw_hi in ((250, 950, 60, 200), (800, 2600, 80, 300), (2200, 3600, 120, 400)):
        formants.append((rng.uniform(lo, hi, n), rng.uniform(bw_lo, bw_hi, n), rng.uniform(0.3, 1.0, n)[:, None]))
    tilt = rng.uniform(0.3, 2.0, n)[:, None]
    amp = formant_gain(freqs, formants) * h[None, :] ** (-tilt) * rng.uniform(0.5, 1.5, (n, max_h))
    amp *= freqs < 7600.0
    pure = rng.random(n) < 0.12  # some plain sines
    amp[pure, 1:] = 0.0
    weak_fundamental = (rng.random(n) < 0.1) & ~pure
    amp[weak_fundamental, 0] *= 0.1
    amp /= np.maximum(amp.sum(axis=1, keepdims=True), 1e-9)
    hphase = rng.uniform(0, 2 * np.pi, (n, max_h))

    x = np.zeros((n, FRAME))
    for k in range(max_h):
        active = amp[:, k] > 0
        if not active.any():
            continue
        x[active] += amp[active, k:k + 1] * np.sin(phase[active] * (k + 1) + hphase[active, k:k + 1])

    # Breath and background noise at a random signal-to-noise ratio.
    snr_db = rng.uniform(8.0, 60.0, n)[:, None]
    power = np.mean(x ** 2, axis=1, keepdims=True)
    noise = coloured_noise(rng, n)
    noise /= np.sqrt(np.mean(noise ** 2, axis=1, keepdims=True)) + 1e-12
    x = x + noise * np.sqrt(power) * 10.0 ** (-snr_db / 20.0)

    # Onsets and offsets inside the frame.
    ramp = rng.random(n) < 0.15
    if ramp.any():
        edge = rng.integers(100, 400, ramp.sum())
        env = np.clip((np.arange(FRAME)[None, :] - (centre - edge[:, None])) / 64.0, 0.0, 1.0)
        x[ramp] *= env
    return x * rng.uniform(0.01, 1.0, n)[:, None], f0


def coloured_noise(rng, n):
    white = rng.normal(0.0, 1.0, (n, FRAME))
    spec = np.fft.rfft(white, axis=1)
    f = np.fft.rfftfreq(FRAME, 1.0 / SR)
    slope = rng.uniform(-1.0, 1.0, n)[:, None]
    shape = (np.maximum(f, 20.0)[None, :] / 1000.0) ** (slope * 0.5)
    band = rng.random(n) < 0.3  # some band-limited hiss, as in fricatives
    lo = rng.uniform(500, 5000, n)[:, None]
    shape = np.where(band[:, None], shape * (1.0 / (1.0 + np.exp(-(f[None, :] - lo) / 200.0))), shape)
    return np.fft.irfft(spec * shape, n=FRAME, axis=1)


def make_unvoiced(rng, n):
    x = coloured_noise(rng, n)
    x /= np.sqrt(np.mean(x ** 2, axis=1, keepdims=True)) + 1e-12
    kind = rng.random(n)
    silence = kind < 0.1
    x[silence] *= 1e-6  # near-silence: dither
    x[kind > 0.95] = 0.0  # digital silence
    bursts = (kind >= 0.1) & (kind < 0.3)
    if bursts.any():
        start = rng.integers(0, FRAME - 64, bursts.sum())
        env = np.exp(-np.maximum(np.arange(FRAME)[None, :] - start[:, None], 0) / rng.uniform(30, 300, bursts.sum())[:, None])
        env *= np.arange(FRAME)[None, :] >= start[:, None]
        x[bursts] *= env
    return x * rng.uniform(0.001, 1.0, n)[:, None]


# -----------------------------------------------------------------------------------------
# Sung voices at the host's rate, through the tracker's own 16 kHz feed

# Formant sets (F1, F2, F3 in Hz) of the vowels /a e i o u/ by voice type. Training and
# evaluation use different sets, so the evaluation measures voices the network never saw.
TRAIN_FORMANTS = {
    "low": {"a": (730, 1090, 2440), "e": (530, 1840, 2480), "i": (270, 2290, 3010), "o": (570, 840, 2410), "u": (300, 870, 2240)},
    "high": {"a": (850, 1220, 2810), "e": (610, 2330, 2990), "i": (310, 2790, 3310), "o": (590, 920, 2710), "u": (370, 950, 2670)},
    "child": {"a": (1030, 1370, 3170), "e": (690, 2610, 3570), "i": (370, 3200, 3730), "o": (680, 1060, 3180), "u": (430, 1170, 3260)},
}
EVAL_FORMANTS = {
    "low": {"a": (768, 1333, 2522), "e": (476, 2089, 2691), "i": (342, 2322, 3000), "o": (497, 910, 2459), "u": (378, 997, 2343)},
    "high": {"a": (936, 1551, 2815), "e": (536, 2530, 3047), "i": (437, 2761, 3372), "o": (555, 1035, 2828), "u": (459, 1105, 2735)},
    "child": {"a": (1002, 1688, 2950), "e": (564, 2656, 3323), "i": (452, 3081, 3702), "o": (597, 1137, 2987), "u": (494, 1345, 2988)},
}
VOWELS = "aeiou"
MAX_H = 64


def pick_formants(rng, n, table):
    """Per voice: the vowel, and F1..F5 with bandwidths, drawn around a voice type's set."""
    types = list(table)
    kinds = rng.integers(0, len(types), n)
    vowels = rng.integers(0, len(VOWELS), n)
    f = np.zeros((n, 5))
    for j in range(n):
        f[j, :3] = table[types[kinds[j]]][VOWELS[vowels[j]]]
    f[:, :3] *= rng.uniform(0.9, 1.1, (n, 1)) * rng.uniform(0.95, 1.05, (n, 3))
    f[:, 3] = f[:, 2] + rng.uniform(700, 1200, n)
    f[:, 4] = f[:, 3] + rng.uniform(600, 1100, n)
    bw = np.stack([rng.uniform(50, 110, n), rng.uniform(60, 140, n), rng.uniform(100, 200, n),
                   rng.uniform(150, 300, n), rng.uniform(200, 400, n)], axis=1)
    return f, bw, vowels


def tract_response(freqs, formants, bw):
    """Complex response of a cascade of resonators (poles at each formant) at freqs (n, H)."""
    s = 2j * np.pi * freqs
    h = np.ones(freqs.shape, dtype=complex)
    for k in range(formants.shape[1]):
        p = -np.pi * bw[:, k:k + 1] + 2j * np.pi * formants[:, k:k + 1]
        h *= (p * np.conj(p)) / ((s - p) * (s - np.conj(p)))
    return h


def glottal_spectrum(rng, n, harmonics):
    """Harmonics 1..H of a Rosenberg glottal flow derivative with varied open and speed quotients."""
    N = 512
    oq = rng.uniform(0.35, 0.9, n)[:, None]
    sq = rng.uniform(1.5, 4.0, n)[:, None]
    tp = oq * sq / (1 + sq) * N
    tn = oq / (1 + sq) * N
    t = np.arange(N)[None, :].astype(float)
    g = np.where(t < tp, 0.5 * (1 - np.cos(np.pi * t / tp)),
                 np.where(t < tp + tn, np.cos(np.pi * (t - tp) / (2 * tn)), 0.0))
    d = np.diff(g, axis=1, append=g[:, :1])
    spec = np.fft.rfft(d, axis=1)[:, 1:harmonics + 1]
    return spec / (np.abs(spec[:, :1]) + 1e-9)


def biquad_feed(x, fs):
    """The tracker's feed: two anti-alias sections, then linear interpolation to 16 kHz."""
    fc = min(0.45 * fs, 7000.0)
    w = 2 * np.pi * fc / fs
    alpha = np.sin(w) / np.sqrt(2.0)
    cw = np.cos(w)
    b0 = (1 - cw) / 2 / (1 + alpha)
    b1 = (1 - cw) / (1 + alpha)
    a1 = -2 * cw / (1 + alpha)
    a2 = (1 - alpha) / (1 + alpha)
    # Both sections applied in the frequency domain, with room for their (short) ringing.
    length = x.shape[1]
    z = np.exp(-1j * np.pi * np.fft.rfftfreq(2 * length) * 2.0)
    h = (b0 + b1 * z + b0 * z * z) / (1.0 + a1 * z + a2 * z * z)
    y = np.fft.irfft(np.fft.rfft(x, 2 * length, axis=1) * h * h, 2 * length, axis=1)[:, :length].astype(np.float32)
    r = fs / SR
    count = int((y.shape[1] - 1) / r) - 1
    pos = (np.arange(count) + 1) * r - 1
    i0 = np.floor(pos).astype(int)
    frac = (pos - i0)[None, :].astype(np.float32)
    return y[:, i0] + (y[:, i0 + 1] - y[:, i0]) * frac


def noise_of(rng, n, length, fs, kind, formants=None, bw=None):
    """White, pink, breath (noise through the vocal tract) or fricative noise, unit power."""
    white = rng.normal(0.0, 1.0, (n, length))
    spec = np.fft.rfft(white, axis=1)
    f = np.fft.rfftfreq(length, 1.0 / fs)
    if kind == "white":
        shape = np.ones((n, f.size))
    elif kind == "pink":
        shape = np.broadcast_to(1.0 / np.sqrt(np.maximum(f, 20.0) / 20.0), (n, f.size))
    elif kind == "breath":
        shape = np.abs(tract_response(np.broadcast_to(f, (n, f.size)), formants, bw * 1.5)) * (np.maximum(f, 50.0) / 1000.0) ** -0.5
    else:  # fricative: a high band
        lo = rng.uniform(2500, 6000, n)[:, None]
        shape = 1.0 / (1.0 + np.exp(-(f[None, :] - lo) / 300.0))
    x = np.fft.irfft(spec * shape, n=length, axis=1)
    return x / (np.sqrt(np.mean(x ** 2, axis=1, keepdims=True)) + 1e-12)


ON_FORMANT = 0.3  # share of training notes with the second or third harmonic on the first formant
FOCUS = 0.0  # share of training notes at 300-450 Hz on /a/ or /o/ with the 2nd or 3rd harmonic on F1
HIGH = 0.0  # share of training notes at 550-1000 Hz on close vowels or with the 2nd harmonic on F1
UPPER = 0.0  # share of training notes at 650-1000 Hz with the 2nd or 3rd harmonic on F2
OPEN_F1 = 0.0  # share of training notes at 440-460 Hz on /a/ or /o/ with the 2nd harmonic on F1
LOW_SNR = 0.0  # share of sung training notes whose noise is drawn at 10-20 dB
BURIED = 0.0  # share of sung training notes at 350-750 Hz with the 2nd or 3rd harmonic on F1, noise at 10-20 dB
BURIED_MIRROR = 0.0  # share of those at 700-1000 Hz instead, with the vowel's own formants
PARTLY_SILENT = 0.0  # share of unvoiced training frames with a run of digital silence at one end
VOICED_SHARE = 0.75  # share of voiced frames in a training batch


def sing(rng, n, fs, seconds, table, fmin=70.0, fmax=1100.0, on_formant=None, ramps=True, focus=0.0, high=0.0, upper=0.0,
         open_f1=0.0, buried=None):
    """n sung notes at rate fs: glottal pulses through vowel formants with jitter, shimmer,
    vibrato, glides, onsets and releases, and aspiration; returns the signals and the
    instantaneous f0 of every sample."""
    length = int(seconds * fs)
    if on_formant is None:
        on_formant = ON_FORMANT
    f0 = np.exp(rng.uniform(math.log(fmin), math.log(fmax), n))
    formants, bw, _ = pick_formants(rng, n, table)

    # The second or third harmonic on the first formant: where octave errors come from.
    tune = (rng.random(n) < on_formant)
    if focus > 0.0:
        # Open vowels sung at 300-450 Hz, where the 2nd or 3rd harmonic sits on F1: the notes
        # the network most often reads an octave or a twelfth high.
        sel = np.flatnonzero(rng.random(n) < focus)
        types = list(table)
        for j in sel:
            vowel = "a" if rng.random() < 0.5 else "o"
            formants[j, :3] = np.array(table[types[rng.integers(0, len(types))]][vowel]) * rng.uniform(0.9, 1.1) * rng.uniform(0.95, 1.05, 3)
        f0[sel] = np.exp(rng.uniform(math.log(300.0), math.log(450.0), sel.size))
        tune[sel] = True
    if high > 0.0:
        # Notes sung at 550-1000 Hz, where the network reads an octave low when breath noise
        # peaks on a first formant under the pitch (close vowels), or an octave high when the
        # second harmonic sits on the first formant (open vowels).
        sel = np.flatnonzero(rng.random(n) < high)
        f0[sel] = np.exp(rng.uniform(math.log(550.0), math.log(1000.0), sel.size))
        tune[sel] = rng.random(sel.size) < 0.5
        closed = sel[~tune[sel]]
        types = list(table)
        for j in closed:
            vowel = "i" if rng.random() < 0.5 else "u"
            formants[j, :3] = np.array(table[types[rng.integers(0, len(types))]][vowel]) * rng.uniform(0.9, 1.1) * rng.uniform(0.95, 1.05, 3)
    h_on = rng.integers(2, 4, n)
    if high > 0.0:
        h_on[sel] = 2
    if buried is not None and buried.any():
        # Notes sung at 350-750 Hz with the second (or, where F1 can reach it, the third)
        # harmonic on the first formant; their noise is drawn at 10-20 dB, which buries the
        # fundamental and the odd harmonics: the notes the tracker reads an octave high.
        # Half of them are their mirror image: notes at 700-1000 Hz in the same noise, whose
        # noise peaks at half the pitch must not pull the reading an octave down.
        sel = np.flatnonzero(buried)
        mirror = rng.random(sel.size) < BURIED_MIRROR if BURIED_MIRROR > 0.0 else np.zeros(sel.size, dtype=bool)
        f0[sel] = np.exp(rng.uniform(math.log(350.0), math.log(750.0), sel.size))
        f0[sel[mirror]] = np.exp(rng.uniform(math.log(700.0), math.log(1000.0), mirror.sum()))
        tune[sel] = ~mirror
        h_on[sel] = np.where((rng.random(sel.size) < 0.25) & (3.0 * f0[sel] <= 1250.0), 3, 2)
    formants[tune, 0] = np.clip(f0[tune] * h_on[tune] * rng.uniform(0.97, 1.03, tune.sum()), 200, 1300)
    if upper > 0.0:
        # Notes sung at 650-1000 Hz with the 2nd or 3rd harmonic on the second formant, F1 where
        # the vowel puts it: the notes the network still read an octave low, or high, for a few frames.
        sel = np.flatnonzero(rng.random(n) < upper)
        f0[sel] = np.exp(rng.uniform(math.log(650.0), math.log(1000.0), sel.size))
        on = f0[sel] * rng.integers(2, 4, sel.size) * rng.uniform(0.97, 1.03, sel.size)
        formants[sel, 1] = on
        formants[sel, 0] = np.minimum(formants[sel, 0], on - 250.0)
        formants[sel, 2] = np.maximum(formants[sel, 2], on + 400.0)
        formants[sel, 3] = np.maximum(formants[sel, 3], formants[sel, 2] + 700.0)
        formants[sel, 4] = np.maximum(formants[sel, 4], formants[sel, 3] + 600.0)
    if open_f1 > 0.0:
        # Open vowels held at 440-460 Hz with the second harmonic on F1: the mirror image of the
        # notes above, which reading higher there must not pull an octave up.
        sel = np.flatnonzero(rng.random(n) < open_f1)
        types = list(table)
        for j in sel:
            vowel = "a" if rng.random() < 0.5 else "o"
            formants[j, :3] = np.array(table[types[rng.integers(0, len(types))]][vowel]) * rng.uniform(0.9, 1.1) * rng.uniform(0.95, 1.05, 3)
        f0[sel] = rng.uniform(440.0, 460.0, sel.size)
        formants[sel, 0] = f0[sel] * 2.0 * rng.uniform(0.97, 1.03, sel.size)
        formants[sel, 1] = np.maximum(formants[sel, 1], formants[sel, 0] + 250.0)
        formants[sel, 2] = np.maximum(formants[sel, 2], formants[sel, 1] + 400.0)
        formants[sel, 3] = np.maximum(formants[sel, 3], formants[sel, 2] + 700.0)
        formants[sel, 4] = np.maximum(formants[sel, 4], formants[sel, 3] + 600.0)

    t = np.arange(length)[None, :] / fs
    vib_rate = rng.uniform(4.0, 7.0, n)[:, None]
    vib_depth = rng.uniform(0.0, 80.0, n)[:, None] * (rng.random(n) < 0.7)[:, None]
    vib_phase = rng.uniform(0, 2 * np.pi, n)[:, None]
    glide = rng.normal(0.0, 400.0, n)[:, None] * (rng.random(n) < 0.3)[:, None]
    drift = np.cumsum(rng.normal(0.0, 1.0, (n, length)), axis=1) * (rng.uniform(0.0, 0.3, n)[:, None] * math.sqrt(16000.0 / fs))
    cents = vib_depth * np.sin(2 * np.pi * vib_rate * t + vib_phase) + glide * (t - seconds / 2) + drift
    inst = f0[:, None] * 2.0 ** (cents / 1200.0)
    phase = 2 * np.pi * np.cumsum(inst, axis=1) / fs

    # Jitter: a cycle-to-cycle wobble of the phase; shimmer: a gain per cycle.
    cycles = int(fmax * 2.0 * seconds) + 8
    jitter = rng.normal(0.0, 1.0, (n, cycles)) * rng.uniform(0.0, 0.02, n)[:, None] * 2 * np.pi
    shimmer = 1.0 + rng.normal(0.0, 1.0, (n, cycles)) * rng.uniform(0.0, 0.08, n)[:, None]
    cyc = np.clip((phase / (2 * np.pi)).astype(int), 0, cycles - 1)
    phase = phase + np.take_along_axis(jitter, cyc, axis=1)
    gain = np.take_along_axis(shimmer, cyc, axis=1)

    harmonics = MAX_H
    src = glottal_spectrum(rng, n, harmonics)
    tilt = rng.uniform(0.0, 1.2, n)[:, None]
    h = np.arange(1, harmonics + 1)[None, :]
    freqs = f0[:, None] * h
    amp = src * h ** (-tilt) * tract_response(freqs, formants, bw)
    # The feed's anti-alias filter removes everything above 8 kHz, so no harmonic above it is made.
    amp = np.where(freqs < min(0.48 * fs, 8000.0), amp, 0.0)
    x = np.zeros((n, length))
    for k in range(harmonics):
        active = np.abs(amp[:, k]) > 0
        if not active.any():
            break
        a = amp[active, k]
        x[active] += np.abs(a)[:, None] * np.cos(phase[active] * (k + 1) + np.angle(a)[:, None])
    x *= gain

    # Breathy voice: aspiration noise through the tract, louder in the open phase.
    breathy = rng.uniform(0.0, 0.5, n)[:, None] * (rng.random(n) < 0.4)[:, None]
    asp = noise_of(rng, n, length, fs, "breath", formants, bw)
    pulse = 0.5 + 0.5 * np.cos(phase)
    x = x / (np.sqrt(np.mean(x ** 2, axis=1, keepdims=True)) + 1e-12) + breathy * asp * pulse

    # Onsets and releases.
    ramp = rng.random(n) < (0.3 if ramps else 0.0)
    if ramp.any():
        start = rng.uniform(0.0, 0.6, ramp.sum())[:, None] * seconds
        rise = rng.uniform(0.005, 0.05, ramp.sum())[:, None]
        x[ramp] *= np.clip((t - start) / rise, 0.0, 1.0)
    return x, inst


def add_noise(rng, x, fs, snr_lo, snr_hi, formants_table, low_share=0.0, low=None):
    n, length = x.shape
    kinds = rng.integers(0, 3, n)
    out = x.copy()
    power = np.mean(x ** 2, axis=1, keepdims=True) + 1e-12
    snr = rng.uniform(snr_lo, snr_hi, n)[:, None]
    if low_share > 0.0:
        low = rng.random(n) < low_share
        snr[low, 0] = rng.uniform(10.0, 20.0, low.sum())
    elif low is not None and low.any():
        snr[low, 0] = rng.uniform(10.0, 20.0, low.sum())
    for kind, name in enumerate(("white", "pink", "breath")):
        sel = kinds == kind
        if not sel.any():
            continue
        f, bw, _ = pick_formants(rng, sel.sum(), formants_table)
        out[sel] += noise_of(rng, sel.sum(), length, fs, name, f, bw) * np.sqrt(power[sel]) * 10.0 ** (-snr[sel] / 20.0)
    return out


def unvoiced(rng, n, fs, seconds, table):
    """Breath through vowel shapes, fricatives and room noise, at random levels."""
    length = int(seconds * fs)
    kinds = rng.integers(0, 3, n)
    x = np.zeros((n, length))
    for kind, name in enumerate(("breath", "fricative", "pink")):
        sel = kinds == kind
        if sel.any():
            f, bw, _ = pick_formants(rng, sel.sum(), table)
            x[sel] = noise_of(rng, sel.sum(), length, fs, name, f, bw)
    # Breaths swell and fade.
    swell = rng.random(n) < 0.5
    if swell.any():
        t = np.arange(length)[None, :] / length
        x[swell] *= np.sin(np.pi * np.clip(t * rng.uniform(0.8, 1.5, swell.sum())[:, None], 0, 1)) + 0.05
    return x


def sung_frames(rng, n, table, voiced=True):
    """One frame each of sung voices (or of breath, fricatives and room noise) made at 44.1 or
    48 kHz and brought to 16 kHz by the tracker's own feed; the label is the pitch at the
    frame's centre (0 when unvoiced)."""
    fs = 44100.0 if rng.random() < 0.5 else 48000.0
    lead = 48  # feed samples before the frame, past the filters' start-up
    seconds = (FRAME + lead + 8) / SR
    if voiced:
        buried = rng.random(n) < BURIED if BURIED > 0.0 else None
        x, inst = sing(rng, n, fs, seconds, table, focus=FOCUS, high=HIGH, upper=UPPER, open_f1=OPEN_F1, buried=buried)
        x = add_noise(rng, x, fs, 8.0, 50.0, table, LOW_SNR, buried)
    else:
        x = unvoiced(rng, n, fs, seconds, table)
        inst = np.zeros_like(x)
    y = biquad_feed(x, fs)[:, lead:lead + FRAME]
    if not voiced and PARTLY_SILENT > 0.0:
        # Breath or noise that starts after, or stops before, digital silence (a stopped
        # transport, the start of a render, a gate): still unvoiced.
        sel = np.flatnonzero(rng.random(n) < PARTLY_SILENT)
        span = rng.integers(FRAME // 20, FRAME * 3 // 5, sel.size)
        at_start = rng.random(sel.size) < 0.5
        for j, s, first in zip(sel, span, at_start):
            if first:
                y[j, :s] = 0.0
            else:
                y[j, FRAME - s:] = 0.0
    centre = int(round((lead + FRAME // 2 + 1) * fs / SR - 1))
    f0 = inst[:, centre]
    return y * rng.uniform(0.01, 1.0, n)[:, None], f0


def make_batch(rng, n, voiced_share=None):
    """A quarter generic tones and noises straight at 16 kHz, the rest sung voices and
    unvoiced sounds through the feed."""
    parts = []
    nv = int(round(n * (VOICED_SHARE if voiced_share is None else voiced_share)))
    generic_v = nv // 3
    generic_u = (n - nv) // 3
    xv, f0 = make_voiced(rng, generic_v)
    parts.append((xv, f0))
    xs, f0s = sung_frames(rng, nv - generic_v, TRAIN_FORMANTS, True)
    parts.append((xs, f0s))
    parts.append((make_unvoiced(rng, generic_u), np.zeros(generic_u)))
    xu, _ = sung_frames(rng, n - nv - generic_u, TRAIN_FORMANTS, False)
    parts.append((xu, np.zeros(n - nv - generic_u)))
    x = np.concatenate([p[0] for p in parts]).astype(np.float32)
    f0 = np.concatenate([p[1] for p in parts])
    target = np.zeros((n, BINS), dtype=np.float32)
    voiced = f0 > 0
    c = np.where(voiced, hz_to_cents(np.maximum(f0, 1e-3)), 0.0)
    target[voiced] = np.exp(-((BIN_CENTS[None, :] - c[voiced][:, None]) ** 2) / (2 * 25.0 ** 2))
    return normalise(x).astype(np.float32), target, c


# -----------------------------------------------------------------------------------------
# Decoding, the same as the plug-in's


def decode(act):
    b = act.argmax(axis=1)
    idx = np.clip(b[:, None] + np.arange(-4, 5)[None, :], 0, BINS - 1)
    valid = (b[:, None] + np.arange(-4, 5)[None, :] >= 0) & (b[:, None] + np.arange(-4, 5)[None, :] < BINS)
    a = np.take_along_axis(act, idx, axis=1) * valid
    cents = (a * BIN_CENTS[idx]).sum(axis=1) / np.maximum(a.sum(axis=1), 1e-12)
    return cents, act.max(axis=1)


def evaluate(model, rng, n=2000):
    model.eval()
    x, _, cents = make_batch(rng, n, 0.75)
    with torch.no_grad():
        act = torch.sigmoid(model(torch.from_numpy(x))).numpy()
    est, conf = decode(act)
    voiced = cents > 0
    err = np.abs(est[voiced] - cents[voiced])
    model.train()
    return (err < 50).mean(), np.median(conf[voiced]), np.median(conf[~voiced]), np.percentile(conf[~voiced], 95)


# -----------------------------------------------------------------------------------------
# Writing the weight file


def write_crpt(model, path):
    model.eval()
    out = bytearray(b"CRPT")
    out += struct.pack("<I", 1)
    for (kernel, stride, cin, cout), conv, norm in zip(LAYERS, model.convs, model.norms):
        scale = (norm.weight / torch.sqrt(norm.running_var + norm.eps)).detach()
        shift = (norm.bias - norm.running_mean * scale).detach()
        out += struct.pack("<IiIi", kernel, stride, cin, cout)
        out += conv.weight.detach().numpy().astype("<f4").tobytes()  # (out, in, kernel)
        out += conv.bias.detach().numpy().astype("<f4").tobytes()
        out += scale.numpy().astype("<f4").tobytes()
        out += shift.numpy().astype("<f4").tobytes()
    out += struct.pack("<Ii", model.dense.in_features, BINS)
    out += model.dense.weight.detach().numpy().astype("<f4").tobytes()  # (360, in)
    out += model.dense.bias.detach().numpy().astype("<f4").tobytes()
    with open(path, "wb") as f:
        f.write(out)
    model.train()
    return len(out)


def read_crpt(model, path):
    """Loads a weight file written by write_crpt; its folded normalisation becomes a fixed
    scale and shift."""
    data = open(path, "rb").read()
    if data[:4] != b"CRPT":
        raise ValueError(f"{path} is not a CRPT file")
    off = 8

    def floats(count, shape):
        nonlocal off
        v = np.frombuffer(data, "<f4", count, off).reshape(shape).copy()
        off += 4 * count
        return torch.from_numpy(v)

    with torch.no_grad():
        for (kernel, stride, cin, cout), conv, norm in zip(LAYERS, model.convs, model.norms):
            off += 16
            conv.weight.copy_(floats(kernel * cin * cout, (cout, cin, kernel)))
            conv.bias.copy_(floats(cout, (cout,)))
            scale = floats(cout, (cout,))
            shift = floats(cout, (cout,))
            norm.running_mean.zero_()
            norm.running_var.fill_(1.0)
            norm.weight.copy_(scale * math.sqrt(1.0 + norm.eps))
            norm.bias.copy_(shift)
        off += 8
        model.dense.weight.copy_(floats(BINS * model.dense.in_features, (BINS, model.dense.in_features)))
        model.dense.bias.copy_(floats(BINS, (BINS,)))
    model.frozen_norms = True
    model.train()


# -----------------------------------------------------------------------------------------
# The evaluation set: held sung notes with other formant sets and another seed


EVAL_SEED = 5151


def evaluation_set(fs, notes=240, seconds=0.4, seed=EVAL_SEED):
    """Frames of held notes (80 to 1000 Hz, vibrato and glides, white, pink or breath noise at
    10 to 20 dB) and of unvoiced sounds, made at fs and brought to 16 kHz by the tracker's feed.
    Returns voiced frames, their pitch in cents, their note numbers and unvoiced frames."""
    rng = np.random.default_rng(seed + int(fs))
    x, inst = sing(rng, notes, fs, seconds, EVAL_FORMANTS, fmin=80.0, fmax=1000.0, on_formant=0.3, ramps=False)
    x = add_noise(rng, x, fs, 10.0, 20.0, EVAL_FORMANTS)
    u = unvoiced(rng, notes // 2, fs, seconds, EVAL_FORMANTS)
    yv = biquad_feed(x, fs)
    yu = biquad_feed(u, fs)
    # The plug-in's frame k spans feed samples 160k - 512 to 160k + 511; these are its frames, from
    # the first whose window is past the feed's start-up to the last complete one.
    centres = np.arange(4 * 160, yv.shape[1] - FRAME // 2, 160)
    host = np.round((centres + 1) * fs / SR - 1).astype(int)
    voiced = np.stack([yv[:, c - FRAME // 2:c + FRAME // 2] for c in centres], axis=1)
    unv = np.stack([yu[:, c - FRAME // 2:c + FRAME // 2] for c in centres], axis=1)
    cents = hz_to_cents(inst[:, host])
    note = np.repeat(np.arange(notes), len(centres))
    return voiced.reshape(-1, FRAME), cents.reshape(-1), note, unv.reshape(-1, FRAME)


def activations(model, frames, chunk=512):
    model.eval()
    out = []
    with torch.no_grad():
        for i in range(0, len(frames), chunk):
            x = torch.from_numpy(normalise(frames[i:i + chunk]).astype(np.float32))
            out.append(torch.sigmoid(model(x)).numpy())
    model.train()
    return np.concatenate(out)


VOICING_THRESHOLD = 0.55  # the corrector's confidence for becoming voiced


# -----------------------------------------------------------------------------------------
# The tracker's check of each reading against the frame's spectrum, as the plug-in does it
# (dsp/pitch/F0HarmonicCheck.cpp): a reading whose lower multiples (a half, or a third and two
# thirds) all stand 15 dB above the floor beside them is that harmonic of a lower voice.

CHECK_FFT = 2048
CHECK_BIN_HZ = SR / CHECK_FFT
CHECK_LOWEST_HZ = 125.0
CHECK_CLEAR = 31.6
CHECK_PERIOD_WINDOW = 512
CHECK_PERIOD_GAIN = 0.15  # how much better the frame repeats at twice the reading's period
CHECK_FAINT = 10.0  # a fundamental 10 dB above the floor, enough once the period agrees
CHECK_WINDOW = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(FRAME) / (FRAME - 1))
# Raising a reading an octave or a twelfth, which needs the frame before it as well as the frame.
LIFT_LOWEST_HZ = 500.0  # the raised reading
LIFT_HIGHEST_HZ = 1100.0
LIFT_TOLERANCE_CENTS = 50.0  # the raised reading against the frame before's reading
LIFT_OTHER_UNDER_OWN_DB = 12.0  # the other multiples' peaks together this far under the raised reading's
LIFT_LOCK = 0.6  # largest phase coherence of the multiples with each other
# Breath through a first formant at half the pitch is shaped by the glottal pulses and keeps some
# step with the voice: up to this coherence it still counts as noise when the raised reading's
# second harmonic stands 12 dB over the floor beside it and the raised reading is 1000 Hz or below.
LIFT_BREATH_LOCK = 0.9
LIFT_CLEAR_SECOND = 15.85
LIFT_BREATH_HIGHEST_HZ = 1000.0
LOCK_LENGTH = 192
LOCK_HOP = 64
LOCK_WINDOW = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(LOCK_LENGTH) / (LOCK_LENGTH - 1))


def check_spectrum(frame):
    x = (frame - frame.mean()) * CHECK_WINDOW
    return np.abs(np.fft.rfft(x, CHECK_FFT)) ** 2


def check_peak_near(spec, hz):
    centre = int(round(hz / CHECK_BIN_HZ))
    reach = max(1, int(round(0.02 * hz / CHECK_BIN_HZ)))
    return spec[max(0, centre - reach):min(CHECK_FFT // 2, centre + reach) + 1].max()


def check_band_mean(spec, lo, hi):
    first = max(0, int(math.ceil(lo / CHECK_BIN_HZ)))
    last = min(CHECK_FFT // 2, int(math.floor(hi / CHECK_BIN_HZ)))
    return spec[first:last + 1].mean() if last >= first else 0.0


def check_floor_beside(spec, hz, spacing):
    return 0.5 * (check_band_mean(spec, hz - 0.5 * spacing, hz - 0.25 * spacing)
                  + check_band_mean(spec, hz + 0.25 * spacing, hz + 0.5 * spacing)) + 1e-12


def check_repeat(x, period):
    """The smallest normalised difference of the frame with itself over lags within 6 % of the
    period: 0 for a signal that repeats exactly, 1 for noise."""
    best = 1.0
    a = x[:CHECK_PERIOD_WINDOW]
    for lag in range(max(1, int(math.floor(0.94 * period))), int(math.ceil(1.06 * period)) + 1):
        b = x[lag:lag + CHECK_PERIOD_WINDOW]
        den = float(np.dot(a, a) + np.dot(b, b))
        if den > 1e-12:
            best = min(best, float(np.dot(a - b, a - b)) / den)
    return best


def check_lock(x, hz):
    """How firmly the multiples of hz keep step with each other over the frame: the phase
    coherence, over short windows, of the 1st with the 2nd, the 3rd and 5th with their even
    neighbours, and the 1st, 2nd and 3rd together. Near 1 when they are harmonics of one voice,
    lower when the odd ones are only noise."""
    t = np.arange(LOCK_LENGTH) / SR
    basis = np.exp(-2j * np.pi * hz * np.outer(t, np.arange(1, 7)))
    segs = np.stack([x[s:s + LOCK_LENGTH] * LOCK_WINDOW for s in range(0, FRAME - LOCK_LENGTH + 1, LOCK_HOP)])
    X = segs @ basis
    x1, x2, x3, x4, x5, x6 = X.T
    terms = (x1 * x1 * np.conj(x2), x3 * x3 * np.conj(x2 * x4), x5 * x5 * np.conj(x4 * x6), x1 * x2 * np.conj(x3))
    return max(float(np.abs(v.sum()) / (np.abs(v).sum() + 1e-30)) for v in terms)


def other_multiples_faint(spec, hz, ratio):
    """The multiples of a reading that are not multiples of ratio times it stand together well
    under those that are."""
    own = sum(check_peak_near(spec, k * hz) for k in range(1, 7) if k % ratio == 0)
    other = sum(check_peak_near(spec, k * hz) for k in range(1, 7) if k % ratio != 0)
    return other * 10.0 ** (LIFT_OTHER_UNDER_OWN_DB / 10.0) < own


def raise_to_frame_before(frame, spec, hz, previous):
    """A reading an octave or a twelfth low: the frame before read twice or three times as high,
    the other multiples of the reading stand well under the raised reading's, and what there is
    at them does not keep step with those (for an octave, keeps only loose step while the raised
    reading's second harmonic stands clear)."""
    if not (previous > 0 and math.isfinite(previous)):
        return hz
    for ratio in (2, 3):
        raised = ratio * hz
        if not LIFT_LOWEST_HZ <= raised <= LIFT_HIGHEST_HZ or abs(1200.0 * math.log2(raised / previous)) >= LIFT_TOLERANCE_CENTS:
            continue
        if not other_multiples_faint(spec, hz, ratio):
            continue
        lock = check_lock((frame - frame.mean()).astype(np.float64), hz)
        if lock < LIFT_LOCK:
            return raised
        if (ratio == 2 and raised <= LIFT_BREATH_HIGHEST_HZ and lock < LIFT_BREATH_LOCK
                and check_peak_near(spec, 2 * raised) > LIFT_CLEAR_SECOND * check_floor_beside(spec, 2 * raised, hz)):
            return raised
    return hz


def harmonic_check(frame, hz, previous=0.0):
    """The reading to use for a frame, given the network's reading and the reading of the frame
    just before (0 when there is none)."""
    if not hz > 0:
        return hz
    spec = check_spectrum(frame)
    for ratio in (3, 2):
        sub = hz / ratio
        if sub >= CHECK_LOWEST_HZ and all(check_peak_near(spec, m * sub) >= CHECK_CLEAR * check_floor_beside(spec, m * sub, sub)
                                          for m in range(1, ratio)):
            return sub
    # A fainter fundamental under the reading still settles it when the frame repeats clearly
    # better over twice the reading's period than over the period itself.
    sub = hz / 2
    period = SR / hz
    if (sub >= CHECK_LOWEST_HZ and check_peak_near(spec, sub) >= CHECK_FAINT * check_floor_beside(spec, sub, sub)):
        x = (frame - frame.mean()).astype(np.float64)
        if check_repeat(x, period) - check_repeat(x, 2 * period) > CHECK_PERIOD_GAIN:
            return sub
    return raise_to_frame_before(frame, spec, hz, previous)


def settle_frames(frames, hz, note):
    """The tracker's readings of frames in the order it analyses them: each frame's check sees
    the reading of the frame before in the same note."""
    out = np.zeros(len(hz))
    for i in range(len(hz)):
        previous = out[i - 1] if i > 0 and note[i] == note[i - 1] else 0.0
        out[i] = harmonic_check(frames[i], hz[i], previous)
    return out


# Following a held note over frames, as the plug-in does (F0HarmonicCheck::followNote): the
# component at half the note's pitch (and one and a half times it), measured in a 16 ms window at
# each frame's centre and turned back by half (three halves) of the phase the note has advanced by,
# adds up over the note when it is a fundamental and cancels when it is noise. Readings within
# 80 cents of the last one, or of an octave above or below it, are the same note.
FRAME_HOP = 160
NOTE_WINDOW = 256
NOTE_WINDOW_SHAPE = 0.5 - 0.5 * np.cos(2 * np.pi * (np.arange(NOTE_WINDOW) + 0.5) / NOTE_WINDOW)
NOTE_HIGHEST_COMPONENT = 7900.0
NOTE_TOLERANCE_CENTS = 80.0
LOWER_LOWEST_HZ = 700.0  # a note is halved when read this high, after this many frames, at this strength
LOWER_AFTER_FRAMES = 6
LOWER_STRENGTH = 13.0
CONFIRM_HIGHEST_HZ = 1100.0  # a frame an octave from a confirmed note up to this pitch is brought back to it
CONFIRM_AFTER_FRAMES = 4
CONFIRM_STRENGTH = 10.0
CONFIRM_UNDER = 6.0
CONFIRM_EARLY_SHARE_OF_MOST = 0.7  # or this share of the most the note's frames so far can give,
CONFIRM_EARLY_UNDER = 4.0  # with half of it under this: before the sum can reach CONFIRM_STRENGTH
NOTE_GONE_UNDER = 1000.0  # a frame an octave off with its note's own pitch this far under the note's mean starts a new note
RAISE_LOWEST_HZ = 350.0  # a frame read this high to this high is an octave low after this many frames of its note
RAISE_HIGHEST_HZ = 560.0  # when the reading has not added up against twice it (under this strength) and the
RAISE_AFTER_FRAMES = 5  # frame's odd multiples of the reading stand LIFT_OTHER_UNDER_OWN_DB under its even ones
RAISE_STRENGTH = 3.0
HEARD_LOWEST_HZ = 500.0  # a note the network also hears an octave lower is halved from this high, after
HEARD_STRENGTH = 7.0  # LOWER_AFTER_FRAMES, on a sum under it over this, its own pitch's sum under
HEARD_ACTIVATION = 0.2  # CONFIRM_STRENGTH, when the network's activation at half the reading averages
# this over the note's frames read at the note
HALF_REACH_CENTS = 60.0  # the activation at half the reading: the largest within this of it
LOWER_GIVE_BACK = 0.75  # a halved note gets its reading back when the sum under it falls under this share of
# what it was at the halving (a jittery voice's cycle-to-cycle wobble, at half its pitch with a sign that
# changes at random, can add up for a run of frames before it cancels)


def activation_near(act, hz, reach_cents):
    """Per frame, the largest activation within reach_cents of hz (0 for no reading)."""
    out = np.zeros(len(hz))
    for i in np.flatnonzero(hz > 0):
        b = (hz_to_cents(hz[i]) - CENTS_BIN0) / 20.0
        lo, hi = max(0, math.ceil(b - reach_cents / 20.0)), min(BINS - 1, math.floor(b + reach_cents / 20.0))
        if hi >= lo:
            out[i] = act[i, lo:hi + 1].max()
    return out


def centre_component(x, hz):
    if not hz < NOTE_HIGHEST_COMPONENT:
        return 0j
    n = np.arange(NOTE_WINDOW) - NOTE_WINDOW // 2
    seg = x[(FRAME - NOTE_WINDOW) // 2:(FRAME + NOTE_WINDOW) // 2] * NOTE_WINDOW_SHAPE
    return complex(np.dot(seg, np.exp(-2j * np.pi * hz * n / SR)))


class NoteSum:
    """A fundamental's evidence along a note, against the unwrapped phase of its second harmonic."""

    def __init__(self):
        self.started = False
        self.phase = self.last_phase = self.last_hz = 0.0
        self.first = self.third = 0j
        self.first_power = self.third_power = 0.0

    def add(self, reference_hz, reference, at_pitch, at_three):
        measured = math.atan2(reference.imag, reference.real)
        if not self.started:
            self.phase, self.started = measured, True
        else:
            advance = 2 * np.pi * 0.5 * (reference_hz + self.last_hz) * FRAME_HOP / SR
            self.phase += advance + math.remainder(measured - self.last_phase - advance, 2 * np.pi)
            self.phase -= 4 * np.pi * math.floor(self.phase / (4 * np.pi))
        self.last_phase, self.last_hz = measured, reference_hz
        a = at_pitch * np.exp(-0.5j * self.phase)
        b = at_three * np.exp(-1.5j * self.phase)
        self.first += a
        self.third += b
        self.first_power += abs(a) ** 2
        self.third_power += abs(b) ** 2

    def strength(self):
        return abs(self.first) ** 2 / (self.first_power + 1e-30) + abs(self.third) ** 2 / (self.third_power + 1e-30)


def follow_notes(frames, settled, note, half_activation=None):
    """The readings the tracker publishes: each note followed over its frames. A note read at
    700 Hz or above is halved from the frame on which the fundamental under it has added up (and
    given its reading back if that sum falls under 75 % of what it was then); a frame
    read an octave from a note of up to 1100 Hz whose own pitch has added up, and half of it not, is
    brought back to it (in the note's first frames, before the sum can reach its mark, 70 % of the
    most those frames can give is enough, with half of it under 4), unless the frame has next to
    nothing left at the note's pitch (it starts a new note); a note read at 500 Hz or above is
    halved on a smaller sum when the note's own pitch has not added up against twice it and the
    network's activation at half the reading (half_activation, per frame) averages 0.2 over the
    note (given back likewise); a frame read at 350-560 Hz whose reading has not added up against
    twice it, and whose odd multiples of the reading are faint, is raised an octave."""
    out = settled.copy()
    if half_activation is None:
        half_activation = np.zeros(len(settled))
    frames_in_note = 0
    for i in range(len(settled)):
        hz = settled[i]
        if i == 0 or note[i] != note[i - 1] or not hz > 0:
            frames_in_note = 0
            if not hz > 0:
                continue
        x = (frames[i] - frames[i].mean()).astype(np.float64)
        octave = 0
        if frames_in_note > 0:
            off = math.log2(hz / note_hz)
            octave = int(round(off))
            if (abs(octave) > 1 or abs(off - octave) * 1200.0 > NOTE_TOLERANCE_CENTS
                    or (octave != 0 and abs(centre_component(x, hz * 2.0 ** -octave)) ** 2 * NOTE_GONE_UNDER
                        < at.first_power / frames_in_note)):
                frames_in_note, octave = 0, 0
        if frames_in_note == 0:
            lowered, under, at, heard, heard_frames = False, NoteSum(), NoteSum(), 0.0, 0
        note_hz = hz * 2.0 ** -octave
        frames_in_note += 1
        whole = centre_component(x, note_hz)
        under.add(note_hz, whole, centre_component(x, 0.5 * note_hz), centre_component(x, 1.5 * note_hz))
        at.add(2 * note_hz, centre_component(x, 2 * note_hz), whole, centre_component(x, 3 * note_hz))
        if octave == 0:
            heard += half_activation[i]
            heard_frames += 1
        strength = under.strength()
        if not lowered and frames_in_note >= LOWER_AFTER_FRAMES and (
                (note_hz >= LOWER_LOWEST_HZ and strength > LOWER_STRENGTH)
                or (note_hz >= HEARD_LOWEST_HZ and strength > HEARD_STRENGTH and at.strength() < CONFIRM_STRENGTH
                    and heard_frames > 0 and heard >= HEARD_ACTIVATION * heard_frames)):
            lowered, lowered_on = True, strength
        elif lowered and strength < LOWER_GIVE_BACK * lowered_on:
            lowered = False
        if lowered:
            out[i] = hz * 2.0 ** (-1 - octave)
        elif (octave != 0 and frames_in_note >= CONFIRM_AFTER_FRAMES and note_hz <= CONFIRM_HIGHEST_HZ
              and ((at.strength() > CONFIRM_STRENGTH and under.strength() < CONFIRM_UNDER)
                   or (at.strength() > CONFIRM_EARLY_SHARE_OF_MOST * 2 * frames_in_note and under.strength() < CONFIRM_EARLY_UNDER))):
            out[i] = hz * 2.0 ** -octave
        elif (octave <= 0 and frames_in_note >= RAISE_AFTER_FRAMES and RAISE_LOWEST_HZ <= hz <= RAISE_HIGHEST_HZ
              and (at if octave == 0 else under).strength() < RAISE_STRENGTH and other_multiples_faint(check_spectrum(frames[i]), hz, 2)):
            out[i] = 2.0 * hz
    return out


def figures(est, cents, note):
    err = est - cents
    octaves = np.round(err / 1200.0)
    octave = (octaves != 0) & (np.abs(err - 1200.0 * octaves) < 150.0)
    high = octave & (octaves > 0)
    frames = np.bincount(note)
    per_note = np.bincount(note, weights=octave.astype(float)) / frames
    per_note_high = np.bincount(note, weights=high.astype(float)) / frames
    return {
        "within50": float(np.mean(np.abs(err) < 50.0)),
        "median": float(np.median(np.abs(err))),
        "octave_frames": float(np.mean(octave)),
        "octave_high_frames": float(np.mean(high)),
        "notes_mostly": int(np.sum(per_note > 0.5)),
        "notes_mostly_high": int(np.sum(per_note_high > 0.5)),
        "notes_partly": int(np.sum(per_note > 0.0)),
        "notes": int(len(frames)),
    }


def report(model, rates=(44100.0, 48000.0), notes=240, sets=None, quiet=False):
    """Prints raw pitch accuracy, octave errors per frame and per note, and voicing false alarms,
    for the network alone and for the tracker (the network and its harmonic check)."""
    results = {}
    for fs in rates:
        voiced, cents, note, unv = sets[fs] if sets else evaluation_set(fs, notes)
        act = activations(model, voiced)
        est, _ = decode(act)
        _, conf_u = decode(activations(model, unv))
        hz = 10.0 * 2.0 ** (est / 1200.0)
        settled = settle_frames(voiced, hz, note)
        settled = follow_notes(voiced, settled, note, activation_near(act, 0.5 * settled, HALF_REACH_CENTS))
        checked = 1200.0 * np.log2(np.maximum(settled, 1e-9) / 10.0)
        unvoiced_below = float(np.mean(conf_u < VOICING_THRESHOLD))
        results[fs] = {}
        for name, e in (("network", est), ("tracker", checked)):
            r = figures(e, cents, note)
            r["unvoiced_below"] = unvoiced_below
            results[fs][name] = r
            if not quiet:
                print(f"{fs / 1000:.1f} kHz {name}: {r['within50'] * 100:.2f} % of {len(e)} voiced frames within 50 cents, median "
                  f"error {r['median']:.1f} cents, octave errors {r['octave_frames'] * 100:.2f} % of frames "
                  f"({r['octave_high_frames'] * 100:.2f} % an octave high), of {r['notes']} notes {r['notes_mostly']} mostly an "
                  f"octave wrong ({r['notes_mostly_high']} high), {r['notes_partly']} partly", flush=True)
        if not quiet:
            print(f"{fs / 1000:.1f} kHz unvoiced: {unvoiced_below * 100:.2f} % of {len(conf_u)} frames below the voicing threshold "
              f"{VOICING_THRESHOLD} (95th percentile {np.percentile(conf_u, 95):.2f})", flush=True)
    return results


def batch_for_step(seed, step, n):
    torch.set_num_threads(1)
    return make_batch(np.random.default_rng([seed, step]), n)


def print_checkpoint(model, sets, step):
    r = report(model, sets=sets, quiet=True)
    parts = []
    for fs in sorted(r):
        t = r[fs]["tracker"]
        parts.append(f"{fs / 1000:.1f} kHz {t['within50'] * 100:.2f} % octave {t['octave_frames'] * 100:.2f} % "
                     f"(high {t['octave_high_frames'] * 100:.2f}) notes {t['notes_mostly']} unvoiced {t['unvoiced_below'] * 100:.2f} % "
                     f"[net {r[fs]['network']['within50'] * 100:.2f}]")
    print(f"checkpoint {step}: " + " | ".join(parts), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--steps", type=int, default=10000, help="length of the learning-rate schedule")
    ap.add_argument("--stop-after", type=int, default=4000,
                    help="end early after this many steps, keeping the schedule of --steps")
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--workers", type=int, default=1, help="processes that make batches ahead")
    ap.add_argument("--seed", type=int, default=20261216)
    ap.add_argument("--out", default="assets/embedded/F0Tracker.crpt")
    ap.add_argument("--init", help="start from this weight file instead of from random weights")
    ap.add_argument("--max-lr", type=float, default=2e-3)
    ap.add_argument("--on-formant", type=float, default=0.3,
                    help="share of sung training notes with the second or third harmonic on the first formant")
    ap.add_argument("--focus", type=float, default=0.0,
                    help="share of sung training notes at 300-450 Hz on /a/ or /o/ with the 2nd or 3rd harmonic on F1")
    ap.add_argument("--high", type=float, default=0.0,
                    help="share of sung training notes at 550-1000 Hz, half on /i/ or /u/ with F1 under the pitch, half with the 2nd harmonic on F1")
    ap.add_argument("--upper", type=float, default=0.0,
                    help="share of sung training notes at 650-1000 Hz with the 2nd or 3rd harmonic on the second formant")
    ap.add_argument("--open-f1", type=float, default=0.0,
                    help="share of sung training notes at 440-460 Hz on /a/ or /o/ with the 2nd harmonic on F1")
    ap.add_argument("--buried", type=float, default=0.0,
                    help="share of sung training notes at 350-750 Hz with the 2nd or 3rd harmonic on F1 and noise at 10-20 dB")
    ap.add_argument("--buried-mirror", type=float, default=0.0,
                    help="share of the --buried notes at 700-1000 Hz instead, with the vowel's own formants")
    ap.add_argument("--low-snr", type=float, default=0.0, help="share of sung training notes with noise at 10-20 dB")
    ap.add_argument("--partly-silent", type=float, default=0.0,
                    help="share of unvoiced training frames with a run of digital silence at one end")
    ap.add_argument("--voiced-share", type=float, default=0.75,
                    help="share of voiced frames in a training batch; the rest are breath, fricatives and noise")
    ap.add_argument("--checkpoints", metavar="DIR",
                    help="every --checkpoint-every steps, write DIR/step-N.crpt and print its evaluation figures")
    ap.add_argument("--checkpoint-every", type=int, default=300)
    ap.add_argument("--evaluate", metavar="CRPT", help="only print the evaluation figures of this weight file")
    args = ap.parse_args()

    if args.evaluate:
        torch.set_num_threads(args.threads)
        model = Tracker()
        read_crpt(model, args.evaluate)
        report(model)
        return 0

    global ON_FORMANT, FOCUS, HIGH, UPPER, OPEN_F1, LOW_SNR, BURIED, BURIED_MIRROR, PARTLY_SILENT, VOICED_SHARE
    ON_FORMANT = args.on_formant
    FOCUS = args.focus
    HIGH = args.high
    UPPER = args.upper
    OPEN_F1 = args.open_f1
    LOW_SNR = args.low_snr
    BURIED = args.buried
    BURIED_MIRROR = args.buried_mirror
    PARTLY_SILENT = args.partly_silent
    VOICED_SHARE = args.voiced_share
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    eval_rng_seed = args.seed + 1

    model = Tracker()
    if args.init:
        read_crpt(model, args.init)
    sets = None
    if args.checkpoints:
        import os
        os.makedirs(args.checkpoints, exist_ok=True)
        sets = {fs: evaluation_set(fs) for fs in (44100.0, 48000.0)}
        print_checkpoint(model, sets, 0)
    opt = torch.optim.Adam(model.parameters(), lr=1e-3)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.max_lr, total_steps=args.steps, pct_start=0.1)
    t0 = time.time()
    last = args.stop_after if 0 < args.stop_after < args.steps else args.steps
    # Batches are made ahead in worker processes, each from a seed of its own step, so a run is
    # the same however the work is spread.
    pool = multiprocessing.get_context("fork").Pool(args.workers)
    pending = [pool.apply_async(batch_for_step, (args.seed, step, args.batch)) for step in range(1, min(last, 2 * args.workers) + 1)]
    for step in range(1, last + 1):
        x, target, _ = pending.pop(0).get()
        ahead = step + 2 * args.workers
        if ahead <= last:
            pending.append(pool.apply_async(batch_for_step, (args.seed, ahead, args.batch)))
        logits = model(torch.from_numpy(x))
        loss = F.binary_cross_entropy_with_logits(logits, torch.from_numpy(target))
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        if step % 100 == 0 or step == last:
            msg = f"step {step} loss {loss.item():.4f} {time.time() - t0:.0f}s"
            write_crpt(model, args.out)
            if step % 500 == 0 or step == last:
                acc, cv, cu, cu95 = evaluate(model, np.random.default_rng(eval_rng_seed), 1000)
                msg += f" | within 50 cents {acc:.3f}, confidence voiced {cv:.2f} unvoiced {cu:.2f} (95th {cu95:.2f})"
                write_crpt(model, args.out)
            print(msg, flush=True)
        if sets and step % args.checkpoint_every == 0:
            write_crpt(model, f"{args.checkpoints}/step-{step}.crpt")
            print_checkpoint(model, sets, step)

    size = write_crpt(model, args.out)
    print(f"wrote {args.out}: {size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
