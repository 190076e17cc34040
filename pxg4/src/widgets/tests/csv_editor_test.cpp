#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "widgets/csv_editor.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The table as rows of texts, for comparisons.
std::vector<std::vector<QString>> Texts(const CSVEditor& t) {
  std::vector<std::vector<QString>> rows;
  for (int r = 0; r < t.RowCount(); ++r) {
    std::vector<QString> row;
    // Cells past a row's end come back as the default: mark them.
    for (int c = 0; t.GetValue(r, c, QStringLiteral("<end>")) != QVariant(QStringLiteral("<end>")); ++c) {
      row.push_back(t.GetValue(r, c).toString());
    }
    rows.push_back(row);
  }
  return rows;
}

class CsvTable : public testing::Test {
 protected:
  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir_;
};

TEST_F(CsvTable, NullCellsWriteAsEmptyTexts) {
  CSVEditor t(2, 3);
  EXPECT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.ColumnCount(), 3);
  EXPECT_TRUE(t.GetValue(1, 2, 99).isNull());  // exists, never set: null, not the default
  ASSERT_TRUE(t.WriteToFile(Path("a.csv")));
  EXPECT_EQ(ReadAll(Path("a.csv")), QByteArray(",,\n,,\n"));
}

TEST_F(CsvTable, SettingACellGrowsRowsAndColumns) {
  CSVEditor t(0, 0);
  EXPECT_EQ(t.ColumnCount(), 0);
  t.SetValue(2, 3, 7.5);
  EXPECT_EQ(t.RowCount(), 3);
  EXPECT_EQ(t.ColumnCount(), 4);
  EXPECT_EQ(t.GetValue(0, 0, "d").toString(), "d");  // row 0 has no cells
  EXPECT_TRUE(t.GetValue(2, 0, "d").isNull());
  ASSERT_TRUE(t.WriteToFile(Path("b.csv")));
  EXPECT_EQ(ReadAll(Path("b.csv")), QByteArray("\n\n,,,7.5\n"));

  // Negative indices are ignored and read as the default.
  t.SetValue(-1, 0, 1);
  t.SetValue(0, -1, 1);
  EXPECT_EQ(t.RowCount(), 3);
  EXPECT_EQ(t.GetValue(-1, 0, "d").toString(), "d");
  EXPECT_EQ(t.GetValue(0, -1, "d").toString(), "d");
  EXPECT_EQ(t.GetValue(3, 0, "d").toString(), "d");
  EXPECT_EQ(t.GetValue(2, 4, "d").toString(), "d");
}

TEST_F(CsvTable, FillingABuiltTableAddsNoRows) {
  const int n = 5;
  CSVEditor t(n, 2);
  for (int r = 0; r < n; ++r) {
    t.SetValue(r, 0, r);
    t.SetValue(r, 1, QString("x%1").arg(r));
  }
  ASSERT_TRUE(t.WriteToFile(Path("c.csv")));
  EXPECT_EQ(ReadAll(Path("c.csv")).count('\n'), n);
  CSVEditor back;
  ASSERT_TRUE(back.ReadInFile(Path("c.csv")));
  EXPECT_EQ(back.RowCount(), n);
  EXPECT_EQ(back.GetValue(4, 1).toString(), "x4");
  EXPECT_EQ(back.GetValue(3, 0).type(), QVariant::String);  // every cell read is a text
}

TEST_F(CsvTable, ReadingSplitsEveryLineAtEveryComma) {
  struct Row {
    const char* bytes;
    std::vector<std::vector<QString>> rows;
  };
  const Row rows[] = {
      {"a,,b\n\nc", {{"a", "", "b"}, {""}, {"c"}}},
      {"a,,b\r\n\r\nc\r\n", {{"a", "", "b"}, {""}, {"c"}}},
      {"", {}},
      {",\n", {{"", ""}}},
      {" 1.5 , -2 \n", {{" 1.5 ", " -2 "}}},
      {"\"q,r\",s\n", {{"\"q", "r\"", "s"}}},  // no quoting: quotes are plain text
  };
  for (const Row& r : rows) {
    WriteAll(Path("d.csv"), r.bytes);
    CSVEditor t(4, 4);
    ASSERT_TRUE(t.ReadInFile(Path("d.csv")));
    EXPECT_EQ(Texts(t), r.rows) << r.bytes;
  }
}

TEST_F(CsvTable, FailedReadOrWriteKeepsTheTable) {
  CSVEditor t(1, 1);
  t.SetValue(0, 0, "keep");
  EXPECT_FALSE(t.ReadInFile(Path("missing.csv")));
  EXPECT_FALSE(t.ReadInFile(QString()));
  EXPECT_EQ(t.GetValue(0, 0).toString(), "keep");
  EXPECT_FALSE(t.WriteToFile(Path("no/such/folder/x.csv")));
  EXPECT_FALSE(QFile::exists(Path("no/such/folder/x.csv")));
}

// A file that opens but cannot take the data (a full disk) is a failed
// write too.
TEST_F(CsvTable, WriteToAFullDeviceFails) {
  if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
  CSVEditor t(1, 1);
  t.SetValue(0, 0, "data");
  EXPECT_FALSE(t.WriteToFile(QStringLiteral("/dev/full")));
}

// Python's csv module reads what we write the same way we do, for cells
// within the format's limits (no comma, quote or line end in a cell).
TEST_F(CsvTable, PythonCsvModuleReadsTheSameTable) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";

  CSVEditor t(0, 0);
  const QVariant cells[][4] = {
      {QVariant(1.5), QVariant(-2), QVariant("text with blanks"), QVariant()},
      {QVariant("µs"), QVariant(1e-7), QVariant(""), QVariant(true)},
      {QVariant(0), QVariant(), QVariant(), QVariant("end")},
  };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) t.SetValue(r, c, cells[r][c]);
  }
  t.SetValue(4, 1, "after an empty row");  // row 3 has no cells
  t.SetValue(5, 0, 3.25);                  // a row of one cell
  ASSERT_TRUE(t.WriteToFile(Path("py.csv")));

  QProcess p;
  p.start(python, {"-c",
                   "import csv, json, sys\n"
                   "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                   "    print(json.dumps([row for row in csv.reader(f)]))\n",
                   Path("py.csv")});
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QJsonArray pyRows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();

  CSVEditor back;
  ASSERT_TRUE(back.ReadInFile(Path("py.csv")));
  const auto ours = Texts(back);
  ASSERT_EQ(static_cast<int>(ours.size()), pyRows.size());
  for (int r = 0; r < pyRows.size(); ++r) {
    std::vector<QString> theirs;
    for (const auto& cell : pyRows[r].toArray()) theirs.push_back(cell.toString());
    // An empty line is no row for Python's reader and one empty cell for ours.
    if (theirs.empty()) theirs.push_back(QString());
    EXPECT_EQ(ours[r], theirs) << "row " << r;
  }
  // And both are the table that was written.
  EXPECT_EQ(ours[0], (std::vector<QString>{"1.5", "-2", "text with blanks", ""}));
  EXPECT_EQ(ours[1], (std::vector<QString>{"µs", "1e-07", "", "true"}));
  EXPECT_EQ(ours[3], std::vector<QString>{""});
  EXPECT_EQ(ours[5], std::vector<QString>{"3.25"});

  // The other way: a file Python's writer makes from plain cells.
  QProcess w;
  w.start(python, {"-c",
                   "import csv, sys\n"
                   "with open(sys.argv[1], 'w', newline='', encoding='utf-8') as f:\n"
                   "    csv.writer(f, lineterminator='\\n').writerows([['0.5', '-1'], ['a b', '', 'c']])\n",
                   Path("from_py.csv")});
  ASSERT_TRUE(w.waitForFinished(30000));
  ASSERT_EQ(w.exitCode(), 0);
  ASSERT_TRUE(back.ReadInFile(Path("from_py.csv")));
  EXPECT_EQ(Texts(back), (std::vector<std::vector<QString>>{{"0.5", "-1"}, {"a b", "", "c"}}));
}

}  // namespace
