#include "core/ProfileFile.h"
#include "core/Reason.h"

#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QStringConverter>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char CodePage[] = "windows-1252";
constexpr char LineEnd[] = "\r\n";

enum class LineKind { Blank, Comment, Section, Key, Other };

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

// A line as its bytes say. Windows-1252 is single-byte and its markup characters ("[", "]",
// ";", "=", blanks) are ASCII, so a line is classified on its bytes and only names are decoded.
struct LineInfo
{
    LineKind kind = LineKind::Other;
    QByteArrayView name; // of a section or a key, without blanks at either end
};

LineInfo classify(QByteArrayView raw)
{
    const QByteArrayView body = withoutLineEnd(raw);
    const QByteArrayView text = trimBlanks(body);
    if (text.isEmpty())
        return {LineKind::Blank, {}};
    if (text.front() == ';')
        return {LineKind::Comment, {}};
    if (text.front() == '[') {
        const qsizetype close = text.indexOf(']');
        const QByteArrayView inner = close < 0 ? text.sliced(1) : text.sliced(1, close - 1);
        return {LineKind::Section, trimBlanks(inner)};
    }
    if (const qsizetype equals = body.indexOf('='); equals >= 0) {
        if (const QByteArrayView key = trimBlanks(body.first(equals)); !key.isEmpty())
            return {LineKind::Key, key};
    }
    return {LineKind::Other, {}};
}

// The value of a key line: what follows its first "=", line end aside.
QByteArrayView valueOf(QByteArrayView raw)
{
    const QByteArrayView body = withoutLineEnd(raw);
    return body.sliced(body.indexOf('=') + 1);
}

QString foldedName(QByteArrayView name)
{
    return folded(FromWindows1252(name));
}

quint32 hashOf(QStringView folded, size_t seed)
{
    return quint32(qHash(folded, seed));
}

// The hash of a name as the file spells it: that of its decoded, folded text.
quint32 hashOf(QByteArrayView name, size_t seed)
{
    // ASCII, as nearly every name is, folds byte by byte: no decoder, nothing allocated.
    QVarLengthArray<char16_t, 128> text;
    for (const char c : name) {
        if (uchar(c) >= 0x80)
            return hashOf(QStringView(foldedName(name)), seed);
        text.append(c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : char16_t(uchar(c)));
    }
    return hashOf(QStringView(text.constData(), text.size()), seed);
}

// A key is looked up within its block: the block number seeds its hash.
size_t keySeed(quint32 block)
{
    return size_t(block) * 0x9E3779B97F4A7C15ull + 1;
}

// A name's hash and where it is; the index keeps 8 bytes a name, not the name.
struct IndexEntry
{
    quint32 hash;
    quint32 at;
};

bool operator<(const IndexEntry &a, const IndexEntry &b)
{
    return a.hash != b.hash ? a.hash < b.hash : a.at < b.at;
}

// The entries of `hash` in file order.
std::pair<std::vector<IndexEntry>::const_iterator, std::vector<IndexEntry>::const_iterator>
candidates(const std::vector<IndexEntry> &index, quint32 hash)
{
    const auto lower = std::lower_bound(index.begin(), index.end(), IndexEntry{hash, 0});
    auto upper = lower;
    while (upper != index.end() && upper->hash == hash)
        ++upper;
    return {lower, upper};
}

QString cannotOpen(const QString &fileName)
{
    return QStringLiteral("Cannot open file ") + fileName;
}

QString tooLarge(const QString &fileName)
{
    return QStringLiteral("Archivo de configuración no válido ") + fileName;
}

struct Loaded
{
    QByteArray bytes;
    QString error; // empty when read, or missing
};

// Only a plain file is read, and only up to MaxFileSize: a FIFO would hold the reader until
// something writes to it, a device may never end, and a file far larger than the program
// writes is none of its files. A missing file reads as empty, and is no error.
Loaded loadFile(const QString &fileName)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(fileName);
    const auto refusal = [&](const struct stat &info) -> QString {
        if (!S_ISREG(info.st_mode))
            return cannotOpen(fileName);
        if (info.st_size > ProfileFile::MaxFileSize)
            return tooLarge(fileName);
        return {};
    };
    // Looked at before opening, since opening a device may do something of its own (a serial
    // line raises its control lines); and again once open, non-blocking, since the name may
    // have been given to a FIFO meanwhile.
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0)
        return {{}, errno == ENOENT || errno == ENOTDIR ? QString() : cannotOpen(fileName)};
    if (QString refused = refusal(info); !refused.isEmpty())
        return {{}, refused};
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {{}, errno == ENOENT ? QString() : cannotOpen(fileName)};
    Loaded loaded;
    if (::fstat(fd, &info) != 0)
        loaded.error = cannotOpen(fileName);
    else
        loaded.error = refusal(info);
    if (loaded.error.isEmpty()) {
        // The file as long as it was when opened: what is appended meanwhile is not read.
        loaded.bytes.resize(qsizetype(info.st_size));
        qsizetype got = 0;
        while (got < loaded.bytes.size()) {
            const ssize_t n =
                ::read(fd, loaded.bytes.data() + got, size_t(loaded.bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                loaded.error = cannotOpen(fileName);
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        loaded.bytes.truncate(loaded.error.isEmpty() ? got : 0);
    }
    ::close(fd);
    return loaded;
#else
    const QFileInfo info(fileName);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return {{}, cannotOpen(fileName)};
    if (info.size() > ProfileFile::MaxFileSize)
        return {{}, tooLarge(fileName)};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, cannotOpen(fileName)};
    Loaded loaded;
    loaded.bytes = file.read(ProfileFile::MaxFileSize + 1);
    if (loaded.bytes.size() > ProfileFile::MaxFileSize)
        return {{}, tooLarge(fileName)};
    return loaded;
#endif
}

} // namespace

// The file's bytes are kept once, as read, with an index of its section headers and key lines
// by the hash of their names: a few bytes per byte of file, where a table of names and lines
// would take a hundred. A write leaves the bytes alone and notes its change beside them: a
// line rewritten, keys added to a section of the file after its last entry, sections added at
// the end; contents() puts them together.
struct ProfileFile::Document
{
    // A line a write added.
    struct Added
    {
        QByteArray bytes;
        LineKind kind = LineKind::Key;
        QString key; // folded, of a key line
    };
    // Keys added to a section of the file: after its last line that is neither blank nor a
    // comment (or after its header), in the order written.
    struct Insertion
    {
        qsizetype at = 0; // where in the file's bytes they go
        QList<Added> lines;
    };
    // A section a write added at the end of the file: its header, its keys, maybe a blank.
    struct NewSection
    {
        QString name; // folded
        QList<Added> lines;
        qsizetype lastEntry = 0;
    };
    // Where a key line is found.
    struct Location
    {
        enum class In { File, Inserted, New } in = In::File;
        quint32 block = 0; // a block of the file (File, Inserted) or a new section (New)
        qsizetype at = 0;  // a line's first byte (File), or the line's index (Inserted, New)
    };
    struct Section
    {
        bool isNew = false;
        quint32 index = 0; // block of the file, or new section
    };

    QByteArray bytes; // as read from disk
    // Where each block begins: block 0 holds the lines before any header, and every other one
    // begins with its header.
    std::vector<quint32> blockStarts{0};
    std::vector<IndexEntry> sectionIndex;   // section name -> its block
    std::vector<IndexEntry> keyIndex;       // key name, seeded by its block -> its line
    QHash<qsizetype, QByteArray> rewritten; // a line of the file as a write left it
    QHash<quint32, Insertion> insertions;   // by block
    QByteArray tail; // the blank line before the first new section, when one goes there
    QList<NewSection> newSections;

    qsizetype lineLength(qsizetype start) const
    {
        const void *newline =
            std::memchr(bytes.constData() + start, '\n', size_t(bytes.size() - start));
        return newline ? static_cast<const char *>(newline) - bytes.constData() + 1 - start
                       : bytes.size() - start;
    }

    // The line of the file that begins at `start`, as read.
    QByteArrayView readLine(qsizetype start) const
    {
        return QByteArrayView(bytes).sliced(start, lineLength(start));
    }

    // The line of the file that begins at `start`, as it stands.
    QByteArrayView fileLine(qsizetype start) const
    {
        const auto r = rewritten.constFind(start);
        return r == rewritten.constEnd() ? readLine(start) : QByteArrayView(*r);
    }

    qsizetype blockEnd(quint32 block) const
    {
        return block + 1 < blockStarts.size() ? blockStarts[block + 1] : bytes.size();
    }

    template<class F> void forEachLine(F f) const
    {
        for (qsizetype start = 0; start < bytes.size();) {
            const QByteArrayView line = readLine(start);
            f(start, line);
            start += line.size();
        }
    }

    void parse()
    {
        // Counted first, so that the index is allocated once at its size: grown while filled,
        // it would take up to twice that.
        qsizetype sections = 0;
        qsizetype keys = 0;
        forEachLine([&](qsizetype, QByteArrayView line) {
            const LineKind kind = classify(line).kind;
            sections += kind == LineKind::Section;
            keys += kind == LineKind::Key;
        });
        blockStarts.reserve(size_t(sections) + 1);
        sectionIndex.reserve(size_t(sections));
        keyIndex.reserve(size_t(keys));
        forEachLine([&](qsizetype start, QByteArrayView line) {
            const LineInfo info = classify(line);
            if (info.kind == LineKind::Section) {
                blockStarts.push_back(quint32(start));
                sectionIndex.push_back({hashOf(info.name, 0), quint32(blockStarts.size() - 1)});
            } else if (info.kind == LineKind::Key) {
                const auto block = quint32(blockStarts.size() - 1);
                keyIndex.push_back({hashOf(info.name, keySeed(block)), quint32(start)});
            }
        });
        std::sort(sectionIndex.begin(), sectionIndex.end());
        std::sort(keyIndex.begin(), keyIndex.end());
    }

    // The first section named `name` (folded): of the file, else one a write added.
    std::optional<Section> findSection(const QString &name) const
    {
        const auto [first, last] = candidates(sectionIndex, hashOf(QStringView(name), 0));
        for (auto it = first; it != last; ++it) {
            if (foldedName(classify(readLine(blockStarts[it->at])).name) == name)
                return Section{false, it->at};
        }
        for (qsizetype i = 0; i < newSections.size(); ++i) {
            if (newSections[i].name == name)
                return Section{true, quint32(i)};
        }
        return std::nullopt;
    }

    // The first line of `key` (folded) in `section`.
    std::optional<Location> findKey(Section section, const QString &key) const
    {
        using In = Location::In;
        const quint32 b = section.index;
        if (section.isNew) {
            const QList<Added> &lines = newSections[b].lines;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines[i].kind == LineKind::Key && lines[i].key == key)
                    return Location{In::New, b, i};
            }
            return std::nullopt;
        }
        const auto [first, last] = candidates(keyIndex, hashOf(QStringView(key), keySeed(b)));
        for (auto it = first; it != last; ++it) {
            if (it->at >= blockStarts[b] && it->at < blockEnd(b) &&
                foldedName(classify(readLine(it->at)).name) == key)
                return Location{In::File, b, it->at};
        }
        if (const auto inserted = insertions.constFind(b); inserted != insertions.constEnd()) {
            for (qsizetype i = 0; i < inserted->lines.size(); ++i) {
                if (inserted->lines[i].key == key)
                    return Location{In::Inserted, b, i};
            }
        }
        return std::nullopt;
    }

    std::optional<Location> find(const QString &section, const QString &key) const
    {
        const std::optional<Section> s = findSection(folded(section));
        return s ? findKey(*s, folded(key)) : std::nullopt;
    }

    QByteArrayView line(const Location &l) const
    {
        switch (l.in) {
        case Location::In::File:
            return fileLine(l.at);
        case Location::In::Inserted:
            return QByteArrayView(insertions.constFind(l.block)->lines[l.at].bytes);
        case Location::In::New:
            return QByteArrayView(newSections[l.block].lines[l.at].bytes);
        }
        return {};
    }

    void replace(const Location &l, QByteArray bytes)
    {
        switch (l.in) {
        case Location::In::File:
            rewritten.insert(l.at, std::move(bytes));
            break;
        case Location::In::Inserted:
            insertions[l.block].lines[l.at].bytes = std::move(bytes);
            break;
        case Location::In::New:
            newSections[l.block].lines[l.at].bytes = std::move(bytes);
            break;
        }
    }

    // Gives the line of the file at `start` a line end, so that a line can follow it.
    void endLine(qsizetype start)
    {
        const QByteArrayView r = fileLine(start);
        if (r.endsWith('\n'))
            return;
        QByteArray ended = r.toByteArray() + (r.endsWith('\r') ? "\n" : LineEnd);
        rewritten.insert(start, std::move(ended));
    }

    // The last line of `block` that is neither blank nor a comment, else its header.
    qsizetype lastEntry(quint32 block) const
    {
        qsizetype last = blockStarts[block];
        for (qsizetype start = last; start < blockEnd(block);) {
            const QByteArrayView l = readLine(start);
            const LineKind kind = classify(l).kind;
            if (kind == LineKind::Key || kind == LineKind::Other)
                last = start;
            start += l.size();
        }
        return last;
    }

    qsizetype lastLineStart() const
    {
        qsizetype start = bytes.size() - 1; // on the last byte, which may be its line end
        while (start > 0 && bytes[start - 1] != '\n')
            --start;
        return start;
    }

    // Sets the value; false when the file already held exactly that.
    bool set(const QString &section, const QString &key, const QByteArray &value)
    {
        const QString sectionName = folded(section);
        const QString keyName = folded(key);
        const std::optional<Section> s = findSection(sectionName);
        if (s) {
            if (const std::optional<Location> found = findKey(*s, keyName)) {
                const QByteArrayView r = line(*found);
                if (valueOf(r) == value)
                    return false;
                // The key keeps its spelling and spacing as the file had it.
                const qsizetype equals = withoutLineEnd(r).indexOf('=');
                replace(*found, r.first(equals + 1).toByteArray() + value + LineEnd);
                return true;
            }
        }
        Added entry{ToWindows1252(oneLine(key)) + '=' + value + LineEnd, LineKind::Key, keyName};
        if (s && s->isNew) {
            NewSection &target = newSections[s->index];
            // Only blanks follow lastEntry.
            target.lines.insert(target.lastEntry + 1, std::move(entry));
            ++target.lastEntry;
            return true;
        }
        if (s) {
            auto inserted = insertions.find(s->index);
            if (inserted == insertions.end()) {
                const qsizetype after = lastEntry(s->index);
                endLine(after);
                inserted = insertions.insert(s->index, Insertion{after + lineLength(after), {}});
            }
            inserted->lines.append(std::move(entry));
            return true;
        }
        // A new section goes at the end, after a blank line.
        if (!newSections.isEmpty()) {
            NewSection &last = newSections.last();
            if (last.lines.last().kind != LineKind::Blank)
                last.lines.append(Added{LineEnd, LineKind::Blank, {}});
        } else if (!bytes.isEmpty()) {
            const auto lastBlock = quint32(blockStarts.size() - 1);
            const auto inserted = insertions.constFind(lastBlock);
            if (inserted != insertions.constEnd() && inserted->at == bytes.size()) {
                tail = LineEnd; // after an added key
            } else {
                const qsizetype last = lastLineStart();
                endLine(last);
                if (classify(readLine(last)).kind != LineKind::Blank)
                    tail = LineEnd;
            }
        }
        NewSection added;
        added.name = sectionName;
        added.lines.append(
            Added{'[' + ToWindows1252(oneLine(section)) + ']' + LineEnd, LineKind::Section, {}});
        added.lines.append(std::move(entry));
        added.lastEntry = 1;
        newSections.append(std::move(added));
        return true;
    }

    QByteArray contents() const
    {
        // The changes to the file's own lines in file order; the keys added to a block come
        // before a rewritten line that begins where they go.
        struct Change
        {
            qsizetype at;
            qsizetype replaced; // bytes of the file it takes the place of
            const QByteArray *line;
            const QList<Added> *lines;
        };
        std::vector<Change> changes;
        for (auto r = rewritten.constBegin(); r != rewritten.constEnd(); ++r)
            changes.push_back({r.key(), lineLength(r.key()), &r.value(), nullptr});
        for (const Insertion &insertion : insertions)
            changes.push_back({insertion.at, 0, nullptr, &insertion.lines});
        std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) {
            return a.at != b.at ? a.at < b.at : a.replaced < b.replaced;
        });

        QByteArray out;
        out.reserve(bytes.size() + 1024);
        qsizetype copied = 0;
        for (const Change &change : changes) {
            out.append(bytes.constData() + copied, change.at - copied);
            if (change.line) {
                out += *change.line;
            } else {
                for (const Added &added : *change.lines)
                    out += added.bytes;
            }
            copied = change.at + change.replaced;
        }
        out.append(bytes.constData() + copied, bytes.size() - copied);
        out += tail;
        for (const NewSection &section : newSections) {
            for (const Added &added : section.lines)
                out += added.bytes;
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
        // A file that cannot be read reads as empty: every value then takes its default.
        Loaded loaded = loadFile(m_fileName);
        m_readError = loaded.error;
        if (!m_readError.isEmpty())
            qCWarning(lcCore).noquote() << m_readError;
        m_document = std::make_unique<Document>();
        m_document->bytes = std::move(loaded.bytes);
        m_document->parse();
    }
    return *m_document;
}

const QString &ProfileFile::readError() const
{
    (void)document();
    return m_readError;
}

bool ProfileFile::loadForWriting()
{
    m_document.reset();
    Loaded loaded = loadFile(m_fileName);
    m_readError = loaded.error;
    if (!loaded.error.isEmpty()) {
        // Writing without having read it would lose everything else the file holds.
        qCWarning(lcCore).noquote() << loaded.error;
        m_errorString = loaded.error;
        return false;
    }
    m_document = std::make_unique<Document>();
    m_document->bytes = std::move(loaded.bytes);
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
    const std::optional<Document::Location> found = doc.find(section, key);
    if (!found)
        return defaultValue;
    const QByteArrayView value = trimBlanks(valueOf(doc.line(*found)));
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
