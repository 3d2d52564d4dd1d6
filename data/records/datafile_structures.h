// The data file engine's catalog taken from the file structures: the engine
// (data/engine/datafile.h) knows nothing of structures, so this adapter sits
// above both.
#pragma once

#include <string>

#include "core/status.h"

namespace tessaly {

// An output file (a report, an export) that would be one of a data file's
// own files (its records, index, lock, reorganisation work file or
// checkpoint) overwrites them or, left beside them, reads as the work file
// of a reorganisation that never finished ("clientes.txt" beside
// "clientes.DIR") and stops the data file from opening. 0 for any other
// path; 163 with message 0134 naming the path and the data file. Names
// match without regard to letter case, as the runtime finds files.
Status RefuseDataFilePart(const std::string& path);

// Takes the layouts and buffers from the file structures
// (data/definitions/structures.h) and has the structures close and reset a
// file when it is defined or removed. The start-up sequence calls it once.
void UseStructuresForDataFiles();

}  // namespace tessaly
