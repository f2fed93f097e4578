// ZELK_Drelo7_Pem4Tool: demonstration and tuning tool for the Drelo7 presence radar on the Pem4
// module. Everything it reads is in appConfig.xml beside the program. "--review FILE" opens the
// review window of a recording instead of the main window; "--help" and "--version" print and end.
#include <iostream>

#include "app/ZELK_Drelo7_Pem4ToolApp.h"

int main(int argc, char** argv) {
    if (const auto status = CZELK_Drelo7_Pem4ToolApp::AnswerInformationRequest(argc, argv, std::cout)) {
        return *status;
    }
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    app.InitInstance();
    return app.ExitCode();
}
