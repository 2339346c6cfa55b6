/*
 * Checks, by exact bytes, how ProfileFile reads and writes settings files made of sections and
 * key=value lines, and how SettingsFileFor and WithExtension derive file names. A function whose
 * name ends in _data fills a table, and the function of the same name without that ending runs
 * once per row, fetching columns by name. A test of ProfileFile typically puts known bytes into a
 * file, opens a ProfileFile on it, and compares the value, the error text or the bytes left
 * behind. The tests share one member, a temporary folder that init() replaces before each run, so
 * files and permission changes don't carry over. On Unix, reads that could block or never end run
 * in a child process with limited memory.
 */
#include "core/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

// KELVIMON_TEST_DATA must expand to a string literal, because the rest of the path is joined to it
// as an adjacent literal. Tests read this file in place; the one that writes works on a copy in
// the temporary folder.
const QString FixturePath = QStringLiteral(KELVIMON_TEST_DATA "/profile/Kelvimon.INI");

// Gives an empty array both for an empty file and for one that can't be opened, so a caller for
// whom the difference matters has to check isEmpty() before comparing.
QByteArray bytesOf(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Opening with WriteOnly alone truncates, so whatever the file held is replaced. A short write
// counts as failure, which keeps a test from going on with half its input.
bool putBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Root, and some file systems, ignore permission bits; the refusal cases need them enforced.
bool writingIsRefused(const QString &fileName)
{
    // Append keeps the probe from truncating a file whose contents the caller compares later. When
    // the file doesn't exist, a successful open creates it, so a probe for a folder needs a name
    // of its own.
    QFile probe(fileName);
    if (probe.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return true;
}

#ifdef Q_OS_UNIX
// Writes `bytes` into the FIFO `name` once something opens it for reading, then closes it: a
// reader that opens the FIFO waits for no one and finds it ended, so a reader that should have
// refused it fails the test rather than hang it. Should nothing open it, the destructor does.
class FifoFeeder
{
public:
    // The thread starts here and blocks in open() until the FIFO gets a reader. Its lambda uses
    // m_name through `this`, which works because m_name is declared before m_thread and so is
    // built first.
    FifoFeeder(const QString &name, QByteArray bytes)
        : m_name(QFile::encodeName(name))
        , m_thread([this, bytes = std::move(bytes)] {
            // Opening a FIFO for writing alone waits until some process has it open for reading.
            // That wait is what delivers the bytes to whichever reader comes first.
            const int fd = ::open(m_name.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
                ::close(fd);
            }
        })
    {}
    ~FifoFeeder()
    {
        // Opening for reading with O_NONBLOCK returns at once and releases a thread still waiting
        // in its own open(). The descriptor stays open until after join(): closed sooner, it could
        // leave the thread writing to a FIFO without a reader, which raises SIGPIPE.
        const int fd = ::open(m_name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    QByteArray m_name;
    // Must stay the last member: the thread reads m_name as soon as it is constructed.
    std::thread m_thread;
};

// What `work` returns, run in a child process whose address space may grow by a gigabyte at
// most: a reader that reads a device to its end fails the test there, without taking the
// machine's memory. "crashed" when the child did not end by itself.
QString inCappedChild(const std::function<QString()> &work)
{
    // The child sends its text through out[1] and the parent reads it from out[0]. Each side
    // closes the end it doesn't use; if the parent kept out[1] open, its read loop would never see
    // the end of the data.
    int out[2];
    if (::pipe(out) != 0)
        return QStringLiteral("no pipe");
    // Only the calling thread exists in the child, so a FifoFeeder made before this call goes on
    // writing from the parent. The child leaves through _exit(), which skips the destructors of
    // copied objects, among them a feeder whose thread it could not join, and keeps it from
    // running the rest of the tests.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // Stays 0 where /proc/self/statm can't be read or parsed; the work then runs without a
        // cap.
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            // The first number in statm is the total size of the process's address space, counted
            // in pages.
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages > 0) {
            // The cap is set relative to what the process already maps, since a fixed figure could
            // be below the current size. With 50000 pages of 4096 bytes, it is 204800000 +
            // 1073741824 = 1278541824 bytes.
            const rlim_t cap = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
            const rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        QByteArray result;
        // Under the cap a failed allocation can surface as std::bad_alloc. It has to be caught
        // here, because an exception leaving this block would unwind into the test framework's
        // code inside the child. The parent then sees "threw", which matches no expected text.
        try {
            result = work().toUtf8();
        } catch (...) {
            result = "threw";
        }
        (void)!::write(out[1], result.constData(), size_t(result.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray result;
    char buffer[512];
    // The output is drained before waitpid(): a child with more text than the pipe holds would
    // block in write() while the parent waited for it to end. A read of 0 means that the child's
    // end is closed, and a read interrupted by a signal is repeated.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            result.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    // waitpid() can also be interrupted by a signal, and has to be repeated so that status is
    // filled in and the child is reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(result)
                                                         : QStringLiteral("crashed");
}
#endif

// A file of exactly `size` bytes: key K of section S first, key L of section T last, comments
// between.
QByteArray fileOfSize(qint64 size)
{
    // Head and tail take 10 bytes each, so the result has the requested size only when `size` is
    // at least 20.
    const QByteArray head = "[S]\r\nK=5\r\n";
    const QByteArray tail = "[T]\r\nL=7\r\n";
    // One comment line is 2 + 1020 + 2 = 1024 bytes, short enough that the filler is many ordinary
    // lines and not a single huge one.
    const QByteArray comment = "; " + QByteArray(1020, 'x') + "\r\n";
    QByteArray bytes = head;
    bytes.reserve(size);
    // Adds comments only while the tail still fits. For 16777216 bytes that makes 16383 of them,
    // and `bytes` ends at 10 + 16383 * 1024 = 16776202.
    while (bytes.size() + comment.size() + tail.size() <= size)
        bytes += comment;
    // What the comments leave over, less than one comment line. In the 16 MB example it is
    // 16777216 - 16776202 - 10 = 1004, filled by 1003 blanks and a line feed.
    const qsizetype rest = size - bytes.size() - tail.size();
    if (rest > 0)
        bytes += QByteArray(rest - 1, ' ') + '\n'; // a blank line
    return bytes + tail;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared.
// init() and the slots ending in _data are called by the framework around the tests and aren't
// tests themselves.
class tst_ProfileFile : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void readString_data();
    void readString();
    void namesMatchWithoutCaseAndBlanks_data();
    void namesMatchWithoutCaseAndBlanks();
    void missingFileGivesDefaults();
    void onlyAPlainFileIsRead_data();
    void onlyAPlainFileIsRead();
    void fileOverTheSizeLimitIsRefused_data();
    void fileOverTheSizeLimitIsRefused();

    void fixtureIsByteExact();
    void fixtureReads_data();
    void fixtureReads();
    void fixtureWriteBackKeepsUntouchedLines();

    void writePlacement_data();
    void writePlacement();
    void firstWriteCreatesFile();
    void lineBreaksInValueBecomeBlanks();
    void unencodableCharactersBecomeQuestionMarks_data();
    void unencodableCharactersBecomeQuestionMarks();

    void refusedWriteLeavesFileIntact_data();
    void refusedWriteLeavesFileIntact();
    void unchangedValueOnReadOnlyFileIsNoFailure();
    void writeKeepsFilePermissions();

    void settingsFileFor_data();
    void settingsFileFor();
    void withExtension_data();
    void withExtension();

private:
    // Only joins the name to the folder; nothing is created. The result is valid until init()
    // replaces the folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A file holding one section "S" with the line "K=" + value, or no key when value is null.
    QString oneValueFile(const QByteArray &value) const;

    // Held by pointer so that init() can swap in a new folder. It is null until the first init(),
    // so path() can't be used earlier, for example in a _data function.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and again before each row of its table. Assigning
// the new folder destroys the previous QTemporaryDir, which deletes its folder with all contents;
// that is why tests that take away write permission have to give it back before they end.
void tst_ProfileFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A null and an empty QByteArray mean different things here: QByteArray() leaves out the line with
// K, while QByteArray("") writes "K=". The line "Other=5" keeps the section from being empty, so a
// missing K is tested in a section that does hold an entry.
QString tst_ProfileFile::oneValueFile(const QByteArray &value) const
{
    const QString name = path(QStringLiteral("one.INI"));
    QByteArray bytes = "[S]\r\nOther=5\r\n";
    if (!value.isNull())
        bytes += "K=" + value + "\r\n";
    // QVERIFY can't be used in a function that returns a value, as it expands to a plain return.
    // qFatal ends the whole program instead, so no test reads a file that was not written.
    if (!putBytes(name, bytes))
        qFatal("cannot write %s", qPrintable(name));
    return name;
}

void tst_ProfileFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");

    // Has to equal the default that readInteger() passes. It differs from every value the valid
    // rows expect, so a row that falls back to the default can't be mistaken for one that was
    // parsed.
    const int d = 77; // the default
    QTest::newRow("31") << QByteArray("31") << 31;
    QTest::newRow("0x1F") << QByteArray("0x1F") << 31;
    QTest::newRow("0X1f") << QByteArray("0X1f") << 31;
    QTest::newRow("colour 0x00FF8000") << QByteArray("0x00FF8000") << 0xFF8000;
    // Eight hex digits are taken as the 32-bit pattern, so 0xFFFFFFFF is -1. A ninth digit, as in
    // the next row, is not cut off but makes the value invalid, and the default comes back.
    QTest::newRow("0xFFFFFFFF wraps") << QByteArray("0xFFFFFFFF") << -1;
    QTest::newRow("0x100000000 too long") << QByteArray("0x100000000") << d;
    QTest::newRow("0x alone") << QByteArray("0x") << d;
    QTest::newRow("0xG") << QByteArray("0xG") << d;
    QTest::newRow("0x-1") << QByteArray("0x-1") << d;
    QTest::newRow("-5") << QByteArray("-5") << -5;
    QTest::newRow("+5") << QByteArray("+5") << 5;
    QTest::newRow("-") << QByteArray("-") << d;
    QTest::newRow("007") << QByteArray("007") << 7;
    QTest::newRow("blanks around") << QByteArray(" \t12 ") << 12;
    QTest::newRow("abc") << QByteArray("abc") << d;
    QTest::newRow("12abc") << QByteArray("12abc") << d;
    QTest::newRow("1 2") << QByteArray("1 2") << d;
    QTest::newRow("-0x1F") << QByteArray("-0x1F") << d;
    QTest::newRow("$1F") << QByteArray("$1F") << d;
    // "K=" with nothing after it yields the default for an integer, just as a missing key does.
    // For readString the two differ: there the empty text is the value.
    QTest::newRow("empty") << QByteArray("") << d;
    QTest::newRow("missing") << QByteArray() << d;
    QTest::newRow("2147483647") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("2147483648 overflows") << QByteArray("2147483648") << d;
    // Written as a subtraction because 2147483648 doesn't fit an int, so -2147483648 as a literal
    // would have a wider type.
    QTest::newRow("-2147483648") << QByteArray("-2147483648") << int(-2147483647 - 1);
    QTest::newRow("-2147483649 overflows") << QByteArray("-2147483649") << d;
    QTest::newRow("99999999999999999999") << QByteArray("99999999999999999999") << d;
    // The two bytes after the 1 are the UTF-8 form of U+0663, a digit in Unicode. The row expects
    // that only ASCII digits make a number.
    QTest::newRow("arabic-indic digit") << QByteArray("1\xD9\xA3") << d;
}

void tst_ProfileFile::readInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    const ProfileFile file(oneValueFile(text));
    QCOMPARE(file.readInteger("S", "K", 77), expected);
}

void tst_ProfileFile::readBool_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    // Any number other than zero is true, negative ones included. Text that isn't a number gives
    // the default, whichever it is, so the "abc" rows come in pairs that expect opposite results.
    QTest::newRow("1") << QByteArray("1") << false << true;
    QTest::newRow("2 is true") << QByteArray("2") << false << true;
    QTest::newRow("-1 is true") << QByteArray("-1") << false << true;
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("0x0") << QByteArray("0x0") << true << false;
    QTest::newRow("missing, default true") << QByteArray() << true << true;
    QTest::newRow("missing, default false") << QByteArray() << false << false;
    QTest::newRow("abc, default true") << QByteArray("abc") << true << true;
    QTest::newRow("abc, default false") << QByteArray("abc") << false << false;
    QTest::newRow("true is no number") << QByteArray("true") << false << false;
}

void tst_ProfileFile::readBool()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    const ProfileFile file(oneValueFile(text));
    QCOMPARE(file.readBool("S", "K", defaultValue), expected);
}

void tst_ProfileFile::readString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("COM3") << QStringLiteral("COM3");
    QTest::newRow("blanks and tabs trimmed") << QByteArray(" \tCOM3 \t") << QStringLiteral("COM3");
    QTest::newRow("inner blanks kept")
        << QByteArray("Control:  4") << QStringLiteral("Control:  4");
    QTest::newRow("quotes kept") << QByteArray("\"Horno\"") << QStringLiteral("\"Horno\"");
    QTest::newRow("later = is value") << QByteArray("a=b") << QStringLiteral("a=b");
    // The key is present, so its empty value wins over "dflt"; only a missing line brings the
    // default.
    QTest::newRow("empty is not the default") << QByteArray("") << QString();
    QTest::newRow("missing gives default") << QByteArray() << QStringLiteral("dflt");
    // The file holds one byte per character in Windows-1252. In the C++ literal the hex escape
    // ends at the "o" because that is no hex digit; a following letter from a to f would be read
    // as part of the escape.
    QTest::newRow("0xED is i acute") << QByteArray("Per\xEDodo") << QStringLiteral("Período");
    QTest::newRow("0x80 is euro") << QByteArray("\x80") << QStringLiteral("€");
    QTest::newRow("no-break space is not a blank")
        << QByteArray("\xA0x\xA0") << QStringLiteral("\u00A0x\u00A0");
    // A value is limited to 2047 characters: of the 3000 given, 953 are dropped without an error.
    QTest::newRow("cut at 2047") << QByteArray(3000, 'a') << QString(2047, u'a');
    // Fixes the order of the two steps. The text has 3 blanks, 2047 times b and a c. Trimming
    // first leaves 2048 characters, and the cut removes only the c; cutting first would have left
    // 2044 times b.
    QTest::newRow("cut after trimming")
        << QByteArray("   ") + QByteArray(2047, 'b') + "c" << QString(2047, u'b');
}

void tst_ProfileFile::readString()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const ProfileFile file(oneValueFile(text));
    const QString value = file.readString("S", "K", QStringLiteral("dflt"));
    QCOMPARE(value, expected);
    QCOMPARE(value.isEmpty(), expected.isEmpty());
}

// The rows query the one file that names() writes in the test below, where each entry has a value
// of its own. The number returned therefore tells which line was matched, and -1 is the default
// for no match.
void tst_ProfileFile::namesMatchWithoutCaseAndBlanks_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");

    QTest::newRow("exact") << "General"
                           << "Top" << 1;
    QTest::newRow("section and key case") << "GENERAL"
                                          << "top" << 1;
    QTest::newRow("blanks around caller's names") << " General\t"
                                                  << "  Top " << 1;
    // The name asked for is spelled just like the second line, "TOP=2", yet 1 is expected: the
    // order in the file decides, and an exact spelling gets no preference.
    QTest::newRow("first of two equal keys") << "General"
                                             << "TOP" << 1;
    QTest::newRow("caller key with trailing blank") << "General"
                                                    << "Enable " << 3;
    QTest::newRow("caller key without the blank") << "General"
                                                  << "enable" << 3;
    QTest::newRow("file key with blanks around") << "General"
                                                 << "Left" << 4;
    QTest::newRow("blanks inside the file's section") << "Período Muestreo"
                                                      << "Minutos Ts" << 5;
    QTest::newRow("non-ASCII letters fold") << "PERÍODO MUESTREO"
                                            << "MINUTOS TS" << 5;
    // The file has "Color Temp=8" with one blank, the caller asks with two. Blanks are ignored at
    // the ends of a name only, so there is no match.
    QTest::newRow("inner blanks count") << "General"
                                        << "Color  Temp" << -1;
    QTest::newRow("key of another section") << "Empty"
                                            << "Top" << -1;
    QTest::newRow("key before the first section") << "General"
                                                  << "X" << -1;
    QTest::newRow("commented out") << "General"
                                   << "Height" << -1;
    QTest::newRow("missing section") << "Alarma"
                                     << "Top" << -1;
}

void tst_ProfileFile::namesMatchWithoutCaseAndBlanks()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);

    const QString name = path("names.INI");
    QVERIFY(putBytes(name, "X=9\r\n"
                           "[General]\r\n"
                           "Top=1\r\n"
                           "TOP=2\r\n"
                           "Enable =3\r\n"
                           "  left  = 4\r\n"
                           "Color Temp=8\r\n"
                           ";Height=7\r\n"
                           "[  Per\xEDodo muestreo ]\r\n"
                           "Minutos Ts=5\r\n"
                           "[Empty]\r\n"));
    QCOMPARE(ProfileFile(name).readInteger(section, key, -1), expected);
}

// The folder is missing as well as the file. Reading must give the caller's default for each type
// and must create neither of them, which the last two checks confirm.
void tst_ProfileFile::missingFileGivesDefaults()
{
    const QString name = path("no folder/Kelvimon.INI");
    const ProfileFile file(name);
    QCOMPARE(file.readInteger("General", "Top", 100), 100);
    QCOMPARE(file.readBool("Alarma", "Estado", false), false);
    QCOMPARE(file.readBool("Alarma", "Estado", true), true);
    QCOMPARE(file.readString("Puerto Serie", "Puerto", "COM1"), QStringLiteral("COM1"));
    QVERIFY(!QFile::exists(name));
    QVERIFY(!QFileInfo::exists(path("no folder")));
}

void tst_ProfileFile::onlyAPlainFileIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::newRow("plain file") << "file" << true;
    QTest::newRow("link to a plain file") << "link to file" << true;
    QTest::newRow("FIFO, refused without waiting for a writer") << "fifo" << false;
    QTest::newRow("link to /dev/zero, refused before reading") << "link to device" << false;
    QTest::newRow("folder") << "folder" << false;
}

void tst_ProfileFile::onlyAPlainFileIsRead()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs, devices and their guards are those of a Unix system");
#else
    QFETCH(QString, kind);
    QFETCH(bool, read);
    // The FIFO is fed the same bytes that the plain file holds. A reader that opened it by mistake
    // would thus get 5 and no error, and the comparison would fail clearly.
    const QByteArray contents = "[S]\r\nK=5\r\n";
    const QString name = path("x.INI");
    if (kind == "file") {
        QVERIFY(putBytes(name, contents));
    } else if (kind == "link to file") {
        QVERIFY(putBytes(path("target.INI"), contents));
        QVERIFY(QFile::link(path("target.INI"), name));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else if (kind == "link to device") {
        if (!QFileInfo::exists("/dev/zero"))
            QSKIP("no /dev/zero here");
        // The link's target is a device that delivers zeros without end, so a reader has to find
        // out what kind of file it is before reading; there is no end of file to stop it.
        QVERIFY(QFile::link("/dev/zero", name));
    } else {
        QVERIFY(QDir().mkpath(name));
    }
    // Whatever opens the FIFO reads `contents` and its end; nothing else ever writes to it.
    const auto feeder = [&] {
        return kind == "fifo" ? std::make_unique<FifoFeeder>(name, contents) : nullptr;
    };
    const QString refused = QStringLiteral("Cannot open file ") + name;
    {
        // A feeder serves one reader only, so each block makes its own. It is declared before the
        // child is started and destroyed after the result is in, when its destructor releases the
        // thread if nothing opened the FIFO.
        const auto fed = feeder();
        // The child can't report through QCOMPARE, whose record would stay in the child, so number
        // and error text travel back as one string. For a file that was read this is "5 ", with
        // nothing after the blank because the error is empty.
        const QString got = inCappedChild([&] {
            const ProfileFile file(name);
            return QString::number(file.readInteger("S", "K", -1)) + " " + file.readError();
        });
        // The plus sign binds tighter than the conditional operator, so `refused` is appended to
        // "-1 " only.
        QCOMPARE(got, read ? QStringLiteral("5 ") : QStringLiteral("-1 ") + refused);
    }
    if (read)
        return;
    {
        // Nor is it written over: it was not read, so what it holds would be lost.
        const auto fed = feeder();
        // A write needs the file's present contents first, so it must be refused with the same
        // message as the read. The false result is printed as 0.
        const QString got = inCappedChild([&] {
            ProfileFile file(name);
            const bool written = file.writeInteger("S", "K", 6);
            return QString::number(written) + " " + file.errorString();
        });
        QCOMPARE(got, QStringLiteral("0 ") + refused);
    }
    // QFileInfo follows links, so isFile() would be true if the write had put a plain file in
    // place of the FIFO, the link or the folder.
    const QFileInfo after(name);
    QVERIFY(after.exists());
    QVERIFY(!after.isFile());
    if (kind == "link to device")
        QCOMPARE(after.symLinkTarget(), QStringLiteral("/dev/zero"));
#endif
}

void tst_ProfileFile::fileOverTheSizeLimitIsRefused_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    const qint64 mb = qint64(1) << 20;
    QTest::newRow("15 MB") << 15 * mb << true;
    // The limit itself is still read and one byte more is refused, which pins the comparison at
    // the boundary. Both rows are computed from the constant and would follow a change of it.
    QTest::newRow("16 MB, the largest read") << ProfileFile::MaxFileSize << true;
    QTest::newRow("16 MB and one byte") << ProfileFile::MaxFileSize + 1 << false;
    QTest::newRow("17 MB") << 17 * mb << false;
}

void tst_ProfileFile::fileOverTheSizeLimitIsRefused()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    // Ties the constant to 16777216 bytes; without this line the rows at the limit would pass with
    // any limit between 15 and 17 MB.
    QCOMPARE(ProfileFile::MaxFileSize, qint64(16) << 20);
    const QString name = path("big.INI");
    QVERIFY(putBytes(name, fileOfSize(size)));
    QCOMPARE(QFileInfo(name).size(), size);

    const ProfileFile file(name);
    // K is in the first lines and L in the last. A reader that quietly stopped part-way would
    // still return 5 for K, but not 7 for L.
    QCOMPARE(file.readInteger("S", "K", -1), read ? 5 : -1);
    QCOMPARE(file.readInteger("T", "L", -1), read ? 7 : -1); // read to its end
    QCOMPARE(file.readError(),
             read ? QString() : QStringLiteral("Archivo de configuración no válido ") + name);
    if (!read) {
        // Saving over a file that was refused would throw away its contents, so the write has to
        // fail and the size has to stay as it was.
        ProfileFile writer(name);
        QVERIFY(!writer.writeInteger("S", "K", 6));
        QCOMPARE(QFileInfo(name).size(), size);
    }
}

void tst_ProfileFile::fixtureIsByteExact()
{
    // A checkout that converts line ends or code page would make the other fixture tests
    // prove nothing.
    const QByteArray bytes = bytesOf(FixturePath);
    QVERIFY2(!bytes.isEmpty(), qPrintable(FixturePath));
    // Equal counts mean that every line feed has a carriage return before it, so a checkout with
    // LF line ends is caught here.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    QVERIFY(bytes.contains("[Per\xEDodo Muestreo]\r\n"));
    // The byte 0x81 has no character assigned in Windows-1252. Together with the whole-file
    // comparison in the write-back test, this shows that bytes of untouched lines survive a
    // rewrite unconverted.
    QVERIFY(bytes.contains("\x81\xA0\xE9\r\n"));
}

void tst_ProfileFile::fixtureReads_data()
{
    // Each entry is read twice, as text and as a number. "-" and -1 are the defaults passed by the
    // test, so a row with real text and -1, such as "COM3", is one whose value isn't a number.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("Top") << "General"
                         << "Top"
                         << "120" << 120;
    QTest::newRow("Left, blanks around =") << "General"
                                           << "Left"
                                           << "80" << 80;
    QTest::newRow("Width, blanks in value") << "General"
                                            << "Width"
                                            << "700" << 700;
    // 0x1F4 is 256 + 240 + 4 = 500; readString still returns the text as written in the file.
    QTest::newRow("Height in hex") << "General"
                                   << "Height"
                                   << "0x1F4" << 500;
    QTest::newRow("Ctrl_2 Enable") << "Ctrl_2"
                                   << "Enable "
                                   << "1" << 1;
    QTest::newRow("Ctrl_2 Name") << "Ctrl_2"
                                 << "Name "
                                 << "Cámara frío" << -1;
    QTest::newRow("Ctrl_2 Color Temp") << "Ctrl_2"
                                       << "Color Temp "
                                       << "0x000000FF" << 255;
    QTest::newRow("Ctrl_2 Graphic Temp") << "Ctrl_2"
                                         << "Graphic Temp "
                                         << "2" << 2;
    QTest::newRow("Ctrl_2 malformed") << "Ctrl_2"
                                      << "Graphic SetPoint_1 "
                                      << "abc" << -1;
    QTest::newRow("Ctrl_2 Left missing") << "Ctrl_2"
                                         << "Left "
                                         << "-" << -1;
    QTest::newRow("Minutos Ts, lower case key") << "Período Muestreo"
                                                << "Minutos Ts"
                                                << "75" << 75;
    QTest::newRow("Segundos Ts, tabs") << "Período Muestreo"
                                       << "Segundos Ts"
                                       << "5" << 5;
    // The stored number equals the default here, so only the text column proves that the entry was
    // found.
    QTest::newRow("Estado") << "Alarma"
                            << "Estado"
                            << "-1" << -1;
    QTest::newRow("Puerto") << "Puerto Serie"
                            << "Puerto"
                            << "COM3" << -1;
    QTest::newRow("Baudrate") << "Puerto Serie"
                              << "Baudrate"
                              << "19200" << 19200;
    QTest::newRow("comment is no key") << "General"
                                       << "; Kelvimon: ajustes"
                                       << "-" << -1;
}

void tst_ProfileFile::fixtureReads()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, number);

    const ProfileFile file(FixturePath);
    QCOMPARE(file.readString(section, key, "-"), text);
    QCOMPARE(file.readInteger(section, key, -1), number);
}

void tst_ProfileFile::fixtureWriteBackKeepsUntouchedLines()
{
    const QByteArray original = bytesOf(FixturePath);
    QVERIFY(!original.isEmpty());
    const QString name = path("Kelvimon.INI");
    QVERIFY(putBytes(name, original));

    ProfileFile file(name);
    // The three writes cover the three cases: a changed value, a new key in an existing section
    // and a new section at the end.
    QVERIFY(file.writeInteger("PERÍODO MUESTREO", "Minutos Ts", 59));
    QVERIFY(file.writeInteger("Ctrl_2", "Left ", 20));
    QVERIFY(file.writeInteger("Período Almacenamiento", "Minutos Ta", 30));
    QVERIFY(file.errorString().isEmpty());

    QByteArray expected = original;
    // The section and key were written with other capitals, but the file keeps its own spelling.
    // QByteArray::replace changes every occurrence, so the fixture must hold this text, and the
    // one replaced next, only once.
    expected.replace("minutos ts=75\r\n", "minutos ts=59\r\n");
    expected.replace("Top =10\r\n", "Top =10\r\nLeft =20\r\n");
    // The leading line break is the blank line put before a new section. This expects the fixture
    // to end with a terminated line that isn't blank; an unterminated end would need one more line
    // break, a blank one none.
    expected += "\r\n[Per\xEDodo Almacenamiento]\r\nMinutos Ta=30\r\n";
    QCOMPARE(bytesOf(name), expected);

    QCOMPARE(file.readInteger("Período Muestreo", "Minutos Ts", -1), 59);
    QCOMPARE(file.readInteger("Ctrl_2", "Left", -1), 20);
    QCOMPARE(file.readInteger("Período Almacenamiento", "Minutos Ta", -1), 30);
    QCOMPARE(file.readString("Ctrl_2", "Name ", {}), QStringLiteral("Cámara frío"));
}

void tst_ProfileFile::writePlacement_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("after");

    // Every row writes the value 2.
    QTest::newRow("new key after the last entry, not after blank and comment")
        << QByteArray("[S]\r\nA=1\r\n\r\n; next\r\n[T]\r\n") << "S"
        << "B" << QByteArray("[S]\r\nA=1\r\nB=2\r\n\r\n; next\r\n[T]\r\n");
    QTest::newRow("new key in an empty section") << QByteArray("[S]\r\n[T]\r\n") << "s"
                                                 << "B" << QByteArray("[S]\r\nB=2\r\n[T]\r\n");
    QTest::newRow("new key after an unterminated last line")
        << QByteArray("[S]\r\nA=1") << "S"
        << "B" << QByteArray("[S]\r\nA=1\r\nB=2\r\n");
    // Only the inserted line gets CR LF. The others keep their line feed, so a file can end up
    // with mixed line ends.
    QTest::newRow("LF-only lines stay as they were")
        << QByteArray("[S]\nA=1\n\n[T]\nC=3\n") << "S"
        << "B" << QByteArray("[S]\nA=1\nB=2\r\n\n[T]\nC=3\n");
    QTest::newRow("new key keeps the caller's trailing blank")
        << QByteArray("[Ctrl_5]\r\n") << "Ctrl_5"
        << "Enable " << QByteArray("[Ctrl_5]\r\nEnable =2\r\n");
    // Everything up to the equals sign stays, blanks included, and everything after it up to the
    // line end is replaced: "  a  = 1 " becomes "  a  =2".
    QTest::newRow("changed value keeps the file's key spelling")
        << QByteArray("[S]\r\n  a  = 1 \r\nB=5\r\n") << "S"
        << "A" << QByteArray("[S]\r\n  a  =2\r\nB=5\r\n");
    QTest::newRow("first of two equal keys changes") << QByteArray("[S]\r\nA=1\r\nA=5\r\n") << "S"
                                                     << "A" << QByteArray("[S]\r\nA=2\r\nA=5\r\n");
    QTest::newRow("key of the same name in another section untouched")
        << QByteArray("A=1\r\n[S]\r\nA=1\r\n[T]\r\n") << "T"
        << "A" << QByteArray("A=1\r\n[S]\r\nA=1\r\n[T]\r\nA=2\r\n");
    QTest::newRow("new section after a blank line")
        << QByteArray("[S]\r\nA=1\r\n") << "T"
        << "B" << QByteArray("[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n");
    // One blank line is enough: as the file already ends with one, the section follows it
    // directly.
    QTest::newRow("new section when the file ends blank")
        << QByteArray("[S]\r\nA=1\r\n\r\n") << "T"
        << "B" << QByteArray("[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n");
    QTest::newRow("new section after an unterminated last line")
        << QByteArray("[S]\r\nA=1") << "T"
        << "B" << QByteArray("[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n");
    QTest::newRow("new section after comments only")
        << QByteArray("; only\r\n") << "T"
        << "B" << QByteArray("; only\r\n\r\n[T]\r\nB=2\r\n");
    QTest::newRow("empty file") << QByteArray("") << "T"
                                << "B" << QByteArray("[T]\r\nB=2\r\n");
    // The value is already 2, so nothing changes; even the LF line ends stay.
    QTest::newRow("same value leaves the line alone") << QByteArray("[S]\nA = 2\nB=2\n") << "S"
                                                      << "B" << QByteArray("[S]\nA = 2\nB=2\n");
}

void tst_ProfileFile::writePlacement()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);

    const QString name = path("place.INI");
    QVERIFY(putBytes(name, before));
    ProfileFile file(name);
    QVERIFY(file.writeInteger(section, key, 2));
    QCOMPARE(bytesOf(name), after);
    QCOMPARE(file.readInteger(section, key, -1), 2);
}

void tst_ProfileFile::firstWriteCreatesFile()
{
    const QString name = path("Kelvimon.INI");
    ProfileFile file(name);
    // The first section goes in without a blank line before it; each later one is appended in the
    // order of the writes, with a blank line in front. Booleans are stored as 1 and 0.
    QVERIFY(file.writeInteger("General", "Top", 100));
    QCOMPARE(bytesOf(name), QByteArray("[General]\r\nTop=100\r\n"));
    QVERIFY(file.writeString("Puerto Serie", "Puerto", "COM1"));
    QVERIFY(file.writeInteger("Período Muestreo", "Hora Ts", -3));
    QVERIFY(file.writeBool("Alarma", "Estado", true));
    QVERIFY(file.writeBool("Ctrl_0", "Enable ", false));
    QCOMPARE(bytesOf(name), QByteArray("[General]\r\nTop=100\r\n"
                                       "\r\n[Puerto Serie]\r\nPuerto=COM1\r\n"
                                       "\r\n[Per\xEDodo Muestreo]\r\nHora Ts=-3\r\n"
                                       "\r\n[Alarma]\r\nEstado=1\r\n"
                                       "\r\n[Ctrl_0]\r\nEnable =0\r\n"));
}

void tst_ProfileFile::lineBreaksInValueBecomeBlanks()
{
    const QString name = path("breaks.INI");
    ProfileFile file(name);
    // Each line-break character becomes one blank, so CR LF gives two: "a\r\nb\nc\rd" turns into
    // "a  b c d". Left as they were, the breaks would end the entry early and turn the rest of the
    // value into lines of its own.
    QVERIFY(file.writeString("S", "K", "a\r\nb\nc\rd"));
    QVERIFY(file.writeString("S", "L", "x"));
    QCOMPARE(bytesOf(name), QByteArray("[S]\r\nK=a  b c d\r\nL=x\r\n"));
    QCOMPARE(file.readString("S", "K", {}), QStringLiteral("a  b c d"));
}

void tst_ProfileFile::unencodableCharactersBecomeQuestionMarks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Latin-1 letters")
        << QStringLiteral("Período Cámara") << QByteArray("Per\xEDodo C\xE1mara");
    QTest::newRow("1252 extras") << QStringLiteral("€ – “x”") << QByteArray("\x80 \x96 \x93x\x94");
    QTest::newRow("Greek") << QStringLiteral("Ωmega") << QByteArray("?mega");
    // A letter that Windows-1252 lacks isn't replaced by a similar one: "ā" gives "?" and not "a".
    QTest::newRow("no best fit") << QStringLiteral("ā") << QByteArray("?");
    // The emoji takes two UTF-16 units in a QString but is one character, so a single question
    // mark is expected. Half of such a pair, in the next row, counts as one character too.
    QTest::newRow("one ? per character beyond 16 bits")
        << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'z' << QByteArray("?z");
    QTest::newRow("mixed") << QStringLiteral("í→€") << QByteArray("\xED?\x80");
}

void tst_ProfileFile::unencodableCharactersBecomeQuestionMarks()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, bytes);
    const QString name = path("enc.INI");
    ProfileFile file(name);
    QVERIFY(file.writeString("S", "K", value));
    QCOMPARE(bytesOf(name), "[S]\r\nK=" + bytes + "\r\n");
}

void tst_ProfileFile::refusedWriteLeavesFileIntact_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("read-only file") << "read-only file";
    QTest::newRow("folder not writable, file present") << "locked folder";
    QTest::newRow("folder not writable, no file yet") << "locked folder, no file";
    QTest::newRow("folder is a plain file") << "folder is a file";
}

void tst_ProfileFile::refusedWriteLeavesFileIntact()
{
    QFETCH(QString, setup);
    const QByteArray original = "; keep\r\n[General]\r\nTop=100\r\n";
    const QString folder = path("settings");
    QVERIFY(QDir().mkpath(folder));
    // Not const, since the last setup turns this plain file into a folder of the path.
    QString name = folder + "/Kelvimon.INI";
    if (setup != "locked folder, no file")
        QVERIFY(putBytes(name, original));

    // Made before any permission is changed, so that it also runs when QSKIP or a failed check
    // returns early. Without write permission on the folder, the temporary folder could not be
    // deleted afterwards.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
    });
    if (setup == "read-only file") {
        // The folder stays writable. On Unix a file can be replaced by renaming another over it
        // whatever its own permission bits say, so this row expects the file's own read-only state
        // to be respected.
        QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadGroup));
        if (!writingIsRefused(name))
            QSKIP("permission bits are not enforced for this user");
    } else if (setup.startsWith("locked folder")) {
        // Read and execute permission are kept so that the folder can still be listed and its file
        // compared. The file's own bits still allow writing, yet the write is expected to fail
        // because the folder takes no new entries.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (!writingIsRefused(folder + "/probe"))
            QSKIP("permission bits are not enforced for this user");
    } else {
        name += "/inner.INI";
    }
    // Taken after the setup and before the write, so the later comparison shows only what the
    // write did. Hidden is included so that a temporary file whose name starts with a dot is
    // noticed.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);

    ProfileFile file(name);
    QVERIFY(!file.writeInteger("General", "Top", 200));
    QVERIFY(!file.errorString().isEmpty());
    // No temporary file left behind, no file created where there was none.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), entries);
    if (setup == "locked folder, no file")
        QVERIFY(!QFileInfo::exists(name));
    else
        QCOMPARE(bytesOf(folder + "/Kelvimon.INI"), original);
}

void tst_ProfileFile::unchangedValueOnReadOnlyFileIsNoFailure()
{
    const QString name = path("ro.INI");
    const QByteArray original = "[General]\r\nTop=100\r\n";
    QVERIFY(putBytes(name, original));
    QVERIFY(QFile::setPermissions(name, QFile::ReadOwner));
    const auto restore =
        qScopeGuard([&] { QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner); });
    if (!writingIsRefused(name))
        QSKIP("permission bits are not enforced for this user");

    ProfileFile file(name);
    // Succeeds on a read-only file because the stored value is already 100 and nothing has to be
    // written. The lower-case names show that the existing entry is found first.
    QVERIFY(file.writeInteger("general", "top", 100));
    QVERIFY(!file.writeInteger("General", "Top", 101));
    QVERIFY(!file.errorString().isEmpty());
    // Tests the state after the failed write. Had the object kept 101, setting 100 would be a
    // change and would fail again; it succeeds, so the object still goes by 100. The success also
    // clears the earlier error text.
    QVERIFY(file.writeInteger("General", "Top", 100));
    QVERIFY(file.errorString().isEmpty());
    QCOMPARE(bytesOf(name), original);
}

void tst_ProfileFile::writeKeepsFilePermissions()
{
    const QString name = path("perm.INI");
    QVERIFY(putBytes(name, "[General]\r\nTop=100\r\n"));
    // Read and write for the owner and read for the group, 0640 in octal. A save that puts a newly
    // made file in place has to carry these bits over.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(name, mode));
    ProfileFile file(name);
    QVERIFY(file.writeInteger("General", "Top", 5));
    // QFile::permissions() can also report bits for the current user. The mask leaves only owner,
    // group and others, which are the ones that were set.
    QCOMPARE(QFile::permissions(name) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             mode);
}

void tst_ProfileFile::settingsFileFor_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("settings");

    QTest::newRow("no extension") << "/opt/k/kelvimon"
                                  << "/opt/k/kelvimon.INI";
    QTest::newRow("Windows path") << "C:\\K\\Kelvimon.exe"
                                  << "C:\\K\\Kelvimon.INI";
    // Only a dot after the last separator starts an extension. The dot in "k.d" belongs to a
    // folder, so .INI is appended and nothing is cut. A backslash counts as a separator too,
    // whatever the platform, as the rows with Windows paths expect.
    QTest::newRow("dot in folder, no extension") << "/opt/k.d/kelvimon"
                                                 << "/opt/k.d/kelvimon.INI";
    QTest::newRow("dot in Windows folder") << "C:\\Kelvimon 1.0\\Kelvimon"
                                           << "C:\\Kelvimon 1.0\\Kelvimon.INI";
    QTest::newRow("last dot only") << "/opt/k/kelvimon.bin.exe"
                                   << "/opt/k/kelvimon.bin.INI";
    QTest::newRow("lower-case ini replaced") << "/opt/k/kelvimon.ini"
                                             << "/opt/k/kelvimon.INI";
    // The lone dot at the end counts as an empty extension and is replaced, so the result doesn't
    // contain two dots.
    QTest::newRow("trailing dot") << "/opt/k/kelvimon."
                                  << "/opt/k/kelvimon.INI";
    QTest::newRow("bare name") << "kelvimon.exe"
                               << "kelvimon.INI";
}

void tst_ProfileFile::settingsFileFor()
{
    QFETCH(QString, program);
    QFETCH(QString, settings);
    QCOMPARE(SettingsFileFor(program), settings);
}

void tst_ProfileFile::withExtension_data()
{
    // The extension is passed with its dot. It replaces the present one, or is appended when the
    // last part of the path has none, as with "/p.q/Proyecto".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    QTest::newRow("log to INI") << "/p/Proyectos/Proyecto Nuevo.log"
                                << ".INI"
                                << "/p/Proyectos/Proyecto Nuevo.INI";
    QTest::newRow("log to xls") << "/p/Proyectos/Proyecto Nuevo.log"
                                << ".xls"
                                << "/p/Proyectos/Proyecto Nuevo.xls";
    QTest::newRow("no extension") << "/p.q/Proyecto"
                                  << ".log"
                                  << "/p.q/Proyecto.log";
}

void tst_ProfileFile::withExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QCOMPARE(WithExtension(path, extension), expected);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ProfileFile)
#include "tst_ProfileFile.moc"
