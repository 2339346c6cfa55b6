#include "core/ProfileFile.h"

#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringConverter>

#include <algorithm>
#include <limits>

namespace {

constexpr char CodePage[] = "windows-1252";
constexpr char LineEnd[] = "\r\n";

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line
{
    QByteArray raw; // as on disk, line end included, so untouched lines go back byte for byte
    LineKind kind = LineKind::Other;
    QString name;          // section name or key, without blanks at either end
    qsizetype equals = -1; // offset of a key line's first "="
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Blanks are spaces and tabs only: QString::trimmed() would also take a no-break space (0xA0),
// which a hand-written name may carry on purpose.
QByteArrayView trimBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QByteArrayView withoutLineEnd(QByteArrayView raw)
{
    if (raw.endsWith('\n'))
        raw.chop(1);
    if (raw.endsWith('\r'))
        raw.chop(1);
    return raw;
}

// Windows-1252 is single-byte and its markup characters ("[", "]", ";", "=", blanks) are
// ASCII, so a line is classified on its bytes and only names and values are decoded.
Line classify(QByteArray raw, QStringDecoder &decoder)
{
    Line line;
    line.raw = std::move(raw);
    const QByteArrayView body = withoutLineEnd(line.raw);
    const QByteArrayView text = trimBlanks(body);
    if (text.isEmpty()) {
        line.kind = LineKind::Blank;
    } else if (text.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        const qsizetype close = text.indexOf(']');
        const QByteArrayView inner = close < 0 ? text.sliced(1) : text.sliced(1, close - 1);
        line.kind = LineKind::Section;
        line.name = decoder(trimBlanks(inner));
    } else if (const qsizetype equals = body.indexOf('='); equals >= 0) {
        const QByteArrayView key = trimBlanks(body.first(equals));
        if (!key.isEmpty()) {
            line.kind = LineKind::Key;
            line.name = decoder(key);
            line.equals = equals;
        }
    }
    return line;
}

QList<Line> parse(const QByteArray &data)
{
    QList<Line> lines;
    QStringDecoder decoder(CodePage, QStringConverter::Flag::Stateless);
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        const qsizetype end = newline < 0 ? data.size() : newline + 1;
        lines.append(classify(data.sliced(start, end - start), decoder));
        start = end;
    }
    return lines;
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(begin, end - begin);
}

struct Place
{
    qsizetype section = -1;   // the header line of the first section of that name
    qsizetype key = -1;       // the first line of the key inside it
    qsizetype lastEntry = -1; // where a new key goes after: last line that is not blank or comment
};

Place find(const QList<Line> &lines, const QString &section, const QString &key)
{
    const QStringView sectionName = trimBlanks(QStringView(section));
    const QStringView keyName = trimBlanks(QStringView(key));
    Place place;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (place.section < 0) {
            if (line.kind == LineKind::Section && sameName(line.name, sectionName))
                place.section = place.lastEntry = i;
            continue;
        }
        if (line.kind == LineKind::Section)
            break;
        if (line.kind == LineKind::Key || line.kind == LineKind::Other)
            place.lastEntry = i;
        if (line.kind == LineKind::Key && place.key < 0 && sameName(line.name, keyName))
            place.key = i;
    }
    return place;
}

// Unreadable counts as missing for reading: every value then takes its default.
QByteArray contentsForReading(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Line breaks would split the value into lines of their own.
QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

QByteArray toCodePage(const QString &text)
{
    QStringEncoder encoder(CodePage, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (!encoder.hasError())
        return bytes;
    // The converter marks what it cannot hold with its own substitute byte; the file holds "?",
    // one per character, as the system's own conversion writes it. Rare, so each character
    // gets a converter of its own rather than trusting one whose error state is set.
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        QStringEncoder single(CodePage, QStringConverter::Flag::Stateless);
        const QByteArray one = single(QStringView(text).sliced(i, units));
        bytes += single.hasError() ? QByteArray("?") : one;
        i += units;
    }
    return bytes;
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A line this program adds; its kind no longer matters once the file is put together.
Line written(QByteArray raw)
{
    Line line;
    line.raw = std::move(raw);
    return line;
}

void endLine(QByteArray &raw)
{
    if (raw.endsWith('\n'))
        return;
    raw += raw.endsWith('\r') ? "\n" : LineEnd;
}

} // namespace

ProfileFile::ProfileFile(QString fileName)
    : m_fileName(std::move(fileName))
{}

QString ProfileFile::readString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const QList<Line> lines = parse(contentsForReading(m_fileName));
    const Place place = find(lines, section, key);
    if (place.key < 0)
        return defaultValue;
    const Line &line = lines[place.key];
    const QByteArrayView value = trimBlanks(withoutLineEnd(line.raw).sliced(line.equals + 1));
    QStringDecoder decoder(CodePage, QStringConverter::Flag::Stateless);
    return decoder(value.first(std::min(value.size(), MaxValueLength)));
}

qint32 ProfileFile::readInteger(const QString &section, const QString &key,
                                qint32 defaultValue) const
{
    return ParseProfileInteger(readString(section, key, QString())).value_or(defaultValue);
}

bool ProfileFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool ProfileFile::writeString(const QString &section, const QString &key, const QString &value)
{
    m_errorString.clear();

    QByteArray original;
    if (QFile file(m_fileName); file.exists()) {
        // Writing without having read it would lose everything else the file holds.
        if (!file.open(QIODevice::ReadOnly)) {
            m_errorString = file.errorString();
            return false;
        }
        original = file.readAll();
    }

    QList<Line> lines = parse(original);
    const Place place = find(lines, section, key);
    const QByteArray bytes = toCodePage(oneLine(value));
    if (place.key >= 0) {
        Line &line = lines[place.key];
        if (withoutLineEnd(line.raw).sliced(line.equals + 1) == bytes)
            return true;
        // The key keeps its spelling and spacing as the file had it.
        line.raw = line.raw.first(line.equals + 1) + bytes + LineEnd;
    } else {
        const QByteArray entry = toCodePage(oneLine(key)) + '=' + bytes + LineEnd;
        if (place.section >= 0) {
            endLine(lines[place.lastEntry].raw);
            lines.insert(place.lastEntry + 1, written(entry));
        } else {
            if (!lines.isEmpty()) {
                endLine(lines.last().raw);
                if (lines.last().kind != LineKind::Blank)
                    lines.append(written(LineEnd));
            }
            lines.append(written('[' + toCodePage(oneLine(section)) + ']' + LineEnd));
            lines.append(written(entry));
        }
    }

    QByteArray contents;
    contents.reserve(original.size() + bytes.size() + key.size() + section.size() + 8);
    for (const Line &line : std::as_const(lines))
        contents += line.raw;

    // QSaveFile refuses a read-only file itself, and a folder where it cannot put its
    // temporary file beside the target.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        m_errorString = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        m_errorString = file.errorString();
        return false;
    }
    return true;
}

bool ProfileFile::writeInteger(const QString &section, const QString &key, qint32 value)
{
    return writeString(section, key, QString::number(value));
}

bool ProfileFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<qint32> ParseProfileInteger(QStringView text)
{
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        quint64 value = 0;
        for (const QChar c : text.sliced(2)) {
            const int digit = hexDigit(c.unicode());
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + quint64(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        // Hexadecimal is how colours (0x00BBGGRR) get typed by hand; all 32 bits are taken, so
        // 0xFFFFFFFF reads as -1.
        return qint32(quint32(value));
    }

    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+'))
        ++i;
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        // Only ASCII digits: QChar::isDigit() would also take digits of other scripts.
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

QString WithExtension(const QString &path, const QString &extension)
{
    const qsizetype nameStart = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return path.first(dot >= nameStart ? dot : path.size()) + extension;
}
