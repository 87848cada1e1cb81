// A headless game on a temporary world: the scripted system, a world folder that is the
// current directory, the application and the game's main window, Form1.
#pragma once

#include <memory>

#include "main/main.h"
#include "testing/temp_world.h"
#include "testing/test_system.h"
#include "toolkit/forms/forms.h"

namespace test_support {

// Start() creates the application and the main window, whose OnCreate loads the world from
// the folder as it stands then; write the world first. The members end in reverse order: the
// application (and Form1 with it) before the folder, the folder before the system.
struct HeadlessGame {
    TestSystem system;
    TempWorld world;
    std::unique_ptr<TApplication> app;

    HeadlessGame() = default;
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    // Ends the game running, if any, and starts one on the same system: its events, boxes
    // and client size stay as they are.
    void Start();
    // Ends the game running, if any, and starts one on a fresh system.
    void Restart();
    // Whether loading and every frame so far went without a message and the program goes on.
    bool Good() const { return system.boxes.empty() && !app->Terminated(); }
};

}  // namespace test_support
