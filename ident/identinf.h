// CIdent: IDENTIFY DEVICE to one drive position and its decoding.
#pragma once

#include "ata/htf.h"

struct IDENT_INFO {
    WORD nMaxLogCyl;         // word 1
    WORD nMaxLogHead;        // word 3
    WORD nMaxLogSec;         // word 6
    char sSerialNo[21];      // words 10-19
    WORD nNumOfECCBytes;     // word 22
    char sFWRevNo[9];        // words 23-26
    char sModelNo[41];       // words 27-46
    WORD nMaxSecPerBlock;    // word 47
    WORD nPIOXferModNo;      // word 51
    WORD nFieldValid;        // word 53
    WORD nCurLogCyl;         // word 54
    WORD nCurLogHead;        // word 55
    WORD nCurLogSec;         // word 56
    ULONG lCurSecCapacity;   // words 57-58
    WORD nSecPerBlkSet;      // word 59
    ULONG lTotalLBASec;      // words 60-61
    WORD nMulWordDMASet;     // word 63
    WORD nAdvPIOModSup;      // word 64
    WORD nMinMWDMACycPWd;    // word 65
    WORD nMfRecMWDMACycT;    // word 66
    WORD nMinPIOCywoFlwCtl;  // word 67
    WORD nMinPIOCywIORDY;    // word 68
    WORD nATASupport;        // word 80
    WORD nMinVerNum;         // word 81
    WORD nCmdSetSup82;       // word 82
    WORD nCmdSetSup83;       // word 83
    WORD nCmdSetFeaEn85;     // word 85
    WORD nCmdSetFeaEn86;     // word 86
    WORD nUDMAModeSet;       // word 88
    WORD nSecurityStat;      // word 128
    char sProductName[25];   // first 24 characters of sModelNo
    WORD nTXInternalID;      // product family; never filled
    BYTE bDeviceStatus;      // 0 = supported
};

class CIdent : public virtual CAta {
public:
    CIdent();
    // IDENTIFY DEVICE to position 0-3; the data lands in the read buffer.
    BYTE IdentDev(BYTE bDriveNum);
    // Decodes the identify data at the start of the read buffer.
    void GetIdenInfo();

    IDENT_INFO m_stIdentData;
};
