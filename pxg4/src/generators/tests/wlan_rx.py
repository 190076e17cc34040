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


# ---- OFDM receiver ----------------------------------------------------------------

# Subcarriers -26..26 of the legacy long training symbol.
LLTF = [1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 0,
        1, -1, -1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, -1, 1, 1, -1, -1, 1, -1, 1, -1, 1, 1, 1, 1]
PILOT_K = [-21, -7, 7, 21]


def ltf_tones(ht):
    h = {k: LLTF[k + 26] for k in range(-26, 27)}
    if ht:
        h.update({-28: 1, -27: 1, 27: -1, 28: -1})
    return h


def data_k(ht):
    edge = 28 if ht else 26
    return [k for k in range(-edge, edge + 1) if k != 0 and abs(k) not in (7, 21)]


def polarity():
    s = scramble(np.zeros(127, dtype=np.int8), 127)
    return 1 - 2 * s.astype(float)


PSI = [1, 1, 1, -1]

# Gray-coded levels per axis (bits b0 b1 .. first), unit average power.
LEVELS = {
    1: ({(0,): -1, (1,): 1}, 1.0),
    2: ({(0, 0): -3, (0, 1): -1, (1, 1): 1, (1, 0): 3}, 1 / np.sqrt(10)),
    3: ({(0, 0, 0): -7, (0, 0, 1): -5, (0, 1, 1): -3, (0, 1, 0): -1,
         (1, 1, 0): 1, (1, 1, 1): 3, (1, 0, 1): 5, (1, 0, 0): 7}, 1 / np.sqrt(42)),
}


def gray_levels(m):
    if m in LEVELS:
        return LEVELS[m]
    # binary-reflected Gray code from -15 up to 15
    table = {}
    for idx in range(1 << m):
        g = idx ^ (idx >> 1)
        table[tuple((g >> (m - 1 - j)) & 1 for j in range(m))] = 2 * idx - (1 << m) + 1
    return table, 1 / np.sqrt(170)


def demap(values, nbpsc):
    if nbpsc == 1:
        return [int(v.real > 0) for v in values]
    m = nbpsc // 2
    table, scale = gray_levels(m)
    inv = sorted((lvl, bits) for bits, lvl in table.items())
    lv = np.array([l for l, _ in inv]) * scale
    out = []
    for v in values:
        for comp in (v.real, v.imag):
            out += list(inv[int(np.argmin(np.abs(lv - comp)))][1])
    return out


def deinterleave(bits, nbpsc, ht):
    """The receiver's inverse of the transmitter's two permutations."""
    ncbps = len(bits)
    cols = 13 if ht else 16
    s = max(nbpsc // 2, 1)
    out = [0] * ncbps
    for k in range(ncbps):
        i = (ncbps // cols) * (k % cols) + k // cols
        j = s * (i // s) + (i + ncbps - (cols * i) // ncbps) % s
        out[k] = bits[j]
    return out


class Rx:
    def __init__(self, x, early):
        self.x = x
        self.early = early  # samples the FFT window starts ahead of the body
        self.pol = polarity()

    def fft(self, body_start):
        s = body_start - self.early
        f = np.fft.fft(self.x[s:s + 64])
        # undo the early start: a delay of `early` samples
        k = np.arange(64)
        f = f * np.exp(2j * np.pi * k * self.early / 64)
        return {kk: f[kk % 64] for kk in range(-32, 32)}

    def channel(self, body_start, ht):
        f = self.fft(body_start)
        return {k: f[k] / v for k, v in ltf_tones(ht).items() if v != 0}

    def symbol(self, body_start, h, ks):
        f = self.fft(body_start)
        return np.array([f[k] / h[k] for k in ks])


def decode_bcc(coded, rate, n_in):
    return viterbi(depuncture(np.array(coded), rate, n_in), n_in)


def signal_bits(rx, body_start, h, nsym, quadrature):
    """BPSK signal symbols (48 coded bits each, non-HT interleaving)."""
    coded = []
    ks = data_k(False)
    worst = 0.0
    for s in range(nsym):
        v = rx.symbol(body_start + 80 * s, h, ks)
        if quadrature[s]:
            v = v / 1j
        worst = max(worst, float(np.max(np.abs(v - np.sign(v.real)))))
        coded += deinterleave([int(c.real > 0) for c in v], 1, False)
        p = rx.symbol(body_start + 80 * s, h, PILOT_K)
        worst = max(worst, float(np.max(np.abs(p - np.array([1, 1, 1, -1])))))
    return decode_bcc(coded, "1/2", 24 * nsym), worst


RATES = ["1/2", "2/3", "3/4", "5/6"]


def cmd_packet(folder):
    """Decodes pkt.iq (complex64) described by pkt.txt: fmt (ht|vht|nonht),
    mcs nbpsc rate ndbps, gi (0 long / 1 short), early, window."""
    cfg = dict(l.split() for l in open(folder + "/pkt.txt").read().strip().splitlines())
    fmt = cfg["fmt"]
    nbpsc, rate, ndbps = int(cfg["nbpsc"]), RATES[int(cfg["rate"])], int(cfg["ndbps"])
    short = cfg["gi"] == "1"
    early = int(cfg["early"])
    x = np.fromfile(folder + "/pkt.iq", dtype=np.complex64).astype(complex)
    rx = Rx(x, early)
    payload = read_bits(folder + "/payload.bits")

    h_leg = rx.channel(192, False)
    # legacy SIGNAL
    bits, worst = signal_bits(rx, 336, h_leg, 1, [False])
    print("lsig_rate %d" % bits_to_int(bits[0:4]))
    print("lsig_length %d" % bits_to_int(bits[5:17]))
    print("lsig_parity_ok %d" % int(sum(bits[0:18]) % 2 == 0))
    print("lsig_tail %d" % int(sum(bits[18:24])))
    ht = fmt != "nonht"
    at = 400
    z = 1
    if fmt == "ht":
        sig, w2 = signal_bits(rx, 416, h_leg, 2, [True, True])
        worst = max(worst, w2)
        print("htsig_mcs %d" % bits_to_int(sig[0:7]))
        print("htsig_cbw %d" % sig[7])
        print("htsig_length %d" % bits_to_int(sig[8:24]))
        print("htsig_fixed %d" % bits_to_int(sig[24:31]))
        print("htsig_sgi %d" % sig[31])
        print("htsig_crc_ok %d" % int(list(sig[34:42]) == crc8(sig[0:34])))
        print("htsig_tail %d" % int(sum(sig[42:48])))
        h = rx.channel(656, True)
        at = 720
        z = 3
        service_crc = None
    elif fmt == "vht":
        sig, w2 = signal_bits(rx, 416, h_leg, 2, [False, True])
        worst = max(worst, w2)
        print("siga_bw %d" % bits_to_int(sig[0:2]))
        print("siga_res %d" % (sig[2] + 2 * sig[23]))
        print("siga_gid %d" % bits_to_int(sig[4:10]))
        print("siga_nsts %d" % bits_to_int(sig[10:13]))
        print("siga_paid %d" % bits_to_int(sig[13:22]))
        print("siga_sgi %d" % sig[24])
        print("siga_disamb %d" % sig[25])
        print("siga_mcs %d" % bits_to_int(sig[28:32]))
        print("siga_res2 %d" % sig[33])
        print("siga_crc_ok %d" % int(list(sig[34:42]) == crc8(sig[0:34])))
        print("siga_tail %d" % int(sum(sig[42:48])))
        h = rx.channel(656, True)
        # SIG-B: one BPSK symbol of 52 coded bits, HT interleaving
        v = rx.symbol(736, h, data_k(True))
        worst = max(worst, float(np.max(np.abs(v - np.sign(v.real)))))
        p = rx.symbol(736, h, PILOT_K)
        worst = max(worst, float(np.max(np.abs(p - np.array([1, 1, 1, -1])))))
        sigb = decode_bcc(deinterleave([int(c.real > 0) for c in v], 1, True), "1/2", 26)
        print("sigb_length %d" % bits_to_int(sigb[0:17]))
        print("sigb_res %d" % bits_to_int(sigb[17:20]))
        print("sigb_tail %d" % int(sum(sigb[20:26])))
        service_crc = crc8(sigb[0:20])
        at = 800
        z = 4
    else:
        h = h_leg
        service_crc = None
    print("signal_err %.6g" % worst)

    nbytes = (len(payload) + 7) // 8
    nsym = -(-(16 + 8 * nbytes + 6) // ndbps)
    cp = 8 if short else 16
    step = 64 + cp
    print("samples_left %d" % (len(x) - at - nsym * step))
    ks = data_k(ht)
    coded = []
    pilot_err = 0.0
    evm = 0.0
    for n in range(nsym):
        body = at + n * step + cp
        v = rx.symbol(body, h, ks)
        p = rx.symbol(body, h, PILOT_K)
        if ht:
            want = np.array([PSI[(n + m) % 4] for m in range(4)]) * rx.pol[(n + z) % 127]
        else:
            want = np.array([1, 1, 1, -1]) * rx.pol[(n + z) % 127]
        pilot_err = max(pilot_err, float(np.max(np.abs(p - want))))
        bits = demap(v, nbpsc)
        coded += deinterleave(bits, nbpsc, ht) if cfg.get("interleave", "1") == "1" else bits
    n_in = nsym * ndbps
    field = decode_bcc(coded, rate, n_in)
    # the scrambler seed that makes the first seven SERVICE bits zero
    seeds = [s for s in range(1, 128) if not scramble(field[:7], s).any()]
    scrambled = cfg.get("scramble", "1") == "1"
    seed = seeds[0] if (scrambled and seeds) else 0
    plain = scramble(field, seed) if scrambled else field
    tail_at = len(field) - 6 if fmt == "vht" else 16 + 8 * nbytes
    print("seed %d" % seed)
    print("service_low %d" % int(sum(plain[0:8])))
    if service_crc is not None:
        print("service_crc_ok %d" % int(list(plain[8:16]) == service_crc))
    else:
        print("service_high %d" % int(sum(plain[8:16])))
    print("tail_ones %d" % int(sum(field[tail_at:tail_at + 6])))
    print("payload_errors %d" % int(np.sum(plain[16:16 + len(payload)] != payload)))
    print("pad_ones %d" % int(sum(plain[16 + len(payload):16 + 8 * nbytes])))
    print("pilot_err %.6g" % pilot_err)
    print("nsym %d" % nsym)

    # Mean power of every field over its symbol bodies (what a receiver's
    # gain control sees once the field's transform window is in place), in
    # dB relative to the legacy short training field.
    def body_power(starts):
        return 10 * np.log10(np.mean([sum(abs(v) ** 2 for v in rx.fft(b).values()) / 64 ** 2 for b in starts]))

    fields = [[16, 96], [192, 256], [336]]
    if fmt == "ht":
        fields += [[416, 496], [576], [656]]
    elif fmt == "vht":
        fields += [[416, 496], [576], [656], [736]]
    fields.append([at + n * step + cp for n in range(nsym)])
    pw = [body_power(f) for f in fields]
    print("power_spread_db %.6g" % (max(pw) - min(pw)))
    for i, p in enumerate(pw):
        print("power_%d %.6g" % (i, p - pw[0]))


if __name__ == "__main__":
    folder, command = sys.argv[1], sys.argv[2]
    {"bcc": cmd_bcc, "crc16": cmd_crc16, "packet": cmd_packet}[command](folder)
