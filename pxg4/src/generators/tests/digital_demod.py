#!/usr/bin/env python3
"""Independent demodulation of digital-modulation patterns.

Usage: digital_demod.py DIR. DIR holds one NAME.txt (key = value lines) and
NAME.iq (float32 I,Q interleaved) per case. Each case is demodulated with
numpy/scipy only (own matched filters, own decisions, own Berlekamp-Massey)
and checked; one line per case is printed and the exit status is the number
of failed cases.
"""
import glob
import math
import os
import sys

import numpy as np


def berlekamp_massey(bits):
    """Linear complexity and connection polynomial (list c0..cL) over GF(2)."""
    n = len(bits)
    c = [1] + [0] * n
    b = [1] + [0] * n
    L, m = 0, -1
    for i in range(n):
        d = bits[i]
        for j in range(1, L + 1):
            d ^= c[j] & bits[i - j]
        if d:
            t = c[:]
            shift = i - m
            for j in range(n + 1 - shift):
                c[j + shift] ^= b[j]
            if 2 * L <= i:
                L, m, b = i + 1 - L, i, t
    return L, c[: L + 1]


def rrc(ntaps, beta, sps):
    t = (np.arange(ntaps) - (ntaps - 1) / 2) / sps
    h = np.empty(ntaps)
    for i, x in enumerate(t):
        if abs(x) < 1e-12:
            h[i] = 1 - beta + 4 * beta / math.pi
        elif beta > 0 and abs(abs(x) - 1 / (4 * beta)) < 1e-12:
            h[i] = beta / math.sqrt(2) * ((1 + 2 / math.pi) * math.sin(math.pi / (4 * beta)) +
                                          (1 - 2 / math.pi) * math.cos(math.pi / (4 * beta)))
        else:
            h[i] = (math.sin(math.pi * x * (1 - beta)) + 4 * beta * x * math.cos(math.pi * x * (1 + beta))) / \
                   (math.pi * x * (1 - (4 * beta * x) ** 2))
    return h


def cyclic_filter(x, h):
    """Circular convolution with the filter's centre at lag 0."""
    n = len(x)
    d = (len(h) - 1) // 2
    hz = np.zeros(n, dtype=complex)
    for k, v in enumerate(h):
        hz[(k - d) % n] += v
    return np.fft.ifft(np.fft.fft(x) * np.fft.fft(hz))


def read_case(txt):
    p = {}
    with open(txt) as f:
        for line in f:
            if '=' in line:
                k, v = line.split('=', 1)
                p[k.strip()] = v.strip()
    return p


def ints(text):
    return [int(v) for v in text.split()] if text else []


def floats(text):
    return [float(v) for v in text.split()] if text else []


def bits_of(symbols, b):
    out = []
    for s in symbols:
        out.extend((s >> (b - 1 - i)) & 1 for i in range(b))
    return out


def check_prbs(bits, order, poly, why):
    L, c = berlekamp_massey(bits[: 4 * order + 64])
    want = [0] * (order + 1)
    want[0] = 1
    for e in poly:
        want[e] = 1
    if L != order or c != want:
        why.append('BM gives order %d poly %s, want %d %s' % (L, c, order, want))
        return
    # The whole recovered stream obeys the recurrence, not only its start.
    arr = np.array(bits, dtype=np.int64)
    acc = arr[order:].copy()
    for e in poly:
        acc ^= arr[order - e: len(arr) - e]
    if acc.any():
        why.append('recovered bits break the recurrence at %d' % int(np.argmax(acc != 0)))


def run_case(p, iq):
    why = []
    info = []
    os_ = int(p['os'])
    S = int(p['symbols'])
    burst = int(p['burst'])
    idle = int(p['idle'])
    kind = p['kind']
    if len(iq) != burst + idle or burst != S * os_:
        why.append('length %d, want %d + %d idle' % (len(iq), S * os_, idle))
        return why, info
    if idle and np.any(iq[burst:] != 0):
        why.append('idle samples are not zero')
    x = iq[:burst].astype(np.complex128)
    pw = 10 * math.log10(np.mean(np.abs(x) ** 2))
    if abs(pw - float(p['power_db'])) > 0.01:
        why.append('power %.4f dB, reported %s' % (pw, p['power_db']))
    order = int(p.get('order', '0'))
    poly = ints(p.get('poly', ''))

    if kind == 'fsk':
        b = int(p['b'])
        M = 1 << b
        dev = float(p['dev_over_fs'])
        mag = np.abs(x)
        if np.max(np.abs(mag - 1)) > 1e-3:
            why.append('|x| leaves 1 +- 1e-3')
        # The phase starts from 0: the step into sample 0 is its own angle.
        prev = np.concatenate(([1.0 + 0j], x[:-1]))
        disc = np.angle(x * np.conj(prev)) / (2 * math.pi)
        centres = disc[np.arange(S) * os_] / dev * (M - 1)
        levels = np.rint(centres).astype(int)
        err = np.max(np.abs(centres - levels))
        if err > 1e-3:
            why.append('discriminator off the levels by %.2e' % err)
        # Invert the level table: sign bit, then Gray-coded magnitude.
        syms = []
        for L in levels:
            if b == 1:
                syms.append(1 if L > 0 else 0)
                continue
            sign = 1 if L > 0 else 0
            g = (M - 1 - abs(L)) // 2
            gray = g ^ (g >> 1)
            syms.append((sign << (b - 1)) | gray)
        info.append('disc err %.1e' % err)
        check_prbs(bits_of(syms, b), order, poly, why)
        return why, info

    pts = np.array(floats(p['points_re'])) + 1j * np.array(floats(p['points_im']))
    pts = pts * float(p['iq_scaling']) / math.sqrt(np.mean(np.abs(pts) ** 2))
    if p.get('offset_q') == '1':
        x = np.roll(x.real, -(os_ // 2)) + 1j * x.imag
    filt = p['filter']
    if filt == 'rc':
        y = x[::os_]
        ref_tol = 1e-4
    else:
        beta = float(p['alpha'])
        h = rrc(int(p['span']) * os_ + 1, beta, os_)
        h = h / np.sum(h)
        y = cyclic_filter(x, h)[::os_]
        ref_tol = float(p['evm_max'])
    dist = np.abs(y[:, None] - pts[None, :])
    idx = np.argmin(dist, axis=1)
    ref = pts[idx]
    gain = np.vdot(ref, y) / np.vdot(ref, ref)
    evm = math.sqrt(np.mean(np.abs(y / gain - ref) ** 2) / np.mean(np.abs(ref) ** 2))
    info.append('EVM %.3g%%' % (evm * 100))
    if filt == 'rc' and abs(gain - 1) > 1e-2:
        why.append('RC samples scaled by %s' % gain)
    if evm > ref_tol or evm < float(p.get('evm_min', '0')):
        why.append('EVM %.3g outside [%s, %s]' % (evm, p.get('evm_min', '0'), ref_tol))
    if filt == 'rrc':
        # Spectrum of the periodic pattern, smoothed over a few bins, relative
        # to its flat middle: -3 dB at +-Rs/2.
        X = np.abs(np.fft.fft(x)) ** 2
        f = np.fft.fftfreq(len(x)) * os_  # in units of the symbol rate
        def level(f0):
            sel = np.abs(f - f0) < 0.05
            return np.mean(X[sel])
        mid = np.mean(X[np.abs(f) < 0.25])
        for f0 in (-0.5, 0.5):
            db = 10 * math.log10(level(f0) / mid)
            info.append('%+.1f Rs: %.2f dB' % (f0, db))
            if abs(db + 3.0) > 0.5:
                why.append('spectrum at %+.1f Rs is %.2f dB' % (f0, db))
    if p.get('differential') == '1':
        N = len(pts)
        offs = [o % N for o in ints(p['offsets'])]
        inv = {o: s for s, o in enumerate(offs)}
        if idx[0] != 0:
            why.append('first point %d, want the reference point 0' % idx[0])
        steps = (idx[1:] - idx[:-1]) % N
        syms = []
        for d in steps:
            if int(d) not in inv:
                why.append('step %d is no offset' % d)
                return why, info
            syms.append(inv[int(d)])
    else:
        syms = list(idx)
    check_prbs(bits_of(syms, int(p['b'])), order, poly, why)
    return why, info


def main():
    failed = 0
    for txt in sorted(glob.glob(os.path.join(sys.argv[1], '*.txt'))):
        name = os.path.basename(txt)[:-4]
        p = read_case(txt)
        raw = np.fromfile(txt[:-4] + '.iq', dtype=np.float32)
        iq = raw[0::2] + 1j * raw[1::2]
        why, info = run_case(p, iq)
        print('%-28s %s %s' % (name, 'ok  ' if not why else 'FAIL', '; '.join(info + why)))
        failed += 1 if why else 0
    sys.exit(failed)


if __name__ == '__main__':
    main()
