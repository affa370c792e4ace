#pragma once

#include <QString>

// False for an empty path, otherwise whether a file of that path exists.
bool fileExists(const QString &path);
