// A fresh runtime for the tests of the data layer and above: no arrays,
// string tables, variables, cached expressions, file structures, record
// lists, open sets or errors, with the engine over the structures and the
// record operations installed. Fixtures add what their layer needs on top.
#pragma once

#include "core/runtime_arrays.h"
#include "core/status.h"
#include "core/string_tables.h"
#include "data/definitions/structures.h"
#include "data/records/datafile_structures.h"
#include "data/records/record_ops.h"
#include "expr/evaluator.h"
#include "expr/variables.h"

namespace tessaly::testing {

inline void ResetDataRuntime() {
  ResetVariables();  // frees the storage of arrays before their descriptors go
  rtarray::FreeAll();
  strtab::ClearAll();
  ResetVariables();
  ClearExpressionCache();
  StructClearAll();
  ClearRecordLists();
  ClearOpenSets();
  ClearDetail();
  ForceLastError(0, 0);
  UseStructuresForDataFiles();
  InstallRecordOperations();
}

}  // namespace tessaly::testing
