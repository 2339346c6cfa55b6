#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

/// A Windows-style profile (INI) file in the Windows-1252 code page. The file is read and parsed
/// once, at the first read, and looked up in memory afterwards; reads fall back to their
/// defaults. Only a plain file (or a link to one) of at most MaxFileSize bytes is read; any
/// other reads as empty and readError() says why. A write outside a batch goes to disk at once;
/// the writes of a batch go to disk together, in one atomic rewrite, at commit().
class ProfileFile
{
public:
    /// Values are read up to this many characters; the rest is cut.
    static constexpr qsizetype MaxValueLength = 2047;
    /// A larger file is refused: the program's own files are a few kilobytes.
    static constexpr qint64 MaxFileSize = qint64(16) << 20;

    explicit ProfileFile(QString fileName);
    ~ProfileFile();
    ProfileFile(ProfileFile &&) noexcept;
    ProfileFile &operator=(ProfileFile &&) noexcept;

    /// The path given at construction.
    [[nodiscard]] const QString &fileName() const { return m_fileName; }

    /// The value of `key` in `section` without blanks at either end, or `defaultValue` when the
    /// file, the section or the key is missing. An empty value reads as empty, not as the default.
    [[nodiscard]] QString readString(const QString &section, const QString &key,
                                     const QString &defaultValue) const;
    /// The value as a signed decimal or a "0x" hexadecimal; `defaultValue` when it is missing,
    /// empty or not a number.
    [[nodiscard]] qint32 readInteger(const QString &section, const QString &key,
                                     qint32 defaultValue) const;
    /// The value read as an integer with the default 1 or 0; anything but 0 is true.
    [[nodiscard]] bool readBool(const QString &section, const QString &key,
                                bool defaultValue) const;

    /// Sets `key` in `section`, adding the key at the end of its section and the section at the
    /// end of the file when missing; every other line keeps its bytes. CR and LF in `value`
    /// become blanks, characters outside Windows-1252 become "?". The file is replaced
    /// atomically. False when the system refuses the write; errorString() says why.
    [[nodiscard]] bool writeString(const QString &section, const QString &key,
                                   const QString &value);
    /// Writes `value` in signed decimal.
    [[nodiscard]] bool writeInteger(const QString &section, const QString &key, qint32 value);
    /// Writes "1" or "0".
    [[nodiscard]] bool writeBool(const QString &section, const QString &key, bool value);

    /// Starts a batch: the file is read afresh, and the writes that follow change only the copy
    /// in memory until commit().
    void beginBatch();
    /// Ends the batch, rewriting the file once (atomically) if any write changed it. False when
    /// the system refuses, or refused reading the file at beginBatch(); the file on disk is then
    /// as it was before the batch, and errorString() says why.
    [[nodiscard]] bool commit();
    /// True between beginBatch() and commit().
    [[nodiscard]] bool inBatch() const { return m_batch; }

    /// Why the last write failed; empty after a write that succeeded.
    [[nodiscard]] const QString &errorString() const { return m_errorString; }
    /// Why the file was not read (reading it first if not done yet): "Cannot open file " + the
    /// name when it exists but is no plain file or cannot be opened, "Archivo de configuración no
    /// válido " + the name when it is larger than MaxFileSize. Empty when it was read or is
    /// missing.
    [[nodiscard]] const QString &readError() const;

private:
    struct Document;

    [[nodiscard]] const Document &document() const;
    // Reads the file for writing; false (errorString set) when it exists and cannot be read.
    bool loadForWriting();
    bool save();

    QString m_fileName;
    QString m_errorString;
    mutable QString m_readError;
    mutable std::unique_ptr<Document> m_document;
    bool m_batch = false;
    bool m_dirty = false;
};

/// `text` in the Windows-1252 code page; a character it cannot hold becomes "?".
[[nodiscard]] QByteArray ToWindows1252(QStringView text);
/// Windows-1252 bytes as text.
[[nodiscard]] QString FromWindows1252(QByteArrayView bytes);

/// A profile value as an integer: optional sign and decimal digits, or "0x"/"0X" and up to
/// 32 bits of hexadecimal digits; nothing for any other text.
[[nodiscard]] std::optional<qint32> ParseProfileInteger(QStringView text);

/// `path` with the extension of its file name (from the last "." on) replaced by `extension`,
/// or with `extension` appended when the file name has none. Both "/" and "\" separate folders.
[[nodiscard]] QString WithExtension(const QString &path, const QString &extension);

/// The settings file of the program at `programPath`: the same path with the extension ".INI".
[[nodiscard]] inline QString SettingsFileFor(const QString &programPath)
{
    return WithExtension(programPath, QStringLiteral(".INI"));
}
