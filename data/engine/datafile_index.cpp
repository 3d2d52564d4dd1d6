// The index file: its image in memory, the checks that tell damage, and the
// safe way it reaches the disk (the layout is drawn in datafile_internal.h).
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "core/status.h"
#include "data/engine/datafile_internal.h"
#include "platform/files.h"

namespace tessaly::datafile {

// The image is copied straight between the file bytes and int32_t values with no byte swapping, so
// the build is refused on any host that is not little-endian.
static_assert(std::endian::native == std::endian::little,
              "the index file is little-endian and is copied as it is");

namespace {

constexpr size_t kProblemLimit = 200;

// An unaligned-safe read of the 32-bit number at byte `at`; callers must first make sure that at +
// 4 <= image.size().
int32_t ReadInt(const std::string& image, size_t at) {
  int32_t v;
  std::memcpy(&v, image.data() + at, 4);
  return v;
}

// Collects problem texts for ParseIndex: at most kProblemLimit texts, then a single marker line,
// while count_ keeps counting every problem; with a null `out` only the count is kept.
class Problems {
 public:
  Problems(std::vector<std::string>* out, bool all) : out_(out), all_(all) {}
  // Returns whether the caller should go on looking.
  bool Add(std::string what) {
    ++count_;
    if (out_ != nullptr) {
      if (out_->size() < kProblemLimit) {
        out_->push_back(std::move(what));
      } else if (out_->size() == kProblemLimit) {
        out_->push_back("(more problems not listed)");
      }
    }
    // With `all` false this returns false, so the first problem ends the parse.
    return all_;
  }
  int count() const { return count_; }

 private:
  std::vector<std::string>* out_;
  bool all_;
  int count_ = 0;
};

}  // namespace

bool ParseIndex(const std::string& image, int keys, int64_t records, Index* index,
                std::vector<std::string>* problems, bool all) {
  Problems found(problems, all);
  // Every order is reset to empty before any check, so a damaged image leaves `index` with `keys`
  // empty orders and no free slots, and an empty image reads as a new file.
  index->orders.assign(static_cast<size_t>(keys), KeyOrder());
  index->free.clear();
  if (image.empty()) return true;
  if (image.size() < 8) {
    found.Add("the index is " + std::to_string(image.size()) +
              " bytes long, shorter than its 8-byte header");
    return false;
  }
  int32_t f = ReadInt(image, 0);
  int32_t n = ReadInt(image, 4);
  if (f < 0 || n < 0) {
    found.Add("the index header holds a negative count (free " + std::to_string(f) + ", live " +
              std::to_string(n) + ")");
    return false;
  }
  // The sum is done in 64 bits so that a large header cannot overflow it; for example f=2, n=3 and
  // keys=2 need 8 + 4*(2+6) = 40 bytes.
  uint64_t expected = 8 + 4 * (static_cast<uint64_t>(f) + static_cast<uint64_t>(n) * keys);
  if (image.size() != expected) {
    found.Add("the index is " + std::to_string(image.size()) + " bytes long; " + std::to_string(f) +
              " free and " + std::to_string(n) + " live records with " + std::to_string(keys) +
              " keys need " + std::to_string(expected));
    return false;
  }
  if (static_cast<int64_t>(f) + n > records) {
    if (!found.Add("the index holds " + std::to_string(static_cast<int64_t>(f) + n) + " records (" +
                   std::to_string(n) + " live, " + std::to_string(f) +
                   " free) but the record file holds " + std::to_string(records))) {
      return false;
    }
  }

  // What each slot is: 0 unseen, 1 free, 2 live (listed by key 1).
  std::vector<uint8_t> kind(static_cast<size_t>(records), 0);
  // The entries are copied into an int32_t vector so they can be read aligned; the length check
  // above makes the count exactly f + n*keys.
  std::vector<int32_t> all_entries(image.size() / 4 - 2);
  if (!all_entries.empty()) {
    std::memcpy(all_entries.data(), image.data() + 8, all_entries.size() * 4);
  }
  const int32_t* free_list = all_entries.data();
  for (int32_t i = 0; i < f; ++i) {
    int32_t r = free_list[i];
    if (r < 0 || r >= records) {
      if (!found.Add("free slot " + std::to_string(i + 1) + " names record " + std::to_string(r) +
                     ", beyond the record file")) {
        return false;
      }
      continue;
    }
    // In this pass a slot can only already be marked 1, so a non-zero mark means a duplicate on
    // the free list.
    if (kind[static_cast<size_t>(r)] != 0) {
      if (!found.Add("record " + std::to_string(r) + " is listed twice as free")) return false;
      continue;
    }
    kind[static_cast<size_t>(r)] = 1;
  }
  // One array serves every key without being cleared: it stores the number of the key that last
  // listed the slot, so a value equal to k means that key k has just repeated the slot.
  std::vector<int32_t> seen_in;  // for keys 2..K: the last key that listed the slot
  if (keys > 1) seen_in.assign(static_cast<size_t>(records), 0);
  for (int k = 1; k <= keys; ++k) {
    const int32_t* order = free_list + f + static_cast<size_t>(n) * (k - 1);
    for (int32_t i = 0; i < n; ++i) {
      int32_t r = order[i];
      auto where = [&] {
        return "entry " + std::to_string(i + 1) + " of key " + std::to_string(k);
      };
      if (r < 0 || r >= records) {
        if (!found.Add(where() + " names record " + std::to_string(r) +
                       ", beyond the record file")) {
          return false;
        }
        continue;
      }
      uint8_t& slot = kind[static_cast<size_t>(r)];
      if (k == 1) {
        if (slot == 2) {
          if (!found.Add(where() + " repeats record " + std::to_string(r))) return false;
        } else if (slot == 1) {
          if (!found.Add(where() + " names record " + std::to_string(r) + ", which is free")) {
            return false;
          }
        } else {
          slot = 2;
        }
        // Setting 1 here lets key 2 start with no slot counted as seen by it.
        if (keys > 1) seen_in[static_cast<size_t>(r)] = 1;
        continue;
      }
      // A slot still marked 0 or 1 is one that key 1 did not list as live.
      if (slot != 2) {
        if (!found.Add(where() + " names record " + std::to_string(r) +
                       ", which key 1 does not list")) {
          return false;
        }
        continue;
      }
      if (seen_in[static_cast<size_t>(r)] == k) {
        if (!found.Add(where() + " repeats record " + std::to_string(r))) return false;
        continue;
      }
      seen_in[static_cast<size_t>(r)] = k;
    }
    // This listing scan is only needed when a problem was found. With none, key k holds n distinct
    // live slots and key 1 marked exactly n slots live, so key k must cover all of them.
    if (k > 1 && found.count() > 0) {
      for (int64_t r = 0; r < records; ++r) {
        if (kind[static_cast<size_t>(r)] == 2 && seen_in[static_cast<size_t>(r)] != k &&
            !found.Add("key " + std::to_string(k) + " does not list record " + std::to_string(r))) {
          return false;
        }
      }
    }
  }
  // With `all` set, the problems have piled up to this point; the index itself stays empty.
  if (found.count() > 0) return false;

  // The index is filled only after every check has passed.
  index->free.assign(free_list, free_list + f);
  for (int k = 0; k < keys; ++k) {
    index->orders[static_cast<size_t>(k)].Assign(free_list + f + static_cast<size_t>(n) * k,
                                                 static_cast<size_t>(n));
  }
  return true;
}

// Runs the same header and length checks as ParseIndex, without listing problems; for the 40-byte
// example above the result is 5.
int64_t IndexListedRecords(const std::string& image, int keys) {
  if (image.empty()) return 0;
  if (image.size() < 8) return -1;
  int32_t f = ReadInt(image, 0);
  int32_t n = ReadInt(image, 4);
  if (f < 0 || n < 0) return -1;
  uint64_t expected = 8 + 4 * (static_cast<uint64_t>(f) + static_cast<uint64_t>(n) * keys);
  if (image.size() != expected) return -1;
  return static_cast<int64_t>(f) + n;
}

bool HoldsLiveRecords(RecordFile* records) {
  for (int64_t r = 0, n = records->records(); r < n; ++r) {
    const char* rec = records->Get(r);
    // A record that cannot be read counts as live, so the answer is then true.
    if (rec == nullptr || rec[0] != kDeletedMark) return true;
  }
  return false;
}

// Measured on a million records of 60 bytes with two 10-byte keys written
// in random key order (a shared 2-core machine): the open took 0.5-0.75 s,
// a look at every pair of both orders 1.8-4.3 s more, and 4096 spread pairs
// a key 1-2 ms. The spread pairs catch an order sorted by another key or
// not sorted at all; a single pair swapped is left to the check tool.
constexpr uint32_t kSortedPairsChecked = 4096;

bool OrdersLookSorted(FileState* st, const Index& index) {
  std::string previous;
  for (size_t k = 0; k < index.orders.size(); ++k) {
    const KeyOrder& order = index.orders[k];
    const Key& key = st->keys[k];
    uint32_t n = order.size();
    if (n < 2) continue;
    // Checks about kSortedPairsChecked pairs in each key. For n = 1,000,000 the step is
    // 999,999/4096 = 244, which gives about 4,098 pairs; below 4,098 entries the step is 1 and
    // every pair is checked.
    uint32_t step = std::max<uint32_t>(1, (n - 1) / kSortedPairsChecked);
    previous.resize(key.length);
    for (uint32_t i = 0; i + 1 < n; i += step) {
      const char* a = st->records.Get(order.At(i));
      if (a == nullptr) return false;
      // The key of `a` is copied out first, because the next Get may make the pointer `a` invalid.
      CopyKeyText(key, a, previous.data());
      const char* b = st->records.Get(order.At(i + 1));
      if (b == nullptr || CompareKey(key, previous.data(), key.length, b) > 0) return false;
    }
  }
  return true;
}

std::string IndexImage(const Index& index) {
  uint32_t f = static_cast<uint32_t>(index.free.size());
  // The buffer is sized on the assumption that every order holds n entries (invariant 1).
  uint32_t n = index.live();
  std::string image(8 + 4 * (static_cast<size_t>(f) + static_cast<size_t>(n) * index.orders.size()),
                    '\0');
  char* out = image.data();
  // The layout matches ParseIndex: the header, the free list, then every order, one block after
  // another.
  int32_t header[2] = {static_cast<int32_t>(f), static_cast<int32_t>(n)};
  std::memcpy(out, header, 8);
  out += 8;
  if (f > 0) std::memcpy(out, index.free.data(), 4 * static_cast<size_t>(f));
  out += 4 * static_cast<size_t>(f);
  for (const KeyOrder& order : index.orders) {
    order.ForEachBlock([&](const int32_t* data, size_t count) {
      std::memcpy(out, data, 4 * count);
      out += 4 * count;
    });
  }
  return image;
}

// The file's size is mixed into the starting state, so two images whose bytes agree up to the
// shorter length still give different digests.
uint64_t ImageDigest(const std::string& image) {
  // Two multiply-rotate lanes over 8-byte words; enough to tell two index
  // images apart, and fast enough to run over an 8 MB index at each commit.
  uint64_t a = 0x9E3779B97F4A7C15ull ^ image.size(), b = 0xC2B2AE3D27D4EB4Full;
  size_t i = 0;
  const char* p = image.data();
  // Takes 16 bytes per round, one 8-byte word for each lane; a 40-byte image gets two rounds here
  // and its last 8 bytes go through the byte-wise loop below.
  for (; i + 16 <= image.size(); i += 16) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, p + i + 8, 8);
    a = std::rotl((a ^ x) * 0x87C37B91114253D5ull, 31);
    b = std::rotl((b ^ y) * 0x4CF5AD432745937Full, 33);
  }
  for (; i < image.size(); ++i) a = (a ^ static_cast<unsigned char>(p[i])) * 0x100000001B3ull;
  return a ^ (b * 0x9E3779B97F4A7C15ull);
}

// A missing file returns 0 with *exists false, so the caller can tell "no index" apart from a
// failed read.
int ReadIndexFile(const std::string& native, std::string* image, bool* exists) {
  image->clear();
  *exists = false;
  platform::Env& env = platform::CurrentEnv();
  std::unique_ptr<platform::File> file;
  int err = env.OpenFile(native, platform::kOpenRead, &file);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  *exists = true;
  int64_t size = file->Size();
  // Size and ReadAt report failures as a negated errno.
  if (size < 0) return static_cast<int>(-size);
  image->resize(static_cast<size_t>(size));
  // ReadAt is skipped for an empty file.
  int64_t got = size == 0 ? 0 : file->ReadAt(0, image->data(), image->size());
  if (got < 0) return static_cast<int>(-got);
  // A shorter read: the file shrank under us; the image is what is there.
  image->resize(static_cast<size_t>(got));
  return 0;
}

int WriteIndexFile(const std::string& native, const std::string& image) {
  platform::Env& env = platform::CurrentEnv();
  // An index reached through a symbolic link is replaced where the link
  // leads, so the link and its record file keep naming the same data.
  std::string target;
  int err = env.FollowLinks(native, &target);
  if (err != 0) return err;
  // The side file goes next to the link's target, so the rename below stays within that target's
  // directory.
  std::string side = target + ".new";
  std::unique_ptr<platform::File> file;
  err = env.OpenFile(
      side, platform::kOpenWrite | platform::kOpenCreate | platform::kOpenTruncate, &file);
  if (err != 0) return err;
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t at = 0; at < image.size() && err == 0; at += kPiece) {
    size_t n = std::min(kPiece, image.size() - at);
    int64_t w = file->WriteAt(static_cast<int64_t>(at), image.data() + at, n);
    if (w < 0) {
      err = static_cast<int>(-w);
    } else if (static_cast<size_t>(w) < n) {
      // A write that stops short without an error is reported as ENOSPC.
      err = ENOSPC;
    }
  }
  // The image is forced to the disk and the file closed before the rename, so the rename never
  // puts an unsynced index in place of the old one.
  if (err == 0) err = file->Sync();
  file.reset();
  if (err == 0) err = env.RenameFile(side, target, /*replace=*/true);
  // The side file is removed after any failure; the result of the removal is ignored so that the
  // first error is the one returned.
  if (err != 0) (void)env.RemoveFile(side);
  return err;
}

Status Fail(Status code, const std::string& path) {
  // The detail holds the path in its shown form, as given by platform::ShownPath.
  return FailWithDetail(ErrorArea::kDataFile, code, Slice::Of(platform::ShownPath(path)));
}

}  // namespace tessaly::datafile
