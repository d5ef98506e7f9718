#pragma once
// The plug-in's own result codes. The host shows their messages, which the
// registration enters into its message table.
constexpr int ERR_FS_REDIRECTION_NOT_SUPPORTED = 12041;
constexpr int ERR_FS_REDIRECTION_DISABLE_FAILED = 12042;
constexpr int ERR_FS_REDIRECTION_REVERT_FAILED = 12043;
constexpr int ERR_REGISTRY_NOT_SUPPORTED = 12044;
constexpr int ERR_REFLECTION_NOT_SUPPORTED = 12045;
constexpr int ERR_REFLECTION_DISABLE_FAILED = 12046;
constexpr int ERR_REFLECTION_ENABLE_FAILED = 12047;
constexpr int ERR_REFLECTION_QUERY_FAILED = 12048;
constexpr int ERR_NOT_IMPLEMENTED = 12049;
