// The journal of a shared writer: what this process changed in an index
// since it last met the index on the disk, replayed onto another process's
// newer index at commit so that neither process's changes are lost.
#include <algorithm>
#include <string>

#include "data/engine/datafile_internal.h"

namespace tessaly::datafile {

// Records this process's change for a merge at commit (shared writers only).
void Journal(FileState* st, JournalEntry::Kind kind, int32_t record, uint32_t mask,
             const char* old_record) {
  if (!st->shared_writer()) return;
  JournalEntry e{kind, record, mask, {}};
  if (old_record != nullptr) {
    for (const Key& key : st->keys) e.old_keys += KeyText(key, old_record);
  }
  st->journal.push_back(std::move(e));
}

// Replays this process's journal onto `disk`, another process's newer index.
void ReplayJournal(FileState* st, Index& disk) {
  int keys = static_cast<int>(st->keys.size());
  for (const JournalEntry& e : st->journal) {
    switch (e.kind) {
      case JournalEntry::kInsert: {
        auto it = std::find(disk.free.begin(), disk.free.end(), e.record);
        if (it != disk.free.end()) disk.free.erase(it);
        const char* rec = st->records.Get(e.record);
        if (rec == nullptr) break;
        std::string now = KeyText(st->keys[0], rec);
        if (FindEntry(st, disk, 0, e.record, now.data()) != KeyOrder::kAbsent) break;
        for (int k = 0; k < keys; ++k) {
          rec = st->records.Get(e.record);
          if (rec == nullptr) break;
          std::string text = KeyText(st->keys[static_cast<size_t>(k)], rec);
          (void)InsertEntry(st, disk, k, e.record, text.data());
        }
        break;
      }
      case JournalEntry::kRemove: {
        size_t at = 0;
        bool listed = false;
        for (int k = 0; k < keys; ++k) {
          const Key& key = st->keys[static_cast<size_t>(k)];
          listed |= RemoveEntry(st, disk, k, e.record, e.old_keys.data() + at);
          at += key.length;
        }
        if (listed || std::find(disk.free.begin(), disk.free.end(), e.record) == disk.free.end()) {
          disk.free.push_back(e.record);
        }
        break;
      }
      case JournalEntry::kRekey: {
        size_t at = 0;
        for (int k = 0; k < keys; ++k) {
          const Key& key = st->keys[static_cast<size_t>(k)];
          const char* old_text = e.old_keys.data() + at;
          at += key.length;
          if ((e.key_mask & (1u << k)) == 0) continue;
          if (!RemoveEntry(st, disk, k, e.record, old_text)) continue;
          const char* rec = st->records.Get(e.record);
          if (rec == nullptr) continue;
          std::string text = KeyText(key, rec);
          (void)InsertEntry(st, disk, k, e.record, text.data());
        }
        break;
      }
    }
  }
}

}  // namespace tessaly::datafile
