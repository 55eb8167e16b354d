// Where a Linux program's claim on its folder is found: the name of an abstract Unix socket,
// without the leading zero byte.
#pragma once

#include <string>

// Built from the user id and the folder's canonical path, so that every spelling of one folder
// meets at the same name and other users' programs are not in the way.
std::string SingleInstanceAddress(const std::string& folder);
