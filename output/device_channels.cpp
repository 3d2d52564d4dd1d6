// The file, screen, serial and print queue channels.

#include "output/device_channels.h"

#include <cerrno>
#include <string>

#include "core/environment_table.h"
#include "core/folders.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/io/streams.h"
#include "output/pdf_document.h"
#include "output/serial_ports.h"
#include "platform/print_spooler.h"
#include "platform/process.h"

namespace tessaly {
namespace {

// OpenInstalledChannel picks its opener by kind. kDevPdf uses g_pdf_opener, and every other kind
// uses g_desktop_opener. The desktop opener stays null until SetChannelOpener installs one, and
// until then that kind fails with kFeatureRemoved.
ChannelOpener g_pdf_opener = &OpenPdfChannel;
ChannelOpener g_desktop_opener = nullptr;

// Declared ahead of its definition so that g_shower can start out pointing at it. SetScreenShower
// puts it back whenever it is given null, so g_shower is never null.
Status HeadlessShowScreen(Device& device, Slice path);
ScreenShower g_shower = &HeadlessShowScreen;

// Records the error for the device area at level 1 and returns the code with its detail, so
// callers can return the result directly.
Status Fail(Status code, Slice detail) {
  return RecordError(1, ErrorArea::kDevices, SetDetail(code, detail));
}

// ---- Files -----------------------------------------------------------------------------

// A file takes its bytes in blocks: a report writes a value at a time, and
// a write and a size query of the file system for each would cost more than
// the report itself. A printer port (a device path) gets every write at once.
class FileChannel : public DeviceChannel {
 public:
  // Owns the stream slot. The destructor flushes what is still held, ignoring any failure because
  // there is no device to name, and then closes the slot.
  explicit FileChannel(int slot) : slot_(slot) {}
  ~FileChannel() override {
    (void)Flush();
    StreamClose(slot_);
  }

  // Ports get each write at once. Other bytes wait until at least kBlock are held, and the whole
  // held run is then written unsplit. For example, with 70-byte writes, the 937th write brings the
  // total to 65,590 bytes, which is at least 65,536, so all 65,590 are written in one call.
  Status Write(Device& device, Slice bytes) override {
    if ((device.kind & kDevPort) != 0) return Deliver(device, bytes.data(), bytes.size());
    pending_.append(bytes.data(), bytes.size());
    if (pending_.size() < kBlock) return Status::kOk;
    return Flush(&device);
  }
  Status Finish(Device& device) override { return Flush(&device); }
  // Flushes before closing. Setting slot_ to kNoStream makes any later Flush, such as the one in
  // the destructor, return without writing.
  Status Close(Device& device) override {
    Status s = Flush(&device);
    StreamClose(slot_);
    slot_ = kNoStream;
    return s;
  }

 protected:
  static constexpr size_t kBlock = 64 * 1024;

  // Writes what is held; a failure names the device (when one is given).
  Status Flush(Device* device = nullptr) {
    if (pending_.empty() || slot_ == kNoStream) return Status::kOk;
    // The swap empties pending_ before the write. A failed write therefore drops those bytes
    // instead of sending them again on the next flush.
    std::string bytes;
    bytes.swap(pending_);
    if (device == nullptr) {
      (void)StreamWrite(slot_, -1, bytes.data(), bytes.size());
      return Status::kOk;
    }
    return Deliver(*device, bytes.data(), bytes.size());
  }

  int slot_;

 private:
  // Any count other than `size`, including a short write, is a failure. The status depends on
  // whether the device is a port.
  Status Deliver(Device& device, const char* data, size_t size) {
    if (StreamWrite(slot_, -1, data, size) != static_cast<int>(size)) {
      // A printer port that refuses bytes is a device failure; a file that
      // cannot grow is a file failure.
      return Fail((device.kind & kDevPort) ? Status::kDeviceIoError : Status::kFileIo,
                  Slice::Of(device.name));
    }
    return Status::kOk;
  }

  std::string pending_;
};

// ---- The screen --------------------------------------------------------------------------

class ScreenChannel final : public FileChannel {
 public:
  // path_ is the temporary file named by OpenScreenChannel. Finish shows it, and Close and the
  // destructor delete it.
  ScreenChannel(int slot, std::string path) : FileChannel(slot), path_(std::move(path)) {}
  // Closes the slot first and marks it kNoStream, so the base destructor's Flush returns at once.
  // The mark scopes whatever the path's slice takes on the string area.
  ~ScreenChannel() override {
    StreamClose(slot_);
    slot_ = kNoStream;
    AreaMark mark;
    (void)FileDelete(Slice::Of(path_));
  }
  // The flush must come first so that the shower reads every byte written. The file stays open
  // until Close.
  Status Finish(Device& device) override {
    Status s = Flush(&device);
    if (!s.ok()) return s;
    return g_shower(device, Slice::Of(path_));
  }
  // Nothing is flushed here. Bytes still held are dropped along with the file, which only Finish
  // shows.
  Status Close(Device&) override {
    StreamClose(slot_);
    slot_ = kNoStream;
    AreaMark mark;
    (void)FileDelete(Slice::Of(path_));
    return Status::kOk;
  }

 private:
  std::string path_;
};

// Copies the file to stream 1 in chunks of up to 4096 bytes, reading at offset `at`. A 10,000-byte
// file reads 4096, 4096 and 1808 bytes, then 0, which ends the loop. A failed read also ends it,
// with no error. A short write to stream 1 gives kDiskWriteError naming "CON".
Status HeadlessShowScreen(Device&, Slice path) {
  AreaMark mark;
  int slot = StreamOpen(path, kStreamReadOnly | kStreamSilent);
  if (slot == kNoStream) return Fail(Status::kDiskIo, path);
  char buffer[4096];
  int64_t at = 0;
  Status s;
  for (;;) {
    int n = StreamRead(slot, at, sizeof(buffer), buffer, sizeof(buffer));
    if (n <= 0) break;
    if (StreamWrite(1, -1, buffer, static_cast<size_t>(n)) != n) {
      s = Fail(Status::kDiskWriteError, "CON");
      break;
    }
    at += n;
  }
  StreamClose(slot);
  return s;
}

// ---- Serial ports ------------------------------------------------------------------------

class SerialChannel final : public DeviceChannel {
 public:
  // Owns the serial slot. Write passes SerialWrite's status back unchanged, without recording or
  // naming the device.
  explicit SerialChannel(int slot) : slot_(slot) {}
  ~SerialChannel() override { SerialClose(slot_); }
  Status Write(Device& device, Slice bytes) override {
    (void)device;
    return SerialWrite(slot_, bytes);
  }
  Status Close(Device&) override {
    SerialClose(slot_);
    slot_ = -1;
    return Status::kOk;
  }

 private:
  int slot_;
};

// ---- Print queues ------------------------------------------------------------------------

class QueueChannel final : public DeviceChannel {
 public:
  // Owns the print job. With no job, every write fails with kDeviceIoError naming the device.
  explicit QueueChannel(std::unique_ptr<platform::PrintJob> job) : job_(std::move(job)) {}
  Status Write(Device& device, Slice bytes) override {
    if (!job_ || job_->Write(bytes.data(), bytes.size()) != 0) {
      return Fail(Status::kDeviceIoError, Slice::Of(device.name));
    }
    return Status::kOk;
  }
  // Finish submits the job. The reset happens whether or not it failed, so a second Close returns
  // kOk.
  Status Close(Device& device) override {
    if (!job_) return Status::kOk;
    int err = job_->Finish();
    job_.reset();
    if (err != 0) return Fail(Status::kDeviceIoError, Slice::Of(device.name));
    return Status::kOk;
  }

 private:
  std::unique_ptr<platform::PrintJob> job_;
};

}  // namespace

// Any kind other than kDevPdf sets the desktop opener. The previous opener is returned so a caller
// can restore it. Installing null makes that kind fail in OpenInstalledChannel.
ChannelOpener SetChannelOpener(uint8_t kind, ChannelOpener opener) {
  ChannelOpener* slot = kind == kDevPdf ? &g_pdf_opener : &g_desktop_opener;
  ChannelOpener previous = *slot;
  *slot = opener;
  return previous;
}

ScreenShower SetScreenShower(ScreenShower shower) {
  ScreenShower previous = g_shower;
  g_shower = shower != nullptr ? shower : &HeadlessShowScreen;
  return previous;
}

// With `plain`, the extension after the last dot is compared in upper case. "report.log" is kept
// and appended to, while "report.txt" is deleted. A path with no dot has an empty extension and is
// deleted. The dot may lie in a folder part: for "a.b/rep" the extension is "B/REP", so that file
// is deleted. An open failure that leaves `status` ok is reported as kFileNotFound.
Status OpenFileChannel(Device& device, bool plain, std::unique_ptr<DeviceChannel>* channel) {
  AreaMark mark;
  Slice path = Slice::Of(device.name);
  if (plain) {
    uint16_t dot = FindLast(path, ".", FindKind::kChar);
    Slice ext = dot == kNotFound ? Slice() : Upper(Substring(path, dot + 1));
    if (ext != Slice("LOG") && ext != Slice("OUT")) (void)FileDelete(path);
  }
  Status status;
  int slot = StreamOpen(path, kStreamAppend | kStreamSilent, &status);
  if (slot == kNoStream) {
    return mark.Release(Fail(status.ok() ? Status::kFileNotFound : status, path));
  }
  device.handle = slot;
  *channel = std::make_unique<FileChannel>(slot);
  return mark.Release(Status::kOk);
}

// The name joins the process id and a per-process counter, so process 4321's third screen is
// "tsyscr4321_3.txt". Any leftover file of that name is deleted before opening for writing.
// device.name becomes the full path, so later failures name the temporary file. A path that cannot
// be built fails with kDiskIo naming TEMP.
Status OpenScreenChannel(Device& device, std::unique_ptr<DeviceChannel>* channel) {
  static int counter = 0;
  AreaMark mark;
  std::string name =
      "tsyscr" + std::to_string(platform::ProcessId()) + "_" + std::to_string(++counter) + ".txt";
  Slice path = JoinPath(EnvValue("TEMP"), Slice::Of(name));
  if (!path.ok()) return mark.Release(Fail(Status::kDiskIo, "TEMP"));
  (void)FileDelete(path);
  Status status;
  int slot = StreamOpen(path, kStreamWrite | kStreamSilent, &status);
  if (slot == kNoStream) return mark.Release(Fail(Status::kDiskIo, path));
  device.handle = slot;
  device.name = path.str();
  *channel = std::make_unique<ScreenChannel>(slot, path.str());
  return mark.Release(Status::kOk);
}

Status OpenSerialChannel(Device& device, Slice spec, std::unique_ptr<DeviceChannel>* channel) {
  int slot = -1;
  // SerialOpen's status is returned as it is and is not recorded through Fail.
  Status s = SerialOpen(spec, &slot);
  if (!s.ok()) return s;
  device.handle = slot;
  *channel = std::make_unique<SerialChannel>(slot);
  return Status::kOk;
}

bool IsPrintQueue(Slice name) {
  // FindQueue returns 0 when the trimmed name is found.
  return platform::CurrentSpooler().FindQueue(Trim(name).str()) == 0;
}

// The default queue is used only with `or_default` and only when the named queue is not found. A
// failed or empty default lookup is kInternalError naming device.name before it is replaced.
// device.name then becomes the queue actually used. A job that will not start gives kBadInputData,
// with ": " and the spooler's reason after the queue name when it gives one.
Status OpenQueueChannel(Device& device, Slice queue, bool or_default,
                        std::unique_ptr<DeviceChannel>* channel) {
  platform::PrintSpooler& spooler = platform::CurrentSpooler();
  AreaMark mark;
  std::string name = Trim(queue).str();
  if (or_default && spooler.FindQueue(name) != 0) {
    name.clear();
    if (spooler.DefaultQueue(&name) != 0 || name.empty()) {
      return mark.Release(Fail(Status::kInternalError, Slice::Of(device.name)));
    }
  }
  device.name = name;
  std::unique_ptr<platform::PrintJob> job;
  int err = spooler.StartRawJob(name, GetEnvironment(kEnvDescription).str(), &job);
  if (err != 0) {
    std::string why = spooler.LastError();
    Slice detail = why.empty() ? Slice::Of(name) : Concat({Slice::Of(name), ": ", Slice::Of(why)});
    return mark.Release(Fail(Status::kBadInputData, detail));
  }
  *channel = std::make_unique<QueueChannel>(std::move(job));
  return mark.Release(Status::kOk);
}

Status OpenInstalledChannel(Device& device, uint8_t kind, std::unique_ptr<DeviceChannel>* channel) {
  ChannelOpener opener = kind == kDevPdf ? g_pdf_opener : g_desktop_opener;
  if (opener == nullptr) return Fail(Status::kFeatureRemoved, Slice::Of(device.name));
  return opener(device, channel);
}

}  // namespace tessaly
