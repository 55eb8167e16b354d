#include "uFmain.h"

#include "RunAside.h"
#include "platform/Platform.h"
#include "platform/win32/WideText.h"
#include "store/SettingsDatabase.h"
#include "uDPickFolder.h"
#include "uDlgVersion.h"
#include "uFLogList.h"
#include "uFSchedule.h"
#include "uFTrgList.h"
#include "uOKRightDlg2.h"
#include "ui/WindowRules.h"

#include <commctrl.h>
#include <stdexcept>
#include <utility>

namespace {

constexpr wchar_t kClassName[] = L"TfrmMain";
constexpr wchar_t kCaption[] = L"Brevalo 「データバックアップ」";
constexpr COLORREF kBackground = RGB(236, 253, 200);
constexpr int kClientWidth = 298;
constexpr int kClientHeight = 101;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

constexpr UINT kTrayMessage = WM_APP + 1;
// Posted from the run's thread: the run has started (its balloon is shown here).
constexpr UINT kRunStartedMessage = WM_APP + 2;
// Posted after a run during which the schedule check fell due.
constexpr UINT kTickAfterRunMessage = WM_APP + 3;
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT kTimerIntervalMs = 1000;
constexpr UINT kHotKeyModifiers = MOD_CONTROL | MOD_SHIFT; // 6
constexpr UINT kHotKeyKey = 'Q';                           // 81

const std::string kRunningText = "バックアップを実行しています";
const std::string kFirstRunText = "バックアップ情報を設定してください";
const std::string kBalloonTitle = "Brevalo";
const std::string kBalloonStartText = "バックアップを開始しました";

// The shared shortfall lines, as one text for a box or a balloon.
std::string RunShortfallText(const TBackupResult& result) {
    std::string text;
    for (const std::string& line : RunShortfallLines(result))
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Both buttons are drawn by the window, so that the automatic one can turn green.
HWND Button(HWND parent, const wchar_t* caption, int left, int top, UINT id, HFONT font) {
    return MakeControl(parent, WC_BUTTONW, caption, WS_TABSTOP | BS_OWNERDRAW, left, top, 105, 25,
                       static_cast<int>(id), font);
}

void AddItem(HMENU menu, UINT id, const wchar_t* caption) {
    AppendMenuW(menu, MF_STRING, id, caption);
}

void SetItemState(HMENU menu, UINT id, bool enabled, bool checked) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

} // namespace

template <typename Handler> void TfrmMain::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowBox(handle_, error.what(), MB_OK | MB_ICONERROR);
    }
}

TfrmMain::TfrmMain()
    : font_(MakeFont(-11, L"Tahoma")), background_(CreateSolidBrush(kBackground)),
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
    handle_ = CreateWindowExW(0, kClassName, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (handle_ == nullptr)
        throw std::runtime_error("the main window cannot be created");
    CreateControls();
    CreateMenus();
    dlgVersion_ = std::make_unique<TDlgVersion>();
    okRightDlg2_ = std::make_unique<TOKRightDlg2>();
    dlgPickFolder_ = std::make_unique<TDlgPickFolder>();
    frmSchedule_ = std::make_unique<TfrmSchedule>();
    frmTrgList_ = std::make_unique<TfrmTrgList>(*dlgPickFolder_, *frmSchedule_, *okRightDlg2_);
    frmLogList_ = std::make_unique<TfrmLogList>();
    trayIcon1_ = std::make_unique<TTrayIcon>(handle_, kTrayMessage, icon_, kBalloonTitle);
    Guarded([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() {
    trayIcon1_.reset();
    frmLogList_.reset();
    frmTrgList_.reset();
    frmSchedule_.reset();
    dlgPickFolder_.reset();
    okRightDlg2_.reset();
    dlgVersion_.reset();
    DestroyAcceleratorTable(shortcuts_);
    DestroyMenu(PopupMenu1);
    if (IsWindow(handle_))
        DestroyWindow(handle_);
    DeleteObject(font_);
    DeleteObject(background_);
}

void TfrmMain::CreateControls() {
    cxBtnAuto = Button(handle_, L"自動実行", 96, 8, IdBtnAuto, font_);
    cxBtnMan = Button(handle_, L"直ぐに実行", 96, 47, IdBtnMan, font_);
    StatusBar1 = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                 0, 0, 0, 0, handle_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(StatusBar1, SB_SIMPLE, TRUE, 0);
}

void TfrmMain::CreateMenus() {
    HMENU file = CreatePopupMenu();
    AddItem(file, IdS1Settings, L"設定(&S)\tCtrl+S");
    AddItem(file, IdE1Exit, L"終了(&X)\tCtrl+X");
    HMENU view = CreatePopupMenu();
    AddItem(view, IdH1History, L"バックアップ履歴(&H)\tCtrl+H");
    AddItem(view, IdN1Hide, L"隠す(&N)\tCtrl+N");
    HMENU run = CreatePopupMenu();
    AddItem(run, IdA1AutoOn, L"自動実行(&A)\tCtrl+A");
    AddItem(run, IdB1AutoOff, L"自動実行停止(&B)\tCtrl+B");
    AddItem(run, IdG1RunNow, L"直ぐ実行(&G)\tCtrl+G");
    HMENU help = CreatePopupMenu();
    AddItem(help, IdN2Version, L"バージョン");
    MainMenu1 = CreateMenu();
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"ファイル(&F)");
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"表示(&V)");
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(run), L"実行(&R)");
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"ヘルプ(&H)");
    SetMenu(handle_, MainMenu1);
    // The menu bar takes room of its own: the client area keeps its size.
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kStyle, TRUE, 0);
    SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    PopupMenu1 = CreatePopupMenu();
    AddItem(PopupMenu1, IdN3AutoOn, L"自動実行");
    AddItem(PopupMenu1, IdN4AutoOff, L"自動実行停止");
    AddItem(PopupMenu1, IdN5Settings, L"バックアップ設定");
    AddItem(PopupMenu1, IdN6Show, L"表示");
    AddItem(PopupMenu1, IdN7Exit, L"終了");

    // Design-time states, kept when start-up fails before automatic mode is switched on.
    SetItemState(MainMenu1, IdB1AutoOff, false, true);
    SetItemState(PopupMenu1, IdN4AutoOff, false, false);

    ACCEL keys[] = {
        {FCONTROL | FVIRTKEY, 'S', IdS1Settings}, {FCONTROL | FVIRTKEY, 'X', IdE1Exit},
        {FCONTROL | FVIRTKEY, 'H', IdH1History},  {FCONTROL | FVIRTKEY, 'N', IdN1Hide},
        {FCONTROL | FVIRTKEY, 'A', IdA1AutoOn},   {FCONTROL | FVIRTKEY, 'B', IdB1AutoOff},
        {FCONTROL | FVIRTKEY, 'G', IdG1RunNow}};
    shortcuts_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

bool TfrmMain::TranslateShortcut(MSG& message) {
    return TranslateAcceleratorW(handle_, shortcuts_, &message) != 0;
}

// Start-up: hot key, database and tables, then automatic mode on (which hides the window).
void TfrmMain::FormCreate() {
    hotKeyAtom_ = std::make_unique<TGlobalAtom>(L"Myhotkey1");
    hotKey_ = std::make_unique<TWin32HotKey>(handle_);
    hotKey_->Register(hotKeyAtom_->Value(), kHotKeyModifiers, kHotKeyKey);
    indicator_ =
        std::make_unique<TWin32Indicator>(Widen(ApplicationDirectory()) + L"\\Nubrick.exe");
    {
        const auto db = OpenSettingsDatabase();
        firstRun_ = SettingsCatalogue::CreateMissingTables(*db);
    }
    if (firstRun_)
        ShowMainWindow();
    ToggleAutoRun();
}

void TfrmMain::FormShow() {
    if (firstRun_)
        SetStatusText(kFirstRunText);
}

void TfrmMain::SetAutoRunControls(bool on) {
    const TAutoRunLook look = AutoRunLook(on);
    SetItemState(PopupMenu1, IdN3AutoOn, look.startEnabled, look.startChecked);
    SetItemState(MainMenu1, IdA1AutoOn, look.startEnabled, look.startChecked);
    SetItemState(MainMenu1, IdB1AutoOff, look.stopEnabled, look.stopChecked);
    SetItemState(PopupMenu1, IdN4AutoOff, look.stopEnabled, look.stopChecked);
    SetWindowTextW(cxBtnAuto, Widen(look.buttonCaption).c_str());
    autoButtonGreen_ = look.buttonGreen;
    InvalidateRect(cxBtnAuto, nullptr, TRUE);
}

void TfrmMain::ToggleAutoRun() {
    autoRun_ = !autoRun_;
    SetAutoRunControls(autoRun_);
    if (autoRun_) {
        TScheduleCache loaded = scheduleWatch_.Schedule();
        LoadSchedule(loaded);
        scheduleWatch_.Loaded(loaded);
        SetTimer(handle_, kTimer1, kTimerIntervalMs, nullptr);
        SetStatusText(AutoRunLook(true).statusText);
        ShowWindow(handle_, SW_HIDE);
    } else {
        KillTimer(handle_, kTimer1);
        SetStatusText(AutoRunLook(false).statusText);
    }
}

void TfrmMain::DrawAutoButton(const DRAWITEMSTRUCT& item) {
    RECT face = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool green = item.hwndItem == cxBtnAuto && autoButtonGreen_;
    HBRUSH brush = green ? CreateSolidBrush(RGB(0, 255, 0)) : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(item.hDC, &face, brush);
    if (green)
        DeleteObject(brush);
    DrawEdge(item.hDC, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    wchar_t caption[64] = L"";
    GetWindowTextW(item.hwndItem, caption, 64);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC,
                 GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    if (pressed)
        OffsetRect(&face, 1, 1);
    DrawTextW(item.hDC, caption, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item.hDC, &focus);
    }
}

void TfrmMain::ShowMainWindow() {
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

// The run goes to a thread of its own; meanwhile the windows paint and answer, and what the
// user does waits until the run has ended.
TBackupResult TfrmMain::RunShowingStatus() {
    SetStatusText(kRunningText);
    TBackupCollaborators with{
        *indicator_, [window = handle_] { PostMessageW(window, kRunStartedMessage, 0, 0); },
        CurrentLocalDateTime, SystemRegionalSettings()};
    struct TRunScope {
        TfrmMain& window;
        ~TRunScope() { window.EndRun(); }
    };
    running_ = true;
    TRunScope scope{*this};
    try {
        return RunAside([&with] { return RunBackup(with); }, {WM_HOTKEY, kTrayMessage});
    } catch (...) {
        // The line must not go on claiming that a backup is running.
        SetStatusText({});
        throw;
    }
}

void TfrmMain::EndRun() {
    running_ = false;
    if (std::exchange(tickDuringRun_, false))
        PostMessageW(handle_, kTickAfterRunMessage, 0, 0);
    if (std::exchange(closeDuringRun_, false))
        PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void TfrmMain::cxBtnAutoClick() {
    Guarded([this] { ToggleAutoRun(); });
}

void TfrmMain::cxBtnManClick() {
    if (running_)
        return; // runs never overlap
    Guarded([this] {
        const std::string remembered = statusText_;
        const TBackupResult result = RunShowingStatus();
        SetStatusText(remembered);
        std::string text = "バックアップ終了";
        if (const std::string shortfalls = RunShortfallText(result); !shortfalls.empty())
            text += "\n" + shortfalls;
        ShowBox(handle_, text, MB_OK);
    });
}

void TfrmMain::Timer1Timer() {
    if (running_) {
        // Ticks that fall due during a run arrive afterwards as one tick.
        tickDuringRun_ = true;
        return;
    }
    Guarded([this] {
        const int runs = scheduleWatch_.RunsDue(CurrentLocalDateTime(), SystemRegionalSettings());
        for (int run = 0; run < runs; ++run) {
            const TBackupResult result = RunShowingStatus();
            SetStatusText({});
            if (const std::string shortfalls = RunShortfallText(result); !shortfalls.empty())
                ShowBalloon(shortfalls);
        }
    });
}

void TfrmMain::BringForward() {
    ShowMainWindow();
}

void TfrmMain::WmHotKey(WPARAM id, LPARAM keys) {
    if (hotKeyAtom_ && id == hotKeyAtom_->Value() && LOWORD(keys) == kHotKeyModifiers &&
        HIWORD(keys) == kHotKeyKey)
        ShowMainWindow();
}

void TfrmMain::TrayIconMessage(LPARAM mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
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
    POINT at;
    GetCursorPos(&at);
    SetForegroundWindow(handle_); // so that the menu closes when the user clicks elsewhere
    TrackPopupMenu(PopupMenu1, TPM_RIGHTBUTTON, at.x, at.y, 0, handle_, nullptr);
    PostMessageW(handle_, WM_NULL, 0, 0);
}

bool TfrmMain::MenuItemEnabled(UINT id) const {
    for (HMENU menu : {MainMenu1, PopupMenu1}) {
        const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
        if (state != static_cast<UINT>(-1))
            return (state & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    return true;
}

void TfrmMain::S1Click() {
    Guarded([this] {
        if (firstRun_) {
            firstRun_ = false;
            SetStatusText({});
        }
        frmTrgList_->ShowModal(handle_);
    });
}

void TfrmMain::H1Click() {
    Guarded([this] { frmLogList_->ShowModal(handle_); });
}

void TfrmMain::N2Click() {
    Guarded([this] { dlgVersion_->ShowModal(handle_); });
}

// A disabled item does nothing, whether clicked or reached by its shortcut.
void TfrmMain::Command(UINT id) {
    if (!MenuItemEnabled(id))
        return;
    switch (id) {
    case IdBtnAuto:
    case IdA1AutoOn:
    case IdB1AutoOff:
    case IdN3AutoOn:
    case IdN4AutoOff:
        cxBtnAutoClick();
        break;
    case IdBtnMan:
    case IdG1RunNow:
        cxBtnManClick();
        break;
    case IdS1Settings:
    case IdN5Settings:
        S1Click();
        break;
    case IdH1History:
        H1Click();
        break;
    case IdN1Hide:
        ShowWindow(handle_, SW_HIDE);
        break;
    case IdN2Version:
        N2Click();
        break;
    case IdN6Show:
        ShowMainWindow();
        break;
    case IdE1Exit:
    case IdN7Exit:
        PostMessageW(handle_, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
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
        Command(LOWORD(wParam));
        return 0;
    case WM_DRAWITEM:
        DrawAutoButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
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
    case kRunStartedMessage:
        ShowBalloon(kBalloonStartText);
        return 0;
    case kTickAfterRunMessage:
        if (autoRun_)
            Timer1Timer();
        return 0;
    case WM_SIZE:
        SendMessageW(StatusBar1, WM_SIZE, 0, 0);
        return 0;
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(background_);
    case WM_CLOSE: // closing the main window ends the program, after a run in progress
        if (running_) {
            closeDuringRun_ = true;
            return 0;
        }
        if (hotKey_)
            hotKey_->Unregister();
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        KillTimer(handle_, kTimer1);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}
