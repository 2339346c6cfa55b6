#include "core/ProfileFile.h"
#include "core/Reason.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QStringConverter>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

constexpr char CodePage[] = "windows-1252";
constexpr char LineEnd[] = "\r\n";

enum class LineKind { Blank, Comment, Section, Key, Other };

// A line points into the bytes read from disk until a write replaces it, so parsing a large
// file copies nothing per line and untouched lines go back byte for byte.
struct Line
{
    qsizetype start = 0;
    qsizetype length = 0; // line end included
    QByteArray replaced;  // the line's bytes once written; null while it is as read
    LineKind kind = LineKind::Other;
    qsizetype equals = -1; // offset of a key line's first "="
};

// A section header and the lines up to the next one; the first block holds the lines before
// any section and has no header.
struct Block
{
    QList<Line> lines;
    QHash<QString, qsizetype> keys; // folded key name -> its first line in the block
    qsizetype lastEntry = 0; // where a new key goes after: last line neither blank nor comment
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

QByteArrayView withoutLineEnd(QByteArrayView raw)
{
    if (raw.endsWith('\n'))
        raw.chop(1);
    if (raw.endsWith('\r'))
        raw.chop(1);
    return raw;
}

// Names match without regard to case: one folded form serves as the look-up key.
QString folded(QStringView name)
{
    return trimBlanks(name).toString().toCaseFolded();
}

// Line breaks would split the value into lines of their own.
QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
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

} // namespace

struct ProfileFile::Document
{
    QByteArray bytes; // as read from disk
    QList<Block> blocks{Block{}};
    QHash<QString, qsizetype> sections; // folded section name -> its first block

    QByteArrayView raw(const Line &line) const
    {
        return line.replaced.isNull() ? QByteArrayView(bytes).sliced(line.start, line.length)
                                      : QByteArrayView(line.replaced);
    }

    void parse()
    {
        // Windows-1252 is single-byte and its markup characters ("[", "]", ";", "=", blanks)
        // are ASCII, so a line is classified on its bytes and only names are decoded.
        QStringDecoder decoder(CodePage, QStringConverter::Flag::Stateless);
        qsizetype start = 0;
        while (start < bytes.size()) {
            const qsizetype newline = bytes.indexOf('\n', start);
            const qsizetype end = newline < 0 ? bytes.size() : newline + 1;
            Line line;
            line.start = start;
            line.length = end - start;
            const QByteArrayView body = withoutLineEnd(raw(line));
            const QByteArrayView text = trimBlanks(body);
            if (text.isEmpty()) {
                line.kind = LineKind::Blank;
            } else if (text.front() == ';') {
                line.kind = LineKind::Comment;
            } else if (text.front() == '[') {
                const qsizetype close = text.indexOf(']');
                const QByteArrayView inner = close < 0 ? text.sliced(1) : text.sliced(1, close - 1);
                line.kind = LineKind::Section;
                const QString name = folded(QString(decoder(trimBlanks(inner))));
                blocks.append(Block{});
                if (!sections.contains(name))
                    sections.insert(name, blocks.size() - 1);
            } else if (const qsizetype equals = body.indexOf('='); equals >= 0) {
                const QByteArrayView key = trimBlanks(body.first(equals));
                if (!key.isEmpty()) {
                    line.kind = LineKind::Key;
                    line.equals = equals;
                    const QString name = folded(QString(decoder(key)));
                    Block &block = blocks.last();
                    if (!block.keys.contains(name))
                        block.keys.insert(name, block.lines.size());
                }
            }
            Block &block = blocks.last();
            if (line.kind == LineKind::Key || line.kind == LineKind::Other)
                block.lastEntry = block.lines.size();
            block.lines.append(line);
            start = end;
        }
    }

    // The line of `key` in the first section named `section`.
    const Line *find(const QString &section, const QString &key, qsizetype *blockIndex,
                     qsizetype *lineIndex) const
    {
        const auto s = sections.constFind(folded(section));
        if (s == sections.constEnd())
            return nullptr;
        *blockIndex = *s;
        const Block &block = blocks.at(*s);
        const auto k = block.keys.constFind(folded(key));
        if (k == block.keys.constEnd())
            return nullptr;
        *lineIndex = *k;
        return &block.lines.at(*k);
    }

    static Line written(QByteArray bytes, LineKind kind)
    {
        Line line;
        line.replaced = std::move(bytes);
        line.kind = kind;
        return line;
    }

    // Sets the value; false when the file already held exactly that.
    bool set(const QString &section, const QString &key, const QByteArray &value)
    {
        qsizetype b = -1;
        qsizetype l = -1;
        if (const Line *found = find(section, key, &b, &l)) {
            const QByteArrayView r = raw(*found);
            if (withoutLineEnd(r).sliced(found->equals + 1) == value)
                return false;
            // The key keeps its spelling and spacing as the file had it.
            Line &line = blocks[b].lines[l];
            line.replaced = r.first(found->equals + 1).toByteArray() + value + LineEnd;
            return true;
        }
        Line entry = written(ToWindows1252(oneLine(key)) + '=' + value + LineEnd, LineKind::Key);
        entry.equals = entry.replaced.indexOf('=');
        if (b >= 0) {
            Block &block = blocks[b];
            endLine(block, block.lastEntry);
            // Only blanks and comments follow lastEntry, so no key's line moves.
            block.keys.insert(folded(key), block.lastEntry + 1);
            block.lines.insert(block.lastEntry + 1, entry);
            ++block.lastEntry;
            return true;
        }
        // Only the first block can be empty: every other one starts with its header.
        if (Block &last = blocks.last(); !last.lines.isEmpty()) {
            endLine(last, last.lines.size() - 1);
            if (last.lines.last().kind != LineKind::Blank)
                last.lines.append(written(LineEnd, LineKind::Blank));
        }
        Block block;
        block.lines.append(
            written('[' + ToWindows1252(oneLine(section)) + ']' + LineEnd, LineKind::Section));
        block.keys.insert(folded(key), 1);
        block.lines.append(entry);
        block.lastEntry = 1;
        blocks.append(block);
        sections.insert(folded(section), blocks.size() - 1);
        return true;
    }

    void endLine(Block &block, qsizetype index)
    {
        Line &line = block.lines[index];
        const QByteArrayView r = raw(line);
        if (r.endsWith('\n'))
            return;
        line.replaced = r.toByteArray() + (r.endsWith('\r') ? "\n" : LineEnd);
    }

    QByteArray contents() const
    {
        QByteArray out;
        out.reserve(bytes.size() + 1024);
        for (const Block &block : blocks) {
            for (const Line &line : block.lines)
                out += raw(line);
        }
        return out;
    }
};

ProfileFile::ProfileFile(QString fileName)
    : m_fileName(std::move(fileName))
{}

ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile &&) noexcept = default;
ProfileFile &ProfileFile::operator=(ProfileFile &&) noexcept = default;

const ProfileFile::Document &ProfileFile::document() const
{
    if (!m_document) {
        m_document = std::make_unique<Document>();
        // Unreadable counts as missing for reading: every value then takes its default.
        QFile file(m_fileName);
        if (file.open(QIODevice::ReadOnly))
            m_document->bytes = file.readAll();
        m_document->parse();
    }
    return *m_document;
}

bool ProfileFile::loadForWriting()
{
    m_document.reset();
    QByteArray bytes;
    if (QFile file(m_fileName); file.exists()) {
        // Writing without having read it would lose everything else the file holds.
        if (!file.open(QIODevice::ReadOnly)) {
            m_errorString = file.errorString();
            return false;
        }
        bytes = file.readAll();
    }
    m_document = std::make_unique<Document>();
    m_document->bytes = std::move(bytes);
    m_document->parse();
    return true;
}

bool ProfileFile::save()
{
    const QByteArray contents = m_document->contents();
    // QSaveFile refuses a read-only file itself, and a folder where it cannot put its
    // temporary file beside the target. Unbuffered, because a short write (a full disk) in the
    // flush that commit() makes of its buffer goes unnoticed, and the file is cut.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(contents) != contents.size()) {
        m_errorString = FileFailureReason(file, errno);
        file.cancelWriting();
    } else if (!file.commit()) {
        m_errorString = file.errorString();
    } else {
        return true;
    }
    // What is in memory is no longer what is on disk.
    m_document.reset();
    return false;
}

QString ProfileFile::readString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const Document &doc = document();
    qsizetype b = -1;
    qsizetype l = -1;
    const Line *line = doc.find(section, key, &b, &l);
    if (!line)
        return defaultValue;
    const QByteArrayView value =
        trimBlanks(withoutLineEnd(doc.raw(*line)).sliced(line->equals + 1));
    return FromWindows1252(value.first(std::min(value.size(), MaxValueLength)));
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
    if (m_batch) {
        if (!m_document)
            return false; // the file could not be read at beginBatch()
        m_dirty = m_document->set(section, key, ToWindows1252(oneLine(value))) || m_dirty;
        return true;
    }
    m_errorString.clear();
    if (!loadForWriting())
        return false;
    if (!m_document->set(section, key, ToWindows1252(oneLine(value))))
        return true;
    return save();
}

bool ProfileFile::writeInteger(const QString &section, const QString &key, qint32 value)
{
    return writeString(section, key, QString::number(value));
}

bool ProfileFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ProfileFile::beginBatch()
{
    m_errorString.clear();
    m_batch = true;
    m_dirty = false;
    loadForWriting();
}

bool ProfileFile::commit()
{
    m_batch = false;
    if (!m_document)
        return false;
    if (!m_dirty)
        return true;
    m_dirty = false;
    return save();
}

void ProfileFile::reload()
{
    m_document.reset();
}

QByteArray ToWindows1252(QStringView text)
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
        const QByteArray one = single(text.sliced(i, units));
        bytes += single.hasError() ? QByteArray("?") : one;
        i += units;
    }
    return bytes;
}

QString FromWindows1252(QByteArrayView bytes)
{
    QStringDecoder decoder(CodePage, QStringConverter::Flag::Stateless);
    return decoder(bytes);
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
