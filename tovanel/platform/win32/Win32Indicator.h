// The progress indicator "Nubrick.exe", started from the program's own folder, found through
// EnumWindows, told the progress with WM_COPYDATA and closed with WM_CLOSE. Every wait is
// bounded.
#pragma once

#include "engine/BackupRun.h"

#include <mutex>
#include <string>
#include <windows.h>

// The enumeration callback: TRUE to go on, FALSE after storing the process's visible, unowned
// top-level window. processId points at a THelperSearch.
struct THelperSearch {
    DWORD processId;
    HWND found;
};
BOOL CALLBACK FindHelperWindow(HWND window, LPARAM search);

// A kernel handle, closed with the object.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE handle) : handle_(handle) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    THandle& operator=(THandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    HANDLE Get() const { return handle_; }
    void Reset() {
        if (handle_ != nullptr)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

class TWin32Indicator : public IIndicator {
public:
    // executable: full path of the indicator; waits are bounded by the given milliseconds.
    explicit TWin32Indicator(std::wstring executable, DWORD startTimeoutMs = 10000,
                             DWORD closeTimeoutMs = 10000);

    void Start() override;
    void Close() override;
    void ShowProgress(const std::string& text) override;
    bool StopAsked() override;

    HWND HelperWnd() const;
    DWORD ProcessId() const;

private:
    std::wstring executable_;
    DWORD startTimeoutMs_;
    DWORD closeTimeoutMs_;
    // Start and Close run on the run's thread, ShowProgress and StopAsked on the window's.
    mutable std::mutex mutex_;
    THandle process_;
    DWORD processId_ = 0;
    HWND helperWnd_ = nullptr;
};
