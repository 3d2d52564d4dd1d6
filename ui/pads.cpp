// Choice windows over the window layer, and identifier attributes.

#include "ui/pads.h"

#include "core/flags.h"
#include "core/string_area.h"
#include "data/io/choices.h"
#include "ui/screen.h"
#include "ui/screen_internal.h"

namespace tessaly {
namespace {

// The definition of the screen shown in the window (the newest instance).
ScreenDefinition* DefinitionOf(WindowId window) {
  // Walks the instances from the newest down, so when several instances show the same window the
  // last one created gives the definition; the kNoWindow test keeps instances without a window
  // from ever matching.
  for (int n = ScreenInstanceCount() - 1; n >= 0; --n) {
    ScreenInstance* inst = ScreenInstanceAt(n);
    if (inst != nullptr && inst->window == window && window != kNoWindow) {
      return screens::MutableDefinition(inst->definition);
    }
  }
  return nullptr;
}

}  // namespace

// An empty title answers -1 before `_STAT` is touched; otherwise `_STAT` is cleared first, so an
// empty list leaves 0 in it.
int ChoiceWindow(Slice title, Slice choices, int flags) {
  if (title.empty()) return -1;
  SetWord(kStat, 0);
  if (choices.empty()) return 0;
  int chosen = 0;
  // While the batch INPUT stream is open its next line answers through the headless choices, and
  // no window opens.
  if (Word(kInHnd) != 0) {
    HeadlessChoices batch;
    chosen = batch.ChooseItem(title, choices);
  } else {
    chosen = Windows().ChoiceWindow(title, choices, flags);
    if (chosen < 0) {
      // No display: nobody can choose.
      chosen = 0;
    }
  }
  SetWord(kStat, static_cast<uint16_t>(chosen));
  return chosen;
}

Status SetIdentifierAttribute(WindowId window, int id, int attribute) {
  ScreenDefinition* def = DefinitionOf(window);
  if (def == nullptr) return Status::kScreenEnviron;
  auto& pairs = def->attributes;
  // The first pass reuses the pair already holding the identifier, so setting one twice never
  // takes two pairs; the second pass takes the first free pair.
  for (auto& p : pairs) {
    if (p.first == static_cast<uint16_t>(id)) {
      p.second = static_cast<uint16_t>(attribute);
      return Status::kOk;
    }
  }
  for (auto& p : pairs) {
    if (p.first == 0) {
      p = {static_cast<uint16_t>(id), static_cast<uint16_t>(attribute)};
      return Status::kOk;
    }
  }
  // Both passes failed: every pair holds some other identifier.
  return SetDetail(Status::kOutOfMemory, "MAX_IDS_ATTR%");
}

int IdentifierAttribute(WindowId window, int id) {
  ScreenDefinition* def = DefinitionOf(window);
  // Identifier 0 marks a free pair, so asking for it answers -1 rather than a free pair's value.
  if (def == nullptr || id == 0) return -1;
  for (const auto& p : def->attributes) {
    if (p.first == static_cast<uint16_t>(id)) return p.second;
  }
  return -1;
}

}  // namespace tessaly
