#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "platform/cmdline.hpp"
#include "platform/error_words_windows.hpp"
#include "platform/process.hpp"

namespace cw::platform {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string lastErrorText(DWORD err) {
  if (const char* words = CommonErrorWords(err)) return words;
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) {
    int len = ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr,
                                    nullptr);
    out.resize(static_cast<std::size_t>(len));
    ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr,
                          nullptr);
  }
  if (buf != nullptr) ::LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' ||
                          out.back() == ' '))
    out.pop_back();
  if (out.empty()) out = fmt::format("error {}", err);
  if (out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

void closeHandle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

}  // namespace

struct Process::Impl {
  explicit Impl(Capture c) : capture(c) {}
  const Capture capture;
  // Owned by the thread that drives the process.
  HANDLE readPipe = nullptr;
  HANDLE writePipe = nullptr;
  HANDLE errReadPipe = nullptr;   // Capture::Separate only
  HANDLE errWritePipe = nullptr;  // Capture::Separate only
  bool low = false;               // set before Start

  std::mutex mu;
  HANDLE process = nullptr;      // guarded by mu; closed once reaped
  HANDLE job = nullptr;          // guarded by mu; closing it ends whatever the child started
  bool reaped = false;           // guarded by mu
  bool killed = false;           // guarded by mu; Kill ended the child while it ran
  std::optional<Status> result;  // guarded by mu
};

Process::Process(Capture capture) : impl_(std::make_unique<Impl>(capture)) {}

void Process::LowerPriority() { impl_->low = true; }

Process::~Process() {
  bool running = false;
  {
    std::lock_guard lock(impl_->mu);
    running = impl_->process != nullptr && !impl_->reaped;
  }
  if (running) {
    Kill();
    (void)Wait();
  }
  {
    std::lock_guard lock(impl_->mu);
    closeHandle(impl_->job);
  }
  closeHandle(impl_->readPipe);
  closeHandle(impl_->writePipe);
  closeHandle(impl_->errReadPipe);
  closeHandle(impl_->errWritePipe);
}

Status Process::OpenPipe() {
  // Not inheritable: only the handles named in the child's handle list are passed on.
  if (!::CreatePipe(&impl_->readPipe, &impl_->writePipe, nullptr, 0))
    return Fail(lastErrorText(::GetLastError()));
  if (impl_->capture == Capture::Separate &&
      !::CreatePipe(&impl_->errReadPipe, &impl_->errWritePipe, nullptr, 0)) {
    DWORD err = ::GetLastError();
    closeHandle(impl_->readPipe);
    closeHandle(impl_->writePipe);
    return Fail(lastErrorText(err));
  }
  return {};
}

Status Process::Start(const std::string& program, const std::vector<std::string>& args) {
  const bool separate = impl_->capture == Capture::Separate;
  if (impl_->writePipe == nullptr || (separate && impl_->errWritePipe == nullptr))
    return Fail("no pipe for the child's output");
  // Any other file would run through cmd.exe, where a file name is a command line. A missing
  // file or a folder goes on to fail as CreateProcessW says.
  const DWORD attributes = ::GetFileAttributesW(widen(program).c_str());
  const bool isFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (isFile && !IsWindowsProgramFile(program)) {
    closeHandle(impl_->writePipe);
    closeHandle(impl_->errWritePipe);
    return Fail(fmt::format("start {}: only .exe and .com programs are run", program));
  }
  std::wstring app = widen(program);
  // Quoting touches only ASCII characters, so it can be done before widening.
  std::wstring cmd = widen(WindowsCommandLine(program, args));

  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  if (nul == INVALID_HANDLE_VALUE) {
    closeHandle(impl_->writePipe);
    closeHandle(impl_->errWritePipe);
    return Fail(fmt::format("open NUL: {}", lastErrorText(::GetLastError())));
  }
  // Inheritance is switched on for exactly the handles in the list below, for this call.
  ::SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  ::SetHandleInformation(impl_->writePipe, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  HANDLE inherit[3] = {nul, impl_->writePipe, impl_->errWritePipe};
  const std::size_t inherited = separate ? 3 : 2;
  if (separate)
    ::SetHandleInformation(impl_->errWritePipe, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  SIZE_T attrSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::string attrBuf(attrSize, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  bool initialized = ::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) != FALSE;
  bool ok = initialized &&
            ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                        inherited * sizeof(HANDLE), nullptr, nullptr);
  DWORD err = ok ? 0 : ::GetLastError();

  // The child and everything it starts live in one job that is killed when its last handle
  // closes, so a kill ends the whole tree and nothing outlives the program.
  HANDLE job = ok ? ::CreateJobObjectW(nullptr, nullptr) : nullptr;
  if (ok && job == nullptr) {
    ok = false;
    err = ::GetLastError();
  }
  if (ok) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits))) {
      ok = false;
      err = ::GetLastError();
    }
  }

  PROCESS_INFORMATION pi{};
  if (ok) {
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = nul;
    si.StartupInfo.hStdOutput = impl_->capture == Capture::Stderr ? nul : impl_->writePipe;
    si.StartupInfo.hStdError = separate ? impl_->errWritePipe : impl_->writePipe;
    si.lpAttributeList = attrs;
    std::lock_guard lock(impl_->mu);
    // Suspended until it is in the job, so not even its first child escapes.
    ok = ::CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                              EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED |
                              (impl_->low ? BELOW_NORMAL_PRIORITY_CLASS : 0u),
                          nullptr, nullptr, &si.StartupInfo, &pi);
    if (!ok) {
      err = ::GetLastError();
      // A folder is refused as on Linux (Wine reports a bad handle instead).
      DWORD kind = ::GetFileAttributesW(app.c_str());
      if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0)
        err = ERROR_ACCESS_DENIED;
    } else if (!::AssignProcessToJobObject(job, pi.hProcess)) {
      err = ::GetLastError();
      ok = false;
      ::TerminateProcess(pi.hProcess, 1);
      ::WaitForSingleObject(pi.hProcess, INFINITE);
      ::CloseHandle(pi.hProcess);
      ::CloseHandle(pi.hThread);
    } else {
      impl_->process = pi.hProcess;
      impl_->job = job;
      job = nullptr;
      ::ResumeThread(pi.hThread);
      ::CloseHandle(pi.hThread);
    }
  }
  closeHandle(job);
  if (initialized) ::DeleteProcThreadAttributeList(attrs);
  ::CloseHandle(nul);
  closeHandle(impl_->writePipe);
  closeHandle(impl_->errWritePipe);
  if (!ok) return Fail(fmt::format("exec {}: {}", program, lastErrorText(err)));
  return {};
}

namespace {

Result<std::size_t> readPipe(HANDLE pipe, char* buffer, std::size_t size) {
  if (pipe == nullptr) return Fail("read: pipe closed");
  DWORD n = 0;
  DWORD want = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
  if (!::ReadFile(pipe, buffer, want, &n, nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE) return 0;  // every writer is gone: the end
    return Fail(fmt::format("read: {}", lastErrorText(err)));
  }
  return static_cast<std::size_t>(n);
}

}  // namespace

Result<std::size_t> Process::Read(char* buffer, std::size_t size) {
  return readPipe(impl_->readPipe, buffer, size);
}

Result<std::size_t> Process::ReadError(char* buffer, std::size_t size) {
  return readPipe(impl_->errReadPipe, buffer, size);
}

bool Process::Readable() {
  if (impl_->readPipe == nullptr) return true;
  DWORD avail = 0;
  // A failed peek means a broken pipe: Read then reports the end at once.
  if (!::PeekNamedPipe(impl_->readPipe, nullptr, 0, nullptr, &avail, nullptr)) return true;
  return avail > 0;
}

void Process::ClosePipe() {
  closeHandle(impl_->readPipe);
  closeHandle(impl_->errReadPipe);
}

void Process::Kill() {
  std::lock_guard lock(impl_->mu);
  if (impl_->process == nullptr || impl_->reaped) return;
  // A child that already ended keeps its own exit status.
  if (::WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT) impl_->killed = true;
  if (impl_->job != nullptr) ::TerminateJobObject(impl_->job, 1);
  ::TerminateProcess(impl_->process, 1);
}

namespace {

#ifndef PROCESS_SUSPEND_RESUME
#define PROCESS_SUSPEND_RESUME 0x0800
#endif

// NtSuspendProcess / NtResumeProcess: they stop or continue every thread of a process at once.
using NtProcessCall = LONG(NTAPI*)(HANDLE);

NtProcessCall ntProcessCall(const char* name) {
  HMODULE nt = ::GetModuleHandleW(L"ntdll.dll");
  if (nt == nullptr) return nullptr;
  // Through the generic function type, which may be cast to any other without a warning.
  return reinterpret_cast<NtProcessCall>(reinterpret_cast<void (*)()>(::GetProcAddress(nt, name)));
}

// Applies `call` to every process in `job`, or to `main` alone when the job cannot be listed.
Status eachJobProcess(HANDLE job, HANDLE main, const char* name) {
  NtProcessCall call = ntProcessCall(name);
  if (call == nullptr) return Fail(fmt::format("{}: {}", name, lastErrorText(::GetLastError())));
  constexpr DWORD kMaxIds = 1024;
  std::string buf(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + kMaxIds * sizeof(ULONG_PTR), '\0');
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buf.data());
  if (job == nullptr || !::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                                     static_cast<DWORD>(buf.size()), nullptr)) {
    if (call(main) < 0) return Fail(fmt::format("{} failed", name));
    return {};
  }
  const ULONG_PTR* ids = list->ProcessIdList;
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    HANDLE h = ::OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, static_cast<DWORD>(ids[i]));
    if (h == nullptr) continue;  // ended since it was listed
    LONG st = call(h);
    ::CloseHandle(h);
    if (st < 0) return Fail(fmt::format("{} failed", name));
  }
  return {};
}

}  // namespace

Status Process::Suspend() {
  std::lock_guard lock(impl_->mu);
  if (impl_->reaped) return {};
  if (impl_->process == nullptr) return Fail("process not started");
  return eachJobProcess(impl_->job, impl_->process, "NtSuspendProcess");
}

Status Process::Resume() {
  std::lock_guard lock(impl_->mu);
  if (impl_->reaped) return {};
  if (impl_->process == nullptr) return Fail("process not started");
  return eachJobProcess(impl_->job, impl_->process, "NtResumeProcess");
}

Status Process::Wait() {
  HANDLE h = nullptr;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->result) return *impl_->result;
    if (impl_->process == nullptr) return Fail("wait: process not started");
    h = impl_->process;
  }
  // The handle stays open until it is closed below under the lock, so Kill never reaches a
  // reused process id.
  DWORD w = ::WaitForSingleObject(h, INFINITE);
  std::lock_guard lock(impl_->mu);
  Status result;
  DWORD code = 0;
  if (w != WAIT_OBJECT_0) {
    result = Fail(fmt::format("wait: {}", lastErrorText(::GetLastError())));
  } else if (!::GetExitCodeProcess(h, &code)) {
    result = Fail(fmt::format("wait: {}", lastErrorText(::GetLastError())));
  } else if (impl_->killed) {
    result = Fail("signal: killed");  // the same words as for a killed child elsewhere
  } else if (code != 0) {
    result = Fail(fmt::format("exit status {}", code));
  }
  ::CloseHandle(h);
  // Whatever the child left running goes with the job.
  closeHandle(impl_->job);
  impl_->process = nullptr;
  impl_->reaped = true;
  impl_->result = result;
  return result;
}

}  // namespace cw::platform
