#include "app/working_copy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/env.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tessaly {
namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Failure(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

// A stamp that sorts by time, for the name of a copy moved aside.
std::string Stamp() {
  platform::LocalTime now = platform::CurrentEnv().Now();
  int seconds = now.ms_of_day / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day,
                seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// Moves `path` aside under a date-stamped name; a second reset in the same
// second gets a counter.
int MoveAside(const std::string& path, std::string* aside) {
  platform::Env& env = platform::CurrentEnv();
  std::string stem = path + "-" + Stamp();
  int err = EEXIST;
  for (int n = 0; n < 100 && err == EEXIST; ++n) {
    *aside = n == 0 ? stem : stem + "-" + std::to_string(n);
    err = env.RenameFile(path, *aside, /*replace=*/false);
  }
  return err;
}

// Builds a complete copy in `staging`: the definition files, the starting
// data folder and the generated demo data.
int BuildCopy(const std::string& program, const std::string& shared, const std::string& staging,
              std::string* message) {
  platform::Env& env = platform::CurrentEnv();
  // What an interrupted first start left is never a working copy: only a
  // finished one is renamed into place.
  int err = platform::RemoveNativeTree(staging);
  if (err != 0) {
    *message = Failure("cannot clear the unfinished copy", staging, err);
    return err;
  }
  std::string application = staging + "/tessaly";
  err = platform::CopyNativeTree(shared + "/tessaly", application);
  if (err == 0) err = platform::CopyNativeTree(shared + "/data", staging + "/data");
  if (err != 0) {
    *message = Failure("cannot copy the application into", staging, err);
    return err;
  }
  std::string generator = FolderOf(program) + "/tessaly-demodata";
  int code = 0;
  err = env.Spawn({generator, "--app", application}, /*wait=*/true, &code);
  if (err != 0) {
    *message = Failure("cannot run", generator, err);
    return err;
  }
  if (code != 0) {
    *message = generator + " ended with exit code " + std::to_string(code) + " on " + application;
    return EIO;
  }
  return 0;
}

}  // namespace

std::string InstalledApplicationFolder(const std::string& program) {
  if (program.empty() || program[0] != '/') return "";
  // <prefix>/bin/tessaly finds <prefix>/share/tessaly.
  std::string shared = FolderOf(FolderOf(program)) + "/share/tessaly";
  platform::FileInfo info;
  platform::Env& env = platform::CurrentEnv();
  if (env.Stat(shared + "/tessaly", &info) != 0 || !info.is_directory) return "";
  return shared;
}

int PrepareWorkingCopy(const std::string& program, bool reset, WorkingCopy* copy,
                       std::string* message) {
  platform::Env& env = platform::CurrentEnv();
  std::string shared = InstalledApplicationFolder(program);
  if (shared.empty()) {
    *message = "no installed application files beside " + program;
    return ENOENT;
  }
  std::string user_data = platform::UserDataFolder();
  if (user_data.empty()) {
    *message = "neither XDG_DATA_HOME nor HOME is set: no folder for the user's data";
    return ENOENT;
  }
  copy->base = user_data + "/tessaly";
  copy->application = copy->base + "/tessaly";

  if (reset && env.Exists(copy->base)) {
    int err = MoveAside(copy->base, &copy->moved_aside);
    if (err != 0) {
      *message = Failure("cannot move the old copy aside:", copy->base, err);
      return err;
    }
  }
  if (!env.Exists(copy->base)) {
    int err = platform::MakeNativeFolders(user_data);
    if (err != 0) {
      *message = Failure("cannot make the folder", user_data, err);
      return err;
    }
    // Built under a name of this process and renamed into place when whole,
    // so a start that is killed half-way never leaves a copy that looks
    // finished, and two first starts at once do not mix their files.
    std::string staging = copy->base + ".new-" + std::to_string(platform::ProcessId());
    err = BuildCopy(program, shared, staging, message);
    if (err == 0) {
      err = env.RenameFile(staging, copy->base, /*replace=*/false);
      if (err != 0 && env.Exists(copy->base)) {
        // Another start made the copy first: use that one.
        (void)platform::RemoveNativeTree(staging);
        err = 0;
      } else if (err == 0) {
        copy->created = true;
      }
    }
    if (err != 0) {
      if (message->empty()) *message = Failure("cannot put the copy in place:", copy->base, err);
      (void)platform::RemoveNativeTree(staging);
      return err;
    }
  } else {
    // Files a newer package brought are added; the user's are kept.
    int err = platform::CopyNativeTree(shared + "/tessaly", copy->application);
    if (err == 0) err = platform::CopyNativeTree(shared + "/data", copy->base + "/data");
    if (err != 0) {
      *message = Failure("cannot bring the working copy up to date:", copy->base, err);
      return err;
    }
  }
  return 0;
}

}  // namespace tessaly
