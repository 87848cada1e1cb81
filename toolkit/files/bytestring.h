// String: the data files' byte strings, values whose copies share one text.
#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

// A variable-length byte string with value semantics; empty means no value. Its text never
// changes once made, so copies share it: copying costs a reference count, and assigning a
// new value to one copy never shows in another. Bytes are kept as they stand.
class String {
public:
    String() = default;
    String(std::string text)  // NOLINT: a String stands wherever its text does
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    String(const char* text) : String(std::string(text)) {}  // NOLINT

    std::string_view View() const { return text_ ? std::string_view(*text_) : std::string_view(); }
    operator std::string_view() const { return View(); }  // NOLINT
    std::string Str() const { return std::string(View()); }

    bool empty() const { return !text_; }
    std::size_t size() const { return View().size(); }
    std::size_t find(std::string_view part, std::size_t from = 0) const { return View().find(part, from); }

    friend bool operator==(const String& a, const String& b) { return a.text_ == b.text_ || a.View() == b.View(); }
    friend bool operator==(const String& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const String& a, const char* b) { return a.View() == b; }
    friend bool operator==(const String& a, const std::string& b) { return a.View() == b; }
    // By compare(): some standard libraries (Emscripten's) have no <=> for string_view yet.
    friend std::strong_ordering operator<=>(const String& a, const String& b) {
        return a.View().compare(b.View()) <=> 0;
    }
    friend std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.View(); }

private:
    std::shared_ptr<const std::string> text_;  // null when empty
};
