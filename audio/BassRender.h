// Direct access to the engine's mixing path, for measuring it without a device that paces it.
#pragma once

#include <cstddef>
#include <cstdint>

// Mixes the next frames of the playing channels into out (interleaved s16 stereo, frames * 2
// samples), exactly as the output device's callback does, DSPs and syncs included. Halt the
// device with BASS_Stop first, or both will consume the channels. False when the engine is not
// initialised or when called from the engine's own thread.
bool RenderEngineFrames(std::int16_t* out, std::size_t frames);
