// The claim on Windows: a mutex in the session's namespace, named after the folder. A later
// start hands its request to the holder through a message-only window whose class carries the
// same name, after allowing the holder to take the foreground.
#include "platform/SingleInstance.h"

#include "platform/win32/Win32Indicator.h"
#include "system/win32/WideText.h"

#include <utility>
#include <windows.h>

namespace {

constexpr UINT kBringForwardMessage = WM_APP + 1;
// The holder creates its window just after its mutex: a later start may look in between.
constexpr ULONGLONG kHolderWindowWaitMs = 5000;
constexpr DWORD kHolderWindowPollMs = 50;

// The folder as the file system tells folders apart: full path, no trailing separator, and
// case-folded.
std::wstring FolderKey(const std::string& folder) {
    const std::wstring given = Widen(folder);
    std::wstring full(GetFullPathNameW(given.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        full = given;
    else
        full.resize(length);
    // "C:\" keeps its separator.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full;
}

class TWindowClaim : public TInstanceClaim {
public:
    TWindowClaim(HANDLE mutex, std::wstring name, std::function<void()> bringForward)
        : mutex_(mutex), name_(std::move(name)), bringForward_(std::move(bringForward)) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = name_.c_str();
        if (RegisterClassExW(&windowClass) == 0)
            return;
        classRegistered_ = true;
        window_ = CreateWindowExW(0, name_.c_str(), name_.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, this);
    }
    ~TWindowClaim() override {
        if (window_ != nullptr)
            DestroyWindow(window_);
        if (classRegistered_)
            UnregisterClassW(name_.c_str(), GetModuleHandleW(nullptr));
    }

    bool Listening() const { return window_ != nullptr; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (message == kBringForwardMessage) {
            auto* claim = reinterpret_cast<TWindowClaim*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (claim != nullptr)
                claim->bringForward_();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    THandle mutex_;
    std::wstring name_;
    std::function<void()> bringForward_;
    bool classRegistered_ = false;
    HWND window_ = nullptr;
};

HWND FindHolderWindow(const std::wstring& name) {
    const ULONGLONG deadline = GetTickCount64() + kHolderWindowWaitMs;
    while (true) {
        if (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), name.c_str()))
            return window;
        if (GetTickCount64() >= deadline)
            return nullptr;
        Sleep(kHolderWindowPollMs);
    }
}

// Only the foreground process may pass the foreground on: this start, which the user just made.
void AskHolder(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    AllowSetForegroundWindow(processId);
    PostMessageW(window, kBringForwardMessage, 0, 0);
}

} // namespace

std::unique_ptr<TInstanceClaim> ClaimInstance(const std::string& folder,
                                              std::function<void()> bringForward) {
    const std::wstring name = L"Tovanel-" + Widen(InstanceKeyHash(Narrow(FolderKey(folder))));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (mutex == nullptr)
        return std::make_unique<TInstanceClaim>();
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        const THandle held(mutex);
        if (HWND holder = FindHolderWindow(name))
            AskHolder(holder);
        return nullptr;
    }
    auto claim = std::make_unique<TWindowClaim>(mutex, name, std::move(bringForward));
    if (!claim->Listening())
        return std::make_unique<TInstanceClaim>();
    return claim;
}
