# The Windows side of the main program: the platform's window half and the Win32 main window.
add_library(tovanel_win32 STATIC
    platform/IndicatorProtocol.h
    platform/SingleInstance.h
    platform/win32/HotKey.cpp
    platform/win32/HotKey.h
    platform/win32/IndicatorProgress.h
    platform/win32/SingleInstance.cpp
    platform/win32/TrayIcon.cpp
    platform/win32/TrayIcon.h
    platform/win32/Win32Indicator.cpp
    platform/win32/Win32Indicator.h)
target_link_libraries(tovanel_win32 PUBLIC tovanel_engine comctl32)

# The icon and the version dialog's picture (made by scripts/make-icon) and the version the
# executables carry.
set(TOVANEL_RESOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/assets CACHE INTERNAL "")
set(TOVANEL_VERSION_PICTURE
    ${TOVANEL_RESOURCE_DIR}/VersionPicture.rh
    ${TOVANEL_RESOURCE_DIR}/version-60.bmp
    ${TOVANEL_RESOURCE_DIR}/version-75.bmp
    ${TOVANEL_RESOURCE_DIR}/version-90.bmp
    ${TOVANEL_RESOURCE_DIR}/version-120.bmp
    CACHE INTERNAL "")
set_source_files_properties(ui/win32/Tovanel.rc PROPERTIES
    OBJECT_DEPENDS "${TOVANEL_RESOURCE_DIR}/tovanel.ico;${TOVANEL_RESOURCE_DIR}/Version.rh;${TOVANEL_VERSION_PICTURE};${CMAKE_CURRENT_SOURCE_DIR}/ui/win32/Tovanel.manifest")

# What both programs' windows use to follow the DPI of their monitor.
add_library(tovanel_win32_dpi STATIC platform/win32/Dpi.cpp platform/win32/Dpi.h)
target_include_directories(tovanel_win32_dpi PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# The Win32 windows, a library so that the UI tests create them in their own process.
add_library(tovanel_win32_ui STATIC
    ui/win32/CheckLists.cpp
    ui/win32/CheckLists.h
    ui/win32/DpiLayout.cpp
    ui/win32/DpiLayout.h
    ui/win32/DriveQueries.cpp
    ui/win32/DriveQueries.h
    ui/win32/FolderControls.cpp
    ui/win32/FolderControls.h
    ui/win32/Forms.cpp
    ui/win32/Forms.h
    ui/win32/ListView.cpp
    ui/win32/ListView.h
    ui/win32/RunAside.cpp
    ui/win32/RunAside.h
    ui/win32/uDlgVersion.cpp
    ui/win32/uDlgVersion.h
    ui/win32/uDPickFolder.cpp
    ui/win32/uDPickFolder.h
    ui/win32/uFExclusions.cpp
    ui/win32/uFExclusions.h
    ui/win32/uFLogList.cpp
    ui/win32/uFLogList.h
    ui/win32/uFmain.cpp
    ui/win32/uFmain.h
    ui/win32/uFOptions.cpp
    ui/win32/uFOptions.h
    ui/win32/uFRestore.cpp
    ui/win32/uFRestore.h
    ui/win32/uFrmBtn2.cpp
    ui/win32/uFrmBtn2.h
    ui/win32/uFSchedule.cpp
    ui/win32/uFSchedule.h
    ui/win32/uFTrgList.cpp
    ui/win32/uFTrgList.h
    ui/win32/uOKRightDlg2.cpp
    ui/win32/uOKRightDlg2.h)
target_include_directories(tovanel_win32_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32)
# ole32 and uuid: the shell's folder dialog of the restore window.
target_link_libraries(tovanel_win32_ui PUBLIC tovanel_win32 tovanel_win32_dpi tovanel_ui_rules mpr
    ole32 uuid)

add_executable(Tovanel WIN32
    ui/win32/main.cpp
    ui/win32/Tovanel.rc)
target_include_directories(Tovanel PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32)
target_compile_options(Tovanel PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:-I${TOVANEL_RESOURCE_DIR} -I${CMAKE_CURRENT_SOURCE_DIR}/ui/win32>)
target_link_options(Tovanel PRIVATE -municode)
target_link_libraries(Tovanel PRIVATE tovanel_win32_ui)
add_dependencies(Tovanel Nubrick)

# tovanel-run.exe: the icon, the version and a manifest of its own.
target_sources(tovanel-run PRIVATE cli/win32/tovanel-run.rc)
target_compile_options(tovanel-run PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:-I${TOVANEL_RESOURCE_DIR} -I${CMAKE_CURRENT_SOURCE_DIR}/cli/win32>)
set_source_files_properties(cli/win32/tovanel-run.rc PROPERTIES
    OBJECT_DEPENDS "${TOVANEL_RESOURCE_DIR}/tovanel.ico;${TOVANEL_RESOURCE_DIR}/Version.rh;${CMAKE_CURRENT_SOURCE_DIR}/cli/win32/tovanel-run.manifest")

include(assets/setup/Packages.cmake)
