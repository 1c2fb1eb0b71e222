// The program's entry and the one application object.
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

TEST_INFO g_stTestInfo = {};

CVetra g_clVetra;

CVetra::CVetra() {}

CVetra::~CVetra() {}

int VetraMain() {
    if (g_clVetra.MainWindow() == 1) g_clVetra.VetraTest();
    g_clVetra.ClosingScreen();
    return 0;
}
