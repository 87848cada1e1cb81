#include "toolkit/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "toolkit/files/charset.h"
#include "toolkit/files/names.h"

namespace toolkit {

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;  // a FIFO must not block the open
// A directory along a path is only walked through, so it needs no right to be read.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// An open descriptor, closed when it goes; by default the current directory (AT_FDCWD),
// which is never closed.
class Descriptor {
public:
    explicit Descriptor(int fd = AT_FDCWD) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, AT_FDCWD)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// Whether directory dir has an entry of exactly this name (a dangling link counts).
bool ExistsIn(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether directory dir has an entry of exactly this name that is not a link: one that an
// open by that name just failed to find, so that it came in the meantime.
bool ArrivedIn(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
}

// How a look-up's failure may come from a rename in progress. A name the system resolves
// inside its open cannot fail so; here a name is matched, then opened, and another program
// may rename the entry in between.
enum class TRace {
    None,      // the failure is what the folders hold
    Busy,      // nothing matched in a directory that changed within the clock's tick
    Vanished,  // the entry matched was gone when it was opened, or one came by the exact name
};
// How many times a name is looked up while each look fails as a rename can make it fail. A
// truly missing file still fails at once in a directory at rest, and after this many looks
// at most.
constexpr int kLooks = 8;

// What tells whether a directory changed: any entry added, removed or renamed in it sets its
// change and modification times to the clock's time, to the nanosecond its file system keeps.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{}, modified{};
    bool operator==(const FolderStamp& o) const {
        return device == o.device && inode == o.inode && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

int StatOfFolder(int dir, struct stat* st) { return dir == AT_FDCWD ? ::stat(".", st) : ::fstat(dir, st); }

std::atomic<FolderStat> statFolder{StatOfFolder};

std::optional<FolderStamp> StampOf(int dir) {
    struct stat st {};
    if (statFolder.load(std::memory_order_relaxed)(dir, &st) != 0) return std::nullopt;
    return FolderStamp{st.st_dev, st.st_ino, st.st_ctim, st.st_mtim};
}

// Lists directory dir, handing each entry's name to take.
template <class Take>
bool List(int dir, Take&& take) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(listing.get())) take(entry->d_name);
    return true;
}

// The entry of directory dir that matches name best, by one pass over its entries.
std::optional<std::string> PassOver(int dir, const std::string& name) {
    const NameMatcher matcher(name);
    BestEntry best(matcher);
    List(dir, [&](const char* entry) { best.Offer(entry); });
    return best.Found();
}

// The entries of directory dir in an index; nullopt when it cannot be listed.
std::optional<NameIndex> IndexOf(int dir) {
    NameIndex index;
    if (!List(dir, [&](const char* entry) { index.Add(entry); })) return std::nullopt;
    return index;
}

// The indexes of the directories where names were matched regardless of case, each trusted
// only while its directory's stamp is the one it was made with. Every reader finds names
// through ResolvePath or OpenForReading, which no caller hands an object, so the indexes are
// kept here; they change no answer, only what one costs: each use looks at the directory's
// stamp first, and a directory whose last change lies within the clock's tick is not
// indexed yet, as a change in the same tick would leave its stamp as it was.
class FolderIndexes {
public:
    std::optional<std::string> FindMatching(int dir, const std::string& name) {
        const auto stamp = StampOf(dir);
        if (!stamp) return std::nullopt;
        const std::lock_guard lock(mutex_);
        const auto known = indexes_.find({stamp->device, stamp->inode});
        if (known != indexes_.end() && known->second.stamp == *stamp) return known->second.index.BestMatch(name);
        timespec listedAt{};
        ::clock_gettime(CLOCK_REALTIME, &listedAt);
        // A directory that may still change within the tick of its last change is only
        // passed over, as an index of it could not be trusted.
        if (!SettledBefore(stamp->changed, listedAt)) return PassOver(dir, name);
        auto index = IndexOf(dir);
        if (!index) return std::nullopt;
        auto found = index->BestMatch(name);
        // A directory changed while it was listed is listed again at its next use.
        if (StampOf(dir) != stamp) return found;
        if (indexes_.size() >= kMostFolders && known == indexes_.end()) indexes_.clear();
        indexes_[{stamp->device, stamp->inode}] = {*stamp, std::move(*index)};
        return found;
    }

    // Whether directory dir changed within the clock's tick: an entry of it may be being renamed.
    static bool ChangingNow(int dir) {
        const auto stamp = StampOf(dir);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return stamp && !SettledBefore(stamp->changed, now);
    }

private:
    // Whether a change stamped at changed lies further before listedAt than the clock's tick
    // that file times are taken from, so that a later change must stamp another time.
    static bool SettledBefore(const timespec& changed, const timespec& listedAt) {
        const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        return ns(changed) + kTickNs < ns(listedAt);
    }

    static constexpr std::int64_t kTickNs = 100'000'000;  // far more than a kernel tick
    static constexpr std::size_t kMostFolders = 64;

    struct Index {
        FolderStamp stamp;
        NameIndex index;
    };
    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, Index> indexes_;
};

// The entry of directory dir that matches name best by NameMatcher. Of equally good matches
// the first in byte order is taken, so the choice does not depend on the order the
// directory lists them in.
std::optional<std::string> FindMatching(int dir, const std::string& name) {
    static FolderIndexes indexes;
    return indexes.FindMatching(dir, name);
}

// Opens the directories along path, a component at a time from the current directory (or
// the root), each by its exact name or else by its best match (FindMatching), and leaves
// the last one in dir and what follows its slash in last. Each component costs a look at
// its own directory only, so a name of many components costs what its length does. "." and
// empty components stay in the directory they are in. When resolved is given, the
// directories' names as found are appended to it. Returns 0, ENOTDIR when a directory is
// not found, or the errno of another failure; sets race when the failure may be a rename's.
int OpenDirectories(std::string_view path, Descriptor& dir, std::string_view& last, std::string* resolved,
                    TRace& race) {
    std::size_t start = 0;
    if (path.starts_with('/')) {
        dir = Descriptor(::open("/", kDirectoryFlags));
        if (dir.Get() < 0) return errno;
        if (resolved) resolved->append("/");
        start = 1;
    }
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1) {
        std::string name(path.substr(start, slash - start));
        if (name.empty() || name == ".") {
            if (resolved && !name.empty()) resolved->append("./");
            continue;
        }
        Descriptor next(::openat(dir.Get(), name.c_str(), kDirectoryFlags));
        if (next.Get() < 0) {
            const int error = errno;
            if (error != ENOENT) return error;
            if (ExistsIn(dir.Get(), name)) {
                if (ArrivedIn(dir.Get(), name)) race = TRace::Vanished;
                return ENOTDIR;
            }
            auto match = FindMatching(dir.Get(), name);
            if (!match) {
                if (FolderIndexes::ChangingNow(dir.Get())) race = TRace::Busy;
                return ENOTDIR;
            }
            name = std::move(*match);
            next = Descriptor(::openat(dir.Get(), name.c_str(), kDirectoryFlags));
            if (next.Get() < 0) {
                if (errno != ENOENT) return errno;
                race = TRace::Vanished;
                return ENOTDIR;
            }
        }
        dir = std::move(next);
        if (resolved) resolved->append(name).append("/");
    }
    last = path.substr(start);
    return 0;
}

// The name with "\\" turned into "/", NUL-terminated: on the stack when it is short, as the
// game's names are, so that opening a file allocates nothing.
class SlashedName {
public:
    explicit SlashedName(std::string_view name) {
        if (name.size() < sizeof(small_)) {
            std::copy(name.begin(), name.end(), small_);
            ToSlashes(std::span(small_, name.size()));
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

// One look for the file of path (OpenForReading); sets race as OpenDirectories does.
int OpenOnce(const char* path, TRace& race) {
    const int fd = ::open(path, kReadFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    Descriptor dir;
    std::string_view last;
    const std::string_view slashed = path;
    if (const int error = slashed.empty() ? ENOENT : OpenDirectories(slashed, dir, last, nullptr, race)) {
        errno = error;
        return -1;
    }
    const std::string file = last.empty() ? "." : std::string(last);
    const int opened = ::openat(dir.Get(), file.c_str(), kReadFlags);
    if (opened >= 0 || errno != ENOENT) return opened;
    if (ExistsIn(dir.Get(), file)) {
        if (ArrivedIn(dir.Get(), file)) race = TRace::Vanished;  // else a dangling link: the exact name wins
    } else if (const auto match = FindMatching(dir.Get(), file)) {
        const int matched = ::openat(dir.Get(), match->c_str(), kReadFlags);
        if (matched >= 0 || errno != ENOENT) return matched;
        race = TRace::Vanished;
    } else if (FolderIndexes::ChangingNow(dir.Get())) {
        race = TRace::Busy;
    }
    errno = ENOENT;
    return -1;
}

// Opens the file by its exact name, or else by the names that match it (OpenDirectories),
// looking again while a rename in progress may be what hides it (kLooks). Linux reports a
// missing directory as it reports a missing file (ENOENT); here it gives ENOTDIR, as a path
// through a plain file does, so that "path not found" stays apart from "file not found".
int OpenForReading(std::string_view name) {
    const SlashedName path(name);
    int error = 0;
    for (int look = 1;; ++look) {
        TRace race = TRace::None;
        const int fd = OpenOnce(path.c_str(), race);
        if (fd >= 0) return fd;
        // A look cut short by a rename tells less than one that found nothing.
        if (race != TRace::Vanished || error == 0) error = errno;
        if (race == TRace::None || look == kLooks) {
            errno = error;
            return -1;
        }
    }
}

// 0 when fd is a plain file, else the error that refuses it.
int CheckPlainFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : EACCES;
}

}  // namespace

FolderStat SetFolderStat(FolderStat stat) { return statFolder.exchange(stat ? stat : StatOfFolder); }

namespace {

// One look for what path names (ResolvePath); nullopt when it finds nothing, with race set
// as OpenDirectories sets it.
std::optional<std::string> ResolveOnce(const std::string& path, TRace& race) {
    Descriptor dir;
    std::string_view last;
    std::string resolved;
    if (OpenDirectories(path, dir, last, &resolved, race) != 0) return std::nullopt;
    const std::string file(last);
    if (file.empty() || ExistsIn(dir.Get(), file)) return resolved + file;
    if (const auto match = FindMatching(dir.Get(), file)) return resolved + *match;
    if (FolderIndexes::ChangingNow(dir.Get())) race = TRace::Busy;
    return std::nullopt;
}

}  // namespace

std::string ResolvePath(std::string_view name) {
    std::string path = WithSlashes(name);
    if (path.empty() || Exists(path)) return path;
    for (int look = 1;; ++look) {
        TRace race = TRace::None;
        auto found = ResolveOnce(path, race);
        if (found) return std::move(*found);
        if (race == TRace::None || look == kLooks) return path;
    }
}

int OpenDataFile(std::string_view name) {
    const int fd = OpenForReading(name);
    if (fd < 0) return -1;
    if (const int error = CheckPlainFile(fd)) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

template <class Buffer>
int ReadNamedFile(std::string_view name, Buffer& buffer, std::size_t& length, ReadLimit limit) {
    length = 0;
    const Descriptor file(OpenForReading(name));
    if (file.Get() < 0) return errno;
    return ReadOpenFile(file.Get(), ::pread, buffer, length, limit);
}

int ReadFile(std::string_view name, std::vector<std::uint8_t>& buffer, std::size_t& length, ReadLimit limit) {
    return ReadNamedFile(name, buffer, length, limit);
}

int ReadFile(std::string_view name, TReadBuffer& buffer, std::size_t& length, ReadLimit limit) {
    return ReadNamedFile(name, buffer, length, limit);
}

// Reads until a read gives nothing, or until the limit: so a file system that gives short
// reads cuts nothing off, and a picture whose file is at least as long as what it uses
// costs one read. Reading at an offset (pread) refuses pipes, FIFOs, sockets and terminals by
// itself (ESPIPE), and a directory gives EISDIR. What the file is (fstat) is asked only
// before the buffer grows and at the end when no read was short: a device that never ends
// (/dev/zero) fills every read and one that reads as empty (/dev/null) gives nothing at
// once, while a plain file that fits the buffer ends in a short read (unless it is one of
// whole pages, which a device cut short gives too). So a file that fits costs one open, one
// or two reads and one close. A seekable device whose reads are short by an odd count would
// be taken for a file; it cannot hang the program.
template <class Buffer>
int ReadOpenFileInto(int fd, ReadAt readAt, Buffer& buffer, std::size_t& length, ReadLimit limit) {
    length = 0;
    if (buffer.size() < kInitialReadSize) buffer.resize(kInitialReadSize);
    std::size_t most = SIZE_MAX;  // the most bytes worth reading, once the limit tells
    bool limitKnown = limit == nullptr;
    bool plain = false;      // known to be a plain file
    bool shortRead = false;  // a read gave something but less than asked
    for (;;) {
        const std::size_t ask = std::min(buffer.size(), most) - length;
        const ssize_t got = readAt(fd, buffer.data() + length, ask, off_t(length));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == ESPIPE ? EACCES : errno;
        }
        length += std::size_t(got);
        if (got > 0 && std::size_t(got) < ask && ShortReadEndsAFile(std::size_t(got))) shortRead = true;
        if (!limitKnown) {
            if (const auto used = limit({buffer.data(), length})) {
                most = std::max<std::size_t>(*used, 1);
                limitKnown = true;
            }
        }
        if (got == 0 || length >= most) {
            length = std::min(length, most);
            return plain || shortRead ? 0 : CheckPlainFile(fd);
        }
        if (length < buffer.size()) continue;  // read on until a read gives nothing
        if (!plain) {
            if (const int error = CheckPlainFile(fd)) return error;
            plain = true;
        }
        // Grown by doubling, never past the limit: the file's own length, not what its
        // headers claim, decides what is allocated.
        buffer.resize(std::min(most, buffer.size() > SIZE_MAX / 2 ? SIZE_MAX : buffer.size() * 2));
    }
}

int ReadOpenFile(int fd, ReadAt readAt, std::vector<std::uint8_t>& buffer, std::size_t& length, ReadLimit limit) {
    return ReadOpenFileInto(fd, readAt, buffer, length, limit);
}

int ReadOpenFile(int fd, ReadAt readAt, TReadBuffer& buffer, std::size_t& length, ReadLimit limit) {
    return ReadOpenFileInto(fd, readAt, buffer, length, limit);
}

namespace {

// Reads from offset until size bytes are read or a read gives nothing; -1 with errno on an error.
ssize_t ReadFully(int fd, std::uint8_t* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size - done, offset + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

// The part of ReadFilePart that works on the open file; false when the file must be read
// whole instead.
bool ReadOpenPart(int fd, TReadBuffer& buffer, std::size_t head, std::size_t rangeOffset, std::size_t rangeLength,
                  TFilePart& part, ReadLimit limit) {
    const ssize_t got = ::pread(fd, buffer.data(), head, 0);
    if (got <= 0) return false;
    const auto length = std::size_t(got);
    if (rangeLength > 0) {
        if (length != head || rangeOffset > std::size_t(INT64_MAX)) return false;
        const ssize_t range = ReadFully(fd, buffer.data() + head, rangeLength, off_t(rangeOffset));
        if (range < 0) return false;
        part = {head + std::size_t(range), false, std::size_t(range)};
        return true;
    }
    const auto used = limit ? limit({buffer.data(), length}) : std::nullopt;
    const std::size_t most = used ? std::max<std::size_t>(*used, 1) : SIZE_MAX;
    if (length < head) {
        // Whole when the short read ends a plain file (a read of whole pages proves nothing)
        // and holds all the reader uses, or a further read gives nothing, as ReadFile reads.
        if (!ShortReadEndsAFile(length)) return false;
        if (length < most) {
            const ssize_t more = ::pread(fd, buffer.data() + length, buffer.size() - length, off_t(length));
            if (more != 0) return false;
        }
        part = {std::min(length, most), true, 0};
        return true;
    }
    if (most <= length) return false;  // a file or a device: ReadFile tells which
    part = {length, false, 0};
    return true;
}

}  // namespace

int ReadFilePart(std::string_view name, TReadBuffer& buffer, std::size_t head, std::size_t rangeOffset,
                 std::size_t rangeLength, TFilePart& part, ReadLimit limit) {
    part = {};
    const Descriptor file(OpenForReading(name));
    if (file.Get() < 0) return errno;
    if (buffer.size() < head + rangeLength) buffer.resize(head + rangeLength);
    if (head > 0 && ReadOpenPart(file.Get(), buffer, head, rangeOffset, rangeLength, part, limit)) return 0;
    part = {};
    return ReadOpenFile(file.Get(), ::pread, buffer, part.length, limit);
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
