// The user's own working copy of the Tessaly application, for the installed
// program.
//
// An installed program finds the application's definition files and its
// starting data under <prefix>/share/tessaly, which the user cannot (and
// must not) write. Started with no application named, it works on a copy in
// the user's data folder instead:
//
//   $XDG_DATA_HOME/tessaly/tessaly   the application folder (data files too)
//   $XDG_DATA_HOME/tessaly/data      its "..\data" folder
//
// The first start makes the copy and fills the demo data; later starts open
// the same copy and only add files a newer package brought. Nothing in the
// copy is ever replaced or deleted: starting afresh moves the old copy aside
// under a date stamp.
#pragma once
#include <string>

namespace tessaly {

// The program's own command-line switch for starting afresh.
inline constexpr const char* kResetDemoSwitch = "--reset-demo";

struct WorkingCopy {
  // The application folder to start on (give it as DPATH).
  std::string application;
  // The folder to run in: logs and backups are written there.
  std::string base;
  // Where a reset moved the previous copy; empty otherwise.
  std::string moved_aside;
  // True when this start made the copy.
  bool created = false;
};

// The shared application folder of an installed program (the Linux path of
// the running executable is `program`), or empty when the program runs from
// a build folder, which has no installed files to copy.
std::string InstalledApplicationFolder(const std::string& program);

// Makes or opens the working copy. 0, or an errno with `message` saying
// what failed and naming the folder.
int PrepareWorkingCopy(const std::string& program, bool reset, WorkingCopy* copy,
                       std::string* message);

}  // namespace tessaly
