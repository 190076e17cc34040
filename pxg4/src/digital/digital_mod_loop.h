#pragma once
// The transmit loops of the digital-modulation page: constellation types
// (PSK, QAM, ASK, custom) as one pulse-shaped burst played with packet
// playback, and continuous-phase FSK, played per trigger or streamed with
// each repetition turned to start where the one before ended.
//
// Both run on the output thread from a copy of the page's settings record,
// taken on the GUI thread when the run starts. A pattern the builders refuse
// (no symbols, a filter without usable taps, a pattern above the size limit)
// is not sent: the playback call reports why through the run's events and
// the run ends without touching the device.

#include "engine/run.h"
#include "generators/digital_mod_settings.h"
#include "generators/fsk.h"

// The loop of mode 8 bound to a copy of the record.
TransmitLoop MakeDigitalModLoop(const DigitalModSettings& settings);

// Constellation types; hands FSK types to FSKThread.
void DigitalModThread(OutputContext& ctx, const DigitalModSettings& s);
// FSK types 17..20.
void FSKThread(OutputContext& ctx, const DigitalModSettings& s);

// The continuous part of FSKThread: repetitions of the repeater's pattern,
// a trigger marker at the start of each, sent in chunks of at most `block`
// samples through `send` (at least `block` samples), until streaming ends
// or the link fails. Allocates nothing.
void StreamFskRepetitions(OutputContext& ctx, FskRepeater& repeater, int block, c32* send);
