#pragma once

#include "modbustcp/ModbusMirror.h"

// The mirror both the answers and the server are tested over: 3 read in full (its -11 the
// scan's bound, never a reading); 5 answering, its temperature read only; 7 listed but not
// answering; 9 on the line but not the station's; 11 connected by the settings file's word, never
// heard from.
inline ModbusMirror mirrorFixture()
{
    ControllerTable table;
    sParm &c3 = table[3];
    c3.Connect = true;
    c3.Temp = 31;
    c3.TempHi = 1300;
    c3.TempLo = -11;
    c3.SP1 = 100;
    c3.SP2 = 50;
    c3.Hst1 = 2;
    c3.Hst2 = 3;
    table[5].Connect = true;
    table[5].Temp = 24;
    table[7].Temp = 60;
    table[7].SP1 = 70;
    table[9].Connect = true;
    table[9].Temp = 10;
    table[11].Connect = true;
    ModbusMirror mirror;
    mirror.takeReadings(table);
    mirror.answered(3, 1000);
    mirror.answered(5, 0);
    mirror.setListed({3, 5, 7, 11}, table);
    return mirror;
}
