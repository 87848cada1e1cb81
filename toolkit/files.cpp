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

namespace toolkit {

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

// The name with "\\" turned into "/", NUL-terminated: on the stack when it is short, as the
// game's names are, so that opening a file allocates nothing.
class SlashedName {
public:
    explicit SlashedName(std::string_view name) {
        if (name.size() < sizeof(small_)) {
            std::replace_copy(name.begin(), name.end(), small_, '\\', '/');
            small_[name.size()] = '\0';
            path_ = small_;
        } else {
            large_ = WithSlashes(name);
            path_ = large_.c_str();
        }
    }
    SlashedName(const SlashedName&) = delete;
    SlashedName& operator=(const SlashedName&) = delete;

    const char* c_str() const { return path_; }

private:
    char small_[256];
    std::string large_;
    const char* path_;
};

// Opens the file by its exact name, or else by the name that matches it regardless of case.
// Linux reports a missing directory as it reports a missing file (ENOENT); here it gives
// ENOTDIR, as a path through a plain file does, so that "path not found" stays apart from
// "file not found".
int OpenForReading(std::string_view name) {
    const SlashedName path(name);
    const int fd = ::open(path.c_str(), kReadFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const std::string slashed = path.c_str();
    if (const auto match = MatchIgnoringCase(slashed)) return ::open(match->c_str(), kReadFlags);
    errno = DirectoryOfExists(slashed) ? ENOENT : ENOTDIR;
    return -1;
}

// 0 when fd is a plain file, else the error that refuses it.
int CheckPlainFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : EACCES;
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

}  // namespace

std::string ResolvePath(std::string_view name) {
    std::string path = WithSlashes(name);
    if (Exists(path)) return path;
    return MatchIgnoringCase(path).value_or(path);
}

// A file that fits the buffer costs one open, one read and one close: no fstat, which would
// add a fifth to the cost of a small file. Reading at an offset (pread) refuses pipes, FIFOs,
// sockets and terminals by itself (ESPIPE), and a directory gives EISDIR; only a read that
// fills the buffer or reads nothing asks what the file is, so that a device that never ends
// (/dev/zero) or reads as empty (/dev/null) is refused too. A seekable device whose first
// read is short would be taken for a file of that many bytes; it cannot hang the program.
int ReadFile(std::string_view name, std::vector<std::uint8_t>& buffer, std::size_t& length) {
    length = 0;
    const int fd = OpenForReading(name);
    if (fd < 0) return errno;
    const FileCloser closer{fd};
    if (buffer.size() < kInitialReadSize) buffer.resize(kInitialReadSize);
    bool plain = false;  // known to be a plain file
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data() + length, buffer.size() - length, off_t(length));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == ESPIPE ? EACCES : errno;
        }
        length += std::size_t(got);
        if (got > 0 && length < buffer.size()) return 0;  // a short read: the end of the file
        if (!plain) {
            if (const int error = CheckPlainFile(fd)) return error;
            plain = true;
        }
        if (got == 0) return 0;
        buffer.resize(buffer.size() * 2);  // it grew, or is larger than the buffer
    }
}

int ReadWholeFile(std::string_view name, std::vector<std::uint8_t>& bytes) {
    std::size_t length = 0;
    const int error = ReadFile(name, bytes, length);
    bytes.resize(length);
    return error;
}

// The data files' messages are those of the classic file error codes: 2 file not found,
// 3 path not found, 4 too many open files, 5 access denied. Linux errors map onto them by
// meaning (ReadWholeFile reports a missing directory as ENOTDIR, a directory or another
// file that is not a plain one as EISDIR or EACCES); any other error is reported by its
// own errno.
std::string FileErrorMessage(int error) {
    switch (error) {
        case ENOENT: return "File not found";
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return "Invalid filename";
        case EMFILE:
        case ENFILE: return "Too many open files";
        case EACCES:
        case EPERM:
        case EISDIR: return "File access denied";
        default: return "I/O error " + std::to_string(error);
    }
}

}  // namespace toolkit
