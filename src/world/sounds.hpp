// The game's sound clips, synthesised at start-up so that no sound files ship with the game.
#pragma once

#include "platform/audio_clip.hpp"

namespace fw {

// [Units: Hz] Every game clip is mono at this rate.
inline constexpr int kGameSoundRate = 22050;

// Two-tone car horn, 0.6 s.
AudioClipPtr MakeHornClip();
// Rising and falling siren wail, 2 s; it loops without a seam.
AudioClipPtr MakeSirenLoopClip();
// Heavy crash, 0.8 s.
AudioClipPtr MakeBigHitClip();
// Light knock, 0.3 s.
AudioClipPtr MakeSmallHitClip();
// Button click, 0.05 s.
AudioClipPtr MakeClickClip();
// Refuel-complete beep, 0.3 s.
AudioClipPtr MakeBeepClip();
// Crackling fire, 3 s; it loops without a seam.
AudioClipPtr MakeBurningClip();

struct GameSounds {
  AudioClipPtr horn;
  AudioClipPtr sirenLoop;
  AudioClipPtr bigHit;
  AudioClipPtr smallHit;
  AudioClipPtr click;
  AudioClipPtr beep;
  AudioClipPtr burning;
};

// All of them. The same on every run: the noise comes from fixed seeds.
GameSounds MakeGameSounds();

}  // namespace fw
