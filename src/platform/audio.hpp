// Sound for game code: clips, sources and the mixer with the listener's volume.
#pragma once

#include "platform/audio_clip.hpp"
#include "platform/audio_source.hpp"
#include "platform/audio_system.hpp"
