#pragma once

#include "cli/CommandLine.h"

namespace lumvarella::cli
{

/** library: lists the conversions kept for reuse, or removes their records
    (--forget-missing, --clear; the audio files only with --delete-files). */
int runLibrary (const CommandLine& commandLine);

} // namespace lumvarella::cli
