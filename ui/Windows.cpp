#include "ui/Windows.h"

#include "ui/About.h"
#include "ui/Config.h"
#include "ui/Help.h"
#include "ui/KelvimonMain.h"
#include "ui/Scan.h"
#include "ui/Set.h"

KelvimonWindows::KelvimonWindows(Station &station)
{
    fmMain = new TfmMain(station);
    // The dialogs are windows of their own, kept above the main window and destroyed with it.
    fmSet = new TfmSet(fmMain);
    fmScan = new TfmScan(fmMain);
    fmConfig = new TfmConfig(fmMain);
    fmHelp = new TfmHelp(fmMain);
    fmAbout = new TfmAbout(fmMain);
    fmMain->setWindows(fmSet, fmScan, fmConfig, fmHelp, fmAbout);
}

KelvimonWindows::~KelvimonWindows()
{
    delete fmMain;
}
