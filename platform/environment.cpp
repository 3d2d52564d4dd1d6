/*
 * Looks up environment variables by the runtime's names, which arrive in the code page.
 * EnvironmentValue first tries the name in UTF-8, then its ASCII upper-case spelling, and then
 * derives a Linux counterpart from kMappings; each result is converted back to the code page.
 * UserDataFolder follows the XDG rule for the data folder. Every read goes through CurrentEnv, so
 * an installed fake Env applies.
 */
#include "platform/environment.h"

#include <optional>

#include "platform/encoding.h"
#include "platform/env.h"

namespace tessaly::platform {
namespace {

enum class Source { kTemp, kHome, kEmpty, kConfig, kSystemConfig, kUsr, kUser };

struct Mapping {
  const char* name;
  Source source;
};

// The other platform's variables and where their Linux counterparts come
// from.
constexpr Mapping kMappings[] = {
    {"TEMP", Source::kTemp},
    {"TMP", Source::kTemp},
    {"USERPROFILE", Source::kHome},
    {"HOMEPATH", Source::kHome},
    {"HOMEDRIVE", Source::kEmpty},
    {"SYSTEMDRIVE", Source::kEmpty},
    {"APPDATA", Source::kConfig},
    {"ALLUSERSPROFILE", Source::kSystemConfig},
    {"ProgramFiles", Source::kUsr},
    {"CommonProgramFiles", Source::kUsr},
    {"SystemRoot", Source::kUsr},
    {"USERNAME", Source::kUser},
};
// Ties the table's length to the twelve mapped names.
static_assert(sizeof kMappings / sizeof kMappings[0] == 12);

// Compares byte by byte through FoldCp1252, so it needs the code-page form of the name, not UTF-8.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCp1252(static_cast<unsigned char>(a[i])) !=
        FoldCp1252(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string Variable(Env& env, const char* name) {
  std::optional<std::string> v = env.GetVariable(name);
  // An unset variable and an empty one both give the empty string.
  return v ? *v : std::string();
}

std::string Mapped(Env& env, Source source) {
  switch (source) {
    case Source::kTemp: {
      std::string dir = Variable(env, "TMPDIR");
      return dir.empty() ? "/tmp" : dir;
    }
    case Source::kHome:
      return Variable(env, "HOME");
    case Source::kEmpty:
      return "";
    case Source::kConfig: {
      std::string dir = Variable(env, "XDG_CONFIG_HOME");
      if (!dir.empty()) return dir;
      std::string home = Variable(env, "HOME");
      // E.g. with XDG_CONFIG_HOME unset and HOME set to /home/a, this gives /home/a/.config;
      // without HOME it gives an empty string.
      return home.empty() ? "" : home + "/.config";
    }
    case Source::kSystemConfig:
      return "/etc/xdg";
    case Source::kUsr:
      return "/usr";
    case Source::kUser: {
      std::string user = Variable(env, "USER");
      return user.empty() ? Variable(env, "LOGNAME") : user;
    }
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace

std::string EnvironmentValue(std::string_view name) {
  if (name.empty()) return "";
  Env& env = CurrentEnv();
  std::string utf8 = Cp1252ToUtf8(name);
  if (std::optional<std::string> v = env.GetVariable(utf8)) return Utf8ToCp1252(*v);
  std::string upper = utf8;
  for (char& c : upper) {
    // Only ASCII letters change, so "Path" becomes "PATH".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // A name that is already upper case would only repeat the first lookup.
  if (upper != utf8) {
    if (std::optional<std::string> v = env.GetVariable(upper)) return Utf8ToCp1252(*v);
  }
  for (const Mapping& m : kMappings) {
    // The mappings apply only when neither spelling is set. Matching ignores case, so "temp" finds
    // TEMP and is served from TMPDIR or /tmp.
    if (SameIgnoringCase(name, m.name)) return Utf8ToCp1252(Mapped(env, m.source));
  }
  return "";
}

std::string UserDataFolder() {
  Env& env = CurrentEnv();
  // Only an absolute XDG_DATA_HOME counts: a relative one is invalid.
  std::string dir = Variable(env, "XDG_DATA_HOME");
  if (!dir.empty() && dir[0] == '/') return dir;
  std::string home = Variable(env, "HOME");
  return home.empty() ? "" : home + "/.local/share";
}

}  // namespace tessaly::platform
