// Menu definitions to menu lines, menu lines to a menu bar, and the main
// menu window.

#include "menus/menu.h"

#include <cctype>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/folders.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/definitions.h"
#include "data/definitions/parameters.h"

namespace tessaly {
namespace {

constexpr int kHelpMenuMessage = 120;
constexpr int kMaxPpnDepth = 8;           // sub-menus of sub-menus; guards loops in LOAD$

// A Slice that is not ok gives an empty string, so callers treat a missing parameter value the
// same as an empty one.
std::string Str(Slice s) { return s.ok() ? std::string(s.data(), s.size()) : std::string(); }

// Upper-cases only the tail of s, never ext, so ext must be given in upper case: "menu.pmt"
// matches ".PMT", but nothing would match ".pmt".
bool EndsWithNoCase(const std::string& s, const char* ext) {
  size_t n = std::char_traits<char>::length(ext);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(s[s.size() - n + i])) != ext[i]) return false;
  }
  return true;
}

// ---- PPN conversion ---------------------------------------------------------------

struct PpnConverter {
  // Output list owned by the caller; each Add appends one line in the form ParseLine reads back:
  // leading tabs for depth, the title, then ",command" when there is one.
  std::vector<std::string>* lines;

  // Example: depth 2, title "Print", command "RUN 3" gives "\t\tPrint,RUN 3"; an empty command
  // gives a bare title, which BuildMenuEntries takes as a popup heading.
  void Add(int depth, const std::string& title, const std::string& command) {
    std::string line(static_cast<size_t>(depth), '\t');
    line += title;
    if (!command.empty()) line += "," + command;
    lines->push_back(line);
  }

  // The record's values the converter reads, with the legacy fallbacks.
  struct Record {
    std::string menu, caller, exec, load;
  };

  // Reads the parameter set on top of the stack, so it must run after ParameterSetLoad and before
  // ParameterSetPop. With the legacy bit set, MODULO$ "Sales" and OPTIONS$ "List,Add" give the
  // menu "Sales,List,Add".
  static Record Read() {
    Record r;
    r.menu = Str(ParameterValue(kKwMenu));
    r.caller = Str(ParameterValue(kKwCaller));
    r.exec = Str(ParameterValue(kKwExec));
    r.load = Str(ParameterValue(kKwLoad));
    if ((Word(kCompat) & kCompatLegacyKeywords) != 0) {
      if (r.caller.empty()) r.caller = Str(ParameterValueByName(Slice("MODULOS$")));
      if (r.menu.empty()) {
        std::string sub = Str(ParameterValueByName(Slice("SUBMENU$")));
        if (!sub.empty()) {
          r.menu = sub;
        } else {
          std::string modulo = Str(ParameterValueByName(Slice("MODULO$")));
          std::string options = Str(ParameterValueByName(Slice("OPTIONS$")));
          r.menu = modulo.empty() ? options : options.empty() ? modulo : modulo + "," + options;
        }
      }
    }
    return r;
  }

  // The trimmed n-th comma item, copied into a std::string before the mark gives back the area
  // space the slice lived in.
  static std::string ItemOf(const std::string& list, int n) {
    AreaMark mark;
    return Str(Trim(Item(Slice::Of(list), ',', n)));
  }
  static int CountOf(const std::string& list) {
    return list.empty() ? 0 : CountItems(Slice::Of(list), ',');
  }

  // Loads one record and pops it at once, keeping only the copied values. A record with neither
  // menu nor caller is a leaf: one command line whose command is the prefix, or else its first
  // exec item. Any other record adds a heading line, then either its own options or one sub-record
  // per caller item, one level deeper.
  Status Convert(const std::string& file, int record, int depth, const std::string& title,
                 const std::string& prefix) {
    // Depth grows by one per level of callers and per LOAD$ sub-menu, so a chain of records that
    // leads back to itself ends here with kBadInputData.
    if (depth > kMaxPpnDepth) {
      return SetDetail(Status::kBadInputData, Slice::Of("menu too deep: " + file));
    }
    Status s = ParameterSetLoad(Slice::Of(file), 1, record);
    // Whatever status the load gave, the failure is reported as kFileNotFound naming the file.
    if (!s.ok()) return SetDetail(Status::kFileNotFound, Slice::Of(file));
    Record r = Read();
    (void)ParameterSetPop();
    // A title handed down by the caller wins over the record's own first menu item.
    std::string heading = !title.empty() ? title : ItemOf(r.menu, 1);
    if (r.menu.empty() && r.caller.empty()) {
      Add(depth, heading, !prefix.empty() ? prefix : ItemOf(r.exec, 1));
      return Status::kOk;
    }
    Add(depth, heading, "");
    if (r.caller.empty() || CountOf(r.menu) < 2) return Options(r, file, depth + 1, prefix);
    // Menu item 1 is the record's own heading, so caller sub-records take their titles from item 2
    // on. A zero caller item is skipped without using up a title: caller "3,0,5" with menu
    // "Main,A,B" gives record 3 the title A and record 5 the title B.
    int titles = 2;
    for (int i = 1; i <= CountOf(r.caller); ++i) {
      std::string item = ItemOf(r.caller, i);
      int sub = std::atoi(item.c_str());
      if (sub == 0) continue;
      s = Convert(file, sub, depth + 1, ItemOf(r.menu, titles++), "");
      if (!s.ok()) return s;
    }
    return Status::kOk;
  }

  // A prefix "RUN,MENU,10" from a LOAD$ parent gives p "RUN MENU" and base 10. Without a prefix,
  // menu item 1 is the heading and options start at item 2; with one, item 1 is an option too. The
  // i-th option pairs with the i-th exec and load items. A missing exec item becomes base + i, so
  // i = 2 here gives "RUN MENU,12".
  Status Options(const Record& r, const std::string& file, int depth, const std::string& prefix) {
    std::string p;
    int base = 0;
    if (!prefix.empty()) {
      p = ItemOf(prefix, 1) + " " + ItemOf(prefix, 2);
      base = std::atoi(ItemOf(prefix, 3).c_str());
    }
    int first = p.empty() ? 2 : 1;
    int count = CountOf(r.menu);
    for (int item = first, i = 1; item <= count; ++item, ++i) {
      std::string option_title = ItemOf(r.menu, item);
      std::string command = ItemOf(r.exec, i);
      if (command.empty()) {
        command = p.empty() ? std::to_string(base + i) : p + "," + std::to_string(base + i);
      }
      std::string load = ItemOf(r.load, i);
      if (!load.empty()) {
        // 'file,record' (quoted, being an item of a comma list): a sub-menu
        // read from a record of that file.
        AreaMark mark;
        Slice l = Unquote(Slice::Of(load));
        std::string sub_file = Str(Trim(Item(l, ',', 1)));
        std::string sub_record = Str(Trim(Item(l, ',', 2)));
        // An empty file part means another record of the same file.
        if (sub_file.empty()) sub_file = file;
        // Depth is not raised here: Convert writes the sub-menu's heading at this depth, and its
        // options one deeper.
        Status s = Convert(sub_file, std::atoi(sub_record.c_str()), depth, option_title, command);
        if (!s.ok()) return s;
        continue;
      }
      Add(depth, option_title, command);
    }
    return Status::kOk;
  }
};

// ---- Building ------------------------------------------------------------------------

struct MenuLine {
  int depth = 0;
  std::string title;
  std::string command;
  // Set whenever a comma follows the title, even when the command after it is empty.
  bool is_command = false;
};

// Trailing whitespace is stripped and only leading tabs count as depth. The title is the unquoted
// first comma item, and the command is everything after the first comma, trimmed. Example:
// "\tOpen, OPEN 1" gives depth 1, title "Open", command "OPEN 1".
MenuLine ParseLine(const std::string& raw) {
  MenuLine line;
  std::string text = raw;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.pop_back();
  }
  size_t tabs = 0;
  while (tabs < text.size() && text[tabs] == '\t') ++tabs;
  line.depth = static_cast<int>(tabs);
  AreaMark mark;
  Slice item_text = Slice::Of(std::string_view(text).substr(tabs));
  line.title = Str(Unquote(Trim(Item(item_text, ',', 1))));
  if (CountItems(item_text, ',') > 1) {
    line.is_command = true;
    line.command = Str(Trim(Rest(item_text, ',')));
  }
  return line;
}

}  // namespace

// DefinitionLines queues count lines on the line queue; the last count entries are copied out,
// then every entry above the earlier count is deleted, so the queue ends as it began.
Status MenuLinesFromPmt(Slice path, std::vector<std::string>* lines) {
  int before = strtab::Count(strtab::kLineQueue);
  int count = DefinitionLines(path, 0, 0);
  if (count < 0) {
    // A count of -1 means the file was not found; any other negative count is a status code with
    // its sign flipped.
    return count == -1 ? SetDetail(Status::kFileNotFound, path) : Status(static_cast<uint16_t>(-count));
  }
  int first = strtab::Count(strtab::kLineQueue) - count;
  for (int i = 0; i < count; ++i) lines->push_back(Str(strtab::Get(strtab::kLineQueue, first + i)));
  while (strtab::Count(strtab::kLineQueue) > before) {
    (void)strtab::Delete(strtab::kLineQueue, strtab::Count(strtab::kLineQueue) - 1);
  }
  return Status::kOk;
}

// Forces the legacy keyword bit on for the whole conversion and restores the saved word on both
// return paths. Record 1 is the top: each nonzero caller item is a top-level menu converted at
// depth 0.
Status MenuLinesFromPpn(Slice path, std::vector<std::string>* lines) {
  uint16_t compat = Word(kCompat);
  SetWord(kCompat, static_cast<uint16_t>(compat | kCompatLegacyKeywords));
  PpnConverter converter{lines};
  std::string file = Str(path);
  Status s = ParameterSetLoad(path, 1, 1);
  if (!s.ok()) {
    SetWord(kCompat, compat);
    return SetDetail(Status::kFileNotFound, path);
  }
  PpnConverter::Record top = PpnConverter::Read();
  (void)ParameterSetPop();
  for (int i = 1; i <= PpnConverter::CountOf(top.caller); ++i) {
    int record = std::atoi(PpnConverter::ItemOf(top.caller, i).c_str());
    if (record == 0) continue;
    s = converter.Convert(file, record, 0, "", "");
    // The first failure stops the walk and is returned; lines already added stay in the list.
    if (!s.ok()) break;
  }
  SetWord(kCompat, compat);
  return s;
}

// Only the first comma item of name is used. A .PMT or .PPN ending picks that reader directly;
// otherwise the default folders are searched for a .PMT first, then a .PPN. A miss names the .PMT.
Status MenuLinesOf(Slice name, std::vector<std::string>* lines) {
  AreaMark mark;
  std::string n = Str(Trim(Item(name, ',', 1)));
  if (EndsWithNoCase(n, ".PMT")) return mark.Release(MenuLinesFromPmt(Slice::Of(n), lines));
  if (EndsWithNoCase(n, ".PPN")) return mark.Release(MenuLinesFromPpn(Slice::Of(n), lines));
  Slice folders = Folder(kFolderDefault);
  Slice pmt = FindFile(folders, Concat(Slice::Of(n), Slice(".PMT")));
  if (pmt.ok() && !pmt.empty()) return mark.Release(MenuLinesFromPmt(pmt, lines));
  Slice ppn = FindFile(folders, Concat(Slice::Of(n), Slice(".PPN")));
  if (ppn.ok() && !ppn.empty()) return mark.Release(MenuLinesFromPpn(ppn, lines));
  return mark.Release(SetDetail(Status::kFileNotFound, Slice::Of(n + ".PMT")));
}

// open is a stack: a line at depth d first drops every popup deeper than d, then appends to
// open[d], and a popup line pushes its own list. Commands are numbered from first_command; each is
// stored in the menu-action table at its number and gets the id kMenuFirstId plus that number. A
// bad line is skipped while the rest are still built, and only the first problem is kept. Example:
// "File", "\tOpen,OPEN", "\t\tX,Y": the third line is deeper than its popup, because Open is a
// command, not a popup.
Status BuildMenuEntries(const std::vector<std::string>& lines, std::vector<MenuEntry>* bar,
                        int first_command) {
  // open[0] is the bar; open[k] the popup opened at depth k - 1.
  std::vector<std::vector<MenuEntry>*> open{bar};
  int command = first_command;
  Status problem;
  auto report = [&](const char* what, const std::string& line) {
    if (problem.ok()) problem = SetDetail(Status::kBadInputData, Slice::Of(what + line));
  };
  for (const std::string& raw : lines) {
    MenuLine line = ParseLine(raw);
    // A depth-0 line with no title and no comma is skipped only when it is all whitespace;
    // otherwise it falls through to the missing-title report.
    if (line.title.empty() && !line.is_command && line.depth == 0) {
      std::string t = raw;
      if (t.find_first_not_of(" \t\r\n") == std::string::npos) continue;  // blank line
    }
    int depth = line.depth;
    if (depth > static_cast<int>(open.size()) - 1) {
      report("menu line deeper than its popup: ", raw);
      continue;
    }
    while (static_cast<int>(open.size()) - 1 > depth) open.pop_back();
    if (line.title.empty()) {
      report("menu line without a title: ", raw);
      continue;
    }
    if (line.is_command) {
      if (command >= kMenuCommandLimit) {
        report("more than 200 menu commands: ", raw);
        continue;
      }
      (void)strtab::Set(strtab::kMenuActions, command, Slice::Of(line.command));
      MenuEntry item;
      item.title = line.title;
      item.id = kMenuFirstId + command;
      open.back()->push_back(std::move(item));
      ++command;
    } else {
      MenuEntry popup;
      popup.title = line.title;
      popup.popup = true;
      open.back()->push_back(std::move(popup));
      open.push_back(&open.back()->back().entries);
    }
  }
  return problem;
}

namespace {

// Only ASCII letters and digits qualify; bytes of 128 and above never become mnemonics.
bool IsMnemonicLetter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 128 && std::isalnum(u) != 0;
}

// The letter a title marks with '&' (upper case), or 0. A '&' that marks
// nothing is written "&&" so that it shows as itself.
char MarkedLetter(std::string* title) {
  // Only the first valid mark is kept, and later ones are doubled: "&File &Save" becomes "&File
  // &&Save" and returns 'F'.
  char marked = 0;
  std::string out;
  for (size_t i = 0; i < title->size(); ++i) {
    char c = (*title)[i];
    if (c != '&') {
      out += c;
      continue;
    }
    char next = i + 1 < title->size() ? (*title)[i + 1] : '\0';
    if (next == '&') {
      out += "&&";
      ++i;
    } else if (marked == 0 && IsMnemonicLetter(next)) {
      marked = static_cast<char>(std::toupper(static_cast<unsigned char>(next)));
      out += '&';
    } else {
      out += "&&";
    }
  }
  *title = out;
  return marked;
}

}  // namespace

// At each level, a first pass collects the letters that titles already mark, so an unmarked title
// earlier in the list cannot take an explicit mark's letter. A second pass gives each unmarked
// title its first free letter or digit, skipping "&&". "&Save" then "Search" gives "Se&arch". A
// title with no free character stays unmarked. Each popup level keeps its own set of taken
// letters.
void AssignMnemonics(std::vector<MenuEntry>* entries) {
  std::string taken;
  std::vector<bool> marked(entries->size(), false);
  for (size_t i = 0; i < entries->size(); ++i) {
    char letter = MarkedLetter(&(*entries)[i].title);
    if (letter != 0) {
      marked[i] = true;
      taken += letter;
    }
  }
  for (size_t i = 0; i < entries->size(); ++i) {
    MenuEntry& e = (*entries)[i];
    if (!marked[i]) {
      std::string& t = e.title;
      for (size_t at = 0; at < t.size(); ++at) {
        if (t[at] == '&') {
          ++at;  // "&&": a literal '&'
          continue;
        }
        char up = static_cast<char>(std::toupper(static_cast<unsigned char>(t[at])));
        if (!IsMnemonicLetter(t[at]) || taken.find(up) != std::string::npos) continue;
        taken += up;
        t.insert(at, 1, '&');
        break;
      }
    }
    if (e.popup) AssignMnemonics(&e.entries);
  }
}

namespace {

// Counts command entries, nested ones included; BuildMainMenu passes the count as the first
// command number of the Help lines.
int CountCommands(const std::vector<MenuEntry>& entries) {
  int n = 0;
  for (const MenuEntry& e : entries) n += e.popup ? CountCommands(e.entries) : 1;
  return n;
}
}  // namespace

// Building goes on even if reading failed, leaving a bar that holds only the Help menu. A read
// failure is returned in preference to a build failure, and problems in the Help lines are
// ignored.
Status BuildMainMenu(Slice name, std::vector<MenuEntry>* bar) {
  std::vector<std::string> lines;
  Status read = MenuLinesOf(name, &lines);
  Status built = BuildMenuEntries(lines, bar);
  // The Help menu of every main window.
  std::vector<std::string> help;
  {
    AreaMark mark;
    Slice text = Message(kHelpMenuMessage);
    int items = CountItems(text, ',');
    for (int i = 1; i <= items; ++i) help.push_back(Str(Unquote(Trim(Item(text, ',', i)))));
  }
  (void)BuildMenuEntries(help, bar, CountCommands(*bar));
  AssignMnemonics(bar);
  return !read.ok() ? read : built;
}

// Ids outside the command range give a default Slice without a table lookup.
Slice MenuCommandOf(int id) {
  if (id < kMenuFirstId || id >= kMenuFirstId + kMenuCommandLimit) return Slice();
  return strtab::Get(strtab::kMenuActions, id - kMenuFirstId);
}

// The low byte is the event kind; menu and close events go to MainWindowEvent with the low 16
// bits, and a requested close shuts every window.
Status MainMenuAction(void* context, WindowId window, int action) {
  (void)context;
  (void)window;
  int low = action & 0xff;
  if (low == kEventMenuAction || low == kEventClose) {
    bool close = false;
    (void)MainWindowEvent(action & 0xffff, &close);
    if (close) Windows().CloseAllWindows();
    // What a pick ended with has been shown; handed back, a cancel (122)
    // or "nothing found" (127) would read as the window's own close and
    // end the program.
    return Status::kOk;
  }
  // Help is the only event whose status is handed back; all other events give kOk.
  if (low == kEventHelp) return MainWindowEvent(kEventHelp);
  return Status::kOk;
}

Status RunMainMenuWindow(Slice menu_file) {
  std::vector<MenuEntry> bar;
  Status problem = BuildMainMenu(menu_file, &bar);
  WindowRequest request;
  request.kind = 0;
  AreaMark mark;
  // Entry 3 of the environment table is the window title and the status line. It is held in a
  // std::string because request keeps only a Slice of it.
  std::string title = Str(strtab::Get(strtab::kEnvironment, 3));
  request.title = Slice::Of(title);
  request.menu = &bar;
  request.main_window = true;
  request.action = &MainMenuAction;
  Status status;
  WindowId window = Windows().OpenWindow(request, &status);
  // When the window cannot open, its status is returned and the build problem is never shown.
  if (window == kNoWindow) return mark.Release(status);
  // The bar holds what could be built; what could not is said once the
  // window is there to say it over.
  if (!problem.ok()) (void)ShowError(problem);
  (void)Windows().SetStatusLine(window, Slice::Of(title));
  // The runtime's logo fills the client area under the menu bar.
  (void)Windows().ShowPicture(window, kLogoPicture);
  // The loop's result is how the window closed, not a failure of the run.
  (void)Windows().RunWindow(window);
  return mark.Release(Status::kOk);
}

}  // namespace tessaly
