/*
 * Tests the dialog that edits a string of bits, the read-only line edit that opens it, and the
 * digital modulation page that takes its result. Text goes in through buttons, typing or files and
 * is read back with GetData. Dialogs and message boxes block the call that opens them, so a test
 * first queues its answers in a ModalAnswerer, in the order the windows will appear. The seed is a
 * static shared by the dialogs, so SetUp puts it back before each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "digital/mode_digital_mod.h"
#include "digital/symbol_editor.h"
#include "dsp/prbs.h"
#include "generators/digital_mod_settings.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"
#include "digital/tests/editor_test_support.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"

namespace {

using modaltest::ModalAnswerer;

using editortest::Button;
using editortest::Click;

class SymbolEditorTest : public testing::Test {
 protected:
  // An ASSERT that fails here makes GoogleTest skip the test body, so no test runs without its
  // folder. The seed outlives a dialog, and without the reset a test that ran earlier could change
  // the 23 expected on opening.
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir_.isValid());
    SymbolEditorDialog::staticSeed = 23;
  }

  QString Write(const QString& name, const QByteArray& content) {
    return editortest::WriteTestFile(dir_, name, content);
  }

  QTemporaryDir dir_;
};

TEST_F(SymbolEditorTest, BuildsTheWindowAndCountsEveryCharacter) {
  SymbolEditorDialog d;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Symbol Editor"));
  EXPECT_TRUE(d.isModal());
  // QFont reports the family that was asked for, so this holds on machines without the font.
  EXPECT_EQ(d.TextEdit()->font().family(), QStringLiteral("Courier New"));
  EXPECT_EQ(d.TextEdit()->font().pointSize(), 12);
  EXPECT_EQ(d.TextEdit()->wordWrapMode(), QTextOption::WrapAnywhere);
  for (const char* b : {"0", "1", "Insert PN9", "Insert PN15", "Load Ascii File", "Load Binary File", "Save Data",
                        "Clear", "Accept"}) {
    EXPECT_NE(Button(d, QString::fromLatin1(b)), nullptr);
  }
  EXPECT_EQ(d.SeedEdit()->GetValue(), 23.0);
  // Invalid characters count as well: the label tells the text's length.
  d.SetData(QStringLiteral("10x1"));
  EXPECT_EQ(d.CountLabel()->text(), QStringLiteral("Bits 4"));
  EXPECT_FALSE(d.validateText());
  d.SetData(QString());
  EXPECT_EQ(d.CountLabel()->text(), QStringLiteral("Bits 0"));
  EXPECT_TRUE(d.validateText());
}

TEST_F(SymbolEditorTest, ButtonsInsertAtTheCursorAndReplaceASelection) {
  SymbolEditorDialog d;
  d.SetData(QStringLiteral("0000"));
  QTextCursor c = d.TextEdit()->textCursor();
  // Selects the characters at 1 and 2. Pressing "1" replaces both, giving 010 with the cursor at
  // position 2; the label counts from one and so shows 3.
  c.setPosition(1);
  c.setPosition(3, QTextCursor::KeepAnchor);
  // textCursor() returned a copy, so the selection takes effect only when it is set back.
  d.TextEdit()->setTextCursor(c);
  Click(d, "1");
  EXPECT_EQ(d.GetData(), QStringLiteral("010"));
  EXPECT_EQ(d.CursorLabel()->text(), QStringLiteral("Cursor Pos 3"));
  Click(d, "0");
  EXPECT_EQ(d.GetData(), QStringLiteral("0100"));
  EXPECT_EQ(d.CursorLabel()->text(), QStringLiteral("Cursor Pos 4"));
  Click(d, "Clear");
  EXPECT_EQ(d.GetData(), QString());
  EXPECT_EQ(d.CursorLabel()->text(), QStringLiteral("Cursor Pos 1"));
}

TEST_F(SymbolEditorTest, PnInsertsOnePeriodFromTheClampedSeed) {
  // The used column is the seed after clamping to 0 .. 2^30 and dropping the fraction, so -5 gives
  // 0 and 7.9 gives 7. A full period has 2^order - 1 bits, 511 or 32767. A seed that leaves zero
  // in the register gives one bit instead; 1000000 leaves 16960 in 15 bits, so it runs the full
  // period.
  const struct {
    const char* button;
    double seed;
    int used;
    int order;
    int length;
  } cases[] = {
      {"Insert PN9", 23, 23, 9, 511},       {"Insert PN15", 23, 23, 15, 32767},
      {"Insert PN9", 0, 0, 9, 1},           {"Insert PN9", -5, 0, 9, 1},
      {"Insert PN15", 1e6, 1000000, 15, 32767},
      {"Insert PN9", 2e9, 1 << 30, 9, 1},  // 2^30 is 0 in a 9-bit register
      {"Insert PN15", 7.9, 7, 15, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.button << " seed " << c.seed);
    SymbolEditorDialog d;
    d.SeedEdit()->SetValue(c.seed);
    Click(d, c.button);
    EXPECT_EQ(d.GetData().size(), c.length);
    // Comparing with the sequence of the used seed, not the typed one, shows that the clamp comes
    // before the bits are built.
    EXPECT_EQ(d.GetData(), buildPRBSString(c.order, c.used));
    EXPECT_EQ(d.SeedEdit()->GetValue(), static_cast<double>(c.used));
    EXPECT_EQ(SymbolEditorDialog::staticSeed, c.used);
    // The next editor opens with the seed used.
    SymbolEditorDialog next;
    EXPECT_EQ(next.SeedEdit()->GetValue(), static_cast<double>(c.used));
  }
  SymbolEditorDialog d;
  d.SeedEdit()->SetValue(0);
  // A zero register can only produce zeros, so its period is the single bit 0.
  Click(d, "Insert PN9");
  EXPECT_EQ(d.GetData(), QStringLiteral("0"));
}

TEST_F(SymbolEditorTest, AsciiFilesThroughTheLoadButton) {
  // Text of only 0 and 1 is taken bit by bit, but one other hex digit makes every digit worth four
  // bits, so 12 becomes 0001 0010. The zero-byte case gives its length of 7, as QByteArray would
  // otherwise stop at the zero, and its literal is split because the digits after the zero would
  // be read as part of the octal escape.
  const struct {
    const char* what;
    QByteArray bytes;
    const char* expected;  // nullptr: refused with the warning, text unchanged
  } cases[] = {
      {"binary digits, white space between", QByteArray("1010 0101\n"), "10100101"},
      {"tabs and CRLF anywhere", QByteArray("\t1\r\n0 1\r\n"), "101"},
      {"hex upper case", QByteArray("A5"), "10100101"},
      {"hex lower case", QByteArray("a5"), "10100101"},
      {"a hex digit makes 0 and 1 hex too", QByteArray("12"), "00010010"},
      {"invalid character", QByteArray("10G1"), nullptr},
      {"nan is no bit text", QByteArray("nan"), nullptr},
      {"stops at a zero byte", QByteArray("101\0" "111", 7), "101"},
      {"only white space empties the text", QByteArray(" \n"), ""},
      {"a non-Latin character", QByteArray("1\xc3\xa9"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Write("bits.txt", c.bytes);
    SymbolEditorDialog d;
    // A known text that differs from every expected result, so both a replacement and a refusal
    // can be seen.
    d.SetData(QStringLiteral("11"));
    ModalAnswerer answer;
    answer.ExpectFile(path);
    // The warning opens after the file has been chosen, so it is queued second.
    if (c.expected == nullptr) answer.ExpectBox();
    Click(d, "Load Ascii File");
    QTest::qWait(1);
    ASSERT_TRUE(answer.AllAnswered());
    if (c.expected == nullptr) {
      ASSERT_EQ(answer.Boxes().size(), 1u);
      EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("Invalid Data"));
      EXPECT_EQ(answer.Boxes()[0].text,
                QStringLiteral("Data in file loaded does not match acceptable input. Acceptable values are zeros and "
                               "ones only"));
      EXPECT_EQ(d.GetData(), QStringLiteral("11"));
    } else {
      EXPECT_EQ(d.GetData(), QString::fromLatin1(c.expected));
    }
  }
}

TEST_F(SymbolEditorTest, BinaryFilesGiveEightBitsPerByteMostSignificantFirst) {
  // 0xA5 is 10100101 and 0x01 is 00000001, so the leading zeros of a byte must be kept.
  const QString path = Write("bits.bin", QByteArray("\xa5\x01", 2));
  SymbolEditorDialog d;
  ModalAnswerer answer;
  answer.ExpectFile(path);
  Click(d, "Load Binary File");
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(d.GetData(), QStringLiteral("1010010100000001"));
}

TEST_F(SymbolEditorTest, NoFileChosenChangesNothing) {
  SymbolEditorDialog d;
  d.SetData(QStringLiteral("01"));
  ModalAnswerer answer;
  // An empty name stands for a cancelled dialog; one is queued for each of the three clicks.
  answer.ExpectFile(QString());
  answer.ExpectFile(QString());
  answer.ExpectFile(QString());
  Click(d, "Load Ascii File");
  Click(d, "Load Binary File");
  Click(d, "Save Data");
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(d.GetData(), QStringLiteral("01"));
}

TEST_F(SymbolEditorTest, FilesBeyondTheBitCapAreRefusedWithTheWarning) {
  // The cap counts bits, and a file byte is worth eight in a binary file, four as a hex digit and
  // one as a binary digit. Dividing the cap by that and adding one gives the smallest file over
  // the limit, so the hex file is refused although it has far fewer bytes than the cap.
  const struct {
    const char* what;
    QString path;
    bool binary;
  } cases[] = {
      {"binary file one byte over", Write("big.bin", QByteArray(kMaxBitSequenceLength / 8 + 1, '\x55')), true},
      {"hex text one digit over", Write("big.txt", QByteArray(kMaxBitSequenceLength / 4 + 1, 'f')), false},
      {"binary text one bit over", Write("big2.txt", QByteArray(kMaxBitSequenceLength + 1, '1')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SymbolEditorDialog d;
    d.SetData(QStringLiteral("1"));
    ModalAnswerer answer;
    answer.ExpectBox();
    EXPECT_FALSE(c.binary ? d.LoadBinaryFile(c.path) : d.LoadAsciiFile(c.path));
    ASSERT_EQ(answer.Boxes().size(), 1u);
    EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("Invalid Data"));
    EXPECT_TRUE(answer.Boxes()[0].text.contains(QString::number(kMaxBitSequenceLength)));
    EXPECT_EQ(d.GetData(), QStringLiteral("1"));
  }
}

// Laying out 16 M characters takes the text edit seconds; far longer under
// the sanitizers, where the refusals above already run.
#ifndef PXG_SANITIZER_BUILD
TEST_F(SymbolEditorTest, AFileExactlyAtTheBitCapLoads) {
  SymbolEditorDialog d;
  // The cap itself is allowed. Each byte 0x80 gives 10000000, and the nine characters compared
  // below reach into the second byte, which shows that bytes follow each other without a gap.
  EXPECT_TRUE(d.LoadBinaryFile(Write("max.bin", QByteArray(kMaxBitSequenceLength / 8, '\x80'))));
  EXPECT_EQ(d.GetData().size(), kMaxBitSequenceLength);
  EXPECT_EQ(d.GetData().left(9), QStringLiteral("100000001"));
}
#endif

TEST_F(SymbolEditorTest, UnreadableAndUnwritableFilesShowTheirBoxes) {
  SymbolEditorDialog d;
  d.SetData(QStringLiteral("0110"));
  const QString missing = dir_.path() + "/missing.txt";
  const QString noFolder = dir_.path() + "/no/such/folder/out.txt";
  ModalAnswerer answer;
  answer.ExpectBox();
  answer.ExpectBox();
  answer.ExpectBox();
  EXPECT_FALSE(d.LoadAsciiFile(missing));
  EXPECT_FALSE(d.LoadBinaryFile(missing));
  EXPECT_FALSE(d.SaveFile(noFolder));
  ASSERT_EQ(answer.Boxes().size(), 3u);
  EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("Error"));
  EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Unable to open file selected"));
  EXPECT_EQ(answer.Boxes()[1].text, QStringLiteral("Unable to open file selected"));
  EXPECT_EQ(answer.Boxes()[2].title, QStringLiteral("Warning"));
  EXPECT_EQ(answer.Boxes()[2].text, QStringLiteral("Unable to save to file location"));
  EXPECT_EQ(d.GetData(), QStringLiteral("0110"));
}

TEST_F(SymbolEditorTest, SavedTextIsTheBareTextAndLoadsBack) {
  const QString path = dir_.path() + "/saved.txt";
  // Longer than the seven bits saved over it, so a file that was not truncated would show its old
  // tail.
  Write("saved.txt", "old content that must go");
  SymbolEditorDialog d;
  d.SetData(QStringLiteral("1100101"));
  ModalAnswerer answer;
  answer.ExpectFile(path);
  answer.ExpectFile(path);
  Click(d, "Save Data");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("1100101"));
  d.SetData(QString());
  Click(d, "Load Ascii File");
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(d.GetData(), QStringLiteral("1100101"));
}

TEST_F(SymbolEditorTest, FilesFromAnIndependentWriterLoad) {
  // Python writes random bytes as a binary file and as hexadecimal text
  // broken into lines, and the bits it expects as a third file.
  const QString script = QStringLiteral(
      "import random, sys\n"
      "d = sys.argv[1]\n"
      "rng = random.Random(5)\n"
      "data = bytes(rng.randrange(256) for _ in range(300))\n"
      "open(d + '/py.bin', 'wb').write(data)\n"
      "h = data.hex()\n"
      "open(d + '/py_hex.txt', 'w').write('\\r\\n'.join(h[i:i + 32] for i in range(0, len(h), 32)) + '\\n')\n"
      "open(d + '/py_expected.txt', 'w').write(''.join(format(b, '08b') for b in data))\n");
  QProcess py;
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, dir_.path()});
  // Failure to start, a crash, more than 30 seconds or a nonzero exit code skips the test instead
  // of failing it.
  if (!py.waitForFinished(30000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
    GTEST_SKIP() << "python3 is missing";
  }
  QFile expectedFile(dir_.path() + "/py_expected.txt");
  ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
  const QString expected = QString::fromLatin1(expectedFile.readAll());
  // 300 bytes of 8 bits. The same data makes 600 hex digits in 19 lines, so the text loader has to
  // drop the carriage returns and line feeds between them.
  ASSERT_EQ(expected.size(), 2400);
  SymbolEditorDialog d;
  ModalAnswerer answer;
  answer.ExpectFile(dir_.path() + "/py.bin");
  answer.ExpectFile(dir_.path() + "/py_hex.txt");
  Click(d, "Load Binary File");
  EXPECT_EQ(d.GetData(), expected);
  d.SetData(QString());
  Click(d, "Load Ascii File");
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(d.GetData(), expected);
}

TEST_F(SymbolEditorTest, AcceptOnlyTakesBitText) {
  // A line feed or a space is refused here, although the text file loader drops both; empty text
  // is valid.
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {{"", true}, {"0110", true}, {"01a0", false}, {"01\n10", false}, {"1 0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SymbolEditorDialog d;
    d.SetData(QString::fromLatin1(c.text));
    ModalAnswerer answer;
    answer.Expect<SymbolEditorDialog>([](SymbolEditorDialog* dlg) { Click(*dlg, "Accept"); });
    if (!c.accepted) {
      // Clicking Accept opens the notification on top of the dialog, so the box must be answered
      // before Escape can reach the dialog again.
      answer.ExpectBox();
      // Refused: still open; Escape rejects it.
      answer.Expect<SymbolEditorDialog>([](SymbolEditorDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    }
    EXPECT_EQ(d.exec(), c.accepted ? 1 : 0);
    EXPECT_TRUE(answer.AllAnswered());
    if (!c.accepted) {
      ASSERT_EQ(answer.Boxes().size(), 1u);
      EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("Notification"));
      EXPECT_EQ(answer.Boxes()[0].text,
                QStringLiteral("You have entered an invalid binary number. Please update and try again."));
    }
  }
}

TEST_F(SymbolEditorTest, LineEditOpensTheEditorAndKeepsItsStringOnReject) {
  const struct {
    const char* what;
    const char* typed;
    bool accept;
    const char* stored;
    const char* shown;
  } cases[] = {
      {"accepted bits replace the string", "110011", true, "110011", "6 bits"},
      {"accepted empty text stores 0", "", true, "0", "1 bits"},
      {"Escape after typing letters keeps the string", "abc", false, "1010", "4 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SymbolLineEdit edit;
    EXPECT_TRUE(edit.isReadOnly());
    edit.SetData(QStringLiteral("1010"));
    EXPECT_EQ(edit.text(), QStringLiteral("4 bits"));
    int updates = 0;
    QObject::connect(&edit, &SymbolLineEdit::dataUpdated, [&updates]() { ++updates; });
    ModalAnswerer answer;
    const QString typed = QString::fromLatin1(c.typed);
    const bool accept = c.accept;
    answer.Expect<SymbolEditorDialog>([typed, accept](SymbolEditorDialog* d) {
      EXPECT_EQ(d->GetData(), QStringLiteral("1010"));
      Click(*d, "Clear");
      QTest::keyClicks(d->TextEdit(), typed);
      if (accept) {
        Click(*d, "Accept");
      } else {
        QTest::keyClick(d, Qt::Key_Escape);
      }
    });
    // Returns only after the editor has closed, because its modal loop runs inside the click, so
    // the results can be checked right away.
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_TRUE(answer.AllAnswered());
    EXPECT_EQ(edit.GetData(), QString::fromLatin1(c.stored));
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
    // The signal comes once per opening, also when the editor was rejected and the string stayed
    // the same.
    EXPECT_EQ(updates, 1);
  }
}

TEST_F(SymbolEditorTest, ThePageTakesTheAcceptedBits) {
  ModeViewDigitalMod page;
  page.Preset();
  ModalAnswerer answer;
  // The first call to defineCustomSequence gets this answer and the second gets the next one,
  // which changes the text and then rejects. The page must start from 0000 after Preset and keep
  // 0111 after the second call.
  answer.Expect<SymbolEditorDialog>([](SymbolEditorDialog* d) {
    EXPECT_EQ(d->GetData(), QStringLiteral("0000"));
    d->SetData(QStringLiteral("0111"));
    Click(*d, "Accept");
  });
  answer.Expect<SymbolEditorDialog>([](SymbolEditorDialog* d) {
    d->SetData(QStringLiteral("1"));
    d->reject();
  });
  page.defineCustomSequence();
  EXPECT_EQ(page.GetDataSequence(), QStringLiteral("0111"));
  page.defineCustomSequence();
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(page.GetDataSequence(), QStringLiteral("0111"));
}

}  // namespace
