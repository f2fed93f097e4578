// ZELK_Drelo7_Pem4Tool: demonstration and tuning tool for the Drelo7 presence radar on the Pem4
// module. Everything it reads is in appConfig.xml beside the program. "--review FILE" opens the
// review window of a recording instead of the main window.
#include "app/ZELK_Drelo7_Pem4ToolApp.h"

int main(int argc, char** argv) {
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    app.InitInstance();
    return 0;
}
