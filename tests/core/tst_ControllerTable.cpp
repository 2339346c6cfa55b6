/*
 * Checks the table of controllers and the names tied to it: default values, grid headings,
 * register codes, reading names and address captions. The register test writes through
 * RegisterField() and reads the members of sParm back, which ties the order of the codes to the
 * fields. The name and caption tests take their cases from data tables, where NoValue or an empty
 * optional stands for text that cannot be read.
 */
#include "core/ControllerTable.h"

#include <QTest>

#include <optional>
#include <utility>

class tst_ControllerTable : public QObject
{
    Q_OBJECT
private slots:
    void defaultsOfEveryEntry();
    void gridHeadings();
    void registerCodesSelectFields();
    void readingNames_data();
    void readingNames();
    void addressOfCaption_data();
    void addressOfCaption();
};

void tst_ControllerTable::defaultsOfEveryEntry()
{
    ControllerTable table;
    // Entry 7 is changed first, so that the loop below sees the work of the reset and not just the
    // values of a new table.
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
    // Three fixed columns and two for each of 32 controllers: 3 + 2 * 32 = 67. Temp_n stands at
    // index 2n + 1 and SP1_n at 2n + 2, so Temp_32 is at 65. Numbering starts at 1.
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
        // RegisterField() returns a reference, and each position stores a different number, so two
        // swapped fields would show in the comparisons below.
        RegisterField(e, p) = qint16(100 + p);
    }
    QCOMPARE(e.Temp, 100);
    QCOMPARE(e.TempHi, 101);
    QCOMPARE(e.TempLo, 102);
    QCOMPARE(e.SP1, 103);
    QCOMPARE(e.SP2, 104);
    QCOMPARE(e.Hst1, 105);
    QCOMPARE(e.Hst2, 106);
    // No register code leads to LastTemp, so the seven writes must leave it at its default.
    QCOMPARE(int(e.LastTemp), NoValue);
    // "0" begins all seven codes, yet part of a code must not match.
    QCOMPARE(RegisterPosition(u"0"), -1);

    // Each name stands for its own code and field.
    const std::pair<Register, qint16 sParm::*> named[] = {
        {Register::Temp, &sParm::Temp},     {Register::TempHi, &sParm::TempHi},
        {Register::TempLo, &sParm::TempLo}, {Register::SP1, &sParm::SP1},
        {Register::SP2, &sParm::SP2},       {Register::Hst1, &sParm::Hst1},
        {Register::Hst2, &sParm::Hst2}};
    for (int p = 0; p < codes.size(); ++p) {
        QCOMPARE(RegisterCode(named[p].first), codes[p]);
        // Comparing addresses shows that both ways reach the same member; equal values would not
        // show that.
        QCOMPARE(&RegisterField(e, named[p].first), &(e.*named[p].second));
    }
}

void tst_ControllerTable::readingNames_data()
{
    // `address` -1: a name ReadingName never gives, only read.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("address");
    QTest::addColumn<std::optional<Reading>>("kind");
    // Typed as optional because QTest checks that the type of each value matches its column.
    const std::optional<Reading> temp = Reading::Temperature;
    const std::optional<Reading> sp1 = Reading::SetPoint1;
    const std::optional<Reading> none;
    QTest::newRow("Temp_5") << "Temp_5" << 5 << temp;
    QTest::newRow("SP1_5") << "SP1_5" << 5 << sp1;
    QTest::newRow("Temp_0") << "Temp_0" << 0 << temp;
    QTest::newRow("SP1_32") << "SP1_32" << 32 << sp1;
    // The prefix alone decides the kind; what follows it need not be a number.
    QTest::newRow("loaded heading Temp_x") << "Temp_x" << -1 << temp;
    QTest::newRow("loaded heading SP1_") << "SP1_" << -1 << sp1;
    QTest::newRow("Temp without underscore") << "Temp5" << -1 << none;
    QTest::newRow("lower case") << "temp_5" << -1 << none;
    QTest::newRow("SP2_5") << "SP2_5" << -1 << none;
    QTest::newRow("prefix not at the start") << "xTemp_5" << -1 << none;
    QTest::newRow("Nro") << "Nro" << -1 << none;
    QTest::newRow("empty") << "" << -1 << none;
}

void tst_ControllerTable::readingNames()
{
    QFETCH(QString, name);
    QFETCH(int, address);
    QFETCH(std::optional<Reading>, kind);
    // Rows with an address of 0 or more have a kind, so it can be dereferenced here; some rows
    // with -1 have none.
    if (address >= 0) {
        QCOMPARE(ReadingName(*kind, address), name);
    }
    QCOMPARE(ReadingOfName(name), kind);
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
    // Just one blank is skipped: " 5" is left over, and its leading blank makes it no number.
    QTest::newRow("second blank") << QStringLiteral("Dirección:  5") << NoValue;
    QTest::newRow("trailing letters") << QStringLiteral("Dirección: 5a") << NoValue;
    QTest::newRow("out of range kept") << QStringLiteral("Dirección: 40") << 40;
    // 99999999999 does not fit a 32-bit int and must not come out as a wrapped value.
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
