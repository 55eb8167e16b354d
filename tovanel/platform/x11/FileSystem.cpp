/*
 * Tells whether a path leads to a directory, symbolic links followed; a failing stat counts as no.
 */
#include "platform/Platform.h"

#include <sys/stat.h>

bool IsExistingDirectory(const std::string& path) {
    struct stat attributes;
    return stat(path.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode);
}
