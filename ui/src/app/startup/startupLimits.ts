// How long the main window's boot waits for a plug-in rescan it started before going on.
export const startupScanWaitMs = 600_000;
