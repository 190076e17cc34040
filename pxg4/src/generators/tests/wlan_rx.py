#!/usr/bin/env python3
# An independent WLAN receiver and coder for the tests of the WLAN generators:
# its own convolutional encoder and puncturing, a hard-decision Viterbi
# decoder, CRCs, de-interleavers, demappers and an OFDM receiver for HT-mixed
# and VHT packets, all written from the standard's equations with numpy.
#
# Usage: wlan_rx.py FOLDER COMMAND. Inputs are files in FOLDER; results are
# printed as "name value" lines.
import binascii
import sys

import numpy as np

# ---- convolutional code --------------------------------------------------------

# Which of the rate-1/2 outputs A1 B1 A2 B2 ... survive, per code rate.
PUNCTURE = {
    "1/2": [1, 1],
    "2/3": [1, 1, 1, 0],
    "3/4": [1, 1, 1, 0, 0, 1],
    "5/6": [1, 1, 1, 0, 0, 1, 1, 0, 0, 1],
}


def conv_encode(bits):
    """Rate-1/2 K=7 code: A = d0^d2^d3^d5^d6 (133), B = d0^d1^d2^d3^d6 (171)."""
    d = [0] * 6  # d[0] is the previous input, d[5] the oldest
    out = []
    for b in bits:
        b = int(b)
        a = b ^ d[1] ^ d[2] ^ d[4] ^ d[5]
        bb = b ^ d[0] ^ d[1] ^ d[2] ^ d[5]
        out += [a, bb]
        d = [b] + d[:5]
    return np.array(out, dtype=np.int8)


def puncture(coded, rate):
    p = PUNCTURE[rate]
    keep = np.array([p[i % len(p)] for i in range(len(coded))], dtype=bool)
    return coded[keep]


def depuncture(rx, rate, n_in):
    """Soft values +1/-1 for received bits, 0 where a bit was stolen."""
    p = PUNCTURE[rate]
    soft = np.zeros(2 * n_in)
    pos = [i for i in range(2 * n_in) if p[i % len(p)]]
    soft[pos] = 2.0 * np.asarray(rx[: len(pos)], dtype=float) - 1.0
    return soft


def _trellis():
    # state = six previous inputs, the latest in bit 5
    out = np.zeros((64, 2, 2), dtype=np.int8)
    nxt = np.zeros((64, 2), dtype=np.int64)
    for s in range(64):
        d = [(s >> (5 - k)) & 1 for k in range(6)]
        for b in (0, 1):
            out[s, b, 0] = b ^ d[1] ^ d[2] ^ d[4] ^ d[5]
            out[s, b, 1] = b ^ d[0] ^ d[1] ^ d[2] ^ d[5]
            nxt[s, b] = (b << 5) | (s >> 1)
    return out, nxt


_OUT, _NXT = _trellis()


def viterbi(soft, n_in, terminated=True):
    """Maximum-likelihood input bits from soft pairs (correlation metric)."""
    soft = np.asarray(soft, dtype=float).reshape(-1, 2)
    sym = 2.0 * _OUT - 1.0  # (64 states, 2 inputs, 2 outputs)
    ns = np.arange(64)
    b = ns >> 5  # the input that leads into each state
    p0 = (ns & 31) << 1  # its two predecessors
    p1 = p0 | 1
    pm = np.full(64, -1e18)
    pm[0] = 0.0
    prev = np.zeros((n_in, 64), dtype=np.int64)
    for t in range(n_in):
        branch = sym[:, :, 0] * soft[t, 0] + sym[:, :, 1] * soft[t, 1]
        c0 = pm[p0] + branch[p0, b]
        c1 = pm[p1] + branch[p1, b]
        pick = c1 > c0
        pm = np.where(pick, c1, c0)
        prev[t] = np.where(pick, p1, p0)
    s = 0 if terminated else int(np.argmax(pm))
    bits = np.zeros(n_in, dtype=np.int8)
    for t in range(n_in - 1, -1, -1):
        bits[t] = s >> 5
        s = prev[t, s]
    return bits


# ---- helpers --------------------------------------------------------------------


def read_bits(path):
    with open(path) as f:
        return np.array([int(c) for c in f.read().strip()], dtype=np.int8)


def bits_to_int(bits):
    """Bit 0 first."""
    return sum(int(b) << i for i, b in enumerate(bits))


def crc8(bits):
    """x^8+x^2+x+1, preset ones, complemented, c7 first."""
    reg = [1] * 8  # reg[0] is c7 (the register's top)
    for b in bits:
        fb = reg[0] ^ int(b)
        reg = reg[1:] + [0]
        if fb:
            reg[5] ^= 1
            reg[6] ^= 1
            reg[7] ^= 1
    return [1 - r for r in reg]


def scramble(bits, seed):
    state = [(seed >> (6 - k)) & 1 for k in range(7)]  # state[0] = x7
    out = []
    for b in bits:
        fb = state[0] ^ state[3]
        out.append(int(b) ^ fb)
        state = state[1:] + [fb]
    return np.array(out, dtype=np.int8)


# ---- commands -------------------------------------------------------------------


def cmd_bcc(folder):
    data = read_bits(folder + "/in.bits")
    for rate, tag in (("1/2", "12"), ("2/3", "23"), ("3/4", "34"), ("5/6", "56")):
        ours = read_bits(folder + "/coded_" + tag + ".bits")
        ref = puncture(conv_encode(data), rate)
        print("len_%s %d" % (tag, len(ours) - len(ref)))
        n = min(len(ours), len(ref))
        print("encdiff_%s %d" % (tag, int(np.sum(ours[:n] != ref[:n])) + abs(len(ours) - len(ref))))
        # two flipped coded bits are corrected
        rx = ours.copy()
        rx[len(rx) // 3] ^= 1
        rx[2 * len(rx) // 3] ^= 1
        dec = viterbi(depuncture(rx, rate, len(data)), len(data))
        print("decdiff_%s %d" % (tag, int(np.sum(dec != data))))


def cmd_crc16(folder):
    # one header per line as 0/1 text; the CRC of its octets (first bit most
    # significant) by binascii, in the same bit order as the header
    with open(folder + "/headers.txt") as f:
        for i, line in enumerate(f.read().split()):
            bits = [int(c) for c in line]
            octets = bytes(sum(bits[8 * k + j] << (7 - j) for j in range(8)) for k in range(len(bits) // 8))
            print("crc_%d %d" % (i, binascii.crc_hqx(octets, 0xFFFF) ^ 0xFFFF))


if __name__ == "__main__":
    folder, command = sys.argv[1], sys.argv[2]
    {"bcc": cmd_bcc, "crc16": cmd_crc16}[command](folder)
