/*
 * Declares the scan dialog as both a QDialog and a ScanProgress, so code that knows only the
 * ScanProgress interface can drive it. The public widget pointers are set in the constructor and
 * owned by the dialog as their Qt parent.
 */
#pragma once

#include "acquisition/Acquisition.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class StatusPanels;

/// The scan and open progress dialog.
class TfmScan : public QDialog, public ScanProgress
{
    Q_OBJECT
public:
    explicit TfmScan(QWidget *parent = nullptr);

    QLabel *lAction1;
    QLabel *lAction2;
    QProgressBar *pbScan;
    StatusPanels *StatusBar1;

    void showProgress() override;
    void closeProgress() override;
    void setCaption(const QString &text) override;
    void setAction1(const QString &text) override;
    void setAction2(const QString &text) override;
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;
    void setStatusText(const QString &text) override;

protected:
    void changeEvent(QEvent *event) override;
};
