#include "toolkit/files/batch_read.h"

#include <fcntl.h>
#if QUARNBY_HAVE_LIBURING
#include <liburing.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "toolkit/files/charset.h"
#include "toolkit/files/files.h"

namespace toolkit {

namespace {

bool SynchronousForced() {
    const char* value = std::getenv(TBatchReader::kSynchronousVariable);
    return value && *value && std::string_view(value) != "0";
}

void ReadSynchronously(TBatchFile& file, ReadLimit limit) {
    if (file.head > 0) {
        TFilePart part;
        file.error = ReadFilePart(file.name, file.buffer, file.head, file.rangeOffset, file.rangeLength, part, limit);
        file.length = part.length;
        file.whole = part.whole;
        file.rangeRead = part.rangeRead;
        return;
    }
    file.error = ReadFile(file.name, file.buffer, file.length, limit);
    file.whole = true;
    file.rangeRead = 0;
}

}  // namespace

#if QUARNBY_HAVE_LIBURING

namespace {

// The requests of one file's chain, in order; a request's user data is file * kSteps + step.
// kSecondRead reads a part's range, or else the one byte at the end that shows a file whole.
enum Step : unsigned { kOpen, kProbe, kRead, kSecondRead, kClose, kSteps };
// Reads at the file's own position, which the first read moves on, so that the second one
// starts where the first one ended.
constexpr std::uint64_t kCurrentPosition = ~std::uint64_t{0};
constexpr unsigned kEntries = TBatchReader::kBatchFiles * kSteps;
constexpr int kNoResult = INT_MIN;
constexpr std::uint64_t kUntracked = UINT64_MAX;  // the user data of a request whose result is not kept
// How long a batch may wait before its reads still waiting are cancelled: far beyond what
// 128 files take from a disk.
constexpr __kernel_timespec kPatience{0, 250'000'000};
// O_CLOEXEC is refused for a direct descriptor, which no child process can inherit anyway.
// O_NONBLOCK: opening a FIFO must not hold a kernel worker until a writer comes.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK;

}  // namespace

// An io_uring with a table of kBatchFiles direct descriptors, one per file of a batch.
class TBatchReader::Ring {
public:
    explicit Ring(std::size_t readBoundary) : readBoundary_(readBoundary) {}
    ~Ring() {
        if (ready_) ::io_uring_queue_exit(&ring_);
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // False when this kernel or process refuses io_uring or lacks a request the chains need.
    bool Open();
    // Reads up to kBatchFiles files, each one the ring cannot read as ReadFile would through
    // ReadFile. False when the ring failed as a whole; the batch is then left unread.
    bool Read(std::span<TBatchFile> files, ReadLimit limit);

private:
    bool Queue(std::span<TBatchFile> files, unsigned& queued);
    // What a read of size bytes from offset asks for: all of them but in a test's short reads.
    unsigned ReadSize(std::size_t offset, std::size_t size) const {
        return unsigned(readBoundary_ ? std::min(size, readBoundary_ - offset % readBoundary_) : size);
    }
    bool SubmitAndReap(unsigned queued);
    void Finish(std::span<TBatchFile> files, ReadLimit limit);
    bool FinishPart(TBatchFile& file, const std::array<int, kSteps>& r, ReadLimit limit) const;
    void CloseLeftOpen(std::size_t count);

    io_uring ring_{};
    bool ready_ = false;
    std::size_t readBoundary_;  // 0, or where a test's short reads end
    std::array<std::array<int, kSteps>, kBatchFiles> results_{};
    std::array<bool, kBatchFiles> queued_{};
    std::array<std::string, kBatchFiles> paths_;        // NUL-terminated, "\" turned into "/"
    std::array<std::uint8_t, kBatchFiles> endBytes_{};  // where the reads of one byte at the end go
};

bool TBatchReader::Ring::Open() {
    // Completions are run when this thread waits for them, not by interrupting it; every
    // request of a submission is submitted even when one of them fails at once.
    io_uring_params params{};
    params.flags =
        IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    int result = ::io_uring_queue_init_params(kEntries, &ring_, &params);
    if (result == -EINVAL) {  // a kernel before 6.1
        params = {};
        params.flags = IORING_SETUP_SUBMIT_ALL;
        result = ::io_uring_queue_init_params(kEntries, &ring_, &params);
    }
    if (result < 0) return false;
    ready_ = true;
    if (!(params.features & IORING_FEAT_RW_CUR_POS)) return false;
    io_uring_probe* probe = ::io_uring_get_probe_ring(&ring_);
    if (!probe) return false;
    const bool supported =
        ::io_uring_opcode_supported(probe, IORING_OP_OPENAT) && ::io_uring_opcode_supported(probe, IORING_OP_FADVISE) &&
        ::io_uring_opcode_supported(probe, IORING_OP_READ) && ::io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    // Cancelling every request (5.19) is how a batch stops reads that would wait for ever.
    const bool cancelAny = probe->last_op >= IORING_OP_SOCKET;
    ::io_uring_free_probe(probe);
    return supported && cancelAny && ::io_uring_register_files_sparse(&ring_, TBatchReader::kBatchFiles) == 0;
}

bool TBatchReader::Ring::Read(std::span<TBatchFile> files, ReadLimit limit) {
    unsigned queued = 0;
    if (!Queue(files, queued)) return false;
    if (queued > 0 && !SubmitAndReap(queued)) return false;
    Finish(files, limit);
    return true;
}

// Per file a chain: open into the file's descriptor slot; fadvise, which refuses a FIFO or
// pipe (ESPIPE) before a read could take its bytes, as pread would not; a read of the whole
// buffer from the start; where the file needs it (readToEnd), a read of one byte from where
// that one ended, which gives nothing at the file's end; a close of the slot. The reads and
// the close are hard-linked, so that they run after a short or failed read too; an open or
// probe that fails cancels the rest.
bool TBatchReader::Ring::Queue(std::span<TBatchFile> files, unsigned& queued) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        TBatchFile& file = files[i];
        results_[i].fill(kNoResult);
        queued_[i] = false;
        const bool part = file.head > 0;
        if (file.buffer.size() < kInitialReadSize) file.buffer.resize(kInitialReadSize);
        if (part && file.buffer.size() - file.head < file.rangeLength) file.buffer.resize(file.head + file.rangeLength);
        // Names ReadFile would reject or that would not fit one read go to ReadFile.
        if (file.name.size() >= PATH_MAX || file.name.find('\0') != std::string::npos ||
            file.buffer.size() > UINT_MAX || file.rangeOffset > INT64_MAX)
            continue;
        std::string& path = paths_[i];
        path.assign(file.name);
        ToSlashes(path);
        const auto slot = unsigned(i);
        const std::uint64_t tag = std::uint64_t(i) * kSteps;

        // The ring holds a whole batch, unless a submission that failed left entries behind
        // (as where memory runs out): then the ring fails as a whole.
        if (::io_uring_sq_space_left(&ring_) < kSteps) return false;
        io_uring_sqe* sqe = ::io_uring_get_sqe(&ring_);
        ::io_uring_prep_openat_direct(sqe, AT_FDCWD, path.c_str(), kOpenFlags, 0, slot);
        sqe->flags |= IOSQE_IO_LINK;
        sqe->user_data = tag + kOpen;

        sqe = ::io_uring_get_sqe(&ring_);
        ::io_uring_prep_fadvise(sqe, int(slot), 0, 0, POSIX_FADV_NORMAL);
        sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_LINK;
        sqe->user_data = tag + kProbe;

        sqe = ::io_uring_get_sqe(&ring_);
        ::io_uring_prep_read(sqe, int(slot), file.buffer.data(), ReadSize(0, part ? file.head : file.buffer.size()),
                             kCurrentPosition);
        sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
        sqe->user_data = tag + kRead;

        // A part's range takes the place of the read at the end.
        const bool ranged = part && file.rangeLength > 0;
        const bool second = ranged || file.readToEnd;
        if (ranged) {
            sqe = ::io_uring_get_sqe(&ring_);
            ::io_uring_prep_read(sqe, int(slot), file.buffer.data() + file.head,
                                 ReadSize(file.rangeOffset, file.rangeLength), file.rangeOffset);
            sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            sqe->user_data = tag + kSecondRead;
        } else if (second) {
            sqe = ::io_uring_get_sqe(&ring_);
            ::io_uring_prep_read(sqe, int(slot), &endBytes_[i], 1, kCurrentPosition);
            sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            sqe->user_data = tag + kSecondRead;
        }

        sqe = ::io_uring_get_sqe(&ring_);
        ::io_uring_prep_close_direct(sqe, slot);
        sqe->user_data = tag + kClose;

        queued_[i] = true;
        queued += second ? kSteps : kSteps - 1;
    }
    return true;
}

// Submits what is queued and waits until every request submitted has completed: each one
// posts a completion, cancelled ones too, and a buffer must not be touched while a read into
// it can run. A read that waits for data that may never come (a terminal named as a picture)
// is cancelled after kPatience, and ReadFile then refuses that file. False when not
// everything could be submitted (a seccomp profile refusing io_uring_enter takes nothing)
// or waiting failed.
bool TBatchReader::Ring::SubmitAndReap(unsigned queued) {
    __kernel_timespec patience = kPatience;
    io_uring_cqe* cqe = nullptr;
    int result = 0;
    do result = ::io_uring_submit_and_wait_timeout(&ring_, &cqe, queued, &patience, nullptr);
    while (result == -EINTR && ::io_uring_sq_ready(&ring_) > 0);
    unsigned expected = queued - ::io_uring_sq_ready(&ring_);
    if (expected == 0) return false;
    unsigned cancels = 0;
    unsigned reaped = 0;
    for (;;) {
        unsigned head = 0, seen = 0;
        io_uring_for_each_cqe(&ring_, head, cqe) {
            const std::uint64_t tag = cqe->user_data;
            if (tag < std::uint64_t(kEntries)) results_[tag / kSteps][tag % kSteps] = cqe->res;
            ++seen;
        }
        ::io_uring_cq_advance(&ring_, seen);
        reaped += seen;
        if (reaped >= expected) break;
        // The first call may return before everything has completed (a signal, or its wait
        // ran out); the rest is waited for in turns of kPatience.
        result = ::io_uring_wait_cqes(&ring_, &cqe, expected - reaped, &patience, nullptr);
        // A cancelled read's hard-linked successor may wait in turn: cancelled again.
        if (result == -ETIME && cancels < kSteps) {
            io_uring_sqe* sqe = ::io_uring_get_sqe(&ring_);
            if (!sqe) return false;
            ::io_uring_prep_cancel64(sqe, 0, IORING_ASYNC_CANCEL_ANY | IORING_ASYNC_CANCEL_ALL);
            sqe->user_data = kUntracked;
            if (::io_uring_submit(&ring_) == 1) {
                ++expected;
                ++cancels;
            }
        } else if (result < 0 && result != -EINTR && result != -ETIME) {
            return false;
        }
    }
    return expected == queued + cancels;
}

namespace {

// The most bytes of the file its reader can use, from the got bytes read (SIZE_MAX while
// the limit cannot tell, or without one).
std::size_t UsedOf(const TBatchFile& file, std::size_t got, ReadLimit limit) {
    const auto used = limit ? limit({file.buffer.data(), got}) : std::nullopt;
    return used ? std::max<std::size_t>(*used, 1) : SIZE_MAX;
}

// Whether a first read that gave got bytes (some, fewer than asked) ends where ReadFile
// would stop: at what the file's reader can use, by a count that only a plain file's end
// gives, or followed by a read that gave nothing (endProbe, the file's end). That further
// read is made only for a file that needed it the last time, as a picture stored with
// run-length codes or a file of whole pages does; one that newly needs it goes to ReadFile.
bool EndsWhereReadFileStops(TBatchFile& file, std::size_t got, std::size_t used, int endProbe) {
    if (got >= used && ShortReadEndsAFile(got)) {
        file.readToEnd = false;
        return true;
    }
    const bool atEnd = file.readToEnd && endProbe == 0;
    file.readToEnd = true;
    return atEnd;
}

}  // namespace

// The file was read as ReadFile reads it when the first read gave some bytes, less than
// the buffer holds, and ended where ReadFile stops; every other outcome, a file system's
// short read among them, is left to ReadFile.
void TBatchReader::Ring::Finish(std::span<TBatchFile> files, ReadLimit limit) {
    bool leftOpen = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        TBatchFile& file = files[i];
        const auto& r = results_[i];
        const bool opened = queued_[i] && r[kOpen] >= 0;
        leftOpen |= opened && r[kClose] < 0;
        bool read = false;
        if (file.head > 0) {
            read = opened && r[kProbe] >= 0 && FinishPart(file, r, limit);
        } else if (opened && r[kProbe] >= 0 && r[kRead] > 0 && std::size_t(r[kRead]) < file.buffer.size()) {
            const auto got = std::size_t(r[kRead]);
            const std::size_t used = UsedOf(file, got, limit);
            read = EndsWhereReadFileStops(file, got, used, r[kSecondRead]);
            file.length = std::min(got, used);
        }
        if (read) {
            file.error = 0;
            if (file.head == 0) file.whole = true, file.rangeRead = 0;
        } else {
            ReadSynchronously(file, limit);
            // ReadFile grows a buffer no further than a picture's limit, so the file may fill
            // it exactly, which a batch cannot tell from a longer file: room for one more page.
            if (file.error == 0 && file.length == file.buffer.size()) file.buffer.resize(file.length + 4096);
        }
    }
    if (leftOpen) CloseLeftOpen(files.size());
}

// A part of a file as asked, or the file whole when the head read shows all that is used of
// it. False for anything else (an error, a head read cut short of what the file's reader
// uses or of its range, a range read short), which ReadFilePart then reads. A range read
// short may end at the file's end or be a file system's short read, which only a further
// read tells apart: that is left to ReadFilePart, which reads on until the range is full or
// a read gives nothing.
bool TBatchReader::Ring::FinishPart(TBatchFile& file, const std::array<int, kSteps>& r, ReadLimit limit) const {
    if (r[kRead] <= 0) return false;
    const auto got = std::size_t(r[kRead]);
    if (file.rangeLength > 0) {
        if (got != file.head || r[kSecondRead] < 0 || std::size_t(r[kSecondRead]) < file.rangeLength) return false;
        file.rangeRead = std::size_t(r[kSecondRead]);
        file.length = file.head + file.rangeRead;
        file.whole = false;
        return true;
    }
    const std::size_t used = UsedOf(file, got, limit);
    // Shorter than the head: whole when it ends as a whole read must. A head read that fills
    // the head while the file's reader wants no more than that goes to ReadFile, as a full
    // read does, which tells a device from a file.
    if (got < file.head) {
        if (!EndsWhereReadFileStops(file, got, used, r[kSecondRead])) return false;
        file.length = std::min(got, used);
        file.whole = true;
        file.rangeRead = 0;
        return true;
    }
    if (used <= got) return false;
    file.length = got;
    file.whole = false;
    file.rangeRead = 0;
    return true;
}

// Closes the slots whose chain was cut before its close, so that the next batch finds every
// slot free.
void TBatchReader::Ring::CloseLeftOpen(std::size_t count) {
    unsigned queued = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& r = results_[i];
        if (!queued_[i] || r[kOpen] < 0 || r[kClose] >= 0) continue;
        io_uring_sqe* sqe = ::io_uring_get_sqe(&ring_);
        if (!sqe) break;  // a slot left open fails its next open, which ReadFile then reads
        ::io_uring_prep_close_direct(sqe, unsigned(i));
        sqe->user_data = kUntracked;
        ++queued;
    }
    if (queued > 0) SubmitAndReap(queued);
}

#else  // built without liburing: every file goes through ReadFile

class TBatchReader::Ring {
public:
    explicit Ring(std::size_t) {}
    bool Open() { return false; }
    bool Read(std::span<TBatchFile>, ReadLimit) { return false; }
};

#endif

TBatchReader::TBatchReader(std::size_t readBoundary) : tried_(SynchronousForced()), readBoundary_(readBoundary) {}

TBatchReader::~TBatchReader() = default;

TBatchReader::Ring* TBatchReader::UsableRing() const {
    if (!tried_) {
        tried_ = true;
        auto ring = std::make_unique<Ring>(readBoundary_);
        if (ring->Open()) ring_ = std::move(ring);
    }
    return ring_.get();
}

bool TBatchReader::Batched() const { return UsableRing() != nullptr; }

void TBatchReader::Read(std::span<TBatchFile> files, ReadLimit limit) {
    std::size_t done = 0;
    while (!files.empty() && UsableRing() && done < files.size()) {
        const std::size_t count = std::min(files.size() - done, kBatchFiles);
        if (!ring_->Read(files.subspan(done, count), limit)) {
            ring_.reset();  // from now on every file goes through ReadFile
            break;
        }
        done += count;
    }
    ReadEachOnItsOwn(files.subspan(done), limit);
}

void ReadEachOnItsOwn(std::span<TBatchFile> files, ReadLimit limit) {
    for (TBatchFile& file : files) ReadSynchronously(file, limit);
}

}  // namespace toolkit
