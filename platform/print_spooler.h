// The system's print service: print queues that take raw jobs and
// documents.
//
// A raw job is a document whose bytes reach the printer unchanged (the
// printer's own control codes, code page 850 text): the queue applies no
// filter. A document job (a PDF) goes through the queue's filters, which
// turn it into what its printer takes. The spooler in use is the CUPS one unless a test installed
// another (SetSpooler), so that what a device sends to a queue can be
// checked without a print server.
//
// The CUPS spooler talks to the server named by the environment variable
// CUPS_SERVER ("host", "host:port" or a socket path), else to the one the
// CUPS client settings name (normally the local socket). A queue is known
// when the server answers for it; nothing is looked for on the network.
//
// Plain C++ types only; errors are errno values: ENOENT for a queue or a
// default queue that does not exist, ECONNREFUSED when no server answers,
// EIO when the server refused or broke off a job.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tessaly::platform {

// One job being sent. Destroying a job that was not finished cancels it,
// so that a half-written document is never printed.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  // Sends n bytes: 0, or EIO when the server did not take them all.
  virtual int Write(const void* data, size_t n) = 0;
  // Ends the document; the queue prints it. 0 or EIO.
  virtual int Finish() = 0;
};

class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;
  // 0 when `queue` exists, ENOENT when it does not, or another errno when
  // the server cannot be asked.
  virtual int FindQueue(const std::string& queue) = 0;
  // The default queue's name: 0, or ENOENT when none is set.
  virtual int DefaultQueue(std::string* queue) = 0;
  // Starts a raw job titled `title` on `queue`.
  virtual int StartRawJob(const std::string& queue, const std::string& title,
                          std::unique_ptr<PrintJob>* job) = 0;
  // Starts a job titled `title` on `queue` whose document is in `format`
  // (a MIME type: "application/pdf").
  virtual int StartDocumentJob(const std::string& queue, const std::string& title,
                               const std::string& format, std::unique_ptr<PrintJob>* job) = 0;
  // What the server said last, for the user; may be empty.
  virtual std::string LastError() { return std::string(); }
};

// The spooler in use.
PrintSpooler& CurrentSpooler();
// The CUPS spooler (never replaced).
PrintSpooler& CupsSpooler();
// Installs `spooler` (null restores the CUPS one); returns the previous one.
PrintSpooler* SetSpooler(PrintSpooler* spooler);

}  // namespace tessaly::platform
