// The text of a message box as it is shown: readable UTF-8 of a bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolkit {

// At most this many characters are shown; a longer text is cut and ends in an ellipsis.
inline constexpr std::size_t kBoxTextLimit = 1000;

// TApplication's boxes: the bytes of a message as UTF-8. Valid UTF-8 stays as it is; any
// other byte is read as Windows-1252 (data files written on Windows), never dropped. Control
// characters other than the line feed show as their control pictures (U+2400 ...), so that
// the text stays one line per line feed. Past kBoxTextLimit characters the text is cut and
// "…" added.
std::string BoxText(std::string_view bytes);

// TApplication's boxes: the one line written to standard error, "caption: text", line feeds
// turned into spaces.
std::string BoxLine(std::string_view caption, std::string_view text);

}  // namespace toolkit
