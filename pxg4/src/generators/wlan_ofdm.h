#pragma once
// Sample-level building blocks of the WLAN PHY: constellation mappers, the
// 64-subcarrier maps of non-HT and HT/VHT 20 MHz symbols with their pilots,
// the inverse transform and cyclic prefix, the training fields, the
// raised-cosine window with the windowing of a packet's symbol boundaries,
// and RMS normalisation. Also the receive-side inverses (demappers,
// subcarrier extraction, packet detection) that the tests use.
//
// A frequency-domain symbol is 64 values in centred order: subcarrier k
// (-32 .. 31) at index k + 32. Everything runs at 64 samples per 3.2 us.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/bit_vector.h"
#include "dsp/dsp_filters.h"
#include "dsp/dsp_vec.h"
#include "generators/wlan_coding.h"
#include "pxk/types.h"

// ---- tables (index k + 32; the 40 MHz ones k + 64) ------------------------------
extern const std::array<int32_t, 64> wlanNonHTDataMask;
extern const std::array<int32_t, 64> wlanNonHTPilotMask;
extern const std::array<int32_t, 64> wlanHT20DataMask;
extern const std::array<int32_t, 64> wlanHT20PilotMask;
extern const std::array<int32_t, 128> wlanHT40DataMask;
extern const std::array<int32_t, 128> wlanHT40PilotMask;

// p0 .. p126: the data scrambler from all ones, bit 0 -> +1, bit 1 -> -1.
extern const std::array<float, 127> wlanNonHTPilotSeq;
// Row r: the pilot patterns of r + 1 space-time streams (4 values each at
// 20 MHz, 6 at 40 MHz); only row 0 of the 20 MHz table is used.
extern const float wlanHT20PilotTable[4][16];
extern const float wlanHT40PilotTable[4][24];

extern const std::array<c32, 64> wlan_L_SFT_20M;
extern const std::array<c32, 64> wlan_L_LTF;
extern const std::array<c32, 64> wlan_HTLTF_20M;
extern const std::array<float, 128> wlan_HTLTF_40M;
extern const std::array<c32, 128> wlan_HT_SFT_40M;

// ---- mappers: first bit of a group most significant, in-phase half first ----
DSP::Vec<c32> wlanMapBPSK(const BitVector& bits);
DSP::Vec<c32> wlanMapQPSK(const BitVector& bits);
DSP::Vec<c32> wlanMapQAM16(const BitVector& bits);
DSP::Vec<c32> wlanMapQAM64(const BitVector& bits);
DSP::Vec<c32> wlanMapQAM256(const BitVector& bits);
// No constellation: always empty.
DSP::Vec<c32> wlanMapQAM1024(const BitVector& bits);
// Values outside 0 .. 5 map as BPSK.
DSP::Vec<c32> wlanMap(const BitVector& bits, WLANModType mod);
// The same into a caller's array (the packet builders' symbol loop): n
// symbols from n x (bits per symbol) bits starting at `bits`. BPSK for
// values outside 0 .. 4; nothing for QAM1024.
void wlanMapInto(const uint8_t* bits, int symbols, WLANModType mod, c32* out);

// ---- symbols ----------------------------------------------------------------------
// Exactly 48 data values and 4 pilot values (the pilot mask's signs apply).
DSP::Vec<c32> wlanNonHTBuildSymbol(const DSP::Vec<c32>& data, const DSP::Vec<float>& pilots);
// Exactly 52 data values and 4 pilot values (placed as they are).
DSP::Vec<c32> wlanHT20BuildSymbol(const DSP::Vec<c32>& data, const DSP::Vec<c32>& pilots);
// Pilots of HT symbol n on subcarriers -21, -7, 7, 21: psi[(n + m) mod 4].
DSP::Vec<c32> wlanHT20GetPilots(int n);
// Last N/4 samples put in front.
DSP::Vec<c32> wlanAddCyclicPrefix(const DSP::Vec<c32>& symbol);
// 64-point inverse transform of a centred symbol scaled by 1/64, through the
// caller's transform object (length 64, flag 2).
void wlanSymbolToTime(DSP::FFT_32fc& fft, const c32* centred, c32* time);

// ---- training fields -----------------------------------------------------------------
DSP::Vec<c32> wlanLSTF20MHz();     // 160 samples
DSP::Vec<c32> wlanLLTF20MHz();     // 160 samples
DSP::Vec<c32> wlanHTLSTF20MHz();   // 80 samples, the power of the HT-LTF
DSP::Vec<c32> wlanHTLLTF20MHz();   // 80 samples
DSP::Vec<c32> wlanVHTSTF20MHz();   // = wlanHTLSTF20MHz
DSP::Vec<c32> wlanVHTLTF20MHz();   // = wlanHTLLTF20MHz
DSP::Vec<c32> wlanHTLLTF40MHz();   // 160 samples

// ---- window and normalisation --------------------------------------------------------
// n raised-cosine values rising from 0 to 1; {1} for n = 1, empty for n <= 0.
DSP::Vec<c32> wlanGetWindow(int n);
// Cross-fades every symbol boundary of a packet over w samples (odd w + 1,
// at most 16, none for w <= 0) and fades out its last w/2 samples. N is the
// FFT length, P the preamble units of N + N/4 samples, S the data symbols
// of N + N/8 (short guard interval) or N + N/4 samples.
DSP::Vec<c32> wlanWindowWaveform(DSP::Vec<c32> packet, int N, int P, int S, bool shortGI, int w);
// Scaled to an RMS level of levelDb dB. A signal without power, one with a
// sample that is not finite, or a level that is not finite comes back as it
// was: there is no scale that would give the level.
DSP::Vec<c32> wlan_NormalizeSignal(DSP::Vec<c32> signal, double levelDb);
// The same in place, for waveforms too large to hold twice; false when the
// block was left as it was.
bool wlan_NormalizeSignal(c32* samples, int n, double levelDb);

// ---- receive side (the generators never call these) ------------------------------
BitVector wlanDemapBPSK(const DSP::Vec<c32>& symbols);
BitVector wlanDemapQPSK(const DSP::Vec<c32>& symbols);
BitVector wlanDemapQAM16(const DSP::Vec<c32>& symbols);
BitVector wlanDemapQAM64(const DSP::Vec<c32>& symbols);
BitVector wlanDemapQAM256(const DSP::Vec<c32>& symbols);
BitVector wlanDemapQAM1024(const DSP::Vec<c32>& symbols);
BitVector wlanDemap(const DSP::Vec<c32>& symbols, WLANModType mod);

// Data values of a centred symbol in subcarrier order (64 or 128 values).
DSP::Vec<c32> wlanNonHTExtractSubcarriers(const DSP::Vec<c32>& symbol);
DSP::Vec<c32> wlanHT20ExtractSubcarriers(const DSP::Vec<c32>& symbol);
DSP::Vec<c32> wlanHT40ExtractSubcarriers(const DSP::Vec<c32>& symbol);
DSP::Vec<c32> wlanNonHTExtractPilots(const DSP::Vec<c32>& symbol);
DSP::Vec<c32> wlanHT40ExtractPilots(const DSP::Vec<c32>& symbol);

// After at least n consecutive samples below the threshold power, the index
// of the first sample above it; -1 when there is none.
int wlan_VideoTrigger(const c32* samples, int count, double thresholdDb, int n);
// Two adjacent windows of W samples: the first position where the mean
// fourth power of the later over the earlier exceeds the threshold, reported
// as the index where the later window begins; else -1.
void wlan_MovingAvgTrigger(const c32* samples, int count, int W, double thresholdDb, int& index);
// metric[i] = sum over p < count of | |x[i+p]|^2 - |x[i+p+lag]|^2 | for
// i < n; the offset of the smallest. Reads n + count + lag - 1 samples.
int wlan80211a_SymbolAlignSimple(const c32* samples, int count, int lag, int n, std::vector<float>& metric);
std::vector<float> wlan80211a_GetSymbolSyncArray(const c32* samples, int count, int lag, int n);
// Start of a packet after quiet (below -70 dB for 64 samples), aligned on
// the lag; -1 when none or fewer than 2000 samples follow.
int wlan80211a_FindPacketStart(const c32* samples, int count, int lag);
// angle(sum conj(x[i]) x[i + lag], i < count) / count.
double wlan80211a_CarrierOffsetEstimationSimple(const c32* samples, int count, int lag);
