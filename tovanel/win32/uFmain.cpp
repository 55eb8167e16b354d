/*
 * Runs backups on request or on a schedule from a window that mostly stays hidden behind a tray
 * icon. The constructor builds the window, controls and tray icon and then calls FormCreate, which
 * prepares the settings tables and switches automatic mode on. From then on messages pass from
 * WindowProc through Dispatch to the handlers. Manual clicks and timer ticks meet in
 * RunShowingStatus, which runs the backup inside the handler, so the window handles no input of
 * its own until RunBackup returns.
 */
#include "uFmain.h"

#include "platform/Platform.h"
#include "platform/win32/WideText.h"
#include "store/SettingsDatabase.h"

#include <commctrl.h>
#include <stdexcept>

namespace {

constexpr wchar_t kClassName[] = L"TfrmMain";
constexpr wchar_t kCaption[] = L"Brevalo 「データバックアップ」";
constexpr COLORREF kBackground = RGB(236, 253, 200);
constexpr int kClientWidth = 298;
constexpr int kClientHeight = 101;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

// Taken from the WM_APP range, which the system and the common controls leave to the application.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT kTimerIntervalMs = 1000;
constexpr UINT kHotKeyModifiers = MOD_CONTROL | MOD_SHIFT; // 6
constexpr UINT kHotKeyKey = 'Q';                           // 81

// Buttons and tray menu entries share one numbering, 101 to 106, because both arrive as WM_COMMAND
// and Dispatch tells them apart by id alone.
enum TCommand : UINT {
    IdBtnAuto = 101,
    IdBtnMan,
    IdN3AutoOn,
    IdN4AutoOff,
    IdN6Show,
    IdN7Exit,
};

const std::string kRunningText = "バックアップを実行しています";
const std::string kAutoOnText = "現在自動実行中です";
const std::string kAutoOffText = "自動実行を停止しています";
const std::string kFirstRunText = "バックアップ情報を設定してください";
const std::string kBalloonTitle = "Brevalo";
const std::string kBalloonStartText = "バックアップを開始しました";

std::string FailureCountText(std::uint64_t failures) {
    return "コピーできなかった項目が " + std::to_string(failures) + " 件あります";
}

// Decides whether a schedule that failed to convert may be reported again. A change outside these
// four fields does not count as a new schedule.
bool SameSchedule(const TScheduleCache& a, const TScheduleCache& b) {
    return a.type == b.type && a.week == b.week && a.month == b.month && a.time == b.time;
}

// The executable's file name up to its first full stop, every character after the first in
// lower case: "Tovanel".
std::wstring ApplicationTitle() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept. "C:\Apps\TOVANEL.exe" becomes "TOVANEL.exe", then "TOVANEL", and finally "Tovanel".
    name = name.substr(name.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1)
        CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return name;
}

void ShowBox(HWND owner, const std::string& text, UINT icon) {
    MessageBoxW(owner, Widen(text).c_str(), ApplicationTitle().c_str(), MB_OK | icon);
}

HFONT Tahoma(int height) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

HWND Button(HWND parent, const wchar_t* caption, int left, int top, UINT id, HFONT font) {
    HWND button = CreateWindowExW(
        0, WC_BUTTONW, caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP, left, top, 105, 25, parent,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    // The button uses the font without owning it, so the font has to outlive the button.
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return button;
}

} // namespace

// Keeps exceptions from leaving a window procedure and passing into system code. Only types
// derived from std::exception are caught.
template <typename Handler> void TfrmMain::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowBox(handle_, error.what(), MB_ICONERROR);
    }
}

TfrmMain::TfrmMain()
    : font_(Tahoma(-11)), background_(CreateSolidBrush(kBackground)),
      icon_(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = icon_;
    windowClass.hbrBackground = background_;
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    // Passing this lets WindowProc find the object from WM_NCCREATE on. Until the call returns
    // handle_ is still null, so the messages sent during creation get default handling and do not
    // reach a half-built form.
    handle_ = CreateWindowExW(0, kClassName, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (handle_ == nullptr)
        throw std::runtime_error("the main window cannot be created");
    CreateControls();
    trayIcon1_ = std::make_unique<TTrayIcon>(handle_, kTrayMessage, icon_, kBalloonTitle);
    // A failure in here is shown but does not stop construction, so hotKeyAtom_ and hotKey_ may
    // stay null. WmHotKey and the WM_CLOSE case test for that.
    Guarded([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() {
    // The tray icon goes while its window still exists. The window may already be gone through
    // WM_CLOSE, hence the IsWindow test. The font and brush come last because the controls and
    // WM_CTLCOLORBTN use them.
    trayIcon1_.reset();
    if (IsWindow(handle_))
        DestroyWindow(handle_);
    DeleteObject(font_);
    DeleteObject(background_);
}

void TfrmMain::CreateControls() {
    cxBtnAuto = Button(handle_, L"自動実行", 96, 8, IdBtnAuto, font_);
    cxBtnMan = Button(handle_, L"直ぐに実行", 96, 47, IdBtnMan, font_);
    // A status bar works out its own place and size from its parent, so zeros are enough here;
    // Dispatch passes WM_SIZE on to keep it fitted.
    StatusBar1 = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                 0, 0, 0, 0, handle_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(StatusBar1, SB_SIMPLE, TRUE, 0);
}

// Start-up: hot key, database and tables, then automatic mode on (which hides the window).
void TfrmMain::FormCreate() {
    hotKeyAtom_ = std::make_unique<TGlobalAtom>(L"Myhotkey1");
    hotKey_ = std::make_unique<TWin32HotKey>(handle_);
    hotKey_->Register(hotKeyAtom_->Value(), kHotKeyModifiers, kHotKeyKey);
    indicator_ =
        std::make_unique<TWin32Indicator>(Widen(ApplicationDirectory()) + L"\\Nubrick.exe");
    {
        // The inner block releases db before ToggleAutoRun loads the schedule, and the tables have
        // to exist by then.
        const auto db = OpenSettingsDatabase();
        firstRun_ = SettingsCatalogue::CreateMissingTables(*db);
    }
    if (firstRun_)
        ShowMainWindow();
    ToggleAutoRun();
}

void TfrmMain::FormShow() {
    // firstRun_ keeps its value for the life of the form, so after a first run the prompt returns
    // whenever the hidden window is opened.
    if (firstRun_)
        SetStatusText(kFirstRunText);
}

void TfrmMain::ToggleAutoRun() {
    autoRun_ = !autoRun_;
    SetWindowTextW(cxBtnAuto, autoRun_ ? L"自動実行停止" : L"自動実行");
    if (autoRun_) {
        // Copied first because LoadSchedule overwrites the cache. This is the one place in the
        // class that calls it, so switching automatic mode off and on picks up an edited schedule.
        const TScheduleCache before = scheduleCache_;
        LoadSchedule(scheduleCache_);
        // A schedule that fails to convert is reported again only once it has changed.
        if (!SameSchedule(before, scheduleCache_))
            scheduleFailureReported_ = false;
        SetTimer(handle_, kTimer1, kTimerIntervalMs, nullptr);
        SetStatusText(kAutoOnText);
        ShowWindow(handle_, SW_HIDE);
    } else {
        KillTimer(handle_, kTimer1);
        SetStatusText(kAutoOffText);
    }
}

void TfrmMain::ShowMainWindow() {
    // Has to be asked before ShowWindow changes the answer. A minimised window still counts as
    // visible, so restoring it does not run FormShow.
    if (!IsWindowVisible(handle_))
        FormShow();
    ShowWindow(handle_, IsIconic(handle_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(handle_);
}

void TfrmMain::SetStatusText(const std::string& text) {
    statusText_ = text;
    SendMessageW(StatusBar1, SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

void TfrmMain::ShowBalloon(const std::string& text) {
    trayIcon1_->ShowBalloon(kBalloonTitle, text);
}

TBackupResult TfrmMain::RunShowingStatus() {
    SetStatusText(kRunningText);
    // Paints the line at once; an ordinary repaint would wait for the message loop, which gets no
    // turn until the handler returns.
    UpdateWindow(StatusBar1);
    // The clock is handed over as a function, to be read during the run, while the regional
    // settings are read once before it.
    TBackupCollaborators with{*indicator_, [this] { ShowBalloon(kBalloonStartText); },
                              CurrentLocalDateTime, SystemRegionalSettings()};
    try {
        return RunBackup(with);
    } catch (...) {
        // The line must not go on claiming that a backup is running.
        SetStatusText({});
        throw;
    }
}

void TfrmMain::cxBtnAutoClick() {
    Guarded([this] { ToggleAutoRun(); });
}

void TfrmMain::cxBtnManClick() {
    Guarded([this] {
        // Taken before RunShowingStatus overwrites it, so that the line returns to the automatic
        // mode text. If the run throws, the line stays blank instead.
        const std::string remembered = statusText_;
        const TBackupResult result = RunShowingStatus();
        SetStatusText(remembered);
        std::string text = "バックアップ終了";
        if (result.failures != 0)
            text += "\n" + FailureCountText(result.failures);
        ShowBox(handle_, text, 0);
    });
}

void TfrmMain::Timer1Timer() {
    Guarded([this] {
        int runs = 0;
        try {
            runs =
                ScheduledRunsDue(scheduleCache_, CurrentLocalDateTime(), SystemRegionalSettings());
        } catch (const EConvertError&) {
            if (scheduleFailureReported_)
                return;
            // Set before the rethrow because Guarded then opens a box whose own message loop goes
            // on delivering timer ticks. Without the flag another box would open every second.
            scheduleFailureReported_ = true;
            throw;
        }
        // With 2 runs due, two backups follow one another within this tick. Failures go to a
        // balloon, as a box would hold up the second run until someone closed it. An exception
        // ends the loop and drops the runs still left.
        for (int run = 0; run < runs; ++run) {
            const TBackupResult result = RunShowingStatus();
            SetStatusText({});
            if (result.failures != 0)
                ShowBalloon(FailureCountText(result.failures));
        }
    });
}

void TfrmMain::WmHotKey(WPARAM id, LPARAM keys) {
    // WM_HOTKEY carries the modifiers in the low word of lParam and the key in the high word, here
    // 6 and 81.
    if (hotKeyAtom_ && id == hotKeyAtom_->Value() && LOWORD(keys) == kHotKeyModifiers &&
        HIWORD(keys) == kHotKeyKey)
        ShowMainWindow();
}

void TfrmMain::TrayIconMessage(LPARAM mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        // A double click can lead here more than once; the repeat finds the window visible and
        // skips FormShow.
        ShowMainWindow();
        break;
    case WM_RBUTTONUP:
        ShowTrayMenu();
        break;
    default:
        break;
    }
}

void TfrmMain::ShowTrayMenu() {
    HMENU menu = CreatePopupMenu();
    // Both entries lead to the same toggle. Greying the one already in force is what makes each do
    // as its caption says.
    AppendMenuW(menu, MF_STRING | (autoRun_ ? MF_GRAYED | MF_CHECKED : 0), IdN3AutoOn, L"自動実行");
    AppendMenuW(menu, MF_STRING | (autoRun_ ? 0 : MF_GRAYED | MF_CHECKED), IdN4AutoOff,
                L"自動実行停止");
    AppendMenuW(menu, MF_STRING, IdN6Show, L"表示");
    AppendMenuW(menu, MF_STRING, IdN7Exit, L"終了");
    POINT at;
    GetCursorPos(&at);
    SetForegroundWindow(handle_); // so that the menu closes when the user clicks elsewhere
    // Without TPM_RETURNCMD the choice comes back as a WM_COMMAND message holding only the id, so
    // the menu can be destroyed straight away.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, handle_, nullptr);
    DestroyMenu(menu);
}

LRESULT CALLBACK TfrmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr || form->handle_ != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->Dispatch(message, wParam, lParam);
}

LRESULT TfrmMain::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IdBtnAuto:
        case IdN3AutoOn:
        case IdN4AutoOff:
            cxBtnAutoClick();
            break;
        case IdBtnMan:
            cxBtnManClick();
            break;
        case IdN6Show:
            ShowMainWindow();
            break;
        case IdN7Exit:
            // Posted, so that this command finishes before the window is destroyed.
            PostMessageW(handle_, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    case WM_TIMER:
        if (wParam == kTimer1)
            Timer1Timer();
        return 0;
    case WM_HOTKEY:
        WmHotKey(wParam, lParam);
        return 0;
    case kTrayMessage:
        TrayIconMessage(lParam);
        return 0;
    case WM_SIZE:
        SendMessageW(StatusBar1, WM_SIZE, 0, 0);
        return 0;
    case WM_CTLCOLORBTN:
        // Fills the area behind the buttons with the form's colour. The form keeps ownership of
        // the brush.
        return reinterpret_cast<LRESULT>(background_);
    case WM_CLOSE: // closing the main window ends the program
        // Released while the window it was registered for still exists.
        if (hotKey_)
            hotKey_->Unregister();
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        // Reached from WM_CLOSE and from the destructor alike, with automatic mode on or off;
        // stopping a timer that is not running does nothing.
        KillTimer(handle_, kTimer1);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}
