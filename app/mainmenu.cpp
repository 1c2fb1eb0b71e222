// The main menu: the configuration screen with its drive list, and what its
// keys lead to: choosing and running a test set on every supported drive,
// the results of the run (F4), the logs stored on the drives (F1), and the
// question whether to quit (ESC).
#include "app/vetra.h"
#include "platform/platform.h"

namespace {

const char* const sTestItems[3] = {
    "          Quick Test            ",
    "      Comprehensive Test        ",
    " Comprehensive Test (WithWrite) ",
};
const int16_t nTestItems[1] = {3};

enum : int8_t { OPTION_DONT_SAVE = 0, OPTION_SAVE = 1 };
const char* const sYesNo[2] = {
    "      Dont Save       ",
    "    Save To Floppy    ",
};
const int16_t nYesNo[1] = {2};

// What the drive list's result means.
constexpr int16_t kMenuEsc = -1;
constexpr int16_t kMenuF1 = 100, kMenuF2 = 110, kMenuF4 = 120;

void ErrorBox(CDispCtl& clDisp, const char* psText) {
    clDisp.MessageBox(psText, 1, 4, 15, 2, 14, 1, 0, 2, 0, 14, 14, "ERROR");
}

void DiscardWaitingKeys(CDispCtl& clDisp) {
    while (clDisp.KeyHit()) plat::readKey();
}

// Plain status line: a light-grey bar over row 25.
void StatusBar(CDispCtl& clDisp) { clDisp.StandardBox(1, 25, 80, 1, 7, 0, 0, 0, 0, nullptr, 0); }

void StatusText(int nX, BYTE bAttr, const char* psText) {
    plat::textattr(bAttr);
    plat::gotoxy(nX, 25);
    plat::cputs(psText);
}

void MainStatusLine(CDispCtl& clDisp) {
    StatusBar(clDisp);
    StatusText(2, 0x74, "ENTER");
    StatusText(8, 0x70, "Select Test");
    StatusText(22, 0x74, "F1");
    StatusText(25, 0x70, "Read Results from Drive");
    StatusText(51, 0x74, "F4");
    StatusText(55, 0x70, "Test Results");
    StatusText(70, 0x74, "ESC");
    StatusText(75, 0x70, "Quit");
}

// A menu list whose function keys mean nothing: shown again until ENTER or
// ESC.
int8_t ChooseFrom(CDispCtl& clDisp, BYTE bLeftX, BYTE bTopY, BYTE bBoxColor, BYTE bTextColor,
                  const char* const* psItems, int16_t nItems, const int16_t* pnGroup) {
    int16_t nResult;
    do {
        nResult = clDisp.MenuBox(bLeftX, bTopY, bBoxColor, bTextColor, 7, 0, nullptr, psItems,
                                 nItems, int8_t(nItems), 1, pnGroup, 2);
    } while (nResult >= kMenuF1);
    return int8_t(nResult);
}

// Select Test: the test set, the save option and, for the set with write,
// the data-loss warning; then the run over every supported drive and the
// reports.
void SelectAndRunTests(CVetra& v, BYTE bSelectCnt) {
    v.TaskBarMenu("ENTER Select Item   ESC Cancel", 7, 4);
    v.ChangeAttrib(8, 25, 19, 25, 0x70);
    v.ChangeAttrib(26, 25, 32, 25, 0x70);

    v.PopUpBox(22, 9, 38, 7, 2, 7, 1, 15, 1, 14, " TYPE OF TEST ", 1);
    const int8_t bSelectTest = ChooseFrom(v, 24, 10, 3, 0, sTestItems, 3, nTestItems);
    if (bSelectTest == kMenuEsc) return;

    for (int k = 0; k < 3; ++k) g_stTestInfo.bTestSts[k] = bSelectTest == k ? 1 : 0;

    // A new choice withdraws the results of an earlier run.
    for (BYTE bPos = 0; bPos < 4; ++bPos) {
        DRV_INFO& stDrv = v.m_stDrvInfo[bPos];
        if (stDrv.bFlag != DRV_SUPPORTED) continue;
        stDrv.bTestSelectFlag = 1;
        stDrv.bDriveTestStatus = DRV_STATUS_NA;
        stDrv.bTestFlag = 0;
    }

    const BYTE bOKFlag = g_stTestInfo.bTestSts[TEST_QUICK] == 1 ||
                         g_stTestInfo.bTestSts[TEST_COMPRE] == 1 ||
                         g_stTestInfo.bTestSts[TEST_COMPRE_WRITE] == 1;
    if (!bOKFlag) {
        ErrorBox(v, " Test(s) not selected for 1 or more TAMBRIX HDD! ");
        return;
    }

    BYTE bDeviceCnt = 0;
    for (BYTE bPos = 0; bPos < 4; ++bPos) v.m_stDrvInfo[bPos].bDriveTestStatus = DRV_STATUS_NA;

    v.PopUpBox(25, 12, 30, 6, 2, 1, 1, 9, 1, 14, "Test Result Save Option", 1);
    const int8_t bOption = ChooseFrom(v, 28, 13, 1, 15, sYesNo, 2, nYesNo);
    if (bOption == kMenuEsc) {
        // The menu clears the flag again at once; the choice of set stays.
        v.m_bAbortFlag = 1;
        return;
    }
    v.m_bSaveTest = bOption == OPTION_SAVE ? 1 : 0;

    if (g_stTestInfo.bTestSts[TEST_COMPRE_WRITE] == 1 &&
        v.MessageBox(" This test includes write to disk. All data will be lost!     Do you want to "
                     "continue?",
                     1, 7, 1, 2, 4, 1, 1, 2, 0, 14, 4, "WARNING") != MB_OK)
        return;

    for (BYTE bTemp = 0; bTemp < 4 && !v.m_bAbortFlag; ++bTemp) {
        DRV_INFO& stDrv = v.m_stDrvInfo[bTemp];
        if (stDrv.bSelectFlag != 1) continue;
        ++bDeviceCnt;

        v.StandardBox(1, 5, 80, 20, 3, 0, 0, 0, 0, nullptr, 0);
        StatusBar(v);
        StatusText(2, 0x74, "F10");
        StatusText(6, 0x70, "Abort Current Test");

        for (BYTE k = 0; k < 3 && !v.m_bAbortFlag; ++k) {
            if (g_stTestInfo.bTestSts[k] != 1) continue;
            stDrv.bPerfErrFlag[k] = 0;
            BYTE bResult = 0;
            if (k == TEST_QUICK) bResult = v.QuickTest(bTemp, bDeviceCnt, bSelectCnt);
            if (k == TEST_COMPRE) bResult = v.CompreRTest(bTemp, bDeviceCnt, bSelectCnt);
            if (k == TEST_COMPRE_WRITE) bResult = v.CompreRWTest(bTemp, bDeviceCnt, bSelectCnt);
            stDrv.bTestStatus[k] = bResult;
            // An aborted drive keeps the result it had, gets neither log nor
            // standby, and no drive after it is tested.
            if (v.m_bAbortFlag == 1) break;
            stDrv.bTestFlag = 1;
            stDrv.bDriveTestStatus = bResult == 0 ? DRV_STATUS_FAIL : DRV_STATUS_PASS;
            if (k == TEST_COMPRE_WRITE && v.WriteLogFile(bTemp) == 0)
                ErrorBox(v, " Error Writing Log to User Area! ");
        }
        if (v.m_bAbortFlag == 1) break;

        // A failed drive is put into standby too.
        if (v.StandByImmediate(bTemp) == 0) ErrorBox(v, " Error Issuing StandBy ");
    }

    // The abort has cleared the save flag; clearing it here as well keeps
    // an aborted run from writing reports whoever set the flag.
    if (v.m_bAbortFlag == 1) v.m_bSaveTest = 0;
    for (BYTE bTemp = 0; bTemp < 4; ++bTemp)
        if (v.m_stDrvInfo[bTemp].bSelectFlag == 1 && v.m_bSaveTest == 1) v.SaveTestResults(bTemp);
}

}  // namespace

void CVetra::MainMenu(DRIVE_LIST& stList) {
    for (;;) {
        DiscardWaitingKeys(*this);
        RebuildDriveLines(stList);
        m_bAbortFlag = 0;

        StandardBox(1, 5, 80, 20, 3, 0, 0, 0, 0, nullptr, 0);
        MainStatusLine(*this);
        const int8_t bDriveNo = int8_t(ShowDriveList(stList));

        // Selects the highlighted line's device on its channel. The remainder
        // keeps the sign, so ESC (-1) writes 0xF0 to the primary channel.
        WriteByteToIOPort(bDriveNo < 2 ? ATA_DRVHEAD_REG : ATA_DRVHEAD_REG - ATA_SECONDARY_OFFSET,
                          BYTE((bDriveNo % 2) * 16));

        if (bDriveNo >= kMenuF4) {
            for (BYTE bPos = 0; bPos < 4; ++bPos) {
                const DRV_INFO& stDrv = m_stDrvInfo[bPos];
                if (stDrv.bFlag != DRV_SUPPORTED) continue;
                if (stDrv.bTestFlag == 1 && stDrv.bDriveTestStatus != DRV_STATUS_NA)
                    ShowTestResults(bPos);
                else
                    ErrorBox(*this, " Test Not Yet Performed on HDD! ");
            }
        } else if (bDriveNo >= kMenuF1 && bDriveNo < kMenuF2) {
            for (BYTE bPos = 0; bPos < 4; ++bPos) {
                if (m_stDrvInfo[bPos].bFlag != DRV_SUPPORTED) continue;
                // Only the set with write stores a log, so only its choice
                // offers one, whatever the drive holds.
                if (g_stTestInfo.bTestSts[TEST_COMPRE_WRITE] == 1)
                    ReadAndDisplayLog(bPos);
                else
                    ErrorBox(*this, " No Error Log");
            }
        } else if (bDriveNo >= kMenuF2) {
            // F2 has no action here.
        } else if (bDriveNo == kMenuEsc) {
            StatusBar(*this);
            plat::textattr(0x74);
            TaskBarMenu("ENTER Accept   ESC Cancel  TAB Change Selection", 7, 4);
            ChangeAttrib(8, 25, 14, 25, 0x70);
            ChangeAttrib(21, 25, 27, 25, 0x70);
            ChangeAttrib(33, 25, 49, 25, 0x70);
            if (MessageBox("Are you sure you want to quit?", 0, 7, 1, 2, 14, 1, 2, 2, 0, 14, 1,
                           nullptr) == MB_YES) {
                DeallocateReadWriteBuffer();
                return;
            }
        } else {
            SelectAndRunTests(*this, stList.bSelectCnt);
        }
    }
}
