#include "platform/win32/Win32Indicator.h"

#include "platform/win32/IndicatorProgress.h"
#include "system/win32/WideText.h"

#include <utility>
#include <vector>

namespace {

constexpr DWORD kPollIntervalMs = 20;
// The window thread waits no longer for a busy indicator; a hung one is not asked at all.
constexpr UINT kProgressTimeoutMs = 100;

bool Ended(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

HWND FindWindowOf(DWORD processId) {
    THelperSearch search{processId, nullptr};
    EnumWindows(FindHelperWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Input idle, then the window: some systems report idle before the first window is shown.
HWND WaitForWindow(HANDLE process, DWORD processId, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    WaitForInputIdle(process, timeoutMs);
    while (true) {
        if (HWND window = FindWindowOf(processId))
            return window;
        if (GetTickCount64() >= deadline || Ended(process))
            return nullptr;
        Sleep(kPollIntervalMs);
    }
}

// A window closed by the user may by now belong to another program: ask only a window that
// is still the indicator's, while the indicator still runs.
bool StillWindowOf(HWND window, HANDLE process, DWORD processId) {
    DWORD owner = 0;
    return !Ended(process) && IsWindow(window) && GetWindowThreadProcessId(window, &owner) != 0 &&
           owner == processId;
}

} // namespace

BOOL CALLBACK FindHelperWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<THelperSearch*>(data);
    if (GetWindow(window, GW_OWNER) != nullptr || !IsWindowVisible(window))
        return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != search->processId)
        return TRUE;
    search->found = window;
    return FALSE;
}

TWin32Indicator::TWin32Indicator(std::wstring executable, DWORD startTimeoutMs,
                                 DWORD closeTimeoutMs)
    : executable_(std::move(executable)), startTimeoutMs_(startTimeoutMs),
      closeTimeoutMs_(closeTimeoutMs) {}

void TWin32Indicator::Start() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        helperWnd_ = nullptr;
        process_.Reset();
        processId_ = 0;
    }
    STARTUPINFOW startup;
    GetStartupInfoW(&startup);
    PROCESS_INFORMATION info{};
    // By full path only: never found through the current folder or PATH.
    const std::wstring quoted = L"\"" + executable_ + L"\"";
    std::vector<wchar_t> commandLine(quoted.begin(), quoted.end());
    commandLine.push_back(L'\0');
    if (!CreateProcessW(executable_.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &info))
        return; // a missing indicator is not reported; the run goes on without it
    CloseHandle(info.hThread);
    THandle process(info.hProcess);
    // Without the lock: the window thread's calls must not wait for the window to come up.
    HWND window = WaitForWindow(process.Get(), info.dwProcessId, startTimeoutMs_);
    const std::lock_guard<std::mutex> lock(mutex_);
    process_ = std::move(process);
    processId_ = info.dwProcessId;
    helperWnd_ = window;
}

void TWin32Indicator::Close() {
    THandle process;
    HWND window = nullptr;
    DWORD processId = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        process = std::move(process_);
        window = std::exchange(helperWnd_, nullptr);
        processId = std::exchange(processId_, 0);
    }
    // Without its window there is no asking it to close: it stays until the user closes it.
    if (window != nullptr && StillWindowOf(window, process.Get(), processId)) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, closeTimeoutMs_, &ignored);
        WaitForSingleObject(process.Get(), closeTimeoutMs_);
    }
}

void TWin32Indicator::ShowProgress(const std::string& text) {
    std::wstring lines = Widen(text);
    COPYDATASTRUCT data{kProgressCopyData, static_cast<DWORD>(lines.size() * sizeof(wchar_t)),
                        lines.data()};
    const std::lock_guard<std::mutex> lock(mutex_);
    if (helperWnd_ == nullptr || !StillWindowOf(helperWnd_, process_.Get(), processId_))
        return;
    // Blocking: no other message of this thread runs meanwhile, so none comes back in here.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(helperWnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                        SMTO_BLOCK | SMTO_ABORTIFHUNG, kProgressTimeoutMs, &ignored);
}

bool TWin32Indicator::StopAsked() {
    const std::lock_guard<std::mutex> lock(mutex_);
    DWORD status = 0;
    return process_.Get() != nullptr && GetExitCodeProcess(process_.Get(), &status) &&
           status == static_cast<DWORD>(kIndicatorStopStatus);
}

HWND TWin32Indicator::HelperWnd() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return helperWnd_;
}

DWORD TWin32Indicator::ProcessId() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return processId_;
}
