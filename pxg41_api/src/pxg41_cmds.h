#pragma once
// Command words of the bulk OUT stream: opcode in bits 0..7, payload above.
// Every opcode is odd; sample words after an I/Q header have bit 0 clear.
// The builders only fill caller-owned word arrays, advancing `index`.

#include <cstdint>

#include "usb.h"

std::uint32_t GetWaitCommand(std::uint32_t ticks);
std::uint32_t GetStartTimerCommand(std::uint32_t ticks);
std::uint32_t GetFinishTimerCommand();
std::uint32_t GetFlushCommand();
// I and Q are clamped to the 12-bit range of the word.
std::uint32_t BuildIQOffsetCommand(IQ16 offset);

// The power-up list: set-up words, each followed by a wait of 2050 ticks.
void InitializePowerAndTimebase(int& index, std::uint32_t* words);

// Low-pass filter codes and band by frequency in MHz.
int GetLPFFromFreq(double freqMHz);
int GetLPFFromFreq52(double freqMHz);
int GetBand52(double freqMHz);

std::uint32_t BuildControlValue41(bool dac3x, int atten, bool internalRef, double freqHz, int gain,
                                  bool rfOff);
// Appends the PXG52 path words and its control word; returns 0.
int AddControlValues52(int& index, std::uint32_t* words, bool dac3x, int atten, bool internalRef,
                       double freqHz, int gain, bool rfOff, bool lowFreqUpper);
