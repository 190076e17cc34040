/*
 * Serves the WLAN pages' settings from one table that lists each setting once, with its set id on
 * each of the four pages. On first use the table is flattened into page rows, and RunPageRow then
 * reads, applies or answers the setting by id. The custom bit string takes its own path through
 * WlanBits, because no PageParam kind reads a bit sequence.
 */
#include "remote/scpi_wlan.h"

#include <vector>

#include "dsp/error_queue.h"
#include "remote/scpi_handler.h"
#include "remote/scpi_keywords.h"
#include "remote/scpi_page_rows.h"
#include "wireless/wlan_pages.h"

namespace {

using P = PageParam;
using R = PageReply;
using Wlan = WLANModePage;

// One setting of the family: how it is read and answered, the pages'
// setter and getter, and its set id on the non-HT, HT, VHT and HE pages (0:
// the page has no such command). The queries are the next ids.
struct WlanSetting {
  P param;
  R reply;
  // Must be set when param or reply is Word, since the row code dereferences it both to read and
  // to print; the other settings leave it null.
  const EnumTable* words;
  bool (*set)(ModeWidget&, const PageValue&);
  bool (*get)(const ModeWidget&, PageValue&);
  // Indexed by page in the order of kWlanModes. The guard interval's {0, 215, 243, 0} puts the
  // keyword form on HT and VHT only, while HE takes an index through id 279.
  int ids[4];
};

const WlanSetting kWlanSettings[] = {
    {P::Word, R::Word, &kTriggerTypeWords, PageSet<&Wlan::setTriggerMode>, PageGet<&Wlan::GetTriggerType>, {183, 209, 237, 269}},
    {P::Time, R::Real, nullptr, PageSet<&Wlan::setIdleInterval>, PageGet<&Wlan::GetIdleInterval>, {185, 211, 239, 271}},
    {P::Word, R::Word, &kWLANBandwidthWords, PageSet<&Wlan::setBandwidth>, PageGet<&Wlan::GetBW>, {0, 0, 0, 273}},
    {P::Word, R::Word, &kWLANCodingWords, PageSet<&Wlan::setCoding>, PageGet<&Wlan::GetCoding>, {0, 0, 0, 275}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setMCS>, PageGet<&Wlan::GetMCSIndex>, {187, 213, 241, 277}},
    {P::Word, R::Word, &kGuardIntervalWords, PageSet<&Wlan::setGI>, PageGet<&Wlan::GetGI>, {0, 215, 243, 0}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setGIIndex>, PageGet<&Wlan::GetGIIndex>, {0, 0, 0, 279}},
    {P::Freq, R::Real, nullptr, PageSet<&Wlan::setSampleRate>, PageGet<&Wlan::GetSampleRate>, {189, 217, 245, 281}},
    {P::Bool, R::Bool, nullptr, PageSet<&Wlan::setInterleaved>, PageGet<&Wlan::GetIsInterleaved>, {191, 219, 247, 0}},
    {P::Bool, R::Bool, nullptr, PageSet<&Wlan::setScrambled>, PageGet<&Wlan::GetIsScrambled>, {193, 221, 249, 0}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setScramblerInit>, PageGet<&Wlan::GetScramblerInit>, {195, 223, 251, 283}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setGroupID>, PageGet<&Wlan::GetGroupID>, {0, 0, 253, 0}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setPartialAid>, PageGet<&Wlan::GetPartialAid>, {0, 0, 255, 0}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setWindowLength>, PageGet<&Wlan::GetWindowLength>, {197, 225, 257, 285}},
    {P::Word, R::Word, &kPNSequenceWords, PageSet<&Wlan::setData>, PageGet<&Wlan::GetSequence>, {199, 227, 259, 287}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setDataSeed>, PageGet<&Wlan::GetDataSeed>, {201, 229, 261, 289}},
    {P::Int, R::Int, nullptr, PageSet<&Wlan::setDataLength>, PageGet<&Wlan::GetDataLength>, {203, 231, 263, 291}},
};

// One page index runs through kWlanModes, kWlanBitsIds and each setting's ids, so all three must
// keep the same page order.
constexpr int kWlanPages = 4;
constexpr PXGMode kWlanModes[kWlanPages] = {PXG_MODE_WLAN_NON_HT, PXG_MODE_WLAN_HT, PXG_MODE_WLAN_VHT,
                                            PXG_MODE_WLAN_HE};
// The custom bit string's set id on each page.
constexpr int kWlanBitsIds[kWlanPages] = {205, 233, 265, 293};

// The family table written out as the rows of each page.
std::vector<PageRow> WlanRows() {
  std::vector<PageRow> rows;
  for (int page = 0; page < kWlanPages; ++page) {
    for (const WlanSetting& w : kWlanSettings) {
      // Bandwidth, with ids {0, 0, 0, 273}, gives a single row for the HE page; MCS gives four,
      // one for each page.
      if (w.ids[page] != 0) rows.push_back({w.ids[page], kWlanModes[page], w.param, w.reply, w.words, w.set, w.get});
    }
  }
  return rows;
}

// A set reads its parameter before looking at the page, so a bad bit string is reported the same
// whether or not the page exists.
void WlanBits(Scpi& s, ScpiController& c, PXGMode mode, bool query) {
  Wlan* page = PageOf<Wlan>(c, mode);
  if (query) {
    if (page == nullptr) return PageNotAvailable(s);
    s.SubmitReply(page->GetCustomBitString());
    return;
  }
  QString bits;
  if (!GetNextBitSequence(&s, bits)) {
    // Other characters are recorded by the reader.
    if (s.LastParameterError() == ScpiParamError::Missing) ParameterFailed(s);
    return;
  }
  if (page == nullptr) return PageNotAvailable(s);
  page->setCustomBitString(bits);
}

}  // namespace

// The bounds run from the first set id, 183, to the last bit string query, 294. Ids inside them
// may still belong elsewhere: 207, 235 and 267 are mode switches, match no row here, and come back
// false so that another family can take them.
bool HandleWlanCommand(Scpi& s, ScpiController& c, int id) {
  if (id < 183 || id > 294) return false;
  for (int page = 0; page < kWlanPages; ++page) {
    if (id == kWlanBitsIds[page] || id == kWlanBitsIds[page] + 1) {
      WlanBits(s, c, kWlanModes[page], id != kWlanBitsIds[page]);
      return true;
    }
  }
  // Built on the first call that gets this far and kept for the rest of the run.
  static const std::vector<PageRow> rows = WlanRows();
  return RunPageRow(s, c, rows.data(), rows.size(), id);
}
