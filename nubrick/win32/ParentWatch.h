// Ends Nubrick once the program that started it is gone, however that program ended: Tovanel
// may be terminated during a run and never send the window WM_CLOSE.
#pragma once

#include <windows.h>

// A kernel handle, closed with the object; a failed open holds nothing.
class TKernelHandle {
public:
    explicit TKernelHandle(HANDLE handle)
        : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~TKernelHandle() {
        if (handle_ != nullptr)
            CloseHandle(handle_);
    }
    TKernelHandle(TKernelHandle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = nullptr;
    }
    TKernelHandle(const TKernelHandle&) = delete;
    TKernelHandle& operator=(const TKernelHandle&) = delete;

    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

class TParentWatch {
public:
    // Opens the parent of this moment: construct it first thing in the entry. A parent that
    // cannot be found or opened is not watched.
    TParentWatch();
    TParentWatch(const TParentWatch&) = delete;
    TParentWatch& operator=(const TParentWatch&) = delete;

    // Sends the window WM_CLOSE, as Tovanel would, once the parent has ended. The watch must
    // outlive the window.
    void CloseWhenEnded(HWND window);

private:
    static void CALLBACK Poll(HWND window, UINT message, UINT_PTR watch, DWORD time);

    TKernelHandle parent_;
};
