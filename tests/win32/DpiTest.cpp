// The windows of both programs on scaled displays. Each row of the table sets the DPI Wine
// gives its programs (LogPixels under HKCU\Control Panel\Desktop, read when a process starts)
// and runs this program again as a child, which shows every window at that DPI and checks it:
// the window's client area is its layout's size times the scale, and no caption is wider than
// the room its control gives it.
#include "platform/win32/Dpi.h"
#include "ListView.h"
#include "engine/FilePrimitives.h"
#include "engine/Options.h"
#include "engine/VersionsFolder.h"
#include "platform/win32/Win32Indicator.h"
#include "store/Cp932.h"
#include "store/ExclusionSettings.h"
#include "store/RunResults.h"
#include "store/SettingsDatabase.h"
#include "system/System.h"
#include "system/win32/WideText.h"
#include "uDPickFolder.h"
#include "uDlgVersion.h"
#include "uFExclusions.h"
#include "uFLogList.h"
#include "uFOptions.h"
#include "uFRestore.h"
#include "uFSchedule.h"
#include "uFTrgList.h"
#include "uFmain.h"
#include "uFrmBtn2.h"
#include "uFsnap.h"
#include "uOKRightDlg2.h"

#include "TestSupport.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <commctrl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <windows.h>

namespace {

// RunChild sets it only while it starts a child, and main and ScaledWindows read it through
// ChildDpi. A number other than 0 is what makes a process a child.
constexpr wchar_t kChildDpi[] = L"TOVANEL_DPI_CHILD";
// How long each window stays on the screen, for screenshots taken from outside.
constexpr wchar_t kHoldMs[] = L"TOVANEL_DPI_HOLD_MS";

// Gives 0 for a variable that is unset, empty or no number, so the callers take 0 as "not asked
// for".
UINT EnvironmentNumber(const wchar_t* name) {
    wchar_t value[16] = L"";
    return GetEnvironmentVariableW(name, value, 16) > 0 ? static_cast<UINT>(_wtoi(value)) : 0;
}

UINT ChildDpi() {
    return EnvironmentNumber(kChildDpi);
}

// Gives the name as the class was registered, so the comparisons with "Button" and "Static" depend
// on this exact spelling.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Returns at once unless the variable asks for a time, so ordinary runs lose none here.
void Hold(HWND window) {
    const DWORD hold = EnvironmentNumber(kHoldMs);
    if (hold == 0)
        return;
    ShowWindow(window, SW_SHOW);
    const DWORD end = GetTickCount() + hold;
    // Messages are handled while the time passes; a plain Sleep would leave the window unpainted,
    // and a screenshot would show an empty frame.
    while (GetTickCount() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

// Halves round away from zero: 201 at 144 DPI is 301.5 and gives 302. The value must not be
// negative, because the product with the unsigned DPI is unsigned too.
int Scaled(int value, UINT dpi) {
    return static_cast<int>(std::lround(value * dpi / 96.0));
}

// The layout is the client size at 96 DPI. Two pixels either way are let pass, since the scaled
// size need not be whole: a width of 298 at 120 DPI is 372.5, and 371 to 374 are accepted.
void ExpectClientSize(HWND window, SIZE layout, UINT dpi) {
    RECT client;
    GetClientRect(window, &client);
    EXPECT_NEAR(client.right, layout.cx * dpi / 96.0, 2) << "client width";
    EXPECT_NEAR(client.bottom, layout.cy * dpi / 96.0, 2) << "client height";
}

// Measures one line when format is 0, and otherwise the block DrawTextW would make of the text
// within width. The control's own font has to be selected first, as a fresh device context
// measures with the system font.
SIZE TextSize(HWND control, const std::wstring& text, UINT format = 0, int width = 0) {
    const HDC dc = GetDC(control);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    if (format == 0) {
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    } else {
        RECT area{0, 0, width, 0};
        // DT_CALCRECT draws nothing. With DT_WORDBREAK it keeps the given width and moves the
        // bottom edge down to the end of the last line.
        DrawTextW(dc, text.c_str(), -1, &area, format | DT_CALCRECT);
        size = {area.right, area.bottom};
    }
    // The device context must get its earlier font back before it is released; the control's font
    // still belongs to the control.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

// The room a caption has: a push button's two edges and the focus frame inside them, a check
// box's box and the space after it, a group box's indent before and after its caption.
int TextRoom(HWND control, UINT dpi) {
    RECT client;
    GetClientRect(control, &client);
    if (ClassOf(control) != L"Button")
        return client.right;
    // Button types are numbers within the mask and not separate bits, so they are compared whole
    // after masking. The widths taken off are for 96 DPI and scale: a check box loses 16 pixels
    // there and 24 at 144 DPI.
    switch (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) {
    case BS_GROUPBOX:
        return client.right - Scaled(2 * 6, dpi);
    case BS_AUTORADIOBUTTON:
    case BS_RADIOBUTTON:
    case BS_AUTOCHECKBOX:
    case BS_CHECKBOX:
        return client.right - Scaled(13 + 3, dpi);
    default:
        return client.right - Scaled(2 * 3, dpi);
    }
}

using TNames = std::map<int, const char*>;

// A control's object name by its id; a label's, which has none, is its text.
std::string NameOf(HWND control, const TNames& names) {
    const auto named = names.find(GetDlgCtrlID(control));
    return named != names.end() ? named->second : "label \"" + TextOf(control) + "\"";
}

// Every button and label below the window whose caption does not fit, with its sizes.
std::vector<std::string> CutCaptions(HWND window, const TNames& names, UINT dpi) {
    std::vector<std::string> cut;
    std::vector<HWND> controls;
    // Goes through children at every depth, so buttons that sit inside a frame on the form are
    // measured too. The lambda can capture nothing as a Windows callback, so the list travels in
    // the LPARAM.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    for (HWND control : controls) {
        const std::wstring kind = ClassOf(control);
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        const std::wstring text = Widen(TextOf(control));
        // The static types up to SS_RIGHT (left, centred, right) hold plain text; the higher ones,
        // such as the etched frame and the owner-drawn picture, have no caption to measure.
        if (text.empty() || (kind != L"Button" && kind != L"Static") ||
            (kind == L"Static" && (style & SS_TYPEMASK) > SS_RIGHT))
            continue;
        RECT client;
        GetClientRect(control, &client);
        const SIZE line = TextSize(control, text);
        // A label with the height of two lines or more is taken to wrap and is judged by height,
        // any other by width. With lines of 15 pixels, a label 30 high may wrap and one 29 high
        // may not.
        const bool wraps = kind == L"Static" && client.bottom >= 2 * line.cy;
        const std::string name = NameOf(control, names);
        if (wraps) {
            const SIZE all = TextSize(control, text, DT_WORDBREAK, client.right);
            if (all.cy > client.bottom)
                cut.push_back(name + ": " + std::to_string(all.cy) + " px of lines, " +
                              std::to_string(client.bottom) + " px high");
        } else if (line.cx > TextRoom(control, dpi)) {
            cut.push_back(name + ": " + std::to_string(line.cx) + " px of text, " +
                          std::to_string(TextRoom(control, dpi)) + " px of room");
        }
    }
    return cut;
}

// What a window should look like: the client size at 96 DPI, and names for its controls so that a
// failure says which caption was cut.
struct TWindowCase {
    const wchar_t* className;
    SIZE layout;
    TNames names;
};

void CheckWindow(HWND window, const TWindowCase& c, UINT dpi) {
    SCOPED_TRACE(Narrow(c.className));
    EXPECT_EQ(WindowDpi(window), dpi);
    ExpectClientSize(window, c.layout, dpi);
    // Comparing the whole list with an empty one makes a failure print each cut caption with its
    // sizes, where a bare check for emptiness would not.
    EXPECT_EQ(CutCaptions(window, c.names, dpi), std::vector<std::string>{});
    Hold(window);
}

// Shows the form modally, checks it inside its loop and closes it.
void ShowAndCheck(TForm& form, const TWindowCase& c, UINT dpi,
                  const std::function<void(HWND)>& more = {}) {
    // The script has to exist before ShowModal, which returns only once the form has closed. The
    // lambda may refer to the parameters because the script goes before this function returns.
    TModalScript script({{c.className, [&](HWND window) {
                              CheckWindow(window, c, dpi);
                              if (more)
                                  more(window);
                              // Posted and not sent, so that the form closes after this step has
                              // returned and not while the step is still using the window.
                              PostMessageW(window, WM_CLOSE, 0, 0);
                          }}});
    form.ShowModal(nullptr);
    EXPECT_TRUE(script.Finished()) << Narrow(c.className);
}

const TNames kFrameNames{{TFrmBtn2::IdBtnnew, "btnnew"},
                         {TFrmBtn2::IdBtnupdate, "btnupdate"},
                         {TFrmBtn2::IdBtnremove, "btnremove"}};

// Runs only in a child, where ChildDpi tells the DPI that LogPixels was set to; main filters these
// tests out of an ordinary run of the suite.
class ScaledWindows : public ::testing::Test {
protected:
    void TearDown() override {
        MSG quit; // the main window ends the message loop when it goes
        // A WM_QUIT left in the queue would end the next test's message loop as soon as it began.
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    TemporarySettings settings_;
    const UINT dpi_ = ChildDpi();
};

TEST_F(ScaledWindows, MainWindow) {
    TfrmMain frmMain;
    // The main window is not modal, so it is checked directly through its handle, with no script
    // to close it; it goes with frmMain.
    CheckWindow(frmMain.Handle(),
                {L"TfrmMain",
                 {298, 101},
                 {{TfrmMain::IdBtnAuto, "cxBtnAuto"}, {TfrmMain::IdBtnMan, "cxBtnMan"}}},
                dpi_);
}

TEST_F(ScaledWindows, TargetListAndItsDialogs) {
    StorePairs({{"C:\\Users\\山田\\Documents", "D:\\控え"}, {"C:\\写真", "E:\\写真の控え"}});
    TDlgPickFolder pickFolder;
    TfrmSchedule schedule;
    TOKRightDlg2 confirm;
    TfrmTrgList trgList(pickFolder, schedule, confirm);
    // A copy of the frame's button names, extended by the one button this window adds to them.
    TNames listNames = kFrameNames;
    listNames[TfrmTrgList::IdCxBtnsc] = "cxBtnsc";
    ShowAndCheck(trgList, {L"TfrmTrgList", {525, 324}, listNames}, dpi_);

    {
        // The block closes this connection before the schedule form is shown with the stored
        // values.
        const auto db = OpenSettingsDatabase();
        db->RunStatement("update m_schedule set bk_type = ?, bk_week = ?", {"1", "1,3,5"});
    }
    ShowAndCheck(schedule,
                 {L"TfrmSchedule",
                  {328, 236},
                  {{TfrmSchedule::IdRadioGrpIntv, "RadioGrpIntv"},
                   {TfrmSchedule::IdIntvDaily, "RadioGrpIntv item 0"},
                   {TfrmSchedule::IdIntvWeekly, "RadioGrpIntv item 1"},
                   {TfrmSchedule::IdIntvMonthly, "RadioGrpIntv item 2"},
                   {TfrmSchedule::IdCxBtnWkClr, "cxBtnWkClr"},
                   {TfrmSchedule::IdCxBtnDayClr, "cxBtnDayClr"},
                   {TfrmSchedule::IdLabel1, "Label1"},
                   {TfrmSchedule::IdOKBtn, "OKBtn"},
                   {TfrmSchedule::IdCancelBtn, "CancelBtn"}}},
                 dpi_);
    // An edit of a pair with a two-digit count of patterns beside its exclusions button.
    const TBackupPair pair{settings_.Path(), settings_.Path() + "\\控え"};
    // Ten patterns, which is the number the label beside the button has to show in the check
    // below.
    ExclusionCatalogue::Replace(*OpenSettingsDatabase(), pair,
                                {"~$*", ".~lock.*#", "Thumbs.db", "ehthumbs.db", ".DS_Store",
                                 "*.tmp", "*.temp", "*.bak", "キャッシュ/", "作業/**/*.log"});
    // Has to come before the dialog is shown: it is what gives the dialog the pair whose patterns
    // were just stored.
    pickFolder.PrepareEdit(pair.targetFolder, pair.bkupFolder);
    ShowAndCheck(pickFolder,
                 {L"TDlgPickFolder",
                  {453, 411},
                  {{TDlgPickFolder::IdOKBtn, "OKBtn"},
                   {TDlgPickFolder::IdCancelBtn, "CancelBtn"},
                   {TDlgPickFolder::IdBtnExclusions, "btnExclusions"},
                   {TDlgPickFolder::IdLblExclusions, "lblExclusions"}}},
                 dpi_, [](HWND dialog) {
                     EXPECT_EQ(TextOf(GetDlgItem(dialog, TDlgPickFolder::IdLblExclusions)),
                               "10 件");
                 });
    TfrmExclusions exclusions;
    ShowAndCheck(exclusions,
                 {L"TfrmExclusions",
                  {420, 345},
                  {{TfrmExclusions::IdChkCommon0, "chkCommon0"},
                   {TfrmExclusions::IdChkCommon0 + 1, "chkCommon1"},
                   {TfrmExclusions::IdChkCommon0 + 2, "chkCommon2"},
                   {TfrmExclusions::IdChkCommon0 + 3, "chkCommon3"},
                   {TfrmExclusions::IdLblPatterns, "lblPatterns"},
                   {TfrmExclusions::IdBtnRemove, "btnRemove"},
                   {TfrmExclusions::IdBtnAdd, "btnAdd"},
                   {TfrmExclusions::IdLblHint, "lblHint"},
                   {TfrmExclusions::IdBtnOK, "btnOK"},
                   {TfrmExclusions::IdBtnCancel, "btnCancel"}}},
                 dpi_);
    // CutCaptions passes over empty captions, so the dialog gets a question before it is measured.
    confirm.SetQuestion("削除しますか？");
    ShowAndCheck(confirm,
                 {L"TOKRightDlg2",
                  {339, 114},
                  {{TOKRightDlg2::IdOKBtn, "OKBtn"},
                   {TOKRightDlg2::IdLabel1, "Label1"},
                   {TOKRightDlg2::IdBtncancel, "btncancel"}}},
                 dpi_);
}

// The panel's last line keeps clear of the panel's lower border.
void ExpectLastLineClearOfPanel(HWND dialog, UINT dpi) {
    // Finds the panel by its etched frame and takes the longest of the other static texts as the
    // one that holds the last line. Only the dialog's direct children are looked at.
    HWND panel = nullptr;
    HWND longest = nullptr;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) != L"Static")
            continue;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ETCHEDFRAME)
            panel = child;
        else if (longest == nullptr || TextOf(child).size() > TextOf(longest).size())
            longest = child;
    }
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(longest, nullptr);
    RECT text;
    GetClientRect(longest, &text);
    // The height of the wrapped text counts here, not that of the label, which may reach further
    // down than its last line.
    const SIZE lines = TextSize(longest, Widen(TextOf(longest)), DT_WORDBREAK, text.right);
    POINT lastLine{0, lines.cy};
    MapWindowPoints(longest, dialog, &lastLine, 1);
    RECT border;
    GetWindowRect(panel, &border);
    // A null source window means screen coordinates, as GetWindowRect gives them; the 2 converts
    // both corners of the rectangle.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&border), 2);
    // Two pixels of the border are left out. At 144 DPI the gap asked for is 5 pixels, so a last
    // line ending at 200 needs a panel whose bottom is at 207 or lower.
    const int innerEdge = border.bottom - 2;
    EXPECT_LE(lastLine.y + Scaled(3, dpi), innerEdge)
        << "the last line ends at " << lastLine.y << ", the panel's border at " << innerEdge;
}

// Pixels of 32 bits, top row first.
BITMAPINFO TopDownFormat(SIZE size) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size.cx;
    // The minus sign is what puts the top row first; a positive height would mean bottom row
    // first. The canvas and the expected pixels share this format, so they can be compared element
    // by element.
    format.bmiHeader.biHeight = -size.cy;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    return format;
}

// A bitmap to draw into, and its pixels.
class TCanvas {
public:
    explicit TCanvas(SIZE size) : size_(size), dc_(CreateCompatibleDC(nullptr)) {
        const BITMAPINFO format = TopDownFormat(size);
        bitmap_ = CreateDIBSection(dc_, &format, DIB_RGB_COLORS, &bits_, nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~TCanvas() {
        // A bitmap cannot be deleted while it is selected, so the earlier one goes back in first.
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    // A copy would free the same bitmap and device context a second time.
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    HDC Dc() const { return dc_; }
    std::vector<DWORD> Pixels() const {
        // GDI may still hold drawing calls in a batch; they have to be carried out before the
        // memory is read directly.
        GdiFlush();
        const auto* first = static_cast<const DWORD*>(bits_);
        // Rows of 32-bit pixels need no padding, so the picture is width times height values
        // without gaps.
        return {first, first + size_.cx * size_.cy};
    }

private:
    SIZE size_;
    HDC dc_;
    void* bits_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// Gives the first such child, or null when the dialog has none, which the caller has to check.
HWND OwnerDrawnStatic(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == L"Static" &&
            (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW)
            return child;
    return nullptr;
}

// The picture is drawn from the one made for its size, pixel for pixel: never enlarged from a
// smaller one, nor softened by scaling.
void ExpectPictureDrawnAsMadeForItsSize(HWND dialog) {
    const HWND picture = OwnerDrawnStatic(dialog);
    ASSERT_NE(picture, nullptr);
    RECT shown;
    GetClientRect(picture, &shown);
    const SIZE size{shown.right, shown.bottom};
    // Each picture's resource number is its width in pixels: a control 400 wide asks for resource
    // 400 of this program. The zero sizes load it unscaled, and a size with no picture made for it
    // fails at the next check.
    const TGdiObject made(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(size.cx),
                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(made.Get(), nullptr) << "no picture made " << size.cx << " pixels wide";
    BITMAP madeSize{};
    GetObjectW(made.Get(), sizeof madeSize, &madeSize);
    // Only the height is compared, because the width already chose the resource.
    EXPECT_EQ(madeSize.bmHeight, size.cy);

    const TCanvas drawn(size);
    // The message Windows sends when the control needs painting, but with the canvas as its
    // target: the dialog runs its real drawing code and the result can be read back without the
    // screen.
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(picture));
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = picture;
    item.hDC = drawn.Dc();
    item.rcItem = shown;
    SendMessageW(dialog, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    BITMAPINFO format = TopDownFormat(size);
    std::vector<DWORD> expected(static_cast<std::size_t>(size.cx * size.cy));
    // Converts the loaded picture to the canvas's pixel format, so that a difference in how the
    // two are stored does not count as a difference in the picture.
    GetDIBits(drawn.Dc(), static_cast<HBITMAP>(made.Get()), 0, static_cast<UINT>(size.cy),
              expected.data(), &format, DIB_RGB_COLORS);
    // Compared inside EXPECT_TRUE so that a failure gives one sentence and not lists of pixel
    // values.
    EXPECT_TRUE(drawn.Pixels() == expected) << "not the picture made for its size";
}

// Every cell's text and every caption within its column, with the margins the view draws.
void ExpectCellsWithinTheirColumns(HWND view) {
    const HWND header = ListView_GetHeader(view);
    for (int column = 0; column < Header_GetItemCount(header); ++column) {
        wchar_t caption[64] = L"";
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = caption;
        item.cchTextMax = 64;
        Header_GetItem(header, column, &item);
        // The caption goes first in the list and is held to the same limit as the cells below it.
        std::vector<std::string> texts{Narrow(caption)};
        for (int row = 0; row < ListView_GetItemCount(view); ++row)
            texts.push_back(CellText(view, row, column));
        const int width = ListView_GetColumnWidth(view, column);
        for (const std::string& text : texts) {
            // ListView_GetStringWidth measures the bare text, so the margins are added here. They
            // are the same 12 pixels at every DPI: a text of 88 needs a column of 100.
            const int needed = ListView_GetStringWidth(view, Widen(text).c_str()) + 12;
            EXPECT_LE(needed, width) << "column " << column << ": " << text;
        }
    }
}

// The database's path, broken over the lines of its field, every one of them in sight.
void ExpectDatabasePathShownWhole(HWND dialog) {
    const HWND field = GetDlgItem(dialog, TDlgVersion::IdDatabasePath);
    EXPECT_EQ(TextOf(field), SettingsDatabasePath());
    RECT client;
    GetClientRect(field, &client);
    const auto lines = static_cast<int>(SendMessageW(field, EM_GETLINECOUNT, 0, 0));
    // Makes sure the path really wraps; a path on one line would leave the next check with little
    // to prove.
    EXPECT_GE(lines, 2) << "a path as long as a user's data folder's";
    EXPECT_LE(lines * TextSize(field, L"Ag").cy, client.bottom) << lines << " lines";
    EXPECT_EQ(SendMessageW(field, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(ScaledWindows, VersionAndHistory) {
    // Where an installed copy keeps it for a user with a Japanese name.
    SetSettingsDirectoryForTesting("C:\\Users\\山田太郎\\AppData\\Local\\Tovanel");
    TDlgVersion version;
    ShowAndCheck(version, {L"TDlgVersion", {273, 270}, {{IDOK, "OKButton"}}}, dpi_,
                 [this](HWND dialog) {
                     ExpectLastLineClearOfPanel(dialog, dpi_);
                     ExpectPictureDrawnAsMadeForItsSize(dialog);
                     ExpectDatabasePathShownWhole(dialog);
                 });
    // The folder set above only serves to show a long path. The history is written to the
    // fixture's own folder, so this has to come before the database is opened.
    SetSettingsDirectoryForTesting(settings_.Path());
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::CreateMissingTables(*db);
        // The folder names are converted to CP932 before they are recorded. Between them the two
        // rows put a four-digit number in each of the three counts, and the second adds a log's
        // name.
        ResultCatalogue::Record(*db, {ToCp932("C:\\写真"), ToCp932("E:\\写真の控え")},
                                "2024/01/02 12:00", {1234, 0, 5678, ""});
        ResultCatalogue::Record(*db, {ToCp932("C:\\文書"), ToCp932("E:\\控え")}, "2024/12/31 23:59",
                                {10, 1234, 5678, "run.log"});
    }
    TfrmLogList logList;
    ShowAndCheck(logList, {L"TfrmLogList", {632, 398}, {{TfrmLogList::IdCxButton1, "cxButton1"}}},
                 dpi_, [](HWND window) {
                     ExpectCellsWithinTheirColumns(GetDlgItem(window, TfrmLogList::IdListViewBK));
                 });
}

TEST_F(ScaledWindows, Options) {
    // Versions kept: every control takes input, the days field with its widest number.
    SetOption("keep-versions", "36500", {2026, 12, 18, 9, 0, 0, 6});
    TfrmOptions options;
    ShowAndCheck(options,
                 {L"TfrmOptions",
                  {328, 150},
                  {{TfrmOptions::IdChkKeepVersions, "chkKeepVersions"},
                   {TfrmOptions::IdLblDays, "lblDays"},
                   {TfrmOptions::IdChkKeepAlways, "chkKeepAlways"},
                   {TfrmOptions::IdChkFollowSource, "chkFollowSource"},
                   {TfrmOptions::IdChkCatchUp, "chkCatchUp"},
                   {TfrmOptions::IdBtnOK, "btnOK"},
                   {TfrmOptions::IdBtnCancel, "btnCancel"}}},
                 dpi_);
}

void WriteFile(const std::string& path, std::size_t size, std::int64_t modified) {
    std::filesystem::create_directories(PathOf(path).parent_path());
    // The stream is a temporary, closed at the end of this statement. The time has to be set after
    // that, since a later write would renew it.
    std::ofstream(PathOf(path), std::ios::binary) << std::string(size, 'x');
    SetModifiedTime(path, modified);
}

TEST_F(ScaledWindows, Restore) {
    // A pair with Japanese names and one run's versions, whose moment fills every column.
    const TemporaryDirectory root;
    // Only the copy and its versions are written below; the source folder itself is never created.
    const std::string source = root.Path("山田の書類");
    const std::string copy = root.Path("外付けドライブの控え/山田の書類");
    WriteFile(copy + "/2024年度/議事録.docx", 2048, 1768478400);
    WriteFile(copy + "/見積書と請求書.xlsx", 12345, 1772712000);
    ASSERT_TRUE(PrepareVersionsFolder(files::OpenFolderPath(root.Path("外付けドライブの控え"))));
    // An earlier state of the file written above, 987654 bytes against 12345 now. It lies under a
    // folder named for its moment, then under the same path as in the copy.
    WriteFile(root.Path("外付けドライブの控え/.tovanel-versions/2026-03-02_090000/山田の書類/"
                        "見積書と請求書.xlsx"),
              987654, 1769947200);
    StorePairs({{source, root.Path("外付けドライブの控え")}});
    TfrmRestore restore;
    ShowAndCheck(restore,
                 {L"TfrmRestore",
                  {608, 400},
                  {{TfrmRestore::IdLblFolder, "lblFolder"},
                   {TfrmRestore::IdBtnUp, "btnUp"},
                   {TfrmRestore::IdBtnRestoreHere, "btnRestoreHere"},
                   {TfrmRestore::IdBtnRestoreTo, "btnRestoreTo"},
                   {TfrmRestore::IdBtnClose, "btnClose"}}},
                 dpi_, [](HWND window) {
                     const HWND moments = GetDlgItem(window, TfrmRestore::IdCbPoint);
                     // Setting the selection from code sends no CBN_SELCHANGE, so the notification
                     // a user's choice would cause is sent by hand, and the form then shows the
                     // second moment.
                     SendMessageW(moments, CB_SETCURSEL, 1, 0);
                     SendMessageW(window, WM_COMMAND,
                                  MAKEWPARAM(TfrmRestore::IdCbPoint, CBN_SELCHANGE),
                                  reinterpret_cast<LPARAM>(moments));
                     const HWND entries = GetDlgItem(window, TfrmRestore::IdLvEntries);
                     // The folder 2024年度 and the one file beside it.
                     EXPECT_EQ(ListView_GetItemCount(entries), 2);
                     ExpectCellsWithinTheirColumns(entries);
                     // CheckWindow already held the window before the moment was chosen; this
                     // shows it again with the list for that moment.
                     Hold(window);
                 });
}

TEST_F(ScaledWindows, Nubrick) {
    TWin32Indicator indicator(Widen(ApplicationDirectory()) + L"\\..\\bin\\Nubrick.exe");
    indicator.Start();
    const HWND window = indicator.HelperWnd();
    // Everything below needs the helper's window, so the test stops here if the program gave none.
    ASSERT_NE(window, nullptr);
    // Wine tells another process's window's DPI as 96: the sizes show the one it was made at.
    ExpectClientSize(window, {284, 183}, dpi_);
    RECT animation;
    GetWindowRect(FindWindowExW(window, nullptr, L"TCopyAnimation", nullptr), &animation);
    EXPECT_NEAR(animation.right - animation.left, 272 * dpi_ / 96.0, 1);
    EXPECT_NEAR(animation.bottom - animation.top, 60 * dpi_ / 96.0, 1);
    RECT client;
    GetClientRect(window, &client);
    for (const int id : {TfrmSnap::IdProgressLine1, TfrmSnap::IdProgressLine2,
                         TfrmSnap::IdProgressLine3, TfrmSnap::IdBtnStop}) {
        RECT place;
        GetWindowRect(GetDlgItem(window, id), &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        RECT inside;
        // The intersection equals the control's rectangle only if the whole control lies in the
        // client area. A control reaching to 200 in a window 190 high would be cut to 190 and
        // differ.
        EXPECT_TRUE(IntersectRect(&inside, &place, &client) && EqualRect(&inside, &place))
            << "control " << id << " within the window";
    }
    // Three lines with a long path and large counts, for a look at the window in screenshots;
    // nothing is checked after this.
    indicator.ShowProgress("1/2 件目: C:\\Users\\山田\\Documents\\仕事\\2024年度\\見積書と請求書\\"
                           "取引先別\n確認 12,345 / 約 45,678 件、コピー 1,234 件 (56.7 MB)\n"
                           "このバックアップの残り 約 1 時間 23 分");
    // Hold is not needed here: the window belongs to another process, which handles its own
    // messages. With no time asked for, this is Sleep(0).
    Sleep(EnvironmentNumber(kHoldMs));
    indicator.Close();
}

// Every control's place in the window, in creation order.
std::vector<RECT> Places(HWND window) {
    // The lists taken before and after a change are compared by index, so both have to come from
    // the same window with the same children.
    std::vector<RECT> places;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place;
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        places.push_back(place);
    }
    return places;
}

// The sign is kept as the font has it, and scaling leaves it alone: -12 at 96 DPI should become
// -18 at 144.
int FontHeight(HWND control) {
    LOGFONTW look{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof look,
               &look);
    return look.lfHeight;
}

// What Windows sends a window moved to a monitor of another DPI (Wine, with one DPI for every
// monitor, never does): the new DPI and the frame it suggests.
void MoveToMonitorOf(HWND window, UINT dpi, POINT at) {
    RECT frame;
    GetWindowRect(window, &frame);
    RECT suggested{at.x, at.y, at.x + Scaled(frame.right - frame.left, dpi),
                   at.y + Scaled(frame.bottom - frame.top, dpi)};
    // Sent and not posted, so the window has handled the change by the time this returns and can
    // be measured at once. The low and high words hold the DPI across and down, which are equal
    // here.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Runs in the suite's own process and not in a child. The expected numbers take the form to start
// at 96 DPI.
TEST(DpiChange, AWindowMovedToAMonitorOfAnotherDpiTakesItAndComesBackAsItWas) {
    TemporarySettings settings;
    TfrmSchedule schedule;
    TModalScript script({{L"TfrmSchedule", [](HWND window) {
                              const std::vector<RECT> before = Places(window);
                              HWND ok = GetDlgItem(window, TfrmSchedule::IdOKBtn);
                              const int fontBefore = FontHeight(ok);
                              MoveToMonitorOf(window, 144, {200, 100});
                              // 328 by 236 becomes 492 by 354.
                              ExpectClientSize(window, {328, 236}, 144);
                              RECT frame;
                              GetWindowRect(window, &frame);
                              // The position comes straight from the suggested frame and is not
                              // scaled.
                              EXPECT_EQ(frame.left, 200);
                              EXPECT_EQ(frame.top, 100);
                              RECT okPlace;
                              GetWindowRect(ok, &okPlace);
                              MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&okPlace),
                                              2);
                              EXPECT_EQ(okPlace.left, 96); // 64 at 96 DPI
                              // Both values end in a half and round up: 301.5 to 302 here, and
                              // 121.5 to 122 for the width.
                              EXPECT_EQ(okPlace.top, Scaled(201, 144));
                              EXPECT_EQ(okPlace.right - okPlace.left, Scaled(81, 144));
                              EXPECT_EQ(FontHeight(ok), MulDiv(fontBefore, 144, 96));

                              MoveToMonitorOf(window, 96, {0, 0});
                              ExpectClientSize(window, {328, 236}, 96);
                              const std::vector<RECT> after = Places(window);
                              ASSERT_EQ(after.size(), before.size());
                              // Exact equality, without the tolerance of ExpectClientSize, so that
                              // even one pixel lost to rounding on the way there and back shows.
                              for (std::size_t i = 0; i < before.size(); ++i)
                                  EXPECT_TRUE(EqualRect(&after[i], &before[i])) << "control " << i;
                              EXPECT_EQ(FontHeight(ok), fontBefore);
                              PostMessageW(window, WM_CLOSE, 0, 0);
                          }}});
    schedule.ShowModal(nullptr);
    EXPECT_TRUE(script.Finished());
}

TEST(DpiChange, TheMainWindowFollowsItsMonitor) {
    TemporarySettings settings;
    {
        // The block ends the form's life before the queue is emptied below; emptied earlier, the
        // queue would still receive the WM_QUIT and pass it on to the next test.
        TfrmMain frmMain;
        MoveToMonitorOf(frmMain.Handle(), 192, {0, 0});
        ExpectClientSize(frmMain.Handle(), {298, 101}, 192);
        RECT button;
        GetWindowRect(GetDlgItem(frmMain.Handle(), TfrmMain::IdBtnAuto), &button);
        // Twice the button's 105 by 25 at 96 DPI.
        EXPECT_EQ(button.right - button.left, 210);
        EXPECT_EQ(button.bottom - button.top, 50);
    }
    MSG quit; // the main window ends the message loop when it goes
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// LogPixels set for the processes started while it lives; the earlier value (or none) after.
class TLogPixels {
public:
    explicit TLogPixels(DWORD dpi) {
        DWORD size = sizeof previous_;
        // The earlier value has to be read before Set replaces it. A value that is missing or not
        // a DWORD makes the call fail, and the destructor then deletes LogPixels instead of
        // writing previous_ back.
        hadValue_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr,
                                 &previous_, &size) == ERROR_SUCCESS;
        Set(dpi);
    }
    ~TLogPixels() {
        if (hadValue_)
            Set(previous_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
    // A copy would restore the registry twice, the first time while the other object still needs
    // its value.
    TLogPixels(const TLogPixels&) = delete;
    TLogPixels& operator=(const TLogPixels&) = delete;

private:
    static constexpr wchar_t kKey[] = L"Control Panel\\Desktop";
    static constexpr wchar_t kValue[] = L"LogPixels";
    static void Set(DWORD dpi) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &dpi, sizeof dpi);
    }
    DWORD previous_ = 0;
    bool hadValue_ = false;
};

// The exit code starts at ~0u in RunChild, so a child that could not be started never looks like a
// passed one.
struct TChildRun {
    DWORD exitCode;
    std::string output;
};

// This program again, measuring at the DPI; what it printed, and how it ended.
TChildRun RunChild(UINT dpi) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return {~0u, "no pipe"};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // The child inherits a copy of this process's environment, so the variable is set just before
    // the start and removed right after it. Left in place, it would make ChildDpi take this
    // process for a child too.
    SetEnvironmentVariableW(kChildDpi, std::to_wstring(dpi).c_str());
    const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(kChildDpi, nullptr);
    // Only the child may keep a write end now; the reading below ends when the child's goes. When
    // nothing was started, the pipe is closed at once and the loop reads nothing.
    CloseHandle(writeEnd);
    TChildRun run{~0u, started ? "" : "not started"};
    char buffer[4096];
    DWORD read = 0;
    // Emptied before the wait, as a child whose output fills the pipe would stop in its write and
    // never end.
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
        run.output.append(buffer, read);
    CloseHandle(readEnd);
    if (started) {
        // A child still running after the minute yields STILL_ACTIVE (259) as its exit code, which
        // the caller's check for 0 rejects.
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    return run;
}

TEST(WindowsAtDpi, EveryWindowScalesAndKeepsItsCaptionsWhole) {
    for (const UINT dpi : {96u, 120u, 144u, 192u}) {
        SCOPED_TRACE("LogPixels " + std::to_string(dpi));
        // Has to exist before RunChild starts the child, and goes at the end of each turn, so the
        // registry has its earlier state again between two DPIs.
        const TLogPixels logPixels(dpi);
        const TChildRun run = RunChild(dpi);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        // The number of ScaledWindows tests, to be changed when one is added or removed. The exit
        // code alone would not do: a filter that matches no test also ends with 0.
        EXPECT_NE(run.output.find("[  PASSED  ] 6 tests"), std::string::npos) << run.output;
    }
}

} // namespace

// A child gets its filter here whatever its command line says. In the suite's own run, a filter
// given by the user is left as it is, and only the default "*" is narrowed.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A child measures the windows; the suite's own run starts the children.
    if (ChildDpi() != 0)
        GTEST_FLAG_SET(filter, "ScaledWindows.*");
    else if (GTEST_FLAG_GET(filter) == "*")
        GTEST_FLAG_SET(filter, "-ScaledWindows.*");
    // Gives 0 when all the chosen tests passed and 1 otherwise; in a child, this is the exit code
    // RunChild hands back.
    return RUN_ALL_TESTS();
}
