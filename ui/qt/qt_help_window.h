// The help window: the application's HTML help pages shown in a window of
// the program's own, so that help works on a desktop without a web browser.
//
// One window for the whole run, reused by every request: it shows the page
// asked for (the language variant already chosen by the help lookup), follows
// links between pages, and keeps a history (Back, Forward, Home; Alt+Left and
// Alt+Right as in a browser). The buttons' texts are message 0126. Pages are
// read in the charset their <meta> names; a page naming none, or one the
// toolkit does not know, is read as Windows-1252, as the runtime writes text.
// A link to anything that is not a local page (http, https, mailto) goes to
// the desktop's launcher; when that fails, the window says so. Esc closes it.
#pragma once

#include "core/slice.h"
#include "core/status.h"

class QTextBrowser;
class QWidget;

namespace tessaly {

// Shows the page at `path` (runtime form) in the help window, opening it
// when needed and bringing it to the front.
Status ShowHelpWindow(Slice path);

// Makes the help window the runtime's way of showing help pages; Remove
// closes it and gives the pages back to the desktop's viewer.
void InstallQtHelpWindow();
void RemoveQtHelpWindow();

// For tests: the window and its browser; null while none is open.
QWidget* HelpWindowWidget();
QTextBrowser* HelpBrowser();

}  // namespace tessaly
