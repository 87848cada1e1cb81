/*
 * Gives byte offsets in the two data files their places as file, line and column, and boils a list
 * of problems down to their causes. TFileText holds a file's first bytes and its line starts;
 * FindFileCause judges those bytes for a fault that explains many problems at once.
 * FoldFollowOnProblems asks it about both files, has FoldUnder put the cause and a counting note
 * in place of what follows from it, and sorts the list last. The Order field ties these steps
 * together: negative values mark the lines that folding added.
 */
#include "commands/world_places.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "toolkit/files/files.h"
#include "toolkit/files/textfile.h"
#include "toolkit/forms/box_text.h"

namespace commands {

TFileText::TFileText(std::string name) : name_(std::move(name)) {
    // Places and hints look at the file's head only, so that a huge file costs no more
    // than the game's reading of it does.
    std::size_t length = 0;
    const auto head = [](std::span<const std::uint8_t>) -> std::optional<std::size_t> {
        return toolkit::TTextFile::kKeptLineLength;
    };
    read_ = toolkit::ReadFile(name_, bytes_, length, head) == 0;
    // A failed read leaves no bytes at all, so that Place then answers 1:1 for every offset.
    bytes_.resize(read_ ? length : 0);
    // The first line starts at 0 even in an empty file; Place relies on there being at least this
    // one entry.
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // CR LF is one line end, counted at its LF, while a CR or LF alone is one too. "a\r\nb\rc"
        // gives the starts 0, 3 and 5.
        const bool crBeforeLf = bytes_[i] == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n';
        if (bytes_[i] == '\n' || (bytes_[i] == '\r' && !crBeforeLf)) lineStarts_.push_back(i + 1);
    }
}

std::string TFileText::Place(std::size_t offset) const {
    // An offset past the bytes kept is placed at their end.
    offset = std::min(offset, bytes_.size());
    const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::size_t line = std::size_t(next - lineStarts_.begin());
    return name_ + ":" + std::to_string(line) + ":" + std::to_string(offset - next[-1] + 1);
}

std::string TilePictureFile(const TTitle& cell) {
    std::string fileName;
    ::TilePictureFile(cell, fileName);
    return fileName;
}

TProblem CellProblem(const TFileText& mapText, const TReadReport& read, int column, int row, const std::string& why,
                     std::size_t sequence) {
    // Fields is indexed by column first. A cell that got no field is placed by its row alone, so
    // several cells can share one place; sequence then keeps them in the order they were found.
    const auto& field = read.Fields[column][row];
    const std::size_t at = field ? field->At : read.UnfilledAt(row);
    // The problem belongs to the map file, rank 1, but depends on both files, so a whole-file
    // fault in either one can take it in.
    TProblem problem{1, at, 0, sequence, mapText.Place(at), TSeverity::Error, {}, kOnCatalogue | kOnMap};
    problem.Message =
        "cell (" + std::to_string(column) + ", " + std::to_string(row) + "): " + why + ": " + TilePassFails();
    return problem;
}

std::string TilePassFails() { return std::string("the tile pass fails with \"") + kFailureText + "\""; }

namespace {

// The wide encoding the bytes are in, by their byte-order mark or by their NUL bytes: in
// text of Latin letters, every other byte in UTF-16, three of four in UTF-32.
std::optional<std::string> WideEncoding(const std::vector<std::uint8_t>& bytes) {
    const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    // Must come before the UTF-16 marks: the little-endian UTF-32 mark starts with the same FF FE.
    if (starts({0xFF, 0xFE, 0x00, 0x00})) return "UTF-32 (little-endian)";
    if (starts({0x00, 0x00, 0xFE, 0xFF})) return "UTF-32 (big-endian)";
    if (starts({0xFF, 0xFE})) return "UTF-16 (little-endian)";
    if (starts({0xFE, 0xFF})) return "UTF-16 (big-endian)";
    // At most 256 bytes, cut down to a multiple of 4 so that the four counts cover equally many
    // bytes. Fewer than 4 bytes prove nothing.
    const std::size_t sample = std::min<std::size_t>(bytes.size(), 256) / 4 * 4;
    if (sample == 0) return std::nullopt;
    std::array<std::size_t, 4> nuls{};  // by offset modulo 4
    for (std::size_t i = 0; i < sample; ++i) nuls[i % 4] += bytes[i] == 0;
    const std::size_t quarter = sample / 4;
    // At least seven eighths of the bytes at one offset, and below, fewer than one eighth. In a
    // full sample, quarter is 64, so most means 56 or more and few means 7 or fewer; this leaves
    // room for some characters outside Latin.
    const auto most = [&](std::size_t n) { return 8 * n >= 7 * quarter; };
    const auto few = [&](std::size_t n) { return 8 * n < quarter; };
    if (few(nuls[0]) && most(nuls[1]) && most(nuls[2]) && most(nuls[3])) return "UTF-32 (little-endian)";
    if (most(nuls[0]) && most(nuls[1]) && most(nuls[2]) && few(nuls[3])) return "UTF-32 (big-endian)";
    // Here the two counts are added before the test, so both offsets together must stay under the
    // limit. "AB" is 41 00 42 00, which counts as 0, 1, 0, 1.
    if (few(nuls[0] + nuls[2]) && most(nuls[1]) && most(nuls[3])) return "UTF-16 (little-endian)";
    if (most(nuls[0]) && most(nuls[2]) && few(nuls[1] + nuls[3])) return "UTF-16 (big-endian)";
    return std::nullopt;
}

}  // namespace

std::optional<TFileCause> FindFileCause(const TFileText& file) {
    const std::vector<std::uint8_t>& bytes = file.Bytes();
    // Without this, a file that could not be read would pass for an empty one, as its bytes are
    // empty too.
    if (!file.Read()) return std::nullopt;
    if (bytes.empty())
        return TFileCause{(file.Name() == kCatalogueFile
                               ? "Item.db is empty: the catalogue has no tiles, so every cell's picture name is empty "
                                 "and "
                               : "World.map is empty, so every cell's picture name is empty and ") +
                          TilePassFails()};
    if (const auto encoding = WideEncoding(bytes))
        return TFileCause{"the file is saved as " + *encoding +
                          ", whose bytes the game reads one by one as text, NUL "
                          "bytes and all; save it as plain text: UTF-8 without a byte-order mark, or Windows-1252 "
                          "(ANSI)"};
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        // The mark spoils the first line only, so Whole is false and Reach ends just past the
        // first line-end byte. For the mark, "Rock" and CR LF, the CR is at 7 and Reach is 8.
        // Without a line end, Reach is the size plus 1, which still takes in a problem at the end
        // of the file.
        const auto lineEnd =
            std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == '\r' || b == '\n'; });
        return TFileCause{
            "the file starts with a UTF-8 byte-order mark, which the game reads as text of the first "
            "line; save it without a byte-order mark",
            false, std::size_t(lineEnd - bytes.begin()) + 1};
    }
    return std::nullopt;
}

namespace {

// "N errors, N hints and N warnings", the counts that are not 0.
std::string FollowOnProblems(const std::array<std::size_t, 3>& counts) {
    // Indexed by the number of the TSeverity, as FoldUnder counts them, so the words must keep the
    // enum's order. Counts of 2, 0 and 1 give "2 errors" and "1 warning".
    static const char* const kWords[] = {"error", "hint", "warning"};
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k]) parts.push_back(std::to_string(counts[k]) + " " + kWords[k] + (counts[k] == 1 ? "" : "s"));
    return InWords(parts, "and");
}

// The enum's own order will not do for comparing, as Hint stands before Warning there.
int Badness(TSeverity severity) {
    return severity == TSeverity::Error ? 3 : severity == TSeverity::Warning ? 2 : severity == TSeverity::Hint ? 1 : 0;
}

}  // namespace

std::string TProblem::Line() const {
    static const char* const kWords[] = {"error", "hint", "warning", "note"};
    return Place + ": " + kWords[int(Severity)] + ": " + Shown(Message);
}

// Removes the problems that follow from cause and adds cause and its note at the end, unsorted.
// Returns false, adding neither, when no error, hint or warning was removed.
bool FoldUnder(std::vector<TProblem>& problems, TProblem cause, const std::function<bool(const TProblem&)>& follows) {
    std::array<std::size_t, 3> counts{};
    cause.Order = -2;
    std::erase_if(problems, [&](const TProblem& p) {
        if (p.Order < 0 || !follows(p)) return false;  // an earlier cause's lines stay
        // Notes go without being counted; counts has no slot for them.
        if (p.Severity != TSeverity::Note) ++counts[std::size_t(p.Severity)];
        // The cause ends as bad as the worst problem it replaces: a hint that takes in a warning
        // and an error becomes an error.
        if (Badness(p.Severity) > Badness(cause.Severity)) cause.Severity = p.Severity;
        return true;
    });
    if (counts[0] + counts[1] + counts[2] == 0) return false;
    // Built before cause is moved from, as it copies its Place. Order -1 sorts it right after the
    // cause, at -2, and before ordinary problems at the same offset.
    TProblem note{cause.FileRank,
                  cause.At,
                  -1,
                  0,
                  cause.Place,
                  TSeverity::Note,
                  "not listed, as they follow from this: " + FollowOnProblems(counts),
                  kOnNothing};
    problems.push_back(std::move(cause));
    problems.push_back(std::move(note));
    return true;
}

void FoldFollowOnProblems(std::vector<TProblem>& problems, const TFileText& catalogue, const TFileText& map,
                          bool faultsAlone) {
    const std::pair<const TFileText*, unsigned> files[] = {{&catalogue, kOnCatalogue}, {&map, kOnMap}};
    // The catalogue goes first, so when both files have a Whole cause, the cell problems, which
    // depend on both, are counted under the catalogue's alone.
    for (int rank = 0; rank < 2; ++rank) {
        const auto cause = FindFileCause(*files[rank].first);
        if (!cause) continue;
        const unsigned decides = files[rank].second;
        const auto follows = [&](const TProblem& p) {
            if (cause->Whole) return p.FileRank == rank || (p.Depends & decides) != 0;
            return p.FileRank == rank && p.At < cause->Reach;
        };
        TProblem fault{rank, 0, -2, 0, files[rank].first->Place(0), TSeverity::Hint, cause->Message, decides};
        // FoldUnder works on a copy, so fault is still intact here and remains a hint. With
        // faultsAlone false, a fault that explains no listed problem is dropped.
        if (!FoldUnder(problems, fault, follows) && faultsAlone) problems.push_back(fault);
    }
    // Runs even when no cause was found, so callers get the list in file order either way.
    std::stable_sort(problems.begin(), problems.end(), [](const TProblem& a, const TProblem& b) {
        return std::tie(a.FileRank, a.At, a.Order, a.Sequence) < std::tie(b.FileRank, b.At, b.Order, b.Sequence);
    });
}

std::string Shown(const std::string& message) { return toolkit::BoxText(message); }

}  // namespace commands
