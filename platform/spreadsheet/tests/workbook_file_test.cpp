// Workbook files: round trips, all-or-nothing reads of damaged files, atomic replacing writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "crc32.h"
#include "workbook_codec.h"
#include "spreadsheet/f1book.h"
#include "text_cases.h"

namespace {

// Each test gets a fresh fixture and with it its own temporary folder, deleted when `dir_` is
// destroyed, so file names may repeat between tests.
class WorkbookFile : public ::testing::Test {
 protected:
  QString PathOf(const QString& name) const { return dir_.filePath(name); }

  // The ASSERT macros need a void function and leave only this helper: after a failed write the
  // calling test goes on.
  void WriteBytes(const QString& name, const QByteArray& bytes) const {
    QFile file(PathOf(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  // A file that cannot be opened gives the same empty array as an empty file, so callers that need
  // content must check the size.
  QByteArray ReadBytes(const QString& name) const {
    QFile file(PathOf(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // A book with a few cells that every read below would replace.
  static TF1Book Sentinel() {
    TF1Book book;
    book.SetCellText(7, 7, QStringLiteral("sentinel"));
    book.SetCellText(3, 1, QStringLiteral("0"));
    return book;
  }

  // Reading `bytes` must fail with a reason holding `reasonPart` and leave the book as it was. Only
  // the reason "not a workbook file" says the file is of another kind; a cut or damaged workbook is not.
  void ExpectRefused(const QByteArray& bytes, const std::string& reasonPart, const std::string& label) {
    WriteBytes(QStringLiteral("damaged.uvo"), bytes);
    TF1Book book = Sentinel();
    // No file passed in here carries type 9, so a type stored before the failure would show.
    short type = 9;
    try {
      book.ReadWorkbook(PathOf(QStringLiteral("damaged.uvo")), type);
      ADD_FAILURE() << label << ": accepted";
    } catch (const WorkbookError& error) {
      EXPECT_EQ(error.path(), PathOf(QStringLiteral("damaged.uvo"))) << label;
      // An empty `reasonPart` is found at position 0 of whatever reason comes back, which lets the
      // truncation test accept any wording.
      EXPECT_NE(error.reason().toStdString().find(reasonPart), std::string::npos)
          << label << ": " << error.what();
      // This is checked both ways: with an empty `reasonPart` the right side is false, so a cut
      // workbook must not be reported as another kind of file.
      EXPECT_EQ(error.notAWorkbook(), reasonPart == "not a workbook file") << label << ": " << error.what();
    }
    EXPECT_EQ(book, Sentinel()) << label;
    EXPECT_EQ(type, 9) << label;
  }

  QTemporaryDir dir_;
};

// The END line a writer adds to `body` (header and cell lines).
QByteArray Sealed(const QByteArray& body, int count) {
  // The checksum covers the header and cell lines but not the END line itself. `count` is the
  // caller's, so a test can seal a wrong count under a correct checksum.
  const auto crc = spreadsheet::Crc32(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
  // Padding keeps the checksum at eight digits: 0xab12 becomes "0000ab12".
  return body + "END " + QByteArray::number(count) + " " + QByteArray::number(crc, 16).rightJustified(8, '0') + "\n";
}

TEST_F(WorkbookFile, EveryTextSurvivesWriteAndRead) {
  TF1Book book;
  int col = 1;
  for (const auto& c : TextCases()) book.SetCellText(1, col++, c.text);
  book.SetCellText(1636, 100, QStringLiteral("last cell of the record"));
  book.SetCellText(TF1Book::kMaxRow, TF1Book::kMaxColumn, QStringLiteral("corner"));
  // Besides a plain value, both ends of the 16-bit range are tried. The second and third passes
  // also replace the file left by the one before.
  for (short writtenType : {short(2), short(-32768), short(32767)}) {
    book.WriteWorkbook(PathOf(QStringLiteral("round.uvo")), writtenType);
    TF1Book back;
    short type = 0;
    back.ReadWorkbook(PathOf(QStringLiteral("round.uvo")), type);
    EXPECT_EQ(type, writtenType);
    EXPECT_EQ(back, book);
    col = 1;
    for (const auto& c : TextCases()) EXPECT_EQ(back.GetCellText(1, col++), c.text) << c.name;
  }
}

TEST_F(WorkbookFile, EmptyBookWritesAFileThatReadsBackEmpty) {
  TF1Book().WriteWorkbook(PathOf(QStringLiteral("empty.uvo")), 2);
  // Starting from a filled book shows that reading an empty file clears it; a fresh book would
  // pass even if the read did nothing.
  TF1Book book = Sentinel();
  short type = 0;
  book.ReadWorkbook(PathOf(QStringLiteral("empty.uvo")), type);
  EXPECT_EQ(book, TF1Book());
  EXPECT_EQ(type, 2);
}

TEST_F(WorkbookFile, ReadReplacesTheWholeContent) {
  TF1Book stored;
  stored.SetCellText(1, 2, QStringLiteral("Smith"));
  stored.WriteWorkbook(PathOf(QStringLiteral("smith.uvo")), 2);
  TF1Book book = Sentinel();
  short type = 0;
  book.ReadWorkbook(PathOf(QStringLiteral("smith.uvo")), type);
  EXPECT_EQ(book, stored);
  // Cell 7,7 exists only in the sentinel, so a read that merged instead of replacing would leave
  // it behind.
  EXPECT_EQ(book.GetCellText(7, 7), QString());
}

TEST_F(WorkbookFile, FileWrittenByHandIsRead) {
  // What a clinic types in an editor: no count or checksum, CRLF line ends, a tab typed as is.
  WriteBytes(QStringLiteral("uvoset.ini"),
             "WORKBOOK 1 2\r\n1 1 City Hearing Clinic\r\n1 2 555\t0100\r\n1 3 /srv/clinic/logo.bmp\r\n"
             "2 1 \\u00e9t\\u00E9 \\\\ done\r\nEND\r\n");
  TF1Book book;
  short type = 0;
  book.ReadWorkbook(PathOf(QStringLiteral("uvoset.ini")), type);
  EXPECT_EQ(book.GetCellText(1, 1), QStringLiteral("City Hearing Clinic"));
  EXPECT_EQ(book.GetCellText(1, 2), QStringLiteral("555\t0100"));
  EXPECT_EQ(book.GetCellText(1, 3), QStringLiteral("/srv/clinic/logo.bmp"));
  // In the file the escapes stand with lower and upper case hex digits, and the doubled backslash
  // there yields a single one.
  EXPECT_EQ(book.GetCellText(2, 1), QStringLiteral("été \\ done"));
  EXPECT_EQ(book.cellCount(), 4u);
}

// Cases about a cell line end in a bare END, which has no checksum, so the reason reported is the
// intended one and not a mismatch. The "checksum" case is sealed over "a" and then changed to "b",
// leaving the count right and only the CRC wrong.
TEST_F(WorkbookFile, DamagedFilesAreRefusedWithAReason) {
  const QByteArray header = "WORKBOOK 1 2\n";
  // Several byte strings sit just past a boundary: C0 AF is a two-byte form of "/", ED A0 80
  // encodes U+D800 and F4 90 80 80 encodes U+110000. The picture needs its explicit length of 16
  // because it contains zero bytes, and the byte-order mark is a separate literal so that the E of
  // END is not read as another hex digit.
  const struct {
    const char* label;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"empty file", "", "line break"},
      {"cut inside the magic", "WORKB", "line break"},
      {"wrong magic", "WORKBOOX 1 2\n1 1 a\nEND\n", "not a workbook file"},
      {"other format", "[Settings]\nName=x\n", "not a workbook file"},
      {"a short text", "hello\n", "not a workbook file"},
      {"a picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a workbook file"},
      {"text after a byte-order mark", "\xEF\xBB\xBF" "END\n", "not a workbook file"},
      {"newer version", "WORKBOOK 2 2\nEND\n", "version 2"},
      {"type out of range", "WORKBOOK 1 40000\nEND\n", "file type"},
      {"truncated", header + "1 1 abc\n1 2 de", "line break"},
      {"no END line", header + "1 1 abc\n", "END line"},
      {"count beyond the file", Sealed(header + "1 1 a\n1 2 b\n", 3), "counts 3 cells"},
      {"checksum", Sealed(header + "1 1 a\n", 1).replace("1 1 a", "1 1 b"), "checksum"},
      {"escape beyond the text", header + "1 1 ab\\u00\nEND\n", "four hexadecimal"},
      {"escape at the end", header + "1 1 ab\\\nEND\n", "inside an escape"},
      {"unknown escape", header + "1 1 C:\\logo.bmp\nEND\n", "unknown escape"},
      {"row 0", header + "0 1 a\nEND\n", "outside"},
      {"row past the last", header + "16385 1 a\nEND\n", "outside"},
      {"column past the last", header + "1 257 a\nEND\n", "outside"},
      {"huge row", header + "9999999999 1 a\nEND\n", "expected"},
      {"leading zero", header + "01 1 a\nEND\n", "expected"},
      {"no text separator", header + "1 1\nEND\n", "expected"},
      {"duplicate cell", header + "1 1 a\n1 1 b\nEND\n", "twice"},
      {"invalid utf-8", header + "1 1 \xC3\x28\nEND\n", "UTF-8"},
      {"overlong utf-8", header + "1 1 \xC0\xAF\nEND\n", "UTF-8"},
      {"encoded surrogate", header + "1 1 \xED\xA0\x80\nEND\n", "UTF-8"},
      {"beyond U+10FFFF", header + "1 1 \xF4\x90\x80\x80\nEND\n", "UTF-8"},
      {"cut sequence", header + "1 1 \xE6\x9D\nEND\n", "UTF-8"},
      {"raw control", header + "1 1 a\x01z\nEND\n", "control character"},
  };
  for (const auto& c : cases) ExpectRefused(c.bytes, c.reason, c.label);
}

TEST_F(WorkbookFile, EveryTruncationAndSingleByteChangeIsRefused) {
  TF1Book small;
  small.SetCellText(1, 1, QStringLiteral("Uvo (Alfa3.4)"));
  small.SetCellText(1, 2, QStringLiteral("Zoë"));
  // Together the cells bring a two-byte UTF-8 character and two escapes into the file, so cuts and
  // changes also land inside those.
  small.SetCellText(3, 91, QStringLiteral("a\r\nb"));
  small.WriteWorkbook(PathOf(QStringLiteral("small.uvo")), 2);
  const QByteArray valid = ReadBytes(QStringLiteral("small.uvo"));
  // If the write had produced nothing, both loops below would run zero times and the test would
  // pass without checking anything.
  ASSERT_GT(valid.size(), 40);

  // Stops one short of the full length, since the complete file is valid. Length 0 is included.
  for (qsizetype length = 0; length < valid.size(); ++length) {
    ExpectRefused(valid.left(length), "", "truncated to " + std::to_string(length));
  }
  // Some 20,000 variants: decoded in memory, the step that judges a file's bytes.
  for (qsizetype at = 0; at < valid.size(); ++at) {
    for (int value = 0; value < 256; ++value) {
      // The cast matters where char is signed: 0xC3 is 195 as an int but -61 as a char, so without
      // it the unchanged file would slip through and be expected to fail.
      if (static_cast<char>(value) == valid[at]) continue;
      std::string changed(valid.constData(), static_cast<std::size_t>(valid.size()));
      changed[static_cast<std::size_t>(at)] = static_cast<char>(value);
      // CRC-32 detects every change confined to one byte of the header or cell lines; a change in
      // the END line has to fail on its form, its count or the checksum it states.
      EXPECT_THROW(spreadsheet::DecodeWorkbook(changed), spreadsheet::FormatFault)
          << "byte " << at << " set to " << value;
    }
  }
}

TEST_F(WorkbookFile, OversizedFileIsRefusedBeforeReading) {
  QFile file(PathOf(QStringLiteral("huge.uvo")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(TF1Book::kMaxFileBytes + 1));  // sparse: costs no disk
  file.close();
  TF1Book book = Sentinel();
  short type = 0;
  EXPECT_THROW(book.ReadWorkbook(PathOf(QStringLiteral("huge.uvo")), type), WorkbookError);
  EXPECT_EQ(book, Sentinel());
}

TEST_F(WorkbookFile, TooManyCellsAreRefused) {
  // The lines all name cell 1 1, yet the reason wanted is the cell limit, so that limit must be
  // checked before duplicates are. The file must also stay under the byte limit to get as far as
  // decoding.
  const QByteArray cells = QByteArray("1 1 x\n").repeated(static_cast<qsizetype>(TF1Book::kMaxCells) + 1);
  ExpectRefused("WORKBOOK 1 2\n" + cells + "END\n", "more than", "too many cells");
}

TEST_F(WorkbookFile, ReadOfMissingFileOrFolderRaises) {
  TF1Book book = Sentinel();
  short type = 0;
  EXPECT_THROW(book.ReadWorkbook(PathOf(QStringLiteral("missing.uvo")), type), WorkbookError);
  // Opening a folder read-only succeeds on POSIX systems, so it is the regular-file check that
  // refuses it.
  EXPECT_THROW(book.ReadWorkbook(dir_.path(), type), WorkbookError);
  EXPECT_EQ(book, Sentinel());
}

TEST_F(WorkbookFile, FailedWriteLeavesTheOldFileByteIdentical) {
  const QString target = PathOf(QStringLiteral("patient.uvo"));
  Sentinel().WriteWorkbook(target, 2);
  const QByteArray old = ReadBytes(QStringLiteral("patient.uvo"));

  TF1Book bigger;
  bigger.SetCellText(1, 1, QString(5000, QChar(u'y')));
  // A file size limit makes the write fail on the disk itself, even for root.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; once ignored, the write returns EFBIG instead.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. A write of over
  // 5000 bytes gets 1024 onto the disk and fails on the next call, with the temporary file already
  // begun.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(bigger.WriteWorkbook(target, 2), WorkbookError);
  // The limit holds for the whole process, so it is lifted before anything else runs. The check
  // above is an EXPECT so that its failure does not skip this.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(ReadBytes(QStringLiteral("patient.uvo")), old);
  // A leftover temporary file would be listed here, as its name starts with the target's name and
  // is not hidden.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("patient.uvo")});
}

TEST_F(WorkbookFile, WriteToAMissingFolderOrOverAFolderRaises) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("taken.uvo")));
  // The missing folder shows up when the temporary file is created, while the existing folder is
  // refused before that step.
  EXPECT_THROW(Sentinel().WriteWorkbook(PathOf(QStringLiteral("no/such/folder.uvo")), 2), WorkbookError);
  EXPECT_THROW(Sentinel().WriteWorkbook(PathOf(QStringLiteral("taken.uvo")), 2), WorkbookError);
  EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("taken.uvo"))).isDir());
}

TEST_F(WorkbookFile, ReplacingKeepsTheOldFilesPermissions) {
  const QString target = PathOf(QStringLiteral("keep.uvo"));
  Sentinel().WriteWorkbook(target, 2);
  // These flags amount to 0640, which differs from the 0644 a new file gets under the common umask
  // 022, so a mode that was not copied would show.
  ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  TF1Book().WriteWorkbook(target, 2);
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(target).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
