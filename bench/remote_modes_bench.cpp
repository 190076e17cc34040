// Remote set commands against the whole program below the main window: the
// controller with its real mode pages, the output engine and the device.
//
// BM_SetToOperationComplete/<mode>/<kind>: the device library and the
// simulated unit at its real-time pace; a client's line "<set command>;*OPC"
// and then "*ESR?" polled every millisecond until it replies 1 (the new run
// has output its first tenth of a second). Kind 0: a setting of the running
// mode, alternating between two values so every line is a real change (the
// centre frequency for CW and Bluetooth LE, whose page no command reaches).
// Kind 1: modulation switched on, from the carrier to the mode (for CW:
// switched off, from AM). Counters: worst_ms, and rate_changes per line
// (the DAC clock reprogrammed: the unit's clock generator takes its register
// writes and settling time then).
//
// BM_WlanLineOfTen: one line of ten settings of the running 802.11a page
// (with the sample rate last) and "*OPC", then "*ESR?" until 1, against the
// recording device paced like the library's ring. Counters per line:
// runs_started (builds begun), builds_played (runs that built their
// waveform and configured the device), and last_rate_ok (1 when the run
// that completed the operation is the one built from the last setting).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "core/central_widget.h"
#include "devsim.h"
#include "digital/impairment_editor.h"
#include "dsp/pxg_mode.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"
#include "offscreen_app.h"
#include "remote_client.h"

namespace {

const char* const kSerial = "10000001";

QApplication& App() { return benchapp::OffscreenAppWithoutServer("remote_modes_bench"); }

using Clock = std::chrono::steady_clock;
using benchremote::ArbUpload;
using benchremote::Client;
using benchremote::ReportErrorRecords;

struct ModeCase {
  const char* name;
  PXGMode mode;  // PXG_MODE_CW: modulation off
  const char* setUp;  // sent once before the mode is selected
  const char* setA;
  const char* setB;
};

const ModeCase kModes[] = {
    {"CW", PXG_MODE_CW, ":AM:DEPT 50", ":FREQ 2.45GHz", ":FREQ 2.46GHz"},
    {"AM", PXG_MODE_AM, ":AM:FREQ 10kHz", ":AM:DEPT 50", ":AM:DEPT 60"},
    {"multitone", PXG_MODE_MULTITONE, ":MTON:FSP 1MHz", ":MTON:NTON 5", ":MTON:NTON 6"},
    {"digital", PXG_MODE_DIGITAL_MOD, ":RAD:CUST:MOD QPSK;:RAD:CUST:SRAT 1MHz", ":RAD:CUST:FILT:ALPH 0.35",
     ":RAD:CUST:FILT:ALPH 0.5"},
    {"802.11a", PXG_MODE_WLAN_NON_HT, "", ":RAD:WLAN:NONHT:MCS 4", ":RAD:WLAN:NONHT:MCS 5"},
    {"BLE", PXG_MODE_BLE, "", ":FREQ 2.45GHz", ":FREQ 2.46GHz"},
    {"arb", PXG_MODE_ARB, ":RAD:ARB:SRAT 10MHz;:RAD:ARB:IQ:SCAL:AUTO OFF", ":RAD:ARB:IQ:SCAL 0.5",
     ":RAD:ARB:IQ:SCAL 0.6"},
};

int RateChanges() {
  int n = 0;
  for (const devsim::Event& e : devsim::Events(kSerial)) n += e.kind == "dac_clock" ? 1 : 0;
  return n;
}

void BM_SetToOperationComplete(benchmark::State& state) {
  App();
  const ModeCase& mc = kModes[state.range(0)];
  const bool switching = state.range(1) != 0;
  state.SetLabel(std::string(mc.name) + (switching ? " switched to" : " setting"));
  // One unit for the process: the library keeps it open from case to case.
  static SignalGenerator* unit = [] {
    devsim::Reset(devsim::Config{std::string("PXG41:") + kSerial, "", "realtime", ""});
    auto* g = new SignalGenerator;
    g->Open(std::atoi(kSerial));
    return g;
  }();
  SignalGenerator& generator = *unit;
  if (!generator.IsOpen()) {
    state.SkipWithError("the unit does not open");
    return;
  }
  ImpairmentWidget impairments;
  CentralWidget controller(generator, &impairments, nullptr);
  controller.Preset();
  controller.setRFEnabled(true);
  Client client(controller);
  if (*mc.setUp != '\0') client.Send(mc.setUp);
  if (mc.mode == PXG_MODE_ARB) client.Send(ArbUpload());
  controller.SetMode(mc.mode == PXG_MODE_CW ? PXG_MODE_AM : mc.mode);
  controller.setModEnabled(mc.mode != PXG_MODE_CW);
  controller.DeviceConnected();
  client.Send("*OPC");
  if (!client.WaitComplete() || client.Query(":SYST:ERR:COUN?") != "0") {
    state.SkipWithError("the mode does not start cleanly");
    controller.Shutdown();
    return;
  }
  // Modulation on plays the mode, off the carrier.
  const QByteArray into = mc.mode == PXG_MODE_CW ? ":OUTP:MOD OFF" : ":OUTP:MOD ON";
  const QByteArray outOf = mc.mode == PXG_MODE_CW ? ":OUTP:MOD ON" : ":OUTP:MOD OFF";
  double worstMs = 0.0;
  double rateChanges = 0.0;
  bool flip = false;
  for (auto _ : state) {
    if (switching) {
      client.Send(outOf + ";*OPC");
      if (!client.WaitComplete()) {
        state.SkipWithError("*ESR? never 1");
        break;
      }
    }
    // A client that reads what it set before sending more.
    Client::Pump(std::chrono::milliseconds(50));
    flip = !flip;
    devsim::ClearEvents(kSerial);
    const auto t0 = Clock::now();
    client.Send((switching ? into : QByteArray(flip ? mc.setB : mc.setA)) + ";*OPC");
    if (!client.WaitComplete()) {
      state.SkipWithError("*ESR? never 1");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    rateChanges += RateChanges();
    worstMs = std::max(worstMs, seconds * 1e3);
    state.SetIterationTime(seconds);
  }
  ReportErrorRecords(client, state);
  state.counters["worst_ms"] = worstMs;
  state.counters["rate_changes"] = rateChanges / std::max<double>(1.0, static_cast<double>(state.iterations()));
  controller.Shutdown();
}
BENCHMARK(BM_SetToOperationComplete)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kModes)) - 1, 1), {0, 1}})
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_WlanLineOfTen(benchmark::State& state) {
  App();
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  device.SetPaced(true);
  device.SetJournalLimit(0);
  SignalGenerator generator(device);
  generator.Open(10000001);
  ImpairmentWidget impairments;
  CentralWidget controller(generator, &impairments, nullptr);
  controller.Preset();
  controller.setRFEnabled(true);
  controller.setModEnabled(true);
  controller.SetMode(PXG_MODE_WLAN_NON_HT);
  std::atomic<int> configures{0};
  std::atomic<double> lastRate{0.0};
  device.SetHook([&](const enginetest::DeviceCall& call) {
    if (call.name != "pxgSetSampleRate" || call.args.empty()) return;
    configures.fetch_add(1);
    lastRate.store(call.args[0]);
  });
  Client client(controller);
  controller.DeviceConnected();
  client.Send("*OPC");
  if (!client.WaitComplete()) {
    state.SkipWithError("the page does not start");
    controller.Shutdown();
    return;
  }
  double runs = 0, builds = 0, lastOk = 1, lines = 0;
  bool flip = false;
  for (auto _ : state) {
    Client::Pump(std::chrono::milliseconds(50));
    flip = !flip;
    const QByteArray p = ":RAD:WLAN:NONHT:";
    const QByteArray line = p + "IDLE " + (flip ? "2ms" : "1ms") + ";" + p + "MCS " + (flip ? "3" : "4") + ";" + p +
                            "INTER " + (flip ? "OFF" : "ON") + ";" + p + "SCRAM " + (flip ? "OFF" : "ON") + ";" + p +
                            "SCRAM:INIT " + (flip ? "90" : "93") + ";" + p + "WIN:LEN " + (flip ? "8" : "16") + ";" +
                            p + "DATA PN9;" + p + "DATA:SEED " + (flip ? "2" : "1") + ";" + p + "DATA:LEN " +
                            (flip ? "100" : "64") + ";" + p + "SRAT " + (flip ? "25MHz" : "20MHz") + ";*OPC";
    const int runs0 = controller.Engine().RunsStarted();
    const int configures0 = configures.load();
    const auto t0 = Clock::now();
    client.Send(line);
    if (!client.WaitComplete()) {
      state.SkipWithError("*ESR? never 1");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    // The run that completed the operation plays at the last rate sent
    // (the page plays its rate times the device's interpolation).
    const double wantRate = flip ? 25e6 : 20e6;
    if (std::fmod(lastRate.load(), wantRate) != 0.0) lastOk = 0;
    runs += controller.Engine().RunsStarted() - runs0;
    builds += configures.load() - configures0;
    lines += 1;
  }
  ReportErrorRecords(client, state);
  state.counters["runs_started"] = runs / std::max(1.0, lines);
  state.counters["builds_played"] = builds / std::max(1.0, lines);
  state.counters["last_rate_ok"] = lastOk;
  device.SetHook({});
  controller.Shutdown();
}
BENCHMARK(BM_WlanLineOfTen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
