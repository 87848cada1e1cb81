// The program: read the command line, then start the application, create the main window and
// run the message loop in the world's folder.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "commands/check.h"
#include "commands/command_line.h"
#include "commands/render.h"
#include "main/main.h"
#include "platform/sdl/sdl_system.h"

namespace {

int Play(const std::string& programFile) {
    try {
        const auto system = CreateSdlSystem();
        TApplication Application(*system, programFile);
        Application.Initialize();
        Application.CreateForm(Form1);
        Application.Run();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Quarnby: %s\n", error.what());
        return 1;
    }
}

// Runs a command that plays nothing; what goes wrong unforeseen is one line and status 1.
template <class Command>
int RunCommand(std::string_view program, Command&& command) {
    try {
        return command();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), error.what());
        return 1;
    }
}

// The running program's file, links resolved, from which the title is made; argv[0] only
// when the system cannot say, so that a link or another argv[0] does not rename the game.
std::string ProgramFile(const char* argv0) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !file.empty()) return file.string();
    return argv0 && *argv0 ? argv0 : "Quarnby";
}

std::string_view ProgramName(const char* argv0) {
    const std::string_view path = argv0 && *argv0 ? argv0 : "Quarnby";
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view program = ProgramName(argv[0]);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        const commands::TCommandLine line = commands::ParseCommandLine(args);
        switch (line.Action) {
            case commands::TAction::Help: std::fputs(commands::HelpText(program).c_str(), stdout); return 0;
            case commands::TAction::Version: std::printf("Quarnby %s\n", QUARNBY_VERSION); return 0;
            default: break;
        }
        // The picture's name is the caller's, so it is made absolute before the world's folder
        // becomes the current one.
        const std::string output = line.Output.empty() ? "" : std::filesystem::absolute(line.Output).string();
        try {
            commands::EnterWorld(line.World);
        } catch (const commands::TUsageError& error) {
            std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), error.what());
            return 2;
        }
        // Neither the check nor the picture needs a display: no window system is made for them.
        if (line.Action == commands::TAction::Check || line.Action == commands::TAction::Render) {
            // Places in the world's files are given from the caller's folder.
            const std::string folder =
                line.World.empty() || line.World.ends_with('/') ? line.World : line.World + "/";
            return RunCommand(program, [&] {
                if (line.Action == commands::TAction::Check) return commands::CheckWorld(std::cout, folder);
                try {
                    return commands::RenderWorld(output, line.Scale, std::cerr, folder, line.Output);
                } catch (const commands::TOutputRefused& error) {
                    std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), error.what());
                    return 2;
                }
            });
        }
    } catch (const commands::TUsageError& error) {
        std::fprintf(stderr, "%.*s: %s\n%s", int(program.size()), program.data(), error.what(),
                     commands::Usage(program).c_str());
        return 2;
    }
    return Play(ProgramFile(argv[0]));
}
