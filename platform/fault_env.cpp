/*
 * Implements an in-memory File for tests and the FaultEnv that passes operations to a real Env
 * while injecting planned failures. Every open, write, sync, truncate, rename, remove, make-folder
 * and spawn first goes through Check. Check counts it, may end the process there, and may return a
 * planned error instead of letting the call reach the wrapped Env. Files opened through FaultEnv
 * come back wrapped in FaultFile so their writes, truncates and syncs pass through the same Check.
 * Reads, maps and locks are never counted.
 */
#include "platform/fault_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessaly::platform {
namespace {

// A file of the real Env whose writes and syncs ask the FaultEnv first.
class FaultFile final : public File {
 public:
  // The file keeps a pointer to the FaultEnv without owning it, so the env must outlive every file
  // it opened.
  FaultFile(FaultEnv* env, std::unique_ptr<File> target)
      : env_(env), target_(std::move(target)) {}

  int64_t ReadAt(int64_t offset, void* buffer, size_t n) override {
    return target_->ReadAt(offset, buffer, n);
  }
  int64_t WriteAt(int64_t offset, const void* data, size_t n) override {
    // The write is counted before any byte is written. With torn writes on, a planned failure
    // stores the first n/2 bytes (a 10-byte write stores 5 and returns 5); the error is returned
    // only when that half stores nothing or n is 0 or 1.
    int err = env_->Check(FaultEnv::kWrite);
    if (err == 0) return target_->WriteAt(offset, data, n);
    if (env_->torn_writes() && n > 1) {
      int64_t w = target_->WriteAt(offset, data, n / 2);
      if (w > 0) return w;
    }
    return -err;
  }
  int64_t Size() override { return target_->Size(); }
  // Sync and Truncate report errors as positive errno values, while ReadAt and WriteAt return them
  // negated; Truncate counts as a write.
  int Sync() override {
    int err = env_->Check(FaultEnv::kSync);
    return err != 0 ? err : target_->Sync();
  }
  int Truncate(int64_t size) override {
    int err = env_->Check(FaultEnv::kWrite);
    return err != 0 ? err : target_->Truncate(size);
  }
  bool IsSequential() const override { return target_->IsSequential(); }
  const char* Map(size_t length) override { return target_->Map(length); }
  void Unmap(const char* view, size_t length) override { target_->Unmap(view, length); }
  int Lock(int64_t offset, int64_t length, LockMode mode, bool wait) override {
    return target_->Lock(offset, length, mode, wait);
  }
  int TestLock(int64_t offset, int64_t length, LockMode mode, bool* held) override {
    return target_->TestLock(offset, length, mode, held);
  }

 private:
  FaultEnv* env_;
  std::unique_ptr<File> target_;
};

}  // namespace

int64_t MemoryFile::ReadAt(int64_t offset, void* buffer, size_t n) {
  // A sequential file ignores offset and reads on from read_. For "abcdef", ReadAt(4, buf, 10)
  // copies the 2 bytes "ef"; at or past the end it returns 0.
  size_t from = sequential_ ? read_ : static_cast<size_t>(std::max<int64_t>(offset, 0));
  if (offset < 0 && !sequential_) return -EINVAL;
  if (from >= data_.size()) return 0;
  size_t count = std::min(n, data_.size() - from);
  std::memcpy(buffer, data_.data() + from, count);
  if (sequential_) read_ += count;
  return static_cast<int64_t>(count);
}

int64_t MemoryFile::WriteAt(int64_t offset, const void* data, size_t n) {
  if (sequential_) {
    data_.append(static_cast<const char*>(data), n);
    return static_cast<int64_t>(n);
  }
  if (offset < 0) return -EINVAL;
  size_t at = static_cast<size_t>(offset);
  // Writing past the end fills the gap with zero bytes: on a 3-byte file, WriteAt(5, p, 2) leaves
  // 7 bytes, with bytes 3 and 4 zero.
  if (data_.size() < at + n) data_.resize(at + n, '\0');
  std::memcpy(data_.data() + at, data, n);
  return static_cast<int64_t>(n);
}

int64_t MemoryFile::Size() {
  // A sequential file has no size, like a pipe.
  if (sequential_) return -ESPIPE;
  return static_cast<int64_t>(data_.size());
}

int MemoryFile::Truncate(int64_t size) {
  if (sequential_ || size < 0) return EINVAL;
  data_.resize(static_cast<size_t>(size), '\0');
  return 0;
}

void FaultEnv::FailNth(Op op, int n, int error, bool sticky) {
  // An n below 1 acts as 1. A new plan replaces the earlier plan for that kind, including a sticky
  // failure already under way.
  plans_[op] = Plan{std::max(n, 1), error, sticky, false};
}

// Torn writes, variables, the clock and the standard streams stay as set.
void FaultEnv::Reset() {
  for (Plan& p : plans_) p = Plan{};
  std::fill(std::begin(counts_), std::end(counts_), 0);
  total_ = 0;
  exit_at_ = 0;
}

int FaultEnv::Check(Op op) {
  // total_ grows before the comparison, so it is at least 1 and an exit_at_ of 0 never matches.
  // The exit comes before the per-kind count and before any planned error.
  if (++total_ == exit_at_) std::_Exit(exit_code_);
  ++counts_[op];
  Plan& p = plans_[op];
  if (p.failing) return p.error;
  if (p.remaining == 0) return 0;
  // FailNth(kWrite, 3) sets remaining to 3: the first two writes return 0 and the third returns
  // the error. Without sticky, remaining is then 0, so later writes succeed.
  if (--p.remaining > 0) return 0;
  if (p.sticky) {
    p.failing = true;
  }
  return p.error;
}

int FaultEnv::OpenFile(const std::string& path, int flags, std::unique_ptr<File>* file) {
  // The open is counted before the real one. A real failure is passed back unwrapped, and a
  // success is wrapped in FaultFile.
  int err = Check(kOpen);
  if (err != 0) return err;
  std::unique_ptr<File> real;
  err = target()->OpenFile(path, flags, &real);
  if (err != 0) return err;
  *file = std::make_unique<FaultFile>(this, std::move(real));
  return 0;
}

File* FaultEnv::StandardStream(int which) {
  // Replacement streams are returned as they are, not wrapped, so their writes are never counted
  // or failed.
  if (which >= 0 && which < 3 && streams_[which] != nullptr) return streams_[which];
  return target()->StandardStream(which);
}

int FaultEnv::RemoveFile(const std::string& path) {
  int err = Check(kRemove);
  return err != 0 ? err : target()->RemoveFile(path);
}

int FaultEnv::RenameFile(const std::string& from, const std::string& to, bool replace) {
  int err = Check(kRename);
  return err != 0 ? err : target()->RenameFile(from, to, replace);
}

int FaultEnv::MakeFolder(const std::string& path) {
  int err = Check(kMakeFolder);
  return err != 0 ? err : target()->MakeFolder(path);
}

std::optional<std::string> FaultEnv::GetVariable(const std::string& name) {
  // Names match exactly. A name set to nullopt answers unset without asking the real environment.
  auto it = variables_.find(name);
  if (it != variables_.end()) return it->second;
  return target()->GetVariable(name);
}

void FaultEnv::SetVariable(const std::string& name, std::optional<std::string> value) {
  variables_[name] = std::move(value);
}

LocalTime FaultEnv::Now() { return now_ ? *now_ : target()->Now(); }

int FaultEnv::Spawn(const std::vector<std::string>& argv, bool wait, int* exit_code) {
  int err = Check(kSpawn);
  return err != 0 ? err : target()->Spawn(argv, wait, exit_code);
}

}  // namespace tessaly::platform
