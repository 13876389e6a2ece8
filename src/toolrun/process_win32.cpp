// Windows only: finding the tool by the PATHEXT rules and running it with CreateProcessW,
// reading its two output pipes at once with overlapped I/O on the one thread.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/system_error.h"
#include "platform/win32_api.h"
#include "toolrun/launch.h"
#include "toolrun/process_native.h"
#include "toolrun/run_error.h"

namespace toolrun {
namespace {

using platform::win32::Handle;
using platform::win32::narrow;
using platform::win32::widen;

std::optional<std::string> environmentValue(const std::string& name) {
  std::wstring wname = widen(name);
  std::vector<wchar_t> buf(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    buf.resize(n);
  }
}

launch::ProbeResult probeEntry(const std::string& name) {
  launch::ProbeResult entry;
  const auto wname = platform::win32::extendedPath(name);
  DWORD attrs = wname ? ::GetFileAttributesW(wname.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    entry.kind = launch::ProbeResult::Kind::missing;
    entry.missingText = platform::systemErrorText(wname ? ::GetLastError() : wname.error);
  } else {
    entry.kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? launch::ProbeResult::Kind::directory
                                                    : launch::ProbeResult::Kind::file;
  }
  return entry;
}

bool fileIdentity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
  // No access rights are needed to read the identity; directories need backup semantics.
  const auto wname = platform::win32::extendedPath(name);
  if (!wname) return false;
  Handle h(::CreateFileW(wname.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h && ::GetFileInformationByHandle(h.get(), &info);
}

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!fileIdentity(a, ia) || !fileIdentity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

// One output stream of the program: a named pipe whose read end we hold for overlapped
// reads (an anonymous pipe cannot do those), and whose write end the program inherits.
struct OutputPipe {
  Handle read, write;
  Handle event;
  OVERLAPPED ov{};
  std::vector<char> buf = std::vector<char>(64 * 1024);
  bool pending = false;
  bool open = true;
};

base::Error makeOutputPipe(OutputPipe& pipe) {
  static std::atomic<unsigned> serial{0};
  std::wstring name =
      L"\\\\.\\pipe\\marivolta-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
  pipe.read.reset(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr));
  if (!pipe.read) return platform::systemCallError("pipe", ::GetLastError());
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  pipe.write.reset(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.write) return platform::systemCallError("pipe", ::GetLastError());
  pipe.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!pipe.event) return platform::systemCallError("pipe", ::GetLastError());
  pipe.ov.hEvent = pipe.event.get();
  return {};
}

// Starts the next read; Stream::ended when the stream has ended. Errors other than the end
// come back as an error value.
base::Expected<Stream> startRead(OutputPipe& pipe) {
  pipe.ov.Internal = pipe.ov.InternalHigh = 0;
  pipe.ov.Offset = pipe.ov.OffsetHigh = 0;
  if (::ReadFile(pipe.read.get(), pipe.buf.data(), static_cast<DWORD>(pipe.buf.size()), nullptr, &pipe.ov)) {
    pipe.pending = true;  // done already; the event is set and the result waits for us
    return Stream::open;
  }
  DWORD code = ::GetLastError();
  if (code == ERROR_IO_PENDING) {
    pipe.pending = true;
    return Stream::open;
  }
  if (code == ERROR_BROKEN_PIPE) return Stream::ended;
  return platform::systemCallError("read", code);
}

// Takes the result of the finished read into `sink`; Stream::ended when the stream has ended.
// Memory that runs out for the sink is an error like a failed read.
base::Expected<Stream> finishRead(OutputPipe& pipe, OutputBuffer* sink) {
  pipe.pending = false;
  DWORD n = 0;
  if (!::GetOverlappedResult(pipe.read.get(), &pipe.ov, &n, FALSE)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE) return Stream::ended;
    return platform::systemCallError("read", code);
  }
  if (sink && !sink->append(pipe.buf.data(), n)) return platform::systemCallError("read", ERROR_NOT_ENOUGH_MEMORY);
  return Stream::open;
}

DWORD waitBudget(const WaitHook& beforeWait) {
  const int budget = beforeWait ? beforeWait() : -1;
  return budget < 0 ? INFINITE : static_cast<DWORD>(budget);
}

// Reads both pipes to their ends, as data arrives on either. Standard output goes to
// `output`, standard error nowhere.
base::Error readBoth(OutputPipe (&pipes)[2], OutputBuffer& output, const WaitHook& beforeWait) {
  OutputBuffer* sinks[2] = {&output, nullptr};
  for (OutputPipe& p : pipes) {
    auto stream = startRead(p);
    if (!stream) return stream.error();
    p.open = *stream == Stream::open;
  }
  while (pipes[0].open || pipes[1].open) {
    HANDLE events[2];
    int which[2];
    DWORD count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!pipes[i].open) continue;
      events[count] = pipes[i].event.get();
      which[count++] = i;
    }
    DWORD w = ::WaitForMultipleObjects(count, events, FALSE, waitBudget(beforeWait));
    if (w == WAIT_TIMEOUT) continue;
    if (w >= WAIT_OBJECT_0 + count) return platform::systemCallError("wait", ::GetLastError());
    OutputPipe& p = pipes[which[w - WAIT_OBJECT_0]];
    auto stream = finishRead(p, sinks[which[w - WAIT_OBJECT_0]]);
    if (stream && *stream == Stream::open) stream = startRead(p);
    if (!stream) return stream.error();
    p.open = *stream == Stream::open;
  }
  return {};
}

// A read still in flight writes into its pipe's buffer; it is called off and waited for
// before the buffer goes away.
void cancelPending(OutputPipe& pipe) {
  if (!pipe.pending) return;
  ::CancelIoEx(pipe.read.get(), &pipe.ov);
  DWORD n;
  ::GetOverlappedResult(pipe.read.get(), &pipe.ov, &n, TRUE);
  pipe.pending = false;
}

// The environment block for the program: null (this process's own, unchanged) when it holds
// SYSTEMROOT, else this process's block with SYSTEMROOT added.
std::wstring environmentBlock() {
  std::vector<std::string> entries;
  std::wstring block;
  if (base::UniqueHandle<base::PointerTraits<wchar_t, ::FreeEnvironmentStringsW>> env{
          ::GetEnvironmentStringsW()}) {
    const wchar_t* p = env.get();
    while (*p) {
      std::wstring_view entry(p);
      entries.push_back(narrow(entry));
      block.append(entry).push_back(L'\0');
      p += entry.size() + 1;
    }
  }
  wchar_t windowsDir[MAX_PATH + 1];
  UINT n = ::GetSystemWindowsDirectoryW(windowsDir, MAX_PATH + 1);
  std::string systemRoot =
      (n > 0 && n <= MAX_PATH) ? narrow(std::wstring_view(windowsDir, n)) : std::string("C:\\Windows");
  std::vector<std::string> full = launch::withSystemRoot(entries, systemRoot);
  if (full.size() == entries.size()) return {};
  block.append(widen(full.back())).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The attribute list that limits what the program inherits to the given handles. It is set up
// in place in storage of its own, so it has a small owner rather than base::UniqueHandle.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialized_ = true;
    ok_ = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritList() {
    if (initialized_) ::DeleteProcThreadAttributeList(get());
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;  // must live as long as the list
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
  bool ok_ = false;
};

std::wstring startForm(const std::wstring& extended, launch::StartPath use) {
  return widen(launch::startForm(narrow(extended), use));
}

}  // namespace

base::Expected<StartPaths> startPaths(const std::string& programFile) {
  const auto program = platform::win32::extendedPath(programFile);
  if (!program) return startError(programFile, platform::systemErrorText(program.error));
  StartPaths paths;
  paths.program = startForm(program.wide, launch::StartPath::program);
  if (auto cwd = platform::fs::workingDirectory()) {
    if (const auto directory = platform::win32::extendedPath(*cwd))
      paths.currentDirectory = startForm(directory.wide, launch::StartPath::currentDirectory);
  }
  return paths;
}

base::Expected<std::string> findProgramFile(const std::string& app) {
  launch::LookupContext ctx;
  ctx.getEnv = environmentValue;
  ctx.probe = probeEntry;
  ctx.sameFile = sameFile;
  return launch::findProgram(app, ctx);
}

ProcessRun runProgram(const std::string& programFile, const std::string& app,
                      const std::vector<std::string>& words, const WaitHook& beforeWait) {
  ProcessRun run;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle nullDevice(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nullDevice) {
    run.error = platform::fileOpError("open", "NUL", ::GetLastError());
    return run;
  }
  OutputPipe pipes[2];
  for (OutputPipe& p : pipes) {
    if (base::Error err = makeOutputPipe(p)) {
      run.error = err;
      return run;
    }
  }

  InheritList inherit({nullDevice.get(), pipes[0].write.get(), pipes[1].write.get()});
  if (!inherit.ok()) {
    run.error = startError(programFile, platform::systemErrorText(::GetLastError()));
    return run;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nullDevice.get();
  si.StartupInfo.hStdOutput = pipes[0].write.get();
  si.StartupInfo.hStdError = pipes[1].write.get();
  si.lpAttributeList = inherit.get();

  std::wstring commandLine = widen(launch::commandLine(app, words));
  std::wstring environment = environmentBlock();
  const auto paths = startPaths(programFile);
  if (!paths) {
    run.error = paths.error();
    return run;
  }
  PROCESS_INFORMATION pi{};
  // No creation flag for a console: the program shares this one and opens no window.
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  const std::wstring& directory = paths->currentDirectory;
  BOOL started = ::CreateProcessW(paths->program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                  environment.empty() ? nullptr : environment.data(),
                                  directory.empty() ? nullptr : directory.c_str(), &si.StartupInfo, &pi);
  DWORD startCode = ::GetLastError();
  // Our copies of the program's ends go now, so that the pipes end when the program's do.
  nullDevice.reset();
  pipes[0].write.reset();
  pipes[1].write.reset();
  if (!started) {
    run.error = startError(programFile, platform::systemErrorText(startCode));
    return run;
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  thread.reset();
  // Whatever leaves this function from here on, an exception for memory included, leaves no
  // read in flight into a buffer that goes away, and no program running: the pipes are closed
  // (a program still writing then ends) and it is waited for.
  struct Reaper {
    HANDLE process;
    OutputPipe* pipes;
    ~Reaper() {
      if (!process) return;
      for (int i = 0; i < 2; ++i) {
        cancelPending(pipes[i]);
        pipes[i].read.reset();
      }
      ::WaitForSingleObject(process, INFINITE);
    }
  } reaper{process.get(), pipes};

  run.error = readBoth(pipes, run.output, beforeWait);
  for (OutputPipe& p : pipes) cancelPending(p);
  // Closing the read ends lets a program still writing after a read failure end.
  pipes[0].read.reset();
  pipes[1].read.reset();

  // A program may close both streams and go on running: the caller's hook is called meanwhile.
  DWORD ended;
  while ((ended = ::WaitForSingleObject(process.get(), waitBudget(beforeWait))) == WAIT_TIMEOUT) {
  }
  reaper.process = nullptr;
  if (ended != WAIT_OBJECT_0) {
    if (!run.error) run.error = platform::systemCallError("wait", ::GetLastError());
    return run;
  }
  if (run.error) return run;
  DWORD status = 0;
  if (!::GetExitCodeProcess(process.get(), &status)) {
    run.error = platform::systemCallError("wait", ::GetLastError());
    return run;
  }
  run.exitStatus = status;
  // The program ended from Ctrl-C or Ctrl-Break on the console we share, and ours is on its
  // way: waited for, so that the next step shows nothing before the end. Where it never comes
  // (this process ignores it), the run goes on after the wait.
  if (status == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) platform::console::awaitInterrupt(2000);
  return run;
}

}  // namespace toolrun
