//# allFunctionsCalledOnLoad
// The line above asks Chromium to compile every function of the script as it downloads, off the
// page's main thread, instead of each one on its first call: most of emscripten's loader and of
// the page's own code runs before the first frame is drawn.
