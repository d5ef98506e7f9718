#pragma once
// duvexhost --self-test: the plug-in proves itself on the Windows it runs
// on, in one report (the format is described in README.md, "Checking Duvex
// on your Windows").
#include <string>

// The statuses of the self-test: no probe failed, one failed, the probes
// could not run (the module does not load, lacks its registration export,
// or the registration fails).
constexpr int kSelfTestPassed = 0;
constexpr int kSelfTestFailed = 1;
constexpr int kSelfTestCouldNotRun = 4;

// Runs the self-test with the plug-in at `pluginPath`, prints the report and,
// when `reportPath` is not empty, writes it there too. `benchVersion` is the
// bench's file version text. Answers the status. The probe chunk is the
// running program's resource DUVEX_SELFTEST_CHUNK (self_test_resources.h).
int RunSelfTest(const std::string& pluginPath, const std::string& reportPath, const char* benchVersion);

// The report's form of a text: printable ASCII as itself, control
// characters and bytes above 0x7E as <HH>.
std::string ReportText(const std::string& text);

// The first line of a journal of the bench in `format`: the plug-in's
// version, this Windows and its native machine, the user's SID, the
// computer's name and the ANSI code page.
std::string BenchJournalFirstLine(const char* format, const std::string& pluginVersion);
