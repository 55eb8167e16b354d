// The copy's file-system backend: the one contract that each system's backend (engine/posix,
// engine/win32) implements as `class TFileSystem`. CMake names the system's header in
// TOVANEL_COPY_BACKEND; the copy policy includes only this one, and the check below stops the
// build at the member a backend leaves out or gives another shape.
#pragma once

#include "engine/CopyTypes.h"

#include TOVANEL_COPY_BACKEND

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace copy_backend {

template <typename Fs> constexpr bool ImplementsTheContract() {
    using TFolder = typename Fs::TFolder;   // a destination folder, shared with staged copies
    using TListing = typename Fs::TListing; // a source folder being read
    using TEntry = typename Fs::TEntry;     // name and kind of a listed entry
    using TStaged = typename Fs::TStaged;   // a complete copy under a temporary name
    using TWalkPoint = typename Fs::TWalkPoint;
    using TReadAhead = typename Fs::TReadAhead; // reads the rest of a tree ahead of the walk
    static_assert(std::is_convertible_v<decltype(Fs::kSeparators), const char*>);
    static_assert(std::is_same_v<decltype(std::declval<TEntry>().name), const char*>);
    static_assert(std::is_same_v<decltype(std::declval<TEntry>().kind), TKind>);
    static_assert(std::is_constructible_v<TReadAhead, const std::vector<TWalkPoint>&,
                                          const std::vector<TIdentity>&, unsigned>);
    (void)static_cast<void (TReadAhead::*)(std::uint64_t)>(&TReadAhead::FileRead);
    (void)static_cast<bool (TReadAhead::*)(const TListing&, const std::string&, TListing&,
                                           TFolder&)>(&TReadAhead::Adopt);
    static_assert(std::is_default_constructible_v<Fs> && !std::is_copy_constructible_v<Fs>);

    // Opening: the pair's destination (a killed run's leftovers go here), its folders, sources.
    (void)static_cast<TFolder (Fs::*)(const std::string&)>(&Fs::OpenDestination);
    (void)static_cast<TFolder (Fs::*)(const TFolder&, const char*, bool&)>(&Fs::OpenOrCreateFolder);
    (void)static_cast<TListing (Fs::*)(const std::string&)>(&Fs::OpenListing);
    (void)static_cast<TListing (Fs::*)(const TListing&, const char*)>(&Fs::OpenListing);
    (void)static_cast<bool (Fs::*)(TListing&, TEntry&)>(&Fs::Next);
    // What is there, asked of an open folder or a path; what the read-ahead already knows.
    (void)static_cast<TEntryState (Fs::*)(const TListing&, const char*) const>(&Fs::State);
    (void)static_cast<TEntryState (Fs::*)(const TFolder&, const char*) const>(&Fs::State);
    (void)static_cast<bool (*)(TListing&, const char*, TKnownEntry&)>(&Fs::Known);
    (void)static_cast<void (*)(TListing&)>(&Fs::DestinationAppeared);
    (void)static_cast<TEntryState (*)(const std::string&)>(&Fs::PathState);
    (void)static_cast<TIdentity (Fs::*)(const TListing&) const>(&Fs::Identity);
    (void)static_cast<TIdentity (Fs::*)(const TFolder&) const>(&Fs::Identity);
    (void)static_cast<bool (Fs::*)(const TIdentity&) const>(&Fs::IsStaging);
    (void)static_cast<std::vector<std::string> (Fs::*)(const TListing&, const TFolder&)>(
        &Fs::NamesThatMayClash);
    // Resources: folders held open, parked and resumed; reads that missed the cache.
    (void)static_cast<std::size_t (*)()>(&Fs::FoldersToHoldOpen);
    (void)static_cast<std::uint64_t (*)()>(&Fs::DiskReadsOfThisThread);
    (void)static_cast<void (Fs::*)(TListing&)>(&Fs::Park);
    (void)static_cast<void (Fs::*)(TFolder&)>(&Fs::Park);
    (void)static_cast<bool (Fs::*)(TListing&, const TListing&)>(&Fs::Resume);
    (void)static_cast<bool (Fs::*)(TFolder&, const TFolder&)>(&Fs::Resume);
    // Copying: staged whole, made durable, put in place atomically, or discarded.
    (void)static_cast<TStageResult (Fs::*)(const TListing&, const char*, TKind, const TFolder&,
                                           bool, TStaged&)>(&Fs::Stage);
    (void)static_cast<bool (Fs::*)()>(&Fs::MakeDurable);
    (void)static_cast<bool (Fs::*)(const TFolder&)>(&Fs::CommitsEachCopy);
    (void)static_cast<bool (Fs::*)(const TStaged&)>(&Fs::Commit);
    (void)static_cast<void (Fs::*)(const TStaged&)>(&Fs::Discard);
    (void)static_cast<bool (Fs::*)(const TFolder&, const char*, std::uint32_t)>(
        &Fs::SetPermissions);
    // Why the last call failed, and how to name an entry to the user.
    (void)static_cast<const TFault& (Fs::*)() const>(&Fs::LastFault);
    (void)static_cast<bool (*)(const TFault&)>(&Fs::IsDiskFull);
    (void)static_cast<std::string (Fs::*)(const TFolder&, const std::string&) const>(
        &Fs::DisplayPath);
    return true;
}

static_assert(ImplementsTheContract<TFileSystem>());

} // namespace copy_backend
