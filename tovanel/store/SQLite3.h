// The SQLite C declarations the access layer calls.
#pragma once

#include <sqlite3.h>
