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

// The entry of directory whose name equals name regardless of ASCII letter case.
std::optional<std::string> FindIgnoringCase(const std::string& directory, const std::string& name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.empty() ? "." : directory.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    while (const dirent* entry = ::readdir(dir.get()))
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) return std::string(entry->d_name);
    return std::nullopt;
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

int OpenForReading(std::string_view name) {
    const std::string path = WithSlashes(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (const auto match = MatchIgnoringCase(path)) fd = ::open(match->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) errno = ENOENT;
    }
    return fd;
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
    // Size the buffer from the file's size, then read until the end in case it grew.
    std::size_t capacity = st.st_size > 0 ? std::size_t(st.st_size) + 1 : 4096;
    bytes.resize(capacity);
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
