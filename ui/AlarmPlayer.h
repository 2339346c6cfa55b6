#pragma once

#include "ui/KelvimonMain.h"

#include <QObject>

class QSoundEffect;

/// The alarm sound, played once per alarm without waiting for it to end.
class AlarmPlayer : public QObject, public AlarmSound
{
    Q_OBJECT
public:
    explicit AlarmPlayer(QObject *parent = nullptr);
    [[nodiscard]] bool load(const QString &path) override;
    void play() override;
    [[nodiscard]] int playCount() const { return m_plays; }

private:
    QSoundEffect *m_effect = nullptr;
    int m_plays = 0;
};
