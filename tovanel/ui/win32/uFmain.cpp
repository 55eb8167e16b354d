/*
 * Builds the main window with its menus, tray icon and dialogs, and passes events and decisions
 * between Windows and logic_. Window messages reach Dispatch, and commands from buttons, menus and
 * shortcuts go on to Command, which calls the logic or opens a dialog. The logic answers through
 * the IMainWindowView methods, which change the controls, timer and tray icon. Steps handed to
 * Later wait in a queue guarded by a mutex until a posted message runs them on the window's
 * thread. The constructor creates the logic last, because it works on everything made before it.
 */
#include "uFmain.h"

#include "RunAside.h"
#include "store/SettingsDatabase.h"
#include "system/System.h"
#include "system/win32/WideText.h"
#include "uDPickFolder.h"
#include "uDlgVersion.h"
#include "uFLogList.h"
#include "uFOptions.h"
#include "uFRestore.h"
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

// Posted when steps wait to run on the window's thread.
constexpr UINT kLaterMessage = WM_APP + 2;
constexpr UINT kTimerIntervalMs = 1000;

const std::string kBalloonTitle = "Brevalo";
const std::string kTrayTip = "Brevalo";

// Both buttons are drawn by the window, so that the automatic one can turn green.
HWND Button(HWND parent, const wchar_t* caption, int left, int top, UINT id, HFONT font) {
    return MakeControl(parent, WC_BUTTONW, caption, WS_TABSTOP | BS_OWNERDRAW, left, top, 105, 25,
                       static_cast<int>(id), font);
}

void AddItem(HMENU menu, UINT id, const wchar_t* caption) {
    AppendMenuW(menu, MF_STRING, id, caption);
}

// Both flags are written on every call, so nothing of the item's earlier state remains.
void SetItemState(HMENU menu, UINT id, bool enabled, bool checked) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

} // namespace

// Catches what derives from std::exception; anything else passes through to the caller.
template <typename Handler> void TfrmMain::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowBox(handle_, error.what(), MB_OK | MB_ICONERROR);
    }
}

TfrmMain::TfrmMain(TMainWindowSystem system)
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
    // The wanted size is that of the client area, so the frame is added around it. The menu is not
    // counted yet; CreateMenus sizes the window again once it is attached.
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    // Passing this lets WindowProc find the object from the window's first messages on.
    handle_ = CreateWindowExW(0, kClassName, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (handle_ == nullptr)
        throw std::runtime_error("the main window cannot be created");
    CreateControls();
    CreateMenus();
    // Runs after the controls and the menu bar are in place, with the client size they were laid
    // out for.
    layout_.Adopt(handle_, kClientWidth, kClientHeight);
    dlgVersion_ = std::make_unique<TDlgVersion>();
    okRightDlg2_ = std::make_unique<TOKRightDlg2>();
    dlgPickFolder_ = std::make_unique<TDlgPickFolder>();
    frmSchedule_ = std::make_unique<TfrmSchedule>();
    // The handler reads logic_ when it is called, not now, so it can be set although logic_ is
    // still null here.
    frmSchedule_->SetSavedHandler([this] { logic_->ScheduleSaved(); });
    // The list form keeps references to these three dialogs, so they are made before it and freed
    // after it.
    frmTrgList_ = std::make_unique<TfrmTrgList>(*dlgPickFolder_, *frmSchedule_, *okRightDlg2_);
    frmLogList_ = std::make_unique<TfrmLogList>();
    frmOptions_ = std::make_unique<TfrmOptions>();
    frmOptions_->SetSavedHandler([this] { logic_->OptionsSaved(); });
    frmRestore_ = std::make_unique<TfrmRestore>();
    trayIcon1_ = std::make_unique<TTrayIcon>(handle_, kTrayMessage, icon_, kTrayTip);

    hotKeyAtom_ = std::make_unique<TGlobalAtom>(L"Myhotkey1");
    hotKey_ = std::make_unique<TWin32HotKey>(handle_);
    // An indicator given by the caller stays the caller's. Otherwise one is made here and kept in
    // indicator_, since the system structure holds just a plain pointer.
    if (system.indicator == nullptr) {
        indicator_ =
            std::make_unique<TWin32Indicator>(Widen(ApplicationDirectory()) + L"\\Nubrick.exe");
        system.indicator = indicator_.get();
    }
    if (!system.regional)
        system.regional = SystemRegionalSettings;
    // The interface is a private base, so the conversion has to be made inside the class;
    // make_unique could not do it.
    IMainWindowView& view = *this;
    logic_ = std::make_unique<TMainWindowLogic>(
        view, TMainWindowEnvironment{*hotKey_, hotKeyAtom_->Value(), *system.indicator,
                                     std::move(system.now), std::move(system.regional)});
    // Called after logic_ is assigned, because the view methods it may call back, such as
    // ShowWindow, use logic_ themselves.
    logic_->FormCreate();
}

// The tray icon and the dialogs go while the main window still exists, and the target list goes
// before the dialogs it refers to. logic_ is declared last in the class and is therefore destroyed
// first among the members, before the hot key, atom and indicator it was given.
TfrmMain::~TfrmMain() {
    trayIcon1_.reset();
    frmRestore_.reset();
    frmOptions_.reset();
    frmLogList_.reset();
    frmTrgList_.reset();
    frmSchedule_.reset();
    dlgPickFolder_.reset();
    okRightDlg2_.reset();
    dlgVersion_.reset();
    DestroyAcceleratorTable(shortcuts_);
    // The tray menu belongs to no window and must be destroyed by hand; the main menu is attached
    // to the window and goes with it.
    DestroyMenu(PopupMenu1);
    // After a normal close WM_CLOSE has already destroyed the window, and this is skipped.
    if (IsWindow(handle_))
        DestroyWindow(handle_);
    // The controls draw with this font, so it is deleted after they are gone.
    DeleteObject(font_);
    DeleteObject(background_);
}

void TfrmMain::CreateControls() {
    cxBtnAuto = Button(handle_, L"自動実行", 96, 8, IdBtnAuto, font_);
    cxBtnMan = Button(handle_, L"直ぐに実行", 96, 47, IdBtnMan, font_);
    // No size is given: the status bar places itself along the bottom edge whenever it receives
    // WM_SIZE, which Dispatch forwards.
    StatusBar1 = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                 0, 0, 0, 0, handle_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Simple mode shows one text across the whole bar, the one SetStatusText writes under
    // SB_SIMPLEID.
    SendMessageW(StatusBar1, SB_SIMPLE, TRUE, 0);
}

// The text after the tab in a caption is display only. The keys work through the accelerator table
// at the end, so a changed shortcut has to be changed in both places.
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
    AddItem(run, IdO1Options, L"オプション(&O)...");
    AddItem(run, IdE1Restore, L"復元(&E)...");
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
    // The position arguments are ignored because of SWP_NOMOVE.
    SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    PopupMenu1 = CreatePopupMenu();
    AddItem(PopupMenu1, IdN3AutoOn, L"自動実行");
    AddItem(PopupMenu1, IdN4AutoOff, L"自動実行停止");
    // The one control of catching up a missed scheduled run, beside the automatic mode it
    // belongs to; it takes effect at once, as they do.
    AddItem(PopupMenu1, IdN8CatchUp, L"予定を逃したら後で実行");
    AddItem(PopupMenu1, IdN5Settings, L"バックアップ設定");
    AddItem(PopupMenu1, IdN10Options, L"オプション");
    AddItem(PopupMenu1, IdN11Restore, L"復元");
    AddItem(PopupMenu1, IdN6Show, L"表示");
    AddItem(PopupMenu1, IdN9StopRun, L"バックアップを中止");
    AddItem(PopupMenu1, IdN7Exit, L"終了");

    // Design-time states, kept when start-up fails before automatic mode is switched on.
    SetItemState(MainMenu1, IdB1AutoOff, false, true);
    SetItemState(PopupMenu1, IdN4AutoOff, false, false);
    SetItemState(PopupMenu1, IdN9StopRun, false, false); // only during a run

    // With FVIRTKEY the letters are virtual key codes, so Caps Lock makes no difference.
    ACCEL keys[] = {
        {FCONTROL | FVIRTKEY, 'S', IdS1Settings}, {FCONTROL | FVIRTKEY, 'X', IdE1Exit},
        {FCONTROL | FVIRTKEY, 'H', IdH1History},  {FCONTROL | FVIRTKEY, 'N', IdN1Hide},
        {FCONTROL | FVIRTKEY, 'A', IdA1AutoOn},   {FCONTROL | FVIRTKEY, 'B', IdB1AutoOff},
        {FCONTROL | FVIRTKEY, 'G', IdG1RunNow}};
    shortcuts_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

// A matching key press is turned into a WM_COMMAND for this window and ends in Command like a menu
// click. When this returns true the message has been used up and must not be dispatched again.
bool TfrmMain::TranslateShortcut(MSG& message) {
    return TranslateAcceleratorW(handle_, shortcuts_, &message) != 0;
}

void TfrmMain::SetStatusText(const std::string& text) {
    // The widened text is a temporary that lives until SendMessageW returns, which is long enough
    // as the call is synchronous.
    SendMessageW(StatusBar1, SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

// The main menu and the tray menu have separate start and stop items, so the look is applied to
// both to keep them alike.
void TfrmMain::ShowAutoRunLook(const TAutoRunLook& look) {
    SetItemState(PopupMenu1, IdN3AutoOn, look.startEnabled, look.startChecked);
    SetItemState(MainMenu1, IdA1AutoOn, look.startEnabled, look.startChecked);
    SetItemState(MainMenu1, IdB1AutoOff, look.stopEnabled, look.stopChecked);
    SetItemState(PopupMenu1, IdN4AutoOff, look.stopEnabled, look.stopChecked);
    SetWindowTextW(cxBtnAuto, Widen(look.buttonCaption).c_str());
    autoButtonGreen_ = look.buttonGreen;
    // The colour is read while drawing, so the button has to be redrawn for a change of green to
    // show.
    InvalidateRect(cxBtnAuto, nullptr, TRUE);
}

// FormShow is reported when the window was hidden, not when it was merely minimised, since a
// minimised window still counts as visible. A minimised window is restored, because SW_SHOW would
// leave it minimised.
void TfrmMain::ShowWindow(bool) {
    if (!IsWindowVisible(handle_))
        logic_->FormShow();
    ::ShowWindow(handle_, IsIconic(handle_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(handle_);
}

void TfrmMain::HideWindow() {
    ::ShowWindow(handle_, SW_HIDE);
}

void TfrmMain::ShowMessage(const std::string& text) {
    ShowBox(handle_, text, MB_OK);
}

bool TfrmMain::Confirm(const std::string& text) {
    return ShowBox(handle_, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TfrmMain::ShowError(const std::string& text) {
    ShowBox(handle_, text, MB_OK | MB_ICONERROR);
}

void TfrmMain::Notify(const std::string& text) {
    trayIcon1_->ShowBalloon(kBalloonTitle, text);
}

// Starting a timer that already runs replaces it under the same id, so repeated calls do not add
// ticks. The ticks arrive in Dispatch as WM_TIMER, once a second.
void TfrmMain::SetTimerRunning(bool running) {
    if (running)
        SetTimer(handle_, kTimer1, kTimerIntervalMs, nullptr);
    else
        KillTimer(handle_, kTimer1);
}

void TfrmMain::ShowCatchUp(bool on) {
    CheckMenuItem(PopupMenu1, IdN8CatchUp, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// A step may come from another thread. It is queued before the message is posted, so the message
// never arrives ahead of its step.
void TfrmMain::Later(std::function<void()> step) {
    {
        const std::lock_guard<std::mutex> lock(laterMutex_);
        laterSteps_.push_back(std::move(step));
    }
    PostMessageW(handle_, kLaterMessage, 0, 0);
}

// The queue is emptied under the lock but run outside it, so a step can call Later without
// blocking on the mutex; what it adds waits for the next message. If three steps are queued before
// the first message is handled, that message runs all three in order and the other two find
// nothing.
void TfrmMain::RunLaterSteps() {
    std::deque<std::function<void()>> steps;
    {
        const std::lock_guard<std::mutex> lock(laterMutex_);
        steps.swap(laterSteps_);
    }
    for (const auto& step : steps)
        step();
}

// The run goes to a thread of its own; meanwhile the windows, the tray icon, its menu and the
// hot key answer, and the tray menu can stop the run.
TBackupResult TfrmMain::RunAside(const std::function<TBackupResult()>& work,
                                 const std::function<void()>& follow) {
    // Enables the tray menu's stop item for as long as the object lives. The destructor greys it
    // again even when the run ends with an exception.
    struct TStopItem {
        HMENU menu;
        explicit TStopItem(HMENU tray) : menu(tray) {
            SetItemState(menu, IdN9StopRun, true, false);
        }
        ~TStopItem() { SetItemState(menu, IdN9StopRun, false, false); }
    } stopItem(PopupMenu1);
    // The free function of the same name is meant. The lambda gives it the menu shortcuts to try
    // on its messages.
    return ::RunAside(work, follow, [this](MSG& message) { return TranslateShortcut(message); });
}

void TfrmMain::ShowRunProgress(const std::string& line) {
    // An empty line brings back the plain program tip.
    trayIcon1_->SetTip(line.empty() ? kTrayTip : line);
}

void TfrmMain::Close() {
    // Posted rather than sent, so that the caller has returned before WM_CLOSE is handled.
    PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void TfrmMain::BringForward() {
    logic_->ShowMainWindow(true);
}

// Called for WM_DRAWITEM, as the owner-drawn buttons paint nothing themselves. The face comes
// first, then the edge, caption and focus rectangle on top of it.
void TfrmMain::DrawButton(const DRAWITEMSTRUCT& item) {
    RECT face = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool green = item.hwndItem == cxBtnAuto && autoButtonGreen_;
    HBRUSH brush = green ? CreateSolidBrush(RGB(0, 255, 0)) : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(item.hDC, &face, brush);
    // The green brush was created here and must be freed; the system colour brush belongs to
    // Windows and must not be.
    if (green)
        DeleteObject(brush);
    DrawEdge(item.hDC, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // Room for 63 characters and the terminator; a longer caption is cut.
    wchar_t caption[64] = L"";
    GetWindowTextW(item.hwndItem, caption, 64);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC,
                 GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    // The caption moves by one pixel with the press, while the focus rectangle is taken from the
    // unmoved item.
    if (pressed)
        OffsetRect(&face, 1, 1);
    DrawTextW(item.hDC, caption, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item.hDC, &focus);
    }
}

// One double click brings a button-up, the double click and another button-up, so ShowMainWindow
// can be called repeatedly for it.
void TfrmMain::TrayIconMessage(LPARAM mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        logic_->ShowMainWindow();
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
    // Without TPM_RETURNCMD the choice is not returned but arrives as WM_COMMAND and passes
    // through Command.
    TrackPopupMenu(PopupMenu1, TPM_RIGHTBUTTON, at.x, at.y, 0, handle_, nullptr);
    // An empty message that makes the menu's task switch happen, so that the next opening of the
    // menu behaves properly.
    PostMessageW(handle_, WM_NULL, 0, 0);
}

// Looks in the main menu, then in the tray menu; the first one that knows the id decides. An id in
// neither, such as IdBtnAuto, counts as enabled. IdN9StopRun is found in the tray menu and is
// greyed outside a run, so it gives false then.
bool TfrmMain::MenuItemEnabled(UINT id) const {
    for (HMENU menu : {MainMenu1, PopupMenu1}) {
        const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
        if (state != static_cast<UINT>(-1))
            return (state & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    return true;
}

void TfrmMain::OpenBackupSettings() {
    // The logic is told before the dialog opens, and outside Guarded.
    logic_->SettingsOpening();
    Guarded([this] { frmTrgList_->ShowModal(handle_); });
}

void TfrmMain::OpenHistory() {
    Guarded([this] { frmLogList_->ShowModal(handle_); });
}

void TfrmMain::OpenOptions() {
    Guarded([this] { frmOptions_->ShowModal(handle_); });
}

void TfrmMain::OpenRestore() {
    Guarded([this] { frmRestore_->ShowModal(handle_); });
}

void TfrmMain::ShowVersion() {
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
        // The button and the start and stop items share one toggle, so the direction follows from
        // the logic's current mode and not from the id.
        logic_->ToggleAutomaticMode();
        break;
    case IdN8CatchUp:
        logic_->ToggleCatchUp();
        break;
    case IdN9StopRun:
        logic_->StopRun();
        break;
    case IdBtnMan:
    case IdG1RunNow:
        logic_->RunNow();
        break;
    case IdS1Settings:
    case IdN5Settings:
        OpenBackupSettings();
        break;
    case IdH1History:
        OpenHistory();
        break;
    case IdO1Options:
    case IdN10Options:
        OpenOptions();
        break;
    case IdE1Restore:
    case IdN11Restore:
        OpenRestore();
        break;
    case IdN1Hide:
        logic_->HideMainWindow();
        break;
    case IdN2Version:
        ShowVersion();
        break;
    case IdN6Show:
        logic_->ShowMainWindow();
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
    // handle_ is set when CreateWindowExW returns, so messages sent during creation get default
    // handling. Otherwise Dispatch would run before the controls and logic_ exist.
    if (form == nullptr || form->handle_ != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->Dispatch(message, wParam, lParam);
}

LRESULT TfrmMain::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // The id alone is looked at; whether a menu, a shortcut or a button sent it makes no
        // difference.
        Command(LOWORD(wParam));
        return 0;
    case WM_DRAWITEM:
        DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == kTimer1)
            logic_->Tick();
        return 0;
    case WM_HOTKEY: // the identifier is not compared
        // lParam holds the modifier keys in its low word and the virtual key in its high word.
        logic_->HotKeyPressed(static_cast<unsigned>(lParam));
        return 0;
    case kTrayMessage:
        TrayIconMessage(lParam);
        return 0;
    case kLaterMessage:
        RunLaterSteps();
        return 0;
    case WM_SIZE:
        SendMessageW(StatusBar1, WM_SIZE, 0, 0);
        return 0;
    case WM_DPICHANGED: // moved to a monitor of another DPI
        // The new DPI is in wParam, for example 144 at 150 percent, and lParam points to the
        // window rectangle Windows suggests for it.
        layout_.Apply(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(background_);
    case WM_CLOSE: // closing the main window ends the program, after a run in progress
        // logic_ is still null while the constructor runs, and then the window closes at once.
        // When CloseRequested returns false the window stays, and a later WM_CLOSE asks again.
        if (logic_ && !logic_->CloseRequested())
            return 0;
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        KillTimer(handle_, kTimer1);
        // Ends the message loop, which receives WM_QUIT after the messages already posted.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}
