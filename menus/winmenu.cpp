// The WINMENU procedure command.

#include "menus/winmenu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "menus/menu.h"
#include "proc/command_arguments.h"
#include "proc/commands.h"
#include "ui/pads.h"

namespace tessaly {
namespace {

// Takes exactly one argument, the menu name with blanks trimmed. `_STAT` is set to 0 before any
// window is shown, so a menu with no first-level titles leaves it at 0 without opening a window.
Status WinMenuCommand(int command, int count, const CommandArgument* args) {
  Status checked = proc::CheckArgumentCount(command, count, 1, 1);
  if (!checked.ok()) return checked;
  AreaMark mark;
  Slice name = Trim(args[0].text);
  Slice choices = WinMenuChoices(name);
  // A menu that cannot be read ends the command with the status carried by the error slice, and
  // the string area is released back to the mark.
  if (!choices.ok()) return mark.Release(choices.status());
  SetWord(kStat, 0);
  if (choices.empty()) return mark.Release(Status::kOk);
  // A positive result is the number of the chosen item; zero or a negative result (no choice) is
  // stored as 0.
  int chosen = ChoiceWindow(name, choices, kChoiceOwnWindow);
  SetWord(kStat, static_cast<uint16_t>(chosen > 0 ? chosen : 0));
  return mark.Release(Status::kOk);
}

}  // namespace

Slice WinMenuChoices(Slice name) {
  std::vector<std::string> lines;
  Status s = MenuLinesOf(name, &lines);
  if (!s.ok()) return Slice::Error(s);
  std::string list;
  // Lines starting with a tab belong to deeper levels and are skipped, as are empty lines, so only
  // first-level titles are offered, in file order.
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '\t') continue;
    // A quoted title may hold commas: they would split the choices, so
    // they are shown as semicolons.
    std::string title;
    // For a line such as "\"Altas, bajas\",X" the title is the text between the first two quotes,
    // "Altas; bajas".
    if (line[0] == '"' && line.find('"', 1) != std::string::npos) {
      title = line.substr(1, line.find('"', 1) - 1);
      std::replace(title.begin(), title.end(), ',', ';');
    } else {
      // Without a comma, find returns npos and substr keeps the whole line as the title.
      title = line.substr(0, line.find(','));
    }
    title = Trim(Slice::Of(title)).str();
    // A title that is blank after trimming is left out, so the list never holds an empty item.
    if (title.empty()) continue;
    if (!list.empty()) list += ',';
    list += title;
  }
  return Area().Push(Slice::Of(list));
}

void InstallMenuCommands() { (void)SetCommandHandler(kCmdWinMenu, &WinMenuCommand); }

}  // namespace tessaly
