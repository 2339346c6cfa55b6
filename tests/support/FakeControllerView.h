#pragma once

#include "acquisition/ControllerView.h"

#include <QObject>
#include <QPoint>

/// A controller window that only remembers what it was given: the two captions, the texts of
/// its two displays, the link state, the colours, the plot switches and its place.
class FakeControllerView : public QObject, public ControllerView
{
public:
    explicit FakeControllerView(QString gbName = {})
        : caption(std::move(gbName))
    {}

    QString caption; // of gbName, which carries the address
    QString title;   // the window's caption, the controller's name
    QString temp = QStringLiteral("-SE-");
    QString sp1 = QStringLiteral("-SE-");
    bool connected = false;
    qint32 colorTemp = -1;
    qint32 colorSP1 = -1;
    bool plotTemp = false;
    bool plotSP1 = false;
    int switchChanges = 0; // plot switches changed, one by one
    QPoint topLeft;
    bool freePlace = false; // sent to a free place rather than to topLeft

    QObject *viewObject() override { return this; }
    QString gbNameCaption() const override { return caption; }
    void showTemperature(const QString &t) override { temp = t; }
    void showSetPoint1(const QString &t) override { sp1 = t; }
    void setGbNameCaption(const QString &c) override { caption = c; }
    void setWindowCaption(const QString &c) override { title = c; }
    QString windowCaption() const override { return title; }
    void setLinkState(bool c) override { connected = c; }
    void showDisconnected() override
    {
        temp = sp1 = QStringLiteral("Desc");
        connected = false;
    }
    void setPanelColours(qint32 t, qint32 s) override
    {
        colorTemp = t;
        colorSP1 = s;
    }
    void setPlotSwitches(bool t, bool s) override
    {
        switchChanges += int(t != plotTemp) + int(s != plotSP1);
        plotTemp = t;
        plotSP1 = s;
    }
    void moveTo(int top, int left) override { topLeft = QPoint(left, top); }
    void moveToFreePlace() override { freePlace = true; }
};
