#pragma once
// Dialog templates and control ids of the tray's windows (templates carry no texts).

// Incoming-request dialog.
#define IDD_WFD_ACC_REJ 139
#define IDC_ACCREJ_REMEMBER 1026
#define IDC_ACCREJ_QUESTION 1027
#define IDC_ACCREJ_ICON 1089

// Connection-progress window.
#define IDD_CONN_PROGRESS 141
#define IDC_PROGRESS_STATUS 1028
#define IDC_PROGRESS_BAR 1029

// The tray's icons in its own module.
#define IDI_TRAY_AVAILABLE 101
