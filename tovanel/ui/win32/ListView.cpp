/*
 * Builds a report-style list view and reads and writes it as rows of text. MakeReportView fixes
 * the columns, AppendRow fills them from left to right, and the other functions query the control
 * itself, so no copy of the rows is kept here. Text is UTF-16 inside the control and is converted
 * on the way in and out.
 */
#include "ListView.h"

#include "Forms.h"
#include "system/win32/WideText.h"

#include <commctrl.h>

HWND MakeReportView(HWND parent, int id, int left, int top, int width, int height, HFONT font,
                    const std::vector<std::pair<const wchar_t*, int>>& columns) {
    HWND view = MakeControl(parent, WC_LISTVIEWW, L"",
                            WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, left, top,
                            width, height, id, font);
    ListView_SetExtendedListViewStyle(view, LVS_EX_GRIDLINES | LVS_EX_FLATSB);
    int column = 0;
    for (const auto& [caption, columnWidth] : columns) {
        LVCOLUMNW lvColumn{};
        lvColumn.mask = LVCF_TEXT | LVCF_WIDTH;
        lvColumn.pszText = const_cast<wchar_t*>(caption);
        lvColumn.cx = columnWidth;
        SendMessageW(view, LVM_INSERTCOLUMNW, column++, reinterpret_cast<LPARAM>(&lvColumn));
    }
    return view;
}

void AppendRow(HWND view, const std::vector<std::string>& texts) {
    // Read once before inserting: the old count is the new row's index. Column 0 creates the row
    // and the later columns fill it, so an empty list of texts adds nothing.
    const int row = RowCount(view);
    for (std::size_t column = 0; column < texts.size(); ++column) {
        std::wstring text = Widen(texts[column]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = static_cast<int>(column);
        item.pszText = text.data();
        SendMessageW(view, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, row,
                     reinterpret_cast<LPARAM>(&item));
    }
}

int RowCount(HWND view) {
    return static_cast<int>(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
}

bool IsRowSelected(HWND view, int row) {
    return (SendMessageW(view, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

std::string CellText(HWND view, int row, int column) {
    // Paths can be long: grow the buffer until the text fits.
    for (int size = 512;; size *= 2) {
        std::wstring text(size, L'\0');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = size;
        const int length = static_cast<int>(
            SendMessageW(view, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)));
        // A full buffer may mean truncated text, so only a shorter result is accepted. With size
        // 512, 510 characters are returned at once, while 511 cause another read with 1024.
        if (length < size - 1) {
            text.resize(length);
            return Narrow(text);
        }
    }
}
