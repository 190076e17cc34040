// The simulated instrument through the libusb-1.0 API, as any program sees it.

#include <gtest/gtest.h>
#include <libusb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devsim.h"
#include "sim.h"

namespace {

// Vendor request to the device in the USB bmRequestType coding; bit 7 of kIn sets the direction to
// device-to-host.
constexpr std::uint8_t kOut = 0x40;
constexpr std::uint8_t kIn = 0xC0;

// Rebuilds the simulated units from the given texts and returns false when Reset refuses one of
// them. Fields not set here, keepEvents among them, keep their Config defaults, and tests that
// read EventsOf depend on events being kept.
bool Configure(const std::string& units, const std::string& fault = "", const std::string& pace = "",
               const std::string& capture = "") {
  devsim::Config c;
  c.units = units;
  c.fault = fault;
  c.pace = pace;
  c.capture = capture;
  return devsim::Reset(c);
}

// Opens (and claims) the first listed unit.
libusb_device_handle* OpenFirst() {
  libusb_device** list = nullptr;
  // Covers both an empty list and a negative error code, so list[0] below exists.
  if (libusb_get_device_list(nullptr, &list) < 1) {
    libusb_free_device_list(list, 1);
    return nullptr;
  }
  libusb_device_handle* h = nullptr;
  if (libusb_open(list[0], &h) != 0) h = nullptr;
  // The list can go once the device is open, since an open libusb handle holds its own reference
  // to the device.
  libusb_free_device_list(list, 1);
  // When the claim fails the handle is closed here, so a null result leaves the caller nothing to
  // clean up.
  if (h && libusb_claim_interface(h, 0) != 0) {
    libusb_close(h);
    return nullptr;
  }
  return h;
}

// Completion callback. user_data must point to an int that outlives the transfer; the same int
// serves as the completed flag of the event handling call, which lets that call return as soon as
// the callback has run.
void LIBUSB_CALL SetFlag(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

// One asynchronous bulk OUT transfer of the given words, padded with wait-0
// words to `bytes`; returns the transfer status.
int SendWords(libusb_device_handle* h, std::vector<std::uint32_t> words, int bytes = 32768) {
  // The resize sets the exact transfer length: the default 32768 bytes make 8192 words, and a list
  // longer than that would be cut. With bytes at 0 or below the words go out as given.
  if (bytes > 0) words.resize(std::size_t(bytes) / 4, 0x1F);
  libusb_transfer* t = libusb_alloc_transfer(0);
  int done = 0;
  libusb_fill_bulk_transfer(t, h, 0x01, reinterpret_cast<unsigned char*>(words.data()),
                            int(words.size() * 4), SetFlag, &done, 2000);
  if (libusb_submit_transfer(t) != 0) {
    libusb_free_transfer(t);
    return -1;
  }
  // One call can return after its one-second limit without having run the callback, so the flag
  // decides and not the return value. The loop has no limit of its own, so use it only with
  // transfers that do complete.
  while (!done) {
    timeval tv{1, 0};
    libusb_handle_events_timeout_completed(nullptr, &tv, &done);
  }
  // Read the status first, because freeing the transfer ends its lifetime.
  const int status = t->status;
  libusb_free_transfer(t);
  return status;
}

// Copies out the events of one kind in log order, so tests can index them by occurrence. The
// result is a snapshot: call again after sending more words. The default serial is that of the
// fixture's unit; tests that configure another unit pass its serial.
std::vector<devsim::Event> EventsOf(const std::string& kind, const std::string& serial = "10000001") {
  std::vector<devsim::Event> out;
  for (auto& e : devsim::Events(serial))
    if (e.kind == kind) out.push_back(e);
  return out;
}

// Starts each test with one uncalibrated PXG41 and ends it by checking that the test caused no API
// misuse. Tests that need another setup call Configure again before they open a handle.
class DevsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libusb_init(nullptr), 0);
    ASSERT_TRUE(Configure("PXG41:10000001:nocal"));
    // Compared as a difference from this point, so counts left by earlier tests do not matter.
    misuse_ = devsim::MisuseCount();
  }
  void TearDown() override {
    // Close the handle before the count is compared, so that misuse during release or close is
    // noticed as well.
    if (h_) {
      libusb_release_interface(h_, 0);
      libusb_close(h_);
    }
    EXPECT_EQ(devsim::MisuseCount(), misuse_);
  }
  // Keeps the handle in h_ so that TearDown releases it even when an ASSERT ends the test early.
  // Handles opened by other means must be closed by the test itself.
  libusb_device_handle* Open() {
    h_ = OpenFirst();
    return h_;
  }
  libusb_device_handle* h_ = nullptr;
  std::uint64_t misuse_ = 0;
};

TEST(DevsimConfig, UnitsText) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::pair<int, std::string>> units;
  };
  // An empty text gives the default unit, while "none" gives an empty but valid list. Blanks
  // around the text are accepted; one bad entry, a repeated serial or a trailing comma refuses the
  // whole text.
  const Case cases[] = {
      {"", true, {{devsim::kModelPxg41, "10000001"}}},
      {"none", true, {}},
      {"PXG41:10000001,PXG52:20000002", true, {{0, "10000001"}, {1, "20000002"}}},
      {" PXG52:1234ABCD ", true, {{1, "1234ABCD"}}},
      {"PXG42:10000001", false, {}},
      {"PXG41", false, {}},
      {"PXG41:", false, {}},
      {"PXG41:1,PXG52:1", false, {}},  // one serial twice
      {"PXG41:10000001,", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<devsim::UnitSpec> got;
    EXPECT_EQ(devsim::ParseUnits(c.text, &got), c.ok) << c.text;
    if (!c.ok) continue;
    // Must be an ASSERT, since the loop below indexes c.units by the size of got.
    ASSERT_EQ(got.size(), c.units.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].model, c.units[i].first);
      EXPECT_EQ(got[i].serial, c.units[i].second);
    }
  }
}

TEST(DevsimConfig, FaultAndPaceText) {
  devsim::Faults f;
  // Covers a blank after a comma, hexadecimal numbers and the request:occurrence form: 0xB7:2
  // stalls only the second 0xB7 request.
  ASSERT_TRUE(devsim::ParseFaults("bulk_fail=3, stall=0xB7:2,unplug=0,claim_busy,no_lock", &f));
  EXPECT_EQ(f.bulkFail, 3u);
  EXPECT_EQ(f.stallRequest, 0xB7);
  EXPECT_EQ(f.stallNth, 2u);
  // The flag is separate from the count because unplug=0 is a real setting, which an unplugAfter
  // of 0 alone could not tell from no unplugging.
  EXPECT_TRUE(f.unplug);
  EXPECT_EQ(f.unplugAfter, 0u);
  EXPECT_TRUE(f.claimBusy);
  EXPECT_TRUE(f.noLock);
  ASSERT_TRUE(devsim::ParseFaults("control_timeout=177,bulk_hang=1,bulk_short=2,bulk_timeout=9", &f));
  // 177 is 0xB1 in decimal. No occurrence was given, so timeoutNth is 0, meaning every one.
  EXPECT_EQ(f.timeoutRequest, 0xB1);
  EXPECT_EQ(f.timeoutNth, 0u);
  EXPECT_EQ(f.bulkHang, 1u);
  // The bulk counters use 0 for "never", so 0 is refused as an input. 0x1FF does not fit a request
  // byte, claim_busy takes no value, and unplug requires one.
  for (const char* bad : {"bulk_fail=0", "bulk_fail=-1", "bulk_fail=x", "stall=0x1FF", "stall=",
                          "claim_busy=1", "explode", "unplug"})
    EXPECT_FALSE(devsim::ParseFaults(bad, &f)) << bad;
  devsim::Pace p;
  EXPECT_TRUE(devsim::ParsePace("", &p));
  EXPECT_EQ(p, devsim::Pace::kInstant);
  EXPECT_TRUE(devsim::ParsePace("realtime", &p));
  EXPECT_EQ(p, devsim::Pace::kRealtime);
  EXPECT_FALSE(devsim::ParsePace("fast", &p));
  // The unit text is valid here, so it is the fault text that must make Reset fail.
  EXPECT_FALSE(Configure("PXG41:1", "explode"));
}

TEST_F(DevsimTest, DescriptorsAndStrings) {
  ASSERT_TRUE(Configure("PXG52:20000002"));
  libusb_device** list = nullptr;
  ASSERT_EQ(libusb_get_device_list(nullptr, &list), 1);
  libusb_device_descriptor d;
  ASSERT_EQ(libusb_get_device_descriptor(list[0], &d), 0);
  EXPECT_EQ(d.idVendor, devsim::kVendorId);
  EXPECT_EQ(d.idProduct, 15);
  libusb_device_handle* h = nullptr;
  ASSERT_EQ(libusb_open(list[0], &h), 0);
  libusb_free_device_list(list, 1);
  unsigned char text[256];
  // The returned length leaves out the terminating zero: eight digits give 8.
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, 256), 8);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "20000002");
  // A 5-byte buffer has room for four characters and the terminator, so the serial is cut to
  // "2000" and stays a proper C string.
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, 5), 4);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "2000");
  libusb_close(h);
}

// Sends each request with good and bad lengths, directions and indexes. A refused request shows up
// as a stall, which libusb reports as LIBUSB_ERROR_PIPE.
TEST_F(DevsimTest, VendorRequestsNeedTheirExactLengths) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  unsigned char buf[2048] = {};
  struct Case {
    std::uint8_t type, request;
    std::uint16_t index, length;
    int want;
  };
  // The rows run in order on one unit, and the order counts: 0xB4 with index 1 turns on the SPI
  // mode that the accepted 0xC2, 0xC3 and 0xC4 rows need. 0xB9 takes whole 4-byte frames and at
  // least one, so 4 and 28 pass while 0 and 6 stall. 0xC4 carries its number in the high byte of
  // the index: 3 << 8 passes, a set low byte or the number 16 does not.
  const Case cases[] = {
      {kIn, 0xB1, 0, 2, 2},     {kIn, 0xB1, 0, 3, LIBUSB_ERROR_PIPE},  {kIn, 0xB1, 0, 1, LIBUSB_ERROR_PIPE},
      {kOut, 0xB2, 0, 4, 4},    {kOut, 0xB2, 0, 3, LIBUSB_ERROR_PIPE}, {kOut, 0xB2, 0, 8, LIBUSB_ERROR_PIPE},
      {kIn, 0xB7, 0, 8, 8},     {kIn, 0xB7, 0, 7, LIBUSB_ERROR_PIPE},  {kOut, 0xB7, 0, 8, LIBUSB_ERROR_PIPE},
      {kOut, 0xB9, 0, 4, 4},    {kOut, 0xB9, 0, 28, 28},               {kOut, 0xB9, 0, 6, LIBUSB_ERROR_PIPE},
      {kOut, 0xB9, 0, 0, LIBUSB_ERROR_PIPE},                           {kOut, 0xBA, 0, 0, 0},
      {kOut, 0xBA, 0, 4, LIBUSB_ERROR_PIPE},                           {kIn, 0xBE, 0, 4, 4},
      {kIn, 0xBE, 0, 8, LIBUSB_ERROR_PIPE},                            {kOut, 0xE0, 0, 0, 0},
      {kOut, 0xE0, 0, 1, LIBUSB_ERROR_PIPE},                           {kOut, 0xB4, 2, 0, LIBUSB_ERROR_PIPE},
      {kOut, 0xB4, 1, 0, 0},    {kOut, 0xC2, 600, 1024, 1024},         {kOut, 0xC2, 600, 1023, LIBUSB_ERROR_PIPE},
      {kOut, 0xC3, 600, 0, 0},  {kOut, 0xC3, 600, 4, LIBUSB_ERROR_PIPE},
      {kOut, 0xC4, 3 << 8, 0, 0}, {kOut, 0xC4, (3 << 8) | 1, 0, LIBUSB_ERROR_PIPE},
      {kOut, 0xC4, 16 << 8, 0, LIBUSB_ERROR_PIPE},                     {kOut, 0xC3, 4096, 0, LIBUSB_ERROR_PIPE},
      {kOut, 0xAA, 0, 0, LIBUSB_ERROR_PIPE},
  };
  for (const auto& c : cases) {
    // Clears what an IN request left behind, so that the next OUT request sends zeros and not an
    // earlier answer.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(libusb_control_transfer(h, c.type, c.request, 0, c.index, buf, c.length, 1000), c.want)
        << std::hex << int(c.request) << " len " << std::dec << c.length;
  }
}

TEST_F(DevsimTest, FlashIsRefusedOutsideSpiModeAndPageReadsAre8192Bytes) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  std::vector<unsigned char> page(1024, 0x5A), in(8192);
  // The same three requests are accepted further down or in the length test, so SPI mode is the
  // only thing that can refuse them here.
  EXPECT_EQ(libusb_control_transfer(h, kOut, 0xC2, 0, 600, page.data(), 1024, 1000), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(libusb_control_transfer(h, kOut, 0xC3, 0, 600, nullptr, 0, 1000), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(libusb_control_transfer(h, kOut, 0xC4, 0, 3 << 8, nullptr, 0, 1000), LIBUSB_ERROR_PIPE);
  ASSERT_EQ(libusb_control_transfer(h, kOut, 0xB4, 0, 1, nullptr, 0, 1000), 0);
  ASSERT_EQ(libusb_control_transfer(h, kOut, 0xC2, 0, 600, page.data(), 1024, 1000), 1024);
  int got = 0;
  // Nothing to read before a page request.
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, in.data(), 8192, &got, 1000), LIBUSB_ERROR_TIMEOUT);
  ASSERT_EQ(libusb_control_transfer(h, kOut, 0xC3, 0, 600, nullptr, 0, 1000), 0);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, in.data(), 8192, &got, 1000), 0);
  EXPECT_EQ(got, 8192);
  // Only the first 1024 bytes of the answer are compared with the page written; the transfer
  // itself is eight times as long.
  EXPECT_EQ(std::vector<unsigned char>(in.begin(), in.begin() + 1024), page);
  // Ask again, so that the next read has an answer waiting and fails only because 8192 bytes do
  // not fit a 1024-byte buffer.
  ASSERT_EQ(libusb_control_transfer(h, kOut, 0xC3, 0, 600, nullptr, 0, 1000), 0);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, in.data(), 1024, &got, 1000), LIBUSB_ERROR_OVERFLOW);
  // Refused requests leave no event: of the two writes one counts, and of the three page reads
  // two.
  EXPECT_EQ(EventsOf("flash_write").size(), 1u);
  EXPECT_EQ(EventsOf("flash_read").size(), 2u);
}

TEST_F(DevsimTest, StatusWordCarriesTemperatureAndFlags) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  struct Case {
    double celsius;
    bool flag;
    std::uint16_t want;
  };
  // The temperature is a sign and magnitude in steps of 1/16 degree, with the sign in bit 12: 25.0
  // gives 400 = 0x190, and -1.0 gives 0x1000 + 16 = 0x1010, not a two's complement value. 300
  // degrees would be 4800 steps and is held at the 12-bit maximum, 0x0FFF. Bit 15 is the status
  // flag.
  const Case cases[] = {{25.0, false, 0x0190}, {-1.0, false, 0x1010}, {0.0, true, 0x8000},
                        {-0.0625, false, 0x1001}, {300.0, false, 0x0FFF}};
  for (const auto& c : cases) {
    devsim::SetTemperature("10000001", c.celsius);
    devsim::SetStatusFlag("10000001", c.flag);
    unsigned char b[2];
    ASSERT_EQ(libusb_control_transfer(h, kIn, 0xB1, 0, 0, b, 2, 1000), 2);
    // The shift binds tighter than the bitwise or, so this joins the low byte and the high byte,
    // low byte first.
    EXPECT_EQ(b[0] | b[1] << 8, c.want) << c.celsius;
  }
  // Bit 14 follows the waveform ID of the packets played.
  EXPECT_EQ(SendWords(h, {1u << 16 | 1 << 4 | 0x0B, 0x00020002}), LIBUSB_TRANSFER_COMPLETED);
  unsigned char b[2];
  ASSERT_EQ(libusb_control_transfer(h, kIn, 0xB1, 0, 0, b, 2, 1000), 2);
  // Masked to bit 14, so the temperature left by the last case plays no part.
  EXPECT_EQ((b[0] | b[1] << 8) & 0x4000, 0x4000);
}

// Each malformed transfer must stall, log exactly one error event of the right kind and leave the
// unit able to take the next one.
TEST_F(DevsimTest, DecoderRefusesMalformedTransfers) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    int bytes;
    const char* event;
  };
  std::vector<std::uint32_t> straddle(8192, 0x1F);
  // The packet announces 4 samples at word 8190 of 8192, so just one word of the transfer is left
  // for them.
  straddle[8190] = 4u << 16 | 0x0B;
  // Each row breaks one rule. Command words have bit 0 set and samples have it clear, which is why
  // an even word outside a packet and an odd word inside one are both errors. The long transfer is
  // still a multiple of 32 KiB, so only the upper limit can refuse it.
  const Case cases[] = {
      {"unknown opcode", {0x00000033}, 32768, "error_opcode"},
      {"even word outside a packet", {0x00000002}, 32768, "error_opcode"},
      {"sample with bit 0 set", {2u << 16 | 0x0B, 0x00010000, 0x00010001}, 32768, "error_sample_bit0"},
      {"packet straddles the transfer", straddle, 32768, "error_straddle"},
      {"empty packet", {0x0000000B}, 32768, "error_packet_length"},
      {"length not a multiple of 32 KiB", {0x1F}, 4096, "error_length"},
      {"length above 1 MiB", {0x1F}, 1048576 + 32768, "error_length"},
      {"flush with payload", {0x00000129}, 32768, "error_opcode"},
  };
  for (const auto& c : cases) {
    // Without this, the three error_opcode rows and the two error_length rows would add up and
    // break the count of one.
    devsim::ClearEvents("10000001");
    EXPECT_EQ(SendWords(h, c.words, c.bytes), LIBUSB_TRANSFER_STALL) << c.name;
    EXPECT_EQ(EventsOf(c.event).size(), 1u) << c.name;
  }
  devsim::Counters n;
  ASSERT_TRUE(devsim::GetCounters("10000001", &n));
  // The counters are not reset by ClearEvents, so the errors of all the rows are still there.
  EXPECT_EQ(n.decodeErrors, sizeof cases / sizeof cases[0]);
  // A well-formed transfer still passes afterwards.
  EXPECT_EQ(SendWords(h, {0x1F}), LIBUSB_TRANSFER_COMPLETED);
}

// Sends one transfer with many kinds of command word, then checks the decoded fields and the
// sample and tick position of the events.
TEST_F(DevsimTest, EventsDecodeEveryWordKind) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  // Command words hold the opcode in their low bits and the payload above it. The order fixes the
  // expected ticks: the timer part ends at tick 100, then come two samples, one sample, and one
  // more after the switch to 3 ticks a sample. The timer word carries 100 - 9 because the unit
  // adds 9 ticks to the value sent.
  const std::vector<std::uint32_t> words = {
      0x03FB2E2F,                  // control word, RF on
      0x03F12C2F,                  // RF off
      0x8007FF3F,                  // I/Q offset 2047, -2048
      0x3800012D, 0x18A8F62D,      // DAC set-up and reference value 0xA8F6
      0x1FF0833D,                  // power and timebase frame
      (100u - 9) << 16 | 0x09,     // start a 100-tick timer
      10u << 16 | 0x1F,            // wait 10
      0x00000019,                  // finish timer: the tick count reaches 100
      0x00000029,                  // flush
      2u << 16 | 1 << 5 | 0x0B, 0x00040002, 0x00080006,  // 2 samples, marker on
      1u << 16 | 0x0B, 0x00000000,                       // marker off
      0x00000A4D, 0x0602B65D,      // PXG52 words, decoded all the same
      0x10C5C42F,                  // dac3x: 3 ticks per sample from here
      1u << 16 | 0x0B, 0x00000000,
  };
  ASSERT_EQ(SendWords(h, words), LIBUSB_TRANSFER_COMPLETED);
  const auto ctl = EventsOf("control");
  ASSERT_EQ(ctl.size(), 3u);
  // The payload is 0x03FB2E: its last hex digit E is path 14 and the 2 before it is the filter.
  // The low five bits of 0x03FB are the band bits 0x1B.
  EXPECT_EQ(ctl[0].Field("path"), 14);
  EXPECT_EQ(ctl[0].Field("filter"), 2);
  EXPECT_EQ(ctl[0].Field("band_bits"), 0x1B);
  EXPECT_EQ(ctl[0].Field("internal_ref"), 1);
  EXPECT_EQ(ctl[0].Field("atten"), 3);
  EXPECT_EQ(ctl[0].Field("dac3x"), 0);
  EXPECT_EQ(ctl[0].Field("rf_on"), 1);
  EXPECT_EQ(ctl[1].Field("rf_on"), 0);
  EXPECT_EQ(ctl[1].Field("path"), 12);
  EXPECT_EQ(ctl[2].Field("dac3x"), 1);
  EXPECT_EQ(ctl[2].Field("internal_ref"), 0);
  const auto off = EventsOf("iq_offset");
  ASSERT_EQ(off.size(), 1u);
  // The payload 0x8007FF holds two signed 12-bit numbers: 0x7FF in the low half is 2047 for I, and
  // 0x800 in the high half is -2048 for Q.
  EXPECT_EQ(off[0].Field("i"), 2047);
  EXPECT_EQ(off[0].Field("q"), -2048);
  const auto dac = EventsOf("dac_frame");
  ASSERT_EQ(dac.size(), 2u);
  // The payload 0x18A8F6 splits into the channel byte 0x18 and the 16-bit value 0xA8F6.
  EXPECT_EQ(dac[1].Field("channel"), 0x18);
  EXPECT_EQ(dac[1].Field("value"), 0xA8F6);
  const auto fin = EventsOf("timer_finish");
  ASSERT_EQ(fin.size(), 1u);
  // The 10-tick wait runs inside the timer and does not lengthen it: finishing waits for the
  // deadline at tick 100, not for 100 ticks more.
  EXPECT_EQ(fin[0].tick, 100u);
  ASSERT_EQ(EventsOf("marker_on").size(), 1u);
  const auto mOff = EventsOf("marker_off");
  ASSERT_EQ(mOff.size(), 1u);
  // The change is logged at the start of the packet that clears the marker: after 2 samples, at
  // tick 100 + 2 * 2 = 104.
  EXPECT_EQ(mOff[0].sample, 2u);
  EXPECT_EQ(mOff[0].tick, 104u);
  // The payload 0x0A is twice the attenuation of 5.
  EXPECT_EQ(EventsOf("low_freq_atten")[0].Field("atten"), 5);
  EXPECT_EQ(EventsOf("path52")[0].Field("frame"), 0x0602B6);
  EXPECT_EQ(EventsOf("flush").size(), 1u);
  devsim::Counters n;
  ASSERT_TRUE(devsim::GetCounters("10000001", &n));
  EXPECT_EQ(n.samples, 4u);
  // In order: the timer, two samples and one sample at 2 ticks each, then one at 3 ticks, 109 in
  // all. The wait-0 padding adds nothing.
  EXPECT_EQ(n.ticks, 100u + 2 * 2 + 2 + 3);
}

// A unit keeps its decoded events in memory only where they are read: one
// made from the environment (a program run on the simulated instrument)
// keeps none, yet counts and captures the same.
TEST_F(DevsimTest, EventsAreKeptInMemoryOnlyWhenAsked) {
  EXPECT_FALSE(devsim::ConfigFromEnvironment().keepEvents);
  const std::string prefix = ::testing::TempDir() + "devsim_keep_events";
  const std::vector<std::uint32_t> words = {0x00000029, 10u << 16 | 0x1F, 2u << 16 | 0x0B, 0x00040002, 0x00080006};
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    devsim::Config c;
    c.units = "PXG41:10000001:nocal";
    c.capture = prefix;
    c.keepEvents = keep;
    // The second round replaces the unit, so the handle of the first is released before Reset.
    // Clearing h_ keeps TearDown from closing it again if a later ASSERT ends the test.
    if (h_) {
      libusb_release_interface(h_, 0);
      libusb_close(h_);
      h_ = nullptr;
    }
    ASSERT_TRUE(devsim::Reset(c));
    libusb_device_handle* h = Open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SendWords(h, words), LIBUSB_TRANSFER_COMPLETED);
    // The wait checked next has a length of 10; the wait-0 padding words log nothing, so one event
    // is expected and not thousands.
    EXPECT_EQ(EventsOf("flush").size(), keep ? 1u : 0u);
    EXPECT_EQ(EventsOf("wait").size(), keep ? 1u : 0u);
    devsim::Counters n;
    ASSERT_TRUE(devsim::GetCounters("10000001", &n));
    EXPECT_EQ(n.samples, 2u);
    // The capture file has both lines however the memory is kept.
    std::ifstream jsonl(prefix + "-10000001.jsonl");
    std::string all((std::istreambuf_iterator<char>(jsonl)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("\"ev\":\"flush\""), std::string::npos);
    EXPECT_NE(all.find("\"ev\":\"wait\""), std::string::npos);
  }
  std::remove((prefix + "-10000001.jsonl").c_str());
  std::remove((prefix + "-10000001.iq").c_str());
}

TEST_F(DevsimTest, SynthesiserCalibrationStartIsLogged) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  // N = 62, num = 7, den = 14: VCO 10000 MHz; then R0 with FCAL_EN.
  const std::vector<std::uint32_t> frames = {0x240032 + 12, 0x270000 + 14, 0x260000, 0x2B0007,
                                             0x2A0000, 0x220000, 0x00271C};
  std::vector<std::uint32_t> words;
  // A synthesiser frame has 24 bits; it travels above the opcode byte 0x0D.
  for (auto f : frames) words.push_back(f << 8 | 0x0D);
  ASSERT_EQ(SendWords(h, words), LIBUSB_TRANSFER_COMPLETED);
  const auto cal = EventsOf("synth_cal");
  ASSERT_EQ(cal.size(), 1u);
  EXPECT_DOUBLE_EQ(cal[0].Field("vco_hz"), 10000e6);
  // Only the presence of the field is checked, as this test does not set up the output registers
  // that decide the value.
  EXPECT_TRUE(cal[0].Has("rf_hz"));
  std::array<std::uint16_t, devsim::kLmxRegisterCount> regs;
  ASSERT_TRUE(devsim::LmxRegisters("10000001", &regs));
  EXPECT_EQ((regs[110] >> 9) & 3, 2);  // locked
  EXPECT_EQ((regs[110] >> 5) & 7, 3);  // core 3 holds 9800..10800 MHz
  // Read-back through the SPI bridge: the second read frame shifts out the first.
  const std::uint32_t r1 = 0x800000 | 110u << 16, r2 = 0x800000;
  ASSERT_EQ(libusb_control_transfer(h, kOut, 0xB9, 0, 0, (unsigned char*)&r1, 4, 1000), 4);
  ASSERT_EQ(libusb_control_transfer(h, kOut, 0xB9, 0, 0, (unsigned char*)&r2, 4, 1000), 4);
  std::uint32_t v = 0;
  ASSERT_EQ(libusb_control_transfer(h, kIn, 0xBE, 0, 0, (unsigned char*)&v, 4, 1000), 4);
  // The register value is in the low 16 bits of the answer.
  EXPECT_EQ(v & 0xFFFF, regs[110]);
}

// A PXG52's RF frequency follows the path of its command words: the retune
// turns the RF off, which hides the band, so the calibration's frequency is
// known at the control word that turns the RF on again.
TEST_F(DevsimTest, Pxg52CalibrationReportsTheFrequencyOfItsPath) {
  ASSERT_TRUE(Configure("PXG52:20000002:nocal"));
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  // These put a 24-bit payload above the opcode byte: 0x0D for a synthesiser frame, 0x2F for a
  // control word and 0x5D for a path frame.
  auto lmx = [](std::uint32_t frame) { return frame << 8 | 0x0D; };
  auto control = [](std::uint32_t payload) { return payload << 8 | 0x2F; };
  auto path = [](std::uint32_t frame) { return frame << 8 | 0x5D; };
  // VCO 10000 MHz (N = 62, 7 / 14); output A straight from the VCO, or
  // output B from the channel divider by 4 (2500 MHz).
  const std::vector<std::uint32_t> vco = {lmx(0x240032 + 12), lmx(0x270000 + 14), lmx(0x260000),
                                          lmx(0x2B0007),      lmx(0x2A0000),       lmx(0x220000)};
  // R45 = 0xC8F2 has 1 in bits 11 and 12, which selects the VCO for output A. R44 = 0x32A4 has bit
  // 6 clear and bit 7 set, so A is on and B is off.
  const std::vector<std::uint32_t> outA = {lmx(0x2DC8F2), lmx(0x2C32A4)};
  // Here R44 = 0x0064 turns A off and B on, and R46 = 0 feeds B from the divider. R75 = 0x0840
  // holds divider code 1, division by 4, so the 10000 MHz VCO gives 2500 MHz.
  const std::vector<std::uint32_t> outB = {lmx(0x2DC0F2), lmx(0x2E0000), lmx(0x4B0840), lmx(0x2C0064)};
  const std::uint32_t cal = lmx(0x00271C);
  const std::uint32_t off = control(0x00E10C);  // path code 12, band bits reduced to 0x0100
  struct Case {
    const char* what;
    std::uint32_t pathFrame;
    bool outputA;
    std::uint32_t onPayload;
    double rfHz;
  };
  // The VCO is the same in each row, so differences in rf_hz come from the output chosen and the
  // path. -1.0 is expected where the synthesiser does not make the RF.
  const Case cases[] = {
      {"above 14 GHz: doubled", 0x0602B6, true, 0x00E3F7, 20000e6},
      {"6 to 14 GHz", 0x0602AE, true, 0x00E3D6, 10000e6},
      {"band 2: the output itself", 0x060000, false, 0x00E264, 2500e6},
      {"band 1: halved", 0x060000, false, 0x00E194, 1250e6},
      {"low-frequency path: no synthesiser", 0x060000, false, 0x00E001, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devsim::ClearEvents("20000002");
    std::vector<std::uint32_t> words = {path(c.pathFrame), off};
    // The order of a retune: path frame, RF off, registers, and the calibration start last. With
    // the RF off before the start, the unit has to hold the calibration back.
    words.insert(words.end(), vco.begin(), vco.end());
    const auto& out = c.outputA ? outA : outB;
    // The registers persist from one case to the next, so each case rewrites R44 and R45 to leave
    // just one output on.
    words.insert(words.end(), out.begin(), out.end());
    words.push_back(cal);
    ASSERT_EQ(SendWords(h, words), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_TRUE(EventsOf("synth_cal", "20000002").empty()) << "the path is not known yet";
    // This word turns the RF on and completes the path; the event is made from the registers kept
    // at the calibration start.
    ASSERT_EQ(SendWords(h, {control(c.onPayload)}), LIBUSB_TRANSFER_COMPLETED);
    const auto logged = EventsOf("synth_cal", "20000002");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_DOUBLE_EQ(logged[0].Field("rf_hz"), c.rfHz);
    EXPECT_DOUBLE_EQ(logged[0].Field("vco_hz"), 10000e6);
    // With the RF on, a calibration is reported at once on the same path.
    devsim::ClearEvents("20000002");
    ASSERT_EQ(SendWords(h, {cal}), LIBUSB_TRANSFER_COMPLETED);
    const auto direct = EventsOf("synth_cal", "20000002");
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_DOUBLE_EQ(direct[0].Field("rf_hz"), c.rfHz);
  }
  // Two calibrations with the RF off in between: the first never reached a
  // path and is logged without a frequency when the second starts.
  devsim::ClearEvents("20000002");
  std::vector<std::uint32_t> words = {path(0x0602AE), off};
  words.insert(words.end(), vco.begin(), vco.end());
  words.insert(words.end(), outA.begin(), outA.end());
  words.push_back(cal);
  words.push_back(cal);
  ASSERT_EQ(SendWords(h, words), LIBUSB_TRANSFER_COMPLETED);
  // One event for two starts: the first was given up when the second began, and the second is
  // still waiting for its path.
  ASSERT_EQ(EventsOf("synth_cal", "20000002").size(), 1u);
  EXPECT_EQ(EventsOf("synth_cal", "20000002")[0].Field("rf_hz"), -1.0);
  // Turning the RF on reports the waiting calibration only; the abandoned one is not logged again,
  // so the total is two.
  ASSERT_EQ(SendWords(h, {control(0x00E3D6)}), LIBUSB_TRANSFER_COMPLETED);
  const auto both = EventsOf("synth_cal", "20000002");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_DOUBLE_EQ(both[1].Field("rf_hz"), 10000e6);
}

TEST_F(DevsimTest, CaptureFilesHoldSamplesAndEvents) {
  // Must be a writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/devsim_capture_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string prefix = std::string(dir) + "/cap";
  ASSERT_TRUE(Configure("PXG41:10000001:nocal", "", "", prefix));
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SendWords(h, {0x03FB2E2F, 3u << 16 | 0x0B, 0xFFFE0002, 0x80007FFE, 0x00000000, 5u << 16 | 0x1F}),
            LIBUSB_TRANSFER_COMPLETED);
  // Events of control requests reach the file without waiting for a transfer.
  ASSERT_EQ(libusb_control_transfer(h, kOut, 0xB4, 0, 1, nullptr, 0, 1000), 0);
  // The unit still has both files open; the data must have reached them without a close.
  std::ifstream iq(prefix + "-10000001.iq", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(iq)), std::istreambuf_iterator<char>());
  // Three samples of two 16-bit numbers. The packet header and the padding do not go into this
  // file.
  ASSERT_EQ(bytes.size(), 12u);
  std::int16_t s[6];
  std::memcpy(s, bytes.data(), 12);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], -2);
  EXPECT_EQ(s[2], 32766);
  EXPECT_EQ(s[3], -32768);
  EXPECT_EQ(s[4], 0);
  std::ifstream ev(prefix + "-10000001.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(ev, line);) lines.push_back(line);
  // The control word, the wait and the mode switch. The sample packet logs no line of its own, and
  // neither does the wait-0 padding.
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 tests for a prefix; the rest of the control line is left open.
  EXPECT_EQ(lines[0].rfind("{\"ev\":\"control\",\"sample\":0,\"tick\":0,", 0), 0u) << lines[0];
  // An event carries the position before it takes effect: 3 samples of 2 ticks make tick 6, and
  // the 5 ticks of the wait show up in the next line as tick 11.
  EXPECT_EQ(lines[1], "{\"ev\":\"wait\",\"sample\":3,\"tick\":6,\"ticks\":5}");
  EXPECT_EQ(lines[2], "{\"ev\":\"spi_mode\",\"sample\":3,\"tick\":11,\"on\":1}");
  ASSERT_TRUE(Configure("none"));  // closes the files
  std::remove((prefix + "-10000001.iq").c_str());
  std::remove((prefix + "-10000001.jsonl").c_str());
  rmdir(dir);
}

// The sample file stops at the capture limit (whole samples, exactly the
// limit here) and says so in the event file; the unit itself plays on. The
// event file is capped the same way. Values that do not parse keep 2 GiB.
TEST_F(DevsimTest, CaptureFilesStopAtTheSizeLimitAndSaySo) {
  std::uint64_t parsed = 0;
  struct LimitCase {
    const char* text;
    bool ok;
    std::uint64_t bytes;
  };
  // A number is whole and may take one of the suffixes K, M or G, so 1.5G and 12T are refused. The
  // last text is above 2^64 and must be refused, not wrapped to a small limit.
  const LimitCase limits[] = {{"4096", true, 4096},     {"64K", true, 65536},  {"512M", true, 512ull << 20},
                              {"2G", true, 2ull << 30}, {"0", false, 0},       {"-1", false, 0},
                              {"1.5G", false, 0},       {"12T", false, 0},     {"", false, 0},
                              {"99999999999999999999", false, 0}};
  for (const LimitCase& c : limits) {
    EXPECT_EQ(devsim::ParseCaptureLimit(c.text, &parsed), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed, c.bytes) << c.text;
    }
  }

  char dir[] = "/tmp/devsim_capture_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string prefix = std::string(dir) + "/cap";
  // Set just for the Configure call, which has to pick the limit up; removing it right after keeps
  // it out of later tests.
  ASSERT_EQ(setenv("PXG_SIM_CAPTURE_LIMIT", "4K", 1), 0);
  ASSERT_TRUE(Configure("PXG41:10000001:nocal", "", "", prefix));
  unsetenv("PXG_SIM_CAPTURE_LIMIT");
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  // 3 packets of 700 samples: 8400 bytes of samples for a 4096-byte limit.
  std::vector<std::uint32_t> words;
  for (int p = 0; p < 3; ++p) {
    words.push_back(700u << 16 | 0x0B);
    // The running sample number, shifted left by one to keep bit 0 clear as samples require. A
    // stored word thus tells which sample it was: sample 1023 is 2046.
    for (int k = 0; k < 700; ++k) words.push_back(std::uint32_t(p * 700 + k) << 1);
  }
  ASSERT_EQ(SendWords(h, words), LIBUSB_TRANSFER_COMPLETED);
  devsim::Counters counters;
  ASSERT_TRUE(devsim::GetCounters("10000001", &counters));
  EXPECT_EQ(counters.samples, 2100u);  // played in full
  std::ifstream iq(prefix + "-10000001.iq", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(iq)), std::istreambuf_iterator<char>());
  // 4096 bytes are 1024 samples: the first packet of 700 and 324 of the second, so the limit falls
  // in the middle of a packet.
  ASSERT_EQ(bytes.size(), 4096u);
  std::uint32_t last = 0;
  std::memcpy(&last, bytes.data() + 4092, 4);
  EXPECT_EQ(last, 1023u << 1);  // the first 1024 samples, in order
  std::ifstream ev(prefix + "-10000001.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(ev, line);) lines.push_back(line);
  int limitEvents = 0;
  for (const std::string& line : lines) {
    if (line.find("\"ev\":\"capture_limit\"") == std::string::npos) continue;
    ++limitEvents;
    EXPECT_NE(line.find("\"sample\":1024,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"bytes\":4096"), std::string::npos) << line;
    EXPECT_NE(line.find("\"limit\":4096"), std::string::npos) << line;
  }
  // The third packet is dropped whole and must not log the limit a second time.
  EXPECT_EQ(limitEvents, 1);

  // The event file: many events, then one closing line, never beyond 4 KiB.
  for (int k = 0; k < 200; ++k)
    ASSERT_EQ(libusb_control_transfer(h, kOut, 0xB4, 0, k & 1, nullptr, 0, 1000), 0);
  // Opened at the end, so tellg gives the file size. 200 mode changes at about 50 bytes a line
  // come to some 10 KB, well past the limit.
  std::ifstream ev2(prefix + "-10000001.jsonl", std::ios::binary | std::ios::ate);
  EXPECT_LE(static_cast<std::uint64_t>(ev2.tellg()), 4096u);
  std::ifstream ev3(prefix + "-10000001.jsonl");
  std::string line, lastLine;
  while (std::getline(ev3, line)) lastLine = line;
  // The closing line has to fit under the limit too, so the file must stop early enough to leave
  // room for it.
  EXPECT_EQ(lastLine, "{\"ev\":\"capture_limit\",\"file\":\"jsonl\"}");

  ASSERT_TRUE(Configure("none"));  // closes the files
  std::remove((prefix + "-10000001.iq").c_str());
  std::remove((prefix + "-10000001.jsonl").c_str());
  rmdir(dir);
}

TEST_F(DevsimTest, CallbacksRunOnlyInsideEventHandling) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  std::vector<std::uint32_t> words(8192, 0x1F);
  libusb_transfer* t = libusb_alloc_transfer(0);
  int done = 0;
  libusb_fill_bulk_transfer(t, h, 0x01, reinterpret_cast<unsigned char*>(words.data()), 32768,
                            SetFlag, &done, 2000);
  ASSERT_EQ(libusb_submit_transfer(t), 0);
  // Even an instant unit may not call back from inside the submission.
  EXPECT_EQ(done, 0);
  EXPECT_EQ(devsim::TransfersInFlight(), 1);
  EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_BUSY);  // misuse, counted
  timeval tv{1, 0};
  ASSERT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(t->status, LIBUSB_TRANSFER_COMPLETED);
  // The buffer holds 8192 words, so a full transfer reports 32768 bytes.
  EXPECT_EQ(t->actual_length, 32768);
  EXPECT_EQ(devsim::MisuseCount(), misuse_ + 1);
  // The second submission was deliberate misuse; raising the baseline lets the check in TearDown
  // pass.
  misuse_ += 1;
  libusb_free_transfer(t);
  EXPECT_EQ(devsim::TransfersInFlight(), 0);
}

// Uses two handles on one unit to show that bulk transfers need the claim and that one handle at a
// time can hold it. Neither handle is kept in h_, so the test closes both.
TEST_F(DevsimTest, BulkNeedsTheClaimedInterface) {
  libusb_device** list = nullptr;
  ASSERT_EQ(libusb_get_device_list(nullptr, &list), 1);
  libusb_device_handle *a = nullptr, *b = nullptr;
  ASSERT_EQ(libusb_open(list[0], &a), 0);
  ASSERT_EQ(libusb_open(list[0], &b), 0);
  libusb_free_device_list(list, 1);
  std::vector<std::uint32_t> words(8192, 0x1F);
  int got = 0;
  // The same transfer succeeds after the claim below, so the missing claim is the only reason for
  // this error.
  EXPECT_EQ(libusb_bulk_transfer(a, 0x01, reinterpret_cast<unsigned char*>(words.data()), 32768, &got, 1000),
            LIBUSB_ERROR_IO);
  ASSERT_EQ(libusb_claim_interface(a, 0), 0);
  EXPECT_EQ(libusb_claim_interface(b, 0), LIBUSB_ERROR_BUSY);
  EXPECT_EQ(libusb_bulk_transfer(a, 0x01, reinterpret_cast<unsigned char*>(words.data()), 32768, &got, 1000), 0);
  EXPECT_EQ(got, 32768);
  libusb_close(a);  // releases the claim
  // Succeeds without a release call on the first handle; a claim that outlived its handle would
  // lock the unit for good.
  EXPECT_EQ(libusb_claim_interface(b, 0), 0);
  libusb_close(b);
}

TEST_F(DevsimTest, UnplugCompletesPendingTransfersWithNoDevice) {
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  std::vector<std::uint32_t> words(8192, 0x1F);
  libusb_transfer* t = libusb_alloc_transfer(0);
  int done = 0;
  libusb_fill_bulk_transfer(t, h, 0x01, reinterpret_cast<unsigned char*>(words.data()), 32768,
                            SetFlag, &done, 2000);
  ASSERT_EQ(libusb_submit_transfer(t), 0);
  // Unplugged after the submission and before event handling, so the transfer is still pending.
  devsim::Unplug("10000001");
  timeval tv{1, 0};
  libusb_handle_events_timeout_completed(nullptr, &tv, &done);
  // The callback still runs for a lost device; a host that waits for its transfers would otherwise
  // hang.
  EXPECT_EQ(done, 1);
  EXPECT_EQ(t->status, LIBUSB_TRANSFER_NO_DEVICE);
  // A completed transfer may be submitted again, so this is refused for the missing device and not
  // counted as misuse.
  EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_NO_DEVICE);
  unsigned char b[2];
  EXPECT_EQ(libusb_control_transfer(h, kIn, 0xB1, 0, 0, b, 2, 1000), LIBUSB_ERROR_NO_DEVICE);
  libusb_free_transfer(t);
  libusb_device** list = nullptr;
  // A result of 0 is an empty list, not an error, and the list is still freed.
  EXPECT_EQ(libusb_get_device_list(nullptr, &list), 0);
  libusb_free_device_list(list, 1);
}

TEST_F(DevsimTest, RealtimePacingDrainsAtTheDacClock) {
  ASSERT_TRUE(Configure("PXG41:10000001:nocal", "", "realtime"));
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  // 100 MHz DAC clock: registers of the plan for 100e6.
  const std::uint16_t regs[][2] = {{72, 5}, {47, 0x0208}, {34, 0x007A}, {33, 0x1200},
                                   {32, 0x001E}, {31, 0x8480}, {30, 31}, {0, 0x0010}};
  for (const auto& r : regs) {
    // Four bytes: the register number and then its value, each low byte first.
    unsigned char d[4] = {std::uint8_t(r[0]), std::uint8_t(r[0] >> 8), std::uint8_t(r[1]),
                          std::uint8_t(r[1] >> 8)};
    ASSERT_EQ(libusb_control_transfer(h, kOut, 0xB2, 0, 0, d, 4, 1000), 4);
  }
  EXPECT_NEAR(devsim::DacClockHz("10000001"), 100e6, 1);
  // Each transfer: a wait of 60000 ticks x 8 = 4.8 ms of play-out.
  std::vector<std::uint32_t> words(8, 60000u << 16 | 0x1F);
  const auto start = std::chrono::steady_clock::now();
  // SendWords blocks until its transfer completes, so the loop takes as long as the unit holds the
  // host back. The words are padded with wait-0 words, which take no play-out time.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(SendWords(h, words), LIBUSB_TRANSFER_COMPLETED);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Transfer k completes when transfer k - 1 starts playing: 4 x 4.8 ms at least.
  EXPECT_GE(ms, 4 * 4.8 - 0.5);
  devsim::Counters n;
  ASSERT_TRUE(devsim::GetCounters("10000001", &n));
  EXPECT_EQ(n.underruns, 0u);  // waits, not samples, ran dry

  // Samples that run dry before the next transfer arrives are an underrun.
  std::vector<std::uint32_t> samples(1001, 0);
  samples[0] = 1000u << 16 | 0x0B;
  ASSERT_EQ(SendWords(h, samples), LIBUSB_TRANSFER_COMPLETED);
  // 40 ms is longer than the 28.8 ms of all six waits plus the samples, so the unit has surely run
  // dry by the end.
  usleep(40000);
  // The late transfer has events of its own: a wait, then a marked packet.
  std::vector<std::uint32_t> late = {100u << 16 | 0x1F, 1000u << 16 | 0x2B};
  late.resize(1002, 0);
  ASSERT_EQ(SendWords(h, late), LIBUSB_TRANSFER_COMPLETED);
  ASSERT_TRUE(devsim::GetCounters("10000001", &n));
  EXPECT_EQ(n.underruns, 1u);
  const auto underruns = EventsOf("underrun");
  ASSERT_EQ(underruns.size(), 1u);
  // Where the data ran dry: after the first transfer's samples, before the
  // second's (1000 samples of 2 ticks after the 6 x 8 waits).
  EXPECT_EQ(underruns[0].sample, 1000u);
  // 48 waits of 60000 ticks and 2000 ticks of samples make tick 2882000. The 100-tick wait of the
  // late transfer must not be in it.
  EXPECT_EQ(underruns[0].tick, 6u * 8 * 60000 + 2 * 1000);
  EXPECT_GT(underruns[0].Field("late_us"), 0.0);
  // The event log is in the unit's time order: the underrun before the late
  // transfer's events.
  const std::vector<devsim::Event> all = devsim::Events("10000001");
  for (std::size_t k = 1; k < all.size(); ++k)
    EXPECT_GE(all[k].tick, all[k - 1].tick) << all[k - 1].json << " then " << all[k].json;
  // Guards the three indexes from the end below.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 3].kind, "underrun");
  EXPECT_EQ(all[all.size() - 2].kind, "wait");
  // The samples behind the marker log nothing themselves, so this is the last event.
  EXPECT_EQ(all[all.size() - 1].kind, "marker_on");
}

// The unit takes a queued transfer when the one before it starts playing,
// even while the host is busy elsewhere and handles no events; only the
// callback waits for event handling. A host that queued enough in time hears
// no underrun, however late it collects the completions.
TEST_F(DevsimTest, RealtimePlayOutDoesNotWaitForEventHandling) {
  ASSERT_TRUE(Configure("PXG41:10000001:nocal", "", "realtime"));
  libusb_device_handle* h = Open();
  ASSERT_NE(h, nullptr);
  const std::uint16_t regs[][2] = {{72, 5}, {47, 0x0208}, {34, 0x007A}, {33, 0x1200},
                                   {32, 0x001E}, {31, 0x8480}, {30, 31}, {0, 0x0010}};
  for (const auto& r : regs) {
    unsigned char d[4] = {std::uint8_t(r[0]), std::uint8_t(r[0] >> 8), std::uint8_t(r[1]),
                          std::uint8_t(r[1] >> 8)};
    ASSERT_EQ(libusb_control_transfer(h, kOut, 0xB2, 0, 0, d, 4, 1000), 4);
  }
  // 12 packets of 16383 samples: about 3.9 ms at 100 MHz, 2 ticks a sample.
  std::vector<std::uint32_t> words;
  for (int p = 0; p < 12; ++p) {
    // A header and 16383 samples make 16384 words. Twelve packets are 786432 bytes, which is 24 x
    // 32 KiB and below 1 MiB, so the transfer meets the length rules without padding.
    words.push_back(16383u << 16 | 0x0B);
    words.insert(words.end(), 16383, 0x00020002u);
  }
  constexpr int kTransfers = 3;
  // The three transfers share one buffer, which works because bulk OUT only reads it. Each has its
  // own flag, so they can be waited for one by one.
  libusb_transfer* t[kTransfers];
  int done[kTransfers] = {};
  for (int k = 0; k < kTransfers; ++k) {
    t[k] = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(t[k], h, 0x01, reinterpret_cast<unsigned char*>(words.data()),
                              int(words.size() * 4), SetFlag, &done[k], 2000);
  }
  // The host queued in time only if every transfer went out before the one
  // ahead of it finished playing; a crowded machine can hold this thread off
  // for longer, and the underrun it then hears is real.
  const auto firstSubmit = std::chrono::steady_clock::now();
  for (int k = 0; k < kTransfers; ++k) ASSERT_EQ(libusb_submit_transfer(t[k]), 0);
  // 3 ms is below the 3.9 ms that one transfer plays, which leaves some margin for the decision.
  const bool queuedInTime = std::chrono::steady_clock::now() - firstSubmit < std::chrono::milliseconds(3);
  timeval tv{1, 0};
  // Collects the first completion only. During the sleep that follows nothing handles events, so
  // the unit has to move on to the queued transfers by itself.
  ASSERT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, &done[0]), 0);
  // Busy elsewhere for longer than the first two transfers play.
  usleep(20000);
  // Waits for the flags in submission order; transfers of one unit complete in that order.
  for (int k = 0; k < kTransfers; ++k) {
    tv = timeval{1, 0};
    while (!done[k]) ASSERT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, &done[k]), 0);
    EXPECT_EQ(t[k]->status, LIBUSB_TRANSFER_COMPLETED);
    libusb_free_transfer(t[k]);
  }
  devsim::Counters n;
  ASSERT_TRUE(devsim::GetCounters("10000001", &n));
  // 589788 samples. This holds even when the host was late, as an underrun delays samples but does
  // not drop them.
  EXPECT_EQ(n.samples, 3u * 12 * 16383);
  // Placed after the status and sample checks, so a slow machine skips only the underrun checks.
  if (!queuedInTime) GTEST_SKIP() << "the machine held the submitting thread off longer than a transfer plays";
  EXPECT_EQ(n.underruns, 0u);
  EXPECT_TRUE(EventsOf("underrun").empty());
}

}  // namespace
