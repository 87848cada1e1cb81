// Reading whole files by the names the game uses.
//
// Takes:   a name of the game's: "\" or "/" between folders, any letter case, Windows-1252
//          or UTF-8 bytes.
// Gives:   the plain file that name finds (the exact name first, else the closest match in
//          each folder), its bytes whole or its head and one range; or an errno and the
//          message the platform's file functions give for it.
// Holds:   nothing between calls but the caller's buffer, which it reuses; the folders'
//          name indexes (names.h) are kept per folder and checked against its stamps.
// Reads:   with pread until a read gives nothing, or up to the reader's own limit.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/files/read_buffer.h"

namespace toolkit {

// Turns a name of the game's into a path for this system: "\" separates directories as
// "/" does. When no file of that exact name exists, each directory or file name along the
// path that does not exist as it stands is matched to the directory's entry that matches
// it best by NameMatcher (toolkit/names.h): regardless of ASCII letter case, then of the
// case of Windows-1252's Latin letters, a name written in Windows-1252 read as such; the
// exact name wins. A name that matches nothing comes back with slashes only. A match that
// another program renames away (to another letter case) before it is opened, or a name that
// matches nothing in a folder changed within the clock's tick, is looked up again, a few
// times at most, as this and every open by the game's names do.
std::string ResolvePath(std::string_view name);

// How the folders' name indexes read a folder's stamps (device, inode, change and
// modification times), as fstat does; the folder is AT_FDCWD or an open descriptor. A test
// gives its own to stand for a file system whose clock ticks coarsely, where changes within
// one tick leave the stamps as they were. Returns the one it replaces; null restores fstat.
using FolderStat = int (*)(int dir, struct stat* st);
FolderStat SetFolderStat(FolderStat stat);

// Opens the file that ResolvePath finds for reading, a plain file only. Returns the
// descriptor, or -1 with errno set: ENOTDIR when a directory along the name is not found, as
// a path through a plain file gives; EISDIR for a directory; EACCES for anything else that
// is not a plain file (a pipe, a device), which is never waited for.
int OpenDataFile(std::string_view name);

// How many bytes of a file its reader can use at most, told from the file's first bytes
// (nullopt while they are too few to tell); e.g. BmpBytesUsed.
using ReadLimit = std::optional<std::size_t> (*)(std::span<const std::uint8_t> head);

// Reads the plain file into the front of buffer and sets length to its size; buffer keeps
// its (possibly larger) size as room for the next file, so that reading a file that fits
// takes a single read and allocates nothing. With a limit, reading stops at the most bytes
// that limit gives, and length is at most that. Errors as ReadWholeFile.
int ReadFile(std::string_view name, std::vector<std::uint8_t>& buffer, std::size_t& length, ReadLimit limit = nullptr);
int ReadFile(std::string_view name, TReadBuffer& buffer, std::size_t& length, ReadLimit limit = nullptr);
// The room ReadFile gives a buffer at first: enough for a usual tile picture; a larger file
// makes the buffer grow.
constexpr std::size_t kInitialReadSize = 32 * 1024;

// How ReadFile reads the open file fd, each read made by readAt (pread, or a test's double).
using ReadAt = ssize_t (*)(int fd, void* data, std::size_t size, off_t offset);
int ReadOpenFile(int fd, ReadAt readAt, std::vector<std::uint8_t>& buffer, std::size_t& length, ReadLimit limit);
int ReadOpenFile(int fd, ReadAt readAt, TReadBuffer& buffer, std::size_t& length, ReadLimit limit);

// What ReadFilePart gave: the file's bytes in the front `length` bytes of the buffer, whole
// (as ReadFile reads it) or its head and rangeRead bytes of the range.
struct TFilePart {
    std::size_t length = 0;
    bool whole = true;
    std::size_t rangeRead = 0;
};

// Reads part of a file from one opening: its first head bytes (head > 0) and, when
// rangeLength is not 0, up to rangeLength bytes from rangeOffset put right behind them. A file
// that proves no longer than head and whole, and every unusual outcome (an error, a head cut
// short while a range follows, a head read that fills the head of a file whose reader wants
// no more), is read whole as ReadFile reads it, with the same errors. Grows buffer to hold
// head and range. A file that fits costs an open, one read and a close, a range one more read.
int ReadFilePart(std::string_view name, TReadBuffer& buffer, std::size_t head, std::size_t rangeOffset,
                 std::size_t rangeLength, TFilePart& part, ReadLimit limit);

// Whether a read that gave got bytes, fewer than asked, can be taken for the end of a plain
// file. A device's read cut short (by a signal, or because a read that must not wait gives
// what it has so far) gives whole pages, so a short read of whole pages proves nothing.
constexpr bool ShortReadEndsAFile(std::size_t got) { return got % 4096 != 0; }

// Reads the whole plain file into bytes, reusing its storage. Returns 0, or the errno of
// the failure to open or read it: ENOTDIR when the name's directory does not exist, EISDIR
// for a directory, EACCES for anything else that is not a plain file (a pipe, a device).
int ReadWholeFile(std::string_view name, std::vector<std::uint8_t>& bytes);

// The message for a failure to open or read a data file, from the errno that ReadFile or
// ReadWholeFile gave: "File not found", "Invalid filename", "Too many open files",
// "File access denied" or "I/O error N".
std::string FileErrorMessage(int error);

}  // namespace toolkit
