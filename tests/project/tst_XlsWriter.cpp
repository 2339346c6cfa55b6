/*
 * Writes register grids out as .xls workbooks and reads them back with freexl, xlrd and
 * LibreOffice. Most tests fill a RegisterGrid and pass it to WriteWorkbook, whose empty result
 * means success and whose other results are the error text. What a reader got is then compared
 * with literal values or, through CompareWorkbookWithGrid, with the grid itself. init() gives each
 * run a folder of its own, so a test can demand the exact list of files left in it. Refused and
 * failed writes are judged by their message and by what is on disk afterwards.
 */
#include "WorkbookCheck.h"

#include "acquisition/RegisterGrid.h"
#include "project/XlsWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// Stores one row the way an acquisition does: date, time, readings by column, then a new
// pending row and the numbering.
void storeRow(RegisterGrid &grid, const QString &date, const QString &time,
              const QList<QPair<int, QString>> &readings)
{
    // The last row is the pending one: it is filled in place, and only then does appendRow() open
    // the next. The grid must therefore have a pending row before the first call. ResetGrid()
    // leaves one under the heading, which is why two stored rows make a grid of four.
    const int r = grid.rowCount() - 1;
    grid.setCell(1, r, date);
    grid.setCell(2, r, time);
    for (const auto &[column, text] : readings) {
        grid.setCell(column, r, text);
    }
    grid.appendRow();
    grid.numberRows();
}

// Two controllers at addresses 1 and 2; only the temperature of controller 1 is plotted.
void twoControllers(RegisterGrid &grid)
{
    grid.ResetGrid();
    const int t1 = grid.FindColumn(1, Reading::Temperature);
    const int s1 = grid.FindColumn(1, Reading::SetPoint1);
    const int t2 = grid.FindColumn(2, Reading::Temperature);
    const int s2 = grid.FindColumn(2, Reading::SetPoint1);
    storeRow(grid, QStringLiteral("20/12/2026"), QStringLiteral("05:43:09"),
             {{t1, QStringLiteral("23")},
              {s1, QStringLiteral("30")},
              {t2, QStringLiteral("-4")},
              {s2, QStringLiteral("10")}});
    storeRow(grid, QStringLiteral("20/12/2026"), QStringLiteral("23:59:59"),
             {{t1, QStringLiteral("Hi")},
              {s1, QStringLiteral("30")},
              {t2, QStringLiteral("5")},
              {s2, QStringLiteral("10")}});
    // Beyond number, date and time only this column is shown, so a sheet made from this grid has
    // four columns. The other three readings stay in the grid but must not reach the file.
    grid.setColumnHidden(t1, false);
}

// A file that cannot be opened gives a null string, so the caller's isEmpty() check catches a
// missing file and an empty one alike.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class tst_XlsWriter : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init() before each test function and again before each data row, so no run
        // sees the files of another. Assigning the new folder destroys the previous QTemporaryDir,
        // which removes its files.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void twoControllersOnePlotted();
    void cellTypes_data();
    void cellTypes();
    void randomGridsReadBackAlike();
    void seventyThousandRowsContinueOnASecondSheet();
    void failedWriteLeavesOldWorkbookWhole();
    void missingFolderIsReportedWithPath();
    void tooManyShownColumnsIsRefused();
    void xlrdReadsWorkbookWithItsLook();
    void xlrdReadsLongestTexts();
    void libreOfficeReadsWorkbook();

private:
    static QJsonObject readWithXlrd(const QString &file);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_XlsWriter::twoControllersOnePlotted()
{
    RegisterGrid grid;
    twoControllers(grid);
    const QString file = path(QStringLiteral("dos.xls"));
    QFile old(file);
    // These bytes are not a workbook, so the export passes only if it replaces the file whatever
    // it held before.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older workbook, replaced without a question");
    old.close();

    QCOMPARE(WriteWorkbook(grid, file), QString());

    const ReadWorkbook book = ReadWithFreexl(file);
    QCOMPARE(book.error, QString());
    QCOMPARE(book.sheets.size(), 1);
    const ReadWorkbook::Sheet &sheet = book.sheets.first();
    QCOMPARE(sheet.name, QStringLiteral("Hoja1"));
    // Heading, two stored rows and the pending row.
    QCOMPARE(sheet.rows, 4);
    QCOMPARE(sheet.columns, 4);
    QStringList headings;
    for (const ReadWorkbook::Cell &c : sheet.cells.at(0)) {
        QCOMPARE(c.type, ReadWorkbook::Text);
        headings << c.text;
    }
    QCOMPARE(headings, (QStringList{"Nro", "Fecha", "Hora", "Temp_1"}));

    const QList<ReadWorkbook::Cell> &first = sheet.cells.at(1);
    QCOMPARE(first.at(0).type, ReadWorkbook::Integer);
    QCOMPARE(first.at(0).number, 1.0);
    QCOMPARE(first.at(1).type, ReadWorkbook::Date);
    // freexl hands a date over as year-month-day text. With 20 as the day, a swap of day and month
    // could not go unnoticed.
    QCOMPARE(first.at(1).text, QStringLiteral("2026-12-20"));
    QCOMPARE(first.at(2).type, ReadWorkbook::Time);
    QCOMPARE(first.at(2).text, QStringLiteral("05:43:09"));
    QCOMPARE(first.at(3).type, ReadWorkbook::Integer);
    QCOMPARE(first.at(3).number, 23.0);
    QCOMPARE(sheet.cells.at(2).at(3).type, ReadWorkbook::Text);
    QCOMPARE(sheet.cells.at(2).at(3).text, QStringLiteral("Hi"));

    // The pending row: only its number.
    const QList<ReadWorkbook::Cell> &last = sheet.cells.at(3);
    QCOMPARE(last.at(0).type, ReadWorkbook::Integer);
    QCOMPARE(last.at(0).number, 3.0);
    for (int c = 1; c < 4; ++c) {
        QCOMPARE(last.at(c).type, ReadWorkbook::Null);
    }
    QCOMPARE(CompareWorkbookWithGrid(grid, file), QString());
    // The exact list also shows that the export leaves no temporary file beside the workbook.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"dos.xls"});
}

void tst_XlsWriter::cellTypes_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("text");
    // Held as int, so the enum needs no metatype registration. Each row casts with int() because
    // Qt Test checks the type of every streamed value against its column.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value"); // text, date or time as freexl gives it, or the number

    using W = ReadWorkbook;
    // The heading takes part in the choice of type, not the text alone: digits under a Temp_ or
    // SP1_ heading become numbers, while the "12" under "Notas" further down stays text.
    QTest::newRow("reading") << "Temp_7"
                             << "23" << int(W::Integer) << "23";
    QTest::newRow("negative reading") << "SP1_32"
                                      << "-199" << int(W::Integer) << "-199";
    QTest::newRow("reading zero") << "Temp_1"
                                  << "0" << int(W::Integer) << "0";
    // Fifteen digits do not fit a 32-bit integer, so freexl reports a double. The value lies below
    // 2^53, about 9.007e15, so a double holds it without rounding.
    QTest::newRow("large number is exact")
        << "Temp_1"
        << "999999999999999" << int(W::Double) << "999999999999999";
    QTest::newRow("Hi stays text") << "Temp_1"
                                   << "Hi" << int(W::Text) << "Hi";
    QTest::newRow("dash stays text") << "Temp_1"
                                     << "-" << int(W::Text) << "-";
    // Stored as a number, this would come back as 7. Text is turned into a number only where the
    // number would be written the same way, which also keeps "-0" as text.
    QTest::newRow("leading zero stays text") << "Temp_1"
                                             << "007" << int(W::Text) << "007";
    QTest::newRow("minus zero stays text") << "Temp_1"
                                           << "-0" << int(W::Text) << "-0";
    QTest::newRow("decimal stays text") << "Temp_1"
                                        << "23.5" << int(W::Text) << "23.5";
    QTest::newRow("formula stays text") << "Temp_1"
                                        << "=1+1" << int(W::Text) << "=1+1";
    QTest::newRow("formula in a text column") << "Notas"
                                              << "=SUM(A1:A3)" << int(W::Text) << "=SUM(A1:A3)";
    QTest::newRow("number in a text column") << "Notas"
                                             << "12" << int(W::Text) << "12";
    QTest::newRow("date") << "Fecha"
                          << "20/12/2026" << int(W::Date) << "2026-12-20";
    // The earliest date stored as a date; the day before it is the text case below. Spreadsheets
    // count a 29 February 1900 that never existed, so day numbers before 1 March 1900 do not mean
    // the same day to all readers.
    QTest::newRow("date with another separator") << "Fecha"
                                                 << "01.03.1900" << int(W::Date) << "1900-03-01";
    QTest::newRow("impossible date stays text") << "Fecha"
                                                << "31/02/2026" << int(W::Text) << "31/02/2026";
    QTest::newRow("date before March 1900 stays text")
        << "Fecha"
        << "28/02/1900" << int(W::Text) << "28/02/1900";
    QTest::newRow("short date stays text") << "Fecha"
                                           << "1/2/2026" << int(W::Text) << "1/2/2026";
    QTest::newRow("time") << "Hora"
                          << "05:43:09" << int(W::Time) << "05:43:09";
    // A time is stored as a fraction of a day, here 86399/86400. The nearest value to a whole day
    // is where rounding would first show as 24:00:00.
    QTest::newRow("last second of a day") << "Hora"
                                          << "23:59:59" << int(W::Time) << "23:59:59";
    // Midnight is the fraction 0, which must still come back as a time and not as a plain zero or
    // an empty cell.
    QTest::newRow("midnight") << "Hora"
                              << "00:00:00" << int(W::Time) << "00:00:00";
    QTest::newRow("hour 24 stays text") << "Hora"
                                        << "24:00:00" << int(W::Text) << "24:00:00";
    // The í fits one byte as its Unicode value, but €, œ and … lie above U+00FF, so the text needs
    // two bytes a character although Windows-1252 has all of these letters.
    QTest::newRow("Windows-1252 letters") << "Notas"
                                          << "Período 5 €, œ…" << int(W::Text) << "Período 5 €, œ…";
    // The emoji takes two UTF-16 units, a surrogate pair, which must stay together and in order.
    QTest::newRow("beyond the first plane") << "Notas"
                                            << "temp 😀 温度" << int(W::Text) << "temp 😀 温度";
}

void tst_XlsWriter::cellTypes()
{
    QFETCH(QString, heading);
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, value);

    RegisterGrid grid;
    // The smallest grid that can show the rule: a heading row and one value row, with the heading
    // under test in column 1 beside "Nro".
    grid.setColumnCount(2);
    grid.setRowCount(2);
    grid.setCell(0, 0, QStringLiteral("Nro"));
    grid.setCell(1, 0, heading);
    grid.setCell(1, 1, text);
    const QString file = path(QStringLiteral("cell.xls"));
    QCOMPARE(WriteWorkbook(grid, file), QString());

    const ReadWorkbook book = ReadWithFreexl(file);
    QCOMPARE(book.error, QString());
    QCOMPARE(book.sheets.size(), 1);
    QCOMPARE(book.sheets.first().cells.at(0).at(1).text, heading);
    const ReadWorkbook::Cell &cell = book.sheets.first().cells.at(1).at(1);
    QCOMPARE(int(cell.type), type);
    // Numbers are compared as doubles from the cell's number; text, dates and times are all
    // compared through the cell's text.
    if (type == ReadWorkbook::Integer || type == ReadWorkbook::Double) {
        QCOMPARE(cell.number, value.toDouble());
    } else {
        QCOMPARE(cell.text, value);
    }
}

void tst_XlsWriter::randomGridsReadBackAlike()
{
    // Long texts split over the string table's records, hand-edited headings, hidden
    // columns, blanks: whatever the grid holds reads back as the writer promises.
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        // Every seed writes to the same path, so each round also replaces the workbook of the
        // round before. The seed goes into the failure message to tell which grid went wrong.
        const QString wrong = WriteAndCheckRandomWorkbook(seed, path(QStringLiteral("random.xls")));
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(wrong)));
    }
}

void tst_XlsWriter::seventyThousandRowsContinueOnASecondSheet()
{
    RegisterGrid grid;
    grid.ResetGrid();
    const int t5 = grid.FindColumn(5, Reading::Temperature);
    grid.setColumnHidden(t5, false);
    grid.setRowCount(70000);
    // Row 0 is the heading and row 69999 the pending row, so readings fill rows 1 to 69998. The
    // pending row gets only its number, from numberRows() below.
    for (int r = 1; r < 69999; ++r) {
        // An early date: freexl finds a date's day by counting the days since 1900 one by one,
        // seconds over this many rows of this century.
        grid.setCell(1, r, QStringLiteral("01/01/1901"));
        // The row index serves as a count of seconds, so every row has a time of its own: row
        // 69998 gives 19:26:38.
        grid.setCell(2, r,
                     QStringLiteral("%1:%2:%3")
                         .arg(r / 3600 % 24, 2, 10, QChar(u'0'))
                         .arg(r / 60 % 60, 2, 10, QChar(u'0'))
                         .arg(r % 60, 2, 10, QChar(u'0')));
        grid.setCell(t5, r, QString::number(r % 500));
    }
    grid.numberRows();
    const QString file = path(QStringLiteral("largo.xls"));
    QCOMPARE(WriteWorkbook(grid, file), QString());

    const ReadWorkbook book = ReadWithFreexl(file);
    QCOMPARE(book.error, QString());
    QCOMPARE(book.sheets.size(), 2);
    QCOMPARE(book.sheets.at(0).name, QStringLiteral("Hoja1"));
    QCOMPARE(book.sheets.at(1).name, QStringLiteral("Hoja2"));
    QCOMPARE(book.sheets.at(0).rows, 65536);
    // A sheet holds 65536 rows: the heading and 65535 numbered rows. Of the 69999 numbered rows
    // 4464 are left over, and with the repeated heading the second sheet has 4465.
    QCOMPARE(book.sheets.at(1).rows, 1 + 69999 - 65535);
    const ReadWorkbook::Sheet &second = book.sheets.at(1);
    QCOMPARE(second.cells.at(0).at(0).text, QStringLiteral("Nro"));
    QCOMPARE(second.cells.at(0).at(3).text, QStringLiteral("Temp_5"));
    // Numbering runs on across the sheets: the first row under the repeated heading is 65536, not
    // 1.
    QCOMPARE(second.cells.at(1).at(0).number, 65536.0);
    QCOMPARE(second.cells.last().at(0).number, 69999.0);
    // Passes the workbook already read instead of the path, so the large file is not read a second
    // time.
    QCOMPARE(CompareWorkbookWithGrid(grid, book), QString());
}

void tst_XlsWriter::failedWriteLeavesOldWorkbookWhole()
{
    RegisterGrid small;
    twoControllers(small);
    const QString file = path(QStringLiteral("lleno.xls"));
    QCOMPARE(WriteWorkbook(small, file), QString());
    // The lambda closes the file before the next export starts; the bytes are kept to compare with
    // what is there after the failure.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());

    RegisterGrid large;
    large.ResetGrid();
    // All columns are shown so that 2999 filled rows give far more data than the size limit set
    // below lets through.
    large.showAllColumns();
    large.setRowCount(3000);
    for (int r = 1; r < 3000; ++r) {
        for (int c = 3; c < large.columnCount(); ++c) {
            large.setCell(c, r, QString::number(r + c));
        }
    }

    // A file size limit makes writes fail as a full disk does, part-way through.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    // Only the soft limit is lowered, to 262144 bytes. An unprivileged process may raise it again
    // up to the hard limit, which stays as it was.
    limit.rlim_cur = 256 * 1024;
    // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write call fails with an error that the export can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const QString error = WriteWorkbook(large, file);
    // The limit and the handler are put back before the result is checked, because a failing
    // QVERIFY2 or QCOMPARE returns from the function at once and later tests would run under the
    // limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
    // The system's reason for this failure is "File too large", so finding the word shows that the
    // cause reached the message.
    QVERIFY2(error.contains(QStringLiteral("large"), Qt::CaseInsensitive), qPrintable(error));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // The partly written data must be gone too: only the old workbook is left in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"lleno.xls"});
}

void tst_XlsWriter::missingFolderIsReportedWithPath()
{
    RegisterGrid grid;
    twoControllers(grid);
    const QString file = path(QStringLiteral("no existe/libro.xls"));
    const QString error = WriteWorkbook(grid, file);
    QVERIFY2(error.startsWith(QStringLiteral("No se pudo exportar a ") + file), qPrintable(error));
    // The message has to be longer than its fixed beginning with the path and ": ", so a reason
    // must follow.
    QVERIFY2(error.size() > QString(QStringLiteral("No se pudo exportar a ") + file + ": ").size(),
             qPrintable(error));
}

void tst_XlsWriter::tooManyShownColumnsIsRefused()
{
    RegisterGrid grid;
    // One shown column more than a sheet can take. The message must give the number of columns
    // asked for, and no file may be created.
    grid.setColumnCount(WorkbookSheetColumns + 1);
    grid.setRowCount(2);
    const QString file = path(QStringLiteral("ancho.xls"));
    const QString error = WriteWorkbook(grid, file);
    QVERIFY2(error.contains(QString::number(WorkbookSheetColumns + 1)), qPrintable(error));
    QVERIFY(!QFile::exists(file));

    // Columns count from 0, so this index is the last one. Hiding it leaves exactly the permitted
    // number, which shows that only shown columns count towards the limit.
    grid.setColumnHidden(WorkbookSheetColumns, true);
    QCOMPARE(WriteWorkbook(grid, file), QString());
}

// The workbook as xlrd reads it (see read_workbook.py), or an empty object.
QJsonObject tst_XlsWriter::readWithXlrd(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QFINDTESTDATA("read_workbook.py"), file});
    // A script that does not start, takes over two minutes or exits with an error ends here. Its
    // error output goes to the test log, and the empty object makes the caller's size checks fail
    // instead of the test crashing.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

void tst_XlsWriter::xlrdReadsWorkbookWithItsLook()
{
    RegisterGrid grid;
    twoControllers(grid);
    grid.setColumnWidth(2, 120);
    const QString file = path(QStringLiteral("xlrd.xls"));
    WorkbookLook look;
    look.fontName = QStringLiteral("DejaVu Sans");
    look.digitWidthPx = 6;
    QCOMPARE(WriteWorkbook(grid, file, look), QString());

    const QJsonObject book = readWithXlrd(file);
    const QJsonArray sheets = book.value("sheets").toArray();
    QCOMPARE(sheets.size(), 1);
    const QJsonObject sheet = sheets.at(0).toObject();
    QCOMPARE(sheet.value("name").toString(), QStringLiteral("Hoja1"));
    QCOMPARE(sheet.value("nrows").toInt(), 4);
    QCOMPARE(sheet.value("ncols").toInt(), 4);
    const QJsonArray rows = sheet.value("cells").toArray();

    // Each cell: [type, value, bold, borders(l,r,t,b)]. xlrd types: 1 text, 2 number, 3 date,
    // 6 blank.
    auto cell = [&](int r, int c) { return rows.at(r).toArray().at(c).toArray(); };
    QCOMPARE(cell(0, 1).at(0).toInt(), 1);
    QCOMPARE(cell(0, 1).at(1).toString(), QStringLiteral("Fecha"));
    QVERIFY(cell(0, 1).at(2).toBool());
    QCOMPARE(cell(1, 0).at(0).toInt(), 2);
    QCOMPARE(cell(1, 0).at(1).toDouble(), 1.0);
    QCOMPARE(cell(1, 1).at(0).toInt(), 3);
    // A date is a whole number of days, so xlrd adds midnight to it. The time in the next column
    // is a fraction without a day and comes back as a time alone.
    QCOMPARE(cell(1, 1).at(1).toString(), QStringLiteral("2026-12-20 00:00:00"));
    QCOMPARE(cell(1, 2).at(0).toInt(), 3);
    QCOMPARE(cell(1, 2).at(1).toString(), QStringLiteral("05:43:09"));
    QCOMPARE(cell(1, 3).at(0).toInt(), 2);
    QCOMPARE(cell(1, 3).at(1).toDouble(), 23.0);
    QVERIFY(!cell(1, 3).at(2).toBool());
    QCOMPARE(cell(2, 3).at(1).toString(), QStringLiteral("Hi"));
    // xlrd's blank is a cell that has a format but no value. The pending row needs such cells,
    // since the loop below expects borders around them too.
    QCOMPARE(cell(3, 3).at(0).toInt(), 6);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(cell(r, c).at(3).toArray(), (QJsonArray{1, 1, 1, 1}));
        }
    }
    QCOMPARE(sheet.value("formats").toArray().at(1).toString(), QStringLiteral("dd/mm/yyyy"));
    QCOMPARE(sheet.value("formats").toArray().at(2).toString(), QStringLiteral("hh:mm:ss"));
    QCOMPARE(sheet.value("font").toString(), QStringLiteral("DejaVu Sans"));
    // 120 pixels in digits of 6 pixels, counted in 1/256 of a digit.
    QCOMPARE(sheet.value("widths").toArray().at(2).toInt(), 120 * 256 / 6);
}

void tst_XlsWriter::xlrdReadsLongestTexts()
{
    // Texts spread over several records of the string table, in one byte and in two a
    // character; a text longer than a cell may hold is cut at its limit.
    const QStringList texts = {QString(20000, QChar(u'ぁ')), QString(40000, QChar(u'a')),
                               QString(8300, QChar(u'é')) + QStringLiteral("€"),
                               QStringLiteral("x")};
    RegisterGrid grid;
    grid.setColumnCount(2);
    grid.setRowCount(int(texts.size()) + 1);
    grid.setCell(1, 0, QStringLiteral("Notas"));
    // Text i goes to row i + 1, under the heading. Two bytes a character make 40000 bytes of the
    // first text; in the third, the single € after 8300 one-byte letters forces two bytes on all
    // of them. The short last text shows that the reader is still in step after the long ones.
    for (int i = 0; i < texts.size(); ++i) {
        grid.setCell(1, i + 1, texts.at(i));
    }
    const QString file = path(QStringLiteral("largos.xls"));
    QCOMPARE(WriteWorkbook(grid, file), QString());

    const QJsonArray rows =
        readWithXlrd(file).value("sheets").toArray().at(0).toObject().value("cells").toArray();
    QCOMPARE(rows.size(), texts.size() + 1);
    for (int i = 0; i < texts.size(); ++i) {
        const QString got = rows.at(i + 1).toArray().at(1).toArray().at(1).toString();
        // The 40000 letters must come back as 32767, the others whole. The length is checked
        // first, because startsWith() would accept an empty text as well.
        QCOMPARE(got.size(), qMin(texts.at(i).size(), qsizetype(32767)));
        QVERIFY(texts.at(i).startsWith(got));
    }
}

void tst_XlsWriter::libreOfficeReadsWorkbook()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        QSKIP("LibreOffice (soffice) is not installed: the workbook is not checked with it");
    }
    RegisterGrid grid;
    twoControllers(grid);
    const QString file = path(QStringLiteral("calc.xls"));
    QCOMPARE(WriteWorkbook(grid, file), QString());

    QProcess p;
    // A profile of its own, so that a running LibreOffice or a parallel test does not interfere.
    p.start(soffice,
            {QStringLiteral("-env:UserInstallation=file://") + path("lo-profile"),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"),
             // UTF-8, cells as shown: the dates and times in their formats.
             QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true"),
             QStringLiteral("--outdir"), m_dir->path(), file});
    // A new profile is set up on each run, which can make the start slow, hence the long wait.
    // LibreOffice names its output after the input, so calc.xls becomes calc.csv in the same
    // folder.
    QVERIFY(p.waitForFinished(240000));
    const QString csv = readAll(path(QStringLiteral("calc.csv")));
    QVERIFY2(!csv.isEmpty(), p.readAllStandardError().constData());
    const QStringList lines = csv.split(QStringLiteral("\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).trimmed(), QStringLiteral("Nro,Fecha,Hora,Temp_1"));
    QCOMPARE(lines.at(1).trimmed(), QStringLiteral("1,20/12/2026,05:43:09,23"));
    QCOMPARE(lines.at(2).trimmed(), QStringLiteral("2,20/12/2026,23:59:59,Hi"));
    // The pending row exports its number and three empty fields. This line is not empty, so
    // SkipEmptyParts keeps it and drops only what follows the last line break.
    QCOMPARE(lines.at(3).trimmed(), QStringLiteral("3,,,"));
}

// Provides a main() with a QCoreApplication, so the tests need no display. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_XlsWriter)
#include "tst_XlsWriter.moc"
