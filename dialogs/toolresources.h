#pragma once

// Registers the images compiled into the programs (":/new/prefix1/images/...").
// The resources live in a static library, so the window and the tests call this
// before the first image is loaded; calling it again does nothing.
void initToolResources();
