#pragma once

// Copies the action catalogue (resource "TEXTFILE" 2000 of this module) into
// the process-wide staging buffer and returns it as a zero-terminated text.
// The text is empty when the resource is missing or does not fit the buffer
// with its terminating zero. Each call overwrites the previous one's text.
const char* StageCatalogue();
