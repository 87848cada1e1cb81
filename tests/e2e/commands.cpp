/*
 * Runs the program once as a child with its output sent to two temporary files, waits for its end,
 * then returns the exit status with both texts and removes the files. The file names vary only
 * with this process's id, so calls must follow one another and not overlap.
 */
#include "commands.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "program.h"

namespace e2e {

namespace {

std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& args, const std::filesystem::path& workingDir) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("quarnby-command-" + std::to_string(::getpid()));
    const std::string outPath = base.string() + ".out", errPath = base.string() + ".err";
    std::vector<std::string> argv{ProgramPath().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // Taken only once argv is complete: a vector that grows may move its strings and leave the
    // pointers dangling.
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const std::string dir = workingDir.string();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        // Status 126 means that this setup failed, 127 below that execv did; the caller sees
        // either as an ordinary exit status.
        if (out < 0 || err < 0 || null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child is reaped.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWhole(outPath), ReadWhole(errPath)};
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

}  // namespace e2e
