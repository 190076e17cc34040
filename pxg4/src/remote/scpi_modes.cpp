#include "remote/scpi_modes.h"

#include "digital/mode_digital_mod.h"
#include "dsp/error_queue.h"
#include "modes/mode_arb.h"
#include "modes/mode_pulse.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "remote/scpi_handler.h"
#include "remote/scpi_page_rows.h"

namespace {

// The on/off pairs: set id (the query is the next), the mode it selects.
struct ModeSwitch {
  int id;
  PXGMode mode;
};

constexpr ModeSwitch kModeSwitches[] = {
    {79, PXG_MODE_AM},           {87, PXG_MODE_FM},           {95, PXG_MODE_PULSE},
    {103, PXG_MODE_MULTITONE},   {115, PXG_MODE_STEP_SWEEP},  {133, PXG_MODE_RAMP_SWEEP},
    {143, PXG_MODE_AWGN},        {151, PXG_MODE_DIGITAL_MOD}, {181, PXG_MODE_WLAN_NON_HT},
    {207, PXG_MODE_WLAN_HT},     {235, PXG_MODE_WLAN_VHT},    {267, PXG_MODE_WLAN_HE},
    {295, PXG_MODE_ARB},         {325, PXG_MODE_STREAMING},
};

using P = PageParam;
using R = PageReply;

// The trigger types of the pages that have one here; the WLAN pages' rows
// live with the WLAN family.
const PageRow kTriggerRows[] = {
    {97, PXG_MODE_PULSE, P::Word, R::Word, &kTriggerTypeWords, PageSet<&ModeViewPulse::setTriggerType>,
     PageGet<&ModeViewPulse::GetTriggerType>},
    {117, PXG_MODE_STEP_SWEEP, P::Word, R::Word, &kTriggerTypeWords, PageSet<&ModeViewStepSweep::setTriggerType>,
     PageGet<&ModeViewStepSweep::GetTriggerType>},
    {135, PXG_MODE_RAMP_SWEEP, P::Word, R::Word, &kTriggerTypeWords, PageSet<&ModeViewRampSweep::setTriggerType>,
     PageGet<&ModeViewRampSweep::GetTriggerType>},
    {153, PXG_MODE_DIGITAL_MOD, P::Word, R::Word, &kTriggerTypeWords, PageSet<&ModeViewDigitalMod::setTriggerMode>,
     PageGet<&ModeViewDigitalMod::GetTriggerType>},
    {297, PXG_MODE_ARB, P::Word, R::Word, &kTriggerTypeWords, PageSet<&ModeViewArb::setTriggerType>,
     PageGet<&ModeViewArb::GetTriggerType>},
};

void SwitchMode(Scpi& s, ScpiController& c, PXGMode mode) {
  bool on = false;
  if (!s.GetNextParameterBool(on)) {
    ParameterFailed(s);
    return;
  }
  const bool current = c.CurrentMode() == mode;
  if (on && !current) {
    c.SetMode(mode);
  } else if (!on && current) {
    // No page stands for "no mode": the carrier alone is the modulation
    // switch's. Said rather than ignored, so a client learns it.
    SysErr::AddSystemError(ErrInvalidOperation,
                           QStringLiteral("A mode is switched off by selecting another; for the carrier alone switch "
                                          "modulation off: %1")
                               .arg(s.CurrentHeader()));
  }
}

}  // namespace

bool HandleModeCommand(Scpi& s, ScpiController& c, int id) {
  for (const ModeSwitch& m : kModeSwitches) {
    if (id == m.id) {
      SwitchMode(s, c, m.mode);
      return true;
    }
    if (id == m.id + 1) {
      s.SubmitReply(c.CurrentMode() == m.mode);
      return true;
    }
  }
  return RunPageRow(s, c, kTriggerRows, id);
}
