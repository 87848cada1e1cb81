#include "toolkit/files/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "toolkit/files/charset.h"
#include "toolkit/files/files.h"

namespace toolkit {

namespace {

// What makes a folder's entries, or the folder itself, other than they were; a change of a
// file's bytes is told by the file's own watch.
constexpr std::uint32_t kFolderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What makes a file's bytes or its permissions other than they were, wherever it is linked from.
constexpr std::uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Events after which a name may resolve to another file or through another folder.
constexpr std::uint32_t kEntryMoved = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelfMoved = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// The file systems whose events and stamps tell every change made through the system itself.
constexpr std::int64_t kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E, kTmpfs = 0x01021994;

std::int64_t Ns(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::int64_t ClockNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return Ns(t);
}

// Watches that the system refuses for its limits, which stamps stand in for.
bool LimitReached(int error) { return error == ENOSPC || error == ENOMEM || error == EMFILE || error == ENFILE; }

std::string Join(const std::string& folder, std::string_view entry) {
    if (folder == ".") return std::string(entry);
    return folder.ends_with('/') ? folder + std::string(entry) : folder + "/" + std::string(entry);
}

// The absolute form of a relative or absolute path, "." and empty components left out.
std::string Absolute(const std::string& path) {
    std::string result;
    if (!path.starts_with('/')) {
        const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return {};
        result = cwd.get();
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = std::string_view(path).substr(start, slash - start);
        if (!part.empty() && part != ".") result.append("/").append(part);
        start = slash + 1;
    }
    return result.empty() ? "/" : result;
}

}  // namespace

std::int64_t TWatchSystem::RealNs() { return ClockNs(CLOCK_REALTIME); }
std::int64_t TWatchSystem::SteadyNs() { return ClockNs(CLOCK_MONOTONIC); }
int TWatchSystem::AddWatch(int inotify, const char* path, std::uint32_t mask) {
    return ::inotify_add_watch(inotify, path, mask);
}
std::int64_t TWatchSystem::FileSystemType(const char* path) {
    struct statfs fs {};
    return ::statfs(path, &fs) == 0 ? std::int64_t(fs.f_type) : 0;
}

TWatchSystem& RealWatchSystem() {
    static TWatchSystem system;  // no state: the system's own calls
    return system;
}

struct TFileWatch::TFile {
    std::string name;      // as the caller gives it
    std::string resolved;  // the path it resolved to when last watched
    bool tracked = false;
    bool changed = true;         // an event, or its turn: read it again
    bool watchesIntact = false;  // no folder event since its watches were set
    bool verify = false;         // events were lost: its stamps decide, once
    bool caseMatched = false;    // found by ignoring letter case
    bool fresh = false;          // its times lay within kFreshNs of its read
    TTrust trust = TTrust::None;
    TFileStamp stamp;
    std::int64_t readSteadyNs = 0;
    std::int64_t freshAtNs = 0;                           // the real time its stamp last showed it fresh
    std::vector<std::pair<int, std::string>> registered;  // watch and the entry it is listed under
    std::uint64_t verifiedPass = 0;
    bool verified = false;
};

struct TFileWatch::TWatched {
    std::string path;
    bool folder = false;
    std::unordered_map<std::string, std::vector<TId>> entries;  // a folder's: by the entry their path goes through
    std::vector<TId> ids;                                       // every file listed
};

TFileWatch::TFileWatch(TWatchSystem& system) : system_(system), events_(64 * 1024) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    refreshAt_ = system_.SteadyNs();
}

TFileWatch::~TFileWatch() {
    if (inotify_ >= 0) ::close(inotify_);
}

TFileWatch::TFile& TFileWatch::FileOf(TId id) {
    if (id >= files_.size()) files_.resize(id + 1);
    return files_[id];
}

void TFileWatch::BeginPass() {
    ++pass_;
    passSteadyNs_ = system_.SteadyNs();
    ReadEvents();
    DueForRefresh();
}

void TFileWatch::ReadEvents() {
    if (inotify_ < 0) return;
    for (;;) {
        const ssize_t got = ::read(inotify_, events_.data(), events_.size());
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return;  // EAGAIN: none left
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= std::size_t(got);) {
            inotify_event event;
            std::memcpy(&event, events_.data() + at, sizeof event);
            const char* name = events_.data() + at + sizeof event;
            at += sizeof event + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                for (TFile& file : files_) file.verify = true;
                folders_.clear();
                continue;
            }
            const auto found = watched_.find(event.wd);
            if (found == watched_.end()) continue;
            TWatched& watched = found->second;
            if (event.len > 0) {
                const std::string entry(name, ::strnlen(name, event.len));
                const bool moved = event.mask & kEntryMoved;
                if (const auto listed = watched.entries.find(entry); listed != watched.entries.end())
                    Dropped(listed->second, moved);
                if (moved) folders_.clear();  // a folder below may be another now
                // A closer name may now win over one found by ignoring case.
                if (event.mask & (IN_CREATE | IN_MOVED_TO))
                    for (const TId id : watched.ids)
                        if (files_[id].caseMatched) files_[id].changed = true, files_[id].watchesIntact = false;
                continue;
            }
            const bool moved = event.mask & kSelfMoved;
            Dropped(watched.ids, moved);
            if (moved) folders_.clear();
            if (event.mask & IN_IGNORED) {
                const int wd = event.wd;  // clang cannot capture a struct with a flexible array member
                for (const TId id : watched.ids)
                    std::erase_if(files_[id].registered, [wd](const auto& r) { return r.first == wd; });
                watched_.erase(found);
            }
        }
    }
}

void TFileWatch::Dropped(const std::vector<TId>& ids, bool moved) {
    for (const TId id : ids) {
        files_[id].changed = true;
        if (moved) files_[id].watchesIntact = false;
    }
}

// Each file's turn to be read again comes round a little within kRefreshNs, the turns
// handed out evenly over the passes, so that no pass reads them all.
void TFileWatch::DueForRefresh() {
    const std::int64_t now = passSteadyNs_;
    const auto count = std::int64_t(files_.size());
    constexpr std::int64_t kRound = TFileWatch::kRefreshNs / 50 * 48;
    if (count == 0 || now < refreshAt_) {
        refreshAt_ = now;
        return;
    }
    const std::int64_t due = std::min(count, (now - refreshAt_) / (kRound / count + 1));
    if (due == 0) return;
    refreshAt_ = due == count ? now : refreshAt_ + due * (kRound / count + 1);
    for (std::int64_t k = 0; k < due; ++k) {
        files_[refreshNext_].changed = true;
        refreshNext_ = (refreshNext_ + 1) % files_.size();
    }
}

void TFileWatch::Track(TId id, std::string_view name) {
    TFile& file = FileOf(id);
    if (file.name != name) {
        file = TFile();
        file.name.assign(name);
    }
    file.tracked = true;
    file.changed = false;
    file.verify = false;
    file.verifiedPass = 0;
    file.readSteadyNs = system_.SteadyNs();
    const std::int64_t now = system_.RealNs();
    // Shown fresh less than kFreshNs ago: it is still, or has been changed since and is again.
    if (file.fresh && now - file.freshAtNs < kFreshNs) return;
    file.trust = EnsureWatches(file) ? TTrust::Events : file.trust;
    if (!TakeStamp(file, file.stamp)) {
        file.trust = TTrust::None;
        return;
    }
    if (TrustOfDevice(file.stamp.device, file.resolved) == TTrust::None) file.trust = TTrust::None;
    file.fresh = std::abs(now - file.stamp.modifiedNs) < kFreshNs || std::abs(now - file.stamp.changedNs) < kFreshNs;
    if (file.fresh) file.freshAtNs = now;
}

// Sets the watches the file's name needs, unless they stand: on each folder its name resolves
// through, from the current one (or the root) down, and on the file itself; and where a link
// leads elsewhere, on the folders of the path it leads to. Sets the file's trust by what could
// be watched; true when every watch stands.
bool TFileWatch::EnsureWatches(TFile& file) {
    if (file.watchesIntact && inotify_ >= 0) return true;
    file.resolved = ResolvePath(file.name);
    file.caseMatched = file.resolved != WithSlashes(file.name);
    file.trust = TTrust::Stamps;
    if (inotify_ < 0) return false;
    const auto watchPath = [&](const std::string& path) {
        std::string folder = path.starts_with('/') ? "/" : ".";
        std::size_t start = path.starts_with('/') ? 1 : 0;
        for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
            const std::string_view part = std::string_view(path).substr(start, slash - start);
            if (part.empty() || part == ".") continue;
            if (!Watch(file, folder, true, part)) return false;
            folder = Join(folder, part);
        }
        return Watch(file, folder, true, std::string_view(path).substr(start));
    };
    if (!watchPath(file.resolved) || !Watch(file, file.resolved, false, {})) return false;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(file.resolved.c_str(), nullptr), &std::free);
    if (!real) {
        file.trust = TTrust::None;
        return false;
    }
    if (real.get() != Absolute(file.resolved) && !watchPath(real.get())) return false;
    file.watchesIntact = true;
    return true;
}

// Watches path (a folder, listing the file under entry, or the file itself). False, with the
// file's trust lowered, when the system refuses.
bool TFileWatch::Watch(TFile& file, const std::string& path, bool folder, std::string_view entry) {
    int wd = -1;
    if (const auto known = folder ? folders_.find(path) : folders_.end(); known != folders_.end()) wd = known->second;
    if (wd < 0) {
        wd = system_.AddWatch(inotify_, path.c_str(), folder ? kFolderMask : kFileMask);
        if (wd < 0) {
            file.trust = LimitReached(errno) ? TTrust::Stamps : TTrust::None;
            return false;
        }
        TWatched& watched = watched_[wd];
        watched.path = path;
        watched.folder = folder;
        if (folder) folders_[path] = wd;
    }
    const TId id = TId(&file - files_.data());
    const std::pair<int, std::string> registration{wd, std::string(entry)};
    if (std::find(file.registered.begin(), file.registered.end(), registration) != file.registered.end()) return true;
    file.registered.push_back(registration);
    TWatched& watched = watched_[wd];
    if (folder) watched.entries[registration.second].push_back(id);
    if (std::find(watched.ids.begin(), watched.ids.end(), id) == watched.ids.end()) watched.ids.push_back(id);
    return true;
}

bool TFileWatch::TakeStamp(TFile& file, TFileStamp& stamp) const {
    struct stat st {};
    if (::stat(file.resolved.c_str(), &st) != 0) return false;
    stamp = {st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
    return true;
}

TFileWatch::TTrust TFileWatch::TrustOfDevice(dev_t device, const std::string& path) {
    const auto known = devices_.find(device);
    if (known != devices_.end()) return known->second;
    const std::int64_t type = system_.FileSystemType(path.c_str());
    const bool listed = type == kExt4 || type == kXfs || type == kBtrfs || type == kTmpfs;
    return devices_[device] = listed ? TTrust::Events : TTrust::None;
}

// Whether the name still resolves to the same file with the same stamp; after lost events,
// with the watches set again first, so that a change from then on is told.
bool TFileWatch::Verify(TFile& file) {
    if (file.verifiedPass == pass_) return file.verified;
    file.verifiedPass = pass_;
    const std::string before = file.resolved;
    if (file.verify || file.caseMatched) file.watchesIntact = false;
    const bool watched = EnsureWatches(file);
    if (watched) file.trust = TTrust::Events;
    TFileStamp now;
    file.verified = file.resolved == before && TakeStamp(file, now) && now == file.stamp;
    if (file.verified && watched) file.verify = false;
    if (!file.verified) file.changed = true;
    return file.verified;
}

bool TFileWatch::Unchanged(TId id) {
    if (id >= files_.size()) return false;
    TFile& file = files_[id];
    if (!file.tracked || file.changed || file.fresh || file.trust == TTrust::None) return false;
    if (passSteadyNs_ - file.readSteadyNs >= kRefreshNs) return false;
    if (file.trust == TTrust::Stamps || file.verify) return Verify(file);
    return true;
}

bool TFileWatch::WorthKeeping(TId id) const {
    const TFile& file = files_[id];
    return file.tracked && !file.fresh && file.trust != TTrust::None;
}

}  // namespace toolkit
