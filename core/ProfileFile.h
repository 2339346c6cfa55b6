#pragma once

#include <QString>
#include <QStringView>

#include <optional>

/// A Windows-style profile (INI) file in the Windows-1252 code page, opened by name on every
/// access: reads fall back to their defaults, each write goes to disk at once.
class ProfileFile
{
public:
    /// Values are read up to this many characters; the rest is cut.
    static constexpr qsizetype MaxValueLength = 2047;

    explicit ProfileFile(QString fileName);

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

    /// Why the last write failed; empty after a write that succeeded.
    [[nodiscard]] const QString &errorString() const { return m_errorString; }

private:
    QString m_fileName;
    QString m_errorString;
};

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
