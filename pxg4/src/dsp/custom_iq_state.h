#pragma once
// Constellations: the record that maps symbol values to complex points, the
// built-in constellations of the digital modulations and their storage in a
// settings group.

#include <vector>

#include "pxk/types.h"

class QSettings;

// Enumerators carry the type's name as a prefix: several modulation names
// (QPSK, QAM16, ...) recur in the wireless standards' own enumerations. The
// fixed underlying type keeps values from combo boxes and files that name no
// modulation (-1, for one) well defined.
enum DigitalMod : int {
  DigitalModBPSK = 0,
  DigitalModDBPSK = 1,
  DigitalModQPSK = 2,
  DigitalModDQPSK = 3,
  DigitalModOQPSK = 4,
  DigitalModPi4DQPSK = 5,
  DigitalMod8PSK = 6,
  DigitalModD8PSK = 7,
  DigitalMod16PSK = 8,
  DigitalMod16APSK = 9,
  DigitalMod32APSK = 10,
  DigitalModQAM16 = 11,
  DigitalModQAM64 = 12,
  DigitalModQAM256 = 13,
  DigitalModQAM1024 = 14,
  DigitalModQAM4096 = 15,
  DigitalMod2ASK = 16,
  DigitalMod2FSK = 17,
  DigitalMod4FSK = 18,
  DigitalMod8FSK = 19,
  DigitalMod16FSK = 20,
  DigitalModCustom = 21
};

struct CustomIQMod {
  // Point of each symbol value (the value is the index).
  std::vector<c32> points;
  // Symbols are steps between points rather than points.
  bool differential = false;
  // Step, in point indices, that each symbol value causes from the previously
  // sent point; log2 of the count is the number of bits per symbol.
  std::vector<int> offsets;
  // The Q branch is sent half a symbol late.
  bool offsetQ = false;
};

CustomIQMod getBPSKIQMod();
CustomIQMod getDBPSKIQMod();
CustomIQMod getQPSKMod();
CustomIQMod getDQPSKMod();
CustomIQMod getOQPSKMod();
CustomIQMod getPi4DQPSKMod();
CustomIQMod get8PSKMod();
CustomIQMod getD8PSKMod();
CustomIQMod get16PSKMod();
CustomIQMod get16APSKMod();
CustomIQMod get32APSKMod();
CustomIQMod get16QAM();
CustomIQMod get64QAM();
CustomIQMod get256QAM();
CustomIQMod get1024QAM();
CustomIQMod get4096QAM();
CustomIQMod get2ASK();

// The built-in constellation of values 0..16; any other value (the FSK types
// and Custom, which never use one) gives an empty record.
CustomIQMod GetIQModulation(DigitalMod mod);

bool IsFSKModulation(DigitalMod mod);

// Scales the points so that their RMS magnitude becomes scale and returns the
// factor used. A record without points or with only zero points has no RMS
// to scale; it is left unchanged and the factor is 1.
double normalizeConstellation(double scale, CustomIQMod& mod);

// The group "CustomMod" inside the settings' current group.
void SaveCustomMod(const CustomIQMod& mod, QSettings& settings);
// Reads the group back, each value defaulting to the record's current one.
// Lists longer than kMaxCustomModEntries and non-finite or out-of-range
// coordinates are not taken from the file: such a list keeps its current
// contents and such a value its current one.
void LoadCustomMod(CustomIQMod& mod, QSettings& settings);

// Far above the largest built-in constellation (4096 points); bounds what a
// settings file can make us allocate.
constexpr int kMaxCustomModEntries = 65536;
