#pragma once
// Every result code an action reports through the host's last-error
// mechanism; 0 is success.

// The host's own registry codes. The host supplies their texts, so the
// plug-in registers none; 1604, 1606 and 1607 are not reported.
constexpr int ERR_CREATE_KEY_FAILED = 1600;
constexpr int ERR_DELETE_KEY_FAILED = 1601;
constexpr int ERR_DELETE_VALUE_FAILED = 1602;
constexpr int ERR_OPEN_KEY_FAILED = 1603;
constexpr int ERR_EXPAND_VALUE_FAILED = 1605;
constexpr int ERR_SET_OR_READ_VALUE_FAILED = 1608;

// The plug-in's own codes. The host shows their messages, which the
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
