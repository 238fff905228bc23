// The songs of the sample disc.
#pragma once

#include "Song.h"

TSong FirstFrostSong();    // tracker module, C major
TSong SleighrideSong();    // stream, G major with sleigh bells
TSong CandleWaltzSong();   // stream, A minor waltz
TSong IceGardenSong();     // stream, slow E minor
TSong LumvaleLightsSong(); // tracker module, F major

TVoicing FirstFrostVoicing();
TVoicing SleighrideVoicing();
TVoicing CandleWaltzVoicing();
TVoicing IceGardenVoicing();
TVoicing LumvaleLightsVoicing();
