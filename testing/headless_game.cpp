/*
 * Ends the running game before building the next one or replacing the system.
 */
#include "testing/headless_game.h"

namespace test_support {

void HeadlessGame::Start() {
    app.reset();
    app = std::make_unique<TApplication>(system, "Quarnby");
    app->CreateForm(Form1);
}

void HeadlessGame::Restart() {
    app.reset();
    system = TestSystem{};
    Start();
}

}  // namespace test_support
