#include "platform/win32/Win32Indicator.h"

#include <vector>

namespace {

constexpr DWORD kPollIntervalMs = 20;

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
    helperWnd_ = nullptr;
    process_.Reset();
    processId_ = 0;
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
    process_ = THandle(info.hProcess);
    processId_ = info.dwProcessId;
    helperWnd_ = WaitForWindow(process_.Get(), processId_, startTimeoutMs_);
}

void TWin32Indicator::Close() {
    if (helperWnd_ != nullptr && StillWindowOf(helperWnd_, process_.Get(), processId_)) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(helperWnd_, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, closeTimeoutMs_,
                            &ignored);
        WaitForSingleObject(process_.Get(), closeTimeoutMs_);
    }
    // Without its window there is no asking it to close: it stays until the user closes it.
    helperWnd_ = nullptr;
    process_.Reset();
    processId_ = 0;
}
