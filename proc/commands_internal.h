// The handlers of the commands this layer carries out, and the helpers they
// share beyond the argument helpers of proc/command_arguments.h.
#pragma once

#include <cstdint>

#include "core/slice.h"
#include "core/status.h"
#include "proc/command_arguments.h"
#include "proc/commands.h"

namespace tessaly::proc {

// A handler's signature (CommandHandler) spelled out for the declarations.
#define TESSALY_COMMAND(name) Status name(int command, int count, const CommandArgument* args)

// Data files and records (commands_data.cpp).
TESSALY_COMMAND(FileStructCommand);
TESSALY_COMMAND(LoadStructCommand);
TESSALY_COMMAND(FileScanCommand);
TESSALY_COMMAND(LocateCommand);
TESSALY_COMMAND(DLocateCommand);
TESSALY_COMMAND(RecordCommand);  // RC_DELETE, RC_INSERT, RC_UPDATE, RC_WRITE
// Transfer to and from delimited text (commands_transfer.cpp).
TESSALY_COMMAND(ExportCommand);
TESSALY_COMMAND(ImportCommand);
// Files, messages and programs (commands_system.cpp).
TESSALY_COMMAND(ReadCommand);
TESSALY_COMMAND(KillCommand);
TESSALY_COMMAND(MessageCommand);
TESSALY_COMMAND(SystemCommand);  // SYSTEM and SHELL
TESSALY_COMMAND(WaitCommand);
TESSALY_COMMAND(StatStepsCommand);
TESSALY_COMMAND(ConnectCommand);

#undef TESSALY_COMMAND

// ---- Shared by the handlers ------------------------------------------------------------

// Writes buffer 1 of `file` over the record with the same key 1, or inserts
// it when there is none (RC_WRITE, IMPORT ... WRITE): 0, 5, 6 or a status.
Status WriteRecordByKey(int file, Slice selection);
// Stores a count into a 16-bit system word, clamped to 32767.
void SetCountWord(int word, int64_t count);

}  // namespace tessaly::proc
