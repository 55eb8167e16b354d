# The Windows setup (NSIS) and the portable zip, made in every build from the three executables
# with the project's version.
find_program(MAKENSIS makensis REQUIRED)
set(setup_sources ${CMAKE_CURRENT_LIST_DIR})
set(windows_setup ${CMAKE_BINARY_DIR}/Tovanel-${PROJECT_VERSION}-setup.exe)
set(windows_portable ${CMAKE_BINARY_DIR}/Tovanel-${PROJECT_VERSION}-portable.zip)
add_custom_command(OUTPUT ${windows_setup} ${windows_portable}
    COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/make-windows-packages
            ${PROJECT_VERSION} ${CMAKE_STRIP} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_BINARY_DIR}
    DEPENDS Tovanel Nubrick tovanel-run
            ${CMAKE_SOURCE_DIR}/scripts/make-windows-packages
            ${setup_sources}/Tovanel.nsi
            ${setup_sources}/portable-readme.txt
            ${TOVANEL_RESOURCE_DIR}/tovanel.ico
    COMMENT "Making Tovanel-${PROJECT_VERSION}-setup.exe and Tovanel-${PROJECT_VERSION}-portable.zip"
    VERBATIM)
add_custom_target(windows_packages ALL DEPENDS ${windows_setup} ${windows_portable})
