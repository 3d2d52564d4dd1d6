// The engine's catalog over the file structures: layouts, buffers and key
// stores come from data/definitions/structures.h, and structure changes close and reset
// the files they touch.
#include "data/records/datafile_structures.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/messages.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tessaly {

namespace {

// Adapter through which the data file engine reads layouts, buffers and key parts from the file
// structures; UseStructuresForDataFiles registers its one static instance.
class StructureCatalog final : public DataFileCatalog {
 public:
  int FileCount() override { return tessaly::FileCount(); }

  // Valid files are numbered 1 to FileCount(); any other number answers kDataOutBound. Keys are
  // read from number 1 up, and the first failure from KeySegments is returned with `layout`
  // holding only the keys copied before it.
  Status Layout(int file, DataFileLayout* layout) override {
    if (file < 1 || file > tessaly::FileCount()) return Status::kDataOutBound;
    layout->name = FileName(file).str();
    layout->folder = FileFolder(file).str();
    layout->record_length = RecordLength(file);
    layout->has_line_number = FileHasLineNumber(file);
    layout->keys.clear();
    int keys = KeyCount(file);
    for (int k = 1; k <= keys; ++k) {
      KeyLayout key;
      Status s = KeySegments(file, k, &key);
      if (s != Status::kOk) return s;
      DataKeyDef def;
      for (int i = 0; i < key.count; ++i) {
        def.segments.push_back(DataKeySegment{key.segments[i].offset, key.segments[i].length});
      }
      layout->keys.push_back(std::move(def));
    }
    return Status::kOk;
  }

  DataRecordBuffers Buffers(int file) override {
    RecordBuffers b = FileRecordBuffers(file);
    return DataRecordBuffers{b.current, b.saved, b.length};
  }

  // A part that is exactly one field goes through that field's store, so a
  // numeric key part lands right-aligned as the field keeps it. A segment
  // over several fields, or part of one, takes its bytes as they are.
  Status StoreKeyParts(int file, int key, Slice text) override {
    KeyLayout layout;
    Status s = KeySegments(file, key, &layout);
    if (s != Status::kOk) return s;
    RecordBuffers b = FileRecordBuffers(file);
    if (b.current == nullptr) return Status::kFileNotInit;
    // `at` advances by each segment's full length even when the text is shorter. With segments of
    // 4 and 6 bytes, "AB12XY" gives the parts "AB12" and "XY". "AB" gives "AB" and then an empty
    // second part.
    size_t at = 0;
    for (int i = 0; i < layout.count; ++i) {
      const KeySegment& seg = layout.segments[i];
      Slice part =
          at < text.size()
              ? Slice(text.data() + at,
                      static_cast<uint16_t>(std::min<size_t>(seg.length, text.size() - at)))
              : Slice();
      at += seg.length;
      FieldDesc field;
      if (FieldInfo(file, layout.fields[i], &field) == Status::kOk && field.offset == seg.offset &&
          field.width == seg.length) {
        s = FieldStore(file, layout.fields[i], part);
        if (s.is_error()) return s;
        continue;
      }
      // A segment reaching past the record buffer answers kInternalError instead of writing beyond
      // it.
      if (seg.offset + seg.length > b.length) return Status::kInternalError;
      // The blanks go in first, so a part shorter than its segment leaves the rest of the segment
      // blank.
      std::memset(b.current + seg.offset, ' ', seg.length);
      std::memcpy(b.current + seg.offset, part.data(), part.size());
    }
    return Status::kOk;
  }
};

// Defining a file and removing it both reset the engine's state for that file. Other events change
// nothing here.
void OnStructureEvent(int file, StructureEvent event) {
  switch (event) {
    case StructureEvent::kFileDefined:
    case StructureEvent::kFileRemoving:
      DataFileReset(file);
      break;
  }
}

}  // namespace

void UseStructuresForDataFiles() {
  // The catalog is function-local static so it outlives every use by the engine. The previous
  // catalog and handler that the setters return are dropped.
  static StructureCatalog catalog;
  (void)SetDataFileCatalog(&catalog);
  (void)SetStructureEventHandler(&OnStructureEvent);
}

namespace {

constexpr int kDataFilePartMessage = 134;

// The lengths must match, and then each byte is compared after `tolower`.
bool SameNativePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

Status RefuseDataFilePart(const std::string& target) {
  std::string wanted;
  // A target that cannot be resolved is not refused; the answer is kOk.
  if (platform::ResolvePath(target, platform::Resolve::kForCreate, &wanted) != 0) return Status::kOk;
  // Every part of every data file is checked, and the first match ends the search.
  for (int f = 1; f <= FileCount(); ++f) {
    for (int part = 0; part < kDataFilePartCount; ++part) {
      std::string own = DataFilePath(f, static_cast<DataFilePart>(part));
      std::string native;
      // A part with no path, or one that does not resolve, cannot match and is skipped.
      if (own.empty() || platform::ResolvePath(own, platform::Resolve::kForCreate, &native) != 0) continue;
      if (!SameNativePath(native, wanted)) continue;
      AreaMark mark;
      Slice described = Trim(FileDescription(f));
      // The message names the data file by its trimmed description, or by its name when the
      // description is blank or unreadable.
      Slice file = described.ok() && !described.empty() ? described : FileName(f);
      Slice text = FormatMessage(kMessageLimit, Message(kDataFilePartMessage),
                                 Slice::Of(platform::ShownPath(target)), file);
      // When the message cannot be formatted, the detail is the target path alone.
      return mark.Release(SetDetail(Status::kBadInputData, text.ok() ? text : Slice::Of(target)));
    }
  }
  return Status::kOk;
}

}  // namespace tessaly
