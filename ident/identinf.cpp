/*
 * Sends IDENTIFY DEVICE to a drive and picks the reply apart into m_stIdentData. The two steps
 * share the read buffer: IdentDev has the reply put there, and GetIdenInfo decodes whatever the
 * buffer holds without checking it. Call GetIdenInfo only after IdentDev has returned 1 and before
 * another command reuses the buffer.
 */
#include "ident/identinf.h"

#include <cstring>

CIdent::CIdent() : m_stIdentData{} {}

BYTE CIdent::IdentDev(BYTE bDriveNum) {
    // Positions 0 and 1 are on port 0, positions 2 and 3 on port 1.
    const BYTE bPort = (bDriveNum / 2) ? 1 : 0;
    // Bit 0x10 selects the second drive of the port, so position 3 goes to port 1 with 0xB0.
    SetWriteHTFRegs(0, 1, 1, 0, 0, BYTE(0xA0 | ((bDriveNum & 1) ? 0x10 : 0)), 0xEC);
    return ExecuteIDECommand(bPort, m_stWriteHTFRegs, DATA_MODE_PIO_IN) ? 1 : 0;
}

namespace {

// The low byte comes first: 0x34, 0x12 reads as 0x1234.
WORD Word(const BYTE* pbData, int n) { return WORD(pbData[2 * n] | (pbData[2 * n + 1] << 8)); }

// The low word comes first as well.
ULONG Long(const BYTE* pbData, int n) { return ULONG(Word(pbData, n)) | ULONG(Word(pbData, n + 1)) << 16; }

// ATA strings hold two characters a word, the first in the high byte.
void String(const BYTE* pbData, int nFirstWord, int nWords, char* psDest, size_t nSize) {
    // Each destination is one byte longer than its 2 * nWords characters, so this clearing leaves
    // the terminator. Padding blanks are kept.
    std::memset(psDest, 0, nSize);
    for (int k = 0; k < nWords; ++k) {
        const WORD w = Word(pbData, nFirstWord + k);
        psDest[2 * k] = char(w >> 8);
        psDest[2 * k + 1] = char(w & 0xFF);
    }
}

}  // namespace

void CIdent::GetIdenInfo() {
    const BYTE* d = m_pReadBufPtr;
    IDENT_INFO& id = m_stIdentData;
    id.nMaxLogCyl = Word(d, 1);
    id.nMaxLogHead = Word(d, 3);
    id.nMaxLogSec = Word(d, 6);
    String(d, 10, 10, id.sSerialNo, sizeof id.sSerialNo);
    id.nNumOfECCBytes = Word(d, 22);
    String(d, 23, 4, id.sFWRevNo, sizeof id.sFWRevNo);
    String(d, 27, 20, id.sModelNo, sizeof id.sModelNo);
    id.nMaxSecPerBlock = Word(d, 47);
    id.nPIOXferModNo = Word(d, 51);
    id.nFieldValid = Word(d, 53);
    id.nCurLogCyl = Word(d, 54);
    id.nCurLogHead = Word(d, 55);
    id.nCurLogSec = Word(d, 56);
    id.lCurSecCapacity = Long(d, 57);
    id.nSecPerBlkSet = Word(d, 59);
    id.lTotalLBASec = Long(d, 60);
    id.nMulWordDMASet = Word(d, 63);
    id.nAdvPIOModSup = Word(d, 64);
    id.nMinMWDMACycPWd = Word(d, 65);
    id.nMfRecMWDMACycT = Word(d, 66);
    id.nMinPIOCywoFlwCtl = Word(d, 67);
    id.nMinPIOCywIORDY = Word(d, 68);
    id.nATASupport = Word(d, 80);
    id.nMinVerNum = Word(d, 81);
    id.nCmdSetSup82 = Word(d, 82);
    id.nCmdSetSup83 = Word(d, 83);
    id.nCmdSetFeaEn85 = Word(d, 85);
    id.nCmdSetFeaEn86 = Word(d, 86);
    id.nUDMAModeSet = Word(d, 88);
    id.nSecurityStat = Word(d, 128);
    std::memset(id.sProductName, 0, sizeof id.sProductName);
    // Fills 24 of the 25 bytes; the last stays zero and ends the string.
    std::memcpy(id.sProductName, id.sModelNo, 24);
    id.bDeviceStatus = 0;
}
