#pragma once

// SDL's game-controller subsystem for a whole test program, as the panel has it: no signal
// handlers of SDL's. A program that includes this header gets it once, before its first test.
#include <SDL.h>
#include <gtest/gtest.h>

class SdlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
};

[[maybe_unused]] inline const auto* const kSdlEnvironment =
    ::testing::AddGlobalTestEnvironment(new SdlEnvironment);
