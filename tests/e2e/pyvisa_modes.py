#!/usr/bin/python3
"""A real VISA client drives pxg_software from mode to mode; only the
simulated instrument's capture judges the result.

The program runs hidden on the simulated instrument (realtime pace, capture
on) with a HOME of its own. pyvisa-py connects over a raw socket and walks
CW -> AM -> multitone -> digital modulation -> 802.11a -> Bluetooth LE ->
arb (samples uploaded as text). Each step ends with *OPC and waits on
*ESR? = 1 (bounded); the time from sending the step to that is printed.
Then the newest samples of the capture are checked for the step's
signature in numpy, and the capture's events for its frequency and rate.

    /usr/bin/python3 tests/e2e/pyvisa_modes.py [--build build]

(the Debian python3 with python3-numpy and python3-pyvisa-py).

Exit status 0 when every step passed.
"""

import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

import numpy as np
import pyvisa

SERIAL = "10000001"
FREQ = 2.45e9


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Capture:
    """The unit's sample words and events as the simulated instrument writes
    them."""

    def __init__(self, prefix):
        self.iq = prefix + "-" + SERIAL + ".iq"
        self.events = prefix + "-" + SERIAL + ".jsonl"

    def samples_written(self):
        try:
            return os.path.getsize(self.iq) // 4
        except OSError:
            return 0

    def last_samples(self, n):
        with open(self.iq, "rb") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell() // 4 * 4
            f.seek(max(0, size - 4 * n))
            raw = np.frombuffer(f.read(4 * n), dtype="<i2").astype(np.float64)
        return raw[0::2] + 1j * raw[1::2]

    def event_list(self):
        out = []
        with open(self.events) as f:
            for line in f:
                line = line.strip()
                if line:
                    try:
                        out.append(json.loads(line))
                    except ValueError:
                        pass  # a line being written
        return out

    def rate_and_frequency(self):
        """The sample rate of the last DAC clock (2 ticks per sample, 3 with
        dac3x) and the RF frequency of the last synthesiser calibration."""
        hz = rf = None
        dac3x = False
        for e in self.event_list():
            if e.get("ev") == "dac_clock":
                hz = e["hz"]
            elif e.get("ev") == "control":
                dac3x = bool(e.get("dac3x"))
            elif e.get("ev") == "synth_cal" and e.get("rf_hz", -1) > 0:
                rf = e["rf_hz"]
        rate = hz / (3 if dac3x else 2) if hz else None
        return rate, rf


def spectrum(x):
    w = np.hanning(len(x))
    return np.fft.fftshift(np.abs(np.fft.fft(x * w)) ** 2)


def occupied_bandwidth(x, rate, share=0.99):
    p = spectrum(x)
    f = np.fft.fftshift(np.fft.fftfreq(len(x), 1 / rate))
    c = np.cumsum(p) / p.sum()
    lo = f[np.searchsorted(c, (1 - share) / 2)]
    hi = f[np.searchsorted(c, 1 - (1 - share) / 2)]
    return hi - lo


def peaks(x, rate, below_db=20):
    """Frequencies of the local maxima within below_db of the largest."""
    p = spectrum(x)
    f = np.fft.fftshift(np.fft.fftfreq(len(x), 1 / rate))
    floor = p.max() / 10 ** (below_db / 10)
    idx = [k for k in range(1, len(p) - 1) if p[k] >= floor and p[k] >= p[k - 1] and p[k] >= p[k + 1]]
    return f[idx]


# ---- the signatures ----------------------------------------------------------


def check_cw(x, rate):
    env = np.abs(x)
    spread = env.std() / env.mean()
    return spread < 0.01, "envelope spread %.4f" % spread


def check_am(x, rate):
    # The carrier is the DC of the baseband, where the unit's calibrated I/Q
    # offset also lands: the depth reads a little low, the sidebands not.
    env = np.abs(x)
    depth = (env.max() - env.min()) / (env.max() + env.min())
    f = np.sort(peaks(x, rate, 30))
    side = f[f != 0]
    bin_hz = 2 * rate / len(x)
    ok = 0.4 < depth < 0.6 and len(side) == 2 and np.all(np.abs(np.abs(side) - 10e3) < bin_hz)
    return ok, "depth %.3f, sidebands at %s Hz" % (depth, np.array2string(side, precision=0))


def check_multitone(x, rate):
    f = np.sort(peaks(x, rate, 10))
    want = (np.arange(5) - 2) * 1e6
    ok = len(f) == 5 and np.all(np.abs(f - want) < 2 * rate / len(x) + 1e3)
    return ok, "tones at %s Hz" % np.array2string(f, precision=0)


def raised_cosine_bandwidth(symbol_rate, alpha, share=0.99):
    """The width holding `share` of a raised-cosine power spectrum (the
    root-raised-cosine filter's)."""
    t = 1 / symbol_rate
    f = np.linspace(0, symbol_rate, 200001)
    h = np.where(f <= (1 - alpha) / (2 * t), 1.0,
                 np.where(f <= (1 + alpha) / (2 * t), 0.5 * (1 + np.cos(np.pi * t / alpha * (f - (1 - alpha) / (2 * t)))), 0))
    c = np.cumsum(h) / h.sum()
    return 2 * f[np.searchsorted(c, share)]


def check_digital(x, rate):
    bw = occupied_bandwidth(x - x.mean(), rate)
    want = raised_cosine_bandwidth(1e6, 0.35)
    return abs(bw - want) < 0.05 * want, "99%% bandwidth %.3f MHz (raised cosine: %.3f)" % (bw / 1e6, want / 1e6)


def check_wlan(x, rate):
    active = x[np.abs(x) > 0.05 * np.abs(x).max()]  # the packets, not the idle gaps
    bw = occupied_bandwidth(active[: 1 << 16], rate)
    # Every OFDM symbol starts with a copy of its last 0.8 us: the signal
    # correlates with itself 3.2 us later (the 312.5 kHz subcarrier spacing)
    # and with nothing at other lags.
    y = x - x.mean()  # the calibrated I/Q offset
    energy = np.vdot(y, y).real
    lags = np.arange(int(round(1e-6 * rate)), int(round(6e-6 * rate)))
    r = np.array([abs(np.vdot(y[:-k], y[k:])) / energy for k in lags])
    best = lags[np.argmax(r)] / rate
    ok = abs(bw - 16.6e6) < 1.2e6 and abs(best - 3.2e-6) < 1.5 / rate and r.max() > 0.1 and r.max() > 5 * np.median(r)
    return ok, "99%% bandwidth %.2f MHz, symbol body %.2f us (correlation %.2f, median %.3f)" % (
        bw / 1e6, best * 1e6, r.max(), np.median(r))


def check_ble(x, rate):
    x = x - x.mean()  # the calibrated I/Q offset; the phase turns round
    active = x[np.abs(x) > 0.5 * np.abs(x).max()]
    env = np.abs(active)
    spread = env.std() / env.mean()
    fi = np.angle(active[1:] * np.conj(active[:-1])) * rate / (2 * np.pi)
    dev = np.percentile(np.abs(fi), 99)
    ok = spread < 0.05 and 200e3 < dev < 320e3
    return ok, "envelope spread %.3f, peak deviation %.0f kHz" % (spread, dev / 1e3)


def check_arb(x, rate):
    # The uploaded tone: a sixteenth of the 10 MS/s arb rate.
    f = peaks(x, rate, 10)
    want = 10e6 / 16
    ok = len(f) == 1 and abs(f[0] - want) < 2 * rate / len(x)
    return ok, "peak at %s Hz" % np.array2string(f, precision=0)


# ---- the walk ----------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--keep", action="store_true", help="keep the temporary HOME and capture")
    args = ap.parse_args()
    exe = os.path.join(args.build, "pxg4", "pxg_software")
    sim = os.path.join(args.build, "devsim", "libpxg_devsim.so")
    for need in (exe, sim):
        if not os.path.exists(need):
            sys.exit("not built: " + need)

    home = tempfile.mkdtemp(prefix="pxg_e2e_")
    data = os.path.join(home, "Documents", "Dorvane", "pxg41")
    os.makedirs(data)
    port = free_port()
    with open(os.path.join(data, "Preferences.ini"), "w") as f:
        f.write("[Preferences]\nSCPIEnabled=true\nSCPIPort=%d\nSCPILockoutDialogEnabled=false\n" % port)
    capture = Capture(os.path.join(home, "cap"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", QT_QPA_PLATFORM="offscreen", LD_PRELOAD=sim,
               PXG_SIM_CAPTURE=os.path.join(home, "cap"), PXG_SIM_PACE="realtime",
               PXG_SIM_UNITS="PXG41:" + SERIAL)
    log = open(os.path.join(home, "program.log"), "w")
    proc = subprocess.Popen([exe, "--hidden"], env=env, stdout=log, stderr=subprocess.STDOUT)
    failures = 0
    try:
        rm = pyvisa.ResourceManager("@py")
        inst = None
        deadline = time.monotonic() + 60
        while inst is None:
            # The program may not listen yet: a session counts once it answers.
            try:
                inst = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port, read_termination="\n",
                                        write_termination="\n", timeout=30000)
                print(inst.query("*IDN?"))
            except Exception:
                if inst is not None:
                    inst.close()
                    inst = None
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise
                time.sleep(0.2)
        # The program opens the unit it finds by itself.
        deadline = time.monotonic() + 60
        while inst.query(":SYST:DEV:ACT?") != "1":
            if time.monotonic() > deadline:
                inst.query(":SYST:DEV:CON? " + SERIAL)
                break
            time.sleep(0.1)
        inst.write("*RST;:SYST:ERR:CLEA")
        inst.write(":FREQ %g;:POW -10;:OUTP ON" % FREQ)

        def wait_complete(t0):
            deadline = time.monotonic() + 60
            while inst.query("*ESR?") != "1":
                if time.monotonic() > deadline:
                    return None
                time.sleep(0.002)
            return time.monotonic() - t0

        def step(name, commands, check, before=None):
            nonlocal failures
            if before:
                before()
            t0 = time.monotonic()
            inst.write(commands + ";*OPC")
            took = wait_complete(t0)
            if took is None:
                print("%-20s FAILED: *ESR? never 1" % name)
                failures += 1
                return
            # The newest samples are the new run's once it has played twice
            # as many since.
            start = capture.samples_written()
            n = 1 << 17
            deadline = time.monotonic() + 60
            while capture.samples_written() < start + 2 * n and time.monotonic() < deadline:
                time.sleep(0.05)
            rate, rf = capture.rate_and_frequency()
            x = capture.last_samples(n)
            ok, what = check(x, rate)
            rf_ok = rf is not None and abs(rf - FREQ) < 1e3
            errors = inst.query(":SYST:ERR:COUN?")
            ok = ok and rf_ok and errors == "0"
            failures += 0 if ok else 1
            print("%-20s %s  set->ESR %6.1f ms  rate %s  rf %s  errors %s  %s" %
                  (name, "ok    " if ok else "FAILED", took * 1e3, rate, rf, errors, what))
            if errors != "0":
                for _ in range(int(errors)):
                    print("    " + inst.query(":SYST:ERR:NEXT?"))

        def ble_preset():
            # No command selects Bluetooth LE: a preset file does.
            inst.write(':SYST:PRES:USER:SAVE "e2e.ini"')
            inst.query("*OPC?")
            path = os.path.join(data, "e2e.ini")
            with open(path) as f:
                text = f.read()
            lines = [l for l in text.splitlines() if not l.startswith("Mode=")]
            general = lines.index("[General]") if "[General]" in lines else None
            if general is None:
                lines = ["[General]", "Mode=17"] + lines
            else:
                lines.insert(general + 1, "Mode=17")
            with open(path, "w") as f:
                f.write("\n".join(lines) + "\n")

        tone = 256
        k = np.arange(tone)
        iq = np.exp(2j * np.pi * k / 16) * 0.8
        ascii_iq = ",".join("%.6f,%.6f" % (v.real, v.imag) for v in iq)

        step("CW", ":OUTP:MOD OFF", check_cw)
        step("AM", ":AM:FREQ 10kHz;:AM:DEPT 50;:AM:SHAP SINE;:AM ON;:OUTP:MOD ON", check_am)
        step("multitone", ":MTON:FSP 1MHz;:MTON:NTON 5;:MTON:PHAS PARA;:MTON ON", check_multitone)
        step("digital modulation", ":RAD:CUST:MOD QPSK;:RAD:CUST:SRAT 1MHz;:RAD:CUST:OVER 4;"
             ":RAD:CUST:FILT RNYQ;:RAD:CUST:FILT:ALPH 0.35;:RAD:CUST ON", check_digital)
        step("802.11a", ":RAD:WLAN:NONHT:MCS 4;:RAD:WLAN:NONHT:SRAT 20MHz;:RAD:WLAN:NONHT ON", check_wlan)
        step("Bluetooth LE", ':SYST:PRES:USER:LOAD "e2e.ini"', check_ble, before=ble_preset)
        step("arb (IQ ASCII)", ":RAD:ARB:SRAT 10MHz;:RAD:ARB:IQ:SCAL:AUTO ON;:RAD:ARB:WAV:LOAD:IQ:ASCII " + ascii_iq +
             ";:RAD:ARB ON", check_arb)
        inst.write(":SYST:CLOS")
        inst.close()
    finally:
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.terminate()
            proc.wait(timeout=20)
        log.close()
        if args.keep or failures:
            print("kept:", home)
        else:
            subprocess.run(["rm", "-rf", home])
    print("FAILED steps: %d" % failures if failures else "all steps passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
