// What the check says about a picture file beyond the game's own message: the usual reasons why
// one fails to load, with their fix, and a picture that loads but is cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace commands {

// The names of the files in folder that are nearest to the missing file name (the last part
// of name, a name of the game's with "\" or "/"), at most three: those that differ only by
// ".bmp" added, letter case or accents, or else those that differ by one letter changed, added
// or left out; fewer accents apart first.
std::vector<std::string> NearNames(const std::string& folder, const std::string& name);

// Why the picture file `name` (a name of the game's, e.g. "graphic\rock.bmp") failed to load,
// with the fix, or nothing when the check has no more to say than the game: it is a folder;
// it holds a PNG, JPEG, GIF or WebP picture; it is missing and files with near names are in
// its folder.
std::optional<std::string> PictureFailureHint(const std::string& name);

// For a picture that loaded: a warning when its file ends before the bytes its header needs,
// as a file copied in part does, naming the bytes present and needed and what the game shows.
std::optional<std::string> PictureCutShort(const std::string& name);

// The file type that bytes start with when it is a picture format the game does not read
// ("PNG", "JPEG", "GIF", "WebP"), or nothing.
std::optional<std::string> OtherPictureFormat(const std::vector<std::uint8_t>& bytes);

}  // namespace commands
