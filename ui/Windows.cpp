#include "ui/Windows.h"

#include "bus/SerialLine.h"
#include "ui/About.h"
#include "ui/Config.h"
#include "ui/Help.h"
#include "ui/KelvimonMain.h"
#include "ui/Scan.h"
#include "ui/Set.h"

KelvimonWindows::KelvimonWindows(const QString &programPath, std::unique_ptr<SerialLine> line)
{
    fmMain = new TfmMain(programPath, std::move(line));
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
