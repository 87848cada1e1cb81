// Reading many whole files at once: one io_uring submission for a batch, ReadFile otherwise.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "toolkit/files/files.h"
#include "toolkit/files/read_buffer.h"

namespace toolkit {

// One file of a batch: its name as the game gives it, and what reading it gave.
struct TBatchFile {
    std::string name;
    TReadBuffer buffer;  // the file is its front `length` bytes; the rest is room for the next read
    std::size_t length = 0;
    int error = 0;  // 0, or the errno that ReadFile gives
    // Whether the last read ended short of what a limit allows, so that only a further read
    // that gives nothing shows it whole: the batch then makes that read too.
    bool readToEnd = true;
    // Reading only part of the file: when head is not 0, its first
    // head bytes, and when rangeLength is not 0, rangeLength bytes from rangeOffset too, put
    // right behind them. A file that proves shorter than head and whole is read whole; every
    // unusual outcome still goes to ReadFile, which reads the file whole.
    std::size_t head = 0;
    std::size_t rangeOffset = 0;
    std::size_t rangeLength = 0;
    // After Read: whether the buffer holds the file as ReadFile reads it. If not, `length` is
    // head, or head and the rangeRead bytes of the range that the file holds.
    bool whole = true;
    std::size_t rangeRead = 0;
};

// Reads batches of whole files, each file's outcome exactly what ReadFile gives it. Through
// io_uring every file of a batch is opened, probed, read, read on to its end and closed by
// one chain of requests, and the whole batch costs one system call; any file whose chain
// ends unusually (an open or read error, nothing read, a read that fills its buffer, more
// after a short read, a file that refuses a plain read such as a FIFO) is read again by
// ReadFile, which gives the name matching, the error and the growth of the buffer. Where io_uring cannot be set up (an
// old kernel, kernel.io_uring_disabled, a seccomp profile) or the environment variable named by kSynchronousVariable is
// set to anything but "" or "0", every file goes through ReadFile.
class TBatchReader {
public:
    static constexpr const char* kSynchronousVariable = "QUARNBY_SYNC_READS";
    // The most files that one submission carries.
    static constexpr std::size_t kBatchFiles = 128;

    // For tests: no read through io_uring goes past the next multiple of readBoundary bytes
    // of its file (0: every read gives what it asks for, up to the file's end), as on a file
    // system that gives short reads (FUSE, network).
    explicit TBatchReader(std::size_t readBoundary = 0);
    ~TBatchReader();
    TBatchReader(const TBatchReader&) = delete;
    TBatchReader& operator=(const TBatchReader&) = delete;

    // Whether files are read through io_uring. The ring is set up when first needed.
    bool Batched() const;
    // Reads every file of files by its name into its own buffer, as ReadFile with limit
    // would, in ceil(n / kBatchFiles) submissions when batched. Returns when all are read.
    void Read(std::span<TBatchFile> files, ReadLimit limit = nullptr);

private:
    class Ring;
    Ring* UsableRing() const;

    // Mutable: setting up the ring when first asked changes nothing that can be seen.
    mutable std::unique_ptr<Ring> ring_;
    mutable bool tried_ = false;  // set up, or known to be unavailable
    std::size_t readBoundary_;
};

// Reads every file of files on its own, one opening after another (ReadFile, or ReadFilePart
// for a part), with what TBatchReader::Read gives each.
void ReadEachOnItsOwn(std::span<TBatchFile> files, ReadLimit limit = nullptr);

}  // namespace toolkit
