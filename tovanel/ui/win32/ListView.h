// The report-style list view the settings and history windows share.
#pragma once

#include <string>
#include <vector>
#include <windows.h>

HWND MakeReportView(HWND parent, int id, int left, int top, int width, int height, HFONT font,
                    const std::vector<std::pair<const wchar_t*, int>>& columns);
void AppendRow(HWND view, const std::vector<std::string>& texts);
int RowCount(HWND view);
bool IsRowSelected(HWND view, int row);
std::string CellText(HWND view, int row, int column);
