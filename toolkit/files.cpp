#include "toolkit/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;  // a FIFO must not block the open

std::string WithSlashes(std::string_view name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of directory whose name equals name regardless of ASCII letter case. Of several
// such entries the first in byte order is taken, so the choice does not depend on the
// order the directory lists them in.
std::optional<std::string> FindIgnoringCase(const std::string& directory, const std::string& name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.empty() ? "." : directory.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir.get()))
        if (::strcasecmp(entry->d_name, name.c_str()) == 0 && (!found || *found > entry->d_name))
            found = entry->d_name;
    return found;
}

// Walks the path a component at a time, keeping each component that exists as it stands
// and otherwise taking the directory's entry that matches it regardless of case.
std::optional<std::string> MatchIgnoringCase(const std::string& path) {
    std::string resolved;
    std::size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        const bool last = end == path.size();
        if (!component.empty()) {
            std::string candidate = resolved + component;
            if (!Exists(candidate)) {
                const auto match = FindIgnoringCase(resolved, component);
                if (!match) return std::nullopt;
                candidate = resolved + *match;
            }
            resolved = candidate;
        }
        if (last) break;
        if (!resolved.empty() && resolved.back() != '/') resolved += '/';
        start = end + 1;
    }
    return resolved;
}

// Whether the directory that path names its file in exists (matched as ResolvePath does).
bool DirectoryOfExists(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    if (IsDirectory(directory)) return true;
    const auto match = MatchIgnoringCase(directory);
    return match && IsDirectory(*match);
}

// Opens the file by its exact name, or else by the name that matches it regardless of case.
// Linux reports a missing directory as it reports a missing file (ENOENT); here it gives
// ENOTDIR, as a path through a plain file does, so that "path not found" stays apart from
// "file not found".
int OpenForReading(std::string_view name) {
    const std::string path = WithSlashes(name);
    const int fd = ::open(path.c_str(), kReadFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    if (const auto match = MatchIgnoringCase(path)) return ::open(match->c_str(), kReadFlags);
    errno = DirectoryOfExists(path) ? ENOENT : ENOTDIR;
    return -1;
}

}  // namespace

std::string ResolvePath(std::string_view name) {
    std::string path = WithSlashes(name);
    if (Exists(path)) return path;
    return MatchIgnoringCase(path).value_or(path);
}

int ReadWholeFile(std::string_view name, std::vector<std::uint8_t>& bytes) {
    const int fd = OpenForReading(name);
    if (fd < 0) return errno;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // Pipes and devices may never end; only plain files hold a game's data.
    if (!S_ISREG(st.st_mode)) return EACCES;
    // Size the buffer from the file's size, then read until the end in case it grew.
    bytes.resize(std::size_t(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    bytes.resize(filled);
    return 0;
}
