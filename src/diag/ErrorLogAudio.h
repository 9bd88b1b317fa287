// The audio block of the error log's system report: the BASS version and the selected
// sound device, written only when the music does not play through FMOD.
#pragma once

#include <string>

void writeAudioBlock(std::string& out);
