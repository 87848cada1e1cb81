/*
 * Looks at a picture or data file on disk and puts into words why the game cannot use it and what
 * would put it right. PictureFailureHint tries the likely causes in a fixed order, from a folder
 * in the file's place to a misspelt name, and PictureCause and KnightCause join its answer with
 * the game's own message. An empty optional means there is nothing to add, so callers keep the
 * words they have. Messages show the name as it was given, while the disk is reached through the
 * path that ResolvePath makes of it. Nothing is remembered between calls: each answer tells the
 * state of the disk at that moment.
 */
#include "main/failure_words.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <tuple>

#include "toolkit/files/charset.h"
#include "toolkit/files/files.h"
#include "toolkit/files/names.h"
#include "toolkit/forms/box_text.h"
#include "toolkit/pictures/bmp.h"

namespace {

namespace fs = std::filesystem;

// The characters of a name as the game's messages show it: UTF-8 where it is valid UTF-8,
// each other byte a character of Windows-1252.
std::u32string Characters(std::string_view name) {
    const std::string shown = toolkit::BoxText(name);  // valid UTF-8 from here on
    std::string_view text = shown;
    std::u32string characters;
    char32_t c = 0;
    // A length of 0 ends the loop, as it does once the text is used up; otherwise each pass drops
    // the bytes just decoded.
    for (std::size_t length; (length = toolkit::DecodeUtf8(text, c)) > 0; text.remove_prefix(length)) characters += c;
    return characters;
}

// Letter case of the Latin letters of Windows-1252 folded; with withoutAccents, their accents
// dropped too (å as a, š as s).
std::u32string Folded(std::u32string text, bool withoutAccents) {
    // Latin-1's letters from U+00C0, lower case, with their accents dropped.
    static constexpr char32_t kBase[64] = {
        U'a', U'a', U'a', U'a', U'a', U'a', 0xE6, U'c', U'e', U'e', U'e', U'e', U'i', U'i', U'i', U'i',
        U'd', U'n', U'o', U'o', U'o', U'o', U'o', 0xD7, U'o', U'u', U'u', U'u', U'u', U'y', 0xFE, 0xDF,
        U'a', U'a', U'a', U'a', U'a', U'a', 0xE6, U'c', U'e', U'e', U'e', U'e', U'i', U'i', U'i', U'i',
        U'd', U'n', U'o', U'o', U'o', U'o', U'o', 0xF7, U'o', U'u', U'u', U'u', U'u', U'y', 0xFE, U'y',
    };
    for (char32_t& c : text) {
        // Folding case comes first because the tests for U+0161 and U+017E below know only the
        // small letters.
        c = toolkit::FoldLatin(c);
        if (!withoutAccents) continue;
        if (c >= 0xC0 && c <= 0xFF)
            c = kBase[c - 0xC0];
        else if (c == 0x161)
            c = U's';
        else if (c == 0x17E)
            c = U'z';
    }
    return text;
}

// Levenshtein distance: the fewest letters to insert, delete or replace to turn a into b. After
// pass i, row[j] is the distance between the first i letters of a and the first j of b, so one row
// is enough. "rok" to "rock" gives 1; two swapped neighbours, as in "raod" for "road", give 2.
std::size_t EditDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] must be saved before it is overwritten: it is the diagonal for the
            // next j.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Offset where the last part of a name starts, after the last separator of either kind: 8 for
// "graphic\a.bmp", 0 without a separator, and the name's length when it ends in one. substr(0,
// offset) therefore keeps the separator, and a new last part can be appended directly.
std::size_t LastSeparator(const std::string& name) {
    const std::size_t at = name.find_last_of("\\/");
    return at == std::string::npos ? 0 : at + 1;
}

}  // namespace

// Names of up to three files in folder whose letters differ from the last part of name by at most
// one edit, case and accents aside. Only that last part is compared, so name may carry its folder.
std::vector<std::string> NearNames(const std::string& folder, const std::string& name) {
    const std::string last = name.substr(LastSeparator(name));
    std::vector<std::u32string> wanted{Characters(last)};
    // A name without a dot is also tried with the extension, so "rock" finds rock.bmp at distance
    // 0 instead of 4.
    if (last.find('.') == std::string::npos) wanted.push_back(Characters(last + ".bmp"));
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> near;  // (letters, accents too, name)
    std::error_code error;
    // A folder that cannot be opened sets error at once, so the loop does not run and the result
    // is empty.
    for (fs::directory_iterator i(folder.empty() ? "." : folder, error), end; !error && i != end; i.increment(error)) {
        if (!i->is_regular_file(error)) continue;
        const std::string entry = i->path().filename().string();
        const std::u32string characters = Characters(entry);
        std::size_t letters = SIZE_MAX, withAccents = SIZE_MAX;
        for (const std::u32string& w : wanted) {
            letters = std::min(letters, EditDistance(Folded(w, true), Folded(characters, true)));
            // Breaks ties only: for "träd.bmp", Träd.bmp scores (0, 0) and trad.bmp (0, 1), so
            // Träd.bmp is named first.
            withAccents = std::min(withAccents, EditDistance(Folded(w, false), Folded(characters, false)));
        }
        if (letters <= 1) near.emplace_back(letters, withAccents, entry);
    }
    std::sort(near.begin(), near.end());
    // Only the nearest by letters: beside rock.bmp for "rock", rocks.bmp is no help.
    std::vector<std::string> names;
    // The size test stands first, so near[0] is not touched when nothing was near.
    for (std::size_t i = 0; i < near.size() && i < 3 && std::get<0>(near[i]) == std::get<0>(near[0]); ++i)
        names.push_back(std::get<2>(near[i]));
    return names;
}

std::optional<std::string> OtherPictureFormat(const std::vector<std::uint8_t>& bytes) {
    const auto startsWith = [&](std::string_view signature, std::size_t at = 0) {
        // The length is tested first, so a file shorter than the signature simply does not match.
        return bytes.size() >= at + signature.size() &&
               std::equal(signature.begin(), signature.end(), bytes.begin() + std::ptrdiff_t(at),
                          [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
    };
    if (startsWith("\x89PNG\r\n\x1A\n")) return "PNG";
    if (startsWith("\xFF\xD8\xFF")) return "JPEG";
    if (startsWith("GIF87a") || startsWith("GIF89a")) return "GIF";
    // RIFF is a container for other kinds of data too; the type stands at byte 8, after the
    // four-byte length.
    if (startsWith("RIFF") && startsWith("WEBP", 8)) return "WebP";
    return std::nullopt;
}

namespace {

// The head of a file: enough for a signature or a BMP file's headers.
constexpr toolkit::ReadLimit kHead = [](std::span<const std::uint8_t>) -> std::optional<std::size_t> {
    // The same limit whatever the bytes hold, so a length read with it is that of the head;
    // PictureCutShort asks the file system for the full size.
    return 64 * 1024;
};

std::string UserName(uid_t uid) {
    // getpwuid may reuse its storage on the next call, so the name is returned as a string of its
    // own; UnreadableHint needs two names in one message. A user without an entry is shown by
    // number.
    if (const passwd* user = ::getpwuid(uid)) return user->pw_name;
    return "uid " + std::to_string(uid);
}

// "-rw-------", as ls shows a plain file's permissions.
std::string Permissions(mode_t mode) {
    std::string text = "-";
    // Goes through owner, group and others by shifting the owner's bits right by 0, 3 and 6: mode
    // 0640 gives "-rw-r-----".
    for (int shift = 6; shift >= 0; shift -= 3) {
        text += mode & (S_IRUSR >> (6 - shift)) ? 'r' : '-';
        text += mode & (S_IWUSR >> (6 - shift)) ? 'w' : '-';
        text += mode & (S_IXUSR >> (6 - shift)) ? 'x' : '-';
    }
    return text;
}

// A file that is there but that this user may not read: who may, and the fix.
std::optional<std::string> UnreadableHint(const std::string& name, const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so for a link the permissions and owner told are those of its
    // target.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(path.c_str(), R_OK) == 0)
        return std::nullopt;
    return name + " is there but cannot be read by " + UserName(::geteuid()) + ", who runs the game: it is " +
           Permissions(status.st_mode) + " and owned by " + UserName(status.st_uid) +
           "; let every user read it (chmod a+r)";
}

// A name with spaces at its start or end: the file without them, when it is there.
std::optional<std::string> SpacesHint(const std::string& name) {
    const std::size_t from = LastSeparator(name);
    const std::string last = name.substr(from);
    const std::size_t first = last.find_first_not_of(' '), end = last.find_last_not_of(' ');
    // An empty name, or one of spaces alone, has no first letter and gets no hint, as there would
    // be nothing left after trimming.
    if (first == std::string::npos || (first == 0 && end + 1 == last.size())) return std::nullopt;
    const auto spaces = [](std::size_t n) { return n == 1 ? std::string("a space") : std::to_string(n) + " spaces"; };
    std::vector<std::string> ends;
    if (first > 0) ends.push_back("starts with " + spaces(first));
    // For a last part " a.bmp" with two more spaces after it, first is 1, end is 5 and the size is
    // 8: it "starts with a space and ends in 2 spaces".
    if (end + 1 < last.size()) ends.push_back("ends in " + spaces(last.size() - end - 1));
    const std::string trimmed = name.substr(0, from) + last.substr(first, end - first + 1);
    std::error_code error;
    const bool there = fs::exists(toolkit::ResolvePath(trimmed), error);
    return "the name '" + name + "' " + InWords(ends, "and") + ", which the game takes as part of the file's name" +
           (there ? "; " + trimmed + " is there" : "") + ": delete the spaces in Item.db";
}

// A picture name that is a Windows path from a drive or a share, as a map maker's own
// computer names the file: the part that names it below graphic.
std::optional<std::string> WindowsPathHint(const std::string& name) {
    // Without a separator npos + 1 wraps to 0, which the next line tests. Otherwise the text after
    // the first separator is what Item.db is taken to say: "graphic\C:\maps\graphic\trees\a.bmp"
    // gives "C:\maps\graphic\trees\a.bmp".
    const std::size_t from = name.find_first_of("\\/") + 1;
    if (from == 0) return std::nullopt;
    const std::string picture = name.substr(from);
    const bool drive = picture.size() >= 3 && std::isalpha(static_cast<unsigned char>(picture[0])) &&
                       picture[1] == ':' && (picture[2] == '\\' || picture[2] == '/');
    if (!drive && !picture.starts_with("\\\\")) return std::nullopt;
    // The part after the last folder named graphic, else the file's name alone.
    std::string lower = picture;
    // Byte by byte, so the length stays the same and offsets found in lower also hold in picture.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = std::string::npos;
    // Counts graphic only as a whole folder name, with a separator or the start before it and a
    // separator after it. In "C:\maps\graphic\trees\a.bmp" it is found at 8, so at becomes 16 and
    // "trees\a.bmp" remains.
    for (std::size_t i = lower.find("graphic"); i != std::string::npos; i = lower.find("graphic", i + 1))
        if ((i == 0 || lower[i - 1] == '\\' || lower[i - 1] == '/') && i + 7 < lower.size() &&
            (lower[i + 7] == '\\' || lower[i + 7] == '/'))
            at = i + 8;
    const std::string relative = at != std::string::npos ? picture.substr(at) : picture.substr(LastSeparator(picture));
    return "the picture name " + picture +
           " is a Windows path on one computer, but Item.db names a picture by its place in the world's graphic "
           "folder: write " +
           relative;
}

}  // namespace

// The order matters: what is there but unusable is told first, and names are guessed at only when
// nothing stands at the path. An empty result means that the file can be read or that its failure
// has no better explanation here.
std::optional<std::string> PictureFailureHint(const std::string& name) {
    const std::string path = toolkit::ResolvePath(name);
    std::error_code error;
    if (fs::is_directory(path, error)) return name + " is a folder, where the game needs a BMP picture file";
    std::vector<std::uint8_t> bytes;
    std::size_t length = 0;
    const int failure = toolkit::ReadFile(path, bytes, length, kHead);
    // ReadFile gives 0 for success, else an error number as in errno. A readable file is explained
    // only by its format; a damaged BMP is left to the caller's message.
    if (failure == 0) {
        bytes.resize(length);
        if (const auto format = OtherPictureFormat(bytes))
            return name + " holds a " + *format +
                   " picture, and the game reads only BMP pictures: save it as BMP, "
                   "24-bit";
        return std::nullopt;
    }
    // Without a hint the search goes on, since access can also be refused by a folder on the way.
    if (failure == EACCES)
        if (auto hint = UnreadableHint(name, path)) return hint;
    const fs::file_status link = fs::symlink_status(path, error);
    if (fs::is_symlink(link)) {
        const fs::path target = fs::read_symlink(path, error);
        // Tests path rather than target, because a relative target counts from the link's own
        // folder.
        if (!fs::exists(path, error))
            return name + " is a symbolic link to " + target.string() +
                   ", which is not there: copy the picture itself into graphic";
    }
    if (fs::exists(link)) return std::nullopt;
    if (auto hint = SpacesHint(name)) return hint;
    if (auto hint = WindowsPathHint(name)) return hint;
    const std::vector<std::string> near = NearNames(fs::path(path).parent_path().string(), name);
    if (near.empty()) return name + " is not there";
    std::vector<std::string> names;
    // Each suggestion gets the folder part as the name was written, so it reads like the name it
    // replaces.
    for (const std::string& entry : near) names.push_back(name.substr(0, LastSeparator(name)) + entry);
    return name + " is not there; did you mean " + InWords(names, "or") + "?";
}

std::string PictureCause(const std::string& name, const std::string& message) {
    return PictureFailureHint(name).value_or(PictureFailure(name, message));
}

std::string KnightCause(const std::string& message) {
    const auto hint = PictureFailureHint(kKnightFile);
    // The bare "is not there" adds nothing to message and is dropped. The comparison is by exact
    // text, so these words must stay the same as those PictureFailureHint returns when no near
    // name is found; a "did you mean" differs and is added.
    const bool saysMore = hint && *hint != std::string(kKnightFile) + " is not there";
    return saysMore ? message + "; " + *hint : message;
}

// A missing file gets no hint, because stat fails in UnreadableHint.
std::optional<std::string> DataFileHint(const std::string& name) {
    const std::string path = toolkit::ResolvePath(name);
    std::error_code error;
    if (fs::is_directory(path, error)) return name + " is a folder, where the game needs a text file";
    return UnreadableHint(name, path);
}

// For a BMP that the game draws although its file ends early: tells which rows come out black.
// Empty when the file is long enough, cannot be read, or its header does not settle how long it
// should be.
std::optional<std::string> PictureCutShort(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    std::size_t headLength = 0;
    const std::string path = toolkit::ResolvePath(name);
    if (toolkit::ReadFile(path, bytes, headLength, kHead) != 0) return std::nullopt;
    std::error_code error;
    const std::size_t length = std::size_t(fs::file_size(path, error));
    if (error) return std::nullopt;
    const std::span<const std::uint8_t> head(bytes.data(), headLength);
    const auto needed = toolkit::BmpBytesUsed(head);
    // A picture run-length coded may be shorter than the most it could use; one too small to
    // reach past the headers says nothing.
    constexpr std::size_t kCompression = 30, kRle8 = 1, kRle4 = 2, kHeadersAtMost = 14 + 124;
    // Only headers of 40 bytes or more have a compression field at byte 30; in the older 12-byte
    // header other data stands there.
    const bool rle = headLength >= kCompression + 4 && head[14] >= 40 &&
                     (head[kCompression] == kRle8 || head[kCompression] == kRle4);
    if (!needed || rle || *needed <= kHeadersAtMost || length >= *needed) return std::nullopt;
    // The rows are stored bottom row first unless the height is negative; those the file
    // lacks, wholly or in part, decode black.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(head[at]) | std::uint32_t(head[at + 1]) << 8 | std::uint32_t(head[at + 2]) << 16 |
               std::uint32_t(head[at + 3]) << 24;
    };
    const std::size_t pixelOffset = u32(10);
    const bool core = u32(14) == 12;  // the oldest header: 16-bit sides, always bottom-up
    // Kept in 64 bits, so that negating even the lowest 32-bit height cannot overflow.
    const std::int64_t height = core ? std::int64_t(head[20] | head[21] << 8) : std::int32_t(u32(22));
    const std::size_t rows = std::size_t(height < 0 ? -height : height);
    std::string shown = "the part it lacks";
    // Guards the division by rows and keeps the unsigned subtraction from wrapping; otherwise the
    // general words above stay.
    if (rows > 0 && *needed > pixelOffset) {
        const std::size_t stride = (*needed - pixelOffset) / rows;
        // With pixels from byte 54, 12342 bytes needed and 64 rows, stride is 192. A file of 6300
        // bytes then holds 32 whole rows and lacks 32, one of them in part, as 32 * 192 + 54 =
        // 6198 is below 6300. A file that ends before the pixels has no whole row.
        const std::size_t whole = length > pixelOffset && stride ? (length - pixelOffset) / stride : 0;
        const std::size_t lacking = rows - std::min(whole, rows);
        shown = std::string("its ") + (height < 0 ? "bottom " : "top ") + std::to_string(lacking) +
                (lacking == 1 ? " row" : " rows") +
                (whole * stride + pixelOffset < length ? ", one of them in part," : "");
    }
    return name + " ends after " + std::to_string(length) + " of the " + std::to_string(*needed) +
           " bytes its header needs, as a file copied only in part does: the game shows " + shown + " black";
}

// Joins items as a sentence does: three items with "or" give "a, b or c", one item stands alone,
// and none gives an empty text.
std::string InWords(const std::vector<std::string>& items, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " " + std::string(last) + " " : ", ";
        text += items[i];
    }
    return text;
}

// Why a cell has no picture name, traced from the map field to the catalogue entry to the name in
// it. The field must be tested first, as the later tests read it. Empty when the cell has a name,
// so that the fault lies with the picture itself.
std::optional<std::string> CellWithoutPicture(const std::optional<TMapField>& field, const TTitle& cell, int entries) {
    if (!field) return "no field of World.map names it, so its picture name is empty";
    // Entries count from 0: with 5 of them, tile 7 is reported against "tiles 0 to 4".
    if (field->Entry >= entries)
        return "tile " + std::to_string(field->Entry) + " is not in Item.db, which holds " +
               (entries ? "tiles 0 to " + std::to_string(entries - 1) : std::string("no tile")) +
               ", so its picture name is empty";
    if (cell.Pictures[0].empty()) return "tile " + std::to_string(field->Entry) + " has an empty picture name";
    return std::nullopt;
}

// "NAME:LINE:COLUMN" with both numbers from 1 and the column counted in bytes. A file that cannot
// be opened gives 1:1.
std::string PlaceInFile(const std::string& name, std::size_t offset) {
    std::ifstream in(toolkit::ResolvePath(name), std::ios::binary);
    // Lines start after each LF and after each CR that no LF follows: the byte at offset is
    // read too, to tell whether a CR just before it ends a line.
    std::size_t line = 1, lineStart = 0, at = 0;
    bool afterCr = false;
    std::vector<char> chunk(64 * 1024);
    while (at <= offset && in) {
        // Reads no further than the byte at offset, so at ends at offset + 1 unless the file is
        // shorter.
        in.read(chunk.data(), std::streamsize(std::min(chunk.size(), offset + 1 - at)));
        const std::size_t got = std::size_t(in.gcount());
        for (std::size_t i = 0; i < got; ++i, ++at) {
            const char c = chunk[i];
            if (afterCr && c != '\n' && at <= offset) ++line, lineStart = at;
            afterCr = c == '\r';
            // An LF at offset itself still belongs to the line it ends, hence the strict
            // comparison.
            if (c == '\n' && at < offset) ++line, lineStart = at + 1;
        }
        if (got == 0) break;
    }
    if (at <= offset) {  // the file ends before offset: the place is its end
        // A CR as the file's last byte had no following byte to settle it, so its line end is
        // counted here.
        if (afterCr) ++line, lineStart = at;
        offset = at;
    }
    return name + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

std::string CheckAdvice(std::string_view program) {
    // Starts with a semicolon because it is meant to continue a message, not to stand alone.
    return "; " + std::string(program) + " --check lists every problem of the world.";
}
