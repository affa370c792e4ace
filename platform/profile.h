#pragma once

// What kind of program runs this process. The programs are built from one source
// tree; the differences between them that the engine must know are chosen here at
// start-up by each program's main (tests switch them freely).
struct ToolProfile
{
    bool withUsb = true;      // dltool_usb (true) or dltool (false)
};

ToolProfile &toolProfile();
