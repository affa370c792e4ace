/*
 * Defines the single process-wide settings record shared across files.
 */
#include "dlconfig/downloadsettings.h"

DownloadSettings downloadSettings;
