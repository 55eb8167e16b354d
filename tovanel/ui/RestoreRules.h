// What the restore window shows, free of any window toolkit, so that the Qt and the Win32
// windows say the same: the moments offered, each entry's columns, and the question before files
// are replaced. What a restore did is told as tovanel-run tells it (engine/RestoreReport.h).
#pragma once

#include "engine/Restore.h"
#include "engine/RestoreReport.h"

#include <optional>
#include <string>
#include <vector>

// A moment offered: the current copies ("最新のコピー"), or the backup as it stood just before a
// run that kept versions. `runStart` is one of RestorePoints' moments' runs.
std::string RestorePointText(const std::optional<TLocalDateTime>& runStart);
// The moment BackupEntries and Restore take for a moment offered.
std::optional<TLocalDateTime> RestoreAsOf(const std::optional<TLocalDateTime>& runStart);

// The list's columns, and one entry's texts in them.
std::vector<std::string> RestoreColumnTitles();
std::vector<std::string> RestoreEntryTexts(const TBackedUpEntry& entry);
// The folder being browsed, as the window's path line shows it ("/" for the top).
std::string RestoreFolderText(const std::string& relative);
// The folder one step up from `relative` ("" at the top stays "").
std::string RestoreParentOf(const std::string& relative);
std::string RestoreChildOf(const std::string& relative, const std::string& name);

// Asked before files FilesToAskAbout names are replaced: yes replaces them, no restores the rest,
// cancel restores nothing.
std::string RestoreQuestionText(std::size_t files, bool toSourcePlace);
