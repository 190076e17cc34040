#pragma once
// The transmit loops of the arbitrary-waveform, arb-sequence and file-
// streaming modes. Each works only from the copies its page made on the GUI
// thread when the run started.

#include <vector>

#include "engine/run.h"
#include "generators/arb_state.h"
#include "generators/streaming_source.h"

// One run of the arb page: the used stretch scaled and padded to the period,
// played as packets (or once per trigger); a sequence is handed on.
void ArbThread(OutputContext& ctx, const ArbState& state, const ArbSettings& settings);

// A prepared sequence run (SequencePattern or SequencePasses): passes with
// every frequency change between the pieces at its sample index.
void ArbSequenceThread(OutputContext& ctx, ArbRun& run);

// The listed files block by block, in list order, repeating, with the play
// position reported after each block.
void ArbStreamingThread(OutputContext& ctx, const std::vector<StreamingFileInfo>& files,
                        const StreamingSettings& settings);
