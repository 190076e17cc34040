// The command table as a whole: 335 rows with ascending ids, no pattern
// twice, every row reached first by its own headers, query rows right
// after their set rows.

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "remote/scpi.h"
#include "remote/scpi_commands.h"

namespace {

// The header a client writes for a row with every keyword in its short
// (or long) form, optional ones included, with or without the optional
// ones.
QString Header(const QList<ScpiKeyword>& keywords, bool longForm, bool withOptional) {
  QStringList parts;
  bool query = false;
  for (const ScpiKeyword& k : keywords) {
    if (k.longForm == QLatin1String("?")) {
      query = true;
      continue;
    }
    if (k.optional && !withOptional) continue;
    parts << (longForm ? k.longForm : k.shortForm).toUpper();
  }
  return QLatin1Char(':') + parts.join(QLatin1Char(':')) + (query ? QStringLiteral("?") : QString());
}

TEST(ScpiTable, RowsAndIds) {
  ASSERT_EQ(scpiCommandCount(), 335);
  QSet<QString> patterns;
  for (int i = 0; i < scpiCommandCount(); ++i) {
    const ScpiCommand& row = scpiCommands[i];
    EXPECT_EQ(row.id, i + 1) << row.pattern;
    const QString pattern = QString::fromLatin1(row.pattern);
    EXPECT_FALSE(patterns.contains(pattern.toLower())) << row.pattern;
    patterns.insert(pattern.toLower());
    // Letters, ":", "&", "*" and a final "?" only.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[:&*A-Za-z]+\\??$")).match(pattern).hasMatch()) << row.pattern;
  }
}

TEST(ScpiTable, EveryRowReachedFirstByItsOwnHeaders) {
  const Scpi scpi;
  const QVector<ScpiCallbackList>& table = scpi.CompiledTable();
  ASSERT_EQ(table.size(), 335);
  for (int i = 0; i < table.size(); ++i) {
    for (bool longForm : {false, true}) {
      for (bool withOptional : {true, false}) {
        const QString header = Header(table[i].keywords, longForm, withOptional);
        const int row = scpi.FindRow({}, header);
        // Leaving the optional keywords out may make two rows one header
        // (":OUTPut" is the RF state); then the earlier row is the one meant.
        if (withOptional)
          EXPECT_EQ(row, i) << header.toStdString() << " reaches " << (row >= 0 ? scpiCommands[row].pattern : "nothing");
        else
          EXPECT_TRUE(row == i || (row >= 0 && row < i)) << header.toStdString();
        // Lower case and without the leading colon, the same.
        const int lower = scpi.FindRow({}, header.mid(1).toLower());
        EXPECT_EQ(lower, row) << header.toStdString();
      }
    }
  }
}

TEST(ScpiTable, QueriesFollowTheirSetRows) {
  QHash<QString, int> idOf;
  for (int i = 0; i < scpiCommandCount(); ++i) idOf.insert(QString::fromLatin1(scpiCommands[i].pattern), scpiCommands[i].id);
  // Queries without a set row of the same pattern.
  const QSet<int> queryOnly = {1, 4, 11, 12, 20, 21, 22, 23, 24, 25, 26, 62, 163, 164, 170, 313, 314, 323, 334};
  int pairs = 0;
  for (int i = 0; i < scpiCommandCount(); ++i) {
    const QString pattern = QString::fromLatin1(scpiCommands[i].pattern);
    if (!pattern.endsWith(QLatin1Char('?'))) continue;
    const int id = scpiCommands[i].id;
    const QString set = pattern.left(pattern.size() - 1);
    if (queryOnly.contains(id)) {
      EXPECT_FALSE(idOf.contains(set)) << pattern.toStdString();
      continue;
    }
    ASSERT_TRUE(idOf.contains(set)) << pattern.toStdString();
    EXPECT_EQ(idOf.value(set) + 1, id) << pattern.toStdString();
    ++pairs;
  }
  EXPECT_GT(pairs, 130);
  // The filter-length pair keeps its two short forms.
  EXPECT_STREQ(scpiCommands[168].pattern, ":&SOURce:RADio:CUSTom:FILTer:LENgth");
  EXPECT_STREQ(scpiCommands[169].pattern, ":&SOURce:RADio:CUSTom:FILTer:LENGth?");
  const Scpi scpi;
  EXPECT_EQ(scpi.FindRow({}, QStringLiteral("RAD:CUST:FILT:LEN")), 168);
  EXPECT_EQ(scpi.FindRow({}, QStringLiteral("RAD:CUST:FILT:LENG?")), 169);
  EXPECT_EQ(scpi.FindRow({}, QStringLiteral("RAD:CUST:FILT:LEN?")), -1);
  EXPECT_EQ(scpi.FindRow({}, QStringLiteral("RAD:CUST:FILT:LENGTH?")), 169);
}

// Keyword compilation and matching, case by case.
TEST(ScpiTable, PatternsAndMatching) {
  const QList<ScpiKeyword> freq = buildCommandTree(QStringLiteral(":&SOURce:FREQuency"));
  ASSERT_EQ(freq.size(), 2);
  EXPECT_TRUE(freq[0].optional);
  EXPECT_EQ(freq[0].shortForm, QStringLiteral("sour"));
  EXPECT_EQ(freq[1].longForm, QStringLiteral("frequency"));
  EXPECT_EQ(buildCommandTree(QStringLiteral("*IDN?"))[0].shortForm, QStringLiteral("*idn"));
  EXPECT_EQ(buildCommandTree(QStringLiteral("*IDN?")).last().shortForm, QStringLiteral("?"));
  EXPECT_EQ(buildCommandTree(QStringLiteral("LENgth"))[0].shortForm, QStringLiteral("len"));
  EXPECT_EQ(buildCommandTree(QStringLiteral("LENGth"))[0].shortForm, QStringLiteral("leng"));
  const QList<ScpiKeyword> suffixed = buildCommandTree(QStringLiteral(":OUTPut#:&STATe"));
  EXPECT_TRUE(suffixed[0].suffix);

  struct Case {
    const char* header;
    const char* path;
    bool match;
    QList<int> suffixes;
  };
  const Case cases[] = {
      {"OUTP3", "", true, {3}},      {"OUTP", "", true, {-1}},  {"OUTPUT12:STAT", "", true, {12}},
      {"OUTP:STAT2", "", false, {}}, {"STAT", "outp", true, {-1}}, {":OUTP3:STATE", "", true, {3}},
      {"OUT", "", false, {}},
  };
  for (const Case& c : cases) {
    QList<int> s;
    const QStringList path = QString::fromLatin1(c.path).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    EXPECT_EQ(matchCommand(QString::fromLatin1(c.header), suffixed, path, s), c.match) << c.header;
    if (c.match) {
      EXPECT_EQ(s, c.suffixes) << c.header;
    }
  }
  EXPECT_EQ(scpiCommandToPath(buildCommandTree(QStringLiteral(":SYSTem:ERRor:&NEXT?"))),
            (QStringList{QStringLiteral("syst"), QStringLiteral("err")}));
  EXPECT_EQ(separateParameters(QStringLiteral("  FREQ  1 GHz ")), (QStringList{QStringLiteral("FREQ"), QStringLiteral(" 1 GHz")}));
  EXPECT_EQ(separateParameters(QStringLiteral("*RST")), (QStringList{QStringLiteral("*RST"), QString()}));
}

}  // namespace
