// The toolkit's message box on SDL: a dialog window of its own, drawn with SDL2_ttf.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

namespace sdl {

// The steps of showing a box that can fail, each a seam a test can replace. A step that
// fails gives null (or nullopt); the box then falls back: without fontconfig's answer to
// the font's fixed Debian place, without a font, a picture or a window to SDL's own box,
// and when that cannot be shown either, to nothing more than the text the program has
// already written on standard error.
struct MessageBoxSteps {
    // Whether there is room in memory for a box at all; without it only the text is left.
    std::function<bool()> hasRoom;
    // The font's file as fontconfig names it.
    std::function<std::optional<std::string>()> findFontFile;
    // The font from a file, at the box's size; the caller owns it.
    std::function<TTF_Font*(const std::string& file)> openFont;
    // The surface the box is drawn on; the caller owns it.
    std::function<SDL_Surface*(int width, int height)> createPicture;
    // The box's hidden window; the caller owns it.
    std::function<SDL_Window*(const std::string& caption, int x, int y, int width, int height)> createWindow;
    // SDL's own box.
    std::function<void(SDL_Window* owner, const std::string& caption, const std::string& text, bool stopIcon)>
        fallbackBox;
};

// The steps the program uses.
MessageBoxSteps DefaultMessageBoxSteps();

// The font look-up of DefaultMessageBoxSteps: lookUp runs in a child process, since
// fontconfig may spin for good where memory is short. Nullopt when the child cannot be
// started, fails, or has not answered within timeout, and at once when a quit request
// (SIGTERM) is pending, which stays in SDL's queue.
std::optional<std::string> FindInChildProcess(const std::function<std::string()>& lookUp,
                                              std::chrono::milliseconds timeout);

// SdlSystem::MessageBox: shows a box with caption and UTF-8 text, a stop icon when asked,
// and one OK button, centred on owner's monitor (the primary one without owner) and transient
// for owner; runs its modal loop until OK, Enter, Space, Esc or the close box dismisses it.
// Every event that is not the box's own goes to otherEvent at once; a quit request (SIGTERM,
// the session's end) closes the box and is left in the queue for the main loop. A box that
// cannot be drawn returns as if dismissed (see MessageBoxSteps).
void RunMessageBox(SDL_Window* owner, const std::string& caption, const std::string& text, bool stopIcon,
                   const std::function<void(const SDL_Event&)>& otherEvent,
                   const MessageBoxSteps& steps = DefaultMessageBoxSteps());

}  // namespace sdl
