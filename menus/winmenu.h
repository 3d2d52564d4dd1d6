// WINMENU menu: a menu file shown as a window of choices.
//
// The items are the titles of the menu's first level (the lines without a
// leading tab, in file order), offered as a column of buttons titled with
// the menu's name. `_STAT` takes the number of the item chosen, 0 when
// none was; the item's command is not run: the procedure decides what the
// choice means. A menu that cannot be read ends the run with its status
// (164 naming the file). While the batch INPUT file runs, its next line
// chooses (a number or an item's title).
#pragma once

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

// The comma list of the first-level titles of menu `name`, on the string
// area; an error slice when the menu cannot be read.
Slice WinMenuChoices(Slice name);

// Registers the WINMENU command.
void InstallMenuCommands();

}  // namespace tessaly
