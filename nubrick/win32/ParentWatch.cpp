#include "ParentWatch.h"

#include <tlhelp32.h>

namespace {

// A few looks a second: the window goes well within two seconds of the parent's end.
constexpr UINT kPollMs = 250;

DWORD ParentProcessId() {
    const TKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.Get() == nullptr)
        return 0;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == self)
            return entry.th32ParentProcessID;
    }
    return 0;
}

bool CreationTime(HANDLE process, ULARGE_INTEGER& created) {
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user))
        return false;
    created.LowPart = creation.dwLowDateTime;
    created.HighPart = creation.dwHighDateTime;
    return true;
}

// The recorded parent id may by now name another program that got the id after the parent
// ended; only a process that was there before this one can be the parent. "Not after", as
// both may fall on one tick of the clock.
bool StartedNoLaterThanThisProcess(HANDLE process) {
    ULARGE_INTEGER parent, self;
    return CreationTime(process, parent) && CreationTime(GetCurrentProcess(), self) &&
           parent.QuadPart <= self.QuadPart;
}

TKernelHandle OpenParent() {
    const DWORD parentId = ParentProcessId();
    if (parentId == 0)
        return TKernelHandle(nullptr);
    TKernelHandle parent(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId));
    if (parent.Get() == nullptr || !StartedNoLaterThanThisProcess(parent.Get()))
        return TKernelHandle(nullptr);
    return parent;
}

} // namespace

TParentWatch::TParentWatch() : parent_(OpenParent()) {}

void TParentWatch::CloseWhenEnded(HWND window) {
    if (parent_.Get() != nullptr)
        SetTimer(window, reinterpret_cast<UINT_PTR>(this), kPollMs, Poll);
}

// A timer rather than a wait in the message loop: it keeps ticking in the modal loops of a
// window being moved or sized.
void CALLBACK TParentWatch::Poll(HWND window, UINT, UINT_PTR watch, DWORD) {
    const auto* self = reinterpret_cast<const TParentWatch*>(watch);
    if (WaitForSingleObject(self->parent_.Get(), 0) != WAIT_OBJECT_0)
        return;
    KillTimer(window, watch);
    PostMessageW(window, WM_CLOSE, 0, 0);
}
