// Choice windows, button pads and the attributes a screen keeps for its
// buttons: the side of them that needs no toolkit.
//
// A choice window is a modal list of choices shown as a column of buttons
// or as a list box; it answers the number of the chosen item and leaves it
// in `_STAT`. Keys: Esc chooses nothing; Enter takes the highlighted
// button (drawn pressed) or the list box's caret item; Up and Down move
// the highlight round the buttons (with none highlighted, Up takes the
// first and Down the last); a click on a button or a double click in the
// list box chooses at once. While the batch INPUT file runs its next line
// answers instead (an item's number or its text), and no window opens.
//
// Identifier attributes: a screen definition reserves MAX_IDS_ATTR% pairs
// (identifier, attribute). Setting uses the pair that already holds the
// identifier, else the first free one (identifier 0); a button whose
// identifier has an attribute is drawn by the runtime itself in the
// attribute's colours.
#pragma once

#include "core/slice.h"
#include "core/status.h"
#include "ui/window_layer.h"

namespace tessaly {

// The chosen item (1-based), 0 for none or an empty list, -1 for an empty
// title. `flags`: ChoiceFlags (ui/window_layer.h).
int ChoiceWindow(Slice title, Slice choices, int flags);

// Sets the attribute of an identifier in the screen shown in `window`;
// 145 when every pair is taken, 143 when the window shows no screen.
Status SetIdentifierAttribute(WindowId window, int id, int attribute);
// The attribute of an identifier; -1 when it has none.
int IdentifierAttribute(WindowId window, int id);

}  // namespace tessaly
