/*
 * Exercises the IQ readers for CSV, raw binary, WAV and BLUE files, mostly on small files built in
 * a temporary directory. Bytes assembles the content, TempFiles writes it, and a reader opens the
 * path. For the readers behind IQFileReader, ReadAllInBlocks then drains the file and
 * ExpectSamples compares exactly. The kFormats table puts five encodings of the same 37 samples
 * through common contract tests, and the other tests cover one format each, including headers that
 * must be refused. MidasBlueReader is addressed by first index and count and fills plain floats,
 * so its tests go through ReadBlue instead.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/iq_file_reader.h"
#include "dsp/midas_blue_reader.h"
#include "dsp/wav_reader.h"

namespace {

// ------------------------------------------------------------ helpers

// Little-endian byte builder: every file below is written byte by byte from
// its published layout, never through the code under test.
struct Bytes {
  // Holds raw bytes, zeros included, so its length must come from size() and not from a
  // terminator. The appending methods return *this so that a record can be written as one chain in
  // field order.
  std::string b;
  // Appends the characters without the terminating zero. Content with embedded zeros has to go
  // through Raw.
  Bytes& Text(const char* s) { b.append(s, std::strlen(s)); return *this; }
  Bytes& U8(unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); return *this; }
  // U8 keeps only the low 8 bits, so v needs no masking here: 0x1234 is stored as 34 12.
  Bytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
  Bytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // Narrowing to int16_t and then to uint16_t gives the two's complement pattern, so -1 becomes FF
  // FF.
  Bytes& I16(int v) { return U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  Bytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  // memcpy reads the bit pattern without breaking the aliasing rules, and U32 then fixes the byte
  // order. 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
  Bytes& F32(float v) { std::uint32_t u; std::memcpy(&u, &v, 4); return U32(u); }
  Bytes& F64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    // The low word goes first, which keeps all eight bytes in little-endian order.
    return U32(static_cast<std::uint32_t>(u)).U32(static_cast<std::uint32_t>(u >> 32));
  }
  Bytes& Zeros(std::size_t n) { b.append(n, '\0'); return *this; }
  Bytes& Raw(const std::string& s) { b += s; return *this; }
  std::size_t size() const { return b.size(); }
};

// Owns a directory that is removed with its contents on destruction. Tests declare it before the
// reader, so the reader is destroyed first and no file is deleted while still open.
class TempFiles {
 public:
  // Writing the same name again replaces the old content, which the tests looping over cases rely
  // on. The mode has no Text flag, so line endings and binary bytes reach the disk unchanged. The
  // QFile closes on return, so the data is on hand before a reader opens the path. A null QString
  // reports that the file could not be created.
  QString Write(const QString& name, const std::string& content) {
    const QString path = dir_.path() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(content.data(), static_cast<qint64>(content.size()));
    return path;
  }
  QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

 private:
  QTemporaryDir dir_;
};

// Reads until a call returns 0 or less, so it ends on both the 0 and the -1 that closed or
// exhausted readers give. A short last read adds only the samples delivered: 37 samples in blocks
// of 3 take twelve full reads, one of 1 and one of 0.
std::vector<c32> ReadAllInBlocks(IQFileReader& r, int block) {
  std::vector<c32> out;
  std::vector<c32> buf(static_cast<std::size_t>(block));
  for (;;) {
    const std::int64_t got = r.GetIQ(buf.data(), block);
    if (got <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  return out;
}

// Compares with ==, so test samples must survive their format without rounding. The size check
// comes first and returns on a mismatch, which keeps the index in range. A failure here leaves
// this helper only; the calling test goes on.
void ExpectSamples(const std::vector<c32>& got, const std::vector<c32>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k], want[k]) << what << " sample " << k;
  }
}

// ---------------------------------------------------------------- CSV

TEST(IQReadersCsvField, FollowsTheCNumberFormat) {
  // Blanks, tabs and carriage returns around a number are accepted, but anything else left over
  // refuses the field. So do values a float cannot hold: 1e39 is above its largest value of about
  // 3.4e38, 1e-50 is below its smallest, and 1e400 exceeds even a double.
  const struct {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"0.5", true, 0.5f},      {" -0.25 ", true, -0.25f}, {"+1", true, 1.0f},
      {"1e-3", true, 1e-3f},    {"2E2", true, 200.0f},      {".5", true, 0.5f},
      {"5.", true, 5.0f},       {"\t3\r", true, 3.0f},      {"-0", true, 0.0f},
      {"", false, 0},           {" ", false, 0},            {"abc", false, 0},
      {"1x", false, 0},         {"1 2", false, 0},          {"+-1", false, 0},
      {"--1", false, 0},        {"nan", false, 0},          {"inf", false, 0},
      {"-inf", false, 0},       {"infinity", false, 0},     {"1e39", false, 0},
      {"1e-50", false, 0},      {"1e400", false, 0},        {"0x10", false, 0},
      {"1,5", false, 0},
  };
  for (const auto& c : cases) {
    float v = 42;
    // The field is passed as a begin and end pointer, with the end just past the last character.
    const bool ok = IQFileDetail::ParseFloatField(c.text, c.text + std::strlen(c.text), v);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    // The value is compared only on success; what v holds after a refused field is left open.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IQReadersCsv, OpensOnlyFilesOfSampleLines) {
  // One final newline is optional, but an empty line is refused even at the end. An empty file is
  // valid and has no samples. In the byte-order-mark row the literal is split in two because the
  // digit 1 would otherwise be read as part of the last hex escape.
  const struct {
    const char* content;
    bool ok;
    std::vector<c32> samples;
  } cases[] = {
      {"0.5,-0.25\n", true, {{0.5f, -0.25f}}},
      {"0.5,-0.25", true, {{0.5f, -0.25f}}},
      {"1,2\r\n3,4\r\n", true, {{1, 2}, {3, 4}}},
      {"", true, {}},
      {"\xEF\xBB\xBF" "1,2\n", true, {{1, 2}}},
      {" 1 , 2 \n-3e1,+4\n", true, {{1, 2}, {-30, 4}}},
      {"1\n", false, {}},
      {"1,2,3\n", false, {}},
      {"1,2\n\n3,4\n", false, {}},
      {"1,2\n\n", false, {}},
      {"\n", false, {}},
      {"I,Q\n1,2\n", false, {}},
      {"1,\n", false, {}},
      {",2\n", false, {}},
      {"1,2\nnan,0\n", false, {}},
      {"1,inf\n", false, {}},
      {"1;2\n", false, {}},
  };
  TempFiles files;
  int k = 0;
  for (const auto& c : cases) {
    const QString path = files.Write(QStringLiteral("c%1.csv").arg(k++), c.content);
    CSVFileReader r;
    EXPECT_EQ(r.Open(path), c.ok) << '"' << c.content << '"';
    EXPECT_EQ(r.IsOpen(), c.ok) << c.content;
    // Refused rows list no samples, so this also requires a reader that failed to open to report a
    // count of 0.
    EXPECT_EQ(r.SampleCount(), static_cast<std::int64_t>(c.samples.size())) << c.content;
    if (c.ok) ExpectSamples(ReadAllInBlocks(r, 3), c.samples, c.content);
  }
}

// After a failed open the reader must answer like an empty one, with 0 and not an error code.
TEST(IQReadersCsv, MissingFileFails) {
  CSVFileReader r;
  EXPECT_FALSE(r.Open(QStringLiteral("/nonexistent/file.csv")));
  EXPECT_EQ(r.SampleCount(), 0);
  EXPECT_EQ(r.Remaining(), 0);
  c32 s;
  EXPECT_EQ(r.GetIQ(&s, 1), 0);
}

// The values are multiples of 1 / 8 and 1 / 16, which six decimals print exactly, so the
// comparison can be exact. The periods 1000 and 777 share no factor, so no pair repeats within the
// 200000 lines and a lost, doubled or torn line shows up.
TEST(IQReadersCsv, LongFileCrossesReadChunksIntact) {
  // More than one internal read chunk, with lines split across chunks.
  std::string text;
  std::vector<c32> want;
  for (int k = 0; k < 200000; ++k) {
    const float i = static_cast<float>(k % 1000) / 8.0f;
    const float q = -static_cast<float>(k % 777) / 16.0f;
    text += std::to_string(i) + "," + std::to_string(q) + "\n";
    want.emplace_back(i, q);
  }
  TempFiles files;
  CSVFileReader r;
  ASSERT_TRUE(r.Open(files.Write(QStringLiteral("long.csv"), text)));
  EXPECT_EQ(r.SampleCount(), 200000);
  ExpectSamples(ReadAllInBlocks(r, 4096), want, "long csv");
}

// -------------------------------------------------- shared reader contract

// Writes the same 37 samples in each format; each reader must deliver them
// with consecutive reads, Remaining and Reset behaving alike.
struct Format {
  // encode turns samples into the bytes of a whole file. make returns a new reader that the caller
  // owns, which the tests put into a unique_ptr.
  const char* name;
  std::string (*encode)(const std::vector<c32>&);
  IQFileReader* (*make)();
};

// Each component is a whole number of 1 / 32768 steps, so 16-bit integers and floats both hold it
// exactly. The first sample is (-1, 32767 / 32768), the two ends of the 16-bit range.
std::vector<c32> Truth16() {
  std::vector<c32> v;
  for (int k = 0; k < 37; ++k) {
    const int i = (k * 1777) % 65536 - 32768;
    const int q = 32767 - (k * 913) % 65536;
    v.emplace_back(static_cast<float>(i) / 32768.0f, static_cast<float>(q) / 32768.0f);
  }
  return v;
}

// Nine significant digits are enough for a float to be read back as the identical value.
std::string EncodeCsv(const std::vector<c32>& v) {
  std::string s;
  char line[64];
  for (const c32& x : v) {
    std::snprintf(line, sizeof line, "%.9g,%.9g\n", x.real(), x.imag());
    s += line;
  }
  return s;
}

// Multiplying by 32768 undoes the division in Truth16 exactly, so the cast to int cuts nothing
// off. Other samples could lose their fraction here.
std::string Encode16(const std::vector<c32>& v) {
  Bytes b;
  for (const c32& x : v) b.I16(static_cast<int>(x.real() * 32768)).I16(static_cast<int>(x.imag() * 32768));
  return b.b;
}

std::string Encode32(const std::vector<c32>& v) {
  Bytes b;
  for (const c32& x : v) b.F32(x.real()).F32(x.imag());
  return b.b;
}

// Builds everything up to the first frame, 44 bytes when beforeData is empty. beforeData must hold
// complete chunks, as it goes between the format and data chunks. dataBytes is written as given
// and need not match the body, which lets a test claim a wrong size.
std::string WavHeader(int format, int channels, int bits, int blockAlign, std::uint32_t dataBytes,
                      const std::string& beforeData = std::string()) {
  Bytes b;
  b.Text("RIFF").U32(static_cast<std::uint32_t>(36 + beforeData.size() + dataBytes)).Text("WAVE");
  b.Text("fmt ").U32(16).U16(format).U16(channels).U32(48000).U32(48000u * blockAlign).U16(blockAlign).U16(bits);
  b.Raw(beforeData);
  b.Text("data").U32(dataBytes);
  return b.b;
}

// Format 1 is integer PCM: two channels of 16 bits make frames of 4 bytes, so 37 samples take 148
// bytes.
std::string EncodeWav16(const std::vector<c32>& v) {
  const std::string body = Encode16(v);
  return WavHeader(1, 2, 16, 4, static_cast<std::uint32_t>(body.size())) + body;
}

// Format 3 is IEEE float, with 8 bytes to a frame.
std::string EncodeWavFloat(const std::vector<c32>& v) {
  const std::string body = Encode32(v);
  return WavHeader(3, 2, 32, 8, static_cast<std::uint32_t>(body.size())) + body;
}

// The lambdas capture nothing, so they convert to the function pointers in Format. Their return
// type is spelled out because a lambda returning the derived pointer would not convert.
const Format kFormats[] = {
    {"csv", EncodeCsv, []() -> IQFileReader* { return new CSVFileReader; }},
    {"16sc", Encode16, []() -> IQFileReader* { return new BinaryFile16sc; }},
    {"32fc", Encode32, []() -> IQFileReader* { return new BinaryFile32fc; }},
    {"wav16", EncodeWav16, []() -> IQFileReader* { return new WavReader; }},
    {"wavfloat", EncodeWavFloat, []() -> IQFileReader* { return new WavReader; }},
};

// The sizes 36, 37 and 38 end just before, at and after the last sample. Each size gets a new
// reader, since the raw binary readers refuse a second Open.
TEST(IQReadersContract, EveryBlockSizeDeliversTheFileInOrder) {
  const std::vector<c32> truth = Truth16();
  TempFiles files;
  for (const Format& f : kFormats) {
    const QString path = files.Write(QString::fromLatin1(f.name), f.encode(truth));
    // Odd and even block sizes: the 16-bit readers stage integers in the
    // caller's buffer, which must hold for every size.
    for (int block : {1, 2, 3, 5, 8, 13, 36, 37, 38, 100}) {
      std::unique_ptr<IQFileReader> r(f.make());
      ASSERT_TRUE(r->Open(path)) << f.name;
      EXPECT_TRUE(r->IsOpen());
      EXPECT_EQ(r->SampleCount(), 37) << f.name;
      EXPECT_EQ(r->Remaining(), 37) << f.name;
      ExpectSamples(ReadAllInBlocks(*r, block), truth, f.name);
      EXPECT_EQ(r->Remaining(), 0) << f.name;
    }
  }
}

// Follows one reader through its position: 37 samples, 27 left after ten, 17 after twenty, then
// none, and 37 again after Reset.
TEST(IQReadersContract, ConsecutiveReadsResetAndRemaining) {
  const std::vector<c32> truth = Truth16();
  TempFiles files;
  for (const Format& f : kFormats) {
    std::unique_ptr<IQFileReader> r(f.make());
    ASSERT_TRUE(r->Open(files.Write(QString::fromLatin1(f.name), f.encode(truth)))) << f.name;
    std::vector<c32> a(10), b(10);
    EXPECT_EQ(r->GetIQ(a.data(), 10), 10) << f.name;
    EXPECT_EQ(r->Remaining(), 27) << f.name;
    EXPECT_EQ(r->GetIQ(b.data(), 10), 10) << f.name;
    ExpectSamples(a, std::vector<c32>(truth.begin(), truth.begin() + 10), f.name);
    ExpectSamples(b, std::vector<c32>(truth.begin() + 10, truth.begin() + 20), f.name);
    std::vector<c32> rest(40);
    EXPECT_EQ(r->GetIQ(rest.data(), 40), 17) << f.name;  // count actually read
    EXPECT_EQ(r->GetIQ(rest.data(), 40), 0) << f.name;
    r->Reset();
    EXPECT_EQ(r->Remaining(), 37) << f.name;
    EXPECT_EQ(r->GetIQ(a.data(), 10), 10) << f.name;
    ExpectSamples(a, std::vector<c32>(truth.begin(), truth.begin() + 10), f.name);
    // Calls with a null buffer or a count of zero or less must return 0 without moving the
    // position, so 27 samples remain afterwards.
    EXPECT_EQ(r->GetIQ(nullptr, 10), 0) << f.name;
    EXPECT_EQ(r->GetIQ(a.data(), 0), 0) << f.name;
    EXPECT_EQ(r->GetIQ(a.data(), -5), 0) << f.name;
    EXPECT_EQ(r->Remaining(), 27) << f.name;
  }
}

// Readers that were never opened must still answer each query. These three report 0 throughout,
// and Reset on them must simply return. The WAV reader differs in Remaining and GetIQ, so a caller
// has to treat any result of 0 or less as no data.
TEST(IQReadersContract, ClosedReadersDeliverNothing) {
  c32 s[4];
  CSVFileReader csv;
  BinaryFile16sc b16;
  BinaryFile32fc b32;
  for (IQFileReader* r : std::initializer_list<IQFileReader*>{&csv, &b16, &b32}) {
    EXPECT_FALSE(r->IsOpen());
    EXPECT_EQ(r->SampleCount(), 0);
    EXPECT_EQ(r->Remaining(), 0);
    EXPECT_EQ(r->GetIQ(s, 4), 0);
    r->Reset();
  }
  WavReader wav;  // its closed state answers -1
  EXPECT_EQ(wav.SampleCount(), 0);
  EXPECT_EQ(wav.Remaining(), -1);
  EXPECT_EQ(wav.GetIQ(s, 4), -1);
  EXPECT_EQ(wav.GetErrors(), QString());
}

// -------------------------------------------------------- raw binaries

TEST(IQReadersBinary16, ScalesByTwoToTheMinus15AndDropsPartialSamples) {
  TempFiles files;
  // 10 bytes: two samples and a half.
  const QString path = files.Write(QStringLiteral("ten.bin"),
                                   Bytes().I16(-32768).I16(32767).I16(1).I16(-1).I16(0x1234).b);
  BinaryFile16sc r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_FALSE(r.Open(path));  // a second open is refused
  // A sample takes 4 bytes, so 10 bytes hold 2 and the odd half is not counted.
  EXPECT_EQ(r.SampleCount(), 2);
  c32 s[4];
  EXPECT_EQ(r.GetIQ(s, 4), 2);
  // Dividing by 32768 maps the lowest integer to exactly -1, while the highest stays just below 1,
  // at about 0.99997.
  EXPECT_EQ(s[0], c32(-1.0f, 32767.0f / 32768.0f));
  EXPECT_EQ(s[1], c32(1.0f / 32768.0f, -1.0f / 32768.0f));
  EXPECT_EQ(r.Remaining(), 0);
  EXPECT_EQ(r.GetIQ(s, 4), 0);
}

TEST(IQReadersBinary16, MissingFileFailsToOpen) {
  BinaryFile16sc r;
  EXPECT_FALSE(r.Open(QStringLiteral("/nonexistent/x.bin")));
  EXPECT_FALSE(r.IsOpen());
}

// Each component is replaced on its own: (NaN, 1e-3) keeps its Q part and becomes (0, 1e-3). Of
// the 27 bytes, 24 make three samples and the last 3 are dropped.
TEST(IQReadersBinary32, DeliversStoredFloatsAndZeroesNonFinite) {
  TempFiles files;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const QString path = files.Write(
      QStringLiteral("f.bin"),
      Bytes().F32(0.5f).F32(-2.5f).F32(nan).F32(1e-3f).F32(-inf).F32(inf).U8(1).U8(2).U8(3).b);
  BinaryFile32fc r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_FALSE(r.Open(path));
  EXPECT_EQ(r.SampleCount(), 3);  // 27 bytes
  c32 s[3];
  EXPECT_EQ(r.GetIQ(s, 3), 3);
  EXPECT_EQ(s[0], c32(0.5f, -2.5f));
  EXPECT_EQ(s[1], c32(0.0f, 1e-3f));
  EXPECT_EQ(s[2], c32(0.0f, 0.0f));
}

// ---------------------------------------------------------------- WAV

struct SoxFixture {
  // Pairs a file in the test data directory with the function that recomputes its samples. The two
  // must agree exactly, so the formula cannot be changed without producing the file anew.
  const char* file;
  std::vector<c32> (*truth)();
};

std::vector<c32> SoxPcm16Truth() {
  std::vector<c32> v;
  for (int k = 0; k < 1000; ++k) {
    const int i = (k * 37) % 65536 - 32768;
    const int q = 32767 - (k * 91) % 65536;
    v.emplace_back(static_cast<float>(i) / 32768.0f, static_cast<float>(q) / 32768.0f);
  }
  return v;
}

// Steps of 1 / 128 and 1 / 256 are exact in float, so these samples can be compared with == as
// well.
std::vector<c32> SoxFloatTruth() {
  std::vector<c32> v;
  for (int k = 0; k < 1000; ++k) {
    v.emplace_back(static_cast<float>(k % 200 - 100) / 128.0f, static_cast<float>((k * 7) % 256 - 128) / 256.0f);
  }
  return v;
}

// Reads files not produced by the builders above, so an error shared by WavHeader and the reader
// would not stay hidden. Blocks of 333 leave a last read of one sample.
TEST(IQReadersWav, ReadsFilesWrittenBySox) {
  const SoxFixture fixtures[] = {
      {"sox_pcm16_stereo.wav", SoxPcm16Truth},
      {"sox_float32_stereo.wav", SoxFloatTruth},  // 18-byte format chunk, "fact" chunk
  };
  for (const SoxFixture& f : fixtures) {
    WavReader r;
    ASSERT_TRUE(r.Open(QStringLiteral(PXG_TEST_DATA_DIR "/") + QLatin1String(f.file))) << f.file << " "
                                                                                       << r.GetErrors().toStdString();
    EXPECT_EQ(r.SampleCount(), 1000);
    ExpectSamples(ReadAllInBlocks(r, 333), f.truth(), f.file);
    r.Reset();
    EXPECT_EQ(r.Remaining(), 1000);
  }
}

// RIFF chunks start on even offsets, so an odd-sized chunk is followed by a pad byte that its size
// does not count. After the 3 bytes of "abc" a reader that forgot the pad would look for the next
// chunk one byte too early.
TEST(IQReadersWav, SkipsOtherChunksHonouringThePadByte) {
  const std::vector<c32> truth = Truth16();
  const std::string body = Encode16(truth);
  TempFiles files;
  const struct {
    const char* name;
    std::string extra;
  } cases[] = {
      {"even LIST", Bytes().Text("LIST").U32(4).Text("INFO").b},
      {"odd chunk + pad", Bytes().Text("junk").U32(3).Text("abc").U8(0).b},
      {"empty chunk", Bytes().Text("fact").U32(0).b},
      {"two chunks", Bytes().Text("junk").U32(1).Text("x").U8(0).Text("LIST").U32(2).Text("ab").b},
  };
  for (const auto& c : cases) {
    WavReader r;
    const QString path = files.Write(QStringLiteral("w.wav"),
                                     WavHeader(1, 2, 16, 4, static_cast<std::uint32_t>(body.size()), c.extra) + body);
    ASSERT_TRUE(r.Open(path)) << c.name << ": " << r.GetErrors().toStdString();
    ExpectSamples(ReadAllInBlocks(r, 7), truth, c.name);
  }
}

// Pins the error text as well as the refusal, so each row also shows which check answered and that
// the earlier ones let the header through.
TEST(IQReadersWav, RefusesHeadersWithTheirOwnText) {
  const std::string frames = Encode16(Truth16());
  const std::uint32_t n = static_cast<std::uint32_t>(frames.size());
  // Writes exactly 16 bytes of format fields whatever fmtSize says. Rows that declare 18 or 40
  // bytes add the rest themselves.
  auto fmtWith = [](int fmtSize, int format, int channels, int bits, int align) {
    Bytes b;
    b.Text("RIFF").U32(100).Text("WAVE").Text("fmt ").U32(fmtSize).U16(format).U16(channels);
    b.U32(48000).U32(0).U16(align).U16(bits);
    return b.b;
  };
  // The 18-byte format chunk is refused for PCM, and for float when its extension length is not 0.
  // In the last row the size 0xFFFFFFF0 added to offset 44 would wrap to 28 in 32 bits, so the
  // chunk walk has to notice the end of the file without such a sum.
  const struct {
    const char* name;
    std::string content;
    const char* error;
  } cases[] = {
      {"empty", "", "Invalid format (RIFF)"},
      {"RIFX", Bytes().Text("RIFXxxxxWAVE").b, "Invalid format (RIFF)"},
      {"AVI", Bytes().Text("RIFFxxxxAVI ").b, "Invalid format (WAVE)"},
      {"no fmt", Bytes().Text("RIFFxxxxWAVE").Text("data").U32(0).Zeros(16).b, "Invalid format (fmt )"},
      {"short fmt", Bytes().Text("RIFFxxxxWAVEfmt ").U32(16).b, "Invalid format (fmt )"},
      {"fmt 18 pcm", fmtWith(18, 1, 2, 16, 4) + Bytes().U16(0).Text("data").U32(n).Raw(frames).b,
       "Invalid FMT chunk size"},
      {"fmt 18 float with extension", fmtWith(18, 3, 2, 32, 8) + Bytes().U16(2).b, "Invalid FMT chunk size"},
      {"fmt 40", fmtWith(40, 0xFFFE, 2, 24, 6) + std::string(24, '\0'), "Invalid FMT chunk size"},
      {"mono", fmtWith(16, 1, 1, 16, 2) + Bytes().Text("data").U32(n).Raw(frames).b, "Invalid number of channels"},
      {"24-bit", fmtWith(16, 1, 2, 24, 6) + Bytes().Text("data").U32(0).b, "Invalid PCM bit depth, expected 16-bit"},
      {"float 64", fmtWith(16, 3, 2, 64, 16) + Bytes().Text("data").U32(0).b,
       "Invalid IEEE sample size, expected 32-bit"},
      {"a-law", fmtWith(16, 6, 2, 8, 2), "Invalid audio format"},
      {"align 0", fmtWith(16, 1, 2, 16, 0) + Bytes().Text("data").U32(n).Raw(frames).b, "Invalid block align"},
      {"align 8 for pcm", fmtWith(16, 1, 2, 16, 8) + Bytes().Text("data").U32(n).Raw(frames).b,
       "Invalid block align"},
      {"align 65535", fmtWith(16, 3, 2, 32, 65535) + Bytes().Text("data").U32(n).Raw(frames).b,
       "Invalid block align"},
      {"no data", fmtWith(16, 1, 2, 16, 4) + Bytes().Text("LIST").U32(4).Text("INFO").b, "No DATA chunk found"},
      {"chunk past end", fmtWith(16, 1, 2, 16, 4) + Bytes().Text("LIST").U32(0xFFFFFFF0u).Text("data").b,
       "No DATA chunk found"},
  };
  TempFiles files;
  for (const auto& c : cases) {
    WavReader r;
    EXPECT_FALSE(r.Open(files.Write(QStringLiteral("bad.wav"), c.content))) << c.name;
    EXPECT_EQ(r.GetErrors().toStdString(), c.error) << c.name;
    EXPECT_FALSE(r.IsOpen()) << c.name;
    // A refused file leaves the reader in its closed state, which answers -1 here.
    EXPECT_EQ(r.Remaining(), -1) << c.name;
  }
  WavReader r;
  EXPECT_FALSE(r.Open(files.Path(QStringLiteral("missing.wav"))));
  EXPECT_EQ(r.GetErrors(), QStringLiteral("Unable to open file"));
}

// The claimed size may exceed what the file holds, in the extreme by the largest 32-bit value. The
// count then comes from the bytes present: 148 plus 2 stray ones, divided by 4, is 37.
TEST(IQReadersWav, DataSizeIsCutToTheFile) {
  const std::vector<c32> truth = Truth16();
  const std::string body = Encode16(truth);
  TempFiles files;
  for (std::uint32_t claimed : {0xFFFFFFFFu, static_cast<std::uint32_t>(body.size() + 1000)}) {
    WavReader r;
    // Plus two stray bytes: half a frame is not a frame.
    ASSERT_TRUE(r.Open(files.Write(QStringLiteral("long.wav"), WavHeader(1, 2, 16, 4, claimed) + body + "xy")));
    EXPECT_EQ(r.SampleCount(), 37);
    ExpectSamples(ReadAllInBlocks(r, 16), truth, "cut");
  }
}

// A later successful Open does not clear the text of an earlier failure. Callers must go by the
// result of Open and read GetErrors only after a refusal.
TEST(IQReadersWav, ErrorTextSurvivesALaterSuccess) {
  TempFiles files;
  WavReader r;
  EXPECT_FALSE(r.Open(files.Write(QStringLiteral("bad.wav"), "RIFX")));
  ASSERT_TRUE(r.Open(files.Write(QStringLiteral("good.wav"), EncodeWav16(Truth16()))));
  EXPECT_EQ(r.GetErrors(), QStringLiteral("Invalid format (RIFF)"));
}

// Two frames of 8 bytes make the 16 declared in the header. As with raw floats, only the component
// that is not finite turns to 0.
TEST(IQReadersWav, FloatNonFiniteBecomesZero) {
  TempFiles files;
  const std::string body =
      Bytes().F32(std::numeric_limits<float>::quiet_NaN()).F32(0.25f).F32(0.5f).F32(-std::numeric_limits<float>::infinity()).b;
  WavReader r;
  ASSERT_TRUE(r.Open(files.Write(QStringLiteral("nan.wav"), WavHeader(3, 2, 32, 8, 16) + body)));
  c32 s[2];
  ASSERT_EQ(r.GetIQ(s, 2), 2);
  EXPECT_EQ(s[0], c32(0.0f, 0.25f));
  EXPECT_EQ(s[1], c32(0.5f, 0.0f));
}

// --------------------------------------------------------------- BLUE

struct BlueSpec {
  // The defaults describe a header that Open accepts, so each test sets only the fields it is
  // about. The format strings must be four characters long, since BlueHeader writes them unpadded
  // and the later offsets depend on them.
  const char* headRep = "EEEI";
  const char* dataRep = "EEEI";
  std::int32_t detached = 0;
  std::int32_t extStart = 0;  // blocks
  std::int32_t extSize = 0;   // bytes
  double dataStart = 512;
  std::optional<double> dataSize;  // absent: the body's size
  std::int32_t type = 1000;
  char structure = 'C';
  char element = 'F';
  double xdelta = 1e-6;
};

// The 512-byte BLUE header: fixed part of 256 bytes, then the type-1000
// adjunct of 256 bytes, fields at their published offsets.
std::string BlueHeader(const BlueSpec& s, std::size_t bodyBytes) {
  Bytes b;
  // These four fields fill bytes 0 to 15. After them come the extended header start and size at 24
  // and 28, the data start and size at 32 and 40, and the type at 48.
  b.Text("BLUE").Text(s.headRep).Text(s.dataRep).I32(s.detached);
  b.I32(0).I32(0);  // protected, pipe
  b.I32(s.extStart).I32(s.extSize);
  // An explicit dataSize wins over the body length, which lets a test promise more, or something
  // less sensible, than the file holds.
  b.F64(s.dataStart).F64(s.dataSize.value_or(static_cast<double>(bodyBytes)));
  b.I32(s.type).U8(static_cast<unsigned char>(s.structure)).U8(static_cast<unsigned char>(s.element));
  // Only 54 bytes are written so far. The count is unsigned, so fields added above must keep the
  // total within 256.
  b.Zeros(256 - b.size());
  b.F64(0).F64(s.xdelta);  // adjunct: xstart, xdelta at 256 + 8 = 264
  b.Zeros(512 - b.size());
  return b.b;
}

// Fills the buffer with -99 beforehand, so a test can see which floats the reader left alone. The
// buffer has room for at least one sample even when count is zero or negative, while the reader
// still receives the original count.
std::vector<float> ReadBlue(MidasBlueReader& r, long first, long count, std::int64_t* got) {
  std::vector<float> out(static_cast<std::size_t>(2 * std::max(count, 1L)), -99.0f);
  *got = r.GetIQ(out.data(), first, count);
  return out;
}

// Takes one reader through two files, closing it in between, so state left over from the float
// file would disturb the integer one.
TEST(IQReadersBlue, ReadsFloatAndIntegerComplexData) {
  TempFiles files;
  Bytes f;
  for (int k = 0; k < 50; ++k) f.F32(static_cast<float>(k) * 0.5f).F32(-static_cast<float>(k));
  Bytes i;
  // The first pair holds full scale in both directions, which fixes the scale factor checked
  // below.
  for (int k = 0; k < 50; ++k) i.I16(k == 0 ? 32767 : k * 100).I16(k == 0 ? -32767 : -k);

  BlueSpec fs;
  BlueSpec is;
  is.element = 'I';
  is.xdelta = 1.0 / 250000;

  MidasBlueReader r;
  ASSERT_EQ(r.Open(files.Write(QStringLiteral("f.blue"), BlueHeader(fs, f.size()) + f.b).toLocal8Bit().constData()), 0);
  EXPECT_TRUE(r.IsOpen());
  EXPECT_EQ(r.FormatCode(), 'F');
  EXPECT_EQ(r.SampleSizeBytes(), 8);
  EXPECT_EQ(r.SampleCount(), 50);
  // The rate is the inverse of the sample spacing, 1 / 1e-6. The comparison allows for a few units
  // of rounding.
  EXPECT_DOUBLE_EQ(r.SampleRate(), 1e6);
  std::int64_t got = 0;
  std::vector<float> out = ReadBlue(r, 10, 100, &got);
  EXPECT_EQ(got, 40);  // cut to the samples from index 10
  for (int k = 0; k < 40; ++k) {
    ASSERT_EQ(out[2 * k], static_cast<float>(k + 10) * 0.5f);
    ASSERT_EQ(out[2 * k + 1], -static_cast<float>(k + 10));
  }
  EXPECT_EQ(r.Open("x"), -1);  // already open
  // Close must bring back the state of an unopened reader, with format and rate 0, before the next
  // Open can succeed.
  EXPECT_EQ(r.Close(), 0);
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.FormatCode(), 0);
  EXPECT_EQ(r.SampleRate(), 0);

  ASSERT_EQ(r.Open(files.Write(QStringLiteral("i.blue"), BlueHeader(is, i.size()) + i.b).toLocal8Bit().constData()), 0);
  EXPECT_EQ(r.FormatCode(), 'I');
  EXPECT_EQ(r.SampleSizeBytes(), 4);
  EXPECT_EQ(r.SampleCount(), 50);
  EXPECT_DOUBLE_EQ(r.SampleRate(), 250000);
  for (long count : {1L, 3L, 7L, 50L}) {
    out = ReadBlue(r, 0, count, &got);
    ASSERT_EQ(got, count);
    // BLUE integers are scaled by 32767, unlike the raw and WAV readers with 32768, so -32767
    // gives exactly -1.
    EXPECT_EQ(out[0], 1.0f);  // 32767 / 32767
    EXPECT_EQ(out[1], -1.0f);
    for (int k = 1; k < count; ++k) {
      // The expected value multiplies by the float reciprocal. Dividing by 32767 could differ in
      // the last bit, and the comparison is exact.
      ASSERT_EQ(out[2 * k], static_cast<float>(k * 100) * (1.0f / 32767.0f)) << count;
      ASSERT_EQ(out[2 * k + 1], static_cast<float>(-k) * (1.0f / 32767.0f)) << count;
    }
  }
}

// The element size is known, so 192 bytes count as 12 samples of 16 bytes, yet a read delivers
// none. got starts at -1, so the 0 has to come from the call.
TEST(IQReadersBlue, DoubleDataIsCountedButNotRead) {
  TempFiles files;
  BlueSpec s;
  s.element = 'D';
  const std::string body(16 * 12, '\0');
  MidasBlueReader r;
  ASSERT_EQ(r.Open(files.Write(QStringLiteral("d.blue"), BlueHeader(s, body.size()) + body).toLocal8Bit().constData()), 0);
  EXPECT_EQ(r.SampleSizeBytes(), 16);
  EXPECT_EQ(r.SampleCount(), 12);
  std::int64_t got = -1;
  ReadBlue(r, 0, 5, &got);
  EXPECT_EQ(got, 0);
}

TEST(IQReadersBlue, GetIQRefusesBadRanges) {
  TempFiles files;
  const std::string body = Bytes().F32(1).F32(2).F32(3).F32(4).b;
  MidasBlueReader r;
  std::int64_t got = -1;
  float buf[4];
  EXPECT_EQ(r.GetIQ(buf, 0, 1), 0);  // closed
  ASSERT_EQ(r.Open(files.Write(QStringLiteral("s.blue"), BlueHeader(BlueSpec(), body.size()) + body).toLocal8Bit().constData()), 0);
  EXPECT_EQ(r.GetIQ(nullptr, 0, 1), 0);
  // The file holds two samples. The rows are a negative start, a start just past the end, one
  // further out, and counts of zero and below; the call after the loop shows that the last sample
  // itself can be read.
  for (const auto& fc : {std::pair<long, long>{-1, 1}, {2, 1}, {5, 1}, {0, 0}, {0, -3}}) {
    ReadBlue(r, fc.first, fc.second, &got);
    EXPECT_EQ(got, 0) << fc.first << "," << fc.second;
  }
  ReadBlue(r, 1, 1, &got);
  EXPECT_EQ(got, 1);
}

// The body is 164 bytes, which is 20 samples and half of another, and the count must follow that
// instead of the header.
TEST(IQReadersBlue, TruncatedDataCountsOnlyWhatIsThere) {
  TempFiles files;
  BlueSpec s;
  s.dataSize = 8 * 1000;  // promises 1000 samples, holds 20 and a half
  Bytes body;
  for (int k = 0; k < 20; ++k) body.F32(static_cast<float>(k)).F32(1);
  body.U32(0);
  MidasBlueReader r;
  // The 0 for the body size has no effect, because dataSize is set.
  ASSERT_EQ(r.Open(files.Write(QStringLiteral("t.blue"), BlueHeader(s, 0) + body.b).toLocal8Bit().constData()), 0);
  EXPECT_EQ(r.SampleCount(), 20);
  std::int64_t got = 0;
  const std::vector<float> out = ReadBlue(r, 15, 100, &got);
  EXPECT_EQ(got, 5);
  EXPECT_EQ(out[0], 15.0f);
  EXPECT_EQ(out[10], -99.0f);  // nothing stale delivered past the count
}

TEST(IQReadersBlue, RefusesHeadersItCannotTrust) {
  const std::string body(8 * 16, '\0');
  // Starts from the accepted defaults and applies one edit, so the changed field is the only
  // reason for a refusal. The lambdas in the table capture nothing and convert to the plain
  // function pointer.
  auto with = [](void (*edit)(BlueSpec&)) {
    BlueSpec s;
    edit(s);
    return s;
  };
  // Extended header positions count in blocks of 512 bytes. Block 1 is byte 512, where the data
  // begins, so it overlaps; block 2 is byte 1024, beyond the end of this file of 640 bytes. A
  // start of 0x7FFFFFFF times 512 does not fit in 32 bits.
  const struct {
    const char* name;
    BlueSpec spec;
  } cases[] = {
      {"big-endian header", with([](BlueSpec& s) { s.headRep = "IEEE"; })},
      {"big-endian data", with([](BlueSpec& s) { s.dataRep = "IEEE"; })},
      {"detached", with([](BlueSpec& s) { s.detached = 1; })},
      {"type 1001", with([](BlueSpec& s) { s.type = 1001; })},
      {"scalar", with([](BlueSpec& s) { s.structure = 'S'; })},
      {"data start NaN", with([](BlueSpec& s) { s.dataStart = std::numeric_limits<double>::quiet_NaN(); })},
      {"data start negative", with([](BlueSpec& s) { s.dataStart = -512; })},
      {"data start inside header", with([](BlueSpec& s) { s.dataStart = 100; })},
      {"data start past end", with([](BlueSpec& s) { s.dataStart = 1e12; })},
      {"data start infinite", with([](BlueSpec& s) { s.dataStart = std::numeric_limits<double>::infinity(); })},
      {"data size negative", with([](BlueSpec& s) { s.dataSize = -8; })},
      {"data size inf", with([](BlueSpec& s) { s.dataSize = std::numeric_limits<double>::infinity(); })},
      {"ext start negative", with([](BlueSpec& s) { s.extStart = -1; s.extSize = 16; })},
      {"ext size negative", with([](BlueSpec& s) { s.extStart = 2; s.extSize = -16; })},
      {"ext past end", with([](BlueSpec& s) { s.extStart = 2; s.extSize = 0x7FFFFFFF; })},
      {"ext start huge", with([](BlueSpec& s) { s.extStart = 0x7FFFFFFF; s.extSize = 16; })},
      {"ext inside header", with([](BlueSpec& s) { s.extStart = 0; s.extSize = 16; })},
      {"ext over data", with([](BlueSpec& s) { s.extStart = 1; s.extSize = 16; })},
  };
  TempFiles files;
  for (const auto& c : cases) {
    MidasBlueReader r;
    const QString path = files.Write(QStringLiteral("bad.blue"), BlueHeader(c.spec, body.size()) + body);
    EXPECT_EQ(r.Open(path.toLocal8Bit().constData()), -1) << c.name;
    EXPECT_FALSE(r.IsOpen()) << c.name;
    EXPECT_EQ(r.SampleCount(), 0) << c.name;
  }
  MidasBlueReader r;
  // Eight bytes with the right magic text are still no full header.
  EXPECT_EQ(r.Open(files.Write(QStringLiteral("short.blue"), "BLUEEEEI").toLocal8Bit().constData()), -1);
  EXPECT_EQ(r.Open("/nonexistent/x.blue"), -1);
  EXPECT_EQ(r.Open(nullptr), -1);
}

// The file opens in each case and only the rate is given up. The last value, 1e-320, is positive
// and finite, but its inverse is too large for a double and would be infinite.
TEST(IQReadersBlue, SampleRateIsZeroForUnusableSpacing) {
  const std::string body(8, '\0');
  TempFiles files;
  for (double xdelta : {0.0, -1e-6, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e-320}) {
    BlueSpec s;
    s.xdelta = xdelta;
    MidasBlueReader r;
    ASSERT_EQ(r.Open(files.Write(QStringLiteral("x.blue"), BlueHeader(s, body.size()) + body).toLocal8Bit().constData()), 0);
    EXPECT_EQ(r.SampleRate(), 0) << xdelta;
  }
}

// One extended-header keyword record: total length, non-value length, tag
// length, value format, value, tag; padded to a multiple of 8.
std::string Keyword(const std::string& tag, char format, const std::string& value) {
  Bytes b;
  // The record starts with 8 bytes of lengths and format, then value and tag. For RFFREQ that is 8
  // + 16 + 6 = 30, rounded up to 32.
  const std::size_t raw = 8 + value.size() + tag.size();
  const std::size_t total = (raw + 7) / 8 * 8;
  // The second length covers all but the value, padding included: 32 - 16 = 16 for RFFREQ, and 24
  // - 5 = 19 for NOTE. A reader gets the value size back by subtraction.
  b.I32(static_cast<std::int32_t>(total)).I16(static_cast<int>(total - value.size()));
  b.U8(static_cast<unsigned>(tag.size())).U8(static_cast<unsigned char>(format)).Raw(value).Raw(tag);
  b.Zeros(total - raw);
  return b.b;
}

TEST(IQReadersBlue, ListsTheExtendedHeaderWithinItsBounds) {
  const std::string body = Bytes().F32(1).F32(2).b;  // 8 bytes: data ends at 520
  std::string ext = Keyword("RFFREQ", 'D', Bytes().F64(1.5).F64(-2).b) + Keyword("NOTE", 'A', "hello");
  // A final record that claims more than the block holds ends the walk.
  ext += Bytes().I32(4096).I16(8).U8(200).U8('A').Zeros(8).b;
  BlueSpec s;
  s.extStart = 2;  // byte 1024, after the data
  s.extSize = static_cast<std::int32_t>(ext.size());
  // Zeros fill the gap from the end of the data at 520 to byte 1024, where the extended header has
  // to start.
  const std::string file = BlueHeader(s, body.size()) + body + std::string(1024 - 520, '\0') + ext;
  TempFiles files;
  MidasBlueReader r;
  // The listing is printed during Open, so capturing has to begin before it. The captured text is
  // fetched before the ASSERT, because returning early would leave stdout redirected for later
  // tests.
  testing::internal::CaptureStdout();
  const int rc = r.Open(files.Write(QStringLiteral("ext.blue"), file).toLocal8Bit().constData());
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  // The text is compared whole. Numbers are printed with six decimals, each followed by a comma
  // and a space, and an empty line closes a record. The third record claims 4096 bytes and must
  // add nothing.
  EXPECT_EQ(printed,
            "KeyName: RFFREQ\nFormatCode: D\n1.500000, -2.000000, \n\n"
            "KeyName: NOTE\nFormatCode: A\nData: hello\n\n");
  EXPECT_EQ(r.SampleCount(), 1);
}

TEST(IQReadersBlue, MalformedKeywordRecordsEndTheListing) {
  const std::string body = Bytes().F32(1).F32(2).b;
  // All blocks but the last are 16 bytes long, so only the lengths inside them are wrong. A zero
  // length would keep a walk on the same record for ever, and a non-value length of 2 is less than
  // the 8 bytes each record starts with.
  const struct {
    const char* name;
    std::string ext;
  } cases[] = {
      {"zero length", Bytes().I32(0).Zeros(12).b},
      {"negative length", Bytes().I32(-16).Zeros(12).b},
      {"non-value part too short", Bytes().I32(16).I16(2).U8(0).U8('A').Zeros(8).b},
      {"non-value part beyond record", Bytes().I32(16).I16(100).U8(0).U8('A').Zeros(8).b},
      {"tag beyond record", Bytes().I32(16).I16(8).U8(255).U8('A').Zeros(8).b},
      {"header shorter than a record", Bytes().I32(16).b},
  };
  TempFiles files;
  for (const auto& c : cases) {
    BlueSpec s;
    s.extStart = 2;
    s.extSize = static_cast<std::int32_t>(c.ext.size());
    const std::string file = BlueHeader(s, body.size()) + body + std::string(1024 - 520, '\0') + c.ext;
    MidasBlueReader r;
    testing::internal::CaptureStdout();
    const int rc = r.Open(files.Write(QStringLiteral("m.blue"), file).toLocal8Bit().constData());
    const std::string printed = testing::internal::GetCapturedStdout();
    // A bad keyword record is no reason to refuse the file: Open still succeeds, and only the
    // listing stays empty.
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(printed, "") << c.name;
  }
}

}  // namespace
