#pragma once

#include "ui/KelvimonMain.h"

#include <QObject>

class QIODevice;
class QSoundEffect;

/// Whether `file` holds a RIFF "WAVE" sound that can be played: a "fmt " chunk of PCM or
/// floating-point samples and a "data" chunk with samples in it.
[[nodiscard]] bool IsWaveSound(QIODevice &file);

/// The alarm sound, played once per alarm without waiting for it to end.
class AlarmPlayer : public QObject, public AlarmSound
{
    Q_OBJECT
public:
    explicit AlarmPlayer(QObject *parent = nullptr);
    /// Why the file cannot be played (it cannot be opened, or holds no sound the player can
    /// play); empty when it can.
    [[nodiscard]] QString load(const QString &path) override;
    void play() override;
    [[nodiscard]] int playCount() const { return m_plays; }

private:
    QSoundEffect *m_effect = nullptr;
    bool m_loaded = false;
    bool m_toldSilent = false;
    int m_plays = 0;
};
