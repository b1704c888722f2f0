// Must not compile: the host bridge sits below the engine.
#include "engine/LumvarellaAudioProcessor.h"
