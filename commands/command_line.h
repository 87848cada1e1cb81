// The program's command line: which world, and whether to play it, check it or draw it.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace commands {

enum class TAction { Play, Help, Version, Check, Render };

struct TCommandLine {
    TAction Action = TAction::Play;
    std::string World;   // the world's folder; empty: the current folder
    std::string Output;  // Render: the PNG file to write
    int Scale = 1;       // Render: each map pixel drawn as Scale x Scale pixels
};

constexpr int kMaxScale = 8;

// A command line that asks for nothing the program does; its text says what is wrong.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name, GNU style: options may come anywhere,
// "--opt=value" or "--opt value", and "--" ends the options. Throws TUsageError; also for
// --render with one name only that is an existing folder (a world without the picture).
TCommandLine ParseCommandLine(std::span<const std::string_view> args);

// The one-line synopsis, and the whole help text of --help.
std::string Usage(std::string_view program);
std::string HelpText(std::string_view program);

// Makes the world's folder the current one, so that every rule that reads "the current folder"
// holds unchanged. Throws TUsageError naming the folder and the reason when it cannot.
void EnterWorld(const std::string& world);

}  // namespace commands
