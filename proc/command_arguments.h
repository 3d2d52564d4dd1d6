// The argument helpers of procedure commands: shared by this layer's own
// handlers and by the handlers the layers above register (ACCEPT, devices,
// reports), so that every command checks and reads its arguments alike.
#pragma once

#include <cstdint>

#include "core/slice.h"
#include "core/status.h"
#include "proc/commands.h"

namespace tessaly::proc {

// 147 with the command's name as detail when `count` is outside min..max.
Status CheckArgumentCount(int command, int count, int min, int max);
// The data file an argument names: a number (0 the current file) or a file
// name of the structures. 166 naming an unknown name, 168 for a number
// that is not a defined file.
Status FileArgument(const CommandArgument& arg, int* file);
// Opens a closed data file for update (a run's cleanup closes it again).
Status EnsureOpen(int file);
// The prelude of the commands on a data file: the argument count checked,
// the file of argument 1 found and opened.
Status OpenFileArgument(int command, int count, const CommandArgument* args, int min, int max,
                        int* file);
// The variable an argument names: its written form when that is a plain
// variable name, else its text.
Slice VariableArgument(const CommandArgument& arg);
// Argument i (from 0) as text, `fallback` when absent.
Slice TextArgument(int count, const CommandArgument* args, int i, Slice fallback = Slice());
// Argument i as a whole number, `fallback` when absent or empty.
int64_t IntegerArgument(int count, const CommandArgument* args, int i, int64_t fallback);

}  // namespace tessaly::proc
