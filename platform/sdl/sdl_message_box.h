// The toolkit's message box on SDL: a dialog window of its own, drawn with SDL2_ttf.
#pragma once

#include <functional>
#include <string>

#include <SDL.h>

namespace sdl {

// SdlSystem::MessageBox: shows a box with caption and UTF-8 text, a stop icon when asked,
// and one OK button, centred on owner's monitor (the primary one without owner) and transient
// for owner; runs its modal loop until OK, Enter, Space, Esc or the close box dismisses it.
// Every event that is not the box's own goes to otherEvent at once; a quit request (SIGTERM,
// the session's end) closes the box and is left in the queue for the main loop.
void RunMessageBox(SDL_Window* owner, const std::string& caption, const std::string& text, bool stopIcon,
                   const std::function<void(const SDL_Event&)>& otherEvent);

}  // namespace sdl
