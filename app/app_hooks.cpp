/*
 * Registers the application's handlers in the runtime's numbered hook slots and implements three
 * of them. kHooks maps each slot to its handler, and RegisterApplicationHooks walks it in order,
 * skipping empty entries and stopping at the first refused slot. Each handler's status is turned
 * by Answer into the slice the runtime expects.
 */
#include "app/app_hooks.h"

#include <iterator>
#include <string>

#include "app/invoicing.h"
#include "app/payments.h"

#include "core/process.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "data/definitions/parameters.h"
#include "output/report.h"
#include "ui/accept.h"
#include "ui/documents.h"

namespace tessaly {
namespace {

// Success answers with an empty slice and any failure with an error slice carrying the status.
Slice Answer(Status status) { return status.ok() ? Slice() : Slice::Error(status); }

struct HookEntry {
  int slot;
  HookFn handler;  // null: the runtime's own handler (help) is the default
};

constexpr HookEntry kHooks[] = {
    {4, &ParameterFileCaptureHook}, {5, &ReportFromScreenHook},
    {6, &ProcessListHook},          {7, &StepsStubHook},
    {8, &DocumentQuickSearchHook},  {10, &InvoicingBatchHook},
    {11, &PaymentsHook},            {12, &InvoiceActionsHook},
    {22, nullptr},                  {23, &LowLevelTaskHook},
};
// Fixes the number of table entries at ten, so an entry cannot be added or dropped unnoticed.
static_assert(std::size(kHooks) == 10);

}  // namespace

Slice ProcessListHook(int event, Slice argument, void* object) {
  (void)argument;
  (void)object;
  // Events other than confirming are answered empty, leaving the window to its default handling.
  if (event != kConfirmEvent) return Slice();
  AreaMark mark;
  Slice condition = ParameterValue(kKwCond);
  if (!condition.ok()) return Answer(mark.Release(condition.status()));
  // The COND$ parameter is stored as item kReportConditionItem of the kLanguage string table
  // before the steps run, so the requests of STEPS$ see it.
  Status status = strtab::Set(strtab::kLanguage, kReportConditionItem, condition);
  if (!status.ok()) return Answer(mark.Release(status));
  Slice steps = ParameterValue(kKwSteps);
  if (!steps.ok()) return Answer(mark.Release(steps.status()));
  // Each failure on the way releases the mark with its own status, and the last status comes from
  // running the request list.
  return Answer(mark.Release(RunRequestList(steps, Slice())));
}

Slice StepsStubHook(int event, Slice argument, void* object) {
  (void)argument;
  (void)object;
  if (event != kConfirmEvent) return Slice();
  AreaMark mark;
  (void)ParameterValue(kKwSteps);
  (void)ParameterValue(kKwReset);
  return Answer(mark.Release(Status::kFeatureRemoved));
}

Slice LowLevelTaskHook(int event, Slice argument, void* object) {
  (void)event;
  (void)argument;
  (void)object;
  // Answers every event, not only confirming, with kFeatureRemoved naming the task.
  return Answer(SetDetail(Status::kFeatureRemoved, kLowLevelTask));
}

Status RegisterApplicationHooks() {
  for (const HookEntry& h : kHooks) {
    // An empty entry leaves the slot to whoever fills it (a window layer
    // registering the runtime's own handler).
    if (h.handler == nullptr) continue;
    // A refused slot ends registration, and slots registered before it keep their handlers.
    if (RegisterHook(h.slot, h.handler) == kHookRejected) return Status(kHookRejected);
  }
  return Status::kOk;
}

}  // namespace tessaly
