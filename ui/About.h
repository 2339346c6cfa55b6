#pragma once

#include <QWidget>

class QTextEdit;

/// The About window: the program's banner over a short note on who made it and for what. Hides
/// itself when it loses activation.
class TfmAbout : public QWidget
{
    Q_OBJECT
public:
    explicit TfmAbout(QWidget *parent = nullptr);

    /// The note under the banner.
    QTextEdit *info() const { return m_info; }

    void FormDeactivate();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_banner = nullptr;
    QTextEdit *m_info = nullptr;
};
