# What the Windows build needs beyond the toolchain: static executables, the Unicode Win32 API,
# SQLite made from Debian's source package, GoogleTest built from Debian's sources.
enable_language(C RC)
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
add_link_options(-static)

# The amalgamation is made once per build folder and kept there.
set(sqlite_dir ${CMAKE_BINARY_DIR}/sqlite)
add_custom_command(OUTPUT ${sqlite_dir}/sqlite3.c ${sqlite_dir}/sqlite3.h
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/get-sqlite-amalgamation ${sqlite_dir}
    COMMENT "Making the SQLite amalgamation from Debian's sqlite3 source package")
add_custom_target(sqlite_amalgamation DEPENDS ${sqlite_dir}/sqlite3.c ${sqlite_dir}/sqlite3.h)
add_library(sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
add_dependencies(sqlite3 sqlite_amalgamation)
target_include_directories(sqlite3 SYSTEM PUBLIC ${sqlite_dir})
target_compile_definitions(sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS sqlite3)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# It defines GTest::gtest and GTest::gtest_main itself.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Debian's Python (the Makefile installs it) makes the setup and the portable zip, and drives
# their tests under Wine.
find_program(PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
