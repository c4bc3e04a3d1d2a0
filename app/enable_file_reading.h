#pragma once
// enable_file_reading: lets the file readers start. The application loader posts it once the
// windows of the previous run are restored, so that the files the user sees first are not queued
// behind everything a session reopens. Until then every load waits in the reader pool's queue.
// A second call does nothing. Any thread.
void enable_file_reading();
