// The settings-file reader and writer on any file: reading never fails, a write reads back as
// written and leaves every other key as it was.

#include "FuzzCheck.h"

#include "core/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Names the program uses and names a hand-edited file may spell differently.
const std::array<QString, 4> Sections{QStringLiteral("General"), QStringLiteral("ctrl_2"),
                                      QStringLiteral("Período Muestreo"), QStringLiteral("S")};
const std::array<QString, 4> Keys{QStringLiteral("Top"), QStringLiteral("Name "),
                                  QStringLiteral("Segundos Ts"), QStringLiteral("k")};

QString everyKey(const ProfileFile &file)
{
    QString all;
    for (const QString &s : Sections) {
        for (const QString &k : Keys) {
            all += file.readString(s, k, QStringLiteral("<none>")) + u'\n';
            (void)file.readInteger(s, k, -7);
        }
    }
    return all;
}

// What reading gives back for a written value: one line, without blanks at either end, cut.
QString readBackOf(QString value)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && (value[begin] == u' ' || value[begin] == u'\t'))
        ++begin;
    while (end > begin && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    return value.sliced(begin, end - begin).left(ProfileFile::MaxValueLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    if (size < 1 || !dir.isValid()) {
        return 0;
    }
    // The first byte picks the key to write; the tail after the last NUL, if any, is its value.
    const QByteArray all(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype nul = all.lastIndexOf('\0');
    const QByteArray contents = nul < 0 ? all : all.first(nul);
    QString value = QStringLiteral("v 42");
    if (nul >= 0) {
        value.clear();
        for (char c : all.sliced(nul + 1)) {
            // Printable ASCII, blanks and line breaks: what the writer turns into one line.
            if (c == '\r' || c == '\n' || c == '\t' || (c >= ' ' && c < 0x7F)) {
                value += QLatin1Char(c);
            }
        }
    }
    const QString &section = Sections[data[0] % Sections.size()];
    const QString &key = Keys[(data[0] / Sections.size()) % Keys.size()];

    const QString path = dir.filePath(QStringLiteral("fuzz.INI"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(contents) == contents.size());
    }
    ProfileFile file(path);
    const QString before = everyKey(file);
    FUZZ_CHECK(everyKey(file) == before); // reading changes nothing

    FUZZ_CHECK(file.writeString(section, key, value));
    FUZZ_CHECK(file.readString(section, key, QStringLiteral("<none>")) == readBackOf(value));
    FUZZ_CHECK(file.writeInteger(section, key, -123));
    FUZZ_CHECK(file.readInteger(section, key, 0) == -123);

    // A batch reaches the disk at its commit, in one piece.
    file.beginBatch();
    FUZZ_CHECK(file.writeString(section, key, value));
    FUZZ_CHECK(file.writeInteger(section, key, -123));
    FUZZ_CHECK(file.commit());
    FUZZ_CHECK(!file.inBatch());

    // Every other key reads as before.
    ProfileFile fresh(path);
    const QString after = everyKey(fresh);
    const QStringList b = before.split(u'\n');
    const QStringList a = after.split(u'\n');
    FUZZ_CHECK(a.size() == b.size());
    qsizetype i = 0;
    for (const QString &s : Sections) {
        for (const QString &k : Keys) {
            const bool written = s.compare(section, Qt::CaseInsensitive) == 0 &&
                                 k.trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0;
            FUZZ_CHECK(written ? a[i] == QStringLiteral("-123") : a[i] == b[i]);
            ++i;
        }
    }
    QFile::remove(path);
    return 0;
}
