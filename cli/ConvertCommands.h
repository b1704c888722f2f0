#pragma once

#include "cli/CommandLine.h"

namespace lumvarella::cli
{

/** convert IN OUT: renders a selection of IN through the plug-in in a
    simulated offline host, twice, and writes the track with the selection
    converted to OUT. */
int runConvert (const CommandLine& commandLine);

/** calibrate IN --name NAME: uploads IN as a calibration through an analysis pass. */
int runCalibrate (const CommandLine& commandLine);

/** convert-file IN: converts IN as a file dropped on the plug-in window. */
int runConvertFile (const CommandLine& commandLine);

} // namespace lumvarella::cli
