#include "core/ControllerTable.h"

#include <QTest>

class tst_ControllerTable : public QObject
{
    Q_OBJECT
private slots:
    void defaultsOfEveryEntry();
    void gridHeadings();
    void registerCodesSelectFields();
    void addressOfCaption_data();
    void addressOfCaption();
};

void tst_ControllerTable::defaultsOfEveryEntry()
{
    ControllerTable table;
    table[7].Temp = 20;
    table[7].Enable = true;
    ResetControllerTable(table);
    for (int i = 0; i < ControllerCount; ++i) {
        const sParm &e = table[i];
        QCOMPARE(e.Enable, false);
        QCOMPARE(e.Connect, false);
        QCOMPARE(e.Address, NoValue);
        QCOMPARE(e.Name, QStringLiteral("Control: %1").arg(i));
        QCOMPARE(e.ColorTemp, 0);
        QCOMPARE(e.ColorSP1, 0);
        QCOMPARE(e.Top, 0);
        QCOMPARE(e.Left, 0);
        for (qint16 v : {e.Temp, e.TempHi, e.TempLo, e.LastTemp, e.SP1, e.SP2, e.Hst1, e.Hst2}) {
            QCOMPARE(int(v), NoValue);
        }
    }
}

void tst_ControllerTable::gridHeadings()
{
    QCOMPARE(GridHeadings.size(), 67);
    QCOMPARE(GridHeadings.mid(0, 5), QStringList({"Nro", "Fecha", "Hora", "Temp_1", "SP1_1"}));
    QCOMPARE(GridHeadings[65], QStringLiteral("Temp_32"));
    QCOMPARE(GridHeadings[66], QStringLiteral("SP1_32"));
    QVERIFY(!GridHeadings.contains("Temp_0"));
    QVERIFY(!GridHeadings.contains("SP1_0"));
}

void tst_ControllerTable::registerCodesSelectFields()
{
    sParm e;
    const QStringList codes{"0A10", "0A20", "0A21", "0110", "0111", "0210", "0211"};
    for (int p = 0; p < codes.size(); ++p) {
        QCOMPARE(RegisterCodes[p], codes[p]);
        QCOMPARE(RegisterPosition(codes[p]), p);
        RegisterField(e, p) = qint16(100 + p);
    }
    QCOMPARE(e.Temp, 100);
    QCOMPARE(e.TempHi, 101);
    QCOMPARE(e.TempLo, 102);
    QCOMPARE(e.SP1, 103);
    QCOMPARE(e.SP2, 104);
    QCOMPARE(e.Hst1, 105);
    QCOMPARE(e.Hst2, 106);
    QCOMPARE(int(e.LastTemp), NoValue);
    QCOMPARE(RegisterPosition(u"0"), -1);
}

void tst_ControllerTable::addressOfCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("address");
    QTest::newRow("Dirección: 12") << QStringLiteral("Dirección: 12") << 12;
    QTest::newRow("Dirección: 0") << QStringLiteral("Dirección: 0") << 0;
    QTest::newRow("Dirección: (nothing)") << QStringLiteral("Dirección: ") << NoValue;
    QTest::newRow("no blank, no digits") << QStringLiteral("Dirección") << NoValue;
    QTest::newRow("only digits") << QStringLiteral("17") << 17;
    QTest::newRow("second blank") << QStringLiteral("Dirección:  5") << NoValue;
    QTest::newRow("trailing letters") << QStringLiteral("Dirección: 5a") << NoValue;
    QTest::newRow("out of range kept") << QStringLiteral("Dirección: 40") << 40;
    QTest::newRow("overflow") << QStringLiteral("Dirección: 99999999999") << NoValue;
}

void tst_ControllerTable::addressOfCaption()
{
    QFETCH(QString, caption);
    QFETCH(int, address);
    QCOMPARE(AddressOfCaption(caption), address);
}

QTEST_GUILESS_MAIN(tst_ControllerTable)
#include "tst_ControllerTable.moc"
