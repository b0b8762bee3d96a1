// Mistrel's own resource ids (not shared with Halcyx, whose ids differ).
#pragma once

#define IDI_MISTREL        130 // 128-px page picture and list image; the program's icon
#define IDI_SEND_FAILED    131 // 36-px failure icon
#define IDR_BUSY_CURSOR    132 // animated busy cursor, type ANIMATED_CURSOR

// Send wizard and chooser templates.
#define IDD_SEND_PROGRESS  103
#define IDD_SEND_RESULT    104
#define IDD_CHOOSER        105
#define IDD_CONN_WAIT      106

// Progress page
#define IDC_PROG_BAR         1000
#define IDC_PROG_FILE        1001
#define IDC_PROG_ICON        1002
#define IDC_PROG_PEER_NAME   1003
#define IDC_PROG_PEER        1004
#define IDC_PROG_SPEED       1005
#define IDC_PROG_BUSY        1012
#define IDC_PROG_DONE        1011
#define IDC_PROG_LIST        1013
#define IDC_PROG_LIST_TITLE  1014
// Result page
#define IDC_RES_LIST         1006
#define IDC_RES_PEER         1007
#define IDC_RES_ICON         1008
#define IDC_RES_PEER_NAME    1009
#define IDC_RES_FAIL_ICON    1025
#define IDC_RES_FAILED       1026
// Chooser page
#define IDC_CHOOSER_ICON     1015
#define IDC_CHOOSER_LIST     1016
#define IDC_CHOOSER_LINK     1017
#define IDC_CHOOSER_TEXT     1018
#define IDC_CHOOSER_STATUS   1019
// Connect wait page
#define IDC_WAIT_LINK        1020
#define IDC_WAIT_TEXT        1021
#define IDC_WAIT_DETAIL      1022
#define IDC_WAIT_BUSY        1023
#define IDC_WAIT_BUSY_TEXT   1024

// Private messages of the program.
#define WM_SEND_PROGRESS_REFRESH (WM_APP + 1) // progress page: show what the transfer reported
