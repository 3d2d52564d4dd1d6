// The data file engine's catalog taken from the file structures: the engine
// (data/engine/datafile.h) knows nothing of structures, so this adapter sits
// above both.
#pragma once

namespace tessaly {

// Takes the layouts and buffers from the file structures
// (data/definitions/structures.h) and has the structures close and reset a
// file when it is defined or removed. The start-up sequence calls it once.
void UseStructuresForDataFiles();

}  // namespace tessaly
