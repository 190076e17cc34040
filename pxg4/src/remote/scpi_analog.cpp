/*
 * Maps command ids onto the setters and getters of the analog, multitone, sweep and noise pages
 * through one constant table, with no code for a single command. A row ties a set id and the query
 * id after it to a page mode, the kind of parameter, the kind of reply, a word list for keyword
 * values, and the two page members to call. HandleAnalogCommand passes the table to the row runner
 * that the ARB and streaming commands use as well, so another plain setting needs only a row. Its
 * set id must leave the following number free, since that one is its query.
 */
#include "remote/scpi_analog.h"

#include "modes/mode_am.h"
#include "modes/mode_awgn.h"
#include "modes/mode_fm.h"
#include "modes/mode_multitone.h"
#include "modes/mode_pulse.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "remote/scpi_page_rows.h"

namespace {

using P = PageParam;
using R = PageReply;
using AM = ModeViewAM;
using FM = ModeViewFM;
using Pulse = ModeViewPulse;
using Tones = ModeViewMultitone;
using Step = ModeViewStepSweep;
using Ramp = ModeViewRampSweep;
using Noise = ModeViewAWGN;

// Set ids; each query is the next id. The pages clamp silently.
const PageRow kAnalogRows[] = {
    {81, PXG_MODE_AM, P::Freq, R::Real, nullptr, PageSet<&AM::setRate>, PageGet<&AM::GetRate>},
    {83, PXG_MODE_AM, P::Word, R::Word, &kModShapeWords, PageSet<&AM::setShape>, PageGet<&AM::GetShape>},
    {85, PXG_MODE_AM, P::Real, R::Real, nullptr, PageSet<&AM::setDepth>, PageGet<&AM::GetDepth>},
    {89, PXG_MODE_FM, P::Freq, R::Real, nullptr, PageSet<&FM::setRate>, PageGet<&FM::GetRate>},
    {91, PXG_MODE_FM, P::Freq, R::Real, nullptr, PageSet<&FM::setDeviation>, PageGet<&FM::GetDeviation>},
    {93, PXG_MODE_FM, P::Word, R::Word, &kModShapeWords, PageSet<&FM::setShape>, PageGet<&FM::GetShape>},
    {99, PXG_MODE_PULSE, P::Time, R::Real, nullptr, PageSet<&Pulse::setPulseWidth>, PageGet<&Pulse::GetPulseWidth>},
    {101, PXG_MODE_PULSE, P::Time, R::Real, nullptr, PageSet<&Pulse::setPulsePeriod>, PageGet<&Pulse::GetPulsePeriod>},
    {105, PXG_MODE_MULTITONE, P::Word, R::Word, &kMultiTonePhaseWords, PageSet<&Tones::setPhase>, PageGet<&Tones::GetPhase>},
    {107, PXG_MODE_MULTITONE, P::Int, R::Int, nullptr, PageSet<&Tones::setPhaseSeed>, PageGet<&Tones::GetPhaseSeed>},
    {109, PXG_MODE_MULTITONE, P::Int, R::Int, nullptr, PageSet<&Tones::setToneCount>, PageGet<&Tones::GetToneCount>},
    {111, PXG_MODE_MULTITONE, P::Freq, R::Real, nullptr, PageSet<&Tones::setFreqSpacing>, PageGet<&Tones::GetFreqSpacing>},
    {113, PXG_MODE_MULTITONE, P::Freq, R::Real, nullptr, PageSet<&Tones::setNotchWidth>, PageGet<&Tones::GetNotchWidth>},
    {119, PXG_MODE_STEP_SWEEP, P::Word, R::Word, &kStepSweepTypeWords, PageSet<&Step::setSweepType>, PageGet<&Step::GetSweepType>},
    {121, PXG_MODE_STEP_SWEEP, P::Freq, R::Real, nullptr, PageSet<&Step::setStartFreq>, PageGet<&Step::GetStartFreq>},
    {123, PXG_MODE_STEP_SWEEP, P::Freq, R::Real, nullptr, PageSet<&Step::setStopFreq>, PageGet<&Step::GetStopFreq>},
    // The count of points answers as a double.
    {125, PXG_MODE_STEP_SWEEP, P::Int, R::Real, nullptr, PageSet<&Step::setPoints>, PageGet<&Step::GetPoints>},
    {127, PXG_MODE_STEP_SWEEP, P::Real, R::Real, nullptr, PageSet<&Step::setStartAmpl>, PageGet<&Step::GetStartAmpl>},
    {129, PXG_MODE_STEP_SWEEP, P::Real, R::Real, nullptr, PageSet<&Step::setStopAmpl>, PageGet<&Step::GetStopAmpl>},
    {131, PXG_MODE_STEP_SWEEP, P::Time, R::Real, nullptr, PageSet<&Step::setDwellTime>, PageGet<&Step::GetDwellTime>},
    {137, PXG_MODE_RAMP_SWEEP, P::Freq, R::Real, nullptr, PageSet<&Ramp::setSpan>, PageGet<&Ramp::GetSpan>},
    {139, PXG_MODE_RAMP_SWEEP, P::Time, R::Real, nullptr, PageSet<&Ramp::setSweepTime>, PageGet<&Ramp::GetSweepTime>},
    {141, PXG_MODE_RAMP_SWEEP, P::Time, R::Real, nullptr, PageSet<&Ramp::setSweepPeriod>, PageGet<&Ramp::GetSweepPeriod>},
    {145, PXG_MODE_AWGN, P::Freq, R::Real, nullptr, PageSet<&Noise::setBandwidth>, PageGet<&Noise::GetBandwidth>},
    {147, PXG_MODE_AWGN, P::Time, R::Real, nullptr, PageSet<&Noise::setLength>, PageGet<&Noise::GetLength>},
    {149, PXG_MODE_AWGN, P::Int, R::Int, nullptr, PageSet<&Noise::setSeed>, PageGet<&Noise::GetSeed>},
};

}  // namespace

// The result comes straight from the row runner, where false means that no row covers the id. For
// example, 81 sets the AM rate from a frequency and 82 answers it as a real number, while 87 lies
// between the pair 85 and 86 and the row for 89, so it matches nothing. Rows of kind Word carry a
// word list and the others pass null, so a new keyword setting needs its list as well as the two
// page members.
bool HandleAnalogCommand(Scpi& s, ScpiController& c, int id) { return RunPageRow(s, c, kAnalogRows, id); }
