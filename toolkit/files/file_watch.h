// Knowing, without reading a file again, that it has not changed since it was last read.
//
// Takes:   the files a pass draws, each by an id of the caller's and its name as the game
//          gives it (Track, just before each read of it).
// Gives:   for each, whether it is known unchanged since that read (Unchanged): never for a
//          file on a file system outside ext4, xfs, btrfs and tmpfs, nor for one whose times
//          lie within kFreshNs of its read, nor once kRefreshNs have passed since its read.
// Holds:   one inotify instance: a watch on every folder each name resolves through and on
//          each file itself; each file's stamp (device, inode, size, mtime and ctime in ns).
// Reads:   the instance's events without waiting, at the start of each pass (BeginPass);
//          after an overflow each file's stamps once; where no watch can be set, its stamps
//          in every pass. All on the caller's thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace toolkit {

// What the watch asks of the system: its clocks, and the two calls whose answers depend on
// limits and on the file system, so that a test can give other answers.
class TWatchSystem {
public:
    virtual ~TWatchSystem() = default;
    // CLOCK_REALTIME, the clock file times are taken from; and CLOCK_MONOTONIC.
    virtual std::int64_t RealNs();
    virtual std::int64_t SteadyNs();
    // inotify_add_watch: a watch descriptor, or -1 with errno set.
    virtual int AddWatch(int inotify, const char* path, std::uint32_t mask);
    // statfs's f_type for the file system path lies on; 0 when it cannot be told.
    virtual std::int64_t FileSystemType(const char* path);
};

// The system as it is.
TWatchSystem& RealWatchSystem();

// A file's stamp: what changes when its bytes or its place in a folder change.
struct TFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

class TFileWatch {
public:
    using TId = std::size_t;
    // How far a file can be trusted between its reads: by events; by its stamps, checked in
    // every pass (no watch could be set); not at all (a file system outside the list).
    enum class TTrust { Events, Stamps, None };

    // Timestamps can be coarser than the clock: a file whose mtime or ctime lies this close
    // to the moment it was read may change again without changing them.
    static constexpr std::int64_t kFreshNs = 2'000'000'000;
    // What no stamp and no event shows (a write through a shared mapping to a dirty page)
    // shows within this: every file is read again at least this often, spread over passes.
    static constexpr std::int64_t kRefreshNs = 50'000'000;

    explicit TFileWatch(TWatchSystem& system = RealWatchSystem());
    ~TFileWatch();
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;

    // Reads the events that have come since the last pass, without waiting, and marks the
    // files they touch as changed; marks as due the files whose turn to be read again has come.
    void BeginPass();
    // Just before file id (named name) is read: watches what its name resolves through and
    // takes its stamp. An id stands for one name for as long as the watch lives.
    void Track(TId id, std::string_view name);
    // Whether file id is known to hold what it held when Track last ran for it.
    bool Unchanged(TId id);
    // Whether a read of file id that Track has just prepared could be trusted after it.
    bool WorthKeeping(TId id) const;

private:
    struct TFile;
    struct TWatched;

    TFile& FileOf(TId id);
    bool EnsureWatches(TFile& file);
    bool Watch(TFile& file, const std::string& path, bool folder, std::string_view entry);
    bool TakeStamp(TFile& file, TFileStamp& stamp) const;
    bool Verify(TFile& file);
    void ReadEvents();
    void Dropped(const std::vector<TId>& ids, bool moved);
    void DueForRefresh();
    TTrust TrustOfDevice(dev_t device, const std::string& path);

    TWatchSystem& system_;
    int inotify_ = -1;
    std::vector<TFile> files_;
    std::unordered_map<int, TWatched> watched_;     // by watch descriptor
    std::unordered_map<std::string, int> folders_;  // watched folders by path
    std::unordered_map<dev_t, TTrust> devices_;     // by file system type
    std::vector<char> events_;
    std::uint64_t pass_ = 0;
    std::int64_t passSteadyNs_ = 0;  // when the pass began
    std::size_t refreshNext_ = 0;    // the file whose turn to be read again comes next
    std::int64_t refreshAt_ = 0;     // when the turns were last handed out
};

}  // namespace toolkit
