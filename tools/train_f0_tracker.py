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

Usage: /usr/bin/python3 tools/train_f0_tracker.py [--out assets/embedded/F0Tracker.crpt]
The defaults (a 10000-step learning-rate schedule stopped after 4000 steps of 64 frames,
four threads) produce the committed assets/embedded/F0Tracker.crpt, in about half an hour on a
shared machine. Needs Debian's python3-numpy and python3-torch (scripts/install-deps.sh
installs the latter with ZURI_WITH_TRAINING=1). CI never runs this; it uses the committed file.
"""

import argparse
import math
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


def make_batch(rng, n, voiced_share=0.8):
    nv = int(round(n * voiced_share))
    xv, f0 = make_voiced(rng, nv)
    xu = make_unvoiced(rng, n - nv)
    x = np.concatenate([xv, xu]).astype(np.float32)
    target = np.zeros((n, BINS), dtype=np.float32)
    c = hz_to_cents(f0)
    target[:nv] = np.exp(-((BIN_CENTS[None, :] - c[:, None]) ** 2) / (2 * 25.0 ** 2))
    cents = np.concatenate([c, np.zeros(n - nv)])
    return normalise(x).astype(np.float32), target, cents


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
    x, _, cents = make_batch(rng, n)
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--steps", type=int, default=10000, help="length of the learning-rate schedule")
    ap.add_argument("--stop-after", type=int, default=4000,
                    help="end early after this many steps (a multiple of 1000), keeping the schedule of --steps")
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--seed", type=int, default=20261216)
    ap.add_argument("--out", default="assets/embedded/F0Tracker.crpt")
    args = ap.parse_args()

    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(args.seed)
    eval_rng_seed = args.seed + 1

    model = Tracker()
    opt = torch.optim.Adam(model.parameters(), lr=1e-3)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=2e-3, total_steps=args.steps, pct_start=0.1)
    t0 = time.time()
    last = args.stop_after if 0 < args.stop_after < args.steps else args.steps
    for step in range(1, last + 1):
        x, target, _ = make_batch(rng, args.batch)
        logits = model(torch.from_numpy(x))
        loss = F.binary_cross_entropy_with_logits(logits, torch.from_numpy(target))
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        if step % 200 == 0 or step == last:
            msg = f"step {step} loss {loss.item():.4f} {time.time() - t0:.0f}s"
            if step % 1000 == 0 or step == last:
                acc, cv, cu, cu95 = evaluate(model, np.random.default_rng(eval_rng_seed), 1000)
                msg += f" | within 50 cents {acc:.3f}, confidence voiced {cv:.2f} unvoiced {cu:.2f} (95th {cu95:.2f})"
                write_crpt(model, args.out)
            print(msg, flush=True)

    size = write_crpt(model, args.out)
    print(f"wrote {args.out}: {size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
