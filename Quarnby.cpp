// The program: start the application, create the main window, run the message loop.
#include <cstdio>
#include <exception>

#include "main/main.h"
#include "platform/sdl/sdl_system.h"

int main(int /*argc*/, char** argv) {
    try {
        const auto system = CreateSdlSystem();
        TApplication Application(*system, argv[0] ? argv[0] : "Quarnby");
        Application.Initialize();
        Application.CreateForm(Form1);
        Application.Run();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Quarnby: %s\n", error.what());
        return 1;
    }
}
