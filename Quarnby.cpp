// The program: read the command line, then play the world, check it or draw it, in the world's
// folder.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/check.h"
#include "commands/command_line.h"
#include "commands/render.h"
#include "main/main.h"
#include "platform/sdl/sdl_system.h"

namespace {

// The program's own name: its version line, and its name when the system gives none.
constexpr char kProgramName[] = "Quarnby";

// Runs a step of the program; what goes wrong unforeseen is one error line and status 1.
template <class Step>
int Guarded(std::string_view name, Step&& step) {
    try {
        return step();
    } catch (const std::exception& error) {
        PrintErrorLine(name, error.what());
        return 1;
    }
}

// The running program's file, links resolved, from which the title is made; argv[0] only
// when the system cannot say, so that a link or another argv[0] does not rename the game.
std::string ProgramFile(const char* argv0) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !file.empty()) return file.string();
    return argv0 && *argv0 ? argv0 : kProgramName;
}

std::string_view ProgramName(const char* argv0) {
    const std::string_view path = argv0 && *argv0 ? argv0 : kProgramName;
    return path.substr(path.find_last_of('/') + 1);
}

// Makes the world's folder the current one; false, said in an error line, when it cannot be.
bool EnterWorld(std::string_view program, const std::string& world) {
    try {
        commands::EnterWorld(world);
        return true;
    } catch (const commands::TUsageError& error) {
        PrintErrorLine(program, error.what());
        return false;
    }
}

// The world's folder as the caller names it, for the places in its files.
std::string CallersFolder(const std::string& world) {
    return world.empty() || world.ends_with('/') ? world : world + "/";
}

// Neither the check nor the picture needs a display: no window system is made for them.
int Check(std::string_view program, const commands::TCommandLine& line) {
    if (!EnterWorld(program, line.World)) return 2;
    return Guarded(program, [&] { return commands::CheckWorld(std::cout, CallersFolder(line.World)); });
}

int Render(std::string_view program, const commands::TCommandLine& line) {
    // The picture's name is the caller's, so it is made absolute before the world's folder
    // becomes the current one.
    const std::string output = std::filesystem::absolute(line.Output).string();
    if (!EnterWorld(program, line.World)) return 2;
    return Guarded(program, [&] {
        try {
            return commands::RenderWorld(output, line.Scale, std::cerr, CallersFolder(line.World), line.Output);
        } catch (const commands::TOutputRefused& error) {
            PrintErrorLine(program, error.what());
            return 2;
        }
    });
}

// The game on the desktop's window system; its errors carry the game's title, as its boxes do.
int Play(std::string_view program, const commands::TCommandLine& line, const char* argv0) {
    if (!EnterWorld(program, line.World)) return 2;
    const std::string programFile = ProgramFile(argv0);
    return Guarded(toolkit::TitleFromProgramFile(programFile), [&] {
        const auto system = CreateSdlSystem();
        return RunGame(*system, programFile);
    });
}

int Program(int argc, char** argv) {
    const std::string_view program = ProgramName(argv[0]);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    commands::TCommandLine line;
    try {
        line = commands::ParseCommandLine(args);
    } catch (const commands::TUsageError& error) {
        PrintErrorLine(program, error.what());
        std::fputs(commands::Usage(program).c_str(), stderr);
        return 2;
    }
    switch (line.Action) {
        case commands::TAction::Help: std::fputs(commands::HelpText(program).c_str(), stdout); return 0;
        case commands::TAction::Version: std::printf("%s %s\n", kProgramName, QUARNBY_VERSION); return 0;
        case commands::TAction::Check: return Check(program, line);
        case commands::TAction::Render: return Render(program, line);
        case commands::TAction::Play: return Play(program, line, argv[0]);
    }
    return 2;
}

// The stack the program runs on: its deepest calls lie inside the window system's libraries
// (libX11's locale set-up, a message box's fonts); 8 MiB is what a usual system gives.
constexpr std::size_t kStackBytes = std::size_t{8} << 20;
// Below this the program would not get far on the stack it was started with.
constexpr rlim_t kLeastStackBytes = 256 * 1024;

// Runs Program on a stack of at least kStackBytes. The main thread's stack is bound by the
// stack limit (ulimit -s), which may be set below what the program needs and also as the hard
// limit, beyond raising; a thread's own stack is not. So under a smaller limit the program
// runs on a thread of its own with a stack of kStackBytes, and every thread started after it
// (by the libraries) gets as much, where their default came from the same limit; the main
// thread only waits, every signal blocked, so that signals are handled on the larger stack.
// When no such thread can be made, one line says so where the stack is too small to go on.
int RunOnEnoughStack(int argc, char** argv) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kStackBytes)
        return Program(argc, argv);
    struct Call {
        int argc;
        char** argv;
        int status;
    } call{argc, argv, 1};
    pthread_attr_t attributes;
    pthread_t thread;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, kStackBytes);
        if (error == 0) ::pthread_setattr_default_np(&attributes);
        if (error == 0) {
            error = ::pthread_create(
                &thread, &attributes,
                [](void* data) -> void* {
                    Call& c = *static_cast<Call*>(data);
                    c.status = Program(c.argc, c.argv);
                    return nullptr;
                },
                &call);
        }
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        if (limit.rlim_cur >= kLeastStackBytes) return Program(argc, argv);
        PrintErrorLine(ProgramName(argv[0]), "the stack is limited to " + std::to_string(limit.rlim_cur / 1024) +
                                                 " KiB (ulimit -s), too little to run, and no thread with a larger "
                                                 "one could be made: " +
                                                 std::strerror(error));
        return 1;
    }
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    ::pthread_join(thread, nullptr);
    return call.status;
}

}  // namespace

int main(int argc, char** argv) { return RunOnEnoughStack(argc, argv); }
