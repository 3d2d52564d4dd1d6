// The POSIX Env: the only code of the runtime that calls the operating system
// for files, folders, environment variables, the clock and processes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/env.h"

// The process environment, handed to every spawned child so that it inherits the current
// variables.
extern char** environ;

namespace tessaly::platform {
namespace {

// Owns one descriptor and closes it on destruction; append_ makes every write use write() instead
// of pwrite().
class PosixFile final : public File {
 public:
  PosixFile(int fd, bool append) : fd_(fd), append_(append) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int64_t ReadAt(int64_t offset, void* buffer, size_t n) override {
    if (offset < 0) return -EINVAL;
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    // Loops because pread may return fewer bytes than asked. An interrupted call is retried, and
    // an error that comes after some bytes were read reports the partial count instead of the
    // error.
    while (done < n) {
      ssize_t r = ::pread(fd_, out + done, n - done, offset + static_cast<int64_t>(done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<int64_t>(done) : -errno;
      }
      // pread returns 0 only at the end of the file, which leaves the count short.
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

  int64_t WriteAt(int64_t offset, const void* data, size_t n) override {
    // A negative offset is accepted in append mode because write() does not use it.
    if (offset < 0 && !append_) return -EINVAL;
    const char* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
      // An append file takes write(): O_APPEND puts each piece at the end
      // even when another process appends to the same file.
      ssize_t w = append_ ? ::write(fd_, in + done, n - done)
                          : ::pwrite(fd_, in + done, n - done, offset + static_cast<int64_t>(done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<int64_t>(done) : -errno;
      }
      // A write of zero bytes makes no progress; breaking out prevents an endless loop and returns
      // the short count.
      if (w == 0) break;
      done += static_cast<size_t>(w);
    }
    return static_cast<int64_t>(done);
  }

  int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -errno;
    return st.st_size;
  }

  int Sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }

  int Truncate(int64_t size) override {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }

  const char* Map(size_t length) override {
    // mmap refuses a zero length, so an empty view is reported as unmappable and callers read
    // instead.
    if (length == 0) return nullptr;
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
    return view == MAP_FAILED ? nullptr : static_cast<const char*>(view);
  }
  void Unmap(const char* view, size_t length) override {
    if (view != nullptr) ::munmap(const_cast<char*>(view), length);
  }

  // Open-file-description locks: owned by this open file, so they exclude
  // other opens in the same process too, and fcntl's per-process locks
  // (dropped by closing any descriptor of the file) are avoided.
  int Lock(int64_t offset, int64_t length, LockMode mode, bool wait) override {
    struct flock fl = {};
    // kUnlock becomes F_UNLCK, which releases the range through the same fcntl call.
    fl.l_type = mode == LockMode::kExclusive ? F_WRLCK
                : mode == LockMode::kShared  ? F_RDLCK
                                             : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    int r;
    do {
      // F_OFD_SETLKW blocks until the range is free; a signal that interrupts it restarts the
      // wait.
      r = ::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    // A conflicting non-blocking request may fail with EACCES or with EAGAIN; both become EAGAIN,
    // the value Lock documents.
    return errno == EACCES ? EAGAIN : errno;
  }
  int TestLock(int64_t offset, int64_t length, LockMode mode, bool* held) override {
    struct flock fl = {};
    // kUnlock is tested as a shared request, since F_UNLCK is not a query.
    fl.l_type = mode == LockMode::kExclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return errno;
    *held = fl.l_type != F_UNLCK;
    return 0;
  }

 private:
  int fd_;
  bool append_;
};

// The standard streams go through stdio so that their bytes keep their order
// with whatever else the process prints.
class StdioFile final : public File {
 public:
  explicit StdioFile(FILE* stream) : stream_(stream) {}

  // The offset is ignored, and each read takes the stream's next bytes.
  int64_t ReadAt(int64_t, void* buffer, size_t n) override {
    size_t r = std::fread(buffer, 1, n, stream_);
    // Only a read that delivered nothing reports an error. The error flag is cleared so that the
    // next read tries again.
    if (r == 0 && std::ferror(stream_)) {
      std::clearerr(stream_);
      return -EIO;
    }
    // A terminal may deliver more after an end of input.
    if (std::feof(stream_)) std::clearerr(stream_);
    return static_cast<int64_t>(r);
  }
  int64_t WriteAt(int64_t, const void* data, size_t n) override {
    size_t w = std::fwrite(data, 1, n, stream_);
    // Flushing after each write makes the bytes visible at once, in order with the process's other
    // output.
    std::fflush(stream_);
    // A partial write returns its count; only a write that delivered nothing becomes -EIO.
    if (w == 0 && n > 0) return -EIO;
    return static_cast<int64_t>(w);
  }
  int64_t Size() override { return -ESPIPE; }
  int Sync() override { return std::fflush(stream_) == 0 ? 0 : EIO; }
  int Truncate(int64_t) override { return EINVAL; }
  bool IsSequential() const override { return true; }

 private:
  FILE* stream_;
};

// Keeps whole seconds only and drops the nanoseconds.
int64_t Seconds(const struct statx_timestamp& t) { return t.tv_sec; }

class PosixEnvImpl final : public Env {
 public:
  // A file size limit must fail the write that crosses it (EFBIG), as a full
  // disk does, instead of killing the process in the middle of a record.
  PosixEnvImpl() { ::signal(SIGXFSZ, SIG_IGN); }

  int OpenFile(const std::string& path, int flags, std::unique_ptr<File>* file) override {
    // O_CLOEXEC keeps the descriptor out of the children started by Spawn.
    int oflags = O_CLOEXEC;
    bool read = flags & kOpenRead;
    // kOpenAppend implies writing, so kOpenRead | kOpenAppend opens O_RDWR | O_APPEND;
    // kOpenExclusive without kOpenCreate is ignored.
    bool write = flags & (kOpenWrite | kOpenAppend);
    oflags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (flags & kOpenCreate) oflags |= O_CREAT;
    if (flags & kOpenTruncate) oflags |= O_TRUNC;
    if (flags & kOpenAppend) oflags |= O_APPEND;
    if ((flags & kOpenExclusive) && (flags & kOpenCreate)) oflags |= O_EXCL;
    int fd;
    do {
      fd = ::open(path.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st;
    // On Linux, open() succeeds on a folder opened read-only, so the folder check runs on the open
    // descriptor afterwards.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd);
      return err;
    }
    *file = std::make_unique<PosixFile>(fd, (flags & kOpenAppend) != 0);
    return 0;
  }

  File* StandardStream(int which) override {
    // The streams are created on the first call and kept for the process. Any value other than 0
    // or 1 yields stderr.
    static StdioFile in(stdin), out(stdout), err(stderr);
    switch (which) {
      case 0:
        return &in;
      case 1:
        return &out;
      default:
        return &err;
    }
  }

  int RemoveFile(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  int RenameFile(const std::string& from, const std::string& to, bool replace) override {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    // RENAME_NOREPLACE makes the existence check and the rename a single step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL comes from a file system that lacks the flag and ENOSYS from a kernel without
    // renameat2; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: check, then rename.
    if (Exists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  bool Exists(const std::string& path) override {
    // Follows symbolic links, so a link whose target is missing counts as absent.
    return ::faccessat(AT_FDCWD, path.c_str(), F_OK, 0) == 0;
  }

  int Stat(const std::string& path, FileInfo* info) override {
    struct statx st;
    // Flags 0 follow symbolic links. STATX_BTIME is only a request, and stx_mask shows whether the
    // file system filled it in.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
      return errno;
    }
    info->size = static_cast<int64_t>(st.stx_size);
    info->accessed = Seconds(st.stx_atime);
    info->written = Seconds(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME) {
      info->created = Seconds(st.stx_btime);
    } else {
      info->created = std::min(Seconds(st.stx_ctime), Seconds(st.stx_mtime));
    }
    info->is_directory = S_ISDIR(st.stx_mode);
    info->is_regular = S_ISREG(st.stx_mode);
    info->permissions = st.stx_mode & 07777;
    // AT_EACCESS makes the check use the effective user and group IDs.
    info->writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    return 0;
  }

  int FollowLinks(const std::string& path, std::string* target) override {
    std::string at = path;
    // Follows at most 40 links; a longer chain or a loop gives ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
      struct stat st;
      // When lstat fails or the path is not a link, the walk ends with success and returns the
      // last path it reached.
      if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *target = std::move(at);
        return 0;
      }
      // A link's size is the length of its target, and a reported 0 falls back to 255. The buffer
      // is one byte longer than that length.
      std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
      ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
      if (n < 0) return errno;
      link.resize(static_cast<size_t>(n));
      if (!link.empty() && link[0] != '/') {
        size_t cut = at.find_last_of('/');
        // A relative target is taken from the link's own folder, so /a/b/l pointing to x becomes
        // /a/b/x. A link path without '/' keeps the target as it is, relative to the current
        // folder.
        link = (cut == std::string::npos ? std::string() : at.substr(0, cut + 1)) + link;
      }
      at = std::move(link);
    }
    return ELOOP;
  }

  int ListFolder(const std::string& path, std::vector<std::string>* names) override {
    // An empty path lists the current folder.
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return errno;
    // Cleared only once the folder has opened, so a failure leaves names untouched.
    names->clear();
    // readdir returns null both at the end and on an error. Setting errno to 0 first tells the two
    // apart, so a clean end returns 0.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      names->emplace_back(name);
    }
    int err = errno;
    ::closedir(dir);
    return err;
  }

  int MakeFolder(const std::string& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  }

  int SetPermissions(const std::string& path, uint32_t permissions) override {
    return ::chmod(path.c_str(), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
  }

  int SetWriteTime(const std::string& path, int64_t seconds) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time unchanged, and the modification time is set in whole
    // seconds.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
  }

  int RemoveFolder(const std::string& path) override {
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
  }

  int ChangeFolder(const std::string& path) override {
    return ::chdir(path.c_str()) == 0 ? 0 : errno;
  }

  int CurrentFolder(std::string* path) override {
    // Starts at 512 bytes and doubles on each ERANGE. The last attempt uses 2 MiB, the first size
    // past 1 MiB, and an ERANGE there is returned.
    std::string buffer(512, '\0');
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        // getcwd writes a NUL-terminated path into the larger buffer, so the string is cut back to
        // that length.
        buffer.resize(std::char_traits<char>::length(buffer.c_str()));
        *path = std::move(buffer);
        return 0;
      }
      if (errno != ERANGE || buffer.size() > (1u << 20)) return errno;
      buffer.resize(buffer.size() * 2);
    }
  }

  std::optional<std::string> GetVariable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, because later changes to the environment may invalidate the pointer getenv
    // returned.
    return std::string(value);
  }

  LocalTime Now() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // ToLocal works in whole seconds, and the milliseconds come from the nanoseconds afterwards.
    // If the conversion fails, only the milliseconds are set.
    LocalTime t = ToLocal(ts.tv_sec);
    t.ms_of_day += static_cast<int>(ts.tv_nsec / 1000000);
    return t;
  }

  LocalTime ToLocal(int64_t seconds) override {
    time_t s = static_cast<time_t>(seconds);
    struct tm tm;
    LocalTime t;
    // On failure a LocalTime with every field zero is returned.
    if (::localtime_r(&s, &tm) == nullptr) return t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.weekday = tm.tm_wday;
    t.ms_of_day = tm.tm_hour * 3600000 + tm.tm_min * 60000 + tm.tm_sec * 1000;
    // tm_gmtoff counts seconds east of UTC; e.g. 3600 gives 60.
    t.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
    return t;
  }

  int Spawn(const std::vector<std::string>& argv, bool wait, int* exit_code) override {
    // Runs first on every call, so earlier children that were not waited for are collected even
    // when this spawn fails.
    ReapChildren();
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which live for the whole call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // posix_spawnp returns the error number instead of setting errno, and it searches PATH for a
    // name without '/'.
    int err = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (err != 0) return err;
    if (!wait) {
      children_.push_back(pid);
      return 0;
    }
    int status = 0;
    // Only EINTR restarts the wait; any other failure is returned without an exit code.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return errno;
    }
    // A normal exit gives its status and a signal gives 128 plus its number, e.g. 137 for signal
    // 9.
    if (exit_code != nullptr) {
      *exit_code = WIFEXITED(status) ? WEXITSTATUS(status)
                                      : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    return 0;
  }

 private:
  // Children started without waiting are collected on later calls, so that
  // a long session leaves no zombies behind.
  void ReapChildren() {
    // With WNOHANG, waitpid returns 0 for a child that is still running, and that child stays in
    // the list.
    for (size_t i = 0; i < children_.size();) {
      pid_t r = ::waitpid(children_[i], nullptr, WNOHANG);
      // ECHILD means the child can no longer be waited for, so it is dropped as well. Removal
      // swaps in the last entry, which changes the order of children_.
      if (r == children_[i] || (r < 0 && errno == ECHILD)) {
        children_[i] = children_.back();
        children_.pop_back();
      } else {
        ++i;
      }
    }
  }

  std::vector<pid_t> children_;
};

// Null means no Env is installed, and CurrentEnv then falls back to the POSIX one.
Env* g_current = nullptr;

}  // namespace

Env& PosixEnv() {
  // Built on first use, which is when SIGXFSZ starts being ignored.
  static PosixEnvImpl env;
  return env;
}

Env& CurrentEnv() { return g_current != nullptr ? *g_current : PosixEnv(); }

Env* SetEnv(Env* env) {
  // When nothing was installed this returns the POSIX Env rather than null, so restoring it
  // installs the POSIX Env explicitly, with the same effect.
  Env* previous = &CurrentEnv();
  g_current = env;
  return previous;
}

}  // namespace tessaly::platform
