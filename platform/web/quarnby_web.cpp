// The page's program: the game in the page's world folder, started again whenever the page
// asks; or, in the page's benchmark mode (page_benchmark.h), the frame tick timed.
#include <unistd.h>

#include <string>

#include "main/main.h"
#include "platform/web/page_benchmark.h"
#include "platform/web/web_system.h"

namespace {

// The program file the page's application is named after: its title is made from it.
constexpr char kProgramFile[] = "Quarnby";

}  // namespace

int main() {
    const auto system = CreateWebSystem();
    if (const double milliseconds = PageBenchmarkMilliseconds(); milliseconds > 0) {
        RunPageBenchmark(*system, kProgramFile, milliseconds);
        return 0;
    }
    const std::string title = toolkit::TitleFromProgramFile(kProgramFile);
    for (;;) {
        const std::string world = system->WaitForStart();
        if (::chdir(world.c_str()) != 0) PrintErrorLine(title, "no folder " + world);
        RunGame(*system, kProgramFile);
        system->GameEnded();
    }
}
