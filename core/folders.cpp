/*
 * Works out the numbered folders from environment slots and the command line, resolves relative
 * paths, searches folder lists and expands %NAME% references. Paths are built as std::string and
 * pushed onto the string area as Slices, and an error slice given as an argument passes through as
 * the result. AreaMark scopes bound each call's temporary area text, and Keep or Release passes
 * the result out of that scope. Folders 3, 5 and 6 are computed from other folders, so the slots
 * that ResolveFolders writes (slot 5 before slot 7) shape every later Folder call.
 */
#include "core/folders.h"

#include <string>

#include "core/command_line.h"
#include "core/environment_table.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tessaly {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char SeparatorOf(std::string_view folder) {
  // The result is '/' only when the folder has a '/' and no '\', so both "C:\a/b" and a bare "a"
  // are joined with '\'.
  return (folder.find('/') != std::string_view::npos && folder.find('\\') == std::string_view::npos)
             ? '/'
             : '\\';
}

bool HasDrive(std::string_view p) {
  // A drive is exactly one ASCII letter followed by ':', as in "c:" or "C:\x"; "ab:" has none.
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The parent of a folder, as text; empty when a relative folder has none.
std::string Parent(std::string folder) {
  // Trailing separators are dropped, except the lone root one and the one of "C:\"; for example
  // "C:\a\b\" becomes "C:\a\b", whose cut at 4 gives "C:\a".
  while (folder.size() > 1 && IsSeparator(folder.back()) &&
         !(folder.size() == 3 && HasDrive(folder))) {
    folder.pop_back();
  }
  size_t cut = folder.find_last_of("\\/");
  // A bare drive "C:" is its own parent, and a bare relative name's parent is the current folder,
  // given as empty.
  if (cut == std::string::npos) return HasDrive(folder) ? folder : std::string();
  if (cut == 0) return folder.substr(0, 1);                      // the root
  if (cut == 2 && HasDrive(folder)) return folder.substr(0, 3);  // "C:\"
  return folder.substr(0, cut);
}

std::string Join(const std::string& folder, std::string_view name) {
  // An empty side gives the other side unchanged; Join("C:\a", "b") is "C:\a\b" and Join("/x/",
  // "y") is "/x/y".
  if (folder.empty()) return std::string(name);
  if (name.empty()) return folder;
  std::string out = folder;
  if (!IsSeparator(out.back()) && !IsSeparator(name.front())) out += SeparatorOf(folder);
  out.append(name);
  return out;
}

Slice Push(const std::string& s) {
  // A text longer than kMaxTextLength becomes the error slice kStringTooLong rather than being
  // cut, so the size passed on stays within that limit.
  if (s.size() > kMaxTextLength) return Slice::Error(Status::kStringTooLong);
  return Area().Push(Slice(s.data(), static_cast<uint16_t>(s.size())));
}

// The value of one %NAME%.
std::string NameValue(Slice name) {
  AreaMark mark;
  // Folder names match exactly; system names match exactly first, then with both sides
  // upper-cased. Item then returns the name as the list spells it, so "temp" is looked up as
  // "TEMP". Each value is copied to std::string before the mark ends.
  int folder = ItemPosition(Slice(kFolderNames), name, ',');
  if (folder != 0) return Folder(folder).str();
  int system = ItemPosition(Slice(kSystemEnvironmentNames), name, ',');
  if (system == 0) system = ItemPosition(Upper(Slice(kSystemEnvironmentNames)), Upper(name), ',');
  if (system != 0) {
    return platform::EnvironmentValue(Item(Slice(kSystemEnvironmentNames), ',', system).view());
  }
  return EnvironmentNameValue(name).str();
}

// One left-to-right pass; whether anything was replaced.
bool ExpandOnce(const std::string& in, std::string* out) {
  out->clear();
  size_t p = 0;
  bool changed = false;
  while (p < in.size()) {
    // Each pair of '%' encloses one name. "a%X%b%" gives "a", the value of X and "b%", because the
    // last '%' has no partner and the tail is copied as it is.
    size_t i = in.find('%', p);
    size_t j = i == std::string::npos ? i : in.find('%', i + 1);
    if (j == std::string::npos) break;
    std::string name = in.substr(i + 1, j - i - 1);
    out->append(in, p, i - p);
    // A name longer than kMaxTextLength is replaced by nothing. "%%" is looked up as an empty
    // name.
    if (name.size() <= kMaxTextLength) out->append(NameValue(Slice::Of(name)));
    p = j + 1;
    changed = true;
  }
  out->append(in, p, std::string::npos);
  return changed;
}

}  // namespace

Slice CurrentFolderPath() {
  std::string cwd;
  // A failed read gives an empty slice on the area, not an error slice.
  if (platform::CurrentFolder(&cwd) != 0) return Area().Push(Slice());
  return Push(cwd);
}

Slice JoinPath(Slice folder, Slice name) {
  if (!folder.ok()) return folder;
  if (!name.ok()) return name;
  return Push(Join(folder.str(), name.view()));
}

bool HasExtension(Slice path) {
  // Scans from the end, so "C:\a.b\c" has no extension while "c.txt" and "C:x.y" do.
  for (uint16_t i = path.size(); i-- > 0;) {
    char c = static_cast<char>(path[i]);
    if (c == '.') return true;
    if (c == '\\' || c == '/' || c == ':') return false;
  }
  return false;
}

Slice FirstDefaultFolder() { return Trim(Item(GetEnvironment(kEnvDefaultFolder), ',', 1)); }

bool PathExists(Slice path) {
  if (!path.ok() || path.empty()) return false;
  return platform::FileExists(path.view());
}

bool IsAbsolutePath(Slice path) {
  if (!path.ok() || path.empty()) return false;
  // Only the drive letter is checked, so "C:x" also counts as absolute.
  return IsSeparator(static_cast<char>(path[0])) || HasDrive(path.view());
}

Slice FolderPart(Slice path) {
  if (!path.ok()) return path;
  std::string_view v = path.view();
  size_t cut = v.find_last_of("\\/");
  // For example "C:x" gives "C:", "x" gives "", "\x" gives "\", "C:\x" gives "C:\" and "a\b\c"
  // gives "a\b".
  if (cut == std::string_view::npos) return HasDrive(v) ? Substring(path, 0, 2) : Slice();
  if (cut == 0 || (cut == 2 && HasDrive(v)))
    return Substring(path, 0, static_cast<uint16_t>(cut + 1));
  return Substring(path, 0, static_cast<uint16_t>(cut));
}

Slice ResolveRelative(Slice path, Slice base) {
  if (!path.ok()) return path;
  if (!base.ok()) return base;
  AreaMark mark;
  // The result is a copy on the area, so the caller gets a fresh slice either way.
  if (IsAbsolutePath(path) || base.empty()) return mark.Keep(Copy(path));
  std::string folder = base.str();
  std::string_view rest = path.view();
  std::string climbed;  // ".." steps above a relative base
  while (!rest.empty()) {
    size_t cut = rest.find_first_of("\\/");
    std::string_view component = rest.substr(0, cut);
    // Only leading "." and ".." components are consumed; the first other component and everything
    // after it is the rest that gets joined.
    if (component != "." && component != "..") break;
    if (component == "..") {
      // Once a relative base is used up, further steps are collected in climbed: base "a" with
      // "..\..\x" goes to "" and then gives "..\x".
      if (folder.empty()) {
        climbed += "..\\";
      } else if (std::string_view(folder).substr(folder.find_last_of("\\/") + 1) == "..") {
        folder = Join(folder, "..");
      } else {
        folder = Parent(folder);  // a relative folder's parent may be the current one ("")
      }
    }
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  std::string out = folder.empty() ? climbed + std::string(rest) : Join(folder, rest);
  for (const char* dot : {"\\.\\", "/./"}) {
    // Erasing the first two characters keeps the last separator, and the search resumes at the
    // same spot, so "a\.\.\b" becomes "a\b".
    for (size_t at = out.find(dot); at != std::string::npos; at = out.find(dot, at)) {
      out.erase(at, 2);
    }
  }
  return mark.Keep(Push(out));
}

Slice Folder(int n) {
  AreaMark mark;
  switch (n) {
    case kFolderRunPath:
      return mark.Keep(FolderPart(CommandLineProgram(GetEnvironment(kEnvCommandLine))));
    case kFolderDefault:
      return mark.Keep(GetEnvironment(kEnvDefaultFolder));
    case kFolderData: {
      Slice program = Folder(kFolderRunPath);
      // & 0xDF upper-cases an ASCII letter, so "e:\app" and "E:\app" take folder 4 while "G:\app"
      // takes the first default folder. An empty program fails HasDrive before its first byte is
      // read.
      bool local_disk = HasDrive(program.view()) && (program[0] & 0xDF) < 'F';
      Slice base = local_disk ? Folder(kFolderDocs) : FirstDefaultFolder();
      return mark.Keep(ResolveRelative("..\\data", base));
    }
    case kFolderDocs: {
      Slice docs = GetEnvironment(kEnvDocumentsFolder);
      return mark.Keep(docs.empty() ? CurrentFolderPath() : docs);
    }
    case kFolderHelp: {
      Slice help = GetEnvironment(kEnvHelpFolder);
      return mark.Keep(help.empty() ? ResolveRelative("Help", FirstDefaultFolder()) : help);
    }
    case kFolderBackup:
      return mark.Keep(ResolveRelative("Backups", Folder(kFolderDocs)));
    case kFolderBackRel: {
      std::string path = CurrentFolderPath().str();
      // Empty parts are skipped, so with current folder "/home/u", host "db" and name "acc" the
      // result is "/home/u/Backups/db/acc".
      for (std::string part :
           {std::string("Backups"), DatabaseParameter(1).str(), DatabaseParameter(2).str()}) {
        if (!part.empty()) path = Join(path, part);
      }
      return mark.Keep(Push(path));
    }
    default:
      return mark.Keep(Slice());
  }
}

Slice FileInFolder(Slice name, int n) {
  AreaMark mark;
  return mark.Keep(JoinPath(Folder(n), name));
}

bool ApplicationFolderNamed() {
  AreaMark mark;
  // The mark releases whatever area text the option lookup left; only the bool leaves.
  return !Option(kOptDPath).empty();
}

Slice FindFile(Slice folder_list, Slice name) {
  if (!name.ok() || name.empty()) return Slice();
  AreaMark mark;
  const bool folders_first = ApplicationFolderNamed();
  // The name as written is tried here only when no application folder was named, and otherwise
  // after the list.
  if (!folders_first && PathExists(name)) return mark.Keep(Copy(name));
  for (Slice folder : Split(folder_list, ',')) {
    folder = Trim(folder);
    // Empty list items are skipped, so "a,,b" tries a and then b.
    if (folder.empty()) continue;
    Slice path = JoinPath(folder, name);
    if (PathExists(path)) return mark.Keep(path);
  }
  if (folders_first && PathExists(name)) return mark.Keep(Copy(name));
  return mark.Keep(Slice());
}

Status ResolveFolders(int mode) {
  AreaMark mark;
  // Status starts as success, and each later step runs only while it still holds; modes combine,
  // so 9 sets the slots and then makes the backup folder.
  Status status;
  if (mode & kFoldersAtStart) {
    // A folder the user named wins over the program's own: start-up then
    // never takes the program's folder for the application's.
    if (GetEnvironment(kEnvDefaultFolder).empty()) {
      Slice named = Option(kOptDPath);
      // Slot 5 is set before slot 7, because Folder(kFolderHelp) reads the first folder of slot 5.
      status = SetEnvironment(kEnvDefaultFolder, named.empty() ? Folder(kFolderRunPath) : named);
    }
    if (status.ok() && GetEnvironment(kEnvHelpFolder).empty()) {
      status = SetEnvironment(kEnvHelpFolder, Folder(kFolderHelp));
    }
  }
  if (status.ok() && (mode & kFoldersReselect)) {
    Slice folder = Option(kOptDPath);
    if (folder.empty()) folder = ResolveRelative(kApplicationsFolder, CurrentFolderPath());
    status = SetEnvironment(kEnvDefaultFolder, folder);
    // Folder 5 must follow the new default folder, not the old help folder.
    if (status.ok()) status = SetEnvironment(kEnvHelpFolder, Slice());
    // With a new slot 5 of "D:\APPS", slot 7 becomes "D:\APPS\Help".
    if (status.ok()) status = SetEnvironment(kEnvHelpFolder, Folder(kFolderHelp));
  }
  if (status.ok() && (mode & kFoldersMakeBackup)) {
    Slice backup = Folder(kFolderBackup);
    // A nonzero result from MakeFolders is failure, and the backup path becomes the detail of the
    // status.
    if (platform::MakeFolders(backup.view()) != 0) {
      status = SetDetail(Status::kDiskWriteError, backup);
    }
  }
  return mark.Release(status);
}

Slice ExpandNames(Slice text) {
  if (!text.ok()) return text;
  std::string current = text.str(), next;
  // Values may name further values; a value naming itself must not loop.
  for (int round = 0; round < 16 && ExpandOnce(current, &next); ++round) {
    if (next.size() > kMaxTextLength) break;
    current.swap(next);
  }
  return Push(current);
}

Slice FillCodeMask(Slice mask) {
  if (!mask.ok()) return mask;
  Slice code = ApplicationCode();
  std::string out;
  size_t k = 0;
  for (char c : mask.view()) {
    if (c == '\\') {
      // k counts the backslashes across the whole mask: "\\MENU" with code "AB" gives "ABMENU",
      // and with code "A" gives "A MENU".
      out += k < code.size() ? code.data()[k] : ' ';
      ++k;
    } else {
      out += c;
    }
  }
  return Push(out);
}

}  // namespace tessaly
