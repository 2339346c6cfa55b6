#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

/// The help window: five topic links on the left; a click on one shows that topic's text and
/// hides the others. Opens with no topic shown and hides itself when it loses activation.
class TfmHelp : public QWidget
{
    Q_OBJECT
public:
    explicit TfmHelp(QWidget *parent = nullptr);

    QLabel *lArchivo = nullptr;
    QLabel *lConfig = nullptr;
    QLabel *lWindows = nullptr;
    QLabel *lRun = nullptr;
    QLabel *lScan = nullptr;

    QPlainTextEdit *mFile = nullptr;
    QPlainTextEdit *mConfig = nullptr;
    QPlainTextEdit *mWindows = nullptr;
    QPlainTextEdit *mRun = nullptr;
    QPlainTextEdit *mScanRed = nullptr;

    void FormShow();
    void FormClick();
    void lArchivoClick();
    void lConfigClick();
    void lWindowsClick();
    void lRunClick();
    void lScanClick();
    void FormDeactivate();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *makeTopic(const char *name, const QString &caption, int top);
    QPlainTextEdit *makeText(const char *name, const QStringList &lines, int top, int height);
    /// Sizes the text boxes and the window to the texts.
    void fitTexts();
    void hideTopics();
    void showTopic(QPlainTextEdit *box);

    bool m_backgroundPressed = false;
};
