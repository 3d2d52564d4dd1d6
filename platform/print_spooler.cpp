// Raw print jobs through CUPS: the queue and the default queue are asked
// of the server with IPP requests on a connection of our own, so that the
// server named by CUPS_SERVER is used even after the library has cached
// another one, and no network discovery delays a look-up.

#include "platform/print_spooler.h"

#include <cups/cups.h>
#include <cups/ipp.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/env.h"

namespace tessaly::platform {
namespace {

// The connect timeout in milliseconds for every connection to the server.
constexpr int kConnectTimeoutMs = 5000;

// A name CUPS could hold as a queue: printable, without the characters
// that end a resource name.
bool PlausibleQueueName(const std::string& name) {
  // Spaces, control characters, DEL and the listed characters are refused, as are names over 127
  // bytes; such names get ENOENT without any contact with the server.
  if (name.empty() || name.size() > 127) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c == 127 || c == '/' || c == '\\' || c == '#' || c == '?') return false;
  }
  return true;
}

struct Server {
  std::string host;
  int port = 0;
};

Server ServerToAsk() {
  Server s;
  // The variable is read through the current Env, so a FaultEnv can set it.
  std::optional<std::string> named = CurrentEnv().GetVariable("CUPS_SERVER");
  if (named && !named->empty()) {
    s.host = *named;
    s.port = ippPort();
    size_t colon = s.host.rfind(':');
    // A port is split off only when the host is not a socket path, something follows the last
    // colon, and no ']' comes after it. "print.local:8631" gives port 8631; "[::1]" and
    // "/run/cups/cups.sock" stay whole with ippPort().
    if (s.host[0] != '/' && colon != std::string::npos && colon + 1 < s.host.size() &&
        s.host.find(']', colon) == std::string::npos) {
      s.port = std::atoi(s.host.c_str() + colon + 1);
      s.host.resize(colon);
    }
    return s;
  }
  s.host = cupsServer();
  s.port = ippPort();
  return s;
}

http_t* Connect() {
  Server s = ServerToAsk();
  // Every request opens a fresh connection, and the caller closes it; nullptr means the server
  // could not be reached within the timeout.
  return httpConnect2(s.host.c_str(), s.port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                      kConnectTimeoutMs, nullptr);
}

class CupsJob final : public PrintJob {
 public:
  CupsJob(http_t* http, std::string queue, int id)
      : http_(http), queue_(std::move(queue)), id_(id) {}
  // A job that is still open when destroyed has its upload connection closed. It is then cancelled
  // over a new connection, and a failure to cancel is ignored.
  ~CupsJob() override {
    if (http_ == nullptr) return;
    // An unfinished document is cancelled, never printed half.
    httpClose(http_);
    if (http_t* http = Connect()) {
      (void)cupsCancelJob2(http, queue_.c_str(), id_, 0);
      httpClose(http);
    }
  }

  int Write(const void* data, size_t n) override {
    if (http_ == nullptr) return EIO;
    // A zero-byte write sends nothing. Any answer other than HTTP_STATUS_CONTINUE means the server
    // did not accept the data.
    if (n == 0) return 0;
    return cupsWriteRequestData(http_, static_cast<const char*>(data), n) == HTTP_STATUS_CONTINUE
               ? 0
               : EIO;
  }

  int Finish() override {
    if (http_ == nullptr) return EIO;
    ipp_status_t status = cupsFinishDocument(http_, queue_.c_str());
    // The connection is closed whatever the status. With http_ null, the destructor cancels
    // nothing and later Write or Finish calls return EIO.
    httpClose(http_);
    http_ = nullptr;
    return status == IPP_STATUS_OK ? 0 : EIO;
  }

 private:
  http_t* http_;
  std::string queue_;
  int id_;
};

// The printer address of a queue on the connected server.
std::string QueueUri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  // The URI names localhost with no port. HTTP_URI_CODING_ALL escapes characters in every part,
  // the queue name included.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  return uri;
}

// A Create-Job request of our own: the library's one goes through its
// cache of destinations, which may still name a server that has gone.
int CreateJob(http_t* http, const std::string& queue, const std::string& title) {
  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               QueueUri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ipp_t* response = cupsDoRequest(http, request, ("/printers/" + queue).c_str());
  int id = 0;
  // Any status up to IPP_STATUS_OK_CONFLICTING counts as success. An id of 0 means no job was
  // made, and cupsLastError() is left for the caller.
  if (cupsLastError() <= IPP_STATUS_OK_CONFLICTING && response != nullptr) {
    ipp_attribute_t* attr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    if (attr != nullptr) id = ippGetInteger(attr, 0);
  }
  ippDelete(response);
  return id;
}

class CupsSpoolerImpl final : public PrintSpooler {
 public:
  int FindQueue(const std::string& queue) override {
    if (!PlausibleQueueName(queue)) return ENOENT;
    http_t* http = Connect();
    if (http == nullptr) return Refused();
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 QueueUri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    // Only printer-name is requested. Remember records the server's text even after a success.
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_status_t status = cupsLastError();
    Remember();
    ippDelete(response);
    httpClose(http);
    if (status == IPP_STATUS_OK) return 0;
    return status == IPP_STATUS_ERROR_NOT_FOUND ? ENOENT : EIO;
  }

  int DefaultQueue(std::string* queue) override {
    // The user's choice first, as every print command of the system does.
    for (const char* name : {"LPDEST", "PRINTER"}) {
      std::optional<std::string> v = CurrentEnv().GetVariable(name);
      if (v && !v->empty()) {
        *queue = *v;
        return 0;
      }
    }
    http_t* http = Connect();
    if (http == nullptr) return Refused();
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_status_t status = cupsLastError();
    Remember();
    int result = ENOENT;
    if (status == IPP_STATUS_OK && response != nullptr) {
      ipp_attribute_t* attr = ippFindAttribute(response, "printer-name", IPP_TAG_NAME);
      if (attr != nullptr && ippGetString(attr, 0, nullptr) != nullptr) {
        *queue = ippGetString(attr, 0, nullptr);
        result = 0;
      }
    } else if (status != IPP_STATUS_ERROR_NOT_FOUND) {
      result = EIO;
    }
    ippDelete(response);
    httpClose(http);
    return result;
  }

  int StartRawJob(const std::string& queue, const std::string& title,
                  std::unique_ptr<PrintJob>* job) override {
    return StartDocumentJob(queue, title, CUPS_FORMAT_RAW, job);
  }

  int StartDocumentJob(const std::string& queue, const std::string& title,
                       const std::string& format, std::unique_ptr<PrintJob>* job) override {
    if (!PlausibleQueueName(queue)) return ENOENT;
    http_t* http = Connect();
    if (http == nullptr) return Refused();
    std::string name = title.empty() ? std::string("Tessaly") : title;
    int id = CreateJob(http, queue, name);
    if (id <= 0) {
      // The status is read before Remember and httpClose, which may leave a different last error.
      ipp_status_t status = cupsLastError();
      Remember();
      httpClose(http);
      return status == IPP_STATUS_ERROR_NOT_FOUND ? ENOENT : EIO;
    }
    // The final 1 marks this as the last document of the job. On failure the job already exists on
    // the server, so it is cancelled over a new connection.
    if (cupsStartDocument(http, queue.c_str(), id, name.c_str(), format.c_str(), 1) !=
        HTTP_STATUS_CONTINUE) {
      Remember();
      httpClose(http);
      if (http_t* again = Connect()) {
        (void)cupsCancelJob2(again, queue.c_str(), id, 0);
        httpClose(again);
      }
      return EIO;
    }
    *job = std::make_unique<CupsJob>(http, queue, id);
    return 0;
  }

  std::string LastError() override { return last_error_; }

 private:
  int Refused() {
    // Any failure to connect is reported as ECONNREFUSED, whatever its cause.
    last_error_ = std::strerror(ECONNREFUSED);
    return ECONNREFUSED;
  }
  void Remember() {
    const char* text = cupsLastErrorString();
    last_error_ = text != nullptr ? text : "";
  }

  std::string last_error_;
};

CupsSpoolerImpl g_cups;
PrintSpooler* g_spooler = &g_cups;

}  // namespace

PrintSpooler& CurrentSpooler() { return *g_spooler; }
PrintSpooler& CupsSpooler() { return g_cups; }

PrintSpooler* SetSpooler(PrintSpooler* spooler) {
  PrintSpooler* previous = g_spooler;
  // A nullptr restores the CUPS spooler. The previous spooler is returned so a caller can put it
  // back.
  g_spooler = spooler != nullptr ? spooler : &g_cups;
  return previous;
}

}  // namespace tessaly::platform
