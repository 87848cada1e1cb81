/*
 * Turns the program's arguments into a TCommandLine, builds the usage and help texts, and moves
 * the process into the world's folder. Parsing has two stages: a loop settles the options and sets
 * the bare names aside, and only then, with the action known, are those names given their meaning
 * as world or picture. What is wrong with the arguments or the folder is thrown as TUsageError.
 * Entering the folder is a separate call that works on the parsed World.
 */
#include "commands/command_line.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

namespace commands {

namespace {

// from_chars skips no blanks and stops at the first character it cannot use, so the end is
// compared too: "4x" reads as 4 but stops before the x and is refused. Empty text and a number too
// large for int come back as errors, and "0" or "9" fails the range.
int ParseScale(std::string_view text) {
    int scale = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (error != std::errc() || end != text.data() + text.size() || scale < 1 || scale > kMaxScale)
        throw TUsageError("--scale takes a whole number from 1 to " + std::to_string(kMaxScale) + ", not '" +
                          std::string(text) + "'");
    return scale;
}

// The positional arguments: [WORLD] for play and check, [WORLD] OUT.png for render.
void TakePositionals(const std::vector<std::string_view>& positionals, TCommandLine& line) {
    // Also the index of the first name too many, which the message quotes: with --check a b, most
    // is 1 and 'b' is named.
    const std::size_t most = line.Action == TAction::Render ? 2 : 1;
    if (positionals.size() > most) throw TUsageError("too many arguments: '" + std::string(positionals[most]) + "'");
    if (line.Action == TAction::Render) {
        // A lone folder is the world, named without the picture.
        std::error_code error;
        // The overload with an error code returns false for a name that does not exist, so a new
        // OUT.png passes as the output. With two names nothing is looked up here.
        if (positionals.empty() ||
            (positionals.size() == 1 && std::filesystem::is_directory(std::string(positionals[0]), error)))
            throw TUsageError("--render needs the PNG file to write");
        // The picture is the last name in both forms; the first is the world only when there are
        // two, and otherwise World stays empty for the current folder.
        line.Output = positionals.back();
        if (positionals.size() == 2) line.World = positionals.front();
    } else if (!positionals.empty()) {
        line.World = positionals.front();
    }
}

// Play is the default and so also means that no command has been chosen yet. Giving the same
// option twice is accepted; --check with --render, in either order, throws.
void SetAction(TCommandLine& line, TAction action, std::string_view option) {
    if (line.Action != TAction::Play && line.Action != action)
        throw TUsageError(std::string(option) + " cannot be combined with another command");
    line.Action = action;
}

}  // namespace

TCommandLine ParseCommandLine(std::span<const std::string_view> args) {
    TCommandLine line;
    std::vector<std::string_view> positionals;
    bool scaleGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            // Whatever follows is a name, even when it starts with '-'. When "--" is the last
            // argument the range is empty and nothing is added.
            positionals.insert(positionals.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        }
        // An empty argument and a lone "-" count as names. The size test comes first, as arg[0]
        // needs at least one character.
        if (arg.size() < 2 || arg[0] != '-') {
            positionals.push_back(arg);
            continue;
        }
        // Without '=' find gives npos, and substr then keeps the whole argument as the name.
        // "--scale=4" splits into "--scale" and "4".
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (name == "--scale") {
            // The next argument is taken as the value whatever it looks like, and ++i keeps the
            // loop from reading it again as a name. "--scale=" gives an empty value, which
            // ParseScale refuses.
            std::string_view value;
            if (equals != std::string_view::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw TUsageError("--scale needs a number");
            // Of several --scale options the last one counts, but each is checked as it is met.
            line.Scale = ParseScale(value);
            // Kept apart from Scale, whose default of 1 cannot be told from a given "--scale 1".
            scaleGiven = true;
            continue;
        }
        if (equals != std::string_view::npos) throw TUsageError(std::string(name) + " takes no value");
        if (arg == "--help" || arg == "-h")
            SetAction(line, TAction::Help, arg);
        else if (arg == "--version")
            SetAction(line, TAction::Version, arg);
        else if (arg == "--check")
            SetAction(line, TAction::Check, arg);
        else if (arg == "--render")
            SetAction(line, TAction::Render, arg);
        else
            throw TUsageError("unknown option '" + std::string(arg) + "'");
    }
    // Help and version ignore names and --scale, so "--help a b c" is accepted. A bad option still
    // throws, since the loop has read all the options by now.
    if (line.Action == TAction::Help || line.Action == TAction::Version) return line;
    // Can be tested only after the loop, as --render may come after --scale.
    if (scaleGiven && line.Action != TAction::Render) throw TUsageError("--scale goes with --render");
    TakePositionals(positionals, line);
    return line;
}

std::string Usage(std::string_view program) {
    // The literals below need a std::string to be joined to. The seven blanks that start the later
    // lines are the width of "usage: ", so that the program names stand under each other.
    const std::string p(program);
    return "usage: " + p +
           " [WORLD]\n"
           "       " +
           p +
           " --check [WORLD]\n"
           "       " +
           p +
           " --render [--scale N] [WORLD] OUT.png\n"
           "       " +
           p + " --help | --version\n";
}

// The range of --scale and the exit statuses are written out here by hand: a change of kMaxScale
// or of a returned status needs the same change in this text.
std::string HelpText(std::string_view program) {
    return Usage(program) +
           "\n"
           "Walk a knight across an 11 x 11 map of tiles. WORLD is the folder that holds the\n"
           "world (Item.db, World.map and the pictures in graphic/); without it, the current\n"
           "folder.\n"
           "\n"
           "  --check         report every problem of the world, one line each, and play nothing\n"
           "  --render        draw the whole map into OUT.png, and play nothing\n"
           "  --scale N       with --render: draw each pixel N x N times (1 to 8)\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "Keys: the arrow keys (or the keypad's with NumLock off) move the knight;\n"
           "Alt+F4 or the window's close box ends the game.\n"
           "\n"
           "Item.db holds six lines for each tile: name, description, picture (a BMP file in\n"
           "graphic/), number and two more; lines 4 to 6 have no effect on the game. Each line\n"
           "of World.map is a row of three-character tile numbers, one character between them;\n"
           "whatever that character is (a space, a tab, a comma) is not read. Lines end in\n"
           "CR LF. To start a new world, copy the installed world's folder and change it.\n"
           "\n"
           "Exit status:\n"
           "  playing     0 when the window closes, a failure's box included; 1 when the game\n"
           "              cannot start (no display)\n"
           "  --check     1 when the world has an error, that is when the game would not load\n"
           "              it or would show \"Fel i programet!\"; 0 otherwise, hints and\n"
           "              warnings or not\n"
           "  --render    0 when every cell drew and OUT.png was written; 1 when a cell failed\n"
           "              (the picture is still written), the data files cannot be read or\n"
           "              OUT.png cannot be written; 2 when it refuses to write over OUT.png\n"
           "  any         2 for a wrong command line or a world folder that cannot be entered\n";
}

namespace {

// What a world named by a file most likely means: its ZIP archive, or one of its data files.
std::string WorldFileHint(const std::string& world) {
    namespace fs = std::filesystem;
    // With an error code a failed lookup gives false instead of throwing, so a missing world gets
    // no hint and the caller's own message stands.
    std::error_code error;
    if (!fs::is_regular_file(world, error)) return "";
    const fs::path path(world);
    std::string name = path.filename().string();
    // Lower case, so that WORLD.MAP and World.ZIP are known too. The cast matters because tolower
    // is undefined for negative values, which a plain char above 127 can be.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name.ends_with(".zip")) return "; it is a ZIP archive: unpack it, and name the folder it gives";
    if (name == "world.map" || name == "item.db") {
        // A bare "World.map" has an empty parent path, shown as "."; "maps/World.map" gives
        // "maps".
        const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
        return "; it is a file of the world: name its folder, '" + folder + "'";
    }
    return "";
}

}  // namespace

// The change holds for the whole process: a relative path used afterwards, Output for example, is
// looked up from the world's folder.
void EnterWorld(const std::string& world) {
    if (world.empty()) return;
    if (::chdir(world.c_str()) != 0) {
        // Taken before WorldFileHint runs, whose own file system calls may change errno.
        const std::string reason = std::strerror(errno);
        throw TUsageError("cannot enter the world folder '" + world + "': " + reason + WorldFileHint(world));
    }
}

}  // namespace commands
