// The two-line drive header of the progress screens: position, model, serial
// number and firmware revision of the drive under test.
#include "app/vetra.h"
#include "platform/platform.h"

namespace {

// A label in black on cyan at (x, y); the value that follows is printed by
// the caller in blue at the cursor.
void Label(int nX, int nY, const char* psLabel) {
    plat::gotoxy(nX, nY);
    plat::textattr(0x30);
    plat::cputs(psLabel);
    plat::textattr(0x31);
}

}  // namespace

void CVetra::ShowDrvInfo(BYTE bDriveNo) {
    const DRV_INFO& stDrv = m_stDrvInfo[bDriveNo];

    // Drives send right-aligned serial numbers; the header shows them from
    // their first character.
    const char* psSerial = stDrv.sSerialNo;
    while (*psSerial == ' ') ++psSerial;

    Label(9, 6, "Drive No.    : ");
    plat::cprintf("%d", bDriveNo);
    Label(40, 6, "Model Number : ");
    plat::cprintf("%.20s", stDrv.sModelNo);
    Label(9, 7, "Serial Number: ");
    plat::cprintf("%.20s", psSerial);
    Label(40, 7, "Firmware Rev.: ");
    plat::cprintf("%.8s", stDrv.sFWRevNo);
}
