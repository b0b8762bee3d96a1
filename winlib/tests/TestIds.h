#pragma once
// Resource ids of the window-layer tests.
#define IDD_TEST_PAGE 100
#define IDD_TEST_MODELESS 101
#define IDC_TEST_TEXT 1001
