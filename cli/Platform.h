#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella::cli
{

/** Whether the tool's output goes to a terminal (a console on Windows). */
bool isOutputATerminal();

/** Reads one line from standard input; typed at a terminal, it is not echoed. */
std::string readLineWithoutEcho();

/** The same file, however it is spelled: through links, "..", or another name of it. */
bool isSameFile (const juce::File& a, const juce::File& b);

} // namespace lumvarella::cli
