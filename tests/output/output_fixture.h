// The output tests' world: the procedure test world with the device
// commands installed, no printer configuration held, and a print service
// that keeps its jobs in memory.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/device.h"
#include "output/device_commands.h"
#include "output/device_dialogs.h"
#include "output/printer_config.h"
#include "output/serial_ports.h"
#include "platform/print_spooler.h"
#include "tests/proc/proc_fixture.h"

namespace tessaly {

// A print service with named queues; each finished job keeps its bytes.
class FakeSpooler : public platform::PrintSpooler {
 public:
  struct Job {
    std::string queue;
    std::string title;
    std::string bytes;
    bool finished = false;
    std::string format = "application/vnd.cups-raw";
  };

  std::vector<std::string> queues;
  std::string default_queue;
  std::vector<Job> jobs;
  int accept_bytes = -1;  // after this many bytes a job refuses more; -1 never

  int FindQueue(const std::string& queue) override {
    for (const std::string& q : queues) {
      if (q == queue) return 0;
    }
    return ENOENT;
  }
  int DefaultQueue(std::string* queue) override {
    if (default_queue.empty()) return ENOENT;
    *queue = default_queue;
    return 0;
  }
  int StartRawJob(const std::string& queue, const std::string& title,
                  std::unique_ptr<platform::PrintJob>* job) override {
    if (FindQueue(queue) != 0) return ENOENT;
    jobs.push_back({queue, title, "", false});
    *job = std::make_unique<FakeJob>(this, jobs.size() - 1);
    return 0;
  }
  int StartDocumentJob(const std::string& queue, const std::string& title,
                       const std::string& format,
                       std::unique_ptr<platform::PrintJob>* job) override {
    int err = StartRawJob(queue, title, job);
    if (err == 0) jobs.back().format = format;
    return err;
  }

 private:
  class FakeJob : public platform::PrintJob {
   public:
    FakeJob(FakeSpooler* spooler, size_t index) : spooler_(spooler), index_(index) {}
    int Write(const void* data, size_t n) override {
      Job& job = spooler_->jobs[index_];
      if (spooler_->accept_bytes >= 0 &&
          job.bytes.size() + n > static_cast<size_t>(spooler_->accept_bytes)) {
        return EIO;
      }
      job.bytes.append(static_cast<const char*>(data), n);
      return 0;
    }
    int Finish() override {
      spooler_->jobs[index_].finished = true;
      return 0;
    }

   private:
    FakeSpooler* spooler_;
    size_t index_;
  };
};

class OutputTest : public ProcedureTest {
 protected:
  void SetUp() override {
    ProcedureTest::SetUp();
    InstallOutput();
    ForgetPrinterConfig();
    previous_spooler_ = platform::SetSpooler(&spooler_);
  }
  void TearDown() override {
    CloseProcedureDevices();
    SerialCloseAll();
    platform::SetSpooler(previous_spooler_);
    ForgetPrinterConfig();
    ProcedureTest::TearDown();
  }

  // Sets a text variable.
  static void Let(const std::string& name, const std::string& value) {
    AreaMark mark;
    ASSERT_FALSE(AssignText(Slice::Of(name), Slice::Of(value)).failed());
  }

  FakeSpooler spooler_;
  platform::PrintSpooler* previous_spooler_ = nullptr;
};

}  // namespace tessaly
