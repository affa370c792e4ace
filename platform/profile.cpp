/*
 * Gives every caller the same process-wide ToolProfile, made on first use.
 */
#include "platform/profile.h"

ToolProfile &toolProfile()
{
    static ToolProfile profile;
    return profile;
}
