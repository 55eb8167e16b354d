// Test seams of the copy: moments inside a copy that no outside program can hit on time.
// Unset in the program: each costs one check of an empty function.
#pragma once

#include <functional>
#include <string>

struct TCopyTestHooks {
    // Between copying a source file's content and checking that the source did not change.
    std::function<void(const std::string& name)> beforeSourceCheck;
    // Asked when staged copies are made durable: true makes that fail.
    std::function<bool()> syncFails;
    // Before a staged copy is put in place under its name.
    std::function<void(const std::string& name)> beforeCommit;
    // Where a rename cannot refuse a taken name: right before the temporary takes the name that
    // was free, the moment another writer could take it.
    std::function<void(const std::string& name)> beforeTakingTheName;
    // Windows: the error that a move of a staged copy meets instead of moving (0: it moves).
    std::function<unsigned long(const std::string& name)> moveError;
    // Between the steps of making or removing a staging folder: "announced" (its intent
    // written), "made", "marked", "unmarked", "removed".
    std::function<void(const std::string& step)> stagingStep;
    // The system's error (errno, GetLastError) that writing a staged copy meets instead of
    // writing (0: it writes).
    std::function<unsigned long(const std::string& name)> writeError;
};

void SetCopyTestHooks(TCopyTestHooks hooks);
const TCopyTestHooks& CopyTestHooks();
