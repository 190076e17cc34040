/*
 * Exercises the arbitrary sequence list from editing to playback and storage. Entries of three
 * kinds (I/Q data, a constant, a frequency change) are appended to a list, which is flattened into
 * one sample stream plus frequency changes tied to sample indices; a pass plan then cuts that
 * stream into pieces for the device. The file tests save and load such lists, compare them with a
 * separate Python reader and writer, and feed in damaged files built byte by byte. The last tests
 * cover the checks made before saving and the import of sample files into an entry.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <set>

#include "arb_test_support.h"
#include "generators/arb_sequence.h"

using arbtest::Bytes;
using arbtest::TempFiles;

namespace {

std::unique_ptr<ArbSequence> IQEntry(const QString& name, std::vector<c32> iq, int reps, const QString& file = {}) {
  auto e = std::make_unique<ArbSequence>();
  e->kind = ArbSeqIQData;
  e->name = name;
  e->iq = std::move(iq);
  e->repetitions = reps;
  e->fileName = file;
  return e;
}

std::unique_ptr<ArbSequence> ConstEntry(const QString& name, float i, float q, int length) {
  auto e = std::make_unique<ArbSequence>();
  e->kind = ArbSeqConstant;
  e->name = name;
  e->i = i;
  e->q = q;
  e->length = length;
  return e;
}

std::unique_ptr<ArbSequence> FreqEntry(const QString& name, double hz) {
  auto e = std::make_unique<ArbSequence>();
  e->kind = ArbSeqFrequencyChange;
  e->name = name;
  e->frequency = hz;
  return e;
}

// Counting from k + 1 keeps each sample different from zero, so a missing copy cannot pass for
// zero fill. The steps used with exact comparisons after a file round trip are powers of two,
// which floats hold exactly: Ramp(4, 0.125f) runs from (0.125, -0.125) to (0.5, -0.5).
std::vector<c32> Ramp(int n, float step) {
  std::vector<c32> v;
  for (int k = 0; k < n; ++k) v.emplace_back(step * static_cast<float>(k + 1), -step * static_cast<float>(k + 1));
  return v;
}

// The sequence of the flattening example: 4 samples x 3, a constant (0.5,
// -0.5) of 2 samples, then a frequency change.
ArbSequenceList ExampleList() {
  ArbSequenceList list;
  list.Append(IQEntry("data", Ramp(4, 0.125f), 3));
  list.Append(ConstEntry("const", 0.5f, -0.5f, 2));
  list.Append(FreqEntry("hop", 2.4e9));
  return list;
}

// Lists the ids in list order. SaveArbSequence writes the entries in the order of the ids it is
// given, so passing this result keeps the order of the list.
std::vector<int> Ids(const ArbSequenceList& list) {
  std::vector<int> ids;
  for (int k = 0; k < list.Size(); ++k) ids.push_back(list.At(k)->id);
  return ids;
}

// --------------------------------------------------------------- model

TEST(ArbSequenceModel, IdsComeFromOneCounterAndCopiesKeepThem) {
  // Constructing an entry draws from the same counter as a direct call, so the entry between the
  // two calls must get a + 1 and the second call a + 2.
  const int a = GetNextSequenceID();
  ArbSequence e;
  const int b = GetNextSequenceID();
  EXPECT_EQ(e.id, a + 1);
  EXPECT_EQ(b, a + 2);
  ArbSequence copy = e;
  EXPECT_EQ(copy.id, e.id);

  ArbSequenceList list = ExampleList();
  ArbSequenceList other;
  other.Append(FreqEntry("old", 1e9));
  // Assignment replaces the entry that was there: the size afterwards is 3, not 4.
  other = list;
  ASSERT_EQ(other.Size(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(other.At(k)->id, list.At(k)->id);
    EXPECT_NE(other.At(k), list.At(k));  // deep copy, separately owned
    EXPECT_EQ(other.At(k)->name, list.At(k)->name);
    EXPECT_EQ(other.At(k)->iq, list.At(k)->iq);
  }
  // Emptying the source shows that the copy holds its own samples and does not share the vector.
  list.At(0)->iq.clear();
  EXPECT_EQ(other.At(0)->iq.size(), 4u);

  EXPECT_TRUE(other.Remove(other.At(1)->id));
  EXPECT_FALSE(other.Remove(-12345));
  EXPECT_EQ(other.Size(), 2);
  // The copy kept the ids, so an id taken from the source list finds the matching entry in the
  // copy, even after the removal has shifted the positions.
  EXPECT_EQ(other.Find(list.At(2)->id)->frequency, 2.4e9);
  EXPECT_EQ(other.Find(-12345), nullptr);
}

TEST(ArbSequenceModel, NewEntryValues) {
  ArbSequence e;
  EXPECT_EQ(e.kind, ArbSeqIQData);
  EXPECT_EQ(e.frequency, 1e9);
  EXPECT_EQ(e.i, 0.0f);
  EXPECT_EQ(e.q, 0.0f);
  EXPECT_EQ(e.length, 0);
  EXPECT_EQ(e.repetitions, 1);
  EXPECT_TRUE(e.name.isEmpty() && e.fileName.isEmpty() && e.iq.empty());
}

TEST(ArbSequenceModel, CountsAndDuration) {
  ArbSequenceList list = ExampleList();
  // 4 samples x 3 repetitions plus a constant of 2 samples make 14; the frequency change adds no
  // samples.
  EXPECT_EQ(list.GetSamplesInSequence(), 14);
  EXPECT_EQ(list.GetFrequencyChanges(), 1);

  ArbSequenceList big;
  big.Append(ConstEntry("c", 0, 0, 1000000));
  for (int k = 0; k < 3; ++k) big.Append(FreqEntry("f", 1e9));
  // One million samples at 1 MS/s last 1 s, and the three frequency changes account for the other
  // 0.0006 s, which is 200 us for each.
  EXPECT_NEAR(big.GetSequenceDuration(1e6), 1.0006, 1e-12);

  // Counts that no editor produces add nothing rather than wrapping.
  ArbSequenceList odd;
  odd.Append(IQEntry("neg", Ramp(4, 0.1f), -1));
  odd.Append(ConstEntry("neg", 0, 0, -5));
  EXPECT_EQ(odd.GetSamplesInSequence(), 0);
}

TEST(ArbSequencePlayback, FlattensTheExample) {
  ArbSequencePlayback p;
  ASSERT_TRUE(ExampleList().SequenceToPlayback(p));
  ASSERT_EQ(p.samples.Size(), 14);
  const std::vector<c32> ramp = Ramp(4, 0.125f);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(p.samples[k], ramp[static_cast<std::size_t>(k % 4)]) << k;
  EXPECT_EQ(p.samples[12], c32(0.5f, -0.5f));
  EXPECT_EQ(p.samples[13], c32(0.5f, -0.5f));
  ASSERT_EQ(p.changes.size(), 1u);
  // A change is stored with the number of samples that precede it. This one follows the last
  // entry, so its index equals the stream length and points past the final sample.
  EXPECT_EQ(p.changes[0].first, 14);
  EXPECT_EQ(p.changes[0].second, 2.4e9);
}

TEST(ArbSequencePlayback, ChangesShareIndicesAndTheStart) {
  ArbSequenceList list;
  list.Append(FreqEntry("a", 1e9));
  list.Append(FreqEntry("b", 2e9));
  list.Append(ConstEntry("c", 1, 0, 3));
  list.Append(FreqEntry("d", 3e9));
  ArbSequencePlayback p;
  ASSERT_TRUE(list.SequenceToPlayback(p));
  // Changes at the same index keep their list order, so 2 GHz is the frequency in force when the
  // first sample plays.
  const std::vector<std::pair<int, double>> want{{0, 1e9}, {0, 2e9}, {3, 3e9}};
  EXPECT_EQ(p.changes, want);
}

TEST(ArbSequencePlayback, RefusesMoreThanTheLimit) {
  ArbSequenceList list;
  list.Append(ConstEntry("a", 0, 0, 150000000));
  list.Append(ConstEntry("b", 0, 0, 60000000));
  ArbSequencePlayback p;
  // The output starts out non-empty so that the checks below prove a refusal clears it. The two
  // constants ask for 210 million samples together.
  p.samples = DSP::Vec32fc(3);
  EXPECT_FALSE(list.SequenceToPlayback(p));
  EXPECT_EQ(p.samples.Size(), 0);
  EXPECT_TRUE(p.changes.empty());
}

// Walks a pass as the loop does and records at which stream index every
// frequency change lands and how long every piece is.
struct PassJournal {
  std::vector<std::pair<int, double>> hops;
  std::vector<int> pieces;
  std::vector<c32> stream;
};

// Replays the steps without a device. The length of the stream collected so far serves as the
// clock, so a hop is logged at the index of the next sample to be sent.
PassJournal Walk(const ArbSequencePlayback& p, const std::vector<ArbSequenceStep>& steps) {
  PassJournal j;
  for (const auto& s : steps) {
    if (s.kind == ArbSequenceStep::SetFrequency) {
      j.hops.emplace_back(static_cast<int>(j.stream.size()), s.frequency);
    } else {
      // A piece has to start where the previous one ended; a gap or an overlap would show up here
      // even if the piece lengths added up correctly.
      EXPECT_EQ(s.start, static_cast<int>(j.stream.size()));
      j.pieces.push_back(s.count);
      j.stream.insert(j.stream.end(), p.samples.ptr() + s.start, p.samples.ptr() + s.start + s.count);
    }
  }
  return j;
}

TEST(ArbSequencePlayback, PassHopsAtExactIndicesInPiecesOfTenMilliseconds) {
  // The example with a change in front as well: hops at 0 and at 14. At
  // 500 samples per second a piece holds at most 5 samples.
  ArbSequenceList list;
  list.Append(FreqEntry("start", 1e9));
  ArbSequenceList example = ExampleList();
  // A list owns its entries, so each one is copied into a new allocation instead of being shared
  // with the example list.
  for (int k = 0; k < example.Size(); ++k) list.Append(std::make_unique<ArbSequence>(*example.At(k)));
  ArbSequencePlayback p;
  ASSERT_TRUE(list.SequenceToPlayback(p));
  ASSERT_EQ(ArbSequenceChunkSize(500.0), 5);

  const PassJournal j = Walk(p, PlanSequencePass(p, 500.0));
  const std::vector<std::pair<int, double>> hops{{0, 1e9}, {14, 2.4e9}};
  EXPECT_EQ(j.hops, hops);
  // The 14 samples split into 5 + 5 + 4. The hop at 0 comes before the first piece and the one at
  // 14 after the last, so neither cuts a piece.
  EXPECT_EQ(j.pieces, (std::vector<int>{5, 5, 4}));
  EXPECT_EQ(j.stream, arbtest::ToStd(p.samples));
}

TEST(ArbSequencePlayback, PassTable) {
  struct Case {
    const char* what;
    std::vector<int> changeAt;  // indices into a 25-sample stream
    double rate;
    std::vector<int> pieces;
  };
  // At 1000 samples per second a piece holds at most 10 samples, and counting starts afresh after
  // a hop. With hops at 0 and 7 the pieces are therefore 7, then 10, then the remaining 8. At 54
  // MS/s the limit of 540000 exceeds the stream, so only the hops at 1 and 2 divide it.
  const Case cases[] = {
      {"hop in the middle of a piece", {0, 7}, 1000.0, {7, 10, 8}},
      {"hop on a piece boundary", {10, 20}, 1000.0, {10, 10, 5}},
      {"two hops at one index", {5, 5}, 1000.0, {5, 10, 10}},
      {"hop after the last sample", {3, 25}, 1000.0, {3, 10, 10, 2}},
      {"piece larger than the stream", {1, 2}, 54e6, {1, 1, 23}},
  };
  for (const Case& c : cases) {
    ArbSequencePlayback p;
    p.samples = DSP::Vec32fc(25);
    // Each sample carries its own index, so a repeated, lost or swapped piece changes the recorded
    // stream.
    for (int k = 0; k < 25; ++k) p.samples[k] = c32(static_cast<float>(k), 0.0f);
    double f = 1e9;
    // The frequency rises by 1 MHz per change, which makes two hops at the same index
    // distinguishable and their order testable.
    for (int at : c.changeAt) p.changes.emplace_back(at, f += 1e6);
    const PassJournal j = Walk(p, PlanSequencePass(p, c.rate));
    EXPECT_EQ(j.pieces, c.pieces) << c.what;
    EXPECT_EQ(j.hops, p.changes) << c.what;
    EXPECT_EQ(j.stream, arbtest::ToStd(p.samples)) << c.what;
  }
}

TEST(ArbSequencePlayback, ChunkIsTenMillisecondsTruncated) {
  EXPECT_EQ(ArbSequenceChunkSize(54e6), 540000);
  EXPECT_EQ(ArbSequenceChunkSize(12500), 125);
  // 12599 x 0.01 is 125.99, and the fraction is dropped, not rounded.
  EXPECT_EQ(ArbSequenceChunkSize(12599), 125);
  // A rate of zero or NaN still yields one sample, because a piece of zero samples would never
  // move a pass forward.
  EXPECT_EQ(ArbSequenceChunkSize(0), 1);
  EXPECT_EQ(ArbSequenceChunkSize(std::nan("")), 1);
}

// ------------------------------------------------------------ the file

// An independent reader of the file, built from the published layout.
const char* kPythonReader = R"PY(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'PSEQ', 'magic'
assert struct.unpack_from('<I', data, 4)[0] == 1, 'version'
pos = 8
def u32():
    global pos
    v = struct.unpack_from('<I', data, pos)[0]; pos += 4; return v
def string():
    global pos
    n = u32(); s = data[pos:pos + n]; pos += n
    return s.decode('utf-8'), n
out = []
while pos < len(data):
    tag = u32()
    name, nlen = string()
    rec = {'tag': tag, 'name': name, 'nameBytes': nlen}
    if tag == 160:
        rec['file'], _ = string()
        n = u32(); reps = struct.unpack_from('<i', data, pos)[0]; pos += 4
        iq = struct.unpack_from('<%df' % (2 * n), data, pos); pos += 8 * n
        rec.update(n=n, reps=reps, iq=list(iq))
    elif tag == 161:
        i, q, length = struct.unpack_from('<ffi', data, pos); pos += 12
        rec.update(i=i, q=q, length=length)
    elif tag == 162:
        rec['freq'] = struct.unpack_from('<d', data, pos)[0]; pos += 8
    else:
        raise SystemExit('unknown tag %d' % tag)
    out.append(rec)
print(json.dumps(out))
)PY";

// An independent writer: the file the reader test above should give back.
const char* kPythonWriter = R"PY(
import struct, sys
def s(text):
    b = text.encode('utf-8'); return struct.pack('<I', len(b)) + b
out = b'PSEQ' + struct.pack('<I', 1)
out += struct.pack('<I', 162) + s('Hop 1') + struct.pack('<d', 915e6)
iq = [0.5, -0.25, 1.0, 0.0, -1.0, 0.125]
out += struct.pack('<I', 160) + s('Bl\u00f6ck \u03bc') + s('tone.wav') + struct.pack('<Ii', 3, 7) + struct.pack('<6f', *iq)
out += struct.pack('<I', 161) + s('Gap') + struct.pack('<ffi', 0.75, -0.5, 1000)
out += struct.pack('<I', 162) + s('') + struct.pack('<d', 2.45e9)
open(sys.argv[1], 'wb').write(out)
)PY";

TEST(ArbSequenceFile, WrittenFilesReadBackByAnIndependentReader) {
  const QString python = arbtest::FindPython();
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
  TempFiles tmp;
  ArbSequenceList list;
  // Append returns the stored entry, whose id and fields are needed below. The accented name takes
  // more bytes in UTF-8 than it has characters, which exposes a length field that counts
  // characters.
  ArbSequence* data = list.Append(IQEntry(QString::fromUtf8("Fr\u00e9quence \u03bc-Block"), Ramp(5, 0.0625f), 12,
                                          QStringLiteral("capture.bin")));
  ArbSequence* gap = list.Append(ConstEntry("Gap", 0.25f, -1.0f, 4096));
  // This value is exact in a double but not in a float, so the comparison below fails if the
  // frequency is stored in single precision.
  ArbSequence* hop = list.Append(FreqEntry("Hop", 1234567890.125));
  ArbSequence unsaved;  // not in the list: its id is skipped
  const QString path = tmp.Path(QStringLiteral("out.seq"));
  // Saved in the order of the ids, not of the list.
  ASSERT_TRUE(list.SaveArbSequence(path, {hop->id, unsaved.id, data->id, gap->id}));

  QString err;
  const QByteArray json = arbtest::RunPython(python, kPythonReader, {path}, &err);
  // A null result means that the script failed, for instance on one of its own asserts about the
  // magic or the version.
  ASSERT_FALSE(json.isNull()) << err.toStdString();
  const QJsonArray recs = QJsonDocument::fromJson(json).array();
  ASSERT_EQ(recs.size(), 3);

  EXPECT_EQ(recs[0].toObject()["tag"].toInt(), 162);
  EXPECT_EQ(recs[0].toObject()["name"].toString(), "Hop");
  EXPECT_EQ(recs[0].toObject()["freq"].toDouble(), 1234567890.125);

  const QJsonObject d = recs[1].toObject();
  EXPECT_EQ(d["tag"].toInt(), 160);
  EXPECT_EQ(d["name"].toString(), data->name);
  EXPECT_EQ(d["nameBytes"].toInt(), data->name.toUtf8().size());
  EXPECT_GT(d["nameBytes"].toInt(), data->name.size());  // UTF-8 bytes, not characters
  EXPECT_EQ(d["file"].toString(), "capture.bin");
  EXPECT_EQ(d["n"].toInt(), 5);
  EXPECT_EQ(d["reps"].toInt(), 12);
  const QJsonArray iq = d["iq"].toArray();
  ASSERT_EQ(iq.size(), 10);
  for (int k = 0; k < 5; ++k) {
    // The values pass through JSON as doubles. Widening a float loses nothing, so after narrowing
    // them again an exact comparison is valid.
    EXPECT_EQ(static_cast<float>(iq[2 * k].toDouble()), data->iq[static_cast<std::size_t>(k)].real());
    EXPECT_EQ(static_cast<float>(iq[2 * k + 1].toDouble()), data->iq[static_cast<std::size_t>(k)].imag());
  }

  const QJsonObject c = recs[2].toObject();
  EXPECT_EQ(c["tag"].toInt(), 161);
  EXPECT_EQ(c["i"].toDouble(), 0.25);
  EXPECT_EQ(c["q"].toDouble(), -1.0);
  EXPECT_EQ(c["length"].toInt(), 4096);
}

TEST(ArbSequenceFile, FilesOfAnIndependentWriterLoad) {
  const QString python = arbtest::FindPython();
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
  TempFiles tmp;
  const QString path = tmp.Path(QStringLiteral("py.seq"));
  QString err;
  ASSERT_FALSE(arbtest::RunPython(python, kPythonWriter, {path}, &err).isNull()) << err.toStdString();

  ArbSequenceList list;
  ArbFileError error;
  ASSERT_TRUE(list.LoadArbSequence(path, &error)) << error.text.toStdString();
  ASSERT_EQ(list.Size(), 4);
  std::set<int> ids;
  for (int k = 0; k < 4; ++k) ids.insert(list.At(k)->id);
  // A set drops duplicates, so four ids in it mean that each loaded entry received a number of its
  // own.
  EXPECT_EQ(ids.size(), 4u);

  EXPECT_EQ(list.At(0)->kind, ArbSeqFrequencyChange);
  EXPECT_EQ(list.At(0)->name, "Hop 1");
  EXPECT_EQ(list.At(0)->frequency, 915e6);

  const ArbSequence& d = *list.At(1);
  EXPECT_EQ(d.kind, ArbSeqIQData);
  EXPECT_EQ(d.name, QString::fromUtf8("Bl\u00f6ck \u03bc"));
  EXPECT_EQ(d.fileName, "tone.wav");
  EXPECT_EQ(d.repetitions, 7);
  EXPECT_EQ(d.iq, (std::vector<c32>{{0.5f, -0.25f}, {1.0f, 0.0f}, {-1.0f, 0.125f}}));

  EXPECT_EQ(list.At(2)->kind, ArbSeqConstant);
  EXPECT_EQ(list.At(2)->i, 0.75f);
  EXPECT_EQ(list.At(2)->q, -0.5f);
  EXPECT_EQ(list.At(2)->length, 1000);

  EXPECT_EQ(list.At(3)->kind, ArbSeqFrequencyChange);
  EXPECT_TRUE(list.At(3)->name.isEmpty());
  EXPECT_EQ(list.At(3)->frequency, 2.45e9);

  // Three samples played 7 times plus the constant of 1000 give 1021, which is also the index of
  // the final frequency change below.
  EXPECT_EQ(list.GetSamplesInSequence(), 3 * 7 + 1000);
  ArbSequencePlayback p;
  ASSERT_TRUE(list.SequenceToPlayback(p));
  EXPECT_EQ(p.changes, (std::vector<std::pair<int, double>>{{0, 915e6}, {1021, 2.45e9}}));
}

TEST(ArbSequenceFile, RoundTripKeepsEveryField) {
  TempFiles tmp;
  ArbSequenceList list = ExampleList();
  list.Append(ConstEntry(QString::fromUtf8("\u00e9t\u00e9"), -0.125f, 1.0f, 7));
  const QString path = tmp.Path(QString::fromUtf8("s\u00e9quence.seq"));
  ASSERT_TRUE(list.SaveArbSequence(path, Ids(list)));
  ArbSequenceList back;
  ASSERT_TRUE(back.LoadArbSequence(path));
  ASSERT_EQ(back.Size(), list.Size());
  for (int k = 0; k < list.Size(); ++k) {
    const ArbSequence& a = *list.At(k);
    const ArbSequence& b = *back.At(k);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.fileName, b.fileName);
    EXPECT_EQ(a.iq, b.iq);
    EXPECT_EQ(a.repetitions, b.repetitions);
    EXPECT_EQ(a.i, b.i);
    EXPECT_EQ(a.q, b.q);
    EXPECT_EQ(a.length, b.length);
    // The frequency is stored only in records of this kind. An entry of another kind comes back
    // with the default value, so comparing it would say nothing about the file.
    if (a.kind == ArbSeqFrequencyChange) {
      EXPECT_EQ(a.frequency, b.frequency);
    }
    EXPECT_NE(a.id, b.id);  // loading takes new numbers
  }
}

TEST(ArbSequenceFile, ReadingRules) {
  TempFiles tmp;
  const Bytes header = Bytes().Text("PSEQ").U32(1);

  ArbSequenceList list;
  // The entry put in first shows that loading replaces the contents. A file with nothing after its
  // header is valid and gives an empty list.
  list.Append(FreqEntry("stale", 1e9));
  EXPECT_TRUE(list.LoadArbSequence(tmp.Write("empty.seq", header.b)));
  EXPECT_TRUE(list.IsEmpty());

  // An unknown tag becomes an empty I/Q entry; the next four bytes are the
  // next tag.
  Bytes unknown = header;
  // The record of tag 200 consists of its tag alone. Reading resumes right after it, and the
  // following frequency record must come out intact.
  unknown.U32(200).U32(162).Str("F").F64(3e9);
  ASSERT_TRUE(list.LoadArbSequence(tmp.Write("unknown.seq", unknown.b)));
  ASSERT_EQ(list.Size(), 2);
  EXPECT_EQ(list.At(0)->kind, ArbSeqIQData);
  EXPECT_TRUE(list.At(0)->iq.empty() && list.At(0)->name.isEmpty());
  EXPECT_EQ(list.At(0)->repetitions, 1);
  EXPECT_EQ(list.At(1)->frequency, 3e9);

  // A zero byte ends the text.
  Bytes zero = header;
  // The stored length is 5 and covers the zero byte and what follows it. The reader has to skip
  // all five bytes to find the frequency, although the name stops at "ab".
  zero.U32(162).Str(std::string("ab\0cd", 5)).F64(1e9);
  ASSERT_TRUE(list.LoadArbSequence(tmp.Write("zero.seq", zero.b)));
  EXPECT_EQ(list.At(0)->name, "ab");

  // Non-finite samples become 0, as in every other sample file.
  Bytes nan = header;
  nan.U32(160).Str("n").Str("f").U32(2).I32(1).F32(std::nanf("")).F32(0.5f).F32(0.25f).F32(INFINITY);
  ASSERT_TRUE(list.LoadArbSequence(tmp.Write("nan.seq", nan.b)));
  // Real and imaginary parts are treated separately: the NaN and the infinity turn into 0 while
  // their finite partners keep their values.
  EXPECT_EQ(list.At(0)->iq, (std::vector<c32>{{0.0f, 0.5f}, {0.25f, 0.0f}}));
}

TEST(ArbSequenceFile, RefusedFilesLeaveTheListEmptyWithAText) {
  TempFiles tmp;
  const Bytes header = Bytes().Text("PSEQ").U32(1);
  struct Case {
    const char* what;
    std::string bytes;
    const char* title;
    const char* text;
  };
  // Records are numbered from 1 in the messages. Counts and string lengths that exceed the
  // remaining bytes must be reported as a short file, not acted upon. The last two rows are
  // well-formed files whose totals are too large: 1000 x 200001 = 200001000 samples, and 150000000
  // + 50000001 = 200000001.
  const Case cases[] = {
      {"magic", Bytes().Text("QSEQ").U32(1).b, "Invalid File", "Invalid file format."},
      {"version", Bytes().Text("PSEQ").U32(2).b, "Invalid File", "Invalid file format."},
      {"short header", "PSE", "Invalid File", "Invalid file format."},
      {"negative constant length", Bytes(header).U32(161).Str("c").F32(0).F32(0).I32(-1).b, "Invalid File",
       "Record 1 holds a negative count."},
      {"negative repetitions", Bytes(header).U32(162).Str("f").F64(1e9).U32(160).Str("").Str("").U32(0).I32(-3).b,
       "Invalid File", "Record 2 holds a negative count."},
      {"sample count beyond the file", Bytes(header).U32(160).Str("").Str("").U32(0x7FFFFFFF).I32(1).F32(0).F32(0).b,
       "Invalid File", "The file ends inside record 1."},
      {"string beyond the file", Bytes(header).U32(162).U32(0xFFFFFFF0u).Text("abc").b, "Invalid File",
       "The file ends inside record 1."},
      {"partial tag", Bytes(header).U8(162).b, "Invalid File", "The file ends inside record 1."},
      {"not-a-number frequency", Bytes(header).U32(162).Str("").F64(std::nan("")).b, "Invalid File",
       "Record 1 holds a value that is not a number."},
      {"infinite constant", Bytes(header).U32(161).Str("").F32(INFINITY).F32(0).I32(4).b, "Invalid File",
       "Record 1 holds a value that is not a number."},
      // 1000 samples played 200001 times: a 8 kB file asking for 1.6 GB.
      {"repetitions over the limit",
       Bytes(header).U32(160).Str("").Str("").U32(1000).I32(200001).Raw(std::string(8000, '\0')).b,
       "Invalid Sequence Size", "Total sequence size too large."},
      {"constants over the limit",
       Bytes(header).U32(161).Str("").F32(0).F32(0).I32(150000000).U32(161).Str("").F32(0).F32(0).I32(50000001).b,
       "Invalid Sequence Size", "Total sequence size too large."},
  };
  for (const Case& c : cases) {
    // Starting from a filled list shows that a file which opens but is refused clears the list,
    // unlike a path that cannot be opened at all.
    ArbSequenceList list = ExampleList();
    ArbFileError error;
    EXPECT_FALSE(list.LoadArbSequence(tmp.Write("bad.seq", c.bytes), &error)) << c.what;
    EXPECT_TRUE(list.IsEmpty()) << c.what;
    EXPECT_EQ(error.title, c.title) << c.what;
    EXPECT_EQ(error.text, c.text) << c.what;
  }
}

TEST(ArbSequenceFile, EveryTruncationOfAGoodFileIsRefused) {
  TempFiles tmp;
  ArbSequenceList list = ExampleList();
  const QString path = tmp.Path(QStringLiteral("good.seq"));
  ASSERT_TRUE(list.SaveArbSequence(path, Ids(list)));
  const QByteArray good = arbtest::ReadFile(path);
  // Cuts at record boundaries give shorter valid files; every other cut
  // falls inside a record.
  int refused = 0;
  // The header takes 8 bytes, so shorter cuts would test only the header check, which the refused
  // files above cover.
  for (int cut = 8; cut < good.size(); ++cut) {
    ArbSequenceList back;
    ArbFileError error;
    const bool ok = back.LoadArbSequence(tmp.Write("cut.seq", good.left(cut).toStdString()), &error);
    if (!ok) {
      ++refused;
      EXPECT_EQ(error.title, "Invalid File") << cut;
      EXPECT_TRUE(back.IsEmpty()) << cut;
    } else {
      EXPECT_LT(back.Size(), list.Size()) << cut;
    }
  }
  // The records take 56, 25 and 19 bytes after the header, which makes a file of 108 bytes and 100
  // cuts. Those at 8, 64 and 89 load, and the other 97 must be refused.
  EXPECT_EQ(refused, good.size() - 8 - 3);  // the header alone and two record boundaries
}

TEST(ArbSequenceFile, PathsThatAreNoRegularFileFailWithoutBlocking) {
  TempFiles tmp;
  // Opening a pipe for reading normally waits until a writer appears, and none ever does here, so
  // a plain open would hang the test.
  const QString fifo = tmp.Fifo(QStringLiteral("pipe.seq"));
  ASSERT_FALSE(fifo.isEmpty());
  ArbSequenceList list = ExampleList();
  ArbFileError error;
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(list.LoadArbSequence(fifo, &error));
  EXPECT_FALSE(list.LoadArbSequence(tmp.Dir(), &error));
  EXPECT_FALSE(list.LoadArbSequence(tmp.Path(QStringLiteral("missing.seq")), &error));
  EXPECT_LT(t.elapsed(), 5000);
  // None of the three paths yields a message. An empty text tells the caller that the file was not
  // opened, as opposed to opened and found invalid.
  EXPECT_TRUE(error.text.isEmpty());
  EXPECT_EQ(list.Size(), 3);  // not opened: unchanged
}

TEST(ArbSequenceFile, SaveFailsIntoAMissingFolderAndReplacesWholeFiles) {
  TempFiles tmp;
  ArbSequenceList list = ExampleList();
  EXPECT_FALSE(list.SaveArbSequence(tmp.Path(QStringLiteral("no/such/folder/x.seq")), Ids(list)));

  // The old file is far longer than the new one, so leftover bytes would show in the size if the
  // content were overwritten in place.
  const QString path = tmp.Write("old.seq", std::string(4096, 'x'));
  ArbSequenceList other;
  other.Append(FreqEntry("f", 1e9));
  ASSERT_TRUE(other.SaveArbSequence(path, Ids(other)));
  // Header, tag, name length, the one-byte name and the frequency: 25 bytes in all.
  EXPECT_EQ(arbtest::ReadFile(path).size(), 8 + 4 + 4 + 1 + 8);
}

}  // namespace

namespace {

TEST(ArbSequenceEditorRules, SaveChecks) {
  ArbSequenceList list = ExampleList();  // one frequency change
  ArbFileError e = CheckSequenceForSave(list);
  EXPECT_EQ(e.title, "Invalid Sequence");
  EXPECT_EQ(e.text, "Invalid number of frequency changes. Cannot be exactly 1 frequency change.");
  // With a second change the list passes, and so does the empty list with none; only a count of
  // exactly one is rejected.
  list.Append(FreqEntry("second", 1e9));
  EXPECT_TRUE(CheckSequenceForSave(list).text.isEmpty());
  EXPECT_TRUE(CheckSequenceForSave(ArbSequenceList()).text.isEmpty());
  // The list now has two frequency changes, so the size check is the one that answers.
  list.Append(ConstEntry("long", 0, 0, 1000000000));
  e = CheckSequenceForSave(list);
  EXPECT_EQ(e.title, "Invalid Sequence Size");
  EXPECT_EQ(e.text, "Total sequence size too large.");
}

// A BLUE type-1000 header of n complex samples of the element type.
std::string BlueFile(char type, const std::string& data, int n) {
  Bytes h;
  // The 12 bytes of text and five integers fill offsets 0 to 31. Then come the data start of 512,
  // the data size in bytes and the type code. A complex sample takes 4 bytes for element type 'I'
  // and 8 for the others.
  h.Text("BLUEEEEIEEEI").I32(0).I32(0).I32(0).I32(0).I32(0).F64(512).F64(n * (type == 'I' ? 4.0 : 8.0)).I32(1000);
  h.U8('C').U8(static_cast<unsigned>(type));
  // Pads with zeros to offset 264, where the sample interval of 1e-6 s belongs. The second
  // padding, to 512, puts the data where the header says it starts.
  h.b.resize(256 + 8, '\0');
  h.F64(1e-6);
  h.b.resize(512, '\0');
  return h.b + data;
}

TEST(ArbSequenceEditorRules, EntryFilesOfEveryKind) {
  TempFiles tmp;
  struct Case {
    int type;
    QString name;
    std::string content;
    std::vector<c32> want;
  };
  // The 16-bit kinds differ in scale. For types 2 and 7 the divisor is 32768, so 16384 becomes 0.5
  // and -32768 becomes -1, while type 4 maps 32767 to exactly 1. An empty raw file counts as
  // success with no samples.
  const Case cases[] = {
      {1, "a.csv", "0.5,-0.25\n1,2\n", {{0.5f, -0.25f}, {1, 2}}},
      {2, "b.iq", Bytes().I16(16384).I16(-32768).b, {{0.5f, -1.0f}}},
      {3, "c.bin", Bytes().F32(0.125f).F32(3).b, {{0.125f, 3}}},
      {4, QString::fromUtf8("d\u00e9j\u00e0.tmp"), BlueFile('I', Bytes().I16(32767).I16(0).b, 1), {{1.0f, 0}}},
      {7, "e.wav",
       Bytes().Text("RIFF").U32(0).Text("WAVEfmt ").U32(16).U16(1).U16(2).U32(8000).U32(32000).U16(4).U16(16)
           .Text("data").U32(4).I16(8192).I16(-8192).b,
       {{0.25f, -0.25f}}},
      {2, "empty.iq", "", {}},
  };
  for (const Case& c : cases) {
    // The old content has to be replaced on success, even by nothing in the case of the empty
    // file. The refused files below start from the same value and must leave it alone.
    std::vector<c32> out{{9, 9}};
    EXPECT_TRUE(ReadSequenceEntryFile(c.type, tmp.Write(c.name, c.content), out)) << c.type;
    EXPECT_EQ(out, c.want) << c.type;
  }
  // Files that do not open as the kind, or are no regular file, change nothing.
  const QString fifo = tmp.Fifo(QStringLiteral("pipe"));
  const std::pair<int, QString> refused[] = {
      {1, tmp.Write("bad.csv", "1,2,3\n")}, {4, tmp.Write("bad.tmp", "BLUE")}, {7, tmp.Write("bad.wav", "RIFF")},
      {5, tmp.Write("x", "1234")},         {2, fifo},                        {2, tmp.Dir()},
  };
  for (const auto& r : refused) {
    std::vector<c32> out{{9, 9}};
    ArbFileError error;
    EXPECT_FALSE(ReadSequenceEntryFile(r.first, r.second, out, &error)) << r.second.toStdString();
    EXPECT_EQ(out, (std::vector<c32>{{9, 9}}));
    EXPECT_TRUE(error.text.isEmpty());
  }
  std::vector<c32> out;
  ArbFileError error;
  // The sparse file reports a size one sample over the limit, at 8 bytes per float pair, without
  // filling the disk. Unlike the refusals above, this one must come with a title and a text.
  EXPECT_FALSE(ReadSequenceEntryFile(3, tmp.Sparse(QStringLiteral("huge.bin"), (kMaxArbSamples + 1) * 8), out, &error));
  EXPECT_EQ(error.title, "Error");
  EXPECT_FALSE(error.text.isEmpty());
}

}  // namespace
