// Finds a window by its title on an X display, types keys into it and saves its top-left
// part as a PNG file.
//   x11_shot OUT.png [--title TITLE] [--size W H] [--timeout SECONDS] [KEY[*COUNT]]...
// KEY is an X key name such as Right or Down; KEY*COUNT presses it COUNT times.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bmp_writer.h"
#include "png/png_file.h"

namespace {

using namespace std::chrono_literals;

// Lets DisplayPtr close the connection on every way out of main's try block, a throw included.
// unique_ptr skips the deleter for null, so a failed XOpenDisplay never reaches XCloseDisplay.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The whole title must match, case included. Xlib allocates the name, so it is compared first and
// then handed back with XFree. A window without a name simply doesn't match.
bool HasTitle(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

// Searches depth first, testing a window before its children, since a window manager may wrap a
// program's window in a frame of its own. The result is 0 if nothing matches. XQueryTree lists
// siblings from the bottom of the stack up, so of two siblings with the same title the lower one
// is found.
Window FindWindow(Display* display, Window under, const std::string& title) {
    if (HasTitle(display, under, title)) return under;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = FindWindow(display, children[i], title);
    // The list belongs to the caller at each level of the recursion and is null for a window
    // without children.
    if (children) XFree(children);
    return found;
}

// IsViewable means the window and all its ancestors are mapped. Setting the focus and reading
// pixels both need that, so a matching title alone is not enough.
bool Viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Searches the whole tree afresh every 100 ms, so a window that is created or mapped late is still
// found. With a timeout of zero or less it throws without looking once.
Window WaitForWindow(Display* display, const std::string& title, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const Window window = FindWindow(display, DefaultRootWindow(display), title);
        if (window && Viewable(display, window)) return window;
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("no window titled \"" + title + "\" appeared");
}

// The fake events name no window: the server delivers them like real typing, so main must set the
// focus first.
void Press(Display* display, const std::string& keyName) {
    const KeySym symbol = XStringToKeysym(keyName.c_str());
    // No real key has code 0, so it stands both for an unknown name and for a symbol missing from
    // the keyboard map.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (!code) throw std::runtime_error("unknown key " + keyName);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Sends the buffered events now; otherwise they could sit in the client through the pause that
    // spaces the presses.
    XFlush(display);
    std::this_thread::sleep_for(60ms);
}

// Counts the zero bits below the mask's lowest set bit: 0xFF0000 gives 16. The test for a zero
// mask keeps the loop from running forever.
int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

RgbImage Grab(Display* display, Window window, int width, int height) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) throw std::runtime_error("the window went away");
    // XGetImage fails if the rectangle reaches outside the window, so a larger request shrinks to
    // fit.
    width = std::min(width, attributes.width);
    height = std::min(height, attributes.height);
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the window's pixels");
    const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask), bs = ShiftOf(image->blue_mask);
    RgbImage out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Scales a channel of any width to 0..255. With a 5-bit mask top is 31, so 31 becomes
            // 255 and 16 becomes 131. An empty mask gives 0 rather than a division by zero.
            const auto channel = [&](unsigned long mask, int shift) {
                const unsigned long top = mask >> shift;
                return std::uint32_t(((p & mask) >> shift) * 255 / (top ? top : 1));
            };
            out.at(x, y) = channel(image->red_mask, rs) << 16 | channel(image->green_mask, gs) << 8 |
                           channel(image->blue_mask, bs);
        }
    // Frees the pixel data too, so it must follow the last XGetPixel.
    XDestroyImage(image);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2)
            throw std::runtime_error("usage: x11_shot OUT.png [--title T] [--size W H] [--timeout S] [KEY[*N]]...");
        std::string title = "Quarnby";
        // 32768 a side is meant to exceed the window, so without --size Grab cuts it down to the
        // whole window.
        int width = 1 << 15, height = 1 << 15;
        double timeout = 20;
        std::vector<std::string> keys;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            auto next = [&]() -> std::string {
                if (++i >= argc) throw std::runtime_error(arg + " needs a value");
                return argv[i];
            };
            if (arg == "--title") {
                title = next();
            } else if (arg == "--size") {
                width = std::stoi(next());
                height = std::stoi(next());
            } else if (arg == "--timeout") {
                timeout = std::stod(next());
            } else {
                // "Down*3" queues "Down" three times. Without a star, substr(0, npos) keeps the
                // whole argument; a count of 0 queues nothing.
                const auto star = arg.find('*');
                const int count = star == std::string::npos ? 1 : std::stoi(arg.substr(star + 1));
                for (int k = 0; k < count; ++k) keys.push_back(arg.substr(0, star));
            }
        }
        const DisplayPtr display(XOpenDisplay(nullptr));
        if (!display) throw std::runtime_error("cannot open the display");
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor))
            throw std::runtime_error("the display has no XTest extension");
        const Window window = WaitForWindow(display.get(), title, timeout);
        XRaiseWindow(display.get(), window);
        XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
        XWarpPointer(display.get(), 0, window, 0, 0, 0, 0, 20, 20);
        // Waits until the server has handled the raise, focus and pointer requests, so the keys
        // that follow go to this window.
        XSync(display.get(), False);
        std::this_thread::sleep_for(500ms);  // the first frames
        for (const auto& key : keys) Press(display.get(), key);
        // Gives the program time to draw the effect of the last key before the picture is taken.
        std::this_thread::sleep_for(500ms);
        const RgbImage shot = Grab(display.get(), window, width, height);
        pngio::WritePng(argv[1], shot.pixels.data(), shot.width, shot.height, std::size_t(shot.width));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "x11_shot: %s\n", error.what());
        return 1;
    }
}
