#pragma once
// The resource id of the probe chunk, duvex-selftest.lua, in the bench.
#define DUVEX_SELFTEST_CHUNK 101
