// The start that most end-to-end tests share: the colour world in a temporary folder, a session
// on it, the program started with its main window shown, and that window given the focus
// where keys follow. Each step that fails is a fatal failure that names what the program
// wrote to standard error; call them under ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program.h"
#include "session.h"
#include "worlds.h"

namespace e2e {

class ColourWorldTest : public ::testing::Test {
protected:
    void SetUp() override { ColourWorld::Write(world_); }

    // The session on the world, made on first use: a test that runs the program without a
    // display needs no X server of its own.
    E2eSession& Session() {
        if (!session_) session_.emplace(world_.Path());
        return *session_;
    }

    // Starts the program under test, or `program` with `arguments`, and waits for its main
    // window, kept in main_.
    void StartGame() {
        Session().Start();
        WaitForMain();
    }
    void StartGame(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        Session().Start(program, arguments);
        WaitForMain();
    }

    // The same, then focuses the main window so that keys go to it.
    void StartFocused() {
        ASSERT_NO_FATAL_FAILURE(StartGame());
        ASSERT_TRUE(Session().X().Focus(main_));
    }
    void StartFocused(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        ASSERT_NO_FATAL_FAILURE(StartGame(program, arguments));
        ASSERT_TRUE(Session().X().Focus(main_));
    }

    TempWorld world_;
    Window main_ = 0;

private:
    void WaitForMain() {
        main_ = Session().WaitForMainWindow();
        ASSERT_NE(main_, 0u) << Session().Stderr();
    }

    std::optional<E2eSession> session_;  // after world_: ends the program before the folder goes
};

}  // namespace e2e
