// The media scans: READ VERIFY SECTORS over the first and the last 100 MiB
// and over the whole drive, with the whole-area scan's error list.
//
// Drives smaller than the stretch a scan covers are scanned to their end
// and no further: a scan starts no lower than LBA 0, its first command is
// cut to the drive, and no command goes out once nothing is left (a count
// of 0 would mean 256 sectors past the end).
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

constexpr WORD kScanSectors = 256;      // sectors per READ VERIFY
constexpr ULONG kAreaSectors = 204800;  // 100 MiB
constexpr WORD kAreaCommands = 800;
constexpr BYTE kReadVerify = 0x40;

// Start of the last 100 MiB; the whole drive when it is smaller.
ULONG InnerStart(ULONG lTotal) { return lTotal > kAreaSectors ? lTotal - kAreaSectors : 0; }

}  // namespace

// 800 READ VERIFY commands of 256 sectors from lStart, a progress cell at
// column nXPos + n of row 20 each time another 10 MB have been verified. The
// command that reaches the drive's last sector is the last one.
BYTE CVetra::MediaScanArea(BYTE bDriveNo, ULONG lStart, WORD nXPos) {
    const ULONG lTotal = m_stIdentData.lTotalLBASec;
    CMD_PARAM stParam = {};
    BYTE bIsNearMaxAddr = 0;
    BYTE bIsAlreadyMaxAddr = 0;
    ULONG lWrLBA = lStart;
    WORD nSeqSectorCount = FirstCount(lTotal, lWrLBA, kScanSectors);
    const int32_t lPrevCapacity = int32_t(ScanMB(lWrLBA));
    int32_t lIncrement = 10;
    BYTE bTemp = 0;
    for (WORD nCmdCtr = 0; nCmdCtr < kAreaCommands && !bIsAlreadyMaxAddr && nSeqSectorCount != 0;
         ++nCmdCtr) {
        if (TestAborted()) return 1;
        if (bIsNearMaxAddr) bIsAlreadyMaxAddr = 1;
        if (!IssueLBACommand(bDriveNo, lWrLBA, nSeqSectorCount, kReadVerify, DATA_MODE_NONE))
            return 0;
        if (AdvanceAndClamp(lTotal, lWrLBA, nSeqSectorCount, stParam)) bIsNearMaxAddr = 1;
        const int32_t lCurCapacity = int32_t(ScanMB(lWrLBA));
        if (lCurCapacity - lPrevCapacity == lIncrement) {
            PaintProgressCell(WORD(nXPos + bTemp), 20);
            ++bTemp;
            lIncrement += 10;
        }
    }
    return 1;
}

// The first 100 MiB never reach the end of a drive larger than them, so the
// flags of the shared loop only matter for a smaller drive, where they end
// the scan at its last sector as the guard on the count would.
BYTE CVetra::MediaScanOuter(BYTE bDriveNo) { return MediaScanArea(bDriveNo, 0, 25); }

BYTE CVetra::MediaScanInner(BYTE bDriveNo) {
    return MediaScanArea(bDriveNo, InnerStart(m_stIdentData.lTotalLBASec), 35);
}

BYTE CVetra::MediaScanAllArea(BYTE bDriveNo, BYTE bTestType) {
    const ULONG lTotal = m_stIdentData.lTotalLBASec;
    CMD_PARAM stParam = {};
    m_bErrorCnt = 0;
    BYTE bIsNearMaxAddr = 0;

    const ULONG lDrvCapacity = ScanMB(lTotal);
    const ULONG lRoundCapacity = (lDrvCapacity / 1000) * 1000;
    ULONG lIncValue = 0;
    WORD nXPos = 0, nYPos = 0;
    if (bTestType == 1) {
        lIncValue = lRoundCapacity / 20;
        nYPos = 20;
        nXPos = 35;
    } else if (bTestType == 2) {
        lIncValue = lRoundCapacity / 10;
        nYPos = 22;
        nXPos = 24;
    }
    int32_t lIncrement = int32_t(lIncValue);
    BYTE bTemp = 0;

    ULONG lWrLBA = 0;
    BYTE bIsAlreadyMaxAddr = 0;
    WORD nSeqSectorCount = FirstCount(lTotal, lWrLBA, kScanSectors);
    // The list is emptied for either test type; the texts stay as they are.
    for (MEDIASCAN_ERROR& stErr : m_stMediaScanError) {
        char szKeep[sizeof stErr.szErrorStr];
        std::memcpy(szKeep, stErr.szErrorStr, sizeof szKeep);
        stErr = {};
        std::memcpy(stErr.szErrorStr, szKeep, sizeof szKeep);
    }

    while (!bIsAlreadyMaxAddr && nSeqSectorCount != 0) {
        if (bIsNearMaxAddr) bIsAlreadyMaxAddr = 1;
        if (IssueLBACommand(bDriveNo, lWrLBA, nSeqSectorCount, kReadVerify, DATA_MODE_NONE)) {
            if (AdvanceAndClamp(lTotal, lWrLBA, nSeqSectorCount, stParam)) bIsNearMaxAddr = 1;
        } else if (bTestType != 2) {
            MessageBox(" Media Scan Error ", 1, 4, 15, 2, 14, 1, 0, 2, 0, 14, 14, "ERROR");
            return 0;
        } else {
            MEDIASCAN_ERROR& stErr = m_stMediaScanError[m_bErrorCnt];
            CaptureError(stErr);

            // Resume at the sector after the one the drive reported.
            const ULONG lFailLBA = (ULONG(stErr.bRDhReg & 0x0F) << 24) + (ULONG(stErr.bRChReg) << 16) +
                                   (ULONG(stErr.bRClReg) << 8) + stErr.bRSnReg;
            lWrLBA = lFailLBA + 1;
            MirrorLBA(stParam, lWrLBA);
            // Cut the next command to the drive's end, as after a good
            // command: a full one could run past the last sector and the
            // drive's refusal would count as media errors it does not have.
            if (!bIsAlreadyMaxAddr) {
                nSeqSectorCount = FirstCount(lTotal, lWrLBA, kScanSectors);
                if (lTotal - nSeqSectorCount <= lWrLBA) bIsNearMaxAddr = 1;
            }

            ++m_bErrorCnt;
            if (m_bErrorCnt >= 5) {
                MessageBox(" Media Scan Error ", 1, 4, 15, 2, 14, 1, 0, 2, 0, 14, 14, "ERROR");
                return 0;
            }
        }

        const int32_t lCurCapacity = int32_t(ScanMB(lWrLBA));
        if (lCurCapacity == lIncrement && ULONG(lCurCapacity) <= lRoundCapacity) {
            PaintProgressCell(WORD(nXPos + bTemp), nYPos);
            ++bTemp;
            lIncrement += int32_t(lIncValue);
        }
        if (TestAborted()) return 1;
    }
    return 1;
}
