#pragma once
// Resource ids of the receive wizards: templates, controls, and the program's icons they show.

#define IDD_RECV_WAIT        154
#define IDD_RECV_PROGRESS    155

#define IDI_RECV_LARGE       131 // 128 x 128, beside the sender's name
#define IDI_RECV_FAILED      133 // 36 x 36, beside a failure
#define IDR_RECV_BUSY_CURSOR 134 // type ANIMATED_CURSOR

// Wait page
#define IDC_WAIT_LINK        1090
#define IDC_WAIT_HEADING     1091
#define IDC_WAIT_EXPLANATION 1092
#define IDC_WAIT_CURSOR      1106
#define IDC_WAIT_STATUS      1107

// Progress page
#define IDC_RX_FOLDER_LABEL  1093
#define IDC_RX_FOLDER        1094
#define IDC_RX_BROWSE        1095
#define IDC_RX_PROGRESS      1096
#define IDC_RX_FILE          1097
#define IDC_RX_ICON          1098
#define IDC_RX_PEER          1099
#define IDC_RX_SENDER        1100
#define IDC_RX_SPEED         1101
#define IDC_RX_WAITING       1102
#define IDC_RX_CURSOR        1103
#define IDC_RX_LIST          1104
#define IDC_RX_LIST_TITLE    1105
#define IDC_RX_OPEN_FOLDER   1108
#define IDC_RX_FAILED_ICON   1109
#define IDC_RX_FAILED        1110
#define IDC_RX_FAILED_TITLE  1111
#define IDC_RX_FAILED_LIST   1112
