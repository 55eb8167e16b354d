// The test program's child processes on Windows: the program itself started anew with its own
// command line, and terminated as a kill would.
#include "ChildProcess.h"

#include "TestSupport.h"

#include "system/win32/WideText.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <windows.h>

namespace {

constexpr auto kAfterAKill = std::chrono::seconds(10);

// Names compare without case, as Windows compares them.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's variables but those replaced, then the added ones, each ended by a null and
// the whole by another.
std::wstring EnvironmentBlock(const TChildProcess::TEnvironment& added) {
    std::vector<std::wstring> names;
    for (const auto& variable : added)
        names.push_back(Widen(variable.first));
    std::wstring block;
    wchar_t* const current = GetEnvironmentStringsW();
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text = entry;
        // Past the first character: the names that keep each drive's current folder start with "=".
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        const bool replaced = std::any_of(names.begin(), names.end(), [&](const std::wstring& own) {
            return SameName(own, name);
        });
        if (!replaced && !SameName(name.substr(0, 6), L"GTEST_"))
            block += text + L'\0';
    }
    FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : added)
        block += Widen(name) + L"=" + Widen(value) + L'\0';
    return block + L'\0';
}

std::wstring ThisProgram() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        throw std::runtime_error("the test program's path cannot be had");
    path.resize(length);
    return path;
}

} // namespace

struct TChildProcess::TProcess {
    std::string test;
    TemporaryDirectory folder; // holds the child's output
    HANDLE handle = nullptr;

    ~TProcess() {
        if (handle != nullptr)
            CloseHandle(handle);
    }

    bool EndedWithin(std::chrono::milliseconds bound) const {
        return WaitForSingleObject(handle, static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
    }
};

TChildProcess::TChildProcess(const std::string& test, const TEnvironment& environment)
    : process_(std::make_unique<TProcess>()) {
    process_->test = test;
    const std::wstring program = ThisProgram();
    std::wstring commandLine =
        L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + Widen(test);
    std::wstring variables = EnvironmentBlock(environment);
    // Inherited by the child alone: it is closed here as soon as the child has it.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE output = CreateFileW(OpenablePath(process_->folder.Path("output")).c_str(),
                                      GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot make the output file of " + test);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION child{};
    const bool started =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, variables.data(), nullptr, &startup, &child);
    const DWORD error = GetLastError();
    CloseHandle(output);
    if (!started)
        throw std::runtime_error("cannot start " + test + ": error " + std::to_string(error));
    CloseHandle(child.hThread);
    process_->handle = child.hProcess;
}

TChildProcess::~TChildProcess() {
    Kill();
    process_->EndedWithin(kAfterAKill);
}

void TChildProcess::Kill() {
    // Refused for a child that has ended: its code stays.
    TerminateProcess(process_->handle, kKilledExitCode);
}

int TChildProcess::Wait(std::chrono::milliseconds bound) {
    if (!process_->EndedWithin(bound)) {
        Kill();
        process_->EndedWithin(kAfterAKill);
        throw std::runtime_error(process_->test + " did not end within " +
                                 std::to_string(bound.count()) + " ms");
    }
    DWORD code = 0;
    GetExitCodeProcess(process_->handle, &code);
    return static_cast<int>(code);
}

std::string TChildProcess::Output() const {
    return ReadFileBytes(process_->folder.Path("output"));
}

void EndThisProcess(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code); // TerminateProcess does not return here; the compiler cannot know
}
