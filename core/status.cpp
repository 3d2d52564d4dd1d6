/*
 * Turns status codes and error areas into display names, and keeps the process-wide last error
 * record and the error detail text. The detail lives in slot 9 of the language string table, so
 * GetDetail reads back whatever SetDetail or ClearDetail last stored there. RecordError decides by
 * level whether a code replaces the record. FailWithDetail and ErrorSliceOr combine that with
 * setting the detail or choosing an error slice.
 */
#include "core/status.h"

#include <string>

#include "core/slice.h"
#include "core/string_tables.h"

namespace tessaly {
namespace {

// Names of the codes 122-185, in code order; empty entries read "Undefined".
constexpr const char* kStatusNames[] = {
    "User Canceled", "Null Expression", "Undef.Warning", "Type Warning", "Bad user data",
    "Out of Data", "Type Mismatch", "Loop Failure", "Disk I/O", "File I/O",
    "Procedure Execution", "PRCSTCKERROR", "TRANSUPERROR", "VARHANDLERROR", "DISKREADERROR",
    "DISKWRITERROR", "DISKOPENERROR", "NETACCESERROR", "BADEXPRESION", "INTERNALERROR",
    "FARHEAPINIERR", "Screen Environ", "INDEXCMDERROR", "OUTOFMEMORY", "STRINGTOOLONG",
    "SINTAXERROR", "FEATUREREMOVED", "DIMSTRUCERROR", "BADSTRINGTYPE", "BADFILENUMBER",
    "FORMATFAILURE", "STRCONCATERR", "MEMORYALLOCERR", "EXPCALCERROR", "LOADSTRERROR",
    "VARNAMEERROR", "BADCOMMANDLINE", "STROUTBOUND", "MEMTESTERROR", "FILEOUTBOUND",
    "SQLERROR", "BADINPUTDATA", "File Not Found", "File Exist", "File Opening",
    "CHILDEXECERROR", "DATAOUTBOUND", "FILENOTINIT", "COMMONCTLERROR", "DEVICETIMEOUT",
    "DEVICEIOERROR", "SYSTEMCMDERROR", "", "Permission Denied", "StructMemError",
    "ScreenStructErr", "Memory Leaks", "Windows Control Error", "Memory Overflow",
    "Variable ScreenField", "", "Data Already exist", "Only Local Access",
    "Graphic Support Low",
};
static_assert(sizeof kStatusNames / sizeof kStatusNames[0] == 185 - 122 + 1);

constexpr const char* kErrorAreaNames[] = {
    "STRINGINIT", "STRINGASSIGN", "STRCONCAT",   "VARNMASSIGN",    "SQLCONNECT",  "SQLEXEC",
    "EXEC_COMPILER", "Malloc-MemAcums", "ExecRunTime", "VarStruct", "ExpExec", "Sort",
    "BufferFld", "DynStrings", "StructFuncs", "FormatStrings", "Streams", "DataFile",
    "LocalLists", "Screens", "Devices", "HtmlScan",
};
static_assert(sizeof kErrorAreaNames / sizeof kErrorAreaNames[0] == kErrorAreaCount);

LastError g_last_error;

// Language table slot that holds the detail; kDetailKeep is how many bytes of older text appending
// tries to keep.
constexpr int kDetailSlot = 9;
constexpr size_t kDetailKeep = 1024;

}  // namespace

// Indexes from 122, e.g. 146 gives entry 24, "STRINGTOOLONG"; the empty entries, for 174 and 182,
// read "Undefined".
const char* StatusName(uint16_t code) {
  if (code < 122 || code > 185) return "Undefined";
  const char* name = kStatusNames[code - 122];
  return *name ? name : "Undefined";
}

// Area 22 gives "HtmlScan"; 0 or anything above 22 gives an empty name.
const char* ErrorAreaName(uint16_t area) {
  if (area < 1 || area > kErrorAreaCount) return "";
  return kErrorAreaNames[area - 1];
}

// Level 1 keeps the first error: once a code is recorded, later level-1 calls leave it, and codes
// below 128 never enter. Level 2 and above always overwrite; level 0 or below records nothing. The
// result passes through unchanged.
Status RecordError(int level, ErrorArea area, uint16_t code, Status result) {
  if (level == 1) {
    if (g_last_error.code == 0 && code >= Status::kTypeMismatch) {
      g_last_error = {code, static_cast<uint16_t>(area)};
    }
  } else if (level >= 2) {
    g_last_error = {code, static_cast<uint16_t>(area)};
  }
  return result;
}

Status FailWithDetail(ErrorArea area, Status code, Slice detail, bool append) {
  (void)SetDetail(code, detail, append);
  // The detail always changes, but the record only changes when no error is recorded yet.
  return RecordError(1, area, code);
}

LastError GetLastError() { return g_last_error; }

void ForceLastError(uint16_t code, uint16_t area) { g_last_error = {code, area}; }

Slice ErrorSliceOr(int level, ErrorArea area, uint16_t code, Slice value) {
  (void)RecordError(level, area, code, Status(code));
  // At level 0 nothing is recorded and value comes back as given.
  return level != 0 ? Slice::Error(code) : value;
}

Status SetDetail(Status code, Slice text, bool append) {
  // An error slice stores the name of its status instead, e.g. an error slice 164 stores "File Not
  // Found".
  if (!text.ok()) text = Slice(StatusName(text.status()));
  Slice old = strtab::Get(strtab::kLanguage, kDetailSlot);
  if (!append || old.empty()) {
    (void)strtab::Set(strtab::kLanguage, kDetailSlot, text);
    return code;
  }
  std::string kept = old.str();
  // Keep about 1024 bytes of the earlier text: the first lines, which name
  // what failed first.
  while (kept.size() > kDetailKeep) {
    size_t cr = kept.rfind('\r');
    if (cr == std::string::npos || cr == 0) {
      kept.erase(kDetailKeep);
      break;
    }
    kept.erase(cr);
  }
  kept += "\r\n";
  kept.append(text.data(), text.size());
  // If the joined text exceeds kMaxTextLength, the oldest bytes are dropped from the front.
  if (kept.size() > kMaxTextLength) kept.erase(0, kept.size() - kMaxTextLength);
  (void)strtab::Set(strtab::kLanguage, kDetailSlot, Slice::Of(kept));
  return code;
}

Status SetDetail(Status code, const char* text, bool append) {
  // A null text is stored as empty.
  return SetDetail(code, Slice(text ? text : ""), append);
}

Slice GetDetail() { return strtab::Get(strtab::kLanguage, kDetailSlot); }

void ClearDetail() { (void)strtab::Set(strtab::kLanguage, kDetailSlot, Slice()); }

}  // namespace tessaly
